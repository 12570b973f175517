// The map ranking page after a real multiplayer match in a level from our world writer: four
// players, the deathmatch ended on its frag limit or the collect mode on its points, the page's
// "OnGameEnd" answered by the running mode and its players, and the rows ranked by the mode's
// column, ties in slot order, a slot out of the match empty, the rows' variables the texts show.

#include "../modes/multi_mode_rig.h"
#include "game/menu/map_ranking_page.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace {

using namespace multi_mode_rig;

struct RankedMatchCase {
    const char* name;
    std::string modeClass;
    int32_t kind;
    int32_t objective;
    std::array<int32_t, kGamePlayerCount> inMatch;  // 1: the slot takes part
    std::vector<std::pair<int32_t, int32_t>> kills;  // killer, victim
    std::vector<std::pair<int32_t, int>> pickups;    // player, pickup kind
    std::array<int32_t, kRankingRows> slots;
    std::array<int32_t, kRankingRows> values;
    const char* variable;
};

void PrintTo(const RankedMatchCase& c, std::ostream* os)
{
    *os << c.name;
}

const RankedMatchCase kRankedMatches[] = {
    {"DeathmatchToThreeFrags", CModeMultiDeathMatch::kClassName, kMultiModeFrags, 3, {1, 1, 1, 1},
     {{2, 0}, {1, 0}, {2, 3}, {3, 1}, {2, 1}}, {}, {2, 1, 3, 0}, {3, 1, 1, 0}, "_MAXFRAGS"},
    {"EqualFragsKeepSlotOrder", CModeMultiDeathMatch::kClassName, kMultiModeFrags, 2, {1, 1, 1, 1},
     {{3, 0}, {1, 0}, {0, 2}, {3, 2}}, {}, {3, 0, 1, 2}, {2, 1, 1, 0}, "_MAXFRAGS"},
    {"ASlotOutOfTheMatchIsEmpty", CModeMultiDeathMatch::kClassName, kMultiModeFrags, 2, {1, 0, 1, 1},
     {{1, 0}, {1, 2}, {3, 0}, {0, 3}, {3, 2}}, {}, {3, 0, 2, 1}, {2, 1, 0, -1}, "_MAXFRAGS"},
    {"CollectByPoints", CModeMultiCollecte::kClassName, kMultiModePoints, 100000, {1, 1, 1, 1},
     {}, {{1, 1}, {3, 2}, {3, 2}}, {3, 1, 0, 2}, {-2, -2, 0, 0}, "_POINTS"},
};

class RankedMatch : public MultiModeRig, public ::testing::WithParamInterface<RankedMatchCase> {};

TEST_P(RankedMatch, TheRowsFollowTheModesResults)
{
    const RankedMatchCase& c = GetParam();
    MultiLevel level;
    level.modeClass = c.modeClass;
    OpenLevel(level);
    ASSERT_FALSE(HasFatalFailure());
    StartGame(c.kind, c.objective);
    Frame();
    for (const auto& [killer, victim] : c.kills) {
        Kill(killer, victim);
        Frame();
    }
    for (const auto& [player, kind] : c.pickups) {
        PickUp(player, kind);
        Frame();
    }
    if (c.kind == kMultiModeFrags) {
        ASSERT_EQ(Mode()->state, MultiModeState::Ended);
    }
    for (int32_t s = 0; s < kGamePlayerCount; ++s)
        GameMenu.slotInUse[s] = c.inMatch[size_t(s)];

    CWendral_MenuPage_MapRanking page(Named("TimerText"));
    page.SetParts(MapRankingParts{});
    page.Enter(0);
    const GameEndResultsRecord& results = page.Results();
    EXPECT_GT(results.sortDirection, 0) << "the mode ranks descending";
    for (int32_t row = 0; row < kRankingRows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const int32_t slot = c.slots[size_t(row)];
        EXPECT_EQ(page.Order().slot[row], slot);
        // A -2 in the table stands for the points the slot's player wrote into the record.
        int32_t expected = c.values[size_t(row)];
        if (expected == -2)
            expected = results.slots[slot].score;
        EXPECT_EQ(page.Order().value[row], expected);
        InterfaceVariable entry{};
        const std::string name = "P" + std::to_string(row + 1) + c.variable;
        entry.nameHash = HashName(name.c_str());
        ASSERT_EQ(g_interfaceVariables->Lookup(&entry), 1) << name;
        EXPECT_EQ(InterfaceVariableAsInt(&entry, -1), expected) << name;
    }
    if (c.kind == kMultiModePoints) {
        EXPECT_GT(page.Order().value[0], page.Order().value[1]) << "the chained pickups score more";
        EXPECT_GT(page.Order().value[1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RankedMatch, ::testing::ValuesIn(kRankedMatches),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace resource_tests
