// The session slot table on the in-memory hook wire, where every datagram sent can be counted:
// the creation options, and lists split at the packet size.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/net_hook_wire.h"
#include "support/net_session_fixture.h"

namespace {

struct CreationCase {
    const char* name;
    uint32_t sessionFlags;
    uint32_t contextFlags;  // of 0x1000, 0x10000, 0x100000, 0x400000
};

void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetSlotCreation : public test_support::NetSessionFixture, public testing::WithParamInterface<CreationCase> {
protected:
    NetSlotCreation() : NetSessionFixture(3000000) {}
};

TEST_P(NetSlotCreation, SessionOptionsBecomeContextFlags)
{
    const CreationCase& c = GetParam();
    NetSessionTable table;
    ASSERT_EQ(NetSessionCreateHost(&table, 0, 6, c.sessionFlags, 1, 2, "name", test_support::NetRecordHeard,
                                   test_support::NetHeardValue(&hostHeard_), kNetNoSocket), &table);
    host_ = table.context;
    constexpr uint32_t kMapped = kNetDoubleBuffer | kNetProviderSockets | kNetHooksOnly | kNetShortAccept;
    EXPECT_EQ(host_->flags & kMapped, c.contextFlags);
    EXPECT_EQ(table.flags, c.sessionFlags | 0x80000001u);
    EXPECT_EQ(host_->maxPeers, 6);
    EXPECT_EQ(table.maxPeersTold, 6);
    EXPECT_EQ(table.currentPeerCount, 1);
    EXPECT_EQ(host_->sessionTable, &table);
    EXPECT_STREQ(table.name, "name");
}

INSTANTIATE_TEST_SUITE_P(Cases, NetSlotCreation,
                         testing::Values(CreationCase{"None", 0, 0}, CreationCase{"DoubleBuffer", 0x8, 0x1000},
                                         CreationCase{"ProviderSockets", 0x40, 0x10000},
                                         CreationCase{"ProviderInPlaceOfDoubleBuffer", 0x48, 0x10000},
                                         CreationCase{"HooksOnly", 0x80, 0x100000},
                                         CreationCase{"ShortAccept", 0x100, 0x400000},
                                         CreationCase{"HooksAndShortAccept", 0x180, 0x500000}),
                         [](const testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

class NetSlotWire : public test_support::NetSessionFixture {
protected:
    NetSlotWire() : NetSessionFixture(4000000) {}
    void Update(int times = 6)
    {
        for (int i = 0; i < times; ++i)
            NetUpdateAll();
    }

    test_support::NetHookWire wire_;
    const NetAddress hostAddress_ = NetMakeAddressFrom(0x7F000001, 43000);
};

TEST_F(NetSlotWire, ASlotListLongerThanThePacketIsSplit)
{
    // 128-byte packets: 12 + 7 x 16 = 124 bytes hold seven entries; the eighth starts a second.
    NetSetDefaultPacketSize(128);
    NetSessionTable table;
    ASSERT_NE(NetSessionCreateHost(&table, 0, 16, kNetTableHooksOnly, 1, 2, nullptr, test_support::NetRecordHeard,
                                   test_support::NetHeardValue(&hostHeard_), kNetNoSocket),
              nullptr);
    host_ = table.context;
    host_->flags |= kNetSharedSocket;
    wire_.Attach(host_, hostAddress_);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(NetSessionRequestSlot(&table), 1) << i;
    EXPECT_EQ(table.usedSlots, 8);
    EXPECT_EQ(table.ownSlots, 8);
    test_support::NetHeard heard;
    NetSessionTable clientTable;
    NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                          test_support::NetHeardValue(&heard), kNetHooksOnly | kNetSharedSocket, 16);
    ASSERT_NE(client, nullptr);
    clients_.push_back(client);
    NetSessionInitClient(&clientTable, 0, "", nullptr, 16, 16);
    ASSERT_EQ(NetSessionAttachClient(&clientTable, client), 1);
    wire_.Attach(client, NetMakeAddressFrom(0x7F000001, 43001));
    NetJoinHost(client, kNetNoSocket, hostAddress_);
    Update();
    ASSERT_EQ(client->state, kNetStateConnected);
    std::vector<int> listSizes;
    for (const std::vector<uint8_t>& p : wire_.sent)
        if (p[0] == kNetSlotList)
            listSizes.push_back(int(p.size()));
    EXPECT_EQ(listSizes, (std::vector<int>{124, 28}));
    EXPECT_EQ(clientTable.usedSlots, 8);
    EXPECT_EQ(heard.Count(kNetSlotAssigned), 8);
    EXPECT_EQ(clientTable.slots[7].owner, 0);

    // Dropping a peer whose slots fill more than one packet splits the 32 list the same way.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(NetSessionClaim(&table, 8 + i, 5, uint32_t(i), -1), 1);
    wire_.sent.clear();
    table.FreePeerSlots(host_, 5);
    std::vector<int> freedSizes;
    for (const std::vector<uint8_t>& p : wire_.sent)
        if (p[0] == kNetFreedSlotList)
            freedSizes.push_back(int(p.size()));
    EXPECT_EQ(freedSizes, (std::vector<int>{124, 28}));
    EXPECT_EQ(table.usedSlots, 8);
    // The client's callback writes to `heard`, which goes with this scope.
    NetDestroyContext(client);
    clients_.clear();
}

TEST_F(NetSlotWire, ClaimAndReleaseKeepTheCountsAndStayInsideTheTable)
{
    NetSessionTable table;
    ASSERT_NE(NetSessionCreateHost(&table, 0, 3, kNetTableHooksOnly, 1, 2, nullptr, test_support::NetRecordHeard,
                                   test_support::NetHeardValue(&hostHeard_), kNetNoSocket),
              nullptr);
    host_ = table.context;
    EXPECT_EQ(NetSessionFreeSlot(&table), 0);
    EXPECT_EQ(NetSessionClaim(&table, 3, 1, 0, -1), 0) << "outside the table";
    EXPECT_EQ(NetSessionClaim(&table, -1, 1, 0, -1), 0);
    EXPECT_EQ(NetSessionClaim(&table, 1, 2, 9, 4), 1);
    EXPECT_EQ(NetSessionClaim(&table, 1, 3, 9, 4), 0) << "in use";
    EXPECT_EQ(NetSessionFreeSlot(&table), 0);
    EXPECT_EQ(NetSessionClaim(&table, 0, 0, 0, -1), 1);
    EXPECT_EQ(table.ownSlots, 1) << "owner 0 is this machine";
    EXPECT_EQ(NetSessionFreeSlot(&table), 2);
    EXPECT_EQ(NetSessionClaim(&table, 2, 1, 0, -1), 1);
    EXPECT_EQ(NetSessionFreeSlot(&table), -1) << "full";
    EXPECT_TRUE(NetSessionOwns(&table, 1, 2, 9));
    EXPECT_TRUE(NetSessionOwns(&table, 1, 2, 0xFFFFFFFF)) << "key -1 matches any";
    EXPECT_FALSE(NetSessionOwns(&table, 1, 2, 8));
    EXPECT_FALSE(NetSessionOwns(&table, 1, 3, 9));
    EXPECT_FALSE(NetSessionOwns(&table, 7, 2, 9));
    EXPECT_EQ(NetSessionRelease(&table, 0), 1);
    EXPECT_EQ(table.ownSlots, 0);
    EXPECT_EQ(NetSessionRelease(&table, 0), 0) << "not in use";
    EXPECT_EQ(NetSessionRelease(&table, 5), 0);
    EXPECT_EQ(table.usedSlots, 2);
    EXPECT_EQ(NetUsedSlots(host_), 2);
}

} // namespace
