#include "engine/physics/sim_body.h"

#include "engine/animation/actor.h"
#include "engine/collision/collision_node.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::P;
using test_support::SimWorldRecorder;
using test_support::SimTestWorld;
using test_support::WorldCall;

constexpr float kPlacementTolerance = 1e-5f;

Vector3 Turned(const Quaternion& q, const Vector3& v)
{
    Vector3 out;
    bQuatRotateVector(&out, q, v);
    return out;
}

class SimBodyPlacement : public BodyTest {
protected:
    // A sphere whose bounding centre lies off its centre of mass, as a compound's would.
    CollShape* OffCentre()
    {
        CollShape* shape = Sphere(0.5f, 1.0f);
        shape->centreOfMass = P(1.0f, 0.0f, 0.0f);
        shape->centre = P(1.0f, 2.0f, 0.0f);
        return shape;
    }
    const CollSphere& Placed(const SimActor* body) { return *static_cast<const CollSphere*>(body->placedShape); }
};

struct ReferenceCase {
    const char* name;
    int reference;
    bool turned;
};
void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyReference : public SimBodyPlacement, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(SimBodyReference, SetAndGetWithTheSameReferenceRoundTrip)
{
    const ReferenceCase& c = GetParam();
    const Quaternion q = c.turned ? test_support::kQuarterTurnY : test_support::kQuatIdentity;
    SimActor* body = Body(OffCentre(), kSimActorDynamic, P(0, 0, 0), &q);
    const Vector3 point = P(3.0f, -2.0f, 5.0f);
    simActorSetPosition(body, point, c.reference, 0);
    Vector3 back = P(99, 99, 99);
    simActorGetPosition(body, &back, c.reference);
    EXPECT_TRUE(Near3(back, point, kPlacementTolerance));
    // Where the centre of mass went, from the reference table.
    const CollShape* shape = body->shape;
    Vector3 expected = point;
    if (c.reference == kSimRefShapeOrigin) {
        const Vector3 r = Turned(q, shape->centreOfMass);
        expected = P(point.x + r.x, point.y + r.y, point.z + r.z);
    } else if (c.reference == kSimRefShapeCentre) {
        const Vector3 r = Turned(q, P(0.0f, 2.0f, 0.0f));
        expected = P(point.x - r.x, point.y - r.y, point.z - r.z);
    }
    EXPECT_TRUE(Near3(body->position, expected, kPlacementTolerance));
    EXPECT_TRUE(Near3(body->targetPosition, expected, kPlacementTolerance));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyReference,
                         ::testing::Values(ReferenceCase{"ShapeOrigin", kSimRefShapeOrigin, false},
                                           ReferenceCase{"ShapeOriginTurned", kSimRefShapeOrigin, true},
                                           ReferenceCase{"BoundingCentre", kSimRefShapeCentre, false},
                                           ReferenceCase{"BoundingCentreTurned", kSimRefShapeCentre, true},
                                           ReferenceCase{"CentreOfMass", kSimRefCentreOfMass, true}),
                         test_support::CaseNameFrom(&ReferenceCase::name));

TEST_F(SimBodyPlacement, OtherReferencesLeaveThePositionAndTheOutput)
{
    SimActor* body = Body(OffCentre(), kSimActorDynamic, P(0, 0, 0));
    const Vector3 before = body->position;
    simActorSetPosition(body, P(7, 7, 7), 3, 0);
    EXPECT_TRUE(Near3(body->position, before, 0.0f));
    Vector3 out = P(5, 5, 5);
    simActorGetPosition(body, &out, -1);
    EXPECT_TRUE(Near3(out, P(5, 5, 5), 0.0f));
}

TEST_F(SimBodyPlacement, StaticBodiesAreRebuiltAtOnceDynamicOnesOnlyMarkedPending)
{
    SimActor* still = Body(Sphere(0.5f, 1.0f), 0, P(0, 0, 0));
    SimActor* moving = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 0, 0));
    simActorSetPosition(still, P(1, 2, 3), kSimRefCentreOfMass, 0);
    EXPECT_TRUE(Near3(Placed(still).centre, P(1, 2, 3), kPlacementTolerance));
    EXPECT_TRUE(Near3(still->previousPosition, P(1, 2, 3), 0.0f));
    EXPECT_EQ(still->state & kSimStatePlacementPending, 0u);
    EXPECT_NEAR(still->boundsMin.x, 0.5f, kPlacementTolerance);

    moving->previousPosition = P(-1, -1, -1);
    simActorSetPosition(moving, P(1, 2, 3), kSimRefCentreOfMass, 0);
    EXPECT_NE(moving->state & kSimStatePlacementPending, 0u);
    EXPECT_TRUE(Near3(Placed(moving).centre, P(0, 0, 0), kPlacementTolerance)) << "not rebuilt yet";
    EXPECT_TRUE(Near3(moving->previousPosition, P(-1, -1, -1), 0.0f)) << "the step sweeps from there";
    const uint16_t slot = collHandleSlot(moving->node.handle);
    EXPECT_TRUE(Near3(moving->node.block->startPosition[slot], P(1, 2, 3), 0.0f)) << "the node moves at once";
    EXPECT_EQ(moving->node.block->displacement[slot].y, 0.0f);

    simActorSetPosition(moving, P(4, 5, 6), kSimRefCentreOfMass, 1);
    EXPECT_TRUE(Near3(moving->previousPosition, P(4, 5, 6), 0.0f)) << "a teleport has no sweep";
    simActorSleep(moving, 0, 0, 1);
    EXPECT_TRUE(Near3(Placed(moving).centre, P(4, 5, 6), kPlacementTolerance)) << "sleep rebuilds a pending placement";
    EXPECT_EQ(moving->state & kSimStatePlacementPending, 0u);
}

TEST_F(SimBodyPlacement, TurningAboutTheShapeOriginKeepsThatPointStill)
{
    SimActor* body = Body(OffCentre(), kSimActorDynamic, P(2, 0, 0));
    Vector3 origin = P(0, 0, 0);
    simActorGetPosition(body, &origin, kSimRefShapeOrigin);
    simActorSleep(body, 0, 0, 1);
    simActorSetOrientation(body, test_support::kQuarterTurnY, kSimRefShapeOrigin);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u) << "turning wakes";
    Vector3 after = P(0, 0, 0);
    simActorGetPosition(body, &after, kSimRefShapeOrigin);
    EXPECT_TRUE(Near3(after, origin, kPlacementTolerance));
    const Vector3 arm = Turned(test_support::kQuarterTurnY, P(1, 0, 0));
    EXPECT_TRUE(Near3(body->position, P(origin.x + arm.x, origin.y + arm.y, origin.z + arm.z), kPlacementTolerance));
    EXPECT_EQ(body->targetOrientation.y, test_support::kQuarterTurnY.y);

    // An unknown reference only changes where the step turns the body to.
    const Quaternion half = {0.0f, 0.0f, 0.70710678f, 0.70710678f};
    const Vector3 before = body->position;
    simActorSetOrientation(body, half, 7);
    EXPECT_EQ(body->orientation.y, test_support::kQuarterTurnY.y);
    EXPECT_EQ(body->targetOrientation.z, half.z);
    EXPECT_TRUE(Near3(body->position, before, 0.0f));
}

TEST_F(SimBodyPlacement, APlacementTurnsThenPlacesWithoutWaking)
{
    SimActor* body = Body(OffCentre(), kSimActorDynamic, P(0, 0, 0));
    simActorSleep(body, 0, 0, 1);
    const Quaternion q = test_support::kQuarterTurnY;
    simActorSetPlacement(body, P(4, 5, 6), q, kSimRefShapeOrigin);
    EXPECT_NE(body->state & kSimStateAsleep, 0u);
    EXPECT_EQ(body->orientation.y, q.y);
    EXPECT_EQ(body->targetOrientation.w, q.w);
    Vector3 origin = P(0, 0, 0);
    simActorGetPosition(body, &origin, kSimRefShapeOrigin);
    EXPECT_TRUE(Near3(origin, P(4, 5, 6), kPlacementTolerance));
    // The centre of mass lies at the turned (1, 0, 0) from the origin.
    const Vector3 arm = Turned(q, P(1, 0, 0));
    EXPECT_TRUE(Near3(body->position, P(4 + arm.x, 5 + arm.y, 6 + arm.z), kPlacementTolerance));
}

TEST_F(SimBodyPlacement, TranslatingWakesMovesAndRefreshesTheLinksInAWorld)
{
    SimWorldRecorder calls;
    SimTestWorld w;
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(1, 1, 1));
    w.Add(body);
    simActorSleep(body, 0, 0, 1);
    simActorTranslate(body, P(1, -2, 3), 0);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u);
    EXPECT_TRUE(Near3(body->position, P(2, -1, 4), 0.0f));
    EXPECT_TRUE(Near3(body->targetPosition, P(2, -1, 4), 0.0f));
    EXPECT_EQ(calls.Count(WorldCall::RefreshLinks, body), 1);
    Destroy(body);
}

struct VelocityCase {
    const char* name;
    Vector3 velocity;
    int frame;
    bool wakes;
};
void PrintTo(const VelocityCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyVelocity : public SimBodyPlacement, public ::testing::WithParamInterface<VelocityCase> {};

TEST_P(SimBodyVelocity, TinyVelocitiesAreStoredAsNoneWithoutWaking)
{
    const VelocityCase& c = GetParam();
    const Quaternion q = test_support::kQuarterTurnY;
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 0, 0), &q);
    simActorSleep(body, 0, 0, 1);
    body->velocity = P(9, 9, 9);
    simActorSetVelocity(body, c.velocity, c.frame);
    EXPECT_EQ((body->state & kSimStateAsleep) == 0, c.wakes);
    Vector3 expected = P(0, 0, 0);
    if (c.wakes)
        expected = c.frame == kSimFrameBody ? Turned(q, c.velocity) : c.velocity;
    EXPECT_TRUE(Near3(body->velocity, expected, kPlacementTolerance));
    EXPECT_EQ(body->velocity.w, 1.0f);
    Vector3 back = P(0, 0, 0);
    simActorGetVelocity(body, &back, c.frame);
    if (c.wakes) {
        EXPECT_TRUE(Near3(back, c.velocity, kPlacementTolerance)) << "read back in its own frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyVelocity,
                         ::testing::Values(VelocityCase{"Tiny", P(0.005f, 0.005f, 0.005f), kSimFrameWorld, false},
                                           VelocityCase{"TinyInBodyAxes", P(0.005f, 0.005f, 0.005f), kSimFrameBody,
                                                        false},
                                           VelocityCase{"SmallestThatWakes", P(0.01f, 0.0f, 0.0f), kSimFrameWorld,
                                                        true},
                                           VelocityCase{"BodyAxes", P(2.0f, 0.0f, 1.0f), kSimFrameBody, true}),
                         test_support::CaseNameFrom(&VelocityCase::name));

TEST_F(SimBodyPlacement, AngularVelocityIsStoredEvenWhenTooSmallToWake)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    simActorSleep(body, 0, 0, 1);
    simActorSetAngularVelocity(body, P(0.001f, 0.0f, 0.0f), kSimFrameWorld);
    EXPECT_NE(body->state & kSimStateAsleep, 0u);
    EXPECT_EQ(body->angularVelocity.x, 0.001f);
    simActorSetAngularVelocity(body, P(0.0f, 3.0f, 0.0f), kSimFrameWorld);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u);
    Vector3 back = P(0, 0, 0);
    simActorGetAngularState(body, &back, kSimFrameBody);
    EXPECT_TRUE(Near3(back, P(0, 3, 0), 0.0f));
}

TEST_F(SimBodyPlacement, OnlyAWorldSnapsComponentsAtOrBelowItsRestThreshold)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    simActorSetVelocity(body, P(0.04f, -0.05f, 0.2f), kSimFrameWorld);
    EXPECT_TRUE(Near3(body->velocity, P(0.04f, -0.05f, 0.2f), 0.0f)) << "outside a world";
    SimTestWorld w;
    w.world.restThreshold = 0.05f;
    w.Add(body);
    simActorSetVelocity(body, P(0.04f, -0.05f, 0.2f), kSimFrameWorld);
    EXPECT_TRUE(Near3(body->velocity, P(0.0f, 0.0f, 0.2f), 0.0f));
    Destroy(body);
}

TEST_F(SimBodyPlacement, GravityComesFromTheBodyThenTheWorldThenStraightDown)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    Vector3 g = P(0, 0, 0);
    simActorGetGravityDirection(body, &g);
    EXPECT_TRUE(Near3(g, P(0, -1, 0), 0.0f));
    SimTestWorld w;
    w.world.gravity = {3.0f, 0.0f, -4.0f, 1.0f};
    w.Add(body);
    simActorGetGravityDirection(body, &g);
    EXPECT_TRUE(Near3(g, P(0.6f, 0.0f, -0.8f), 1e-4f));
    body->ownGravity = {0.0f, 0.0f, -10.0f, 1.0f};
    simActorGetGravityDirection(body, &g);
    EXPECT_TRUE(Near3(g, P(0.6f, 0.0f, -0.8f), 1e-4f)) << "own gravity needs its flag";
    body->flags |= kSimActorOwnGravity;
    simActorGetGravityDirection(body, &g);
    EXPECT_TRUE(Near3(g, P(0.0f, 0.0f, -1.0f), 1e-4f));
    Destroy(body);
}

TEST_F(SimBodyPlacement, HorizontalAndAlongVelocitiesKeepTheComponentAlongGravity)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    body->velocity = P(1, 2, 3);
    simActorSetHorizontalVelocity(body, P(5, 7, 9), kSimFrameWorld);
    EXPECT_TRUE(Near3(body->velocity, P(5, 2, 9), kPlacementTolerance));
    // Halfway from (5, 2, 9) to (1, 2, -3) with the vertical kept: (3, 2, 3).
    simActorSetVelocityAlong(body, P(1, 8, -3), 0.5f, 1);
    EXPECT_TRUE(Near3(body->velocity, P(3, 2, 3), kPlacementTolerance));
    simActorSetVelocityAlong(body, P(1, 8, -3), 0.5f, 0);
    EXPECT_TRUE(Near3(body->velocity, P(2, 5, 0), kPlacementTolerance));
    body->angularVelocity = P(0, 0, 0);
    simActorBlendAngularVelocity(body, P(4, 0, -2), 0.25f);
    EXPECT_TRUE(Near3(body->angularVelocity, P(1, 0, -0.5f), kPlacementTolerance));
}

class SimBodyAnimation : public SimBodyPlacement {
protected:
    void Link(SimActor* body, uint32_t flags)
    {
        actor_ = Actor{};
        for (int i = 0; i < 4; ++i)
            actor_.world.m[i][i] = 1.0f;
        ASSERT_EQ(simActorSetAnimLink(body, &actor_, flags, nullptr, nullptr, nullptr, nullptr), 1);
    }
    Actor actor_{};
};

TEST_F(SimBodyAnimation, FollowingDerivesTheVelocityFromTheActorsInterval)
{
    SimActor* body = Body(OffCentre(), kSimActorDynamic, P(0, 0, 0));
    Link(body, 0);
    body->previousPosition = P(10, 0, 0);
    actor_.world.m[3][0] = 10.0f;
    actor_.world.m[3][1] = 0.5f;
    actor_.lastStep = 2.0f;
    simActorFollowAnimation(body, 0, 1);
    // The centre of mass (1, 0, 0) carried by the actor's matrix.
    EXPECT_TRUE(Near3(body->position, P(11, 0.5f, 0), kPlacementTolerance));
    // (1, 0.5, 0) moved in two frames of 1/60 s.
    EXPECT_TRUE(Near3(body->velocity, P(30, 15, 0), kPlacementTolerance));
    EXPECT_EQ(body->animLink->slots[0].x, body->velocity.x);
    actor_.lastStep = 0.0f;
    body->previousPosition = P(0, 0, 0);
    simActorFollowAnimation(body, 0, 1);
    EXPECT_TRUE(Near3(body->velocity, P(0, 0, 0), 0.0f)) << "no interval, no velocity";
    body->animLink->slots[0] = {4.0f, 5.0f, 6.0f, 0.0f};
    simActorFollowAnimation(body, 0, 0);
    EXPECT_TRUE(Near3(body->velocity, P(4, 5, 6), 0.0f)) << "taken from the link";
}

TEST_F(SimBodyAnimation, PushingMovesTheActorOnlyWithAllThreeLinkFlags)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 0, 0));
    for (uint32_t flags : {0x10u | 0x1u | 0x40u, 0x10u | 0x1u, 0x1u | 0x40u, 0x10u | 0x40u}) {
        Link(body, flags);
        actor_.position = P(1, 1, 1);
        body->previousPosition = P(0, 0, 0);
        body->position = P(2, 0, -1);
        simActorPushAnimation(body);
        const bool all = flags == (0x10u | 0x1u | 0x40u);
        EXPECT_TRUE(Near3(actor_.position, all ? P(3, 1, 0) : P(1, 1, 1), 0.0f)) << "link flags " << flags;
    }
}

TEST_F(SimBodyPlacement, CommittingMovesToTheTargetsAndTurnsUnlessNoRotation)
{
    for (uint32_t extra : {0u, kSimActorNoRotation}) {
        SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic | extra, P(0, 0, 0));
        body->targetPosition = P(1, 2, 3);
        body->targetOrientation = test_support::kQuarterTurnY;
        simActorCommitMove(body);
        EXPECT_TRUE(Near3(body->position, P(1, 2, 3), 0.0f));
        EXPECT_EQ(body->orientation.y, extra ? 0.0f : test_support::kQuarterTurnY.y);
        simActorSleep(body, 0, 0, 1);
        body->targetPosition = P(7, 7, 7);
        simActorCommitMove(body);
        EXPECT_TRUE(Near3(body->position, P(1, 2, 3), 0.0f)) << "asleep bodies stay";
    }
}

// A body's rotation matrix and its inverse after it turns are, element for element and bit for
// bit, what the library's conversion writes: the 3x3 part and the transpose of it, with the
// fourth row and column of the identity over whatever the matrices held.
struct PlacementTurnCase {
    const char* name;
    Quaternion turn;
};

void PrintTo(const PlacementTurnCase& c, std::ostream* os)
{
    *os << c.name;
}

const PlacementTurnCase kTurnCases[] = {
    {"Identity", {0.0f, 0.0f, 0.0f, 1.0f}},
    {"SignedZeros", {-0.0f, 0.0f, -0.0f, -1.0f}},
    {"QuarterTurnAboutY", {0.0f, 0.70710677f, 0.0f, 0.70710677f}},
    {"NotOfUnitLength", {0.6f, 0.8f, -0.3f, 0.5f}},
    {"Tiny", {1e-20f, -3e-21f, 2e-22f, 1.0f}},
};

class SimBodyTurnMatrices : public SimBodyPlacement, public ::testing::WithParamInterface<PlacementTurnCase> {};

TEST_P(SimBodyTurnMatrices, AreTheConversionsMatricesBitForBit)
{
    const Quaternion& q = GetParam().turn;
    Matrix44 expected;
    Matrix44 expectedInverse;
    bQuatToMatrixAndTranspose(&expected, &expectedInverse, q);
    using Turn = void (*)(SimActor*, const Quaternion&);
    const struct {
        const char* how;
        Turn turn;
    } ways[] = {
        {"commit", [](SimActor* b, const Quaternion& t) {
             b->targetPosition = b->position;
             b->targetOrientation = t;
             simActorCommitMove(b);
         }},
        {"set orientation", [](SimActor* b, const Quaternion& t) { simActorSetOrientation(b, t, kSimRefCentreOfMass); }},
        {"set placement",
         [](SimActor* b, const Quaternion& t) { simActorSetPlacement(b, b->position, t, kSimRefCentreOfMass); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(1, 2, 3));
        std::memset(&body->rotation, 0x7f, sizeof(Matrix44));
        std::memset(&body->inverseRotation, 0xff, sizeof(Matrix44));
        way.turn(body, q);
        EXPECT_EQ(std::memcmp(&body->rotation, &expected, sizeof(Matrix44)), 0);
        EXPECT_EQ(std::memcmp(&body->inverseRotation, &expectedInverse, sizeof(Matrix44)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, SimBodyTurnMatrices, ::testing::ValuesIn(kTurnCases),
                         test_support::CaseNameFrom(&PlacementTurnCase::name));

} // namespace
