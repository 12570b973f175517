// The scenes of the physics peer benchmark on our side: each builds from its description and
// steps one frame. The peer's side is not built here (the tests link no outside library); both
// sides build from the same description, so what is checked of it here is what the peer gets.

#include "benchmarks/peers/peer_scenes.h"

#include "engine/physics/world/sim_world_setup.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PeerSceneOurs : public testing::TestWithParam<const char*> {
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

    peer_scenes::Description Find() const
    {
        for (const peer_scenes::Description& d : peer_scenes::All())
            if (d.name == GetParam())
                return d;
        return {};
    }

    bench_physics::Scene scene_;
    float jointScale_ = 0.0f;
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

} // namespace
