// The client's and host's receive callbacks on the transport's notices, as a table: the session
// flags each sets and whether the state block's packet callback hears it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/transport/net_transport.h"
#include "support/online_layer_scope.h"

namespace {

std::vector<int> g_notified;
void Notified(NetContext*, int type, uint8_t*, uintptr_t)
{
    g_notified.push_back(type);
}

struct ClientNotice {
    const char* what;
    int type;
    int32_t contextState;
    uint32_t contextFlags;
    uint32_t flagsBefore;
    uint32_t flagsAfter;
    bool passed;
};

void PrintTo(const ClientNotice& notice, std::ostream* out)
{
    *out << notice.what;
}

class OnlineClientNotices : public testing::TestWithParam<ClientNotice> {};

TEST_P(OnlineClientNotices, SetTheSessionFlagsOfTheirTypeAndPassOnWhatTheySay)
{
    test_support::OnlineLayerScope layer;
    layer.Block().clientPacketCallback = Notified;
    g_notified.clear();
    const ClientNotice& c = GetParam();
    NetContext context{};
    context.state = c.contextState;
    context.flags = c.contextFlags;
    context.ownIndex = 2;
    layer.Session().flags = c.flagsBefore;
    uint8_t packet[16] = {};
    NetBeginPacket(packet, c.type, 0, 12, kNetIndexHost, 2);
    OnlineClientReceive(&context, c.type, packet, 0);
    EXPECT_EQ(layer.Session().flags, c.flagsAfter);
    EXPECT_EQ(g_notified, c.passed ? std::vector<int>{c.type} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineClientNotices,
    testing::Values(
        ClientNotice{"QueryIsPassedOn", kNetQuery, kNetStateConnected, 0, 0, 0, true},
        ClientNotice{"FullWhileConnectingFailsTheJoin", kNetRejectedFull, kNetStateConnecting, 0, 0, 0x200, false},
        ClientNotice{"FullWhenRejectedAlsoSaysFull", kNetRejectedFull, kNetStateRejected, 0, 0, 0x600, false},
        ClientNotice{"ClosedJoiningFailsTheJoin", kNetRejectedClosed, kNetStateConnecting, 0, 0, 0x200, false},
        ClientNotice{"ClosedWhenRejectedAlsoSaysClosed", kNetRejectedClosed, kNetStateRejected, 0, 0, 0x20200,
                     false},
        ClientNotice{"NoSlotFreeEndsEverything", kNetSlotRejectedNoneFree, kNetStateConnected, 0, 0, 0x700, false},
        ClientNotice{"ConnectedAcceptsTheJoin", kNetConnected, kNetStateConnected, 0, 0, 0x20, false},
        ClientNotice{"LeaveLosesTheSession", kNetLeave, kNetStateConnected, 0, 0, 0x100, true},
        ClientNotice{"LeaveWhileTheGameEndsKeepsTheSession", kNetLeave, kNetStateConnected, 0, 0x80000, 0x80000, true},
        ClientNotice{"LeaveWhileSuspendedIsIgnored", kNetLeave, kNetStateConnected, kNetSuspended, 0, 0, false},
        // The rejected notice keeps 0x400000 for the message the leave shows.
        ClientNotice{"RestrictedSlotIsALeave", kNetSlotRejectedRestricted, kNetStateConnected, 0, 0, 0x400100, true},
        ClientNotice{"ContextClosedDoesNothing", kNetContextClosed, kNetStateConnected, 0, 0, 0, false},
        ClientNotice{"PeerJoinedDoesNothing", kNetPeerJoined, kNetStateConnected, 0, 0, 0, false},
        ClientNotice{"JoinRequestDoesNothing", kNetJoinRequest, kNetStateConnected, 0, 0, 0, false},
        ClientNotice{"DisconnectedDoesNothing", kNetDisconnected, kNetStateConnected, 0, 0, 0, false},
        ClientNotice{"UnknownTypeDoesNothing", 120, kNetStateConnected, 0, 0, 0, false}),
    [](const testing::TestParamInfo<ClientNotice>& info) { return std::string(info.param.what); });

TEST(OnlineClientConnect, ConnectingClearsTheLocalUsersSlotAndAsksAgain)
{
    test_support::OnlineLayerScope layer;
    OnlineLocalUser user{};
    user.asked = 1;
    user.slotRecordIndex = 3;
    layer.Session().localUserPointer = &user;
    layer.Session().playerListBuilt = 1;
    NetContext context{};
    uint8_t packet[12] = {};
    NetBeginPacket(packet, kNetConnected, 0, 12, kNetIndexHost, 1);
    OnlineClientReceive(&context, kNetConnected, packet, 0);
    EXPECT_EQ(user.asked, 0);
    EXPECT_EQ(user.slotRecordIndex, 255);
    EXPECT_EQ(layer.Session().playerListBuilt, 0);
}

TEST(OnlineHostNotices, AJoinedPeerMarksTheLobbyForAnUpdate)
{
    test_support::OnlineLayerScope layer;
    OnlineLobbyObject lobby;
    lobby.needsUpdate = 0;
    lobby.dataChanged = 0;
    OnlineSetLobby(&lobby);
    NetContext context{};
    context.peerCount = 3;
    uint8_t packet[16] = {};
    NetBeginPacket(packet, kNetPeerJoined, 0, 16, kNetIndexHost, kNetIndexHost);
    OnlineHostReceive(&context, kNetPeerJoined, packet, 0);
    EXPECT_EQ(lobby.needsUpdate, 1u);
    EXPECT_EQ(lobby.dataChanged, 1u);
    EXPECT_EQ(layer.Session().peerCount, NetPeerCount(&context));
    OnlineSetLobby(nullptr);
}

TEST(OnlineUserRecords, AllocationTakesTheFirstRecordNeitherActiveNorExpected)
{
    test_support::OnlineLayerScope layer;
    EXPECT_EQ(OnlineUserRecord_Allocate(), -1) << "no session table";
    OnlineSessionTable_Create();
    layer.Session().sessionTable->slotCount = 3;
    layer.Session().tableA[0].active = 1;
    layer.Session().tableA[0].expected = 1;
    layer.Session().tableA[1].expected = 1;
    layer.Session().tableA[2].name[0] = 'x';
    EXPECT_EQ(OnlineUserRecord_Allocate(), 2);
    EXPECT_EQ(layer.Session().tableA[0].expected, 0u) << "an active record is no longer expected";
    EXPECT_EQ(layer.Session().tableA[2].expected, 1u);
    EXPECT_EQ(layer.Session().tableA[2].name[0], 0) << "cleared whole";
    EXPECT_EQ(OnlineUserRecord_Allocate(), -1) << "the three slots are taken";
    // Never past the 16 records, whatever the table's slot count says.
    layer.Session().sessionTable->slotCount = 40;
    for (int i = 3; i < kOnlineUserRecords; ++i)
        EXPECT_EQ(OnlineUserRecord_Allocate(), i);
    EXPECT_EQ(OnlineUserRecord_Allocate(), -1);
}

} // namespace
