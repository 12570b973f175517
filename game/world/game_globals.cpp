#include "game/world/game_globals.h"

#include "framework/modes/flow_systems.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>

int32_t GameType = kGameTypeNone;
int32_t CurrentSoloLevel = kNoSoloLevel;
bool StartedFromLevelSelection = false;
GameSetupTables GameSetup = {
    {kNoUser, kNoUser, kNoUser, kNoUser},
    {kNoComputerPlayer, kNoComputerPlayer, kNoComputerPlayer, kNoComputerPlayer},
    {kNoUser, kNoUser, kNoUser, kNoUser},
    {},
    {},
};
GameMenuGlobals GameMenu;
char NextWorldName[kNextWorldNameLength] = {};
int32_t ModeInfoPending = 0;
int32_t PendingModeInfo = kNoModeInfo;
int32_t FrontEndEntryPage = 0;

void SetFrontEndEntryPage(int32_t page)
{
    FrontEndEntryPage = page;
    if (page > 0)
        FlowReturnPage() = page;
}

namespace {

bool CheckPlayer(const char* caller, int32_t player)
{
    if (player >= 0 && player < kSetupPlayerCount)
        return true;
    bkMessage("%s: player index %d is outside 0-3\n", caller, player);
    return false;
}

} // namespace

void StartSoloGame(int32_t levelIndex)
{
    GameType = kGameTypeSolo;
    StartedFromLevelSelection = true;
    CurrentSoloLevel = levelIndex;
}

bool StartMultiplayerGame(int32_t gameType)
{
    if (gameType != kGameTypeMulti && gameType != kGameTypeMultiAlternate) {
        bkMessage("StartMultiplayerGame: game kind %d is no multiplayer kind (2 or 3)\n", gameType);
        return false;
    }
    GameType = gameType;
    StartedFromLevelSelection = false;
    CurrentSoloLevel = kNoSoloLevel;
    return true;
}

void ResetGameSetup()
{
    for (int32_t i = 0; i < kSetupPlayerCount; ++i) {
        GameSetup.localUserSlot[i] = kNoUser;
        GameSetup.computerPlayer[i] = kNoComputerPlayer;
        GameSetup.soloUser[i] = kNoUser;
        GameSetup.lookVariant[i] = 0;
        GameSetup.lookGroup[i] = 0;
    }
}

int32_t LocalUserSlotOf(int32_t player)
{
    return CheckPlayer("LocalUserSlotOf", player) ? GameSetup.localUserSlot[player] : kNoUser;
}

bool SetLocalUserSlot(int32_t player, int32_t user)
{
    if (!CheckPlayer("SetLocalUserSlot", player))
        return false;
    GameSetup.localUserSlot[player] = user;
    return true;
}

void RefreshLocalUserSlots()
{
    RefreshLocalUserSlots(UserManager::GetLocalUsers(GetUserSystem()));
}

void RefreshLocalUserSlots(const CQArray<CUser*>* localUsers)
{
    int32_t player = 0;
    const uint32_t count = localUsers != nullptr ? localUsers->Count() : 0;
    for (uint32_t number = 0; number < count && player < kSetupPlayerCount; ++number) {
        const CUser* user = AsLocalUser((*localUsers)[number]);
        if (user != nullptr && user->profile != nullptr && user->profile->SignInState() != 0)
            GameSetup.localUserSlot[player++] = int32_t(number);
    }
    for (; player < kSetupPlayerCount; ++player)
        GameSetup.localUserSlot[player] = kNoUser;
}

bool IsComputerPlayer(int32_t player)
{
    return CheckPlayer("IsComputerPlayer", player) && GameSetup.computerPlayer[player] == kComputerPlayer;
}

bool SetComputerPlayer(int32_t player, bool computer)
{
    if (!CheckPlayer("SetComputerPlayer", player))
        return false;
    GameSetup.computerPlayer[player] = computer ? kComputerPlayer : kNoComputerPlayer;
    return true;
}

int32_t SoloUserOf(int32_t player)
{
    return CheckPlayer("SoloUserOf", player) ? GameSetup.soloUser[player] : kNoUser;
}

bool SetSoloUser(int32_t player, int32_t user)
{
    if (!CheckPlayer("SetSoloUser", player))
        return false;
    GameSetup.soloUser[player] = user;
    return true;
}

bool SetPlayerLook(int32_t player, int32_t variant, int32_t group)
{
    if (!CheckPlayer("SetPlayerLook", player))
        return false;
    GameSetup.lookVariant[player] = variant;
    GameSetup.lookGroup[player] = group;
    return true;
}

bool IsPlayerSlotUsed(int32_t player)
{
    if (!CheckPlayer("IsPlayerSlotUsed", player))
        return false;
    return GameSetup.localUserSlot[player] != kNoUser || GameSetup.computerPlayer[player] == kComputerPlayer;
}

void ResetGameMenuGlobals()
{
    GameMenu = GameMenuGlobals{};
}

void SetNextWorldName(const char* name)
{
    std::snprintf(NextWorldName, sizeof NextWorldName, "%s", name != nullptr ? name : "");
}
