#include "engine/online/state/leaderboard_query.h"

namespace {

constexpr char kService[] = "the online leaderboard service";

constinit StandInSlot<OnlineLeaderboardPort> g_port;

} // namespace

int32_t OnlineLeaderboardPort::RequestRows(const void*, int32_t, int32_t, int32_t)
{
    request_.Tell("OnlineRequestLeaderboardRows", kService, "no rows are requested");
    return 0;
}

void OnlineLeaderboardPort::CancelRequest()
{
    cancel_.Tell("OnlineCancelLeaderboardRequest", kService, "nothing is cancelled");
}

OnlineLeaderboardPort& GetOnlineLeaderboardPort()
{
    return g_port.Get();
}

OnlineLeaderboardPort* SetOnlineLeaderboardPort(OnlineLeaderboardPort* port)
{
    return g_port.Set(port);
}

int32_t CLeaderboardQuery::RequestKind(int32_t filter)
{
    if (filter == 0)
        return kLeaderboardRequestAroundUser;
    return filter == 2 ? kLeaderboardRequestTop : kLeaderboardRequestFriends;
}

void CLeaderboardQuery::Request(const void* user, int32_t board, int32_t filter, int32_t firstRank)
{
    if (record_ == nullptr)
        return;
    timer_.Start(true);
    GetOnlineLeaderboardPort().RequestRows(user, board, RequestKind(filter), firstRank < 1 ? 1 : firstRank);
}

int32_t CLeaderboardQuery::GetStatus() const
{
    if (record_ == nullptr)
        return kLeaderboardNone;
    // A query that never asked has nothing starting.
    if (timer_.IsRunning() && timer_.GetElapsedSeconds() < kStartingSeconds)
        return kLeaderboardStarting;
    return record_->state;
}

const OnlineLeaderboardRecord* CLeaderboardQuery::GetResults() const
{
    return GetStatus() == kLeaderboardRowsReady ? record_ : nullptr;
}

void CLeaderboardQuery::Cancel()
{
    GetOnlineLeaderboardPort().CancelRequest();
}
