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

void SlotClientHeard(NetContext*, int, uint8_t*, uintptr_t) {}

bool SawEveryClaim(const NetSessionTable& table)
{
    if (table.usedSlots != kSlotClients || table.ownSlots != 1)
        return false;
    for (int i = 0; i < kSlotClients; ++i)
        if ((table.slots[i].flags & kNetSlotUsed) == 0 || table.slots[i].value != kSlotValueBase + i)
            return false;
    return true;
}

TEST(NetSlotProcesses, ClaimsOfThreeClientsReachEveryMachineWithTheHostsValues)
{
    ASSERT_EQ(NetAddRef(0), 1);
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

    NetSessionTable tables[2];
    NetContext* clients[2] = {};
    bool asked[2] = {};
    for (int c = 0; c < 2; ++c) {
        clients[c] = NetCreateContext(0, nullptr, SlotClientHeard, nullptr, nullptr, 0, 0, 16);
        ASSERT_NE(clients[c], nullptr);
        NetSessionInitClient(&tables[c], port, "127.0.0.1", "slots", 16, 4);
        NetSessionAttachClient(&tables[c], clients[c]);
        const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
        ASSERT_NE(socket, kNetNoSocket);
        ASSERT_EQ(NetSocketBind(socket, NetMakeAddressFrom(0x7F000001, 0)), 0);
        NetSocketNonBlocking(socket);
        NetJoinHost(clients[c], socket, NetMakeAddressFrom(0x7F000001, uint16_t(port)));
    }
    // Each client keeps that it saw all three claims: the remote one leaves (and its slot goes)
    // as soon as it has seen them.
    bool saw[2] = {};
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kSlotRunLimitMs && !(saw[0] && saw[1])) {
        NetUpdateAll();
        for (int c = 0; c < 2; ++c) {
            if (!asked[c] && clients[c]->state == kNetStateConnected)
                asked[c] = NetSessionRequestSlot(&tables[c]) == 1;
            saw[c] = saw[c] || SawEveryClaim(tables[c]);
        }
        Sleep(1);
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(saw[c]) << "client " << c << " (index " << int(clients[c]->ownIndex) << ", state "
                            << clients[c]->state << ") holds " << tables[c].usedSlots << " slots, "
                            << tables[c].ownSlots << " its own, values " << tables[c].slots[0].value << " "
                            << tables[c].slots[1].value << " " << tables[c].slots[2].value;
    }
    for (NetContext* client : clients)
        NetDestroyContext(client);
    ASSERT_TRUE(remote.Wait(kSlotProcessLimitMs));
    ASSERT_TRUE(host.Wait(kSlotProcessLimitMs));
    EXPECT_EQ(remote.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
    NetRelease();
}

} // namespace
