#pragma once
// Start-up facts the kernel services read: the platform start-up flags, the "debuglogpath"
// boot setting, the executable's folder, the engine's flag word and the resource-stream
// window. Platform start-up and the engine's boot settings fill them; until then they hold
// their defaults (no flags, no log path, the folder of the running executable, no window).

#include <cstdint>

// Start-up flags read by the message system.
constexpr uint32_t kStartupNoLogFiles = 0x8;        // no log files and no echo at all
constexpr uint32_t kStartupLogsWithoutFiles = 0x100; // logs keep their records but no files
constexpr uint32_t kStartupConsoleEcho = 0x200;      // the debug log echoes to the console
constexpr uint32_t kStartupMasterSuffix = 0x4000;    // log names carry "_PC_Master"

void bkSetStartupFlags(uint32_t flags);
uint32_t bkGetStartupFlags();

// Null or empty: not given.
void bkSetDebugLogPath(const char* path);
const char* bkGetDebugLogPath();

// The executable's folder without a trailing separator. Null restores the default.
void bkSetModuleFolder(const char* folder);
const char* bkGetModuleFolder();

// The engine's flag word, read by the package layer.
constexpr uint32_t kEngineFlagSingleThreaded = 0x2000;  // no locks, no reserved groups
void bkSetEngineFlags(uint32_t flags);
uint32_t bkEngineFlags();

// The resource-stream window; the alignment kept is the larger of the current and the new one.
void bkSetStreamWindow(int size, int maxSharedResources, int alignment);
void bkGetStreamWindow(int* size, int* maxSharedResources, int* alignment);
