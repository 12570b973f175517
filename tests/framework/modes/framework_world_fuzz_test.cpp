// The framework-world fuzz program's cases from fixed seeds: damaged Global and Transition
// world files and reference packages loaded through the real world mode, and random sequences
// of the framework's messages to the running Global, Menu and Transition modes, and Global worlds
// of controller and cursor-region nodes (the program runs
// the same cases by the hundred thousand on demand).

#include "framework_world_fuzz.h"

#include "support/case_random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

constexpr uint32_t kFrameworkWorldFuzzSeed = 114;

class FrameworkWorldFuzzCases : public FrameworkWorldFuzz, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FrameworkWorldFuzzCases, TheModesComeUpOrSayWhyAndEveryTransitionEnds)
{
    std::mt19937 random = test_support::CaseRandom(kFrameworkWorldFuzzSeed, GetParam());
    std::string outcome;
    std::vector<uint8_t> input;
    EXPECT_EQ(Case(random, &outcome, &input), "") << outcome;
}

TEST_P(FrameworkWorldFuzzCases, RandomFrameworkMessagesLeaveTheRunningSystemsWhole)
{
    std::mt19937 random = test_support::CaseRandom(kFrameworkWorldFuzzSeed + 1, GetParam());
    std::string outcome;
    std::vector<uint8_t> input;
    EXPECT_EQ(MessageCase(random, &outcome, &input), "") << outcome;
}

TEST_P(FrameworkWorldFuzzCases, ControllerAndRegionWorldsLoadOrSayWhyAndTheirRegionsAreTheirNodes)
{
    std::mt19937 random = test_support::CaseRandom(kFrameworkWorldFuzzSeed + 2, GetParam());
    std::string outcome;
    std::vector<uint8_t> input;
    EXPECT_EQ(RegionWorldCase(random, &outcome, &input), "") << outcome;
}

INSTANTIATE_TEST_SUITE_P(Seed114, FrameworkWorldFuzzCases, ::testing::Range(0u, 40u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Case" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
