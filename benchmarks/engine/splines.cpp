// Times spline evaluation on a closed path of 36 segments (curves and lines) by time, by
// segment and by distance, each asked for the position, roll and direction a follower uses;
// and a simulation behaviour updating a real world whose substeps move a set of stand-in
// bodies. Target: evaluation by distance at most 4x evaluation by time.
//
// Each evaluation is timed twice: one after another with independent values (the processor
// overlaps neighbouring calls), and as one call's cost, each value waiting for the result
// before it (a zero times the last result), which is how a follower meets it once a frame and
// how the distance search meets its own refinements.

#include <cmath>
#include <cstdio>
#include <string>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/collision/collision_node.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/registry/class_registry.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"

namespace {

constexpr int kRounds = 31;
constexpr int kSegments = 36;
constexpr int kEvaluations = 20000;
constexpr int kFrames = 2000;
constexpr int kBodies = 256;
constexpr float kRadius = 100.0f;
constexpr float kTwoPi = 6.28318530718f;
constexpr double kDistanceTarget = 4.0;  // by distance at most this many times by time

// Designer data (text) of a closed path round a circle: odd segments straight, even ones
// curves bulging outwards.
std::string CircleText()
{
    std::string text = "# spline\n1000 <noentclass> <noentclass> ";
    auto number = [&](float v) { text += std::to_string(v) + " "; };
    text += std::to_string(kSegments) + " ";
    for (int i = 0; i < kSegments; ++i) {
        const float a = kTwoPi * float(i) / float(kSegments);
        number(kRadius * std::cos(a));
        number(float(i % 5));
        number(kRadius * std::sin(a));
    }
    text += std::to_string(kSegments) + " ";
    for (int i = 0; i < kSegments; ++i) {
        const int j = (i + 1) % kSegments;
        const float a0 = kTwoPi * float(i) / float(kSegments);
        const float a1 = kTwoPi * float(j) / float(kSegments);
        const float x0 = kRadius * std::cos(a0), z0 = kRadius * std::sin(a0);
        const float x1 = kRadius * std::cos(a1), z1 = kRadius * std::sin(a1);
        const float length = std::sqrt((x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0));
        const bool curve = i % 2 == 0;
        text += std::to_string(curve ? 1 : 0) + " " + std::to_string(i) + " " + std::to_string(j) + " ";
        if (curve) {
            number(x0 * 1.05f);
            number(0.0f);
            number(z0 * 1.05f);
            number(x1 * 1.05f);
            number(0.0f);
            number(z1 * 1.05f);
        } else {
            number(x1 - x0);
            number(float(j % 5 - i % 5));
            number(z1 - z0);
        }
        number(length);
        number(float(i * 10 % 90));
        number(1.0f);
    }
    return text;
}

// Stand-in bodies that fall and bounce, moved once per substep of the world's step length.
float g_height[kBodies] = {};
float g_velocity[kBodies] = {};

void MoveBodies(SimWorld* world)
{
    const float h = world->stepLength;
    for (int b = 0; b < kBodies; ++b) {
        g_velocity[b] += world->gravity.y * h;
        g_height[b] += g_velocity[b] * h;
        if (g_height[b] < 0.0f) {
            g_height[b] = -g_height[b];
            g_velocity[b] = -g_velocity[b] * 0.5f;
        }
    }
}

} // namespace

int main()
{
    GetNodeDataPools().Configure(4, 64, 0, 0, nullptr);
    AllocBehaviourFactoryTable(16);
    CQMode_World world("Bench");
    const std::string text = CircleText();
    world.reader.StartStream(text.data(), text.size());
    CQBehaviourSpline spline(nullptr);
    spline.ReadData(&world);
    spline.Notify(&world, 0);
    if (spline.segmentCount != kSegments) {
        std::printf("bench_splines: the path did not read (%d segments)\n", spline.segmentCount);
        return 1;
    }

    const float total = spline.totalTime;
    const float stepTime = total / float(kEvaluations);
    Vector3 position{}, direction{};
    float roll = 0.0f;
    float sink = 0.0f;
    // `chained` is 0 or 1: with 1 each value waits for the previous result.
    auto byTimeRun = [&](int exact, float chained) {
        return BestSecondsPerRun(kRounds, 1, [&] {
            float carry = 0.0f;
            for (int i = 0; i < kEvaluations; ++i) {
                spline.Evaluate(&position, &roll, float(i) * stepTime + carry, kSplineModeTime, kSplineWrapLoop, exact,
                                nullptr, &direction, 0, 0);
                carry = chained * 0.0f * (position.x + direction.z + roll);
                sink += position.x + direction.z + roll;
            }
        });
    };
    const float stepMs = float(kSegments) * 1000.0f / float(kEvaluations);
    auto bySegmentRun = [&](float chained) {
        return BestSecondsPerRun(kRounds, 1, [&] {
            float carry = 0.0f;
            for (int i = 0; i < kEvaluations; ++i) {
                spline.Evaluate(&position, &roll, float(i) * stepMs + carry, kSplineModeSegmentMs, kSplineWrapLoop, 1,
                                nullptr, &direction, 0, 0);
                carry = chained * 0.0f * (position.x + direction.z + roll);
                sink += position.x + direction.z + roll;
            }
        });
    };
    auto byDistanceRun = [&](float chained) {
        return BestSecondsPerRun(kRounds, 1, [&] {
            float carry = 0.0f;
            for (int i = 0; i < kEvaluations; ++i) {
                const float reached = spline.EvaluateAtDistance(&position, &roll, 2.0f, float(i) * stepTime + carry,
                                                                kSplineWrapLoop, 1, 3, &direction, 0);
                carry = chained * 0.0f * (reached + direction.z + roll);
                sink += reached;
            }
        });
    };
    const double byTime = byTimeRun(1, 0.0f);
    const double byTable = byTimeRun(0, 0.0f);
    const double bySegment = bySegmentRun(0.0f);
    const double byDistance = byDistanceRun(0.0f);
    const double byTimeCall = byTimeRun(1, 1.0f);
    const double byTableCall = byTimeRun(0, 1.0f);
    const double bySegmentCall = bySegmentRun(1.0f);
    const double byDistanceCall = byDistanceRun(1.0f);

    // A world makes its collision tree from the node pools.
    collCreateNodePools(kCollNodeDefaultPages, kCollNodeDefaultEntries, 0, 1, nullptr);
    auto* simulation = new CQBehaviourSimulation(nullptr);
    if (simCreateWorld(&simulation->world, kBodies, 0, nullptr, 0, 0, 0, 0, 0, 0) == nullptr) {
        std::printf("bench_splines: no simulation world\n");
        return 1;
    }
    simWorldSetParameters(&simulation->world, 1, 1.0f, 1.0f, simulation->maximumStep, 1.0f / 60.0f);
    simulation->world.afterSubstep = MoveBodies;
    simulation->adaptiveSubsteps = 1;
    // Frame steps that need no fitting, one that does, and one the limit clamps.
    const float frames[4] = {1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 45.0f, 0.1f};
    const double stepping = BestSecondsPerRun(kRounds, 1, [&] {
        for (int f = 0; f < kFrames; ++f) {
            timedelta = frames[f % 4];
            simulation->Step();
        }
    });
    sink += g_height[0] + simulation->world.time;
    delete simulation;
    collDestroyNodePools();

    auto ns = [](double seconds) { return seconds * 1e9 / kEvaluations; };
    std::printf("spline of %d segments, %d evaluations a round (position, roll and direction)\n", kSegments,
                kEvaluations);
    std::printf("                        one call   overlapped\n");
    std::printf("by time (exact):        %8.1f ns  %8.1f ns\n", ns(byTimeCall), ns(byTime));
    std::printf("by time (table):        %8.1f ns  %8.1f ns\n", ns(byTableCall), ns(byTable));
    std::printf("by segment:             %8.1f ns  %8.1f ns\n", ns(bySegmentCall), ns(bySegment));
    std::printf("by distance (3 steps):  %8.1f ns  %8.1f ns\n", ns(byDistanceCall), ns(byDistance));
    const double callRatio = byDistanceCall / byTimeCall;
    const double overlappedRatio = byDistance / byTime;
    std::printf("distance / time:        %8.2fx    %8.2fx   (target at most %.0fx): %s\n", callRatio, overlappedRatio,
                kDistanceTarget, callRatio <= kDistanceTarget && overlappedRatio <= kDistanceTarget ? "met" : "NOT met");
    std::printf("simulation update, %d stand-in bodies moved each substep: %8.1f ns/frame\n", kBodies,
                stepping * 1e9 / kFrames);
    std::printf("(checksum %g)\n", double(sink));
    FreeBehaviourFactoryTable();
    return 0;
}
