#pragma once
// Writing a page of leaderboard results into the rows of a leaderboard display: each row's
// name, rank and score overlays get their text, unless the game's text hook formats a field
// itself.

#include <cstddef>
#include <cstdint>

#include "maths/array.h"

class CQBehaviour;

// A result row of the online layer, read field by field: the player's name text (8-bit, not
// always terminated within its field), then a 32-bit rank and a 32-bit score.
constexpr size_t kLeaderboardNameBytes = 32;
constexpr size_t kLeaderboardRankAt = 32;
constexpr size_t kLeaderboardScoreAt = 36;
constexpr size_t kLeaderboardRowBytes = 40;

// The online layer's page of results: nothing is read unless all three are set.
struct LeaderboardResultPage {
    uint32_t ready;
    uint32_t rowCount;
    const uint8_t* rows;  // rowCount rows of kLeaderboardRowBytes
};

struct OnlineLeaderboardRecord;

// The page of a leaderboard query's record (engine/online/state/leaderboard_query.h), which
// holds the online layer's published table as result rows: ready once its rows are there.
LeaderboardResultPage LeaderboardPageOf(const OnlineLeaderboardRecord* record);

// A row of the display: whether it shows a result, and its overlays (any may be missing).
struct LeaderboardDisplayRow {
    int32_t used = 0;
    CQBehaviour* rank = nullptr;
    CQBehaviour* name = nullptr;
    CQArray<CQBehaviour*> scores;
};

constexpr int32_t kLeaderboardFieldText = 0;   // the name or the rank
constexpr int32_t kLeaderboardFieldScore = 1;
struct LeaderboardField {
    int32_t kind;
    uint64_t score;  // the row's score in the low word; only for a score
};

// The game's text hook: non-zero when it set the overlay's text itself. The designer value is
// the column kind of the overlay's entry data (0 without).
using LeaderboardTextHook = int32_t (*)(CQBehaviour* overlay, uint32_t context, uint32_t designerValue,
                                        const uint16_t* nameText, int32_t rank, const LeaderboardField* field);

// 16-bit text room for a name (its field's bytes and a terminator) and for a number.
constexpr size_t kLeaderboardTextSize = kLeaderboardNameBytes + 1;

// Fills display rows 0 to n - 1 from result rows firstRow to firstRow + n - 1, n the smaller
// of the display's rows and the results from firstRow on; rows from n on are left as they are.
// Nothing for a missing page, a page without its words, or a first row past the results.
// Answers n.
uint32_t FillLeaderboardRows(uint32_t context, LeaderboardDisplayRow* rows, uint32_t rowCount, uint32_t firstRow,
                             const LeaderboardResultPage* page, LeaderboardTextHook hook);

// The page row of the local user (0 for the first), for the friends list: the local user's place
// in the page as the online layer gives it (1 for the first row) when it lies within the page,
// else the first row whose name is the local user's, compared within the name field; -1 when
// neither finds one. By name alone two players of the same name would both be taken for the
// local user.
int32_t FindLocalLeaderboardRow(const LeaderboardResultPage* page, uint32_t localPlace, const char* localName);
