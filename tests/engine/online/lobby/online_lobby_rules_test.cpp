// The lobby object's rules that need no platform: slot counts and the restricted-slot flag, the
// request-state table, the lobby name's number, and the search's poll and cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/transport/net_transport.h"
#include "support/online_layer_scope.h"

namespace {

using test_support::OnlineLayerScope;

// A session with a transport context to count in (no socket: hooks only).
class LobbyCounts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(NetAddRef(0), 1);
        layer_ = std::make_unique<OnlineLayerScope>(8, 3);
        layer_->Session().publicSlots = 5;
        OnlineSessionTable_Create();
        context_ = NetCreateContext(0, nullptr, nullptr, nullptr, nullptr, 0, kNetHooksOnly, 8);
        ASSERT_NE(context_, nullptr);
        layer_->Session().transportContext = context_;
    }
    void TearDown() override
    {
        layer_->Session().transportContext = nullptr;
        NetDestroyContext(context_);
        layer_.reset();
        NetRelease();
    }
    void Activate(int records, int privateFlagged)
    {
        for (int i = 0; i < records; ++i) {
            layer_->Session().tableA[i].slotState = kOnlineSlotStateInSession;
            layer_->Session().tableA[i].privateSlot = i < privateFlagged ? 1 : 0;
        }
    }

    std::unique_ptr<OnlineLayerScope> layer_;
    NetContext* context_ = nullptr;
    OnlineLobbyObject lobby_;
};

TEST_F(LobbyCounts, FourActivePrivateRecordsFillThreePrivateSlotsAndOnePublic)
{
    Activate(4, 4);
    context_->flags |= kNetRestrictedSlots;
    EXPECT_EQ(OnlineLobby_RefreshCounts(&lobby_), 0);
    EXPECT_EQ(lobby_.privateUsed, 3);
    EXPECT_EQ(lobby_.privateFree, 0);
    EXPECT_EQ(lobby_.publicUsed, 1);
    EXPECT_EQ(lobby_.publicFree, 4);
    EXPECT_EQ(context_->flags & kNetRestrictedSlots, 0u);
    EXPECT_EQ(layer_->Session().peerCount, NetPeerCount(context_));
}

TEST_F(LobbyCounts, EveryPublicSlotTakenRestrictsSlotRequestsUntilOneFrees)
{
    // 3 private records and 5 public ones: no public slot left.
    Activate(8, 3);
    OnlineLobby_RefreshCounts(&lobby_);
    EXPECT_EQ(lobby_.publicFree, 0);
    EXPECT_NE(context_->flags & kNetRestrictedSlots, 0u);
    // A record that is leaving no longer counts.
    layer_->Session().tableA[7].slotState = kOnlineSlotStateLeaving;
    OnlineLobby_RefreshCounts(&lobby_);
    EXPECT_EQ(lobby_.publicFree, 1);
    EXPECT_EQ(context_->flags & kNetRestrictedSlots, 0u);
}

TEST(OnlineLobbyCounts, WithoutSessionOrPlayersTheCountsAreRefused)
{
    OnlineLobbyObject lobby;
    EXPECT_EQ(OnlineLobby_RefreshCounts(&lobby), 1) << "no session record";
    OnlineLayerScope layer(0, 0);
    lobby.publicFree = 3;
    EXPECT_EQ(OnlineLobby_RefreshCounts(&lobby), 1) << "no players";
    EXPECT_EQ(lobby.publicFree, 0);
    layer.Session().maximumPlayers = 4;
    EXPECT_EQ(OnlineLobby_RefreshCounts(&lobby), 0) << "no table or context: nothing to count yet";
    EXPECT_EQ(OnlineLobby_Create(&lobby), 0);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyRequested);
    // Offline: nothing will answer, so the step reports the failure at once.
    EXPECT_EQ(OnlineLobby_Step(&lobby), 1);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyIdle);
}

struct Transition {
    const char* operation;
    int32_t from;
    int32_t to;
    int result;
};

void PrintTo(const Transition& t, std::ostream* out)
{
    *out << t.operation << " from " << t.from;
}

class OnlineLobbyTransitions : public testing::TestWithParam<Transition> {};

TEST_P(OnlineLobbyTransitions, MoveTheRequestStateAsTheirTableSays)
{
    OnlineLayerScope layer;
    OnlineLobbyObject lobby;
    const Transition& t = GetParam();
    lobby.requestState = t.from;
    lobby.inLobby = 1;
    lobby.sessionRunning = 1;
    layer.Block().playerMasks[kOnlineMaskPresentChanged] = 0;
    int result = -1;
    const std::string op = t.operation;
    if (op == "BeginGame")
        result = OnlineLobby_BeginGame(&lobby);
    else if (op == "RequestLeave")
        result = OnlineLobby_RequestLeave(&lobby);
    else if (op == "EndGame")
        result = OnlineLobby_EndGame(&lobby);
    else
        result = OnlineLobby_Step(&lobby);
    EXPECT_EQ(lobby.requestState, t.to);
    EXPECT_EQ(result, t.result);
    // Resets leave the present-mask-changed flag set.
    const bool reset = (op == "RequestLeave" && (t.from == 1 || t.from == 2)) ||
                       (op == "EndGame" && (t.from == 1 || t.from == 2 || t.from == 4)) ||
                       (op == "Step" && t.from == 5);
    EXPECT_EQ(layer.Block().playerMasks[kOnlineMaskPresentChanged], uint32_t(reset));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineLobbyTransitions,
    testing::Values(Transition{"BeginGame", 4, 2, 1}, Transition{"BeginGame", 1, 1, 1}, Transition{"BeginGame", 2, 2, 1},
                    Transition{"BeginGame", 5, 5, 1}, Transition{"BeginGame", 0, 0, 0}, Transition{"BeginGame", 3, 3, 0},
                    Transition{"RequestLeave", 0, 3, 1}, Transition{"RequestLeave", 4, 3, 1},
                    Transition{"RequestLeave", 1, 0, 1}, Transition{"RequestLeave", 2, 0, 1},
                    Transition{"RequestLeave", 3, 3, 1}, Transition{"RequestLeave", 5, 5, 0},
                    Transition{"EndGame", 1, 0, 0}, Transition{"EndGame", 2, 0, 0}, Transition{"EndGame", 4, 5, 0},
                    Transition{"EndGame", 0, 0, 0}, Transition{"EndGame", 3, 3, 0}, Transition{"EndGame", 5, 5, 0},
                    Transition{"Step", 0, 0, 1}, Transition{"Step", 2, 2, 0}, Transition{"Step", 3, 3, 1},
                    Transition{"Step", 4, 4, 1}, Transition{"Step", 5, 4, 1}),
    [](const testing::TestParamInfo<Transition>& info) {
        return std::string(info.param.operation) + "From" + std::to_string(info.param.from);
    });

TEST(OnlineLobbyStates, EndingAGameInTheLobbyClearsTheRunningFlagOnTheNextStep)
{
    OnlineLayerScope layer;
    OnlineLobbyObject lobby;
    lobby.requestState = kOnlineLobbyInLobby;
    lobby.inLobby = 1;
    lobby.sessionRunning = 1;
    OnlineLobby_EndGame(&lobby);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyGameOver);
    EXPECT_EQ(lobby.sessionRunning, 1u);
    EXPECT_EQ(OnlineLobby_Step(&lobby), 1);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyInLobby);
    EXPECT_EQ(lobby.sessionRunning, 0u);
}

TEST(OnlineLobbyStates, AFinishedRequestNeedsAWellFormedLobbyId)
{
    OnlineLayerScope layer;
    const struct {
        uint64_t id;
        int result;
        int32_t state;
        uint32_t inLobby;
    } cases[] = {
        {(1ull << 56) | (7ull << 52) | 42, 2, kOnlineLobbyInLobby, 1},
        {(1ull << 56) | (7ull << 52) | (1ull << 32) | 42, 1, kOnlineLobbyIdle, 0},  // a chat id has instance 0
        {0, 1, kOnlineLobbyIdle, 0},
    };
    for (const auto& c : cases) {
        OnlineLobbyObject lobby;
        lobby.requestState = kOnlineLobbyRequested;
        lobby.requestDone = 0;
        EXPECT_EQ(OnlineLobby_Step(&lobby), 0) << "waits for the answer";
        lobby.requestDone = 1;
        lobby.lobbyId = c.id;
        lobby.inLobby = 1 - c.inLobby;
        EXPECT_EQ(OnlineLobby_Step(&lobby), c.result) << std::hex << c.id;
        EXPECT_EQ(lobby.requestState, c.state);
        EXPECT_EQ(lobby.inLobby, c.inLobby);
    }
}

TEST(OnlineLobbyStates, RunningIsSetOnceAndClearedThroughTheGamesEnd)
{
    OnlineLayerScope layer;
    EXPECT_EQ(OnlineLobby_SetRunning(), 0) << "no lobby object";
    EXPECT_EQ(OnlineLobby_ClearRunning(), 0);
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    EXPECT_EQ(OnlineLobby_SetRunning(), 1);
    EXPECT_EQ(OnlineLobby_SetRunning(), 0);
    lobby.requestState = kOnlineLobbyInGame;
    EXPECT_EQ(OnlineLobby_ClearRunning(), 0);
    EXPECT_EQ(lobby.sessionRunning, 0u);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyIdle);
    EXPECT_EQ(OnlineLobby_ClearRunning(), 1) << "not running";
    OnlineSetLobby(nullptr);
}

TEST(OnlineLobbyName, TheNumberIsHoursTimesAHundredPlusMinutesFromWholeTicks)
{
    const struct {
        const char* persona;
        uint64_t ticks;
        uint64_t frequency;
        const char* name;
    } cases[] = {
        {"Ann", (2 * 3600 + 5 * 60) * 1000ull, 1000, "Ann's lobby 205"},
        {"Ann", (59 * 60 + 59) * 1000ull, 1000, "Ann's lobby 59"},
        {"Ann", 0, 1000, "Ann's lobby 0"},
        // 4:59:59.999, where a float millisecond count rounds up to 5:00.
        {"Bo", 17999999, 1000, "Bo's lobby 459"},
        // A fast counter, 83 hours 20 minutes in.
        {"Bo", 300000ull * 10000000ull, 10000000, "Bo's lobby 8320"},
        {nullptr, 60000, 1000, "'s lobby 1"},
    };
    for (const auto& c : cases) {
        char name[256];
        OnlineLobby_FormatName(c.persona, c.ticks, c.frequency, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
    // A long persona name stays inside the text.
    const std::string longName(400, 'x');
    char name[256];
    OnlineLobby_FormatName(longName.c_str(), 0, 1000, name, sizeof name);
    EXPECT_EQ(std::strlen(name), 255u);
}

TEST(OnlineLobbySearchRules, PollAndCancelFollowTheStatus)
{
    OnlineLayerScope layer;
    OnlineLobbySearch search;
    OnlineLobbySearch_Init(&search);
    EXPECT_EQ(layer.Block().matchEntries[0], &search.matchEntries[0]);
    EXPECT_EQ(search.matchEntries[19].players, 1u);
    EXPECT_EQ(search.matchEntries[19].maximumPlayers, 4u);
    EXPECT_EQ(OnlineLobbySearch_Poll(&search), 1) << "no request";
    search.requestState = kOnlineSearchRequested;
    search.status = kOnlineSearchWaiting;
    EXPECT_EQ(OnlineLobbySearch_Poll(&search), 1);
    search.status = kOnlineSearchCustomRead;
    EXPECT_EQ(OnlineLobbySearch_Poll(&search), 1);
    EXPECT_EQ(search.requestState, kOnlineSearchFinished);
    EXPECT_EQ(OnlineLobbySearch_Poll(&search), kOnlineSearchCustomRead);
    search.requestState = kOnlineSearchRequested;
    search.status = kOnlineSearchQuickRead;
    EXPECT_EQ(OnlineLobbySearch_Poll(&search), kOnlineSearchQuickRead);
    search.resultCount = 5;
    layer.Block().matchCount = 5;
    OnlineLobbySearch_Cancel(&search);
    EXPECT_EQ(search.requestState, kOnlineSearchNone);
    EXPECT_EQ(search.status, kOnlineSearchIdle);
    EXPECT_EQ(search.resultCount, 0u);
    EXPECT_EQ(layer.Block().matchCount, 0);
    // An answer to a cancelled search only sets the count, clamped to the table.
    OnlineLobbyMatchListData answer{35};
    OnlineLobbySearch_OnResults(&search, &answer, false);
    EXPECT_EQ(search.resultCount, 20u);
    EXPECT_EQ(search.status, kOnlineSearchIdle);
    OnlineLobbySearch_OnResults(&search, &answer, true);
    EXPECT_EQ(search.resultCount, 0u) << "an I/O failure reads as nothing found";
    OnlineLobbySearch_Release(&search);
    EXPECT_EQ(layer.Block().matchEntries[0], nullptr) << "no pointer into the released search";
}

} // namespace
