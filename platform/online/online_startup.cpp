#include "platform/online/online_startup.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel/base/string_lib.h"
#include "platform/online/directory_protocol.h"

namespace {

OnlineServiceStartup Defaults()
{
    OnlineServiceStartup startup{};
    bkStrCopyN(startup.directoryAddress, "127.0.0.1", kOnlineStartupAddressSize);
    startup.directoryPort = kDirectoryDefaultPort;
    DWORD size = kOnlineStartupNameSize;
    if (!GetUserNameA(startup.name, &size) || startup.name[0] == '\0')
        bkStrCopyN(startup.name, "Player", kOnlineStartupNameSize);
    return startup;
}

OnlineServiceStartup g_startup = Defaults();
OnlineStartupFiller g_filler = nullptr;

} // namespace

const OnlineServiceStartup& OnlineServiceGetStartup()
{
    return g_startup;
}

void OnlineServiceSetStartup(const OnlineServiceStartup& startup)
{
    g_startup = startup;
    g_startup.directoryAddress[kOnlineStartupAddressSize - 1] = '\0';
    g_startup.name[kOnlineStartupNameSize - 1] = '\0';
}

void OnlineServiceResetStartup()
{
    g_startup = Defaults();
}

void OnlineServiceSetStartupFiller(OnlineStartupFiller filler)
{
    g_filler = filler;
}

OnlineServiceStartup OnlineServiceEffectiveStartup()
{
    OnlineServiceStartup startup = g_startup;
    if (g_filler != nullptr)
        g_filler(&startup);
    startup.directoryAddress[kOnlineStartupAddressSize - 1] = '\0';
    startup.name[kOnlineStartupNameSize - 1] = '\0';
    return startup;
}

bool OnlineServiceParseDirectory(const char* text, OnlineServiceStartup* startup)
{
    if (text == nullptr || startup == nullptr || text[0] == '\0')
        return false;
    const char* colon = std::strrchr(text, ':');
    const size_t addressLength = colon != nullptr ? size_t(colon - text) : std::strlen(text);
    if (addressLength >= size_t(kOnlineStartupAddressSize))
        return false;
    uint16_t port = startup->directoryPort;
    if (colon != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(colon + 1, &end, 10);
        if (end == colon + 1 || *end != '\0' || value < 1 || value > 65535)
            return false;
        port = uint16_t(value);
    }
    if (addressLength > 0) {
        std::memcpy(startup->directoryAddress, text, addressLength);
        startup->directoryAddress[addressLength] = '\0';
    }
    startup->directoryPort = port;
    return true;
}
