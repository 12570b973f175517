#include "game/startup/leaderboard_table.h"

#include "game/startup/game_calls_stand_in.h"
#include "game/world/level_list.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>

namespace {

constexpr char kGlobalBoardName[] = "Global";
constexpr char kSoloBoardFormat[] = "Board%02d";
// The boards have no score columns of their own.
constexpr uint32_t kBoardColumns = 0;
constexpr uint32_t kBoardOnlineFlags = 0;

struct BoardTables {
    GameLeaderboard boards[kGameLeaderboardCount];
    LeaderboardRegistration online[kGameLeaderboardCount];
};

const BoardTables& Boards()
{
    static const BoardTables tables = [] {
        BoardTables t{};
        for (int32_t i = 0; i < kGameLeaderboardCount; ++i) {
            GameLeaderboard& board = t.boards[i];
            if (i == kGlobalLeaderboard)
                snprintf(board.name, sizeof board.name, "%s", kGlobalBoardName);
            else
                snprintf(board.name, sizeof board.name, kSoloBoardFormat, int(i));
            board.key = HashName(board.name);
            t.online[i] = LeaderboardRegistration{board.name, kBoardOnlineFlags};
        }
        return t;
    }();
    return tables;
}

bool g_online = false;

void StatsInit()
{
    RegisterGameLeaderboardsOnline();
}

void StatsStep(const ModeStepMessage*)
{
    RegisterGameLeaderboardsOnline();
}

void StatsNothing() {}

} // namespace

const GameLeaderboard* GameLeaderboardTable()
{
    return Boards().boards;
}

const LeaderboardRegistration* GameLeaderboardRegistrations()
{
    return Boards().online;
}

uint32_t GameLeaderboardKey(int32_t board)
{
    if (board < 0 || board >= kGameLeaderboardCount) {
        bkMessage("GameLeaderboardKey: board %d is not one of the %d boards\n", int(board), int(kGameLeaderboardCount));
        return 0;
    }
    return Boards().boards[board].key;
}

int32_t LevelLeaderboard(const LevelList& levels, int32_t level)
{
    if (levels.Row(level) == nullptr)
        return kNoLeaderboard;
    const int32_t board = levels.BoardIndex(level);
    if (board < 0 || board >= kGameLeaderboardCount) {
        bkMessage("LevelLeaderboard: level %d names board %d, which is not one of the %d boards\n", int(level),
                  int(board), int(kGameLeaderboardCount));
        return kNoLeaderboard;
    }
    return board;
}

void RegisterGameLeaderboards()
{
    g_online = false;
    GameCalls& calls = GetGameCalls();
    for (int32_t i = 0; i < kGameLeaderboardCount; ++i)
        calls.RegisterLeaderboard(uint32_t(kGameLeaderboardCount), Boards().boards[i].key, kBoardColumns, nullptr);
}

bool RegisterGameLeaderboardsOnline()
{
    if (g_online)
        return true;
    GameCalls& calls = GetGameCalls();
    calls.OnlineLeaderboards_MemorySize(uint32_t(kGameLeaderboardCount));
    g_online = calls.OnlineMode_RegisterLeaderboards(uint32_t(kGameLeaderboardCount), Boards().online);
    return g_online;
}

bool GameLeaderboardsOnline()
{
    return g_online;
}

StatsCallbacks GameStatsCallbacks()
{
    return StatsCallbacks{StatsInit, StatsStep, StatsNothing, StatsNothing};
}
