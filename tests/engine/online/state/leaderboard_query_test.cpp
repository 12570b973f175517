// The leaderboard query: requests pass the kind of their filter and a first rank of at least 1
// to the online layer's port; the status reads 1 without a record, 2 while a request is younger
// than 0.2 s and the record's state after; results only with rows ready; cancelling reaches the
// port.

#include "engine/online/state/leaderboard_query.h"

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

} // namespace
