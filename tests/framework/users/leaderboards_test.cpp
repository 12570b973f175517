// The leaderboards over a scripted online layer and a real user system: the board table and its
// lookups, the board counts, the first online profile, the statistics component posting scores
// (a key no board has is dropped), its step handler and recording switch, and the board and
// filter selection cycles, which stop after one round when no board is available.

#include "framework/users/leaderboards.h"

#include "user_session.h"

#include "engine/online/state/online_state.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/user_profiles.h"
#include "support/case_names.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using user_tests::UserSessionTest;

// The online layer's statistics as a script: the boards it knows, which are unavailable, and
// every score posted.
class ScriptedStatsLayer : public OnlineLayerPort {
public:
    struct Posted {
        int32_t pad;
        int32_t board;
        int64_t score;
        int32_t first;
    };
    bool HasStatsObject() override { return hasStats; }
    int32_t StatsBoardCount() override { return boards; }
    bool IsBoardUnavailable(int32_t board) override { return unavailable.count(board) != 0; }
    bool AreStatsAvailable() override { return statsAvailable; }
    void PostScore(int32_t padKey, int32_t board, int64_t score, int32_t first) override
    {
        posted.push_back({padKey, board, score, first});
    }
    void ShutdownStats() override { ++shutdowns; }

    bool hasStats = true;
    int32_t boards = 0;
    std::set<int32_t> unavailable;
    bool statsAvailable = true;
    std::vector<Posted> posted;
    int shutdowns = 0;
};

int g_initCalls = 0;
int g_shutdownCalls = 0;
std::vector<int32_t> g_steps;

class LeaderboardTest : public UserSessionTest {
protected:
    void SetUp() override
    {
        UserSessionTest::SetUp();
        savedDisable_ = OnlineFeatureDisable;
        OnlineFeatureDisable &= ~kOnlineDisableLeaderboards;
        savedHooks_ = FrameworkStatsHooks();
        previous_ = SetOnlineLayerPort(&layer);
        g_initCalls = g_shutdownCalls = 0;
        g_steps.clear();
        FreeBoardTable();
    }
    void TearDown() override
    {
        FreeBoardTable();
        SetOnlineLayerPort(previous_);
        FrameworkStatsHooks() = savedHooks_;
        OnlineFeatureDisable = savedDisable_;
        UserSessionTest::TearDown();
    }
    void RegisterBoards(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            RegisterLeaderboard(count, 0x1000 + i, 0, nullptr);
        layer.boards = int32_t(count);
    }

    ScriptedStatsLayer layer;

private:
    OnlineLayerPort* previous_ = nullptr;
    FrameworkStatsCallbacks savedHooks_{};
    uint32_t savedDisable_ = 0;
};

// ---- Table ----

TEST_F(LeaderboardTest, TheTableKeepsRegistrationOrderAndAnswersByKeyAndIndex)
{
    EXPECT_EQ(BoardIndexOfKey(0x1000), -1);
    RegisterLeaderboard(3, 0x30, 0, nullptr);
    RegisterLeaderboard(3, 0x10, 0, nullptr);
    RegisterLeaderboard(3, 0x30, 0, nullptr);
    EXPECT_EQ(RegisteredBoardCount(), 3u);
    EXPECT_EQ(BoardIndexOfKey(0x30), 0);
    EXPECT_EQ(BoardIndexOfKey(0x10), 1);
    EXPECT_EQ(BoardIndexOfKey(0x99), -1);
    EXPECT_EQ(BoardKeyAt(1), 0x10u);
    EXPECT_EQ(BoardKeyAt(3), 0u);
    EXPECT_EQ(BoardKeyAt(-1), 0u);
}

TEST_F(LeaderboardTest, CountsFollowTheOnlineLayer)
{
    layer.boards = 5;
    layer.unavailable = {1, 3};
    EXPECT_EQ(CountBoards(0), 5);
    EXPECT_EQ(CountBoards(1), 3);
    layer.hasStats = false;
    EXPECT_EQ(CountBoards(0), 0);
    layer.hasStats = true;
    EXPECT_EQ(AreStatsAvailable(), 1);
    layer.statsAvailable = false;
    EXPECT_EQ(AreStatsAvailable(), 0);
    layer.statsAvailable = true;
    OnlineFeatureDisable |= kOnlineDisableLeaderboards;
    EXPECT_EQ(CountBoards(0), 0);
    EXPECT_EQ(AreStatsAvailable(), 0);
}

// The answer comes from the Global mode's held user system.
TEST_F(LeaderboardTest, FirstOnlineProfileIsTheFirstLocalUserOnline)
{
    DestroySystem();
    EXPECT_EQ(FirstOnlineProfile(), nullptr) << "no user system";
    const FrameworkSystemCreator previous = SetFrameworkSystemCreator(kSystemUser, &CreateUserSystem);
    auto* held = static_cast<UserSystem*>(CreateHeldSystem(kSystemUser, nullptr));
    ASSERT_NE(held, nullptr);
    held->Initialise(nullptr, nullptr);
    UserList& users = held->Manager()->LocalUsers();
    ASSERT_EQ(users.Count(), kLocalUserCount);
    const int32_t states[kLocalUserCount] = {1, 2, 2, 0};
    for (uint32_t i = 0; i < kLocalUserCount; ++i) {
        users[i]->profile = held->Profiles()->Profile(uint32_t(users[i]->index));
        users[i]->profile->signInState = states[i];
    }
    EXPECT_EQ(FirstOnlineProfile(), users[1]->profile);
    users[1]->profile->signInState = 1;
    EXPECT_EQ(FirstOnlineProfile(), users[2]->profile);
    users[2]->profile->signInState = 0;
    EXPECT_EQ(FirstOnlineProfile(), nullptr);
    DeleteHeldSystem(kSystemUser);
    SetFrameworkSystemCreator(kSystemUser, previous);
    MakeSystem(4);
}

// ---- Statistics component ----

TEST_F(LeaderboardTest, TheComponentPostsScoresOfOnlineUsersToTheirBoard)
{
    RegisterBoards(4);
    SetSignInStates({2, 1, 0, 0});
    StatisticsComponent component;
    const ScoreRecord record{1234.75f};
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(Local(0), 0x1002, &record));
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(Local(1), 0x1002, &record));  // not online
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(nullptr, 0x1002, &record));
    ASSERT_EQ(layer.posted.size(), 1u);
    EXPECT_EQ(layer.posted[0].pad, Local(0)->profile->PadKey());
    EXPECT_EQ(layer.posted[0].board, 2);
    EXPECT_EQ(layer.posted[0].score, 1234);
    EXPECT_EQ(layer.posted[0].first, 0);
}

TEST_F(LeaderboardTest, AScoreForAKeyNoBoardHasIsDroppedWithAMessage)
{
    RegisterBoards(2);
    SetSignInStates({2, 0, 0, 0});
    StatisticsComponent component;
    test_support::MessageCapture messages;
    const ScoreRecord record{10.0f};
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(Local(0), 0x7777, &record));
    EXPECT_TRUE(layer.posted.empty());
    EXPECT_EQ(messages.CountStartingWith("StatisticsComponent::PostScore:"), 1);
}

TEST_F(LeaderboardTest, SuspendedRecordingPostsNothingUntilResumed)
{
    RegisterBoards(1);
    SetSignInStates({2, 0, 0, 0});
    StatisticsComponent component;
    const ScoreRecord record{5.0f};
    SendFrameworkEvent(EventSourceSuspend, SuspendRecording(1));
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(Local(0), 0x1000, &record));
    EXPECT_TRUE(layer.posted.empty());
    SendFrameworkEvent(EventSourceSuspend, SuspendRecording(0));
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(Local(0), 0x1000, &record));
    EXPECT_EQ(layer.posted.size(), 1u);
}

TEST_F(LeaderboardTest, TheComponentCallsTheGamesCallbacksAndFreesTheTable)
{
    FrameworkStatsHooks().init = [] { ++g_initCalls; };
    FrameworkStatsHooks().shutdown = [] { ++g_shutdownCalls; };
    FrameworkStatsHooks().stepHandler = [](const ModeStepMessage* m) { g_steps.push_back(m->target * 10 + m->step); };
    RegisterBoards(3);
    {
        StatisticsComponent component;
        EXPECT_EQ(g_initCalls, 1);
        SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 2));
        SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 3));
        SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(3, 3));
        EXPECT_EQ(g_steps, (std::vector<int32_t>{43}));
    }
    EXPECT_EQ(g_shutdownCalls, 1);
    EXPECT_EQ(layer.shutdowns, 1);
    EXPECT_EQ(RegisteredBoardCount(), 0u);
}

// ---- Selection ----

TEST(LeaderboardFilters, CycleThroughTheirThreeValues)
{
    LeaderboardSelection selection;
    EXPECT_EQ(selection.NextFilter(), 0);
    EXPECT_EQ(selection.previousFilter, 1);
    EXPECT_EQ(selection.NextFilter(), 2);
    EXPECT_EQ(selection.NextFilter(), 1);
    EXPECT_EQ(selection.PreviousFilter(), 2);
    EXPECT_EQ(selection.PreviousFilter(), 0);
    EXPECT_EQ(selection.PreviousFilter(), 1);
    selection.filter = 7;
    EXPECT_EQ(selection.NextFilter(), 7);
    EXPECT_EQ(selection.PreviousFilter(), 7);
}

struct BoardCycleCase {
    const char* name;
    uint32_t boards;
    std::set<int32_t> unavailable;
    int32_t start;
    int32_t direction;  // 1 next, -1 previous
    std::vector<int32_t> visited;
};

void PrintTo(const BoardCycleCase& c, std::ostream* os) { *os << c.name; }

class BoardCycles : public LeaderboardTest, public ::testing::WithParamInterface<BoardCycleCase> {};

TEST_P(BoardCycles, SkipUnavailableBoardsAndWrap)
{
    const BoardCycleCase& c = GetParam();
    RegisterBoards(c.boards);
    layer.unavailable = c.unavailable;
    LeaderboardSelection selection;
    selection.board = c.start;
    std::vector<int32_t> visited;
    for (size_t i = 0; i < c.visited.size(); ++i)
        visited.push_back(c.direction > 0 ? selection.NextBoard() : selection.PreviousBoard());
    EXPECT_EQ(visited, c.visited);
}

INSTANTIATE_TEST_SUITE_P(
    Leaderboards, BoardCycles,
    ::testing::Values(BoardCycleCase{"NextWraps", 3, {}, 1, 1, {2, 0, 1}},
                      BoardCycleCase{"PreviousWraps", 3, {}, 1, -1, {0, 2, 1}},
                      BoardCycleCase{"NextSkipsUnavailable", 5, {1, 2, 4}, 0, 1, {3, 0, 3}},
                      BoardCycleCase{"PreviousSkipsUnavailable", 5, {1, 2, 4}, 0, -1, {3, 0, 3}},
                      BoardCycleCase{"OneAvailableComesBack", 4, {0, 1, 3}, 2, 1, {2, 2}},
                      BoardCycleCase{"NoneAvailableStays", 4, {0, 1, 2, 3}, 1, 1, {1, 1}},
                      BoardCycleCase{"NoBoardsAnswersZero", 0, {}, 0, 1, {0}}),
    test_support::CaseNameFrom(&BoardCycleCase::name));

TEST_F(LeaderboardTest, BoardStepsDoNothingWithLeaderboardsDisabled)
{
    RegisterBoards(3);
    OnlineFeatureDisable |= kOnlineDisableLeaderboards;
    LeaderboardSelection selection;
    selection.board = 1;
    EXPECT_EQ(selection.NextBoard(), 0);
    EXPECT_EQ(selection.board, 1);
}

} // namespace
