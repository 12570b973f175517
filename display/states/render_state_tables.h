#pragma once
// What the engine render states' values mean to the device: the ranges of the values each
// state takes and the device values they stand for. Shared by the cache that sends the states
// and the translation into the device state cache's slots; not for use outside display/states.

#include "display/states/render_state_names.h"

#include <d3d9.h>

#include <cstdint>

inline constexpr int kCompareCount = 8;
inline constexpr int kStencilOpCount = 8;
inline constexpr int kBlendPairCount = kBlendModeCount;
inline constexpr int kCullCount = 3;
inline constexpr int kStencilModeCount = 3;
// The stencil masks reach the device with their high bits set.
inline constexpr uint32_t kStencilMaskHighBits = 0xFFFFFF00;

inline constexpr D3DCMPFUNC kCompareTable[kCompareCount] = {
    D3DCMP_NEVER, D3DCMP_ALWAYS,       D3DCMP_LESSEQUAL, D3DCMP_LESS,
    D3DCMP_GREATEREQUAL, D3DCMP_GREATER, D3DCMP_EQUAL,     D3DCMP_NOTEQUAL};
inline constexpr D3DSTENCILOP kStencilOpTable[kStencilOpCount] = {
    D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,   D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT,
    D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INVERT, D3DSTENCILOP_INCR,    D3DSTENCILOP_DECR};
inline constexpr D3DCULL kCullTable[kCullCount] = {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW};
// Source and destination blend of each mode of state 5.
inline constexpr D3DBLEND kBlendPairs[kBlendPairCount][2] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},   {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_ONE, D3DBLEND_ZERO},             {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA},
    {D3DBLEND_DESTALPHA, D3DBLEND_ONE},        {D3DBLEND_ONE, D3DBLEND_ONE},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},     {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA},         {D3DBLEND_DESTALPHA, D3DBLEND_ONE}};

inline bool bdIsRenderState(int state)
{
    return state >= 0 && state < kRenderStateCount;
}

inline bool bdRenderStateInRange(int value, int count)
{
    return value >= 0 && value < count;
}

// States whose value indexes a table take only values inside it.
inline bool bdIsRenderStateValue(int state, int value)
{
    switch (state) {
    case kRsDepthCompare:
    case kRsAlphaTest:
    case kRsStencilCompare:
    case kRsBackStencilCompare:
        return bdRenderStateInRange(value, kCompareCount);
    case kRsStencilFail:
    case kRsStencilDepthFail:
    case kRsStencilPass:
    case kRsBackStencilFail:
    case kRsBackStencilDepthFail:
    case kRsBackStencilPass:
        return bdRenderStateInRange(value, kStencilOpCount);
    case kRsBlendMode:
        return bdRenderStateInRange(value, kBlendPairCount);
    case kRsCullMode:
        return bdRenderStateInRange(value, kCullCount);
    case kRsStencilMode:
        return bdRenderStateInRange(value, kStencilModeCount);
    case kRsStageEnable:
        return bdRenderStateInRange(value, kTextureStageCount);
    default:
        return true;
    }
}

inline bool bdIsRenderStatePair(int state, int value)
{
    return bdIsRenderState(state) && bdIsRenderStateValue(state, value);
}

// The device colour-write mask of state 3's engine bits.
inline DWORD bdDeviceColourWriteMask(int value)
{
    if ((value & kColourWriteAll) != 0)
        return D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE |
               D3DCOLORWRITEENABLE_ALPHA;
    DWORD mask = 0;
    if ((value & kColourWriteRed) != 0)
        mask |= D3DCOLORWRITEENABLE_RED;
    if ((value & kColourWriteGreen) != 0)
        mask |= D3DCOLORWRITEENABLE_GREEN;
    if ((value & kColourWriteBlue) != 0)
        mask |= D3DCOLORWRITEENABLE_BLUE;
    if ((value & kColourWriteAlpha) != 0)
        mask |= D3DCOLORWRITEENABLE_ALPHA;
    return mask;
}
