// The star session's rules under its option flags, over the in-memory hook wire with the
// test's own clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/message_capture.h"
#include "support/net_hook_wire.h"
#include "support/net_session_fixture.h"
#include "support/test_ticks.h"

namespace {

using RuleBytes = std::vector<uint8_t>;

struct RuleHeard : test_support::NetHeard {
    std::vector<NetAddress> monitored;
};

// The user value is the one NetHeardValue made of a RuleHeard.
void RuleMonitor(NetContext*, int, uint8_t*, uintptr_t userData, const NetAddress* address, int)
{
    static_cast<RuleHeard*>(reinterpret_cast<test_support::NetHeard*>(userData))->monitored.push_back(*address);
}

class RuleTable : public NetSessionTable {
public:
    uint32_t ApplicationId() const override { return 0x1234; }
    uint32_t SessionKey() const override { return 0xBEEF; }
    int UsedSlots() const override { return 3; }
    int SlotCount() const override { return 8; }
    void SetPeerCount(int count) override { peerCount = count; }
    void HandleSlotPacket(NetContext*, uint8_t* packet) override { slotPackets.push_back(packet[0]); }
    void FreePeerSlots(NetContext*, int index) override { freed.push_back(index); }
    void FreeAllSlots(NetContext*) override {}
    void SendSlotList(NetContext*, int index) override { listsFor.push_back(index); }
    int peerCount = 0;
    std::vector<int> slotPackets;
    std::vector<int> freed;
    std::vector<int> listsFor;
};

constexpr uint32_t kRuleWire = kNetHooksOnly | kNetSharedSocket;
constexpr int kRuleApp = 105;

class NetSessionRules : public test_support::NetSessionFixture {
protected:
    NetSessionRules() : NetSessionFixture(2000000) {}
    void StartHost(uint32_t flags, int maxPeers = 16)
    {
        host_ = NetCreateHost(0, maxPeers, test_support::NetRecordHeard, test_support::NetHeardValue(&hostHeard_),
                              kRuleWire | flags, kNetNoSocket);
        ASSERT_NE(host_, nullptr);
        wire_.Attach(host_, hostAddress_);
    }
    NetContext* AddClient(uint32_t flags = 0, bool join = true)
    {
        const size_t i = clients_.size();
        heard_.push_back(std::make_unique<RuleHeard>());
        NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, RuleMonitor,
                                              test_support::NetHeardValue(heard_.back().get()), kRuleWire | flags,
                                              16);
        wire_.Attach(client, NetMakeAddressFrom(0x7F000001, uint16_t(42001 + i)));
        clients_.push_back(client);
        if (join)
            NetJoinHost(client, kNetNoSocket, hostAddress_);
        return client;
    }
    void Update(int times = 4)
    {
        for (int i = 0; i < times; ++i)
            NetUpdateAll();
    }
    int Sent(int type) const { return test_support::NetCountType(wire_.sent, type); }

    test_support::NetHookWire wire_;
    const NetAddress hostAddress_ = NetMakeAddressFrom(0x7F000001, 42000);
    std::vector<std::unique_ptr<RuleHeard>> heard_;
};

TEST_F(NetSessionRules, UnansweredJoinTimesOutWithNoticeSix)
{
    NetContext* client = AddClient(0, false);
    NetJoinHost(client, kNetNoSocket, NetMakeAddressFrom(0x7F000001, 42999));
    test_support::g_testTicks += 149999;
    Update(1);
    EXPECT_EQ(client->state, kNetStateConnecting);
    test_support::g_testTicks += 1;
    Update(1);
    EXPECT_EQ(client->state, kNetStateConnectEnded);
    EXPECT_EQ(heard_[0]->Count(kNetRejectedFull), 1);
}

TEST_F(NetSessionRules, QueryIsAnsweredOnlyForTheSessionTablesKeys)
{
    StartHost(0);
    RuleTable table;
    host_->sessionTable = &table;
    NetContext* asker = AddClient(0, false);
    NetQueryHost(asker, kNetNoSocket, hostAddress_);
    uint8_t query[16];
    NetBeginPacket(query, kNetQuery, 0, 16, kNetIndexNone, 0);
    bkWriteU32(query, 8, 0x1234);
    bkWriteU32(query, 12, 0xBEEE);  // wrong key
    NetSend(asker, kNetNoSocket, query, 16, 0, &hostAddress_, kNetAddressSize, 0);
    Update();
    EXPECT_EQ(heard_[0]->Count(kNetServerInfo), 0);
    bkWriteU32(query, 12, 0xBEEF);
    NetSend(asker, kNetNoSocket, query, 16, 0, &hostAddress_, kNetAddressSize, 0);
    Update();
    ASSERT_EQ(heard_[0]->Count(kNetServerInfo), 1);
    const RuleBytes& info = heard_[0]->packets.back();
    EXPECT_EQ(info.size(), 104u);
    EXPECT_EQ(bkReadU32(info.data(), 92), 16u);
    EXPECT_EQ(bkReadU32(info.data(), 96), 3u);
    EXPECT_EQ(bkReadU32(info.data(), 100), 8u);
    ASSERT_EQ(heard_[0]->monitored.size(), 1u);
    EXPECT_TRUE(NetSameAddress(heard_[0]->monitored[0], hostAddress_));
    // No answer by the time-out: notice 2.
    test_support::g_testTicks += 150000;
    Update(1);
    EXPECT_EQ(heard_[0]->Count(kNetQueryTimedOut), 1);
    EXPECT_EQ(asker->state, kNetStateQueryTimedOut);
    host_->sessionTable = nullptr;
}

TEST_F(NetSessionRules, KeepAliveRulesFollowTheClientsFlags)
{
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t state;       // after six silent intervals
        int troubleNotices;
        int keepAlivesAtLeast;
    };
    const Case cases[] = {
        {"plain: the host is dropped", 0, kNetStateDisconnected, 0, 4},
        {"0x40000: notice 10 instead", kNetTroubleNotice, kNetStateConnected, 1, 4},
        {"0x800: never dropped", kNetNeverDrop, kNetStateConnected, 0, 6},
        {"0x8000: suspended, nothing sent", kNetSuspended, kNetStateConnected, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartHost(0);
        NetContext* client = AddClient();
        Update();
        ASSERT_EQ(client->state, kNetStateConnected);
        client->flags |= c.flags;
        wire_.sent.clear();
        for (int interval = 0; interval < 6; ++interval) {
            test_support::g_testTicks += 3001;
            NetUpdateContext(client);
            wire_.queue.clear();  // the host hears nothing of it
        }
        EXPECT_EQ(client->state, c.state);
        EXPECT_EQ(heard_.back()->Count(kNetConnectionTrouble), c.troubleNotices);
        EXPECT_GE(Sent(kNetKeepAlive), c.keepAlivesAtLeast);
        if (c.flags == kNetSuspended) {
            EXPECT_EQ(Sent(kNetKeepAlive), 0);
        }
        wire_.Detach(client);
        wire_.Detach(host_);
        NetDestroyContext(client);
        clients_.clear();
        NetDestroyContext(host_);
        host_ = nullptr;
        wire_.queue.clear();
    }
}

TEST_F(NetSessionRules, LatenciesTravelInLongClockReplies)
{
    StartHost(kNetLatencies);
    NetContext* client = AddClient();
    Update();
    host_->peers[1].latency = 1250;
    test_support::g_testTicks += 3001;
    Update();
    EXPECT_NE(client->flags & kNetLatencies, 0u);
    EXPECT_EQ(client->peers[1].latency, 1200);
    host_->flags &= ~kNetLatencies;
    test_support::g_testTicks += 3001;
    Update();
    EXPECT_EQ(client->flags & kNetLatencies, 0u);
}

TEST_F(NetSessionRules, HostWithoutForwardingNeitherForwardsNorDelivers)
{
    StartHost(kNetNoForwarding);
    NetContext* first = AddClient();
    Update();
    NetContext* second = AddClient();
    Update();
    uint8_t packet[12] = {};
    ASSERT_EQ(NetSendToIndex(first, 2, packet, kRuleApp, 0, 12), 12);
    Update();
    EXPECT_EQ(heard_[1]->Count(kRuleApp), 0);
    EXPECT_EQ(hostHeard_.Count(kRuleApp), 0);
    ASSERT_EQ(NetSendToIndex(second, 0, packet, kRuleApp, 0, 12), 12);
    Update();
    EXPECT_EQ(hostHeard_.Count(kRuleApp), 1);
}

TEST_F(NetSessionRules, PeerListIsSplitBelowThePacketSize)
{
    NetSetDefaultPacketSize(60);
    StartHost(0);
    for (int i = 0; i < 4; ++i) {
        AddClient();
        Update();
    }
    // The fourth got the three others in lists of at most two entries (12 + 2 x 20 < 60).
    std::vector<int> entries;
    for (const RuleBytes& p : wire_.sent)
        if (p[0] == kNetPeerList && p[7] == 4) {
            EXPECT_LT(p.size(), 60u);
            EXPECT_EQ(p.size(), 12u + 20u * p[8]);
            for (int e = 0; e < p[8]; ++e)
                entries.push_back(p[12 + 20 * e]);
        }
    EXPECT_EQ(entries, (std::vector<int>{1, 2, 3}));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(clients_[3]->peers[i].flags & kNetPeerKnown, 0u) << i;
}

TEST_F(NetSessionRules, PingIsAnsweredAndARecordedPongMeasured)
{
    StartHost(0);
    NetContext* client = AddClient();
    Update();
    client->peers[0].pingToken = 0x4242;
    client->peers[0].pingTime = NetNow();
    uint8_t ping[10] = {};
    bkWriteU16(ping, 8, 0x4242);
    ASSERT_EQ(NetSendToIndex(client, 0, ping, kNetPing, 0, 10), 10);
    test_support::g_testTicks += 37;
    Update(2);
    ASSERT_EQ(heard_[0]->Count(kNetPong), 1);
    EXPECT_EQ(client->peers[0].latency, 37);
    EXPECT_EQ(bkReadU32(heard_[0]->packets.back().data(), 8), 37u);
}

TEST_F(NetSessionRules, PassThroughDeliversEverythingAndSaysSo)
{
    StartHost(0);
    NetContext* client = AddClient();
    Update();
    client->flags |= kNetPassThrough;
    test_support::MessageCapture messages;
    uint8_t ping[10] = {};
    NetBeginPacket(ping, kNetPing, 0, 10, 0, 1);
    ASSERT_EQ(NetSendToPeer(host_, 1, ping), 1);
    Update(1);
    EXPECT_EQ(heard_[0]->Count(kNetPing), 1);
    bool said = false;
    for (const std::string& m : messages.Messages())
        said = said || m.find("Routing..") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(NetSessionRules, UnconfirmedJoinIsRefusedAfterTheShortTimeOut)
{
    StartHost(kNetShortAccept);
    NetContext* client = AddClient();
    // The confirmation never reaches the host.
    wire_.drop = [](const uint8_t* data, NetContext*) { return data[0] == kNetAcceptConfirmation; };
    Update();
    EXPECT_EQ(client->state, kNetStateConnected);
    EXPECT_EQ(host_->connectTimeout, kNetShortAcceptTimeout);
    EXPECT_NE(host_->peers[1].flags & kNetPeerPending, 0u);
    test_support::g_testTicks += 5000;
    wire_.sent.clear();
    NetUpdateContext(host_);
    EXPECT_EQ(host_->peers[1].flags & kNetPeerPending, 0u);
    EXPECT_EQ(Sent(kNetRejectedFull), 1);
    EXPECT_EQ(host_->peerCount, 1);
}

TEST_F(NetSessionRules, DroppingAClientFreesItsSlotsAndTellsEveryone)
{
    StartHost(0);
    RuleTable table;
    host_->sessionTable = &table;
    AddClient();
    Update();
    AddClient();
    Update();
    EXPECT_EQ(table.listsFor, (std::vector<int>{1, 2}));
    EXPECT_EQ(table.peerCount, 3);
    NetDropPeer(host_, 1, 7);
    EXPECT_EQ(table.freed, (std::vector<int>{1}));
    EXPECT_EQ(table.peerCount, 2);
    ASSERT_EQ(hostHeard_.Count(kNetPeerDropped), 1);
    Update();
    EXPECT_EQ(clients_[0]->state, kNetStateDisconnected);
    EXPECT_EQ(heard_[0]->Count(kNetDisconnected), 1);
    EXPECT_EQ(clients_[1]->peers[1].flags & kNetPeerKnown, 0u);
    host_->sessionTable = nullptr;
}

TEST_F(NetSessionRules, PeerListOfAWrongLengthIsIgnoredWhole)
{
    StartHost(0);
    NetContext* client = AddClient();
    Update();
    struct Case {
        const char* name;
        int count;
        int length;
        bool taken;
    };
    const Case cases[] = {{"one entry short", 2, 32, false}, {"one byte long", 1, 33, false}, {"exact", 2, 52, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client->peers[2].flags &= ~kNetPeerKnown;
        client->peers[3].flags &= ~kNetPeerKnown;
        std::vector<uint8_t> list(size_t(c.length), 0);
        NetBeginPacket(list.data(), kNetPeerList, kNetPacketUnsequenced, c.length, 0, 1);
        list[8] = uint8_t(c.count);
        list[12] = 2;
        if (c.length >= 52)
            list[32] = 3;
        wire_.queue.push_back({client, hostAddress_, list});
        Update(1);
        EXPECT_EQ((client->peers[2].flags & kNetPeerKnown) != 0, c.taken);
        EXPECT_EQ((client->peers[3].flags & kNetPeerKnown) != 0, c.taken);
    }
}

TEST_F(NetSessionRules, UnsequencedPacketWithTheOrderedBitsTakesNoOrderedNumber)
{
    StartHost(0);
    AddClient();
    Update();
    NetContext* second = AddClient();
    Update();
    uint8_t packet[12] = {};
    // Forwarded to the first client, which counts it unsequenced.
    ASSERT_EQ(NetSendToAll(second, packet, kRuleApp, kNetPacketOrderedReliable | kNetPacketUnsequenced, 12), 12);
    Update();
    ASSERT_EQ(heard_[0]->Count(kRuleApp), 1);
    ASSERT_EQ(NetSendToIndex(host_, 1, packet, kRuleApp + 1, kNetPacketOrderedReliable, 12), 12);
    Update();
    EXPECT_EQ(heard_[0]->Count(kRuleApp + 1), 1);
    EXPECT_EQ(NetHeldCount(), 0);
    EXPECT_EQ(host_->links[1].usedSlots, 0);
    EXPECT_EQ(second->links[0].usedSlots, 0);
}

} // namespace
