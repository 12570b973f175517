#include "engine/physics/dynamics/joint_types.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/axis_turns.h"
#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::P;
using test_support::TurnAbout;

constexpr float kTypeTolerance = 1e-5f;
constexpr float kL = 0.5f;  // the joint length unit the tests run with
constexpr float kMax = FLT_MAX;

// Bodies at rest for the joints, the joint length unit set to 0.5 and put back, every joint
// made here destroyed.
class JointTypesTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
        scale_ = simSharedJointScale();
        simSetSharedJointScale(kL);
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

    std::vector<SimJointRecord*> made_;
    float scale_ = 0.0f;
};

// ---- the summary of every type ----------------------------------------------------------------
//
// Both bodies unturned; anchor A (0, 1, 0) on body A, anchor B (0, -1, 0) on body B, so the
// hinge frame of an axis along z is u = (0, 1, 0), v = (1, 0, 0). The caller's flags are 0x1
// unless a case says otherwise; every record also carries 0x4000000 (no friction) unless friction
// was set, and a spring record 0x8000.

struct LeverExpect {
    bool present = false;
    int32_t kind = 0;
    float limitDistance = 0.0f;
};

struct TypeCase {
    const char* name;
    int32_t type;
    uint32_t callerFlags;
    std::vector<float> block;
    std::vector<uint32_t> flags;  // one per record: the count is its size
    std::vector<int32_t> modes;
    float headHalfRanges[3];
    LeverExpect swing;
    LeverExpect twist;
    Vector3 linearDrive;
    Vector3 angularDrive;
    Vector3 headAnchorA;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr Vector3 kUnset = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kZ = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr Vector3 kX = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kMinusZ = {0.0f, 0.0f, -1.0f, 1.0f};

// A lever of kind 1 that holds an angle up to theta: 2L sin(theta / 2).
LeverExpect AtMost(float theta)
{
    return {true, kSimLeverAtMost, 2.0f * kL * std::sin(theta / 2.0f)};
}
LeverExpect AtLeast(float theta)
{
    return {true, kSimLeverAtLeast, 2.0f * kL * std::cos(theta / 2.0f)};
}

const std::vector<TypeCase>& TypeCases()
{
    static const std::vector<TypeCase> cases = {
        {"Ball", 0, 0x1, {}, {0x40C0003}, {0}, {kMax, kMax, kMax}, {}, {}, kUnset, kUnset, P(0, 1, 0)},
        {"ConeTwistWithBothLimits", 1, 0x1, {0, 0, 1, 1, 0, 0, 1, 1, 0.5f, -0.4f, 0.2f}, {0x40C001F}, {0},
         {kMax, kMax, kMax}, AtMost(0.5f), AtMost(0.3f), kUnset, kUnset, P(0, 1, 0)},
        {"ConeTwistWideSwingFlipsTheLever", 1, 0x1, {0, 0, 1, 1, 0, 0, 1, 1, 2.0f, kMax, kMax}, {0x40C0017}, {0},
         {kMax, kMax, kMax}, AtLeast(2.0f), {}, kUnset, kUnset, P(0, 1, 0)},
        {"ConeTwistUnlimitedMakesNoLeverAndKeepsFlag4", 1, 0x1, {0, 0, 1, 1, 0, 0, 1, 1, kMax, kMax, kMax},
         {0x40C0007}, {0}, {kMax, kMax, kMax}, {}, {}, kUnset, kUnset, P(0, 1, 0)},
        {"Hinge", 5, 0x1, {0, 0, 1, 1, 0, 0, 1, 1}, {0x40C0001, 0x4080001}, {0, 1}, {kMax, kMax, kMax}, {}, {},
         kUnset, kZ, P(0, 1, kL / 2)},
        {"LimitedHinge", 6, 0x1, {0, 0, 1, 1, -0.2f, 0.6f}, {0x40C0015, 0x4080001}, {0, 1}, {kMax, kMax, kMax},
         AtMost(0.4f), {}, kUnset, kZ, P(0, 1, kL / 2)},
        {"LimitedHingeUnlimitedDropsFlag4", 6, 0x1, {0, 0, 1, 1, -0.2f, kMax}, {0x40C0001, 0x4080001}, {0, 1},
         {kMax, kMax, kMax}, {}, {}, kUnset, kZ, P(0, 1, kL / 2)},
        {"SprungHinge", 7, 0x1, {0, 0, 1, 1, -0.2f, 0.6f, 0.3f, 50.0f}, {0x40C0015, 0x4080001, 0x4298003},
         {0, 1, 0}, {kMax, kMax, kMax}, AtMost(0.4f), {}, kUnset, kZ, P(0, 1, kL / 2)},
        {"TwoAxis", 9, 0x1, {1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0.5f, -0.4f, 0.2f}, {0x40C001F, 0x4000005},
         {0, 2}, {kMax, kMax, kMax}, AtMost(0.5f), AtMost(0.3f), kUnset, kUnset, P(0, 1, 0)},
        {"WheelSprungSuspension", 10, 0x1, {1, 0, 0, 1, 0, 0, 1, 1, 0.0f, 0.0f, -0.2f, 0.6f, 80.0f},
         {0x4840001, 0x5818001, 0x5818001, 0x4A18001}, {1, 2, 1, 2}, {kMax, kMax, 0.4f}, {}, {}, kZ, kX,
         P(0, 1, 0.2f)},
        {"WheelLimitedWithoutStiffnessHasThreeRecords", 10, 0x1, {1, 0, 0, 1, 0, 0, 1, 1, 0, 0, -0.2f, 0.6f, 0},
         {0x4040001, 0x5018001, 0x5018001}, {1, 2, 1}, {kMax, kMax, 0.4f}, {}, {}, kZ, kX, P(0, 1, 0.2f)},
        {"WheelWithoutRangeIsAPoint", 10, 0x1, {1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 80.0f},
         {0x4040001, 0x5018001, 0x5018001}, {0, 2, 1}, {kMax, kMax, kMax}, {}, {}, kUnset, kX, P(0, 1, 0)},
        {"Line", 11, 0x1, {0, 0, 1, 1, 0.7f}, {0x4040001}, {1}, {kMax, kMax, 0.7f}, {}, {}, kZ, kZ, P(0, 1, 0)},
        {"SlidingConeTwist", 12, 0x1, {0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0.7f, 0.5f, -0.4f, 0.2f},
         {0x404001D}, {1}, {kMax, kMax, 0.7f}, AtMost(0.5f), AtMost(0.3f), kZ, kZ, P(0, 1, 0)},
        {"SlidingConeTwistWithoutTwistMaximumHasNoTwistLever", 12, 0x1,
         {0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0.7f, kMax, -0.4f, kMax}, {0x4040005}, {1}, {kMax, kMax, 0.7f}, {},
         {}, kZ, kZ, P(0, 1, 0)},
        {"Prismatic", 13, 0x1, {0, 0, 1, 1}, {0x4040001, 0x4000001, 0x4000001}, {1, 1, 2}, {kMax, kMax, kMax}, {},
         {}, kZ, kZ, P(0, 1, 0)},
        {"LimitedPrismaticFreeTwist", 14, 0x1, {0, 0, 1, 1, -1.0f, 3.0f, kMax, kMax},
         {0x4040001, 0x4000001, 0x4000001}, {1, 1, 2}, {kMax, kMax, 2.0f}, {}, {}, kZ, kZ, P(0, 1, 1.0f)},
        {"LimitedPrismaticWithTwistIsASlidingHinge", 14, 0x1, {0, 0, 1, 1, -1.0f, 3.0f, -0.2f, 0.6f},
         {0x40C0015, 0x4080001}, {1, 1}, {kMax, kMax, 2.0f}, AtMost(0.4f), {}, kZ, kZ, P(0, 1, 1.0f + kL / 2)},
        {"LimitedPrismaticUnlimitedSlideStaysPut", 14, 0x1, {0, 0, 1, 1, -kMax, kMax, kMax, kMax},
         {0x4040001, 0x4000001, 0x4000001}, {1, 1, 2}, {kMax, kMax, kMax}, {}, {}, kZ, kZ, P(0, 1, 0)},
        {"SprungSlideFreeTwist", 15, 0x1, {0, 0, 1, 1, -1.0f, 3.0f, kMax, kMax, 2.5f, 40.0f},
         {0x4040001, 0x4000001, 0x4000001, 0x4218003}, {1, 1, 2, 0}, {kMax, kMax, 2.0f}, {}, {}, kZ, kZ,
         P(0, 1, 1.0f)},
        {"SprungSlideWithTwist", 15, 0x1, {0, 0, 1, 1, -1.0f, 3.0f, -0.2f, 0.6f, 2.5f, 0.0f},
         {0x40C0015, 0x4080001, 0x4018003}, {1, 1, 0}, {kMax, kMax, 2.0f}, AtMost(0.4f), {}, kZ, kZ,
         P(0, 1, 1.0f + kL / 2)},
        {"SprungSlideUnlimitedMaximum", 15, 0x1, {0, 0, 1, 1, -1.0f, kMax, kMax, kMax, 2.5f, 40.0f},
         {0x4040001, 0x4000001, 0x4000001, 0x4218003}, {1, 1, 2, 0}, {kMax, kMax, kMax}, {}, {}, kZ, kZ,
         P(0, 1, 0)},
        {"PointInPlane", 16, 0x1, {0, 0, 1, 1}, {0x4040001}, {2}, {kMax, kMax, kMax}, {}, {}, kUnset, kZ,
         P(0, 1, 0)},
        {"Planar", 17, 0x1, {0, 0, 1, 1}, {0x4040001, 0x4000001, 0x4000001}, {2, 2, 2}, {kMax, kMax, kMax}, {}, {},
         kUnset, kZ, P(0, 1, 0)},
        {"LimitedPlanar", 18, 0x1, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.3f, 0.4f, 0.5f, -0.4f, 0.2f},
         {0x40C001F}, {2}, {kMax, 0.3f, 0.4f}, AtMost(0.5f), AtMost(0.3f), kUnset, kZ, P(0, 1, 0)},
        {"Box", 19, 0x1, {1, 0, 0, 1, 0, 1, 0, 1, 0.1f, 0.2f, 0.3f}, {0x4040001}, {3}, {0.1f, 0.2f, 0.3f}, {}, {},
         kUnset, kUnset, P(0, 1, 0)},
        {"Fixed", 20, 0x1, {}, {0x40C0001, 0x4080001, 0x4080001}, {0, 1, 2}, {kMax, kMax, kMax}, {}, {}, kUnset,
         kUnset, P(0, 1, 0)},
        {"DistanceWithOwnStiffnessAndDamping", 21, 0x1, {30.0f, 2.0f, 1.5f}, {0x4658003}, {0}, {kMax, kMax, kMax},
         {}, {}, kUnset, kUnset, P(0, 1, 0)},
        {"DistanceLeavesZeroValuesToTheWorld", 21, 0x1, {0.0f, 0.0f, 1.5f}, {0x4058003}, {0}, {kMax, kMax, kMax},
         {}, {}, kUnset, kUnset, P(0, 1, 0)},
        {"LimitedSlideHasLinearFriction", 23, 0x1, {0, 0, 1, 1, -1.0f, 3.0f, 60.0f}, {0x40001}, {1},
         {kMax, kMax, 2.0f}, {}, {}, kMinusZ, kZ, P(0, 1, 1.0f)},
        {"LimitedSlideUnlimitedStaysPut", 23, 0x1, {0, 0, 1, 1, -kMax, kMax, 60.0f}, {0x40001}, {1},
         {kMax, kMax, kMax}, {}, {}, kMinusZ, kZ, P(0, 1, 0)},
    };
    return cases;
}

class JointTypeSummary : public JointTypesTest, public ::testing::WithParamInterface<TypeCase> {};

void ExpectLever(const SimJointLever* lever, const LeverExpect& expect, const char* what)
{
    if (!expect.present) {
        EXPECT_EQ(lever, nullptr) << what;
        return;
    }
    ASSERT_NE(lever, nullptr) << what;
    EXPECT_EQ(lever->kind, expect.kind) << what;
    EXPECT_NEAR(lever->limitDistance, expect.limitDistance, kTypeTolerance) << what;
    EXPECT_NEAR(lever->limitDistanceSquared, expect.limitDistance * expect.limitDistance, kTypeTolerance) << what;
}

TEST_P(JointTypeSummary, RecordsFlagsModesRangesLeversAndDriveAxes)
{
    const TypeCase& c = GetParam();
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 anchorA = P(0, 1, 0);
    const Vector3 anchorB = P(0, -1, 0);
    SimJoint* joint = Make(a, b, &anchorA, &anchorB, c.callerFlags, c.type, c.block.empty() ? nullptr : c.block.data());
    ASSERT_NE(joint, nullptr);

    const int32_t count = int32_t(c.flags.size());
    EXPECT_EQ(simJointCount(joint->type, joint), count);
    for (int32_t i = 0; i < count; ++i) {
        char what[64];
        std::snprintf(what, sizeof what, "record %d", i);
        EXPECT_EQ(joint[i].type, c.type) << what;
        EXPECT_EQ(joint[i].flags, c.flags[size_t(i)]) << what << ": 0x" << std::hex << joint[i].flags;
        EXPECT_EQ(joint[i].pointMode, c.modes[size_t(i)]) << what;
        EXPECT_EQ(simJointHead(joint + i), joint) << what;
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(joint->halfRanges[k], c.headHalfRanges[k]) << "half-range " << k;
    ExpectLever(joint->swingLever, c.swing, "swing lever");
    ExpectLever(joint->twistLever, c.twist, "twist lever");
    EXPECT_TRUE(Near4(joint->linearDriveAxis, c.linearDrive, kTypeTolerance)) << "linear drive";
    EXPECT_TRUE(Near4(joint->angularDriveAxis, c.angularDrive, kTypeTolerance)) << "angular drive";
    EXPECT_TRUE(Near3(joint->anchorA, c.headAnchorA, kTypeTolerance)) << "head anchor A";
}

INSTANTIATE_TEST_SUITE_P(Types, JointTypeSummary, ::testing::ValuesIn(TypeCases()),
                         test_support::CaseNameFrom(&TypeCase::name));

// ---- frames, anchors and the parts that only some types have ----------------------------------

TEST_F(JointTypesTest, HingePointsLieOnTheAxisLApartAndTheSecondSlides)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(3, 0, 0));
    const Vector3 anchorA = P(1, 0, 0);
    const Vector3 anchorB = P(-2, 0, 0);
    const float block[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    SimJoint* j = Make(a, b, &anchorA, &anchorB, 0x1, 5, block);
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(Near3(j[0].anchorA, P(1, kL / 2, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[1].anchorA, P(1, -kL / 2, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[0].anchorB, P(-2, kL / 2, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[1].anchorB, P(-2, -kL / 2, 0), kTypeTolerance));
    EXPECT_EQ(j[1].halfRanges[2], kL / 2);
    // Frame: the perpendicular pair of y (z x y made unit = -x, then -x x y = -z), then y.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Near3(j[i].frameAxes[0], P(-1, 0, 0), kTypeTolerance));
        EXPECT_TRUE(Near3(j[i].frameAxes[1], P(0, 0, -1), kTypeTolerance));
        EXPECT_TRUE(Near3(j[i].frameAxes[2], P(0, 1, 0), kTypeTolerance));
    }
    Vector3 centre = P(9, 9, 9);
    simJointGetAnchor(j, &centre, 0, false);
    EXPECT_TRUE(Near3(centre, P(1, 0, 0), kTypeTolerance)) << "the hinge's centre";
    simJointGetAnchor(j + 1, &centre, 1, true);
    EXPECT_TRUE(Near3(centre, P(1, -kL / 2, 0), kTypeTolerance)) << "record 1's own point B in the world";
}

TEST_F(JointTypesTest, LimitedHingeLeverIsTheFrameAxisTurnedBackByTheRangeCentre)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 anchorA = P(0, 1, 0);
    const Vector3 anchorB = P(0, -1, 0);
    const float block[6] = {0, 0, 1, 1, -0.2f, 0.6f};
    SimJoint* j = Make(a, b, &anchorA, &anchorB, 0x1, 6, block);
    ASSERT_NE(j, nullptr);
    // u leans from the anchor towards B's centre: -anchor B = (0, 1, 0); v = u x z = (1, 0, 0).
    EXPECT_TRUE(Near3(j->frameAxes[0], P(0, 1, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j->frameAxes[1], P(1, 0, 0), kTypeTolerance));
    const Vector3 expected = TurnAbout(P(0, 1, 0), kZ, -0.2f);
    EXPECT_TRUE(Near3(j->swingAxisA, expected, kTypeTolerance));
    EXPECT_TRUE(Near3(j->swingAxisB, P(0, 1, 0), kTypeTolerance));
    EXPECT_NEAR(j->swingLimit, 0.4f, kTypeTolerance);
    // The lever point A sits L along the turned axis from anchor A.
    ASSERT_NE(j->swingLever, nullptr);
    EXPECT_TRUE(Near3(j->swingLever->pointA,
                      P(expected.x * kL, 1 + expected.y * kL, kL / 2), kTypeTolerance));
}

TEST_F(JointTypesTest, SprungHingeSpringPointHoldsTheRestAngle)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 anchorA = P(0, 1, 0);
    const Vector3 anchorB = P(0, -1, 0);
    const float block[8] = {0, 0, 1, 1, -0.2f, 0.6f, 0.3f, 50.0f};
    SimJoint* j = Make(a, b, &anchorA, &anchorB, 0x1, 7, block);
    ASSERT_NE(j, nullptr);
    const Vector3 rest = TurnAbout(P(0, 1, 0), kZ, -0.3f);
    EXPECT_TRUE(Near3(j[2].anchorA, P(rest.x * kL, 1 + rest.y * kL, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[2].anchorB, P(0, -1 + kL, 0), kTypeTolerance));
    EXPECT_EQ(j[2].stiffness, 50.0f);
    EXPECT_TRUE(Near3(j[2].frameAxes[0], P(1, 0, 0), kTypeTolerance));
    Vector3 point = P(9, 9, 9);
    simJointGetAnchor(j, &point, 0, false);
    EXPECT_TRUE(Near3(point, P(0, 1, kL / 2), kTypeTolerance)) << "type 7 answers its head's point";
}

// A turned body A (a quarter about +y: its axes carry x to world (0, 0, 1), z to world (-1, 0, 0)).
TEST_F(JointTypesTest, FixedOffsetsAreWorldOffsetsTurnedIntoEachBodysAxes)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0), &test_support::kQuarterTurnY);
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 2));
    SimJoint* j = Make(a, b, nullptr, nullptr, 0x1, 20, nullptr);
    ASSERT_NE(j, nullptr);
    // World (0, 0, L) is A's +x; world (0, L, 0) stays y.
    EXPECT_TRUE(Near3(j[1].anchorA, P(kL, 0, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[1].anchorB, P(0, 0, kL), kTypeTolerance));
    EXPECT_TRUE(Near3(j[2].anchorA, P(0, kL, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[2].anchorB, P(0, kL, 0), kTypeTolerance));
    // The frame is the world's axes seen from A, so the world frame is the identity again.
    EXPECT_TRUE(Near3(j->frameAxes[0], P(0, 0, -1), kTypeTolerance));
    EXPECT_TRUE(Near3(j->frameAxes[2], P(1, 0, 0), kTypeTolerance));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Near3(j[i].worldFrameAxes[0], P(1, 0, 0), kTypeTolerance)) << i;
        EXPECT_TRUE(Near3(j[i].worldFrameAxes[1], P(0, 1, 0), kTypeTolerance)) << i;
        EXPECT_TRUE(Near3(j[i].worldFrameAxes[2], P(0, 0, 1), kTypeTolerance)) << i;
    }
    // Record 1's point A lies L along world z from A's centre.
    EXPECT_TRUE(Near3(j[1].worldOffsetA, P(0, 0, kL), kTypeTolerance));
}

TEST_F(JointTypesTest, PrismaticPointsAreLAlongAndAcrossTheAxisOnBothSides)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0), &test_support::kQuarterTurnY);
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 2));
    const float block[4] = {1, 0, 0, 1};  // A's x: world z
    SimJoint* j = Make(a, b, nullptr, nullptr, 0x1, 13, block);
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(Near3(j[1].anchorA, P(kL, 0, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[1].anchorB, P(0, 0, kL), kTypeTolerance)) << "A's x is B's z";
    // Perpendicular pair of x: z x x = y made unit, then y x x = -z.
    EXPECT_TRUE(Near3(j[2].anchorA, P(0, kL, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(j[2].anchorB, P(0, kL, 0), kTypeTolerance));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Near3(j[i].frameAxes[0], P(0, 0, -1), kTypeTolerance)) << i;
        EXPECT_TRUE(Near3(j[i].frameAxes[1], P(0, 1, 0), kTypeTolerance)) << i;
        EXPECT_TRUE(Near3(j[i].frameAxes[2], P(1, 0, 0), kTypeTolerance)) << i;
    }
}

TEST_F(JointTypesTest, SlideTypesMoveAnchorAToTheRangeCentreAndRecordTheOffset)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const float block14[8] = {0, 0, 1, 1, -1.0f, 3.0f, kMax, kMax};
    SimJoint* j = Make(a, b, nullptr, nullptr, 0x1, 14, block14);
    ASSERT_NE(j, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Near3(j[i].rangeCentreOffset, P(0, 0, -1.0f), kTypeTolerance)) << i;
    EXPECT_TRUE(Near3(j[1].anchorA, P(0, 0, 1.0f + kL), kTypeTolerance));

    const float block15[10] = {0, 0, 1, 1, -1.0f, 3.0f, kMax, kMax, 2.5f, 40.0f};
    SimJoint* s = Make(a, b, nullptr, nullptr, 0x1, 15, block15);
    ASSERT_NE(s, nullptr);
    // The spring record sits at the unmoved anchor plus p along the axis, at rest length 0.
    EXPECT_TRUE(Near3(s[3].anchorA, P(0, 0, 2.5f), kTypeTolerance));
    EXPECT_EQ(s[3].stiffness, 40.0f);
    EXPECT_EQ(s[3].damping, 0.0f);
    EXPECT_EQ(s[3].restLength, 0.0f);
    EXPECT_EQ(simJointHead(s + 3), s);

    const float block23[7] = {0, 0, 1, 1, -1.0f, 3.0f, 60.0f};
    SimJoint* slide = Make(a, b, nullptr, nullptr, 0x1, 23, block23);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->slideSpring, 60.0f);
    EXPECT_EQ(slide->linearFriction, 20.0f);
    EXPECT_EQ(slide->angularFriction, 0.0f);
}

TEST_F(JointTypesTest, UnlimitedSlidesLeaveTheAnchorWhereItWas)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const Vector3 anchorA = P(0.5f, 0, 0);
    for (const int32_t type : {14, 15, 23}) {
        std::vector<float> block = {0, 0, 1, 1, -kMax, kMax};
        if (type == 23)
            block.push_back(5.0f);
        else
            block.insert(block.end(), {kMax, kMax, 1.0f, 10.0f});
        SimJoint* j = Make(a, nullptr, &anchorA, nullptr, 0x1, type, block.data());
        ASSERT_NE(j, nullptr) << type;
        EXPECT_TRUE(Near3(j->anchorA, anchorA, kTypeTolerance)) << type;
        EXPECT_TRUE(Near3(j->rangeCentreOffset, P(0, 0, 0), kTypeTolerance)) << type;
        EXPECT_EQ(j->halfRanges[2], kMax) << type;
    }
}

TEST_F(JointTypesTest, WheelSteeringTurnsTheLeverAboutTheSuspensionAxis)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    // Axle x on B, suspension z on A, steered 0.3 at creation.
    const float block[13] = {1, 0, 0, 1, 0, 0, 1, 1, 0.3f, 0.0f, -0.2f, 0.6f, 80.0f};
    SimJoint* w = Make(a, b, nullptr, nullptr, 0x1, 10, block);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[1].chainedRecord, w);
    EXPECT_EQ(w[2].chainedRecord, w);
    EXPECT_TRUE(Near3(w[1].anchorA, P(kL, 0, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(w[2].anchorA, TurnAbout(P(kL, 0, 0), kZ, -0.3f), kTypeTolerance));
    // The spring plane starts at the suspension minimum.
    EXPECT_TRUE(Near3(w[3].anchorA, P(0, 0, -0.2f), kTypeTolerance));
    EXPECT_EQ(w[3].stiffness, 80.0f);
    ASSERT_NE(w->extraBlock, nullptr);

    simJointSetSteering(w + 1, 0.5f);
    EXPECT_TRUE(Near3(w[2].anchorA, TurnAbout(P(kL, 0, 0), kZ, 0.2f), kTypeTolerance));
    EXPECT_TRUE(Near3(w[2].worldOffsetA, w[2].anchorA, kTypeTolerance)) << "refreshed";
}

TEST_F(JointTypesTest, SteeringAnythingButAWheelChangesNothing)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const float block[13] = {0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0.5f};
    for (const int32_t type : {13, 20}) {
        SimJoint* j = Make(a, nullptr, nullptr, nullptr, 0x1, type, type == 13 ? block : nullptr);
        ASSERT_NE(j, nullptr);
        const Vector3 before = j[2].anchorA;
        simJointSetSteering(j, 1.0f);
        EXPECT_TRUE(Near4(j[2].anchorA, before, 0.0f)) << type;
    }
}

TEST_F(JointTypesTest, BoxWithSphereLimitIgnoresTheAxes)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    const float block[11] = {0, 1, 0, 1, 0, 0, 1, 1, 0.4f, 0, 0};
    SimJoint* box = Make(a, nullptr, nullptr, nullptr, 0x1, 19, block);
    SimJoint* sphere = Make(a, nullptr, nullptr, nullptr, 0x81, 19, block);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(Near3(box->frameAxes[2], P(1, 0, 0), kTypeTolerance)) << "y x z";
    EXPECT_TRUE(Near3(sphere->frameAxes[0], P(1, 0, 0), kTypeTolerance));
    EXPECT_TRUE(Near3(sphere->frameAxes[2], P(0, 0, 1), kTypeTolerance));
    EXPECT_EQ(sphere->halfRanges[0], 0.4f);
}

TEST_F(JointTypesTest, CompactSpringLinksToItselfWithNoMaximumForce)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Body(nullptr, kSimActorDynamic, P(0, 0, 2));
    const float block[3] = {30.0f, 2.0f, 1.5f};
    auto* spring = reinterpret_cast<SimSpring*>(Make(a, b, nullptr, nullptr, 0x5, 22, block));
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->type, 22);
    EXPECT_EQ(spring->flags, 0x5u);
    EXPECT_EQ(spring->ring.next, &spring->ring);
    EXPECT_EQ(spring->ring.prev, &spring->ring);
    EXPECT_EQ(spring->maximumForceSquared, 0.0f);
    EXPECT_EQ(spring->stiffness, 30.0f);
    EXPECT_EQ(spring->restLength, 1.5f);
}

TEST_F(JointTypesTest, RecordsWithPointersGrowAndTheSteeringBlockDoesNot)
{
    // Two vectors of four floats, whatever the pointer width.
    EXPECT_EQ(sizeof(SimSteeringBlock), 32u);
    // Flags and type follow the two body pointers in both records.
    EXPECT_EQ(offsetof(SimSpring, flags), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(SimJointRecord, flags), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(SimSpring, userValue), offsetof(SimSpring, ring) + 2 * sizeof(void*));
}

// ---- bad input ------------------------------------------------------------------------------

struct BadBlockCase {
    const char* name;
    int32_t type;
    std::vector<float> block;
};

void PrintTo(const BadBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

const float kNaN = std::nanf("");
const float kInf = INFINITY;

class JointBadInput : public JointTypesTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(JointBadInput, IsRefusedWithOneMessageNamingTheJoint)
{
    const BadBlockCase& c = GetParam();
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    test_support::MessageCapture messages;
    EXPECT_EQ(Make(a, nullptr, nullptr, nullptr, 0x1, c.type, c.block.data()), nullptr);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_TRUE(messages.Has("simCreateJoint:"));
    EXPECT_NE(messages.Messages()[0].find("type " + std::to_string(c.type)), std::string::npos)
        << messages.Messages()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, JointBadInput,
    ::testing::Values(BadBlockCase{"HingeRangeInsideOut", 6, {0, 0, 1, 1, 0.5f, -0.5f}},
                      BadBlockCase{"SprungHingeRangeInsideOut", 7, {0, 0, 1, 1, 1.0f, 0.0f, 0.0f, 5.0f}},
                      BadBlockCase{"ConeTwistTwistInsideOut", 1, {0, 0, 1, 1, 0, 0, 1, 1, 0.5f, 0.3f, 0.1f}},
                      BadBlockCase{"WheelSuspensionInsideOut", 10, {1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0.6f, -0.2f, 5}},
                      BadBlockCase{"SlideInsideOut", 23, {0, 0, 1, 1, 2.0f, 1.0f, 0}},
                      BadBlockCase{"PrismaticTwistInsideOut", 14, {0, 0, 1, 1, -1, 1, 0.4f, 0.2f}},
                      BadBlockCase{"LimitedPlanarTwistInsideOut",
                                   18,
                                   {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.3f, 0.4f, 0.5f, 0.4f, -0.2f}},
                      BadBlockCase{"NaNAngle", 6, {0, 0, 1, 1, kNaN, 0.5f}},
                      BadBlockCase{"InfiniteHalfRange", 11, {0, 0, 1, 1, kInf}},
                      BadBlockCase{"NaNAxis", 5, {kNaN, 0, 1, 1, 0, 0, 1, 1}},
                      BadBlockCase{"InfiniteStiffness", 21, {kInf, 0, 1}},
                      BadBlockCase{"NegativeInfiniteSpringRest", 22, {1, 0, -kInf}}),
    test_support::CaseNameFrom(&BadBlockCase::name));

TEST_F(JointTypesTest, UnlimitedRangesAreNotRefused)
{
    SimActor* a = Body(nullptr, kSimActorDynamic, P(0, 0, 0));
    test_support::MessageCapture messages;
    const float hinge[6] = {0, 0, 1, 1, kMax, kMax};
    const float slide[7] = {0, 0, 1, 1, -kMax, kMax, 0};
    const float equal[6] = {0, 0, 1, 1, 0.3f, 0.3f};
    EXPECT_NE(Make(a, nullptr, nullptr, nullptr, 0x1, 6, hinge), nullptr);
    EXPECT_NE(Make(a, nullptr, nullptr, nullptr, 0x1, 23, slide), nullptr);
    EXPECT_NE(Make(a, nullptr, nullptr, nullptr, 0x1, 6, equal), nullptr) << "a range of one angle";
    EXPECT_TRUE(messages.Messages().empty());
}

} // namespace
