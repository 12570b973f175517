#pragma once
// The EAX global reverb: 39 preset environments, a custom one, the reverb level that scales
// the room through the level table.

#include <cstdint>

constexpr int kReverbPresetCount = 39;
// Environment index that keeps the caller's property block.
constexpr int kReverbCustom = 39;

// The EAX 2.0 listener property block, 56 bytes as the extension takes it.
struct bsEaxListenerProperties {
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    float airAbsorptionHF;
    uint32_t flags;
};
static_assert(sizeof(bsEaxListenerProperties) == 56);

struct bsReverbSettings {
    // 0..38 a preset, 39 custom.
    int32_t environment;
    // 0..255.
    int32_t level;
    bsEaxListenerProperties properties;
    // Carried along, not used.
    int32_t extra[2];
};

// Both return at once unless the gate is set and EAX is active.
void bsEnableGlobalReverb(const bsReverbSettings* settings);
void bsSetGlobalReverbLevel(int level);

const bsReverbSettings& bsGetReverbSettings();
int bsReverbEnabled();
const bsEaxListenerProperties& bsGetReverbPreset(int index);
// Forgets the current settings (start-up and shutdown).
void bsResetReverb();
