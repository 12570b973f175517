#include "engine/physics/dynamics/sim_system.h"

#include "engine/animation/actor.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/matrix.h"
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

// --- record sizes ---

struct SystemSizeCase {
    const char* name;
    int32_t kind;
    size_t atFour;
    size_t pointerFields;
};

void PrintTo(const SystemSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemSize : public ::testing::TestWithParam<SystemSizeCase> {};

TEST_P(SimSystemSize, IsOneFunctionOfPointerWidth)
{
    const SystemSizeCase& c = GetParam();
    EXPECT_EQ(simSystemRecordSize(c.kind, 4), c.atFour);
    EXPECT_EQ(simSystemRecordSize(c.kind, 8), c.atFour + 4 * c.pointerFields);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimSystemSize,
                         ::testing::Values(SystemSizeCase{"Ragdoll", 1, 564, 22}, SystemSizeCase{"Articulated", 2, 580, 22},
                                           SystemSizeCase{"Cloth", 3, 1132, 29}, SystemSizeCase{"DragRagdoll", 4, 644, 22},
                                           SystemSizeCase{"Particles", 5, 708, 32}, SystemSizeCase{"Buoyancy", 6, 644, 24},
                                           SystemSizeCase{"SpringMesh", 7, 1096, 26}),
                         test_support::CaseNameFrom(&SystemSizeCase::name));

TEST(SimSystemSizes, KindsOutsideOneToSevenHaveNoSize)
{
    EXPECT_EQ(simSystemRecordSize(0, 4), 0u);
    EXPECT_EQ(simSystemRecordSize(8, 8), 0u);
    EXPECT_EQ(simSystemRecordSize(1, 2), 0u);
}

// --- the fixture ---

class SimSystemTest : public test_support::SystemRecordTest {
protected:
    // A system in the counted heap; destroyed when the test ends unless the test does it.
    SimSystemRecord* System(int32_t kind, int32_t parts, int32_t joints, uint32_t flags, int32_t controllers = 0,
                            size_t extra = 0)
    {
        return Alloc(kind, parts, joints, flags, controllers, extra);
    }
};

// --- allocation and destruction ---

TEST_F(SimSystemTest, AllocationGivesTheDefaultsAndNoArraysForNoEntries)
{
    SimSystemRecord* system = System(kSimSystemRagdoll, 0, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(Used(), 1u);  // the record alone
    EXPECT_EQ(system->bodies, nullptr);
    EXPECT_EQ(system->joints, nullptr);
    EXPECT_EQ(system->controllers, nullptr);
    EXPECT_EQ(system->kind, kSimSystemRagdoll);
    EXPECT_EQ(system->flags, kSimSystemParts);
    EXPECT_EQ(system->mode, 6);
    EXPECT_EQ(system->massScale, 1.0f);
    EXPECT_EQ(system->scale, 1.0f);
    EXPECT_EQ(system->driveStrength, 1.0f);
    EXPECT_FALSE(collNodeExists(system->groupNodes[0]));
    EXPECT_FALSE(collNodeExists(system->groupNodes[1]));
    for (const Vector3& v : {system->headVectors[0], system->headVectors[1], system->actorFrameOffset,
                             system->partFrameOffset, system->groupUserDataA[0], system->groupUserDataB[1]}) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.w, 1.0f);
    }
    EXPECT_EQ(system->world, nullptr);
    EXPECT_EQ(system->jointSolver, nullptr);
    EXPECT_EQ(system->meshContacts.valid, 0);
    EXPECT_EQ(system->meshContacts.mesh, nullptr);
    // Its own collision node: kind flags 0x1041, the record as owner, value 8 under mask 8.
    ASSERT_TRUE(collNodeExists(system->node));
    EXPECT_EQ(system->node.block->kindFlags[Slot(system->node)] & 0x1041u, 0x1041u);
    EXPECT_EQ(system->node.block->owner[Slot(system->node)], system);
    EXPECT_EQ(system->node.block->stateFlags[Slot(system->node)][0] & 8u, 8u);

    simDestroySystem(system);
    Forget(system);
    EXPECT_EQ(Used(), 0u);
}

TEST_F(SimSystemTest, NewSystemsTakeTheProcessWideInitialMode)
{
    EXPECT_EQ(simGetDefaultSystemMode(), 6);
    const int32_t previous = simSetDefaultSystemMode(2);
    SimSystemRecord* system = System(kSimSystemRagdoll, 0, 0, kSimSystemParts);
    simSetDefaultSystemMode(previous);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->mode, 2);
    EXPECT_EQ(simGetDefaultSystemMode(), 6);
}

TEST_F(SimSystemTest, PartsJointsAndControllersShareOneBlockInThatOrder)
{
    SimSystemRecord* system = System(kSimSystemRagdoll, 2, 3, kSimSystemParts, 1, 40);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(Used(), 3u);  // record, arrays, extra block
    EXPECT_EQ(static_cast<void*>(system->joints), static_cast<void*>(system->bodies + 2));
    EXPECT_EQ(static_cast<void*>(system->controllers), static_cast<void*>(system->bodies + 5));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(system->bodies[i], nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system->joints[i], nullptr);
    EXPECT_EQ(system->controllers[0], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(system->extraBlock) % 16, 0u);
    EXPECT_EQ(system->bodyCount, 2);
    EXPECT_EQ(system->jointCount, 3);
    EXPECT_EQ(system->controllerCount, 1);
}

TEST_F(SimSystemTest, DestroyingInCallerStorageMarksItAndFreesWhatItHeld)
{
    SimSystemRecord storage;
    SimSystemRecord* system = simAllocSystem(&storage, kSimSystemDragRagdoll, simSystemRecordSize(4, sizeof(void*)),
                                             64, 1, 1, 1, kSimSystemParts | kSimSystemNoSelfCollision, &params_);
    ASSERT_EQ(system, &storage);
    EXPECT_EQ(storage.flags, kSimSystemCallerStorage | kSimSystemParts | kSimSystemNoSelfCollision);
    EXPECT_EQ(Used(), 2u);
    simDestroySystem(&storage);
    EXPECT_EQ(storage.flags,
              kSimSystemCallerStorage | kSimSystemDestroyed | kSimSystemParts | kSimSystemNoSelfCollision);
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(storage.bodies, nullptr);
    EXPECT_EQ(storage.extraBlock, nullptr);
    EXPECT_FALSE(collNodeExists(storage.node));
    // The storage may be used again.
    ASSERT_EQ(simAllocSystem(&storage, kSimSystemRagdoll, 0, 0, 0, 0, 0, kSimSystemParts, &params_), &storage);
    EXPECT_EQ(storage.flags, kSimSystemCallerStorage | kSimSystemParts);
    simDestroySystem(&storage);
    EXPECT_EQ(Used(), 0u);
}

struct DestroySeen {
    int calls = 0;
    bool partsThere = false;
    bool jointThere = false;
    bool inWorld = false;
};
DestroySeen g_destroySeen;

void SeeDestroy(SimSystemRecord* system)
{
    ++g_destroySeen.calls;
    g_destroySeen.partsThere = system->bodies[0] && system->bodies[1] && system->bodies[0]->shape;
    g_destroySeen.jointThere = system->joints[0] && !(simSystemJoint(system, 0)->flags & kSimJointDestroyed);
    g_destroySeen.inWorld = system->world != nullptr;
}

TEST_F(SimSystemTest, DestructionUnlinksCallsBackThenReleasesEverythingItOwns)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(kSimSystemRagdoll, 2, 1, kSimSystemParts, 2, 32);
    ASSERT_NE(system, nullptr);
    system->bodies[0] = Part(P(0, 0, 0));
    system->bodies[1] = Part(P(1, 0, 0));
    Link(system->bodies[0], kSimLinkFollows);
    system->joints[0] = Ball(system->bodies[0], system->bodies[1], kSimJointEnabled);
    ASSERT_NE(system->joints[0], nullptr);
    system->singleBody = Part(P(0, 2, 0));
    system->jointSolver = simCreateJointSolver(nullptr, system->joints, 1, kSimSolverBanded, 0, &params_);
    ASSERT_NE(system->jointSolver, nullptr);
    for (int i = 0; i < 2; ++i) {
        auto* controller = static_cast<SimSystemController*>(
            bkAlloc(sizeof(SimSystemController), &params_, kAllocKindRaw, 16, __FILE__, __LINE__));
        ASSERT_NE(controller, nullptr);
        *controller = SimSystemController{};
        controller->type = kSimControllerGearbox;
        controller->flags = i == 0 ? kSimControllerOwnsCurves : 0u;
        if (i == 0) {
            auto* curve = static_cast<SimCurve*>(bkAlloc(sizeof(SimCurve), &params_, kAllocKindRaw, 16, __FILE__,
                                                         __LINE__));
            ASSERT_NE(curve, nullptr);
            *curve = SimCurve{};
            controller->params.gearbox.torqueCurve = curve;
        }
        system->controllers[i] = controller;
    }
    simWorldAddSystem(&world.world, system, kCollNullNode);
    ASSERT_EQ(world.world.systemCount, 1);
    ASSERT_GT(Used(), 3u);

    g_destroySeen = DestroySeen{};
    system->destroyCallback = SeeDestroy;
    simDestroySystem(system);
    Forget(system);
    EXPECT_EQ(g_destroySeen.calls, 1);
    EXPECT_TRUE(g_destroySeen.partsThere);
    EXPECT_TRUE(g_destroySeen.jointThere);
    EXPECT_FALSE(g_destroySeen.inWorld);  // unlinked before the callback
    EXPECT_EQ(world.world.systemCount, 0);
    EXPECT_EQ(world.world.systemRing->next, world.world.systemRing);
    EXPECT_EQ(world.world.jointRing->next, world.world.jointRing);
    EXPECT_TRUE(world.Actors().empty());
    // Parts, single body, joint, solver, controllers with their curve, extra block, arrays and record.
    EXPECT_EQ(Used(), 0u);
}

struct FailureCase {
    const char* name;
    bool callerStorage;
    int32_t parts;
    size_t extra;
    bool fullHeap;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemAllocFailure : public SimSystemTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SimSystemAllocFailure, ReturnsNullWithAMessageAndHoldsNothing)
{
    const FailureCase& c = GetParam();
    test_support::ScopedHeap small{64 << 10};
    test_support::FullHeap full;
    AllocParams params = c.fullHeap ? full.Params() : params_;
    if (!c.fullHeap)
        params.heap = small.get();
    const uint32_t before = small->blocksUsed;
    SimSystemRecord storage;
    test_support::MessageCapture messages;
    SimSystemRecord* system = simAllocSystem(c.callerStorage ? &storage : nullptr, kSimSystemRagdoll,
                                             simSystemRecordSize(1, sizeof(void*)), c.extra, c.parts, 1, 0,
                                             kSimSystemParts, &params);
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(messages.CountStartingWith("simAllocSystem: "), 1);
    EXPECT_EQ(small->blocksUsed, before);
    if (c.callerStorage) {
        EXPECT_TRUE(storage.flags & kSimSystemDestroyed);
        EXPECT_EQ(storage.bodies, nullptr);
        EXPECT_FALSE(collNodeExists(storage.node));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimSystemAllocFailure,
                         ::testing::Values(FailureCase{"NoRoomForTheRecord", false, 1, 0, true},
                                           FailureCase{"NoRoomForTheArrays", false, 1 << 20, 0, false},
                                           FailureCase{"NoRoomForTheExtraBlock", false, 1, 1 << 20, false},
                                           FailureCase{"CallerStorageNoRoomForTheArrays", true, 1 << 20, 0, false},
                                           FailureCase{"CallerStorageNoRoomForTheExtraBlock", true, 1, 1 << 20,
                                                       false}),
                         test_support::CaseNameFrom(&FailureCase::name));

// --- linking ---

struct GroupCase {
    const char* name;
    bool grouped;
    uint32_t links[3];
    int parents[3];  // 0 system node, 1 group A, 2 group B
    bool aInTree;
    bool bInTree;
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemGroups : public SimSystemTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(SimSystemGroups, PartsGoUnderTheGroupTheirLinkNames)
{
    const GroupCase& c = GetParam();
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(kSimSystemRagdoll, 3, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 3; ++i) {
        system->bodies[i] = Part(P(float(i), 0, 0));
        Link(system->bodies[i], c.links[i]);
    }
    if (c.grouped) {
        system->groupNodes[0] = Group();
        system->groupNodes[1] = Group();
    }
    // Kind flag 0x4000 on the system's node goes when the node joins the tree.
    collGetNodeCalls().setKindFlags(system->node, kSimSystemNodeKindInTree, kSimSystemNodeKindInTree);
    ASSERT_NE(system->node.block->kindFlags[Slot(system->node)] & kSimSystemNodeKindInTree, 0u);
    simWorldAddSystem(&world.world, system, kCollNullNode);
    EXPECT_EQ(system->world, &world.world);
    EXPECT_TRUE(InTree(system->node));
    EXPECT_EQ(system->node.block->kindFlags[Slot(system->node)] & kSimSystemNodeKindInTree, 0u);
    const collNodeRef parents[3] = {system->node, system->groupNodes[0], system->groupNodes[1]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Same(ParentOf(BodyNode(system->bodies[i])), parents[c.parents[i]])) << i;
        EXPECT_EQ(system->bodies[i]->world, &world.world);
    }
    if (c.grouped) {
        EXPECT_EQ(InTree(system->groupNodes[0]), c.aInTree);
        EXPECT_EQ(InTree(system->groupNodes[1]), c.bInTree);
    }
    // The first part stands for the system.
    EXPECT_EQ(system->referenceBody, system->bodies[0]);
    EXPECT_TRUE(system->bodies[0]->flags & kSimActorSystemReference);
    EXPECT_TRUE(system->bodies[0]->animLink->flags & kSimLinkReference);
    EXPECT_FALSE(system->bodies[1]->flags & kSimActorSystemReference);

    simWorldRemoveSystem(&world.world, system);
    EXPECT_EQ(system->world, nullptr);
    EXPECT_FALSE(InTree(system->node));
    EXPECT_FALSE(InTree(system->groupNodes[0]));
    EXPECT_FALSE(InTree(system->groupNodes[1]));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system->bodies[i]->world, nullptr);
    EXPECT_EQ(world.world.systemCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimSystemGroups,
    ::testing::Values(GroupCase{"FollowersUnderBOthersUnderA", true, {0x2, 0x12, 0x0}, {2, 1, 1}, true, true},
                      GroupCase{"AllFollowingLeaveGroupAOut", true, {0x2, 0x2, 0x22}, {2, 2, 2}, false, true},
                      GroupCase{"NoneFollowingLeaveGroupBOut", true, {0x0, 0x10, 0x12}, {1, 1, 1}, true, false},
                      GroupCase{"UngroupedUnderTheSystemNode", false, {0x2, 0x12, 0x0}, {0, 0, 0}, false, false}),
    test_support::CaseNameFrom(&GroupCase::name));

struct JointRingCase {
    const char* name;
    int32_t mode;
    uint32_t systemFlags;
    uint32_t jointFlags;
    bool inRing;
};

void PrintTo(const JointRingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemJointRing : public SimSystemTest, public ::testing::WithParamInterface<JointRingCase> {};

TEST_P(SimSystemJointRing, ModeAndFlagsDecideWhichJointsTheWorldSolves)
{
    const JointRingCase& c = GetParam();
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(kSimSystemRagdoll, 2, 1, kSimSystemParts | c.systemFlags);
    ASSERT_NE(system, nullptr);
    system->mode = c.mode;
    system->bodies[0] = Part(P(0, 0, 0));
    system->bodies[1] = Part(P(1, 0, 0));
    SimJointRecord* joint = Ball(system->bodies[0], system->bodies[1], c.jointFlags);
    ASSERT_NE(joint, nullptr);
    system->joints[0] = joint;
    simWorldAddSystem(&world.world, system, kCollNullNode);
    EXPECT_EQ(joint->world == &world.world, c.inRing);
    EXPECT_EQ(world.world.jointRing->next != world.world.jointRing, c.inRing);
    simWorldRemoveSystem(&world.world, system);
    EXPECT_EQ(joint->world, nullptr);
    EXPECT_EQ(world.world.jointRing->next, world.world.jointRing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimSystemJointRing,
    ::testing::Values(JointRingCase{"EnabledJoins", 2, 0, kSimJointEnabled, true},
                      JointRingCase{"PreparedWhileDisabledJoins", 2, 0, kSimJointPreparedWhileDisabled, true},
                      JointRingCase{"AnimationDrivenJoins", 2, 0, kSimJointAnimationDriven, true},
                      JointRingCase{"DisabledStaysOut", 2, 0, 0, false},
                      JointRingCase{"RagdollSolvedBySystemStaysOut", 6, kSimSystemConditioned, kSimJointEnabled,
                                    false},
                      JointRingCase{"RagdollKeepingJointsJoins", 6, kSimSystemConditioned | kSimSystemKeepJointsInRing,
                                    kSimJointEnabled, true},
                      JointRingCase{"DrivenModeSolvedBySystemJoins", 2, kSimSystemConditioned, kSimJointEnabled, true},
                      JointRingCase{"RagdollWithoutSystemSolveJoins", 6, 0, kSimJointEnabled, true}),
    test_support::CaseNameFrom(&JointRingCase::name));

TEST_F(SimSystemTest, UnlinkingAlsoRemovesWorldJointsToItsParts)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(kSimSystemRagdoll, 2, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    system->bodies[0] = Part(P(0, 0, 0));
    system->bodies[1] = Part(P(1, 0, 0));
    SimActor* outside = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(3, 0, 0));
    world.Add(outside);
    simWorldAddSystem(&world.world, system, kCollNullNode);
    SimJointRecord* tie = Ball(outside, system->bodies[1], kSimJointEnabled);
    SimJointRecord* other = Ball(outside, nullptr, kSimJointEnabled);
    simWorldAddJoint(&world.world, tie, 0);
    simWorldAddJoint(&world.world, other, 0);
    ASSERT_EQ(tie->world, &world.world);

    simWorldRemoveSystem(&world.world, system);
    EXPECT_EQ(tie->world, nullptr);
    EXPECT_EQ(other->world, &world.world);  // touches none of the parts
    EXPECT_EQ(world.Actors(), std::vector<SimActor*>{outside});
    simDestroyJoint(tie);
    simDestroyJoint(other);
}

TEST_F(SimSystemTest, SingleBodyFormStandsForTheSystem)
{
    test_support::SimTestWorld world;
    SimSystemRecord* system = System(kSimSystemRagdoll, 1, 0, kSimSystemSingleBody);
    ASSERT_NE(system, nullptr);
    system->mode = 1;
    system->bodies[0] = Part(P(0, 0, 0));
    Link(system->bodies[0], kSimLinkReference | kSimLinkFollows);
    SimActor* single = Part(P(0, 1, 0));
    Link(single, 0);
    system->singleBody = single;
    collGetNodeCalls().setKindFlags(BodyNode(single), 0x4100, 0x4100);

    simWorldAddSystem(&world.world, system, kCollNullNode);
    EXPECT_EQ(system->referenceBody, single);
    EXPECT_EQ(single->world, &world.world);
    EXPECT_EQ(system->bodies[0]->world, nullptr);  // the parts stay out
    EXPECT_FALSE(InTree(system->node));
    EXPECT_TRUE(single->flags & kSimActorSystemReference);
    EXPECT_EQ(single->animLink->flags & (kSimLinkReference | kSimLinkSingleInMode1),
              kSimLinkReference | kSimLinkSingleInMode1);
    EXPECT_FALSE(system->bodies[0]->animLink->flags & kSimLinkReference);
    EXPECT_EQ(BodyNode(single).block->kindFlags[Slot(BodyNode(single))] & 0x4100u, 0u);
    EXPECT_EQ(system->headVectors[0].x, single->boundsMin.x);
    EXPECT_EQ(system->headVectors[1].y, single->boundsMax.y);
    EXPECT_EQ(world.world.systemRing->next, &system->ring);

    simWorldRemoveSystem(&world.world, system);
    EXPECT_EQ(single->world, nullptr);
    EXPECT_EQ(world.world.systemCount, 0);
}

TEST_F(SimSystemTest, NewSystemsGoToTheFrontOfTheRing)
{
    test_support::SimTestWorld world;
    SimSystemRecord* first = System(kSimSystemRagdoll, 0, 0, kSimSystemParts);
    SimSystemRecord* second = System(kSimSystemRagdoll, 0, 0, kSimSystemParts);
    simWorldAddSystem(&world.world, first, kCollNullNode);
    simWorldAddSystem(&world.world, second, kCollNullNode);
    EXPECT_EQ(world.world.systemCount, 2);
    EXPECT_EQ(simSystemFromRing(world.world.systemRing->next), second);
    EXPECT_EQ(simSystemFromRing(world.world.systemRing->next->next), first);
    EXPECT_EQ(world.world.systemRing->prev, &first->ring);
    simWorldRemoveSystem(&world.world, second);
    simWorldRemoveSystem(&world.world, first);
    EXPECT_EQ(world.world.systemRing->next, world.world.systemRing);
}

// --- moving ---

int RejectMove(SimSystemRecord*, const Vector3&)
{
    return 0;
}

int RejectTurn(SimSystemRecord*, const Quaternion&)
{
    return 0;
}

class SimSystemPlace : public SimSystemTest {
protected:
    // Two parts, one following the animation, and a joint from the world to the second.
    SimSystemRecord* Pair(int32_t mode)
    {
        SimSystemRecord* system = System(kSimSystemRagdoll, 2, 1, kSimSystemParts);
        system->mode = mode;
        system->bodies[0] = Part(P(0, 0, 0));
        system->bodies[1] = Part(P(2, 0, 0));
        Link(system->bodies[0], kSimLinkFollows);
        Link(system->bodies[1], kSimLinkFollows | kSimLinkDrivesActor);
        system->joints[0] = Ball(nullptr, system->bodies[1], 0, P(2, 1, 0), P(0, 1, 0));
        return system;
    }
    static float AnchorX(const SimSystemRecord* system) { return simSystemJoint(system, 0)->anchorA.x; }
};

TEST_F(SimSystemPlace, ARejectedMoveOrTurnChangesNothing)
{
    SimSystemRecord* system = Pair(2);
    system->setPointCallback = RejectMove;
    system->setOrientationCallback = RejectTurn;
    EXPECT_EQ(simSystemSetPosition(system, P(5, 5, 5), 1, 0), 0);
    EXPECT_EQ(simSystemSetOrientation(system, test_support::kQuarterTurnY, 0, 0), 0);
    EXPECT_EQ(system->bodies[0]->position.x, 0.0f);
    EXPECT_EQ(system->bodies[1]->position.x, 2.0f);
    EXPECT_EQ(system->bodies[1]->orientation.w, 1.0f);
    EXPECT_EQ(AnchorX(system), 2.0f);
}

struct MoveCase {
    const char* name;
    int32_t mode;
    int animatedOnly;
    float firstX, secondX;  // after a move by (1, 0, 0)
    float anchorX;
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemMove : public SimSystemPlace, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(SimSystemMove, MovesTheQualifyingPartsAndTheWorldAnchors)
{
    const MoveCase& c = GetParam();
    SimSystemRecord* system = Pair(c.mode);
    EXPECT_EQ(simSystemSetPosition(system, P(1, 0, 0), 0, c.animatedOnly), 1);
    EXPECT_FLOAT_EQ(system->bodies[0]->position.x, c.firstX);
    EXPECT_FLOAT_EQ(system->bodies[1]->position.x, c.secondX);
    EXPECT_FLOAT_EQ(AnchorX(system), c.anchorX);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimSystemMove,
                         ::testing::Values(MoveCase{"Everything", 2, 0, 1.0f, 3.0f, 3.0f},
                                           MoveCase{"AnimatedOnlyLeavesDriversAndAnchors", 2, 1, 1.0f, 2.0f, 2.0f},
                                           MoveCase{"RagdollIgnoresAnimatedOnly", 6, 1, 1.0f, 3.0f, 3.0f}),
                         test_support::CaseNameFrom(&MoveCase::name));

TEST_F(SimSystemPlace, AnimatedModeReportsTheActorsPosition)
{
    SimSystemRecord* system = Pair(0);
    Actor actor{};
    actor.position = P(7, 8, 9);
    actor.orientation = test_support::kQuatIdentity;
    system->actor = &actor;
    Vector3 at = P(0, 0, 0);
    simSystemGetPosition(system, &at, kSimRefShapeOrigin);
    EXPECT_EQ(at.x, 7.0f);
    EXPECT_EQ(at.z, 9.0f);
    // In other modes: the first part less the two offsets.
    system->mode = 2;
    system->partFrameOffset = P(0, 1, 0);
    system->actorFrameOffset = P(0, 0, 2);
    simSystemGetPosition(system, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, 0.0f);
    EXPECT_FLOAT_EQ(at.y, -1.0f);
    EXPECT_FLOAT_EQ(at.z, -2.0f);
    system->actor = nullptr;
}

TEST_F(SimSystemPlace, TurningCarriesPartsAboutThePositionAndTurnsThemAlike)
{
    SimSystemRecord* system = Pair(2);
    const Quaternion q = test_support::kQuarterTurnY;
    EXPECT_EQ(simSystemSetOrientation(system, q, 0, kSimRefShapeOrigin), 1);
    // The first part is the pivot; the second's offset (2, 0, 0) turns as its own x axis does.
    EXPECT_NEAR(system->bodies[0]->position.x, 0.0f, 1e-6f);
    Vector3 axis = P(2, 0, 0);
    bMatrixRotateVector(&axis, system->bodies[1]->rotation, P(2, 0, 0));
    EXPECT_NEAR(system->bodies[1]->position.x, axis.x, 1e-5f);
    EXPECT_NEAR(system->bodies[1]->position.z, axis.z, 1e-5f);
    EXPECT_NEAR(std::fabs(system->bodies[1]->position.z), 2.0f, 1e-5f);
    for (const SimActor* part : {system->bodies[0], system->bodies[1]}) {
        EXPECT_NEAR(part->orientation.y, q.y, 1e-6f);
        EXPECT_NEAR(part->orientation.w, q.w, 1e-6f);
    }
    Quaternion now = test_support::kQuatIdentity;
    simSystemGetOrientation(system, &now);
    EXPECT_NEAR(now.y, q.y, 1e-6f);
}

struct WakeCase {
    const char* name;
    float angle;
    bool wakes;
};

void PrintTo(const WakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemSingleWake : public SimSystemPlace, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(SimSystemSingleWake, SingleBodyWakesWhenTurned)
{
    const WakeCase& c = GetParam();
    SimSystemRecord* system = System(kSimSystemRagdoll, 0, 0, kSimSystemSingleBody);
    system->singleBody = Part(P(0, 0, 0));
    simActorSleep(system->singleBody, 0, 0, 1);
    ASSERT_TRUE(system->singleBody->state & kSimStateAsleep);
    const Quaternion q = {0.0f, std::sin(c.angle / 2.0f), 0.0f, std::cos(c.angle / 2.0f)};
    EXPECT_EQ(simSystemSetOrientation(system, q, 0, kSimRefShapeOrigin), 1);
    EXPECT_EQ((system->singleBody->state & kSimStateAsleep) == 0, c.wakes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimSystemSingleWake,
                         ::testing::Values(WakeCase{"QuarterTurnWakes", 1.5707964f, true},
                                           WakeCase{"HundredthOfARadianWakes", 0.01f, true}),
                         test_support::CaseNameFrom(&WakeCase::name));

// --- scaling ---

TEST_F(SimSystemTest, ScalingAboutThePositionScalesPartsJointsControllersAndOffsets)
{
    SimSystemRecord* system = System(kSimSystemRagdoll, 2, 1, kSimSystemParts, 2);
    system->bodies[0] = Part(P(1, 0, 0));
    system->bodies[1] = Part(P(3, 0, 0));
    SimJointRecord* joint = Ball(system->bodies[0], system->bodies[1], 0, P(1, 0, 0), P(-1, 0, 0));
    system->joints[0] = joint;
    system->partFrameOffset = P(0, 1, 0);
    system->actorFrameOffset = P(0, 0, 3);
    SimCurve curve{};
    curve.scale = 1.5f;
    SimSystemController torque{};
    torque.type = kSimControllerTorque;
    torque.params.values[4] = 10.0f;
    SimSystemController gearbox{};
    gearbox.type = kSimControllerGearbox;
    gearbox.params.gearbox.torqueCurve = &curve;
    system->controllers[0] = &torque;
    system->controllers[1] = &gearbox;
    system->jointSolver = simCreateJointSolver(nullptr, system->joints, 1, 0, 0, &params_);
    ASSERT_NE(system->jointSolver, nullptr);
    const float radius = system->bodies[1]->shape->radius;

    simSystemSetScale(system, 2.0f);
    EXPECT_EQ(system->scale, 2.0f);
    EXPECT_TRUE(system->flags & kSimSystemScaled);
    // About the first part's position (1, 0, 0).
    EXPECT_FLOAT_EQ(system->bodies[0]->position.x, 1.0f);
    EXPECT_FLOAT_EQ(system->bodies[1]->position.x, 5.0f);
    EXPECT_FLOAT_EQ(system->bodies[1]->shape->radius, 2.0f * radius);
    EXPECT_FLOAT_EQ(joint->anchorA.x, 2.0f);
    EXPECT_FLOAT_EQ(joint->worldOffsetA.x, 2.0f);  // the solver rebuilt its world vectors
    EXPECT_FLOAT_EQ(torque.params.values[4], 40.0f);
    EXPECT_FLOAT_EQ(curve.scale, 6.0f);
    EXPECT_FLOAT_EQ(system->partFrameOffset.y, 2.0f);
    EXPECT_FLOAT_EQ(system->actorFrameOffset.z, 6.0f);

    simSystemSetScale(system, 1.0f);
    EXPECT_EQ(system->scale, 1.0f);
    EXPECT_TRUE(system->flags & kSimSystemScaled);  // sticky
    EXPECT_FLOAT_EQ(system->bodies[1]->position.x, 3.0f);
    EXPECT_FLOAT_EQ(torque.params.values[4], 10.0f);
    EXPECT_FLOAT_EQ(curve.scale, 1.5f);

    system->controllers[0] = nullptr;
    system->controllers[1] = nullptr;
}

struct IgnoredScaleCase {
    const char* name;
    float scale;
};

void PrintTo(const IgnoredScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSystemIgnoredScale : public SimSystemTest, public ::testing::WithParamInterface<IgnoredScaleCase> {};

TEST_P(SimSystemIgnoredScale, LeavesEverythingAsItWas)
{
    SimSystemRecord* system = System(kSimSystemRagdoll, 2, 0, kSimSystemParts);
    system->bodies[0] = Part(P(1, 0, 0));
    system->bodies[1] = Part(P(3, 0, 0));
    const float radius = system->bodies[1]->shape->radius;
    simSystemSetScale(system, GetParam().scale);
    EXPECT_EQ(system->scale, 1.0f);
    EXPECT_FALSE(system->flags & kSimSystemScaled);
    EXPECT_EQ(system->bodies[1]->position.x, 3.0f);
    EXPECT_EQ(system->bodies[1]->shape->radius, radius);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimSystemIgnoredScale,
                         ::testing::Values(IgnoredScaleCase{"TheCurrentScale", 1.0f},
                                           IgnoredScaleCase{"BelowTheMinimum", 1e-8f},
                                           IgnoredScaleCase{"Zero", 0.0f}, IgnoredScaleCase{"Negative", -2.0f},
                                           IgnoredScaleCase{"NotANumber", std::nanf("")}),
                         test_support::CaseNameFrom(&IgnoredScaleCase::name));

// --- the spring mesh ---

struct SpringMeshCase {
    const char* name;
    uint32_t meshFlags;
    float bX;          // B's x; A is at the origin
    float aVelocity;   // A's velocity along x; B is at rest
    float forceA;      // force on A along x after the step
    float endA, endB;  // velocities along x after the step
};

void PrintTo(const SpringMeshCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSpringMesh : public SimSystemTest, public ::testing::WithParamInterface<SpringMeshCase> {};

TEST_P(SimSpringMesh, SpringsPullAndDampAlongTheirLine)
{
    const SpringMeshCase& c = GetParam();
    SimSystemRecord* system = System(kSimSystemSpringMesh, 2, 1, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    SimActor* a = Part(P(0, 0, 0));
    SimActor* b = Part(P(c.bX, 0, 0));
    system->bodies[0] = a;
    system->bodies[1] = b;
    SimSpring spring{};
    spring.bodyA = a;
    spring.bodyB = b;
    spring.type = kSimJointTypeSpring;
    spring.stiffness = 10.0f;
    spring.damping = 4.0f;
    spring.restLength = 1.0f;
    system->joints[0] = &spring;
    system->meshFlags = c.meshFlags;
    simActorClearAccumulators(a);
    simActorClearAccumulators(b);
    a->velocity = {c.aVelocity, 0.0f, 0.0f, 1.0f};

    simSpringMeshStep(system, 0.5f);
    EXPECT_FLOAT_EQ(a->force.x, c.forceA);
    EXPECT_FLOAT_EQ(b->force.x, -c.forceA);
    EXPECT_FLOAT_EQ(a->velocity.x, c.endA);
    EXPECT_FLOAT_EQ(b->velocity.x, c.endB);
    EXPECT_TRUE(std::isfinite(a->velocity.y) && std::isfinite(b->force.y));
    system->joints[0] = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimSpringMesh,
    ::testing::Values(SpringMeshCase{"OffWithoutFlag80", 0, 2.0f, 1.0f, 0.0f, 1.0f, 0.0f},
                      // Stretched by 1: 10 towards each other.
                      SpringMeshCase{"StretchedPullsTogether", kSimSpringMeshSprings, 2.0f, 0.0f, 10.0f, 0.0f, 0.0f},
                      SpringMeshCase{"CompressedPushesApart", kSimSpringMeshSprings, 0.5f, 0.0f, -5.0f, 0.0f, 0.0f},
                      // At rest length: no force, but 1 x 0.5 x 4 x 0.5 = 1 moves from A to B.
                      SpringMeshCase{"AtRestLengthStillDamped", kSimSpringMeshSprings, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
                      // Coincident bodies have no line: no force and no damping.
                      SpringMeshCase{"CoincidentBodiesDoNothing", kSimSpringMeshSprings, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}),
    test_support::CaseNameFrom(&SpringMeshCase::name));

TEST_F(SimSystemTest, SpringMeshWritesItsTrianglesAndPlacesItsMeshBody)
{
    SimSystemRecord* system = System(kSimSystemSpringMesh, 3, 0, kSimSystemParts);
    ASSERT_NE(system, nullptr);
    system->bodies[0] = Part(P(0, 0, 0));
    system->bodies[1] = Part(P(2, 0, 0));
    system->bodies[2] = Part(P(0, 0, 2));
    const int32_t triangle[3] = {0, 2, 1};
    CollTriangle out[1]{};
    CollTriList list{};
    list.count = 1;
    list.triangles = out;
    CollShape shape{};
    shape.kind = kCollKindTriList;
    shape.data = &list;
    system->triangles = triangle;
    system->triangleCount = 1;
    system->triangleVertices = &out[0].vertex[0].x;
    system->meshShape = &shape;
    system->meshBody = Part(P(9, 9, 9));

    simSpringMeshStep(system, 0.01f);
    EXPECT_EQ(out[0].vertex[1].z, 2.0f);
    EXPECT_EQ(out[0].vertex[2].x, 2.0f);
    // (v1 - v0) x (v2 - v1) = (0, 0, 2) x (2, 0, -2) points up.
    EXPECT_NEAR(out[0].normal.y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(list.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(list.centre.z, 1.0f);
    EXPECT_FLOAT_EQ(list.radius, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(shape.radius, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(system->meshBody->position.x, 1.0f);
    EXPECT_FLOAT_EQ(system->meshBody->position.y, 0.0f);
    system->meshShape = nullptr;
    system->triangleVertices = nullptr;
    system->triangles = nullptr;
    simDestroyActor(system->meshBody);
    system->meshBody = nullptr;
}

} // namespace
