#pragma once
// The cache of the engine render states (named in display/states/render_state_names.h): each
// state's pair {value, extra} as last set. A change reaches the device only when the pair
// differs from the cache or the state was invalidated; locked states ignore changes; each
// state keeps 15 levels of pushed pairs. Also the prepared state blocks and lists, the
// translation into the device state cache's slots, and fog.

#include "display/states/render_state_names.h"

#include <cstdint>

constexpr int kRenderStatePushLevels = 15;

// Results of the set, push and pop operations.
constexpr int kRenderStateSent = 0;
constexpr int kRenderStateUnchanged = 1;
constexpr int kRenderStateLocked = 2;
constexpr int kRenderStateNotPopped = 3;
// Answered for a state, stage or table index outside its range: nothing is read or changed.
constexpr int kRenderStateRefused = -1;

// The cache itself.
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

// Blocks may come from stored data: their layout stays that of 32-bit words.
static_assert(sizeof(bdRenderStateBlock) == (kTextureStageCount + 2 * kRenderStateCount + kRenderStateCount) * 4,
              "state block holds 32-bit words only");

// The cache itself. Sets read it inline; everything else goes through the functions below.
extern bdRenderStateTable g_renderStateTable;

// The full rules of a set: range, lock, mirror, hit, value check, invalidation, device effect.
int bdSetRenderStateFull(int state, int value, int extra);

// A set the cache already holds answers at the caller, with no call: most sets in a frame are
// hits. A locked, invalidated or out-of-range state, state 29 (which compares with its stage's
// entry) and every miss take the full rules.
inline int bdSetRenderState(int state, int value, int extra)
{
    if (state < 0 || state >= kRenderStateCount || state == kRsStageEnable)
        return bdSetRenderStateFull(state, value, extra);
    const bdRenderStateTable& t = g_renderStateTable;
    int cached = value;
    if (state == kRsCullMode && t.mirror != 0 && (value == 1 || value == 2))
        cached = 3 - value;
    if (((t.lockMask | t.invalidatedMask) & (1u << uint32_t(state))) == 0 && t.pairs[state].value == cached &&
        t.pairs[state].extra == extra)
        return kRenderStateUnchanged;
    return bdSetRenderStateFull(state, value, extra);
}
// The cached value (and extra when asked); 0 for a state out of range.
int bdGetRenderState(int state, int* extra = nullptr);
// The stage's enable as state 29 last set it; the stage must be below kTextureStageCount.
int bdIsTextureStageEnabled(int stage);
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
// Around a device reset: the pairs and locks are kept, then the reset device takes the default
// pairs and the kept ones over them, locked states included.
void bdSuspendRenderStates();
void bdResumeRenderStates();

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

void bdSetFogRange(float start, float end);
void bdSetFogColour(int red, int green, int blue);

// State 30 chooses how the texture stages bind (the stages live above the states): each time
// it is applied the hook re-selects their bind handler. The display's start-up installs it;
// without one the state stays in the cache alone.
using bdStageBindModeHook = void (*)();
void bdSetStageBindModeHook(bdStageBindModeHook hook);
void bdGetFogRange(float* start, float* end, float* scale);
void bdGetFogColour(int* red, int* green, int* blue);

// Forgets every pair, lock and push, as at display start-up.
void bdResetRenderStates();
// As the display starts: every pair, lock and push forgotten and nothing kept for a reset.
void bdInitRenderStates();
// The cache itself, for the rebinding that resets it in place (display/resources/device_bindings.h).
bdRenderStateTable& bdGetRenderStateTable();
