#include "game/startup/game_calls_stand_in.h"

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

bool GameCalls::OnlineAchievements_Init(const AchievementTableEntry* /*table*/, uint32_t /*count*/)
{
    onlineAchievements_Init_.Tell("GameCalls::OnlineAchievements_Init", "the subsystem it calls", "nothing answered");
    return false;
}

uint32_t GameCalls::OnlineLeaderboards_MemorySize(uint32_t /*boardCount*/)
{
    onlineLeaderboards_MemorySize_.Tell("GameCalls::OnlineLeaderboards_MemorySize", "the subsystem it calls",
                                        "nothing answered");
    return 0;
}

bool GameCalls::OnlineMode_RegisterLeaderboards(uint32_t /*count*/, const LeaderboardRegistration* /*entries*/)
{
    onlineMode_RegisterLeaderboards_.Tell("GameCalls::OnlineMode_RegisterLeaderboards", "the subsystem it calls",
                                          "nothing answered");
    return false;
}

GameCalls& GetGameCalls()
{
    return g_calls.Get();
}

GameCalls* SetGameCalls(GameCalls* calls)
{
    return g_calls.Set(calls);
}
