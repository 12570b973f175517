// Display statistics: the four sum counters, the frame and running-second copies, the close
// of a second once a second's ticks have run and the hold counts that run down after it.

#include "display/device/statistics.h"
#include "platform/kernel/base/timers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Starts and ends with cleared statistics: the display resets them when it starts anyway.
struct StatisticsTest : ::testing::Test {
    void SetUp() override { bdResetStatistics(); }
    void TearDown() override { bdResetStatistics(); }
};

struct SumCase {
    const char* name;
    int sum;
    std::vector<int> parts;
};

TEST_F(StatisticsTest, SumCountersAddTheirPartsAtTheEndOfAFrame)
{
    const SumCase cases[] = {
        {"counter 0", 0, {2, 3, 4, 5}},
        {"counter 1", 1, {6, 7}},
        {"counter 33", 33, {34, 35, 36}},
        {"counter 46", 46, {42, 43, 44}},
    };
    for (const SumCase& c : cases) {
        SCOPED_TRACE(c.name);
        bdResetStatistics();
        bdAddStatistic(c.sum, 1000);  // raised directly: overwritten by the sum
        uint32_t expected = 0;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const uint32_t amount = uint32_t(1) << i;
            bdAddStatistic(c.parts[i], amount);
            expected += amount;
        }
        bdAddStatistic(c.parts.back() + 1, 64);  // the neighbour beyond is not part of it
        bdEndFrameStatistics();
        EXPECT_EQ(bdGetStatistics().lastFrame[c.sum], expected);
        EXPECT_EQ(bdGetStatistics().runningSecond[c.sum], expected);
    }
}

TEST_F(StatisticsTest, FramesAddUpToASecondAndTheHoldCountRunsDown)
{
    const uint64_t second = bGetTickFrequency();
    ASSERT_GT(second, 1u);
    constexpr int kCounter = 20;
    // Two frames of half a second each: 3 then 4 counted.
    bdStartFrameStatistics(0);
    bdAddStatistic(kCounter, 3);
    bdEndFrameStatistics();
    EXPECT_EQ(bdGetStatistics().lastFrame[kCounter], 3u);
    bdStartFrameStatistics(second / 2);
    EXPECT_EQ(bdGetStatistics().current[kCounter], 0u) << "a new frame counts from 0";
    EXPECT_EQ(bdGetStatistics().perSecond[kCounter], 0u) << "half a second: not closed";
    bdAddStatistic(kCounter, 4);
    bdEndFrameStatistics();
    EXPECT_EQ(bdGetStatistics().lastFrame[kCounter], 4u);
    EXPECT_EQ(bdGetStatistics().runningSecond[kCounter], 7u);
    bdStartFrameStatistics(second - second / 2);
    EXPECT_EQ(bdGetStatistics().perSecond[kCounter], 7u);
    EXPECT_EQ(bdGetStatistics().runningSecond[kCounter], 0u);
    EXPECT_EQ(bdGetStatistics().secondTicks, 0u);
    EXPECT_EQ(bdGetStatistics().hold[kCounter], 5u);
    EXPECT_EQ(bdGetStatistics().hold[kCounter + 1], 0u) << "a counter never raised holds nothing";
    // Quiet seconds: the hold count runs down to 0 and stays there.
    for (uint32_t expected : {4u, 3u, 2u, 1u, 0u, 0u}) {
        bdEndFrameStatistics();
        bdStartFrameStatistics(second);
        EXPECT_EQ(bdGetStatistics().perSecond[kCounter], 0u);
        EXPECT_EQ(bdGetStatistics().hold[kCounter], expected);
    }
    // Counted again: back to 5.
    bdAddStatistic(kCounter, 1);
    bdEndFrameStatistics();
    bdStartFrameStatistics(second * 3);
    EXPECT_EQ(bdGetStatistics().hold[kCounter], 5u);
}

TEST_F(StatisticsTest, ACounterOutOfRangeChangesNothing)
{
    for (int counter : {-1, kStatisticCount, kStatisticCount + 100}) {
        bdAddStatistic(counter, 5);
        bdEndFrameStatistics();
        for (int i = 0; i < kStatisticCount; ++i)
            ASSERT_EQ(bdGetStatistics().lastFrame[i], 0u) << counter << " reached " << i;
    }
}

} // namespace
