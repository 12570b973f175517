// Engine render states: the cache and its results, locks, push stacks, the mirror flag, lists,
// blocks, the translation into device-cache slots, and what reaches the real device (a value
// set on the device behind the cache's back shows whether a set sent anything).

#include "display/device/display.h"
#include "display/states/render_states.h"
#include "support/case_names.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::RunWithDisplay;

class RenderStates : public ::testing::Test {
protected:
    void SetUp() override { bdResetRenderStates(); }
    void TearDown() override { bdResetRenderStates(); }
};

TEST_F(RenderStates, AnUnchangedPairAnswers1AndAnInvalidatedOneIsSentAgain)
{
    EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 0), kRenderStateSent);
    EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 0), kRenderStateUnchanged);
    EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 5), kRenderStateSent) << "the extra word is part of the pair";
    EXPECT_EQ(bdInvalidateRenderState(kRsAlphaBlend), 0);
    EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 5), kRenderStateSent);
    EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 5), kRenderStateUnchanged) << "the invalidation is used up";
    bdInvalidateAllRenderStates();
    EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 5), kRenderStateSent);
    EXPECT_EQ(bdSetRenderState(30, 0, 0), kRenderStateSent) << "state 30 is inside the invalidated mask";
}

// A set of the very pair the cache holds answers by the state's rules, not by the match alone:
// a lock, an invalidation or the mirror's swap comes before the hit.
TEST_F(RenderStates, ASetOfTheCachedPairIsAHitOnlyWhenNoRuleComesFirst)
{
    enum class Step { None, Lock, Invalidate, Mirror };
    const struct {
        const char* name;
        int state;
        int cached;  // set first, unmirrored, with extra 6
        Step step;
        int asked;   // then set again with extra 6
        int expected;
    } cases[] = {
        {"plain hit", kRsAlphaBlend, 1, Step::None, 1, kRenderStateUnchanged},
        {"first state", kRsCached0, 5, Step::None, 5, kRenderStateUnchanged},
        {"last state", kRsStageBindMode, 1, Step::None, 1, kRenderStateUnchanged},
        {"locked", kRsAlphaBlend, 1, Step::Lock, 1, kRenderStateLocked},
        {"locked, last state", kRsStageBindMode, 1, Step::Lock, 1, kRenderStateLocked},
        {"invalidated", kRsDepthWrite, 1, Step::Invalidate, 1, kRenderStateSent},
        {"invalidated, last state", kRsStageBindMode, 1, Step::Invalidate, 1, kRenderStateSent},
        {"mirrored cull, swapped to the cached value", kRsCullMode, 2, Step::Mirror, 1, kRenderStateUnchanged},
        {"mirrored cull, the cached value swapped away", kRsCullMode, 2, Step::Mirror, 2, kRenderStateSent},
        {"mirrored cull 0 stays", kRsCullMode, 0, Step::Mirror, 0, kRenderStateUnchanged},
        {"mirror leaves other states", kRsStencilReference, 1, Step::Mirror, 1, kRenderStateUnchanged},
    };
    constexpr int kExtra = 6;
    for (const auto& c : cases) {
        bdResetRenderStates();
        ASSERT_EQ(bdSetRenderState(c.state, c.cached, kExtra), kRenderStateSent) << c.name;
        switch (c.step) {
        case Step::None:
            break;
        case Step::Lock:
            bdLockRenderState(c.state);
            break;
        case Step::Invalidate:
            bdInvalidateRenderState(c.state);
            break;
        case Step::Mirror:
            bdSetRenderStateMirror(1);
            break;
        }
        EXPECT_EQ(bdSetRenderState(c.state, c.asked, kExtra), c.expected) << c.name;
        int extra = 0;
        const int expectedValue = c.expected == kRenderStateSent && c.step == Step::Mirror ? 3 - c.asked : c.cached;
        EXPECT_EQ(bdGetRenderState(c.state, &extra), expectedValue) << c.name;
        EXPECT_EQ(extra, kExtra) << c.name;
    }
    bdSetRenderStateMirror(0);
}

TEST_F(RenderStates, LocksAnswer2AndNest)
{
    bdSetRenderState(kRsCullMode, 1, 0);
    EXPECT_EQ(bdLockRenderState(kRsCullMode), 1);
    EXPECT_EQ(bdLockRenderState(kRsCullMode), 2);
    EXPECT_EQ(bdIsRenderStateLocked(kRsCullMode), 1);
    EXPECT_EQ(bdSetRenderState(kRsCullMode, 2, 0), kRenderStateLocked);
    EXPECT_EQ(bdPushRenderState(kRsCullMode, 0, 0), kRenderStateLocked);
    EXPECT_EQ(bdGetRenderStateDepth(kRsCullMode), 1) << "a push on a locked state still counts";
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 1);
    EXPECT_EQ(bdUnlockRenderState(kRsCullMode), 1);
    EXPECT_EQ(bdSetRenderState(kRsCullMode, 2, 0), kRenderStateLocked) << "two locks need two unlocks";
    EXPECT_EQ(bdUnlockRenderState(kRsCullMode), 0);
    EXPECT_EQ(bdIsRenderStateLocked(kRsCullMode), 0);
    EXPECT_EQ(bdSetRenderState(kRsCullMode, 2, 0), kRenderStateSent);
    EXPECT_EQ(bdPopRenderState(kRsCullMode), kRenderStateSent);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 1) << "the pop brings back the pair remembered under the lock";
    EXPECT_EQ(bdUnlockRenderState(kRsCullMode), 0) << "an unlock without a lock stays at 0";
    EXPECT_EQ(bdLockRenderState(kRsCullMode), 1);
    bdUnlockRenderState(kRsCullMode);
}

TEST_F(RenderStates, SixteenPushesRememberFifteenLevelsAndThePopsWalkBack)
{
    bdSetRenderState(kRsStencilReference, 100, 0);
    for (int i = 0; i < 16; ++i)
        bdPushRenderState(kRsStencilReference, i, 0);
    EXPECT_EQ(bdGetRenderStateDepth(kRsStencilReference), 16);
    EXPECT_EQ(bdPopRenderState(kRsStencilReference), kRenderStateNotPopped) << "level 15 was never remembered";
    EXPECT_EQ(bdGetRenderState(kRsStencilReference), 15);
    // Level n holds the value before push n + 1: 13 down to 0, then the value before the first push.
    for (int level = 14; level >= 0; --level) {
        bdPopRenderState(kRsStencilReference);
        EXPECT_EQ(bdGetRenderState(kRsStencilReference), level == 0 ? 100 : level - 1) << "level " << level;
    }
    EXPECT_EQ(bdGetRenderStateDepth(kRsStencilReference), 0);
    EXPECT_EQ(bdPopRenderState(kRsStencilReference), kRenderStateNotPopped);
    EXPECT_EQ(bdGetRenderStateDepth(kRsStencilReference), 0) << "a pop without a push leaves the depth at 0";
}

TEST_F(RenderStates, TheMirrorSwapsCullValuesOneAndTwoOnTheWayIn)
{
    bdSetRenderStateMirror(1);
    bdSetRenderState(kRsCullMode, 1, 0);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 2);
    bdSetRenderState(kRsCullMode, 0, 0);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 0);
    bdSetRenderState(kRsCullMode, 2, 0);
    bdPushRenderState(kRsCullMode, 0, 0);
    bdPopRenderState(kRsCullMode);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 1) << "a pop puts back the pair as it was cached";
    bdSetRenderStateMirror(0);
}

TEST_F(RenderStates, IndicesOutsideTheirRangesAreRefused)
{
    const struct {
        int state;
        int value;
    } refused[] = {{-1, 0}, {31, 0}, {1000, 0}, {kRsDepthCompare, 8},     {kRsAlphaTest, -1}, {kRsBlendMode, 12},
                   {kRsCullMode, 3}, {kRsStencilMode, 3}, {kRsStencilFail, 8}, {kRsStageEnable, 20},
                   {kRsStageEnable, -1}};
    for (const auto& c : refused) {
        EXPECT_EQ(bdSetRenderState(c.state, c.value, 0), kRenderStateRefused) << c.state << " " << c.value;
        EXPECT_EQ(bdPushRenderState(c.state, c.value, 0), kRenderStateRefused) << c.state << " " << c.value;
    }
    EXPECT_EQ(bdPopRenderState(31), kRenderStateRefused);
    EXPECT_EQ(bdLockRenderState(-3), kRenderStateRefused);
    EXPECT_EQ(bdGetRenderState(40), 0);
    const bdRenderStateListEntry list[] = {{kRsBlendMode, 99, 0}, {57, 1, 0}, {kRsAlphaBlend, 1, 0}};
    bdSetRenderStateList(list, 3);
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 0);
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1) << "the valid entry is still set";
    const bdRenderStateDescription description{12, 0, kRsBlendMode};
    EXPECT_EQ(bdBlendModeCost(&description), 0);
}

TEST_F(RenderStates, StateTwentyNineKeepsOneEnableValuePerStage)
{
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 3, 1), kRenderStateSent);
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 5, 1), kRenderStateSent);
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 3, 1), kRenderStateUnchanged) << "stage 3 still holds 1";
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 3, 0), kRenderStateSent);
    int extra = -1;
    EXPECT_EQ(bdGetRenderState(kRsStageEnable, &extra), 3) << "the pair is the last one set";
    EXPECT_EQ(extra, 0);
    // A push remembers the last (stage, enable) set, whatever stage it names; its pop sets
    // that pair again.
    bdPushRenderState(kRsStageEnable, 7, 1);
    bdSetRenderState(kRsStageEnable, 3, 1);
    bdPopRenderState(kRsStageEnable);
    EXPECT_EQ(bdGetRenderState(kRsStageEnable, &extra), 3);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 7, 1), kRenderStateUnchanged) << "stage 7 kept the pushed value";
}

TEST_F(RenderStates, EachStageReadsBackTheEnableStateTwentyNineLastGaveIt)
{
    bdSetRenderState(kRsStageEnable, 3, 1);
    bdSetRenderState(kRsStageEnable, 5, 2);
    bdSetRenderState(kRsStageEnable, 19, 1);
    bdSetRenderState(kRsStageEnable, 19, 0);
    EXPECT_EQ(bdIsTextureStageEnabled(3), 1);
    EXPECT_EQ(bdIsTextureStageEnabled(5), 1) << "any value but 0 enables";
    EXPECT_EQ(bdIsTextureStageEnabled(19), 0) << "the last value set counts";
    EXPECT_EQ(bdIsTextureStageEnabled(4), 0) << "a stage never set";
}

TEST_F(RenderStates, AResetBringsBackEveryPairAndLockKeptAtTheLoss)
{
    bdSetRenderState(kRsBlendMode, 7, 0);
    bdSetRenderState(kRsDepthCompare, 4, 0);
    bdSetRenderState(kRsCullMode, 2, 0);
    bdLockRenderState(kRsCullMode);
    bdSuspendRenderStates();
    bdSetRenderState(kRsBlendMode, 3, 0);
    bdUnlockRenderState(kRsCullMode);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdLockRenderState(kRsAlphaBlend);
    bdResumeRenderStates();
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 7);
    EXPECT_EQ(bdGetRenderState(kRsDepthCompare), 4);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 2) << "a state locked at the loss comes back too";
    EXPECT_EQ(bdIsRenderStateLocked(kRsCullMode), 1);
    EXPECT_EQ(bdIsRenderStateLocked(kRsAlphaBlend), 0) << "the locks are those kept";
    EXPECT_EQ(bdGetRenderState(kRsStencilReadMask), 0) << "a pair never set comes back as kept, over the default";
    bdInitRenderStates();
}

TEST_F(RenderStates, SaveAndRestoreBringBackPairsThenLocks)
{
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdSetRenderState(kRsBlendMode, 7, 0);
    bdLockRenderState(kRsFog);
    bdSavedRenderStates saved{};
    bdSaveRenderStates(&saved);
    bdResetRenderStates();
    bdSetRenderState(kRsBlendMode, 3, 0);
    bdLockRenderState(kRsBlendMode);
    bdRestoreRenderStates(&saved);
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1);
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 3) << "a state locked at the restore keeps its pair";
    EXPECT_EQ(bdIsRenderStateLocked(kRsFog), 1);
    EXPECT_EQ(bdIsRenderStateLocked(kRsBlendMode), 0) << "the locks come from the record";
}

TEST_F(RenderStates, AFreshBlockAppliesStatesZeroToSevenAnd25To30AndTheStages)
{
    for (int state = 0; state < kRenderStateCount; ++state)
        bdSetRenderState(state, state == kRsStageEnable ? 0 : 1, 9);
    bdRenderStateBlock block;
    bdInitRenderStateBlock(&block);
    bdRenderStateBlockSet(&block, kRsStageEnable, 4, 0);
    bdApplyRenderStateBlock(&block);
    // Defaults: 0 = 0, 1 = 1, 2 = 3, 3 = 1, 4 = 0, 5 = 0, 6 = 7, 7 = 0, 25 = 255, 26..28 = 0, 30 = 1.
    const int expected[kRenderStateCount] = {0, 1, 3, 1, 0, 0, 7, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                             1, 1, 1, 1, 1, 1, 1, 1, 1, 255, 0, 0, 0, 19, 1};
    for (int state = 0; state < kRenderStateCount; ++state) {
        if (state != kRsStageEnable) {
            EXPECT_EQ(bdGetRenderState(state), expected[state]) << "state " << state;
        }
    }
    for (int state = 8; state <= 24; ++state) {
        int extra = 0;
        bdGetRenderState(state, &extra);
        EXPECT_EQ(extra, 9) << "stencil state " << state << " left alone";
    }
    // The twenty stage enables are applied last: stage 19 is the cached pair, stage 4 disabled.
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 4, 0), kRenderStateUnchanged);
    EXPECT_EQ(bdSetRenderState(kRsStageEnable, 12, 1), kRenderStateUnchanged);
}

TEST_F(RenderStates, TheFastListSkipsLockedAndUnchangedEntries)
{
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    const bdRenderStateListEntry list[] = {{kRsAlphaBlend, 0, 0}, {kRsBlendMode, 4, 0}, {kRsFog, 1, 0}};
    bdLockRenderState(kRsBlendMode);
    bdSetRenderStateList(list, 3);
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 0);
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 0) << "locked";
    EXPECT_EQ(bdGetRenderState(kRsFog), 1);
    bdUnlockRenderState(kRsBlendMode);
    bdPushRenderStateList(list, 3);
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 4);
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdPopRenderStateList(list, 3);
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 0) << "each state pops to its pair before the push";
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 0);
    EXPECT_EQ(bdGetRenderState(kRsFog), 1);
}

TEST_F(RenderStates, AFogRangeOfZeroLengthEndsOneFurther)
{
    bdSetFogRange(100.0f, 100.0f);
    float start = 0, end = 0, scale = 0;
    bdGetFogRange(&start, &end, &scale);
    EXPECT_EQ(start, 100.0f);
    EXPECT_EQ(end, 101.0f);
    EXPECT_EQ(scale, 1.0f);
    bdSetFogRange(10.0f, 50.0f);
    bdGetFogRange(&start, &end, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f / 40.0f);
}

// The translation into the device state cache's slots.
struct TranslationCase {
    const char* name;
    bdRenderStateDescription description;
    std::vector<bdCacheSlotValue> pairs;
};

void PrintTo(const TranslationCase& c, std::ostream* out)
{
    *out << c.name;
}

class RenderStateTranslation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(RenderStateTranslation, YieldsTheSlotPairs)
{
    const TranslationCase& c = GetParam();
    EXPECT_EQ(bdBlendModeCost(&c.description), int(c.pairs.size()));
    bdCacheSlotValue out[4] = {};
    const int n = bdTranslateBlendMode(&c.description, out, 4);
    ASSERT_EQ(n, int(c.pairs.size()));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].slot, c.pairs[size_t(i)].slot) << i;
        EXPECT_EQ(out[i].value, c.pairs[size_t(i)].value) << i;
    }
    if (n > 1) {
        EXPECT_EQ(bdTranslateBlendMode(&c.description, out, n - 1), 0) << "no room: nothing written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RenderStateTranslation,
    ::testing::Values(
        TranslationCase{"DepthWrite", {1, 0, kRsDepthWrite}, {{kSlotDepthWrite, 1}}},
        TranslationCase{"DepthCompareLessEqual", {2, 0, kRsDepthCompare}, {{kSlotDepthCompare, D3DCMP_LESSEQUAL}}},
        TranslationCase{"ColourWriteAll", {1, 0, kRsColourWrite}, {{kSlotColourWrite, 15}}},
        TranslationCase{"ColourWriteRedAlpha", {0x12, 0, kRsColourWrite}, {{kSlotColourWrite, 9}}},
        TranslationCase{"BlendPair10",
                        {10, 0, kRsBlendMode},
                        {{kSlotSourceBlend, D3DBLEND_ONE}, {kSlotDestinationBlend, D3DBLEND_SRCALPHA}}},
        TranslationCase{"AlphaTestOff", {1, 0, kRsAlphaTest}, {{kSlotAlphaTest, 0}}},
        TranslationCase{"AlphaTestGreaterKeepsTheReferenceByte",
                        {5, 100, kRsAlphaTest},
                        {{kSlotAlphaTest, 1}, {kSlotAlphaCompare, D3DCMP_GREATER}, {kSlotAlphaReference, 100}}},
        TranslationCase{"CullOneIsCounterClockwise", {1, 0, kRsCullMode}, {{kSlotCull, D3DCULL_CCW}}},
        TranslationCase{"StencilTwoSided", {2, 0, kRsStencilMode}, {{kSlotStencilEnable, 1}, {kSlotTwoSidedStencil, 1}}},
        TranslationCase{"StencilPassDecrement", {7, 0, kRsStencilPass}, {{kSlotStencilPass, D3DSTENCILOP_DECR}}},
        TranslationCase{"StencilWriteMaskHighBits", {0x0F, 0, kRsStencilWriteMask},
                        {{kSlotStencilWriteMask, 0xFFFFFF0F}}},
        TranslationCase{"BackFaceFailInvert", {5, 0, kRsBackStencilFail}, {{kSlotBackStencilFail, D3DSTENCILOP_INVERT}}},
        TranslationCase{"CachedSeventeenYieldsNothing", {1, 1, 17}, {}},
        TranslationCase{"ClearAfterPresentYieldsNothing", {15, 0, kRsClearAfterPresent}, {}}),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

// What reaches the device: a value put on the device behind the cache's back stays when a set
// sends nothing.
DWORD DeviceState(D3DRENDERSTATETYPE type)
{
    DWORD value = 0;
    bdGetDevice()->GetRenderState(type, &value);
    return value;
}

void PutBehindTheCache(D3DRENDERSTATETYPE type, DWORD value)
{
    bdGetDevice()->SetRenderState(type, value);
}

TEST(RenderStatesOnTheDevice, SendsOnlyWhatChangesAndTranslatesEachState)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, 0x20), 1);
        // The open applied the defaults to the device and the cache.
        EXPECT_EQ(DeviceState(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));
        EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
        EXPECT_EQ(DeviceState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_NOTEQUAL));

        EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 0, 0), kRenderStateUnchanged);
        PutBehindTheCache(D3DRS_ALPHABLENDENABLE, TRUE);
        EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 0, 0), kRenderStateUnchanged);
        EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE)) << "an unchanged pair sends nothing";
        bdInvalidateRenderState(kRsAlphaBlend);
        EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 0, 0), kRenderStateSent);
        EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE)) << "an invalidated pair is sent again";

        bdLockRenderState(kRsAlphaBlend);
        EXPECT_EQ(bdSetRenderState(kRsAlphaBlend, 1, 0), kRenderStateLocked);
        EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
        bdUnlockRenderState(kRsAlphaBlend);

        bdSetRenderStateMirror(1);
        bdSetRenderState(kRsCullMode, 1, 0);
        EXPECT_EQ(DeviceState(D3DRS_CULLMODE), DWORD(D3DCULL_CW)) << "mirrored: cull value 2 is sent";
        bdSetRenderStateMirror(0);

        const struct {
            int extra;
            DWORD reference;
        } references[] = {{127, 255}, {100, 200}, {200, 255}, {0, 0}};
        for (const auto& r : references) {
            bdSetRenderState(kRsAlphaTest, 4, r.extra);
            EXPECT_EQ(DeviceState(D3DRS_ALPHAREF), r.reference) << r.extra;
            EXPECT_EQ(DeviceState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL));
        }
        bdSetRenderState(kRsAlphaTest, kCompareAlways, 0);
        EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));

        bdSetRenderState(kRsColourWrite, kColourWriteRed | kColourWriteAlpha, 0);
        EXPECT_EQ(DeviceState(D3DRS_COLORWRITEENABLE), DWORD(D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA));
        EXPECT_EQ(DeviceState(D3DRS_COLORWRITEENABLE3), DWORD(D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA));
        bdSetRenderState(kRsBlendMode, 2, 0);
        EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), DWORD(D3DBLEND_DESTCOLOR));
        EXPECT_EQ(DeviceState(D3DRS_DESTBLEND), DWORD(D3DBLEND_SRCCOLOR));
        bdSetRenderState(kRsStencilMode, 2, 0);
        EXPECT_EQ(DeviceState(D3DRS_STENCILENABLE), DWORD(TRUE));
        EXPECT_EQ(DeviceState(D3DRS_TWOSIDEDSTENCILMODE), DWORD(TRUE));
        bdSetRenderState(kRsStencilReadMask, 0x3C, 0);
        EXPECT_EQ(DeviceState(D3DRS_STENCILMASK), 0xFFFFFF3Cu);
        bdSetRenderState(kRsBackStencilDepthFail, 3, 0);
        EXPECT_EQ(DeviceState(D3DRS_CCW_STENCILZFAIL), DWORD(D3DSTENCILOP_INCRSAT));

        bdSetFogRange(100.0f, 100.0f);
        const DWORD end = DeviceState(D3DRS_FOGEND);
        float fogEnd = 0;
        std::memcpy(&fogEnd, &end, sizeof fogEnd);
        EXPECT_EQ(fogEnd, 101.0f);
        bdSetFogColour(0x12, 0x34, 0x56);
        EXPECT_EQ(DeviceState(D3DRS_FOGCOLOR), 0xFF123456u);
    });
}

} // namespace
