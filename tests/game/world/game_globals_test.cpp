// The game's globals: the player-slot tables checked by player index, the menu pages' shared
// values and the world name the GameLevel mode loads.

#include "game/world/game_globals.h"

#include "framework/modes/framework_modes.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;

// Each test starts from the tables as a fresh program has them and leaves them so.
class GameGlobals : public testing::Test {
protected:
    GameGlobals() { Reset(); }
    ~GameGlobals() override { Reset(); }
    static void Reset()
    {
        ResetGameSetup();
        ResetGameMenuGlobals();
        SetNextWorldName(nullptr);
        GameType = kGameTypeNone;
        CurrentSoloLevel = kNoSoloLevel;
        StartedFromLevelSelection = false;
        ModeInfoPending = 0;
        PendingModeInfo = kNoModeInfo;
        FrontEndEntryPage = 0;
    }
};

TEST_F(GameGlobals, AFreshGameHasNoLevelNoUsersAndNoModeInformation)
{
    EXPECT_EQ(CurrentLevelIndex(), -1);
    EXPECT_EQ(PendingModeInfo, 16);
    EXPECT_EQ(GameMenu.cursorOffset[0], -60.0f);
    EXPECT_EQ(GameMenu.cursorOffset[1], 67.0f);
    for (int32_t player = 0; player < 4; ++player) {
        EXPECT_EQ(LocalUserSlotOf(player), -1);
        EXPECT_EQ(SoloUserOf(player), -1);
        EXPECT_EQ(GameSetup.computerPlayer[player], -1);
        EXPECT_FALSE(IsComputerPlayer(player));
        EXPECT_FALSE(IsPlayerSlotUsed(player));
    }
}

// The level being played is the one global both names read.
TEST_F(GameGlobals, CurrentLevelIndexIsTheSoloLevel)
{
    CurrentSoloLevel = 12;
    EXPECT_EQ(CurrentLevelIndex(), 12);
}

// A solo start and a multiplayer start leave the game kind, the solo flag and the level in
// agreement; a kind that is no multiplayer kind changes nothing.
TEST_F(GameGlobals, GameStartsKeepTheKindTheSoloFlagAndTheLevelInAgreement)
{
    StartSoloGame(7);
    EXPECT_EQ(GameType, 1);
    EXPECT_TRUE(StartedFromLevelSelection);
    EXPECT_EQ(CurrentLevelIndex(), 7);
    ASSERT_TRUE(StartMultiplayerGame(3));
    EXPECT_EQ(GameType, 3);
    EXPECT_FALSE(StartedFromLevelSelection);
    EXPECT_EQ(CurrentLevelIndex(), -1);
    StartSoloGame(2);
    MessageCapture messages;
    for (int32_t kind : {0, 1, 4}) {
        EXPECT_FALSE(StartMultiplayerGame(kind)) << kind;
    }
    EXPECT_EQ(messages.CountStartingWith("StartMultiplayerGame:"), 3);
    EXPECT_EQ(GameType, 1);
    EXPECT_TRUE(StartedFromLevelSelection);
    EXPECT_EQ(CurrentLevelIndex(), 2);
    ASSERT_TRUE(StartMultiplayerGame(2));
    EXPECT_EQ(GameType, 2);
}

// A slot takes part when a local user or a computer plays it; the computer table holds 1 or -1.
TEST_F(GameGlobals, SlotsAreUsedByAUserOrAComputer)
{
    ASSERT_TRUE(SetLocalUserSlot(0, 2));
    ASSERT_TRUE(SetComputerPlayer(3, true));
    EXPECT_TRUE(IsPlayerSlotUsed(0));
    EXPECT_FALSE(IsPlayerSlotUsed(1));
    EXPECT_TRUE(IsPlayerSlotUsed(3));
    EXPECT_EQ(GameSetup.computerPlayer[3], 1);
    ASSERT_TRUE(SetComputerPlayer(3, false));
    EXPECT_EQ(GameSetup.computerPlayer[3], -1);
    EXPECT_FALSE(IsPlayerSlotUsed(3));
    ASSERT_TRUE(SetPlayerLook(1, 3, 2));
    EXPECT_EQ(GameSetup.lookVariant[1], 3);
    EXPECT_EQ(GameSetup.lookGroup[1], 2);
}

// Outside 0-3 a write changes nothing and a read answers the empty value, each with one
// message under the function's name.
TEST_F(GameGlobals, PlayerIndexOutsideTheFourSlotsIsRefused)
{
    GameSetupTables before;
    std::memcpy(&before, &GameSetup, sizeof before);
    MessageCapture messages;
    for (int32_t player : {-1, 4}) {
        EXPECT_FALSE(SetLocalUserSlot(player, 1));
        EXPECT_FALSE(SetComputerPlayer(player, true));
        EXPECT_FALSE(SetSoloUser(player, 1));
        EXPECT_FALSE(SetPlayerLook(player, 1, 1));
        EXPECT_EQ(LocalUserSlotOf(player), -1);
        EXPECT_EQ(SoloUserOf(player), -1);
        EXPECT_FALSE(IsComputerPlayer(player));
        EXPECT_FALSE(IsPlayerSlotUsed(player));
    }
    EXPECT_EQ(std::memcmp(&before, &GameSetup, sizeof before), 0);
    for (const char* name : {"SetLocalUserSlot:", "SetComputerPlayer:", "SetSoloUser:", "SetPlayerLook:",
                             "LocalUserSlotOf:", "SoloUserOf:", "IsComputerPlayer:", "IsPlayerSlotUsed:"}) {
        EXPECT_EQ(messages.CountStartingWith(name), 2) << name;
    }
}

// The level selection copies at most 63 characters into the name; the GameLevel mode reads
// the game's buffer once the program registers it.
TEST_F(GameGlobals, NextWorldNameKeepsSixtyThreeCharactersForTheGameLevel)
{
    const std::string longName = "w_" + std::string(80, 'q');
    SetNextWorldName(longName.c_str());
    EXPECT_EQ(std::string(NextWorldName), longName.substr(0, 63));
    SetSelectedLevelWorldBuffer(NextWorldName);
    SetNextWorldName("w_Arena3");
    EXPECT_STREQ(GetSelectedLevelWorldName(), "w_Arena3");
    SetNextWorldName(nullptr);
    EXPECT_STREQ(GetSelectedLevelWorldName(), "");
    SetSelectedLevelWorldBuffer(nullptr);
}

// The local-user slot table rebuilt from the local users: each entry the sign-in state of a
// local user's profile (-1 no profile, -2 an online user in the list), and the slots expected.
struct SlotCase {
    const char* name;
    std::vector<int32_t> users;
    std::vector<int32_t> slots;
};

void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.name;
}

class LocalUserSlots : public GameGlobals, public testing::WithParamInterface<SlotCase> {};

TEST_P(LocalUserSlots, AreTheSignedInLocalUsersInTheirOrder)
{
    test_support::EnsureMemorySystem();
    const SlotCase& c = GetParam();
    std::vector<korvex::framework::user::CUserLocal> locals(c.users.size());
    std::vector<korvex::framework::user::CUserOnline> onlines(c.users.size());
    std::vector<UserProfile> profiles(c.users.size());
    CQArray<CUser*> list;
    for (size_t i = 0; i < c.users.size(); ++i) {
        if (c.users[i] == -2) {
            list.PushBack(&onlines[i]);
            continue;
        }
        if (c.users[i] >= 0) {
            profiles[i].signInState = c.users[i];
            locals[i].profile = &profiles[i];
        }
        list.PushBack(&locals[i]);
    }
    // What an earlier game left is replaced whole.
    for (int32_t player = 0; player < kSetupPlayerCount; ++player)
        SetLocalUserSlot(player, 3 - player);
    RefreshLocalUserSlots(&list);
    for (int32_t player = 0; player < kSetupPlayerCount; ++player)
        EXPECT_EQ(LocalUserSlotOf(player), c.slots[size_t(player)]) << "player " << player;
}

INSTANTIATE_TEST_SUITE_P(
    GameGlobals, LocalUserSlots,
    testing::Values(SlotCase{"NoneSignedIn", {0, 0, 0, 0}, {-1, -1, -1, -1}},
                    SlotCase{"SecondAndFourth", {0, 1, 0, 2}, {1, 3, -1, -1}},
                    SlotCase{"AllFour", {1, 2, 1, 1}, {0, 1, 2, 3}},
                    SlotCase{"WithoutProfileOrOnline", {-1, 1, -2, 1}, {1, 3, -1, -1}},
                    SlotCase{"NoUsers", {}, {-1, -1, -1, -1}}),
    test_support::CaseNameFrom(&SlotCase::name));

TEST_F(GameGlobals, WithoutAUserSystemEveryLocalUserSlotIsEmpty)
{
    SetLocalUserSlot(0, 2);
    RefreshLocalUserSlots();
    for (int32_t player = 0; player < kSetupPlayerCount; ++player)
        EXPECT_EQ(LocalUserSlotOf(player), -1);
    SetLocalUserSlot(1, 0);
    RefreshLocalUserSlots(nullptr);
    EXPECT_EQ(LocalUserSlotOf(1), -1);
}

} // namespace
