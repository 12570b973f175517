// Simulation objects in a world file written by our world writer and run through the real mode
// stack: under a simulation node, a plane floor and a sphere and a box above it; the world starts
// running, the objects build their bodies from their descriptions, join the simulation's world
// at the first stage, fall as the frames step the world and carry their nodes down; frozen and
// dormant objects leave their world and rejoin it.

#include "simulation_world_fixture.h"

#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

#include <cmath>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

// The catalogue's default sphere radius and half box size.
constexpr float kRestHeight = 50.0f;

std::vector<uint8_t> FloorFile(bool binary)
{
    test_support::SimulationDataRecord data;
    data.gravity[0] = 0.0f;
    data.gravity[1] = -980.0f;
    data.gravity[2] = 0.0f;
    data.adaptive = 0;
    data.type = 1;
    // The world's speed limits (a limit of 0 holds every body still), and no medium to drag.
    data.linear = 1e6f;
    data.angular = 10000.0f;
    data.rest = 0.0f;
    return SimulationWorldFile(binary, "Physics", data,
                               {SimulationBodyNode("Floor", "SimBodyPlane", 0.0f, 0.0f),
                                SimulationBodyNode("Ball", "SimBodySphere", 0.0f, 300.0f),
                                SimulationBodyNode("Crate", "SimBodyBox", 400.0f, 300.0f)});
}

class SimulationObjectsWorld : public SimulationWorldTest, public ::testing::WithParamInterface<bool> {
protected:
    // Opens the yard and runs it until it is running; the simulation and the three objects.
    void Open()
    {
        SimulationWorldTest::Open("yard", FloorFile(GetParam()), "Physics");
        if (HasFatalFailure())
            return;
        floor_ = Object("Floor");
        ball_ = Object("Ball");
        crate_ = Object("Crate");
        for (CQSimulationObject* object : {floor_, ball_, crate_}) {
            ASSERT_NE(object, nullptr);
            ASSERT_NE(object->body, nullptr);
            EXPECT_EQ(object->body->world, &simulation_->world) << "filed in the simulation above it";
        }
    }
    static float NodeY(const CQSimulationObject* object) { return object->node->GetTransform(0)->position.y; }
    static float BodyY(const CQSimulationObject* object)
    {
        Vector3 at{};
        simActorGetPosition(object->body, &at, kSimRefShapeOrigin);
        return at.y;
    }

    CQSimulationObject* floor_ = nullptr;
    CQSimulationObject* ball_ = nullptr;
    CQSimulationObject* crate_ = nullptr;
};

TEST_P(SimulationObjectsWorld, BodiesFallFreelyOntoTheFloorAndCarryTheirNodes)
{
    Open();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(floor_->IsDynamic());
    EXPECT_TRUE(ball_->IsDynamic());
    EXPECT_TRUE(crate_->IsDynamic());

    // Free fall, step by step: velocity first, then position with the new velocity.
    const SimWorld& world = simulation_->world;
    const float dt = world.stepLength;
    const float g = 980.0f;
    const float t0 = world.time;
    const float y0 = BodyY(ball_);
    Vector3 v{};
    simActorGetVelocity(ball_->body, &v, kSimFrameWorld);
    const float v0 = v.y;
    Frames(10);
    const float n = std::round((world.time - t0) / dt);
    ASSERT_GE(n, 9.0f) << "the world steps with the frames";
    const float expected = y0 + n * v0 * dt - g * dt * dt * n * (n + 1.0f) / 2.0f;
    EXPECT_NEAR(BodyY(ball_), expected, 0.05f) << "falling under the file's gravity";
    EXPECT_LT(BodyY(ball_), y0 - 10.0f) << "a fall, not a rest";
    EXPECT_NEAR(BodyY(crate_), BodyY(ball_), 0.01f) << "dropped from the same height";
    for (CQSimulationObject* object : {ball_, crate_})
        EXPECT_NEAR(NodeY(object), BodyY(object), 0.01f) << "the node shows the body";
    EXPECT_FLOAT_EQ(crate_->node->GetTransform(0)->position.x, 400.0f);

    Frames(240);
    for (CQSimulationObject* object : {ball_, crate_}) {
        EXPECT_NEAR(BodyY(object), kRestHeight, 2.0f) << "resting on the floor";
        EXPECT_NEAR(NodeY(object), BodyY(object), 0.01f) << "the node shows the body";
    }
    EXPECT_FLOAT_EQ(BodyY(floor_), 0.0f) << "the floor stays";
    EXPECT_FLOAT_EQ(NodeY(floor_), 0.0f);
}

TEST_P(SimulationObjectsWorld, FrozenAndDormantObjectsLeaveTheirWorldAndRejoinIt)
{
    Open();
    if (HasFatalFailure())
        return;
    crate_->dormancyMode = 4;
    ball_->SetFrozen(1, 0, 0);
    crate_->SetDormant(true);
    EXPECT_FALSE(ball_->IsInWorld());
    EXPECT_FALSE(crate_->IsInWorld());
    const float ballY = BodyY(ball_);
    const float crateY = BodyY(crate_);
    Frames(30);
    EXPECT_FLOAT_EQ(BodyY(ball_), ballY) << "out of the world nothing moves it";
    EXPECT_FLOAT_EQ(BodyY(crate_), crateY);
    EXPECT_FLOAT_EQ(NodeY(ball_), ballY);
    EXPECT_FLOAT_EQ(NodeY(crate_), crateY);

    // Moved while out of the world: rejoining places the body at its node.
    crate_->node->GetTransform(0)->SetPositionXYZ(400.0f, 500.0f, 0.0f);
    ball_->SetFrozen(0, 0, 0);
    crate_->SetDormant(false);
    EXPECT_TRUE(ball_->IsInWorld());
    EXPECT_TRUE(crate_->IsInWorld());
    EXPECT_EQ(ball_->body->world, &simulation_->world);
    EXPECT_EQ(crate_->body->world, &simulation_->world);
    EXPECT_NEAR(BodyY(crate_), 500.0f, 0.01f) << "thawing places the body at its node";
    Frames(10);
    EXPECT_LT(BodyY(ball_), ballY - 10.0f) << "falling again";
    EXPECT_LT(BodyY(crate_), 490.0f);
    Frames(300);
    for (CQSimulationObject* object : {ball_, crate_}) {
        EXPECT_NEAR(BodyY(object), kRestHeight, 2.0f) << "resting on the floor";
        EXPECT_NEAR(NodeY(object), BodyY(object), 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SimulationObjectsWorld, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// The world writer's text statements: a simulation node and bodies named by shape. The text's
// simulation has no gravity of its own (the game pulls its bodies itself), so its bodies stay
// where they were put; a node without a body statement gets no simulation object.
class TextSimulationWorld : public SimulationWorldTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TextSimulationWorld, GivesItsBodiesTheirShapesAndNoGravity)
{
    test_support::TextWorld text;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "active\n"
                                                 "simulation - Physics\n"
                                                 "node Physics nosuchkind Ball 0 300 0\n"
                                                 "body Ball sphere\n"
                                                 "node Physics nosuchkind Crate 400 300 0\n"
                                                 "body Crate box\n"
                                                 "node Physics nosuchkind Marker 0 0 0\n",
                                                 GetParam(), &text, &error))
        << error;
    SimulationWorldTest::Open("textyard", text.world, "Physics");
    if (HasFatalFailure())
        return;
    for (const char* name : {"Ball", "Crate"}) {
        CQSimulationObject* object = Object(name);
        ASSERT_NE(object, nullptr) << name;
        ASSERT_NE(object->body, nullptr) << name;
        EXPECT_EQ(object->body->world, &simulation_->world) << name;
    }
    EXPECT_EQ(Object("Marker"), nullptr);
    Frames(30);
    Vector3 at{};
    simActorGetPosition(Object("Ball")->body, &at, kSimRefShapeOrigin);
    EXPECT_EQ(at.y, 300.0f) << "no pull of the simulation's own";
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextSimulationWorld, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

} // namespace
} // namespace resource_tests
