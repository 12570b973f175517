// The session state machine one pass at a time, on the test's clock: a client's join and
// own-record time-outs with each refusal's text, the host's lobby over real transport contexts
// on the in-memory wire (leaving sends kind 18 once, a game without remote players ends unless
// the option keeps it), the lost transport and the host's end, and the per-frame transport step.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_page_actions.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/transport/net_packet.h"
#include "online_message_wire_fixture.h"

namespace {

using namespace online_message_test;

constexpr uint32_t kFlagRuns = 0x4;
constexpr uint32_t kFlagAccepted = 0x20;
constexpr uint32_t kFlagHostEnded = 0x80;
constexpr uint32_t kFlagLost = 0x100;
constexpr uint32_t kFlagFailed = 0x200;
constexpr uint32_t kFlagDescriptionPending = 0x800;
constexpr uint32_t kFlagEndedInGame = 0x8000;
constexpr uint32_t kFlagEnding = 0x80000;
constexpr uint32_t kFlagLostShown = 0x100000;
constexpr uint32_t kFlagRemoved = 0x400000;

// The host's lobby and a joined client on the wire; the lobby object is the test's.
class OnlineSessionStates : public OnlineMessageWire {
protected:
    void SetUp() override
    {
        OnlineMessageWire::SetUp();
        if (HasFatalFailure())
            return;
        OnlineLobby_Init(&lobby_, 4);
        OnlineSetLobby(&lobby_);
        OnlineTableSync_SetBuffer(&buffer_, 504);
    }

    void TearDown() override
    {
        OnlineSetLobby(nullptr);
        OnlineLobby_Release(&lobby_);
        OnlineMessageWire::TearDown();
    }

    OnlineSession& S() { return layer_.Session(); }

    void Enter(int32_t state, int32_t mode = 7)
    {
        OnlineMenu_PostEvent(state, mode, 0);
    }

    int CountKind(const std::vector<Bytes>& messages, uint32_t kind)
    {
        int n = 0;
        for (const Bytes& m : messages)
            n += Get32(m, 8) == kind;
        return n;
    }

    void AdvanceMs(uint64_t ms) { test_support::g_testTicks += ms; }

    OnlineLobbyObject lobby_;
};

// A client waiting for acceptance: its own context on the wire, the host never answering.
class OnlineClientWait : public OnlineSessionStates {
protected:
    void SetUp() override
    {
        OnlineSessionStates::SetUp();
        if (HasFatalFailure())
            return;
        lobby_.client = 1;
        client_ = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                   test_support::NetHeardValue(&clientHeard_), kWireFlags, 16);
        ASSERT_NE(client_, nullptr);
        clients_.push_back(client_);
        wire_.Attach(client_, NetMakeAddressFrom(0x7F000001, 40101));
        S().transportContext = client_;
        Enter(kOnlineStateClientWaitAccept);
        lobby_.stamp = NetNow();
        lobby_.retryCounter = 0;
        wire_.sent.clear();
    }

    int JoinRequestsSent() const
    {
        int n = 0;
        for (const Bytes& datagram : wire_.sent)
            n += !datagram.empty() && datagram[0] == kNetJoinRequest;
        return n;
    }

    NetContext* client_ = nullptr;
};

TEST_F(OnlineClientWait, AJoinAcceptedAfterTwentyNineSecondsGoesOnToWaitForTheOwnRecord)
{
    AdvanceMs(29000);
    EXPECT_EQ(OnlineSession_Update(), 1);
    EXPECT_EQ(S().state, kOnlineStateClientWaitAccept);
    S().flags |= kFlagAccepted;
    EXPECT_EQ(OnlineSession_Update(), 0);
    EXPECT_EQ(S().state, kOnlineStateClientWaitRecord);
    EXPECT_EQ(S().flags & (kFlagAccepted | kFlagDescriptionPending), kFlagDescriptionPending);
    EXPECT_EQ(lobby_.stamp, NetNow()) << "the record's time-out counts from the acceptance";
}

TEST_F(OnlineClientWait, NoAcceptanceInThirtySecondsFailsWithoutASecondJoinRequest)
{
    AdvanceMs(30000);
    EXPECT_EQ(OnlineSession_Update(), 1);
    EXPECT_EQ(S().state, kOnlineStateClientWaitAccept) << "30000 ms is not more than the time-out";
    AdvanceMs(1);
    EXPECT_EQ(OnlineSession_Update(), 1);
    EXPECT_EQ(JoinRequestsSent(), 0);
    EXPECT_EQ(S().state, kOnlineStateMessage);
    EXPECT_EQ(S().message.textId, kOnlineTextJoinFailed);
    EXPECT_EQ(S().message.cancelMode, 7);
    EXPECT_EQ(S().message.cancelState, kOnlineStateJoinFailedBack);
    EXPECT_EQ(S().flags & ~kOnlineKeptSessionFlags, 0u) << "the flags are cleared as a new join clears them";
}

struct RefusalCase {
    const char* what;
    uint32_t bits;
    uint32_t text;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineJoinRefusal : public OnlineClientWait, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OnlineJoinRefusal, ARefusedJoinShowsTheTextOfItsReason)
{
    S().flags = kFlagFailed | GetParam().bits;
    EXPECT_EQ(OnlineSession_Update(), 1);
    EXPECT_EQ(S().state, kOnlineStateMessage);
    EXPECT_EQ(S().message.textId, GetParam().text);
    EXPECT_EQ(S().message.cancelState, kOnlineStateJoinFailedBack);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineJoinRefusal,
    testing::Values(RefusalCase{"Full", 0x400, 0x16f9659e}, RefusalCase{"FullOverClosed", 0x400 | 0x20000, 0x16f9659e},
                    RefusalCase{"Closed", 0x20000, 0xf1882600},
                    RefusalCase{"ClosedOverRejected", 0x20000 | 0x40000, 0xf1882600},
                    RefusalCase{"Rejected", 0x40000, 0x2a77c594}, RefusalCase{"NoReason", 0, 0x12387829}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

TEST_F(OnlineClientWait, AMissingOwnRecordAfterTwelveSecondsFailsTheJoin)
{
    S().flags |= kFlagAccepted;
    OnlineSession_Update();
    ASSERT_EQ(S().state, kOnlineStateClientWaitRecord);
    AdvanceMs(12000);
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateClientWaitRecord);
    AdvanceMs(1);
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateClientWaitAccept);
    EXPECT_EQ(S().flags, kFlagFailed);
    EXPECT_EQ(OnlineSession_Update(), 1);
    EXPECT_EQ(S().state, kOnlineStateMessage);
    EXPECT_EQ(S().message.textId, kOnlineTextJoinFailed);
}

TEST_F(OnlineClientWait, TheOwnRecordArrivingEntersTheClientLobby)
{
    S().flags |= kFlagAccepted;
    OnlineSession_Update();
    S().inviteJoin = 1;
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateClientWaitRecord) << "a record of another machine is not the own one";
    EXPECT_EQ(S().inviteJoin, 0);
    JoinClients(1);
    S().transportContext = clients_.back();
    InSession(1, "Me", uint8_t(NetOwnIndex(clients_.back()))).active = 1;
    AdvanceMs(5000);
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateClientLobby);
}

TEST_F(OnlineSessionStates, LeavingTheHostLobbyTwiceSendsTheClosingNoticeOnce)
{
    JoinClients(2);
    Enter(kOnlineStateLeave);
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateLeave) << "the frame of the notice does nothing more";
    EXPECT_EQ(CountKind(TakeMessages(), 18), 2) << "one to each client";
    OnlineSession_Update();
    EXPECT_EQ(CountKind(TakeMessages(), 18), 0);
    EXPECT_EQ(S().state, kOnlineStateMatchLeave);
    EXPECT_EQ(S().mode, 5);
    EXPECT_EQ(S().sessionTable, nullptr);
    EXPECT_EQ(S().transportContext, nullptr);
}

TEST_F(OnlineSessionStates, AHostGameWithoutRemotePlayersEndsUnlessTheOptionKeepsIt)
{
    JoinClients(1);
    InSession(0, "Host", 0);
    OnlineUserRecord& remote = InSession(1, "Guest", 1);
    Enter(kOnlineStateHostInGame, 8);
    EXPECT_EQ(OnlineSession_Update(), 8);
    EXPECT_EQ(S().state, kOnlineStateHostInGame);
    remote.slotState = 5;
    layer_.Block().optionFlags = 0x8;
    EXPECT_EQ(OnlineSession_Update(), 8);
    EXPECT_EQ(S().state, kOnlineStateHostInGame);
    layer_.Block().optionFlags = 0;
    EXPECT_EQ(OnlineSession_Update(), 8);
    EXPECT_EQ(S().state, kOnlineStateEverybodyLeft);
    S().flags |= kFlagRuns;
    lobby_.sessionRunning = 1;
    EXPECT_EQ(OnlineSession_Update(), 0);
    EXPECT_EQ(S().state, kOnlineStateMessage);
    EXPECT_EQ(S().message.textId, kOnlineTextSessionEnded);
    EXPECT_EQ(S().message.cancelState, kOnlineStateHostBackToLobby);
    EXPECT_EQ(S().flags & kFlagRuns, 0u);
    EXPECT_EQ(lobby_.sessionRunning, 0u);
}

struct LostCase {
    const char* what;
    int32_t state;
    bool actedOn;
};

void PrintTo(const LostCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineLostTransport : public OnlineSessionStates, public testing::WithParamInterface<LostCase> {};

TEST_P(OnlineLostTransport, ALostTransportLeavesWithItsMessageExceptOnTheAfterGamePages)
{
    Enter(GetParam().state, GetParam().state == kOnlineStateClientInGame ? 8 : 7);
    S().flags |= kFlagLost;
    OnlineSession_Update();
    if (GetParam().actedOn) {
        EXPECT_EQ(S().flags & kFlagLost, 0u);
        EXPECT_EQ(S().state, kOnlineStateLeave);
        EXPECT_EQ(S().message.textId, kOnlineTextTransportLost);
        EXPECT_EQ(S().message.cancelState, kOnlineStateLeave);
        EXPECT_NE(S().flags & kFlagLostShown, 0u);
    } else {
        EXPECT_NE(S().flags & kFlagLost, 0u);
        EXPECT_EQ(S().message.textId, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OnlineLostTransport,
                         testing::Values(LostCase{"HostLobby", kOnlineStateHostLobby, true},
                                         LostCase{"ClientLobby", kOnlineStateClientLobby, true},
                                         LostCase{"ClientInGame", kOnlineStateClientInGame, true},
                                         LostCase{"ClientAfterGame", kOnlineStateClientAfterGame, false},
                                         LostCase{"GamePage", kOnlineStateGamePage, false}),
                         [](const testing::TestParamInfo<LostCase>& info) { return std::string(info.param.what); });

TEST_F(OnlineSessionStates, ARemovedClientIsToldSoAndTheNextLeaveShowsIt)
{
    Enter(kOnlineStateClientLobby);
    S().closingSent = 1;
    S().flags |= kFlagLost | kFlagRemoved;
    OnlineSession_Update();
    EXPECT_EQ(S().message.textId, kOnlineTextRemoved);
    EXPECT_EQ(S().flags & kFlagRemoved, 0u);
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateMessage) << "the stored text is shown as the session is left";
    EXPECT_EQ(S().message.textId, kOnlineTextRemoved);
    EXPECT_EQ(S().message.cancelMode, 5);
    EXPECT_EQ(S().message.cancelState, kOnlineStateMatchLeave);
    EXPECT_EQ(S().flags & (kFlagLostShown | kFlagRemoved), 0u);
}

TEST_F(OnlineSessionStates, TheHostEndingTheSessionTakesTheClientToItsAfterGameCheck)
{
    Enter(kOnlineStateClientInGame, 8);
    S().flags |= kFlagHostEnded;
    OnlineSession_Update();
    EXPECT_EQ(S().flags & kFlagHostEnded, 0u);
    EXPECT_EQ(S().state, kOnlineStateClientAfterGame);
    EXPECT_EQ(S().mode, 7);
    Enter(kOnlineStateClientInGame, 8);
    S().flags |= kFlagHostEnded | kFlagEndedInGame;
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateMessage);
    EXPECT_EQ(S().message.textId, kOnlineTextSessionEnded);
    EXPECT_EQ(S().message.cancelState, kOnlineStateClientAfterGame);
    EXPECT_EQ(S().flags & kFlagEndedInGame, 0u);
}

TEST_F(OnlineSessionStates, StatesWithoutARowDoNothing)
{
    for (const int32_t state : {115, 161, 165, 174, 180, 184, 187}) {
        Enter(state);
        const uint32_t flags = S().flags;
        EXPECT_EQ(OnlineSession_Update(), 0) << state;
        EXPECT_EQ(S().state, state);
        EXPECT_EQ(S().flags, flags);
    }
    Enter(kOnlineStateClientInGame, 8);
    EXPECT_EQ(OnlineSession_Update(), 9);
}

TEST_F(OnlineSessionStates, TheHostBackToTheLobbyClearsTheGameFlags)
{
    Enter(kOnlineStateHostBackToLobby);
    S().flags |= kFlagRuns | kFlagEnding;
    S().tableBValid = 1;
    OnlineSession_Update();
    EXPECT_EQ(S().state, kOnlineStateHostLobby);
    EXPECT_EQ(S().flags & (kFlagRuns | kFlagEnding), 0u);
    EXPECT_EQ(S().tableBValid, 0);
    EXPECT_EQ(layer_.Block().refresh, 1);
    EXPECT_EQ(OnlineMenu_CurrentPage(), OnlineMenu_Page(OnlinePage::HostLobby));
}

TEST_F(OnlineSessionStates, TheLobbyPagesStartAndLeaveOnlyWhileNoGameRuns)
{
    lobby_.sessionRunning = 1;
    Enter(kOnlineStateHostLobby);
    OnlineLobbyPage_Start(nullptr);
    OnlineLobbyPage_Leave(nullptr);
    EXPECT_EQ(S().state, kOnlineStateHostLobby);
    lobby_.sessionRunning = 0;
    OnlineLobbyPage_Start(nullptr);
    EXPECT_EQ(S().state, kOnlineStateHostStart);
    OnlineLobbyPage_Leave(nullptr);
    EXPECT_EQ(S().state, kOnlineStateLeave);
    EXPECT_TRUE(OnlineLobby_RequestStart());
    EXPECT_EQ(S().state, kOnlineStateHostStart);
    lobby_.client = 1;
    Enter(kOnlineStateClientLobby);
    EXPECT_FALSE(OnlineLobby_RequestStart());
    EXPECT_EQ(S().state, kOnlineStateClientLobby);
}

TEST_F(OnlineSessionStates, TheTransportStepFollowsTheBroadcastFlagsAndFillsLatencies)
{
    JoinClients(2);
    InSession(0, "Host", 0).active = 1;
    InSession(1, "Guest", 2).active = 1;
    host_->peers[2].latency = 37;
    S().peerCount = 3;
    host_->flags |= kNetLatencies;
    layer_.Block().broadcastFlagA = 1;
    layer_.Block().broadcastFlagB = 0;
    OnlineTransport_Update();
    EXPECT_EQ(S().tableA[0].latency, 0u);
    EXPECT_EQ(S().tableA[1].latency, uint32_t(NetPeerLatency(host_, 2)));
    EXPECT_EQ(host_->flags & (kNetLatencies | kNetTroubleNotice), kNetTroubleNotice);
    host_->peers[2].latency = 50;
    OnlineTransport_Update();
    EXPECT_NE(S().tableA[1].latency, uint32_t(NetPeerLatency(host_, 2))) << "latencies only while 0x80000 is on";
    layer_.Block().broadcastFlagA = 0;
    layer_.Block().broadcastFlagB = 1;
    OnlineTransport_Update();
    EXPECT_EQ(host_->flags & (kNetLatencies | kNetTroubleNotice), kNetLatencies);
}

TEST_F(OnlineSessionStates, ARejectedJoinLeavesTheLobbyWithTheRejectionStored)
{
    Enter(kOnlineStateClientLobby);
    OnlineLobby_RejectedNotice();
    EXPECT_EQ(S().state, kOnlineStateClientLeave);
    EXPECT_EQ(S().message.textId, kOnlineTextJoinRejected);
    EXPECT_NE(S().flags & kFlagRemoved, 0u);
}

TEST_F(OnlineSessionStates, TheEndOfGameRequestEndsTheHostsGameForEveryoneAndTheClientsOwn)
{
    EXPECT_FALSE(OnlineRequestEndGame(0)) << "no game runs";
    lobby_.sessionRunning = 1;
    Enter(kOnlineStateHostInGame, 8);
    EXPECT_TRUE(OnlineRequestEndGame(1));
    EXPECT_EQ(S().state, kOnlineStateHostEndsGame);
    EXPECT_EQ(S().closingSent, 1) << "the keep flag travels in kind 3";
    Enter(kOnlineStateHostInGame, 8);
    EXPECT_TRUE(OnlineRequestEndGame(0)) << "an end already asked for";
    EXPECT_EQ(S().state, kOnlineStateHostInGame);
    S().flags = 0;
    Enter(30, 3);
    EXPECT_FALSE(OnlineRequestEndGame(0)) << "not from the match menu";
    JoinClients(1);
    S().transportContext = clients_.back();
    Enter(kOnlineStateClientInGame, 8);
    EXPECT_TRUE(OnlineRequestEndGame(0));
    EXPECT_EQ(S().state, kOnlineStateClientLeftGame);
    EXPECT_NE(S().flags & kFlagEnding, 0u);
    OnlineMenu_PostEvent(kOnlineStateMessage, 0, 0);
    EXPECT_FALSE(OnlineRequestEndGame(0)) << "not while a message is shown";
}

TEST(OnlineSessionFlags, ClearingKeepsOnlyTheListedBits)
{
    test_support::OnlineLayerScope layer;
    layer.Session().flags = 0xFFFFFFFF;
    OnlineSession_ClearFlags();
    EXPECT_EQ(layer.Session().flags, 0x1u | 0x2u | 0x1000u | 0x2000u | 0x4000u | 0x10000u | 0x400000u | 0xFF000000u);
    layer.Session().flags = 0x00BE8FFC;
    OnlineSession_ClearFlags();
    EXPECT_EQ(layer.Session().flags, 0u);
}

} // namespace
