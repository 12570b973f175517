#include "support/actor_data_writer.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"

namespace test_support {

namespace {

// Offsets of the block, as the library reads them.
constexpr size_t kHeaderSize = 148;
constexpr size_t kNodeSize = 264;
constexpr size_t kAnimSize = 64;
constexpr size_t kAnimChannelSize = 36;
constexpr size_t kEventKeySize = 24;
constexpr size_t kMorphTrackSize = 64;

class Block {
public:
    std::vector<uint8_t> bytes;

    uint32_t Reserve(size_t size, size_t alignment = 4)
    {
        size_t at = (bytes.size() + alignment - 1) / alignment * alignment;
        bytes.resize(at + size, 0);
        return uint32_t(at);
    }
    void U8(size_t at, uint8_t v) { bytes[at] = v; }
    void U16(size_t at, uint16_t v) { bkWriteU16(bytes.data(), at, v); }
    void U32(size_t at, uint32_t v) { bkWriteU32(bytes.data(), at, v); }
    void F32(size_t at, float v) { bkWriteF32(bytes.data(), at, v); }
};

void WriteVectorHeader(Block& b, size_t at, const ActorVectorHeader& h)
{
    for (int c = 0; c < 3; ++c) {
        b.F32(at + 4 * c, h.offset[c]);
        b.F32(at + 16 + 4 * c, h.scale[c]);
    }
    b.U16(at + 14, h.flags);
}

void WriteQuatHeader(Block& b, size_t at, const ActorQuatHeader& h)
{
    for (int c = 0; c < 4; ++c) {
        b.F32(at + 4 * c, h.offset[c]);
        b.F32(at + 16 + 4 * c, h.scale[c]);
    }
    b.U16(at + 34, h.flags);
}

template <size_t N>
uint32_t WriteKeys(Block& b, const std::vector<uint16_t>& times, const std::vector<std::array<uint16_t, N>>& values,
                   ActorDataLayout* layout)
{
    if (times.empty())
        return 0;
    const uint32_t at = b.Reserve(times.size() * (2 + 2 * N));
    for (size_t i = 0; i < times.size(); ++i)
        b.U16(at + 2 * i, times[i]);
    const size_t valuesAt = at + 2 * times.size();
    for (size_t i = 0; i < values.size() && i < times.size(); ++i)
        for (size_t c = 0; c < N; ++c)
            b.U16(valuesAt + (i * N + c) * 2, values[i][c]);
    if (layout != nullptr)
        layout->keyBlocks.push_back(at);
    return at;
}

} // namespace

std::vector<uint8_t> WriteActorData(const ActorDataDesc& desc, ActorDataLayout* layout)
{
    ActorDataLayout local;
    if (layout == nullptr)
        layout = &local;
    *layout = {};
    Block b;
    b.Reserve(kHeaderSize);
    b.U8(6, desc.version);
    b.U32(60, desc.flags);
    for (int i = 0; i < 6; ++i)
        b.F32(88 + 4 * i, desc.bounds[i]);
    b.U8(112, desc.paletteCount);
    b.U8(137, uint8_t(desc.nodes.size()));
    std::vector<uint8_t> strings;
    auto addString = [&](const std::string& text) {
        const uint32_t at = uint32_t(strings.size());
        strings.insert(strings.end(), text.begin(), text.end());
        strings.push_back(0);
        return at;
    };

    const size_t n = desc.nodes.size();
    for (size_t i = 0; i < n; ++i)
        layout->nodes.push_back(b.Reserve(kNodeSize));
    // Rings: the children of each parent in list order; the roots form the root ring.
    auto ringOf = [&](int parent) {
        std::vector<size_t> ring;
        for (size_t i = 0; i < n; ++i)
            if (desc.nodes[i].parent == parent)
                ring.push_back(i);
        return ring;
    };
    for (int parent = -1; parent < int(n); ++parent) {
        const std::vector<size_t> ring = ringOf(parent);
        for (size_t r = 0; r < ring.size(); ++r) {
            const uint32_t at = layout->nodes[ring[r]];
            b.U32(at + 224, layout->nodes[ring[(r + 1) % ring.size()]]);
            b.U32(at + 228, layout->nodes[ring[(r + ring.size() - 1) % ring.size()]]);
            b.U32(at + 232, parent >= 0 ? layout->nodes[size_t(parent)] : 0);
        }
        if (parent >= 0 && !ring.empty())
            b.U32(layout->nodes[size_t(parent)] + 236, layout->nodes[ring[0]]);
        if (parent < 0 && !ring.empty())
            b.U32(56, layout->nodes[ring[0]]);
    }
    for (size_t i = 0; i < n; ++i) {
        const ActorNodeDesc& node = desc.nodes[i];
        const uint32_t at = layout->nodes[i];
        WriteVectorHeader(b, at + 0, node.position);
        WriteQuatHeader(b, at + 32, node.orientation);
        WriteVectorHeader(b, at + 80, node.scale);
        b.U32(at + 116, uint32_t(node.floatGroup));
        b.F32(at + 120, node.radius);
        b.U32(at + 124, node.flags);
        b.U8(at + 128, node.kind);
        b.U32(at + 132, uint32_t(i));
        b.U32(at + 136, HashName(node.name.c_str()));
        b.U32(at + 140, uint32_t(node.keys.size()));
        if (node.kind == 1) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    b.F32(at + 144 + 16 * r + 4 * c, node.bind.m[r][c]);
            b.U32(at + 208, uint32_t(node.paletteIndex));
        }
        if (!node.floatHeaders.empty()) {
            const uint32_t link = b.Reserve(4);
            const uint32_t headers = b.Reserve(16 * node.floatHeaders.size());
            b.U32(link, headers);
            for (size_t h = 0; h < node.floatHeaders.size(); ++h) {
                b.F32(headers + 16 * h, node.floatHeaders[h][0]);
                b.F32(headers + 16 * h + 4, node.floatHeaders[h][1]);
            }
            b.U32(at + 112, link);
        }
        if (!node.keys.empty()) {
            const uint32_t keys = b.Reserve(kEventKeySize * node.keys.size());
            b.U32(at + 240, keys);
            for (size_t k = 0; k < node.keys.size(); ++k) {
                const uint32_t key = keys + uint32_t(k * kEventKeySize);
                b.U32(key + 8, uint32_t(node.keys[k].frame));
                b.U32(key + 16, addString(node.keys[k].text));
                b.U8(key + 20, node.keys[k].kind);
                b.U8(key + 21, node.keys[k].count);
                layout->eventKeys.push_back(key);
            }
        }
        if (node.hasMorph) {
            const uint32_t track = b.Reserve(kMorphTrackSize);
            b.U32(track + 0, node.morph.targetCount);
            b.U32(track + 8, node.morph.flags);
            for (int s = 0; s < 3; ++s) {
                b.F32(track + 32 + 4 * s, node.morph.offsets[s]);
                b.F32(track + 48 + 4 * s, node.morph.scales[s]);
            }
            b.U16(track + 44, uint16_t(node.morph.keys.size()));
            if (!node.morph.keys.empty()) {
                const uint32_t keys = b.Reserve(12 * node.morph.keys.size());
                for (size_t k = 0; k < node.morph.keys.size(); ++k) {
                    const ActorMorphKeyDesc& mk = node.morph.keys[k];
                    b.U16(keys + 12 * k, mk.time);
                    for (int s = 0; s < 3; ++s) {
                        b.U16(keys + 12 * k + 2 + 2 * s, mk.weights[s]);
                        b.U8(keys + 12 * k + 8 + s, mk.ids[s]);
                    }
                }
                b.U32(track + 60, keys);
                layout->keyBlocks.push_back(keys);
            }
            b.U32(at + 244, track);
        }
        if (node.hasUserProperties)
            b.U32(at + 248, b.Reserve(16));
    }
    if (!desc.baseTable.empty()) {
        const uint32_t base = b.Reserve(48 * n);
        for (size_t i = 0; i < n && i < desc.baseTable.size(); ++i) {
            const auto& r = desc.baseTable[i];
            for (int c = 0; c < 3; ++c)
                b.F32(base + 48 * i + 4 * c, r[c]);
            for (int c = 0; c < 4; ++c)
                b.F32(base + 48 * i + 16 + 4 * c, r[3 + c]);
            for (int c = 0; c < 3; ++c)
                b.F32(base + 48 * i + 32 + 4 * c, r[7 + c]);
        }
        b.U32(144, base);
    }

    if (!desc.anims.empty()) {
        const uint32_t table = b.Reserve(4 * desc.anims.size());
        b.U32(76, table);
        b.U32(80, uint32_t(desc.anims.size()));
        for (size_t a = 0; a < desc.anims.size(); ++a) {
            const ActorAnimDesc& anim = desc.anims[a];
            const uint32_t at = b.Reserve(kAnimSize);
            layout->anims.push_back(at);
            b.U32(table + 4 * a, at);
            b.U32(at + 0, HashName(anim.name.c_str()));
            b.U32(at + 4, uint32_t(anim.firstFrame));
            b.U32(at + 8, uint32_t(anim.lastFrame));
            b.U32(at + 12, uint32_t(anim.keyStep));
            b.U32(at + 24, anim.group.empty() ? 0 : HashName(anim.group.c_str()));
            b.U8(at + 28, anim.groupIndex);
            b.U8(at + 29, anim.groupCount);
            b.U16(at + 30, anim.flags);
            b.U32(at + 32, uint32_t(n));
            if (n > 0) {
                const uint32_t channels = b.Reserve(4 * n);
                b.U32(at + 44, channels);
                for (size_t c = 0; c < anim.channels.size() && c < anim.channelNodes.size(); ++c) {
                    const ActorChannelDesc& ch = anim.channels[c];
                    const uint32_t chAt = b.Reserve(kAnimChannelSize);
                    layout->channels.push_back(chAt);
                    b.U32(channels + 4 * uint32_t(anim.channelNodes[c]), chAt);
                    b.U16(chAt + 0, uint16_t(ch.positionTimes.size()));
                    b.U16(chAt + 2, uint16_t(ch.scaleTimes.size()));
                    b.U16(chAt + 4, uint16_t(ch.orientTimes.size()));
                    b.U8(chAt + 6, ch.cubic);
                    b.U32(chAt + 8, WriteKeys(b, ch.positionTimes, ch.positions, layout));
                    b.U32(chAt + 12, WriteKeys(b, ch.scaleTimes, ch.scales, layout));
                    b.U32(chAt + 16, WriteKeys(b, ch.orientTimes, ch.orients, layout));
                    b.F32(chAt + 20, ch.offset.x);
                    b.F32(chAt + 24, ch.offset.y);
                    b.F32(chAt + 28, ch.offset.z);
                    b.F32(chAt + 32, ch.offset.w);
                }
            }
            if (!anim.floatGroups.empty()) {
                const uint32_t groups = b.Reserve(4 * anim.floatGroups.size());
                b.U32(at + 36, uint32_t(anim.floatGroups.size()));
                b.U32(at + 48, groups);
                for (size_t g = 0; g < anim.floatGroups.size(); ++g) {
                    const auto& tracks = anim.floatGroups[g];
                    const uint32_t group = b.Reserve(8);
                    b.U32(groups + 4 * g, group);
                    b.U16(group + 4, uint16_t(tracks.size()));
                    if (tracks.empty())
                        continue;
                    const uint32_t trackAt = b.Reserve(8 * tracks.size());
                    b.U32(group, trackAt);
                    for (size_t t = 0; t < tracks.size(); ++t) {
                        b.U16(trackAt + 8 * t + 4, uint16_t(tracks[t].keys.size()));
                        if (tracks[t].keys.empty())
                            continue;
                        const uint32_t keys = b.Reserve(4 * tracks[t].keys.size());
                        for (size_t k = 0; k < tracks[t].keys.size(); ++k) {
                            b.U16(keys + 4 * k, tracks[t].keys[k][0]);
                            b.U16(keys + 4 * k + 2, tracks[t].keys[k][1]);
                        }
                        b.U32(trackAt + 8 * t, keys);
                        layout->keyBlocks.push_back(keys);
                    }
                }
            }
        }
    }
    if (!desc.flipBooks.empty()) {
        const uint32_t table = b.Reserve(4 + 8 * desc.flipBooks.size());
        b.U32(table, uint32_t(desc.flipBooks.size()));
        for (size_t i = 0; i < desc.flipBooks.size(); ++i) {
            b.U8(table + 4 + 8 * i, desc.flipBooks[i].frames);
            b.U32(table + 8 + 8 * i, uint32_t(desc.flipBooks[i].lengthMs));
        }
        b.U32(124, table);
        layout->flipBooks = table;
    }
    if (!strings.empty()) {
        const uint32_t area = b.Reserve(strings.size());
        std::memcpy(b.bytes.data() + area, strings.data(), strings.size());
        b.U32(116, area);
        layout->stringArea = area;
    }
    return b.bytes;
}

ActorDataDesc ChainActorDesc(int nodeCount, uint8_t paletteCount)
{
    ActorDataDesc desc;
    desc.paletteCount = paletteCount;
    for (int i = 0; i < nodeCount; ++i) {
        ActorNodeDesc node;
        node.name = i == 0 ? "root" : "bone" + std::to_string(i);
        node.parent = i - 1;
        node.kind = 1;
        node.radius = 0.5f;
        node.paletteIndex = paletteCount != 0 ? i % paletteCount : 0;
        node.flags = 0x3;
        desc.nodes.push_back(node);
    }
    return desc;
}

} // namespace test_support
