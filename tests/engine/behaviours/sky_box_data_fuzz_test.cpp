// Damaged sky-box settings from fixed seeds, as fuzz_worlds.exe runs them: designer streams of
// hostile colours, periods, sizes and angles, overwritten and cut short, leave the box, its turn,
// the sun's place and the sun's quad finite.

#include "support/memory_system.h"
#include "support/sky_box_data_case.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

constexpr uint32_t kSkyBoxDataSeeds = 120;

TEST(SkyBoxDataFuzz, DamagedSettingsKeepTheBoxAndTheSunFiniteOverFixedSeeds)
{
    test_support::EnsureMemorySystem();
    std::map<std::string, int> kinds;
    for (uint32_t seed = 1; seed <= kSkyBoxDataSeeds; ++seed) {
        std::mt19937 random(seed);
        const test_support::SkyBoxDataCaseResult result = test_support::RunSkyBoxDataCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "seed " << seed << ", " << result.kind;
    }
    EXPECT_GT(kinds["sky box read"], 20);
    EXPECT_GT(kinds["sky box cut short"], 5);
}

} // namespace
