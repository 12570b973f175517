// Slots over a host and three clients on 127.0.0.1: the host and one client in processes of
// their own, two clients here.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "support/process.h"

namespace {

constexpr unsigned kSlotProcessLimitMs = 90000;
constexpr int kSlotValueBase = 500;
constexpr int kSlotClients = 3;
constexpr DWORD kSlotRunLimitMs = 60000;

int FreeSlotPort()
{
    const NetSocket probe = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    if (probe == kNetNoSocket)
        return 0;
    NetAddress name = {};
    int port = 0;
    if (NetSocketBind(probe, NetMakeAddressFrom(0x7F000001, 0)) == 0 && NetSocketGetName(probe, &name) == 0)
        port = NetAddressPort(name);
    NetSocketClose(probe);
    return port;
}

bool SawEveryClaim(const NetSessionTable& table)
{
    if (table.usedSlots != kSlotClients || table.ownSlots != 1)
        return false;
    for (int i = 0; i < kSlotClients; ++i)
        if ((table.slots[i].flags & kNetSlotUsed) == 0 || table.slots[i].value != kSlotValueBase + i)
            return false;
    return true;
}

// One client here: its table and whether the table ever held all three claims.
struct SlotProcessClient {
    NetSessionTable table;
    bool sawEveryClaim = false;
};

// The table is looked at as each claim is taken, not once a poll: the remote client leaves as
// soon as it has seen all three, and the release of its slot can arrive in the same poll as
// the last claim.
void SlotClientHeard(NetContext*, int type, uint8_t*, uintptr_t user)
{
    auto* client = reinterpret_cast<SlotProcessClient*>(user);
    if (type == kNetSlotAssigned && SawEveryClaim(client->table))
        client->sawEveryClaim = true;
}

// The transport reference and the clients here, given back also when an assertion ends the test
// early; the clients go before the records their callback writes to.
struct SlotProcessTransport {
    bool referenced = false;
    NetContext* clients[2] = {};

    void DestroyClients()
    {
        for (NetContext*& client : clients) {
            NetDestroyContext(client);
            client = nullptr;
        }
    }
    ~SlotProcessTransport()
    {
        DestroyClients();
        if (referenced)
            NetRelease();
    }
};

TEST(NetSlotProcesses, ClaimsOfThreeClientsReachEveryMachineWithTheHostsValues)
{
    SlotProcessClient records[2];
    SlotProcessTransport transport;
    transport.referenced = NetAddRef(0) == 1;
    ASSERT_TRUE(transport.referenced);
    const int port = FreeSlotPort();
    ASSERT_NE(port, 0);
    test_support::ChildProcess host;
    test_support::ChildProcess remote;
    const std::string readyName = test_support::UniqueName("net_slot_host_ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    const bool started =
        host.Start("net_slot_peer.exe", "host " + std::to_string(port) + " " + std::to_string(kSlotClients) + " " +
                                            readyName);
    const DWORD waited = started ? WaitForSingleObject(ready, kSlotProcessLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never listened";
    ASSERT_TRUE(remote.Start("net_slot_peer.exe", "client " + std::to_string(port) + " " +
                                                      std::to_string(kSlotClients)));

    NetContext** clients = transport.clients;
    bool asked[2] = {};
    for (int c = 0; c < 2; ++c) {
        clients[c] = NetCreateContext(0, nullptr, SlotClientHeard, nullptr, nullptr,
                                      reinterpret_cast<uintptr_t>(&records[c]), 0, 16);
        ASSERT_NE(clients[c], nullptr);
        NetSessionInitClient(&records[c].table, port, "127.0.0.1", "slots", 16, 4);
        NetSessionAttachClient(&records[c].table, clients[c]);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        ASSERT_NE(socket, kNetNoSocket);
        ASSERT_EQ(NetSocketBind(socket, NetMakeAddressFrom(0x7F000001, 0)), 0);
        NetSocketNonBlocking(socket);
        NetJoinHost(clients[c], socket, NetMakeAddressFrom(0x7F000001, uint16_t(port)));
    }
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kSlotRunLimitMs && !(records[0].sawEveryClaim && records[1].sawEveryClaim)) {
        NetUpdateAll();
        for (int c = 0; c < 2; ++c)
            if (!asked[c] && clients[c]->state == kNetStateConnected)
                asked[c] = NetSessionRequestSlot(&records[c].table) == 1;
        Sleep(1);
    }
    for (int c = 0; c < 2; ++c) {
        const NetSessionTable& table = records[c].table;
        EXPECT_TRUE(records[c].sawEveryClaim)
            << "client " << c << " (index " << int(clients[c]->ownIndex) << ", state " << clients[c]->state
            << ") holds " << table.usedSlots << " slots, " << table.ownSlots << " its own, values "
            << table.slots[0].value << " " << table.slots[1].value << " " << table.slots[2].value;
    }
    transport.DestroyClients();
    ASSERT_TRUE(remote.Wait(kSlotProcessLimitMs));
    ASSERT_TRUE(host.Wait(kSlotProcessLimitMs));
    EXPECT_EQ(remote.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

} // namespace
