// The game start on the player's arena of four players: the start record's player table by
// index, the count of players (the slots in use in a multiplayer game, one past the highest
// player index in a solo one, gaps in the indices included), the teams and each player's resources; the one "OnGameStart" of a
// level, posted once the world runs and the online game (when there is one) is ready; a player
// index outside 0-3 left out.

#include "game/modes/game_start.h"

#include "../player/player_arena.h"
#include "game/modes/game_mode_hooks.h"
#include "game/world/game_globals.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

// Every "OnGameStart" heard, as copies of its record.
std::vector<GameStartRecord> g_startsHeard;

class FourPlayerStart : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        g_startsHeard.clear();
        savedSetup_ = GameSetup;
        savedType_ = GameType;
        ResetGameSetup();
        SubscribeGameEvent("OnGameStart", &heard_, [](const char*, const char*, const void* data, void*) {
            if (data != nullptr)
                g_startsHeard.push_back(*static_cast<const GameStartRecord*>(data));
        }, nullptr);
    }
    void TearDown() override
    {
        heard_.Release();
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            if (players_[i] != nullptr)
                players_[i]->look = savedLooks_[i];
        GameSetup = savedSetup_;
        GameType = savedType_;
        PlayerArenaTest::TearDown();
    }
    void OpenFour()
    {
        ArenaRecords records;
        records.extraPlayers = 3;
        OpenArena(records);
        if (HasFatalFailure())
            return;
        for (int32_t i = 0; i < kGamePlayerCount; ++i) {
            const std::string name = i == 0 ? "Hero" : "Hero" + std::to_string(i);
            nodes_[i] = Named(name.c_str());
            ASSERT_NE(nodes_[i], nullptr) << name;
            CQBehaviour* prop = nodes_[i]->GetBehaviour(kBehaviourKindProp);
            ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()));
            players_[i] = static_cast<CWendralPlayer*>(prop);
            ASSERT_EQ(players_[i]->PlayerIndex(), i);
            // Each player's look stands for the resources record it took.
            savedLooks_[i] = players_[i]->look;
            players_[i]->look = reinterpret_cast<CQEntityClass*>(&lookStandIns_[i]);
        }
    }

    CQWorldNode* nodes_[kGamePlayerCount] = {};
    CWendralPlayer* players_[kGamePlayerCount] = {};
    CQEntityClass* savedLooks_[kGamePlayerCount] = {};
    alignas(16) uint8_t lookStandIns_[kGamePlayerCount][16] = {};
    GameSetupTables savedSetup_{};
    int32_t savedType_ = 0;
    GameEventSubscription heard_;
};

TEST_F(FourPlayerStart, TheRecordOfAFourPlayerArena)
{
    OpenFour();
    ASSERT_NE(players_[3], nullptr);
    GameType = kGameTypeMulti;
    GameStartRecord record;
    ASSERT_TRUE(FillGameStartRecord(World(), &record));
    EXPECT_EQ(record.playerNodeCount, 4);
    for (int32_t i = 0; i < kGamePlayerCount; ++i) {
        EXPECT_EQ(GameStartPlayerNode(&record, i), nodes_[i]) << i;
        EXPECT_EQ(GameStartTeam(&record, i), i) << i;
        EXPECT_EQ(GameStartResources(&record, i), reinterpret_cast<CQEntityClass*>(&lookStandIns_[i])) << i;
    }
}

struct StartCountCase {
    const char* name;
    int32_t gameType;
    // Per player index: 'u' a local user, 'c' a computer player, '-' empty.
    const char* slots;
    int32_t players;
};

void PrintTo(const StartCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class FourPlayerStartCount : public FourPlayerStart, public ::testing::WithParamInterface<StartCountCase> {};

TEST_P(FourPlayerStartCount, CountsThePlayersTakingPart)
{
    const StartCountCase& c = GetParam();
    OpenFour();
    GameType = c.gameType;
    for (int32_t i = 0; i < kGamePlayerCount; ++i) {
        SetLocalUserSlot(i, c.slots[i] == 'u' ? i : kNoUser);
        SetComputerPlayer(i, c.slots[i] == 'c');
    }
    GameStartRecord record;
    ASSERT_TRUE(FillGameStartRecord(World(), &record));
    EXPECT_EQ(GameStartPlayerCount(&record), c.players);
    EXPECT_EQ(record.playerNodeCount, 4) << "the table holds every player of the world";
}

const StartCountCase kStartCounts[] = {
    {"MultiTwoUsersOneComputer", kGameTypeMulti, "uuc-", 3},
    {"MultiAllFour", kGameTypeMulti, "uccc", 4},
    {"MultiAlternateOneUser", kGameTypeMultiAlternate, "u---", 1},
    {"MultiGapInTheSlots", kGameTypeMulti, "u-c-", 2},
    {"SoloCountsTheLevelsComputerPlayers", kGameTypeSolo, "u---", 4},
};
INSTANTIATE_TEST_SUITE_P(Table, FourPlayerStartCount, ::testing::ValuesIn(kStartCounts),
                         [](const ::testing::TestParamInfo<StartCountCase>& info) { return std::string(info.param.name); });

// A solo level whose player indices leave a gap: the arena's players 1 and up are renumbered
// (a list of the indices of Hero1, Hero2, ...). Each player takes part when its index lies below
// the record's count, so the count is one past the highest index and every player is let in.
struct SoloGapCase {
    const char* name;
    std::vector<int32_t> indices;  // of the players after player 0
    int32_t players;
};

void PrintTo(const SoloGapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloStartGap : public FourPlayerStart, public ::testing::WithParamInterface<SoloGapCase> {};

TEST_P(SoloStartGap, CountsByTheHighestIndexAndLetsEveryPlayerIn)
{
    const SoloGapCase& c = GetParam();
    ArenaRecords records;
    records.extraPlayers = int32_t(c.indices.size());
    OpenArena(records);
    ASSERT_FALSE(HasFatalFailure());
    GameType = kGameTypeSolo;
    std::vector<CWendralPlayer*> players;
    for (size_t i = 0; i <= c.indices.size(); ++i) {
        const std::string name = i == 0 ? "Hero" : "Hero" + std::to_string(i);
        CQBehaviour* prop = Named(name.c_str())->GetBehaviour(kBehaviourKindProp);
        ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId())) << name;
        players.push_back(static_cast<CWendralPlayer*>(prop));
        if (i > 0)
            players.back()->fields.m_PlayerIndex = c.indices[i - 1];
    }
    GameStartWatch watch;
    ASSERT_TRUE(watch.Update(World(), OnlineStartState::kOffline));
    ASSERT_EQ(g_startsHeard.size(), 1u);
    EXPECT_EQ(GameStartPlayerCount(&g_startsHeard[0]), c.players);
    for (CWendralPlayer* player : players) {
        EXPECT_EQ(GameStartPlayerNode(&g_startsHeard[0], player->PlayerIndex()), player->node);
        EXPECT_EQ(player->waitingForRespawn, 1u) << "player " << player->PlayerIndex() << " takes part";
    }
}

const SoloGapCase kSoloGaps[] = {
    {"PlayerZeroAlone", {}, 1},
    {"NoGap", {1, 2}, 3},
    {"GapAtOne", {3, 2}, 4},
    {"ZeroAndThree", {3}, 4},
    {"ZeroAndTwo", {2}, 3},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloStartGap, ::testing::ValuesIn(kSoloGaps),
                         [](const ::testing::TestParamInfo<SoloGapCase>& info) { return std::string(info.param.name); });

TEST_F(FourPlayerStart, OnGameStartIsPostedOnceWhenTheWorldRunsAndTheOnlineGameIsReady)
{
    OpenFour();
    GameType = kGameTypeSolo;
    GameStartWatch watch;
    EXPECT_FALSE(watch.Update(nullptr, OnlineStartState::kOffline));
    EXPECT_FALSE(watch.Update(World(), OnlineStartState::kStillLoading)) << "a machine still loads";
    EXPECT_FALSE(watch.Update(World(), OnlineStartState::kStillLoading));
    EXPECT_TRUE(g_startsHeard.empty());
    EXPECT_TRUE(watch.Update(World(), OnlineStartState::kReady));
    ASSERT_EQ(g_startsHeard.size(), 1u);
    EXPECT_EQ(g_startsHeard[0].playerCount, 4);
    EXPECT_EQ(g_startsHeard[0].playerNodes[2], nodes_[2]);
    EXPECT_TRUE(watch.Started());
    EXPECT_FALSE(watch.Update(World(), OnlineStartState::kReady));
    EXPECT_FALSE(watch.Update(World(), OnlineStartState::kOffline));
    EXPECT_EQ(g_startsHeard.size(), 1u) << "once a level";
    // The players took part: the record's count let each of them in.
    for (CWendralPlayer* player : players_)
        EXPECT_EQ(player->waitingForRespawn, 1u);
}

TEST_F(FourPlayerStart, AnOfflineGameStartsAtTheFirstRunningFrame)
{
    OpenFour();
    GameStartWatch watch;
    EXPECT_TRUE(watch.Update(World(), OnlineStartState::kOffline));
    EXPECT_EQ(g_startsHeard.size(), 1u);
}

TEST_F(FourPlayerStart, APlayerIndexOutsideTheTableIsLeftOut)
{
    ArenaRecords records;
    records.playerIndex = 7;
    OpenArena(records);
    test_support::MessageCapture messages;
    GameStartRecord record;
    ASSERT_TRUE(FillGameStartRecord(World(), &record));
    EXPECT_EQ(messages.CountStartingWith("FillGameStartRecord"), 1);
    EXPECT_EQ(record.playerNodeCount, 0);
    for (int32_t i = 0; i < kGamePlayerCount; ++i)
        EXPECT_EQ(record.playerNodes[i], nullptr);
    EXPECT_EQ(record.playerCount, 1) << "solo: player 0 counts even when the world lacks it";
}

TEST(GameModeOnlineEnd, OnlyAnOnlineGameAsksTheOnlineLayerToEnd)
{
    struct RecordedHooks : GameModeHooks {
        OnlineStartState OnlineStart() override { return state; }
        int32_t RequestOnlineEndGame(int32_t flag) override
        {
            flags.push_back(flag);
            return 1;
        }
        OnlineStartState state = OnlineStartState::kOffline;
        std::vector<int32_t> flags;
    } hooks;
    GameModeHooks* previous = SetGameModeHooks(&hooks);
    EXPECT_FALSE(EndOnlineGame());
    EXPECT_TRUE(hooks.flags.empty());
    hooks.state = OnlineStartState::kReady;
    EXPECT_TRUE(EndOnlineGame());
    ASSERT_EQ(hooks.flags.size(), 1u);
    EXPECT_EQ(hooks.flags[0], 0);
    SetGameModeHooks(previous);
    EXPECT_FALSE(EndOnlineGame()) << "the offline fallback";
}

} // namespace
} // namespace resource_tests
