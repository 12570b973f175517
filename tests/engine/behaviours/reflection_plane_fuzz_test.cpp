// Damaged reflection-plane data from fixed seeds, as fuzz_worlds.exe runs it: planes with random
// designer values group, cull and fade without a layer, blend code or membership the planes do
// not make, and leave no record, ring entry or colour-write lock behind.

#include "support/memory_system.h"
#include "support/reflection_plane_case.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

constexpr uint32_t kReflectionPlaneSeeds = 200;

TEST(WorldFileFuzzReflectionPlanes, DamagedPlaneValuesHoldOverFixedSeeds)
{
    test_support::EnsureMemorySystem();
    std::map<std::string, int> kinds;
    for (uint32_t seed = 1; seed <= kReflectionPlaneSeeds; ++seed) {
        std::mt19937 random(seed);
        const test_support::ReflectionPlaneCaseResult result = test_support::RunReflectionPlaneCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "seed " << seed << ", " << result.kind;
    }
    EXPECT_GT(kinds["one group"], 10);
    EXPECT_GT(kinds["several groups"], 10);
}

} // namespace
