#include "media/sound/sound_reverb.h"

#include "media/sound/eax_properties.h"
#include "media/sound/sound_device.h"
#include "platform/kernel/log/messages.h"

#include <mmsystem.h>
#include <dsound.h>

namespace {

// Listener flags of the extension: the decay, reflection and reverb values scale with the
// environment size; 0x20 limits the high-frequency decay (off for the open spaces).
constexpr uint32_t kScaledDecayLimited = 0x3f;
constexpr uint32_t kScaled = 0x1f;
constexpr int32_t kRoom = -1000;
constexpr float kRoomRolloff = 0.0f;
constexpr float kAirAbsorption = -5.0f;

// The extension's standard environments, by environment number.
constexpr int kEnvironmentCount = 26;
constexpr bsEaxListenerProperties kEnvironments[kEnvironmentCount] = {
    {kRoom, -100, kRoomRolloff, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 0, 7.5f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -6000, kRoomRolloff, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 1, 1.4f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -454, kRoomRolloff, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 2, 1.9f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -1200, kRoomRolloff, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 3, 1.4f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -6000, kRoomRolloff, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 4, 2.5f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -300, kRoomRolloff, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 5, 11.6f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -476, kRoomRolloff, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 6, 21.6f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -500, kRoomRolloff, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 7, 19.6f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, 0, kRoomRolloff, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 8, 14.6f, 1.0f, kAirAbsorption, kScaled},
    {kRoom, -698, kRoomRolloff, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 9, 36.2f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -1000, kRoomRolloff, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 10, 50.3f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -4000, kRoomRolloff, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 11, 1.9f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -300, kRoomRolloff, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 12, 1.8f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -237, kRoomRolloff, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 13, 13.5f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -270, kRoomRolloff, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 14, 7.5f, 0.3f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -3300, kRoomRolloff, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 15, 38.0f, 0.3f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -800, kRoomRolloff, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 16, 7.5f, 0.5f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -2500, kRoomRolloff, 1.49f, 0.21f, -2780, 0.300f, -1434, 0.100f, 17, 100.0f, 0.27f, kAirAbsorption, kScaled},
    {kRoom, -1000, kRoomRolloff, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 18, 17.5f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -2000, kRoomRolloff, 1.49f, 0.50f, -2466, 0.179f, -1926, 0.100f, 19, 42.5f, 0.21f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, 0, kRoomRolloff, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 20, 8.3f, 1.0f, kAirAbsorption, kScaled},
    {kRoom, -1000, kRoomRolloff, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 21, 1.7f, 0.8f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, -4000, kRoomRolloff, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 22, 1.8f, 1.0f, kAirAbsorption, kScaledDecayLimited},
    {kRoom, 0, kRoomRolloff, 8.39f, 1.39f, -115, 0.002f, 985, 0.030f, 23, 1.9f, 0.5f, kAirAbsorption, kScaled},
    {kRoom, -400, kRoomRolloff, 17.23f, 0.56f, -1713, 0.020f, -613, 0.030f, 24, 1.8f, 0.6f, kAirAbsorption, kScaled},
    {kRoom, -151, kRoomRolloff, 7.56f, 0.91f, -626, 0.020f, 774, 0.030f, 25, 1.0f, 0.5f, kAirAbsorption, kScaled},
};

// The extension's environment behind each of the layer's presets.
constexpr uint8_t kPresetEnvironments[kReverbPresetCount] = {0,  0,  0,  2,  2,  2,  2,  7,  0,  0,  0,  21, 1,
                                                             3,  4,  5,  6,  7,  8,  9,  10, 12, 11, 13, 14, 15,
                                                             16, 17, 18, 19, 20, 21, 22, 2,  2,  2,  7,  7,  25};

struct ReverbState {
    bool enabled;
    bsReverbSettings current;
    // The room as the extension last answered it.
    long roomReadBack;
};

ReverbState g_reverb = {};

bool ReverbAvailable()
{
    return bsGetGate() != 0 && bsEaxActive() != 0 && bsGetEaxPropertySet() != nullptr;
}

// The level whose table step holds the room: 0 below the table, 255 at its top.
int RoomLevel(long room)
{
    const int* table = bsGetLevelTable();
    if (room < table[0])
        return 0;
    if (room >= table[kSoundMaxLevel])
        return kSoundMaxLevel;
    for (int i = 0; i < kSoundMaxLevel; ++i) {
        if (table[i] <= room && room < table[i + 1])
            return i;
    }
    return kSoundMaxLevel;
}

} // namespace

void bsEnableGlobalReverb(const bsReverbSettings* settings)
{
    if (!ReverbAvailable() || settings == nullptr)
        return;
    // Designer data chooses the environment: one outside the table would read past it.
    if (settings->environment < 0 || settings->environment > kReverbCustom) {
        bkMessage("bsEnableGlobalReverb: environment %d out of range\n", int(settings->environment));
        return;
    }
    g_reverb.enabled = true;
    g_reverb.current = *settings;
    if (g_reverb.current.environment == 0)
        g_reverb.current.level = 0;
    if (g_reverb.current.environment != kReverbCustom)
        g_reverb.current.properties = bsGetReverbPreset(g_reverb.current.environment);
    const HRESULT result =
        bsGetEaxPropertySet()->Set(kEaxListenerProperties, kEaxListenerAllParameters | kEaxListenerDeferred, nullptr,
                                   0, &g_reverb.current.properties, sizeof g_reverb.current.properties);
    if (FAILED(result)) {
        bkMessage("bsEnableGlobalReverb: ERROR setting EAX environment : %s\n", bsErrorText(result));
        return;
    }
    bsSetGlobalReverbLevel(g_reverb.current.level);
}

void bsSetGlobalReverbLevel(int level)
{
    if (!ReverbAvailable() || !g_reverb.enabled)
        return;
    if (level < 0)
        level = 0;
    if (level > kSoundMaxLevel)
        level = kSoundMaxLevel;
    g_reverb.current.level = g_reverb.current.environment == 0 ? 0 : level;
    IKsPropertySet* properties = bsGetEaxPropertySet();
    ULONG returned = 0;
    HRESULT result = properties->Get(kEaxListenerProperties, kEaxListenerRoom, nullptr, 0, &g_reverb.roomReadBack,
                                     sizeof g_reverb.roomReadBack, &returned);
    if (FAILED(result)) {
        bkMessage("bsSetGlobalReverbLevel: ERROR getting EAX room level : %s\n", bsErrorText(result));
    } else {
        const int r = RoomLevel(g_reverb.roomReadBack);
        long room = bsGetLevelTable()[r * g_reverb.current.level / kSoundMaxLevel];
        result = properties->Set(kEaxListenerProperties, kEaxListenerRoom | kEaxListenerDeferred, nullptr, 0, &room,
                                 sizeof room);
        if (FAILED(result))
            bkMessage("bsSetGlobalReverbLevel: ERROR setting EAX reverb : %s\n", bsErrorText(result));
    }
    properties->Set(kEaxListenerProperties, kEaxListenerCommit, nullptr, 0, nullptr, 0);
}

const bsReverbSettings& bsGetReverbSettings()
{
    return g_reverb.current;
}

int bsReverbEnabled()
{
    return g_reverb.enabled ? 1 : 0;
}

const bsEaxListenerProperties& bsGetReverbPreset(int index)
{
    if (index < 0 || index >= kReverbPresetCount)
        index = 0;
    return kEnvironments[kPresetEnvironments[index]];
}

void bsResetReverb()
{
    g_reverb = {};
}
