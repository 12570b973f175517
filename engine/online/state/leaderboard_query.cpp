#include "engine/online/state/leaderboard_query.h"

#include <algorithm>
#include <cstring>

#include "engine/online/state/leaderboard_entries.h"
#include "engine/online/state/online_state.h"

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
    asked_ = true;
    GetOnlineLeaderboardPort().RequestRows(user, board, RequestKind(filter), firstRank < 1 ? 1 : firstRank);
}

void CLeaderboardQuery::Follow() const
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (record_ == nullptr || block == nullptr || !asked_)
        return;
    OnlineLeaderboardRecord& r = *record_;
    switch (block->leaderboardDisplayState) {
    case kLeaderboardDisplayLoading: r.state = kLeaderboardStarting; break;
    case kLeaderboardDisplayReady: r.state = kLeaderboardRowsReady; break;
    case kLeaderboardDisplayUnavailable: r.state = kLeaderboardNoRows; break;
    case kLeaderboardDisplayIdle:
        // An answer without entries publishes no table and leaves the display idle; its message
        // (no own entry, no friends, an empty page) says it is done, and the front end must see
        // it finished rather than wait for rows forever.
        r.state = block->leaderboardPublished == 1 && block->leaderboardMessageId != 0 ? kLeaderboardNoRows
                                                                                        : kLeaderboardNone;
        break;
    default: r.state = kLeaderboardNone; break;
    }
    const OnlineLeaderboardTable* table = block->leaderboardTable;
    const int32_t rows = table != nullptr && table->entries != nullptr
                             ? std::clamp(std::min(table->count, block->leaderboardEntryCount), 0, kOnlineResultMaxRows)
                             : 0;
    for (int32_t i = 0; i < rows; ++i) {
        const OnlineLeaderboardEntry& e = table->entries[i];
        uint8_t* row = rows_ + size_t(i) * kOnlineResultRowBytes;
        std::memset(row, 0, kOnlineResultRowBytes);
        std::memcpy(row, e.name, strnlen(e.name, kOnlineResultNameBytes));
        std::memcpy(row + kOnlineResultRankAt, &e.rank, sizeof e.rank);
        std::memcpy(row + kOnlineResultScoreAt, &e.score, sizeof e.score);
    }
    if (r.state == kLeaderboardRowsReady && rows == 0)
        r.state = kLeaderboardNoRows;
    r.titleStringId = block->leaderboardMessageId;
    r.countValue = block->leaderboardTotal;
    r.totalRows = block->leaderboardTotal;
    r.pageRows = rows;
    r.firstRank = block->leaderboardFirstRank > 0 ? block->leaderboardFirstRank : 1;
    r.localUserRank = block->leaderboardOwnRank;
    r.secondState = block->leaderboardOwnRank != 0 ? 1 : 0;
    r.userPlace = block->leaderboardOwnRank != 0 && block->leaderboardOwnIndex < rows ? block->leaderboardOwnIndex : -1;
    r.pageSize = block->leaderboardRowsPerPage;
    r.rows = rows > 0 ? rows_ : nullptr;
}

int32_t CLeaderboardQuery::GetStatus() const
{
    if (record_ == nullptr)
        return kLeaderboardNone;
    Follow();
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
    asked_ = false;
    GetOnlineLeaderboardPort().CancelRequest();
}
