#include "game/startup/achievement_table.h"

#include "framework/online/online_layer_stand_in.h"
#include "game/startup/game_calls_stand_in.h"

const char* const kGameAchievementNames[kGameAchievementCount] = {
    "SimplyWendral", "PremierPasDuChampion", "RevelationDuChampion", "LeChampionConfime",
    "LeFirmamentDuChampion", "DiamondHelmet", "GreedyWorker", "AllBronze",
    "AllGold", "Ninja", "Butcher", "Socializer",
};

namespace {

AchievementTableEntry g_table[kGameAchievementCount] = {};

} // namespace

const AchievementTableEntry* AchievementTable()
{
    return g_table;
}

bool RegisterAchievements()
{
    if (!AreAchievementsEnabled())
        return false;
    for (int32_t i = 0; i < kGameAchievementCount; ++i)
        g_table[i] = AchievementTableEntry{uint32_t(i), 0, kGameAchievementNames[i]};
    return GetGameCalls().OnlineAchievements_Init(g_table, uint32_t(kGameAchievementCount));
}

void ResetAchievementTable()
{
    for (AchievementTableEntry& entry : g_table)
        entry = AchievementTableEntry{};
}

void GameAchievementBootHook(const ModeStepMessage*)
{
    RegisterAchievements();
}

void GameAchievementReleaseHook(AchievementHandler*) {}
