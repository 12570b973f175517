#include "game/startup/game_calls_stand_in.h"

#include <vector>

#include "engine/online/achievements/online_achievements.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/replication/net_replicator.h"
#include "game/startup/achievement_table.h"

#include "engine/core/port_slot.h"
#include "framework/base/framework_settings.h"
#include "framework/users/leaderboards.h"

namespace {

constinit StandInSlot<GameCalls> g_calls;

} // namespace

void GameCalls::RegisterSaveData(uint32_t size, uint32_t version)
{
    FrameworkSaveData() = FrameworkSaveDataRegistration{size, version};
}

void GameCalls::RegisterStatsCallbacks(const StatsCallbacks& callbacks)
{
    FrameworkStatsHooks() = callbacks;
}

void GameCalls::RegisterLeaderboard(uint32_t count, uint32_t key, uint32_t columnCount, const void* columns)
{
    ::RegisterLeaderboard(count, key, columnCount, static_cast<const LeaderboardColumn*>(columns));
}

void GameCalls::SetFrameworkOptionWord(uint16_t word)
{
    FrameworkOptionWord() = word;
}


void GameCalls::SetButtonBarEnabled(int32_t enabled)
{
    ButtonBarEnabled() = enabled != 0 ? 1 : 0;
}

bool GameCalls::OnlineAchievements_Init(const AchievementTableEntry* table, uint32_t count)
{
    if (table == nullptr && count > 0)
        return false;
    // The online layer keeps the entries' names, which are the game's own constant texts.
    std::vector<OnlineAchievementSpec> specs(count);
    for (uint32_t i = 0; i < count; ++i)
        specs[i] = OnlineAchievementSpec{table[i].id, table[i].reserved, table[i].name};
    return ::OnlineAchievements_Init(specs.data(), count);
}

uint32_t GameCalls::OnlineLeaderboards_MemorySize(uint32_t boardCount)
{
    return ::OnlineLeaderboards_MemorySize(boardCount);
}

bool GameCalls::OnlineMode_RegisterLeaderboards(uint32_t count, const LeaderboardRegistration* entries)
{
    if (entries == nullptr && count > 0)
        return false;
    // The online layer keeps the entries it was handed: they live as long as the program.
    static std::vector<OnlineLeaderboardSpec> specs;
    specs.assign(count, OnlineLeaderboardSpec{});
    for (uint32_t i = 0; i < count; ++i)
        specs[i] = OnlineLeaderboardSpec{entries[i].name, entries[i].flags};
    return OnlineLeaderboards_Register(count, specs.data());
}

int32_t GameCalls::OnlineGame_StartState()
{
    const NetReplicator* replicator = NetGetReplicator();
    if (replicator == nullptr || replicator->mode == kNetReplicatorIdle)
        return 0;
    return replicator->started && NetReplicatorAllReady() ? 2 : 1;
}

int32_t GameCalls::OnlineMode_RequestEndGame(int32_t flag)
{
    return ::OnlineMode_RequestEndGame(flag);
}

GameCalls& GetGameCalls()
{
    return g_calls.Get();
}

GameCalls* SetGameCalls(GameCalls* calls)
{
    return g_calls.Set(calls);
}
