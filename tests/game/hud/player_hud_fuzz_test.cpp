// The player HUD's damaged designer records under hostile game events, from fixed seeds
// (player_hud_fuzz.h); fuzz_worlds.exe runs more in its "menu-worlds" case.

#include "player_hud_fuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace resource_tests {
namespace {

using player_hud_fuzz::HudFuzzArena;

class PlayerHudFuzz : public HudFuzzArena, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PlayerHudFuzz, DamagedRecordsKeepTheRingAndThePopupsInRange)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(Run(random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlayerHudFuzz, ::testing::Range(1u, 7u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
