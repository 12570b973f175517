// The solo HUDs, the banners, the debug menu, the markers and the gauge under outside input,
// with fixed seeds (hud_records_fuzz.h): records whose counts, targets, trick lists and ids go
// outside their ranges, text nodes naming the wrong nodes, a HUD beside another mode than its
// own, banner tables and keys that name nothing, debug strings of any characters and blanks
// and any input, marker ranges of 0 and event names without their end, gauges of any values.
// fuzz_worlds.exe runs more in its "level-tables" case.

#include "hud_records_fuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace resource_tests {
namespace {

constexpr uint32_t kHudRecordsSeeds = 24;

class HudRecordsSeeds : public hud_records_fuzz::HudRecordsFuzzArena, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(HudRecordsSeeds, MutatedRecordsStayInsideTheirTables)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(Run(random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, HudRecordsSeeds, ::testing::Range(1u, kHudRecordsSeeds + 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
