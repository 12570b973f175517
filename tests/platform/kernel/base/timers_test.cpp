#include "platform/kernel/base/timers.h"

#include <gtest/gtest.h>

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
