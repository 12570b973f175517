// The joint force pass and the spring pass on records built by hand between plain bodies of
// unit mass and inertia: stiffness forces and their arms, the stored constraint force, the slide
// spring, drives, error damping, friction, levers, four-limit planes and compact springs.

#include "engine/physics/dynamics/joint_forces.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/island_world.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <ostream>

namespace {

using test_support::IslandWorld;
using test_support::Near3;
using test_support::P;

constexpr float kForceTolerance = 1e-5f;
constexpr float kDt = 0.1f;
constexpr uint32_t kForcesAsked = kSimUserJointForces;
constexpr Vector3 kZero = {0.0f, 0.0f, 0.0f, 1.0f};

// A scene of two unit bodies at the origin and one enabled head record between them, linked into
// the joint ring with an identity world frame and unlimited ranges.
class JointForceScene {
public:
    JointForceScene(bool withA = true, bool withB = true)
    {
        a = withA ? scene.Body('D') : nullptr;
        b = withB ? scene.Body('D') : nullptr;
        for (SimActor* body : {a, b}) {
            if (!body)
                continue;
            scene.Mass(body, 1.0f, 1.0f);
            body->userFlags = kForcesAsked;
        }
        r = scene.Joint(a, b, 0);
        r->worldFrameAxes[0] = P(1, 0, 0);
        r->worldFrameAxes[1] = P(0, 1, 0);
        r->worldFrameAxes[2] = P(0, 0, 1);
        for (float& h : r->halfRanges)
            h = FLT_MAX;
        r->lengthUnit = 0.25f;
        r->separation = kZero;
        r->worldOffsetA = kZero;
        r->worldOffsetB = kZero;
        r->constraintForce = P(9, 9, 9);
        r->angularDriveAxis = kZero;
        r->linearDriveAxis = kZero;
    }
    void Run() { simWorldApplyJointForces(&scene.world, kDt); }

    IslandWorld scene;
    SimActor* a;
    SimActor* b;
    SimJointRecord* r;
};

// ---------------------------------------------------------------------------------------------
// Stiffness, arms, the stored force and the slide spring.

struct ForceCase {
    const char* name;
    bool withA;
    uint32_t userFlags;  // of both bodies
    uint32_t stageFlags;
    uint32_t recordFlags;
    Vector3 separation;
    float stiffness;
    Vector3 worldOffsetA;
    Vector3 worldOffsetB;
    int32_t mode;
    float slideSpring;
    float halfRange2;
    float offset2;
    Vector3 forceA, torqueA, forceB, torqueB;
    Vector3 storedForce;
};
void PrintTo(const ForceCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointStiffness : public ::testing::TestWithParam<ForceCase> {};

TEST_P(JointStiffness, ForcesTorquesAndStoredForce)
{
    const ForceCase& c = GetParam();
    JointForceScene s(c.withA);
    s.b->userFlags = c.userFlags;
    if (s.a)
        s.a->userFlags = c.userFlags;
    s.scene.world.stageFlags = c.stageFlags;
    s.r->flags |= c.recordFlags;
    s.r->separation = c.separation;
    s.r->stiffness = c.stiffness;
    s.r->worldOffsetA = c.worldOffsetA;
    s.r->worldOffsetB = c.worldOffsetB;
    s.r->pointMode = c.mode;
    s.r->slideSpring = c.slideSpring;
    s.r->halfRanges[2] = c.halfRange2;
    s.r->offsets[2] = c.offset2;
    s.Run();
    if (s.a) {
        EXPECT_TRUE(Near3(s.a->force, c.forceA, kForceTolerance));
        EXPECT_TRUE(Near3(s.a->torque, c.torqueA, kForceTolerance));
    }
    EXPECT_TRUE(Near3(s.b->force, c.forceB, kForceTolerance));
    EXPECT_TRUE(Near3(s.b->torque, c.torqueB, kForceTolerance));
    EXPECT_TRUE(Near3(s.r->constraintForce, c.storedForce, kForceTolerance));
}

constexpr uint32_t kPassesForce = kSimJointPassesRecordForce;
constexpr float kOpen = FLT_MAX;

INSTANTIATE_TEST_SUITE_P(
    Joints, JointStiffness,
    ::testing::Values(
        ForceCase{"StiffnessPullsAAndPushesB", true, kForcesAsked, 0, 0, P(2, 0, 0), 10, kZero, kZero, 0, 0, kOpen, 0,
                  P(20, 0, 0), kZero, P(-20, 0, 0), kZero, P(20, 0, 0)},
        ForceCase{"WithoutTheUserFlagNothing", true, 0, 0, 0, P(2, 0, 0), 10, kZero, kZero, 0, 0, kOpen, 0, kZero,
                  kZero, kZero, kZero, P(9, 9, 9)},
        ForceCase{"LoneBodyAsksItself", false, kForcesAsked, 0, 0, P(2, 0, 0), 10, kZero, kZero, 0, 0, kOpen, 0,
                  kZero, kZero, P(-20, 0, 0), kZero, P(20, 0, 0)},
        ForceCase{"LongArmShortenedToHalfTheLengthUnit", true, kForcesAsked, 0, 0, P(2, 0, 0), 10, P(0, 2, 0),
                  P(0, 0.1f, 0), 0, 0, kOpen, 0, P(20, 0, 0), P(0, 0, 2.5f), P(-20, 0, 0), P(0, 0, -2), P(20, 0, 0)},
        ForceCase{"PassesRecordTheirOwnForce", true, kForcesAsked | kPassesForce, kPassesForce, 0, P(2, 0, 0), 10,
                  kZero, kZero, 0, 0, kOpen, 0, P(20, 0, 0), kZero, P(-20, 0, 0), kZero, P(9, 9, 9)},
        ForceCase{"RecordOutOfThePassesStoresItsForce", true, kForcesAsked | kPassesForce, kPassesForce,
                  kSimJointGrouped, P(2, 0, 0), 10, kZero, kZero, 0, 0, kOpen, 0, P(20, 0, 0), kZero, P(-20, 0, 0),
                  kZero, P(20, 0, 0)},
        ForceCase{"SlideSpringSlackAtItsLowerEnd", true, kForcesAsked, 0, 0, kZero, 0, kZero, kZero, 1, 5, 1, -1,
                  kZero, kZero, kZero, kZero, kZero},
        ForceCase{"SlideSpringAtItsUpperEnd", true, kForcesAsked, 0, 0, kZero, 0, kZero, kZero, 1, 5, 1, 1,
                  P(0, 0, 10), kZero, P(0, 0, -10), kZero, kZero},
        ForceCase{"NegativeSlideSpringPullsTheOtherWay", true, kForcesAsked, 0, 0, kZero, 0, kZero, kZero, 1, -5, 1,
                  0.5f, P(0, 0, -2.5f), kZero, P(0, 0, 2.5f), kZero, kZero},
        ForceCase{"SlideSpringOnlyOnLines", true, kForcesAsked, 0, 0, kZero, 0, kZero, kZero, 2, 5, 1, 1, kZero,
                  kZero, kZero, kZero, kZero},
        ForceCase{"SlideSpringOfAnUnlimitedRangeIsSlack", true, kForcesAsked, 0, 0, kZero, 0, kZero, kZero, 1, 5,
                  kOpen, 3, kZero, kZero, kZero, kZero, kZero}),
    test_support::CaseNameFrom(&ForceCase::name));

// ---------------------------------------------------------------------------------------------
// The drives act whatever the user flags; nothing else does then.

TEST(JointForces, DrivesActWithoutTheUserFlagAndNothingElseDoes)
{
    JointForceScene s;
    s.a->userFlags = 0;
    // A turned a quarter about +y: its z is (-1, 0, 0) in the world, its x (0, 0, 1).
    bQuatToMatrixAndTranspose(&s.a->rotation, &s.a->inverseRotation, {0.0f, 0.70710678f, 0.0f, 0.70710678f});
    s.r->angularDriveAxis = P(0, 0, 1);
    s.r->linearDriveAxis = P(1, 0, 0);
    s.r->axialTorque = 3.0f;
    s.r->axialForce = 2.0f;
    s.r->separation = P(1, 0, 0);
    s.r->stiffness = 100.0f;
    s.Run();
    EXPECT_TRUE(Near3(s.a->torque, P(-3, 0, 0), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->torque, P(3, 0, 0), kForceTolerance));
    EXPECT_TRUE(Near3(s.a->force, P(0, 0, -2), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->force, P(0, 0, 2), kForceTolerance));
    EXPECT_TRUE(Near3(s.r->constraintForce, P(9, 9, 9), kForceTolerance));
}

// A second record of a joint drives about its head's axis.
TEST(JointForces, DrivesUseTheHeadsAxes)
{
    JointForceScene s;
    s.r->angularDriveAxis = P(0, 1, 0);
    SimJointRecord records[2] = {*s.r, *s.r};
    records[1].flags &= ~kSimJointFirstRecord;
    records[1].angularDriveAxis = P(1, 0, 0);
    simJointApplyAxialTorque(&records[1], 2.0f);
    EXPECT_TRUE(Near3(s.a->torque, P(0, 2, 0), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->torque, P(0, -2, 0), kForceTolerance));
}

// ---------------------------------------------------------------------------------------------
// Error damping: B moves along x at 1 while the separation is S; damping 2 at dt 0.1 takes a
// fifth of a growing relative velocity away.

struct DampingCase {
    const char* name;
    Vector3 separation;
    float velocityB;
    uint32_t worldFlags;
    float velocityA, velocityBAfter;
};
void PrintTo(const DampingCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointErrorDamping : public ::testing::TestWithParam<DampingCase> {};

TEST_P(JointErrorDamping, OnlyWhileTheErrorGrows)
{
    const DampingCase& c = GetParam();
    JointForceScene s;
    s.scene.world.flags = c.worldFlags;
    s.r->flags |= kSimJointNoFriction;
    s.r->separation = c.separation;
    s.r->damping = 2.0f;
    s.b->velocity = P(c.velocityB, 0, 0);
    s.Run();
    EXPECT_TRUE(Near3(s.a->velocity, P(c.velocityA, 0, 0), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->velocity, P(c.velocityBAfter, 0, 0), kForceTolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointErrorDamping,
    ::testing::Values(DampingCase{"GrowingErrorIsDamped", P(1, 0, 0), 1.0f, 0, 0.1f, 0.9f},
                      DampingCase{"ClosingErrorIsNot", P(1, 0, 0), -1.0f, 0, 0.0f, -1.0f},
                      DampingCase{"TinyErrorIsNot", P(0.03f, 0, 0), 1.0f, 0, 0.0f, 1.0f},
                      DampingCase{"WorldWithoutJointDamping", P(1, 0, 0), 1.0f, kSimWorldNoJointDamping, 0.0f, 1.0f}),
    test_support::CaseNameFrom(&DampingCase::name));

// ---------------------------------------------------------------------------------------------
// Friction: rate 2 at dt 0.1 takes a fifth of the relative spin off.

struct FrictionCase {
    const char* name;
    bool withA;
    bool head;
    uint32_t recordFlags;
    uint32_t worldFlags;
    float spinA, spinB;
};
void PrintTo(const FrictionCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointAngularFriction : public ::testing::TestWithParam<FrictionCase> {};

TEST_P(JointAngularFriction, TakesTheRateOffTheRelativeSpin)
{
    const FrictionCase& c = GetParam();
    JointForceScene s(c.withA);
    s.scene.world.flags = c.worldFlags;
    if (!c.head)
        s.r->flags &= ~kSimJointFirstRecord;
    s.r->flags |= c.recordFlags;
    s.r->angularFriction = 2.0f;
    s.b->angularVelocity = P(0, 0, 1);
    s.Run();
    if (s.a) {
        EXPECT_NEAR(s.a->angularVelocity.z, c.spinA, kForceTolerance);
    }
    EXPECT_NEAR(s.b->angularVelocity.z, c.spinB, kForceTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointAngularFriction,
    ::testing::Values(FrictionCase{"BothBodiesShareIt", true, true, 0, 0, 0.1f, 0.9f},
                      FrictionCase{"LoneBodyScaledByOneLessRateTimesStep", false, true, 0, 0, 0.0f, 0.8f},
                      FrictionCase{"OnlyOnTheHead", true, false, 0, 0, 0.0f, 1.0f},
                      FrictionCase{"NotWithoutFriction", true, true, kSimJointNoFriction, 0, 0.0f, 1.0f},
                      FrictionCase{"NotInAWorldWithoutJointFriction", true, true, 0, kSimWorldNoJointFriction, 0.0f,
                                   1.0f}),
    test_support::CaseNameFrom(&FrictionCase::name));

// A line (free along z): linear friction 5 at dt 0.1 halves the relative velocity along z and
// leaves the constrained axes to the constraint.
TEST(JointForces, LinearFrictionActsAlongFreeAxesOnly)
{
    JointForceScene s;
    s.r->pointMode = 1;
    s.r->linearFriction = 5.0f;
    s.a->velocity = P(1, 0, 2);
    s.Run();
    EXPECT_TRUE(Near3(s.a->velocity, P(1, 0, 1.5f), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->velocity, P(0, 0, 0.5f), kForceTolerance));
}

// ---------------------------------------------------------------------------------------------
// Levers: stiffness 4, error vector (0.5, 0, 0), lever points one unit above their anchors.

struct LeverForceCase {
    const char* name;
    uint32_t flags;
    int32_t kind;
    float distance;
    float limit;
    Vector3 forceA, torqueA;
};
void PrintTo(const LeverForceCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointLeverForces : public ::testing::TestWithParam<LeverForceCase> {};

TEST_P(JointLeverForces, ActBeyondTheLimitAtTheLeverArms)
{
    const LeverForceCase& c = GetParam();
    JointForceScene s;
    s.r->flags |= c.flags;
    SimJointLever lever{};
    lever.kind = c.kind;
    lever.distance = c.distance;
    lever.limitDistance = c.limit;
    lever.excess = 0.5f;
    lever.errorVector = P(0.5f, 0, 0);
    lever.worldPointA = P(0, 1, 0);
    lever.worldPointB = P(0, 1, 0);
    lever.stiffness = 4.0f;
    if (c.flags & kSimJointFirstSpring)
        s.r->swingLever = &lever;
    if (c.flags & kSimJointSecondSpring)
        s.r->twistLever = &lever;
    s.Run();
    s.r->swingLever = nullptr;
    s.r->twistLever = nullptr;
    EXPECT_TRUE(Near3(s.a->force, c.forceA, kForceTolerance));
    EXPECT_TRUE(Near3(s.a->torque, c.torqueA, kForceTolerance));
    EXPECT_TRUE(Near3(s.b->force, P(-c.forceA.x, -c.forceA.y, -c.forceA.z), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->torque, P(-c.torqueA.x, -c.torqueA.y, -c.torqueA.z), kForceTolerance));
}

constexpr uint32_t kSwing = kSimJointLevers | kSimJointFirstSpring;
constexpr uint32_t kTwist = kSimJointLevers | kSimJointSecondSpring;

INSTANTIATE_TEST_SUITE_P(
    Joints, JointLeverForces,
    ::testing::Values(
        LeverForceCase{"AtMostAtItsLimit", kSwing, kSimLeverAtMost, 2.0f, 2.0f, P(2, 0, 0), P(0, 0, 2)},
        LeverForceCase{"AtMostWithin", kSwing, kSimLeverAtMost, 1.9f, 2.0f, kZero, kZero},
        LeverForceCase{"AtLeastShort", kTwist, kSimLeverAtLeast, 1.5f, 2.0f, P(2, 0, 0), P(0, 0, 2)},
        LeverForceCase{"AtLeastAtItsLimit", kTwist, kSimLeverAtLeast, 2.0f, 2.0f, kZero, kZero},
        LeverForceCase{"LeversNotInUse", kSimJointFirstSpring, kSimLeverAtMost, 2.0f, 2.0f, kZero, kZero}),
    test_support::CaseNameFrom(&LeverForceCase::name));

// A lever lifted out of the way (relaxation without widening) no longer acts, whichever its kind:
// before, each pushes with its stiffness on its excess.
TEST(JointForces, LiftedLeversOfEitherKindApplyNoForce)
{
    for (int32_t kind : {kSimLeverAtMost, kSimLeverAtLeast}) {
        JointForceScene s;
        s.r->flags |= kSimJointLevers | kSimJointFirstSpring | kSimJointNoFriction;
        s.r->swingLimit = kind == kSimLeverAtMost ? 0.5f : 2.5f;
        SimJointLever lever{};
        lever.kind = kind;
        lever.pointA = P(0, 0, 0);
        lever.pointB = P(0, 1, 0);
        lever.limitDistance = kind == kSimLeverAtMost ? 0.5f : 2.0f;  // 1 apart: beyond either limit
        lever.ellipticScale = 1.0f;
        lever.stiffness = 4.0f;
        s.r->swingLever = &lever;
        simJointPrepare(s.r, 0);
        s.Run();
        // Stiffness 4 on an excess of 0.5 (at most 0.5) or -1 (at least 2).
        EXPECT_NEAR(std::fabs(s.b->force.y), kind == kSimLeverAtMost ? 2.0f : 4.0f, kForceTolerance) << "kind " << kind;
        s.a->force = kZero;
        s.b->force = kZero;
        simJointRelaxLimits(s.r, 1, 0);
        s.Run();
        s.r->swingLever = nullptr;
        EXPECT_TRUE(Near3(s.a->force, kZero, kForceTolerance)) << "kind " << kind;
        EXPECT_TRUE(Near3(s.b->force, kZero, kForceTolerance)) << "kind " << kind;
    }
}

// The lever's growing excess is damped at B's lever point: B moving along +x at 1 with the
// error vector along +x grows it; lever damping 5 at dt 0.1 takes half away.
TEST(JointForces, LeverDampingTakesItsShareOfAGrowingExcess)
{
    JointForceScene s;
    s.r->flags |= kSimJointNoFriction;
    SimJointLever lever{};
    lever.kind = kSimLeverAtMost;
    lever.excess = 0.5f;
    lever.errorVector = P(0.5f, 0, 0);
    lever.damping = 5.0f;
    s.r->swingLever = &lever;
    s.b->velocity = P(1, 0, 0);
    simJointApplyLeverForce(&s.scene.world, s.r, s.a, s.b, &lever, kDt);
    s.r->swingLever = nullptr;
    EXPECT_TRUE(Near3(s.a->velocity, P(0.25f, 0, 0), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->velocity, P(0.75f, 0, 0), kForceTolerance));
}

// ---------------------------------------------------------------------------------------------
// Four-limit planes: stiffness 10 on the active planes' excesses; damping when the lever point
// moves out through a plane.

TEST(JointForces, FourLimitPlanesPushOnlyWhileActive)
{
    JointForceScene s;
    s.r->flags |= kSimJointLevers | kSimJointFourLimits | kSimJointNoFriction;
    auto block = std::make_unique<SimJointFourLimits>();
    block->worldPlanes[0] = P(0, 1, 0);
    block->worldPlanes[1] = P(1, 0, 0);
    block->excesses[0] = 0.5f;
    block->excesses[1] = 2.0f;
    block->active[0] = 1;
    block->active[1] = 0;
    block->armA = P(0, 0, 1);
    block->worldLeverOffsetB = P(0, 0, 1);
    block->stiffness = 10.0f;
    block->damping = 5.0f;
    s.a->velocity = P(0, 1, 0);
    s.r->swingLever = reinterpret_cast<SimJointLever*>(block.get());
    s.Run();
    s.r->swingLever = nullptr;
    EXPECT_TRUE(Near3(s.a->force, P(0, -5, 0), kForceTolerance));
    EXPECT_TRUE(Near3(s.b->force, P(0, 5, 0), kForceTolerance));
    // (0, -5, 0) x (0, 0, 1) on A.
    EXPECT_TRUE(Near3(s.a->torque, P(-5, 0, 0), kForceTolerance));
    // c = v . n = 1 > 0: half of it goes, shared by the two bodies through the lever point's arm.
    Vector3 relative = {s.a->velocity.x - s.b->velocity.x, s.a->velocity.y - s.b->velocity.y, 0, 1};
    relative.y += s.a->angularVelocity.x - s.b->angularVelocity.x;  // arm (0, 0, 1): (r x w).y = w.x
    EXPECT_NEAR(relative.y, 0.5f, kForceTolerance);
}

// ---------------------------------------------------------------------------------------------
// Springs: A at the origin, B along x; stiffness 2 and rest length 1 unless the case says.

struct SpringCase {
    const char* name;
    float bx;
    uint32_t flags;
    float maximumForceSquared;
    Vector3 forceA;
    bool linked;
};
void PrintTo(const SpringCase& c, std::ostream* os)
{
    *os << c.name;
}

class JointSprings : public ::testing::TestWithParam<SpringCase> {};

TEST_P(JointSprings, PullAlongTheLineOrBreak)
{
    const SpringCase& c = GetParam();
    IslandWorld scene;
    SimActor* a = scene.Body('D');
    SimActor* b = scene.Body('D', P(c.bx, 0, 0));
    scene.Mass(a, 1.0f, 1.0f);
    scene.Mass(b, 1.0f, 1.0f);
    b->velocity = P(1, 0, 0);
    SimSpring spring{};
    spring.bodyA = a;
    spring.bodyB = b;
    spring.type = kSimJointTypeSpring;
    spring.flags = kSimSpringEnabled | kSimSpringOwnStiffness | kSimSpringOwnDamping | c.flags;
    spring.anchorA = kZero;
    spring.anchorB = kZero;
    spring.stiffness = 2.0f;
    spring.damping = 5.0f;
    spring.restLength = 1.0f;
    spring.maximumForceSquared = c.maximumForceSquared;
    simWorldAddSpring(&scene.world, &spring);
    simWorldApplySprings(&scene.world, kDt);
    const bool linked = scene.world.springCount == 1;
    if (linked)
        simWorldRemoveSpring(&scene.world, &spring);
    EXPECT_EQ(linked, c.linked);
    EXPECT_EQ((spring.flags & kSimSpringEnabled) != 0, c.linked);
    EXPECT_TRUE(Near3(a->force, c.forceA, kForceTolerance));
    EXPECT_TRUE(Near3(b->force, P(-c.forceA.x, -c.forceA.y, -c.forceA.z), kForceTolerance));
    EXPECT_TRUE(std::isfinite(a->velocity.x) && std::isfinite(b->velocity.x));
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointSprings,
    ::testing::Values(SpringCase{"PullsTowardsItsRestLength", 3.0f, 0, 0, P(4, 0, 0), true},
                      SpringCase{"PushesWhenShorter", 0.5f, 0, 0, P(-1, 0, 0), true},
                      SpringCase{"BreakableWithinItsMaximumHolds", 3.0f, kSimSpringBreakable, 25.0f, P(4, 0, 0), true},
                      SpringCase{"BreakableBeyondItsMaximumLetsGo", 3.0f, kSimSpringBreakable, 9.0f, kZero, false},
                      SpringCase{"CoincidingPointsGiveNoForce", 0.0f, 0, 0, kZero, true}),
    test_support::CaseNameFrom(&SpringCase::name));

// B moves away at 1: damping 5 at dt 0.1 takes half the relative velocity along the line; with
// the points together there is no line and nothing is damped.
TEST(JointForces, SpringDampingAlongTheLineOnly)
{
    for (float bx : {3.0f, 0.0f}) {
        IslandWorld scene;
        SimActor* a = scene.Body('D');
        SimActor* b = scene.Body('D', P(bx, 0, 0));
        scene.Mass(a, 1.0f, 1.0f);
        scene.Mass(b, 1.0f, 1.0f);
        b->velocity = P(1, 0, 1);
        SimSpring spring{};
        spring.bodyA = a;
        spring.bodyB = b;
        spring.type = kSimJointTypeSpring;
        spring.flags = kSimSpringEnabled | kSimSpringOwnStiffness | kSimSpringOwnDamping;
        spring.anchorA = kZero;
        spring.anchorB = kZero;
        spring.damping = 5.0f;
        spring.restLength = 3.0f;
        simWorldAddSpring(&scene.world, &spring);
        simWorldApplySprings(&scene.world, kDt);
        simWorldRemoveSpring(&scene.world, &spring);
        if (bx != 0.0f) {
            EXPECT_TRUE(Near3(a->velocity, P(0.25f, 0, 0), kForceTolerance));
            EXPECT_TRUE(Near3(b->velocity, P(0.75f, 0, 1), kForceTolerance));
        } else {
            EXPECT_TRUE(Near3(a->velocity, P(0, 0, 0), kForceTolerance));
            EXPECT_TRUE(Near3(b->velocity, P(1, 0, 1), kForceTolerance));
        }
    }
}

} // namespace
