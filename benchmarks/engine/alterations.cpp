// Times the per-frame work of running timed alterations: a few hundred overlays for each
// overlay channel group the designers use most (position, orientation, scale, colour, alpha,
// animation speed) and a few hundred lights for colour and for intensity, each animation
// looping so that every channel runs in every frame. An overlay's or light's frame step
// (AdvanceOverlayChannels, AdvanceLightChannels) is set against the animated-float pool's own
// update of the same channels in records of the same shape, started with the same animations;
// the figure is nanoseconds per running channel per frame (target: at most 1.5x the pool's).
// The best of several rounds counts (the machine may be loaded).

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/render/light_channels.h"
#include "maths/animated_float.h"

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 200;
constexpr int kTargets = 300;
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr uint32_t kPoolRecords = 16384;

// The pool's own update over records like the overlay's and the light's: an array of channels
// and the mask of those to advance.
template <int N>
struct RawChannels {
    AnimatedFloat channel[N];
    uint32_t mask;
};

struct Kind {
    const char* name;
    double alteration;  // seconds per frame, best round
    double pool;
    int channels;       // running channels per frame
};

// Loops of 0.8 to 2 seconds with a quarter of them ping-pong, so no channel ever stops.
float Duration(int i)
{
    return 0.8f + 0.004f * float(i % 300);
}
uint8_t Repeat(int i)
{
    return i % 4 == 0 ? kLoopBackAndForth : kLoopRepeat;
}

template <class Advance, class Raw>
void Measure(Kind* kind, Advance advanceAll, Raw rawAll)
{
    double alteration = 1e30;
    double pool = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        alteration = std::min(alteration, BestSecondsPerRun(1, kFrames, advanceAll));
        pool = std::min(pool, BestSecondsPerRun(1, kFrames, rawAll));
    }
    kind->alteration = alteration;
    kind->pool = pool;
}

Kind MeasureOverlayGroup(const char* name, OverlayChannelGroup group)
{
    const OverlayGroupChannels layout = OverlayGroupLayout(group);
    std::vector<OverlayChannels> overlays(kTargets);
    std::vector<RawChannels<kOverlayChannelCount>> raw(kTargets);
    const float from[4] = {0.0f, 10.0f, 20.0f, 30.0f};
    const float to[4] = {100.0f, 110.0f, 120.0f, 127.0f};
    for (int i = 0; i < kTargets; ++i) {
        InitOverlayChannels(&overlays[size_t(i)]);
        AdvanceOverlayChannels(&overlays[size_t(i)], 0.0f);  // settle the fresh channels
        AlterOverlayGroup(&overlays[size_t(i)], group, from, to, Duration(i), 0.0f, uint8_t(i % 4), Repeat(i), 0);
        InitAnimatedFloats(raw[size_t(i)].channel, kOverlayChannelCount);
        raw[size_t(i)].mask = 0;
        for (int c = 0; c < layout.count; ++c) {
            const float scale = layout.colour ? 1.0f / kOverlayColourUnit : 1.0f;
            AnimateFloatFromTo(&raw[size_t(i)].channel[layout.first + c], from[c] * scale, to[c] * scale, Duration(i),
                               0.0f, uint8_t(i % 4), Repeat(i), 0);
            raw[size_t(i)].mask |= 1u << (layout.first + c);
        }
    }
    Kind kind{name, 0.0, 0.0, kTargets * layout.count};
    Measure(
        &kind,
        [&] {
            for (OverlayChannels& overlay : overlays)
                AdvanceOverlayChannels(&overlay, kFrameStep);
        },
        [&] {
            for (auto& record : raw)
                CollectChangedAnimatedFloats(record.channel, kOverlayChannelCount, kFrameStep, &record.mask);
        });
    for (int i = 0; i < kTargets; ++i) {
        StopOverlayChannels(&overlays[size_t(i)]);
        StopAnimatedFloats(raw[size_t(i)].channel, kOverlayChannelCount);
    }
    return kind;
}

Kind MeasureLights(const char* name, bool colour)
{
    std::vector<LightChannels> lights(kTargets);
    std::vector<RawChannels<kLightChannelCount>> raw(kTargets);
    const float from[3] = {0.0f, 50.0f, 100.0f};
    const float to[3] = {255.0f, 205.0f, 155.0f};
    const int first = colour ? kLightRed : kLightIntensity;
    const int count = colour ? 3 : 1;
    for (int i = 0; i < kTargets; ++i) {
        InitLightChannels(&lights[size_t(i)]);
        AdvanceLightChannels(&lights[size_t(i)], 0.0f);
        if (colour)
            AlterLightColourOverTime(&lights[size_t(i)], from, to, Duration(i), 0.0f, uint8_t(i % 4), Repeat(i));
        else
            AlterLightIntensityOverTime(&lights[size_t(i)], 0.0f, 4.0f, Duration(i), 0.0f, uint8_t(i % 4), Repeat(i));
        InitAnimatedFloats(raw[size_t(i)].channel, kLightChannelCount);
        raw[size_t(i)].mask = 0;
        for (int c = 0; c < count; ++c) {
            AnimateFloatFromTo(&raw[size_t(i)].channel[first + c], colour ? from[c] : 0.0f, colour ? to[c] : 4.0f,
                               Duration(i), 0.0f, uint8_t(i % 4), Repeat(i), 0);
            raw[size_t(i)].mask |= 1u << (first + c);
        }
    }
    Kind kind{name, 0.0, 0.0, kTargets * count};
    Measure(
        &kind,
        [&] {
            for (LightChannels& light : lights)
                AdvanceLightChannels(&light, kFrameStep);
        },
        [&] {
            for (auto& record : raw)
                CollectChangedAnimatedFloats(record.channel, kLightChannelCount, kFrameStep, &record.mask);
        });
    for (int i = 0; i < kTargets; ++i) {
        StopLightChannels(&lights[size_t(i)]);
        StopAnimatedFloats(raw[size_t(i)].channel, kLightChannelCount);
    }
    return kind;
}

} // namespace

int main()
{
    if (InitAnimatedFloatPool(kPoolRecords) == 0)
        return 1;
    const Kind kinds[] = {
        MeasureOverlayGroup("overlay position XY", OverlayChannelGroup::PositionXY),
        MeasureOverlayGroup("overlay orientation XYZ", OverlayChannelGroup::OrientationXYZ),
        MeasureOverlayGroup("overlay scale", OverlayChannelGroup::Scale),
        MeasureOverlayGroup("overlay colour", OverlayChannelGroup::Colour),
        MeasureOverlayGroup("overlay alpha", OverlayChannelGroup::Alpha),
        MeasureOverlayGroup("overlay animation speed", OverlayChannelGroup::AnimationSpeed),
        MeasureLights("light colour", true),
        MeasureLights("light intensity", false),
    };
    ShutdownAnimatedFloatPool();

    std::printf("%d targets of each kind, %d frames a round, best of %d rounds\n", kTargets, kFrames, kRounds);
    std::printf("%-26s %12s %12s %7s\n", "kind", "ns/channel", "pool ns/ch", "ratio");
    bool met = true;
    for (const Kind& kind : kinds) {
        const double alteration = kind.alteration * 1e9 / kind.channels;
        const double pool = kind.pool * 1e9 / kind.channels;
        const double ratio = kind.alteration / kind.pool;
        met = met && ratio <= 1.5;
        std::printf("%-26s %12.2f %12.2f %7.2f\n", kind.name, alteration, pool, ratio);
    }
    std::printf("target: every ratio at most 1.5: %s\n", met ? "met" : "NOT met");
    return 0;
}
