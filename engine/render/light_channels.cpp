#include "engine/render/light_channels.h"

namespace {

constexpr float kFullChannel = 255.0f;
constexpr uint32_t kColourMask = (1u << kLightRed) | (1u << kLightGreen) | (1u << kLightBlue);

} // namespace

void InitLightChannels(LightChannels* channels)
{
    for (int i = kLightRed; i <= kLightBlue; ++i)
        InitAnimatedFloat(&channels->channel[i], kFullChannel, 0);
    InitAnimatedFloat(&channels->channel[kLightIntensity], 1.0f, 0);
    channels->changedMask = (1u << kLightChannelCount) - 1;
}

void StopLightChannels(LightChannels* channels)
{
    StopAnimatedFloats(channels->channel, kLightChannelCount);
}

void AlterLightColourOverTime(LightChannels* channels, const float from[3], const float to[3], float time,
                              float startOffset, uint8_t curve, uint8_t repeat)
{
    for (int i = 0; i < 3; ++i)
        AnimateFloatFromTo(&channels->channel[kLightRed + i], from[i], to[i], time, startOffset, curve, repeat, 0);
    channels->changedMask |= kColourMask;
}

void AlterLightIntensityOverTime(LightChannels* channels, float from, float to, float time, float startOffset,
                                 uint8_t curve, uint8_t repeat)
{
    AnimateFloatFromTo(&channels->channel[kLightIntensity], from, to, time, startOffset, curve, repeat, 0);
    channels->changedMask |= 1u << kLightIntensity;
}

void SetLightColour(LightChannels* channels, const float rgb[3])
{
    for (int i = 0; i < 3; ++i)
        SetAnimatedFloat(&channels->channel[kLightRed + i], rgb[i], 0);
    channels->changedMask |= kColourMask;
}

void SetLightColourOverTime(LightChannels* channels, const float rgb[3], float time, uint8_t curve)
{
    for (int i = 0; i < 3; ++i)
        AnimateFloatTo(&channels->channel[kLightRed + i], rgb[i], time, curve, 0);
    channels->changedMask |= kColourMask;
}

void SetLightIntensity(LightChannels* channels, float value)
{
    SetAnimatedFloat(&channels->channel[kLightIntensity], value, 0);
    channels->changedMask |= 1u << kLightIntensity;
}

void SetLightIntensityOverTime(LightChannels* channels, float value, float time, uint8_t curve)
{
    AnimateFloatTo(&channels->channel[kLightIntensity], value, time, curve, 0);
    channels->changedMask |= 1u << kLightIntensity;
}

uint32_t AdvanceLightChannels(LightChannels* channels, float dt)
{
    if (channels->changedMask == 0)
        return 0;
    return CollectChangedAnimatedFloats(channels->channel, kLightChannelCount, dt, &channels->changedMask);
}
