// The online layer's per-frame path over the online service: two identities of this process
// (a host and a client context of the peer-to-peer link) exchanging 40 packets a frame through
// the transport's hooks, against the service's own send and read of as many datagrams; and a
// frame's idle SteamAPI_RunCallbacks against the 2 ms frame budget. It starts its own online
// directory on a free port of 127.0.0.1 and talks to nothing else.
//
//   tools/wine-run build/bin/bench_online_link.exe [frames]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "engine/online/p2p/online_p2p.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/online_directory.h"
#include "support/online_layer_scope.h"

namespace {

constexpr int kPerFrame = 40;
constexpr int kPacketLength = 24;
constexpr int kAppType = 130;
constexpr int kDefaultFrames = 300;
constexpr int kIdleCalls = 20000;
constexpr double kBudgetSeconds = 0.002;
constexpr DWORD kSettleLimitMs = 15000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Side {
    int identity = 0;
    uint64_t id = 0;
    OnlineSession session{};
    OnlineP2PLink link;
};

void Activate(Side& side)
{
    OnlineServiceSelectIdentity(side.identity);
    OnlineSetSession(&side.session);
    OnlineSetP2PLink(&side.link);
}

void Frame(Side& side)
{
    Activate(side);
    SteamAPI_RunCallbacks();
    if (side.session.transportContext != nullptr)
        NetUpdateContext(side.session.transportContext);
}

int g_heard = 0;
void Heard(NetContext*, int type, uint8_t*, uintptr_t)
{
    g_heard += type == kAppType;
}

bool Until(const std::function<bool()>& done, const std::function<void()>& step)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > kSettleLimitMs)
            return false;
        step();
    }
    return true;
}

// Seconds per datagram of the service's bare send and read between the two identities.
double RawPerPacket(Side& from, Side& to, int frames)
{
    uint8_t packet[kPacketLength] = {};
    uint8_t buffer[256];
    int read = 0;
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        Activate(from);
        for (int i = 0; i < kPerFrame; ++i)
            SteamNetworking()->SendPacket(to.id, packet, kPacketLength, kOnlineSendUnreliable, 0);
        Activate(to);
        const int want = read + kPerFrame;
        Until([&] { return read >= want; },
              [&] {
                  uint32_t size = 0;
                  uint64_t sender = 0;
                  while (SteamNetworking()->IsPacketAvailable(&size, 0) &&
                         SteamNetworking()->ReadPacket(buffer, sizeof buffer, &size, &sender, 0))
                      ++read;
              });
    }
    return Seconds(start) / (double(frames) * kPerFrame);
}

double HookedPerPacket(Side& host, Side& client, int frames)
{
    NetContext* from = client.session.transportContext;
    host.session.transportContext->hostReceive = Heard;
    uint8_t packet[kPacketLength] = {};
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        Activate(client);
        for (int i = 0; i < kPerFrame; ++i)
            NetSendToIndex(from, kNetIndexHost, packet, kAppType, 0, kPacketLength);
        const int want = g_heard + kPerFrame;
        Until([&] { return g_heard >= want; }, [&] {
            Frame(host);
            Frame(client);
        });
    }
    return Seconds(start) / (double(frames) * kPerFrame);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFrames;
    test_support::OnlineDirectoryProcess directory;
    if (!directory.Start()) {
        std::printf("bench_online_link: the directory did not start\n");
        return 1;
    }
    NetAddRef(0);
    int result = 0;
    {
        test_support::OnlineServiceScope service(directory.Port(), "Host");
        test_support::OnlineLayerScope layer(4, 0);
        auto host = std::make_unique<Side>();
        auto client = std::make_unique<Side>();
        client->identity = service.AddIdentity("Client");
        for (Side* side : {host.get(), client.get()}) {
            side->session.maximumPlayers = 4;
            side->session.publicSlots = 4;
            Activate(*side);
            side->id = SteamUser()->OwnId();
            OnlineP2P_Init(&side->link);
        }
        client->session.hostPlatformId = host->id;
        Activate(*host);
        const bool hosted = OnlineHost_Start() != 0;
        Activate(*client);
        const bool joined = hosted && OnlineClient_Start() &&
                            Until([&] { return client->session.transportContext->state == kNetStateConnected; },
                                  [&] {
                                      Frame(*host);
                                      Frame(*client);
                                  });
        if (!joined) {
            std::printf("bench_online_link: the client did not join\n");
            result = 1;
        } else {
            // Warm both paths once, then measure.
            RawPerPacket(*client, *host, 5);
            HookedPerPacket(*host, *client, 5);
            const double raw = RawPerPacket(*client, *host, frames);
            const double hooked = HookedPerPacket(*host, *client, frames);
            Activate(*host);
            const Clock::time_point idleStart = Clock::now();
            for (int i = 0; i < kIdleCalls; ++i)
                SteamAPI_RunCallbacks();
            const double idle = Seconds(idleStart) / kIdleCalls;
            std::printf("bench_online_link: %d frames of %d packets\n", frames, kPerFrame);
            std::printf("  service send and read:     %8.2f us a packet\n", raw * 1e6);
            std::printf("  through the hooks:         %8.2f us a packet (%.2fx the service's; at most 1.5x)\n",
                        hooked * 1e6, hooked / raw);
            std::printf("  idle SteamAPI_RunCallbacks: %7.2f us (%.3f%% of the 2 ms budget; at most 1%%)\n",
                        idle * 1e6, 100.0 * idle / kBudgetSeconds);
        }
        for (Side* side : {client.get(), host.get()}) {
            Activate(*side);
            OnlineSessionTable_Destroy();
            OnlineP2P_Release(&side->link);
        }
        OnlineServiceSelectIdentity(0);
        OnlineSetSession(&layer.Session());
    }
    NetRelease();
    return result;
}
