// The leaderboard uploader: its memory size, the registration and its board table, stored
// scores and their marks, runs that find a board first and keep what failed to go up for the
// next run, and the upload session; offline with the layer's records only, online against a
// live directory on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/session/online_layer.h"
#include "leaderboard_fixture.h"
#include "platform/app/platform_startup_record.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/online_layer_scope.h"

namespace {

using leaderboard_test::BoardNames;
using leaderboard_test::kBoards;

uint8_t Mark(int32_t row, int32_t player)
{
    const OnlineLeaderboardUploader* u = OnlineGetLeaderboardUploader();
    return u->marks[row * u->players + player];
}

// The layer's records without a platform: a registered table whose set-up search skipped every
// board (no statistics interface).
class UploaderOffline : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OnlineLeaderboards_Register(kBoards, boards_.specs)); }
    void TearDown() override { OnlineLeaderboards_Destroy(); }

    test_support::OnlineLayerScope layer_{4};
    BoardNames boards_{"Offline", 0x24};
};

TEST(UploaderMemory, EightyTwoBoardsForFourPlayersAreTheSumOfTheirPartsRoundedToAKilobyte)
{
    const PlatformStartupRecord saved = bGetPlatformStartupRecord();
    PlatformStartupRecord four = saved;
    four.maxPlayers = 4;
    bSetPlatformStartupRecord(four);
    const size_t parts = OnlineMemorySize(82 * sizeof(OnlineLeaderboardBoard)) +
                         OnlineMemorySize(sizeof(OnlineLeaderboardUploader)) + OnlineMemorySize(1312) +
                         OnlineMemorySize(328) + OnlineMemorySize(328);
    const uint32_t size = OnlineLeaderboards_MemorySize(82);
    EXPECT_EQ(size % 1024, 0u);
    EXPECT_GE(size, parts);
    EXPECT_LT(size, parts + 1024);
    bSetPlatformStartupRecord(saved);
}

TEST(UploaderRegistration, NeedsTheSessionRecordAndEntries)
{
    BoardNames boards{"Nowhere", 0};
    EXPECT_FALSE(OnlineLeaderboards_Register(kBoards, boards.specs));
    EXPECT_EQ(OnlineGetLeaderboardUploader(), nullptr);
    EXPECT_EQ(OnlineLeaderboards_GetBoardFlags(0), kOnlineBoardUnavailable);
    EXPECT_EQ(OnlineLeaderboards_SetScore(0, 0, 1), 1);
    test_support::OnlineLayerScope layer;
    EXPECT_FALSE(OnlineLeaderboards_Register(3, nullptr));
    EXPECT_EQ(layer.Block().leaderboardBoardCapacity, 0);
    EXPECT_EQ(OnlineGetLeaderboardUploader(), nullptr);
}

TEST_F(UploaderOffline, TheTableKeepsIndexesFlagsAndBoundedNames)
{
    EXPECT_EQ(layer_.Block().leaderboardBoardCount, kBoards);
    EXPECT_EQ(layer_.Block().leaderboardBoardCapacity, kBoards);
    EXPECT_EQ(layer_.Session().leaderboardCount, kBoards);
    EXPECT_EQ(layer_.Session().leaderboardSpecs, boards_.specs);
    EXPECT_STREQ(OnlineLeaderboards_Board(4)->name, "Offline04");
    EXPECT_EQ(OnlineLeaderboards_Board(4)->index, 4u);
    EXPECT_EQ(OnlineLeaderboards_GetBoardFlags(2), kOnlineBoardUnavailable);
    EXPECT_EQ(OnlineLeaderboards_GetBoardFlags(5), kOnlineBoardUnavailable);
    EXPECT_EQ(OnlineLeaderboards_GetBoardFlags(3), 0u);
    EXPECT_EQ(OnlineLeaderboards_GetBoardFlags(kBoards), kOnlineBoardUnavailable);
    EXPECT_EQ(OnlineLeaderboards_GetBoardFlags(-1), kOnlineBoardUnavailable);
    EXPECT_TRUE(OnlineGetLeaderboardUploader()->allBoardsFound) << "without the platform every board is passed";
    const OnlineLeaderboardSpec extra{"Extra", 0};
    EXPECT_FALSE(OnlineLeaderboards_AddBoard(&extra)) << "the table is full";

    const std::string longName(300, 'L');
    const OnlineLeaderboardSpec one{longName.c_str(), 0};
    ASSERT_TRUE(OnlineLeaderboards_Register(1, &one));
    EXPECT_EQ(std::strlen(OnlineLeaderboards_Board(0)->name), size_t(kOnlineBoardNameSize - 1));
    EXPECT_EQ(OnlineLeaderboards_Board(1), nullptr);
}

struct ScoreCase {
    const char* name;
    int32_t board;
    int32_t player;
    int32_t result;
};

TEST_F(UploaderOffline, ScoresAreStoredAndMarkedOnlyForKnownBoardsAndPlayers)
{
    const ScoreCase cases[] = {
        {"first board, first player", 0, 0, 0}, {"last board, last player", kBoards - 1, 3, 0},
        {"negative player", 1, -1, 1},        {"player past the columns", 1, 4, 1},
        {"board no record carries", kBoards, 0, 1}, {"negative board", -1, 0, 1},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineLeaderboards_ClearMarks();
        EXPECT_EQ(OnlineLeaderboards_SetScore(c.board, c.player, 77), c.result);
        const OnlineLeaderboardUploader* u = OnlineGetLeaderboardUploader();
        int marked = 0;
        for (int32_t i = 0; i < u->boardCount * u->players; ++i)
            marked += u->marks[i];
        EXPECT_EQ(marked, c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(Mark(c.board, c.player), 1);
            EXPECT_EQ(u->scores[c.board * u->players + c.player], 77);
        }
    }
}

TEST_F(UploaderOffline, FinishingARunClearsPlayerZerosMarksAndRegisteringDuringOneIsRefused)
{
    for (int32_t board : {1, 6})
        for (int32_t player = 0; player < 4; ++player)
            ASSERT_EQ(OnlineLeaderboards_SetScore(board, player, 10 * board + player), 0);
    EXPECT_EQ(OnlineLeaderboards_StartRun(), 0);
    EXPECT_EQ(OnlineLeaderboards_StartRun(), 1) << "already running";
    const BoardNames other{"Other", 0};
    EXPECT_FALSE(OnlineLeaderboards_Register(kBoards, other.specs));
    EXPECT_STREQ(OnlineLeaderboards_Board(0)->name, "Offline00") << "the old table stays";
    OnlineLeaderboards_FinishRun();
    EXPECT_FALSE(OnlineGetLeaderboardUploader()->runActive);
    for (int32_t board : {1, 6}) {
        EXPECT_EQ(Mark(board, 0), 0);
        for (int32_t player = 1; player < 4; ++player)
            EXPECT_EQ(Mark(board, player), 1) << board << " " << player;
    }
    OnlineLeaderboards_ClearMarks();
    EXPECT_EQ(Mark(6, 3), 0);
    EXPECT_TRUE(OnlineLeaderboards_Register(kBoards, other.specs)) << "no run now";
}

// Without the platform a marked score cannot go up: it stays marked for a later run instead of
// being dropped, and the run ends.
TEST_F(UploaderOffline, ARunWithoutThePlatformKeepsTheScoresForTheNextRun)
{
    ASSERT_EQ(OnlineLeaderboards_SetScore(3, 0, 30), 0);
    ASSERT_EQ(OnlineLeaderboards_SetScore(3, 1, 31), 0);
    OnlineGetLeaderboardUploader()->firstPlayerOnly = true;
    OnlineLeaderboards_StartRun();
    for (int i = 0; i < 20 && OnlineGetLeaderboardUploader()->runActive; ++i)
        OnlineLeaderboards_Step();
    EXPECT_FALSE(OnlineGetLeaderboardUploader()->runActive);
    EXPECT_EQ(Mark(3, 0), 1);
    EXPECT_EQ(Mark(3, 1), 1) << "only player 0 is uploaded here";
    EXPECT_EQ(OnlineGetLeaderboardUploader()->uploadsIssued, 0);
}

TEST_F(UploaderOffline, TheUploadSessionNeedsAnIdleSessionWithoutALobby)
{
    layer_.Session().mode = 3;
    EXPECT_FALSE(OnlineLeaderboards_BeginUploadSession());
    layer_.Session().mode = kOnlineModeIdle;
    layer_.Block().leaderboardUploadStatus = kUploadSessionRuns;
    EXPECT_FALSE(OnlineLeaderboards_BeginUploadSession()) << "one runs already";
    layer_.Block().leaderboardUploadStatus = kUploadSessionEnded;
    ASSERT_TRUE(OnlineLeaderboards_BeginUploadSession());
    EXPECT_EQ(layer_.Session().mode, kOnlineModeUploadSession);
    EXPECT_EQ(layer_.Session().state, kUploadStateBegin);
    EXPECT_EQ(layer_.Block().leaderboardUploadStatus, kUploadSessionRuns);
}

// A game's end starts the run when boards are registered; the run's end stops the lobby's
// game. Without an uploader the game stops at once. A game's start clears the marks.
TEST(UploaderGameEnd, TheRunEndsTheLobbysGame)
{
    test_support::OnlineLayerScope layer{4};
    OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, 4);
    OnlineSetLobby(&lobby);
    lobby.inLobby = 1;
    lobby.sessionRunning = 1;
    OnlineStopGameHost();
    EXPECT_EQ(lobby.sessionRunning, 0) << "no uploader";

    const BoardNames boards{"End", 0};
    ASSERT_TRUE(OnlineLeaderboards_Register(kBoards, boards.specs));
    ASSERT_EQ(OnlineLeaderboards_SetScore(2, 1, 5), 0);
    EXPECT_EQ(OnlineLobby_SetRunning(), 1);
    EXPECT_EQ(Mark(2, 1), 0) << "a game's start clears the marks";
    ASSERT_EQ(OnlineLeaderboards_SetScore(2, 1, 5), 0);
    OnlineStopGameHost();
    EXPECT_TRUE(OnlineGetLeaderboardUploader()->runActive);
    EXPECT_EQ(lobby.sessionRunning, 1) << "the run goes first";
    for (int i = 0; i < 10 && OnlineGetLeaderboardUploader()->runActive; ++i)
        OnlineLobby_Poll();
    EXPECT_FALSE(OnlineGetLeaderboardUploader()->runActive);
    EXPECT_EQ(lobby.sessionRunning, 0);
    EXPECT_EQ(Mark(2, 1), 1) << "player 1 is no player of this machine: its score stays";
    OnlineLeaderboards_Destroy();
    OnlineLobby_Release(&lobby);
    OnlineSetLobby(nullptr);
}

// A guest's game stopping (the host's end, or its own removal from the session): its scores go
// up first while its lobby runs a game, unless it was removed, when the game just stops.
struct ClientEndCase {
    const char* name;
    bool uploader;
    bool running;
    bool removed;
    bool runStarted;
    int32_t runningAfter;
};

class UploaderClientGameEnd : public testing::TestWithParam<ClientEndCase> {};

TEST_P(UploaderClientGameEnd, TheRunGoesFirstOnlyForAGuestThatWasNotRemoved)
{
    const ClientEndCase& c = GetParam();
    test_support::OnlineLayerScope layer{4};
    OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, 4);
    OnlineSetLobby(&lobby);
    lobby.inLobby = 1;
    lobby.client = 1;
    lobby.sessionRunning = c.running ? 1 : 0;
    const BoardNames boards{"GuestEnd", 0};
    if (c.uploader) {
        ASSERT_TRUE(OnlineLeaderboards_Register(kBoards, boards.specs));
        ASSERT_EQ(OnlineLeaderboards_SetScore(2, 0, 5), 0);
    }
    if (c.removed)
        layer.Session().flags |= kOnlineEndMessageB;
    OnlineStopGameClient();
    const OnlineLeaderboardUploader* u = OnlineGetLeaderboardUploader();
    EXPECT_EQ(u != nullptr && u->runActive, c.runStarted);
    EXPECT_EQ(lobby.sessionRunning, c.runningAfter);
    if (c.uploader)
        OnlineLeaderboards_Destroy();
    OnlineLobby_Release(&lobby);
    OnlineSetLobby(nullptr);
}

const ClientEndCase kClientEndCases[] = {
    {"WithoutBoardsTheGameStopsAtOnce", false, true, false, false, 0},
    {"WithBoardsTheScoresGoUpFirst", true, true, false, true, 1},
    {"ARemovedGuestStopsAtOnce", true, true, true, false, 0},
    {"NoGameRunningStartsNoRun", true, false, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, UploaderClientGameEnd, testing::ValuesIn(kClientEndCases),
                         [](const testing::TestParamInfo<ClientEndCase>& info) { return std::string(info.param.name); });

// ---- Against the directory ----

using UploaderOnline = leaderboard_test::LeaderboardService;

// Runs an upload session to its end, recording each new (step status, board) of the run.
std::vector<std::pair<int32_t, uint32_t>> RunUploadSession()
{
    std::vector<std::pair<int32_t, uint32_t>> steps;
    if (!OnlineLeaderboards_BeginUploadSession())
        return steps;
    leaderboard_test::LeaderboardService::UpdateUntil([&] {
        const OnlineLeaderboardUploader* u = OnlineGetLeaderboardUploader();
        if (u->inProgress && u->uploadRecord != nullptr) {
            const std::pair<int32_t, uint32_t> now{u->stepStatus, u->uploadRecord->index};
            if (steps.empty() || steps.back() != now)
                steps.push_back(now);
        }
        return OnlineGetSession()->mode != kOnlineModeUploadSession;
    });
    return steps;
}

TEST_F(UploaderOnline, ARunUploadsInBoardOrderAndFindsAnUnknownBoardFirst)
{
    ASSERT_TRUE(StartLayer("Uploader"));
    const BoardNames boards{"Order", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    for (int32_t i = 0; i < kBoards; ++i)
        EXPECT_NE(OnlineLeaderboards_Board(i)->handle, 0u) << i;
    OnlineLeaderboards_Board(7)->handle = 0;
    ASSERT_EQ(OnlineLeaderboards_SetScore(7, 0, 70), 0);
    ASSERT_EQ(OnlineLeaderboards_SetScore(3, 0, 30), 0);
    const auto steps = RunUploadSession();
    // The found board is uploaded within the update that hears of it.
    EXPECT_EQ(steps, (std::vector<std::pair<int32_t, uint32_t>>{
                         {kBoardStepUploading, 3}, {kBoardStepFinding, 7}, {kBoardStepUploading, 7}}));
    EXPECT_EQ(block_.leaderboardUploadStatus, kUploadSessionEnded);
    EXPECT_EQ(OnlineGetSession()->mode, kOnlineModeIdle);
    EXPECT_EQ(OnlineGetSession()->state, kOnlineStateIdle);
    EXPECT_EQ(Mark(3, 0), 0);
    EXPECT_EQ(Mark(7, 0), 0);
    EXPECT_NE(OnlineLeaderboards_Board(7)->handle, 0u);
    EXPECT_EQ(OnlineGetLeaderboardUploader()->uploadsIssued, 2);
}

// A failed upload is looked at: its score is marked again for the next run, and the run goes on.
TEST_F(UploaderOnline, AFailedUploadKeepsItsMarkForTheNextRun)
{
    ASSERT_TRUE(StartLayer("Keeper"));
    const BoardNames boards{"Keep", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    ASSERT_EQ(OnlineLeaderboards_SetScore(2, 0, 20), 0);
    ASSERT_EQ(OnlineLeaderboards_SetScore(4, 0, 40), 0);
    OnlineServiceFaults faults;
    faults.ioFailures = 1;
    OnlineServiceInjectFaults(faults);
    RunUploadSession();
    EXPECT_EQ(Mark(2, 0), 1) << "kept";
    EXPECT_EQ(Mark(4, 0), 0);
    // The next run brings it up.
    RunUploadSession();
    EXPECT_EQ(Mark(2, 0), 0);
    EXPECT_EQ(OnlineGetLeaderboardUploader()->uploadsIssued, 1);
}

// A board the platform does not know ends its score's upload; the run moves on to the next
// score and the unknown one waits for a later run rather than being looked up again and again.
TEST_F(UploaderOnline, AnUnknownBoardIsNotLookedUpOverAndOver)
{
    ASSERT_TRUE(StartLayer("Unknown"));
    const BoardNames boards{"Gone", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    OnlineLeaderboards_Board(1)->handle = 0;
    ASSERT_EQ(OnlineLeaderboards_SetScore(1, 0, 10), 0);
    ASSERT_EQ(OnlineLeaderboards_SetScore(5, 0, 50), 0);
    OnlineServiceFaults faults;
    faults.unknownBoards = 1;
    OnlineServiceInjectFaults(faults);
    const auto steps = RunUploadSession();
    EXPECT_EQ(OnlineGetSession()->mode, kOnlineModeIdle) << "the session ended";
    EXPECT_EQ(steps, (std::vector<std::pair<int32_t, uint32_t>>{{kBoardStepFinding, 1}, {kBoardStepUploading, 5}}));
    EXPECT_EQ(Mark(1, 0), 1);
    EXPECT_EQ(Mark(5, 0), 0);
}

} // namespace
