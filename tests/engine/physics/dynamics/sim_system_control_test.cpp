#include "engine/physics/dynamics/sim_system_control.h"

#include "engine/animation/actor.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/articulated.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"
#include "support/sim_system_fixture.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using test_support::BodyNode;
using test_support::InTree;
using test_support::P;
using test_support::ParentOf;
using test_support::Same;
using test_support::Slot;

uint32_t NodeFlagWord(const collNodeRef& node, int word)
{
    return node.block->stateFlags[Slot(node)][word];
}

uint32_t LinkFlags(const SimActor* body)
{
    return body->animLink ? body->animLink->flags : 0;
}

float Mass(const SimActor* body)
{
    return body->shape->mass;
}

// A system of parts (spheres of radius 0.5 along x) with an optional single body, made in a
// counted heap and destroyed when the test ends.
class SystemControlTest : public test_support::SystemRecordTest {
protected:
    SimSystemRecord* System(int32_t parts, int32_t joints, uint32_t flags, bool single = false, int32_t controllers = 0)
    {
        SimSystemRecord* system = Alloc(kSimSystemRagdoll, parts, joints, flags, controllers);
        EXPECT_NE(system, nullptr);
        if (!system)
            return nullptr;
        for (int32_t i = 0; i < parts; ++i) {
            system->bodies[i] = Part(P(float(i), 0, 0));
            simActorSetSystem(system->bodies[i], system);
        }
        if (single) {
            system->singleBody = Part(P(0, 2, 0));
            simActorSetSystem(system->singleBody, system);
        }
        return system;
    }
};

// --- forms ---

enum class Reference { Unchanged, Single, FirstPart };

struct FormCase {
    const char* name;
    bool parts;
    bool single;
    uint32_t before;
    uint32_t mask;
    uint32_t values;
    uint32_t forms;
    Reference reference;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemForms : public SystemControlTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(SystemForms, AtLeastOneFormTheSystemCanHaveRemains)
{
    const FormCase& c = GetParam();
    SimSystemRecord* system = System(c.parts ? 2 : 0, 0, c.before | kSimSystemNoSelfCollision, c.single);
    ASSERT_NE(system, nullptr);
    system->referenceBody = nullptr;
    simSystemSetFlags(system, c.mask, c.values);
    EXPECT_EQ(system->flags & kSimSystemForms, c.forms);
    EXPECT_TRUE(system->flags & kSimSystemNoSelfCollision) << "flags outside the mask stay";
    const SimActor* expected = c.reference == Reference::Single      ? system->singleBody
                               : c.reference == Reference::FirstPart ? system->bodies[0]
                                                                     : nullptr;
    EXPECT_EQ(system->referenceBody, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemForms,
    ::testing::Values(
        FormCase{"ClearingBothKeepsPartsForm", true, true, 0x200, 0x300, 0, 0x200, Reference::Unchanged},
        FormCase{"ClearingBothKeepsSingleForm", true, true, 0x100, 0x300, 0, 0x100, Reference::Unchanged},
        FormCase{"NoSingleBodyYieldsPartsAlone", true, false, 0x200, 0x300, 0, 0x200, Reference::Unchanged},
        FormCase{"SingleAskedWithoutSingleBodyKeepsParts", true, false, 0x200, 0x100, 0x100, 0x200,
                 Reference::Unchanged},
        FormCase{"SwitchToSingleForm", true, true, 0x200, 0x300, 0x100, 0x100, Reference::Single},
        FormCase{"SwitchToPartsForm", true, true, 0x100, 0x300, 0x200, 0x200, Reference::FirstPart},
        FormCase{"BothFormsTogether", true, true, 0x200, 0x300, 0x300, 0x300, Reference::Single},
        FormCase{"NoPartsYieldsSingleAlone", false, true, 0x100, 0x300, 0x200, 0x100, Reference::Unchanged},
        FormCase{"NothingAtAllFallsBackToParts", false, false, 0x100, 0x300, 0, 0x200, Reference::Unchanged},
        FormCase{"MaskWithoutFormsLeavesThem", true, true, 0x100, 0x1, 0x1, 0x100, Reference::Unchanged}),
    test_support::CaseNameFrom(&FormCase::name));

// --- system flags on bodies, links and joints ---

struct FlagCase {
    const char* name;
    uint32_t values;
    int32_t mode;
    uint32_t bodies;       // under 0x1A, every body
    uint32_t partLinks;    // under 0xC0
    uint32_t singleLinks;  // under 0xC0
    uint32_t joints;       // under 0x2000200
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemFlagEffects : public SystemControlTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SystemFlagEffects, ReachEveryBodyLinkAndJoint)
{
    const FlagCase& c = GetParam();
    SimSystemRecord* system = System(3, 2, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    system->mode = c.mode;
    Link(system->bodies[0], kSimLinkCarriesActor | kSimLinkKeepHeight);
    Link(system->bodies[1], 0);
    Link(system->singleBody, 0);
    // The third part has no link: it gets none.
    system->joints[0] = Ball(system->bodies[0], system->bodies[1], 0);
    system->joints[1] = Ball(system->bodies[1], system->bodies[2], kSimJointSystemSolved);
    constexpr uint32_t kMask = 0x1 | 0x2 | 0x8 | 0x400 | 0x4000 | 0x800 | 0x1000;

    simSystemSetFlags(system, kMask, c.values);
    EXPECT_EQ(system->flags, kSimSystemParts | c.values);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system->bodies[i]->flags & 0x1Au, c.bodies) << "part " << i;
    EXPECT_EQ(system->singleBody->flags & 0x1Au, c.bodies);
    EXPECT_EQ(LinkFlags(system->bodies[0]) & 0xC0u, c.partLinks);
    EXPECT_EQ(LinkFlags(system->bodies[1]) & 0xC0u, c.partLinks);
    EXPECT_EQ(system->bodies[2]->animLink, nullptr);
    EXPECT_EQ(LinkFlags(system->singleBody) & 0xC0u, c.singleLinks);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(simSystemJoint(system, i)->flags & 0x2000200u, c.joints) << "joint " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemFlagEffects,
    ::testing::Values(FlagCase{"NoneCarriesTheActor", 0, 6, 0, 0x40, 0x40, 0},
                      FlagCase{"NoSelfCollision", 0x1, 6, 0x8, 0x40, 0x40, 0},
                      FlagCase{"OutOfTree", 0x2, 6, 0x2, 0x40, 0x40, 0},
                      FlagCase{"NoKindCollision", 0x8, 6, 0x10, 0x40, 0x40, 0},
                      FlagCase{"AllThreeBodyFlags", 0xB, 6, 0x1A, 0x40, 0x40, 0},
                      FlagCase{"ActorNotCarried", 0x400, 6, 0, 0, 0, 0},
                      FlagCase{"SingleBodyKeepsHeight", 0x4000, 6, 0, 0x40, 0xC0, 0},
                      FlagCase{"JointPositionsAnimated", 0x800, 6, 0, 0x40, 0x40, 0x200},
                      FlagCase{"ConditionedInRagdollMode", 0x1000, 6, 0, 0x40, 0x40, 0x2000000},
                      FlagCase{"ConditionedInDrivenMode", 0x1000, 3, 0, 0x40, 0x40, 0x2000000},
                      FlagCase{"ConditionedButAnimated", 0x1000, 0, 0, 0x40, 0x40, 0},
                      FlagCase{"ConditionedButSingleBodyMode", 0x1800, 1, 0, 0x40, 0x40, 0x200}),
    test_support::CaseNameFrom(&FlagCase::name));

// --- forms in a world ---

TEST_F(SystemControlTest, SwitchingFormsInAWorldRelinksTheSystemUnderTheSameParent)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(2, 0, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    Actor actor{};
    actor.position = P(5, 0, 0);
    actor.orientation = test_support::kQuarterTurnY;
    system->actor = &actor;
    system->mode = kSimSystemModeSingleBody;
    const collNodeRef parent = Group();
    collGetNodeCalls().treeInsert(world.Tree(), parent, kCollNullNode, 1);
    simWorldAddSystem(&world.world, system, parent);
    ASSERT_TRUE(Same(ParentOf(system->node), parent));
    ASSERT_EQ(system->bodies[0]->world, &world.world);

    simSystemSetFlags(system, kSimSystemForms, kSimSystemSingleBody);
    SimActor* single = system->singleBody;
    EXPECT_EQ(system->flags & kSimSystemForms, kSimSystemSingleBody);
    EXPECT_EQ(system->referenceBody, single);
    EXPECT_EQ(single->world, &world.world);
    EXPECT_EQ(system->bodies[0]->world, nullptr);
    EXPECT_EQ(system->bodies[1]->world, nullptr);
    EXPECT_FALSE(InTree(system->node));
    EXPECT_TRUE(Same(ParentOf(BodyNode(single)), parent)) << "the single body takes the parts' parent";
    // The single body takes the system's orientation and the actor's place.
    EXPECT_NEAR(single->orientation.y, test_support::kQuarterTurnY.y, 1e-6f);
    EXPECT_NEAR(single->orientation.w, test_support::kQuarterTurnY.w, 1e-6f);
    EXPECT_NEAR(single->position.x, 5.0f, 1e-5f);
    EXPECT_NEAR(single->position.y, 0.0f, 1e-5f);

    simSystemSetFlags(system, kSimSystemForms, kSimSystemParts);
    EXPECT_EQ(system->flags & kSimSystemForms, kSimSystemParts);
    EXPECT_EQ(single->world, nullptr);
    EXPECT_EQ(system->bodies[0]->world, &world.world);
    EXPECT_EQ(system->referenceBody, system->bodies[0]);
    EXPECT_TRUE(Same(ParentOf(system->node), parent));
    system->actor = nullptr;
    simWorldRemoveSystem(&world.world, system);
    collNodeRef release = parent;
    collGetNodeCalls().release(&release, "group", 0);
}

TEST_F(SystemControlTest, KeepingJointsInTheRingRelinksTheRagdoll)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(2, 1, kSimSystemParts | kSimSystemConditioned);
    ASSERT_NE(system, nullptr);
    system->mode = kSimSystemModeRagdoll;
    SimJointRecord* joint = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled);
    system->joints[0] = joint;
    simWorldAddSystem(&world.world, system, kCollNullNode);
    ASSERT_EQ(joint->world, nullptr) << "the system solves a ragdoll's joints itself";

    simSystemSetFlags(system, kSimSystemKeepJointsInRing, kSimSystemKeepJointsInRing);
    EXPECT_EQ(joint->world, &world.world);
    EXPECT_EQ(system->world, &world.world);
    simSystemSetFlags(system, kSimSystemKeepJointsInRing, 0);
    EXPECT_EQ(joint->world, nullptr);
    simWorldRemoveSystem(&world.world, system);
}

// --- modes ---

struct SystemModeCase {
    const char* name;
    int32_t mode;
    bool conditionedWithSolver;
    uint32_t partBody;    // under 0xD00 | 0x4000
    uint32_t partLink;    // under 0x3E
    uint32_t singleBody;  // under 0x500
    uint32_t singleLink;  // under 0x13E
    uint32_t joints;      // under 0x2108101
    bool drivesEachStep;
};

void PrintTo(const SystemModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemModes : public SystemControlTest, public ::testing::WithParamInterface<SystemModeCase> {};

TEST_P(SystemModes, WriteTheirFlagsOnPartsSingleBodyJointsAndSystem)
{
    const SystemModeCase& c = GetParam();
    const uint32_t flags = kSimSystemParts | (c.conditionedWithSolver ? kSimSystemConditioned : 0);
    SimSystemRecord* system = System(2, 1, flags | kSimSystemDriveEachStep, true);
    ASSERT_NE(system, nullptr);
    system->mode = 3;
    for (SimActor* part : {system->bodies[0], system->bodies[1]})
        Link(part, 0x3E);
    Link(system->singleBody, 0x13E);
    system->joints[0] = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled | kSimJointAnimationDriven);
    if (c.conditionedWithSolver)
        simSystemCreateJointSolver(system, 0, &params_);

    EXPECT_EQ(simSystemSetMode(system, c.mode, nullptr, 0, 0), 1);
    EXPECT_EQ(system->mode, c.mode);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(system->bodies[i]->flags & 0x4D00u, c.partBody) << "part " << i;
        EXPECT_EQ(LinkFlags(system->bodies[i]) & 0x3Eu, c.partLink) << "part " << i;
    }
    EXPECT_EQ(system->singleBody->flags & 0x500u, c.singleBody);
    EXPECT_EQ(LinkFlags(system->singleBody) & 0x13Eu, c.singleLink);
    EXPECT_EQ(simSystemJoint(system, 0)->flags & 0x2108101u, c.joints);
    EXPECT_EQ((system->flags & kSimSystemDriveEachStep) != 0, c.drivesEachStep);
}

// Parts follow the animation (link flags & 0x12 == 0x2) only in modes 0 and 1: they alone carry
// 0x4000. The system's joints get 0x2000000 and 0x8000 outside modes 0 and 1 when it solves
// them with its own solver.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemModes,
    ::testing::Values(SystemModeCase{"Animated", 0, false, 0x4C00, 0x02, 0x400, 0x02, 0x0, false},
                      SystemModeCase{"SingleBody", 1, false, 0x4C00, 0x02, 0x100, 0x112, 0x0, false},
                      SystemModeCase{"DriveByJoints", 2, false, 0x800, 0x30, 0x100, 0x02, 0x100101, true},
                      SystemModeCase{"PullPositionAndTurn", 3, false, 0x800, 0x2C, 0x100, 0x02, 0x101, true},
                      SystemModeCase{"PullPosition", 4, false, 0x800, 0x24, 0x100, 0x02, 0x101, true},
                      SystemModeCase{"PullTurn", 5, false, 0x800, 0x28, 0x100, 0x02, 0x101, true},
                      SystemModeCase{"Ragdoll", 6, false, 0x0, 0x10, 0x0, 0x0, 0x101, false},
                      SystemModeCase{"AnimatedWithSolver", 0, true, 0x4C00, 0x02, 0x400, 0x02, 0x0, false},
                      SystemModeCase{"SingleBodyWithSolver", 1, true, 0x4C00, 0x02, 0x100, 0x112, 0x0, false},
                      SystemModeCase{"DriveByJointsWithSolver", 2, true, 0x800, 0x30, 0x100, 0x02, 0x2108101, true},
                      SystemModeCase{"PullTurnWithSolver", 5, true, 0x800, 0x28, 0x100, 0x02, 0x2008101, true},
                      SystemModeCase{"RagdollWithSolver", 6, true, 0x0, 0x10, 0x0, 0x0, 0x2008101, false}),
    test_support::CaseNameFrom(&SystemModeCase::name));

struct BadModeCase {
    const char* name;
    int32_t mode;
};

void PrintTo(const BadModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemBadModes : public SystemControlTest, public ::testing::WithParamInterface<BadModeCase> {};

TEST_P(SystemBadModes, AreRefusedWithAMessageAndChangeNothing)
{
    SimSystemRecord* system = System(2, 1, kSimSystemParts | kSimSystemDriveEachStep, true);
    ASSERT_NE(system, nullptr);
    system->mode = 3;
    Link(system->bodies[0], 0x2C);
    SimJointRecord* joint = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled | kSimJointAnimationDriven);
    system->joints[0] = joint;
    const uint32_t partFlags = system->bodies[0]->flags;
    const uint32_t singleFlags = system->singleBody->flags;

    test_support::MessageCapture messages;
    EXPECT_EQ(simSystemSetMode(system, GetParam().mode, nullptr, 1, 1), 0);
    EXPECT_EQ(messages.CountStartingWith("simSystemSetMode:"), 1);
    EXPECT_EQ(system->mode, 3);
    EXPECT_EQ(system->flags, kSimSystemParts | kSimSystemDriveEachStep);
    EXPECT_EQ(system->bodies[0]->flags, partFlags);
    EXPECT_EQ(system->singleBody->flags, singleFlags);
    EXPECT_EQ(LinkFlags(system->bodies[0]), 0x2Cu);
    EXPECT_EQ(joint->flags & 0x2108101u, kSimJointEnabled | kSimJointAnimationDriven);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemBadModes,
                         ::testing::Values(BadModeCase{"Seven", 7}, BadModeCase{"Large", 1000},
                                           BadModeCase{"Negative", -1}),
                         test_support::CaseNameFrom(&BadModeCase::name));

// Four parts: 0 the root, 1 and 3 under it, 2 under 1; a joint ends at each of 1, 2 and 3.
class SystemSubtree : public SystemControlTest {
protected:
    void SetUp() override
    {
        SystemControlTest::SetUp();
        system_ = System(4, 3, kSimSystemParts, true);
        ASSERT_NE(system_, nullptr);
        SimActor** p = system_->bodies;
        Link(p[0], 0);
        Link(p[1], 0, p[0]);
        Link(p[2], 0, p[1]);
        Link(p[3], 0, p[0]);
        Link(system_->singleBody, 0);
        system_->joints[0] = Ball(p[0], p[1], kSimJointEnabled);
        system_->joints[1] = Ball(p[1], p[2], kSimJointEnabled);
        system_->joints[2] = Ball(p[0], p[3], kSimJointEnabled);
    }
    SimSystemRecord* system_ = nullptr;
};

TEST_F(SystemSubtree, ChangesOnlyThePartsAndJointsBelowThePartGiven)
{
    ASSERT_EQ(simSystemSetMode(system_, 2, nullptr, 0, 0), 1);
    const uint32_t singleFlags = system_->singleBody->flags;
    const uint32_t singleLink = LinkFlags(system_->singleBody);

    ASSERT_EQ(simSystemSetMode(system_, 6, system_->bodies[1], 0, 0), 1);
    EXPECT_EQ(system_->mode, 2) << "the stored mode is the whole system's";
    EXPECT_TRUE(system_->flags & kSimSystemDriveEachStep) << "mode 6 for a subtree leaves 0x80000";
    EXPECT_EQ(system_->singleBody->flags, singleFlags);
    EXPECT_EQ(LinkFlags(system_->singleBody), singleLink);
    const uint32_t expectedLinks[4] = {0x30, 0x10, 0x10, 0x30};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LinkFlags(system_->bodies[i]) & 0x3Eu, expectedLinks[i]) << "part " << i;
    EXPECT_EQ(simSystemJoint(system_, 0)->flags & 0x2108101u, 0x101u) << "ends at part 1";
    EXPECT_EQ(simSystemJoint(system_, 1)->flags & 0x2108101u, 0x101u) << "ends at part 2";
    EXPECT_EQ(simSystemJoint(system_, 2)->flags & 0x2108101u, 0x100101u) << "ends at part 3, outside";
}

TEST_F(SystemSubtree, ADrivenModeForASubtreeStillDrivesEachStep)
{
    ASSERT_EQ(simSystemSetMode(system_, 6, nullptr, 0, 0), 1);
    ASSERT_FALSE(system_->flags & kSimSystemDriveEachStep);
    ASSERT_EQ(simSystemSetMode(system_, 3, system_->bodies[3], 0, 0), 1);
    EXPECT_TRUE(system_->flags & kSimSystemDriveEachStep);
    EXPECT_EQ(system_->mode, 6);
    EXPECT_EQ(LinkFlags(system_->bodies[3]) & 0x3Eu, 0x2Cu);
    EXPECT_EQ(LinkFlags(system_->bodies[1]) & 0x3Eu, 0x10u);
}

// --- mass factor ---

class SystemMassFactor : public SystemControlTest {
protected:
    void SetUp() override
    {
        SystemControlTest::SetUp();
        system_ = System(2, 0, kSimSystemParts, true);
        ASSERT_NE(system_, nullptr);
        system_->massScale = 2.0f;
        for (SimActor* part : {system_->bodies[0], system_->bodies[1]}) {
            Link(part, kSimLinkFollows);
            simActorSetMass(part, 4.0f, 1, 1);  // 2 carrying the factor 2
            simActorSetFlags(part, kSimActorSystemMassScale, kSimActorSystemMassScale);
        }
        Link(system_->singleBody, kSimLinkFollows);
        system_->mode = kSimSystemModeAnimated;
    }
    SimSystemRecord* system_ = nullptr;
};

TEST_F(SystemMassFactor, LeavingTheAnimationHalvesEachPartOnce)
{
    const float singleMass = Mass(system_->singleBody);
    ASSERT_EQ(simSystemSetMode(system_, 6, nullptr, 0, 0), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(Mass(system_->bodies[i]), 2.0f) << i;
        EXPECT_FALSE(system_->bodies[i]->flags & kSimActorSystemMassScale);
        EXPECT_FALSE(system_->bodies[i]->flags & kSimActorLocked);
    }
    ASSERT_EQ(simSystemSetMode(system_, 6, nullptr, 0, 0), 1);
    EXPECT_FLOAT_EQ(Mass(system_->bodies[0]), 2.0f) << "no change, no rescale";
    ASSERT_EQ(simSystemSetMode(system_, 0, nullptr, 0, 0), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(Mass(system_->bodies[i]), 4.0f) << i;
        EXPECT_TRUE(system_->bodies[i]->flags & kSimActorSystemMassScale);
        EXPECT_TRUE(system_->bodies[i]->flags & kSimActorLocked);
    }
    EXPECT_FLOAT_EQ(Mass(system_->singleBody), singleMass);
}

TEST_F(SystemMassFactor, APartThatKeepsFollowingKeepsItsMassAndMark)
{
    ASSERT_EQ(simSystemSetMode(system_, 1, nullptr, 0, 0), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(Mass(system_->bodies[i]), 4.0f) << i;
        EXPECT_TRUE(system_->bodies[i]->flags & kSimActorSystemMassScale) << i;
    }
    // A later mass set-up still finds the factor's mark.
    simActorSetMass(system_->bodies[0], 3.0f, 1, 1);
    EXPECT_FLOAT_EQ(Mass(system_->bodies[0]), 6.0f);
}

TEST_F(SystemMassFactor, ANewFactorRescalesTheFollowingPartsOnly)
{
    SimActor* free = system_->bodies[1];
    Link(free, 0);
    simActorSetFlags(free, kSimActorSystemMassScale, 0);
    simActorSetMass(free, 2.0f, 1, 1);
    const float singleMass = Mass(system_->singleBody);
    simSystemSetMassFactor(system_, 3.0f);
    EXPECT_FLOAT_EQ(system_->massScale, 3.0f);
    EXPECT_FLOAT_EQ(Mass(system_->bodies[0]), 6.0f);
    EXPECT_TRUE(system_->bodies[0]->flags & kSimActorSystemMassScale);
    EXPECT_FLOAT_EQ(Mass(free), 2.0f);
    EXPECT_FLOAT_EQ(Mass(system_->singleBody), singleMass);
    simSystemSetMassFactor(system_, 3.0f);
    EXPECT_FLOAT_EQ(Mass(system_->bodies[0]), 6.0f) << "the same factor changes nothing";
}

TEST_F(SystemMassFactor, AFactorOfZeroIsRefused)
{
    test_support::MessageCapture messages;
    simSystemSetMassFactor(system_, 0.0f);
    EXPECT_EQ(messages.CountStartingWith("simSystemSetMassFactor:"), 1);
    EXPECT_FLOAT_EQ(system_->massScale, 2.0f);
    EXPECT_FLOAT_EQ(Mass(system_->bodies[0]), 4.0f);
}

// --- velocities ---

struct VelocityCase {
    const char* name;
    bool relative;
    bool zeroSpin;
    float part0x;  // expected linear x of the parts and the single body
    float part1x;
    float singleX;
};

void PrintTo(const VelocityCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemVelocity : public SystemControlTest, public ::testing::WithParamInterface<VelocityCase> {};

TEST_P(SystemVelocity, PartsTakeTheValueOrTheOffsetAndTheSingleBodyTheValue)
{
    const VelocityCase& c = GetParam();
    SimSystemRecord* system = System(2, 0, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    system->referenceBody = system->bodies[0];
    simActorSetVelocity(system->bodies[0], P(1, 0, 0), kSimFrameWorld);
    simActorSetVelocity(system->bodies[1], P(3, 0, 0), kSimFrameWorld);
    simActorSetVelocity(system->singleBody, P(7, 0, 0), kSimFrameWorld);
    for (SimActor* body : {system->bodies[0], system->bodies[1], system->singleBody})
        simActorSetAngularVelocity(body, P(0, 1, 0), kSimFrameWorld);

    simSystemSetVelocity(system, P(2, 0, 0), c.zeroSpin ? 1 : 0, c.relative ? 1 : 0);
    EXPECT_FLOAT_EQ(system->bodies[0]->velocity.x, c.part0x);
    EXPECT_FLOAT_EQ(system->bodies[1]->velocity.x, c.part1x);
    EXPECT_FLOAT_EQ(system->singleBody->velocity.x, c.singleX);
    for (SimActor* body : {system->bodies[0], system->bodies[1], system->singleBody}) {
        EXPECT_FLOAT_EQ(body->angularVelocity.y, c.zeroSpin ? 0.0f : 1.0f);
        if (c.zeroSpin) {
            EXPECT_EQ(body->angularVelocity.w, 1.0f) << "a cleared velocity is (0, 0, 0, 1)";
        }
    }
}

// Relative: the offset is 2 - 1 (the reference part's); the parts keep their difference.
INSTANTIATE_TEST_SUITE_P(Cases, SystemVelocity,
                         ::testing::Values(VelocityCase{"Absolute", false, false, 2, 2, 2},
                                           VelocityCase{"AbsoluteStoppingSpin", false, true, 2, 2, 2},
                                           VelocityCase{"Relative", true, false, 2, 4, 2},
                                           VelocityCase{"RelativeStoppingSpin", true, true, 2, 4, 2}),
                         test_support::CaseNameFrom(&VelocityCase::name));

struct SpinCase {
    const char* name;
    bool relative;
    bool carry;
    Vector3 part0Spin;
    Vector3 part1Spin;
    Vector3 part1Velocity;
};

void PrintTo(const SpinCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemAngularVelocity : public SystemControlTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SystemAngularVelocity, PartsTurnAndCarriedPartsMoveAsPointsOfOneBody)
{
    const SpinCase& c = GetParam();
    SimSystemRecord* system = System(2, 0, kSimSystemParts, true);  // part 1 at (1, 0, 0)
    ASSERT_NE(system, nullptr);
    system->referenceBody = system->bodies[0];
    simActorSetVelocity(system->bodies[0], P(0, 0, 5), kSimFrameWorld);
    simActorSetVelocity(system->bodies[1], P(1, 0, 0), kSimFrameWorld);
    simActorSetAngularVelocity(system->bodies[0], P(0, 0, 1), kSimFrameWorld);
    simActorSetAngularVelocity(system->bodies[1], P(0, 0, 4), kSimFrameWorld);

    simSystemSetAngularVelocity(system, P(0, 0, 3), c.carry ? 1 : 0, c.relative ? 1 : 0);
    const SimActor* p0 = system->bodies[0];
    const SimActor* p1 = system->bodies[1];
    EXPECT_FLOAT_EQ(p0->angularVelocity.z, c.part0Spin.z);
    EXPECT_FLOAT_EQ(p1->angularVelocity.z, c.part1Spin.z);
    EXPECT_FLOAT_EQ(p1->velocity.x, c.part1Velocity.x);
    EXPECT_FLOAT_EQ(p1->velocity.y, c.part1Velocity.y);
    EXPECT_FLOAT_EQ(p1->velocity.z, c.part1Velocity.z);
    EXPECT_FLOAT_EQ(p0->velocity.z, 5.0f) << "the reference part keeps its velocity";
    EXPECT_FLOAT_EQ(system->singleBody->angularVelocity.z, 3.0f);
}

// r = (1, 0, 0) from the reference part. Absolute carry: v = v_ref + r x w = (0, 0, 5) +
// (0, -3, 0). Relative: d = 3 - 1 = 2, spins 1 + 2 and 4 + 2, carry v = (1, 0, 0) + r x d =
// (1, -2, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemAngularVelocity,
    ::testing::Values(SpinCase{"Absolute", false, false, P(0, 0, 3), P(0, 0, 3), P(1, 0, 0)},
                      SpinCase{"AbsoluteCarrying", false, true, P(0, 0, 3), P(0, 0, 3), P(0, -3, 5)},
                      SpinCase{"Relative", true, false, P(0, 0, 3), P(0, 0, 6), P(1, 0, 0)},
                      SpinCase{"RelativeCarrying", true, true, P(0, 0, 3), P(0, 0, 6), P(1, -2, 0)}),
    test_support::CaseNameFrom(&SpinCase::name));

// --- sleep and wake ---

TEST_F(SystemControlTest, SleepingPartsFormOneRingAndTheSingleBodyNone)
{
    SimSystemRecord* system = System(3, 0, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    system->singleBody->wakeLink = system->bodies[0];
    simSystemSleep(system, 0, 0);
    SimActor** p = system->bodies;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(p[i]->state & kSimStateAsleep) << i;
    EXPECT_EQ(p[0]->wakeLink, p[1]);
    EXPECT_EQ(p[1]->wakeLink, p[2]);
    EXPECT_EQ(p[2]->wakeLink, p[0]);
    EXPECT_TRUE(system->singleBody->state & kSimStateAsleep);
    EXPECT_EQ(system->singleBody->wakeLink, nullptr);

    simSystemWake(system, 1);
    for (SimActor* body : {p[0], p[1], p[2], system->singleBody})
        EXPECT_FALSE(body->state & kSimStateAsleep);
}

TEST_F(SystemControlTest, ALoneSleeperHasNoRing)
{
    SimSystemRecord* system = System(2, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    simActorSleep(system->bodies[1], 0, 0, 0);
    ASSERT_TRUE(system->bodies[1]->state & kSimStateAsleep);
    system->bodies[0]->wakeLink = system->bodies[1];
    simSystemSleep(system, 0, 0);
    EXPECT_TRUE(system->bodies[0]->state & kSimStateAsleep);
    EXPECT_EQ(system->bodies[0]->wakeLink, nullptr);
}

TEST_F(SystemControlTest, OnlyForceSleepsANeverSleepingPartAndTheLockHoldsItAsleep)
{
    SimSystemRecord* system = System(2, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    simActorSetFlags(system->bodies[0], kSimActorNeverSleeps, kSimActorNeverSleeps);
    simSystemSleep(system, 0, 0);
    EXPECT_FALSE(system->bodies[0]->state & kSimStateAsleep);
    EXPECT_TRUE(system->bodies[1]->state & kSimStateAsleep);
    EXPECT_EQ(system->bodies[1]->wakeLink, nullptr) << "alone in its ring";

    simSystemWake(system, 1);
    simSystemSleep(system, 1, 1);
    EXPECT_TRUE(system->bodies[0]->state & kSimStateAsleep);
    EXPECT_EQ(system->bodies[0]->wakeLink, system->bodies[1]);
    simSystemWake(system, 0);
    EXPECT_TRUE(system->bodies[0]->state & kSimStateAsleep) << "locked: wakes only when forced";
    simSystemWake(system, 1);
    EXPECT_FALSE(system->bodies[0]->state & kSimStateAsleep);
}

// --- nodes, owner, look-ups ---

TEST_F(SystemControlTest, NodeFlagsReachEveryNodeInATreeOrNot)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(2, 0, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    system->groupNodes[0] = Group();
    system->groupNodes[1] = Group();
    Link(system->bodies[0], kSimLinkFollows);
    Link(system->bodies[1], 0);
    simWorldAddSystem(&world.world, system, kCollNullNode);
    ASSERT_TRUE(InTree(system->node));
    ASSERT_FALSE(InTree(BodyNode(system->singleBody)));

    simSystemSetNodeFlags(system, 0x2000, 0x2000, 0x40000, 0x40000, 1);
    const collNodeRef nodes[] = {BodyNode(system->bodies[0]), BodyNode(system->bodies[1]),
                                 BodyNode(system->singleBody), system->groupNodes[0], system->groupNodes[1],
                                 system->node};
    for (const collNodeRef& node : nodes) {
        EXPECT_EQ(NodeFlagWord(node, 0) & 0x2000u, 0x2000u);
        EXPECT_EQ(NodeFlagWord(node, 1) & 0x40000u, 0x40000u);
    }
    simSystemSetNodeFlags(system, 0x2000, 0, 0, 0, 1);
    for (const collNodeRef& node : nodes) {
        EXPECT_EQ(NodeFlagWord(node, 0) & 0x2000u, 0u);
        EXPECT_EQ(NodeFlagWord(node, 1) & 0x40000u, 0x40000u) << "outside the masks nothing changes";
    }
    simWorldRemoveSystem(&world.world, system);
}

TEST_F(SystemControlTest, OwnerReachesTheSystemItsPartsAndItsSingleBody)
{
    SimSystemRecord* system = System(2, 0, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    int owner = 0;
    simSystemSetOwner(system, &owner);
    EXPECT_EQ(system->ownerObject, &owner);
    EXPECT_EQ(system->bodies[0]->owner, &owner);
    EXPECT_EQ(system->bodies[1]->owner, &owner);
    EXPECT_EQ(system->singleBody->owner, &owner);
}

TEST_F(SystemControlTest, LookUpsFindTheFirstMatchOrNothing)
{
    SimSystemRecord* system = System(3, 0, kSimSystemParts, false, 2);
    ASSERT_NE(system, nullptr);
    system->bodies[0]->key = 5;
    system->bodies[1]->key = 9;
    system->bodies[2]->key = 9;
    EXPECT_EQ(simSystemFindPartByKey(system, 9), system->bodies[1]);
    EXPECT_EQ(simSystemFindPartByKey(system, 5), system->bodies[0]);
    EXPECT_EQ(simSystemFindPartByKey(system, 7), nullptr);

    SimSystemController first{};
    SimSystemController second{};
    first.nameKey = 0x13816564;
    second.nameKey = 0x13816564;
    system->controllers[0] = &first;
    system->controllers[1] = &second;
    EXPECT_EQ(simSystemFindController(system, 0x13816564), &first);
    EXPECT_EQ(simSystemFindController(system, 0x1234), nullptr);
    system->controllers[0] = nullptr;
    system->controllers[1] = nullptr;
}

// --- part shapes ---

struct SystemShapeCase {
    const char* name;
    float halfLength;
    bool turned;
    int32_t kind;
};

void PrintTo(const SystemShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemPartShape : public SystemControlTest, public ::testing::WithParamInterface<SystemShapeCase> {};

TEST_P(SystemPartShape, KeepsTheMassAndTheJointsWorldAnchors)
{
    const SystemShapeCase& c = GetParam();
    SimSystemRecord* system = System(2, 1, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    SimActor* part = system->bodies[1];
    simActorSetMass(part, 3.0f, 1, 1);
    SimJointRecord* joint = Ball(system->bodies[0], part, kSimJointEnabled);
    system->joints[0] = joint;
    Vector3 before = P(0, 0, 0);
    simJointGetAnchor(joint, &before, 1, true);
    Vector3 origin = P(0, 0, 0);
    simActorGetPosition(part, &origin, kSimRefShapeOrigin);
    const uint32_t used = heap_->blocksUsed;

    ASSERT_EQ(simSystemSetPartShape(system, 1, 0.25f, c.halfLength, P(0, 1, 0), c.turned ? 1 : 0, &params_), part);
    ASSERT_NE(part->shape, nullptr);
    EXPECT_EQ(part->shape->kind, c.kind);
    EXPECT_EQ(int32_t(part->kind), c.kind);
    EXPECT_FLOAT_EQ(Mass(part), 3.0f);
    Vector3 shapeOrigin = P(0, 0, 0);
    simActorGetPosition(part, &shapeOrigin, kSimRefShapeOrigin);
    EXPECT_NEAR(shapeOrigin.x, origin.x, 1e-5f);
    EXPECT_NEAR(shapeOrigin.y, origin.y, 1e-5f);
    Vector3 after = P(0, 0, 0);
    simJointGetAnchor(joint, &after, 1, true);
    EXPECT_NEAR(after.x, before.x, 1e-5f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
    EXPECT_NEAR(after.z, before.z, 1e-5f);
    if (c.kind == kCollKindCapsuleFrame) {
        const auto* capsule = static_cast<const CollCapsuleFrame*>(part->shape->data);
        const Quaternion& q = capsule->rotation;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f) << "used as a rotation";
        if (c.turned) {
            EXPECT_NEAR(q.x, -0.70710678f, 1e-6f);
            EXPECT_NEAR(q.w, 0.70710678f, 1e-6f);
        } else {
            EXPECT_EQ(q.w, 1.0f);
        }
        EXPECT_FLOAT_EQ(capsule->radius, 0.25f);
        EXPECT_FLOAT_EQ(capsule->height, c.halfLength);
    } else {
        const auto* sphere = static_cast<const CollSphere*>(part->shape->data);
        EXPECT_FLOAT_EQ(sphere->radius, 0.25f);
        // The sphere's centre, its centre of mass, lies at the offset from the shape's origin.
        EXPECT_NEAR(part->position.x - origin.x, 0.0f, 1e-5f);
        EXPECT_NEAR(part->position.y - origin.y, 1.0f, 1e-5f);
    }
    EXPECT_GT(heap_->blocksUsed, used) << "the part owns its new shape";
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemPartShape,
                         ::testing::Values(SystemShapeCase{"SphereWithoutLength", 0.0f, false, kCollKindSphere},
                                           SystemShapeCase{"Capsule", 0.5f, false, kCollKindCapsuleFrame},
                                           SystemShapeCase{"TurnedCapsule", 0.5f, true, kCollKindCapsuleFrame}),
                         test_support::CaseNameFrom(&SystemShapeCase::name));

TEST_F(SystemControlTest, APartShapeOutsideThePartsChangesNothing)
{
    SimSystemRecord* system = System(2, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    const CollShape* shape = system->bodies[1]->shape;
    const uint32_t used = heap_->blocksUsed;
    EXPECT_EQ(simSystemSetPartShape(system, 2, 1.0f, 0.0f, P(0, 0, 0), 0, &params_), nullptr);
    EXPECT_EQ(simSystemSetPartShape(system, -1, 1.0f, 0.0f, P(0, 0, 0), 0, &params_), nullptr);
    EXPECT_EQ(system->bodies[1]->shape, shape);
    EXPECT_EQ(heap_->blocksUsed, used);
}

// --- joints, attachment, solver ---

TEST_F(SystemControlTest, JointFrictionAndParamsReachEveryJoint)
{
    SimSystemRecord* system = System(3, 2, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    system->joints[0] = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled);
    system->joints[1] = Ball(system->bodies[1], system->bodies[2], kSimJointEnabled);
    simSystemSetJointFriction(system, 0.5f);
    for (int i = 0; i < 2; ++i) {
        const SimJointRecord* joint = simSystemJoint(system, i);
        EXPECT_FLOAT_EQ(joint->angularFriction, 0.5f);
        EXPECT_FLOAT_EQ(joint->linearFriction, 0.0f);
        EXPECT_FALSE(joint->flags & kSimJointNoFriction);
    }
    simSystemSetJointFriction(system, 0.0f);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(simSystemJoint(system, i)->flags & kSimJointNoFriction);

    const float damping = simSystemJoint(system, 1)->dampingFactor;
    simSystemSetJointParams(system, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(simSystemJoint(system, i)->stiffnessFactor, 2.0f);
        EXPECT_FLOAT_EQ(simSystemJoint(system, i)->dampingFactor, damping) << "a zero keeps the value";
    }
}

TEST_F(SystemControlTest, AttachingStoresTheFramesOrTheirDefaults)
{
    SimSystemRecord* system = System(1, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    SimActor* carrier = Part(P(0, 5, 0));
    const Vector3 offset = P(1, 2, 3);
    const Quaternion turn = test_support::kQuarterTurnY;
    simSystemAttachBody(system, carrier, &offset, &turn);
    EXPECT_EQ(system->attachedBody, carrier);
    EXPECT_EQ(system->attachmentOffset.y, 2.0f);
    EXPECT_EQ(system->attachmentOrientation.y, turn.y);

    simSystemAttachBody(system, carrier, nullptr, nullptr);
    EXPECT_EQ(system->attachmentOffset.x, 0.0f);
    EXPECT_EQ(system->attachmentOffset.y, 0.0f);
    EXPECT_EQ(system->attachmentOffset.w, 1.0f);
    EXPECT_EQ(system->attachmentOrientation.y, 0.0f);
    EXPECT_EQ(system->attachmentOrientation.w, 1.0f);

    simSystemAttachBody(system, carrier, &offset, &turn);
    simSystemAttachBody(system, nullptr, nullptr, nullptr);
    EXPECT_EQ(system->attachedBody, nullptr);
    simDestroyActor(carrier);
}

TEST_F(SystemControlTest, ANewJointSolverReplacesTheOldAndSolvesEveryJoint)
{
    SimSystemRecord* system = System(3, 2, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    system->joints[0] = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled);
    system->joints[1] = Ball(system->bodies[1], system->bodies[2], kSimJointEnabled);
    const uint32_t used = heap_->blocksUsed;
    simSystemCreateJointSolver(system, 0, &params_);
    ASSERT_NE(system->jointSolver, nullptr);
    EXPECT_EQ(system->jointSolver->jointCount, 2);
    const uint32_t withOne = heap_->blocksUsed;
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(simSystemJoint(system, i)->flags & kSimJointGrouped);
    simSystemCreateJointSolver(system, 0, &params_);
    ASSERT_NE(system->jointSolver, nullptr);
    EXPECT_EQ(system->jointSolver->jointCount, 2);
    EXPECT_EQ(heap_->blocksUsed, withOne) << "the old solver is gone";
    simDestroyJointSolver(system->jointSolver);
    system->jointSolver = nullptr;
    EXPECT_EQ(heap_->blocksUsed, used);
}

TEST_F(SystemControlTest, TheLinkParentIsTheParentOfTheFirstNodeInATree)
{
    SimSystemRecord* system = System(2, 0, kSimSystemParts, true);
    ASSERT_NE(system, nullptr);
    collNodeRef out = {0, nullptr};
    simSystemGetLinkParent(&out, system);
    EXPECT_EQ(out.handle, kCollNoNode) << "no node in a tree";

    test_support::SimTestWorld world;
    const collNodeRef parent = Group();
    collGetNodeCalls().treeInsert(world.Tree(), parent, kCollNullNode, 1);
    simWorldAddSystem(&world.world, system, parent);
    simSystemGetLinkParent(&out, system);
    EXPECT_TRUE(Same(out, parent));
    simWorldRemoveSystem(&world.world, system);

    system->flags = kSimSystemSingleBody;
    simWorldAddSystem(&world.world, system, parent);
    ASSERT_FALSE(InTree(system->node));
    simSystemGetLinkParent(&out, system);
    EXPECT_TRUE(Same(out, parent)) << "the single body's node stands in";
    simWorldRemoveSystem(&world.world, system);
    collNodeRef release = parent;
    collGetNodeCalls().release(&release, "group", 0);
}

// --- grouping by mode in a world ---

TEST_F(SystemControlTest, AModeChangeFilesEachPartUnderTheGroupOfItsNewState)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(2, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    system->groupNodes[0] = Group();
    system->groupNodes[1] = Group();
    Link(system->bodies[0], kSimLinkFollows);
    Link(system->bodies[1], kSimLinkFollows);
    system->mode = kSimSystemModeAnimated;
    simWorldAddSystem(&world.world, system, kCollNullNode);
    ASSERT_TRUE(Same(ParentOf(BodyNode(system->bodies[0])), system->groupNodes[1]));
    ASSERT_FALSE(InTree(system->groupNodes[0]));

    ASSERT_EQ(simSystemSetMode(system, 6, nullptr, 0, 0), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Same(ParentOf(BodyNode(system->bodies[i])), system->groupNodes[0])) << i;
    EXPECT_TRUE(InTree(system->groupNodes[0]));
    EXPECT_TRUE(Same(ParentOf(system->groupNodes[0]), system->node));
    EXPECT_FALSE(InTree(system->groupNodes[1])) << "an empty group leaves the tree";

    ASSERT_EQ(simSystemSetMode(system, 0, system->bodies[1], 0, 0), 1);
    EXPECT_TRUE(Same(ParentOf(BodyNode(system->bodies[1])), system->groupNodes[1]));
    EXPECT_TRUE(Same(ParentOf(BodyNode(system->bodies[0])), system->groupNodes[0]));
    EXPECT_TRUE(InTree(system->groupNodes[0]));
    EXPECT_TRUE(InTree(system->groupNodes[1]));
    simWorldRemoveSystem(&world.world, system);
}

TEST_F(SystemControlTest, AModeChangeLinksOrUnlinksTheJointsTheWorldSolves)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(2, 1, kSimSystemParts | kSimSystemConditioned);
    ASSERT_NE(system, nullptr);
    system->mode = 2;
    SimJointRecord* joint = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled);
    system->joints[0] = joint;
    simWorldAddSystem(&world.world, system, kCollNullNode);
    ASSERT_EQ(joint->world, &world.world);

    ASSERT_EQ(simSystemSetMode(system, 6, nullptr, 0, 0), 1);
    EXPECT_EQ(joint->world, nullptr) << "a conditioned ragdoll solves its joints itself";
    ASSERT_EQ(simSystemSetMode(system, 3, nullptr, 0, 0), 1);
    EXPECT_EQ(joint->world, &world.world);
    ASSERT_EQ(simSystemSetMode(system, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(joint->world, nullptr) << "mode 0 leaves the joint none of 0x1, 0x100, 0x100000";
    simWorldRemoveSystem(&world.world, system);
}

// An articulated system's joints are joint records like any system's: the control calls reach
// them, and the set-up's conditioning makes the system solve them in the driven modes.
TEST_F(SystemControlTest, AnArticulatedSystemsJointsTakeTheControlCalls)
{
    SimSystemRecord* system =
        simAllocSystem(nullptr, kSimSystemArticulated, simSystemRecordSize(kSimSystemArticulated, sizeof(void*)), 0, 2,
                       1, 0, kSimSystemParts, &params_);
    ASSERT_NE(system, nullptr);
    systems_.push_back(system);
    system->bodies[0] = Part(P(0, 0, 0));
    system->bodies[1] = Part(P(1, 0, 0));
    SimJointRecord* joint = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled);
    ASSERT_NE(joint, nullptr);
    system->joints[0] = joint;
    system->mode = 2;

    simArticulatedSystemSetup(system);
    EXPECT_NE(system->flags & kSimSystemConditioned, 0u);
    EXPECT_EQ(joint->flags & (kSimJointSystemSolved | kSimJointGrouped), kSimJointSystemSolved | kSimJointGrouped)
        << "solved by the system's own solver, out of the world's passes";
    EXPECT_EQ(joint->angularFriction, 45.0f);
    ASSERT_NE(system->jointSolver, nullptr);

    simSystemSetFlags(system, kSimSystemJointFlag200, kSimSystemJointFlag200);
    EXPECT_NE(joint->flags & kSimJointAnimatedPosition, 0u);
    simSystemSetJointFriction(system, 0.0f);
    EXPECT_EQ(joint->angularFriction, 0.0f);
    EXPECT_EQ(simSystemSetMode(system, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(joint->flags & kSimJointSystemSolved, 0u) << "mode 0 leaves the joints to the world";
    EXPECT_EQ(joint->bodyB, system->bodies[1]);
}

} // namespace

