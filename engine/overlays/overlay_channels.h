#pragma once
// The animated channels of an overlay: position, orientation (degrees), scale, colour (1.0 is
// a channel byte of 127), the animation time and speed channels and three reserved channels,
// each an animated float of the shared interpolator pool, with the mask of channels the
// overlay's refresh must advance. Every overlay (and the root overlay a set carries) owns one;
// timed alterations drive it through the group functions below.

#include <cstdint>

#include "maths/animated_float.h"

enum OverlayChannel : uint8_t {
    kOverlayPositionX,
    kOverlayPositionY,
    kOverlayPositionZ,
    kOverlayOrientationX,
    kOverlayOrientationY,
    kOverlayOrientationZ,
    kOverlayScaleX,
    kOverlayScaleY,
    kOverlayRed,
    kOverlayGreen,
    kOverlayBlue,
    kOverlayAlpha,
    kOverlayTime,            // animation time in seconds
    kOverlayAnimationSpeed,  // animation playback speed
    kOverlayReserved0,       // value 1, never tweened; their inherit bits follow display flags
    kOverlayReserved1,
    kOverlayReserved2,
    kOverlayChannelCount,
};

// Channel kinds: the orientation channels' own mark; combined with the parent overlay's same
// channel; by adding instead of multiplying (read only with the combine bit).
constexpr uint8_t kOverlayKindOrientation = 0x1;
constexpr uint8_t kOverlayKindInherits = kAnimatedFloatCombine;
constexpr uint8_t kOverlayKindAdds = kAnimatedFloatAdd;

// Masks of channel runs.
constexpr uint32_t kOverlayPlacementMask = 0xFF;   // channels 0-7
constexpr uint32_t kOverlayColourMask = 0xF00;     // channels 8-11
constexpr uint32_t kOverlayAllChannels = (1u << kOverlayChannelCount) - 1;

// The channel groups the alteration operations work on, each a run of adjacent channels.
enum class OverlayChannelGroup : uint8_t {
    Colour,          // red, green, blue, alpha
    RGB,             // red, green, blue
    Alpha,
    PositionXYZ,
    PositionXY,
    PositionX,
    PositionY,
    PositionZ,
    Scale,           // x, y
    OrientationX,
    OrientationY,
    OrientationZ,    // about the screen normal
    OrientationXYZ,
    Time,
    AnimationSpeed,
};

// A colour byte of this value is a channel value of 1.0 (so 255 reads about 2.01).
constexpr float kOverlayColourUnit = 127.0f;
// The most channels one group holds.
constexpr int kOverlayGroupMaxChannels = 4;

struct OverlayChannels {
    AnimatedFloat channel[kOverlayChannelCount];
    // Channels set or animating since the last refresh: the ones it advances.
    uint32_t tweenMask;
};
// No pointers: the same at every pointer width.
static_assert(sizeof(OverlayChannels) == kOverlayChannelCount * sizeof(AnimatedFloat) + sizeof(uint32_t));

// First channel and channel count of a group; colour groups take bytes.
struct OverlayGroupChannels {
    uint8_t first;
    uint8_t count;
    bool colour;
};
OverlayGroupChannels OverlayGroupLayout(OverlayChannelGroup group);

// Position, orientation and time 0; scale, colour, animation speed and the reserved channels
// 1; kind 0 but the orientation's; nothing running, every channel to be advanced once.
void InitOverlayChannels(OverlayChannels* channels);
// Frees every running channel's interpolator.
void StopOverlayChannels(OverlayChannels* channels);
// The values and kinds of `from` without their interpolators (a channel never shares one).
void CopyOverlayChannelValues(OverlayChannels* to, const OverlayChannels& from);

// The three alterations of a group, one value per channel of the group (colour groups: bytes,
// divided by kOverlayColourUnit here). The From and To alterations of the colour groups are
// never relative. A channel whose animation finds no free interpolator keeps its value; the
// group's bits join the tween mask all the same.
void AlterOverlayGroup(OverlayChannels* channels, OverlayChannelGroup group, const float* from, const float* to,
                       float time, float startOffset, uint8_t curve, uint8_t repeat, int relative);
void AlterOverlayGroupFrom(OverlayChannels* channels, OverlayChannelGroup group, const float* from, float time,
                           uint8_t curve, int relative);
void AlterOverlayGroupTo(OverlayChannels* channels, OverlayChannelGroup group, const float* to, float time,
                         uint8_t curve, int relative);

// The refresh's animation step: advances the channels in the tween mask by dt, keeps in the
// mask the ones still running, and answers the mask of channels whose value changed.
uint32_t AdvanceOverlayChannels(OverlayChannels* channels, float dt);
