// The online actions' case of the world fuzz program on fixed seeds: hostile blocks over hostile
// match lists and session states call the online layer only within bounds.

#include "support/online_action_fuzz.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(OnlineActionFuzz, HostileBlocksOnFixedSeedsCallTheLayerOnlyWithinBounds)
{
    uint32_t calls = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const test_support::OnlineActionCaseResult result = test_support::RunOnlineActionCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        EXPECT_GT(result.runs, 0u) << "seed " << seed;
        calls += result.calls;
    }
    EXPECT_GT(calls, 0u) << "some actions reach the layer";
}

} // namespace
