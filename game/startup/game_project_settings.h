#pragma once
// The game's identity and its settings before the platform starts: the project record (the
// company, application id, product and subname texts the platform names its mutex, user
// folder and window after), the platform start-up record beside it, the languages, and the
// services that must be in place before anything starts: the achievement count and hooks,
// the build information, the codec entry table, the session's transport retries and the
// XInput pads.

#include "platform/app/platform_startup_record.h"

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
constexpr uint32_t kGameHciMode = kHciNotSupported;
constexpr uint32_t kGameApplicationValue = 0;
constexpr float kGameTransportRetryMs = 3000.0f;
constexpr int32_t kGameTransportAttempts = 5;
constexpr int32_t kGameBuildFirstNumber = 1;
constexpr int32_t kGameBuildSecondNumber = 0;

// Fills the 128-byte project record and the companion block (kProjectSettingsSize bytes, as
// the engine keeps it; either may be null), then sets up the services above.
void GameProjectSettings(void* settings, void* companion);
