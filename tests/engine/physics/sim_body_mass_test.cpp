#include "engine/physics/sim_body.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/shape_mass.h"
#include "maths/quaternion.h"
#include "engine/physics/sim_world.h"

#include "engine/physics/world/sim_world_rings.h"
#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/diagonal_matrix.h"
#include "support/maths_compare.h"
#include "support/sim_bodies.h"
#include "support/sim_joint_records.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using test_support::BodyTest;
using test_support::Diagonal;
using test_support::Near3;
using test_support::NearMatrix;
using test_support::P;
using test_support::SimWorldRecorder;
using test_support::SimTestWorld;
using test_support::WorldCall;

constexpr float kMassTolerance = 1e-4f;

using SimBodyMass = BodyTest;

TEST_F(SimBodyMass, TheWorldInverseTurnsWithTheBodyUnlessTheMomentsAreEqual)
{
    // Half extents (1, 2, 3) give unequal moments.
    SimActor* body = Body(Box(1.0f, 2.0f, 3.0f, 1.0f), kSimActorDynamic);
    simActorSetInertia(body, Diagonal(1.0f, 2.0f, 4.0f), kSimFrameBody);
    EXPECT_TRUE(NearMatrix(body->worldInverseInertia, Diagonal(1.0f, 0.5f, 0.25f), kMassTolerance, 3));
    simActorSetOrientation(body, test_support::kQuarterTurnY, kSimRefCentreOfMass);
    // A quarter turn about y swaps the x and z axes.
    EXPECT_TRUE(NearMatrix(body->worldInverseInertia, Diagonal(0.25f, 0.5f, 1.0f), kMassTolerance, 3));
    Matrix44 world{};
    simActorGetInertia(body, &world, kSimFrameWorld);
    EXPECT_TRUE(NearMatrix(world, Diagonal(4.0f, 2.0f, 1.0f), kMassTolerance, 3));

    simActorSetInertia(body, Diagonal(2.0f, 2.0f, 2.0f), kSimFrameBody);
    EXPECT_NE(body->shape->flags & kCollShapeEqualMoments, 0u);
    body->worldInverseInertia = Matrix44{};
    simActorSetOrientation(body, test_support::kQuatIdentity, kSimRefCentreOfMass);
    EXPECT_EQ(body->worldInverseInertia.m[0][0], 0.0f) << "equal moments: turning does not touch it";
    simActorUpdateWorldInertia(body);
    EXPECT_TRUE(NearMatrix(body->worldInverseInertia, Diagonal(0.5f, 0.5f, 0.5f), 0.0f, 3));
}

TEST_F(SimBodyMass, AWorldTensorIsStoredInShapeAxes)
{
    const Quaternion q = test_support::kQuarterTurnY;
    SimActor* body = Body(Box(1.0f, 2.0f, 3.0f, 1.0f), kSimActorDynamic, P(0, 0, 0), &q);
    simActorSetInertia(body, Diagonal(1.0f, 2.0f, 4.0f), kSimFrameWorld);
    Matrix44 local{};
    simActorGetInertia(body, &local, kSimFrameBody);
    EXPECT_TRUE(NearMatrix(local, Diagonal(4.0f, 2.0f, 1.0f), kMassTolerance, 3));
    Matrix44 world{};
    simActorGetInertia(body, &world, kSimFrameWorld);
    EXPECT_TRUE(NearMatrix(world, Diagonal(1.0f, 2.0f, 4.0f), kMassTolerance, 3));
}

struct MassCase {
    const char* name;
    float oldMass;
    float mass;
    uint32_t flags;
    float systemScale;
    int scaleInertia;
    float expectMass;
    float expectTensorFactor;
};
void PrintTo(const MassCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodySetMass : public BodyTest, public ::testing::WithParamInterface<MassCase> {};

TEST_P(SimBodySetMass, MassInverseAndTensorFollowTheRatio)
{
    const MassCase& c = GetParam();
    SimActor* body = Body(Sphere(1.0f, 1.0f), kSimActorDynamic | c.flags);
    SimSystemRecord system{};
    system.massScale = c.systemScale;
    simActorSetSystem(body, &system);
    body->shape->mass = c.oldMass;
    simActorSetInertia(body, Diagonal(1.0f, 2.0f, 3.0f), kSimFrameBody);
    simActorSetMass(body, c.mass, c.scaleInertia, 0);
    EXPECT_EQ(body->shape->mass, c.expectMass);
    EXPECT_EQ(body->shape->inverseMass, c.expectMass != 0.0f ? 1.0f / c.expectMass : 0.0f);
    const float f = c.expectTensorFactor;
    EXPECT_TRUE(NearMatrix(body->shape->inertia, Diagonal(f, 2.0f * f, 3.0f * f), kMassTolerance, 3));
    simActorSetSystem(body, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodySetMass,
                         ::testing::Values(MassCase{"Plain", 2.0f, 3.0f, 0, 5.0f, 0, 3.0f, 1.0f},
                                           MassCase{"ScaledTensor", 2.0f, 3.0f, 0, 5.0f, 1, 3.0f, 1.5f},
                                           MassCase{"SystemScale", 2.0f, 3.0f, kSimActorSystemMassScale, 2.0f, 1,
                                                    6.0f, 3.0f},
                                           MassCase{"FromMassless", 0.0f, 3.0f, 0, 1.0f, 1, 3.0f, 1.0f},
                                           MassCase{"ToMassless", 2.0f, 0.0f, 0, 1.0f, 1, 0.0f, 0.0f}),
                         test_support::CaseNameFrom(&MassCase::name));

TEST_F(SimBodyMass, SettingMassInAWorldRefreshesTheJointsWhenAsked)
{
    SimTestWorld w;
    SimActor* body = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
    SimActor* other = Body(Sphere(1.0f, 4.0f), kSimActorDynamic);
    w.Add(body);
    w.Add(other);
    test_support::TestJoint joint(0, body, other);
    simWorldAddJoint(&w.world, joint.head(), 0);
    const float rate = w.world.jointStiffnessRate;
    // Effective mass 1 / (1/1 + 1/4) = 0.8.
    EXPECT_FLOAT_EQ(joint.head()->stiffness, rate * 0.8f);
    simActorSetMass(body, 4.0f, 0, 0);
    EXPECT_FLOAT_EQ(joint.head()->stiffness, rate * 0.8f) << "not asked";
    simActorSetMass(body, 4.0f, 0, 1);
    EXPECT_FLOAT_EQ(joint.head()->stiffness, rate * 2.0f) << "1 / (1/4 + 1/4)";
    simWorldRemoveJoint(&w.world, joint.head());
    Destroy(body);
    Destroy(other);
}

TEST_F(SimBodyMass, UnequalFactorsScaleEachElementByTheRootsOfItsTwoAxes)
{
    SimActor* body = Body(Box(1.0f, 2.0f, 3.0f, 1.0f), kSimActorDynamic);
    Matrix44 full = Diagonal(4.0f, 5.0f, 6.0f);
    full.m[0][1] = full.m[1][0] = -1.0f;
    full.m[0][2] = full.m[2][0] = -0.5f;
    full.m[1][2] = full.m[2][1] = -0.25f;
    simActorSetInertia(body, full, kSimFrameBody);
    simActorScaleInertia(body, P(4.0f, 1.0f, 9.0f));
    // Roots (2, 1, 3): element (i, j) times root i times root j.
    const float roots[3] = {2.0f, 1.0f, 3.0f};
    Matrix44 expected = full;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            expected.m[i][j] = full.m[i][j] * roots[i] * roots[j];
    EXPECT_TRUE(NearMatrix(body->shape->inertia, expected, 1e-3f, 3));
    simActorSetInertia(body, full, kSimFrameBody);
    simActorScaleInertia(body, P(2.0f, 2.0f, 2.0f));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(body->shape->inertia.m[i][j], full.m[i][j] * 2.0f) << i << "," << j;
}

struct EffectiveCase {
    const char* name;
    int bodies;         // 0, 1 or 2
    float mass[2];
    float inverse[2];
    float expect;
};
void PrintTo(const EffectiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyEffectiveMass : public BodyTest, public ::testing::WithParamInterface<EffectiveCase> {};

TEST_P(SimBodyEffectiveMass, IsTheReciprocalOfTheInverseMassesOrOfTheMassesOfStaticBodies)
{
    const EffectiveCase& c = GetParam();
    SimActor* bodies[2] = {nullptr, nullptr};
    for (int i = 0; i < c.bodies; ++i) {
        bodies[i] = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
        bodies[i]->shape->mass = c.mass[i];
        bodies[i]->shape->inverseMass = c.inverse[i];
    }
    EXPECT_FLOAT_EQ(simEffectiveMass(bodies[0], bodies[1]), c.expect);
    EXPECT_FLOAT_EQ(simEffectiveMass(bodies[1], bodies[0]), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyEffectiveMass,
                         ::testing::Values(EffectiveCase{"TwoStaticOfMassTwo", 2, {2.0f, 2.0f}, {0.0f, 0.0f}, 1.0f},
                                           EffectiveCase{"OneOfInverseHalf", 1, {2.0f, 0.0f}, {0.5f, 0.0f}, 2.0f},
                                           EffectiveCase{"None", 0, {0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f},
                                           EffectiveCase{"TwoDynamic", 2, {1.0f, 3.0f}, {1.0f, 1.0f / 3.0f}, 0.75f},
                                           EffectiveCase{"MasslessStatic", 2, {0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f}),
                         test_support::CaseNameFrom(&EffectiveCase::name));

TEST_F(SimBodyMass, ScalingByTwoGivesEightTimesTheVolumeAndFourTimesTheTensor)
{
    SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic, P(1, 1, 1));
    const float volume = body->shape->volume;
    const Matrix44 tensor = body->shape->inertia;
    const float radius = body->shape->radius;
    simActorScale(body, 1.0f);
    EXPECT_EQ(body->shape->volume, volume) << "factor 1 does nothing";
    simActorScale(body, 2.0f);
    EXPECT_NEAR(body->shape->volume, volume * 8.0f, volume * 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(body->shape->inertia.m[i][i], tensor.m[i][i] * 4.0f, 1e-4f);
    EXPECT_NEAR(body->shape->radius, radius * 2.0f, 1e-5f);
    EXPECT_NEAR(static_cast<const CollSphere*>(body->shape->data)->radius, 2.0f, 1e-6f);
    EXPECT_NEAR(static_cast<const CollSphere*>(body->placedShape)->radius, 2.0f, 1e-6f) << "the placed copy too";
}

struct ShiftKindCase {
    const char* name;
    int32_t kind;
};
void PrintTo(const ShiftKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyShiftNothing : public BodyTest, public ::testing::WithParamInterface<ShiftKindCase> {};

TEST_P(SimBodyShiftNothing, KindsWithoutMovablePointsChangeNothing)
{
    CollShape* shape = Sphere(1.0f, 2.0f);
    SimActor* body = Body(shape, kSimActorDynamic, P(1, 2, 3));
    // The operation reads only the kind to refuse; the record stays a sphere's.
    shape->kind = GetParam().kind;
    const Vector3 position = body->position;
    const Vector3 centreOfMass = shape->centreOfMass;
    const Matrix44 tensor = shape->inertia;
    simActorShiftCentreOfMass(body, P(1, 0, 0), 5.0f, nullptr, 0, kSimFrameBody);
    EXPECT_TRUE(Near3(body->position, position, 0.0f));
    EXPECT_TRUE(Near3(shape->centreOfMass, centreOfMass, 0.0f));
    EXPECT_EQ(shape->mass, 2.0f);
    EXPECT_TRUE(NearMatrix(shape->inertia, tensor, 0.0f));
    shape->kind = kCollKindSphere;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyShiftNothing,
                         ::testing::Values(ShiftKindCase{"Plane", kCollKindPlane},
                                           ShiftKindCase{"TriList", kCollKindTriList},
                                           ShiftKindCase{"TriListAlt", kCollKindTriListAlt},
                                           ShiftKindCase{"User", kCollKindUser}),
                         test_support::CaseNameFrom(&ShiftKindCase::name));

TEST_F(SimBodyMass, ShiftingTheCentreOfMassMovesTheReferenceButNotTheGeometry)
{
    SimTestWorld w;
    const Quaternion q = test_support::kQuarterTurnY;
    SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic, P(0, 0, 0), &q);
    w.Add(body);
    test_support::TestJoint joint(0, body, nullptr);
    joint.head()->anchorA = {2.0f, 3.0f, 4.0f, 1.0f};
    simWorldAddJoint(&w.world, joint.head(), 0);
    const Vector3 before = body->position;
    simActorShiftCentreOfMass(body, P(1, 0, 0), -1.0f, nullptr, 1, kSimFrameBody);
    EXPECT_EQ(body->shape->mass, 2.0f) << "-1 keeps the mass";
    // Solid sphere 0.4 m r^2 = 0.8 about its centre; moved by (1, 0, 0) with mass 2.
    EXPECT_TRUE(NearMatrix(body->shape->inertia, Diagonal(0.8f, 2.8f, 2.8f), kMassTolerance, 3));
    EXPECT_TRUE(Near3(static_cast<const CollSphere*>(body->shape->data)->centre, P(-1, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(body->shape->centreOfMass, P(1, 0, 0), 0.0f));
    Vector3 arm;
    bQuatRotateVector(&arm, q, P(1, 0, 0));
    EXPECT_TRUE(Near3(body->position, P(before.x + arm.x, before.y + arm.y, before.z + arm.z), kMassTolerance));
    const uint16_t slot = collHandleSlot(body->node.handle);
    EXPECT_EQ(body->node.block->radius[slot], body->shape->radius);
    EXPECT_EQ(collNodeGetBox({body->node.handle, body->node.block}), reinterpret_cast<CollAABox*>(body));
    EXPECT_TRUE(Near3(joint.head()->anchorA, P(1, 3, 4), 0.0f)) << "the joint's anchor stays on the same point";

    const Matrix44 given = Diagonal(7.0f, 8.0f, 9.0f);
    simActorShiftCentreOfMass(body, P(0, 1, 0), 4.0f, &given, 0, kSimFrameBody);
    EXPECT_EQ(body->shape->mass, 4.0f);
    EXPECT_EQ(body->shape->inverseMass, 0.25f);
    EXPECT_TRUE(NearMatrix(body->shape->inertia, given, 0.0f, 3)) << "a given tensor is taken as it is";
    EXPECT_TRUE(Near3(joint.head()->anchorA, P(1, 3, 4), 0.0f)) << "joints not asked to move";
    simWorldRemoveJoint(&w.world, joint.head());
}

TEST_F(SimBodyMass, MovingTheShapeCentreTranslatesTheBodyUnlessKeptInPlace)
{
    const Quaternion q = test_support::kQuarterTurnY;
    SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic, P(0, 0, 0), &q);
    simActorMoveShapeCentre(body, P(1, 0, 0), 1, kSimFrameBody, 0);
    EXPECT_TRUE(Near3(body->shape->centre, P(1, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(body->shape->centreOfMass, P(1, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(body->position, P(0, 0, 0), 0.0f));
    Vector3 s;
    bQuatRotateVector(&s, q, P(1, 0, 0));
    simActorMoveShapeCentre(body, s, 0, kSimFrameWorld, 0);
    EXPECT_TRUE(Near3(body->shape->centre, P(2, 0, 0), kMassTolerance)) << "a world offset is turned into shape axes";
    EXPECT_TRUE(Near3(body->position, s, kMassTolerance));
    EXPECT_TRUE(Near3(body->previousPosition, s, kMassTolerance)) << "moved as a teleport";
}

TEST_F(SimBodyMass, OnlyFramedKindsKeepAShapeRotation)
{
    const Quaternion q = test_support::kQuarterTurnY;
    SimActor* box = Body(Box(1.0f, 1.0f, 1.0f, 1.0f), kSimActorDynamic);
    simActorSetShapeRotation(box, q);
    Quaternion back{};
    simActorGetShapeRotation(box, &back);
    EXPECT_EQ(back.y, q.y);
    EXPECT_EQ(static_cast<const CollOrientedBox*>(box->shape->data)->rotation.w, q.w);
    SimActor* sphere = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
    simActorSetShapeRotation(sphere, q);
    simActorGetShapeRotation(sphere, &back);
    EXPECT_TRUE(back.x == 0.0f && back.y == 0.0f && back.z == 0.0f && back.w == 1.0f);
}

} // namespace
