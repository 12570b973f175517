// The replicator: budgets from the bandwidth and from each peer's history, and the ready
// handshake over a loopback session of a host (with the replicator) and plain clients on
// 127.0.0.1. The transport runs on the test's own clock; waits are bounded update counts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/online/clock/net_clock.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/memory_system.h"
#include "support/net_session_fixture.h"
#include "support/test_ticks.h"

namespace {

struct PassBudgetCase {
    const char* name;
    float period;
    int32_t bandwidth;
    bool direct;
    int32_t pass, first, third, fourth;  // worked out by hand from B
};

void PrintTo(const PassBudgetCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetReplicatorBudgets : public testing::TestWithParam<PassBudgetCase> {};

// B = 128 x bandwidth x period (or 128 x bandwidth / 15 set directly); steps from B - 201:
// 82 % + 67, 12 % + 67 and 6 % + 67, each truncated.
TEST_P(NetReplicatorBudgets, ComeFromTheBandwidthAndThePeriod)
{
    const PassBudgetCase& c = GetParam();
    NetReplicator r;
    r.passBudget = 1;
    r.stepBudgets[0] = 2;
    r.stepBudgets[1] = 3;
    r.stepBudgets[2] = 4;
    r.updatePeriod = c.period;
    r.bandwidth = c.bandwidth;
    NetReplicatorComputeBudgets(&r, c.direct);
    EXPECT_EQ(r.passBudget, c.pass);
    EXPECT_EQ(r.stepBudgets[0], c.first);
    EXPECT_EQ(r.stepBudgets[1], c.third);
    EXPECT_EQ(r.stepBudgets[2], c.fourth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetReplicatorBudgets,
    testing::Values(PassBudgetCase{"DefaultsAtTheStartingPeriod", 0.0625f, 128, false, 1024, 741, 165, 116},
                    PassBudgetCase{"OneSecondPeriod", 1.0f, 128, false, 16384, 13337, 2008, 1037},
                    PassBudgetCase{"SetDirectly", 0.0625f, 64, true, 546, 349, 108, 87},
                    PassBudgetCase{"TooSmallLeavesThemAlone", 0.0625f, 20, true, 1, 2, 3, 4}),
    [](const testing::TestParamInfo<PassBudgetCase>& info) { return info.param.name; });

struct PeerBudgetCase {
    const char* name;
    int32_t budget;
    int32_t sentSum, receivedSum;  // over the eight history slots
    int32_t loss;                  // expected
    int32_t expected;              // budget afterwards
    int32_t channels[4];
};

void PrintTo(const PeerBudgetCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetReplicatorPeerBudget : public testing::TestWithParam<PeerBudgetCase> {};

// On the host with a 1024-byte pass budget and 256-byte packets (237 bytes of blocks at most).
// A replicator made while nothing holds the transport takes a reference and gives it back when
// it goes; made while another holder has one, it takes none and leaves that one alone.
TEST(NetReplicatorReference, TheReferenceItTookGoesWithIt)
{
    ASSERT_EQ(NetReferenceCount(), 0);
    ASSERT_EQ(NetReplicatorCreate(nullptr, nullptr, 0, true), 1);
    EXPECT_EQ(NetReferenceCount(), 1);
    NetClock* clock = NetGetClock();
    ASSERT_NE(clock, nullptr);
    // A mark on the running clock: a clock started again would not carry it.
    constexpr uint32_t kMark = 0x5EC0;
    clock->ownIndex.store(kMark);
    // Made again (a second match), it keeps that reference: the transport runs on throughout.
    ASSERT_EQ(NetReplicatorCreate(nullptr, nullptr, 0, true), 1);
    EXPECT_EQ(NetReferenceCount(), 1);
    ASSERT_NE(NetGetClock(), nullptr);
    EXPECT_EQ(NetGetClock()->ownIndex.load(), kMark) << "the transport and its clock were not stopped in between";
    NetReplicatorDestroy();
    EXPECT_EQ(NetReferenceCount(), 0) << "the transport and its clock stop with the replicator";

    ASSERT_EQ(NetAddRef(0), 1);
    ASSERT_EQ(NetReplicatorCreate(nullptr, nullptr, 0, true), 1);
    EXPECT_EQ(NetReferenceCount(), 1);
    NetReplicatorDestroy();
    EXPECT_EQ(NetReferenceCount(), 1) << "the other holder's reference stays";
    NetRelease();
    EXPECT_EQ(NetReferenceCount(), 0);
}

TEST_P(NetReplicatorPeerBudget, FollowsTheLossOfItsPackets)
{
    const PeerBudgetCase& c = GetParam();
    NetReplicator r;
    NetReplicaPeer peers[2];
    r.peers = peers;
    r.peerCount = 2;
    r.ownIndex = 0;
    r.passBudget = 1024;
    peers[0].active = true;
    peers[1].active = true;
    peers[1].budget = c.budget;
    peers[1].sentHistory[3] = c.sentSum;
    peers[1].receivedHistory[5] = c.receivedSum;
    NetReplicatorPeerBudgets(&r);
    EXPECT_EQ(peers[1].loss, c.loss);
    EXPECT_EQ(peers[1].budget, c.expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(peers[1].channelBudgets[k], c.channels[k]) << "channel " << k + 1;
    EXPECT_EQ(peers[1].sentHistory[3], 0) << "the history is cleared";
    EXPECT_EQ(peers[0].budget, 1024) << "the own record gets the pass budget";
    r.peers = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetReplicatorPeerBudget,
    testing::Values(
        // sent average 25, received 12.5: loss 50; gap 200 - 12 = 188 shrinks it by 23.
        PeerBudgetCase{"LossShrinksByAnEighthOfTheGap", 200, 800, 400, 50, 177, {102, 102, 72, 0}},
        // no loss: the gap 100 - 25 = 75 grows it by 37 + 1.
        PeerBudgetCase{"NoLossGrowsByHalfTheGapAndOne", 100, 800, 800, 0, 138, {70, 70, 67, 0}},
        // nothing sent: no loss estimate; growth stops at the packet's 237 bytes.
        PeerBudgetCase{"GrowthStopsAtThePacketSize", 230, 0, 0, 0, 237, {96, 96, 71, 69}},
        // a zero budget starts from the pass budget and is cut to the packet.
        PeerBudgetCase{"ZeroStartsFromThePassBudget", 0, 0, 0, 0, 237, {96, 96, 71, 69}}),
    [](const testing::TestParamInfo<PeerBudgetCase>& info) { return info.param.name; });

// The host's receive callback makes each claimed slot name the player of its own number.
NetSessionTable* g_replicatorTable = nullptr;
test_support::NetHeard* g_forwarded = nullptr;

void ReplicatorHostHeard(NetContext*, int type, uint8_t* packet, uintptr_t)
{
    if (g_forwarded != nullptr)
        g_forwarded->packets.emplace_back(packet, packet + NetPacketLength(packet));
    if (type == kNetSlotAssigned && g_replicatorTable != nullptr) {
        const int slot = int(bkReadU32(packet, kNetSlotNumber));
        if (NetSessionSlot* s = NetSessionGetSlot(g_replicatorTable, slot))
            s->value = slot;
    }
}

constexpr int kReplicatorMostUpdates = 2000;

class NetReplicatorSession : public test_support::NetSessionFixture {
protected:
    NetReplicatorSession() : NetSessionFixture(9000000) {}

    void SetUp() override
    {
        NetSessionFixture::SetUp();
        g_replicatorTable = &hostTable_;
        g_forwarded = &forwarded_;
        ASSERT_EQ(NetSessionCreateHost(&hostTable_, 0, 4, 0, 1, 2, nullptr, test_support::NetRecordHeard,
                                       test_support::NetHeardValue(&hostHeard_), kNetNoSocket),
                  &hostTable_);
        host_ = hostTable_.context;
        NetAddress name = {};
        ASSERT_EQ(NetSocketGetName(host_->socket, &name), 0);
        hostAddress_ = NetMakeAddressFrom(0x7F000001, NetAddressPort(name));
        ASSERT_EQ(NetReplicatorCreate(ReplicatorHostHeard, nullptr, 0, true), 1);
        ASSERT_EQ(NetReplicatorStartHost(&hostTable_, 4, "arena", nullptr, 0, true), 1);
    }

    void TearDown() override
    {
        NetReplicatorDestroy();
        g_replicatorTable = nullptr;
        g_forwarded = nullptr;
        NetSessionFixture::TearDown();
    }

    NetContext* Join()
    {
        heard_.push_back(std::make_unique<test_support::NetHeard>());
        NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                              test_support::NetHeardValue(heard_.back().get()), 0, 16);
        EXPECT_NE(client, nullptr);
        clients_.push_back(client);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        EXPECT_EQ(NetSocketBind(socket, NetMakeAddressFrom(0x7F000001, 0)), 0);
        NetSocketNonBlocking(socket);
        NetJoinHost(client, socket, hostAddress_);
        EXPECT_TRUE(UpdateUntil([&] {
            return client->state == kNetStateConnected && client->ownIndex < 4 &&
                   (host_->peers[client->ownIndex].flags & kNetPeerConnected) != 0;
        }));
        return client;
    }

    // A client claims a slot as the online layer does: the host gives it a player number.
    void Claim(NetContext* client)
    {
        uint8_t request[kNetSlotMessageLength] = {};
        request[kNetSlotOwner] = client->ownIndex;
        bkWriteU32(request, kNetSlotNumber, 0xFFFFFFFF);
        bkWriteU32(request, kNetSlotValue, 0xFFFFFFFF);
        ASSERT_EQ(NetSendToIndex(client, 0, request, kNetSlotRequest, kNetPacketOrderedReliable,
                                 kNetSlotMessageLength),
                  kNetSlotMessageLength);
        const int before = hostTable_.usedSlots;
        ASSERT_TRUE(UpdateUntil([&] { return hostTable_.usedSlots == before + 1; }));
    }

    void SayReady(NetContext* client)
    {
        uint8_t ready[kNetReadyLength] = {};
        ASSERT_EQ(NetSendToIndex(client, 0, ready, kNetReplicationState, kNetPacketOrderedReliable, kNetReadyLength),
                  kNetReadyLength);
    }

    // The last mask the client heard in a type 36, or -1.
    int64_t LastMask(size_t c) const
    {
        int64_t mask = -1;
        for (const std::vector<uint8_t>& p : heard_[c]->packets)
            if (p[0] == kNetReplicationState)
                mask = bkReadU32(p.data(), kNetReadyMask);
        return mask;
    }

    // Frames of the game: the clock moves 70 ms, the replicator and the transport update.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            test_support::g_testTicks += 70;
            NetReplicatorUpdate();
            NetUpdateAll();
            Sleep(1);
        }
    }

    template <typename Condition>
    bool UpdateUntil(Condition condition)
    {
        for (int i = 0; i < kReplicatorMostUpdates; ++i) {
            NetUpdateAll();
            if (condition())
                return true;
            Sleep(1);
        }
        return false;
    }

    NetSessionTable hostTable_;
    NetAddress hostAddress_ = {};
    test_support::NetHeard forwarded_;
    std::vector<std::unique_ptr<test_support::NetHeard>> heard_;
};

TEST_F(NetReplicatorSession, StartingInterposesAndStoppingRestoresTheContext)
{
    EXPECT_NE(host_->hostReceive, test_support::NetRecordHeard);
    EXPECT_GE(host_->tries, 8);
    EXPECT_EQ(NetReplicatorContext(), host_);
    EXPECT_STREQ(hostTable_.name, "arena");
    ASSERT_NE(NetGetReplicator()->masters, nullptr);
    EXPECT_EQ(NetGetReplicator()->masters->flags, 0x14);
    EXPECT_EQ(NetGetReplicator()->passBudget, 1024) << "the default budgets from the first pass on";
    NetReplicatorStop();
    EXPECT_EQ(host_->hostReceive, test_support::NetRecordHeard);
    EXPECT_EQ(host_->tries, kNetDefaultTries);
    EXPECT_EQ(NetReplicatorContext(), nullptr);
}

TEST_F(NetReplicatorSession, NoPassRunsWhileASlotOwnerLoadsAndTheMaskFollowsJoinsAndDrops)
{
    int32_t value = 41;
    NetReplicaObject* object = NetReplicatorCreateObject(7, 8, 0, kNetObjectDefaultFlags | kNetObjectActive);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(NetReplicatorRegister(object, &value, 1, kNetReplicaI32, 0), nullptr);
    NetContext* first = Join();
    NetContext* second = Join();
    ASSERT_TRUE(UpdateUntil([&] { return forwarded_.Count(kNetPeerJoined) == 2; }));
    ASSERT_NO_FATAL_FAILURE(Claim(first));
    ASSERT_NO_FATAL_FAILURE(Claim(second));
    ASSERT_EQ(NetSessionRequestSlot(&hostTable_), 1);  // the host's player

    NetReplicatorStartReplication();
    EXPECT_EQ(NetReplicatorCreateObject(0, 0, 0, kNetObjectActive), nullptr) << "no objects once started";
    const uint32_t both = (1u << first->ownIndex) | (1u << second->ownIndex);
    EXPECT_EQ(NetReplicatorWaitingMask(), both);
    EXPECT_FALSE(NetReplicatorAllReady());
    ASSERT_TRUE(UpdateUntil([&] { return LastMask(0) == both && LastMask(1) == both; }));
    Frames(10);
    EXPECT_EQ(heard_[0]->Count(kNetReplicationData), 0) << "no pass while anyone loads";

    SayReady(first);
    ASSERT_TRUE(UpdateUntil([&] { return LastMask(1) == (1u << second->ownIndex); }));
    SayReady(second);
    ASSERT_TRUE(UpdateUntil([&] { return LastMask(0) == 0 && LastMask(1) == 0; }));
    EXPECT_TRUE(NetReplicatorAllReady());
    EXPECT_EQ(forwarded_.Count(kNetReplicationState), 0) << "36 is the replicator's own";

    // Now passes run: the value reaches both clients in a type 35.
    Frames(5);
    ASSERT_TRUE(UpdateUntil([&] {
        return heard_[0]->Count(kNetReplicationData) >= 1 && heard_[1]->Count(kNetReplicationData) >= 1;
    }));
    for (const std::vector<uint8_t>& p : heard_[0]->packets) {
        if (p[0] != kNetReplicationData)
            continue;
        ASSERT_GE(p.size(), 19u + 7u);
        EXPECT_LE(p.size(), size_t(host_->packetSize));
        // Object 2, variable 1, 41 in network order, the object's 0, the end.
        const std::vector<uint8_t> blocks(p.begin() + 18, p.end());
        EXPECT_EQ(blocks, (std::vector<uint8_t>{object->objectId, 1, 0, 0, 0, 41, 0, 0}));
    }
    // Nothing changed: further passes send nothing.
    const int sent = heard_[0]->Count(kNetReplicationData);
    Frames(10);
    EXPECT_EQ(heard_[0]->Count(kNetReplicationData), sent);

    // A drop is forwarded and the mask is sent again.
    const size_t heardBefore = heard_[0]->packets.size();
    NetDropPeer(host_, second->ownIndex, kNetReasonStopped);
    EXPECT_EQ(forwarded_.Count(kNetPeerDropped), 1);
    ASSERT_TRUE(UpdateUntil([&] {
        for (size_t i = heardBefore; i < heard_[0]->packets.size(); ++i)
            if (heard_[0]->packets[i][0] == kNetReplicationState)
                return true;
        return false;
    }));
}

// The replicator's own session (mode 1) over 127.0.0.1: it makes the session's context, and
// its stop ends the session. Its context's user value is 0, so what it forwards is kept here.
test_support::NetHeard* g_ownForwarded = nullptr;

void OwnSessionForward(NetContext*, int, uint8_t* packet, uintptr_t)
{
    if (g_ownForwarded != nullptr)
        g_ownForwarded->packets.emplace_back(packet, packet + NetPacketLength(packet));
}

class NetReplicatorOwnSession : public test_support::NetSessionFixture {
protected:
    NetReplicatorOwnSession() : NetSessionFixture(9500000) {}

    void SetUp() override
    {
        NetSessionFixture::SetUp();
        g_ownForwarded = &forwarded_;
    }

    void TearDown() override
    {
        NetReplicatorDestroy();
        g_ownForwarded = nullptr;
        NetSessionStop(&plainTable_);
        NetSessionFixture::TearDown();
    }

    static NetAddress LoopbackOf(NetSocket socket)
    {
        NetAddress name = {};
        NetSocketGetName(socket, &name);
        return NetMakeAddressFrom(0x7F000001, NetAddressPort(name));
    }

    static NetSocket BoundSocket()
    {
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        EXPECT_EQ(NetSocketBind(socket, NetMakeAddressFrom(0x7F000001, 0)), 0);
        NetSocketNonBlocking(socket);
        return socket;
    }

    template <typename Condition>
    bool UpdateUntil(Condition condition)
    {
        for (int i = 0; i < kReplicatorMostUpdates; ++i) {
            NetUpdateAll();
            if (condition())
                return true;
            Sleep(1);
        }
        return false;
    }

    static bool Listed(const NetContext* context)
    {
        for (NetContext* c = NetFirstContext(); c != nullptr; c = c->next)
            if (c == context)
                return true;
        return false;
    }

    NetSessionTable plainTable_;
    test_support::NetHeard forwarded_;
    test_support::NetHeard plainHeard_;
};

TEST_F(NetReplicatorOwnSession, AHostedSessionIsTheReplicatorsAndEndsWithItsStop)
{
    ASSERT_EQ(NetReplicatorCreate(OwnSessionForward, nullptr, 0, true), 1);
    ASSERT_EQ(NetReplicatorHostSession(0, 4, 0, "own", nullptr, 0, false), 1);
    EXPECT_EQ(NetGetReplicator()->mode, kNetReplicatorOwnsSession);
    NetContext* host = NetReplicatorContext();
    ASSERT_NE(host, nullptr);
    EXPECT_GE(host->tries, 8);
    EXPECT_STREQ(NetGetReplicator()->session->name, "own");
    EXPECT_EQ(NetGetReplicator()->peerCount, 4);
    EXPECT_EQ(NetGetReplicator()->session->context, host);
    NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                          test_support::NetHeardValue(&plainHeard_), 0, 16);
    ASSERT_NE(client, nullptr);
    clients_.push_back(client);
    NetJoinHost(client, BoundSocket(), LoopbackOf(host->socket));
    ASSERT_TRUE(UpdateUntil([&] { return client->state == kNetStateConnected; }));
    // The replicator stands in the host's callback and makes the newcomer's copies.
    ASSERT_TRUE(UpdateUntil([&] { return NetGetReplicator()->peers[client->ownIndex].objects != nullptr; }));
    EXPECT_EQ(forwarded_.Count(kNetPeerJoined), 1) << "and forwards the notice";

    NetReplicatorStop();
    EXPECT_EQ(NetGetReplicator()->mode, kNetReplicatorIdle);
    EXPECT_EQ(NetReplicatorContext(), nullptr);
    EXPECT_FALSE(Listed(host)) << "the session's context went with it";
    ASSERT_TRUE(UpdateUntil([&] { return client->state != kNetStateConnected; })) << "the client was told";
}

TEST_F(NetReplicatorOwnSession, AJoinedSessionCarriesTheHandshakeAndEndsWithItsStop)
{
    ASSERT_EQ(NetSessionCreateHost(&plainTable_, 0, 4, 0, 1, 2, nullptr, test_support::NetRecordHeard,
                                   test_support::NetHeardValue(&plainHeard_), kNetNoSocket),
              &plainTable_);
    NetContext* host = plainTable_.context;
    ASSERT_EQ(NetReplicatorCreate(nullptr, OwnSessionForward, 0, true), 1);
    ASSERT_EQ(NetReplicatorJoinSession(BoundSocket(), LoopbackOf(host->socket), 4, 0, false), 1);
    EXPECT_EQ(NetGetReplicator()->mode, kNetReplicatorOwnsSession);
    NetContext* client = NetReplicatorContext();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(NetGetReplicator()->session->context, client);
    ASSERT_TRUE(UpdateUntil([&] { return client->state == kNetStateConnected; }));
    // The connected notice makes the replicator's first object this machine's.
    EXPECT_EQ(NetGetReplicator()->masters->owner, client->ownIndex);
    EXPECT_EQ(forwarded_.Count(kNetConnected), 1);

    NetReplicatorStartReplication();
    ASSERT_TRUE(UpdateUntil([&] { return plainHeard_.Count(kNetReplicationState) == 1; })) << "36 reached the host";
    const int joined = plainHeard_.Count(kNetPeerJoined);
    EXPECT_EQ(joined, 1);
    NetReplicatorStop();
    EXPECT_FALSE(Listed(client));
    ASSERT_TRUE(UpdateUntil([&] { return plainHeard_.Count(kNetPeerDropped) == 1; })) << "the client left";
}

// Passes on a host whose sends go through the user hooks into a list: a pass tests only what
// moved since its copy last agreed with it, so a quiet pass tests and sends nothing, while a
// value creeping below its threshold is still caught once its drift exceeds it.
std::vector<std::vector<uint8_t>>* g_passSent = nullptr;
// Replication packets sent, kept or not.
int g_passPackets = 0;

int PassCapture(NetContext*, NetSocket, const uint8_t* data, int length, int, const NetAddress*, int, uintptr_t)
{
    if (length > 0 && data[0] == kNetReplicationData) {
        ++g_passPackets;
        if (g_passSent != nullptr)
            g_passSent->emplace_back(data + kNetReplicationBody, data + length);
    }
    return length;
}

int PassNothing(NetContext*, NetSocket, uint8_t*, int, int, NetAddress*, int*)
{
    return 0;
}

void PassHeard(NetContext*, int, uint8_t*, uintptr_t) {}

class NetReplicatorPasses : public test_support::NetSessionFixture {
protected:
    NetReplicatorPasses() : NetSessionFixture(9700000) {}

    void SetUp() override
    {
        NetSessionFixture::SetUp();
        g_passSent = &sent_;
        ASSERT_EQ(NetSessionCreateHost(&table_, 0, 2, kNetTableHooksOnly, 1, 2, nullptr, PassHeard, 0, kNetNoSocket),
                  &table_);
        host_ = table_.context;
        NetSetUserHooks(host_, PassCapture, PassNothing);
        host_->peers[1].flags = kNetPeerConnected | kNetPeerKnown;
        ASSERT_EQ(NetReplicatorCreate(PassHeard, PassHeard, 0, false), 1);
        ASSERT_EQ(NetReplicatorStartHost(&table_, 2, nullptr, nullptr, 0, false), 1);
        object_ = NetReplicatorCreateObject(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive);
        ASSERT_NE(object_, nullptr);
        ASSERT_NO_FATAL_FAILURE(Register());
        NetReplicatorStartReplication();
        // Peer 1 says it is ready: its copies are made.
        uint8_t ready[kNetReadyLength] = {};
        NetBeginPacket(ready, kNetReplicationState, kNetPacketOrderedReliable, kNetReadyLength, 1, 0);
        host_->hostReceive(host_, kNetReplicationState, ready, 0);
        NetReplicator* r = NetGetReplicator();
        ASSERT_TRUE(r->peers[1].active);
        copy_ = r->peers[1].objects != nullptr ? r->peers[1].objects->next : nullptr;
        ASSERT_NE(copy_, nullptr);
    }

    void TearDown() override
    {
        NetReplicatorDestroy();
        g_passSent = nullptr;
        host_ = nullptr;
        NetSessionStop(&table_);
        NetSessionFixture::TearDown();
    }

    virtual void Register()
    {
        ASSERT_NE(NetReplicatorRegister(object_, &number_, 1, kNetReplicaI32, 0), nullptr);
        NetReplicaVar* creeping = NetReplicatorRegister(object_, &creeping_, 2, kNetReplicaFloat, 0);
        ASSERT_NE(creeping, nullptr);
        creeping->floatThreshold = 1.0f;
    }

    // One pass; the blocks it sent to peer 1 (empty when none).
    std::vector<uint8_t> Pass()
    {
        sent_.clear();
        NetReplicatorPass(NetGetReplicator());
        return sent_.empty() ? std::vector<uint8_t>{} : sent_.back();
    }

    std::vector<uint8_t> FloatBlock(float value) const
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return {object_->objectId, 2, uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits), 0,
                0};
    }

    NetSessionTable table_;
    NetReplicaObject* object_ = nullptr;
    NetReplicaObject* copy_ = nullptr;
    std::vector<std::vector<uint8_t>> sent_;
    int32_t number_ = 0x01020304;
    float creeping_ = 10.0f;
};

TEST_F(NetReplicatorPasses, AQuietPassTestsNothingAndACreepingValueIsSentOnceItsDriftExceedsTheThreshold)
{
    // The first pass sends both (they start dirty), channel 1 in a packet of its own.
    NetReplicatorPass(NetGetReplicator());
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0], (std::vector<uint8_t>{object_->objectId, 1, 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(sent_[1], FloatBlock(10.0f));
    NetReplicaVar* number = NetReplicaFindVar(copy_, 1);
    NetReplicaVar* creeping = NetReplicaFindVar(copy_, 2);
    ASSERT_NE(number, nullptr);
    ASSERT_NE(creeping, nullptr);
    const int32_t checked[2] = {number->lastCheckedPass, creeping->lastCheckedPass};

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Pass().empty()) << "quiet pass " << i;
    EXPECT_EQ(number->lastCheckedPass, checked[0]) << "a quiet pass tests nothing";
    EXPECT_EQ(creeping->lastCheckedPass, checked[1]);

    creeping_ = 10.6f;
    EXPECT_TRUE(Pass().empty()) << "0.6 from what was sent";
    EXPECT_NE(creeping->lastCheckedPass, checked[1]) << "what moved is tested";
    EXPECT_EQ(number->lastCheckedPass, checked[0]) << "what did not is not";
    EXPECT_TRUE(Pass().empty()) << "it did not move again";
    creeping_ = 11.2f;
    EXPECT_EQ(Pass(), FloatBlock(11.2f)) << "1.2 from what was sent";
    EXPECT_TRUE(Pass().empty());
    number_ = 7;
    EXPECT_EQ(Pass(), (std::vector<uint8_t>{object_->objectId, 1, 0, 0, 0, 7, 0, 0}));
}

// Frames of passes that send changes, and of quiet ones, with the context's own update, take
// nothing from the heap.
TEST_F(NetReplicatorPasses, FramesOfPassesAllocateNothing)
{
    NetReplicatorPass(NetGetReplicator());
    g_passSent = nullptr;
    const int before = g_passPackets;
    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (int frame = 0; frame < 64; ++frame) {
            if (frame % 2 == 0) {
                number_ = frame;
                creeping_ += 2.0f;
            }
            NetReplicatorPass(NetGetReplicator());
            NetUpdateContext(host_);
        }
        EXPECT_EQ(counted->blocksUsed, blocks) << "replication frames allocate nothing";
    }
    g_passSent = &sent_;
    EXPECT_GE(g_passPackets - before, 32) << "every changing frame sent its values";
}

// Three 100-byte strings on channel 2 of 256-byte packets: peer 1's budget is 237 bytes of
// blocks, 96 of them for channel 2 in its own step. A string (101 bytes and the object's 2)
// never fits the step; the second chance with the whole 237 takes two, and the third waits,
// still to be sent, where the channel stopped.
class NetReplicatorStoppedPasses : public NetReplicatorPasses {
protected:
    void Register() override
    {
        for (int i = 0; i < 3; ++i) {
            std::memset(texts_[i], 'a' + i, sizeof texts_[i]);
            NetReplicaVar* v = NetReplicatorRegister(object_, texts_[i], 2, kNetReplicaString, 0);
            ASSERT_NE(v, nullptr);
            v->length = int32_t(sizeof texts_[i]);
        }
    }

    // The entry of string i as it travels: its buffer with the last byte 0.
    void AppendText(std::vector<uint8_t>* blocks, int i) const
    {
        blocks->push_back(uint8_t(i + 1));
        blocks->insert(blocks->end(), texts_[i], texts_[i] + sizeof texts_[i] - 1);
        blocks->push_back(0);
    }

    char texts_[3][100];
};

TEST_F(NetReplicatorStoppedPasses, WhatDidNotFitGoesInTheNextPassFromWhereTheChannelStopped)
{
    std::vector<uint8_t> first = {object_->objectId};
    AppendText(&first, 0);
    AppendText(&first, 1);
    first.insert(first.end(), {0, 0});
    EXPECT_EQ(Pass(), first);
    std::vector<uint8_t> second = {object_->objectId};
    AppendText(&second, 2);
    second.insert(second.end(), {0, 0});
    EXPECT_EQ(Pass(), second) << "nothing changed, but the third was never sent";
    EXPECT_TRUE(Pass().empty());
    texts_[0][0] = 'z';
    std::vector<uint8_t> changed = {object_->objectId};
    AppendText(&changed, 0);
    changed.insert(changed.end(), {0, 0});
    EXPECT_EQ(Pass(), changed) << "only what moved";
}

} // namespace
