// The map ranking page in a menu scene, from its designer record, with a responder to
// "OnGameEnd" that fills the results record as a mode's players do: the rows' order by a table
// of cases (descending, ascending, ties kept in slot order, empty slots, direction 0), the
// avatars by character and skin, the computer players' names, the title and value texts by
// mode kind, the interface variables that the texts show, the announcement of a match's end and
// the in-game page it opens.

#include "game/menu/map_ranking_page.h"

#include "info_page_scene.h"
#include "ranking_order_fuzz.h"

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

// What the responder writes: per slot score, frags and pickups, the column and direction.
struct RankingFill {
    std::array<GameEndSlotResults, kRankingRows> slots{};
    uint8_t column = kRankByFrags;
    int8_t direction = 1;
    int calls = 0;
};
RankingFill g_rankingFill;

void FillResults(const char*, const char*, const void* data, void*)
{
    ++g_rankingFill.calls;
    auto* record = static_cast<GameEndResultsRecord*>(const_cast<void*>(data));
    for (int32_t s = 0; s < kRankingRows; ++s)
        record->slots[s] = g_rankingFill.slots[size_t(s)];
    record->rankColumn = g_rankingFill.column;
    record->sortDirection = g_rankingFill.direction;
}

std::vector<std::string> g_rankingEvents;

void HeardRankingEvent(const char* name, const char*, const void* data, void* context)
{
    std::string line = name;
    if (std::string(name) == "OnSpeakerSound")
        line += " " + std::to_string(static_cast<const SpeakerSoundEventData*>(data)->speakerId) +
                (static_cast<const SpeakerSoundEventData*>(data)->senderNode == context ? " page" : " other");
    if (std::string(name) == "OnAudioStreamPlay")
        line += " " + std::to_string(static_cast<const AudioStreamEventData*>(data)->streamId) +
                (static_cast<const AudioStreamEventData*>(data)->node == context ? " page" : " other");
    g_rankingEvents.push_back(line);
}

// Texts: the title of kind k is "Title k"; the value keys' texts name their table and column.
std::vector<test_support::StoredStringEntry> RankingStrings()
{
    std::vector<test_support::StoredStringEntry> entries;
    for (int32_t k = 0; k < kRankingModeKinds; ++k)
        entries.push_back({kRankingTitleKeys[k], u"Title " + std::u16string(1, char16_t(u'0' + k)), "title", {}});
    const char16_t* tables[3] = {u"first ", u"second ", u"third "};
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t c = 0; c < kRankingRows; ++c)
            entries.push_back(
                {kRankingValueKeys[t][c], std::u16string(tables[t]) + char16_t(u'0' + c), "value", {}});
    entries.push_back({kComputerNameString, u"CPU %d", "computer", {}});
    return entries;
}

class RankingScene : public InfoPageScene {
public:
    RankingScene() : strings(RankingStrings()), opens_(EventSourceSuspend)
    {
        strings.alias = GetFrameworkStringsHash();
        savedSetup_ = GameSetup;
        savedMenu_ = GameMenu;
        savedVariables_ = g_interfaceVariables;
        variables_ = std::make_unique<CQInterfaceVariables>();
        g_interfaceVariables = variables_.get();
        ResetGameSetup();
        ResetGameMenuGlobals();
        g_rankingFill = {};
        g_rankingEvents.clear();

        pageNode = PageNode("Ranking", kMapRankingDataClass, kRankingOpensPage + 1);
        CQEntityClass* data = pageNode->EntityInstance();
        for (int32_t r = 0; r < kRankingRows; ++r) {
            avatars[r] = Texture(pageNode, ("Avatar" + std::to_string(r)).c_str());
            names[r] = Text(pageNode, ("Name" + std::to_string(r)).c_str());
            values[r] = Text(pageNode, ("Value" + std::to_string(r)).c_str());
            MenuScene::SetNode(data, HashName(kRankingAvatarFields[r]), avatars[r]);
            MenuScene::SetNode(data, HashName(kRankingNameFields[r]), names[r]);
            MenuScene::SetNode(data, HashName(kRankingValueFields[r]), values[r]);
        }
        title = Text(pageNode, "Title");
        tableText = Text(pageNode, "TableText");
        MenuScene::SetNode(data, HashName(kRankingTitleField), title);
        MenuScene::SetNode(data, HashName(kRankingTableTextField), tableText);
        static_cast<korvex::overlay::BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(tableText))
            ->SetStringTable(strings.Table(), 0, 0);
        // Avatar tables of 16 rows (character x 4 + skin): "a n" in the first, "last n" in the
        // second.
        for (int32_t t = 0; t < 2; ++t) {
            avatarTables[t] = Table(kModeInfoRowClassForAvatars, 16);
            for (int32_t n = 0; n < 16; ++n) {
                pictures[t][n] = Picture((t == 0 ? "a " : "last ") + std::to_string(n));
                MenuScene::Set<AssetValue>(avatarTables[t]->instances[n], HashName("m_Texture"),
                                           AssetValue{0, pictures[t][n], 0});
            }
            MenuScene::Set<const CQEntityClassList*>(data, HashName(kRankingAvatarTableFields[t]), avatarTables[t]);
        }
        SubscribeGameEvent("OnGameEnd", &end_, &FillResults, nullptr);
        const char* const heard[] = {"OnSpeakerSound", "OnMultiEndPopup", "OnStatisticMulti", "OnAudioStreamPlay"};
        for (int i = 0; i < 4; ++i)
            SubscribeGameEvent(heard[i], &heard_[i], &HeardRankingEvent, pageNode);
        page = new CWendral_MenuPage_MapRanking(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kFrameworkAllocMainMenu);
    }
    ~RankingScene()
    {
        page->Shutdown();
        CQEntityClass* data = pageNode->EntityInstance();
        for (int32_t t = 0; t < 2; ++t)
            MenuScene::Set<const CQEntityClassList*>(data, HashName(kRankingAvatarTableFields[t]), nullptr);
        // The page goes with its node: its variables with it, before the rig's are put back.
        pageNode->RemoveBehaviour(page, 1, 1);
        end_.Release();
        for (GameEventSubscription& h : heard_)
            h.Release();
        g_interfaceVariables = savedVariables_;
        variables_.reset();
        GameSetup = savedSetup_;
        GameMenu = savedMenu_;
    }
    // Slot s plays when its flag is set; computer players for the names.
    void Players(const std::array<bool, kRankingRows>& in)
    {
        for (int32_t s = 0; s < kRankingRows; ++s) {
            GameMenu.slotInUse[s] = in[size_t(s)] ? 1 : 0;
            SetComputerPlayer(s, in[size_t(s)]);
        }
    }
    int32_t Variable(const std::string& name) const
    {
        InterfaceVariable entry{};
        entry.nameHash = HashName(name.c_str());
        return g_interfaceVariables->Lookup(&entry) == 1 ? InterfaceVariableAsInt(&entry, -1) : -99;
    }
    const std::vector<PauseMenuRequestMessage>& Opens() const { return opens_.messages; }

    static constexpr const char* kModeInfoRowClassForAvatars = "TextureAndMeshDataTable";
    InfoStrings strings;
    CQWorldNode* pageNode = nullptr;
    CQWorldNode* avatars[kRankingRows] = {};
    CQWorldNode* names[kRankingRows] = {};
    CQWorldNode* values[kRankingRows] = {};
    CQWorldNode* title = nullptr;
    CQWorldNode* tableText = nullptr;
    CQEntityClassList* avatarTables[2] = {};
    CQTextureResource* pictures[2][16] = {};
    CWendral_MenuPage_MapRanking* page = nullptr;

private:
    framework_tests::Heard<PauseMenuRequestMessage> opens_;
    GameEventSubscription end_;
    GameEventSubscription heard_[4];
    GameSetupTables savedSetup_;
    GameMenuGlobals savedMenu_;
    CQInterfaceVariables* savedVariables_ = nullptr;
    std::unique_ptr<CQInterfaceVariables> variables_;
};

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
