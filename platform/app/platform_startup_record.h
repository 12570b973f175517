#pragma once
// The platform start-up record: what the game tells the platform before it starts (player
// count, application and session identity, company name, application value and the HCI mode),
// in the companion block beside the project record. The platform keeps a copy from its start;
// the framework and the online layer read it.

#include <cstddef>
#include <cstdint>

constexpr size_t kStartupCompanyNameSize = 32;
constexpr size_t kStartupApplicationIdWords = 2;

// The HCI modes: the platform's other input is not supported, optional or required.
constexpr uint32_t kHciNotSupported = 0;
constexpr uint32_t kHciOptional = 1;
constexpr uint32_t kHciRequired = 2;

// It holds no address, so it is copied whole.
struct PlatformStartupRecord {
    uint32_t maxPlayers;
    uint32_t applicationId[kStartupApplicationIdWords];
    uint32_t sessionKey;  // the product name's hash
    char companyName[kStartupCompanyNameSize];
    uint32_t applicationValue;
    uint32_t hciMode;
};
static_assert(sizeof(PlatformStartupRecord) == 56);

// The record in a companion block (zeros for null).
PlatformStartupRecord ReadPlatformStartupRecord(const void* companion);

// The record the platform started with (zeros before a start); bInitHAL sets it from its
// companion block, and a test may set its own (putting the previous one back after).
const PlatformStartupRecord& bGetPlatformStartupRecord();
void bSetPlatformStartupRecord(const PlatformStartupRecord& record);
