// Mesh sessions of role-2 contexts over datagram sockets on 127.0.0.1, on the test's own clock;
// every wait is a bounded number of updates.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "engine/online/transport/net_transport.h"
#include "support/net_session_fixture.h"
#include "support/test_ticks.h"

namespace {

constexpr uint32_t kMeshLoopback = 0x7F000001;
constexpr int kMeshMostUpdates = 1000;
constexpr int kMeshApp = 120;

class NetMeshLoopback : public test_support::NetSessionFixture {
protected:
    NetMeshLoopback() : NetSessionFixture(8000000) {}

    // A role-2 context on a bound datagram socket of its own.
    NetContext* Member()
    {
        heard_.push_back(std::make_unique<test_support::NetHeard>());
        NetContext* context = NetCreateContext(0, nullptr, nullptr, test_support::NetRecordHeard, nullptr,
                                               test_support::NetHeardValue(heard_.back().get()), 0, 16);
        EXPECT_NE(context, nullptr);
        clients_.push_back(context);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        EXPECT_EQ(NetSocketBind(socket, NetMakeAddressFrom(kMeshLoopback, 0)), 0);
        NetSocketNonBlocking(socket);
        context->socket = socket;
        return context;
    }

    NetAddress AddressOf(NetContext* context)
    {
        NetAddress name = {};
        NetSocketGetName(context->socket, &name);
        return NetMakeAddressFrom(kMeshLoopback, NetAddressPort(name));
    }

    template <typename Condition>
    bool UpdateUntil(Condition condition)
    {
        for (int i = 0; i < kMeshMostUpdates; ++i) {
            NetUpdateAll();
            if (condition())
                return true;
            Sleep(1);
        }
        return false;
    }

    // A host and `joiners` members that joined it.
    void MakeMesh(int joiners)
    {
        NetContext* host = Member();
        ASSERT_EQ(NetMeshHost(host), 1);
        for (int j = 0; j < joiners; ++j) {
            NetContext* member = Member();
            ASSERT_EQ(NetMeshJoin(member, AddressOf(host)), 1);
            ASSERT_TRUE(UpdateUntil([&] { return member->state == kNetStateMeshJoined; })) << j;
        }
        ASSERT_TRUE(UpdateUntil([&] {
            for (NetContext* c : clients_)
                if (c->memberCount != joiners + 1)
                    return false;
            return true;
        }));
    }

    // A role-2 context of the stream kind: the host on a listening socket, a joiner on a
    // connection to the host.
    NetContext* StreamMember(const NetAddress* host)
    {
        heard_.push_back(std::make_unique<test_support::NetHeard>());
        NetContext* context = NetCreateContext(0, nullptr, nullptr, test_support::NetRecordHeard, nullptr,
                                               test_support::NetHeardValue(heard_.back().get()), kNetStreamKind, 16);
        EXPECT_NE(context, nullptr);
        clients_.push_back(context);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindStream, kNetProtocolTcp);
        EXPECT_NE(socket, kNetNoSocket);
        if (host == nullptr) {
            EXPECT_EQ(NetSocketBind(socket, NetMakeAddressFrom(kMeshLoopback, 0)), 0);
            EXPECT_EQ(NetSocketListen(socket, 4), 0);
        } else {
            EXPECT_EQ(NetSocketConnect(socket, *host), 0);
        }
        NetSocketNonBlocking(socket);
        context->socket = socket;
        return context;
    }

    // A stream host and `joiners` members that joined it through their connections.
    void MakeStreamMesh(int joiners)
    {
        NetContext* host = StreamMember(nullptr);
        ASSERT_EQ(NetMeshHost(host), 1);
        const NetAddress hostAddress = AddressOf(host);
        for (int j = 0; j < joiners; ++j) {
            NetContext* member = StreamMember(&hostAddress);
            ASSERT_EQ(NetMeshJoin(member, hostAddress), 1);
            ASSERT_TRUE(UpdateUntil([&] { return member->state == kNetStateMeshJoined; })) << j;
        }
        ASSERT_TRUE(UpdateUntil([&] {
            for (NetContext* c : clients_)
                if (c->memberCount != joiners + 1)
                    return false;
            return true;
        }));
    }

    // Packets of the type the context heard from `sender`.
    int HeardFrom(size_t context, int type, int sender) const
    {
        int n = 0;
        for (const std::vector<uint8_t>& p : heard_[context]->packets)
            n += p[0] == type && p[6] == sender;
        return n;
    }

    std::vector<std::unique_ptr<test_support::NetHeard>> heard_;
};

TEST_F(NetMeshLoopback, ThreeMembersKnowEachOtherAndSendStraightToOneAnother)
{
    ASSERT_NO_FATAL_FAILURE(MakeMesh(2));
    NetContext* host = clients_[0];
    NetContext* first = clients_[1];
    NetContext* second = clients_[2];
    EXPECT_EQ(first->ownIndex, 1);
    EXPECT_EQ(second->ownIndex, 2);
    EXPECT_EQ(heard_[1]->Count(kNetConnected), 1);
    EXPECT_EQ(heard_[2]->Count(kNetMeshMemberJoined), 1) << "the second hears of the first from the answer";
    EXPECT_EQ(heard_[1]->Count(kNetMeshMemberJoined), 1) << "the first hears of the second from the host";
    EXPECT_EQ(heard_[0]->Count(kNetMeshMemberJoined), 2) << "the host's own notices";
    EXPECT_EQ(NetPeerCount(second), 3);
    // The second member to the first alone, reliably, and to everyone.
    uint8_t packet[12] = {};
    packet[8] = 7;
    ASSERT_EQ(NetSendToIndex(second, 1, packet, kMeshApp, kNetPacketReliable, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return heard_[1]->Count(kMeshApp) == 1; }));
    // Its acknowledgement went back to the second, which keeps nothing to resend.
    ASSERT_TRUE(UpdateUntil([&] { return second->links[1].usedSlots == 0; }));
    packet[8] = 8;
    ASSERT_EQ(NetSendToAll(first, packet, kMeshApp, 0, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return heard_[0]->Count(kMeshApp) == 1 && heard_[2]->Count(kMeshApp) == 1; }));
    EXPECT_EQ(heard_[1]->Count(kMeshApp), 1) << "nothing back to the sender";
    // Keep-alives bring probes and their round trips.
    test_support::g_testTicks += 3001;
    ASSERT_TRUE(UpdateUntil([&] { return host->meshMembers[1].probeTime != 0; }));
    EXPECT_EQ(NetSendToIndex(first, 5, packet, kMeshApp, 0, 12), -1) << "no member 5";
}

TEST_F(NetMeshLoopback, AFullMeshAnswers21)
{
    NetContext* host = Member();
    ASSERT_EQ(NetMeshHost(host), 1);
    host->maxPeersTold = 2;
    NetContext* first = Member();
    ASSERT_EQ(NetMeshJoin(first, AddressOf(host)), 1);
    ASSERT_TRUE(UpdateUntil([&] { return first->state == kNetStateMeshJoined; }));
    NetContext* late = Member();
    ASSERT_EQ(NetMeshJoin(late, AddressOf(host)), 1);
    ASSERT_TRUE(UpdateUntil([&] { return late->state != kNetStateMeshJoining; }));
    EXPECT_EQ(late->state, kNetStateIdle);
    EXPECT_EQ(heard_[2]->Count(kNetMeshFull), 1);
    EXPECT_EQ(host->memberCount, 2);
}

TEST_F(NetMeshLoopback, ASilentMemberLeavesAfterFiveIntervalsAndItsPlaceIsReused)
{
    ASSERT_NO_FATAL_FAILURE(MakeMesh(2));
    NetContext* host = clients_[0];
    NetContext* quiet = clients_[2];
    // The quiet member stops answering: its socket goes, so nothing it would send arrives.
    NetSocketClose(quiet->socket);
    quiet->socket = kNetNoSocket;
    for (int interval = 1; interval <= 5; ++interval) {
        test_support::g_testTicks += 3001;
        for (int i = 0; i < 20; ++i) {
            NetUpdateAll();
            Sleep(1);
        }
    }
    EXPECT_EQ(host->meshMembers[2].inUse, 0u);
    EXPECT_EQ(host->memberCount, 2);
    EXPECT_EQ(clients_[1]->meshMembers[2].inUse, 0u) << "the other member forgot it too";
    NetContext* next = Member();
    ASSERT_EQ(NetMeshJoin(next, AddressOf(host)), 1);
    ASSERT_TRUE(UpdateUntil([&] { return next->state == kNetStateMeshJoined; }));
    EXPECT_EQ(next->ownIndex, 2);
}

TEST_F(NetMeshLoopback, TheHostsLeaveClosesTheMeshOnEveryMember)
{
    ASSERT_NO_FATAL_FAILURE(MakeMesh(2));
    NetDestroyContext(clients_[0]);
    clients_[0] = nullptr;
    ASSERT_TRUE(UpdateUntil([&] {
        return clients_[1]->state == kNetStateIdle && clients_[2]->state == kNetStateIdle;
    }));
    EXPECT_EQ(heard_[1]->Count(kNetMeshLeave), 1);
    EXPECT_EQ(clients_[1]->memberCount, 1);
    EXPECT_EQ(clients_[2]->flags & kNetConnectedState, 0u);
}

// The first send of a reliable packet goes nowhere (sending is off); the resend after the
// resend time reaches the member, whose acknowledgement frees the slot.
TEST_F(NetMeshLoopback, AReliablePacketThatDidNotLeaveIsSentAgainAndAcknowledged)
{
    ASSERT_NO_FATAL_FAILURE(MakeMesh(2));
    NetContext* first = clients_[1];
    NetContext* second = clients_[2];
    uint8_t packet[12] = {};
    packet[8] = 9;
    second->flags |= kNetSendingDisabled;
    ASSERT_EQ(NetSendToIndex(second, 1, packet, kMeshApp, kNetPacketOrderedReliable, 12), 12) << "kept to resend";
    second->flags &= ~kNetSendingDisabled;
    EXPECT_EQ(second->links[1].usedSlots, 1);
    for (int i = 0; i < 20; ++i)
        NetUpdateAll();
    EXPECT_EQ(heard_[1]->Count(kMeshApp), 0) << "nothing is resent before the resend time";
    test_support::g_testTicks += uint64_t(second->resendLimit) + 1;
    ASSERT_TRUE(UpdateUntil([&] { return heard_[1]->Count(kMeshApp) == 1; }));
    ASSERT_TRUE(UpdateUntil([&] { return second->links[1].usedSlots == 0; }));
    EXPECT_EQ(first->links[2].lastOrderedDelivered, second->links[1].orderedSendCounter);
    EXPECT_TRUE(NetMeshMemberInUse(second, 1));
}

// A member that never acknowledges an ordered packet is given up once its tries are spent,
// before the keep-alives would have found it silent.
TEST_F(NetMeshLoopback, AMemberThatNeverAcknowledgesAnOrderedPacketIsTakenOut)
{
    ASSERT_NO_FATAL_FAILURE(MakeMesh(2));
    NetContext* second = clients_[2];
    NetContext* gone = clients_[1];
    NetSocketClose(gone->socket);
    gone->socket = kNetNoSocket;
    uint8_t packet[12] = {};
    ASSERT_EQ(NetSendToIndex(second, 1, packet, kMeshApp, kNetPacketOrderedReliable, 12), 12);
    int advances = 0;
    for (; advances < NetKeepAliveMaximumMissed() - 1 && NetMeshMemberInUse(second, 1); ++advances) {
        test_support::g_testTicks += uint64_t(second->resendLimit) + 1;
        for (int i = 0; i < 10; ++i) {
            NetUpdateAll();
            Sleep(1);
        }
    }
    EXPECT_FALSE(NetMeshMemberInUse(second, 1)) << "after " << advances << " resend times";
    EXPECT_EQ(second->links[1].usedSlots, 0);
    EXPECT_EQ(second->memberCount, 2);
    EXPECT_TRUE(NetMeshMemberInUse(second, 0)) << "the others stay";
}

// Over a stream each member has one connection, to the host, which passes on what one member
// sends another.
TEST_F(NetMeshLoopback, StreamMembersReachEachOtherThroughTheHostsConnections)
{
    ASSERT_NO_FATAL_FAILURE(MakeStreamMesh(2));
    NetContext* host = clients_[0];
    NetContext* first = clients_[1];
    NetContext* second = clients_[2];
    EXPECT_EQ(first->ownIndex, 1);
    EXPECT_EQ(second->ownIndex, 2);
    EXPECT_NE(host->meshMembers[1].socket, kNetNoSocket) << "the host keeps a connection per member";
    EXPECT_NE(host->meshMembers[1].socket, host->meshMembers[2].socket);
    uint8_t packet[12] = {};
    packet[8] = 5;
    ASSERT_EQ(NetSendToIndex(second, 1, packet, kMeshApp, kNetPacketOrderedReliable, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return HeardFrom(1, kMeshApp, 2) == 1; }));
    EXPECT_EQ(heard_[0]->Count(kMeshApp), 0) << "passed on, not taken by the host";
    EXPECT_EQ(second->links[1].usedSlots, 0) << "a stream keeps nothing to resend";
    packet[8] = 6;
    ASSERT_EQ(NetSendToAll(first, packet, kMeshApp, 0, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return HeardFrom(0, kMeshApp, 1) == 1 && HeardFrom(2, kMeshApp, 1) == 1; }));
    EXPECT_EQ(heard_[1]->Count(kMeshApp), 1) << "nothing back to the sender";
    // Keep-alives go through the host too: after an interval everyone is still in the mesh.
    test_support::g_testTicks += 3001;
    for (int i = 0; i < 20; ++i) {
        NetUpdateAll();
        Sleep(1);
    }
    for (NetContext* c : clients_)
        EXPECT_EQ(c->memberCount, 3);
    EXPECT_EQ(first->meshMembers[2].missed, 0) << "the second's keep-alive reached the first";
}

TEST_F(NetMeshLoopback, AFullStreamMeshAnswers21AndDropsTheConnection)
{
    NetContext* host = StreamMember(nullptr);
    ASSERT_EQ(NetMeshHost(host), 1);
    host->maxPeersTold = 2;
    const NetAddress hostAddress = AddressOf(host);
    NetContext* first = StreamMember(&hostAddress);
    ASSERT_EQ(NetMeshJoin(first, hostAddress), 1);
    ASSERT_TRUE(UpdateUntil([&] { return first->state == kNetStateMeshJoined; }));
    NetContext* late = StreamMember(&hostAddress);
    ASSERT_EQ(NetMeshJoin(late, hostAddress), 1);
    ASSERT_TRUE(UpdateUntil([&] { return late->state != kNetStateMeshJoining; }));
    EXPECT_EQ(late->state, kNetStateIdle);
    EXPECT_EQ(heard_[2]->Count(kNetMeshFull), 1);
    EXPECT_EQ(host->memberCount, 2);
    for (int i = 2; i < kNetMeshMembers; ++i)
        EXPECT_EQ(host->meshMembers[i].socket, kNetNoSocket) << "record " << i;
}

TEST_F(NetMeshLoopback, AStreamMembersLeaveReachesTheOthersAndTheHostsEndsTheMesh)
{
    ASSERT_NO_FATAL_FAILURE(MakeStreamMesh(2));
    NetContext* host = clients_[0];
    NetDestroyContext(clients_[1]);
    clients_[1] = nullptr;
    ASSERT_TRUE(UpdateUntil([&] { return host->memberCount == 2 && clients_[2]->memberCount == 2; }));
    EXPECT_EQ(host->meshMembers[1].socket, kNetNoSocket) << "its connection went with it";
    EXPECT_EQ(HeardFrom(2, kNetMeshLeave, 1), 1) << "passed on by the host";
    NetDestroyContext(clients_[0]);
    clients_[0] = nullptr;
    ASSERT_TRUE(UpdateUntil([&] { return clients_[2]->state == kNetStateIdle; }));
    EXPECT_EQ(clients_[2]->flags & kNetConnectedState, 0u);
}

} // namespace
