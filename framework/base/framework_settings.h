#pragma once
// The framework's process-wide switches and project values: the debug switch block that the
// command line fills (and the designer's debug record may seed), the project flags word and
// values taken from the project settings, and the defaults taken from the default settings.
// Everything here is zero until it is applied, but for the four mapped defaults, which hold
// 12, 12, 10 and 10 until a default-settings record is applied.

#include <cstdint>

// Switch bits of the debug block, one per command-line key.
constexpr uint16_t kDebugSwitchSkipBoot = 0x0001;
constexpr uint16_t kDebugSwitchSkipFrontEnd = 0x0002;
constexpr uint16_t kDebugSwitchDisableSignInRequests = 0x0004;
constexpr uint16_t kDebugSwitchDisableGameSave = 0x0008;
constexpr uint16_t kDebugSwitchDisableControllerDisconnectWarnings = 0x0010;
constexpr uint16_t kDebugSwitchDisableExtensionControllerWarnings = 0x0020;
constexpr uint16_t kDebugSwitchDisableUniversalControllerWarnings = 0x0040;
constexpr uint16_t kDebugSwitchControlAllUsersFromOnePad = 0x0080;
constexpr uint16_t kDebugSwitchForceCursorRegions = 0x0100;
constexpr uint16_t kDebugSwitchDisableTroubleShooterController = 0x0400;
constexpr uint16_t kDebugSwitchDisableDebugInput = 0x0800;
constexpr uint16_t kDebugSwitchDisableEnrolment = 0x1000;
constexpr uint16_t kDebugSwitchDebugCursorControl = 0x2000;
constexpr uint16_t kDebugSwitchDisableKick = 0x4000;
constexpr uint16_t kDebugSwitchDisableAchievements = 0x8000;

struct FrameworkDebugSettings {
    uint16_t switches;
    int32_t reserved;         // the transition kind of a skipped front end; 0 from the command line
    int32_t skipPlayerCount;  // "SkipPlayerCount"
};

// The process-wide block.
FrameworkDebugSettings* GetFrameworkDebugSettings();
// Sets the bit of every switch key present in the settings store (never clears one) and takes
// "SkipPlayerCount" when present; nothing without a store.
void ApplyFrameworkDebugSwitches();
// Copies the block into the process-wide one (unless it is that one), then re-applies the
// command-line switches over it. settingsData is not read.
void SetFrameworkDebugSettings(const FrameworkDebugSettings* block, const void* settingsData);

// Bits of the project flags word.
constexpr uint16_t kProjectFlagArcadeEdition = 0x001;
constexpr uint16_t kProjectFlagSeparateGameLevel = 0x002;
constexpr uint16_t kProjectFlagMenusPauseModes = 0x004;  // open menus pause through the Menu mode's withheld callbacks
constexpr uint16_t kProjectFlagSignedInUsersOnly = 0x008;
constexpr uint16_t kProjectFlagFullLobbyNotMarked = 0x010;
constexpr uint16_t kProjectFlagAchievementHandler = 0x020;
constexpr uint16_t kProjectFlagScriptedControllers = 0x040;
constexpr uint16_t kProjectFlagLocalGameStartActions = 0x080;
constexpr uint16_t kProjectFlagMenuDebugPass = 0x100;
constexpr uint16_t kProjectFlagCursorsHidden = 0x200;
constexpr uint16_t kProjectFlagValueWord = 0x400;

struct FrameworkProjectValues {
    uint16_t flags;
    uint32_t valueWord;          // only with kProjectFlagValueWord
    uint8_t count;               // the project's tenth option
    uint8_t onlineUserCount;
    uint8_t localLobbyFullCount;
};

// The process-wide values; tests and the boot may set them directly.
FrameworkProjectValues& GetFrameworkProjectValues();
uint16_t GetFrameworkProjectFlags();

// Byte offsets in the attribute block of a project-settings record.
constexpr int kProjectSettingsBlockSize = 20;

// Rebuilds the project flags word and values from a project-settings attribute block (null:
// nothing changes); returns the block.
const uint8_t* ApplyProjectSettingsFlags(const uint8_t* block);

struct FrameworkDefaults {
    float colour[4];
    uint8_t enabled;
    int32_t modes[4] = {12, 12, 10, 10};
};

FrameworkDefaults& GetFrameworkDefaults();

constexpr int kDefaultSettingsBlockSize = 36;

// Takes the four colour channels, the switch and the four mapped enumerations of a
// default-settings attribute block (null: nothing changes); returns the block. An enumeration
// outside its table leaves its value as it was, with a message.
const uint8_t* ApplyDefaultSettings(const uint8_t* block);

// The framework's one-entry controller slot table: the controller the menus keep their state
// for. Cleared once, by the first ResetControllerSlotTable; later calls leave it alone.
struct FrameworkControllerSlotTable {
    const void* controller;
    uint8_t cleared;
};
FrameworkControllerSlotTable& GetFrameworkControllerSlotTable();
void ResetControllerSlotTable();

// Whether menu systems build their button bars; the game sets it while it registers its
// classes, before any menu system starts.
uint8_t& ButtonBarEnabled();

// What the game registers with the framework at start-up, before the framework's systems are
// made: the size and version of the per-user save block (the game save system's; zero until
// registered), the four statistics callbacks the statistics component calls (when it is made,
// at each mode-change step, when it goes, and when the leaderboard display asks; null until
// registered), and the game's 16-bit framework option word, which nothing reads.
class ModeStepMessage;
struct FrameworkSaveDataRegistration {
    uint32_t size = 0;
    uint32_t version = 0;
};
struct FrameworkStatsCallbacks {
    void (*init)() = nullptr;
    void (*stepHandler)(const ModeStepMessage* message) = nullptr;
    void (*shutdown)() = nullptr;
    void (*display)() = nullptr;
};
FrameworkSaveDataRegistration& FrameworkSaveData();
FrameworkStatsCallbacks& FrameworkStatsHooks();
uint16_t& FrameworkOptionWord();
