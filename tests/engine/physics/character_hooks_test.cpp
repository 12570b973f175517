// The character port without a physics object installed: what a body record holds is read
// and written on the body itself (its node, its velocity in the world frame, its world's
// integration step), and a missing body or world changes nothing.

#include "engine/physics/character_hooks.h"

#include <gtest/gtest.h>

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_setup.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

namespace {

void OwnStep(SimWorld*, SimActor*, float) {}

class CharacterPortFallback : public test_support::BodyTest {
protected:
    SimActor* Ball()
    {
        SimActor* body = Body(Sphere(0.5f, 2.0f), kSimActorDynamic);
        if (body != nullptr)
            sim_.Add(body);
        return body;
    }
    CharacterPort& Port() { return GetCharacterPort(); }

    test_support::SimTestWorld sim_;
};

TEST_F(CharacterPortFallback, TheBodyKeepsTheNodeItIsGiven)
{
    SimActor* body = Ball();
    ASSERT_NE(body, nullptr);
    auto* node = reinterpret_cast<CQWorldNode*>(&sim_);  // only compared, never used
    Port().SetNode(body, node);
    EXPECT_EQ(Port().Node(body), node);
    EXPECT_EQ(body->worldNode, node);
    Port().SetNode(nullptr, node);
    EXPECT_EQ(Port().Node(nullptr), nullptr);
}

TEST_F(CharacterPortFallback, VelocityIsTheBodysInTheWorldFrame)
{
    SimActor* body = Ball();
    ASSERT_NE(body, nullptr);
    Port().SetBodyVelocity(body, Vector3{0.0f, 750.0f, -600.0f, 1.0f});
    const Vector3 v = Port().Velocity(body);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 750.0f);
    EXPECT_EQ(v.z, -600.0f);
    EXPECT_EQ(body->velocity.y, 750.0f);
    const Vector3 none = Port().Velocity(nullptr);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    Port().SetBodyVelocity(nullptr, Vector3{1.0f, 1.0f, 1.0f, 1.0f});
}

TEST_F(CharacterPortFallback, TheIntegrationStepGoesToTheBodysWorld)
{
    SimActor* body = Ball();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->world, &sim_.world);
    Port().SetIntegrateCallback(body, &OwnStep);
    EXPECT_EQ(sim_.world.integrateCallback, &OwnStep);
    Port().SetIntegrateCallback(body, nullptr);
    EXPECT_EQ(sim_.world.integrateCallback, nullptr);
    // A body outside any world has no step to set.
    SimActor* loose = Body(Sphere(0.5f, 2.0f), kSimActorDynamic);
    ASSERT_NE(loose, nullptr);
    Port().SetIntegrateCallback(loose, &OwnStep);
    EXPECT_EQ(sim_.world.integrateCallback, nullptr);
}

TEST_F(CharacterPortFallback, NoPhysicsObjectMeansNoContactFunction)
{
    EXPECT_EQ(Port().ContactCallback(nullptr), nullptr);
    Port().SetContactCallback(nullptr, nullptr);
}

} // namespace
