// Joint behaviours building real joints: the simulation's own joint port makes, sets up, adds,
// reports and destroys the joint; only which body a simulation object stands for and which
// world a simulation behaviour holds come from the test.

#include "engine/behaviours/joint_behaviours.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/collision/sim_actor.h"
#include "engine/objects/joint_port_physics.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/angle_reference_values.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::DesignerDataWriter;
using test_support::Radians;

// The simulation's port, with the simulation objects and behaviours of the test answered here.
class TestPhysicsPort : public PhysicsJointPort {
public:
    bool PhysicsExists(SimulationObjectBase* object) override { return actors.count(object) != 0; }
    void BuildPhysics(SimulationObjectBase*) override {}
    int32_t ObjectKind(SimulationObjectBase*) override { return kSimObjectSingleActor; }
    SimActor* SingleActor(SimulationObjectBase* object) override { return actors[object]; }
    SimWorld* WorldOf(BehaviourSimulationBase*) override { return world; }

    std::map<SimulationObjectBase*, SimActor*> actors;
    SimWorld* world = nullptr;
};

// A hinge designer record: type 6, body A named "bodya", the world as B at (5, 6, 7), x, y, z
// axes, range -45..45 degrees, p0 2, p1 3, p2 4, p4 5, p5 6, joint value 0.5.
void WriteHinge(DesignerDataWriter& w, float low, float high)
{
    w.Int(6).Hash(HashName("bodya")).Hash(0).Hash(0).Hash(0);
    w.Float(5.0f).Float(6.0f).Float(7.0f);
    for (int32_t f : {1, 1, 0, 0, 0, 0})
        w.Int(f);
    for (float p : {2.0f, 3.0f, 4.0f, 0.0f, 5.0f, 6.0f})
        w.Float(p);
    w.Float(0.0f);  // activation distance
    w.Int(0).Int(1).Int(2);
    w.Float(low).Float(high).Float(0.0f).Float(0.0f);
    for (float v : {1.0f, 2.0f, 3.0f, -1.0f, -2.0f, -3.0f})
        w.Float(v);
    w.Float(0.0f).Float(7.0f).Float(8.0f).Float(0.5f);
}

class JointBehaviourPhysics : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
        RegisterDataBehaviours();
        previousPort_ = SetJointPort(&port_);
        scale_ = simSharedJointScale();
        port_.world = &simWorld_.world;
    }
    void TearDown() override
    {
        for (CQBehaviourJoint* joint : joints_)
            joint->DestroyJoint();
        for (SimActor* body : inWorld_)
            simWorldRemoveActor(&simWorld_.world, body);
        for (CQWorldNode* node : nodes_) {
            node->SimulationObject() = nullptr;
            node->Release();
        }
        for (SimulationObjectBase* object : objects_)
            delete object;
        SetJointPort(previousPort_);
        simSetSharedJointScale(scale_);
        BodyTest::TearDown();
    }

    CQWorldNode* Node(const char* name, const Vector3& position)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition(position);
        node->SetTransform(transform, 0);
        transform->Release(0);
        if (name != nullptr)
            world_.Name(node, HashName(name));
        nodes_.push_back(node);
        return node;
    }
    // A node whose simulation object stands for a real body at the position, in the world.
    SimActor* Body(const char* name, const Vector3& position)
    {
        CQWorldNode* node = Node(name, position);
        auto* object = new SimulationObjectBase(node);
        node->SimulationObject() = object;
        objects_.push_back(object);
        SimActor* body = BodyTest::Body(Sphere(0.5f, 1.0f), kSimActorDynamic, position);
        simWorld_.Add(body);
        inWorld_.push_back(body);
        port_.actors[object] = body;
        return body;
    }
    CQBehaviourJoint* Hinge(const Vector3& position, float low, float high)
    {
        CQWorldNode* node = Node(nullptr, position);
        auto* simulation = new BehaviourSimulationBase(node);
        node->AddBehaviour(simulation);
        auto* joint = static_cast<CQBehaviourJoint*>(
            CQBehaviour::Create(HashName(korvex::engine::BehaviourJointBase::kClassName), node, "Unknown", nullptr,
                                nullptr));
        EXPECT_NE(joint, nullptr);
        node->AddBehaviour(joint);
        DesignerDataWriter w(true);
        WriteHinge(w, low, high);
        bytes_.push_back(w.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        joint->ReadData(&world_);
        joints_.push_back(joint);
        return joint;
    }

    TestPhysicsPort port_;
    JointPort* previousPort_ = nullptr;
    float scale_ = 0.0f;
    test_support::SimTestWorld simWorld_;
    test_support::OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<SimulationObjectBase*> objects_;
    std::vector<SimActor*> inWorld_;
    std::vector<CQBehaviourJoint*> joints_;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(JointBehaviourPhysics, AHingeIsARealJointInTheSimulationWorldUntilDestroyed)
{
    SimActor* body = Body("bodya", {0, 0, 0, 1});
    CQBehaviourJoint* behaviour = Hinge({3, 0, 0, 1}, -45.0f, 45.0f);
    simSetSharedJointScale(0.25f);
    behaviour->Notify(&world_, 2);
    ASSERT_TRUE(behaviour->HasJoint());
    SimJoint* joint = nullptr;
    behaviour->GetJoint(&joint);
    ASSERT_NE(joint, nullptr);

    // A limited hinge between the body and the world point, with its lever holding 45 degrees.
    EXPECT_EQ(joint->type, 6);
    EXPECT_EQ(joint->bodyA, body);
    EXPECT_EQ(joint->bodyB, nullptr);
    ASSERT_NE(joint->swingLever, nullptr);
    EXPECT_NEAR(joint->swingLimit, Radians(45.0), 1e-6);
    // The joint's own length: the radius the behaviour derived, |anchor A| = 3; the shared value
    // is put back.
    EXPECT_EQ(joint->lengthUnit, 3.0f);
    EXPECT_EQ(simSharedJointScale(), 0.25f);
    // In the world, with the designer's factors, torque and friction.
    EXPECT_EQ(joint->world, &simWorld_.world);
    EXPECT_EQ(simWorld_.world.jointRecordCount, 2);
    EXPECT_EQ(joint->stiffnessFactor, 2.0f);
    EXPECT_EQ(joint->dampingFactor, 4.0f);
    EXPECT_EQ(joint->axialTorque, 0.5f);
    EXPECT_EQ(joint->angularFriction, 6.0f);
    EXPECT_EQ(joint->linearFriction, 5.0f);
    EXPECT_EQ(joint->flags & kSimJointNoFriction, 0u);
    EXPECT_EQ(joint->flags & kSimJointEnabled, kSimJointEnabled);

    // The hinge's centre on each side: the node's position on the body, the world point.
    Vector3 anchors[2] = {};
    Vector3 forces[2] = {};
    ASSERT_EQ(behaviour->GetJointState(anchors, forces), 1);
    EXPECT_NEAR(anchors[0].x, 3.0f, 1e-5);
    EXPECT_NEAR(anchors[0].y, 0.0f, 1e-5);
    EXPECT_NEAR(anchors[1].x, 5.0f, 1e-5);
    EXPECT_NEAR(anchors[1].y, 6.0f, 1e-5);
    EXPECT_NEAR(anchors[1].z, 7.0f, 1e-5);

    behaviour->DestroyJoint();
    EXPECT_FALSE(behaviour->HasJoint());
    EXPECT_EQ(simWorld_.world.jointRecordCount, 0);
}

TEST_F(JointBehaviourPhysics, ARangeTurnedInsideOutBuildsNoJointWithOneMessage)
{
    Body("bodya", {0, 0, 0, 1});
    CQBehaviourJoint* behaviour = Hinge({3, 0, 0, 1}, 45.0f, -45.0f);
    test_support::MessageCapture messages;
    behaviour->Notify(&world_, 2);
    EXPECT_FALSE(behaviour->HasJoint());
    EXPECT_EQ(simWorld_.world.jointRecordCount, 0);
    EXPECT_EQ(messages.CountStartingWith("simCreateJoint:"), 1);
    EXPECT_EQ(messages.Messages().size(), 1u);
}

TEST_F(JointBehaviourPhysics, TheActivationSwitchTakesTheRealJointOutOfThePasses)
{
    Body("bodya", {0, 0, 0, 1});
    CQBehaviourJoint* behaviour = Hinge({3, 0, 0, 1}, -45.0f, 45.0f);
    behaviour->Notify(&world_, 2);
    SimJoint* joint = nullptr;
    behaviour->GetJoint(&joint);
    ASSERT_NE(joint, nullptr);
    GetJointPort().JointSetFlags(joint, kSimJointOff, kSimJointOff);
    EXPECT_EQ(joint[0].flags & 0x8000u, 0x8000u);
    EXPECT_EQ(joint[1].flags & 0x8000u, 0x8000u);
    GetJointPort().JointSetFlags(joint, 0, kSimJointOff);
    EXPECT_EQ(joint[0].flags & 0x8000u, 0u);
}

} // namespace
