// A host and clients joined over an in-memory wire through the user hooks, which can drop
// what a test chooses; the test drives time with its own clock.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/net_hook_wire.h"
#include "support/net_session_fixture.h"
#include "support/test_ticks.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::NetHookWire;

using Heard = test_support::NetHeard;

constexpr uint32_t kWireFlags = kNetHooksOnly | kNetSharedSocket;
constexpr int kAppType = 100;

class NetHookSession : public test_support::NetSessionFixture {
protected:
    NetHookSession() : NetSessionFixture(1000000) {}
    void SetUp() override
    {
        NetSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        host_ = NetCreateHost(0, 16, test_support::NetRecordHeard, test_support::NetHeardValue(&hostHeard_),
                              kWireFlags, kNetNoSocket);
        ASSERT_NE(host_, nullptr);
        wire_.Attach(host_, hostAddress_);
    }

    NetContext* AddClient(bool join = true)
    {
        const size_t i = clients_.size();
        NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                              test_support::NetHeardValue(&clientHeard_[i]), kWireFlags, 16);
        EXPECT_NE(client, nullptr);
        wire_.Attach(client, ClientAddress(i));
        clients_.push_back(client);
        if (join)
            NetJoinHost(client, kNetNoSocket, hostAddress_);
        return client;
    }

    void Update(int times = 3)
    {
        for (int i = 0; i < times; ++i)
            NetUpdateAll();
    }

    // Puts a packet on the wire from `from` to `to` as if it had been sent.
    void Inject(NetContext* to, const NetAddress& from, const Bytes& bytes)
    {
        wire_.queue.push_back({to, from, bytes});
    }

    Bytes AppPacket(uint8_t flags, uint16_t sequence, uint8_t sender, uint8_t receiver)
    {
        Bytes p(12);
        NetBeginPacket(p.data(), kAppType, flags, 12, sender, receiver);
        NetSetPacketSequence(p.data(), sequence);
        p[8] = uint8_t(sequence);
        return p;
    }

    std::vector<int> DeliveredMarks(const Heard& heard) const
    {
        std::vector<int> marks;
        for (const Bytes& p : heard.packets)
            if (p[0] == kAppType)
                marks.push_back(p[8]);
        return marks;
    }

    int SentCount(int type) const { return test_support::NetCountType(wire_.sent, type); }

    static NetAddress ClientAddress(size_t i) { return NetMakeAddressFrom(0x7F000001, uint16_t(40001 + i)); }

    NetHookWire wire_;
    const NetAddress hostAddress_ = NetMakeAddressFrom(0x7F000001, 40000);
    Heard clientHeard_[4];
};

TEST_F(NetHookSession, ClientJoinsAndBothSidesHearIt)
{
    NetContext* client = AddClient();
    Update();
    EXPECT_EQ(client->state, kNetStateConnected);
    EXPECT_EQ(NetOwnIndex(client), 1);
    EXPECT_EQ(clientHeard_[0].Count(kNetConnected), 1);
    ASSERT_EQ(hostHeard_.Count(kNetPeerJoined), 1);
    EXPECT_EQ(hostHeard_.packets[0][8], 1);
    EXPECT_EQ(hostHeard_.packets[0][1], kNetPacketUnsequenced);
    EXPECT_EQ(host_->peerCount, 2);
    EXPECT_EQ(NetPeerCount(host_), 2);
}

TEST_F(NetHookSession, OrderedFiveSevenSixAreDeliveredInTurn)
{
    NetContext* client = AddClient();
    Update();
    client->links[0].lastOrderedDelivered = 4;
    const NetAddress& host = hostAddress_;
    for (uint16_t s : {5, 7, 6})
        Inject(client, host, AppPacket(kNetPacketOrderedReliable, s, 0, 1));
    Update(1);
    EXPECT_EQ(DeliveredMarks(clientHeard_[0]), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(client->links[0].lastOrderedDelivered, 7);
    EXPECT_EQ(NetHeldCount(), 0);
}

TEST_F(NetHookSession, DuplicateOrderedPacketIsDroppedAndAcknowledgedAgain)
{
    NetContext* client = AddClient();
    Update();
    client->links[0].lastOrderedDelivered = 4;
    const NetAddress& host = hostAddress_;
    Inject(client, host, AppPacket(kNetPacketOrderedReliable, 5, 0, 1));
    Update(1);
    wire_.sent.clear();
    Inject(client, host, AppPacket(kNetPacketOrderedReliable, 5, 0, 1));
    Update(1);
    EXPECT_EQ(DeliveredMarks(clientHeard_[0]), (std::vector<int>{5}));
    bool acknowledged = false;
    for (const Bytes& p : wire_.sent)
        if (p[0] == kNetAcknowledgement && bkReadU16(p.data(), 8) == 5 && p[10] == kNetPacketOrderedReliable)
            acknowledged = true;
    EXPECT_TRUE(acknowledged);
}

TEST_F(NetHookSession, HeldSequencesAreListedInTheAcknowledgement)
{
    NetContext* client = AddClient();
    Update();
    const NetAddress& host = hostAddress_;
    wire_.sent.clear();
    Inject(client, host, AppPacket(kNetPacketOrderedReliable, 3, 0, 1));
    Inject(client, host, AppPacket(kNetPacketOrderedReliable, 4, 0, 1));
    Inject(client, host, AppPacket(kNetPacketReliable, 50, 0, 1));
    Update(1);
    EXPECT_EQ(NetHeldCount(), 2);
    bool listed = false;
    for (const Bytes& p : wire_.sent)
        if (p[0] == kNetAcknowledgement && bkReadU16(p.data(), 8) == 50 && p[11] == 2)
            listed = bkReadU16(p.data(), 12) == 3 && bkReadU16(p.data(), 14) == 4;
    EXPECT_TRUE(listed);
}

TEST_F(NetHookSession, AcknowledgementsFreeTheirOwnClassOnly)
{
    AddClient();
    Update();
    wire_.drop = [](const uint8_t*, NetContext*) { return true; };
    wire_.sent.clear();
    for (int i = 0; i < 3; ++i) {
        Bytes p = AppPacket(kNetPacketOrderedReliable, 0, 0, 1);
        ASSERT_EQ(NetSendToPeer(host_, 1, p.data()), 1);
    }
    uint16_t lastPlain = 0;
    for (int i = 0; i < 2; ++i) {
        Bytes p = AppPacket(kNetPacketReliable, 0, 0, 1);
        ASSERT_EQ(NetSendToPeer(host_, 1, p.data()), 1);
        lastPlain = NetPacketSequence(p.data());
    }
    wire_.drop = nullptr;
    EXPECT_EQ(host_->links[1].usedSlots, 5);
    const NetAddress& from = ClientAddress(0);
    auto ack = [&](uint16_t sequence, uint8_t flags, std::vector<uint16_t> listed, uint16_t own) {
        Bytes p(size_t(12 + 2 * listed.size()));
        NetBeginPacket(p.data(), kNetAcknowledgement, 0, int(p.size()), 1, 0);
        NetSetPacketSequence(p.data(), own);
        bkWriteU16(p.data(), 8, sequence);
        p[10] = flags;
        p[11] = uint8_t(listed.size());
        for (size_t i = 0; i < listed.size(); ++i)
            bkWriteU16(p.data(), 12 + 2 * i, listed[i]);
        Inject(host_, from, p);
        NetUpdateContext(host_);
    };
    // The plain acknowledgement of the newest plain packet leaves every ordered packet stored.
    ack(lastPlain, kNetPacketReliable, {}, 100);
    EXPECT_EQ(host_->links[1].usedSlots, 3);
    // Ordered 2 frees 1 and 2; then the listed 3 alone.
    ack(2, kNetPacketOrderedReliable, {}, 101);
    EXPECT_EQ(host_->links[1].usedSlots, 1);
    ack(0xFFF0, kNetPacketOrderedReliable, {3}, 102);
    EXPECT_EQ(host_->links[1].usedSlots, 0);
}

TEST_F(NetHookSession, OrderedPacketGivenUpAfterThreeResendsDropsThePeer)
{
    NetSetKeepAlive(1000000000, 5);
    AddClient();
    Update();
    wire_.drop = [](const uint8_t* data, NetContext* from) { return from != nullptr && data[0] == kAppType; };
    Bytes p = AppPacket(kNetPacketOrderedReliable, 0, 0, 1);
    ASSERT_EQ(NetSendToPeer(host_, 1, p.data()), 1);
    for (int pass = 0; pass < 3; ++pass) {
        test_support::g_testTicks += 6000;
        NetUpdateAll();
        EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 0) << pass;
    }
    EXPECT_EQ(SentCount(kAppType), 4);
    test_support::g_testTicks += 6000;
    NetUpdateAll();
    EXPECT_EQ(SentCount(kAppType), 4);
    ASSERT_EQ(hostHeard_.Count(kNetPeerDropped), 1);
    EXPECT_EQ(host_->peerCount, 1);
    EXPECT_EQ(host_->peers[1].flags, 0u);
}

TEST_F(NetHookSession, PlainReliablePacketGivenUpKeepsThePeer)
{
    NetSetKeepAlive(1000000000, 5);
    AddClient();
    Update();
    wire_.drop = [](const uint8_t* data, NetContext*) { return data[0] == kAppType; };
    Bytes p = AppPacket(kNetPacketReliable, 0, 0, 1);
    ASSERT_EQ(NetSendToPeer(host_, 1, p.data()), 1);
    for (int pass = 0; pass < 5; ++pass) {
        test_support::g_testTicks += 6000;
        NetUpdateAll();
    }
    EXPECT_EQ(SentCount(kAppType), 4);
    EXPECT_EQ(host_->links[1].usedSlots, 0);
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 0);
}

TEST_F(NetHookSession, FarAheadOrderedSequenceIsDroppedWithoutMovingTheOrder)
{
    NetContext* client = AddClient();
    Update();
    client->links[0].lastOrderedDelivered = 4;
    const NetAddress& host = hostAddress_;
    Inject(client, host, AppPacket(kNetPacketOrderedReliable, 4 + 0x8000, 0, 1));
    Update(1);
    EXPECT_EQ(client->links[0].lastOrderedDelivered, 4);
    EXPECT_EQ(NetHeldCount(), 0);
    Inject(client, host, AppPacket(kNetPacketOrderedReliable, 5, 0, 1));
    Update(1);
    ASSERT_EQ(DeliveredMarks(clientHeard_[0]).size(), 1u);
    EXPECT_EQ(DeliveredMarks(clientHeard_[0])[0], 5);
}

TEST_F(NetHookSession, ClientCannotRemoveAnotherClient)
{
    NetContext* first = AddClient();
    Update();
    NetContext* second = AddClient();
    Update();
    ASSERT_EQ(NetOwnIndex(second), 2);
    uint8_t forged[16] = {};
    forged[8] = 1;
    ASSERT_EQ(NetSendToIndex(second, 0, forged, kNetLeave, kNetPacketUnsequenced, 16), 16);
    Update();
    EXPECT_EQ(host_->peers[1].flags & kNetPeerConnected, kNetPeerConnected);
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 0);
    // Forged at the wire too: sender byte 1 from the second client's address.
    Bytes spoofed(16);
    NetBeginPacket(spoofed.data(), kNetLeave, kNetPacketUnsequenced, 16, 1, 0);
    spoofed[8] = 1;
    Inject(host_, ClientAddress(1), spoofed);
    Update();
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 0);
    EXPECT_EQ(first->state, kNetStateConnected);
    // A client leaving by itself is removed.
    NetDestroyContext(first);
    clients_[0] = nullptr;
    Update();
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 1);
    EXPECT_EQ(host_->peers[1].flags, 0u);
}

TEST_F(NetHookSession, StrayDatagramsWhileConnectingMoveNothing)
{
    NetContext* client = AddClient(false);
    const NetAddress host = hostAddress_;
    NetJoinHost(client, kNetNoSocket, host);
    const NetAddress stranger = NetMakeAddressFrom(0x7F000001, 45000);
    Bytes junk(20);
    NetBeginPacket(junk.data(), kAppType, 0, 20, 0, 254);
    Bytes shortAccept(12);
    NetBeginPacket(shortAccept.data(), kNetAccept, 0, 12, 3, 0);
    shortAccept[8] = 3;
    // Ahead of the host's answer on the wire.
    wire_.queue.push_front({client, stranger, shortAccept});
    wire_.queue.push_front({client, stranger, junk});
    NetUpdateContext(client);
    EXPECT_TRUE(NetSameAddress(client->peers[0].address, host));
    EXPECT_EQ(client->state, kNetStateConnecting);
    Update();
    EXPECT_EQ(client->state, kNetStateConnected);
    EXPECT_EQ(NetOwnIndex(client), 1);
    EXPECT_TRUE(NetSameAddress(client->peers[0].address, host));
}

TEST_F(NetHookSession, ConnectedClientHearsOnlyItsHost)
{
    NetContext* client = AddClient();
    Update();
    Inject(client, NetMakeAddressFrom(0x7F000001, 45000), AppPacket(kNetPacketUnsequenced, 0, 0, 1));
    Inject(client, hostAddress_, AppPacket(kNetPacketUnsequenced, 9, 0, 1));
    Update(1);
    EXPECT_EQ(DeliveredMarks(clientHeard_[0]), (std::vector<int>{9}));
}

TEST_F(NetHookSession, SenderIndexBeyondThePeerTableIsDropped)
{
    NetContext* client = AddClient();
    Update();
    Bytes p = AppPacket(0, 7, 40, 1);
    EXPECT_EQ(NetFilterIncoming(client, 40, p.data()), 0);
    Bytes connectionControl = AppPacket(0, 7, kNetIndexNone, 0);
    EXPECT_EQ(NetFilterIncoming(client, kNetIndexNone, connectionControl.data()), 1);
}

TEST_F(NetHookSession, PlainNumberingWrapsWithoutAPhantomMiss)
{
    NetContext* client = AddClient();
    Update();
    NetPeerLink& link = client->links[0];
    NetPeer& peer = client->peers[0];
    const int missedBefore = peer.packetsMissed;
    link.lastPlainReceived = 0xFFFD;
    Bytes p = AppPacket(0, 1, 0, 1);
    EXPECT_EQ(NetFilterIncoming(client, 0, p.data()), 1);
    EXPECT_EQ(peer.packetsMissed, missedBefore);
    p = AppPacket(0, 4, 0, 1);
    EXPECT_EQ(NetFilterIncoming(client, 0, p.data()), 1);
    EXPECT_EQ(peer.packetsMissed, missedBefore + 2);
    link.lastPlainReceived = 0;
    p = AppPacket(0, 0, 0, 1);
    EXPECT_EQ(NetFilterIncoming(client, 0, p.data()), 0);
}

TEST_F(NetHookSession, SilentClientIsRemovedAfterFiveIntervals)
{
    NetContext* client = AddClient();
    Update();
    ASSERT_EQ(client->state, kNetStateConnected);
    // The client stops: only the host is updated from here.
    for (int interval = 1; interval <= 4; ++interval) {
        test_support::g_testTicks += 3001;
        NetUpdateContext(host_);
        EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 0) << interval;
    }
    wire_.sent.clear();
    test_support::g_testTicks += 3001;
    NetUpdateContext(host_);
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 1);
    bool removal = false;
    for (const Bytes& p : wire_.sent)
        removal = removal || (p[0] == kNetLeave && p[8] == 1 && (p[1] & kNetPacketReliable) != 0);
    EXPECT_TRUE(removal);
    // The client hears it as its own removal: notices 9 then 8.
    Update(1);
    ASSERT_GE(clientHeard_[0].packets.size(), 2u);
    const size_t n = clientHeard_[0].packets.size();
    EXPECT_EQ(clientHeard_[0].packets[n - 2][0], kNetLeave);
    EXPECT_EQ(clientHeard_[0].packets[n - 1][0], kNetDisconnected);
    EXPECT_EQ(client->state, kNetStateDisconnected);
}

TEST_F(NetHookSession, KeepAlivesKeepBothSidesJoined)
{
    NetContext* client = AddClient();
    Update();
    for (int i = 0; i < 12; ++i) {
        test_support::g_testTicks += 3001;
        Update(2);
    }
    EXPECT_EQ(client->state, kNetStateConnected);
    EXPECT_EQ(hostHeard_.Count(kNetPeerDropped), 0);
    EXPECT_GE(SentCount(kNetKeepAlive), 12);
}

TEST_F(NetHookSession, DestroyingFromItsOwnCallbackWaitsForTheUpdate)
{
    NetContext* client = AddClient();
    Update();
    static NetContext* s_toDestroy;
    static int s_closed;
    s_toDestroy = client;
    s_closed = 0;
    client->clientReceive = [](NetContext* context, int type, uint8_t*, uintptr_t) {
        if (type == kAppType)
            NetDestroyContext(context);
        if (type == kNetContextClosed)
            ++s_closed;
    };
    Inject(client, hostAddress_, AppPacket(kNetPacketUnsequenced, 0, 0, 1));
    NetUpdateAll();
    EXPECT_EQ(s_closed, 1);
    bool listed = false;
    for (NetContext* c = NetFirstContext(); c != nullptr; c = c->next)
        listed = listed || c == s_toDestroy;
    EXPECT_FALSE(listed);
    clients_[0] = nullptr;
}

} // namespace
