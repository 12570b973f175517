// Service actions and feature functions with hostile blocks from fixed seeds (channels past 3,
// enumerations and indices out of range, nodes of the wrong classes, to none and to names no
// node has, any scope), for valid, invalid and missing users: nothing posted outside the rules
// the case checks, every answer 0 or 1, the items unchanged.

#include "support/service_action_fuzz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

TEST(ServiceActionFuzz, HostileBlocksStayInsideTheRules)
{
    uint32_t runs = 0;
    uint32_t posted = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed * 2654435761u);
        const test_support::ServiceActionCaseResult result = test_support::RunServiceActionCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        runs += result.runs;
        posted += result.posted;
    }
    // The seeds reach the actions and functions and some of them post.
    EXPECT_GT(runs, 60u * 40u);
    EXPECT_GT(posted, 0u);
}

} // namespace
