#include "platform/kernel/base/timers.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr uint64_t kFakeFrequency = 1000;
uint64_t g_fakeTicks = 0;

uint64_t FakeTicks()
{
    return g_fakeTicks;
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakeTicks = 5000;
        bSetTickSource(FakeTicks, kFakeFrequency);
    }
    void TearDown() override { bSetTickSource(nullptr, 0); }
};

TEST_F(Timers, TickDeltaCountsOnAcrossAWrap)
{
    EXPECT_EQ(bTickDelta(10, 25), 15u);
    EXPECT_EQ(bTickDelta(UINT64_MAX - 5, 4), 9u);
}

TEST_F(Timers, RateOfASixtiethOfTheFrequencyIsSixty)
{
    bSetTickSource(FakeTicks, 6000);
    EXPECT_FLOAT_EQ(bTicksToRate(100), 60.0f);
    EXPECT_FLOAT_EQ(bTicksToRate(0), 0.0f);
    EXPECT_FLOAT_EQ(bkTicksToMs(3), 0.5f);
}

// The ticks that reach a limit are exactly the first count whose conversion reaches it, for
// clocks slow and fast, limits below a tick, between ticks and huge; a limit no count reaches
// (infinite, not a number, beyond the counter) has none.
TEST_F(Timers, TicksReachingALimitAreTheFirstCountItsConversionReaches)
{
    const uint64_t frequencies[] = {1000, 6000, 3579545, 2995200000ull, 0};
    const float limits[] = {-1.0f, 0.0f, 1e-6f, 0.5f, 1.0f, 16.6667f, 2000.0f, 1e6f, 3.0e9f, 1e30f};
    for (uint64_t frequency : frequencies) {
        bSetTickSource(FakeTicks, frequency);
        for (float limit : limits) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz, " << limit << " ms");
            uint64_t ticks = 0;
            const bool reachable = bkTicksReachingMs(limit, &ticks);
            EXPECT_EQ(reachable, bkTicksToMs(UINT64_MAX) >= limit);
            if (!reachable)
                continue;
            EXPECT_GE(bkTicksToMs(ticks), limit);
            if (ticks > 0) {
                // Not "below": a clock of no frequency makes 0 ticks not a number.
                EXPECT_FALSE(bkTicksToMs(ticks - 1) >= limit) << "the first such count";
            }
        }
    }
    bSetTickSource(FakeTicks, kFakeFrequency);
    uint64_t ticks = 7;
    EXPECT_FALSE(bkTicksReachingMs(std::numeric_limits<float>::infinity(), &ticks));
    EXPECT_FALSE(bkTicksReachingMs(std::numeric_limits<float>::quiet_NaN(), &ticks));
    EXPECT_EQ(ticks, 7u) << "left alone";
    ASSERT_TRUE(bkTicksReachingMs(2000.0f, &ticks));
    EXPECT_EQ(ticks, 2000u);
}

TEST_F(Timers, AStopwatchNeverStartedReportsZero)
{
    CStopwatch watch;
    g_fakeTicks += 12345;
    EXPECT_EQ(watch.GetElapsedMs(), 0.0f);
    EXPECT_FALSE(watch.IsRunning());
}

TEST_F(Timers, StartingARunningStopwatchReturnsTwoAndKeepsItsStart)
{
    CStopwatch watch;
    EXPECT_EQ(watch.Start(false), 5000u);
    g_fakeTicks = 5250;
    EXPECT_EQ(watch.Start(false), CStopwatch::kAlreadyRunning);
    EXPECT_EQ(watch.startTick, 5000u);
    EXPECT_FLOAT_EQ(watch.GetElapsedMs(), 250.0f);
    EXPECT_EQ(watch.Start(true), CStopwatch::kAlreadyRunning);
    EXPECT_EQ(watch.startTick, 5250u);
    watch.Stop();
    EXPECT_EQ(watch.GetElapsedMs(), 0.0f);
}

TEST_F(Timers, ElapsedHoursMinutesAndSecondsTruncate)
{
    CStopwatch watch;
    watch.Start(false);
    g_fakeTicks += 3725900;  // 3725.9 seconds
    uint32_t hours = 0, minutes = 0, seconds = 0;
    watch.GetElapsedHms(&hours, &minutes, &seconds);
    EXPECT_EQ(hours, 1u);
    EXPECT_EQ(minutes, 2u);
    EXPECT_EQ(seconds, 5u);
    CStopwatch copy;
    copy.Assign(watch);
    EXPECT_TRUE(copy.IsRunning());
    EXPECT_EQ(copy.startTick, watch.startTick);
}

TEST(TimerSources, TheTickCountRunsAtAThousandAndOthersFallBackWhenUnmeasured)
{
    bSelectTimer(kTimerTickCount);
    EXPECT_EQ(bGetTimerMode(), kTimerTickCount);
    EXPECT_EQ(bGetTickFrequency(), kTickCountFrequency);
    bInitTimers();
    EXPECT_EQ(bGetTimerMode(), kTimerPerformanceCounter);
    const uint64_t first = bGetTicks();
    EXPECT_GE(bGetTicks(), first);
}

} // namespace
