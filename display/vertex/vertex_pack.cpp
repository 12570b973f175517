// One vertex of any format to and from four-float element values. Colours follow the
// engine's 7-bit channels: a stored byte b reads as (b >> 1) / 255 and writes back through the
// display's colour tables, so a colour read and written keeps its bytes but for the lowest bit.

#include "display/device/display_record.h"
#include "display/vertex/vertex_format.h"
#include "maths/fast_maths.h"

#include <cstring>

namespace {

constexpr float kByteScale = 255.0f;
constexpr int kChannelMask = 0xFF;

int StoredBytes(const bdVertexSlot& slot)
{
    switch (slot.kind) {
    case kElementPackedColour:
        return 4;
    case kElementUnsignedBytes:
        return slot.count;
    case kElementShorts:
    case kElementHalfFloats:
        return 2 * slot.count;
    default:
        return 4 * slot.count;
    }
}

bool Raw(const bdVertexSlot& slot, uint64_t mask)
{
    return slot.dataCode < kDataCodeLimit && (mask & (uint64_t(1) << slot.dataCode)) != 0;
}

float Channel(uint32_t packed, int shift)
{
    return float(((packed >> shift) & kChannelMask) >> 1) / kByteScale;
}

int TableIndex(float value)
{
    const int c = int(value * kByteScale);
    return c < 0 ? 0 : c > kChannelMask ? kChannelMask : c;
}

void Unpack(const bdVertexSlot& slot, const uint8_t* stored, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (slot.kind) {
    case kElementPackedColour: {
        uint32_t packed = 0;
        std::memcpy(&packed, stored, sizeof packed);
        out[0] = Channel(packed, 16);
        out[1] = Channel(packed, 8);
        out[2] = Channel(packed, 0);
        out[3] = Channel(packed, 24);
        break;
    }
    case kElementUnsignedBytes:
        out[3] = 0.0f;
        for (int i = 0; i < slot.count && i < 4; ++i)
            out[i] = float(stored[i]);
        break;
    case kElementHalfFloats:
        for (int i = 0; i < slot.count && i < 4; ++i) {
            uint16_t half = 0;
            std::memcpy(&half, stored + 2 * i, sizeof half);
            out[i] = bHalfToFloat(half);
        }
        break;
    case kElementFloats:
        for (int i = 0; i < slot.count && i < 4; ++i)
            std::memcpy(&out[i], stored + 4 * i, sizeof(float));
        break;
    default:
        out[3] = 0.0f;
        break;
    }
}

void Pack(const bdVertexSlot& slot, const float* in, uint8_t* stored)
{
    const bdDisplayRecord& d = bdDisplay();
    switch (slot.kind) {
    case kElementPackedColour: {
        const uint32_t packed = d.redTable[TableIndex(in[0])] | d.greenTable[TableIndex(in[1])] |
                                d.blueTable[TableIndex(in[2])] | d.alphaTable[TableIndex(in[3])];
        std::memcpy(stored, &packed, sizeof packed);
        break;
    }
    case kElementHalfFloats:
        for (int i = 0; i < slot.count && i < 4; ++i) {
            const uint16_t half = uint16_t(bFloatToHalf(&in[i]));
            std::memcpy(stored + 2 * i, &half, sizeof half);
        }
        break;
    case kElementFloats:
        for (int i = 0; i < slot.count && i < 4; ++i)
            std::memcpy(stored + 4 * i, &in[i], sizeof(float));
        break;
    default:
        // Bytes, shorts and packed 10:10:10 are read as zeros and never written.
        break;
    }
}

} // namespace

void bdUnpackVertex(const bdVertexReader* reader, uint32_t index, float (*values)[4], uint32_t rawMaskLow,
                    uint32_t rawMaskHigh)
{
    const bdVertexFormat* format = reader->format;
    const uint8_t* vertex = reader->data + size_t(index) * reader->stride;
    const uint64_t mask = uint64_t(rawMaskLow) | uint64_t(rawMaskHigh) << 32;
    int seen = 0;
    for (int s = 0; s < kVertexUsageSlots && seen < format->elementCount; ++s) {
        const bdVertexSlot& slot = format->slots[s];
        if (slot.kind == 0) {
            values[s][0] = values[s][1] = values[s][2] = values[s][3] = 0.0f;
            continue;
        }
        ++seen;
        const uint8_t* stored = vertex + slot.offset;
        if (Raw(slot, mask))
            std::memcpy(values[s], stored, size_t(StoredBytes(slot)));
        else
            Unpack(slot, stored, values[s]);
    }
}

void bdPackVertex(bdVertexWriter* writer, uint32_t rawMaskLow, uint32_t rawMaskHigh)
{
    const bdVertexFormat* format = writer->format;
    const uint64_t mask = uint64_t(rawMaskLow) | uint64_t(rawMaskHigh) << 32;
    for (int s = 0; s < kVertexUsageSlots; ++s) {
        const bdVertexSlot& slot = format->slots[s];
        if (slot.kind == 0)
            continue;
        uint8_t* stored = writer->position + slot.offset;
        if (Raw(slot, mask))
            std::memcpy(stored, writer->values[s], size_t(StoredBytes(slot)));
        else
            Pack(slot, writer->values[s], stored);
    }
    ++writer->count;
    writer->position += writer->stride;
}
