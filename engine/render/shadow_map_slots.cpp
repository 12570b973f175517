#include "engine/render/shadow_map_slots.h"

#include "platform/kernel/base/sort.h"

namespace {

constexpr uint32_t kWhiteClear = 0xFFFFFFFF;
constexpr float kClearDepth = 1.0f;
constexpr int kShadowDepthBits = 24;
// Option words of the display's render targets.
constexpr uint32_t kR32FTarget = 0x6801;
constexpr uint32_t kTwoChannelTarget = 0x6011;
constexpr uint32_t kFourChannelTarget = 0x4011;

constexpr uint32_t kLevelCells[4] = {0xFFFF, 0xF, 0x1, 0};
constexpr uint32_t kLevelCellCount[4] = {16, 4, 1, 0};
constexpr float kLevelSide[4] = {1.0f, 0.5f, 0.25f, 0.0f};
constexpr float kCellFraction = 0.25f;
constexpr uint32_t kCellsPerTarget = 16;

constexpr uint8_t kBlurFirstPass = 0;
constexpr uint8_t kBlurLaterPass = 1;
constexpr uint8_t kBlurBackPass = 2;

} // namespace

ShadowTechniqueShape DescribeShadowMapTechnique(int32_t technique, bool highPrecision, bool momentsFilter)
{
    constexpr uint8_t kPlainFlags = kShadowClearColour | kShadowClearDepth | kShadowAlwaysSet;
    if (technique == 1)
        return {ShadowTechniqueKind::BlurredDepth, kWhiteClear, kClearDepth, uint8_t(kPlainFlags | kShadowExtraTarget),
                true, kR32FTarget, 32, kShadowDepthBits};
    if (technique == 2 || technique == 4) {
        const bool four = technique == 4;
        const int bits = (four ? 64 : 32) * (highPrecision ? 2 : 1);
        const uint8_t flags = momentsFilter ? uint8_t(kPlainFlags | kShadowExtraTarget | kShadowCastersToExtra)
                                            : kPlainFlags;
        return {ShadowTechniqueKind::Moments, 0, kClearDepth, flags, momentsFilter,
                four ? kFourChannelTarget : kTwoChannelTarget, bits, kShadowDepthBits};
    }
    return {ShadowTechniqueKind::PlainDepth, kWhiteClear, kClearDepth, kPlainFlags, false, kR32FTarget, 32,
            kShadowDepthBits};
}

int ShadowBlurPasses(int iterations, uint8_t* out, int capacity)
{
    int n = 0;
    for (int i = 0; i < iterations && n + 2 <= capacity; ++i) {
        out[n++] = i == 0 ? kBlurFirstPass : kBlurLaterPass;
        out[n++] = kBlurBackPass;
    }
    return n;
}

uint32_t ShadowSlotCells(const ShadowSlot& slot)
{
    if (slot.level >= kShadowSlotNone || slot.code >= kCellsPerTarget)
        return 0;
    return (kLevelCells[slot.level] << slot.code) & 0xFFFF;
}

void ShadowSlotArea(const ShadowSlot& slot, float* x, float* y, float* side)
{
    const uint32_t c = slot.code;
    *x = kCellFraction * float((c & 1) + 2 * ((c >> 2) & 1));
    *y = kCellFraction * float(((c >> 1) & 1) + 2 * ((c >> 3) & 1));
    *side = slot.level < kShadowSlotNone ? kLevelSide[slot.level] : 0.0f;
}

ShadowSlotRect ShadowSlotPixels(const ShadowSlot& slot, int width)
{
    float x = 0.0f, y = 0.0f, side = 0.0f;
    ShadowSlotArea(slot, &x, &y, &side);
    const float w = float(width);
    return {int(w * x), int(w * y), int(w * side)};
}

bool ClaimShadowSlot(uint32_t* occupancy, uint32_t level, ShadowSlot* slot)
{
    *slot = ShadowSlot{};
    if (level >= kShadowSlotNone)
        return false;
    // A slot of a level starts at a multiple of its cell count, so it never straddles a larger one.
    for (uint32_t code = 0; code < kCellsPerTarget; code += kLevelCellCount[level]) {
        const uint32_t cells = kLevelCells[level] << code;
        if ((*occupancy & cells) == 0) {
            *occupancy |= cells;
            *slot = ShadowSlot{level, code};
            return true;
        }
    }
    return false;
}

void ReleaseShadowSlot(uint32_t* occupancy, ShadowSlot* slot)
{
    *occupancy &= ~ShadowSlotCells(*slot);
    *slot = ShadowSlot{};
}

uint32_t OrderShadowProjectors(const uint8_t* lightCounts, const uint8_t* shifts, uint32_t count,
                               SortBuffer* buffer, uint32_t* order)
{
    if (buffer == nullptr || count > buffer->capacity)
        return 0;
    auto* pairs = static_cast<SortPair*>(buffer->a);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shift = shifts[i] < 32 ? shifts[i] : 31;
        // The value indexes the gathered projectors: a record keeps its 8 bytes on every build.
        pairs[i] = SortPair{(uint32_t(lightCounts[i]) * 4u) >> shift, i};
    }
    buffer->count = count;
    bkRadixSort(buffer);
    pairs = static_cast<SortPair*>(buffer->a);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = pairs[count - 1 - i].value;
    return count;
}
