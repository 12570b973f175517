#pragma once
// The game's 82 leaderboards by board index: index 3 is the "Global" board, the others the
// solo boards a level's description names (its board index). Start-up registers every board
// with the front end's board table in index order, and the statistics callbacks register
// them with the online layer.

#include <cstdint>

class LevelList;
class ModeStepMessage;
struct LeaderboardRegistration;
struct FrameworkStatsCallbacks;
using StatsCallbacks = FrameworkStatsCallbacks;

constexpr int32_t kGameLeaderboardCount = 82;
constexpr int32_t kGlobalLeaderboard = 3;
constexpr int32_t kNoLeaderboard = -1;
// "Board%02d" and "Global" with the terminator.
constexpr int32_t kLeaderboardNameSize = 8;

struct GameLeaderboard {
    char name[kLeaderboardNameSize];
    uint32_t key;  // the name's hash
};

// The table, built on first use.
const GameLeaderboard* GameLeaderboardTable();
// The online layer's entries {name, flags 0}, in index order.
const LeaderboardRegistration* GameLeaderboardRegistrations();
// The board's key, 0 (with a message) outside 0-81.
uint32_t GameLeaderboardKey(int32_t board);
// The solo board of the level in the list: its description's board index, or kNoLeaderboard
// (with a message) when the row cannot be read or names no board of the table.
int32_t LevelLeaderboard(const LevelList& levels, int32_t level);

// Every board with the front end, in index order, each with its key and no columns; forgets
// whether the online layer took them.
void RegisterGameLeaderboards();
// Asks the online layer how much memory the boards need, then registers them with the online
// mode; true once it took them (later calls do nothing more).
bool RegisterGameLeaderboardsOnline();
bool GameLeaderboardsOnline();

// The statistics callbacks: init registers the boards online, the step handler tries again
// until they are taken, the others do nothing.
StatsCallbacks GameStatsCallbacks();
