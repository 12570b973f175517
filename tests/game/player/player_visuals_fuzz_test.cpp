// The player's visuals under damaged designer values, case by seed: trails, beam effects, trick
// effects and animation definitions (player_visuals_fuzz.h), each kind's counts kept inside
// their arrays and its writers inside their rooms.

#include "player_visuals_fuzz.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class WorldFileFuzzPlayerVisuals : public testing::TestWithParam<uint32_t> {};

TEST_P(WorldFileFuzzPlayerVisuals, DamagedValuesKeepEveryCountInsideItsArrays)
{
    test_support::EnsureMemorySystem();
    std::mt19937 random(GetParam());
    for (int i = 0; i < 8; ++i) {
        const char* kind = "";
        const std::string fault = resource_tests::player_visuals_fuzz::RunPlayerVisualsCase(random, &kind);
        EXPECT_EQ(fault, "") << kind << ", case " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzzPlayerVisuals, ::testing::Range(1u, 25u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
