// The network clock across two processes on one machine: this process hosts a star session on
// 127.0.0.1 and holds the clock port, so it is the reference; a client in a process of its own
// binds another port for its clock, synchronises to this one and checks its time against the
// clock times this host sends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine/online/clock/net_clock.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/tasks/threads.h"
#include "support/process.h"

namespace {

constexpr unsigned kClockChildLimitMs = 90000;
constexpr DWORD kClockHostLimitMs = 60000;
constexpr DWORD kClockSendEveryMs = 10;
// The helper's packet of the host's clock time.
constexpr int kClockTimePacket = 112;
constexpr int kClockTimePacketLength = 12;

int FreeLoopbackPort()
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

struct ClockHostHeard {
    int joined = 0;
    int dropped = 0;
};

void ClockHostReceive(NetContext*, int type, uint8_t*, uintptr_t user)
{
    auto* heard = reinterpret_cast<ClockHostHeard*>(user);
    heard->joined += type == kNetPeerJoined;
    heard->dropped += type == kNetPeerDropped;
}

// The thread registry, the clock port, the transport and the host, given back also when an
// assertion ends the test early.
struct ClockProcessHost {
    bool threads = false;
    bool referenced = false;
    NetContext* host = nullptr;

    ~ClockProcessHost()
    {
        NetDestroyContext(host);
        if (referenced)
            NetRelease();
        NetClockSetPort(0);
        if (threads)
            bkShutdownThreads();
    }
};

TEST(NetClockProcesses, ASecondProcessOnTheMachineTakesAnotherPortAndFollowsTheFirst)
{
    ClockProcessHost scope;
    scope.threads = bkInitThreads() == 1;
    ASSERT_TRUE(scope.threads);
    ASSERT_EQ(NetSocketsStart(), 1);
    const int clockPort = FreeLoopbackPort();
    const int sessionPort = FreeLoopbackPort();
    NetSocketCleanup();
    ASSERT_NE(clockPort, 0);
    ASSERT_NE(sessionPort, 0);
    NetClockSetPort(uint16_t(clockPort));
    scope.referenced = NetAddRef(0) == 1;
    ASSERT_TRUE(scope.referenced);
    const NetClock* clock = NetGetClock();
    ASSERT_NE(clock, nullptr);
    ASSERT_EQ(clock->boundPort, clockPort);
    ASSERT_TRUE(clock->running.load());

    ClockHostHeard heard;
    scope.host = NetCreateHost(sessionPort, 4, ClockHostReceive, reinterpret_cast<uintptr_t>(&heard), 0, kNetNoSocket);
    ASSERT_NE(scope.host, nullptr);
    test_support::ChildProcess child;
    ASSERT_TRUE(child.Start("net_peer.exe",
                            "clock " + std::to_string(sessionPort) + " " + std::to_string(clockPort)));
    const DWORD start = GetTickCount();
    DWORD lastSent = start;
    while (GetTickCount() - start < kClockHostLimitMs && heard.dropped == 0) {
        NetUpdateAll();
        if (heard.joined > 0 && GetTickCount() - lastSent >= kClockSendEveryMs) {
            uint8_t packet[kClockTimePacketLength] = {};
            bkWriteU32(packet, 8, uint32_t(NetClockLocalTime()));
            NetSendToAll(scope.host, packet, kClockTimePacket, 0, kClockTimePacketLength);
            lastSent = GetTickCount();
        }
        Sleep(1);
    }
    EXPECT_EQ(heard.joined, 1);
    EXPECT_EQ(heard.dropped, 1) << "the client never left";
    EXPECT_EQ(clock->offset.load(), 0) << "the reference keeps its own time";
    EXPECT_FALSE(clock->synchronising.load());
    ASSERT_TRUE(child.Wait(kClockChildLimitMs));
    EXPECT_EQ(child.ExitCode(), 0u) << "the client's clock did not follow this one";
}

} // namespace
