#include "engine/physics/sim_body.h"

#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::P;

constexpr float kForceTolerance = 1e-5f;

// A sphere of radius 1 and mass 2: inverse mass 0.5, moments 0.8, inverse moments 1.25.
class SimBodyForces : public BodyTest {
protected:
    SimActor* Ball(uint32_t flags = kSimActorDynamic) { return Body(Sphere(1.0f, 2.0f), flags); }
    static constexpr float kInverseMass = 0.5f;
    static constexpr float kInverseMoment = 1.25f;
};

TEST_F(SimBodyForces, AnAsleepBodyLosesScaledForcesButWakesForAForceAtAPoint)
{
    SimActor* body = Ball();
    simActorSleep(body, 0, 0, 1);
    simActorAddForceScaled(body, 2.0f, P(1, 0, 0), nullptr);
    EXPECT_TRUE(Near3(body->force, P(0, 0, 0), 0.0f));
    EXPECT_NE(body->state & kSimStateAsleep, 0u) << "no wake";
    simActorAddForceAtPoint(body, P(1, 0, 0), nullptr);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u);
    EXPECT_TRUE(Near3(body->force, P(1, 0, 0), 0.0f));
    simActorAddForceScaled(body, 2.0f, P(0, 0, 1), nullptr);
    EXPECT_TRUE(Near3(body->force, P(1, 0, 2), 0.0f));
}

TEST_F(SimBodyForces, AForceAtAPointAddsTheTorqueCrossOfForceAndOffset)
{
    SimActor* body = Ball();
    const Vector3 point = P(0, 2, 0);
    simActorAddForceScaled(body, 3.0f, P(1, 0, 0), &point);
    // F = (3, 0, 0), r = (0, 2, 0): F x r = (0, 0, 6).
    EXPECT_TRUE(Near3(body->torque, P(0, 0, 6), 0.0f));
    EXPECT_EQ(body->torque.w, 1.0f);
    SimActor* upright = Ball(kSimActorDynamic | kSimActorNoRotation);
    simActorAddForceScaled(upright, 3.0f, P(1, 0, 0), &point);
    EXPECT_TRUE(Near3(upright->force, P(3, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(upright->torque, P(0, 0, 0), 0.0f)) << "nothing turns a body without rotation";
}

TEST_F(SimBodyForces, ALockedBodyKeepsItsVelocityButTakesTorques)
{
    SimActor* body = Ball(kSimActorDynamic | kSimActorLocked);
    body->velocity = P(1, 0, 0);
    simActorApplyImpulse(body, 1.0f, P(0, 10, 0), nullptr);
    simActorAddForceAtPoint(body, P(0, 10, 0), nullptr);
    simActorAddForceScaled(body, 1.0f, P(0, 10, 0), nullptr);
    EXPECT_TRUE(Near3(body->velocity, P(1, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(body->force, P(0, 0, 0), 0.0f));
    simActorAddTorque(body, P(0, 1, 0));
    EXPECT_TRUE(Near3(body->torque, P(0, 1, 0), 0.0f));
    const Quaternion q = test_support::kQuarterTurnY;
    simActorSetOrientation(body, q, kSimRefCentreOfMass);
    simActorAddLocalTorque(body, P(1, 0, 0));
    Vector3 turned;
    bQuatRotateVector(&turned, q, P(1, 0, 0));
    EXPECT_TRUE(Near3(body->torque, P(turned.x, 1.0f + turned.y, turned.z), kForceTolerance));
}

TEST_F(SimBodyForces, AStaticBodyThatStaysAsleepGathersNoMotion)
{
    SimActor* body = Ball(0);
    ASSERT_NE(body->state & kSimStateAsleep, 0u);
    simActorAddTorque(body, P(0, 1, 0));
    simActorAddLocalTorque(body, P(1, 0, 0));
    simActorSetVelocity(body, P(2, 0, 0), kSimFrameWorld);
    simActorSetAngularVelocity(body, P(0, 3, 0), kSimFrameWorld);
    simActorSetVelocityAlong(body, P(0.005f, 0, 0), 0.5f, 0);
    simActorBlendAngularVelocity(body, P(0, 0, 4), 0.5f);
    EXPECT_NE(body->state & kSimStateAsleep, 0u);
    for (const Vector3* v : {&body->torque, &body->velocity, &body->angularVelocity})
        EXPECT_TRUE(Near3(*v, P(0, 0, 0), 0.0f));
}

TEST_F(SimBodyForces, AnImpulseChangesVelocityByInverseMassAndSpinThroughTheWorldInverse)
{
    SimActor* body = Ball();
    const Vector3 point = P(1, 0, 0);
    simActorApplyImpulse(body, 2.0f, P(0, 0, 1), &point);
    EXPECT_TRUE(Near3(body->velocity, P(0, 0, 2 * kInverseMass), kForceTolerance));
    // J = (0, 0, 2), r = (1, 0, 0): J x r = (0, 2, 0), through 1.25 on each axis.
    EXPECT_TRUE(Near3(body->angularVelocity, P(0, 2 * kInverseMoment, 0), kForceTolerance));

    SimActor* upright = Ball(kSimActorDynamic | kSimActorNoRotation);
    simActorApplyImpulse(upright, 2.0f, P(0, 0, 1), &point);
    EXPECT_TRUE(Near3(upright->angularVelocity, P(0, 0, 0), 0.0f));
    SimActor* asleep = Ball();
    simActorSleep(asleep, 0, 0, 1);
    simActorApplyImpulse(asleep, 2.0f, P(0, 0, 1), &point);
    EXPECT_TRUE(Near3(asleep->velocity, P(0, 0, 0), 0.0f));
    EXPECT_NE(asleep->state & kSimStateAsleep, 0u);
}

TEST_F(SimBodyForces, APositionCorrectionMovesByInverseMassAndTurnsByHalfAQuaternionStep)
{
    SimActor* body = Ball(kSimActorDynamic | kSimActorLocked);
    const Vector3 point = P(1, 0, 0);
    simActorCorrectPosition(body, 0.2f, P(0, 0, 1), &point);
    EXPECT_TRUE(Near3(body->position, P(0, 0, 0.2f * kInverseMass), kForceTolerance)) << "no lock test";
    // w = 1.25 (d m x r) = (0, 0.25, 0); identity plus half of (0, 0.25, 0, 0), normalised.
    const float y = 0.125f, n = std::sqrt(1.0f + y * y);
    EXPECT_NEAR(body->orientation.y, y / n, 1e-4f);
    EXPECT_NEAR(body->orientation.w, 1.0f / n, 1e-4f);
    EXPECT_EQ(body->rotation.m[0][0], 1.0f) << "the matrices wait for the next orientation set";

    SimActor* asleep = Ball();
    simActorSleep(asleep, 0, 0, 1);
    simActorCorrectPosition(asleep, 0.2f, P(0, 0, 1), &point);
    EXPECT_TRUE(Near3(asleep->position, P(0, 0, 0), 0.0f));
}

struct AlongCase {
    const char* name;
    Vector3 point;
    Vector3 direction;
    uint32_t flags;
    float expect;
};
void PrintTo(const AlongCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyInverseMassAlong : public SimBodyForces, public ::testing::WithParamInterface<AlongCase> {};

TEST_P(SimBodyInverseMassAlong, IsInverseMassPlusTheTurnOfTheLeverArm)
{
    const AlongCase& c = GetParam();
    SimActor* body = Ball(kSimActorDynamic | c.flags);
    EXPECT_NEAR(simActorInverseMassAlong(body, c.point, c.direction), c.expect, 1e-5f);
}

// Lever arm r and unit direction d: 0.5 + 1.25 |r x d|^2 for this ball.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimBodyInverseMassAlong,
    ::testing::Values(AlongCase{"ThroughTheCentre", P(0, 0, 0), P(0, 1, 0), 0, 0.5f},
                      AlongCase{"SideOn", P(1, 0, 0), P(0, 0, 1), 0, 0.5f + 1.25f},
                      AlongCase{"ArmTwo", P(0, 2, 0), P(1, 0, 0), 0, 0.5f + 1.25f * 4.0f},
                      AlongCase{"AlongTheArm", P(3, 0, 0), P(1, 0, 0), 0, 0.5f},
                      AlongCase{"NoRotation", P(1, 0, 0), P(0, 0, 1), kSimActorNoRotation, 0.5f}),
    test_support::CaseNameFrom(&AlongCase::name));

struct TouchCase {
    const char* name;
    Vector3 centre;
    float radius;
    int expect;
};
void PrintTo(const TouchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyTouches : public SimBodyForces, public ::testing::WithParamInterface<TouchCase> {};

// The ball of radius 1 at the origin, its world box set to +-3 on x and +-0.5 on y.
TEST_P(SimBodyTouches, ASphereTouchesOnlyWithinTheBoundingReachAndTheBox)
{
    const TouchCase& c = GetParam();
    SimActor* body = Ball();
    body->boundsMin = P(-3, -0.5f, -1);
    body->boundsMax = P(3, 0.5f, 1);
    EXPECT_EQ(simActorTouchesSphere(body, c.centre, c.radius), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyTouches,
                         ::testing::Values(TouchCase{"Inside", P(0, 0, 0), 0.1f, 1},
                                           TouchCase{"ReachingTheBoxFace", P(0, 0.9f, 0), 0.5f, 1},
                                           TouchCase{"ExactlyAtTheFace", P(0, 1.0f, 0), 0.5f, 1},
                                           // Within radius + bounding radius, but short of the box.
                                           TouchCase{"ShortOfTheBox", P(0, 1.2f, 0), 0.5f, 0},
                                           // In the box, but beyond radius + bounding radius.
                                           TouchCase{"BeyondTheBoundingSphere", P(2.5f, 0, 0), 0.5f, 0}),
                         test_support::CaseNameFrom(&TouchCase::name));

TEST(SimSphereTests, NearAndOverlapCompareSquaredDistances)
{
    struct Case {
        Vector3 a, b;
        float ra, rb;
        int near, overlap;
    } cases[] = {
        {P(0, 0, 0), P(3, 4, 0), 5.0f, 0.0f, 1, 1},   // exactly at the radius
        {P(0, 0, 0), P(3, 4, 0), 4.9f, 0.0f, 0, 0},
        {P(0, 0, 0), P(3, 4, 0), 2.5f, 2.5f, 0, 1},   // the two radii add
        {P(1, 1, 1), P(1, 1, 1), 0.0f, 0.0f, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simActorSphereNear(c.a, c.b, c.ra), c.near) << c.ra << " " << c.rb;
        EXPECT_EQ(simSphereOverlap(c.a, c.ra, c.b, c.rb), c.overlap) << c.ra << " " << c.rb;
    }
}

} // namespace
