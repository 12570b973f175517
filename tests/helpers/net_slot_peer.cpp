// One machine of a star session with a session slot table, over datagram sockets on
// 127.0.0.1, in a process of its own.
//   net_slot_peer host PORT CLIENTS READY  hosts a table of 4 slots on PORT (setting the named
//                                event READY once it listens); its receive callback gives each
//                                claimed slot the value 500 + slot. Ends when CLIENTS slots
//                                were claimed and CLIENTS clients have left.
//   net_slot_peer client PORT CLIENTS   joins, asks for one slot, waits until its table has held
//                                CLIENTS slots, each with the value 500 + slot and one its own,
//                                then leaves.
// Exit code 0 when everything was seen, 1 when not (or the time ran out), 2 for bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailed = 1;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr DWORD kRunLimitMs = 60000;
constexpr int kSlots = 4;
constexpr int32_t kValueBase = 500;

NetSessionTable g_table;
int g_claims = 0;
int g_dropped = 0;
int g_clients = 0;
bool g_sawEverything = false;

void HostHeard(NetContext*, int type, uint8_t* packet, uintptr_t)
{
    if (type == kNetSlotAssigned) {
        ++g_claims;
        const int slot = int(bkReadU32(packet, kNetSlotNumber));
        if (NetSessionSlot* s = NetSessionGetSlot(&g_table, slot))
            s->value = kValueBase + slot;
    }
    g_dropped += type == kNetPeerDropped;
}

bool TimeLeft(DWORD start)
{
    return GetTickCount() - start < kRunLimitMs;
}

int Host(int port, int clients, const char* readyName)
{
    if (NetSessionCreateHost(&g_table, port, kSlots, 0, 1, 2, "slots", HostHeard, 0, kNetNoSocket) == nullptr)
        return kFailed;
    if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName)) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    const DWORD start = GetTickCount();
    while (TimeLeft(start) && !(g_claims == clients && g_dropped == clients)) {
        NetUpdateAll();
        Sleep(1);
    }
    std::printf("host: claims %d, dropped %d, used %d\n", g_claims, g_dropped, g_table.usedSlots);
    const bool ok = g_claims == clients && g_dropped == clients && g_table.usedSlots == 0;
    NetSessionStop(&g_table);
    return ok ? 0 : kFailed;
}

bool ClientSawEverything(int clients)
{
    if (g_table.usedSlots != clients || g_table.ownSlots != 1)
        return false;
    for (int i = 0; i < clients; ++i)
        if ((g_table.slots[i].flags & kNetSlotUsed) == 0 || g_table.slots[i].value != kValueBase + i)
            return false;
    return true;
}

// Looked at as each claim is taken, not once a poll: another client may leave as soon as it has
// seen everything, and the release of its slot can arrive in the same poll as the last claim.
void ClientHeard(NetContext*, int type, uint8_t*, uintptr_t)
{
    if (type == kNetSlotAssigned && ClientSawEverything(g_clients))
        g_sawEverything = true;
}

int Client(int port, int clients)
{
    g_clients = clients;
    NetContext* client = NetCreateContext(0, nullptr, ClientHeard, nullptr, nullptr, 0, 0, 16);
    if (client == nullptr)
        return kFailed;
    NetSessionInitClient(&g_table, port, "127.0.0.1", "slots", 16, kSlots);
    NetSessionAttachClient(&g_table, client);
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    if (socket == kNetNoSocket || NetSocketBind(socket, NetMakeAddressFrom(kLoopback, 0)) != 0)
        return kFailed;
    NetSocketNonBlocking(socket);
    NetJoinHost(client, socket, NetMakeAddressFrom(kLoopback, uint16_t(port)));
    const DWORD start = GetTickCount();
    bool asked = false;
    while (TimeLeft(start) && !g_sawEverything) {
        NetUpdateAll();
        if (!asked && client->state == kNetStateConnected)
            asked = NetSessionRequestSlot(&g_table) == 1;
        Sleep(1);
    }
    const bool ok = g_sawEverything;
    std::printf("client %d: saw everything %d, used %d, own %d\n", client->ownIndex, int(ok), g_table.usedSlots,
                g_table.ownSlots);
    NetDestroyContext(client);
    return ok ? 0 : kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    if (NetAddRef(0) != 1)
        return kFailed;
    int result = kUsageError;
    if (argc == 5 && std::strcmp(argv[1], "host") == 0)
        result = Host(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    else if (argc == 4 && std::strcmp(argv[1], "client") == 0)
        result = Client(std::atoi(argv[2]), std::atoi(argv[3]));
    NetRelease();
    return result;
}
