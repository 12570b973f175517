// Joint preparation on records built by hand between plain bodies at given poses: the
// separation split into errors and offsets by point mode, parking of a non-dynamic side, joints
// whose bodies sleep, levers, four-limit planes and the island flag.

#include "engine/physics/dynamics/joint_prepare.h"

#include "engine/collision/sim_actor.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/island_world.h"
#include "support/maths_compare.h"
#include "support/sim_joint_records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <ostream>

namespace {

using test_support::IslandWorld;
using test_support::Near3;
using test_support::P;
using test_support::TestJoint;

constexpr float kPrepareTolerance = 1e-5f;
constexpr float kUnlimited = FLT_MAX;
// A quarter turn about +y, which takes x to (0, 0, 1) and z to (-1, 0, 0).
constexpr Quaternion kQuarterTurnY = {0.0f, 0.70710678f, 0.0f, 0.70710678f};

void TurnBody(SimActor* body, const Quaternion& q)
{
    body->orientation = q;
    bQuatToMatrixAndTranspose(&body->rotation, &body->inverseRotation, q);
}

// An identity frame in A axes, as most joint types build.
void IdentityFrame(SimJointRecord* r)
{
    r->frameAxes[0] = P(1, 0, 0);
    r->frameAxes[1] = P(0, 1, 0);
    r->frameAxes[2] = P(0, 0, 1);
    for (int k = 0; k < 3; ++k)
        r->worldFrameAxes[k] = r->frameAxes[k];
    for (float& h : r->halfRanges)
        h = kUnlimited;
}

// ---------------------------------------------------------------------------------------------
// The separation by point mode. Body A at the origin unless turned; errors and offsets worked
// from the separation S = point B - point A along the frame axes.

struct SplitCase {
    const char* name;
    uint32_t flags;
    int32_t mode;
    float halfRanges[3];
    float restLength;
    bool turnA;          // A turned a quarter about +y: frame axis 2 becomes (-1, 0, 0)
    Vector3 anchorA;
    Vector3 positionB;
    Vector3 anchorB;
    float errors[3];
    float offsets[3];
    Vector3 separation;
};
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(JointSplit, ErrorsOffsetsAndSeparationByPointMode)
{
    const SplitCase& c = GetParam();
    IslandWorld scene;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    SimActor* b = scene.Body('D', c.positionB);
    if (c.turnA)
        TurnBody(a, kQuarterTurnY);
    TestJoint joint(0, a, b, 1, kSimJointEnabled | c.flags);
    SimJointRecord* r = joint.head();
    IdentityFrame(r);
    r->anchorA = c.anchorA;
    r->anchorB = c.anchorB;
    r->pointMode = c.mode;
    for (int k = 0; k < 3; ++k)
        r->halfRanges[k] = c.halfRanges[k];
    r->restLength = c.restLength;

    simJointPrepare(r, 0);

    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r->errors[k], c.errors[k], kPrepareTolerance) << "error " << k;
        EXPECT_NEAR(r->offsets[k], c.offsets[k], kPrepareTolerance) << "offset " << k;
    }
    EXPECT_TRUE(Near3(r->separation, c.separation, kPrepareTolerance));
}

constexpr Vector3 kAtCentre = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kNone[3] = {kUnlimited, kUnlimited, kUnlimited};

INSTANTIATE_TEST_SUITE_P(
    Joints, JointSplit,
    ::testing::Values(
        SplitCase{"PointHoldsEveryAxis", 0, 0, {kUnlimited, kUnlimited, kUnlimited}, 0, false, kAtCentre,
                  P(1, 2, -3), kAtCentre, {1, 2, -3}, {0, 0, 0}, P(1, 2, -3)},
        SplitCase{"AnchorsOnBothBodies", 0, 0, {kUnlimited, kUnlimited, kUnlimited}, 0, false, P(0, 1, 0),
                  P(0, 1, 2), P(0, 0, -1), {0, 0, 1}, {0, 0, 0}, P(0, 0, 1)},
        SplitCase{"LineInsideItsRange", 0, 1, {kUnlimited, kUnlimited, 1.0f}, 0, false, kAtCentre,
                  P(0.25f, 0, 0.5f), kAtCentre, {0.25f, 0, 0}, {0, 0, 0.5f}, P(0.25f, 0, 0)},
        SplitCase{"LineBeyondItsUpperEnd", 0, 1, {kUnlimited, kUnlimited, 1.0f}, 0, false, kAtCentre,
                  P(0, 0, 1.5f), kAtCentre, {0, 0, 0.5f}, {0, 0, 1.0f}, P(0, 0, 0.5f)},
        SplitCase{"LineBeyondItsLowerEnd", 0, 1, {kUnlimited, kUnlimited, 1.0f}, 0, false, kAtCentre,
                  P(0, 0, -1.5f), kAtCentre, {0, 0, -0.5f}, {0, 0, -1.0f}, P(0, 0, -0.5f)},
        SplitCase{"LineUnlimitedOnlyOffsets", 0, 1, {kUnlimited, kUnlimited, kUnlimited}, 0, false, kAtCentre,
                  P(0, 0, 100), kAtCentre, {0, 0, 0}, {0, 0, 100}, P(0, 0, 0)},
        SplitCase{"LineAxisTurnsWithA", 0, 1, {kUnlimited, kUnlimited, 1.0f}, 0, true, kAtCentre, P(-1.5f, 0, 0),
                  kAtCentre, {0, 0, 0.5f}, {0, 0, 1.0f}, P(-0.5f, 0, 0)},
        SplitCase{"WorldFrameStaysPut", kSimJointWorldFrame, 1, {kUnlimited, kUnlimited, 1.0f}, 0, true, kAtCentre,
                  P(-1.5f, 0, 0), kAtCentre, {-1.5f, 0, 0}, {0, 0, 0}, P(-1.5f, 0, 0)},
        SplitCase{"PlaneTwoFreeAxes", 0, 2, {kUnlimited, 0.5f, 2.0f}, 0, false, kAtCentre, P(0.3f, 1.0f, -2.5f),
                  kAtCentre, {0.3f, 0.5f, -0.5f}, {0, 0.5f, -2.0f}, P(0.3f, 0.5f, -0.5f)},
        SplitCase{"FreeBox", 0, 3, {1, 1, 1}, 0, false, kAtCentre, P(2, 0.5f, -3), kAtCentre, {1, 0, -2},
                  {1, 0.5f, -1}, P(1, 0, -2)},
        SplitCase{"RestLengthBecomesTheError", 0, 0, {kUnlimited, kUnlimited, kUnlimited}, 2.0f, false, kAtCentre,
                  P(0, 3, 0), kAtCentre, {0, 1, 0}, {0, 0, 0}, P(0, 1, 0)},
        SplitCase{"RestLengthCoincidingPoints", 0, 0, {kUnlimited, kUnlimited, kUnlimited}, 2.0f, false,
                  kAtCentre, P(0, 0, 0), kAtCentre, {0, 0, 0}, {0, 0, 0}, P(0, 0, 0)},
        SplitCase{"DiscInsideItsRadius", kSimJointDiscLimits, 2, {kUnlimited, 1.0f, kUnlimited}, 0, false,
                  kAtCentre, P(0.5f, 0.6f, 0), kAtCentre, {0.5f, 0, 0}, {0, 0, 0}, P(0.5f, 0, 0)},
        SplitCase{"DiscBeyondItsRadius", kSimJointDiscLimits, 2, {kUnlimited, 1.0f, kUnlimited}, 0, false,
                  kAtCentre, P(0.5f, 0, 2.0f), kAtCentre, {0.5f, 1.0f, 0}, {0, 0, 0}, P(0.5f, 0, 1.0f)},
        SplitCase{"DiscUnlimitedHoldsThePlaneOnly", kSimJointDiscLimits, 2, {kUnlimited, kUnlimited, kUnlimited},
                  0, false, kAtCentre, P(0.5f, 3, 4), kAtCentre, {0.5f, 0, 0}, {0, 0, 0}, P(0.5f, 0, 0)},
        SplitCase{"SphereInsideItsRadius", kSimJointDiscLimits, 3, {2.0f, kUnlimited, kUnlimited}, 0, false,
                  kAtCentre, P(1, 1, 1), kAtCentre, {0, 0, 0}, {0, 0, 0}, P(0, 0, 0)},
        SplitCase{"SphereBeyondItsRadius", kSimJointDiscLimits, 3, {2.0f, kUnlimited, kUnlimited}, 0, false,
                  kAtCentre, P(0, 3, 4), kAtCentre, {3, 0, 0}, {0, 0, 0}, P(0, 1.8f, 2.4f)},
        SplitCase{"SphereUnlimitedNeverErrs", kSimJointDiscLimits, 3, {kUnlimited, kUnlimited, kUnlimited}, 0,
                  false, kAtCentre, P(7, 8, 9), kAtCentre, {0, 0, 0}, {0, 0, 0}, P(0, 0, 0)}),
    test_support::CaseNameFrom(&SplitCase::name));

// A chained record measures from its chained record's point B, moved by its own offset A.
TEST(JointPrepare, ChainedRecordMeasuresFromTheChainedPointB)
{
    IslandWorld scene;
    SimActor* a = scene.Body('D', P(10, 0, 0));
    SimActor* c = scene.Body('D', P(0, 5, 0));
    SimActor* b = scene.Body('D', P(0, 8, 0));
    TestJoint first(0, a, c, 1, kSimJointEnabled);
    first.head()->anchorB = P(0, 1, 0);
    IdentityFrame(first.head());
    simJointPrepare(first.head(), 0);

    TestJoint chained(0, a, b, 1, kSimJointEnabled | kSimJointChained);
    SimJointRecord* r = chained.head();
    IdentityFrame(r);
    r->chainedRecord = first.head();
    r->anchorA = P(0, 0.5f, 0);
    simJointPrepare(r, 0);
    // Point A = (0, 6, 0) + (0, 0.5, 0); point B = (0, 8, 0).
    EXPECT_TRUE(Near3(r->separation, P(0, 1.5f, 0), kPrepareTolerance));
    EXPECT_NEAR(r->errors[1], 1.5f, kPrepareTolerance);
}

// ---------------------------------------------------------------------------------------------
// Parking.

struct ParkCase {
    const char* name;
    bool staticA;        // which side is not dynamic
};
void PrintTo(const ParkCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointParking : public ::testing::TestWithParam<ParkCase> {};

// The other body stands at (2, 0, 0) with its anchor (1, 1, 0); the dynamic one at the origin.
TEST_P(JointParking, StaticSideIsAWorldPointThatFollowsAndReturnsOnceDynamic)
{
    const bool staticA = GetParam().staticA;
    IslandWorld scene;
    SimActor* mover = scene.Body('D', P(0, 0, 0));
    SimActor* fixed = scene.Body('S', P(2, 0, 0));
    TestJoint joint(0, staticA ? fixed : mover, staticA ? mover : fixed, 1, kSimJointEnabled);
    SimJointRecord* r = joint.head();
    IdentityFrame(r);
    (staticA ? r->anchorA : r->anchorB) = P(1, 1, 0);
    SimActor*& fixedSide = staticA ? r->bodyA : r->bodyB;
    Vector3& fixedAnchor = staticA ? r->anchorA : r->anchorB;
    Vector3& fixedOffset = staticA ? r->worldOffsetA : r->worldOffsetB;
    const float sign = staticA ? -1.0f : 1.0f;  // S runs from A's point to B's

    simJointPrepare(r, 0);
    EXPECT_EQ(fixedSide, nullptr);
    EXPECT_EQ(r->parkedBody, fixed);
    EXPECT_TRUE(Near3(r->parkedAnchor, P(1, 1, 0), kPrepareTolerance));
    EXPECT_TRUE(Near3(fixedAnchor, P(3, 1, 0), kPrepareTolerance));
    EXPECT_TRUE(Near3(fixedOffset, P(3, 1, 0), kPrepareTolerance));
    EXPECT_TRUE(Near3(r->separation, P(3 * sign, 1 * sign, 0), kPrepareTolerance));

    // The point follows the parked body, turned with it: the anchor becomes (0, 1, 1).
    fixed->position = P(3, 0, 0);
    TurnBody(fixed, kQuarterTurnY);
    simJointPrepare(r, 0);
    EXPECT_EQ(fixedSide, nullptr);
    EXPECT_TRUE(Near3(fixedOffset, P(3, 1, 1), kPrepareTolerance));
    EXPECT_TRUE(Near3(r->separation, P(3 * sign, 1 * sign, 1 * sign), kPrepareTolerance));

    // Dynamic again: back on its own side with its own anchor.
    fixed->flags |= kSimActorDynamic;
    simJointPrepare(r, 0);
    EXPECT_EQ(fixedSide, fixed);
    EXPECT_EQ(r->parkedBody, nullptr);
    EXPECT_TRUE(Near3(fixedAnchor, P(1, 1, 0), kPrepareTolerance));
    EXPECT_TRUE(Near3(fixedOffset, P(0, 1, 1), kPrepareTolerance));
    EXPECT_TRUE(Near3(r->separation, P(3 * sign, 1 * sign, 1 * sign), kPrepareTolerance));
}

INSTANTIATE_TEST_SUITE_P(Joints, JointParking,
                         ::testing::Values(ParkCase{"StaticBodyA", true}, ParkCase{"StaticBodyB", false}),
                         test_support::CaseNameFrom(&ParkCase::name));

// A swing lever measures the same between a dynamic body and a parked one as between two
// dynamic bodies at the same pose.
TEST(JointPrepare, ParkedSideGivesTheSameLeverExcess)
{
    IslandWorld scene;
    float excess[2];
    for (int parked = 0; parked < 2; ++parked) {
        SimActor* a = scene.Body(parked ? 'S' : 'D', P(1, 0, 0));
        SimActor* b = scene.Body('D', P(1, 2, 0));
        TurnBody(a, kQuarterTurnY);
        TestJoint joint(0, a, b, 1, kSimJointEnabled | kSimJointFirstSpring);
        SimJointRecord* r = joint.head();
        IdentityFrame(r);
        r->anchorA = P(0, 1, 0);
        r->anchorB = P(0, -1, 0);
        SimJointLever lever{};
        lever.pointA = P(1, 1, 0);    // anchor A + x
        lever.pointB = P(1, -1, 0);   // anchor B + x
        lever.limitDistance = 0.5f;
        lever.kind = kSimLeverAtMost;
        lever.ellipticScale = 1.0f;
        r->swingLever = &lever;
        simJointPrepare(r, 0);
        excess[parked] = lever.excess;
        r->swingLever = nullptr;
    }
    // A's x turns to (0, 0, 1), B's stays (1, 0, 0): the lever points lie sqrt 2 apart.
    EXPECT_NEAR(excess[0], std::sqrt(2.0f) - 0.5f, kPrepareTolerance);
    EXPECT_NEAR(excess[1], excess[0], kPrepareTolerance);
}

// ---------------------------------------------------------------------------------------------
// Sleep.

TEST(JointPrepare, JointWhoseBodiesSleepIsLeftAsItWas)
{
    IslandWorld scene;
    SimActor* a = scene.Body('Z', P(0, 0, 0));
    SimActor* b = scene.Body('Z', P(4, 0, 0));
    TestJoint joint(5, a, b, 2, kSimJointEnabled);
    for (int i = 0; i < 2; ++i) {
        SimJointRecord* r = joint.record(i);
        IdentityFrame(r);
        r->errors[0] = 7.0f;
        r->separation = P(7, 7, 7);
        r->worldOffsetB = P(9, 9, 9);
    }
    simJointPrepare(joint.head(), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(joint.record(i)->errors[0], 7.0f);
        EXPECT_TRUE(Near3(joint.record(i)->separation, P(7, 7, 7), kPrepareTolerance));
        EXPECT_TRUE(Near3(joint.record(i)->worldOffsetB, P(9, 9, 9), kPrepareTolerance));
    }
    // One body awake is enough, and the whole joint is done.
    b->state &= ~kSimStateAsleep;
    simJointPrepare(joint.record(1), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(joint.record(i)->errors[0], 4.0f, kPrepareTolerance) << "record " << i;
}

// ---------------------------------------------------------------------------------------------
// Levers: both bodies at the origin; lever point B lies d along x from lever point A.

struct LeverCase {
    const char* name;
    int32_t kind;
    float limit;
    Vector3 pointB;
    int32_t elliptic;      // with scale 2 and A's third axis z
    float distance;
    float excess;
    Vector3 errorDirection;
    Vector3 errorVector;
};
void PrintTo(const LeverCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointLevers : public ::testing::TestWithParam<LeverCase> {};

TEST_P(JointLevers, DistanceExcessAndErrorVector)
{
    const LeverCase& c = GetParam();
    IslandWorld scene;
    SimActor* a = scene.Body('D');
    SimActor* b = scene.Body('D');
    TestJoint joint(0, a, b, 1, kSimJointEnabled | kSimJointFirstSpring);
    SimJointRecord* r = joint.head();
    IdentityFrame(r);
    r->thirdAxisA = P(0, 0, 1);
    SimJointLever lever{};
    lever.pointA = P(0, 0, 0);
    lever.pointB = c.pointB;
    lever.kind = c.kind;
    lever.limitDistance = c.limit;
    lever.elliptic = c.elliptic;
    lever.ellipticScale = c.elliptic ? 2.0f : 1.0f;
    r->swingLever = &lever;
    simJointPrepare(r, 0);
    r->swingLever = nullptr;
    EXPECT_NEAR(lever.distance, c.distance, kPrepareTolerance);
    EXPECT_NEAR(lever.distanceSquared, c.distance * c.distance, kPrepareTolerance);
    EXPECT_NEAR(lever.excess, c.excess, kPrepareTolerance);
    EXPECT_TRUE(Near3(lever.errorDirection, c.errorDirection, kPrepareTolerance));
    EXPECT_TRUE(Near3(lever.errorVector, c.errorVector, kPrepareTolerance));
    EXPECT_TRUE(Near3(lever.worldPointB, c.pointB, kPrepareTolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointLevers,
    ::testing::Values(
        LeverCase{"AtMostBeyondItsLimit", kSimLeverAtMost, 2.0f, P(2.5f, 0, 0), 0, 2.5f, 0.5f, P(1, 0, 0),
                  P(0.5f, 0, 0)},
        LeverCase{"AtMostWithinItsLimit", kSimLeverAtMost, 2.0f, P(1.5f, 0, 0), 0, 1.5f, 0.0f, P(1, 0, 0),
                  P(0, 0, 0)},
        LeverCase{"AtLeastShortOfItsLimit", kSimLeverAtLeast, 2.0f, P(0, 1.5f, 0), 0, 1.5f, -0.5f, P(0, 1, 0),
                  P(0, -0.5f, 0)},
        LeverCase{"AtLeastBeyondItsLimit", kSimLeverAtLeast, 2.0f, P(0, 2.5f, 0), 0, 2.5f, 0.0f, P(0, 1, 0),
                  P(0, 0, 0)},
        LeverCase{"ZeroDistanceLeansOnX", kSimLeverAtLeast, 1.0f, P(0, 0, 0), 0, 0.0f, -1.0f, P(1, 0, 0),
                  P(-1, 0, 0)},
        LeverCase{"EllipticHalvesTheThirdAxis", kSimLeverAtMost, 1.0f, P(0, 0, 3), 1, 1.5f, 0.5f, P(0, 0, 1),
                  P(0, 0, 0.5f)}),
    test_support::CaseNameFrom(&LeverCase::name));

// ---------------------------------------------------------------------------------------------
// Four-limit planes through point B: +y, -y, +x, -x; the lever point hangs 0.5 below point B.

TEST(JointPrepare, FourLimitPlanesActiveOnOrBehindKeepTheirLastExcessOtherwise)
{
    IslandWorld scene;
    SimActor* a = scene.Body('D', P(0, 0, 0));
    SimActor* b = scene.Body('D', P(1, 2, 3));
    TestJoint joint(0, a, b, 1, kSimJointEnabled | kSimJointFourLimits);
    SimJointRecord* r = joint.head();
    IdentityFrame(r);
    auto block = std::make_unique<SimJointFourLimits>();
    block->planeNormals[0] = P(0, 1, 0);
    block->planeNormals[1] = P(0, -1, 0);
    block->planeNormals[2] = P(1, 0, 0);
    block->planeNormals[3] = P(-1, 0, 0);
    block->leverPointB = P(0, -0.5f, 0);
    for (float& e : block->excesses)
        e = 0.25f;
    r->swingLever = reinterpret_cast<SimJointLever*>(block.get());

    simJointPrepare(r, 0);
    r->swingLever = nullptr;
    // Planes through (1, 2, 3): offsets n . p.
    EXPECT_NEAR(block->worldPlanes[0].w, 2.0f, kPrepareTolerance);
    EXPECT_NEAR(block->worldPlanes[1].w, -2.0f, kPrepareTolerance);
    EXPECT_NEAR(block->worldPlanes[2].w, 1.0f, kPrepareTolerance);
    EXPECT_NEAR(block->worldPlanes[3].w, -1.0f, kPrepareTolerance);
    EXPECT_TRUE(Near3(block->armA, P(1, 1.5f, 3), kPrepareTolerance));
    EXPECT_TRUE(Near3(block->leverPointA, P(1, 1.5f, 3), kPrepareTolerance));
    const int32_t active[4] = {1, 0, 1, 1};
    const float excess[4] = {0.5f, 0.25f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(block->active[k], active[k]) << "plane " << k;
        EXPECT_NEAR(block->excesses[k], excess[k], kPrepareTolerance) << "plane " << k;
    }
}

// An active plane's excess above 3.0 takes the record back into the islands; 3.0 does not.
TEST(JointPrepare, FourLimitExcessAboveThreeClearsTheIslandFlag)
{
    for (float below : {3.0f, 3.5f}) {
        IslandWorld scene;
        SimActor* a = scene.Body('D');
        SimActor* b = scene.Body('D');
        TestJoint joint(0, a, b, 1, kSimJointEnabled | kSimJointFourLimits | kSimJointOutOfIslands);
        SimJointRecord* r = joint.head();
        IdentityFrame(r);
        auto block = std::make_unique<SimJointFourLimits>();
        block->planeNormals[0] = P(0, 1, 0);
        for (int k = 1; k < 4; ++k)
            block->planeNormals[k] = P(0, -1, 0);  // the lever point is in front of these
        block->leverPointB = P(0, -below, 0);
        r->swingLever = reinterpret_cast<SimJointLever*>(block.get());
        simJointPrepare(r, 0);
        r->swingLever = nullptr;
        EXPECT_NEAR(block->excesses[0], below, kPrepareTolerance);
        EXPECT_EQ((r->flags & kSimJointOutOfIslands) == 0, below > 3.0f) << "excess " << below;
    }
}

// ---------------------------------------------------------------------------------------------
// Flag 0x20000 is cleared by errors, lever excesses and active plane excesses above 3.0.

struct IslandFlagCase {
    const char* name;
    float separation;    // along x, mode 0
    float leverDistance; // 0: no lever; an at-most lever of limit 1
    bool cleared;
};
void PrintTo(const IslandFlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointIslandFlag : public ::testing::TestWithParam<IslandFlagCase> {};

TEST_P(JointIslandFlag, ClearedOnlyAboveThree)
{
    const IslandFlagCase& c = GetParam();
    IslandWorld scene;
    SimActor* a = scene.Body('D');
    SimActor* b = scene.Body('D', P(c.separation, 0, 0));
    TestJoint joint(0, a, b, 1, kSimJointEnabled | kSimJointOutOfIslands);
    SimJointRecord* r = joint.head();
    IdentityFrame(r);
    SimJointLever lever{};
    if (c.leverDistance != 0.0f) {
        r->flags |= kSimJointFirstSpring;
        lever.pointB = P(0, c.leverDistance, 0);
        lever.limitDistance = 1.0f;
        lever.kind = kSimLeverAtMost;
        lever.ellipticScale = 1.0f;
        r->swingLever = &lever;
    }
    simJointPrepare(r, 0);
    r->swingLever = nullptr;
    EXPECT_EQ((r->flags & kSimJointOutOfIslands) == 0, c.cleared);
}

INSTANTIATE_TEST_SUITE_P(Joints, JointIslandFlag,
                         ::testing::Values(IslandFlagCase{"ErrorOfThreeAndAHalfClears", 3.5f, 0, true},
                                           IslandFlagCase{"ErrorOfThreeKeeps", 3.0f, 0, false},
                                           IslandFlagCase{"NegativeErrorClears", -3.5f, 0, true},
                                           IslandFlagCase{"LeverExcessClears", 0.0f, 4.5f, true},
                                           IslandFlagCase{"LeverExcessOfThreeKeeps", 0.0f, 4.0f, false}),
                         test_support::CaseNameFrom(&IslandFlagCase::name));

// ---------------------------------------------------------------------------------------------
// The stage: which records of the ring are prepared.

TEST(JointPrepare, StagePreparesEnabledOrAlwaysPreparedRecordsNotSolvedBySystems)
{
    IslandWorld scene;
    SimActor* a = scene.Body('D');
    SimActor* b = scene.Body('D', P(1, 0, 0));
    struct Row {
        uint32_t flags;
        bool prepared;
    };
    const Row rows[] = {
        {kSimJointEnabled, true},
        {0, false},
        {kSimJointPreparedWhileDisabled, true},
        {kSimJointEnabled | kSimJointSystemSolved, false},
    };
    SimJointRecord* records[4];
    for (int i = 0; i < 4; ++i) {
        records[i] = scene.Joint(a, b, 0);
        records[i]->flags = kSimJointFirstRecord | rows[i].flags;
        IdentityFrame(records[i]);
        records[i]->errors[0] = -1.0f;
    }
    simWorldPrepareJoints(&scene.world);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(records[i]->errors[0] == 1.0f, rows[i].prepared) << "row " << i;
}

} // namespace
