#pragma once
// The game's identity and its settings before the platform starts: the project record (the
// company, application id, product and subname texts the platform names its mutex, user
// folder and window after), the platform start-up record beside it, the languages, and the
// services that must be in place before anything starts: the achievement count and hooks,
// the build information, the codec entry table, the session's transport retries and the
// XInput pads.

#include <cstddef>
#include <cstdint>

constexpr char kGameCompanyName[] = "Wendral Team";
constexpr char kGameApplicationId[] = "";
constexpr char kGameProductName[] = "Wendral";
constexpr char kGameSubname[] = "PC";

// Language 1 only, which is also the fallback.
constexpr int kGameDefaultLanguage = 1;
constexpr uint32_t kGameSupportedLanguages = 1u << kGameDefaultLanguage;

constexpr uint32_t kGameMaxPlayers = 4;
constexpr uint32_t kGameHciMode = 0;
constexpr uint32_t kGameApplicationValue = 0;
constexpr float kGameTransportRetryMs = 3000.0f;
constexpr int32_t kGameTransportAttempts = 5;
constexpr int32_t kGameBuildFirstNumber = 1;
constexpr int32_t kGameBuildSecondNumber = 0;

// The platform start-up record, in the companion block beside the project record. It holds
// no address, so it is copied whole.
constexpr size_t kStartupCompanyNameSize = 32;
constexpr size_t kStartupApplicationIdWords = 2;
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

// Fills the 128-byte project record and the companion block (kProjectSettingsSize bytes, as
// the engine keeps it; either may be null), then sets up the services above.
void GameProjectSettings(void* settings, void* companion);
