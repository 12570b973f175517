#include "support/pipeline_writer.h"

#include "platform/kernel/base/byte_order.h"

#include <cstring>

namespace test_support {

namespace {

constexpr uint32_t kHeadSize = 524;
constexpr uint32_t kTargetSize = 96;
constexpr uint32_t kNodeSize = 280;
constexpr uint32_t kLoopSize = 64;
// Each list's head record, and where in a record its next and previous links lie.
constexpr uint32_t kTargetHead = 48, kTargetLinks = 24;
constexpr uint32_t kNodeHead = 144, kNodeLinks = 240;
constexpr uint32_t kLoopHead = 424, kLoopLinks = 20;

// Links `count` records at `first` (spaced `size` apart) in a circle through the head.
void LinkList(Bytes& bytes, uint32_t head, uint32_t links, uint32_t first, uint32_t size, size_t count)
{
    if (count == 0)
        return;
    const uint32_t last = first + uint32_t(count - 1) * size;
    PutU32(bytes, head + links, first);
    PutU32(bytes, head + links + 4, last);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t at = first + uint32_t(i) * size;
        PutU32(bytes, at + links, i + 1 < count ? at + size : head);
        PutU32(bytes, at + links + 4, i > 0 ? at - size : head);
    }
}

} // namespace

uint32_t PipeTargetOffset(const StoredPipeline&, int index)
{
    return kHeadSize + uint32_t(index) * kTargetSize;
}

uint32_t PipeNodeOffset(const StoredPipeline& p, int index)
{
    return PipeTargetOffset(p, int(p.targets.size())) + uint32_t(index) * kNodeSize;
}

uint32_t PipeLoopOffset(const StoredPipeline& p, int index)
{
    return PipeNodeOffset(p, int(p.nodes.size())) + uint32_t(index) * kLoopSize;
}

Bytes PipelineRecord(const StoredPipeline& p)
{
    const uint32_t dataStart = PipeLoopOffset(p, int(p.loops.size()));
    size_t total = dataStart;
    for (const StoredPipeNode& n : p.nodes)
        total += n.actions.size();
    Bytes bytes(total, 0);
    LinkList(bytes, kTargetHead, kTargetLinks, PipeTargetOffset(p, 0), kTargetSize, p.targets.size());
    LinkList(bytes, kNodeHead, kNodeLinks, PipeNodeOffset(p, 0), kNodeSize, p.nodes.size());
    LinkList(bytes, kLoopHead, kLoopLinks, PipeLoopOffset(p, 0), kLoopSize, p.loops.size());
    PutU32(bytes, 488, uint32_t(p.targets.size()));
    PutU32(bytes, 492, uint32_t(p.nodes.size()));
    PutU32(bytes, 496, uint32_t(p.loops.size()));
    bkWriteF32(bytes.data(), 500, p.hdrFirst);
    bkWriteF32(bytes.data(), 504, p.hdrSecond);
    PutU32(bytes, 508, p.flags);
    for (size_t i = 0; i < p.targets.size(); ++i) {
        const StoredPipeTarget& t = p.targets[i];
        const uint32_t at = PipeTargetOffset(p, int(i));
        PutU32(bytes, at, t.flags);
        PutU32(bytes, at + 4, t.textureHash);
        PutU32(bytes, at + 8, t.targetHash);
        PutU32(bytes, at + 16, uint32_t(t.ringLength));
        PutU32(bytes, at + 20, uint32_t(t.ringIndex));
        for (size_t k = 0; k < 4; ++k)
            PutU32(bytes, at + 32 + 4 * k, t.ringHashes[k]);
    }
    uint32_t data = dataStart;
    for (size_t i = 0; i < p.nodes.size(); ++i) {
        const StoredPipeNode& n = p.nodes[i];
        const uint32_t at = PipeNodeOffset(p, int(i));
        for (size_t k = 0; k < n.inputs.size(); ++k) {
            PutU32(bytes, at + 4 * k, n.inputs[k] >= 0 ? PipeTargetOffset(p, n.inputs[k]) : 0);
            PutU32(bytes, at + 64 + 4 * k, k < n.inputWords.size() ? n.inputWords[k] : 0);
        }
        PutU32(bytes, at + 192, uint32_t(n.inputs.size()));
        PutU32(bytes, at + 196, n.output >= 0 ? PipeTargetOffset(p, n.output) : 0);
        PutU32(bytes, at + 200, n.materialHash);
        for (size_t k = 0; k < 4; ++k)
            bytes[at + 204 + k] = n.colour[k];
        PutU32(bytes, at + 220, n.flags);
        for (size_t k = 0; k < n.name.size() && k < 32; ++k)
            bytes[at + 248 + k] = uint8_t(n.name[k]);
        if (!n.actions.empty()) {
            PutU32(bytes, at + 216, data);
            std::memcpy(bytes.data() + data, n.actions.data(), n.actions.size());
            data += uint32_t(n.actions.size());
        }
    }
    for (size_t i = 0; i < p.loops.size(); ++i) {
        const StoredPipeLoop& l = p.loops[i];
        const uint32_t at = PipeLoopOffset(p, int(i));
        PutU32(bytes, at + 4, PipeNodeOffset(p, l.first));
        PutU32(bytes, at + 8, PipeNodeOffset(p, l.last));
        PutU32(bytes, at + 12, uint32_t(l.repeat));
    }
    return bytes;
}

} // namespace test_support
