#include "display/states/render_states.h"

#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/states/render_state_tables.h"

#include <cstring>

namespace {

constexpr uint32_t kAllStatesMask = 0x7FFFFFFF;  // bits 0 to 30

bdStageBindModeHook g_stageBindModeHook = nullptr;
constexpr int kChannelFull = 127;
constexpr int kByteFull = 255;
constexpr uint32_t kFogColourAlpha = 0xFF000000;

// The defaults, in the order they are applied; state 29 comes first, once per stage.
constexpr bdRenderStateListEntry kDefaults[] = {
    {kRsCached0, 0, 0},          {kRsLighting, 0, 0},           {kRsCullMode, 0, 0},
    {kRsDepthWrite, 1, 0},       {kRsAlphaBlend, 0, 0},         {kRsDepthCompare, 3, 0},
    {kRsFog, 0, 0},              {kRsClearAfterPresent, 255, 0}, {kRsBlendMode, 0, 0},
    {kRsColourWrite, 1, 0},      {kRs2DObjectTransform, 0, 0},  {kRsAlphaTest, 7, 0},
    {kRsStageBindMode, 1, 0},    {kRsStencilMode, 0, 0},        {kRsStencilCompare, 3, 0},
    {kRsStencilReference, 0, 0}, {kRsStencilFail, 0, 0},        {kRsStencilDepthFail, 0, 0},
    {kRsStencilPass, 0, 0},      {kRsStencilReadMask, 255, 0},  {23, 1, 0},
    {24, 0, 0},                  {kRsStencilWriteMask, 255, 0}, {kRsBackStencilCompare, 3, 0},
    {kRsBackStencilFail, 0, 0},  {kRsBackStencilDepthFail, 0, 0}, {kRsBackStencilPass, 0, 0}};
constexpr int kDefaultStageEnable = 1;
// A fresh block leaves the stencil states alone.
constexpr int kBlockFirstUnset = 8;
constexpr int kBlockLastUnset = 24;

// The pairs and locks a device reset keeps.
bdSavedRenderStates g_kept = {};

bdRenderStateTable& Table()
{
    return g_renderStateTable;
}

uint32_t Bit(int state)
{
    return 1u << uint32_t(state);
}

void Send(D3DRENDERSTATETYPE type, DWORD value)
{
    if (IDirect3DDevice9* device = bdDevice())
        device->SetRenderState(type, value);
}

DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Depth states reach the device only when no target is current or it has a depth buffer.
bool TargetTakesDepth()
{
    const bdRenderTarget* target = bdDisplay().currentTarget;
    return target == nullptr || target->depth != nullptr;
}

bool TargetTakesColour()
{
    const bdRenderTarget* target = bdDisplay().currentTarget;
    return target == nullptr || target->surface != nullptr;
}

// The engine's 7-bit alpha reference as a device byte.
DWORD AlphaReference(int extra)
{
    if (extra < 0)
        return 0;
    return extra < kChannelFull ? DWORD(extra * 2) : DWORD(kByteFull);
}

void SendDeviceEffect(int state, int value, int extra)
{
    switch (state) {
    case kRsDepthWrite:
        if (TargetTakesDepth() || value == 0)
            Send(D3DRS_ZWRITEENABLE, DWORD(value));
        break;
    case kRsDepthCompare:
        if (TargetTakesDepth())
            Send(D3DRS_ZFUNC, kCompareTable[value]);
        break;
    case kRsColourWrite:
        if (TargetTakesColour()) {
            const DWORD mask = bdDeviceColourWriteMask(value);
            Send(D3DRS_COLORWRITEENABLE, mask);
            Send(D3DRS_COLORWRITEENABLE1, mask);
            Send(D3DRS_COLORWRITEENABLE2, mask);
            Send(D3DRS_COLORWRITEENABLE3, mask);
        }
        break;
    case kRsAlphaBlend:
        Send(D3DRS_ALPHABLENDENABLE, DWORD(value));
        break;
    case kRsBlendMode:
        Send(D3DRS_SRCBLEND, kBlendPairs[value][0]);
        Send(D3DRS_DESTBLEND, kBlendPairs[value][1]);
        break;
    case kRsAlphaTest:
        if (value == kCompareAlways) {
            Send(D3DRS_ALPHATESTENABLE, FALSE);
        } else {
            Send(D3DRS_ALPHATESTENABLE, TRUE);
            Send(D3DRS_ALPHAFUNC, kCompareTable[value]);
            Send(D3DRS_ALPHAREF, AlphaReference(extra));
        }
        break;
    case kRsCullMode:
        Send(D3DRS_CULLMODE, kCullTable[value]);
        break;
    case kRsStencilMode:
        Send(D3DRS_STENCILENABLE, value != 0 ? TRUE : FALSE);
        Send(D3DRS_TWOSIDEDSTENCILMODE, value == 2 ? TRUE : FALSE);
        break;
    case kRsStencilCompare:
        Send(D3DRS_STENCILFUNC, kCompareTable[value]);
        break;
    case kRsStencilReference:
        Send(D3DRS_STENCILREF, DWORD(value));
        break;
    case kRsStencilFail:
        Send(D3DRS_STENCILFAIL, kStencilOpTable[value]);
        break;
    case kRsStencilDepthFail:
        Send(D3DRS_STENCILZFAIL, kStencilOpTable[value]);
        break;
    case kRsStencilPass:
        Send(D3DRS_STENCILPASS, kStencilOpTable[value]);
        break;
    case kRsStencilReadMask:
        Send(D3DRS_STENCILMASK, DWORD(value) | kStencilMaskHighBits);
        break;
    case kRsStencilWriteMask:
        Send(D3DRS_STENCILWRITEMASK, DWORD(value) | kStencilMaskHighBits);
        break;
    case kRsBackStencilCompare:
        Send(D3DRS_CCW_STENCILFUNC, kCompareTable[value]);
        break;
    case kRsBackStencilFail:
        Send(D3DRS_CCW_STENCILFAIL, kStencilOpTable[value]);
        break;
    case kRsBackStencilDepthFail:
        Send(D3DRS_CCW_STENCILZFAIL, kStencilOpTable[value]);
        break;
    case kRsBackStencilPass:
        Send(D3DRS_CCW_STENCILPASS, kStencilOpTable[value]);
        break;
    case kRsLighting:
        Send(D3DRS_LIGHTING, DWORD(value));
        break;
    default:
        break;  // cached states, the clear after present, fog, 2D transform, stage bind mode
    }
}

// Stores a valid pair and sends its effect.
void Apply(int state, int value, int extra)
{
    bdRenderStateTable& t = Table();
    t.pairs[state] = {value, extra};
    if (state == kRsStageEnable) {
        t.stageEnable[value] = extra;
        return;
    }
    SendDeviceEffect(state, value, extra);
    if (state == kRsStageBindMode && g_stageBindModeHook != nullptr)
        g_stageBindModeHook();
}

bool PairDiffers(int state, int value, int extra)
{
    const bdRenderStatePair& cached = Table().pairs[state];
    return cached.value != value || cached.extra != extra;
}

void PushOnly(int state)
{
    bdRenderStateTable& t = Table();
    if (t.depths[state] >= 0 && t.depths[state] < kRenderStatePushLevels)
        t.stacks[state][t.depths[state]] = t.pairs[state];
    ++t.depths[state];
}

// Sets a pair taken from the cache (a push level or a saved set) through the full rules. The
// cache holds cull values as sent, already swapped under the mirror flag; the swap is undone
// first so that the set sends the pair as it was.
int SetCachedPair(int state, const bdRenderStatePair& pair)
{
    int value = pair.value;
    if (state == kRsCullMode && Table().mirror != 0 && (value == 1 || value == 2))
        value = 3 - value;
    return bdSetRenderState(state, value, pair.extra);
}

} // namespace

bdRenderStateTable g_renderStateTable = {};

int bdSetRenderStateFull(int state, int value, int extra)
{
    if (!bdIsRenderState(state))
        return kRenderStateRefused;
    bdRenderStateTable& t = g_renderStateTable;
    const uint32_t bit = Bit(state);
    if ((t.lockMask & bit) != 0)
        return kRenderStateLocked;
    if (state == kRsCullMode && t.mirror != 0 && (value == 1 || value == 2))
        value = 3 - value;
    // The hit comes first: a cached pair was valid when it was stored. State 29 compares with
    // its stage's entry, so its stage is checked before it is used.
    if (state != kRsStageEnable && (t.invalidatedMask & bit) == 0 && t.pairs[state].value == value &&
        t.pairs[state].extra == extra)
        return kRenderStateUnchanged;
    if (!bdIsRenderStateValue(state, value))
        return kRenderStateRefused;
    if (state == kRsStageEnable && (t.invalidatedMask & bit) == 0 && t.stageEnable[value] == extra)
        return kRenderStateUnchanged;
    t.invalidatedMask &= ~bit;
    Apply(state, value, extra);
    return kRenderStateSent;
}

int bdGetRenderState(int state, int* extra)
{
    if (!bdIsRenderState(state)) {
        if (extra != nullptr)
            *extra = 0;
        return 0;
    }
    const bdRenderStatePair& pair = Table().pairs[state];
    if (extra != nullptr)
        *extra = pair.extra;
    return pair.value;
}

int bdIsTextureStageEnabled(int stage)
{
    return Table().stageEnable[stage] != 0 ? 1 : 0;
}

int bdPushRenderState(int state, int value, int extra)
{
    // A refused pair must not leave a level behind that no pop would match.
    if (!bdIsRenderStatePair(state, value))
        return kRenderStateRefused;
    PushOnly(state);
    return bdSetRenderState(state, value, extra);
}

int bdPopRenderState(int state)
{
    if (!bdIsRenderState(state))
        return kRenderStateRefused;
    bdRenderStateTable& t = Table();
    if (t.depths[state] <= 0)
        return kRenderStateNotPopped;
    --t.depths[state];
    if (t.depths[state] >= kRenderStatePushLevels)
        return kRenderStateNotPopped;
    return SetCachedPair(state, t.stacks[state][t.depths[state]]);
}

int bdLockRenderState(int state)
{
    if (!bdIsRenderState(state))
        return kRenderStateRefused;
    bdRenderStateTable& t = Table();
    t.lockMask |= Bit(state);
    return ++t.lockCounts[state];
}

int bdUnlockRenderState(int state)
{
    if (!bdIsRenderState(state))
        return kRenderStateRefused;
    bdRenderStateTable& t = Table();
    // An unlock without a lock leaves the count at 0 rather than below it.
    if (t.lockCounts[state] > 0)
        --t.lockCounts[state];
    if (t.lockCounts[state] != 0)
        return t.lockCounts[state];
    t.lockMask &= ~Bit(state);
    return 0;
}

int bdIsRenderStateLocked(int state)
{
    return bdIsRenderState(state) && (Table().lockMask & Bit(state)) != 0 ? 1 : 0;
}

int bdInvalidateRenderState(int state)
{
    if (!bdIsRenderState(state))
        return kRenderStateRefused;
    Table().invalidatedMask |= Bit(state);
    return 0;
}

void bdInvalidateAllRenderStates()
{
    Table().invalidatedMask = kAllStatesMask;
}

int bdGetRenderStateDepth(int state)
{
    return bdIsRenderState(state) ? Table().depths[state] : 0;
}

void bdSetRenderStateMirror(int mirror)
{
    Table().mirror = mirror;
}

int bdGetRenderStateMirror()
{
    return Table().mirror;
}

void bdSaveRenderStates(bdSavedRenderStates* record)
{
    if (record == nullptr)
        return;
    const bdRenderStateTable& t = Table();
    std::memcpy(record->pairs, t.pairs, sizeof record->pairs);
    std::memcpy(record->lockCounts, t.lockCounts, sizeof record->lockCounts);
    record->lockMask = t.lockMask;
}

void bdRestoreRenderStates(const bdSavedRenderStates* record)
{
    if (record == nullptr)
        return;
    bdRenderStateTable& t = Table();
    for (int state = 0; state < kRenderStateCount; ++state) {
        const bdRenderStatePair& saved = record->pairs[state];
        if (PairDiffers(state, saved.value, saved.extra))
            SetCachedPair(state, saved);
    }
    t.lockMask = record->lockMask;
    std::memcpy(t.lockCounts, record->lockCounts, sizeof t.lockCounts);
}

void bdApplyRenderState(int state, int value, int extra)
{
    if (bdIsRenderStatePair(state, value))
        Apply(state, value, extra);
}

void bdApplyDefaultRenderStates(int keepClearAfterPresent)
{
    bdRenderStateTable& t = Table();
    for (int stage = 0; stage < kTextureStageCount; ++stage)
        Apply(kRsStageEnable, stage, kDefaultStageEnable);
    for (const bdRenderStateListEntry& entry : kDefaults) {
        if (entry.state == kRsClearAfterPresent && keepClearAfterPresent != 0) {
            t.invalidatedMask &= ~Bit(kRsClearAfterPresent);
            continue;
        }
        // States 17, 21 and 22 keep whatever the device holds.
        if (entry.state == kRsBackStencilFail)
            t.invalidatedMask &= ~(Bit(kRsCached17) | Bit(21) | Bit(22));
        Apply(entry.state, entry.value, entry.extra);
    }
}

void bdSetRenderStateList(const bdRenderStateListEntry* list, int count)
{
    if (list == nullptr)
        return;
    bdRenderStateTable& t = Table();
    if ((t.invalidatedMask | t.lockMask) != 0) {
        for (int i = 0; i < count; ++i) {
            const bdRenderStateListEntry& e = list[i];
            if (!bdIsRenderStatePair(e.state, e.value) || (t.lockMask & Bit(e.state)) != 0)
                continue;
            if ((t.invalidatedMask & Bit(e.state)) == 0 && !PairDiffers(e.state, e.value, e.extra))
                continue;
            t.invalidatedMask &= ~Bit(e.state);
            Apply(e.state, e.value, e.extra);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const bdRenderStateListEntry& e = list[i];
        if (bdIsRenderStatePair(e.state, e.value) && PairDiffers(e.state, e.value, e.extra))
            Apply(e.state, e.value, e.extra);
    }
}

void bdSetRenderStateListStrict(const bdRenderStateListEntry* list, int count)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        if (bdIsRenderState(list[i].state))
            bdSetRenderState(list[i].state, list[i].value, list[i].extra);
    }
}

void bdPushRenderStateList(const bdRenderStateListEntry* list, int count)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        if (bdIsRenderState(list[i].state))
            PushOnly(list[i].state);
    }
    bdSetRenderStateList(list, count);
}

void bdPushRenderStateListStrict(const bdRenderStateListEntry* list, int count)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        if (bdIsRenderState(list[i].state))
            PushOnly(list[i].state);
    }
    bdSetRenderStateListStrict(list, count);
}

void bdPopRenderStateList(const bdRenderStateListEntry* list, int count)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        if (bdIsRenderState(list[i].state))
            bdPopRenderState(list[i].state);
    }
}

void bdInitRenderStateBlock(bdRenderStateBlock* block)
{
    std::memset(block, 0, sizeof *block);
    for (int stage = 0; stage < kTextureStageCount; ++stage)
        block->stageEnable[stage] = kDefaultStageEnable;
    for (const bdRenderStateListEntry& entry : kDefaults)
        block->pairs[entry.state] = {entry.value, entry.extra};
    block->pairs[kRsStageEnable] = {kTextureStageCount - 1, kDefaultStageEnable};
    for (int state = kBlockFirstUnset; state <= kBlockLastUnset; ++state)
        block->flags[state] |= kRenderStateBlockNotSet;
}

void bdRenderStateBlockSet(bdRenderStateBlock* block, int state, int value, int extra)
{
    if (block == nullptr || !bdIsRenderStatePair(state, value))
        return;
    block->pairs[state] = {value, extra};
    block->flags[state] &= ~kRenderStateBlockNotSet;
    if (state == kRsStageEnable)
        block->stageEnable[value] = extra;
}

void bdApplyRenderStateBlock(const bdRenderStateBlock* block)
{
    if (block == nullptr)
        return;
    for (int state = 0; state < kRenderStateCount; ++state) {
        if ((block->flags[state] & kRenderStateBlockNotSet) == 0)
            bdSetRenderState(state, block->pairs[state].value, block->pairs[state].extra);
    }
    for (int stage = 0; stage < kTextureStageCount; ++stage)
        bdSetRenderState(kRsStageEnable, stage, block->stageEnable[stage]);
}

void bdSetFogRange(float start, float end)
{
    if (start == end)
        end = start + 1.0f;
    Send(D3DRS_FOGSTART, FloatBits(start));
    Send(D3DRS_FOGEND, FloatBits(end));
    bdRenderStateTable& t = Table();
    t.fogStart = start;
    t.fogEnd = end;
    t.fogScale = 1.0f / (end - start);
}

void bdSetFogColour(int red, int green, int blue)
{
    Send(D3DRS_FOGCOLOR,
         kFogColourAlpha | (uint32_t(red) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF));
    bdRenderStateTable& t = Table();
    t.fogRed = red;
    t.fogGreen = green;
    t.fogBlue = blue;
}

void bdGetFogRange(float* start, float* end, float* scale)
{
    const bdRenderStateTable& t = Table();
    if (start != nullptr)
        *start = t.fogStart;
    if (end != nullptr)
        *end = t.fogEnd;
    if (scale != nullptr)
        *scale = t.fogScale;
}

void bdGetFogColour(int* red, int* green, int* blue)
{
    const bdRenderStateTable& t = Table();
    if (red != nullptr)
        *red = t.fogRed;
    if (green != nullptr)
        *green = t.fogGreen;
    if (blue != nullptr)
        *blue = t.fogBlue;
}

void bdResetRenderStates()
{
    std::memset(&Table(), 0, sizeof(bdRenderStateTable));
}

void bdInitRenderStates()
{
    bdResetRenderStates();
    std::memset(&g_kept, 0, sizeof g_kept);
}

bdRenderStateTable& bdGetRenderStateTable()
{
    return g_renderStateTable;
}

void bdSuspendRenderStates()
{
    bdSaveRenderStates(&g_kept);
}

void bdResumeRenderStates()
{
    bdApplyDefaultRenderStates();
    // Locked states are restored too: the reset put every state back to its default, and a
    // lock means the state keeps its value, not that it loses it.
    g_renderStateTable.lockMask = 0;
    bdRestoreRenderStates(&g_kept);
}

void bdSetStageBindModeHook(bdStageBindModeHook hook)
{
    g_stageBindModeHook = hook;
}
