// The system actions through the simulation's own control port: a node's simulation object
// holds a real system (or body), and the anim-type, velocity, gearbox and controller-power
// actions change its records.

#include "engine/objects/simulation_control_physics.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "../engine_feature_fixture.h"
#include "engine/animation/actor.h"
#include "engine/collision/sim_actor.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/features/camera/camera_features.h"
#include "engine/features/events/event_features.h"
#include "engine/features/physics/physics_features.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/sim_bodies.h"

namespace {

using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::NodeRef;

constexpr uint32_t kControlActorNode = 0x63C00001;
constexpr uint32_t kSystemNode = 0x63C00002;
constexpr uint32_t kSingleBodyNode = 0x63C00003;
constexpr uint32_t kPusherKey = 0x63C0F00D;

Vector3 V(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

// A world whose system node's object holds a system of two linked parts and a single body, and
// whose body node's object holds one body; the simulation's own control port is installed.
class SystemActions : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
        previous_ = SetSimulationControlPort(&port_);
        world_ = std::make_unique<FeatureWorld>();
        actor_ = world_->Node(kControlActorNode, {0, 0, 0, 1});

        system_ = simAllocSystem(nullptr, kSimSystemRagdoll, simSystemRecordSize(kSimSystemRagdoll, sizeof(void*)), 0,
                                 2, 0, 2, kSimSystemParts, nullptr);
        ASSERT_NE(system_, nullptr);
        system_->mode = kSimSystemModeRagdoll;
        for (int i = 0; i < 2; ++i) {
            system_->bodies[i] = Part(V(float(i), 0, 0));
            simActorSetAnimLink(system_->bodies[i], &linkActor_, 0, nullptr, nullptr, nullptr, nullptr);
        }
        system_->referenceBody = system_->bodies[0];
        system_->singleBody = Part(V(0, 3, 0));
        systemObject_ = Object(world_->Node(kSystemNode, {0, 0, 0, 1}));
        systemObject_->objectKind = kSimObjectSystem;
        systemObject_->system = system_;

        bodyObject_ = Object(world_->Node(kSingleBodyNode, {0, 0, 0, 1}));
        body_ = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, V(0, 0, 5));
        bodyObject_->body = body_;
        bodyObject_->bodySlot = &bodyObject_->body;
    }
    void TearDown() override
    {
        for (int i = 0; system_ && i < system_->controllerCount; ++i)
            system_->controllers[i] = nullptr;
        if (systemObject_) {
            systemObject_->system = nullptr;
            systemObject_->objectKind = kSimObjectBody;
        }
        if (bodyObject_) {
            bodyObject_->body = nullptr;
            bodyObject_->bodySlot = nullptr;
        }
        simDestroySystem(system_);
        world_.reset();
        SetSimulationControlPort(previous_);
        BodyTest::TearDown();
    }

    SimActor* Part(const Vector3& at)
    {
        const Quaternion identity = test_support::kQuatIdentity;
        SimActor* body = simCreateActor(nullptr, Sphere(0.5f, 1.0f), &at, &identity, kSimActorDynamic, 0, nullptr,
                                        nullptr);
        simActorWake(body, 1);
        return body;
    }
    CQSimulationObject* Object(CQWorldNode* node)
    {
        auto* object = new CQSimulationObject(node);
        node->AddBehaviour(object);
        node->SimulationObject() = object;
        return object;
    }
    template <class Action>
    void Fire(Action* action)
    {
        world_->Fire(action, actor_);
    }
    uint32_t LinkFlags(int part) const { return system_->bodies[part]->animLink->flags; }

    SimulationControlPhysics port_;
    SimulationControlPort* previous_ = nullptr;
    std::unique_ptr<FeatureWorld> world_;
    Actor linkActor_{};
    CQWorldNode* actor_ = nullptr;
    SimSystemRecord* system_ = nullptr;
    CQSimulationObject* systemObject_ = nullptr;
    CQSimulationObject* bodyObject_ = nullptr;
    SimActor* body_ = nullptr;
};

// --- anim types ---

struct AnimTypeCase {
    const char* name;
    int32_t type;
    bool option;
    uint32_t formsBefore;
    uint32_t formsAfter;
    int32_t mode;
    uint32_t partLinks;  // under 0x3E: the mode's link flags on the parts
};

void PrintTo(const AnimTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemAnimTypes : public SystemActions, public ::testing::WithParamInterface<AnimTypeCase> {};

TEST_P(SystemAnimTypes, PutTheSystemInTheFormAndModeOfTheType)
{
    const AnimTypeCase& c = GetParam();
    system_->flags = (system_->flags & ~kSimSystemForms) | c.formsBefore;
    auto set = MakeEngineAction<faSetSystemAnimType>(kSetSystemAnimTypeHash);
    set->params.node = NodeRef(kSystemNode);
    set->params.type = c.type;
    set->params.flag = c.option ? 1 : 0;
    Fire(set.get());
    EXPECT_EQ(system_->flags & kSimSystemForms, c.formsAfter);
    EXPECT_EQ(system_->mode, c.mode);
    EXPECT_EQ(LinkFlags(0) & 0x3Eu, c.partLinks);
    EXPECT_EQ(LinkFlags(1) & 0x3Eu, c.partLinks);
}

// The system has parts and a single body, so either form is open to it; clearing both keeps the
// form it had. The parts start with no link flags in mode 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemAnimTypes,
    ::testing::Values(AnimTypeCase{"AnimatedKeepsItsForm", 0, false, 0x100, 0x100, 0, 0x02},
                      AnimTypeCase{"AnimatedWithOptionSimulatesParts", 0, true, 0x100, 0x200, 0, 0x02},
                      AnimTypeCase{"SingleBodyAlone", 1, false, 0x200, 0x100, 1, 0x02},
                      AnimTypeCase{"SingleBodyWithOptionAddsItsForm", 1, true, 0x200, 0x300, 1, 0x02},
                      AnimTypeCase{"TypeTwoIsRagdoll", 2, false, 0x100, 0x200, 6, 0x10},
                      AnimTypeCase{"TypeSixIsRagdoll", 6, true, 0x100, 0x200, 6, 0x10},
                      AnimTypeCase{"PullBothKeepsForms", 3, false, 0x100, 0x100, 3, 0x2C},
                      AnimTypeCase{"PullPosition", 4, false, 0x200, 0x200, 4, 0x24},
                      AnimTypeCase{"PullTurn", 5, true, 0x300, 0x300, 5, 0x28},
                      AnimTypeCase{"UnknownTypeChangesNothing", 7, false, 0x200, 0x200, 6, 0x00}),
    test_support::CaseNameFrom(&AnimTypeCase::name));

// --- velocities ---

TEST_F(SystemActions, VelocityGoesToEveryPartUnspunOrToTheBody)
{
    for (SimActor* part : {system_->bodies[0], system_->bodies[1]})
        simActorSetAngularVelocity(part, V(0, 2, 0), kSimFrameWorld);
    auto set = MakeEngineAction<faSetVelocity>(kSetVelocityHash);
    set->params.node = NodeRef(kSystemNode);
    set->params.velocity = V(0, 4, 0);
    Fire(set.get());
    for (SimActor* body : {system_->bodies[0], system_->bodies[1], system_->singleBody}) {
        EXPECT_FLOAT_EQ(body->velocity.y, 4.0f);
        EXPECT_FLOAT_EQ(body->angularVelocity.y, 0.0f);
    }
    EXPECT_FLOAT_EQ(body_->velocity.y, 0.0f) << "another node's body";

    set->params.node = NodeRef(kSingleBodyNode);
    set->params.velocity = V(3, 0, 0);
    Fire(set.get());
    EXPECT_FLOAT_EQ(body_->velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(system_->bodies[0]->velocity.x, 0.0f);
}

TEST_F(SystemActions, AngularVelocityTurnsThePartsAndCarriesThemAboutTheReference)
{
    auto set = MakeEngineAction<faSetAngularVelocity>(kSetAngularVelocityHash);
    set->params.node = NodeRef(kSystemNode);
    set->params.velocity = V(0, 0, 2);
    Fire(set.get());
    EXPECT_FLOAT_EQ(system_->bodies[0]->angularVelocity.z, 2.0f);
    EXPECT_FLOAT_EQ(system_->bodies[1]->angularVelocity.z, 2.0f);
    EXPECT_FLOAT_EQ(system_->singleBody->angularVelocity.z, 2.0f);
    // Part 1 sits at r = (1, 0, 0) from the resting reference part: v = r x w = (0, -2, 0).
    EXPECT_FLOAT_EQ(system_->bodies[1]->velocity.y, -2.0f);
    EXPECT_FLOAT_EQ(system_->bodies[0]->velocity.y, 0.0f);
}

// --- controllers ---

TEST_F(SystemActions, GearboxTorqueScalesTheTorqueCurveOfTheGearboxOnly)
{
    SimCurve curve{};
    curve.scale = 1.0f;
    SimSystemController gearbox{};
    gearbox.type = kSimControllerGearbox;
    gearbox.nameKey = HashNameExact("gearbox");
    gearbox.params.gearbox.torqueCurve = &curve;
    system_->controllers[0] = &gearbox;
    auto set = MakeEngineAction<faSetGearboxTorque>(kSetGearboxTorqueHash);
    set->params.node = NodeRef(kSystemNode);
    set->params.torque = 550.0f;
    Fire(set.get());
    EXPECT_FLOAT_EQ(curve.scale, 550.0f);

    gearbox.type = kSimControllerTorque;  // the key alone is not enough
    set->params.torque = 10.0f;
    Fire(set.get());
    EXPECT_FLOAT_EQ(curve.scale, 550.0f);
}

TEST_F(SystemActions, ControllerPowerGoesToTheKeyedControllerAndWakesItsBody)
{
    SimSystemController pusher{};
    pusher.type = kSimControllerPush;
    pusher.nameKey = kPusherKey;
    pusher.body = system_->bodies[1];
    system_->controllers[1] = &pusher;
    simActorSleep(system_->bodies[1], 0, 0, 1);
    ASSERT_TRUE(system_->bodies[1]->state & kSimStateAsleep);

    auto power = MakeEngineAction<faSetSystemControllerPower>(kSetSystemControllerPowerHash);
    power->params.node = NodeRef(kSystemNode);
    power->params.partKey = kPusherKey + 1;
    power->params.power = 0.5f;
    Fire(power.get());
    EXPECT_FLOAT_EQ(pusher.params.push.power, 0.0f) << "no controller under that key";
    EXPECT_TRUE(system_->bodies[1]->state & kSimStateAsleep);
    power->params.partKey = kPusherKey;
    Fire(power.get());
    EXPECT_FLOAT_EQ(pusher.params.push.power, 0.5f);
    EXPECT_FALSE(system_->bodies[1]->state & kSimStateAsleep);
}

TEST_F(SystemActions, AGearboxInReverseRunsInGearOne)
{
    SimSystemController gearbox{};
    gearbox.type = kSimControllerGearbox;
    gearbox.nameKey = HashNameExact("gearbox");
    gearbox.params.gearbox.currentGear = 3;
    system_->controllers[0] = &gearbox;
    void* part = port_.FindSystemPart(systemObject_->node, HashNameExact("gearbox"));
    ASSERT_EQ(part, &gearbox);
    EXPECT_EQ(port_.PartKind(part), int32_t(kSimControllerGearbox));
    port_.SetPartReverse(part, 1);
    EXPECT_EQ(gearbox.params.gearbox.currentGear, 1);
    port_.SetPartReverse(part, 0);
    EXPECT_EQ(gearbox.params.gearbox.currentGear, 0);
    port_.SetControllerPower(part, 0.25f);
    EXPECT_FLOAT_EQ(gearbox.params.gearbox.throttle, 0.25f);
}

// --- what the port finds ---

TEST_F(SystemActions, ThePortFindsSystemsAndBodiesByTheObjectsKind)
{
    EXPECT_EQ(port_.FindSystem(systemObject_->node), system_);
    EXPECT_EQ(port_.FindBody(systemObject_->node), nullptr);
    EXPECT_EQ(port_.FindBody(bodyObject_->node), body_);
    EXPECT_EQ(port_.FindSystem(bodyObject_->node), nullptr);
    EXPECT_EQ(port_.FindSystem(actor_), nullptr) << "a node without an object";
    EXPECT_EQ(port_.FindSystemPart(bodyObject_->node, kPusherKey), nullptr);
    EXPECT_EQ(port_.FindSystemPart(actor_, kPusherKey), nullptr);
}

} // namespace
