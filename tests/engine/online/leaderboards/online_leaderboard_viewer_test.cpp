// The leaderboard viewer against a live directory on 127.0.0.1: boards of several identities'
// scores downloaded around the user, by rank and of friends over the ranges the rows per page
// give, the own entry, the messages of empty answers, the board checks, another user's request,
// failed finds and downloads, bounded names, and the query that reads the published table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/online/leaderboards/online_leaderboard_viewer.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/state/leaderboard_query.h"
#include "leaderboard_fixture.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/online_layer_scope.h"

namespace {

using leaderboard_test::BoardNames;
using leaderboard_test::kBoards;

class ViewerOnline : public leaderboard_test::LeaderboardService {
protected:
    void TearDown() override
    {
        OnlineLeaderboard_Cancel();
        LeaderboardService::TearDown();
    }

    // Asks and runs the layer until the viewer has served the request.
    bool Ask(const void* user, int32_t board, int32_t kind, int32_t start)
    {
        if (!OnlineLeaderboard_Request(user, board, kind, start))
            return false;
        return Settle();
    }
    static bool Settle()
    {
        return UpdateUntil([] {
            const OnlineLeaderboardViewer* v = OnlineGetLeaderboardViewer();
            return v != nullptr && OnlineLeaderboardViewer_State() == kViewerPublish && !v->inFlight && !v->pendingFlag &&
                   v->published && !v->messagePending;
        });
    }

    std::vector<int32_t> Scores() const
    {
        std::vector<int32_t> scores;
        const OnlineLeaderboardTable* table = block_.leaderboardTable;
        for (int32_t i = 0; table != nullptr && i < block_.leaderboardEntryCount; ++i)
            scores.push_back(table->entries[i].score);
        return scores;
    }

    // Five other players on board 0 with 60, 50, 40, 20 and 10; this one posts 30 when `own`.
    bool FillBoardZero(const BoardNames& boards, bool own)
    {
        const int32_t others[5] = {60, 50, 40, 20, 10};
        const char* names[5] = {"Ann", "Ben", "Cat", "Dan", "Eve"};
        for (int i = 0; i < 5; ++i)
            if (!PostAs(names[i], boards.names[0], others[i]))
                return false;
        if (!own)
            return true;
        OnlineLeaderboards_SetScore(0, 0, 30);
        if (!OnlineLeaderboards_BeginUploadSession())
            return false;
        return UpdateUntil([] { return OnlineGetSession()->mode != kOnlineModeUploadSession; });
    }

    const int user_ = 1;
};

TEST_F(ViewerOnline, TheRowsPerPageGiveTheRangesOfEachKind)
{
    ASSERT_TRUE(StartLayer("Viewer", 3));
    const BoardNames boards{"Range", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    ASSERT_TRUE(FillBoardZero(boards, true));

    // Around the user: 3 rows are ranks own + 0 to own + 1.
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindGlobal, 1));
    EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayReady);
    EXPECT_EQ(Scores(), (std::vector<int32_t>{30, 20}));
    EXPECT_EQ(block_.leaderboardFirstRank, 4);
    EXPECT_EQ(block_.leaderboardOwnRank, 4);
    EXPECT_EQ(block_.leaderboardOwnIndex, 0);
    EXPECT_EQ(block_.leaderboardTotal, 6);
    EXPECT_EQ(block_.leaderboardRequestKind, kViewerKindGlobal);
    EXPECT_EQ(block_.leaderboardMessageId, 0u);
    EXPECT_STREQ(block_.leaderboardTable->entries[1].name, "Dan");
    EXPECT_EQ(block_.leaderboardTable->entries[1].wideName[0], uint16_t('D'));
    EXPECT_NE(block_.leaderboardTable->platformIds[1], block_.leaderboardTable->platformIds[0]);
    EXPECT_EQ(block_.leaderboardTable->platformIds[0], SteamUser()->OwnId());

    // The same board again is a page by rank.
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindGlobal, 2));
    EXPECT_EQ(Scores(), (std::vector<int32_t>{50, 40, 30}));
    EXPECT_EQ(block_.leaderboardFirstRank, 2);
    EXPECT_EQ(block_.leaderboardOwnIndex, 2);
    EXPECT_FALSE(OnlineLeaderboardViewer_RequestGlobal(0, 7)) << "past the total";

    ASSERT_TRUE(Ask(&user_, 0, kViewerKindPage, 5));
    EXPECT_EQ(Scores(), (std::vector<int32_t>{20, 10}));
    EXPECT_EQ(block_.leaderboardFirstRank, 5);
    EXPECT_EQ(block_.leaderboardOwnRank, 0);

    // This player shared no lobby with anyone: the friends are the player alone.
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindFriends, 1));
    EXPECT_EQ(Scores(), (std::vector<int32_t>{30}));
    EXPECT_EQ(block_.leaderboardTotal, 1);
    EXPECT_EQ(block_.leaderboardFirstRank, 1);
    EXPECT_EQ(block_.leaderboardRequestKind, kViewerKindFriends);
}

TEST_F(ViewerOnline, EmptyAnswersShowTheirMessages)
{
    ASSERT_TRUE(StartLayer("Nobody", 100));
    const BoardNames boards{"Empty", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    ASSERT_TRUE(FillBoardZero(boards, false));

    ASSERT_TRUE(Ask(&user_, 0, kViewerKindGlobal, 1));
    EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayIdle) << "no rows around a user without an entry";
    EXPECT_EQ(block_.leaderboardTable, nullptr);
    EXPECT_EQ(block_.leaderboardMessageId, kViewerTextNoOwnEntry);
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindGlobal, 1));
    EXPECT_EQ(block_.leaderboardMessageId, kViewerTextNoOwnEntry);

    ASSERT_TRUE(Ask(&user_, 0, kViewerKindFriends, 1));
    EXPECT_EQ(block_.leaderboardMessageId, kViewerTextNoFriends);
    ASSERT_TRUE(Ask(&user_, 3, kViewerKindPage, 1));
    EXPECT_EQ(block_.leaderboardMessageId, kViewerTextEmptyPage);
    EXPECT_EQ(block_.leaderboardTotal, 0);

    ASSERT_TRUE(Ask(&user_, 0, kViewerKindPage, 1));
    EXPECT_EQ(Scores(), (std::vector<int32_t>{60, 50, 40, 20, 10}));
    EXPECT_EQ(block_.leaderboardMessageId, 0u);
}

TEST_F(ViewerOnline, BoardsOutsideTheTableOrMarkedUnavailableAreTurnedDown)
{
    ASSERT_TRUE(StartLayer("Checker", 100));
    const BoardNames boards{"Check", 0x10};
    ASSERT_TRUE(RegisterBoards(boards));
    ASSERT_TRUE(OnlineLeaderboard_EnsureViewer());
    for (int32_t board : {-1, 4, kBoards}) {
        EXPECT_FALSE(OnlineLeaderboardViewer_RequestGlobal(board, 1)) << board;
        EXPECT_FALSE(OnlineLeaderboardViewer_RequestFriends(board, 1)) << board;
        EXPECT_FALSE(OnlineLeaderboardViewer_RequestPage(board, 1)) << board;
    }
    EXPECT_FALSE(OnlineLeaderboard_Request(&user_, 1, 0, 1));
    EXPECT_FALSE(OnlineLeaderboard_Request(&user_, 1, 4, 1));
}

TEST_F(ViewerOnline, ARequestOfAnotherUserRecreatesTheViewer)
{
    ASSERT_TRUE(StartLayer("Sharer", 100));
    const BoardNames boards{"Share", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    ASSERT_TRUE(FillBoardZero(boards, false));
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindPage, 1));
    EXPECT_EQ(OnlineGetLeaderboardViewer()->requestingUser, &user_);
    const int other = 2;
    ASSERT_TRUE(Ask(&other, 0, kViewerKindPage, 1));
    EXPECT_EQ(OnlineGetLeaderboardViewer()->requestingUser, &other);
    EXPECT_EQ(Scores(), (std::vector<int32_t>{60, 50, 40, 20, 10}));
}

// A failed download is not an empty board: it shows the unavailable message, as a failed find.
TEST_F(ViewerOnline, FailedFindsAndDownloadsShowTheBoardUnavailable)
{
    ASSERT_TRUE(StartLayer("Failing", 100));
    const BoardNames boards{"Fail", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    ASSERT_TRUE(FillBoardZero(boards, false));
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindPage, 1));
    ASSERT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayReady);

    OnlineServiceFaults faults;
    faults.ioFailures = 1;
    OnlineServiceInjectFaults(faults);
    ASSERT_TRUE(Ask(&user_, 0, kViewerKindPage, 1)) << "the handle is known: only the download goes out";
    EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayUnavailable);
    EXPECT_EQ(block_.leaderboardMessageId, kViewerTextUnavailableRunning);
    EXPECT_EQ(block_.leaderboardPlatformStatus, 2);
    EXPECT_EQ(block_.leaderboardTable, nullptr);

    OnlineLeaderboards_Board(2)->handle = 0;
    faults = OnlineServiceFaults{};
    faults.unknownBoards = 1;
    OnlineServiceInjectFaults(faults);
    ASSERT_TRUE(Ask(&user_, 2, kViewerKindPage, 1));
    EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayUnavailable);
    EXPECT_EQ(block_.leaderboardMessageId, kViewerTextUnavailableRunning);
    EXPECT_EQ(OnlineLeaderboards_Board(2)->handle, 0u);

    ASSERT_TRUE(Ask(&user_, 0, kViewerKindPage, 1));
    EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayReady) << "the next request is served again";
}

TEST_F(ViewerOnline, NamesAreCutToTheirFieldsAndTheQueryReadsThePublishedRows)
{
    ASSERT_TRUE(StartLayer("Reader", 100));
    const BoardNames boards{"Names", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    const std::string longName(100, 'w');
    ASSERT_TRUE(PostAs(longName.c_str(), boards.names[1], 99));
    ASSERT_TRUE(PostAs("Short", boards.names[1], 5));
    OnlineLeaderboardViewer_InstallPort(true);
    OnlineLeaderboardRecord record;
    CLeaderboardQuery query;
    query.SetBoard(&record);
    query.Request(&user_, 1, 2, 1);  // filter 2: the top of the board
    ASSERT_TRUE(Settle());
    ASSERT_EQ(block_.leaderboardEntryCount, 2);
    EXPECT_EQ(std::strlen(block_.leaderboardTable->entries[0].name), size_t(kOnlineLeaderboardNameSize - 1));
    EXPECT_EQ(block_.leaderboardTable->entries[0].wideName[kOnlineLeaderboardNameSize - 1], 0);
    ASSERT_TRUE(UpdateUntil([&] { return query.GetStatus() == kLeaderboardRowsReady; }));
    const OnlineLeaderboardRecord* results = query.GetResults();
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->pageRows, 2);
    EXPECT_EQ(results->countValue, 2);
    EXPECT_EQ(results->userPlace, -1) << "this player has no entry";
    int32_t rank = 0;
    int32_t score = 0;
    std::memcpy(&rank, results->rows + kOnlineResultRowBytes + kOnlineResultRankAt, 4);
    std::memcpy(&score, results->rows + kOnlineResultRowBytes + kOnlineResultScoreAt, 4);
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(score, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(results->rows), kOnlineResultNameBytes),
              std::string(kOnlineResultNameBytes, 'w'))
        << "the row's name field is filled whole, unterminated";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(results->rows + kOnlineResultRowBytes)), "Short");
    query.Cancel();
    EXPECT_EQ(OnlineGetLeaderboardViewer(), nullptr);
    OnlineLeaderboardViewer_InstallPort(false);
}

// The front end's query of a board nobody posted on: the viewer publishes no table, and the
// query reads finished without rows (the display stops waiting) with the empty page's message.
TEST_F(ViewerOnline, AQueryOfAnEmptyBoardFinishesWithoutRows)
{
    ASSERT_TRUE(StartLayer("Looker", 100));
    const BoardNames boards{"Bare", 0};
    ASSERT_TRUE(RegisterBoards(boards));
    OnlineLeaderboardViewer_InstallPort(true);
    OnlineLeaderboardRecord record;
    CLeaderboardQuery query;
    query.SetBoard(&record);
    query.Request(&user_, 2, 2, 1);  // filter 2: the top of the board
    EXPECT_TRUE(UpdateUntil([&] { return query.GetStatus() == kLeaderboardNoRows; })) << query.GetStatus();
    EXPECT_EQ(block_.leaderboardTable, nullptr);
    EXPECT_EQ(record.titleStringId, kViewerTextEmptyPage);
    EXPECT_EQ(record.pageRows, 0);
    EXPECT_EQ(query.GetResults(), nullptr);
    query.Cancel();
    OnlineLeaderboardViewer_InstallPort(false);
}

struct RowsCase {
    const char* name;
    int32_t asked;
    int32_t used;
};

TEST_F(ViewerOnline, RowsPerPageOutsideOneToAHundredAreAHundred)
{
    ASSERT_TRUE(StartLayer("Pager", 0));
    const RowsCase cases[] = {{"zero", 0, 100}, {"250", 250, 100}, {"negative", -3, 100},
                              {"one", 1, 1},    {"100", 100, 100}, {"37", 37, 37}};
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        block_.leaderboardRowsPerPage = c.asked;
        ASSERT_TRUE(OnlineLeaderboard_EnsureViewer());
        EXPECT_EQ(block_.leaderboardRowsPerPage, c.used);
        EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayIdle);
        EXPECT_EQ(OnlineLeaderboard_Cancel(), 1);
        EXPECT_EQ(OnlineGetLeaderboardViewer(), nullptr);
        EXPECT_EQ(block_.leaderboardDisplayState, kLeaderboardDisplayNone);
    }
    EXPECT_EQ(OnlineLeaderboard_Cancel(), 0);
}

TEST(ViewerOffline, WithoutThePlatformNoViewerIsMadeAndTheBoardSaysNotConnected)
{
    test_support::OnlineLayerScope layer;
    const int user = 1;
    EXPECT_FALSE(OnlineLeaderboard_Request(&user, 0, kViewerKindGlobal, 1));
    EXPECT_EQ(OnlineGetLeaderboardViewer(), nullptr);
    EXPECT_EQ(layer.Block().leaderboardDisplayState, kLeaderboardDisplayUnavailable);
    EXPECT_EQ(layer.Block().leaderboardMessageId, kViewerTextNotConnected);
    EXPECT_EQ(layer.Block().leaderboardPlatformStatus, 3);
    EXPECT_EQ(OnlineLeaderboardViewer_State(), kViewerIdle);
    layer.Session().mode = 22;
    EXPECT_FALSE(OnlineLeaderboard_EnsureViewer());
}

} // namespace
