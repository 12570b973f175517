#include "engine/physics/world/contact_velocity.h"

#include "engine/collision/mesh.h"
#include "engine/physics/world/sim_world_update.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::P;

constexpr float kTolerance = 1e-5f;

// Spheres of radius 1 and mass 2: inverse mass 0.5, inverse moments 1.25.
class ContactVelocity : public BodyTest {
protected:
    SimActor* Ball(uint32_t flags, const Vector3& at = P(0, 0, 0)) { return Body(Sphere(1.0f, 2.0f), flags, at); }
    SimWorld world{};
};

TEST_F(ContactVelocity, BodiesMovingAlikeWithoutTurningHaveNoRelativeVelocityAnywhere)
{
    SimActor* a = Ball(kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Ball(kSimActorDynamic, P(3, 1, 0));
    simActorSetVelocity(a, P(1, -2, 4), kSimFrameWorld);
    simActorSetVelocity(b, P(1, -2, 4), kSimFrameWorld);
    for (const Vector3& point : {P(0, 0, 0), P(10, -4, 2), P(1.5f, 0.5f, 0)}) {
        Vector3 out = P(9, 9, 9);
        simRelativeVelocity(&out, &world, a, b, point, 0, nullptr);
        EXPECT_TRUE(Near3(out, P(0, 0, 0), kTolerance));
    }
}

TEST_F(ContactVelocity, ATurningBodyMovesByRCrossWAtThePointUnlessContactsAreLinear)
{
    SimActor* a = Ball(kSimActorDynamic, P(1, 0, 0));
    SimActor* b = Ball(0, P(5, 0, 0));
    simActorSetAngularVelocity(a, P(0, 1, 0), kSimFrameWorld);
    Vector3 out{};
    // r = (0, 0, 2): r x w = (0, 0, 2) x (0, 1, 0) = (-2, 0, 0).
    simRelativeVelocity(&out, &world, a, b, P(1, 0, 2), 0, nullptr);
    EXPECT_TRUE(Near3(out, P(-2, 0, 0), kTolerance));
    // The same body seen as B: the velocity of the resting one relative to it is negated.
    simRelativeVelocity(&out, &world, b, a, P(1, 0, 2), 0, nullptr);
    EXPECT_TRUE(Near3(out, P(2, 0, 0), kTolerance));
    world.flags = kSimWorldLinearContacts;
    simRelativeVelocity(&out, &world, a, b, P(1, 0, 2), 0, nullptr);
    EXPECT_TRUE(Near3(out, P(0, 0, 0), kTolerance));
    // A body that does not turn moves with its velocity alone.
    world.flags = 0;
    SimActor* upright = Ball(kSimActorDynamic | kSimActorNoRotation, P(1, 0, 0));
    upright->angularVelocity = P(0, 1, 0);
    simRelativeVelocity(&out, &world, upright, nullptr, P(1, 0, 2), 0, nullptr);
    EXPECT_TRUE(Near3(out, P(0, 0, 0), kTolerance));
}

TEST_F(ContactVelocity, RelativeVelocityIsTheScalarFormulaToTheBitAndKeepsTheWOfA)
{
    // Unlike magnitudes on every axis, so that a swapped term or lane rounds differently.
    SimActor* a = Ball(kSimActorDynamic, {0.3f, -1.7f, 2.9f, 1.0f});
    SimActor* b = Ball(kSimActorDynamic, {-4.1f, 0.013f, 0.77f, 1.0f});
    a->velocity = {1.3f, -2.1f, 0.0071f, 0.625f};
    b->velocity = {-0.4f, 97.0f, 0.2f, -3.0f};
    a->angularVelocity = {0.5f, -1.5f, 2.5e-3f, 7.0f};
    b->angularVelocity = {-3.0f, 0.25f, 11.0f, 9.0f};
    // An infinite w in the point makes any w lane the sums carry NaN.
    const Vector3 point = {1.1f, 0.05f, -0.3f, std::numeric_limits<float>::infinity()};
    auto at = [&](const SimActor* body) {
        const Vector3& v = body->velocity;
        const Vector3& w = body->angularVelocity;
        const float rx = point.x - body->position.x;
        const float ry = point.y - body->position.y;
        const float rz = point.z - body->position.z;
        return Vector3{v.x + (ry * w.z - rz * w.y), v.y + (rz * w.x - rx * w.z), v.z + (rx * w.y - ry * w.x), 0.0f};
    };
    const Vector3 va = at(a);
    const Vector3 vb = at(b);
    const Vector3 want = {va.x - vb.x, va.y - vb.y, va.z - vb.z, a->velocity.w};
    Vector3 out = P(9, 9, 9);
    simRelativeVelocity(&out, &world, a, b, point, 0, nullptr);
    EXPECT_EQ(std::memcmp(&out, &want, sizeof(Vector3)), 0)
        << out.x << " " << out.y << " " << out.z << " " << out.w << " for " << want.x << " " << want.y << " "
        << want.z << " " << want.w;
    // Without B: A's velocity at the point, w and all.
    const Vector3 alone = {va.x, va.y, va.z, a->velocity.w};
    simRelativeVelocity(&out, &world, a, nullptr, point, 0, nullptr);
    EXPECT_EQ(std::memcmp(&out, &alone, sizeof(Vector3)), 0);
}

// A body whose shape is a deforming mesh: the surface moves at (0, 0, 3) and turns about y at 1
// radian per second about (0, 0, 0).
struct SurfaceCase {
    const char* name;
    uint32_t worldFlags;
    uint32_t bodyFlags;
    bool deforming;
    Vector3 expected;
};

void PrintTo(const SurfaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SurfaceMotion : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceMotion, OnlyABodyFollowingItsDeformingSurfaceSubtractsTheSurfaceMotion)
{
    const SurfaceCase& c = GetParam();
    CollMesh mesh{};
    mesh.form = c.deforming ? 2 : 0;
    mesh.localToParent.m[3][0] = 0.0f;
    mesh.localToParent.m[3][3] = 1.0f;
    mesh.linearVelocity = P(0, 0, 3);
    mesh.angularVelocity = P(0, 1, 0);
    CollShape shape{};
    shape.kind = kCollKindMesh;
    shape.data = &mesh;
    SimActor a{};
    a.velocity = P(1, 0, 0);
    a.angularVelocity = P(0, 0, 0);
    a.position = P(0, 0, 0);
    SimActor b{};
    b.flags = c.bodyFlags;
    b.shape = &shape;
    b.velocity = P(0, 0, 0);
    b.angularVelocity = P(0, 0, 0);
    b.position = P(0, 0, 0);
    SimSurfaceMotion motion{};
    const bool has = simSurfaceMotionOf(&mesh, &motion);
    ASSERT_EQ(has, c.deforming);
    if (!has)
        motion = {P(0, 0, 0), mesh.linearVelocity, mesh.angularVelocity};
    SimWorld world{};
    world.flags = c.worldFlags;
    Vector3 out{};
    simRelativeVelocity(&out, &world, &a, &b, P(2, 0, 0), 0, &motion);
    EXPECT_TRUE(Near3(out, c.expected, kTolerance));
}

// At (2, 0, 0) the surface moves at (0, 0, 3) + (2, 0, 0) x (0, 1, 0) = (0, 0, 5).
INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceMotion,
    ::testing::Values(SurfaceCase{"follows", 0, 0, true, P(1, 0, -5)},
                      SurfaceCase{"ignores_moving_surfaces", 0, kSimActorNotTreeMesh, true, P(1, 0, 0)},
                      SurfaceCase{"world_without_mesh_hooks", kSimWorldNoMeshHooks, 0, true, P(1, 0, 0)},
                      SurfaceCase{"linear_contacts_take_the_linear_part", kSimWorldLinearContacts, 0, true,
                                  P(1, 0, -3)},
                      SurfaceCase{"linear_and_ignoring", kSimWorldLinearContacts, kSimActorNotTreeMesh, true,
                                  P(1, 0, 0)},
                      SurfaceCase{"a_rigid_mesh_has_no_surface_motion", 0, 0, false, P(1, 0, 0)}),
    [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST_F(ContactVelocity, RelativeAccelerationCountsOnlyDynamicUnlockedBodies)
{
    SimActor* a = Ball(kSimActorDynamic, P(0, 0, 0));
    SimActor* b = Ball(kSimActorDynamic, P(4, 0, 0));
    a->force = P(2, 0, 0);
    b->force = P(0, 4, 0);
    Vector3 out{};
    simRelativeAcceleration(&out, &world, a, b, P(0, 0, 0), 1);
    EXPECT_TRUE(Near3(out, P(1, -2, 0), kTolerance));
    b->flags |= kSimActorLocked;
    simRelativeAcceleration(&out, &world, a, b, P(0, 0, 0), 1);
    EXPECT_TRUE(Near3(out, P(1, 0, 0), kTolerance));
    // Only B takes part: its acceleration, negated.
    b->flags &= ~kSimActorLocked;
    a->flags |= kSimActorLocked;
    simRelativeAcceleration(&out, &world, a, b, P(0, 0, 0), 1);
    EXPECT_TRUE(Near3(out, P(0, -2, 0), kTolerance));
    b->flags |= kSimActorLocked;
    simRelativeAcceleration(&out, &world, a, b, P(0, 0, 0), 1);
    EXPECT_TRUE(Near3(out, P(0, 0, 0), 0.0f));
    EXPECT_EQ(out.w, 1.0f);
    // Stored accelerations with an arm: linear + r x angular, r = (0, 1, 0).
    b->flags &= ~kSimActorLocked;
    a->flags &= ~kSimActorLocked;
    a->acceleration = P(0, 0, 1);
    a->angularAcceleration = P(0, 0, 2);
    b->acceleration = P(0, 0, 0);
    b->angularAcceleration = P(0, 0, 0);
    simRelativeAcceleration(&out, &world, a, b, P(0, 1, 0), 0);
    EXPECT_TRUE(Near3(out, P(2, 0, 1), kTolerance)) << "(0, 1, 0) x (0, 0, 2) = (2, 0, 0)";
}

TEST_F(ContactVelocity, PairResponseAddsTheDynamicBodiesLinearAndAngularTerms)
{
    SimActor* a = Ball(kSimActorDynamic, P(0, 0, 0));
    SimActor* wall = Ball(0, P(0, 2, 0));
    // At (0, 1, 0) along (1, 0, 0): 0.5 + 1.25 x |(0, 1, 0) x (1, 0, 0)|^2 = 1.75.
    EXPECT_NEAR(simPairResponse(a, wall, P(0, 1, 0), P(1, 0, 0)), 1.75f, kTolerance);
    EXPECT_NEAR(simPairResponse(a, nullptr, P(0, 1, 0), P(0, 1, 0)), 0.5f, kTolerance) << "no arm across";
    SimActor* b = Ball(kSimActorDynamic, P(0, 2, 0));
    EXPECT_NEAR(simPairResponse(a, b, P(0, 1, 0), P(1, 0, 0)), 3.5f, kTolerance);
    EXPECT_EQ(simPairResponse(wall, nullptr, P(0, 1, 0), P(1, 0, 0)), 0.0f);
}

struct LimitCase {
    const char* name;
    float limit;
    float fraction;
    float expectedVelocityY;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImpulseLimit : public BodyTest, public ::testing::WithParamInterface<LimitCase> {};

// A body that does not turn, mass 1, falling at 5 onto a static one: the needed impulse is 5.
TEST_P(ImpulseLimit, TheImpulseAlongTheRelativeVelocityIsClampedOnlyByALimitOfZeroOrMore)
{
    const LimitCase& c = GetParam();
    SimActor* a = Body(Sphere(1.0f, 1.0f), kSimActorDynamic | kSimActorNoRotation, P(0, 1, 0));
    SimActor* floor = Body(Sphere(1.0f, 1.0f), 0, P(0, -1, 0));
    simActorSetVelocity(a, P(0, -5, 0), kSimFrameWorld);
    SimWorld world{};
    simApplyImpulseAlong(&world, a, floor, P(0, 0, 0), c.fraction, nullptr, c.limit, 0);
    EXPECT_NEAR(a->velocity.y, c.expectedVelocityY, kTolerance);
    EXPECT_NEAR(a->velocity.x, 0.0f, kTolerance);
    EXPECT_TRUE(Near3(floor->velocity, P(0, 0, 0), 0.0f)) << "the static side is untouched";
}

INSTANTIATE_TEST_SUITE_P(Cases, ImpulseLimit,
                         ::testing::Values(LimitCase{"limit_2_applies_2", 2.0f, 1.0f, -3.0f},
                                           LimitCase{"no_limit_applies_5", -1.0f, 1.0f, 0.0f},
                                           LimitCase{"limit_0_applies_nothing", 0.0f, 1.0f, -5.0f},
                                           LimitCase{"limit_above_the_need", 9.0f, 1.0f, 0.0f},
                                           LimitCase{"fraction_2_bounces_back", -1.0f, 2.0f, 5.0f},
                                           LimitCase{"fraction_half", -1.0f, 0.5f, -2.5f}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The impulse along a direction whose length the caller has taken must be the general one to the
// bit: the friction of cached contacts takes that path, everything else the general one.
struct KnownLengthCase {
    const char* name;
    Vector3 direction;
    float fraction;
    float limit;
};
void PrintTo(const KnownLengthCase& c, std::ostream* os)
{
    *os << c.name;
}

bool SameBits(const Vector3& x, const Vector3& y)
{
    return std::memcmp(&x, &y, sizeof(float) * 3) == 0;
}

class ImpulseKnownLength : public BodyTest, public ::testing::WithParamInterface<KnownLengthCase> {
protected:
    // Two turning bodies, one heavier and off the line through the point, moving apart and across.
    void Pair(SimActor** a, SimActor** b)
    {
        *a = Body(Box(1.0f, 0.5f, 2.0f, 3.0f), kSimActorDynamic, P(0, 0.3f, 0));
        *b = Body(Sphere(1.0f, 7.0f), kSimActorDynamic, P(2, -0.2f, 0.4f));
        simActorSetVelocity(*a, P(1.3f, -2.1f, 0.7f), kSimFrameWorld);
        simActorSetVelocity(*b, P(-0.4f, 0.9f, 0.2f), kSimFrameWorld);
        simActorSetAngularVelocity(*a, P(0.5f, -1.5f, 2.5f), kSimFrameWorld);
        simActorSetAngularVelocity(*b, P(-3.0f, 0.25f, 1.0f), kSimFrameWorld);
    }
};

TEST_P(ImpulseKnownLength, MatchesTheGeneralImpulseToTheBit)
{
    const KnownLengthCase& c = GetParam();
    SimActor* a1 = nullptr;
    SimActor* b1 = nullptr;
    SimActor* a2 = nullptr;
    SimActor* b2 = nullptr;
    Pair(&a1, &b1);
    Pair(&a2, &b2);
    const Vector3 point = P(1.1f, 0.05f, 0.3f);
    const Vector3& d = c.direction;
    const Vector3 before = a1->velocity;
    SimWorld world{};
    simApplyImpulseAlong(&world, a1, b1, point, c.fraction, &d, c.limit, 0);
    simApplyImpulseAlongLength(a2, b2, point, c.fraction, d, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), c.limit);
    EXPECT_TRUE(SameBits(a2->velocity, a1->velocity));
    EXPECT_TRUE(SameBits(b2->velocity, b1->velocity));
    EXPECT_TRUE(SameBits(a2->angularVelocity, a1->angularVelocity));
    EXPECT_TRUE(SameBits(b2->angularVelocity, b1->angularVelocity));
    // Only a zero direction or limit leaves the bodies alone.
    const bool moves = (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) && c.limit != 0.0f;
    EXPECT_EQ(!SameBits(a1->velocity, before), moves);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpulseKnownLength,
    ::testing::Values(KnownLengthCase{"Unit", P(0, 1, 0), 1.0f, -1.0f},
                      KnownLengthCase{"InexactLength", P(0.3f, -1.7f, 0.9f), 1.0f, -1.0f},
                      KnownLengthCase{"Clamped", P(-2.5f, 0.1f, 4.0f), 1.0f, 0.05f},
                      KnownLengthCase{"Fraction", P(1e-3f, 2e-3f, -7e-4f), 0.375f, -1.0f},
                      KnownLengthCase{"LimitZero", P(1, 1, 0), 1.0f, 0.0f},
                      KnownLengthCase{"Zero", P(0, 0, 0), 1.0f, 2.0f}),
    test_support::CaseNameFrom(&KnownLengthCase::name));

TEST_F(ContactVelocity, AnImpulseBetweenTwoDynamicBodiesRemovesTheirApproachAndKeepsMomentum)
{
    SimActor* a = Body(Sphere(1.0f, 1.0f), kSimActorDynamic | kSimActorNoRotation, P(0, 0, 0));
    SimActor* b = Body(Sphere(1.0f, 3.0f), kSimActorDynamic | kSimActorNoRotation, P(2, 0, 0));
    simActorSetVelocity(a, P(4, 1, 0), kSimFrameWorld);
    simActorSetVelocity(b, P(0, 0, 0), kSimFrameWorld);
    // Along a given direction: (4, 1, 0) . n = 4 is removed, the sideways part stays.
    const Vector3 along = P(4, 0, 0);
    simApplyImpulseAlong(&world, a, b, P(1, 0, 0), 1.0f, &along, -1.0f, 0);
    Vector3 relative{};
    simRelativeVelocity(&relative, &world, a, b, P(1, 0, 0), 0, nullptr);
    EXPECT_NEAR(relative.x, 0.0f, kTolerance);
    EXPECT_NEAR(relative.y, 1.0f, kTolerance);
    EXPECT_NEAR(1.0f * a->velocity.x + 3.0f * b->velocity.x, 4.0f, kTolerance);
    EXPECT_NEAR(b->velocity.x, 1.0f, kTolerance);
}

TEST_F(ContactVelocity, AStaticFirstBodyTakesItsDirectionFromTheDynamicSecond)
{
    SimActor* wall = Ball(0, P(0, 0, 0));
    SimActor* b = Body(Sphere(1.0f, 1.0f), kSimActorDynamic | kSimActorNoRotation, P(2, 0, 0));
    simActorSetVelocity(b, P(-3, 0, 0), kSimFrameWorld);
    simApplyImpulseAlong(&world, wall, b, P(1, 0, 0), 1.0f, nullptr, -1.0f, 0);
    EXPECT_NEAR(b->velocity.x, 0.0f, kTolerance);
    EXPECT_TRUE(Near3(wall->velocity, P(0, 0, 0), 0.0f));
}

TEST_F(ContactVelocity, PullingCloseAttachmentsTogetherMovesTheBodiesNotTheirVelocities)
{
    SimActor* a = Body(Sphere(1.0f, 1.0f), kSimActorDynamic | kSimActorNoRotation, P(0, 0, 0));
    // Coincident attachments: nothing moves.
    simPullPointsTogether(a, nullptr, P(1, 0, 0), P(1, 0, 0), 1.0f);
    EXPECT_TRUE(Near3(a->position, P(0, 0, 0), 0.0f));
    // Towards a world point: the whole gap closes with fraction 1.
    simPullPointsTogether(a, nullptr, P(1, 0, 0), P(4, 2, 0), 1.0f);
    EXPECT_TRUE(Near3(a->position, P(3, 2, 0), kTolerance));
    EXPECT_TRUE(Near3(a->velocity, P(0, 0, 0), 0.0f));
    // Two bodies of masses 1 and 3: the gap of 4 closes by half, shared 3 : 1.
    SimActor* b = Body(Sphere(1.0f, 3.0f), kSimActorDynamic | kSimActorNoRotation, P(3, 6, 0));
    simPullPointsTogether(a, b, P(0, 0, 0), P(0, 0, 0), 0.5f);
    EXPECT_TRUE(Near3(a->position, P(3, 3.5f, 0), kTolerance));
    EXPECT_TRUE(Near3(b->position, P(3, 5.5f, 0), kTolerance));
    // Two static bodies: nothing to move.
    SimActor* s = Ball(0, P(0, 0, 0));
    simPullPointsTogether(s, nullptr, P(0, 0, 0), P(5, 0, 0), 1.0f);
    EXPECT_TRUE(Near3(s->position, P(0, 0, 0), 0.0f));
}

TEST(ContactProjection, ProjectsOntoTheDirectionAndAnswersTheDot)
{
    Vector3 out{};
    EXPECT_EQ(simProjectOnto(&out, P(1, 2, 3), P(0, 1, 0)), 2.0f);
    EXPECT_TRUE(Near3(out, P(0, 2, 0), 0.0f));
    EXPECT_EQ(simProjectOnto(&out, P(1, 2, 3), P(0, 0, -1)), -3.0f);
    EXPECT_TRUE(Near3(out, P(0, 0, 3), 0.0f));
}

} // namespace
