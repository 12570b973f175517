#include "support/game_calls_recorder.h"

#include <cstdio>

namespace test_support {

namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", unsigned(value));
    return text;
}

} // namespace

GameCallsRecorder::GameCallsRecorder() : previous_(SetGameCalls(this)) {}

GameCallsRecorder::~GameCallsRecorder()
{
    SetGameCalls(previous_);
}

void GameCallsRecorder::RegisterSaveData(uint32_t size, uint32_t version)
{
    calls.push_back("RegisterSaveData(" + std::to_string(size) + "," + std::to_string(version) + ")");
}

void GameCallsRecorder::RegisterStatsCallbacks(const StatsCallbacks& callbacks)
{
    calls.push_back("RegisterStatsCallbacks");
    stats = callbacks;
}

void GameCallsRecorder::RegisterLeaderboard(uint32_t count, uint32_t key, uint32_t columnCount, const void* columns)
{
    calls.push_back("RegisterLeaderboard(" + std::to_string(count) + "," + Hex(key) + "," + std::to_string(columnCount) +
                    (columns != nullptr ? ",columns)" : ")"));
    boardKeys.push_back(key);
}

void GameCallsRecorder::SetFrameworkOptionWord(uint16_t word)
{
    calls.push_back("SetFrameworkOptionWord(" + std::to_string(word) + ")");
}

void GameCallsRecorder::SetButtonBarEnabled(int32_t enabled)
{
    calls.push_back("SetButtonBarEnabled(" + std::to_string(enabled) + ")");
}

bool GameCallsRecorder::OnlineAchievements_Init(const AchievementTableEntry* table, uint32_t count)
{
    calls.push_back("OnlineAchievements_Init(" + std::to_string(count) + ")");
    achievements.assign(table, table + count);
    return acceptAchievements;
}

uint32_t GameCallsRecorder::OnlineLeaderboards_MemorySize(uint32_t boardCount)
{
    calls.push_back("OnlineLeaderboards_MemorySize(" + std::to_string(boardCount) + ")");
    return boardCount * 64;
}

bool GameCallsRecorder::OnlineMode_RegisterLeaderboards(uint32_t count, const LeaderboardRegistration* entries)
{
    calls.push_back("OnlineMode_RegisterLeaderboards(" + std::to_string(count) + ")");
    onlineBoardNames.clear();
    onlineBoardFlags.clear();
    for (uint32_t i = 0; i < count; ++i) {
        onlineBoardNames.push_back(entries[i].name != nullptr ? entries[i].name : "");
        onlineBoardFlags.push_back(entries[i].flags);
    }
    if (boardAnswers.empty())
        return acceptBoards;
    const bool answer = boardAnswers.front();
    boardAnswers.erase(boardAnswers.begin());
    return answer;
}

int GameCallsRecorder::Count(const std::string& prefix) const
{
    int count = 0;
    for (const std::string& call : calls)
        count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

int GameCallsRecorder::IndexOf(const std::string& prefix) const
{
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind(prefix, 0) == 0)
            return int(i);
    }
    return -1;
}

} // namespace test_support
