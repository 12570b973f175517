#pragma once
// A recording table of the game's calls into later subsystems, installed for its lifetime:
// every call is logged in order as text, the boards and statistics callbacks are kept, and the
// online layer's answers are the test's.

#include "game/startup/achievement_table.h"
#include "game/startup/game_calls_stand_in.h"

#include <string>
#include <vector>

namespace test_support {

class GameCallsRecorder : public GameCalls {
public:
    GameCallsRecorder();
    ~GameCallsRecorder() override;
    GameCallsRecorder(const GameCallsRecorder&) = delete;
    GameCallsRecorder& operator=(const GameCallsRecorder&) = delete;

    void RegisterSaveData(uint32_t size, uint32_t version) override;
    void RegisterStatsCallbacks(const StatsCallbacks& callbacks) override;
    void RegisterLeaderboard(uint32_t count, uint32_t key, uint32_t columnCount, const void* columns) override;
    void SetFrameworkOptionWord(uint16_t word) override;
    void SetButtonBarEnabled(int32_t enabled) override;
    bool OnlineAchievements_Init(const AchievementTableEntry* table, uint32_t count) override;
    uint32_t OnlineLeaderboards_MemorySize(uint32_t boardCount) override;
    bool OnlineMode_RegisterLeaderboards(uint32_t count, const LeaderboardRegistration* entries) override;

    // Calls whose text starts with the prefix.
    int Count(const std::string& prefix) const;
    // Index of the first call starting with the prefix, or -1.
    int IndexOf(const std::string& prefix) const;

    // "RegisterSaveData(34528,12)", "RegisterLeaderboard(82,0x...,0)", ... in call order.
    std::vector<std::string> calls;
    // The board keys in registration order.
    std::vector<uint32_t> boardKeys;
    StatsCallbacks stats{};
    // What the online layer received.
    std::vector<AchievementTableEntry> achievements;
    std::vector<std::string> onlineBoardNames;
    std::vector<uint32_t> onlineBoardFlags;
    // The online layer's answers: each registration attempt takes the next answer, then
    // `acceptBoards`.
    bool acceptAchievements = true;
    std::vector<bool> boardAnswers;
    bool acceptBoards = true;

private:
    GameCalls* previous_;
};

} // namespace test_support
