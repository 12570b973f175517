#pragma once
// The game's twelve achievements as the online layer knows them: by index, the id the
// achievement-unlock message carries and the internal name. Registration fills the table
// when the online layer offers achievements and hands it over once.

#include <cstddef>
#include <cstdint>

class AchievementHandler;
class ModeStepMessage;

// {id, 0, name}; the name points at static text.
struct AchievementTableEntry {
    uint32_t id;
    uint32_t reserved;
    const char* name;
};

constexpr int32_t kGameAchievementCount = 12;
extern const char* const kGameAchievementNames[kGameAchievementCount];

// The table as last filled (zeros before).
const AchievementTableEntry* AchievementTable();
// With achievements offered: fills the table and hands it to the online layer; true when the
// online layer took it.
bool RegisterAchievements();
// Clears the table (tests).
void ResetAchievementTable();

// The framework's achievement hooks: the boot hook registers the achievements; the release
// hook has nothing to give back.
void GameAchievementBootHook(const ModeStepMessage* message);
void GameAchievementReleaseHook(AchievementHandler* handler);
