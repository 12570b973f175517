#include "engine/animation/playback/playback_timing.h"

#include "engine/animation/actor_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kTight = 1e-6f;

struct WrapCase {
    const char* name;
    float start;
    float step;
    bool clamp;
    float phase;
    int32_t wraps;
    float raw;
};

TEST(PlaybackPhaseWrap, WrapsOrClampsTheStep)
{
    const WrapCase cases[] = {
        {"inside", 0.2f, 0.3f, false, 0.5f, 0, 0.5f},
        {"exactlyAtEnd", 0.5f, 0.5f, false, 1.0f, 0, 1.0f},
        {"oneWrap", 0.9f, 0.3f, false, 0.2f, 1, 1.2f},
        {"threeWraps", 0.9f, 2.3f, false, 0.2f, 3, 3.2f},
        {"exactlyTwo", 1.0f, 1.0f, false, 1.0f, 1, 2.0f},
        {"negativeStays", 0.1f, -0.4f, false, -0.3f, 0, -0.3f},
        {"clampOne", 0.9f, 0.3f, true, 1.0f, 0, 1.2f},
        {"clampThree", 0.9f, 2.3f, true, 1.0f, 0, 3.2f},
        {"clampInside", 0.1f, 0.3f, true, 0.4f, 0, 0.4f},
    };
    for (const WrapCase& c : cases) {
        PlaybackPhase record{};
        WrapPhase(&record, c.start, c.step, c.clamp);
        EXPECT_EQ(record.previous, c.start) << c.name;
        EXPECT_NEAR(record.phase, c.phase, kTight) << c.name;
        EXPECT_EQ(record.wrapCount, c.wraps) << c.name;
        EXPECT_NEAR(record.raw, c.raw, kTight) << c.name;
    }
}

TEST(PlaybackClocks, FreeClockAdvancesFromItsOwnPhase)
{
    FreeClock clock;
    EXPECT_EQ(clock.Phase(), 0.0f);
    clock.SetPhase(0.9f);
    PlaybackPhase record{};
    clock.Advance(&record, 0.3f);
    EXPECT_EQ(record.updated, 1);
    EXPECT_EQ(record.wrapCount, 1);
    EXPECT_NEAR(clock.Phase(), 0.2f, kTight);
    clock.Advance(&record, 0.5f);
    EXPECT_NEAR(record.previous, 0.2f, kTight);
    EXPECT_NEAR(clock.Phase(), 0.7f, kTight);
    FreeClock other;
    other.CopyFrom(clock);
    EXPECT_EQ(other.Phase(), 0.0f);
}

TEST(PlaybackClocks, SyncClockStepIsHalfTheWeightedRate)
{
    // Two members: length 2 at weight 1 and length 1 at weight 0.5: S = 3, T = 1 x 2/3 + 0.5 x 1/3.
    PlaybackFader full, half;
    full.SetFull();
    half.weight = 0.5f;
    SyncClockMember a{}, b{};
    SyncClock clock;
    EXPECT_EQ(clock.Step(1.0f), 0.0f);  // no members
    clock.AddMember(&a, &full, 2.0f);
    clock.AddMember(&b, &half, 1.0f);
    const float t = 1.0f * (2.0f / 3.0f) + 0.5f * (1.0f / 3.0f);
    const float expected = 1.0f / (60.0f * t) * 4.0f / 2.0f;
    EXPECT_NEAR(clock.Step(4.0f), expected, 1e-6f);

    // A member at weight 0 adds nothing to S, and nothing to T.
    PlaybackFader off;
    SyncClockMember c{};
    clock.AddMember(&c, &off, 10.0f);
    EXPECT_NEAR(clock.Step(4.0f), expected, 1e-6f);

    clock.SetPhase(0.25f);
    PlaybackPhase record{};
    clock.Advance(&record, 4.0f);
    EXPECT_EQ(record.updated, 1);
    EXPECT_EQ(clock.Previous(), 0.25f);
    EXPECT_NEAR(clock.Phase(), 0.25f + expected, 1e-6f);
}

TEST(PlaybackClocks, SyncClockWithOnlySilentMembersStandsStill)
{
    PlaybackFader off;
    SyncClockMember a{};
    SyncClock clock;
    clock.AddMember(&a, &off, 2.0f);
    EXPECT_EQ(clock.Step(10.0f), 0.0f);
    clock.RemoveMember(&a);
    EXPECT_EQ(a.next, &a);
}

TEST(PlaybackClocks, ClampingSyncClockStopsAtTheEndAndCopies)
{
    PlaybackFader full;
    full.SetFull();
    SyncClockMember m{};
    SyncClock clock;
    clock.clampMode = kSyncClockClamp;
    // One member at full weight: T = 1 x (L / L) = 1, so the step is f / 120.
    clock.AddMember(&m, &full, 2.5f);
    clock.SetPhase(0.9f);
    PlaybackPhase record{};
    clock.Advance(&record, 36.0f);  // step 0.3
    EXPECT_EQ(record.phase, 1.0f);
    EXPECT_EQ(record.wrapCount, 0);
    EXPECT_NEAR(record.raw, 1.2f, 1e-5f);
    EXPECT_EQ(clock.Phase(), 1.0f);

    SyncClock copy;
    copy.CopyFrom(clock);
    EXPECT_EQ(copy.Phase(), 1.0f);
    EXPECT_EQ(copy.Previous(), 0.9f);
    EXPECT_EQ(copy.clampMode, kSyncClockClamp);
}

TEST(PlaybackConversions, SpansRatesAndTimes)
{
    EXPECT_EQ(AnimWholeFrame(2047), 1);
    EXPECT_EQ(AnimWholeFrame(-1), -1);
    EXPECT_EQ(AnimWholeFrame(-1024), -1);
    EXPECT_EQ(AnimWholeFrame(-1025), -2);

    EXPECT_EQ(AnimSpanSeconds(0, 61440, 1.0f), 61440.0f * (1.0f / 61440.0f));
    // trunc(0.5 x 1001) = 500 units.
    EXPECT_EQ(AnimSpanSeconds(1000, 2001, 0.5f), 500.0f * (1.0f / 61440.0f));
    EXPECT_EQ(SecondsToFrameRate(0.0f), 0.0f);
    EXPECT_EQ(SecondsToFrameRate(-1.0f), 0.0f);
    EXPECT_NEAR(SecondsToFrameRate(2.0f), 1.0f / 120.0f, 1e-9f);

    ActorAnim anim{};
    anim.firstFrame = 2048;
    anim.lastFrame = 2048 + 61440;
    EXPECT_NEAR(AnimPhaseRate(&anim, 1.0f), 1.0f / 60.0f, 1e-7f);
    EXPECT_NEAR(AnimPhaseRate(&anim, 0.5f), 1.0f / 30.0f, 1e-7f);
    EXPECT_EQ(AnimTimeAtPhase(&anim, 0.25f), 2048 + 15360);
    // Truncation toward zero: 0.3 x 10 lies just below 3 in single precision.
    EXPECT_EQ(AnimTimeAtPhase(0, 10, 0.3f), int32_t(0.3f * 10.0f));
    EXPECT_EQ(AnimTimeAtPhase(100, 0, 0.5f), 50);
}

// Phases no caller should give stay in the key-time range: NaN adds nothing, an infinity or a
// huge phase ends at the int32 limit instead of wrapping round it.
TEST(PlaybackTiming, HostilePhasesKeepTheTimeInItsRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t start, end;
        float phase;
        int32_t expected;
    } cases[] = {
        {2048, 63488, std::numeric_limits<float>::quiet_NaN(), 2048},
        {2048, 63488, inf, INT32_MAX},
        {2048, 63488, -inf, INT32_MIN},
        {2048, 63488, 1.0e30f, INT32_MAX},
        {0, 2000000000, 1.5f, INT32_MAX},  // 3e9: past the top
        {0, -2000000000, 1.5f, INT32_MIN},
        {100, 200, std::numeric_limits<float>::denorm_min(), 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnimTimeAtPhase(c.start, c.end, c.phase), c.expected) << c.start << ".." << c.end << " at " << c.phase;
}

struct FractionCase {
    const char* name;
    int32_t mode;
    float previous;
    float phase;
    float raw;
    int32_t wraps;
    float expected;
};

TEST(PlaybackConversions, WrapFractionBeforeEndByPlayMode)
{
    const FractionCase cases[] = {
        {"onceNoWrap", kPlayModeOnce, 0.2f, 0.5f, 0.5f, 0, 1.0f},
        {"onceOneWrap", kPlayModeOnce, 0.9f, 0.2f, 1.2f, 1, 0.1f / 0.3f},
        {"onceFromTheEnd", kPlayModeOnce, 1.0f, 0.0f, 2.0f, 1, 1.0f},
        {"holdOvershoot", kPlayModeHold, 0.8f, 1.0f, 1.3f, 0, 0.2f / 0.5f},
        {"holdInside", kPlayModeHold, 0.2f, 0.7f, 0.7f, 0, 1.0f},
        {"loop", kPlayModeLoop, 0.9f, 0.2f, 1.2f, 1, 1.0f},
        {"repeat", kPlayModeRepeat, 0.9f, 0.2f, 1.2f, 1, 1.0f},
    };
    for (const FractionCase& c : cases) {
        PlaybackPhase record{};
        record.previous = c.previous;
        record.phase = c.phase;
        record.raw = c.raw;
        record.wrapCount = c.wraps;
        EXPECT_NEAR(WrapFractionBeforeEnd(record, c.mode), c.expected, 1e-5f) << c.name;
    }
}

TEST(PlaybackConversions, SnapTimeStepUsesTheProcessTolerance)
{
    const float saved = gSnapTimeStepTolerance;
    EXPECT_EQ(saved, 0.0f);
    struct Case {
        float tolerance;
        float step;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},     {0.0f, 1.001f, 1.001f}, {0.0f, 2.0f, 2.0f},     {0.005f, 1.004f, 1.0f},
        {0.005f, 0.996f, 1.0f}, {0.005f, 1.01f, 1.01f}, {0.005f, 1.998f, 2.0f}, {0.005f, 3.0f, 3.0f},
        {0.6f, 1.5f, 1.0f},  // within both: 1 first
    };
    for (const Case& c : cases) {
        gSnapTimeStepTolerance = c.tolerance;
        EXPECT_EQ(SnapTimeStep(c.step), c.expected) << c.tolerance << " " << c.step;
    }
    gSnapTimeStepTolerance = saved;
}

struct TimeStateCase {
    int32_t mode;
    int32_t given;
    int32_t repeats;
};

TEST(PlaybackTimeState, SetUpClearsAndTakesTheRepeatCountByMode)
{
    ActorAnim anim{};
    anim.lastFrame = 2 * 61440;
    const TimeStateCase cases[] = {{0, 7, 0}, {1, 7, 1}, {2, 7, 0}, {3, 7, 7}, {5, 7, 0}};
    for (const TimeStateCase& c : cases) {
        PlaybackTimeState state;
        state.cleared[0] = state.cleared[1] = state.cleared2 = 0xDEADu;
        state.repeatCount = 99;
        state.SetUp(&anim, c.given, c.mode);
        EXPECT_EQ(state.playing, 1) << c.mode;
        EXPECT_EQ(state.repeatCount, c.repeats) << c.mode;
        EXPECT_EQ(state.playMode, c.mode);
        EXPECT_EQ(state.cleared[0], 0u);
        EXPECT_EQ(state.cleared2, 0u);
        EXPECT_NEAR(state.phaseRate, 1.0f / 120.0f, 1e-8f);
    }
    PlaybackTimeState none;
    none.phaseRate = 3.0f;
    none.SetUp(nullptr, 0, 0);
    EXPECT_EQ(none.phaseRate, 0.0f);
    EXPECT_EQ(none.animation, nullptr);
}

struct FadeCase {
    const char* name;
    bool in;
    float seconds;
    float startWeight;
    int32_t state;
    float weight;
    float rate;
};

TEST(PlaybackFader, FadesStartWithTheirRateOrJumpToTheEnd)
{
    const FadeCase cases[] = {
        {"in10s", true, 10.0f, 0.3f, FadingIn, 0.0f, 1.0f / 600.0f},
        {"in200sRaisedToMinimum", true, 200.0f, 0.0f, FadingIn, 0.0f, 0.0001f},
        {"inZero", true, 0.0f, 0.3f, Full, 1.0f, 0.0f},
        {"inNegative", true, -1.0f, 0.3f, Full, 1.0f, 0.0f},
        {"out1sFromHalf", false, 1.0f, 0.5f, FadingOut, 0.5f, -0.5f / 60.0f},
        {"out200sRaisedToMinimum", false, 200.0f, 1.0f, FadingOut, 1.0f, -0.0001f},
        {"outZero", false, 0.0f, 0.5f, Off, 0.0f, 0.0f},
    };
    for (const FadeCase& c : cases) {
        PlaybackFader fader;
        EXPECT_EQ(fader.state, Off);
        fader.weight = c.startWeight;
        if (c.in)
            fader.FadeIn(c.seconds);
        else
            fader.FadeOut(c.seconds);
        EXPECT_EQ(fader.state, c.state) << c.name;
        EXPECT_EQ(fader.weight, c.weight) << c.name;
        EXPECT_NEAR(fader.rate, c.rate, 1e-9f) << c.name;
        EXPECT_EQ(fader.elapsed, 0.0f) << c.name;
    }
}

TEST(PlaybackFader, A200SecondFadeTakesTenThousandFrames)
{
    PlaybackFader fader;
    fader.FadeIn(200.0f);
    int frames = 0;
    while (fader.state == FadingIn && frames < 20000) {
        fader.Update(1.0f);
        ++frames;
    }
    // 10000 steps of 0.0001 in single precision land within a frame of 10000.
    EXPECT_NEAR(frames, 10000, 1);
    EXPECT_EQ(fader.state, Full);
    EXPECT_EQ(fader.weight, 1.0f);
    // SetFull restarts the clock; the last frame is counted after it.
    EXPECT_NEAR(fader.elapsed, 1.0f / 60.0f, 1e-7f);
}

TEST(PlaybackFader, UpdateReachesTheTargetAndCountsSeconds)
{
    PlaybackFader fader;
    fader.weight = 0.5f;
    fader.FadeOut(0.5f);  // rate -1/60 per frame
    fader.Update(15.0f);
    EXPECT_NEAR(fader.weight, 0.25f, 1e-6f);
    EXPECT_NEAR(fader.elapsed, 0.25f, 1e-6f);
    fader.Update(100.0f);
    EXPECT_EQ(fader.state, Off);
    EXPECT_EQ(fader.weight, 0.0f);
    // Reaching Off restarts the clock before the step's frames are counted; an Off fader is
    // not moved but its time runs on.
    EXPECT_NEAR(fader.elapsed, 100.0f / 60.0f, 1e-5f);
    fader.Update(6.0f);
    EXPECT_EQ(fader.weight, 0.0f);
    EXPECT_NEAR(fader.elapsed, 106.0f / 60.0f, 1e-5f);

    PlaybackFader pending;
    pending.state = Pending;
    pending.Update(10.0f);
    EXPECT_EQ(pending.state, Pending);
    EXPECT_EQ(pending.weight, 0.0f);
}

TEST(PlaybackFader, StretchFadeOutOnlyEverLengthensTheFade)
{
    PlaybackFader fader;
    fader.state = FadingOut;
    fader.weight = 0.5f;
    fader.rate = -0.01f;
    fader.duration = 0.8f;
    fader.elapsed = 0.3f;
    // floor(0.5 / 0.01) = 50 frames.
    EXPECT_NEAR(fader.RemainingFadeOut(), 50.0f / 60.0f, 1e-6f);

    EXPECT_NEAR(fader.StretchFadeOut(0.5f), 50.0f / 60.0f, 1e-6f);
    EXPECT_EQ(fader.rate, -0.01f);
    EXPECT_EQ(fader.duration, 0.8f);
    EXPECT_EQ(fader.elapsed, 0.3f);

    EXPECT_NEAR(fader.StretchFadeOut(2.0f), 50.0f / 60.0f, 1e-6f);
    EXPECT_EQ(fader.duration, 2.0f);
    EXPECT_EQ(fader.elapsed, 0.0f);
    EXPECT_NEAR(fader.rate, -0.5f / 120.0f, 1e-9f);
    EXPECT_EQ(fader.weight, 0.5f);
    EXPECT_EQ(fader.state, FadingOut);

    PlaybackFader rising;
    rising.FadeIn(1.0f);
    EXPECT_EQ(rising.RemainingFadeOut(), 0.0f);
    EXPECT_EQ(rising.StretchFadeOut(5.0f), 0.0f);
    EXPECT_EQ(rising.duration, 1.0f);
}

TEST(PlaybackFader, MergedFadersFadeOutOverTheWeightedRemainders)
{
    // Rates of powers of two keep the remaining frame counts exact: 32 frames each.
    PlaybackFader a, b, merged;
    a.state = b.state = FadingOut;
    a.weight = 0.5f;
    a.rate = -1.0f / 64.0f;
    b.weight = 0.25f;
    b.rate = -1.0f / 128.0f;
    merged.state = FadingOut;
    merged.MergeFaders(a, b);
    const float duration = 0.5f * (32.0f / 60.0f) + 0.25f * (32.0f / 60.0f);
    EXPECT_EQ(merged.weight, 0.75f);
    EXPECT_EQ(merged.target, 0.0f);
    EXPECT_NEAR(merged.duration, duration, 1e-6f);
    EXPECT_NEAR(merged.rate, -0.75f / (duration * 60.0f), 1e-6f);
    EXPECT_EQ(merged.state, FadingOut);

    PlaybackFader heavy1, heavy2, capped;
    heavy1.weight = 0.8f;
    heavy1.FadeOut(1.0f);
    heavy2.weight = 0.7f;
    heavy2.FadeOut(1.0f);
    capped.MergeFaders(heavy1, heavy2);
    EXPECT_EQ(capped.weight, 1.0f);

    PlaybackFader still1, still2, none;
    still1.SetFull();
    none.state = Full;
    none.MergeFaders(still1, still2);  // no fade-out time remains
    EXPECT_EQ(none.state, Off);
    EXPECT_EQ(none.weight, 0.0f);
}

class ReportingFader : public PlaybackFader {
public:
    float GetWeight() const override { return 0.125f; }
};

TEST(PlaybackFader, CopyTakesTheWeightThroughGetWeight)
{
    ReportingFader source;
    source.weight = 0.9f;
    source.FadeOut(2.0f);
    PlaybackFader copy;
    copy.CopyFader(source);
    EXPECT_EQ(copy.weight, 0.125f);
    EXPECT_EQ(copy.target, 0.0f);
    EXPECT_EQ(copy.rate, source.rate);
    EXPECT_EQ(copy.duration, 2.0f);
    EXPECT_EQ(copy.state, FadingOut);
}

} // namespace
