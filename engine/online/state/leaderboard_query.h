#pragma once
// Reading rows of an online leaderboard: the online layer's leaderboard record (one request at
// a time, its state and the fetched page), the port through which its requests are made, and
// the query the menus and pages hold, which asks for rows and reports a request younger than
// 0.2 seconds as still starting. Once the query has asked and the online state block exists,
// the record follows the viewer's published table in the block (its rows are the query's own
// copy). Until the leaderboard viewer installs its port, the stand-in starts nothing and each
// of its calls says so once in the debug log.

#include "engine/core/port_slot.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

// A result row: the name's first 32 bytes (not always terminated), then rank and score.
constexpr int kOnlineResultRowBytes = 40;
constexpr int kOnlineResultNameBytes = 32;
constexpr int kOnlineResultRankAt = 32;
constexpr int kOnlineResultScoreAt = 36;
// Rows a query copies from the published table.
constexpr int kOnlineResultMaxRows = 150;

// States of the record, and the two the query adds before it.
constexpr int32_t kLeaderboardNone = 1;
constexpr int32_t kLeaderboardStarting = 2;
constexpr int32_t kLeaderboardRowsReady = 3;
constexpr int32_t kLeaderboardNoRows = 4;

// Request kinds: around the user (filter 0), the user's friends (filter 1 and any other than
// 0 and 2), the top of the board (filter 2).
constexpr int32_t kLeaderboardRequestAroundUser = 1;
constexpr int32_t kLeaderboardRequestFriends = 2;
constexpr int32_t kLeaderboardRequestTop = 3;

// The online layer's leaderboard record. Rows are 40-byte result rows (framework/online's
// leaderboard rows: name, rank, score), `pageRows` of them.
struct OnlineLeaderboardRecord {
    int32_t state = kLeaderboardNone;
    int32_t secondState = 0;     // 1 when the local user's row lies on the page
    uint32_t titleStringId = 0;  // the current board's title
    int32_t countValue = 0;      // shown by the count label
    int32_t totalRows = 0;
    int32_t pageRows = 0;
    int32_t firstRank = 1;  // 1-based
    int32_t userPlace = -1;  // the local user's row in the page; -1 when it is not there
    int32_t pageSize = 100;
    int32_t localUserRank = 0;  // 0 when absent
    const uint8_t* rows = nullptr;
};

class OnlineLeaderboardPort {
public:
    virtual ~OnlineLeaderboardPort() = default;
    // (user or none, board index, request kind 1 to 3, first rank of at least 1): 0 when the
    // layer is not ready or the kind lies outside 1..3, else the request starts.
    virtual int32_t RequestRows(const void* user, int32_t board, int32_t kind, int32_t firstRank);
    virtual void CancelRequest();

private:
    StandInNotice request_;
    StandInNotice cancel_;
};

OnlineLeaderboardPort& GetOnlineLeaderboardPort();
// Installs a port (null restores the stand-in); answers the previous one.
OnlineLeaderboardPort* SetOnlineLeaderboardPort(OnlineLeaderboardPort* port);

class CLeaderboardQuery {
public:
    static constexpr float kStartingSeconds = 0.2f;

    // The record the rows are read from (not owned; null: none).
    void SetBoard(OnlineLeaderboardRecord* record) { record_ = record; }
    OnlineLeaderboardRecord* Board() const { return record_; }
    // Nothing without a record; a null user asks as nobody in particular.
    void Request(const void* user, int32_t board, int32_t filter, int32_t firstRank);
    // 1 without a record, 2 while the request is younger than 0.2 s, else the record's state.
    int32_t GetStatus() const;
    // The record with its rows when the status is 3, else null.
    const OnlineLeaderboardRecord* GetResults() const;
    void Cancel();

    CStopwatch& Timer() { return timer_; }

    // Kind of request for a filter.
    static int32_t RequestKind(int32_t filter);

    // Copies the state block's published result into the record (nothing before a request of
    // this query or without a block).
    void Follow() const;

private:
    OnlineLeaderboardRecord* record_ = nullptr;
    CStopwatch timer_;
    bool asked_ = false;
    mutable uint8_t rows_[kOnlineResultMaxRows * kOnlineResultRowBytes] = {};
};
