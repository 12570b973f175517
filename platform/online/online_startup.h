#pragma once
// The online service's start-up record: where the directory is and the name this process
// goes by. The composition root fills it from the boot settings "onlinedirectory"
// (address:port) and "onlinename"; tests set their own through the same call.

#include <cstdint>

constexpr int kOnlineStartupAddressSize = 64;
constexpr int kOnlineStartupNameSize = 64;

struct OnlineServiceStartup {
    char directoryAddress[kOnlineStartupAddressSize];  // dotted IPv4 or "localhost"
    uint16_t directoryPort;
    char name[kOnlineStartupNameSize];
    uint32_t applicationId;
};

// The record SteamAPI_Init reads: 127.0.0.1 at the directory's default port and the Windows
// user name until one is set.
const OnlineServiceStartup& OnlineServiceGetStartup();
void OnlineServiceSetStartup(const OnlineServiceStartup& startup);
// Back to the defaults.
void OnlineServiceResetStartup();
// The composition root's filler: SteamAPI_Init hands it a copy of the record to complete from
// the boot settings (read only then, once they exist). Null removes it.
using OnlineStartupFiller = void (*)(OnlineServiceStartup* startup);
void OnlineServiceSetStartupFiller(OnlineStartupFiller filler);
// The record SteamAPI_Init uses: the set one, completed by the filler when there is one.
OnlineServiceStartup OnlineServiceEffectiveStartup();

// Fills the address and port from "address:port" (or "address", or ":port"); false, leaving the
// record as it was, for text that names neither.
bool OnlineServiceParseDirectory(const char* text, OnlineServiceStartup* startup);
