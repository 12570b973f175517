// The scenes of the physics peer benchmark on our side: each builds from its description and
// steps one frame. The peer's side is not built here (the tests link no outside library); both
// sides build from the same description, so what is checked of it here is what the peer gets.

#include "benchmarks/peers/peer_scenes.h"

#include "engine/physics/world/sim_world_setup.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

class PeerSceneWorld : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        // A scene's world parameters set the joints' shared scale too; later tests expect theirs.
        jointScale_ = simSharedJointScale();
        collDestroyNodePools();
        collCreateNodePools(64, 256, 0, 1, nullptr);
    }
    void TearDown() override
    {
        bench_physics::Release(scene_);
        collDestroyNodePools();
        simSetSharedJointScale(jointScale_);
    }

    bench_physics::Scene scene_;
    float jointScale_ = 0.0f;
};

class PeerSceneOurs : public PeerSceneWorld, public testing::WithParamInterface<const char*> {
protected:
    peer_scenes::Description Find() const
    {
        for (const peer_scenes::Description& d : peer_scenes::All())
            if (d.name == GetParam())
                return d;
        return {};
    }
};

TEST_P(PeerSceneOurs, BuildsFromItsDescriptionAndStepsAFrame)
{
    const peer_scenes::Description d = Find();
    ASSERT_EQ(d.name, GetParam());
    ASSERT_TRUE(peer_scenes::BuildOurs(scene_, d));
    ASSERT_EQ(scene_.bodies.size(), d.bodies.size());
    ASSERT_EQ(scene_.joints.size(), d.joints.size());
    // Every body where the description puts it, in our units.
    const float k = d.ours.unitScale;
    double meanBefore = 0.0;
    for (size_t i = 0; i < d.bodies.size(); ++i) {
        const Vector3& at = scene_.bodies[i]->position;
        EXPECT_FLOAT_EQ(at.x, d.bodies[i].at.x * k) << i;
        EXPECT_FLOAT_EQ(at.y, d.bodies[i].at.y * k) << i;
        EXPECT_FLOAT_EQ(at.z, d.bodies[i].at.z * k) << i;
        meanBefore += d.bodies[i].at.y;
    }
    meanBefore /= double(d.bodies.size());

    peer_scenes::StepOurs(scene_);
    for (const SimActor* body : scene_.bodies)
        ASSERT_TRUE(std::isfinite(body->position.x) && std::isfinite(body->position.y) &&
                    std::isfinite(body->position.z));
    // Every scene starts with its bodies in the air or just above what holds them: gravity
    // takes them down.
    const peer_scenes::Figures after = peer_scenes::OurFigures(scene_, d);
    EXPECT_LT(after.mean, meanBefore);
    EXPECT_GT(after.mean, meanBefore - 0.01);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PeerSceneOurs, testing::Values("stack", "pyramid", "arena", "chain", "ragdolls"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Pyramids of sixteen and twenty rows through their first three seconds, as they come apart.
// The twenty-row pile's one island of over a hundred rows reached complementarity solves that
// failed, and boxes were thrown off at the speed limit, one through the floor. The sixteen-row
// pile's islands of 50 to 160 rows ended solves that looked finished with a row left out
// part-way still pushing with an impulse of 20,000 while its contact flew apart at 760 m/s: a box
// gained 92 m/s in one step and another sank half its size into the floor. A step may make the
// fastest box faster by gravity's share and what a landing passes on, never by metres a second;
// and no box sinks into the floor.
class PyramidOfRows : public PeerSceneWorld, public testing::WithParamInterface<int> {};

TEST_P(PyramidOfRows, NoStepThrowsABoxOffOrThroughTheFloor)
{
    const peer_scenes::Description d = peer_scenes::Pyramid(GetParam());
    ASSERT_TRUE(peer_scenes::BuildOurs(scene_, d));
    const float k = d.ours.unitScale;
    const float allowance = -peer_scenes::kGravity * peer_scenes::kStep * k + 1.0f * k;
    const float lowest = 0.5f * peer_scenes::kCrateHalf * k;
    float fastest = 0.0f;
    float worstGain = 0.0f;
    int worstStep = -1;
    float lowestSeen = 1e30f;
    for (int step = 0; step < 360; ++step) {
        peer_scenes::StepOurs(scene_);
        float now = 0.0f;
        for (const SimActor* b : scene_.bodies) {
            const Vector3& v = b->velocity;
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            ASSERT_TRUE(std::isfinite(speed)) << "at step " << step;
            now = std::max(now, speed);
            lowestSeen = std::min(lowestSeen, b->position.y);
        }
        if (now - fastest > worstGain) {
            worstGain = now - fastest;
            worstStep = step;
        }
        fastest = now;
    }
    EXPECT_LE(worstGain, allowance) << "at step " << worstStep;
    EXPECT_GE(lowestSeen, lowest);
}

INSTANTIATE_TEST_SUITE_P(Piles, PyramidOfRows, testing::Values(16, 20),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Rows"; });

// A five-row pyramid with every box kept awake, its island solved whole in every pass for four
// seconds. Its complementarity solves ended, now and then, with a row left out part-way still
// pushing while its contact flew apart, and the pile came apart. Now it stands where it settles.
TEST_F(PeerSceneWorld, AFiveRowPyramidKeptAwakeStands)
{
    const peer_scenes::Description d = peer_scenes::Pyramid(5);
    ASSERT_TRUE(peer_scenes::BuildOurs(scene_, d));
    for (SimActor* b : scene_.bodies)
        b->flags |= kSimActorNeverSleeps;
    const float k = d.ours.unitScale;
    for (int step = 0; step < 480; ++step)
        peer_scenes::StepOurs(scene_);
    float widest = 0.0f;
    for (size_t i = 0; i < d.bodies.size(); ++i) {
        const SimActor* b = scene_.bodies[i];
        widest = std::max(widest, std::fabs(b->position.x - d.bodies[i].at.x * k));
        widest = std::max(widest, std::fabs(b->position.z - d.bodies[i].at.z * k));
    }
    // Frictionless, a box kept awake may drift a little; the old code spread the pile by 5 m and
    // brought the top box down to the floor.
    EXPECT_LT(widest, peer_scenes::kCrateHalf * k) << "the farthest any box moved sideways, in our units";
    // The four gaps of 1 cm close; the pile compresses little beyond them.
    const SimActor* top = scene_.bodies.back();
    EXPECT_LT(top->position.y, (d.bodies.back().at.y - 0.04f) * k);
    EXPECT_GT(top->position.y, (d.bodies.back().at.y - 0.04f - 0.1f) * k);
}

// A box lying flat on the floor's mesh, across the edge its two triangles share or clear of it:
// across, each triangle gives its corners of the face, one point twice. The equality solve left
// those dependent rows out for good, and the complementarity solve then held the box on two
// points of one side while its other side still sank: it turned as it landed.
struct FloorPlacement {
    const char* name;
    float x;  // metres; the edge runs along x = z through the box's middle (z = 0) at x = 0
};
void PrintTo(const FloorPlacement& p, std::ostream* os)
{
    *os << p.name;
}

class BoxOnTheFloor : public PeerSceneWorld, public testing::WithParamInterface<FloorPlacement> {};

TEST_P(BoxOnTheFloor, LandsWithoutTurningAndSleeps)
{
    peer_scenes::Description d = peer_scenes::Pyramid(1);
    ASSERT_EQ(d.bodies.size(), 1u);
    d.bodies[0].at.x = GetParam().x;
    ASSERT_TRUE(peer_scenes::BuildOurs(scene_, d));
    const SimActor* box = scene_.bodies[0];
    float fastestTurn = 0.0f;
    int asleepAt = -1;
    for (int step = 0; step < 120 && asleepAt < 0; ++step) {
        peer_scenes::StepOurs(scene_);
        const Vector3& w = box->angularVelocity;
        fastestTurn = std::max(fastestTurn, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z));
        if (box->state & kSimStateAsleep)
            asleepAt = step;
    }
    EXPECT_LT(fastestTurn, 0.01f) << "rad/s";
    EXPECT_GE(asleepAt, 0) << "asleep within a second";
    EXPECT_NEAR(box->position.x, GetParam().x * d.ours.unitScale, 0.01f);
    EXPECT_NEAR(box->position.z, 0.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Placements, BoxOnTheFloor,
                         testing::Values(FloorPlacement{"AcrossTheEdgeNearItsSide", 0.1f},
                                         FloorPlacement{"AcrossTheEdgeAtItsSide", 0.26f},
                                         FloorPlacement{"AcrossTheEdgeFarFromItsMiddle", 0.4f},
                                         FloorPlacement{"CornerToCornerOnTheEdge", 0.0f},
                                         FloorPlacement{"ClearOfTheEdge", 2.0f}),
                         [](const testing::TestParamInfo<FloorPlacement>& info) { return std::string(info.param.name); });

// An eight-row pyramid (36 boxes, one island of more rows than a solve takes, so solved in
// blocks) whose middle boxes of the bottom row lie across the floor's shared edge. Before, those
// boxes turned as they landed, the frictionless pile spread from them and lay flat by 3 s; now it
// settles and sleeps where it was built, each box a little lower.
TEST_F(PeerSceneWorld, AnEightRowPyramidSettlesAndSleepsWithoutSpreading)
{
    const peer_scenes::Description d = peer_scenes::Pyramid(8);
    ASSERT_EQ(d.bodies.size(), 36u);
    ASSERT_TRUE(peer_scenes::BuildOurs(scene_, d));
    const float k = d.ours.unitScale;
    const int bound = int(2.0f / peer_scenes::kStep);
    int asleepAt = -1;
    float widest = 0.0f;
    for (int step = 0; step < bound && asleepAt < 0; ++step) {
        peer_scenes::StepOurs(scene_);
        bool all = true;
        for (size_t i = 0; i < d.bodies.size(); ++i) {
            const SimActor* b = scene_.bodies[i];
            widest = std::max(widest, std::fabs(b->position.x - d.bodies[i].at.x * k));
            widest = std::max(widest, std::fabs(b->position.z - d.bodies[i].at.z * k));
            all = all && (b->state & kSimStateAsleep);
        }
        if (all)
            asleepAt = step;
    }
    EXPECT_GE(asleepAt, 0) << "every box asleep within 2 s";
    EXPECT_LT(widest, 0.01f * k) << "the farthest any box moved sideways, in our units";
    // Each of the seven gaps of 1 cm closes; the pile compresses little beyond them.
    const SimActor* top = scene_.bodies.back();
    EXPECT_LT(top->position.y, (d.bodies.back().at.y - 0.07f) * k);
    EXPECT_GT(top->position.y, (d.bodies.back().at.y - 0.07f - 0.1f) * k);
}

} // namespace
