#include "engine/physics/buoyancy.h"

#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::P;
using test_support::SimWorldRecorder;
using test_support::SimTestWorld;
using test_support::WorldCall;

constexpr float kBuoyancyTolerance = 1e-4f;
constexpr float kG = 9.8f;

// A fluid whose body is a box of half extents 10 and whose surface lies `level` above the
// origin; gravity (0, -9.8, 0), steps of 1.
class Buoyancy : public BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        world.world.gravity = {0.0f, -kG, 0.0f, 0.0f};
        world.world.stepLength = 1.0f;
        world.world.stokesReferenceSpeed = 1.0f;
    }
    void TearDown() override
    {
        simReleaseBuoyancySystem(system);
        system = nullptr;
        BodyTest::TearDown();
    }
    SimSystemRecord* Fluid(float level, float area, float density, uint32_t flags, float linear = 0.0f,
                           float quadratic = 0.0f)
    {
        CollOrientedBox box{};
        box.centre = P(0, 0, 0);
        box.rotation = test_support::kQuatIdentity;
        box.halfExtents = {10.0f, 10.0f, 10.0f, 0.0f};
        system = simCreateBuoyancySystem(nullptr, kCollKindOrientedBox, &box, level, area, density, linear,
                                         quadratic, flags, nullptr);
        return system;
    }
    const CollPlane& Plane() const { return *static_cast<const CollPlane*>(system->surfaceBody->placedShape); }
    static CollContact Contact(const Vector3& point, float depth)
    {
        CollContact c{};
        c.point = point;
        c.depth = depth;
        return c;
    }

    SimTestWorld world;
    SimWorldRecorder recorder;
    SimSystemRecord* system = nullptr;
};

TEST_F(Buoyancy, CreationMakesTheFluidBodyAndTheSurfacePlaneAtTheLevel)
{
    ASSERT_NE(Fluid(2.0f, 3.0f, 1.5f, kSimBuoyancyFixedLevel), nullptr);
    EXPECT_EQ(system->kind, kSimSystemBuoyancy);
    EXPECT_EQ(system->flags, 0x200u);
    ASSERT_EQ(system->bodyCount, 1);
    SimActor* fluid = system->bodies[0];
    EXPECT_EQ(fluid->flags & 0x22200000u, 0x22200000u);
    EXPECT_EQ(fluid->flags & kSimActorDynamic, 0u);
    EXPECT_EQ(fluid->material, 5u);
    EXPECT_EQ(fluid->userFlags, 0x0000ffffu | 0x20000000u);
    EXPECT_EQ(fluid->system, system);
    EXPECT_EQ(fluid->contactCallback, &simBuoyancyContact);
    EXPECT_EQ(fluid->kind, uint32_t(kCollKindOrientedBox));
    ASSERT_NE(system->surfaceBody, nullptr);
    EXPECT_EQ(system->surfaceBody->kind, uint32_t(kCollKindPlane));
    EXPECT_EQ(system->surfaceBody->material, 5u);
    EXPECT_EQ(system->surfaceBody->flags & 0x22000000u, 0x22000000u);
    // Normal (0, 1, 0), the plane through the surface point (the origin) raised by the level.
    EXPECT_EQ(Plane().normal[0], 0.0f);
    EXPECT_EQ(Plane().normal[1], 1.0f);
    EXPECT_EQ(Plane().normal[2], 0.0f);
    EXPECT_FLOAT_EQ(Plane().d, 2.0f);
    EXPECT_FLOAT_EQ(system->baseVolume, 6.0f);
    EXPECT_FLOAT_EQ(system->level, 2.0f);
    EXPECT_FLOAT_EQ(system->density, 1.5f);
    EXPECT_EQ(system->buoyancyFlags, kSimBuoyancyFixedLevel);
    EXPECT_EQ(system->destroyCallback, &simBuoyancyDestroy);
    // Moving or turning the system carries the surface along and is never refused.
    ASSERT_NE(system->setPointCallback, nullptr);
    ASSERT_NE(system->setOrientationCallback, nullptr);
    EXPECT_EQ(system->setPointCallback(system, P(0, 3, 0)), 1);
    EXPECT_EQ(system->surfacePoint.y, 3.0f);
    EXPECT_FLOAT_EQ(Plane().d, 5.0f);
    EXPECT_EQ(system->setOrientationCallback(system, Quaternion{0, 0, 0, 1}), 1);
    EXPECT_EQ(system->buoyancyFlags, kSimBuoyancyFixedLevel | kSimBuoyancyLevelSurface);
}

TEST_F(Buoyancy, CreationInCallerStorageKeepsTheStorageAndReleasesTheBodies)
{
    SimBuoyancySystem storage{};
    CollSphere sphere{};
    sphere.centre = P(0, 0, 0);
    sphere.radius = 4.0f;
    SimSystemRecord* made =
        simCreateBuoyancySystem(&storage, kCollKindSphere, &sphere, 1.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    ASSERT_EQ(made, &storage.record);
    EXPECT_EQ(storage.bodySlots[0]->kind, uint32_t(kCollKindSphere));
    simReleaseBuoyancySystem(made);
    EXPECT_EQ(storage.record.bodyCount, 0);
    EXPECT_EQ(storage.record.surfaceBody, nullptr);
}

TEST_F(Buoyancy, WithoutBodiesOrAShapeThereIsNoSystemAndNothingIsHeld)
{
    const size_t nodes = collGetNodePool()->CountUsed();
    test_support::MessageCapture messages;
    CollSphere sphere{};
    sphere.radius = 4.0f;
    SimBuoyancySystem storage{};
    // No collision node for the fluid body.
    collGetNodePool()->SetFlags(kPoolClosed, 1);
    EXPECT_EQ(simCreateBuoyancySystem(&storage, kCollKindSphere, &sphere, 1.0f, 1.0f, 1.0f, 0, 0, 0, nullptr),
              nullptr);
    collGetNodePool()->SetFlags(kPoolClosed, 0);
    EXPECT_EQ(storage.record.bodyCount, 0);
    EXPECT_EQ(collGetNodePool()->CountUsed(), nodes);
    // A kind without a data record has no fluid shape.
    EXPECT_EQ(simCreateBuoyancySystem(nullptr, kCollKindNone, nullptr, 1.0f, 1.0f, 1.0f, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(collGetNodePool()->CountUsed(), nodes);
    EXPECT_EQ(messages.CountStartingWith("simCreateBuoyancySystem:"), 2);
}

TEST_F(Buoyancy, PointAndOrientationMoveThePlaneAndSetTheLevelFlag)
{
    Fluid(0.5f, 1.0f, 1.0f, kSimBuoyancyFixedLevel);
    simBuoyancySetPoint(system, P(1, 2, 3));
    EXPECT_FLOAT_EQ(Plane().d, 2.5f);  // (0, 1, 0) . (1, 2, 3) + 0.5
    // A quarter turn about x takes y to z: the plane faces z, through z = 3, raised 0.5.
    const float s = std::sqrt(0.5f);
    simBuoyancySetOrientation(system, Quaternion{s, 0.0f, 0.0f, s});
    EXPECT_EQ(system->buoyancyFlags & kSimBuoyancyLevelSurface, 0u);
    EXPECT_NEAR(Plane().normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(Plane().normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(Plane().normal[2], 1.0f, 1e-6f);
    EXPECT_NEAR(Plane().d, 3.5f, 1e-5f);
    // A turn about y alone keeps the surface level but is not marked so: x, y, z are not 0.
    simBuoyancySetOrientation(system, test_support::kQuarterTurnY);
    EXPECT_EQ(system->buoyancyFlags & kSimBuoyancyLevelSurface, 0u);
    simBuoyancySetOrientation(system, Quaternion{0.0f, 0.0f, 0.0f, -1.0f});
    EXPECT_NE(system->buoyancyFlags & kSimBuoyancyLevelSurface, 0u);
    EXPECT_NEAR(Plane().d, 2.5f, 1e-6f);
}

TEST_F(Buoyancy, DisplacedVolumeRaisesTheLevelWithinAStepAndThePreStepLowersIt)
{
    // Area 4: each ball displaces V = 4/3 pi (under whole), two raise the level by 2V/4.
    Fluid(1.0f, 4.0f, 1.0f, kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    const float v = 4.0f / 3.0f * 3.14159265f;
    recorder.contacts = {Contact(P(0, -10, 0), 5.0f)};
    SimActor* a = Body(Sphere(1.0f, 100.0f), kSimActorDynamic, P(0, -3, 0));
    SimActor* b = Body(Sphere(1.0f, 100.0f), kSimActorDynamic, P(5, -3, 0));
    EXPECT_EQ(simBuoyancyContact(&world.world, system->bodies[0], a, nullptr, 0, 0), 1);
    EXPECT_EQ(simBuoyancyContact(&world.world, system->bodies[0], b, nullptr, 0, 0), 1);
    EXPECT_NEAR(system->displacedVolume, 2.0f * v, kBuoyancyTolerance);
    EXPECT_NEAR(system->level, 1.0f + 2.0f * v / 4.0f, kBuoyancyTolerance);
    EXPECT_NEAR(Plane().d, 1.0f + 2.0f * v / 4.0f, kBuoyancyTolerance);
    simBuoyancyPreStep(system);
    EXPECT_EQ(system->displacedVolume, 0.0f);
    EXPECT_EQ(system->level, 1.0f);
    // A new base level keeps what this step displaced on top.
    system->displacedVolume = 2.0f;
    simBuoyancySetLevel(system, 3.0f);
    EXPECT_FLOAT_EQ(system->level, 3.5f);
    EXPECT_FLOAT_EQ(system->baseVolume, 12.0f);
    EXPECT_FLOAT_EQ(Plane().d, 3.5f);
}

TEST_F(Buoyancy, AFixedLevelNeverMoves)
{
    Fluid(1.0f, 4.0f, 1.0f, kSimBuoyancyFixedLevel | kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    recorder.contacts = {Contact(P(0, -10, 0), 5.0f)};
    SimActor* a = Body(Sphere(1.0f, 100.0f), kSimActorDynamic, P(0, -3, 0));
    simBuoyancyContact(&world.world, system->bodies[0], a, nullptr, 0, 0);
    EXPECT_EQ(system->displacedVolume, 0.0f);
    EXPECT_EQ(system->level, 1.0f);
    EXPECT_EQ(Plane().d, 1.0f);
    system->displacedVolume = 2.0f;
    simBuoyancySetLevel(system, 3.0f);
    EXPECT_EQ(system->level, 3.0f);
}

struct LiftCase {
    const char* name;
    float density;
    float volume;
    float mass;
    float expected;  // min(g density volume, 2 g mass), by hand
};

void PrintTo(const LiftCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuoyancyLift : public Buoyancy, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(BuoyancyLift, LiftsAlongTheNormalAtMostTwiceTheWeight)
{
    const LiftCase& c = GetParam();
    Fluid(0.0f, 1.0f, c.density, kSimBuoyancyFixedLevel);
    SimActor* body = Body(Sphere(1.0f, c.mass), kSimActorDynamic, P(0, -1, 0));
    simBuoyancyLift(&world.world, system, body, nullptr, c.volume);
    EXPECT_TRUE(Near3(body->force, P(0, c.expected, 0), kBuoyancyTolerance));
    EXPECT_TRUE(Near3(body->torque, P(0, 0, 0), 0.0f));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuoyancyLift,
                         ::testing::Values(LiftCase{"LightFloatsFreely", 1.0f, 0.5f, 10.0f, 4.9f},
                                           LiftCase{"LightBodyDeepInDenseFluid", 1000.0f, 4.0f, 1.0f, 19.6f},
                                           LiftCase{"ExactlyTwiceTheWeight", 2.0f, 1.0f, 1.0f, 19.6f},
                                           LiftCase{"NoVolume", 1000.0f, 0.0f, 1.0f, 0.0f}),
                         test_support::CaseNameFrom(&LiftCase::name));

TEST_F(Buoyancy, LiftAtAPointTurnsTheBody)
{
    Fluid(0.0f, 1.0f, 1.0f, kSimBuoyancyFixedLevel);
    SimActor* body = Body(Sphere(1.0f, 10.0f), kSimActorDynamic, P(2, -1, 0));
    const Vector3 point = P(3, -1, 0);
    simBuoyancyLift(&world.world, system, body, &point, 1.0f);
    // F = (0, 9.8, 0) at r = (1, 0, 0): F x r = (0, 0, -9.8).
    EXPECT_TRUE(Near3(body->force, P(0, kG, 0), kBuoyancyTolerance));
    EXPECT_TRUE(Near3(body->torque, P(0, 0, -kG), kBuoyancyTolerance));
}

TEST_F(Buoyancy, StokesFactorsFromTheBoundingRadiusAndTheMaterialPair)
{
    const float material[5] = {0.5f, 0.5f, 0.0f, 2.0f, 3.0f};
    world.world.materials = material;
    world.world.materialCount = 1;
    world.world.stokesReferenceSpeed = 4.0f;
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    float k1 = -1.0f;
    float k2 = -1.0f;
    simStokesDrag(&world.world, body, P(0, 6, 8), 0, &k1, &k2);
    // c = 0.5 * 6 pi = 9.424778; k1 = c * 2 * 10 / 4, k2 = c * 3.
    EXPECT_NEAR(k1, 47.12389f, kBuoyancyTolerance);
    EXPECT_NEAR(k2, 28.274334f, kBuoyancyTolerance);
    world.world.stokesReferenceSpeed = 0.0f;
    simStokesDrag(&world.world, body, P(0, 6, 8), 0, &k1, nullptr);
    EXPECT_EQ(k1, 0.0f) << "no reference speed, no speed term";
}

struct DragCase {
    const char* name;
    uint32_t flags;
    float linearDrag;
    float quadraticDrag;
    float force;   // along x for a velocity (2, 0, 0), by hand
    float torque;  // along y for a spin (0, 2, 0)
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuoyancyDrag : public Buoyancy, public ::testing::WithParamInterface<DragCase> {};

// A ball of radius 1 and mass 2 (least moment 0.8): c = 6 pi = 18.849556; with p4 = 0.01 and
// p5 = 0.005 and a reference speed 1, at speed 2: k1 = 0.37699112, k2 = 0.09424778. Caps for
// steps of 1: linear 2 * 0.5 = 1, angular 0.8 * 0.5 = 0.4.
TEST_P(BuoyancyDrag, LinearAndQuadraticDragWithTheirCapsAndFlags)
{
    const DragCase& c = GetParam();
    const float material[5] = {0.5f, 0.5f, 0.0f, 0.01f, 0.005f};
    world.world.materials = material;
    world.world.materialCount = 1;
    Fluid(0.0f, 1.0f, 1.0f, c.flags | kSimBuoyancyFixedLevel, c.linearDrag, c.quadraticDrag);
    SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic);
    body->velocity = {2.0f, 0.0f, 0.0f, 1.0f};
    body->angularVelocity = {0.0f, 2.0f, 0.0f, 1.0f};
    simBuoyancyDrag(&world.world, system, body, nullptr, 1);
    EXPECT_TRUE(Near3(body->force, P(c.force, 0, 0), kBuoyancyTolerance));
    EXPECT_TRUE(Near3(body->torque, P(0, c.torque, 0), kBuoyancyTolerance));
    body->force = P(0, 0, 0);
    body->torque = P(0, 0, 0);
    simBuoyancyDrag(&world.world, system, body, nullptr, 0);
    EXPECT_TRUE(Near3(body->force, P(c.force, 0, 0), kBuoyancyTolerance));
    EXPECT_TRUE(Near3(body->torque, P(0, 0, 0), 0.0f)) << "without the angular part";
}

// Linear m = drag k1 (torque drag k2); quadratic m = k1 density drag speed (torque k2 density
// drag spin); each times -velocity (-spin).
INSTANTIATE_TEST_SUITE_P(
    Cases, BuoyancyDrag,
    ::testing::Values(
        // linear 1 * 0.37699 = 0.37699 -> -0.75398; torque 0.094248 -> -0.188496;
        // quadratic 0.37699 * 1 * 2 = 0.75398 -> -1.50796; torque 0.094248 * 2 = 0.188496 -> -0.376991.
        DragCase{"Both", 0u, 1.0f, 1.0f, -0.75398224f - 1.50796448f, -0.18849556f - 0.37699112f},
        DragCase{"NoLinear", kSimBuoyancyNoLinearDrag, 1.0f, 1.0f, -1.50796448f, -0.37699112f},
        DragCase{"NoQuadratic", kSimBuoyancyNoQuadraticDrag, 1.0f, 1.0f, -0.75398224f, -0.18849556f},
        DragCase{"None", kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag, 1.0f, 1.0f, 0.0f, 0.0f},
        // linear 100 * 0.37699 capped at 1 -> -2; torque 9.42 capped at 0.4 -> -0.8.
        DragCase{"LinearCapped", kSimBuoyancyNoQuadraticDrag, 100.0f, 0.0f, -2.0f, -0.8f},
        // quadratic 0.37699 * 10 * 2 = 7.54 capped at 1 -> -2; torque 1.885 capped at 0.4 -> -0.8.
        DragCase{"QuadraticCapped", kSimBuoyancyNoLinearDrag, 0.0f, 10.0f, -2.0f, -0.8f}),
    test_support::CaseNameFrom(&DragCase::name));

TEST_F(Buoyancy, TheDeepestContactOfASphereGivesItsSubmergedCapAndKeepsItAwake)
{
    Fluid(1.0f, 1000.0f, 1.0f, kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    // Radius 1 at y = 0.5 under a surface at y = 1: 1.5 deep. The later of two equal contacts
    // is taken. Under 1.5, the dry cap is 0.5 high: 4/3 pi - pi/3 (3 - 0.5) 0.25 = 3.5342917.
    recorder.contacts = {Contact(P(0, 0, 0), 0.5f), Contact(P(0, 0, 0), 1.5f), Contact(P(0, 0, 0), 1.5f)};
    SimActor* body = Body(Sphere(1.0f, 100.0f), kSimActorDynamic, P(0, 0.5f, 0));
    ASSERT_EQ(simBuoyancyContact(&world.world, system->bodies[0], body, nullptr, 0, 0), 1);
    EXPECT_EQ(recorder.Count(WorldCall::CollideActors, body), 1);
    EXPECT_EQ(recorder.lastPairFlags, 0x12u);
    EXPECT_EQ(recorder.lastMaximum, 10);
    EXPECT_NE(body->state & kSimStateKeptAwake, 0u);
    const float volume = 3.5342917f;
    EXPECT_NEAR(body->force.y, kG * volume, 1e-3f);
    // The cap's centre is below the ball's: the lift acts along the line through it, no torque.
    EXPECT_TRUE(Near3(body->torque, P(0, 0, 0), kBuoyancyTolerance));
    EXPECT_NEAR(system->displacedVolume, volume, kBuoyancyTolerance);
}

TEST_F(Buoyancy, ABoxDisplacesItsShareOfSamplesBelowTheSurface)
{
    // A cube of half 1 at the origin: under a surface at y = 0 half its samples lie below.
    Fluid(0.0f, 1000.0f, 1.0f, kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    recorder.contacts = {Contact(P(0, -1, 0), 1.0f)};
    SimActor* body = Body(Box(1.0f, 1.0f, 1.0f, 100.0f), kSimActorDynamic, P(0, 0, 0));
    simBuoyancyContact(&world.world, system->bodies[0], body, nullptr, 0, 0);
    EXPECT_NEAR(system->displacedVolume, 4.0f, kBuoyancyTolerance);
    EXPECT_NEAR(body->force.y, kG * 4.0f, 1e-3f);
}

struct OtherKindCase {
    const char* name;
    float depth;
    float volume;  // 10/3 pi depth / 4, at most 10/3 pi
};

void PrintTo(const OtherKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuoyancyOtherKind : public Buoyancy, public ::testing::WithParamInterface<OtherKindCase> {};

// An upright framed capsule of radius 1 and core 2 (volume 2 pi + 4/3 pi = 10/3 pi, bounding
// radius 2) without tight bounds: height 4; the lift acts at the deepest contact's point.
TEST_P(BuoyancyOtherKind, OtherKindsDisplaceTheirDepthOverTheirHeight)
{
    const OtherKindCase& c = GetParam();
    Fluid(0.0f, 1000.0f, 1.0f, kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    // Of two equally deep contacts the later is taken.
    recorder.contacts = {Contact(P(-1, -1, 0), c.depth), Contact(P(1, -1, 0), c.depth)};
    CollCapsuleFrame capsule{};
    capsule.base = P(0, -1, 0);
    capsule.rotation = test_support::kQuatIdentity;
    capsule.radius = 1.0f;
    capsule.height = 2.0f;
    SimActor* body = Body(Shape(kCollKindCapsuleFrame, &capsule, 100.0f), kSimActorDynamic, P(0, 0, 0));
    ASSERT_NE(body, nullptr);
    ASSERT_NEAR(body->shape->volume, 10.471976f, kBuoyancyTolerance);
    ASSERT_NEAR(body->shape->radius, 2.0f, kBuoyancyTolerance);
    simBuoyancyContact(&world.world, system->bodies[0], body, nullptr, 0, 0);
    EXPECT_NEAR(system->displacedVolume, c.volume, kBuoyancyTolerance);
    const float lift = kG * c.volume;
    EXPECT_NEAR(body->force.y, lift, 1e-3f);
    // F = (0, L, 0) at r = (1, -1, 0): F x r = (0, 0, -L).
    EXPECT_TRUE(Near3(body->torque, P(0, 0, -lift), 1e-3f));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuoyancyOtherKind,
                         ::testing::Values(OtherKindCase{"Shallow", 1.0f, 2.6179939f},
                                           OtherKindCase{"Half", 2.0f, 5.2359878f},
                                           OtherKindCase{"DeeperThanTall", 10.0f, 10.471976f}),
                         test_support::CaseNameFrom(&OtherKindCase::name));

TEST_F(Buoyancy, TightBoundsUnderALevelSurfaceGiveTheHeightOfTheWorldBox)
{
    Fluid(0.0f, 1000.0f, 1.0f, kSimBuoyancyFixedLevel | kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    recorder.contacts = {Contact(P(0, -1, 0), 1.0f)};
    CollCapsuleFrame capsule{};
    capsule.base = P(0, -1, 0);
    capsule.rotation = test_support::kQuatIdentity;
    capsule.radius = 1.0f;
    capsule.height = 2.0f;
    SimActor* body = Body(Shape(kCollKindCapsuleFrame, &capsule, 100.0f), kSimActorDynamic, P(0, 0, 0));
    ASSERT_NE(body, nullptr);
    body->flags |= kSimActorTightBounds;
    body->boundsMin = P(-1, -1, -1);
    body->boundsMax = P(1, 1, 1);
    // Not marked level (created without flag 0x1): twice the bounding radius, 4: 10/3 pi / 4.
    simBuoyancyContact(&world.world, system->bodies[0], body, nullptr, 0, 0);
    EXPECT_NEAR(body->force.y, kG * 2.6179939f, 1e-3f);
    // Marked level: the world box's height, 2: 10/3 pi / 2.
    simBuoyancySetOrientation(system, test_support::kQuatIdentity);
    body->force = P(0, 0, 0);
    simBuoyancyContact(&world.world, system->bodies[0], body, nullptr, 0, 0);
    EXPECT_NEAR(body->force.y, kG * 5.2359878f, 1e-3f);
}

TEST_F(Buoyancy, TheIgnoredBodyAndABodyWithoutContactsGetNothing)
{
    Fluid(1.0f, 1.0f, 1.0f, 0);
    SimActor* ignored = Body(Sphere(1.0f, 1.0f), kSimActorDynamic, P(0, -5, 0));
    system->buoyancyIgnored = ignored;
    recorder.contacts = {Contact(P(0, -6, 0), 2.0f)};
    EXPECT_EQ(simBuoyancyContact(&world.world, system->bodies[0], ignored, nullptr, 0, 0), 0);
    EXPECT_EQ(recorder.Count(WorldCall::CollideActors), 0);
    EXPECT_TRUE(Near3(ignored->force, P(0, 0, 0), 0.0f));
    recorder.contacts.clear();
    SimActor* dry = Body(Sphere(1.0f, 1.0f), kSimActorDynamic, P(0, 5, 0));
    EXPECT_EQ(simBuoyancyContact(&world.world, system->bodies[0], dry, nullptr, 0, 0), 1);
    EXPECT_EQ(dry->state & kSimStateKeptAwake, 0u);
    EXPECT_TRUE(Near3(dry->force, P(0, 0, 0), 0.0f));
    EXPECT_EQ(system->level, 1.0f);
}

TEST_F(Buoyancy, ASheetTouchingTheFluidIsLiftedParticleByParticle)
{
    Fluid(1.0f, 1000.0f, 1.0f, kSimBuoyancyFixedLevel | kSimBuoyancyNoLinearDrag | kSimBuoyancyNoQuadraticDrag);
    // Particles of radius 0.5 (volume pi/6): one reaching 0.75 below y = 1, one dry, and the last
    // (the proxy) deep but never counted.
    SimActor* wet = Body(Sphere(0.5f, 100.0f), kSimActorDynamic, P(0, 0.75f, 0));
    SimActor* dry = Body(Sphere(0.5f, 100.0f), kSimActorDynamic, P(0, 5, 0));
    SimActor* last = Body(Sphere(0.5f, 100.0f), kSimActorDynamic, P(0, -5, 0));
    CollTriangle triangle{};
    triangle.vertex[1] = P(1, 0, 0);
    triangle.vertex[2] = P(0, 0, 1);
    triangle.normal = {0, -1, 0, 0};
    CollTriList list{};
    list.count = 1;
    list.triangles = &triangle;
    SimActor* proxy = Body(Shape(kCollKindTriList, &list, 0.0f), 0, P(0, 0, 0));
    ASSERT_NE(proxy, nullptr);
    SimActor* bodies[3] = {wet, dry, last};
    SimSystemRecord sheet{};
    sheet.kind = kSimSystemSheet;
    sheet.bodies = bodies;
    sheet.bodyCount = 3;
    proxy->system = &sheet;
    EXPECT_EQ(simBuoyancyContact(&world.world, system->bodies[0], proxy, nullptr, 0, 0), 1);
    EXPECT_EQ(recorder.Count(WorldCall::CollideActors), 0);
    // Depth 1 - 0.75 + 0.5 = 0.75 of a height 1: three quarters of pi/6.
    EXPECT_NEAR(wet->force.y, kG * 0.75f * 0.52359878f, 1e-4f);
    EXPECT_TRUE(Near3(dry->force, P(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(last->force, P(0, 0, 0), 0.0f));
}

} // namespace
