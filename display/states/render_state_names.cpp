#include "display/states/render_state_names.h"

#include "display/states/render_state_tables.h"

namespace {

int TranslatedPairs(const bdRenderStateDescription& d, bdCacheSlotValue* out)
{
    const int value = d.value;
    if (!(d.kind > 0 && d.kind < kRsClearAfterPresent) || !bdIsRenderStatePair(d.kind, value))
        return 0;
    int n = 0;
    auto put = [&](int slot, uint32_t v) {
        if (out != nullptr)
            out[n] = {slot, v};
        ++n;
    };
    switch (d.kind) {
    case kRsDepthWrite:
        put(kSlotDepthWrite, uint32_t(value));
        break;
    case kRsDepthCompare:
        put(kSlotDepthCompare, kCompareTable[value]);
        break;
    case kRsColourWrite:
        put(kSlotColourWrite, bdDeviceColourWriteMask(value));
        break;
    case kRsAlphaBlend:
        put(kSlotAlphaBlend, uint32_t(value));
        break;
    case kRsBlendMode:
        put(kSlotSourceBlend, kBlendPairs[value][0]);
        put(kSlotDestinationBlend, kBlendPairs[value][1]);
        break;
    case kRsAlphaTest:
        if (value == kCompareAlways) {
            put(kSlotAlphaTest, 0);
        } else {
            put(kSlotAlphaTest, 1);
            put(kSlotAlphaCompare, kCompareTable[value]);
            put(kSlotAlphaReference, uint32_t(d.extra));
        }
        break;
    case kRsCullMode:
        put(kSlotCull, kCullTable[value]);
        break;
    case kRsStencilMode:
        put(kSlotStencilEnable, value != 0 ? 1u : 0u);
        put(kSlotTwoSidedStencil, value == 2 ? 1u : 0u);
        break;
    case kRsStencilCompare:
        put(kSlotStencilCompare, kCompareTable[value]);
        break;
    case kRsStencilReference:
        put(kSlotStencilReference, uint32_t(value));
        break;
    case kRsStencilFail:
        put(kSlotStencilFail, kStencilOpTable[value]);
        break;
    case kRsStencilDepthFail:
        put(kSlotStencilDepthFail, kStencilOpTable[value]);
        break;
    case kRsStencilPass:
        put(kSlotStencilPass, kStencilOpTable[value]);
        break;
    case kRsStencilReadMask:
        put(kSlotStencilReadMask, uint32_t(value) | kStencilMaskHighBits);
        break;
    case kRsStencilWriteMask:
        put(kSlotStencilWriteMask, uint32_t(value) | kStencilMaskHighBits);
        break;
    case kRsBackStencilCompare:
        put(kSlotBackStencilCompare, kCompareTable[value]);
        break;
    case kRsBackStencilFail:
        put(kSlotBackStencilFail, kStencilOpTable[value]);
        break;
    case kRsBackStencilDepthFail:
        put(kSlotBackStencilDepthFail, kStencilOpTable[value]);
        break;
    case kRsBackStencilPass:
        put(kSlotBackStencilPass, kStencilOpTable[value]);
        break;
    default:
        break;  // 17 and 21 to 24 are only cached
    }
    return n;
}

} // namespace

int bdBlendModeCost(const bdRenderStateDescription* description)
{
    return description != nullptr ? TranslatedPairs(*description, nullptr) : 0;
}

int bdTranslateBlendMode(const bdRenderStateDescription* description, bdCacheSlotValue* out, int capacity)
{
    const int cost = bdBlendModeCost(description);
    if (cost == 0 || cost > capacity || out == nullptr)
        return 0;
    return TranslatedPairs(*description, out);
}
