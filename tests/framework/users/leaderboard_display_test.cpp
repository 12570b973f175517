// The leaderboard display: the cursor's paging over pages of ten (page starts, row moves, the
// local user's row, hostile counts); and a fade display on a menu scene with two boards of
// cloned entries, its rows requested through the leaderboard port and scripted in its record:
// the rows and count are written into the entries, two horizontal presses within 0.7 s change
// the board once, a change to the board already shown plays no cue, moving up from row 1 of a
// later page asks for the previous page and lands on its last row, a designer board no board
// node names leaves everything untouched, and a record with hostile counts writes nothing
// outside the entries.

#include "framework/users/leaderboard_display.h"

#include "engine/designer/entity_class.h"
#include "engine/online/state/leaderboard_query.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/users/leaderboards.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/leaderboard_display_scene.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

// ---- The cursor ----

OnlineLeaderboardRecord PageRecord(int32_t firstRank, int32_t pageRows, int32_t total, int32_t pageSize = 10)
{
    OnlineLeaderboardRecord r;
    r.state = kLeaderboardRowsReady;
    r.firstRank = firstRank;
    r.pageRows = pageRows;
    r.totalRows = total;
    r.pageSize = pageSize;
    return r;
}

struct PageStartCase {
    const char* name;
    int32_t firstRank, pageRows, total, pageSize;
    int32_t back, forward;  // expected zero-based starts, -1: cannot turn
};

void PrintTo(const PageStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorPageStarts : public ::testing::TestWithParam<PageStartCase> {};

TEST_P(CursorPageStarts, PagesTurnByThePageSizeWithinTheBoard)
{
    const PageStartCase& c = GetParam();
    const OnlineLeaderboardRecord record = PageRecord(c.firstRank, c.pageRows, c.total, c.pageSize);
    LeaderboardCursor cursor;
    EXPECT_FALSE(cursor.CanTurnPage(true)) << "no record";
    EXPECT_EQ(cursor.GetPageStart(false), -1);
    cursor.SetRecord(&record);
    EXPECT_EQ(cursor.GetPageStart(true), c.back);
    EXPECT_EQ(cursor.GetPageStart(false), c.forward);
    EXPECT_EQ(cursor.CanTurnPage(true), c.back >= 0);
    EXPECT_EQ(cursor.CanTurnPage(false), c.forward >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    PageSizeTen, CursorPageStarts,
    ::testing::Values(PageStartCase{"second_page_back_to_the_first", 11, 10, 30, 10, 0, 20},
                      PageStartCase{"first_page_of_fifteen_forward", 1, 10, 15, 10, -1, 10},
                      PageStartCase{"back_from_rank_five_raised_to_rank_one", 5, 10, 20, 10, 0, 14},
                      PageStartCase{"last_page_of_twenty_five", 21, 5, 25, 10, 10, -1},
                      PageStartCase{"forward_limited_to_the_total", 1, 10, 12, 10, -1, 10},
                      PageStartCase{"page_size_zero_never_turns", 11, 10, 30, 0, -1, -1},
                      PageStartCase{"first_rank_zero_reads_as_one", 0, 10, 30, 10, -1, 10},
                      PageStartCase{"negative_page_size_never_turns", 11, 10, 30, -10, -1, -1}),
    [](const ::testing::TestParamInfo<PageStartCase>& info) { return std::string(info.param.name); });

TEST(LeaderboardCursorRows, RowsMoveWithinThePageAndLandOnTheUsersRow)
{
    OnlineLeaderboardRecord record = PageRecord(1, 3, 3);
    LeaderboardCursor cursor;
    cursor.SetRecord(&record);
    cursor.SetRow(1, 0);
    EXPECT_EQ(cursor.Row(), 1);
    EXPECT_FALSE(cursor.MoveRow(true)) << "up from row 1";
    EXPECT_TRUE(cursor.MoveRow(false));
    EXPECT_TRUE(cursor.MoveRow(false));
    EXPECT_EQ(cursor.GetRowIndex(), 2);
    EXPECT_FALSE(cursor.MoveRow(false)) << "down from the last row";
    cursor.SetRow(0, 0);
    EXPECT_EQ(cursor.Row(), 3) << "the last row";

    record.secondState = 1;
    record.userPlace = 1;
    cursor.SetRow(1, 1);
    EXPECT_EQ(cursor.Row(), 2) << "the user's own row";
    record.userPlace = 7;
    cursor.SetRow(1, 1);
    EXPECT_EQ(cursor.Row(), 1) << "a place past the fetched rows is not taken";
    record.secondState = 0;
    record.userPlace = 1;
    cursor.SetRow(0, 1);
    EXPECT_EQ(cursor.Row(), 3) << "without the second state the user's row is not looked for";

    // Counts the online layer cannot hold.
    record.pageRows = 100000;
    EXPECT_EQ(cursor.PageRows(), kOnlineResultMaxRows);
    cursor.SetRow(0, 0);
    EXPECT_EQ(cursor.Row(), kOnlineResultMaxRows);
    EXPECT_FALSE(cursor.MoveRow(false));
    record.pageRows = -4;
    EXPECT_FALSE(cursor.HasRows());
    cursor.SetRow(0, 0);
    EXPECT_EQ(cursor.Row(), 1);
    EXPECT_FALSE(cursor.MoveRow(false));
}

// ---- The display on a menu scene ----

constexpr uint32_t kBoardKeyA = 0x51;
constexpr uint32_t kBoardKeyB = 0x52;
constexpr float kDisplayFrame = 0.05f;

using test_support::RecordingLeaderboardPort;

struct CueProbe {
    static void On(const Delegate* message, void* context)
    {
        static_cast<CueProbe*>(context)->cues.push_back(static_cast<const MenuCueMessage*>(message)->cue);
    }
    std::vector<int32_t> cues;
};

// The support scene's display of four entries a board, with the cues it plays heard.
class LeaderboardDisplayScene : public ::testing::Test {
protected:
    LeaderboardDisplayScene() : port(s_.port)
    {
        cueListener_ = new CMessageDispatcher(2, nullptr, 0);
        cueListener_->AddHandler(MenuCueMessage::TypeId(), &CueProbe::On, &cues);
        AddFrameworkEventListener(EventSourceColours, cueListener_, 0);
    }
    ~LeaderboardDisplayScene() override
    {
        RemoveFrameworkEventListener(EventSourceColours, cueListener_);
        delete cueListener_;
    }

    void Build(uint32_t designerBoard, std::vector<uint32_t> registered = {kBoardKeyA, kBoardKeyB})
    {
        display = s_.Build(designerBoard, {kBoardKeyA, kBoardKeyB}, registered);
    }
    void Script(int32_t firstRank, int32_t pageRows, int32_t total, int32_t pageSize = 10)
    {
        s_.Script(firstRank, pageRows, total, pageSize);
    }
    void Frame(float seconds = kDisplayFrame) { s_.Frame(seconds); }
    bool Settle() { return s_.Settle(); }
    static std::u16string TextOf(const CQBehaviour* behaviour)
    {
        const auto* overlay = static_cast<const BehaviourStringOverlay*>(behaviour);
        return overlay != nullptr && overlay->Text() != nullptr ? std::u16string(overlay->Text()) : std::u16string();
    }
    static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
    CQBehaviour* NameOf(uint32_t entry) const { return display->CurrentBoard()->entries[entry].row.name; }
    BehaviourStringOverlay* CountLabel() const { return s_.CountLabel(); }

private:
    test_support::LeaderboardDisplayScene s_{4};
    CMessageDispatcher* cueListener_ = nullptr;

protected:
    RecordingLeaderboardPort& port;
    CueProbe cues;
    MenuComponent_LeaderboardDisplay_FadeDisplay* display = nullptr;
};

TEST_F(LeaderboardDisplayScene, AnActivatedDisplayAsksForItsBoardAndWritesTheRowsIntoItsEntries)
{
    Build(kBoardKeyB);
    ASSERT_EQ(display->BoardCount(), 2u);
    ASSERT_EQ(display->BoardAt(0)->entryCount, 4u) << "the entries node and three clones";
    ASSERT_EQ(display->BoardAt(1)->entryCount, 4u);
    for (uint32_t e = 0; e < 4; ++e) {
        const LeaderboardDisplayRow& row = display->BoardAt(1)->entries[e].row;
        ASSERT_NE(row.rank, nullptr) << "entry " << e;
        ASSERT_NE(row.name, nullptr) << "entry " << e;
        ASSERT_EQ(row.scores.Count(), 1u) << "entry " << e;
        EXPECT_NE(display->BoardAt(1)->entries[e].picture, nullptr) << "entry " << e;
    }
    const float y0 = display->BoardAt(0)->entries[0].overlay->channels.channel[kOverlayPositionY].value;
    EXPECT_FLOAT_EQ(display->BoardAt(0)->entries[3].overlay->channels.channel[kOverlayPositionY].value,
                    y0 - 3.0f * (8.0f + 5.0f))
        << "each clone a row height and gap below the one before";
    display->Activate(0);
    ASSERT_EQ(display->CurrentBoard(), display->BoardAt(1));
    // Filter 1 (the designer default) asks for the friends' rows, from rank 1 of board index 1.
    EXPECT_EQ(port.requests, (std::vector<RecordingLeaderboardPort::Request>{{1, kLeaderboardRequestFriends, 1}}));
    Script(1, 3, 3);
    ASSERT_TRUE(Settle());
    for (uint32_t e = 0; e < 3; ++e)
        EXPECT_EQ(TextOf(NameOf(e)), Wide("P" + std::to_string(e + 1))) << "entry " << e;
    EXPECT_EQ(TextOf(display->CurrentBoard()->entries[2].row.rank), u"3");
    EXPECT_EQ(TextOf(display->CurrentBoard()->entries[1].row.scores[0]), u"200");
    EXPECT_EQ(display->CurrentBoard()->entries[3].row.used, 0) << "no fourth row on the page";
    EXPECT_EQ(TextOf(CountLabel()), u"3");
    EXPECT_TRUE(cues.cues.empty()) << "activation plays no cue";
}

TEST_F(LeaderboardDisplayScene, TwoHorizontalPressesWithinTheDelayChangeTheBoardOnce)
{
    Build(kBoardKeyA);
    display->Activate(0);
    Script(1, 3, 3);
    ASSERT_TRUE(Settle());
    port.requests.clear();
    Frame(0.7f);
    display->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(display->CurrentBoard(), display->BoardAt(1));
    Frame(0.3f);
    display->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(display->CurrentBoard(), display->BoardAt(1)) << "the second press came within 0.7 s";
    EXPECT_EQ(port.requests.size(), 1u);
    EXPECT_EQ(cues.cues, (std::vector<int32_t>{kLeaderboardChangeCue}));
    Frame(0.45f);
    display->HandleInput(nullptr, 3, -1.0f);
    EXPECT_EQ(display->CurrentBoard(), display->BoardAt(0)) << "0.7 s after the first press a press counts";
    EXPECT_EQ(port.requests.size(), 2u);
}

TEST_F(LeaderboardDisplayScene, ChangingToTheBoardAlreadyShownDoesNothing)
{
    Build(kBoardKeyA, {kBoardKeyA});
    display->Activate(0);
    Script(1, 3, 3);
    ASSERT_TRUE(Settle());
    port.requests.clear();
    EXPECT_EQ(display->ChangeBoard(1), kLeaderboardDisplayDone);
    EXPECT_EQ(display->ChangeBoard(0), kLeaderboardDisplayDone);
    EXPECT_EQ(display->CurrentBoard(), display->BoardAt(0));
    EXPECT_TRUE(port.requests.empty());
    EXPECT_TRUE(cues.cues.empty());
}

TEST_F(LeaderboardDisplayScene, UpFromRowOneOfALaterPageLandsOnThePreviousPagesLastRow)
{
    Build(kBoardKeyA);
    display->Activate(0);
    Script(11, 4, 30, 4);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(display->Cursor().Row(), 1);
    port.requests.clear();
    Frame(0.7f);
    display->HandleInput(nullptr, 2, -1.0f);  // not above 0: up
    ASSERT_EQ(port.requests.size(), 1u);
    EXPECT_EQ(port.requests[0].firstRank, 7) << "the page before rank 11, four rows a page";
    EXPECT_EQ(cues.cues, (std::vector<int32_t>{kLeaderboardChangeCue}));
    Script(7, 4, 30, 4);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(display->Cursor().Row(), 4) << "the last row of the previous page";
    // Up again moves within the page, with the row cue.
    display->HandleInput(nullptr, 2, 0.0f);
    EXPECT_EQ(display->Cursor().Row(), 3);
    EXPECT_EQ(cues.cues.back(), kLeaderboardRowCue);
}

TEST_F(LeaderboardDisplayScene, ADesignerBoardNoBoardNodeNamesTouchesNothing)
{
    Build(0x77);
    display->Activate(0);
    EXPECT_EQ(display->CurrentBoard(), nullptr);
    EXPECT_TRUE(port.requests.empty());
    Frame(0.7f);
    display->HandleInput(nullptr, 2, -1.0f);
    display->HandleInput(nullptr, 11, 1.0f);
    EXPECT_EQ(display->ChangePage(1), kLeaderboardDisplayDone);
    EXPECT_TRUE(port.requests.empty());
    EXPECT_TRUE(cues.cues.empty());
    EXPECT_EQ(display->Busy(), 0);
}

TEST_F(LeaderboardDisplayScene, FiltersCycleTheirRequestKindsAndDeactivatingCancels)
{
    Build(kBoardKeyA);
    display->Activate(0);
    Script(1, 3, 3);
    ASSERT_TRUE(Settle());
    port.requests.clear();
    // Forward from the designer's filter 1: 0 (around the user), 2 (the top), 1 (friends).
    const int32_t kinds[] = {kLeaderboardRequestAroundUser, kLeaderboardRequestTop, kLeaderboardRequestFriends};
    for (int32_t kind : kinds) {
        Frame(0.7f);
        display->HandleInput(nullptr, 4, 1.0f);
        ASSERT_FALSE(port.requests.empty());
        EXPECT_EQ(port.requests.back().kind, kind);
        EXPECT_EQ(port.requests.back().firstRank, 1) << "a filter change starts at the top of the board";
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(port.requests.size(), 3u);
    EXPECT_EQ(cues.cues, (std::vector<int32_t>(3, kLeaderboardChangeCue)));
    // A picture's user reaches the entry that shows it.
    CUser* someone = reinterpret_cast<CUser*>(&cues);
    BehaviourOverlay* picture = display->CurrentBoard()->entries[1].picture;
    ASSERT_NE(picture, nullptr);
    SendFrameworkEvent(EventSourceSignIn, LeaderboardUserMessage(someone, picture));
    EXPECT_EQ(display->CurrentBoard()->entries[1].user, someone);
    EXPECT_EQ(display->CurrentBoard()->entries[0].user, nullptr);

    const int cancelsBefore = port.cancels;
    display->Deactivate(0);
    EXPECT_EQ(port.cancels, cancelsBefore + 1);
    EXPECT_EQ(display->CurrentBoard(), nullptr);
    EXPECT_EQ(display->Flags() & MenuComponent_LeaderboardDisplay::kFlagPending, 0);
    EXPECT_EQ(display->ChangePage(1), kLeaderboardDisplayDone);
    EXPECT_EQ(port.requests.size(), 3u) << "nothing is asked without a board";
}

struct HostileRecordCase {
    const char* name;
    int32_t firstRank, pageRows, total, pageSize;
};

void PrintTo(const HostileRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeaderboardHostileRecords : public LeaderboardDisplayScene,
                                  public ::testing::WithParamInterface<HostileRecordCase> {};

TEST_P(LeaderboardHostileRecords, NothingIsWrittenOutsideTheEntries)
{
    const HostileRecordCase& c = GetParam();
    Build(kBoardKeyA);
    display->Activate(0);
    Script(1, 150, 150);
    OnlineLeaderboardRecord& r = display->Record();
    r.firstRank = c.firstRank;
    r.pageRows = c.pageRows;
    r.totalRows = c.total;
    r.pageSize = c.pageSize;
    ASSERT_TRUE(Settle());
    const int32_t readable = std::clamp(c.pageRows, 0, kOnlineResultMaxRows);
    for (uint32_t e = 0; e < display->CurrentBoard()->entryCount; ++e)
        EXPECT_EQ(display->CurrentBoard()->entries[e].row.used, int32_t(e) < readable ? 1 : 0) << "entry " << e;
    EXPECT_GE(display->Cursor().Row(), 1);
    EXPECT_LE(display->Cursor().Row(), std::max(readable, 1));
    for (int i = 0; i < 8; ++i) {
        Frame(0.7f);
        display->HandleInput(nullptr, 2, i % 2 == 0 ? 1.0f : -1.0f);
        display->HandleInput(nullptr, 10 + i % 2, 1.0f);
        Settle();
    }
    for (const RecordingLeaderboardPort::Request& q : port.requests)
        EXPECT_GE(q.firstRank, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LeaderboardHostileRecords,
    ::testing::Values(HostileRecordCase{"rows_past_the_query", 1, 100000, 100000, 10},
                      HostileRecordCase{"negative_rows", 1, -7, 30, 10},
                      HostileRecordCase{"rank_zero_and_page_size_zero", 0, 3, 30, 0},
                      HostileRecordCase{"negative_rank_and_total", -50, 3, -2, 10},
                      HostileRecordCase{"huge_page_size", 2147483000, 3, 2147483647, 2147483647}),
    [](const ::testing::TestParamInfo<HostileRecordCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The hostile-record fuzz case on fixed seeds.
TEST(LeaderboardDisplayFuzz, HostileRecordsUnderRandomInputWriteNothingOutsideTheEntries)
{
    int shown = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 random(seed);
        const test_support::LeaderboardDisplayCaseResult result = test_support::RunLeaderboardDisplayCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        shown += result.rowsShown ? 1 : 0;
    }
    EXPECT_GT(shown, 0) << "some case showed rows";
}

} // namespace
