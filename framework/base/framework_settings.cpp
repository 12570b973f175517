#include "framework/base/framework_settings.h"

#include "engine/core/settings.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>
#include <cstring>

namespace {

FrameworkDebugSettings g_debugSettings = {};
FrameworkProjectValues g_projectValues = {};
FrameworkDefaults g_defaults = {};
FrameworkControllerSlotTable g_controllerSlots = {};
uint8_t g_buttonBarEnabled = 0;

struct SwitchKey {
    const char* key;
    uint16_t bit;
};

constexpr SwitchKey kSwitchKeys[] = {
    {"SkipBoot", kDebugSwitchSkipBoot},
    {"SkipFrontEnd", kDebugSwitchSkipFrontEnd},
    {"DisableSignInRequests", kDebugSwitchDisableSignInRequests},
    {"DisableGameSave", kDebugSwitchDisableGameSave},
    {"DisableControllerDisconnectWarnings", kDebugSwitchDisableControllerDisconnectWarnings},
    {"DisableExtensionControllerWarnings", kDebugSwitchDisableExtensionControllerWarnings},
    {"DisableUniversalControllerWarnings", kDebugSwitchDisableUniversalControllerWarnings},
    {"ControlAllUsersFromOnePad", kDebugSwitchControlAllUsersFromOnePad},
    {"ForceCursorRegions", kDebugSwitchForceCursorRegions},
    {"DisableTroubleShooterController", kDebugSwitchDisableTroubleShooterController},
    {"DisableDebugInput", kDebugSwitchDisableDebugInput},
    {"DisableEnrolment", kDebugSwitchDisableEnrolment},
    {"DebugCursorControl", kDebugSwitchDebugCursorControl},
    {"DisableKick", kDebugSwitchDisableKick},
    {"DisableAchievements", kDebugSwitchDisableAchievements},
};

constexpr char kSkipPlayerCountKey[] = "SkipPlayerCount";

// Option bytes of the project-settings block and the flag each sets when it holds 1.
struct ProjectOption {
    size_t at;
    uint16_t flag;
};
constexpr ProjectOption kProjectOptions[] = {
    {0, kProjectFlagArcadeEdition},           {1, kProjectFlagSeparateGameLevel},
    {2, kProjectFlagMenusPauseModes},         {4, kProjectFlagSignedInUsersOnly},
    {5, kProjectFlagFullLobbyNotMarked},      {6, kProjectFlagAchievementHandler},
    {17, kProjectFlagScriptedControllers},    {3, kProjectFlagLocalGameStartActions},
};
constexpr size_t kProjectMenuDebugPassAt = 18;
constexpr size_t kProjectCursorsHiddenAt = 19;
constexpr size_t kProjectValueWordSwitchAt = 7;
constexpr size_t kProjectValueWordAt = 8;
constexpr size_t kProjectCountAt = 12;
constexpr size_t kProjectOnlineUserCountAt = 15;
constexpr size_t kProjectLocalLobbyFullAt = 16;

constexpr size_t kDefaultColourAt = 0;
constexpr size_t kDefaultSwitchAt = 16;
constexpr size_t kDefaultModesAt = 20;

// The first and third enumerations map through the short table, the others the long one.
constexpr int32_t kShortModeTable[] = {0, 1, 2, 3, 4};
constexpr int32_t kLongModeTable[] = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9};

template <size_t N>
void MapMode(uint32_t stored, const int32_t (&table)[N], int index, int32_t& out)
{
    // Designer data may hold any value: one outside the table keeps the current one.
    if (stored < N) {
        out = table[stored];
        return;
    }
    bkMessage("ApplyDefaultSettings: enumeration %d holds %u, outside its %u values; it stays %d\n", index + 1,
              unsigned(stored), unsigned(N), int(out));
}

} // namespace

FrameworkDebugSettings* GetFrameworkDebugSettings()
{
    return &g_debugSettings;
}

void ApplyFrameworkDebugSwitches()
{
    if (g_settings == nullptr)
        return;
    for (const SwitchKey& key : kSwitchKeys) {
        if (g_settings->FindEntry(key.key) != nullptr)
            g_debugSettings.switches = uint16_t(g_debugSettings.switches | key.bit);
    }
    if (g_settings->FindEntry(kSkipPlayerCountKey) != nullptr)
        g_debugSettings.skipPlayerCount = g_settings->GetInt(kSkipPlayerCountKey);
}

void SetFrameworkDebugSettings(const FrameworkDebugSettings* block, const void*)
{
    if (block != nullptr && block != &g_debugSettings)
        g_debugSettings = *block;
    ApplyFrameworkDebugSwitches();
}

FrameworkProjectValues& GetFrameworkProjectValues()
{
    return g_projectValues;
}

uint16_t GetFrameworkProjectFlags()
{
    return g_projectValues.flags;
}

const uint8_t* ApplyProjectSettingsFlags(const uint8_t* block)
{
    if (block == nullptr)
        return nullptr;
    uint16_t flags = 0;
    for (const ProjectOption& option : kProjectOptions) {
        if (block[option.at] == 1)
            flags = uint16_t(flags | option.flag);
    }
    if (block[kProjectMenuDebugPassAt] == 1)
        flags = uint16_t(flags | kProjectFlagMenuDebugPass);
    else if (block[kProjectCursorsHiddenAt] == 1)
        flags = uint16_t(flags | kProjectFlagCursorsHidden);
    g_projectValues.valueWord = 0;
    if (block[kProjectValueWordSwitchAt] == 1) {
        flags = uint16_t(flags | kProjectFlagValueWord);
        g_projectValues.valueWord = bkReadU32(block, kProjectValueWordAt);
    }
    g_projectValues.flags = flags;
    g_projectValues.count = block[kProjectCountAt];
    g_projectValues.onlineUserCount = block[kProjectOnlineUserCountAt];
    g_projectValues.localLobbyFullCount = block[kProjectLocalLobbyFullAt];
    return block;
}

FrameworkDefaults& GetFrameworkDefaults()
{
    return g_defaults;
}

const uint8_t* ApplyDefaultSettings(const uint8_t* block)
{
    if (block == nullptr)
        return nullptr;
    std::memcpy(g_defaults.colour, block + kDefaultColourAt, sizeof g_defaults.colour);
    g_defaults.enabled = block[kDefaultSwitchAt];
    MapMode(bkReadU32(block, kDefaultModesAt + 0), kShortModeTable, 0, g_defaults.modes[0]);
    MapMode(bkReadU32(block, kDefaultModesAt + 4), kLongModeTable, 1, g_defaults.modes[1]);
    MapMode(bkReadU32(block, kDefaultModesAt + 8), kShortModeTable, 2, g_defaults.modes[2]);
    MapMode(bkReadU32(block, kDefaultModesAt + 12), kLongModeTable, 3, g_defaults.modes[3]);
    return block;
}

FrameworkControllerSlotTable& GetFrameworkControllerSlotTable()
{
    return g_controllerSlots;
}

void ResetControllerSlotTable()
{
    if (g_controllerSlots.cleared != 0)
        return;
    g_controllerSlots.controller = nullptr;
    g_controllerSlots.cleared = 1;
}

uint8_t& ButtonBarEnabled()
{
    return g_buttonBarEnabled;
}

FrameworkSaveDataRegistration& FrameworkSaveData()
{
    static FrameworkSaveDataRegistration registration;
    return registration;
}

FrameworkStatsCallbacks& FrameworkStatsHooks()
{
    static FrameworkStatsCallbacks callbacks;
    return callbacks;
}

uint16_t& FrameworkOptionWord()
{
    static uint16_t word = 0;
    return word;
}
