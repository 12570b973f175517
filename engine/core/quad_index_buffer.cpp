#include "engine/core/quad_index_buffer.h"

#include "display/resources/buffers.h"
#include "platform/kernel/log/messages.h"

#include <cstdint>

namespace {

constexpr char kBufferName[] = "_quadRendering";
constexpr int kIndicesPerQuad = 6;
constexpr int kVerticesPerQuad = 4;
// 16-bit indices reach vertex 65535: the last quad's fourth vertex must stay below that.
constexpr int kMaxQuads = 65536 / kVerticesPerQuad;

} // namespace

CQQuadIndexBuffer::CQQuadIndexBuffer(int quadCount)
    : quadCount_(quadCount), indexCount_(quadCount > 0 ? quadCount * kIndicesPerQuad : 0)
{
    if (quadCount_ <= 0)
        return;
    if (quadCount_ > kMaxQuads) {
        bkMessage("CQQuadIndexBuffer: %d quads do not fit 16-bit indices; none made\n", quadCount_);
        return;
    }
    if (bdCreateIndexBuffer(kBufferName, &buffer_, uint32_t(indexCount_), kIndexBufferSingle, nullptr) == 0) {
        buffer_ = nullptr;
        return;
    }
    auto* indices = static_cast<uint16_t*>(bdIndexBufferLock(buffer_, 0));
    if (indices == nullptr)
        return;
    for (int q = 0; q < quadCount_; ++q) {
        const auto first = uint16_t(q * kVerticesPerQuad);
        uint16_t* at = indices + q * kIndicesPerQuad;
        at[0] = first;
        at[1] = uint16_t(first + 1);
        at[2] = uint16_t(first + 2);
        at[3] = first;
        at[4] = uint16_t(first + 2);
        at[5] = uint16_t(first + 3);
    }
    bdIndexBufferUnlock(buffer_);
}

CQQuadIndexBuffer::~CQQuadIndexBuffer()
{
    if (buffer_ != nullptr)
        bkReleaseResource(&buffer_->header);
    buffer_ = nullptr;
}
