// Breaking and snapping joints: the break conditions in their order on records at given
// separations and forces, the break pass over a world's ring (disable, callback, removal,
// destruction, and going on with the next joint), and snapping body B back onto its anchor.

#include "engine/physics/dynamics/joint_prepare.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/island_world.h"
#include "support/sim_bodies.h"
#include "support/sim_joint_records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::IslandWorld;
using test_support::P;
using test_support::TestJoint;

constexpr float kTolerance = 1e-5f;

// ---------------------------------------------------------------------------------------------
// The conditions, on an identity frame with half-ranges 1 and the maximum force 10 (minimum 2).

struct BreakCase {
    const char* name;
    uint32_t breakMode;
    int32_t pointMode;
    Vector3 separation;
    Vector3 force;
    uint32_t reason;
};
void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(JointBreakTest, FirstConditionMetInTableOrder)
{
    const BreakCase& c = GetParam();
    TestJoint joint(0, nullptr, nullptr, 1, kSimJointEnabled);
    SimJointRecord* r = joint.head();
    r->worldFrameAxes[0] = P(1, 0, 0);
    r->worldFrameAxes[1] = P(0, 1, 0);
    r->worldFrameAxes[2] = P(0, 0, 1);
    for (float& h : r->halfRanges)
        h = 1.0f;
    r->breakMode = kSimBreakable | c.breakMode;
    r->pointMode = c.pointMode;
    r->separation = c.separation;
    r->constraintForce = c.force;
    r->maximumForceSquared = 100.0f;
    r->minimumForceSquared = 4.0f;
    EXPECT_EQ(simJointTestBreak(r), c.reason);
}

constexpr Vector3 kNoForce = {0.0f, 0.0f, 0.0f, 1.0f};

INSTANTIATE_TEST_SUITE_P(
    Joints, JointBreakTest,
    ::testing::Values(
        BreakCase{"HoldsWithinItsRanges", 0x2 | 0x4, 0, P(0.5f, 0, 0), kNoForce, 0},
        BreakCase{"Axis0Above", 0x2 | 0x4, 0, P(1.5f, 0, 0), kNoForce, 0x2},
        BreakCase{"Axis0Below", 0x2 | 0x4, 0, P(-1.5f, 0, 0), kNoForce, 0x4},
        BreakCase{"Axis1Above", 0x8, 0, P(0, 2, 0), kNoForce, 0x8},
        BreakCase{"Axis1BelowNotAsked", 0x8, 0, P(0, -2, 0), kNoForce, 0},
        BreakCase{"Axis2Below", 0x40, 0, P(0, 0, -2), kNoForce, 0x40},
        BreakCase{"SeparationBeforeForce", 0x20 | 0x2000, 0, P(0, 0, 2), P(50, 0, 0), 0x20},
        BreakCase{"ForceAboveItsMaximum", 0x2000, 0, P(0, 0, 0), P(11, 0, 0), 0x2000},
        BreakCase{"ForceAtItsMaximumHolds", 0x2000, 0, P(0, 0, 0), P(10, 0, 0), 0},
        BreakCase{"ForceBelowItsMinimum", 0x4000, 0, P(0, 0, 0), P(1, 0, 0), 0x4000},
        BreakCase{"DroppingConstrainedAxesLeavesTheFreePart", 0x2000 | 0x8000, 1, P(0, 0, 0), P(20, 20, 5), 0},
        BreakCase{"DroppingFreeAxesLeavesTheConstrainedPart", 0x2000 | 0x10000, 1, P(0, 0, 0), P(11, 0, 20),
                  0x2000},
        BreakCase{"DroppingFreeAxesCanHold", 0x2000 | 0x10000, 1, P(0, 0, 0), P(3, 0, 20), 0}),
    test_support::CaseNameFrom(&BreakCase::name));

// ---------------------------------------------------------------------------------------------
// The pass: three ball joints in caller storage, in ring order; the middle and the last break
// along axis 1 (reason 0x8).

struct Broken {
    SimJointRecord* record;
    uint32_t reason;
};
std::vector<Broken> g_broken;

void NoteBreak(SimJointRecord* record, uint32_t reason)
{
    g_broken.push_back({record, reason});
}

struct PassCase {
    const char* name;
    uint32_t extraBits;     // 0x20000 destroy, 0x40000 remove
    bool stillLinked;
    bool destroyed;
};
void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointBreakPass : public ::testing::TestWithParam<PassCase> {
protected:
    void TearDown() override { g_broken.clear(); }
};

TEST_P(JointBreakPass, DisablesCallsBackRemovesOrDestroysAndGoesOn)
{
    const PassCase& c = GetParam();
    IslandWorld scene;
    SimJointRecord storage[3]{};
    SimJointRecord* joints[3];
    for (int i = 0; i < 3; ++i) {
        SimActor* a = scene.Body('D', P(float(i) * 4.0f, 0, 0));
        SimActor* b = scene.Body('D', P(float(i) * 4.0f, 2, 0));
        scene.Mass(a, 1.0f, 1.0f);
        scene.Mass(b, 1.0f, 1.0f);
        joints[i] = simCreateJoint(&storage[i], a, b, nullptr, nullptr, kSimJointEnabled, kSimJointTypeBall, nullptr, nullptr);
        ASSERT_NE(joints[i], nullptr);
        simWorldAddJoint(&scene.world, joints[i], 0);
    }
    // Keys of 0 link at the front: the ring runs 2, 1, 0.
    for (int i = 0; i < 2; ++i) {
        joints[i]->halfRanges[1] = 1.0f;
        simJointSetBreakable(joints[i], 0x8 | c.extraBits, 0.0f, 0.0f, NoteBreak);
    }
    // Their last preparation left B two units up the frame's axis 1.
    for (SimJointRecord* j : joints)
        j->separation = P(0, 2, 0);

    simWorldBreakJoints(&scene.world);

    ASSERT_EQ(g_broken.size(), 2u);
    EXPECT_EQ(g_broken[0].record, joints[1]);
    EXPECT_EQ(g_broken[1].record, joints[0]);
    for (const Broken& b : g_broken)
        EXPECT_EQ(b.reason, 0x8u);
    EXPECT_EQ(scene.world.jointRecordCount, c.stillLinked ? 3 : 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(joints[i]->flags & kSimJointEnabled, 0u);
        EXPECT_EQ((joints[i]->flags & kSimJointDestroyed) != 0, c.destroyed);
        EXPECT_EQ(joints[i]->ring.next != nullptr, c.stillLinked);
    }
    EXPECT_NE(joints[2]->flags & kSimJointEnabled, 0u);

    // A broken joint stays broken: a second pass calls nobody.
    g_broken.clear();
    simWorldBreakJoints(&scene.world);
    EXPECT_TRUE(g_broken.empty());
    for (SimJointRecord* j : joints)
        if (j->ring.next != nullptr)
            simWorldRemoveJoint(&scene.world, j);
}

INSTANTIATE_TEST_SUITE_P(Joints, JointBreakPass,
                         ::testing::Values(PassCase{"DisabledOnly", 0, true, false},
                                           PassCase{"Removed", 0x40000, false, false},
                                           PassCase{"Destroyed", 0x20000, false, true},
                                           PassCase{"RemovedOnceAndDestroyed", 0x60000, false, true}),
                         test_support::CaseNameFrom(&PassCase::name));

// A joint whose bodies both sleep is not tested at all.
TEST(JointBreak, SleepingJointIsNotTested)
{
    IslandWorld scene;
    SimActor* a = scene.Body('Z');
    SimActor* b = scene.Body('Z', P(0, 2, 0));
    SimJointRecord* r = scene.Joint(a, b, 0);
    r->worldFrameAxes[1] = P(0, 1, 0);
    r->halfRanges[1] = 1.0f;
    r->separation = P(0, 2, 0);
    r->breakMode = kSimBreakable | 0x8;
    r->breakCallback = NoteBreak;
    simWorldBreakJoints(&scene.world);
    EXPECT_TRUE(g_broken.empty());
    EXPECT_NE(r->flags & kSimJointEnabled, 0u);
    g_broken.clear();
}

// ---------------------------------------------------------------------------------------------
// Snapping a ball joint: A (mass 1) at the origin with its anchor (1, 0, 0); B (mass 3) at
// (3, 0, 0) anchored at its centre. The gap from B's point to A's is (-2, 0, 0).

struct SnapCase {
    const char* name;
    int gradual;
    int bOnly;
    float fraction;
    Vector3 positionA, positionB;
};
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSnap : public test_support::BodyTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(JointSnap, PutsBBackOnTheAnchor)
{
    const SnapCase& c = GetParam();
    SimActor* a = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(Sphere(0.5f, 3.0f), kSimActorDynamic, P(3, 0, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SimJointRecord storage{};
    const Vector3 anchorA = P(1, 0, 0);
    SimJoint* joint = simCreateJoint(&storage, a, b, &anchorA, nullptr, kSimJointEnabled, kSimJointTypeBall, nullptr, nullptr);
    ASSERT_NE(joint, nullptr);
    simJointSnap(joint, c.fraction, c.gradual, c.bOnly);
    EXPECT_NEAR(a->position.x, c.positionA.x, kTolerance);
    EXPECT_NEAR(b->position.x, c.positionB.x, kTolerance);
    EXPECT_NEAR(b->position.y, 0.0f, kTolerance);
    simDestroyJoint(joint);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointSnap,
    ::testing::Values(SnapCase{"PlacedBOnly", 0, 1, 1.0f, P(0, 0, 0), P(1, 0, 0)},
                      // B takes a quarter of the gap (1/3 against 1 of inverse mass), A the rest.
                      SnapCase{"PlacedSharedByInverseMass", 0, 0, 1.0f, P(1.5f, 0, 0), P(2.5f, 0, 0)},
                      SnapCase{"GradualBOnlyHalfway", 1, 1, 0.5f, P(0, 0, 0), P(2, 0, 0)}),
    test_support::CaseNameFrom(&SnapCase::name));

} // namespace
