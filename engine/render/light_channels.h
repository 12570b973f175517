#pragma once
// The animated channels of a light that timed alterations drive: red, green and blue as values
// 0 to 255 and the intensity, each an animated float of the shared interpolator pool, with the
// mask of channels the light advances each frame. The light behaviour owns one.

#include <cstdint>

#include "maths/animated_float.h"

enum LightChannel : uint8_t {
    kLightRed,
    kLightGreen,
    kLightBlue,
    kLightIntensity,
    kLightChannelCount,
};

struct LightChannels {
    AnimatedFloat channel[kLightChannelCount];
    uint32_t changedMask;
};
static_assert(sizeof(LightChannels) == kLightChannelCount * sizeof(AnimatedFloat) + sizeof(uint32_t));

// White (255 each) at intensity 1, nothing running.
void InitLightChannels(LightChannels* channels);
void StopLightChannels(LightChannels* channels);

// From-to animations, never relative; a channel that finds no free interpolator keeps its
// value.
void AlterLightColourOverTime(LightChannels* channels, const float from[3], const float to[3], float time,
                              float startOffset, uint8_t curve, uint8_t repeat);
void AlterLightIntensityOverTime(LightChannels* channels, float from, float to, float time, float startOffset,
                                 uint8_t curve, uint8_t repeat);

// The light behaviour's own setters: at once (any animation of the channel stops) or towards
// a value over time from where the channel stands, never relative.
void SetLightColour(LightChannels* channels, const float rgb[3]);
void SetLightColourOverTime(LightChannels* channels, const float rgb[3], float time, uint8_t curve);
void SetLightIntensity(LightChannels* channels, float value);
void SetLightIntensityOverTime(LightChannels* channels, float value, float time, uint8_t curve);

// The light's per-frame step: advances the channels in the mask by dt, keeps in the mask the
// ones still running, and answers the mask of channels whose value changed.
uint32_t AdvanceLightChannels(LightChannels* channels, float dt);
