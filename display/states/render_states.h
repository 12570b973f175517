#pragma once
// Engine render states: 31 numbered states, each a pair {value, extra}, that drawing code sets
// instead of Direct3D render states. The display caches every pair and sends a change to the
// device only when the pair differs from the cache or the state was invalidated; locked
// states ignore changes; each state keeps 15 levels of pushed pairs. Also the prepared state
// blocks and lists, the translation into the device state cache's slots, and fog.

#include <cstdint>

constexpr int kRenderStateCount = 31;
constexpr int kRenderStatePushLevels = 15;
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

// Results of the set, push and pop operations.
constexpr int kRenderStateSent = 0;
constexpr int kRenderStateUnchanged = 1;
constexpr int kRenderStateLocked = 2;
constexpr int kRenderStateNotPopped = 3;
// Answered for a state, stage or table index outside its range: nothing is read or changed.
constexpr int kRenderStateRefused = -1;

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

// The cache itself, part of the display record.
struct bdRenderStateTable {
    bdRenderStatePair pairs[kRenderStateCount];
    int32_t stageEnable[kTextureStageCount];
    uint32_t invalidatedMask;
    uint32_t lockMask;
    int32_t lockCounts[kRenderStateCount];
    int32_t depths[kRenderStateCount];
    bdRenderStatePair stacks[kRenderStateCount][kRenderStatePushLevels];
    int32_t mirror;
    float fogStart, fogEnd, fogScale;
    int32_t fogRed, fogGreen, fogBlue;
};

// What the suspend keeps across a device reset.
struct bdSavedRenderStates {
    bdRenderStatePair pairs[kRenderStateCount];
    int32_t lockCounts[kRenderStateCount];
    uint32_t lockMask;
};

// A prepared set of states; a state whose not-set bit (bit 0 of its flag word) is set is
// left alone when the block is applied.
constexpr uint32_t kRenderStateBlockNotSet = 0x1;
struct bdRenderStateBlock {
    int32_t stageEnable[kTextureStageCount];
    bdRenderStatePair pairs[kRenderStateCount];
    uint32_t flags[kRenderStateCount];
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
static_assert(sizeof(bdRenderStateBlock) == (kTextureStageCount + 2 * kRenderStateCount + kRenderStateCount) * 4,
              "state block holds 32-bit words only");

int bdSetRenderState(int state, int value, int extra);
// The cached value (and extra when asked); 0 for a state out of range.
int bdGetRenderState(int state, int* extra = nullptr);
int bdPushRenderState(int state, int value, int extra);
int bdPopRenderState(int state);
int bdLockRenderState(int state);
int bdUnlockRenderState(int state);
int bdIsRenderStateLocked(int state);
int bdInvalidateRenderState(int state);
void bdInvalidateAllRenderStates();
// The depth of a state's push stack (pushes beyond the remembered levels count too).
int bdGetRenderStateDepth(int state);

// Mirrored views swap cull values 1 and 2 on the way in.
void bdSetRenderStateMirror(int mirror);
int bdGetRenderStateMirror();

void bdSaveRenderStates(bdSavedRenderStates* record);
void bdRestoreRenderStates(const bdSavedRenderStates* record);

// Stores the pair and sends its device effect, whatever the cache holds.
void bdApplyRenderState(int state, int value, int extra);
// The default pairs, sent to the device and the cache (device creation and reset); with a
// non-zero argument state 25 is left as the device holds it.
void bdApplyDefaultRenderStates(int keepClearAfterPresent = 0);

void bdSetRenderStateList(const bdRenderStateListEntry* list, int count);
void bdSetRenderStateListStrict(const bdRenderStateListEntry* list, int count);
void bdPushRenderStateList(const bdRenderStateListEntry* list, int count);
void bdPushRenderStateListStrict(const bdRenderStateListEntry* list, int count);
void bdPopRenderStateList(const bdRenderStateListEntry* list, int count);

void bdInitRenderStateBlock(bdRenderStateBlock* block);
void bdRenderStateBlockSet(bdRenderStateBlock* block, int state, int value, int extra);
void bdApplyRenderStateBlock(const bdRenderStateBlock* block);

int bdBlendModeCost(const bdRenderStateDescription* description);
int bdTranslateBlendMode(const bdRenderStateDescription* description, bdCacheSlotValue* out, int capacity);

void bdSetFogRange(float start, float end);
void bdSetFogColour(int red, int green, int blue);
void bdGetFogRange(float* start, float* end, float* scale);
void bdGetFogColour(int* red, int* green, int* blue);

// Forgets every pair, lock and push, as at display start-up.
void bdResetRenderStates();
