#include "engine/physics/dynamics/joint_ops.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/joint_rope.h"
#include "engine/physics/dynamics/joint_types.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/axis_turns.h"
#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

using test_support::Near3;
using test_support::P;
using test_support::TurnAbout;

constexpr float kOpsTolerance = 1e-5f;
constexpr float kLengthUnit = 0.5f;

Quaternion TurnX(float angle)
{
    return {std::sin(angle / 2.0f), 0.0f, 0.0f, std::cos(angle / 2.0f)};
}

// Bodies are made in deep sleep; these tests need them awake first.
SimActor* Awake(SimActor* body)
{
    simActorWake(body, 1);
    return body;
}

// Joint blocks made while it stands in for the default heap are counted in a heap of their own,
// so a test sees exactly what the joint code allocated and freed.
class JointHeap {
public:
    uint32_t Used() const { return heap_->blocksUsed; }
    template <class Make>
    auto With(Make make)
    {
        test_support::RedirectDefaultHeap redirect(heap_.get());
        return make();
    }

private:
    test_support::ScopedHeap heap_{1 << 20};
};

class JointOpsTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
        scale_ = simSharedJointScale();
        simSetSharedJointScale(kLengthUnit);
    }
    void TearDown() override
    {
        for (SimJointRecord* joint : made_)
            simDestroyJoint(joint);
        simSetSharedJointScale(scale_);
        BodyTest::TearDown();
    }
    SimJoint* Make(SimActor* a, SimActor* b, const Vector3* anchorA, const Vector3* anchorB, uint32_t flags,
                   int32_t type, const float* block)
    {
        SimJoint* joint = simCreateJoint(nullptr, a, b, anchorA, anchorB, flags, type, block, nullptr);
        if (joint)
            made_.push_back(joint);
        return joint;
    }
    // A cone-twist ball between two bodies at the origin, swing axes z on both sides.
    SimJoint* Cone(SimActor* a, SimActor* b, float swing, float twistMin, float twistMax)
    {
        const float block[11] = {0, 0, 1, 1, 0, 0, 1, 1, swing, twistMin, twistMax};
        return Make(a, b, nullptr, nullptr, 0x1, 1, block);
    }
    // A body with mass, so that it is dynamic and can sleep and wake.
    SimActor* Dynamic(const Vector3& at, const Quaternion* orientation = nullptr)
    {
        return Body(Sphere(0.5f, 1.0f), kSimActorDynamic, at, orientation);
    }

    std::vector<SimJointRecord*> made_;
    float scale_ = 0.0f;
};

// ---- factors, flags, friction ------------------------------------------------------------------

struct ParamsCase {
    const char* name;
    float args[6];
    float stiffnessFactor, dampingFactor;
    float swingStiffness, swingDamping, twistStiffness, twistDamping;  // the levers' factors
};

void PrintTo(const ParamsCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSetParams : public JointOpsTest, public ::testing::WithParamInterface<ParamsCase> {};

// A lever starts with 0.3/0.6 (swing) and 0.05/0.4 (twist) of the record's factors of 1.
TEST_P(JointSetParams, SetsFactorsAndZeroKeepsThem)
{
    const ParamsCase& c = GetParam();
    SimJoint* j = Cone(Body(nullptr, kSimActorDynamic), Body(nullptr, kSimActorDynamic), 0.5f, -0.4f, 0.2f);
    ASSERT_NE(j, nullptr);
    ASSERT_NE(j->swingLever, nullptr);
    ASSERT_NE(j->twistLever, nullptr);
    j->stiffness = 7.0f;
    simJointSetParams(j, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
    EXPECT_FLOAT_EQ(j->stiffnessFactor, c.stiffnessFactor);
    EXPECT_FLOAT_EQ(j->dampingFactor, c.dampingFactor);
    EXPECT_FLOAT_EQ(j->swingLever->stiffnessFactor, c.swingStiffness);
    EXPECT_FLOAT_EQ(j->swingLever->dampingFactor, c.swingDamping);
    EXPECT_FLOAT_EQ(j->twistLever->stiffnessFactor, c.twistStiffness);
    EXPECT_FLOAT_EQ(j->twistLever->dampingFactor, c.twistDamping);
    EXPECT_EQ(j->stiffness, 7.0f) << "the effective value waits for the world";
}

INSTANTIATE_TEST_SUITE_P(
    Factors, JointSetParams,
    ::testing::Values(ParamsCase{"SixZerosChangeNothing", {0, 0, 0, 0, 0, 0}, 1, 1, 0.3f, 0.6f, 0.05f, 0.4f},
                      ParamsCase{"EveryFactorWithItsShare", {2, 3, 10, 10, 10, 10}, 2, 3, 3.0f, 6.0f, 0.5f, 4.0f},
                      ParamsCase{"OnlyTheStiffness", {4, 0, 0, 0, 0, 0}, 4, 1, 0.3f, 0.6f, 0.05f, 0.4f},
                      ParamsCase{"OnlyTheTwistDamping", {0, 0, 0, 0, 0, 5}, 1, 1, 0.3f, 0.6f, 0.05f, 2.0f}),
    test_support::CaseNameFrom(&ParamsCase::name));

TEST_F(JointOpsTest, FlagsReachEveryRecordButBit100StaysOnTheHead)
{
    const float block[8] = {0, 0, 1, 1, -0.2f, 0.6f, 0.3f, 50.0f};
    SimJoint* j = Make(Body(nullptr, kSimActorDynamic), Body(nullptr, kSimActorDynamic), nullptr, nullptr, 0x1, 7,
                       block);
    ASSERT_NE(j, nullptr);
    simJointSetFlags(j + 1, 0x100 | 0x1, 0x100);
    EXPECT_EQ(j[0].flags & 0x101u, 0x100u);
    EXPECT_EQ(j[1].flags & 0x101u, 0u);
    EXPECT_EQ(j[2].flags & 0x101u, 0u);
    // Taking 0x8000 off keeps it on the spring record, which is never in the passes.
    simJointSetFlags(j, 0x8000, 0);
    EXPECT_EQ(j[0].flags & 0x8000u, 0u);
    EXPECT_EQ(j[2].flags & 0x8000u, 0x8000u);
    // A record made a spring gets 0x8000 with it.
    simJointSetFlags(j, 0x10000, 0x10000);
    EXPECT_EQ(j[1].flags & 0x18000u, 0x18000u);
}

TEST_F(JointOpsTest, EnablingWakesTheBodiesOnlyWhenTheBitChanges)
{
    test_support::SimTestWorld world;
    SimActor* a = Dynamic(P(0, 0, 0));
    SimActor* b = Dynamic(P(0, 0, 2));
    world.Add(a);
    world.Add(b);
    Awake(a);
    Awake(b);
    SimJoint* j = Make(a, b, nullptr, nullptr, 0x1, 0, nullptr);
    ASSERT_NE(j, nullptr);
    auto sleep = [&] {
        simActorSleep(a, 0, 0, 1);
        simActorSleep(b, 0, 0, 1);
        ASSERT_NE(a->state & kSimStateAsleep, 0u);
        ASSERT_NE(b->state & kSimStateAsleep, 0u);
    };
    sleep();
    simJointSetFlags(j, 0x1, 0x1);  // already enabled
    EXPECT_NE(a->state & kSimStateAsleep, 0u);
    EXPECT_NE(b->state & kSimStateAsleep, 0u);
    simJointSetFlags(j, 0x8000, 0x8000);  // another bit
    EXPECT_NE(a->state & kSimStateAsleep, 0u);
    simJointSetFlags(j, 0x1, 0);
    EXPECT_EQ(a->state & kSimStateAsleep, 0u);
    EXPECT_EQ(b->state & kSimStateAsleep, 0u);
    simWorldRemoveActor(&world.world, a);
    simWorldRemoveActor(&world.world, b);
}

TEST_F(JointOpsTest, FrictionClearsNoFrictionUnlessBothRatesAreZero)
{
    SimJoint* j = Make(Body(nullptr, kSimActorDynamic), nullptr, nullptr, nullptr, 0x1, 20, nullptr);
    ASSERT_NE(j, nullptr);
    simJointSetFriction(j + 2, 0.0f, 2.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(j[i].flags & kSimJointNoFriction, 0u) << i;
        EXPECT_EQ(j[i].linearFriction, 2.0f) << i;
    }
    simJointSetFriction(j, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(j[i].flags & kSimJointNoFriction, 0u) << i;
    simJointSetKey(j + 1, 77);
    simJointSetDriveWeight(j + 1, 0.5f);
    simJointSetAxialTorque(j + 2, 3.0f);
    EXPECT_EQ(j[0].key, 77u);
    EXPECT_EQ(j[1].key, 0u) << "the key is the head's";
    EXPECT_EQ(j[2].driveWeight, 0.5f);
    EXPECT_EQ(j[0].axialTorque, 3.0f);
}

TEST_F(JointOpsTest, CompactSpringIgnoresRecordOperations)
{
    const float block[3] = {10, 1, 2};
    auto* spring = reinterpret_cast<SimSpring*>(
        Make(Body(nullptr, kSimActorDynamic), Body(nullptr, kSimActorDynamic), nullptr, nullptr, 0x1, 22, block));
    ASSERT_NE(spring, nullptr);
    auto* asRecord = reinterpret_cast<SimJointRecord*>(spring);
    simJointSetFlags(asRecord, 0xFFFFFFFF, 0);
    simJointSetParams(asRecord, 5, 5, 5, 5, 5, 5);
    simJointSetFriction(asRecord, 1, 1);
    EXPECT_EQ(spring->flags, 0x1u);
    EXPECT_EQ(spring->stiffness, 10.0f);
}

// ---- breaking set-up ----------------------------------------------------------------------------

struct BreakableCase {
    const char* name;
    int32_t type;
    std::vector<float> block;
    uint32_t bits;
    uint32_t expected;
};

void PrintTo(const BreakableCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointBreakable : public JointOpsTest, public ::testing::WithParamInterface<BreakableCase> {};

void IgnoreBreak(SimJointRecord*, uint32_t) {}

TEST_P(JointBreakable, BitsMoveOntoTheFreeFrameAxes)
{
    const BreakableCase& c = GetParam();
    SimJoint* j = Make(Body(nullptr, kSimActorDynamic), nullptr, nullptr, nullptr, 0x1, c.type,
                       c.block.empty() ? nullptr : c.block.data());
    ASSERT_NE(j, nullptr);
    simJointSetBreakable(j, c.bits, 3.0f, 0.5f, IgnoreBreak);
    EXPECT_EQ(j->breakMode, c.expected) << std::hex << j->breakMode;
    EXPECT_EQ(j->maximumForceSquared, 9.0f);
    EXPECT_EQ(j->minimumForceSquared, 0.25f);
    EXPECT_EQ(j->breakCallback, IgnoreBreak);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, JointBreakable,
    ::testing::Values(BreakableCase{"PointKeepsItsBits", 0, {}, 0x2006, 0x2007},
                      BreakableCase{"LineMovesTheFirstDirectionToAxis2", 11, {0, 0, 1, 1, 1.0f}, 0x6, 0x61},
                      BreakableCase{"PlaneMovesBothDirectionsUp", 16, {0, 0, 1, 1}, 0x1E, 0x79},
                      BreakableCase{"PlaneWithOnlyTheSecondDirection", 16, {0, 0, 1, 1}, 0x18 | 0x4000, 0x4061},
                      BreakableCase{"BoxKeepsItsBits", 19, {1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1}, 0x7E, 0x7F}),
    test_support::CaseNameFrom(&BreakableCase::name));

// ---- limit relaxation ----------------------------------------------------------------------------
//
// Both bodies at the origin, swing axes z; body B turned about x by phi, so the lever points lie
// 2L sin(phi/2) apart (2L cos(phi/2) with point A flipped for a limit above a right angle).

struct RelaxCase {
    const char* name;
    float swingLimit;
    float turn;
    int32_t kind;
};

void PrintTo(const RelaxCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointRelax : public JointOpsTest, public ::testing::WithParamInterface<RelaxCase> {
protected:
    float Distance(const RelaxCase& c) const
    {
        return c.kind == kSimLeverAtMost ? 2.0f * kLengthUnit * std::sin(c.turn / 2.0f) : 2.0f * kLengthUnit * std::cos(c.turn / 2.0f);
    }
    float Limit(const RelaxCase& c) const
    {
        return c.kind == kSimLeverAtMost ? 2.0f * kLengthUnit * std::sin(c.swingLimit / 2.0f)
                                         : 2.0f * kLengthUnit * std::cos(c.swingLimit / 2.0f);
    }
};

TEST_P(JointRelax, ViolatedLeverActsUntilWidenedOrLiftedAndIsRestoredAfter)
{
    const RelaxCase& c = GetParam();
    const Quaternion turned = TurnX(c.turn);
    SimActor* a = Awake(Dynamic(P(0, 0, 0)));
    SimActor* b = Awake(Dynamic(P(0, 0, 0), &turned));
    SimJoint* j = Cone(a, b, c.swingLimit, FLT_MAX, FLT_MAX);
    ASSERT_NE(j, nullptr);
    SimJointLever* lever = j->swingLever;
    ASSERT_NE(lever, nullptr);
    ASSERT_EQ(lever->kind, c.kind);

    simJointPrepare(j, 1);
    EXPECT_NEAR(lever->distance, Distance(c), kOpsTolerance);
    ASSERT_NE(lever->excess, 0.0f) << "the turn is beyond the limit";

    // Widened to where the lever stands, it no longer acts.
    simJointRelaxLimits(j, 1, 1);
    EXPECT_NEAR(lever->limitDistance, Distance(c), kOpsTolerance);
    simJointPrepare(j, 1);
    EXPECT_EQ(lever->excess, 0.0f);

    // Lifted out of the way, it does not act either.
    simJointRelaxLimits(j, 1, 0);
    simJointPrepare(j, 1);
    EXPECT_EQ(lever->excess, 0.0f) << "limit " << lever->limitDistance;
    EXPECT_EQ(lever->limitDistanceSquared, lever->limitDistance * lever->limitDistance);

    simJointRelaxLimits(j, 0, 0);
    EXPECT_NEAR(lever->limitDistance, Limit(c), kOpsTolerance);
    EXPECT_NEAR(lever->limitDistanceSquared, Limit(c) * Limit(c), kOpsTolerance);
    EXPECT_EQ(lever->kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Levers, JointRelax,
                         ::testing::Values(RelaxCase{"AtMostLever", 0.3f, 0.5f, kSimLeverAtMost},
                                           RelaxCase{"AtLeastLever", 2.0f, 2.5f, kSimLeverAtLeast}),
                         test_support::CaseNameFrom(&RelaxCase::name));

TEST_F(JointOpsTest, LiftingAnAtMostLeverSetsAMillion)
{
    SimJoint* j = Cone(Body(nullptr, kSimActorDynamic), Body(nullptr, kSimActorDynamic), 0.5f, -0.4f, 0.2f);
    ASSERT_NE(j, nullptr);
    simJointRelaxLimits(j, 1, 0);
    for (SimJointLever* lever : {j->swingLever, j->twistLever}) {
        ASSERT_NE(lever, nullptr);
        EXPECT_EQ(lever->limitDistance, 1000000.0f);
        EXPECT_EQ(lever->limitDistanceSquared, 1e12f);
    }
    simJointRelaxLimits(j, 0, 0);
    EXPECT_NEAR(j->swingLever->limitDistance, 2.0f * kLengthUnit * std::sin(0.25f), kOpsTolerance);
    EXPECT_NEAR(j->twistLever->limitDistance, 2.0f * kLengthUnit * std::sin(0.15f), kOpsTolerance);
}

// ---- anchors: shifts, the world side, scaling ---------------------------------------------------

TEST_F(JointOpsTest, ShiftMovesAnchorsAndLeverPointsOfUnchainedRecords)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0), &test_support::kQuarterTurnY);
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 anchorA = P(0, 1, 0);
    const Vector3 anchorB = P(0, -1, 0);
    const float block[6] = {0, 0, 1, 1, -0.2f, 0.6f};
    SimJoint* j = Make(a, b, &anchorA, &anchorB, 0x1, 6, block);
    ASSERT_NE(j, nullptr);
    const Vector3 leverA = j->swingLever->pointA;
    const Vector3 headB = j[0].anchorB;
    const Vector3 shift = P(1, 2, 3);
    simJointShiftAnchors(j + 1, &shift, nullptr);
    EXPECT_TRUE(Near3(j[0].anchorA, P(1, 3, 3 + kLengthUnit / 2), kOpsTolerance));
    EXPECT_TRUE(Near3(j[1].anchorA, P(1, 3, 3 - kLengthUnit / 2), kOpsTolerance));
    EXPECT_TRUE(Near3(j[0].anchorB, headB, 0.0f)) << "no shift for side B";
    const Vector3 movedLever = P(leverA.x + 1, leverA.y + 2, leverA.z + 3);
    EXPECT_TRUE(Near3(j->swingLever->pointA, movedLever, kOpsTolerance));
    // A's quarter turn about y carries x to (0, 0, 1) and z to (-1, 0, 0): (x, y, z) to (-z, y, x).
    EXPECT_TRUE(Near3(j->swingLever->worldPointA, P(-movedLever.z, movedLever.y, movedLever.x), kOpsTolerance));
    EXPECT_TRUE(Near3(j[0].worldOffsetA, P(-j[0].anchorA.z, j[0].anchorA.y, j[0].anchorA.x), kOpsTolerance))
        << "world vectors refreshed";

    // A wheel's chained records measure from the head and are not shifted.
    const float wheel[13] = {1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    SimJoint* w = Make(a, b, nullptr, nullptr, 0x1, 10, wheel);
    ASSERT_NE(w, nullptr);
    const Vector3 chained = w[1].anchorA;
    simJointShiftAnchors(w, &shift, &shift);
    EXPECT_TRUE(Near3(w[0].anchorA, P(1, 2, 3), kOpsTolerance));
    EXPECT_TRUE(Near3(w[1].anchorA, chained, 0.0f));
}

TEST_F(JointOpsTest, WorldAnchorShiftMovesOnlyTheSideWithoutBody)
{
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, -2, 0));
    const Vector3 attach = P(4, 5, 6);
    SimJoint* j = Make(nullptr, b, &attach, nullptr, 0x1, 0, nullptr);
    ASSERT_NE(j, nullptr);
    simJointShiftWorldAnchor(j, P(1, 0, -1));
    EXPECT_TRUE(Near3(j->anchorA, P(5, 5, 5), kOpsTolerance));
    EXPECT_TRUE(Near3(j->worldOffsetA, P(5, 5, 5), kOpsTolerance));
    EXPECT_TRUE(Near3(j->anchorB, P(0, 0, 0), kOpsTolerance));
}

TEST_F(JointOpsTest, MovingTheWorldSideTurnsItAboutThePivot)
{
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 attach = P(2, 0, 0);
    const float block[6] = {0, 0, 1, 1, -0.2f, 0.6f};
    SimJoint* j = Make(nullptr, b, &attach, nullptr, 0x1, 6, block);
    ASSERT_NE(j, nullptr);
    const Vector3 z = P(0, 0, 1);
    const float quarter = 1.5707964f;
    const Quaternion q = {0.0f, 0.0f, std::sin(quarter / 2.0f), std::cos(quarter / 2.0f)};
    const Vector3 frame0 = j[0].frameAxes[0];
    const Vector3 leverA = j->swingLever->pointA;
    const Vector3 pivot = P(1, 0, 0);
    simJointMoveWorldSide(j, q, &pivot);
    auto aboutPivot = [&](const Vector3& p) {
        const Vector3 r = TurnAbout(P(p.x - 1, p.y, p.z), z, quarter);
        return P(r.x + 1, r.y, r.z);
    };
    EXPECT_TRUE(Near3(j[0].anchorA, aboutPivot(P(2, 0, kLengthUnit / 2)), kOpsTolerance));
    EXPECT_TRUE(Near3(j[1].anchorA, aboutPivot(P(2, 0, -kLengthUnit / 2)), kOpsTolerance));
    EXPECT_TRUE(Near3(j[0].worldOffsetA, j[0].anchorA, 0.0f));
    EXPECT_TRUE(Near3(j[0].frameAxes[0], TurnAbout(frame0, z, quarter), kOpsTolerance));
    EXPECT_TRUE(Near3(j->swingLever->pointA, aboutPivot(leverA), kOpsTolerance));
    EXPECT_TRUE(Near3(j->swingLever->worldPointA, j->swingLever->pointA, 0.0f));

    // Without a pivot the turn is about the world's origin; with both bodies nothing moves.
    SimJoint* k = Make(nullptr, b, &attach, nullptr, 0x1, 0, nullptr);
    ASSERT_NE(k, nullptr);
    simJointMoveWorldSide(k, q, nullptr);
    EXPECT_TRUE(Near3(k->anchorA, TurnAbout(attach, z, quarter), kOpsTolerance));
    SimJoint* both = Make(Body(nullptr, kSimActorDynamic), b, &attach, nullptr, 0x1, 0, nullptr);
    ASSERT_NE(both, nullptr);
    simJointMoveWorldSide(both, q, nullptr);
    EXPECT_TRUE(Near3(both->anchorA, attach, 0.0f));
}

TEST_F(JointOpsTest, MovingTheWorldSideOnBTurnsItsAnchorAndLeverAxes)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 world = P(2, 0, 0);
    // Swing axes x on A and on the world side, a cone of 0.5.
    const float block[11] = {1, 0, 0, 1, 1, 0, 0, 1, 0.5f, FLT_MAX, FLT_MAX};
    SimJoint* j = Make(a, nullptr, nullptr, &world, 0x1, 1, block);
    ASSERT_NE(j, nullptr);
    ASSERT_NE(j->swingLever, nullptr);
    const Vector3 z = P(0, 0, 1);
    const float quarter = 1.5707964f;
    const Quaternion q = {0.0f, 0.0f, std::sin(quarter / 2.0f), std::cos(quarter / 2.0f)};
    const Vector3 leverB = j->swingLever->pointB;
    const Vector3 frame = j->frameAxes[0];
    simJointMoveWorldSide(j, q, nullptr);
    EXPECT_TRUE(Near3(j->anchorB, TurnAbout(world, z, quarter), kOpsTolerance));
    EXPECT_TRUE(Near3(j->worldOffsetB, j->anchorB, 0.0f));
    EXPECT_TRUE(Near3(j->swingAxisB, TurnAbout(P(1, 0, 0), z, quarter), kOpsTolerance));
    EXPECT_TRUE(Near3(j->worldSwingAxisB, j->swingAxisB, kOpsTolerance));
    EXPECT_TRUE(Near3(j->swingLever->pointB, TurnAbout(leverB, z, quarter), kOpsTolerance));
    EXPECT_TRUE(Near3(j->swingLever->worldPointB, j->swingLever->pointB, 0.0f));
    EXPECT_TRUE(Near3(j->frameAxes[0], frame, 0.0f)) << "A's side keeps its frame";
    EXPECT_TRUE(Near3(j->anchorA, P(0, 0, 0), 0.0f));
}

TEST_F(JointOpsTest, ScalingByTwoDoublesLengthsAndHalvesStiffness)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 anchorA = P(0, 1, 0);
    const Vector3 world = P(3, 0, 0);
    const float block[6] = {0, 0, 1, 1, -0.2f, 0.6f};
    SimJoint* j = Make(a, nullptr, &anchorA, &world, 0x1, 6, block);
    ASSERT_NE(j, nullptr);
    j->stiffness = 8.0f;
    const float limit = j->swingLever->limitDistance;
    simJointScale(j, 1.0f);
    EXPECT_EQ(j->lengthUnit, kLengthUnit) << "a factor of 1 changes nothing";

    simJointScale(j, 2.0f);
    EXPECT_EQ(j[0].lengthUnit, 2 * kLengthUnit);
    EXPECT_EQ(j[1].lengthUnit, 2 * kLengthUnit);
    EXPECT_EQ(j[1].halfRanges[2], kLengthUnit) << "L/2 doubled";
    EXPECT_EQ(j[1].halfRanges[0], FLT_MAX) << "unlimited stays unlimited";
    EXPECT_NEAR(j->swingLever->limitDistance, 2 * limit, kOpsTolerance);
    EXPECT_EQ(j->stiffnessFactor, 0.5f);
    EXPECT_EQ(j->stiffness, 4.0f);
    // Body side scaled by the factor; the world side about the hinge's centre (3, 0, 0), from
    // which the head's point B lay L/2 along z.
    EXPECT_TRUE(Near3(j[0].anchorA, P(0, 2, kLengthUnit), kOpsTolerance));
    EXPECT_TRUE(Near3(j[0].anchorB, P(3, 0, kLengthUnit), kOpsTolerance));
    EXPECT_TRUE(Near3(j[1].anchorB, P(3, 0, -kLengthUnit), kOpsTolerance));
}

// ---- destroying ------------------------------------------------------------------------------------

TEST_F(JointOpsTest, DestroyTakesTheJointOutOfItsWorldAndFreesItAll)
{
    test_support::SimTestWorld world;
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 2));
    world.Add(a);
    world.Add(b);
    JointHeap heap;
    const uint32_t before = heap.Used();
    for (const bool twist : {false, true}) {
        const float block[10] = {0, 0, 1, 1, -1, 3, twist ? -0.2f : FLT_MAX, twist ? 0.6f : FLT_MAX, 2.5f, 40};
        SimJoint* j = heap.With([&] { return simCreateJoint(nullptr, a, b, nullptr, nullptr, 0x1, kSimJointTypeSprungSlide, block, nullptr); });
        ASSERT_GT(heap.Used(), before);
        ASSERT_NE(j, nullptr);
        simWorldAddJoint(&world.world, j, 0);
        EXPECT_EQ(world.world.jointRecordCount, twist ? 3 : 4);
        simDestroyJoint(j + 1);
        EXPECT_EQ(world.world.jointRecordCount, 0);
        EXPECT_EQ(heap.Used(), before) << (twist ? "sliding hinge form" : "prismatic form");
    }
    const float wheel[13] = {1, 0, 0, 1, 0, 0, 1, 1, 0.3f, 0, -0.2f, 0.6f, 80};
    SimJoint* w = heap.With([&] { return simCreateJoint(nullptr, a, b, nullptr, nullptr, 0x1, kSimJointTypeWheel, wheel, nullptr); });
    EXPECT_EQ(heap.Used(), before + 2) << "the group and its steering block";
    simDestroyJoint(w);
    EXPECT_EQ(heap.Used(), before) << "wheel with its steering block";
    simWorldRemoveActor(&world.world, a);
    simWorldRemoveActor(&world.world, b);
}

TEST_F(JointOpsTest, DestroyInCallerStorageFreesLeversAndMarksTheHead)
{
    SimActor* a = Body(nullptr, kSimActorDynamic);
    SimActor* b = Body(nullptr, kSimActorDynamic);
    alignas(16) static SimJointRecord storage[2];
    JointHeap heap;
    const uint32_t before = heap.Used();
    const float block[6] = {0, 0, 1, 1, -0.2f, 0.6f};
    SimJoint* j = heap.With([&] { return simCreateJoint(storage, a, b, nullptr, nullptr, 0x1, kSimJointTypeLimitedHinge, block, nullptr); });
    EXPECT_EQ(heap.Used(), before + 1) << "only the lever is allocated";
    ASSERT_EQ(j, static_cast<SimJoint*>(&storage[0]));
    ASSERT_NE(j->swingLever, nullptr);
    EXPECT_NE(storage[1].flags & kSimJointCallerStorage, 0u);
    simDestroyJoint(j);
    EXPECT_EQ(j->swingLever, nullptr);
    EXPECT_NE(j->flags & kSimJointDestroyed, 0u);
    EXPECT_EQ(j->type, 6) << "the records stay";
    EXPECT_EQ(heap.Used(), before);
}

TEST_F(JointOpsTest, DestroyingASpringUnlinksItWakesItsBodiesAndFreesIt)
{
    test_support::SimTestWorld world;
    SimActor* a = Dynamic(P(0, 0, 0));
    SimActor* b = Dynamic(P(0, 0, 2));
    world.Add(a);
    world.Add(b);
    JointHeap heap;
    const uint32_t before = heap.Used();
    const float block[3] = {10, 1, 2};
    SimJoint* spring = heap.With([&] { return simCreateJoint(nullptr, a, b, nullptr, nullptr, 0x1, kSimJointTypeSpring, block, nullptr); });
    EXPECT_EQ(heap.Used(), before + 1);
    ASSERT_NE(spring, nullptr);
    simWorldAddJoint(&world.world, spring, 0);
    EXPECT_EQ(world.world.springCount, 1);
    Awake(a);
    Awake(b);
    simActorSleep(a, 0, 0, 1);
    simActorSleep(b, 0, 0, 1);
    simDestroyJoint(spring);
    EXPECT_EQ(world.world.springCount, 0);
    EXPECT_EQ(world.world.springRing->next, world.world.springRing);
    EXPECT_EQ(a->state & kSimStateAsleep, 0u);
    EXPECT_EQ(b->state & kSimStateAsleep, 0u);
    EXPECT_EQ(heap.Used(), before);

    // In caller storage it is marked, not freed.
    alignas(16) static SimSpring storage;
    SimJoint* kept = simCreateJoint(&storage, a, b, nullptr, nullptr, 0x1, kSimJointTypeSpring, block, nullptr);
    ASSERT_EQ(reinterpret_cast<SimSpring*>(kept), &storage);
    simWorldAddJoint(&world.world, kept, 0);
    simDestroyJoint(kept);
    EXPECT_EQ(world.world.springCount, 0);
    EXPECT_NE(storage.flags & kSimJointDestroyed, 0u);
    simWorldRemoveActor(&world.world, a);
    simWorldRemoveActor(&world.world, b);
}

// ---- the rope ------------------------------------------------------------------------------------

TEST_F(JointOpsTest, RopeHangsTheBodyFromAWorldPointAndLettingGoDestroysIt)
{
    test_support::SimTestWorld world;
    SimActor* player = Body(nullptr, kSimActorDynamic, P(0, -3, 0));
    world.Add(player);
    JointHeap heap;
    const uint32_t before = heap.Used();
    SimJoint* rope = heap.With([&] { return simCreateRopeJoint(&world.world, player, P(0, 5, 0)); });
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->bodyA, nullptr);
    EXPECT_EQ(rope->bodyB, player);
    EXPECT_EQ(rope->type, 0);
    EXPECT_TRUE(Near3(rope->anchorA, P(0, 5, 0), 0.0f));
    EXPECT_TRUE(Near3(rope->anchorB, P(0, 0, 0), 0.0f));
    // 0x4200001 with the ball's 0xC0002.
    EXPECT_EQ(rope->flags, 0x42C0003u);
    EXPECT_EQ(rope->stiffnessFactor, 10000.0f);
    EXPECT_EQ(rope->dampingFactor, 1.0f);
    EXPECT_EQ(rope->swingLever, nullptr);
    EXPECT_EQ(rope->world, &world.world);
    EXPECT_EQ(rope->solveOrder, 0);
    EXPECT_EQ(world.world.jointRecordCount, 1);
    Vector3 end = P(9, 9, 9);
    simJointGetAnchor(rope, &end, 1, false);
    EXPECT_TRUE(Near3(end, P(0, -3, 0), kOpsTolerance));

    simReleaseRopeJoint(rope);
    EXPECT_EQ(world.world.jointRecordCount, 0);
    EXPECT_EQ(heap.Used(), before);
    simWorldRemoveActor(&world.world, player);
}

} // namespace
