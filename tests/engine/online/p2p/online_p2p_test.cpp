// The peer-to-peer link over the online service against a live directory on 127.0.0.1: a host
// and a client context of one process (each its own identity, session record and link) join
// and exchange packets through the hooks; scripted peers send what a real one may not (two
// joins before an accept, oversized packets, packets of any type); the receive callbacks on
// crafted notices.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/online_directory.h"
#include "support/online_layer_scope.h"
#include "support/wait_until.h"

namespace {

constexpr int kApplicationType = 100;
constexpr int kApplicationLength = 12;
constexpr DWORD kJoinLimitMs = 15000;

// One machine of the session: its identity, session record and link.
struct Side {
    int identity = 0;
    uint64_t id = 0;
    OnlineSession session{};
    OnlineP2PLink link;
};

class OnlineP2PTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory_ = new test_support::OnlineDirectoryProcess;
        directory_->Start();
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(directory_->Running());
        ASSERT_EQ(NetAddRef(0), 1);
        service_ = std::make_unique<test_support::OnlineServiceScope>(directory_->Port(), "Host");
        ASSERT_TRUE(service_->Started());
        layer_ = std::make_unique<test_support::OnlineLayerScope>(4, 0);
        layer_->Block().sessionKey = 0x5E55;
        layer_->Block().hostSessionName = "Host's lobby";
        host_.identity = 0;
        client_.identity = service_->AddIdentity("Client");
        ASSERT_GT(client_.identity, 0);
        for (Side* side : {&host_, &client_}) {
            side->session.maximumPlayers = 4;
            side->session.publicSlots = 4;
            Activate(*side);
            side->id = SteamUser()->OwnId();
            OnlineP2P_Init(&side->link);
        }
        client_.session.hostPlatformId = host_.id;
    }

    void TearDown() override
    {
        for (Side* side : {&client_, &host_}) {
            Activate(*side);
            OnlineSessionTable_Destroy();
            OnlineP2P_Release(&side->link);
        }
        OnlineServiceSelectIdentity(0);
        OnlineSetSession(&layer_->Session());
        OnlineSetP2PLink(nullptr);
        layer_.reset();
        service_.reset();
        NetRelease();
    }

    static void Activate(Side& side)
    {
        OnlineServiceSelectIdentity(side.identity);
        OnlineSetSession(&side.session);
        OnlineSetP2PLink(&side.link);
    }

    // One frame of a side: its dispatch, then its context's update.
    static void Frame(Side& side)
    {
        Activate(side);
        SteamAPI_RunCallbacks();
        if (side.session.transportContext != nullptr)
            NetUpdateContext(side.session.transportContext);
    }

    bool RunUntil(const std::function<bool()>& done)
    {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > kJoinLimitMs)
                return false;
            Frame(host_);
            Frame(client_);
            Sleep(1);
        }
        return true;
    }

    void StartBoth()
    {
        Activate(host_);
        ASSERT_NE(OnlineHost_Start(), NetSocket(0));
        ASSERT_NE(host_.session.transportContext, nullptr);
        Activate(client_);
        ASSERT_TRUE(OnlineClient_Start());
        ASSERT_TRUE(RunUntil([&] { return client_.session.transportContext->state == kNetStateConnected; }));
    }

    static test_support::OnlineDirectoryProcess* directory_;
    std::unique_ptr<test_support::OnlineServiceScope> service_;
    std::unique_ptr<test_support::OnlineLayerScope> layer_;
    Side host_;
    Side client_;
};

test_support::OnlineDirectoryProcess* OnlineP2PTest::directory_ = nullptr;

std::vector<int> g_hostPassed;
std::vector<int> g_clientPassed;
void HostPassed(NetContext*, int type, uint8_t*, uintptr_t)
{
    g_hostPassed.push_back(type);
}
void ClientPassed(NetContext*, int type, uint8_t*, uintptr_t)
{
    g_clientPassed.push_back(type);
}

TEST_F(OnlineP2PTest, AClientJoinsTheHostOverTheLinkAndTheyExchangePackets)
{
    StartBoth();
    NetContext* host = host_.session.transportContext;
    NetContext* client = client_.session.transportContext;
    const int index = NetOwnIndex(client);
    ASSERT_GE(index, 1);
    Activate(host_);
    EXPECT_EQ(OnlineP2P_GetPeerId(index), client_.id) << "the accept bound the client's id";
    EXPECT_NE(host->flags & kNetSharedSocket, 0u);
    EXPECT_EQ(host->tries, 5);
    EXPECT_EQ(host->packetSize, kOnlineSessionPacketSize) << "a 520-byte table message must fit";
    Activate(client_);
    EXPECT_EQ(OnlineP2P_GetPeerId(0), host_.id);
    EXPECT_EQ(client->tries, 10);
    EXPECT_EQ(client->packetSize, kOnlineSessionPacketSize);
    EXPECT_STREQ(client_.session.sessionTable->name, "Client Lobby");

    // Application packets both ways, through the hooks only.
    int heard = 0;
    layer_->Block().hostPacketCallback = nullptr;
    client->clientReceive = [](NetContext*, int type, uint8_t*, uintptr_t user) {
        if (type == kApplicationType)
            ++*reinterpret_cast<int*>(user);
    };
    client->userData = reinterpret_cast<uintptr_t>(&heard);
    uint8_t packet[kApplicationLength] = {};
    Activate(host_);
    ASSERT_EQ(NetSendToIndex(host, index, packet, kApplicationType, 0, kApplicationLength), kApplicationLength);
    ASSERT_TRUE(RunUntil([&] { return heard == 1; }));
    int hostHeard = 0;
    host->hostReceive = [](NetContext*, int type, uint8_t*, uintptr_t user) {
        if (type == kApplicationType)
            ++*reinterpret_cast<int*>(user);
    };
    host->userData = reinterpret_cast<uintptr_t>(&hostHeard);
    Activate(client_);
    ASSERT_EQ(NetSendToIndex(client, 0, packet, kApplicationType, 0, kApplicationLength), kApplicationLength);
    ASSERT_TRUE(RunUntil([&] { return hostHeard == 1; }));
}

TEST_F(OnlineP2PTest, TheAcceptGoesToTheAddressOfItsJoinNotToTheLastSender)
{
    const int other = service_->AddIdentity("Other");
    ASSERT_GT(other, 0);
    OnlineServiceSelectIdentity(other);
    const uint64_t otherId = SteamUser()->OwnId();
    Activate(host_);
    uint8_t accept[16] = {};
    NetBeginPacket(accept, kNetAccept, 0, 16, kNetIndexHost, 2);
    accept[kNetAcceptIndex] = 2;
    // The client's join was read first, another machine's packet last.
    host_.link.lastSender = otherId;
    const NetAddress joiner = OnlineP2P_AddressOf(client_.id);
    EXPECT_EQ(OnlineP2P_AddressId(joiner), client_.id);
    EXPECT_EQ(OnlineP2P_SendHook(nullptr, kNetNoSocket, accept, 16, 0, &joiner, kNetAddressSize, 0), 16);
    EXPECT_EQ(OnlineP2P_GetPeerId(2), client_.id);
    // A short accept is never sent; nor is anything to an index without an id.
    NetBeginPacket(accept, kNetAccept, 0, 12, kNetIndexHost, 3);
    EXPECT_EQ(OnlineP2P_SendHook(nullptr, kNetNoSocket, accept, 12, 0, &joiner, kNetAddressSize, 0), 0);
    uint8_t data[12] = {};
    NetBeginPacket(data, kApplicationType, 0, 12, kNetIndexHost, 5);
    EXPECT_EQ(OnlineP2P_SendHook(nullptr, kNetNoSocket, data, 12, 0, nullptr, 0, 0), 0);
    // Peer indices past the table name nobody.
    OnlineP2P_SetPeerId(16, 77);
    OnlineP2P_SetPeerId(255, 77);
    EXPECT_EQ(OnlineP2P_GetPeerId(16), 0u);
    EXPECT_EQ(OnlineP2P_GetPeerId(255), 0u);
    EXPECT_EQ(OnlineP2P_GetPeerId(256 + 2), client_.id) << "taken modulo 256";
    OnlineServiceRemoveIdentity(other);
}

TEST_F(OnlineP2PTest, TwoJoinersBeforeAnAcceptAreEachAcceptedAtTheirOwnId)
{
    Activate(host_);
    ASSERT_NE(OnlineHost_Start(), NetSocket(0));
    const int first = service_->AddIdentity("First");
    const int second = service_->AddIdentity("Second");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    uint64_t ids[2] = {};
    uint8_t join[16] = {};
    NetBeginPacket(join, kNetJoinRequest, 0, 16, kNetIndexNone, kNetIndexHost);
    const int joiners[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        OnlineServiceSelectIdentity(joiners[i]);
        ids[i] = SteamUser()->OwnId();
        ASSERT_TRUE(SteamNetworking()->SendPacket(host_.id, join, sizeof join, 0, 0));
    }
    // Both requests wait on the host before it reads either.
    Activate(host_);
    ASSERT_TRUE(test_support::PumpUntil(0, [&] { return OnlineServiceGetCounts().heldDatagrams == 2; }));
    for (int frame = 0; frame < 20; ++frame)
        Frame(host_);
    int accepted = 0;
    for (int i = 0; i < 2; ++i) {
        OnlineServiceSelectIdentity(joiners[i]);
        uint8_t answer[64] = {};
        uint32_t size = 0;
        uint64_t sender = 0;
        ASSERT_TRUE(test_support::WaitUntil([&] { return SteamNetworking()->IsPacketAvailable(&size, 0); }));
        ASSERT_TRUE(SteamNetworking()->ReadPacket(answer, sizeof answer, &size, &sender, 0));
        EXPECT_EQ(sender, host_.id);
        ASSERT_EQ(NetPacketType(answer), kNetAccept);
        const int index = answer[kNetAcceptIndex];
        Activate(host_);
        EXPECT_EQ(OnlineP2P_GetPeerId(index), ids[i]) << "joiner " << i;
        accepted += index >= 1;
    }
    EXPECT_EQ(accepted, 2);
    OnlineServiceRemoveIdentity(first);
    OnlineServiceRemoveIdentity(second);
}

TEST_F(OnlineP2PTest, AnOversizedPacketIsDroppedWithOneMessageAndTheNextIsRead)
{
    StartBoth();
    NetContext* client = client_.session.transportContext;
    // What the host sent meanwhile is out of the way.
    Activate(client_);
    uint8_t drained[kOnlineSessionPacketSize];
    uint32_t drainedSize = 0;
    uint64_t drainedSender = 0;
    while (SteamNetworking()->ReadPacket(drained, sizeof drained, &drainedSize, &drainedSender, 0)) {
    }
    const int scripted = service_->AddIdentity("Scripted");
    ASSERT_GT(scripted, 0);
    OnlineServiceSelectIdentity(scripted);
    const uint64_t scriptedId = SteamUser()->OwnId();
    std::vector<uint8_t> big(kOnlineSessionPacketSize + 100, 0);
    NetBeginPacket(big.data(), kApplicationType, 0, int(big.size()), kNetIndexHost, 1);
    uint8_t small[12] = {};
    NetBeginPacket(small, kNetSessionMessage, 0, 12, kNetIndexHost, 1);
    ASSERT_TRUE(SteamNetworking()->SendPacket(client_.id, big.data(), uint32_t(big.size()), 0, 0));
    ASSERT_TRUE(SteamNetworking()->SendPacket(client_.id, small, sizeof small, 0, 0));
    Activate(client_);
    ASSERT_TRUE(test_support::PumpUntil(client_.identity, [&] {
        OnlinePeerSessionState state{};
        return SteamNetworking()->GetSessionState(scriptedId, &state) && state.active && state.packetsQueued == 2;
    }));
    test_support::MessageCapture capture;
    NetAddress address{};
    int addressLength = 0;
    const int read = OnlineP2P_ReceiveHook(client, kNetNoSocket, client->receiveBuffer, client->packetSize, 0,
                                           &address, &addressLength);
    EXPECT_EQ(read, 12);
    EXPECT_EQ(NetPacketType(client->receiveBuffer), kNetSessionMessage);
    EXPECT_EQ(capture.CountStartingWith("OnlineP2P_ReceiveHook:"), 1);
    // Not a connection packet, and still its sender is named.
    EXPECT_EQ(addressLength, kNetAddressSize);
    EXPECT_EQ(OnlineP2P_AddressId(address), scriptedId);
    EXPECT_EQ(NetAddressHost(address), 0x7F000001u);
    EXPECT_EQ(client_.link.lastSender, scriptedId);
    EXPECT_EQ(OnlineP2P_ReceiveHook(client, kNetNoSocket, client->receiveBuffer, client->packetSize, 0, &address,
                                    &addressLength),
              0);
    OnlineServiceRemoveIdentity(scripted);
}

TEST_F(OnlineP2PTest, TheHostPassesOnlyQueriesAndFreedSlotsToItsPacketCallback)
{
    Activate(host_);
    ASSERT_NE(OnlineHost_Start(), NetSocket(0));
    NetContext* host = host_.session.transportContext;
    layer_->Block().hostPacketCallback = HostPassed;
    g_hostPassed.clear();
    host_.session.tableA[2].transportIndex = 3;
    OnlineP2P_SetPeerId(3, client_.id);
    for (int type = 0; type < 64; ++type) {
        uint8_t packet[32] = {};
        NetBeginPacket(packet, type, 0, 24, kNetIndexHost, kNetIndexHost);
        bkWriteU32(packet, kNetSlotValue, 2);
        bkWriteU32(packet, kNetSlotNumber, 40);  // no such slot
        if (type == kNetSessionMessage || type == kNetSlotAssigned)
            continue;
        OnlineHostReceive(host, type, packet, 0);
    }
    EXPECT_EQ(g_hostPassed, (std::vector<int>{0, 31, 43}));
    EXPECT_EQ(host_.session.tableA[2].slotState, uint32_t(kOnlineSlotStateLeaving));
    EXPECT_NE(host_.session.tableA[2].recordFlags & 0x10, 0u);
    EXPECT_EQ(OnlineP2P_GetPeerId(3), 0u) << "the freed slot's peer is closed and forgotten";
    // A dropped peer's id goes too.
    OnlineP2P_SetPeerId(2, client_.id);
    uint8_t dropped[16] = {};
    NetBeginPacket(dropped, kNetPeerDropped, 0, 12, kNetIndexHost, kNetIndexHost);
    dropped[kNetIndexField] = 2;
    host_.session.playerListBuilt = 1;
    OnlineHostReceive(host, kNetPeerDropped, dropped, 0);
    EXPECT_EQ(OnlineP2P_GetPeerId(2), 0u);
    EXPECT_EQ(host_.session.playerListBuilt, 0);
    layer_->Block().hostPacketCallback = nullptr;
}

TEST_F(OnlineP2PTest, TheHostGivesAnAssignedSlotAFreeRecord)
{
    Activate(host_);
    ASSERT_NE(OnlineHost_Start(), NetSocket(0));
    NetSessionTable* table = host_.session.sessionTable;
    ASSERT_NE(table->slots, nullptr);
    host_.session.tableA[0].active = 1;
    host_.session.tableA[1].expected = 1;
    table->slots[1].value = -1;
    uint8_t packet[24] = {};
    NetBeginPacket(packet, kNetSlotAssigned, 0, 24, kNetIndexHost, kNetIndexHost);
    packet[kNetSlotOwner] = 3;
    bkWriteU32(packet, kNetSlotNumber, 1);
    OnlineHostReceive(host_.session.transportContext, kNetSlotAssigned, packet, 0);
    EXPECT_EQ(table->slots[1].value, 2) << "record 0 is active, record 1 expected";
    const OnlineUserRecord& record = host_.session.tableA[2];
    EXPECT_EQ(record.ownIndex, 2u);
    EXPECT_EQ(record.transportIndex, 3);
    EXPECT_EQ(record.expected, 1u);
    EXPECT_NE(record.recordFlags & 0x1, 0u);
}

TEST_F(OnlineP2PTest, TheClientIgnoresSlotMessagesNamingNoRecord)
{
    StartBoth();
    NetContext* client = client_.session.transportContext;
    Activate(client_);
    layer_->Block().clientPacketCallback = ClientPassed;
    g_clientPassed.clear();
    const struct {
        int type;
        int32_t value;
        bool applies;
    } cases[] = {
        {kNetSlotAssigned, 2, true},  {kNetSlotAssigned, 16, false}, {kNetSlotAssigned, -1, false},
        {kNetSlotAssigned, 4, false},  // past the four players
        {kNetSlotFreed, 3, true},     {kNetSlotFreed, 99, false},    {kNetSlotFreedMarked, -7, false},
    };
    for (const auto& c : cases) {
        client_.session.tableA[c.value & 3].recordFlags = 0;
        client_.session.tableA[c.value & 3].slotState = 0;
        uint8_t packet[24] = {};
        NetBeginPacket(packet, c.type, 0, 24, kNetIndexHost, kNetIndexHost);
        packet[kNetSlotOwner] = 7;
        bkWriteU32(packet, kNetSlotNumber, 5);
        bkWriteU32(packet, kNetSlotValue, uint32_t(c.value));
        OnlineClientReceive(client, c.type, packet, 0);
        if (c.applies && c.type == kNetSlotAssigned) {  // the record it names takes the slot
            EXPECT_EQ(client_.session.tableA[c.value].ownIndex, 5u);
            EXPECT_EQ(client_.session.tableA[c.value].transportIndex, 7);
        }
        if (c.applies && c.type == kNetSlotFreed) {
            EXPECT_EQ(client_.session.tableA[c.value].slotState, uint32_t(kOnlineSlotStateLeaving));
        }
    }
    EXPECT_EQ(g_clientPassed, (std::vector<int>{31})) << "only the freed slot that named a record";
    // Rejections mark the session.
    client_.session.flags = 0;
    uint8_t notice[12] = {};
    NetBeginPacket(notice, kNetSlotRejectedNoneFree, 0, 12, kNetIndexHost, kNetIndexHost);
    OnlineClientReceive(client, kNetSlotRejectedNoneFree, notice, 0);
    EXPECT_EQ(client_.session.flags, kOnlineJoinFailedFull | kOnlineJoinFailed | kOnlineSessionLost);
    layer_->Block().clientPacketCallback = nullptr;
}

// Frames of packets through the hooks, and the idle dispatch, take nothing from the heap.
TEST_F(OnlineP2PTest, PacketsThroughTheHooksAllocateNothing)
{
    StartBoth();
    NetContext* host = host_.session.transportContext;
    NetContext* client = client_.session.transportContext;
    int heard = 0;
    host->hostReceive = [](NetContext*, int type, uint8_t*, uintptr_t user) {
        if (type == kApplicationType)
            ++*reinterpret_cast<int*>(user);
    };
    host->userData = reinterpret_cast<uintptr_t>(&heard);
    uint8_t packet[kApplicationLength] = {};
    // A first frame settles what grows once (the peers' tables, the held queue).
    Activate(client_);
    NetSendToIndex(client, 0, packet, kApplicationType, 0, kApplicationLength);
    ASSERT_TRUE(RunUntil([&] { return heard == 1; }));
    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (int frame = 0; frame < 16; ++frame) {
            Activate(client_);
            for (int i = 0; i < 8; ++i)
                NetSendToIndex(client, 0, packet, kApplicationType, 0, kApplicationLength);
            const int want = heard + 8;
            const DWORD start = GetTickCount();
            while (heard < want && GetTickCount() - start < kJoinLimitMs) {
                Frame(host_);
                Frame(client_);
            }
        }
        EXPECT_EQ(counted->blocksUsed, blocks) << "packets through the hooks allocate nothing";
    }
    EXPECT_EQ(heard, 1 + 16 * 8);
}

TEST_F(OnlineP2PTest, WithoutALinkTheHooksCarryNothing)
{
    OnlineSetP2PLink(nullptr);
    uint8_t packet[12] = {};
    NetBeginPacket(packet, kApplicationType, 0, 12, 0, 1);
    EXPECT_EQ(OnlineP2P_SendHook(nullptr, kNetNoSocket, packet, 12, 0, nullptr, 0, 0), 0);
    uint8_t buffer[64];
    int length = 0;
    NetContext context{};
    context.packetSize = 64;
    EXPECT_EQ(OnlineP2P_ReceiveHook(&context, kNetNoSocket, buffer, 64, 0, nullptr, &length), 0);
    OnlineP2P_SetPeerId(1, 5);
    EXPECT_EQ(OnlineP2P_GetPeerId(1), 0u);
}

} // namespace
