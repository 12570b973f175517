#pragma once
// The engine render states by name: the 31 numbered states that drawing code sets instead of
// Direct3D render states, the values they take (compare indices, colour-write bits, the blend
// modes of state 5), the pair of words each state holds, the lists of states that materials
// and stored data carry, and the translation of a state's pair into the slots of the device
// state cache. Names, values and their translation only: the cache of the states as set is
// display/states/render_states.h.

#include <cstdint>

constexpr int kRenderStateCount = 31;
// The stages whose enable state 29 sets, one stage a pair.
constexpr int kTextureStageCount = 20;

// The states by number.
enum bdRenderStateId : int {
    kRsCached0 = 0,
    kRsDepthWrite = 1,
    kRsDepthCompare = 2,
    kRsColourWrite = 3,
    kRsAlphaBlend = 4,
    kRsBlendMode = 5,
    kRsAlphaTest = 6,
    kRsCullMode = 7,
    kRsStencilMode = 8,
    kRsStencilCompare = 9,
    kRsStencilReference = 10,
    kRsStencilFail = 11,
    kRsStencilDepthFail = 12,
    kRsStencilPass = 13,
    kRsStencilReadMask = 14,
    kRsStencilWriteMask = 15,
    kRsBackStencilCompare = 16,
    kRsCached17 = 17,
    kRsBackStencilFail = 18,
    kRsBackStencilDepthFail = 19,
    kRsBackStencilPass = 20,
    kRsClearAfterPresent = 25,
    kRsLighting = 26,
    kRsFog = 27,
    kRs2DObjectTransform = 28,
    kRsStageEnable = 29,
    kRsStageBindMode = 30,
};

// Values of state 5: one source and destination blend pair each.
constexpr int kBlendModeCount = 12;

// Colour-write bits of state 3 (engine bits, not device bits).
constexpr int kColourWriteAll = 0x1;
constexpr int kColourWriteRed = 0x2;
constexpr int kColourWriteGreen = 0x4;
constexpr int kColourWriteBlue = 0x8;
constexpr int kColourWriteAlpha = 0x10;

// Compare indices.
constexpr int kCompareNever = 0;
constexpr int kCompareAlways = 1;
constexpr int kCompareLessEqual = 2;
constexpr int kCompareLess = 3;
constexpr int kCompareGreaterEqual = 4;

struct bdRenderStatePair {
    int32_t value;
    int32_t extra;
};

struct bdRenderStateListEntry {
    int32_t state;
    int32_t value;
    int32_t extra;
};

// Input of the translation: a pair and the engine state it belongs to.
struct bdRenderStateDescription {
    int32_t value;
    int32_t extra;
    int32_t kind;
};

// Output of the translation: a slot of the device state cache and its device value.
struct bdCacheSlotValue {
    int32_t slot;
    uint32_t value;
};

// Slots of the device state cache.
enum bdCacheSlot : int {
    kSlotAlphaBlend = 0,
    kSlotSourceBlend = 1,
    kSlotDestinationBlend = 2,
    kSlotAlphaTest = 3,
    kSlotAlphaCompare = 4,
    kSlotAlphaReference = 5,
    kSlotCull = 6,
    kSlotDepthWrite = 7,
    kSlotDepthCompare = 8,
    kSlotColourWrite = 9,
    kSlotStencilEnable = 10,
    kSlotTwoSidedStencil = 11,
    kSlotStencilCompare = 12,
    kSlotStencilReference = 13,
    kSlotStencilFail = 14,
    kSlotStencilDepthFail = 15,
    kSlotStencilPass = 16,
    kSlotStencilReadMask = 17,
    kSlotStencilWriteMask = 18,
    kSlotBackStencilCompare = 19,
    kSlotBackStencilFail = 20,
    kSlotBackStencilDepthFail = 21,
    kSlotBackStencilPass = 22,
};

// Lists and descriptions may come from stored data: their layouts stay those of 32-bit words.
static_assert(sizeof(bdRenderStatePair) == 8, "state pair is two 32-bit words");
static_assert(sizeof(bdRenderStateListEntry) == 12, "list entry is three 32-bit words");
static_assert(sizeof(bdRenderStateDescription) == 12, "state description is three 32-bit words");

// The device state cache slots a pair takes (0 for a state or value outside the table, and for
// the states that are only cached), and the translation itself: 0 when the slots do not fit.
int bdBlendModeCost(const bdRenderStateDescription* description);
int bdTranslateBlendMode(const bdRenderStateDescription* description, bdCacheSlotValue* out, int capacity);
