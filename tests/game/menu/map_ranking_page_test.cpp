// The map ranking page in a menu scene, from its designer record, with a responder to
// "OnGameEnd" that fills the results record as a mode's players do: the rows' order by a table
// of cases (descending, ascending, ties kept in slot order, empty slots, direction 0), the
// avatars by character and skin, the computer players' names, the title and value texts by
// mode kind, the interface variables that the texts show, the announcement of a match's end and
// the in-game page it opens.

#include "game/menu/map_ranking_page.h"

#include "info_page_scene.h"
#include "ranking_order_fuzz.h"
#include "ranking_page_scene.h"

#include "engine/core/interface_variables.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_messages.h"
#include "framework/modes/framework_strings.h"
#include "framework/registration/framework_registration.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/menu/map_ranking_fields.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "support/message_capture.h"
#include "support/registration_state.h"
#include "../../framework/base/heard_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace info_pages_tests {
namespace {

using test_support::MenuScene;

struct OrderCase {
    const char* name;
    std::array<bool, kRankingRows> in;
    std::array<int32_t, kRankingRows> frags;
    int8_t direction;
    std::array<int32_t, kRankingRows> slots;   // by row
    std::array<int32_t, kRankingRows> values;  // by row
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr std::array<bool, kRankingRows> kAllIn = {true, true, true, true};

const OrderCase kOrderCases[] = {
    {"DescendingPutsTheMostFragsFirst", kAllIn, {2, 5, 1, 3}, 1, {1, 3, 0, 2}, {5, 3, 2, 1}},
    {"AscendingPutsTheFewestFirst", kAllIn, {2, 5, 1, 3}, -1, {2, 0, 3, 1}, {1, 2, 3, 5}},
    {"TiesDescendingKeepSlotOrder", kAllIn, {3, 1, 3, 3}, 1, {0, 2, 3, 1}, {3, 3, 3, 1}},
    {"TiesAscendingKeepSlotOrder", kAllIn, {2, 2, 1, 2}, -1, {2, 0, 1, 3}, {1, 2, 2, 2}},
    {"AllEqualKeepSlotOrder", kAllIn, {4, 4, 4, 4}, 1, {0, 1, 2, 3}, {4, 4, 4, 4}},
    {"AnEmptySlotSortsLastDescending", {true, false, true, true}, {1, 9, 0, 4}, 1, {3, 0, 2, 1}, {4, 1, 0, -1}},
    {"AnEmptySlotSortsFirstAscending", {true, true, false, true}, {5, 2, 9, 3}, -1, {2, 1, 3, 0}, {-1, 2, 3, 5}},
    {"DirectionZeroKeepsSlotOrder", kAllIn, {1, 5, 3, 2}, 0, {0, 1, 2, 3}, {1, 5, 3, 2}},
    {"DirectionZeroKeepsEmptySlotsInPlace", {false, true, true, false}, {7, 5, 3, 2}, 0, {0, 1, 2, 3}, {-1, 5, 3, -1}},
    {"NobodyPlays", {false, false, false, false}, {1, 2, 3, 4}, 1, {0, 1, 2, 3}, {-1, -1, -1, -1}},
};

class RankingOrderCases : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RankingOrderCases, RowsFollowTheCaseAndShowOnlyThePlayersInThem)
{
    const OrderCase& c = GetParam();
    RankingScene s;
    s.Players(c.in);
    for (int32_t i = 0; i < kRankingRows; ++i) {
        g_rankingFill.slots[size_t(i)].frags = c.frags[size_t(i)];
        g_rankingFill.slots[size_t(i)].score = 1000 + i;  // another column, never ranked here
        GameMenu.characterSelection[i] = i;
        GameMenu.skinSelection[i] = 3 - i;
    }
    g_rankingFill.direction = c.direction;
    GameMenu.multiModeKind = 0;
    s.page->Enter(0);
    EXPECT_EQ(g_rankingFill.calls, 1);
    for (int32_t row = 0; row < kRankingRows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const int32_t slot = c.slots[size_t(row)];
        EXPECT_EQ(s.page->Order().slot[row], slot);
        EXPECT_EQ(s.page->Order().value[row], c.values[size_t(row)]);
        // An empty row's variable holds -1 too (its text is cleared, so it shows nowhere).
        EXPECT_EQ(s.Variable("P" + std::to_string(row + 1) + "_MAXFRAGS"), c.values[size_t(row)]);
        const bool empty = c.values[size_t(row)] < 0;
        EXPECT_EQ(IsShown(s.avatars[row]), !empty);
        if (empty) {
            EXPECT_EQ(ShownText(s.names[row]), u"");
            EXPECT_EQ(ShownText(s.values[row]), u"");
            continue;
        }
        // Character `slot` with skin 3 - slot; the last row's picture from the second table.
        const int32_t avatar = slot * 4 + (3 - slot);
        EXPECT_EQ(ShownPicture(s.avatars[row]), s.pictures[row == 3 ? 1 : 0][avatar]);
        EXPECT_EQ(ShownText(s.names[row]), u"CPU " + std::u16string(1, char16_t(u'1' + slot)));
        EXPECT_EQ(ShownText(s.values[row]), u"first " + std::u16string(1, char16_t(u'0' + row)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RankingOrderCases, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

struct KindCase {
    const char* name;
    int32_t kind;
    const char* variable;  // the rows' names, with the row number after "P"
    std::u16string title;
    const char16_t* valueTable;
    bool bySlot;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

const KindCase kKindCases[] = {
    {"FragsAgainstTheClock", 0, "_MAXFRAGS", u"Title 0", u"first ", false},
    {"FragsToALimit", 1, "_MAXFRAGS", u"Title 1", u"first ", false},
    {"Points", 2, "_POINTS", u"Title 2", u"third ", false},
    {"Pickups", 3, "_MAXPICKUPTAKEN", u"Title 3", u"second ", true},
};

class RankingModeKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(RankingModeKinds, TheKindNamesTheTitleTheValueTextsAndTheVariables)
{
    const KindCase& c = GetParam();
    RankingScene s;
    s.Players(kAllIn);
    const int32_t points[] = {10, 40, 30, 20};
    for (int32_t i = 0; i < kRankingRows; ++i)
        g_rankingFill.slots[size_t(i)].score = points[i];
    g_rankingFill.column = kRankByScore;
    GameMenu.multiModeKind = c.kind;
    GameMenu.objectiveValue = 25;
    s.page->Enter(0);
    const int32_t slots[] = {1, 2, 3, 0};
    EXPECT_EQ(ShownText(s.title), c.title);
    for (int32_t row = 0; row < kRankingRows; ++row) {
        EXPECT_EQ(s.Variable("P" + std::to_string(row + 1) + c.variable), points[slots[row]]) << row;
        const int32_t column = c.bySlot ? slots[row] : row;
        EXPECT_EQ(ShownText(s.values[row]), std::u16string(c.valueTable) + char16_t(u'0' + column)) << row;
    }
    for (const char* objective : {"OBJ_VAL_PICK", "OBJ_VAL_PTS", "OBJ_VAL_FRG", "OBJ_VAL_TIME"})
        EXPECT_EQ(s.Variable(objective), 25) << objective;
    // The other kinds' names stay free.
    for (const char* other : {"_MAXFRAGS", "_POINTS", "_MAXPICKUPTAKEN"}) {
        if (std::string(other) != c.variable) {
            EXPECT_EQ(s.Variable(std::string("P1") + other), -99) << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RankingModeKinds, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST(MapRankingPage, APendingAnnouncementIsMadeOnceThenThePageOpensPageFortySix)
{
    RankingScene s;
    s.Players(kAllIn);
    GameMenu.pendingAnnouncement = 1;
    s.page->Enter(0);
    EXPECT_EQ(g_rankingEvents, (std::vector<std::string>{"OnSpeakerSound 23 page", "OnMultiEndPopup",
                                                         "OnStatisticMulti", "OnAudioStreamPlay 3 page"}));
    EXPECT_EQ(GameMenu.pendingAnnouncement, 0);
    ASSERT_EQ(s.Opens().size(), 1u);
    EXPECT_EQ(s.Opens()[0].open, 1);
    EXPECT_EQ(s.Opens()[0].user, nullptr);
    EXPECT_EQ(s.Opens()[0].menuCode, 46);
    EXPECT_EQ(s.Opens()[0].options, 1u);
    g_rankingEvents.clear();
    s.page->Enter(0);
    EXPECT_TRUE(g_rankingEvents.empty()) << "announced once";
    EXPECT_EQ(g_rankingFill.calls, 2) << "each showing asks the mode again";
    EXPECT_EQ(s.Opens().size(), 2u);
}

TEST(MapRankingPage, TheVariablesGoWithThePageAndAKindOutsideTheTableNamesNone)
{
    auto s = std::make_unique<RankingScene>();
    s->Players(kAllIn);
    GameMenu.multiModeKind = 2;
    s->page->Enter(0);
    ASSERT_NE(s->Variable("P4_POINTS"), -99);
    GameMenu.multiModeKind = 7;
    test_support::MessageCapture messages;
    s->page->Enter(0);
    EXPECT_EQ(s->Variable("P1_POINTS"), -99) << "the earlier kind's names were let go";
    EXPECT_EQ(ShownText(s->title), u"");
    EXPECT_EQ(ShownText(s->values[0]), u"");
    EXPECT_EQ(messages.CountStartingWith("CWendral_MenuPage_MapRanking::Show:"), 1);
    EXPECT_EQ(s->Variable("OBJ_VAL_PTS"), 0);
}

// A negative statistic (outside input) would read as an empty slot: it ranks as 0.
TEST(MapRankingOrder, ANegativeValueRanksAsZeroAndAColumnPastTheRowEmptiesNothing)
{
    GameEndResultsRecord results;
    results.slots[0].frags = -5;
    results.slots[1].frags = 2;
    results.rankColumn = kRankByFrags;
    results.sortDirection = 1;
    const bool in[kRankingRows] = {true, true, false, false};
    RankingOrder order = OrderRanking(results, in);
    EXPECT_EQ(order.slot[0], 1);
    EXPECT_EQ(order.value[1], 0);
    EXPECT_EQ(order.value[2], -1);
    results.rankColumn = 13;
    test_support::MessageCapture messages;
    order = OrderRanking(results, in);
    EXPECT_EQ(order.value[0], 0);
    EXPECT_EQ(order.value[1], 0);
    EXPECT_EQ(order.value[3], -1);
}

} // namespace
} // namespace info_pages_tests

namespace info_pages_tests {
namespace {

// Results records as outside input (fixed seeds, ranking_order_fuzz.h): the order is always
// the four slots once each, an empty row exactly for a slot out of the match, values ordered by
// the direction with equal ones in slot order, and direction 0 the slot order itself.
class RankingOrderFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RankingOrderFuzz, TheOrderIsAlwaysAStablePermutation)
{
    std::mt19937 random(GetParam());
    test_support::MessageCapture messages;
    EXPECT_EQ(ranking_order_fuzz::RunRankingOrderCase(random, 200), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RankingOrderFuzz, ::testing::Range(1u, 9u));

// The page's Enter over damaged designer fields, results and menu globals (fixed seeds,
// ranking_page_scene.h): the rows always name each slot once, empty exactly for the slots out
// of the match, every Enter asks for the in-game page once, and the rows' variables hold the
// rows' values.
class RankingPageFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RankingPageFuzz, DamagedPartsAndRecordsShowAStableRanking)
{
    std::mt19937 random(GetParam());
    test_support::MessageCapture messages;
    EXPECT_EQ(RunRankingPageCase(random, 60), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RankingPageFuzz, ::testing::Range(1u, 5u));

} // namespace
} // namespace info_pages_tests

namespace info_pages_tests {
namespace {

// A human player's name is the profile name of the local user its slot plays with; a computer
// player's is the framework's numbered name.
TEST(MapRankingPage, AHumanPlayersNameIsItsLocalUsersProfileName)
{
    test_support::OwnRegistrationState registration;
    RankingScene s;
    RegisterRefCountedRows(FrameworkUserRows(), "MapRankingPage");
    RegisterRefCountedRows(ControllerAndCursorRows(0), "MapRankingPage");
    auto* system = static_cast<UserSystem*>(CreateUserSystem(nullptr));
    ASSERT_NE(system, nullptr);
    system->Initialise(nullptr, nullptr);
    ASSERT_EQ(system->Manager()->LocalUsers().Count(), 4u);
    CUser* user = system->Manager()->LocalUsers()[1];
    ASSERT_TRUE(user != nullptr && user->profile != nullptr);
    const std::u16string ann = u"Ann";
    std::copy(ann.begin(), ann.end(), user->profile->name);
    user->profile->name[ann.size()] = 0;
    s.Players(kAllIn);
    SetComputerPlayer(2, false);
    SetLocalUserSlot(2, 1);
    const int32_t frags[] = {1, 0, 5, 2};
    for (int32_t i = 0; i < kRankingRows; ++i)
        g_rankingFill.slots[size_t(i)].frags = frags[i];
    s.page->Enter(0);
    EXPECT_EQ(ShownText(s.names[0]), ann);
    EXPECT_EQ(ShownText(s.names[1]), u"CPU 4");
    EXPECT_EQ(ShownText(s.names[2]), u"CPU 1");
    EXPECT_EQ(ShownText(s.names[3]), u"CPU 2");
    // A local user whose profile has no name yet shows none.
    SetLocalUserSlot(2, 3);
    system->Manager()->LocalUsers()[3]->profile->name[0] = 0;
    s.page->Enter(0);
    EXPECT_EQ(ShownText(s.names[0]), u"");
    delete system;
}

} // namespace
} // namespace info_pages_tests
