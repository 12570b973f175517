// Times the per-frame work of running timed alterations: a few hundred overlays for each
// overlay channel group the designers use most (position, orientation, scale, colour, alpha,
// animation speed) and a few hundred lights for colour and for intensity, each animation
// looping so that every channel runs in every frame. An overlay's or light's frame step
// (AdvanceOverlayChannels, AdvanceLightChannels) is set against the animated-float pool's own
// update of the same channels in records of the same shape, started with the same animations;
// the figure is nanoseconds per running channel per frame (target: at most 1.5x the pool's).
// A few hundred faAlterAlongSpline steps, each moving its own node along a looping path, are
// timed the same way against the pool's update of their one progress channel; their step also
// resolves two node references, evaluates the spline and moves the node, so that figure is
// shown apart from the channel target. The best of several rounds counts (the machine may be
// loaded).

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/features/alterations/alteration_features.h"
#include "engine/features/engine_features.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/registry/data_reader.h"
#include "engine/render/light_channels.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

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

constexpr uint32_t kSplineHash = 0x5A100000;
constexpr uint32_t kFirstMoverHash = 0x5A100100;

CQWorldNode* PlacedNode(test_support::TestWorld* world, CQSector* sector, uint32_t nameHash)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown);
    world->Name(node, nameHash);
    auto* transform = new Transform(0);
    node->SetTransform(transform, 0);
    transform->Release(0);
    return node;
}

Kind MeasurePaths()
{
    test_support::BehaviourFixture fixture(kTargets + 16);
    test_support::TestWorld world;
    CQSector* sector = world.MakeSector("World", 7);
    // One line of 1000 units taking a second, read as its designer data gives it.
    CQWorldNode* splineNode = PlacedNode(&world, sector, kSplineHash);
    auto* spline = new CQBehaviourSpline(splineNode);
    splineNode->AddBehaviour(spline);
    test_support::DesignerDataWriter data(true);
    data.Float(1000.0f);
    data.NoEntityInstance();
    data.NoEntityInstance();
    data.Int(2).Float(0).Float(0).Float(0).Float(1000).Float(0).Float(0);
    data.Int(1).Int(0).Int(0).Int(1).Float(1000).Float(0).Float(0).Float(1000).Float(0).Float(1000);
    const std::vector<uint8_t> bytes = data.Bytes();
    world.reader = CQDataReader();
    world.reader.StartStream(bytes.data(), bytes.size());
    world.reader.flags |= CQDataReader::kFlagHashedNames;
    spline->ReadData(&world);
    spline->Notify(&world, 0);

    std::vector<CQWorldNode*> movers;
    std::vector<faAlterAlongSpline*> steps;
    std::vector<AnimatedFloat> raw(kTargets);
    const uint32_t at = SearchFeatureTable(EngineFeatureActions(), EngineFeatureActionCount(), kAlterAlongSplineHash);
    for (int i = 0; i < kTargets; ++i) {
        CQWorldNode* mover = PlacedNode(&world, sector, kFirstMoverHash + uint32_t(i));
        auto* step = static_cast<faAlterAlongSpline*>(faAlterAlongSpline::Create(nullptr));
        step->ResetParams();
        step->feature = &EngineFeatureActions()[at];
        step->params.mover.nameHash = kFirstMoverHash + uint32_t(i);
        step->params.spline.nameHash = kSplineHash;
        step->params.wrap = kSplineWrapLoop;
        step->params.curve = i % 4;
        step->repeatCount = uint16_t(48 + i % 60);
        BindActionList(step, &world, mover);
        ResetActionList(step);
        movers.push_back(mover);
        steps.push_back(step);
        InitAnimatedFloats(&raw[size_t(i)], 1);
        AnimateFloatFromTo(&raw[size_t(i)], 0.0f, 1000.0f, float(step->repeatCount) / 60.0f, 0.0f, uint8_t(i % 4),
                           kLoopRepeat, 0);
    }
    const float savedStep = timedelta;
    timedelta = kFrameStep;
    std::vector<CQActionContext> contexts;
    contexts.reserve(movers.size());
    for (CQWorldNode* mover : movers)
        contexts.emplace_back(mover, nullptr, &world);
    Kind kind{"along a spline (whole step)", 0.0, 0.0, kTargets};
    Measure(
        &kind,
        [&] {
            for (size_t i = 0; i < steps.size(); ++i) {
                steps[i]->context = &contexts[i];
                steps[i]->feature->execute(steps[i]);
            }
        },
        [&] {
            for (AnimatedFloat& value : raw) {
                uint32_t running = 1;
                CollectChangedAnimatedFloats(&value, 1, kFrameStep, &running);
            }
        });
    timedelta = savedStep;
    for (faAlterAlongSpline* step : steps) {
        step->ReleaseResources();
        delete step;
    }
    StopAnimatedFloats(raw.data(), kTargets);
    for (CQWorldNode* mover : movers)
        mover->Release();
    splineNode->Release();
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
    const Kind paths = MeasurePaths();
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
    std::printf("%-26s %12.2f %12.2f %7.2f  (resolve, evaluate and move included; not a channel figure)\n",
                paths.name, paths.alteration * 1e9 / paths.channels, paths.pool * 1e9 / paths.channels,
                paths.alteration / paths.pool);
    return 0;
}
