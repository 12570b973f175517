// One machine of a star session over datagram sockets on 127.0.0.1, in a process of its own.
//   net_peer host PORT CLIENTS READY  hosts on PORT (setting the named event READY once it
//                                listens) until CLIENTS clients joined, sent to everyone and left;
//                                it must never see a packet meant for one client.
//   net_peer client PORT         joins, sends to everyone, index 2 also sends to index 1 alone,
//                                waits for what the other client sends, then leaves.
//   net_peer clock PORT CLOCKPORT  joins, with its network clock on CLOCKPORT (which the host's
//                                process holds, so this clock binds another port), synchronises
//                                to the host's clock, and leaves once its synchronised time is
//                                within 100 ms of the host's clock time that the host sends.
// Exit code 0 when everything was seen, 1 when not (or the time ran out), 2 for bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/online/clock/net_clock.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailed = 1;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr DWORD kRunLimitMs = 60000;
constexpr int kToAll = 110;
constexpr int kDirect = 111;
constexpr int kPacketLength = 12;
// The host's clock time, sent to a clock client.
constexpr int kClockTimeType = 112;
constexpr int kClockTimeAt = 8;
constexpr int32_t kClockTolerance = 100;

struct PeerSeen {
    int joined = 0;
    int dropped = 0;
    int toAll = 0;
    int direct = 0;
    int fromOther = 0;
};

PeerSeen g_seen;

void HostHeard(NetContext*, int type, uint8_t*, uintptr_t)
{
    g_seen.joined += type == kNetPeerJoined;
    g_seen.dropped += type == kNetPeerDropped;
    g_seen.toAll += type == kToAll;
    g_seen.direct += type == kDirect;
}

void ClientHeard(NetContext*, int type, uint8_t* packet, uintptr_t)
{
    if ((type == kToAll || type == kDirect) && (NetPacketFlags(packet) & kNetPacketRouted) != 0) {
        g_seen.fromOther += type == kToAll;
        g_seen.direct += type == kDirect;
    }
}

bool TimeLeft(DWORD start)
{
    return GetTickCount() - start < kRunLimitMs;
}

int Host(int port, int clients, const char* readyName)
{
    NetContext* host = NetCreateHost(port, 4, HostHeard, 0, 0, kNetNoSocket);
    if (host == nullptr)
        return kFailed;
    if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName)) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    const DWORD start = GetTickCount();
    while (TimeLeft(start) && !(g_seen.joined == clients && g_seen.dropped == clients && g_seen.toAll == clients)) {
        NetUpdateAll();
        Sleep(1);
    }
    const bool ok = g_seen.joined == clients && g_seen.dropped == clients && g_seen.toAll == clients &&
                    g_seen.direct == 0;
    std::printf("host: joined %d, dropped %d, to all %d, direct %d\n", g_seen.joined, g_seen.dropped, g_seen.toAll,
                g_seen.direct);
    NetDestroyContext(host);
    return ok ? 0 : kFailed;
}

int Client(int port)
{
    NetContext* client = NetCreateContext(0, nullptr, ClientHeard, nullptr, nullptr, 0, 0, 4);
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    if (client == nullptr || socket == kNetNoSocket ||
        NetSocketBind(socket, NetMakeAddressFrom(kLoopback, 0)) != 0)
        return kFailed;
    NetSocketNonBlocking(socket);
    NetJoinHost(client, socket, NetMakeAddressFrom(kLoopback, uint16_t(port)));
    const DWORD start = GetTickCount();
    bool sent = false;
    bool ok = false;
    while (TimeLeft(start) && client->state != kNetStateRejected && client->state != kNetStateConnectEnded) {
        NetUpdateAll();
        Sleep(1);
        if (client->state != kNetStateConnected)
            continue;
        const int own = NetOwnIndex(client);
        const int other = own == 1 ? 2 : 1;
        if (!sent && (client->peers[other].flags & kNetPeerKnown) != 0) {
            uint8_t packet[kPacketLength] = {};
            packet[8] = uint8_t(own);
            NetSendToAll(client, packet, kToAll, kNetPacketOrderedReliable, kPacketLength);
            if (own == 2)
                NetSendToIndex(client, 1, packet, kDirect, kNetPacketReliable, kPacketLength);
            sent = true;
        }
        const bool heardAll = g_seen.fromOther == 1 && (own != 1 || g_seen.direct == 1);
        if (sent && heardAll && client->links[0].usedSlots == 0) {
            ok = true;
            break;
        }
    }
    std::printf("client %d: from the other %d, direct %d\n", NetOwnIndex(client), g_seen.fromOther, g_seen.direct);
    NetDestroyContext(client);
    return ok ? 0 : kFailed;
}

// What the clock client heard of the host's clock.
struct ClockSeen {
    int times = 0;
    int32_t worstLate = 0;
    bool close = false;
};

ClockSeen g_clockSeen;

// The host's clock time arrives a moment after it was read: the synchronised time must be at
// most that moment ahead, and never far behind.
void ClockClientHeard(NetContext*, int type, uint8_t* packet, uintptr_t)
{
    if (type != kClockTimeType || NetPacketLength(packet) != kPacketLength)
        return;
    const NetClock* clock = NetGetClock();
    if (clock == nullptr || clock->sampleCount == 0)
        return;
    ++g_clockSeen.times;
    const int32_t ahead = NetClockSynchronisedTime() - int32_t(bkReadU32(packet, kClockTimeAt));
    g_clockSeen.worstLate = ahead;
    g_clockSeen.close = ahead > -kClockTolerance && ahead < kClockTolerance;
}

int ClockClient(int port, int clockPort)
{
    NetClock* clock = NetGetClock();
    if (clock == nullptr || clock->boundPort == clockPort || !clock->running.load()) {
        std::printf("clock client: no clock of its own beside the host's\n");
        return kFailed;
    }
    NetContext* client = NetCreateContext(0, nullptr, ClockClientHeard, nullptr, nullptr, 0, 0, 4);
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    if (client == nullptr || socket == kNetNoSocket ||
        NetSocketBind(socket, NetMakeAddressFrom(kLoopback, 0)) != 0)
        return kFailed;
    NetSocketNonBlocking(socket);
    NetJoinHost(client, socket, NetMakeAddressFrom(kLoopback, uint16_t(port)));
    // A clock that starts now is seconds behind the host's, so a time that agrees was learnt.
    NetClockReset();
    const DWORD start = GetTickCount();
    bool synchronising = false;
    while (TimeLeft(start) && client->state != kNetStateRejected && client->state != kNetStateConnectEnded &&
           !g_clockSeen.close) {
        NetUpdateAll();
        if (!synchronising && client->state == kNetStateConnected) {
            NetClockSynchronise(client);
            synchronising = true;
        }
        Sleep(1);
    }
    std::printf("clock client: bound %d beside %d, %d samples, offset %d, last time %d ms off after %d tries\n",
                int(clock->boundPort), clockPort, clock->sampleCount, int(clock->offset.load()),
                int(g_clockSeen.worstLate), g_clockSeen.times);
    const bool ok = g_clockSeen.close;
    NetDestroyContext(client);
    return ok ? 0 : kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return kUsageError;
    const int port = std::atoi(argv[2]);
    const bool clock = std::strcmp(argv[1], "clock") == 0 && argc == 4;
    if (clock) {
        bkInitThreads();
        NetClockSetPort(uint16_t(std::atoi(argv[3])));
    }
    if (NetAddRef(0) != 1)
        return kFailed;
    int result = kUsageError;
    if (std::strcmp(argv[1], "host") == 0 && argc == 5)
        result = Host(port, std::atoi(argv[3]), argv[4]);
    else if (std::strcmp(argv[1], "client") == 0 && argc == 3)
        result = Client(port);
    else if (clock)
        result = ClockClient(port, std::atoi(argv[3]));
    NetRelease();
    if (clock)
        bkShutdownThreads();
    return result;
}
