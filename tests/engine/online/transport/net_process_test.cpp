// A host and two clients, each in a process of its own, on 127.0.0.1.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine/online/transport/net_transport.h"
#include "support/process.h"

namespace {

constexpr unsigned kProcessLimitMs = 90000;

// A datagram port nobody holds right now.
int FreeDatagramPort()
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

TEST(NetProcesses, HostAndTwoClientsInTheirOwnProcessesJoinRouteAndLeave)
{
    ASSERT_EQ(NetAddRef(0), 1);
    const int port = FreeDatagramPort();
    NetRelease();
    ASSERT_NE(port, 0);
    test_support::ChildProcess host;
    test_support::ChildProcess first;
    test_support::ChildProcess second;
    // The clients ask to join once: the host must be listening first.
    const std::string readyName = test_support::UniqueName("net_host_ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    const bool started = host.Start("net_peer.exe", "host " + std::to_string(port) + " 2 " + readyName);
    const DWORD waited = started ? WaitForSingleObject(ready, kProcessLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never listened";
    ASSERT_TRUE(first.Start("net_peer.exe", "client " + std::to_string(port)));
    ASSERT_TRUE(second.Start("net_peer.exe", "client " + std::to_string(port)));
    ASSERT_TRUE(first.Wait(kProcessLimitMs));
    ASSERT_TRUE(second.Wait(kProcessLimitMs));
    ASSERT_TRUE(host.Wait(kProcessLimitMs));
    EXPECT_EQ(first.ExitCode(), 0u);
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

} // namespace
