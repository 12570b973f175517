#include "engine/physics/world/sim_actor_motion.h"

#include "engine/collision/mesh.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::SimTestWorld;

constexpr float kMass = 2.0f;
constexpr float kRadius = 0.5f;

// A dynamic sphere of mass 2 and radius 0.5 in a real world (gravity (0, -9.8, 0)).
class MotionTest : public BodyTest {
protected:
    SimActor* Ball(uint32_t flags = kSimActorDynamic, const Vector3& at = {0.0f, 0.0f, 0.0f, 1.0f})
    {
        SimActor* body = Body(Sphere(kRadius, kMass), flags, at);
        if (body != nullptr)
            w_.Add(body);
        return body;
    }
    SimWorld& World() { return w_.world; }

    SimTestWorld w_;
};

Quaternion AboutZ(float angle)
{
    return {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

// ---------------------------------------------------------------------------------------------
// Gravity and the default force callback.

enum class Support { None, AsA, AsB };

struct GravityCase {
    const char* name;
    uint32_t bodyFlags;
    uint32_t state;
    uint32_t worldFlags;
    bool inWorld;
    float factor;
    Support support;
    Vector3 expectedForce;  // mass 2
};

void PrintTo(const GravityCase& c, std::ostream* os)
{
    *os << c.name;
}

class MotionGravity : public MotionTest, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(MotionGravity, AddsGravityTimesMassUnlessSwitchedOff)
{
    const GravityCase& c = GetParam();
    SimActor* body = Body(Sphere(kRadius, kMass), kSimActorDynamic | c.bodyFlags);
    ASSERT_NE(body, nullptr);
    SimWorld* world = nullptr;
    if (c.inWorld) {
        w_.Add(body);
        world = &World();
        world->flags |= c.worldFlags;
    }
    body->state |= c.state;
    body->gravityScale = c.factor;
    body->ownGravity = {3.0f, 0.0f, -1.0f, 1.0f};
    SimContact support{};
    SimActor other{};
    support.contact.normal = {0.0f, 0.6f, 0.8f, 1.0f};
    support.actorA = c.support == Support::AsA ? body : &other;
    support.actorB = c.support == Support::AsA ? &other : body;
    if (c.support != Support::None)
        body->supportContact = &support;
    body->force = {0.0f, 0.0f, 0.0f, 1.0f};
    simDefaultForceCallback(world, body, 1.0f / 120);
    EXPECT_NEAR(body->force.x, c.expectedForce.x, 1e-4);
    EXPECT_NEAR(body->force.y, c.expectedForce.y, 1e-4);
    EXPECT_NEAR(body->force.z, c.expectedForce.z, 1e-4);
    body->supportContact = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionGravity,
    ::testing::Values(
        GravityCase{"WorldGravity", 0, 0, 0, true, 1.0f, Support::None, {0.0f, -19.6f, 0.0f, 1.0f}},
        GravityCase{"HalfFactor", 0, 0, 0, true, 0.5f, Support::None, {0.0f, -9.8f, 0.0f, 1.0f}},
        GravityCase{"FactorZero", 0, 0, 0, true, 0.0f, Support::None, {0.0f, 0.0f, 0.0f, 1.0f}},
        GravityCase{"OwnVector", kSimActorOwnGravity, 0, 0, true, 2.0f, Support::None, {12.0f, 0.0f, -4.0f, 1.0f}},
        GravityCase{"OutsideAWorld", 0, 0, 0, false, 0.5f, Support::None, {0.0f, -980.0f, 0.0f, 1.0f}},
        GravityCase{"WorldWithoutGravity", 0, 0, 0x40, true, 1.0f, Support::None, {0.0f, 0.0f, 0.0f, 1.0f}},
        GravityCase{"Locked", kSimActorLocked, 0, 0, true, 1.0f, Support::None, {0.0f, 0.0f, 0.0f, 1.0f}},
        GravityCase{"NoGravityFlag", kSimActorNoGravity, 0, 0, true, 1.0f, Support::None, {0.0f, 0.0f, 0.0f, 1.0f}},
        GravityCase{"JustWoken", 0, kSimStateJustWoken, 0, true, 1.0f, Support::None, {0.0f, 0.0f, 0.0f, 1.0f}},
        // |g| = 9.8, factor 1, mass 2: 19.6 along the normal, towards B when the body is A.
        GravityCase{"OntoSupportAsA", kSimActorSupportGravity, 0, 0, true, 1.0f, Support::AsA,
                    {0.0f, -11.76f, -15.68f, 1.0f}},
        GravityCase{"OntoSupportAsB", kSimActorSupportGravity, 0, 0, true, 1.0f, Support::AsB,
                    {0.0f, 11.76f, 15.68f, 1.0f}},
        GravityCase{"SupportFlagWithoutSupport", kSimActorSupportGravity, 0, 0, true, 1.0f, Support::None,
                    {0.0f, -19.6f, 0.0f, 1.0f}},
        GravityCase{"SupportWithoutFlag", 0, 0, 0, true, 1.0f, Support::AsA, {0.0f, -19.6f, 0.0f, 1.0f}}),
    test_support::CaseNameFrom(&GravityCase::name));

std::vector<SimActor*> g_controlled;
void RecordControllers(SimWorld*, SimActor* body, float)
{
    // Gravity was added before the controllers ran.
    if (body->force.y < 0.0f)
        g_controlled.push_back(body);
}

TEST_F(MotionTest, ControllersRunAfterGravityThroughTheInstalledCall)
{
    SimActor* body = Ball();
    g_controlled.clear();
    simDefaultForceCallback(&World(), body, 0.01f);
    EXPECT_TRUE(g_controlled.empty()) << "no controller call installed";
    SimActorControllerRun* previous = simSetActorControllerRun(RecordControllers);
    body->force = {0.0f, 0.0f, 0.0f, 1.0f};
    simDefaultForceCallback(&World(), body, 0.01f);
    simSetActorControllerRun(previous);
    EXPECT_EQ(g_controlled, std::vector<SimActor*>{body});
    EXPECT_EQ(simGetActorControllerRun(), previous);
}

// ---------------------------------------------------------------------------------------------
// The force stage.

int g_ownCalls = 0;
int g_worldCalls = 0;

TEST_F(MotionTest, OwnForceCallbackComesBeforeTheWorldsAndTheDefault)
{
    SimActor* body = Ball();
    World().flags |= kSimWorldNoDrag;
    g_ownCalls = g_worldCalls = 0;
    World().forceCallback = [](SimWorld*, SimActor*, float) { ++g_worldCalls; };
    body->forceCallback = [](SimWorld*, SimActor*, float) { ++g_ownCalls; };
    float dt = 0.01f;
    EXPECT_EQ(simActorForceStage(&World(), body, &dt), 1);
    EXPECT_EQ(g_ownCalls, 1);
    EXPECT_EQ(g_worldCalls, 0);
    body->forceCallback = nullptr;
    simActorForceStage(&World(), body, &dt);
    EXPECT_EQ(g_worldCalls, 1);
    EXPECT_EQ(body->force.y, 0.0f) << "the world's callback replaces gravity";
    World().forceCallback = nullptr;
    simActorForceStage(&World(), body, &dt);
    EXPECT_NEAR(body->force.y, -19.6f, 1e-5);
}

TEST_F(MotionTest, TheShapeIsPlacedAtThePoseBeforeForces)
{
    SimActor* body = Ball(kSimActorDynamic, {1.0f, 2.0f, 3.0f, 1.0f});
    body->position = {4.0f, 5.0f, 6.0f, 1.0f};
    float dt = 0.01f;
    simActorForceStage(&World(), body, &dt);
    const auto* placed = static_cast<const CollSphere*>(static_cast<void*>(body->placedShape));
    EXPECT_FLOAT_EQ(placed->centre.x, 4.0f);
    EXPECT_FLOAT_EQ(placed->centre.y, 5.0f);
    EXPECT_FLOAT_EQ(placed->centre.z, 6.0f);
}

TEST_F(MotionTest, AxisLockKeepsTheLockBodysXAxisAndOnlyTurningAboutIt)
{
    SimActor* lock = Ball();
    SimActor* body = Ball();
    World().flags |= kSimWorldNoDrag | kSimWorldZeroGravity;
    simActorSetOrientation(lock, AboutZ(0.5f), kSimRefCentreOfMass);
    simActorSetOrientation(body, AboutZ(0.2f), kSimRefCentreOfMass);
    body->angularVelocity = {1.0f, 2.0f, 3.0f, 1.0f};
    body->axisLock = lock;
    float dt = 0.01f;
    simActorForceStage(&World(), body, &dt);
    body->axisLock = nullptr;
    // Both turned about z only: the body's y axis lies in the plane the lock's x axis turns in,
    // so the body ends with the lock's own orientation.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(body->rotation.m[r][k], lock->rotation.m[r][k], 1e-5) << r << "," << k;
    // w projected on u, the lock's row 0.
    const Vector3 u = {lock->rotation.m[0][0], lock->rotation.m[0][1], lock->rotation.m[0][2], 1.0f};
    const float along = u.x * 1.0f + u.y * 2.0f + u.z * 3.0f;
    EXPECT_NEAR(body->angularVelocity.x, along * u.x, 1e-5);
    EXPECT_NEAR(body->angularVelocity.y, along * u.y, 1e-5);
    EXPECT_NEAR(body->angularVelocity.z, along * u.z, 1e-5);
    EXPECT_NE(body->rotation.m[0][0], 1.0f) << "the lock is turned";
}

struct DragCase {
    const char* name;
    uint32_t bodyFlags;
    uint32_t worldFlags;
    float viscosity;
    float scale;       // 0: never set
    bool dragged;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class MotionDrag : public MotionTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(MotionDrag, DragOpposesMotionWithCappedCoefficients)
{
    const DragCase& c = GetParam();
    SimActor* body = Ball(kSimActorDynamic | c.bodyFlags);
    ASSERT_NE(body, nullptr);
    SimWorld& world = World();
    world.flags |= kSimWorldZeroGravity | c.worldFlags;
    world.mediumViscosity = c.viscosity;
    world.unitScale = c.scale;
    body->velocity = {30.0f, 0.0f, -40.0f, 1.0f};        // |v| = 50
    body->angularVelocity = {0.0f, 2.0f, 0.0f, 1.0f};
    const float dt = 1.0f / 120;
    float length = dt;
    simActorForceStage(&world, body, &length);
    if (!c.dragged) {
        EXPECT_EQ(body->force.x, 0.0f);
        EXPECT_EQ(body->torque.y, 0.0f);
        return;
    }
    float restitution, friction, third, drag, angularDrag;
    simGetMaterialPairParams(&world, body->material, body->material, &restitution, &friction, &third, &drag,
                             &angularDrag);
    const float scale = c.scale > 0.0f ? c.scale : 1.0f;
    const double sixPi = 6.0 * 3.14159265358979;
    double kLin = sixPi * kRadius * drag * 50.0 / scale;
    double kAng = sixPi * kRadius * angularDrag * scale * scale;
    kLin = std::fmin(kLin, kMass / (c.viscosity * dt));
    kAng = std::fmin(kAng, 0.4 * kMass * kRadius * kRadius / (c.viscosity * dt));
    EXPECT_NEAR(body->force.x, -30.0 * c.viscosity * kLin, 1e-3 * std::fabs(30.0 * c.viscosity * kLin));
    EXPECT_NEAR(body->force.z, 40.0 * c.viscosity * kLin, 1e-3 * std::fabs(40.0 * c.viscosity * kLin));
    EXPECT_NEAR(body->torque.y, -2.0 * c.viscosity * kAng, 1e-3 * std::fabs(2.0 * c.viscosity * kAng));
    // However viscous the medium, one pass of drag at most stops the body.
    simActorIntegrateVelocity(&world, body, dt);
    EXPECT_GE(body->velocity.x, -1e-3f);
    EXPECT_LE(body->velocity.z, 1e-3f);
    EXPECT_GE(body->angularVelocity.y, -1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionDrag,
                         ::testing::Values(DragCase{"Air", 0, 0, 1.81e-5f, 1.0f, true},
                                           DragCase{"AirScaled", 0, 0, 1.81e-5f, 100.0f, true},
                                           DragCase{"ScaleNeverSet", 0, 0, 1.81e-5f, 0.0f, true},
                                           DragCase{"ViscousCapped", 0, 0, 50.0f, 1.0f, true},
                                           DragCase{"NoDragFlag", kSimActorNoDrag, 0, 1.0f, 1.0f, false},
                                           DragCase{"Locked", kSimActorLocked, 0, 1.0f, 1.0f, false},
                                           DragCase{"WorldWithoutDrag", 0, kSimWorldNoDrag, 1.0f, 1.0f, false}),
                         test_support::CaseNameFrom(&DragCase::name));

TEST_F(MotionTest, GravityFactorZeroStillTakesDrag)
{
    SimActor* body = Ball();
    body->gravityScale = 0.0f;
    body->velocity = {0.0f, 10.0f, 0.0f, 1.0f};
    float dt = 0.01f;
    simActorForceStage(&World(), body, &dt);
    EXPECT_LT(body->force.y, 0.0f) << "drag against the motion";
    EXPECT_GT(body->force.y, -19.6f * 0.01f) << "no gravity";
}

// ---------------------------------------------------------------------------------------------
// Velocity integration.

TEST(MotionClamp, ScalesOnlyLongerVectors)
{
    Vector3 v = {3.0f, 4.0f, 0.0f, 7.0f};
    simClampLength(&v, 10.0f);
    EXPECT_EQ(v.x, 3.0f);
    simClampLength(&v, 2.5f);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.w, 7.0f) << "w is not a coordinate";
    simClampLength(&v, 2.5f);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
}

struct VelocityCase {
    const char* name;
    uint32_t flags;
    float maxSpeed;          // the body's; negative: the world's
    float worldMaxSpeed;
    float worldMaxAngular;
    Vector3 force;
    Vector3 torque;
    Vector3 expectedVelocity;
    Vector3 expectedAngular;
};

void PrintTo(const VelocityCase& c, std::ostream* os)
{
    *os << c.name;
}

class MotionVelocity : public MotionTest, public ::testing::WithParamInterface<VelocityCase> {};

TEST_P(MotionVelocity, AccelerationsAreCappedAndAccumulatorsCleared)
{
    const VelocityCase& c = GetParam();
    SimActor* body = Ball(kSimActorDynamic | c.flags);
    ASSERT_NE(body, nullptr);
    World().maximumLinearSpeed = c.worldMaxSpeed;
    World().maximumAngularSpeed = c.worldMaxAngular;
    body->maxSpeed = c.maxSpeed;
    body->velocity = {1.0f, 0.0f, 0.0f, 1.0f};
    body->angularVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    body->force = c.force;
    body->torque = c.torque;
    simActorIntegrateVelocity(&World(), body, 0.5f);
    EXPECT_NEAR(body->velocity.x, c.expectedVelocity.x, 1e-4);
    EXPECT_NEAR(body->velocity.y, c.expectedVelocity.y, 1e-4);
    EXPECT_NEAR(body->velocity.z, c.expectedVelocity.z, 1e-4);
    EXPECT_NEAR(body->angularVelocity.x, c.expectedAngular.x, 1e-3);
    EXPECT_NEAR(body->angularVelocity.y, c.expectedAngular.y, 1e-3);
    for (const Vector3* v : {&body->force, &body->torque}) {
        EXPECT_EQ(v->x, 0.0f);
        EXPECT_EQ(v->y, 0.0f);
        EXPECT_EQ(v->z, 0.0f);
        EXPECT_EQ(v->w, 1.0f);
    }
}

// Mass 2, inverse inertia 1 / (0.4 x 2 x 0.25) = 5; dt 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionVelocity,
    ::testing::Values(
        VelocityCase{"Plain", 0, -1.0f, 1e6f, 1e4f, {4.0f, 0.0f, 2.0f, 1.0f}, {0.2f, 0.0f, 0.0f, 1.0f},
                     {2.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 0.0f, 1.0f}},
        // a = 100, capped at 60 x 1 by the body's own limit.
        VelocityCase{"BodyLimit", 0, 1.0f, 1e6f, 1e4f, {0.0f, 200.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                     {1.0f, 30.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        VelocityCase{"BodyLimitZero", 0, 0.0f, 1e6f, 1e4f, {0.0f, 200.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                     {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        VelocityCase{"WorldLimit", 0, -1.0f, 0.5f, 1e4f, {0.0f, 200.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                     {1.0f, 15.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        // Angular acceleration 5 x 10 = 50, capped at 60 x 0.5 = 30.
        VelocityCase{"AngularLimit", 0, -1.0f, 1e6f, 0.5f, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 10.0f, 0.0f, 1.0f},
                     {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 15.0f, 0.0f, 1.0f}},
        VelocityCase{"Held", kSimActorNoIntegration, -1.0f, 1e6f, 1e4f, {4.0f, 0.0f, 0.0f, 1.0f},
                     {0.2f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        VelocityCase{"NoTurning", kSimActorNoRotation, -1.0f, 1e6f, 1e4f, {4.0f, 0.0f, 0.0f, 1.0f},
                     {0.2f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}),
    test_support::CaseNameFrom(&VelocityCase::name));

// ---------------------------------------------------------------------------------------------
// Prediction, speed limits and the plane lock.

struct LockCase {
    const char* name;
    int32_t lock;
    Vector3 mask;
};

void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

class MotionPlaneLock : public MotionTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(MotionPlaneLock, MasksFreeBodiesAndReferenceBodiesOnly)
{
    const LockCase& c = GetParam();
    const Vector3 m = simPlaneLockMask(c.lock);
    EXPECT_EQ(m.x, c.mask.x);
    EXPECT_EQ(m.y, c.mask.y);
    EXPECT_EQ(m.z, c.mask.z);
    EXPECT_EQ(m.w, 1.0f);

    SimActor* free = Ball();
    SimActor* reference = Ball();
    SimActor* part = Ball();
    SimActor* parts[2] = {reference, part};
    SimSystemRecord system{};
    system.bodies = parts;
    system.bodyCount = 2;
    reference->system = &system;
    part->system = &system;
    World().planeLock = c.lock;
    World().flags |= kSimWorldZeroGravity;
    const float dt = 0.5f;
    for (SimActor* body : {free, reference, part}) {
        body->velocity = {2.0f, 4.0f, 6.0f, 1.0f};
        simActorPredictAndRestStep(&World(), body, dt);
    }
    EXPECT_EQ(World().velocityMask.x, c.mask.x);
    for (SimActor* body : {free, reference}) {
        EXPECT_EQ(body->velocity.x, 2.0f * c.mask.x);
        EXPECT_EQ(body->velocity.y, 4.0f * c.mask.y);
        EXPECT_EQ(body->velocity.z, 6.0f * c.mask.z);
        EXPECT_EQ(body->targetPosition.z, 3.0f * c.mask.z);
    }
    EXPECT_EQ(part->velocity.x, 2.0f);
    EXPECT_EQ(part->velocity.z, 6.0f);
    EXPECT_EQ(part->targetPosition.z, 3.0f);
    // A named reference body stands for the system instead of the first.
    system.referenceBody = part;
    part->velocity = {2.0f, 4.0f, 6.0f, 1.0f};
    reference->velocity = {2.0f, 4.0f, 6.0f, 1.0f};
    simActorPredictAndRestStep(&World(), part, dt);
    simActorPredictAndRestStep(&World(), reference, dt);
    EXPECT_EQ(part->velocity.z, 6.0f * c.mask.z);
    EXPECT_EQ(reference->velocity.z, 6.0f);
    reference->system = nullptr;
    part->system = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionPlaneLock,
                         ::testing::Values(LockCase{"None", 0, {1.0f, 1.0f, 1.0f, 1.0f}},
                                           LockCase{"KeepXY", 1, {1.0f, 1.0f, 0.0f, 1.0f}},
                                           LockCase{"KeepXZ", 2, {1.0f, 0.0f, 1.0f, 1.0f}},
                                           LockCase{"KeepYZ", 3, {0.0f, 1.0f, 1.0f, 1.0f}},
                                           LockCase{"KeepX", 4, {1.0f, 0.0f, 0.0f, 1.0f}},
                                           LockCase{"KeepY", 5, {0.0f, 1.0f, 0.0f, 1.0f}},
                                           LockCase{"KeepZ", 6, {0.0f, 0.0f, 1.0f, 1.0f}},
                                           LockCase{"OutOfRange", 7, {1.0f, 1.0f, 1.0f, 1.0f}}),
                         test_support::CaseNameFrom(&LockCase::name));

TEST_F(MotionTest, PredictionFollowsTheVelocitiesOverThePass)
{
    SimActor* body = Ball(kSimActorDynamic, {1.0f, 1.0f, 1.0f, 1.0f});
    body->velocity = {2.0f, 0.0f, -4.0f, 1.0f};
    body->angularVelocity = {0.0f, 3.0f, 0.0f, 1.0f};
    simDefaultIntegrateCallback(&World(), body, 0.25f);
    EXPECT_FLOAT_EQ(body->displacement.x, 0.5f);
    EXPECT_FLOAT_EQ(body->displacement.z, -1.0f);
    EXPECT_FLOAT_EQ(body->targetPosition.x, 1.5f);
    EXPECT_FLOAT_EQ(body->targetPosition.y, 1.0f);
    EXPECT_FLOAT_EQ(body->targetPosition.z, 0.0f);
    EXPECT_EQ(body->position.x, 1.0f) << "only predicted";
    // q + 0.5 dt (w q) from the identity: (0, 0.375, 0, 1) normalised.
    const float n = std::sqrt(1.0f + 0.375f * 0.375f);
    EXPECT_NEAR(body->targetOrientation.y, 0.375f / n, 1e-6);
    EXPECT_NEAR(body->targetOrientation.w, 1.0f / n, 1e-6);

    // Below the minimum speed the body stays where it is.
    body->minSpeed = 5.0f;
    simDefaultIntegrateCallback(&World(), body, 0.25f);
    EXPECT_EQ(body->displacement.x, 0.0f);
    EXPECT_EQ(body->displacement.w, 1.0f);
    EXPECT_EQ(body->targetPosition.x, 1.0f);
    body->minSpeed = 4.0f;  // |v| = sqrt(20) > 4
    simDefaultIntegrateCallback(&World(), body, 0.25f);
    EXPECT_FLOAT_EQ(body->targetPosition.x, 1.5f);

    // A body that does not turn keeps its predicted orientation.
    body->flags |= kSimActorNoRotation;
    body->targetOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    simDefaultIntegrateCallback(&World(), body, 0.25f);
    EXPECT_EQ(body->targetOrientation.y, 0.0f);
    // A held body is not predicted.
    body->flags |= kSimActorNoIntegration;
    body->targetPosition = {9.0f, 9.0f, 9.0f, 1.0f};
    simDefaultIntegrateCallback(&World(), body, 0.25f);
    EXPECT_EQ(body->targetPosition.x, 9.0f);
}

TEST_F(MotionTest, AFastBodyIsSlowedToItsMaximumBeforePrediction)
{
    SimActor* body = Ball();
    body->maxSpeed = 10.0f;
    body->velocity = {0.0f, 0.0f, 30.0f, 1.0f};
    body->angularVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    simActorIntegrateAndTest(&World(), body, 0.1f);
    EXPECT_FLOAT_EQ(body->velocity.z, 10.0f);
    EXPECT_FLOAT_EQ(body->targetPosition.z, 1.0f);
    body->maxSpeed = -1.0f;
    World().maximumLinearSpeed = 5.0f;
    World().maximumAngularSpeed = 2.0f;
    body->angularVelocity = {6.0f, 0.0f, 8.0f, 1.0f};
    simActorIntegrateAndTest(&World(), body, 0.1f);
    EXPECT_FLOAT_EQ(body->velocity.z, 5.0f);
    EXPECT_FLOAT_EQ(body->angularVelocity.x, 1.2f);
    EXPECT_FLOAT_EQ(body->angularVelocity.z, 1.6f);
}

int g_integrateCalls = 0;

TEST_F(MotionTest, TheWorldsIntegrateCallbackReplacesTheDefault)
{
    SimActor* body = Ball();
    g_integrateCalls = 0;
    World().integrateCallback = [](SimWorld*, SimActor*, float) { ++g_integrateCalls; };
    body->velocity = {1.0f, 0.0f, 0.0f, 1.0f};
    body->targetPosition = {7.0f, 0.0f, 0.0f, 1.0f};
    simActorIntegrateAndTest(&World(), body, 0.1f);
    World().integrateCallback = nullptr;
    EXPECT_EQ(g_integrateCalls, 1);
    EXPECT_EQ(body->targetPosition.x, 7.0f);
}

TEST_F(MotionTest, ANonDynamicBodyInTheActiveRingIsPutToSleep)
{
    SimActor* body = Ball();
    ASSERT_EQ(w_.Ring(0), std::vector<SimActor*>{body});
    body->flags &= ~kSimActorDynamic;
    World().createFlags |= kSimCreateNoSleep;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    EXPECT_FALSE(body->state & kSimStateAsleep) << "creation flag 0x40: nobody sleeps";
    World().createFlags &= ~kSimCreateNoSleep;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    EXPECT_TRUE(body->state & kSimStateAsleep);
    EXPECT_TRUE(w_.Ring(0).empty());
}

TEST_F(MotionTest, ADeformingMeshBodyInTheActiveRingStaysAwake)
{
    SimActor* body = Ball();
    body->flags &= ~kSimActorDynamic;
    // A mesh that follows an animated actor's parts deforms every step.
    CollMesh parts{};
    parts.form = kCollMeshParts;
    CollShape deforming{};
    deforming.kind = kCollKindMesh;
    deforming.data = &parts;
    CollShape* own = body->shape;
    body->shape = &deforming;
    // Going to sleep must not re-place the stand-in shape.
    body->state &= ~kSimStatePlacementPending;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    EXPECT_FALSE(body->state & kSimStateAsleep);
    parts.form = kCollMeshGrid;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    body->shape = own;
    EXPECT_TRUE(body->state & kSimStateAsleep) << "a mesh that does not deform sleeps";
}

TEST_F(MotionTest, NoRestTestForNeverSleepingBodiesOrWorldsWithoutSleep)
{
    SimActor* body = Ball();
    body->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    body->flags |= kSimActorNeverSleeps;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    EXPECT_EQ(body->state & (kSimStateAtRest | kSimStateReadyToSleep), 0u);
    body->flags &= ~kSimActorNeverSleeps;
    World().createFlags |= kSimCreateNoSleep;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    EXPECT_EQ(body->state & (kSimStateAtRest | kSimStateReadyToSleep), 0u);
    World().createFlags &= ~kSimCreateNoSleep;
    simActorIntegrateAndTest(&World(), body, 0.01f);
    EXPECT_EQ(body->state & (kSimStateAtRest | kSimStateReadyToSleep), kSimStateAtRest | kSimStateReadyToSleep);
}

// ---------------------------------------------------------------------------------------------
// The rest test. World thresholds as created: speed^2 0.01 and 0.25, accelerations^2 25 and
// 1600, delay 0.5, drift^2 0.01, orientation tolerance 0.1.

struct RestCase {
    const char* name;
    uint32_t bodyFlags;
    uint32_t stateBefore;
    float tilt;             // about z, radians
    float speed;            // along x
    float angularSpeed;     // about y
    float acceleration;     // along x
    bool delayed;           // world flag 0x100000
    float time;             // the world's simulated time
    float restTime;
    float drift;            // distance from the rest reference position along x
    uint32_t stateAfter;    // of 0x2 | 0x40 | 0x400
    bool referenceStored;   // rest reference taken at this test
};

void PrintTo(const RestCase& c, std::ostream* os)
{
    *os << c.name;
}

class MotionRest : public MotionTest, public ::testing::WithParamInterface<RestCase> {};

constexpr uint32_t kMarked = kSimStateAtRest | kSimStateReadyToSleep;
constexpr uint32_t kRestBits = kMarked | kSimStateJustWoken;
constexpr float kTilted = 0.7853982f;  // on an edge

TEST_P(MotionRest, SetsTheRestBits)
{
    const RestCase& c = GetParam();
    SimActor* body = Ball(kSimActorDynamic | c.bodyFlags);
    ASSERT_NE(body, nullptr);
    SimWorld& world = World();
    if (c.delayed)
        world.flags |= kSimWorldDelayedRest;
    world.time = c.time;
    simActorSetOrientation(body, AboutZ(c.tilt), kSimRefCentreOfMass);
    body->position = {c.drift, 0.0f, 0.0f, 1.0f};
    body->state = (body->state & ~kRestBits) | c.stateBefore;
    body->velocity = {c.speed, 0.0f, 0.0f, 1.0f};
    body->angularVelocity = {0.0f, c.angularSpeed, 0.0f, 1.0f};
    body->acceleration = {c.acceleration, 0.0f, 0.0f, 1.0f};
    body->angularAcceleration = {0.0f, 0.0f, 0.0f, 1.0f};
    body->restPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    body->restOrientation = body->orientation;
    body->restTime = c.restTime;
    const float sentinelTime = -123.0f;
    if (c.referenceStored)
        body->restTime = sentinelTime;
    simActorRestTest(&world, body);
    EXPECT_EQ(body->state & kRestBits, c.stateAfter);
    if (c.referenceStored) {
        EXPECT_EQ(body->restTime, c.time);
        EXPECT_EQ(body->restPosition.x, c.drift);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionRest,
    ::testing::Values(
        // 0.09 units/s: 0.0081 < 0.01, marked at once.
        RestCase{"SlowIsMarked", 0, 0, 0.0f, 0.09f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, kMarked, false},
        // 0.3 units/s: 0.09 is in the band (< 0.25) but not below 0.01: resting only.
        RestCase{"InTheBandOnlyRests", 0, kSimStateReadyToSleep, 0.0f, 0.3f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f,
                 kSimStateAtRest, false},
        // Thresholds are strict: 0.1 units/s is exactly the threshold.
        RestCase{"AtTheThresholdOnlyRests", 0, 0, 0.0f, 0.1f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, kSimStateAtRest,
                 false},
        RestCase{"OutsideTheBandLosesBoth", 0, kMarked, 0.0f, 0.6f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, 0, false},
        RestCase{"TurningOutsideTheBand", 0, kMarked, 0.0f, 0.0f, 2.6f, 0.0f, false, 0.0f, 0.0f, 0.0f, 0, false},
        RestCase{"AcceleratingOnlyRests", 0, 0, 0.0f, 0.0f, 0.0f, 5.0f, false, 0.0f, 0.0f, 0.0f, kSimStateAtRest,
                 false},
        RestCase{"NeverReadyRestsOnly", 0, kSimStateJustWoken, 0.0f, 0.09f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f,
                 kSimStateAtRest | kSimStateJustWoken, false},
        // Face rule: an upright cube is tested as any body.
        RestCase{"FaceRuleUpright", kSimActorRestTest, 0, 0.0f, 0.09f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, kMarked,
                 false},
        RestCase{"FaceRuleEdgeStill", kSimActorRestTest, 0, kTilted, 0.0f, 0.0f, 0.0f, false, 2.0f, 0.0f, 0.0f,
                 kMarked, true},
        RestCase{"FaceRuleEdgeSlow", kSimActorRestTest, 0, kTilted, 0.09f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f,
                 kSimStateAtRest, false},
        RestCase{"TiltWithoutFaceRule", 0, 0, kTilted, 0.09f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, kMarked, false},
        // Delayed rest: entering the band stores the reference and starts resting.
        RestCase{"DelayedEntering", 0, 0, 0.0f, 0.3f, 0.0f, 0.0f, true, 3.0f, 0.0f, 0.05f, kSimStateAtRest, true},
        RestCase{"DelayedWaiting", 0, kSimStateAtRest, 0.0f, 0.3f, 0.0f, 0.0f, true, 3.4f, 3.0f, 0.05f,
                 kSimStateAtRest, false},
        RestCase{"DelayedAtExactlyTheDelay", 0, kSimStateAtRest, 0.0f, 0.3f, 0.0f, 0.0f, true, 3.5f, 3.0f, 0.05f,
                 kSimStateAtRest, false},
        RestCase{"DelayedStayedPut", 0, kSimStateAtRest, 0.0f, 0.3f, 0.0f, 0.0f, true, 3.6f, 3.0f, 0.05f, kMarked,
                 false},
        RestCase{"DelayedDrifted", 0, kSimStateAtRest, 0.0f, 0.3f, 0.0f, 0.0f, true, 3.6f, 3.0f, 0.2f, 0, false},
        RestCase{"DelayedNeverReady", 0, kSimStateAtRest | kSimStateJustWoken, 0.0f, 0.3f, 0.0f, 0.0f, true, 3.6f,
                 3.0f, 0.05f, kSimStateAtRest | kSimStateJustWoken, false},
        // Tilted: four times the delay.
        RestCase{"DelayedTiltedWaits", kSimActorRestTest, kSimStateAtRest, kTilted, 0.05f, 0.0f, 0.0f, true, 4.9f,
                 3.0f, 0.05f, kSimStateAtRest, false},
        RestCase{"DelayedTiltedAfterFourDelays", kSimActorRestTest, kSimStateAtRest, kTilted, 0.05f, 0.0f, 0.0f, true,
                 5.1f, 3.0f, 0.05f, kMarked, false},
        // Without delayed rest a tilted cube in the band only rests, however long.
        RestCase{"TiltedWithoutDelayNeverReady", kSimActorRestTest, kSimStateAtRest, kTilted, 0.05f, 0.0f, 0.0f,
                 false, 100.0f, 0.0f, 0.0f, kSimStateAtRest, false}),
    test_support::CaseNameFrom(&RestCase::name));

TEST_F(MotionTest, DelayedRestComparesTheOrientationWithTheReference)
{
    SimActor* body = Ball();
    SimWorld& world = World();
    world.flags |= kSimWorldDelayedRest;
    world.time = 10.0f;
    body->state |= kSimStateAtRest;
    body->velocity = {0.3f, 0.0f, 0.0f, 1.0f};
    body->restPosition = body->position;
    body->restTime = 0.0f;
    // Turned by 1 radian from the reference: 1 - cos(0.5) = 0.122 > 0.1.
    body->restOrientation = AboutZ(1.0f);
    simActorRestTest(&world, body);
    EXPECT_EQ(body->state & kMarked, 0u);
    // By 0.5 radian: 1 - cos(0.25) = 0.031 < 0.1.
    body->state |= kSimStateAtRest;
    body->restOrientation = AboutZ(0.5f);
    simActorRestTest(&world, body);
    EXPECT_EQ(body->state & kMarked, kMarked);
}

// ---------------------------------------------------------------------------------------------
// The stages in a step.

TEST_F(MotionTest, ABodyFallsThroughTheBuiltInStagesOfAPass)
{
    const SimStepHooks* saved = simSetStepHooks(nullptr);
    SimActor* body = Ball(kSimActorDynamic, {0.0f, 10.0f, 0.0f, 1.0f});
    World().flags |= kSimWorldNoDrag | kSimWorldFinalPass;
    const float dt = 0.01f;
    simWorldStep(&World(), dt, World().flags, 8);
    simSetStepHooks(saved);
    // v = g dt, then x += v dt.
    EXPECT_FLOAT_EQ(body->velocity.y, -9.8f * dt);
    EXPECT_FLOAT_EQ(body->position.y, 10.0f - 9.8f * dt * dt);
    EXPECT_EQ(body->force.y, 0.0f) << "accumulators cleared";
    EXPECT_EQ(body->state & kMarked, kSimStateAtRest) << "0.098 units/s accelerating at 9.8 only rests";
}

// A copy of the built-in table with one body stage replaced: the step must call the replacement
// for every awake body, in ring order, and not the built-in stage it stands for.
struct ReplacedStageCase {
    const char* name;
    SimWorldActorCallback* SimStepHooks::*stage;
    float velocityY;  // after one pass of 0.01 from rest under gravity 9.8
    float positionY;  // from 10
};

void PrintTo(const ReplacedStageCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<SimActor*> g_replacedCalls;

class ReplacedBodyStage : public MotionTest, public ::testing::WithParamInterface<ReplacedStageCase> {};

TEST_P(ReplacedBodyStage, RunsInsteadOfTheBuiltInStageForEveryAwakeBody)
{
    const ReplacedStageCase& c = GetParam();
    const SimStepHooks* saved = simSetStepHooks(nullptr);
    SimStepHooks copy = simGetStepHooks();
    copy.*c.stage = [](SimWorld*, SimActor* body, float) { g_replacedCalls.push_back(body); };
    simSetStepHooks(&copy);
    Ball(kSimActorDynamic, {0.0f, 10.0f, 0.0f, 1.0f});
    Ball(kSimActorDynamic, {5.0f, 10.0f, 0.0f, 1.0f});
    const std::vector<SimActor*> awake = w_.Ring(0);
    World().flags |= kSimWorldNoDrag | kSimWorldFinalPass;
    g_replacedCalls.clear();
    simWorldStep(&World(), 0.01f, World().flags, 8);
    simSetStepHooks(saved);
    ASSERT_EQ(awake.size(), 2u);
    EXPECT_EQ(g_replacedCalls, awake);
    for (const SimActor* body : awake) {
        EXPECT_FLOAT_EQ(body->velocity.y, c.velocityY);
        EXPECT_FLOAT_EQ(body->position.y, c.positionY);
    }
    g_replacedCalls.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ReplacedBodyStage,
    ::testing::Values(
        // No gravity added: nothing moves.
        ReplacedStageCase{"Force", &SimStepHooks::force, 0.0f, 10.0f},
        // Gravity added but never made a velocity.
        ReplacedStageCase{"IntegrateVelocity", &SimStepHooks::integrateVelocity, 0.0f, 10.0f},
        // v = g dt, but no pose predicted: the commit keeps the body where it was.
        ReplacedStageCase{"PredictAndRest", &SimStepHooks::predictAndRest, -9.8f * 0.01f, 10.0f}),
    test_support::CaseNameFrom(&ReplacedStageCase::name));

} // namespace
