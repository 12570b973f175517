// The start-up's two online calls of the game's modes over the real replicator: no online game
// without a replicator attached to a session; while replication has not started or a machine
// still loads the game waits; once every machine is ready it starts. The end of a game that no
// online session runs is refused by the online layer.

#include "game/startup/game_calls_stand_in.h"

#include "engine/online/replication/net_replicator.h"
#include "game/modes/game_mode_hooks.h"
#include "game/startup/game_modes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct OnlineStartCase {
    const char* name;
    bool replicator;
    int32_t mode;
    bool started;
    uint32_t waitingMask;
    int32_t state;
};

void PrintTo(const OnlineStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnlineStartCalls : public ::testing::TestWithParam<OnlineStartCase> {};

TEST_P(OnlineStartCalls, AnswerWhetherTheGameMayStart)
{
    const OnlineStartCase& c = GetParam();
    ASSERT_EQ(NetGetReplicator(), nullptr);
    if (c.replicator) {
        ASSERT_EQ(NetReplicatorCreate(nullptr, nullptr, 0, true), 1);
        NetReplicator* replicator = NetGetReplicator();
        ASSERT_NE(replicator, nullptr);
        replicator->mode = c.mode;
        replicator->started = c.started;
        replicator->waitingMask = c.waitingMask;
    }
    GameCalls calls;
    EXPECT_EQ(calls.OnlineGame_StartState(), c.state);
    // The modes see the same through the hooks the start-up installs.
    GameModeHooks* previous = SetGameModeHooks(nullptr);
    InstallGameModeHooks();
    EXPECT_EQ(int32_t(GetGameModeHooks().OnlineStart()), c.state);
    SetGameModeHooks(previous);
    if (c.replicator) {
        NetReplicator* replicator = NetGetReplicator();
        replicator->mode = kNetReplicatorIdle;
        replicator->started = false;
        replicator->waitingMask = 0;
        NetReplicatorDestroy();
    }
}

const OnlineStartCase kOnlineStarts[] = {
    {"NoReplicator", false, 0, false, 0, 0},
    {"ReplicatorNotAttached", true, kNetReplicatorIdle, false, 0, 0},
    {"ReplicationNotStarted", true, 2, false, 0, 1},
    {"AMachineStillLoads", true, 2, true, 0x4, 1},
    {"EveryMachineReady", true, 2, true, 0, 2},
    {"OwnSessionReady", true, 1, true, 0, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, OnlineStartCalls, ::testing::ValuesIn(kOnlineStarts),
                         [](const ::testing::TestParamInfo<OnlineStartCase>& info) { return std::string(info.param.name); });

TEST(OnlineEndCall, WithoutASessionTheOnlineLayerRefusesTheEnd)
{
    GameCalls calls;
    EXPECT_EQ(calls.OnlineMode_RequestEndGame(0), 0);
}

} // namespace
