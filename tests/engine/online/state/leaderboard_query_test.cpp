// The leaderboard query: requests pass the kind of their filter and a first rank of at least 1
// to the online layer's port; the status reads 1 without a record, 2 while a request is younger
// than 0.2 s and the record's state after; results only with rows ready; cancelling reaches the
// port.

#include "engine/online/state/leaderboard_query.h"

#include <cstring>
#include <string>

#include "engine/online/state/leaderboard_entries.h"
#include "engine/online/state/online_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct AskedRows {
    const void* user;
    int32_t board;
    int32_t kind;
    int32_t firstRank;
};

class RecordingLeaderboardPort : public OnlineLeaderboardPort {
public:
    RecordingLeaderboardPort() : previous_(SetOnlineLeaderboardPort(this)) {}
    ~RecordingLeaderboardPort() override { SetOnlineLeaderboardPort(previous_); }
    int32_t RequestRows(const void* user, int32_t board, int32_t kind, int32_t firstRank) override
    {
        asked.push_back({user, board, kind, firstRank});
        return 1;
    }
    void CancelRequest() override { ++cancels; }

    std::vector<AskedRows> asked;
    int cancels = 0;

private:
    OnlineLeaderboardPort* previous_;
};

// The request's timer as if it had started long ago.
void AgeRequest(CLeaderboardQuery& query)
{
    query.Timer().startTick = 0;
}

struct FilterCase {
    int32_t filter;
    int32_t kind;
};

TEST(LeaderboardQueryRequest, PassesTheKindOfEachFilterAndARankOfAtLeastOne)
{
    RecordingLeaderboardPort port;
    OnlineLeaderboardRecord record;
    CLeaderboardQuery query;
    query.SetBoard(&record);
    const int user = 0;
    const FilterCase cases[] = {{0, 1}, {2, 3}, {1, 2}, {3, 2}, {-1, 2}};
    for (const FilterCase& c : cases)
        query.Request(&user, 7, c.filter, 0);
    ASSERT_EQ(port.asked.size(), 5u);
    for (size_t i = 0; i < port.asked.size(); ++i) {
        EXPECT_EQ(port.asked[i].kind, cases[i].kind) << "filter " << cases[i].filter;
        EXPECT_EQ(port.asked[i].board, 7);
        EXPECT_EQ(port.asked[i].firstRank, 1);
        EXPECT_EQ(port.asked[i].user, &user);
    }
    query.Request(nullptr, 2, 1, 41);
    EXPECT_EQ(port.asked.back().firstRank, 41);
    EXPECT_EQ(port.asked.back().user, nullptr);
}

TEST(LeaderboardQueryRequest, WithoutARecordNothingIsAskedAndTheStatusIsNone)
{
    RecordingLeaderboardPort port;
    CLeaderboardQuery query;
    query.Request(nullptr, 1, 0, 1);
    EXPECT_TRUE(port.asked.empty());
    EXPECT_EQ(query.GetStatus(), kLeaderboardNone);
    EXPECT_EQ(query.GetResults(), nullptr);
}

TEST(LeaderboardQueryStatus, AYoungRequestReadsAsStartingThenTheRecordSpeaks)
{
    RecordingLeaderboardPort port;
    OnlineLeaderboardRecord record;
    record.state = kLeaderboardRowsReady;
    CLeaderboardQuery query;
    query.SetBoard(&record);
    // Never asked: the record's state, nothing starting.
    EXPECT_EQ(query.GetStatus(), kLeaderboardRowsReady);
    query.Request(nullptr, 1, 1, 1);
    query.Timer().startTick = bGetTicks();
    EXPECT_EQ(query.GetStatus(), kLeaderboardStarting);
    EXPECT_EQ(query.GetResults(), nullptr);
    AgeRequest(query);
    EXPECT_EQ(query.GetStatus(), kLeaderboardRowsReady);
    EXPECT_EQ(query.GetResults(), &record);
    record.state = kLeaderboardNoRows;
    EXPECT_EQ(query.GetStatus(), kLeaderboardNoRows);
    EXPECT_EQ(query.GetResults(), nullptr);
}

TEST(LeaderboardQueryCancel, ReachesTheOnlineLayer)
{
    RecordingLeaderboardPort port;
    CLeaderboardQuery query;
    query.Cancel();
    EXPECT_EQ(port.cancels, 1);
}

// A published table of the viewer as the state block holds it.
struct PublishedTable {
    OnlineLeaderboardEntry entries[3] = {};
    uint64_t ids[3] = {};
    OnlineLeaderboardTable table{3, entries, ids};
    PublishedTable()
    {
        const char* names[3] = {"Ann", "Ben", nullptr};
        for (int i = 0; i < 3; ++i) {
            if (names[i] != nullptr)
                std::strcpy(entries[i].name, names[i]);
            else
                std::memset(entries[i].name, 'z', sizeof entries[i].name - 1);
            entries[i].rank = 11 + i;
            entries[i].score = 900 - i;
        }
    }
};

struct FollowCase {
    const char* name;
    int32_t displayState;
    int32_t recordState;
};

// Once asked, the record follows the block's published result: its state, rows (the name cut to
// its 32-byte field), counts and the local user's place.
TEST(LeaderboardQueryFollow, TheRecordTakesThePublishedTableAsResultRows)
{
    RecordingLeaderboardPort port;
    OnlineStateBlock block{};
    ASSERT_EQ(OnlineStateBlock_Attach(&block), 1);
    PublishedTable published;
    block.leaderboardTable = &published.table;
    block.leaderboardEntryCount = 3;
    block.leaderboardTotal = 40;
    block.leaderboardFirstRank = 11;
    block.leaderboardOwnRank = 12;
    block.leaderboardOwnIndex = 1;
    block.leaderboardRowsPerPage = 3;
    OnlineLeaderboardRecord record;
    CLeaderboardQuery query;
    query.SetBoard(&record);
    block.leaderboardDisplayState = 3;
    EXPECT_EQ(query.GetStatus(), kLeaderboardNone) << "never asked: the record is left alone";
    query.Request(nullptr, 1, 2, 1);
    AgeRequest(query);
    const FollowCase cases[] = {{"none", 0, kLeaderboardNone},     {"idle", 1, kLeaderboardNone},
                                {"loading", 2, kLeaderboardStarting}, {"unavailable", 4, kLeaderboardNoRows},
                                {"ready", 3, kLeaderboardRowsReady}};
    for (const FollowCase& c : cases) {
        block.leaderboardDisplayState = c.displayState;
        EXPECT_EQ(query.GetStatus(), c.recordState) << c.name;
    }
    const OnlineLeaderboardRecord* results = query.GetResults();
    ASSERT_EQ(results, &record);
    EXPECT_EQ(record.pageRows, 3);
    EXPECT_EQ(record.countValue, 40);
    EXPECT_EQ(record.firstRank, 11);
    EXPECT_EQ(record.userPlace, 1);
    EXPECT_EQ(record.localUserRank, 12);
    int32_t rank = 0;
    int32_t score = 0;
    std::memcpy(&rank, record.rows + 2 * kOnlineResultRowBytes + kOnlineResultRankAt, 4);
    std::memcpy(&score, record.rows + 2 * kOnlineResultRowBytes + kOnlineResultScoreAt, 4);
    EXPECT_EQ(rank, 13);
    EXPECT_EQ(score, 898);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.rows), kOnlineResultNameBytes),
              std::string("Ann") + std::string(kOnlineResultNameBytes - 3, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.rows + 2 * kOnlineResultRowBytes), kOnlineResultNameBytes),
              std::string(kOnlineResultNameBytes, 'z'));
    block.leaderboardOwnRank = 0;
    query.GetStatus();
    EXPECT_EQ(record.userPlace, -1) << "no own entry";
    block.leaderboardTable = nullptr;
    EXPECT_EQ(query.GetStatus(), kLeaderboardNoRows);
    EXPECT_EQ(record.rows, nullptr);
    OnlineStateBlock_Detach();
}

struct EmptyAnswerCase {
    const char* name;
    int32_t published;
    uint32_t messageId;
    int32_t recordState;
};

// An answer without entries leaves no table and the display idle: once the viewer has published
// it and chosen its message, the record reads as finished without rows, so a display waiting for
// rows stops waiting; an idle block that has published nothing, or whose message is not chosen
// yet, still reads as none.
TEST(LeaderboardQueryFollow, AnEmptyAnswerWithItsMessageFinishesWithoutRows)
{
    RecordingLeaderboardPort port;
    OnlineStateBlock block{};
    ASSERT_EQ(OnlineStateBlock_Attach(&block), 1);
    OnlineLeaderboardRecord record;
    CLeaderboardQuery query;
    query.SetBoard(&record);
    query.Request(nullptr, 0, 2, 1);
    AgeRequest(query);
    const EmptyAnswerCase cases[] = {{"nothing published yet", 0, 0, kLeaderboardNone},
                                     {"published, message not chosen yet", 1, 0, kLeaderboardNone},
                                     {"no own entry", 1, 0x30EF9C34u, kLeaderboardNoRows},
                                     {"no friends' entries", 1, 0x65D47752u, kLeaderboardNoRows},
                                     {"an empty page", 1, 0x61156AE5u, kLeaderboardNoRows}};
    for (const EmptyAnswerCase& c : cases) {
        block.leaderboardDisplayState = kLeaderboardDisplayIdle;
        block.leaderboardPublished = c.published;
        block.leaderboardMessageId = c.messageId;
        EXPECT_EQ(query.GetStatus(), c.recordState) << c.name;
        EXPECT_EQ(query.GetResults(), nullptr) << c.name;
        EXPECT_EQ(record.pageRows, 0) << c.name;
    }
    OnlineStateBlock_Detach();
}

} // namespace
