#include "support/online_directory.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include "platform/kernel/base/string_lib.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "platform/online/online_startup.h"

namespace test_support {

namespace {

constexpr DWORD kStartLimitMs = 20000;
constexpr DWORD kPumpLimitMs = 10000;

bool CanConnect(uint16_t port)
{
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(probe, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    closesocket(probe);
    return connected;
}

OnlineServiceStartup StartupFor(uint16_t port, const char* name)
{
    OnlineServiceStartup startup = OnlineServiceGetStartup();
    bkStrCopyN(startup.directoryAddress, "127.0.0.1", kOnlineStartupAddressSize);
    startup.directoryPort = port;
    bkStrCopyN(startup.name, name, kOnlineStartupNameSize);
    return startup;
}

// Keeps Windows Sockets up for the helpers' own sockets.
struct SocketsUp {
    SocketsUp()
    {
        WSADATA data{};
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketsUp()
    {
        if (ok)
            WSACleanup();
    }
    bool ok;
};

} // namespace

uint16_t FreeLoopbackPort()
{
    SocketsUp up;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET)
        return 0;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof where;
    uint16_t port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&where), &length) == 0)
        port = ntohs(where.sin_port);
    closesocket(probe);
    return port;
}

bool OnlineDirectoryProcess::Start()
{
    Stop();
    SocketsUp up;
    const uint16_t port = FreeLoopbackPort();
    process_ = std::make_unique<ChildProcess>();
    if (port == 0 || !process_->Start("online-directory.exe", std::to_string(port) + " 127.0.0.1"))
        return false;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kStartLimitMs) {
        if (CanConnect(port)) {
            port_ = port;
            return true;
        }
        if (process_->Wait(50))
            return false;
    }
    return false;
}

void OnlineDirectoryProcess::Stop()
{
    // The child is ended when its record goes.
    process_.reset();
    port_ = 0;
}

OnlineServiceScope::OnlineServiceScope(uint16_t port, const char* name) : port_(port)
{
    OnlineServiceSetStartup(StartupFor(port, name));
    started_ = SteamAPI_Init();
}

OnlineServiceScope::~OnlineServiceScope()
{
    SteamAPI_Shutdown();
    OnlineServiceResetStartup();
}

int OnlineServiceScope::AddIdentity(const char* name)
{
    return OnlineServiceAddIdentity(StartupFor(port_, name));
}

bool PumpUntil(int identity, const std::function<bool()>& done)
{
    const int before = OnlineServiceSelectedIdentity();
    const DWORD start = GetTickCount();
    bool held = false;
    while (!(held = done()) && GetTickCount() - start < kPumpLimitMs) {
        OnlineServiceSelectIdentity(identity);
        SteamAPI_RunCallbacks();
        OnlineServiceSelectIdentity(before);
        Sleep(1);
    }
    OnlineServiceSelectIdentity(before);
    return held;
}

bool PumpAllUntil(const std::function<bool()>& done)
{
    const int before = OnlineServiceSelectedIdentity();
    const DWORD start = GetTickCount();
    bool held = false;
    while (!(held = done()) && GetTickCount() - start < kPumpLimitMs) {
        for (int i = 0; i < kOnlineMaxIdentities; ++i)
            if (OnlineServiceSelectIdentity(i))
                SteamAPI_RunCallbacks();
        OnlineServiceSelectIdentity(before);
        Sleep(1);
    }
    OnlineServiceSelectIdentity(before);
    return held;
}

} // namespace test_support
