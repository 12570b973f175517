#include "engine/physics/sim_body_detail.h"

#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

namespace {

uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// One velocity component before an impulse, the impulse's component (scale 1, inverse mass
// 0.5) and what the component must be after it, against a rest threshold of 0.25.
struct SnapCase {
    const char* name;
    float before;
    float impulse;
    float after;
};
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr float kRest = 0.25f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kJustOutside = std::nextafter(kRest, 1.0f);
// The velocity's w: within the threshold, so that a snap of the w lane, or an impulse's w added
// to it, would show.
constexpr float kW = 0.0625f;

// A sphere of mass 2 (inverse mass 0.5) in a world whose rest threshold is 0.25.
class ImpulseSnap : public test_support::BodyTest, public ::testing::WithParamInterface<SnapCase> {
protected:
    // Destroyed by the test before its world goes.
    SimActor* BodyIn(test_support::SimTestWorld& w)
    {
        w.world.restThreshold = kRest;
        SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic);
        w.Add(body);
        return body;
    }
    // Each axis in turn holds the case's component; the other two stay well outside the threshold.
    static void Expect(const Vector3& v, int axis, float after)
    {
        const float got[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            const float want = k == axis ? after : 1.0f;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got[k])) << "axis " << k;
            else
                EXPECT_EQ(Bits(got[k]), Bits(want)) << "axis " << k << ": " << got[k] << " for " << want;
        }
        EXPECT_EQ(Bits(v.w), Bits(kW)) << "w is not a component";
    }
};

TEST_P(ImpulseSnap, AnImpulseSnapsEachComponentWithinTheThresholdAndNoOther)
{
    const SnapCase& c = GetParam();
    test_support::SimTestWorld w;
    SimActor* body = BodyIn(w);
    for (int axis = 0; axis < 3; ++axis) {
        float v[3] = {1.0f, 1.0f, 1.0f};
        float j[3] = {0.0f, 0.0f, 0.0f};
        v[axis] = c.before;
        j[axis] = c.impulse;
        body->velocity = {v[0], v[1], v[2], kW};
        simActorApplyImpulse(body, 1.0f, {j[0], j[1], j[2], 1.0f}, nullptr);
        Expect(body->velocity, axis, c.after);
    }
    Destroy(body);
}

TEST_P(ImpulseSnap, SnappingAloneTreatsTheSumTheSameWay)
{
    const SnapCase& c = GetParam();
    test_support::SimTestWorld w;
    SimActor* body = BodyIn(w);
    for (int axis = 0; axis < 3; ++axis) {
        float v[3] = {1.0f, 1.0f, 1.0f};
        v[axis] = c.before + c.impulse * 0.5f;
        body->velocity = {v[0], v[1], v[2], kW};
        simActorSnapVelocity(body);
        Expect(body->velocity, axis, c.after);
    }
    Destroy(body);
}

INSTANTIATE_TEST_SUITE_P(
    Components, ImpulseSnap,
    ::testing::Values(SnapCase{"InsideBecomesZero", 0.375f, -0.5f, 0.0f},
                      SnapCase{"AtThePlusThresholdBecomesZero", 0.0f, 0.5f, 0.0f},
                      SnapCase{"AtTheMinusThresholdBecomesZero", 0.0f, -0.5f, 0.0f},
                      SnapCase{"JustAboveTheThresholdIsKept", kJustOutside, 0.0f, kJustOutside},
                      SnapCase{"JustBelowMinusTheThresholdIsKept", -kJustOutside, 0.0f, -kJustOutside},
                      SnapCase{"MinusZeroBecomesPlusZero", -0.0f, -0.0f, 0.0f},
                      SnapCase{"NotANumberIsKept", kNaN, 0.5f, kNaN},
                      SnapCase{"OutsideAfterTheImpulseIsTheSum", 0.5f, 1.0f, 1.0f}),
    test_support::CaseNameFrom(&SnapCase::name));

// Outside a world nothing snaps: an impulse only adds.
class ImpulseWithoutWorld : public test_support::BodyTest {};

TEST_F(ImpulseWithoutWorld, LeavesSmallComponentsAndW)
{
    SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic);
    body->velocity = {0.0f, -0.0f, 0.125f, kW};
    simActorApplyImpulse(body, 2.0f, {0.001f, -0.0f, 0.0f, 1.0f}, nullptr);
    // (0.001 * 2) * 0.5 added to x; z keeps 0.125.
    EXPECT_EQ(Bits(body->velocity.x), Bits(0.001f));
    EXPECT_EQ(Bits(body->velocity.y), Bits(-0.0f)) << "-0 + -0 stays -0 without a snap";
    EXPECT_EQ(body->velocity.z, 0.125f);
    EXPECT_EQ(body->velocity.w, kW);
}

// The register forms against the scalar formulas, written out here term by term in the order the
// scalar helpers sum them: every lane must give the same bits. The inputs have unlike magnitudes
// and signs so that another order of the terms, or a swapped lane, rounds differently, and w
// lanes that must not leak into x, y or z.
struct LaneCase {
    const char* name;
    Vector3 a;
    Vector3 b;
    bool noRotation;
};
void PrintTo(const LaneCase& c, std::ostream* os)
{
    *os << c.name;
}

// A full, unsymmetric inverse inertia: each entry counts in exactly one place of the product.
constexpr Matrix44 kInertia = {{{0.7f, -0.013f, 0.29f, 3.0f},
                                {0.031f, 1.3f, -0.0071f, -5.0f},
                                {-0.17f, 0.0023f, 2.9f, 7.0f},
                                {11.0f, 13.0f, 17.0f, 19.0f}}};

Vector3 CrossByHand(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vector3 RotatedByHand(const Matrix44& m, const Vector3& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

void ExpectSameXYZ(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_EQ(Bits(got.x), Bits(want.x)) << what << " x: " << got.x << " for " << want.x;
    EXPECT_EQ(Bits(got.y), Bits(want.y)) << what << " y: " << got.y << " for " << want.y;
    EXPECT_EQ(Bits(got.z), Bits(want.z)) << what << " z: " << got.z << " for " << want.z;
}

Vector3 Stored(__m128 v)
{
    Vector3 out;
    _mm_storeu_ps(&out.x, v);
    return out;
}

class RegisterForms : public test_support::BodyTest, public ::testing::WithParamInterface<LaneCase> {
protected:
    // A sphere of mass 4 (inverse mass 0.25) carrying kInertia as its world inverse inertia.
    SimActor* TurningBody(bool noRotation)
    {
        SimActor* body = Body(Sphere(1.0f, 4.0f), kSimActorDynamic | (noRotation ? kSimActorNoRotation : 0u));
        body->worldInverseInertia = kInertia;
        return body;
    }
};

TEST_P(RegisterForms, CrossRotateAndDotGiveTheScalarBits)
{
    const LaneCase& c = GetParam();
    ExpectSameXYZ(Stored(simbody::CrossLanes(simbody::Lanes(c.a), simbody::Lanes(c.b))), CrossByHand(c.a, c.b),
                  "cross");
    ExpectSameXYZ(Stored(simbody::RotatedLanes(kInertia, simbody::Lanes(c.a))), RotatedByHand(kInertia, c.a),
                  "rotated");
    const float dot = c.a.x * c.b.x + c.a.y * c.b.y + c.a.z * c.b.z;
    EXPECT_EQ(Bits(simbody::DotLanes(simbody::Lanes(c.a), simbody::Lanes(c.b))), Bits(dot));
}

TEST_P(RegisterForms, TheResponseAtAPointIsTheScalarFormula)
{
    const LaneCase& c = GetParam();
    SimActor* body = TurningBody(c.noRotation);
    // a is the arm, b the direction.
    Vector3 want = {c.b.x * 0.25f, c.b.y * 0.25f, c.b.z * 0.25f, 0.0f};
    if (!c.noRotation) {
        const Vector3 turn = CrossByHand(c.a, RotatedByHand(kInertia, CrossByHand(c.b, c.a)));
        want = {want.x + turn.x, want.y + turn.y, want.z + turn.z, 0.0f};
    }
    Vector3 got = {};
    simActorImpulseResponse(body, &got, c.a, c.b);
    ExpectSameXYZ(got, want, "response");
    const float along = c.b.x * want.x + c.b.y * want.y + c.b.z * want.z;
    EXPECT_EQ(Bits(simActorInverseMassAlong(body, c.a, c.b)), Bits(along));
}

TEST_P(RegisterForms, AnImpulseAtAPointTurnsByTheScalarFormulaAndKeepsW)
{
    const LaneCase& c = GetParam();
    SimActor* body = TurningBody(c.noRotation);
    const Vector3 w0 = {0.375f, -1.625f, 0.0078125f, kW};
    body->angularVelocity = w0;
    body->velocity = {3.0f, -5.0f, 7.0f, kW};
    // a is the arm, b the impulse, scaled by -1.5.
    constexpr float kScale = -1.5f;
    simActorApplyImpulse(body, kScale, c.b, &c.a);
    const Vector3 j = {c.b.x * kScale, c.b.y * kScale, c.b.z * kScale, 0.0f};
    Vector3 want = w0;
    if (!c.noRotation) {
        const Vector3 turn = RotatedByHand(kInertia, CrossByHand(j, c.a));
        want = {w0.x + turn.x, w0.y + turn.y, w0.z + turn.z, kW};
    }
    ExpectSameXYZ(body->angularVelocity, want, "angular velocity");
    EXPECT_EQ(Bits(body->angularVelocity.w), Bits(kW)) << "w is not a component";
    ExpectSameXYZ(body->velocity, {3.0f + j.x * 0.25f, -5.0f + j.y * 0.25f, 7.0f + j.z * 0.25f, 0.0f}, "velocity");
    EXPECT_EQ(Bits(body->velocity.w), Bits(kW));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, RegisterForms,
    ::testing::Values(
        LaneCase{"UnlikeMagnitudes", {1.0e-3f, -37.5f, 0.3f, 1.0f}, {-2.7f, 0.011f, 913.0f, 1.0f}, false},
        LaneCase{"EachAxisDiffers", {0.1f, 0.2f, 0.3f, 1.0f}, {-0.7f, 0.5f, 0.9f, 1.0f}, false},
        LaneCase{"LargeWLanesDoNotLeak", {0.6f, -0.8f, 0.25f, 1.0e30f}, {-1.5f, 2.25f, 0.125f, -3.0e29f}, false},
        LaneCase{"NotANumberInWDoesNotLeak", {4.0f, 0.5f, -0.125f, kNaN}, {0.3f, -0.6f, 0.7f, kNaN}, false},
        LaneCase{"ABodyThatDoesNotTurn", {1.0e-3f, -37.5f, 0.3f, 1.0f}, {-2.7f, 0.011f, 913.0f, 1.0f}, true}),
    test_support::CaseNameFrom(&LaneCase::name));

} // namespace
