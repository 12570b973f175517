// The session slot table over a host and three clients in this process, on datagram sockets on
// 127.0.0.1; every wait is a bounded number of updates.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/net_session_fixture.h"

namespace {

using SlotHeard = test_support::NetHeard;
using SlotBytes = std::vector<uint8_t>;

constexpr uint32_t kSlotLoopback = 0x7F000001;
constexpr int kSlotMostUpdates = 2000;
constexpr int32_t kValueBase = 500;

// The host's receive callback gives every slot it is told of the value 500 + slot number,
// as the online layer stores its player record number.
NetSessionTable* g_valueTable = nullptr;

void HostGivesValues(NetContext* context, int type, uint8_t* packet, uintptr_t userData)
{
    test_support::NetRecordHeard(context, type, packet, userData);
    if (type == kNetSlotAssigned && g_valueTable != nullptr) {
        const int slot = int(bkReadU32(packet, kNetSlotNumber));
        if (NetSessionSlot* s = NetSessionGetSlot(g_valueTable, slot))
            s->value = kValueBase + slot;
    }
}

class NetSlotLoopback : public test_support::NetSessionFixture {
protected:
    NetSlotLoopback() : NetSessionFixture(7000000) {}

    void TearDown() override
    {
        g_valueTable = nullptr;
        NetSessionFixture::TearDown();
    }

    void StartHost(int slots, uint32_t sessionFlags)
    {
        g_valueTable = &hostTable_;
        ASSERT_EQ(NetSessionCreateHost(&hostTable_, 0, slots, sessionFlags, 0x51, 0x52, "arena", HostGivesValues,
                                       test_support::NetHeardValue(&hostHeard_), kNetNoSocket),
                  &hostTable_);
        host_ = hostTable_.context;
        NetAddress name = {};
        ASSERT_EQ(NetSocketGetName(host_->socket, &name), 0);
        hostAddress_ = NetMakeAddressFrom(kSlotLoopback, NetAddressPort(name));
    }

    // Joins a client with a table of its own; false when it did not connect.
    bool Join()
    {
        heard_.push_back(std::make_unique<SlotHeard>());
        tables_.push_back(std::make_unique<NetSessionTable>());
        NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                              test_support::NetHeardValue(heard_.back().get()), 0, 16);
        if (client == nullptr)
            return false;
        clients_.push_back(client);
        NetSessionInitClient(tables_.back().get(), 0, "127.0.0.1", "arena", 16, hostTable_.slotCount);
        NetSessionAttachClient(tables_.back().get(), client);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        if (socket == kNetNoSocket || NetSocketBind(socket, NetMakeAddressFrom(kSlotLoopback, 0)) != 0)
            return false;
        NetSocketNonBlocking(socket);
        NetJoinHost(client, socket, hostAddress_);
        return UpdateUntil([&] {
            return client->state == kNetStateConnected && client->ownIndex < 16 &&
                   (host_->peers[client->ownIndex].flags & kNetPeerConnected) != 0;
        });
    }

    template <typename Condition>
    bool UpdateUntil(Condition condition)
    {
        for (int i = 0; i < kSlotMostUpdates; ++i) {
            NetUpdateAll();
            if (condition())
                return true;
            Sleep(1);
        }
        return false;
    }

    void Settle(int updates = 30)
    {
        for (int i = 0; i < updates; ++i) {
            NetUpdateAll();
            Sleep(1);
        }
    }

    // A slot message from client c to the host, built as a peer would.
    void SendFromClient(size_t c, int type, uint8_t owner, uint32_t slot, uint32_t key, uint8_t priority = 0)
    {
        uint8_t packet[kNetSlotMessageLength];
        NetBeginPacket(packet, type, kNetPacketOrderedReliable, kNetSlotMessageLength, clients_[c]->ownIndex, 0);
        packet[kNetSlotOwner] = owner;
        packet[kNetSlotPriority] = priority;
        bkWriteU32(packet, kNetSlotNumber, slot);
        bkWriteU32(packet, kNetSlotKey, key);
        bkWriteU32(packet, kNetSlotValue, 0xFFFFFFFF);
        ASSERT_NE(NetSendToPeer(clients_[c], 0, packet), 0);
    }

    NetSessionTable hostTable_;
    NetAddress hostAddress_ = {};
    std::vector<std::unique_ptr<SlotHeard>> heard_;
    std::vector<std::unique_ptr<NetSessionTable>> tables_;
};

std::vector<SlotBytes> OfType(const SlotHeard& heard, int type)
{
    std::vector<SlotBytes> found;
    for (const SlotBytes& p : heard.packets)
        if (p[0] == type)
            found.push_back(p);
    return found;
}

TEST_F(NetSlotLoopback, ClaimsReachEveryoneWithTheValueTheHostsCallbackGave)
{
    StartHost(8, 0);
    EXPECT_EQ(hostTable_.flags, 0x80000001u);
    ASSERT_TRUE(Join());
    ASSERT_TRUE(Join());
    // The host claims one for itself, client 1 asks for one.
    ASSERT_EQ(NetSessionRequestSlot(&hostTable_), 1);
    EXPECT_EQ(hostTable_.lastOwnSlot, 0);
    ASSERT_EQ(NetSessionRequestSlot(tables_[0].get()), 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[0]->usedSlots == 2 && tables_[1]->usedSlots == 2; }));
    EXPECT_EQ(hostTable_.usedSlots, 2);
    EXPECT_EQ(hostTable_.ownSlots, 1);
    EXPECT_EQ(tables_[0]->ownSlots, 1) << "client 1 owns slot 1";
    EXPECT_EQ(tables_[1]->ownSlots, 0);
    for (size_t c = 0; c < 2; ++c) {
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(tables_[c]->slots[slot].value, kValueBase + slot) << "client " << c << " slot " << slot;
            EXPECT_EQ(tables_[c]->slots[slot].owner, slot == 0 ? 0 : 1);
        }
        const std::vector<SlotBytes> claims = OfType(*heard_[c], kNetSlotAssigned);
        ASSERT_EQ(claims.size(), 2u) << c;
        EXPECT_EQ(int(bkReadU32(claims[1].data(), kNetSlotValue)), kValueBase + 1);
    }
    // The host's own notices come first, with flags 0x0A.
    const std::vector<SlotBytes> local = OfType(hostHeard_, kNetSlotAssigned);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[0][1], 0x0A);
    EXPECT_EQ(int32_t(bkReadU32(local[0].data(), kNetSlotValue)), -1) << "the value is given in the callback";

    // A newcomer gets the list of both, with their values.
    ASSERT_TRUE(Join());
    ASSERT_TRUE(UpdateUntil([&] { return tables_[2]->usedSlots == 2; }));
    EXPECT_EQ(tables_[2]->slots[1].value, kValueBase + 1);
    const std::vector<SlotBytes> listed = OfType(*heard_[2], kNetSlotAssigned);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0][1], kNetPacketUnsequenced) << "entries of the list arrive as local notices";
}

TEST_F(NetSlotLoopback, ARepeatedRequestClaimsNothingMore)
{
    StartHost(8, 0);
    ASSERT_TRUE(Join());
    const uint8_t own = clients_[0]->ownIndex;
    SendFromClient(0, kNetSlotRequest, own, 0xFFFFFFFF, 0);
    SendFromClient(0, kNetSlotRequest, own, 0xFFFFFFFF, 0);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[0]->usedSlots == 1; }));
    Settle();
    EXPECT_EQ(hostTable_.usedSlots, 1);
    EXPECT_EQ(tables_[0]->usedSlots, 1);
    // Another key is another request.
    SendFromClient(0, kNetSlotRequest, own, 0xFFFFFFFF, 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[0]->usedSlots == 2; }));
    EXPECT_EQ(hostTable_.usedSlots, 2);
}

TEST_F(NetSlotLoopback, RestrictedSlotsAnswer44WithoutThePriorityByteAnd29WhenFull)
{
    StartHost(2, 0);
    host_->flags |= kNetRestrictedSlots;
    ASSERT_TRUE(Join());
    ASSERT_EQ(NetSessionRequestSlot(tables_[0].get()), 1);
    ASSERT_TRUE(UpdateUntil([&] { return heard_[0]->Count(kNetSlotRejectedRestricted) == 1; }));
    EXPECT_EQ(hostTable_.usedSlots, 0) << "slots were free, but the request had no priority";
    const SlotBytes refusal = OfType(*heard_[0], kNetSlotRejectedRestricted)[0];
    EXPECT_EQ(refusal.size(), 16u);
    EXPECT_EQ(refusal[kNetSlotOwner], clients_[0]->ownIndex);
    // With the priority flag the table asks with the byte set and gets its slot.
    tables_[0]->flags |= kNetTablePriorityRequests;
    ASSERT_EQ(NetSessionRequestSlot(tables_[0].get()), 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[0]->usedSlots == 1; }));
    ASSERT_EQ(NetSessionRequestSlot(&hostTable_), 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[0]->usedSlots == 2; }));
    // Full: a priority request with a new key is answered 29.
    SendFromClient(0, kNetSlotRequest, clients_[0]->ownIndex, 0xFFFFFFFF, 7, 1);
    ASSERT_TRUE(UpdateUntil([&] { return heard_[0]->Count(kNetSlotRejectedNoneFree) == 1; }));
    EXPECT_EQ(bkReadU32(OfType(*heard_[0], kNetSlotRejectedNoneFree)[0].data(), kNetSlotAnswerKey), 7u);
}

TEST_F(NetSlotLoopback, AReleaseOfAnotherOwnersSlotIsAnswered33AndChangesNothing)
{
    StartHost(8, 0);
    ASSERT_TRUE(Join());
    ASSERT_TRUE(Join());
    ASSERT_EQ(NetSessionRequestSlot(tables_[0].get()), 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[1]->usedSlots == 1; }));
    const uint8_t second = clients_[1]->ownIndex;
    SendFromClient(1, kNetSlotRelease, second, 0, 0);
    ASSERT_TRUE(UpdateUntil([&] { return heard_[1]->Count(kNetSlotReleaseRejected) == 1; }));
    const SlotBytes refusal = OfType(*heard_[1], kNetSlotReleaseRejected)[0];
    EXPECT_EQ(refusal.size(), 20u);
    EXPECT_EQ(refusal[kNetSlotOwner], second);
    EXPECT_EQ(bkReadU32(refusal.data(), kNetSlotNumber), 0u);
    EXPECT_EQ(hostTable_.usedSlots, 1);
    // A release naming another sender than itself is not even answered.
    SendFromClient(1, kNetSlotRelease, clients_[0]->ownIndex, 0, 0);
    Settle();
    EXPECT_EQ(heard_[1]->Count(kNetSlotReleaseRejected), 1);
    EXPECT_EQ(hostTable_.usedSlots, 1);
    // The owner's own release goes through and reaches everyone.
    SendFromClient(0, kNetSlotRelease, clients_[0]->ownIndex, 0, 0);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[0]->usedSlots == 0 && tables_[1]->usedSlots == 0; }));
    EXPECT_EQ(hostTable_.usedSlots, 0);
    EXPECT_EQ(hostHeard_.Count(kNetSlotFreed), 1);
    EXPECT_EQ(tables_[0]->ownSlots, 0);
}

TEST_F(NetSlotLoopback, ADroppedPeerWithThreeSlotsGivesThreeLocalReleasesAndOneList)
{
    StartHost(8, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Join()) << i;
    for (uint32_t want = 1; want <= 3; ++want) {
        ASSERT_EQ(NetSessionRequestSlot(tables_[0].get()), 1);
        ASSERT_TRUE(UpdateUntil([&] { return uint32_t(tables_[0]->ownSlots) == want; })) << want;
    }
    ASSERT_EQ(NetSessionRequestSlot(tables_[1].get()), 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[2]->usedSlots == 4 && tables_[1]->usedSlots == 4; }));
    NetDropPeer(host_, clients_[0]->ownIndex, kNetReasonStopped);
    const std::vector<SlotBytes> released = OfType(hostHeard_, kNetSlotFreed);
    ASSERT_EQ(released.size(), 3u);
    for (const SlotBytes& p : released)
        EXPECT_EQ(p[1], 0x0A);
    EXPECT_EQ(hostTable_.usedSlots, 1);
    for (size_t c = 1; c < 3; ++c) {
        ASSERT_TRUE(UpdateUntil([&] { return tables_[c]->usedSlots == 1; })) << c;
        const std::vector<SlotBytes> freed = OfType(*heard_[c], kNetSlotFreed);
        ASSERT_EQ(freed.size(), 3u) << c;
        for (const SlotBytes& p : freed)
            EXPECT_EQ(p[1], kNetPacketUnsequenced) << "each came as an entry of a list";
        EXPECT_EQ(tables_[c]->slots[3].flags & kNetSlotUsed, kNetSlotUsed) << "client 2's slot stays";
    }
}

TEST_F(NetSlotLoopback, AMarkedSlotsReleaseIsAnnouncedAs43AndARemovedClientFreesAll)
{
    StartHost(8, 0);
    ASSERT_TRUE(Join());
    ASSERT_TRUE(Join());
    ASSERT_EQ(NetSessionRequestSlot(&hostTable_), 1);
    ASSERT_EQ(NetSessionRequestSlot(tables_[0].get()), 1);
    ASSERT_TRUE(UpdateUntil([&] { return tables_[1]->usedSlots == 2 && tables_[0]->usedSlots == 2; }));
    hostTable_.slots[1].flags |= kNetSlotMarked;
    ASSERT_EQ(NetSessionRelease(&hostTable_, 1), 1);
    NetSessionAnnounceRelease(&hostTable_, 1);
    EXPECT_EQ(hostTable_.slots[1].flags & kNetSlotMarked, 0u);
    ASSERT_TRUE(UpdateUntil([&] { return heard_[1]->Count(kNetSlotFreedMarked) == 1; }));
    EXPECT_EQ(tables_[1]->usedSlots, 2) << "a client keeps the slot of a 43";
    // The host removes client 2: it frees every slot it knew of, with a local 31 each.
    NetDropPeer(host_, clients_[1]->ownIndex, kNetReasonStopped);
    ASSERT_TRUE(UpdateUntil([&] { return clients_[1]->state == kNetStateDisconnected; }));
    EXPECT_EQ(tables_[1]->usedSlots, 0);
    const std::vector<SlotBytes> freed = OfType(*heard_[1], kNetSlotFreed);
    EXPECT_EQ(freed.size(), 2u);
}

TEST_F(NetSlotLoopback, StoppingTheHostTableDestroysItsContextOnce)
{
    StartHost(4, kNetTableShortAccept | kNetTableDoubleBuffer);
    EXPECT_NE(host_->flags & kNetShortAccept, 0u);
    EXPECT_NE(host_->flags & kNetDoubleBuffer, 0u);
    EXPECT_EQ(NetUsedSlots(host_), 0);
    EXPECT_EQ(NetSlotCount(host_), 4);
    host_ = nullptr;
    NetSessionStop(&hostTable_);
    EXPECT_EQ(hostTable_.context, nullptr);
    EXPECT_EQ(hostTable_.slots, nullptr);
    EXPECT_EQ(hostTable_.flags, 0u);
    NetSessionStop(&hostTable_);
    EXPECT_EQ(NetFirstContext(), nullptr);
}

} // namespace
