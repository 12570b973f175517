#include "engine/overlays/overlay_channels.h"

namespace {

constexpr OverlayGroupChannels kGroups[] = {
    {kOverlayRed, 4, true},            // Colour
    {kOverlayRed, 3, true},            // RGB
    {kOverlayAlpha, 1, true},          // Alpha
    {kOverlayPositionX, 3, false},     // PositionXYZ
    {kOverlayPositionX, 2, false},     // PositionXY
    {kOverlayPositionX, 1, false},     // PositionX
    {kOverlayPositionY, 1, false},     // PositionY
    {kOverlayPositionZ, 1, false},     // PositionZ
    {kOverlayScaleX, 2, false},        // Scale
    {kOverlayOrientationX, 1, false},  // OrientationX
    {kOverlayOrientationY, 1, false},  // OrientationY
    {kOverlayOrientationZ, 1, false},  // OrientationZ
    {kOverlayOrientationX, 3, false},  // OrientationXYZ
    {kOverlayTime, 1, false},          // Time
    {kOverlayAnimationSpeed, 1, false},  // AnimationSpeed
};
static_assert(sizeof(kGroups) / sizeof(kGroups[0]) == size_t(OverlayChannelGroup::AnimationSpeed) + 1);

float ChannelValue(const OverlayGroupChannels& layout, float given)
{
    return layout.colour ? given / kOverlayColourUnit : given;
}

uint32_t GroupMask(const OverlayGroupChannels& layout)
{
    return ((1u << layout.count) - 1) << layout.first;
}

} // namespace

OverlayGroupChannels OverlayGroupLayout(OverlayChannelGroup group)
{
    const size_t index = size_t(group);
    return index < sizeof(kGroups) / sizeof(kGroups[0]) ? kGroups[index] : OverlayGroupChannels{0, 0, false};
}

void InitOverlayChannels(OverlayChannels* channels)
{
    for (int i = 0; i < kOverlayChannelCount; ++i) {
        const bool zero = i <= kOverlayOrientationZ || i == kOverlayTime;
        const bool orientation = i >= kOverlayOrientationX && i <= kOverlayOrientationZ;
        InitAnimatedFloat(&channels->channel[i], zero ? 0.0f : 1.0f, orientation ? kOverlayKindOrientation : 0);
    }
    channels->tweenMask = kOverlayAllChannels;
}

void StopOverlayChannels(OverlayChannels* channels)
{
    StopAnimatedFloats(channels->channel, kOverlayChannelCount);
}

void CopyOverlayChannelValues(OverlayChannels* to, const OverlayChannels& from)
{
    for (int i = 0; i < kOverlayChannelCount; ++i) {
        AnimatedFloat& channel = to->channel[i];
        SetAnimatedFloat(&channel, from.channel[i].value, 0);
        channel.kind = from.channel[i].kind;
    }
    to->tweenMask = kOverlayAllChannels;
}

void AlterOverlayGroup(OverlayChannels* channels, OverlayChannelGroup group, const float* from, const float* to,
                       float time, float startOffset, uint8_t curve, uint8_t repeat, int relative)
{
    const OverlayGroupChannels layout = OverlayGroupLayout(group);
    for (int i = 0; i < layout.count; ++i)
        AnimateFloatFromTo(&channels->channel[layout.first + i], ChannelValue(layout, from[i]),
                           ChannelValue(layout, to[i]), time, startOffset, curve, repeat, relative);
    channels->tweenMask |= GroupMask(layout);
}

void AlterOverlayGroupFrom(OverlayChannels* channels, OverlayChannelGroup group, const float* from, float time,
                           uint8_t curve, int relative)
{
    const OverlayGroupChannels layout = OverlayGroupLayout(group);
    if (layout.colour)
        relative = 0;
    for (int i = 0; i < layout.count; ++i)
        AnimateFloatFrom(&channels->channel[layout.first + i], ChannelValue(layout, from[i]), time, curve, relative);
    channels->tweenMask |= GroupMask(layout);
}

void AlterOverlayGroupTo(OverlayChannels* channels, OverlayChannelGroup group, const float* to, float time,
                         uint8_t curve, int relative)
{
    const OverlayGroupChannels layout = OverlayGroupLayout(group);
    if (layout.colour)
        relative = 0;
    for (int i = 0; i < layout.count; ++i)
        AnimateFloatTo(&channels->channel[layout.first + i], ChannelValue(layout, to[i]), time, curve, relative);
    channels->tweenMask |= GroupMask(layout);
}

uint32_t AdvanceOverlayChannels(OverlayChannels* channels, float dt)
{
    if (channels->tweenMask == 0)
        return 0;
    return CollectChangedAnimatedFloats(channels->channel, kOverlayChannelCount, dt, &channels->tweenMask);
}
