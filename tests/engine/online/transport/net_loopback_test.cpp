// A host and clients in this process over real datagram sockets on 127.0.0.1; the transport's
// clock is the test's own, and every wait is a bounded number of updates.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "engine/online/transport/net_transport.h"
#include "support/net_session_fixture.h"
#include "support/test_ticks.h"

namespace {

using LoopbackBytes = std::vector<uint8_t>;
using LoopbackHeard = test_support::NetHeard;

constexpr uint32_t kLoopbackHost = 0x7F000001;
constexpr int kLoopbackApp = 101;
constexpr int kMostUpdates = 2000;

class NetLoopback : public test_support::NetSessionFixture {
protected:
    NetLoopback() : NetSessionFixture(5000000) {}

    void StartHost(int maxPeers, uint32_t flags)
    {
        host_ = NetCreateHost(0, maxPeers, test_support::NetRecordHeard, test_support::NetHeardValue(&hostHeard_),
                              flags, kNetNoSocket);
        ASSERT_NE(host_, nullptr);
        NetAddress name = {};
        ASSERT_EQ(NetSocketGetName(host_->socket, &name), 0);
        hostAddress_ = NetMakeAddressFrom(kLoopbackHost, NetAddressPort(name));
    }

    NetContext* JoinStream()
    {
        heard_.push_back(std::make_unique<LoopbackHeard>());
        NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                              test_support::NetHeardValue(heard_.back().get()), kNetStreamKind, 16);
        EXPECT_NE(client, nullptr);
        clients_.push_back(client);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindStream, kNetProtocolTcp);
        EXPECT_NE(socket, kNetNoSocket);
        EXPECT_EQ(NetSocketConnect(socket, hostAddress_), 0);
        NetSocketNonBlocking(socket);
        NetJoinHost(client, socket, hostAddress_);
        return client;
    }

    NetContext* Join()
    {
        heard_.push_back(std::make_unique<LoopbackHeard>());
        NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                              test_support::NetHeardValue(heard_.back().get()), 0, 16);
        EXPECT_NE(client, nullptr);
        clients_.push_back(client);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        EXPECT_NE(socket, kNetNoSocket);
        EXPECT_EQ(NetSocketBind(socket, NetMakeAddressFrom(kLoopbackHost, 0)), 0);
        NetSocketNonBlocking(socket);
        NetJoinHost(client, socket, hostAddress_);
        return client;
    }

    // Updates until the condition holds, at most kMostUpdates times.
    template <typename Condition>
    bool UpdateUntil(Condition condition)
    {
        for (int i = 0; i < kMostUpdates; ++i) {
            NetUpdateAll();
            if (condition())
                return true;
            Sleep(1);
        }
        return false;
    }

    bool Joined(NetContext* client)
    {
        return UpdateUntil([&] { return client->state != kNetStateConnecting && host_->peerCount > 0 &&
                                        (client->state != kNetStateConnected ||
                                         (host_->peers[client->ownIndex].flags & kNetPeerConnected) != 0); });
    }

    NetAddress hostAddress_ = {};
    std::vector<std::unique_ptr<LoopbackHeard>> heard_;
};

int AppMarks(const LoopbackHeard& heard, uint8_t mark)
{
    int n = 0;
    for (const LoopbackBytes& p : heard.packets)
        n += p[0] == kLoopbackApp && p[8] == mark;
    return n;
}

TEST_F(NetLoopback, ThreeClientsJoinHearEachOtherAndRouteThroughTheHost)
{
    StartHost(16, 0);
    for (int i = 0; i < 3; ++i) {
        NetContext* client = Join();
        ASSERT_TRUE(Joined(client));
        ASSERT_EQ(client->state, kNetStateConnected);
        EXPECT_EQ(NetOwnIndex(client), i + 1);
    }
    EXPECT_EQ(host_->peerCount, 4);
    EXPECT_EQ(hostHeard_.Count(kNetPeerJoined), 3);
    // Announcements: the first hears of 2 and 3 one by one, the third gets the list of 1 and 2.
    ASSERT_TRUE(UpdateUntil([&] {
        return (clients_[0]->peers[2].flags & kNetPeerKnown) && (clients_[0]->peers[3].flags & kNetPeerKnown) &&
               (clients_[2]->peers[1].flags & kNetPeerKnown) && (clients_[2]->peers[2].flags & kNetPeerKnown);
    }));
    // Client 2 to everyone: the other two get it routed, the host handles it too.
    uint8_t packet[12] = {};
    packet[8] = 1;
    ASSERT_EQ(NetSendToAll(clients_[1], packet, kLoopbackApp, kNetPacketReliable, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return AppMarks(*heard_[0], 1) == 1 && AppMarks(*heard_[2], 1) == 1; }));
    EXPECT_EQ(AppMarks(hostHeard_, 1), 1);
    EXPECT_EQ(AppMarks(*heard_[1], 1), 0);
    for (const LoopbackBytes& p : heard_[0]->packets) {
        if (p[0] == kLoopbackApp) {
            EXPECT_EQ(p[1] & kNetPacketRouted, kNetPacketRouted);
        }
    }
    // Client 2 to client 3 only.
    packet[8] = 2;
    ASSERT_EQ(NetSendToIndex(clients_[1], 3, packet, kLoopbackApp, kNetPacketOrderedReliable, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return AppMarks(*heard_[2], 2) == 1; }));
    for (int i = 0; i < 20; ++i)
        NetUpdateAll();
    EXPECT_EQ(AppMarks(hostHeard_, 2), 0);
    EXPECT_EQ(AppMarks(*heard_[0], 2), 0);
    // The first leaves: the host drops it and the others forget it.
    NetDestroyContext(clients_[0]);
    clients_[0] = nullptr;
    ASSERT_TRUE(UpdateUntil([&] {
        return hostHeard_.Count(kNetPeerDropped) == 1 && !(clients_[1]->peers[1].flags & kNetPeerKnown) &&
               !(clients_[2]->peers[1].flags & kNetPeerKnown);
    }));
    EXPECT_EQ(host_->peerCount, 3);
}

TEST_F(NetLoopback, SixteenthJoinIsRefusedAsFull)
{
    StartHost(16, 0);
    for (int i = 0; i < 15; ++i) {
        NetContext* client = Join();
        ASSERT_TRUE(Joined(client)) << i;
        ASSERT_EQ(client->state, kNetStateConnected) << i;
    }
    NetContext* last = Join();
    ASSERT_TRUE(UpdateUntil([&] { return last->state != kNetStateConnecting; }));
    EXPECT_EQ(last->state, kNetStateRejected);
    EXPECT_EQ(heard_.back()->Count(kNetRejectedFull), 1);
    EXPECT_EQ(host_->peerCount, 16);
}

TEST_F(NetLoopback, ClosedHostRefusesWithItsOwnCode)
{
    StartHost(16, kNetJoiningClosed);
    NetContext* client = Join();
    ASSERT_TRUE(UpdateUntil([&] { return client->state != kNetStateConnecting; }));
    EXPECT_EQ(client->state, kNetStateRejected);
    EXPECT_EQ(heard_.back()->Count(kNetRejectedClosed), 1);
    EXPECT_EQ(host_->peerCount, 1);
}

TEST_F(NetLoopback, SilentClientIsRemovedAfterFiveKeepAliveIntervals)
{
    StartHost(4, 0);
    NetContext* quiet = Join();
    ASSERT_TRUE(Joined(quiet));
    ASSERT_EQ(quiet->state, kNetStateConnected);
    for (int interval = 1; interval <= 4; ++interval) {
        test_support::g_testTicks += 3001;
        NetUpdateContext(host_);
        EXPECT_EQ(host_->peerCount, 2) << interval;
    }
    test_support::g_testTicks += 3001;
    NetUpdateContext(host_);
    EXPECT_EQ(host_->peerCount, 1);
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 1);
    ASSERT_TRUE(UpdateUntil([&] { return quiet->state == kNetStateDisconnected; }));
    EXPECT_EQ(heard_[0]->Count(kNetDisconnected), 1);
}

TEST_F(NetLoopback, SharedSocketHostCarriesTheSession)
{
    StartHost(4, kNetSharedSocket);
    for (int i = 0; i < 2; ++i) {
        NetContext* client = Join();
        ASSERT_TRUE(Joined(client)) << i;
        ASSERT_EQ(client->state, kNetStateConnected) << i;
        // Everything runs over the host's one socket.
        EXPECT_TRUE(NetSameAddress(client->peers[0].address, hostAddress_));
    }
    EXPECT_EQ(hostHeard_.Count(kNetPeerJoined), 2);
    uint8_t packet[12] = {};
    packet[8] = 5;
    ASSERT_EQ(NetSendToAll(clients_[0], packet, kLoopbackApp, kNetPacketOrderedReliable, 12), 12);
    ASSERT_TRUE(UpdateUntil([&] { return AppMarks(*heard_[1], 5) == 1 && AppMarks(hostHeard_, 5) == 1; }));
    ASSERT_TRUE(UpdateUntil([&] { return clients_[0]->links[0].usedSlots == 0; }));
    NetDestroyContext(clients_[1]);
    clients_[1] = nullptr;
    ASSERT_TRUE(UpdateUntil([&] { return hostHeard_.Count(kNetPeerDropped) == 1; }));
    EXPECT_EQ(host_->peerCount, 2);
    EXPECT_EQ(clients_[0]->state, kNetStateConnected);
}

TEST_F(NetLoopback, StreamClientsJoinRouteAndLeave)
{
    StartHost(3, kNetStreamKind);
    for (int i = 0; i < 2; ++i) {
        NetContext* client = JoinStream();
        ASSERT_TRUE(Joined(client)) << i;
        ASSERT_EQ(client->state, kNetStateConnected) << i;
        EXPECT_EQ(NetOwnIndex(client), i + 1);
    }
    EXPECT_EQ(host_->peerCount, 3);
    // A third connection finds no record: refused and closed.
    NetContext* extra = JoinStream();
    ASSERT_TRUE(UpdateUntil([&] { return extra->state != kNetStateConnecting; }));
    EXPECT_EQ(extra->state, kNetStateRejected);
    // Several packets back to back arrive whole and in order over the stream.
    uint8_t packet[12] = {};
    for (uint8_t mark = 1; mark <= 3; ++mark) {
        packet[8] = mark;
        ASSERT_EQ(NetSendToAll(clients_[0], packet, kLoopbackApp, kNetPacketOrderedReliable, 12), 12);
    }
    ASSERT_TRUE(UpdateUntil([&] { return AppMarks(*heard_[1], 3) == 1; }));
    std::vector<int> marks;
    for (const LoopbackBytes& p : heard_[1]->packets)
        if (p[0] == kLoopbackApp)
            marks.push_back(p[8]);
    EXPECT_EQ(marks, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(AppMarks(hostHeard_, 2), 1);
    // Nothing waits for acknowledgements on a stream.
    EXPECT_EQ(clients_[0]->links[0].usedSlots, 0);
    NetDestroyContext(clients_[0]);
    clients_[0] = nullptr;
    ASSERT_TRUE(UpdateUntil([&] { return hostHeard_.Count(kNetPeerDropped) == 1; }));
    EXPECT_EQ(host_->peerCount, 2);
}

} // namespace
