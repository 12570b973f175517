// The packet transport's per-frame path over loopback: a host and three clients in this
// process, each client sending the host 20 reliable and 20 plain packets a frame and the host
// sending each client as many, then updates until everything sent this frame has been
// handled. Measured against the bare sendto and recvfrom of the same number of datagrams
// between four sockets. Talks only to 127.0.0.1.
//
//   tools/wine-run build/bin/bench_transport.exe [frames]

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/online/transport/net_transport.h"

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

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : kDefaultFrames;
    if (frames <= 0 || NetAddRef(0) != 1)
        return 2;
    const double raw = RawPerDatagram(frames);

    NetContext* host = NetCreateHost(0, kClients + 1, HostHeard, 0, 0, kNetNoSocket);
    if (host == nullptr)
        return 1;
    NetAddress name = {};
    NetSocketGetName(host->socket, &name);
    const NetAddress hostAddress = NetMakeAddressFrom(kLoopback, NetAddressPort(name));
    NetContext* machines[kClients + 1] = {host};
    for (int i = 0; i < kClients; ++i) {
        NetContext* client = NetCreateContext(0, nullptr, ClientHeard, nullptr, nullptr, uintptr_t(i), 0, kClients + 1);
        NetAddress own = {};
        NetJoinHost(client, LoopbackSocket(&own), hostAddress);
        for (int u = 0; u < kMostUpdates && client->state == kNetStateConnecting; ++u)
            NetUpdateAll();
        if (client->state != kNetStateConnected)
            return 1;
        machines[i + 1] = client;
    }
    for (int u = 0; u < 20; ++u)
        NetUpdateAll();

    uint8_t packet[kPacketLength] = {};
    double sendSeconds = 0.0;
    double updateSeconds = 0.0;
    double worstFrame = 0.0;
    long updates = 0;
    long appPackets = 0;
    const long sentBefore = SentDatagrams(machines, kClients + 1);
    for (int frame = 0; frame < frames; ++frame) {
        const int hostTarget = g_hostHeard + kClients * 2 * kPerClass;
        int clientTarget[kClients];
        for (int i = 0; i < kClients; ++i)
            clientTarget[i] = g_clientHeard[i] + 2 * kPerClass;
        const Clock::time_point sendStart = Clock::now();
        for (int k = 0; k < kPerClass; ++k)
            for (uint8_t flags : {kNetPacketReliable, uint8_t(0)}) {
                for (int i = 0; i < kClients; ++i) {
                    NetSendToIndex(machines[i + 1], 0, packet, kAppType, flags, kPacketLength);
                    NetSendToIndex(host, machines[i + 1]->ownIndex, packet, kAppType, flags, kPacketLength);
                }
            }
        sendSeconds += Seconds(sendStart);
        const Clock::time_point updateStart = Clock::now();
        for (int u = 0; u < kMostUpdates; ++u) {
            bool done = g_hostHeard >= hostTarget;
            for (int i = 0; i < kClients; ++i)
                done = done && g_clientHeard[i] >= clientTarget[i];
            if (done)
                break;
            NetUpdateAll();
            ++updates;
        }
        const double frameSeconds = Seconds(updateStart);
        updateSeconds += frameSeconds;
        if (frameSeconds > worstFrame)
            worstFrame = frameSeconds;
        appPackets += 2 * kClients * 2 * kPerClass;
    }
    // Acknowledgements for the last frame's reliable packets.
    for (int u = 0; u < 20; ++u)
        NetUpdateAll();
    const long datagrams = SentDatagrams(machines, kClients + 1) - sentBefore;
    const double transport = (sendSeconds + updateSeconds) / double(datagrams);
    std::printf("bench_transport: %d frames, %ld application packets, %ld datagrams sent (acknowledgements "
                "included), %.2f updates a frame\n",
                frames, appPackets, datagrams, double(updates) / frames);
    std::printf("  raw sendto + recvfrom:        %8.2f us a datagram\n", raw * 1e6);
    std::printf("  transport send + handling:    %8.2f us a datagram (%.2fx raw)\n", transport * 1e6,
                raw > 0 ? transport / raw : 0.0);
    std::printf("  NetUpdateAll of a frame:      %8.3f ms mean, %.3f ms worst (four machines)\n",
                updateSeconds * 1e3 / frames, worstFrame * 1e3);
    std::printf("  sends of a frame:             %8.3f ms mean\n", sendSeconds * 1e3 / frames);
    for (NetContext* machine : machines)
        NetDestroyContext(machine);
    NetRelease();
    return 0;
}
