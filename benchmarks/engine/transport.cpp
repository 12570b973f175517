// The packet transport's per-frame path over loopback: a host and three clients in this
// process, each client sending the host 20 reliable and 20 plain packets a frame and the host
// sending each client as many, then updates until everything sent this frame has been
// handled. Measured against the bare sendto and recvfrom of the same number of datagrams
// between four sockets. Talks only to 127.0.0.1. Then the same traffic through the user hooks
// over an in-memory wire, which leaves the transport's own work (numbering, filter,
// acknowledgements, resend bookkeeping, routing) without the socket calls.
//
//   tools/wine-run build/bin/bench_transport.exe [frames]

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/online/transport/net_transport.h"
#include "support/net_hook_wire.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kClients = 3;
constexpr int kPerClass = 20;
constexpr int kPacketLength = 24;
constexpr int kAppType = 130;
constexpr int kMostUpdates = 200;
constexpr int kDefaultFrames = 300;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

NetSocket LoopbackSocket(NetAddress* address)
{
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    NetSocketBind(socket, NetMakeAddressFrom(kLoopback, 0));
    NetSocketNonBlocking(socket);
    NetAddress name = {};
    NetSocketGetName(socket, &name);
    *address = NetMakeAddressFrom(kLoopback, NetAddressPort(name));
    return socket;
}

// Seconds per datagram of a bare sendto and its recvfrom.
double RawPerDatagram(int frames)
{
    NetAddress hostAddress = {};
    const NetSocket host = LoopbackSocket(&hostAddress);
    NetAddress clientAddress[kClients] = {};
    NetSocket clients[kClients];
    for (int i = 0; i < kClients; ++i)
        clients[i] = LoopbackSocket(&clientAddress[i]);
    uint8_t packet[kPacketLength] = {};
    uint8_t buffer[512];
    const int perWay = 2 * kPerClass;
    long datagrams = 0;
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        for (int i = 0; i < kClients; ++i)
            for (int k = 0; k < perWay; ++k) {
                NetSocketSendTo(clients[i], packet, kPacketLength, 0, hostAddress, kNetAddressSize);
                NetSocketSendTo(host, packet, kPacketLength, 0, clientAddress[i], kNetAddressSize);
            }
        int got = 0;
        for (int tries = 0; got < 2 * kClients * perWay && tries < 100000; ++tries) {
            NetAddress from = {};
            int fromLength = kNetAddressSize;
            if (NetSocketReceiveFrom(host, buffer, sizeof(buffer), 0, &from, &fromLength) > 0)
                ++got;
            for (int i = 0; i < kClients; ++i)
                if (NetSocketReceiveFrom(clients[i], buffer, sizeof(buffer), 0, &from, &fromLength) > 0)
                    ++got;
        }
        datagrams += got;
    }
    const double seconds = Seconds(start);
    NetSocketClose(host);
    for (NetSocket socket : clients)
        NetSocketClose(socket);
    return datagrams > 0 ? seconds / double(datagrams) : 0.0;
}

int g_hostHeard = 0;
int g_clientHeard[kClients] = {};

void HostHeard(NetContext*, int type, uint8_t*, uintptr_t)
{
    g_hostHeard += type == kAppType;
}

void ClientHeard(NetContext*, int type, uint8_t*, uintptr_t user)
{
    g_clientHeard[user] += type == kAppType;
}

long SentDatagrams(NetContext* const* contexts, int count)
{
    long sent = 0;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < contexts[c]->maxPeers; ++i)
            sent += contexts[c]->peers[i].completeSends;
    return sent;
}

struct SessionFigures {
    long datagrams = 0;
    double sendSeconds = 0.0;
    double updateSeconds = 0.0;
    double worstFrame = 0.0;
    long updates = 0;
};

bool RunSession(int frames, bool hooks, SessionFigures* figures)
{
    test_support::NetHookWire wire;
    const uint32_t flags = hooks ? kNetHooksOnly | kNetSharedSocket : 0;
    NetContext* host = NetCreateHost(0, kClients + 1, HostHeard, 0, flags, kNetNoSocket);
    if (host == nullptr)
        return false;
    NetAddress name = {};
    NetSocketGetName(host->socket, &name);
    const NetAddress hostAddress = NetMakeAddressFrom(kLoopback, NetAddressPort(name));
    if (hooks)
        wire.Attach(host, hostAddress);
    NetContext* machines[kClients + 1] = {host};
    bool joined = true;
    for (int i = 0; i < kClients; ++i) {
        NetContext* client = NetCreateContext(0, nullptr, ClientHeard, nullptr, nullptr, uintptr_t(i), flags, kClients + 1);
        NetAddress own = {};
        NetSocket socket = kNetNoSocket;
        if (hooks)
            wire.Attach(client, NetMakeAddressFrom(kLoopback, uint16_t(NetAddressPort(hostAddress) + 1 + i)));
        else
            socket = LoopbackSocket(&own);
        NetJoinHost(client, socket, hostAddress);
        for (int u = 0; u < kMostUpdates && client->state == kNetStateConnecting; ++u)
            NetUpdateAll();
        machines[i + 1] = client;
        joined = joined && client->state == kNetStateConnected;
    }
    for (int u = 0; u < 20; ++u)
        NetUpdateAll();
    uint8_t packet[kPacketLength] = {};
    const long sentBefore = SentDatagrams(machines, kClients + 1);
    for (int frame = 0; frame < frames && joined; ++frame) {
        const int hostTarget = g_hostHeard + kClients * 2 * kPerClass;
        int clientTarget[kClients];
        for (int i = 0; i < kClients; ++i)
            clientTarget[i] = g_clientHeard[i] + 2 * kPerClass;
        const Clock::time_point sendStart = Clock::now();
        for (int k = 0; k < kPerClass; ++k)
            for (uint8_t packetFlags : {kNetPacketReliable, uint8_t(0)}) {
                for (int i = 0; i < kClients; ++i) {
                    NetSendToIndex(machines[i + 1], 0, packet, kAppType, packetFlags, kPacketLength);
                    NetSendToIndex(host, machines[i + 1]->ownIndex, packet, kAppType, packetFlags, kPacketLength);
                }
            }
        figures->sendSeconds += Seconds(sendStart);
        const Clock::time_point updateStart = Clock::now();
        for (int u = 0; u < kMostUpdates; ++u) {
            bool done = g_hostHeard >= hostTarget;
            for (int i = 0; i < kClients; ++i)
                done = done && g_clientHeard[i] >= clientTarget[i];
            if (done)
                break;
            NetUpdateAll();
            ++figures->updates;
        }
        const double frameSeconds = Seconds(updateStart);
        figures->updateSeconds += frameSeconds;
        if (frameSeconds > figures->worstFrame)
            figures->worstFrame = frameSeconds;
    }
    // Acknowledgements for the last frame's reliable packets.
    for (int u = 0; u < 20; ++u)
        NetUpdateAll();
    figures->datagrams = SentDatagrams(machines, kClients + 1) - sentBefore;
    for (NetContext* machine : machines)
        NetDestroyContext(machine);
    return joined;
}

void Print(const char* what, int frames, const SessionFigures& f, double raw)
{
    const double perDatagram = (f.sendSeconds + f.updateSeconds) / double(f.datagrams > 0 ? f.datagrams : 1);
    std::printf("%s: %ld datagrams (acknowledgements included), %.2f updates a frame\n", what, f.datagrams,
                double(f.updates) / frames);
    if (raw > 0)
        std::printf("  send + handling:       %8.2f us a datagram (%.2fx the bare socket calls)\n", perDatagram * 1e6,
                    perDatagram / raw);
    else
        std::printf("  send + handling:       %8.2f us a datagram\n", perDatagram * 1e6);
    std::printf("  NetUpdateAll of a frame: %6.3f ms mean, %.3f ms worst (four machines)\n",
                f.updateSeconds * 1e3 / frames, f.worstFrame * 1e3);
    std::printf("  sends of a frame:        %6.3f ms mean\n", f.sendSeconds * 1e3 / frames);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : kDefaultFrames;
    if (frames <= 0 || NetAddRef(0) != 1)
        return 2;
    const double raw = RawPerDatagram(frames);
    std::printf("bench_transport: %d frames of %d application packets\n", frames, 2 * kClients * 2 * kPerClass);
    std::printf("bare sendto + recvfrom: %8.2f us a datagram\n", raw * 1e6);
    SessionFigures sockets;
    SessionFigures hooks;
    const bool ran = RunSession(frames, false, &sockets) && RunSession(frames, true, &hooks);
    if (ran) {
        Print("transport over sockets", frames, sockets, raw);
        Print("transport over the in-memory hooks", frames, hooks, 0.0);
    }
    NetRelease();
    return ran ? 0 : 1;
}
