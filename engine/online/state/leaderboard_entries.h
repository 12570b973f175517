#pragma once
// The leaderboard viewer's published table as the front end reads it from the online state
// block: the header, its display entries and their players' 64-bit platform ids, allocated
// together per answer.

#include <cstdint>

constexpr int kOnlineLeaderboardNameSize = 64;
// Entries of one answer.
constexpr int kOnlineLeaderboardMaxEntries = 150;

struct OnlineLeaderboardEntry {
    char name[kOnlineLeaderboardNameSize];        // at most 63 characters and a terminator
    uint16_t wideName[kOnlineLeaderboardNameSize];  // the same, widened byte by byte
    int32_t rank;
    int32_t score;
    // Null as the viewer fills it; one that is set belongs to the entry (an array of bytes) and
    // goes with the table.
    uint8_t* extraData;
};

struct OnlineLeaderboardTable {
    int32_t count;
    OnlineLeaderboardEntry* entries;
    uint64_t* platformIds;
};

static_assert(sizeof(OnlineLeaderboardEntry) == 200 + sizeof(void*));
static_assert(sizeof(OnlineLeaderboardTable) == 3 * sizeof(void*));

// Display states of the state block's leaderboard fields.
constexpr int32_t kLeaderboardDisplayNone = 0;
constexpr int32_t kLeaderboardDisplayIdle = 1;
constexpr int32_t kLeaderboardDisplayLoading = 2;
constexpr int32_t kLeaderboardDisplayReady = 3;
constexpr int32_t kLeaderboardDisplayUnavailable = 4;
