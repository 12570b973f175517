// The physics actions: their table records and defaults, velocities on moving transforms
// (never on plain ones), bodies and systems, collision switched over children and designated
// nodes, freezing, gravity, the default materials' friction within the table, the gearbox's
// torque, joints, and an actor node put under physics with its settings in the library's order.

#include "engine/features/physics/physics_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/simulation_control_hooks.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_feature_recorder.h"
#include "support/actor_library_recorder.h"
#include "support/case_names.h"
#include "support/joint_port_recorder.h"
#include "support/model_writer.h"
#include "support/simulation_control_recorder.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::NodeRef;
using test_support::RecordedBody;
using test_support::RecordedSystem;

constexpr uint32_t kActorNode = 0x64000001;
constexpr uint32_t kBodyNode = 0x64000002;
constexpr uint32_t kChildA = 0x64000003;
constexpr uint32_t kChildB = 0x64000004;
constexpr uint32_t kGrandChild = 0x64000005;

struct RecordCase {
    const char* name;
    uint32_t hash;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class PhysicsActionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(PhysicsActionRecord, IsFoundByTheHashOfItsNameAndMakesItsOwnBlock)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
}
const RecordCase kRecords[] = {
    {"faEnableActorNodePhysics", 0xb2161ad5}, {"faEnableCollision", 0xc0d9c6ed},
    {"faEnableJoint", 0x717fd2ae},            {"faExcludeFromSimulation", 0x292d1d66},
    {"faSetVelocity", 0xac3cc07e},            {"faSetAngularVelocity", 0x37a9bcdc},
    {"faSetGravityMultiplier", 0x56961288},   {"faSetMaterialFriction", 0x5bb959fc},
    {"faSetGearboxTorque", 0x5727ec20},
};
INSTANTIATE_TEST_SUITE_P(Engine, PhysicsActionRecord, testing::ValuesIn(kRecords),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(PhysicsActionDefaults, ResetGivesTheDesignersStartingValues)
{
    auto actorNode = MakeEngineAction<faEnableActorNodePhysics>(kEnableActorNodePhysicsHash);
    EXPECT_EQ(actorNode->params.enable, 1);
    EXPECT_EQ(actorNode->params.first, 0.15f);
    EXPECT_EQ(actorNode->params.second, 0.1f);
    EXPECT_EQ(actorNode->params.secondSwitch, 1);
    auto gravity = MakeEngineAction<faSetGravityMultiplier>(kSetGravityMultiplierHash);
    EXPECT_EQ(gravity->params.multiplier, 1.0f);
    auto friction = MakeEngineAction<faSetMaterialFriction>(kSetMaterialFrictionHash);
    EXPECT_EQ(friction->params.material, 0);
    EXPECT_EQ(friction->params.friction, 0.5f);
    auto velocity = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    EXPECT_EQ(velocity->params.velocity.x, 0.0f);
    EXPECT_EQ(velocity->params.ownAxes, 0);
    EXPECT_EQ(kPerFrame, 1.0f / 60.0f);
}

class PhysicsActions : public testing::Test {
protected:
    PhysicsActions()
    {
        actor_ = w_.Node(kActorNode, {0, 0, 0, 1});
        node_ = w_.Node(kBodyNode, {0, 0, 0, 1});
    }
    // Gives the node a moving transform turned a quarter about y.
    MovingTransform* MakeMoving(CQWorldNode* node)
    {
        auto* moving = new MovingTransform(0);
        Transform* plain = node->TransformField();
        node->TransformField() = moving;
        node->BaseTransform() = moving;
        moving->AddRef(0);
        plain->Release(0);
        // A quarter turn about y: (0, sin 45, 0, cos 45).
        moving->rotation = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
        moving->positionA = {7.0f, 7.0f, 7.0f, 1.0f};
        return moving;
    }
    template <class Action>
    void Fire(Action* action)
    {
        w_.Fire(action, actor_);
    }

    FeatureWorld w_;
    test_support::RecordingSimulationControl simulation_;
    CQWorldNode* actor_ = nullptr;
    CQWorldNode* node_ = nullptr;
};

// --- velocities -----------------------------------------------------------------------------------

TEST_F(PhysicsActions, AMovingTransformTakesTheVelocityPerFrameInWorldOrOwnAxes)
{
    MovingTransform* moving = MakeMoving(node_);
    auto set = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    set->params.node = NodeRef(kBodyNode);
    set->params.velocity = {60.0f, -120.0f, 6.0f, 1.0f};
    Fire(set.get());
    EXPECT_FLOAT_EQ(moving->positionA.x, 60.0f * 0.016666668f);
    EXPECT_FLOAT_EQ(moving->positionA.y, -120.0f * 0.016666668f);
    EXPECT_FLOAT_EQ(moving->positionA.z, 6.0f * 0.016666668f);

    // In its own axes the per-frame velocity is turned with the node: a quarter turn about y
    // takes its x onto the world's z axis (the sign is the maths library's convention).
    set->params.velocity = {60.0f, 0.0f, 0.0f, 1.0f};
    set->params.ownAxes = 1;
    Fire(set.get());
    Vector3 turned{};
    bQuatRotateVector(&turned, moving->rotation, Vector3{1.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_NEAR(std::fabs(turned.z), 1.0, 1e-5);
    EXPECT_NEAR(moving->positionA.x, 0.0, 1e-5);
    EXPECT_NEAR(moving->positionA.y, 0.0, 1e-5);
    EXPECT_NEAR(moving->positionA.z, turned.z, 1e-5);
}

TEST_F(PhysicsActions, APlainTransformGetsNoMotionFieldsWritten)
{
    Transform* plain = node_->TransformField();
    const Vector3 position = plain->position;
    const Quaternion rotation = plain->rotation;
    const uint16_t flags = plain->flags;
    RecordedBody& body = simulation_.AddBody(node_, kBodyDynamic);
    auto set = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    set->params.node = NodeRef(kBodyNode);
    set->params.velocity = {60.0f, 0.0f, 0.0f, 1.0f};
    Fire(set.get());
    EXPECT_EQ(std::memcmp(&position, &plain->position, sizeof position), 0);
    EXPECT_EQ(std::memcmp(&rotation, &plain->rotation, sizeof rotation), 0);
    EXPECT_EQ(plain->flags, flags);
    EXPECT_EQ(body.velocityCalls, 1) << "the body still gets its velocity";
}

struct BodyVelocityCase {
    const char* name;
    uint32_t flagsBefore;
    Vector3 velocity;
    bool ownAxes;
    uint32_t flagsAfter;
};
void PrintTo(const BodyVelocityCase& c, std::ostream* os)
{
    *os << c.name;
}
class BodyVelocity : public PhysicsActions, public testing::WithParamInterface<BodyVelocityCase> {};

TEST_P(BodyVelocity, ABodyIsMadeDynamicForAMotionAndTakesItInItsAxes)
{
    const BodyVelocityCase& c = GetParam();
    RecordedBody& body = simulation_.AddBody(node_, c.flagsBefore);
    auto set = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    set->params.node = NodeRef(kBodyNode);
    set->params.velocity = c.velocity;
    set->params.ownAxes = c.ownAxes ? 1 : 0;
    Fire(set.get());
    EXPECT_EQ(body.flags, c.flagsAfter);
    EXPECT_EQ(body.velocityCalls, 1);
    EXPECT_EQ(body.velocity.x, c.velocity.x) << "units per second, as given";
    EXPECT_EQ(body.velocity.z, c.velocity.z);
    EXPECT_EQ(body.ownAxes, c.ownAxes ? 1 : 0);
}
const BodyVelocityCase kBodyVelocities[] = {
    {"StaticBodyMoved", 0x40, {5, 0, 0, 1}, false, 0x41},
    {"StaticBodyStoppedStaysStatic", 0x40, {0, 0, 0, 1}, false, 0x40},
    {"DynamicBodyInOwnAxes", 0x1, {0, 0, -3, 1}, true, 0x1},
};
INSTANTIATE_TEST_SUITE_P(Engine, BodyVelocity, testing::ValuesIn(kBodyVelocities),
                         test_support::CaseNameFrom(&BodyVelocityCase::name));

TEST_F(PhysicsActions, ASystemTakesVelocitiesInWorldAxesEvenWhenOwnAxesAreAsked)
{
    RecordedSystem& system = simulation_.AddSystem(node_, 0);
    auto set = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    set->params.node = NodeRef(kBodyNode);
    set->params.velocity = {1, 2, 3, 1};
    set->params.ownAxes = 1;
    Fire(set.get());
    EXPECT_EQ(system.velocityCalls, 1);
    EXPECT_EQ(system.velocity.y, 2.0f);
    auto spin = MakeEngineAction<faSetAngularVelocity>(kSetAngularVelocityHash);
    spin->params.node = NodeRef(kBodyNode);
    spin->params.velocity = {0, 4, 0, 1};
    Fire(spin.get());
    EXPECT_EQ(system.angularCalls, 1);
    EXPECT_EQ(system.angularVelocity.y, 4.0f);
    EXPECT_EQ(system.velocityCalls, 1);
}

TEST_F(PhysicsActions, AnAngularVelocityGoesToTheBodyAndLeavesTheTransformAlone)
{
    MovingTransform* moving = MakeMoving(node_);
    RecordedBody& body = simulation_.AddBody(node_, 0);
    auto spin = MakeEngineAction<faSetAngularVelocity>(kSetAngularVelocityHash);
    spin->params.node = NodeRef(kBodyNode);
    spin->params.velocity = {0, 2, 0, 1};
    Fire(spin.get());
    EXPECT_EQ(body.angularCalls, 1);
    EXPECT_EQ(body.angularVelocity.y, 2.0f);
    EXPECT_EQ(body.flags & kBodyDynamic, kBodyDynamic);
    EXPECT_EQ(moving->positionA.x, 7.0f) << "untouched";
}

// --- gravity, friction, torque ------------------------------------------------------------------

TEST_F(PhysicsActions, GravityMultipliersAreStoredAsGivenOnABodyOrASystem)
{
    RecordedBody& body = simulation_.AddBody(node_, 0);
    CQWorldNode* other = w_.Node(kChildA, {0, 0, 0, 1});
    RecordedSystem& system = simulation_.AddSystem(other, 0);
    auto gravity = MakeEngineAction<faSetGravityMultiplier>(kSetGravityMultiplierHash);
    gravity->params.node = NodeRef(kBodyNode);
    gravity->params.multiplier = -2.5f;
    Fire(gravity.get());
    gravity->params.node = NodeRef(kChildA);
    gravity->params.multiplier = 0.25f;
    Fire(gravity.get());
    gravity->params.node = NodeRef(kActorNode);  // neither
    Fire(gravity.get());
    EXPECT_EQ(body.gravity, -2.5f);
    EXPECT_EQ(system.gravity, 0.25f);
    EXPECT_EQ(body.gravityCalls + system.gravityCalls, 2);
}

TEST_F(PhysicsActions, FrictionChangesOnlyEntriesOfTheFifteenEntryTable)
{
    auto friction = MakeEngineAction<faSetMaterialFriction>(kSetMaterialFrictionHash);
    for (int32_t index : {0, 14, 15, 16, -1, 1000}) {
        friction->params.material = index;
        friction->params.friction = float(index) + 0.5f;
        Fire(friction.get());
    }
    EXPECT_EQ(simulation_.frictionCalls, (std::vector<std::pair<int32_t, float>>{{0, 0.5f}, {14, 14.5f}}));
}

struct GearboxCase {
    const char* name;
    bool system;
    uint32_t partKey;
    int32_t partKind;
    bool set;
};
void PrintTo(const GearboxCase& c, std::ostream* os)
{
    *os << c.name;
}
class GearboxTorque : public PhysicsActions, public testing::WithParamInterface<GearboxCase> {};

TEST_P(GearboxTorque, GoesOnlyToAGearboxPartOfASystem)
{
    const GearboxCase& c = GetParam();
    if (c.system)
        simulation_.AddSystem(node_, 0);
    test_support::RecordedPart& part = simulation_.AddPart(node_, c.partKey, c.partKind);
    auto torque = MakeEngineAction<faSetGearboxTorque>(kSetGearboxTorqueHash);
    torque->params.node = NodeRef(kBodyNode);
    torque->params.torque = 1250.0f;
    Fire(torque.get());
    EXPECT_EQ(part.torqueCalls, c.set ? 1 : 0);
    EXPECT_EQ(part.torque, c.set ? 1250.0f : 0.0f);
}
const GearboxCase kGearboxes[] = {
    {"GearboxOfKind4", true, HashNameExact("gearbox"), 4, true},
    {"GearboxOfAnotherKind", true, HashNameExact("gearbox"), 3, false},
    {"NameMatchesOnlyExactly", true, HashNameExact("Gearbox"), 4, false},
    {"NoSystem", false, HashNameExact("gearbox"), 4, false},
};
INSTANTIATE_TEST_SUITE_P(Engine, GearboxTorque, testing::ValuesIn(kGearboxes),
                         test_support::CaseNameFrom(&GearboxCase::name));

// --- collision and freezing ------------------------------------------------------------------------

struct CollisionCase {
    const char* name;
    uint32_t bits;
    std::vector<uint32_t> reached;  // node names in order
};
void PrintTo(const CollisionCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionSwitch : public PhysicsActions, public testing::WithParamInterface<CollisionCase> {};

TEST_P(CollisionSwitch, ReachesTheNodeItsChildrenWhenRecursiveAndTheDesignatedNode)
{
    const CollisionCase& c = GetParam();
    CQWorldNode* a = w_.Node(kChildA, {0, 0, 0, 1}, kNodeEnabled | kNodeShown | kNodeRenderable, node_);
    w_.Node(kChildB, {0, 0, 0, 1}, kNodeEnabled | kNodeShown | kNodeRenderable, node_);
    w_.Node(kGrandChild, {0, 0, 0, 1}, kNodeEnabled | kNodeShown | kNodeRenderable, a);
    auto collision = MakeEngineAction<faEnableCollision>(kEnableCollisionHash);
    collision->params.node = NodeRef(kBodyNode);
    collision->params.bits = c.bits;
    Fire(collision.get());
    std::vector<uint32_t> reached;
    for (const auto& [node, on] : simulation_.collisionCalls) {
        reached.push_back(node->NameHashField());
        EXPECT_EQ(on, (c.bits & kCollisionOn) != 0 ? 1 : 0);
    }
    EXPECT_EQ(reached, c.reached);
}
const CollisionCase kCollisions[] = {
    {"OffAlone", 0x0, {kBodyNode}},
    {"OnAlone", 0x1, {kBodyNode}},
    {"OffRecursive", 0x2, {kBodyNode, kChildA, kGrandChild, kChildB}},
    {"OnRecursive", 0x3, {kBodyNode, kChildA, kGrandChild, kChildB}},
};
INSTANTIATE_TEST_SUITE_P(Engine, CollisionSwitch, testing::ValuesIn(kCollisions),
                         test_support::CaseNameFrom(&CollisionCase::name));

TEST_F(PhysicsActions, FreezingPassesItsTwoSwitchesToTheSimulationObject)
{
    auto exclude = MakeEngineAction<faExcludeFromSimulation>(kExcludeFromSimulationHash);
    exclude->params.node = NodeRef(kBodyNode);
    exclude->params.freeze = 1;
    exclude->params.recursive = 1;
    Fire(exclude.get());
    exclude->params.freeze = 0;
    exclude->params.recursive = 0;
    Fire(exclude.get());
    exclude->params.node = NodeRef(HashName("Nowhere"));
    Fire(exclude.get());
    ASSERT_EQ(simulation_.freezeCalls.size(), 2u);
    EXPECT_EQ(simulation_.freezeCalls[0].node, node_);
    EXPECT_EQ(simulation_.freezeCalls[0].freeze, 1);
    EXPECT_EQ(simulation_.freezeCalls[0].recursive, 1);
    EXPECT_EQ(simulation_.freezeCalls[1].freeze, 0);
    EXPECT_EQ(simulation_.freezeCalls[1].recursive, 0);
}

TEST_F(PhysicsActions, MissingNodesReachNothing)
{
    simulation_.AddBody(node_, 0);
    const NodeValue nowhere = NodeRef(HashName("Nowhere"));
    auto velocity = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    velocity->params.node = nowhere;
    velocity->params.velocity = {1, 1, 1, 1};
    Fire(velocity.get());
    auto collision = MakeEngineAction<faEnableCollision>(kEnableCollisionHash);
    collision->params.node = nowhere;
    collision->params.bits = 0x3;
    Fire(collision.get());
    auto torque = MakeEngineAction<faSetGearboxTorque>(kSetGearboxTorqueHash);
    torque->params.node = nowhere;
    Fire(torque.get());
    EXPECT_TRUE(simulation_.collisionCalls.empty());
    EXPECT_EQ(static_cast<RecordedBody*>(simulation_.FindBody(node_))->velocityCalls, 0);
}

// --- joints -------------------------------------------------------------------------------------------

TEST_F(PhysicsActions, AJointsEnabledFlagFollowsTheSwitch)
{
    test_support::RecordingJointPort joints;
    auto* joint = new CQBehaviourJoint(node_);
    node_->AddBehaviour(joint);
    const Vector3 origin{0, 0, 0, 1};
    joint->joint = joints.CreateJoint(nullptr, nullptr, nullptr, origin, origin, 0, 0, nullptr, 0);
    ASSERT_NE(joint->joint, nullptr);
    joints.joints[0].setFlags = 0x6;
    auto enable = MakeEngineAction<faEnableJoint>(kEnableJointHash);
    enable->params.joint = NodeRef(kBodyNode);
    enable->params.enable = 1;
    Fire(enable.get());
    EXPECT_EQ(joints.joints[0].setFlags, 0x7u);
    enable->params.enable = 0;
    Fire(enable.get());
    EXPECT_EQ(joints.joints[0].setFlags, 0x6u);

    // Without a built joint there is nothing to switch.
    joint->joint = nullptr;
    enable->params.enable = 1;
    Fire(enable.get());
    EXPECT_EQ(joints.joints[0].setFlags, 0x6u);
    node_->RemoveBehaviour(joint, 0, 1);
}

// --- actor node physics -------------------------------------------------------------------------------

TEST_F(PhysicsActions, AnActorNodeIsPutUnderPhysicsWithItsSettingsInTheLibrarysOrder)
{
    test_support::RecordingActorLibrary library;
    test_support::RecordingActorFeatures features;
    test_support::TestModel arm{};
    std::strcpy(arm.name, "arm");
    arm.info.nodeCount = 2;
    arm.nodeKeys[0] = HashName("shoulder");
    arm.nodeKeys[1] = HashName("wrist");
    auto* prop = new CQBehaviourProp(node_);
    node_->AddBehaviour(prop);
    CQActorInstance model(0, "arm", 1, 0, 0);
    model.actor = library.CreateActor(&arm, 1, 0, 0, "arm");
    prop->model = &model;
    features.NameThing(model.actor, "armActor");
    features.NameThing(&arm.nodeKeys[1], "wrist");

    auto enable = MakeEngineAction<faEnableActorNodePhysics>(kEnableActorNodePhysicsHash);
    enable->params.prop = NodeRef(kBodyNode);
    enable->params.actorNode = {HashName("arm"), HashName("wrist")};
    enable->params.third = -2.0f;
    enable->params.fourth = 90.0f;
    enable->params.angles[0] = -10.0f;
    enable->params.angles[3] = 45.0f;
    Fire(enable.get());
    // Given 0.15, 0.1, -2, 90 in block order: the library takes 0.1, 0.15, 90, -2.
    enable->params.actorNode.attributeHash = HashName("elbow");  // no such node
    Fire(enable.get());
    enable->params.secondSwitch = 0;
    enable->params.enable = 0;
    enable->params.actorNode.attributeHash = HashName("wrist");
    Fire(enable.get());
    EXPECT_EQ(features.calls, (std::vector<std::string>{"physics wrist armActor 1 0.1 0.15 90 -2 2 -10 0 0 45",
                                                        "physics wrist armActor 0 0.1 0.15 90 -2 0 -10 0 0 45"}));
    prop->model = nullptr;
    library.FreeActor(model.actor);
    model.actor = nullptr;
}

} // namespace
