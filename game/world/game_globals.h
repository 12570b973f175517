#pragma once
// The game's globals: what kind of game runs, which solo level, who plays in each player
// slot, what the menu pages chose, and what the front end does on its next change.

#include "maths/array.h"

#include <cstdint>

class CUser;

// Game kinds.
constexpr int32_t kGameTypeNone = 0;
constexpr int32_t kGameTypeSolo = 1;
constexpr int32_t kGameTypeMulti = 2;
// The multiplayer kind of a map entry whose setting is 1.
constexpr int32_t kGameTypeMultiAlternate = 3;
// 1 while a solo level is played, 2 or 3 in a multiplayer game.
extern int32_t GameType;

// The solo level being played: its index in the level list, -1 when none.
constexpr int32_t kNoSoloLevel = -1;
extern int32_t CurrentSoloLevel;
inline int32_t CurrentLevelIndex()
{
    return CurrentSoloLevel;
}

// Set when the level selection starts a level; cleared by a multiplayer start.
extern bool StartedFromLevelSelection;

// The two ways a game starts, so that the solo flag and the game kind never disagree: the
// level selection starts a solo game of a level (kind 1, the flag set, the level current);
// the lobby starts a multiplayer game of kind 2 or 3 (the flag cleared, no solo level).
void StartSoloGame(int32_t levelIndex);
// False (with a message, nothing changed) for a kind other than 2 or 3.
bool StartMultiplayerGame(int32_t gameType);

// Per player index 0 to 3: the local user playing it, whether a computer plays it, the user
// of a solo game, and the look the character selection chose.
constexpr int32_t kSetupPlayerCount = 4;
constexpr int32_t kNoUser = -1;
constexpr int32_t kComputerPlayer = 1;
constexpr int32_t kNoComputerPlayer = -1;
struct GameSetupTables {
    int32_t localUserSlot[kSetupPlayerCount];
    int32_t computerPlayer[kSetupPlayerCount];
    int32_t soloUser[kSetupPlayerCount];
    int32_t lookVariant[kSetupPlayerCount];
    int32_t lookGroup[kSetupPlayerCount];
};
extern GameSetupTables GameSetup;
// Every slot empty: no user, no computer player, look 0.
void ResetGameSetup();

// Checked access by player index; outside 0-3 a read answers the empty value and a write
// changes nothing (each with a message).
int32_t LocalUserSlotOf(int32_t player);
bool SetLocalUserSlot(int32_t player, int32_t user);
bool IsComputerPlayer(int32_t player);
bool SetComputerPlayer(int32_t player, bool computer);
int32_t SoloUserOf(int32_t player);
bool SetSoloUser(int32_t player, int32_t user);
bool SetPlayerLook(int32_t player, int32_t variant, int32_t group);
// A slot takes part when a user or a computer plays it.
bool IsPlayerSlotUsed(int32_t player);
// Rebuilds the local-user slot table from the signed-in local users: player p gets the number
// (in the local-user list) of the p-th local user whose profile is signed in, the players
// after the last such user -1. Without a user system every slot is -1.
void RefreshLocalUserSlots();
// The same from the given local-user list (null: none).
void RefreshLocalUserSlots(const CQArray<CUser*>* localUsers);

// What the game's menu pages share.
struct GameMenuGlobals {
    int32_t characterSelection[kSetupPlayerCount] = {};
    int32_t skinSelection[kSetupPlayerCount] = {};
    int32_t slotInUse[kSetupPlayerCount] = {};
    int32_t multiModeKind = 0;
    int32_t objectiveValue = 0;
    // Set by the lobby when a match starts; the ranking page announces and clears it.
    int32_t pendingAnnouncement = 0;
    int32_t leadLocalUser = 0;
    // Where the character select page draws its cursor from the cell.
    float cursorOffset[2] = {-60.0f, 67.0f};
};
extern GameMenuGlobals GameMenu;
void ResetGameMenuGlobals();

// The world the front end's GameLevel mode loads next (63 characters and the terminator);
// the program registers it with the framework.
constexpr int32_t kNextWorldNameLength = 64;
extern char NextWorldName[kNextWorldNameLength];
// Copies at most 63 characters of the name, terminated; null empties it.
void SetNextWorldName(const char* name);

// The game-mode information the transition page shows once: pending flag and index (16 none).
constexpr int32_t kNoModeInfo = 16;
extern int32_t ModeInfoPending;
extern int32_t PendingModeInfo;

// The front-end page a return from the game opens (43 world selection, 54 level selection);
// 0: the front end's own first page.
extern int32_t FrontEndEntryPage;
// Sets that page and makes it the page the front end opens for the game's user when it is next
// shown (the flow's return page): the global alone is read by nothing on the way back.
void SetFrontEndEntryPage(int32_t page);
