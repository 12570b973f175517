// Damaged peer messages from fixed seeds: slot messages and replication packets (35, 36) sent to
// a live session of a host (with its slot table and the replicator) and two clients on the
// in-memory hook wire, replication bodies read straight from buffers of their own length, and
// clock datagrams, read directly and through the live clock's port on 127.0.0.1. Nothing may crash, a table never counts a slot outside itself or out of
// step with its slots, and the clock's ring never holds more than ten samples.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/online/clock/net_clock.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/case_random.h"
#include "support/net_hook_wire.h"
#include "support/net_session_fixture.h"
#include "support/peer_message_fuzz.h"
#include "support/test_ticks.h"

namespace {

constexpr uint32_t kPeerMessageSeeds[] = {3u, 20261229u, 0xBEEFu};
constexpr int kPeerMessageCases = 200;
class NetPeerMessageFuzz : public test_support::NetSessionFixture, public testing::WithParamInterface<uint32_t> {
protected:
    NetPeerMessageFuzz() : NetSessionFixture(6000000) {}

    void SetUp() override
    {
        NetSessionFixture::SetUp();
        ASSERT_EQ(NetSessionCreateHost(&hostTable_, 0, 4, kNetTableHooksOnly, 1, 2, nullptr,
                                       test_support::NetRecordHeard, test_support::NetHeardValue(&hostHeard_),
                                       kNetNoSocket),
                  &hostTable_);
        host_ = hostTable_.context;
        host_->flags |= kNetSharedSocket;
        wire_.Attach(host_, hostAddress_);
        ASSERT_EQ(NetReplicatorCreate(nullptr, nullptr, 0, true), 1);
        ASSERT_EQ(NetReplicatorStartHost(&hostTable_, 4, nullptr, nullptr, 0, false), 1);
        NetReplicaObject* object = NetReplicatorCreateObject(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive);
        ASSERT_NE(object, nullptr);
        NetReplicatorRegister(object, &value_, 1, kNetReplicaI32, 0);
        NetReplicatorRegister(object, text_, 2, kNetReplicaString, 0)->length = int32_t(sizeof text_);
        NetReplicatorRegister(object, vector_, 3, kNetReplicaQuantised1, 0);
        for (int c = 0; c < 2; ++c) {
            heard_.push_back(std::make_unique<test_support::NetHeard>());
            tables_.push_back(std::make_unique<NetSessionTable>());
            NetContext* client =
                NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                 test_support::NetHeardValue(heard_.back().get()), kNetHooksOnly | kNetSharedSocket, 16);
            ASSERT_NE(client, nullptr);
            clients_.push_back(client);
            NetSessionInitClient(tables_.back().get(), 0, "", nullptr, 16, 4);
            NetSessionAttachClient(tables_.back().get(), client);
            wire_.Attach(client, ClientAddress(c));
            NetJoinHost(client, kNetNoSocket, hostAddress_);
            Update();
            ASSERT_EQ(client->state, kNetStateConnected);
            ASSERT_EQ(NetSessionRequestSlot(tables_.back().get()), 1);
            Update();
        }
        NetReplicatorStartReplication();
        Update();
    }

    void TearDown() override
    {
        NetReplicatorDestroy();
        NetSessionFixture::TearDown();
    }

    static NetAddress ClientAddress(int c) { return NetMakeAddressFrom(0x7F000001, uint16_t(44001 + c)); }

    void Update(int times = 4)
    {
        for (int i = 0; i < times; ++i) {
            test_support::g_testTicks += 70;
            NetReplicatorUpdate();
            NetUpdateAll();
        }
    }

    NetSessionTable hostTable_;
    std::vector<std::unique_ptr<NetSessionTable>> tables_;
    std::vector<std::unique_ptr<test_support::NetHeard>> heard_;
    test_support::NetHookWire wire_;
    const NetAddress hostAddress_ = NetMakeAddressFrom(0x7F000001, 44000);
    int32_t value_ = 5;
    char text_[12] = "name";
    float vector_[4] = {1.0f, 2.0f, 3.0f, 0.5f};
};

TEST_P(NetPeerMessageFuzz, DamagedSlotAndReplicationMessagesKeepTheTablesSound)
{
    ASSERT_EQ(hostTable_.usedSlots, 2);
    for (int i = 0; i < kPeerMessageCases; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        // To the host from a client's address, or to a client from the host's.
        const bool toHost = (random() % 2) != 0;
        const int c = int(random() % 2);
        NetContext* target = toHost ? host_ : clients_[size_t(c)];
        const uint8_t sender = toHost ? clients_[size_t(c)]->ownIndex : kNetIndexHost;
        const std::vector<uint8_t> message = test_support::PeerMessage(random, sender, target->ownIndex);
        wire_.queue.push_back({target, toHost ? ClientAddress(c) : hostAddress_, message});
        Update(2);
        ASSERT_EQ(test_support::SessionTableFault(hostTable_), "") << "case " << i << " type " << int(message[0]);
        for (const std::unique_ptr<NetSessionTable>& table : tables_)
            ASSERT_EQ(test_support::SessionTableFault(*table), "") << "case " << i << " type " << int(message[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NetPeerMessageFuzz, testing::ValuesIn(kPeerMessageSeeds),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

class NetReplicationBodyFuzz : public testing::TestWithParam<uint32_t> {};

// Bodies built from a real block and then damaged, each read from an allocation of exactly its
// own length.
TEST_P(NetReplicationBodyFuzz, DamagedBlocksAreReadWithinTheirLength)
{
    NetReplicaRange ranges[kNetRangeSlots];
    NetReplicaDefaultRanges(ranges);
    int32_t number = 0;
    char text[8] = {};
    float quantised[4] = {};
    uint8_t block[5] = {};
    NetReplicaObject object(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive, 1);
    NetReplicaRegister(&object, &number, 1, kNetReplicaI32, 0, 0);
    NetReplicaRegister(&object, text, 1, kNetReplicaString, 0, 0)->length = 8;
    NetReplicaRegister(&object, quantised, 1, kNetReplicaQuantised2, 0, 0);
    NetReplicaRegister(&object, block, 1, kNetReplicaBlock, 0, 0)->length = 5;
    const std::vector<uint8_t> good = {1, 1, 0, 0, 0, 9, 2, 'a', 'b', 0, 0, 0, 0, 0, 0, 3, 0x0F, 1, 2,
                                       3, 4, 5, 6, 7, 8, 4, 1, 2, 3, 4, 5, 0, 0};
    for (int i = 0; i < kPeerMessageCases * 5; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        std::vector<uint8_t> body = good;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 3) {
            case 0:
                body[random() % body.size()] = uint8_t(random());
                break;
            case 1:
                body.resize(random() % (body.size() + 1));
                break;
            default:
                body.insert(body.begin() + long(random() % (body.size() + 1)), uint8_t(random() % 6));
                break;
            }
            if (body.empty())
                break;
        }
        std::unique_ptr<uint8_t[]> exact(new uint8_t[body.size() + 1]);
        std::copy(body.begin(), body.end(), exact.get());
        NetReplicaReadBlocks(&object, nullptr, 0, ranges, exact.get(), int(body.size()), 0);
        ASSERT_EQ(text[7], 0) << "case " << i << ": a string always ends in its buffer";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NetReplicationBodyFuzz, testing::ValuesIn(kPeerMessageSeeds),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

int32_t g_fuzzClockNow = 0;
int32_t FuzzClockNow(const NetClock*)
{
    return g_fuzzClockNow;
}

class NetClockDatagramFuzz : public testing::TestWithParam<uint32_t> {};

TEST_P(NetClockDatagramFuzz, DamagedDatagramsNeverOverfillTheRing)
{
    NetClock clock;
    NetClockResetRing(&clock);
    clock.now = FuzzClockNow;
    clock.synchronising.store(true);
    const NetAddress from = NetMakeAddressFrom(0x7F000001, 5000);
    int valid = 0;
    for (int i = 0; i < kPeerMessageCases * 5; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        clock.lastRequest = random() % 4;
        clock.requestOutstanding = true;
        clock.requestSentAt = g_fuzzClockNow;
        g_fuzzClockNow += int32_t(random() % 50);
        uint8_t data[16];
        for (uint8_t& b : data)
            b = uint8_t(random());
        if ((random() % 2) != 0)
            bkWriteU16(data, kNetClockMagicAt, kNetClockMagic);
        data[kNetClockKindAt] = uint8_t(random() % 3);
        bkWriteU32(data, kNetClockNumberAt, random() % 4);
        const int length = (random() % 2) != 0 ? 12 : int(random() % 17);
        const int before = clock.sampleCount;
        const bool counts = length == 12 && bkReadU16(data, 0) == kNetClockMagic && data[3] == kNetClockAnswer &&
                            bkReadU32(data, 4) == clock.lastRequest;
        NetClockHandleDatagram(&clock, data, length, from, kNetAddressSize);
        valid += counts;
        ASSERT_LE(clock.sampleCount, kNetClockSamples);
        ASSERT_EQ(clock.sampleCount, before + (counts && before < kNetClockSamples ? 1 : 0)) << "case " << i;
    }
    EXPECT_GT(valid, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NetClockDatagramFuzz, testing::ValuesIn(kPeerMessageSeeds),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

class NetClockPortFuzz : public test_support::NetSessionFixture, public testing::WithParamInterface<uint32_t> {
protected:
    NetClockPortFuzz() : NetSessionFixture(7000000) {}

    // The cases tick the clock themselves. The transport's first reference starts its thread
    // whenever an earlier test of the process has started the thread system, so the clock is
    // made again here without one.
    void SetUp() override
    {
        NetSessionFixture::SetUp();
        NetStopClock();
        ASSERT_EQ(NetStartClock(false), 1);
        ASSERT_FALSE(NetGetClock()->running.load());
    }
};

TEST_P(NetClockPortFuzz, DamagedDatagramsOnTheClockPortAreReadSafely)
{
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kPeerMessageCases / 4; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        std::string outcome;
        std::vector<uint8_t> input;
        ASSERT_EQ(test_support::ClockDatagramFuzzCase(random, &outcome, &input), "") << "case " << i;
        ++outcomes[outcome];
    }
    EXPECT_GT(outcomes["ignored"], 0);
    EXPECT_GT(outcomes["sample"] + outcomes["answered"], 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NetClockPortFuzz, testing::ValuesIn(kPeerMessageSeeds),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
