#include "maths/vector.h"

#include "maths/matrix.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::V;

TEST(Vector, NormalisationsOfZeroTakeTheirOwnFallbacks)
{
    Vector3 out = V(9, 9, 9, 7);
    EXPECT_EQ(bVectorNormalise(&out, V(0, 0, 0, 3)), 0.0f);
    EXPECT_TRUE(Near4(out, V(0, 0, 0, 7), 0.0f));  // the fourth float is left alone

    out = V(9, 9, 9, 7);
    EXPECT_EQ(bVectorNormaliseFast(&out, V(0, 0, 0)), 0.0f);
    EXPECT_TRUE(Near3(out, V(0, 0, 0), 0.0f));

    out = V(9, 9, 9, 7);
    EXPECT_EQ(bVectorNormaliseCopy(&out, V(0, 0, 0), 5.0f), 0.0f);
    EXPECT_TRUE(Near3(out, V(0, 0, 0), 0.0f));

    Vector3 v = V(0, 0, 0, 2);
    EXPECT_EQ(bVectorNormaliseInPlace(&v, 5.0f), 0.0f);
    EXPECT_TRUE(Near4(v, V(0, 0, 0, 2), 0.0f));

    Vector4 four = V(1, 2, 3, 4);
    EXPECT_EQ(bVector4Normalise(&four, V(0, 0, 0, 0)), 0.0f);
    EXPECT_TRUE(Near4(four, V(0, 0, 0, 1), 0.0f));

    // (1e-39)^2 rounds to 0 in single precision: the vector is copied unchanged.
    Vector3 tiny = V(5, 5, 0);
    EXPECT_EQ(bVector2Normalise(&tiny, V(1e-39f, 0, 0)), 0.0f);
    EXPECT_EQ(tiny.x, 1e-39f);
    EXPECT_EQ(tiny.y, 0.0f);
}

TEST(Vector, NormalisationsScaleToTheAskedLength)
{
    Vector3 out = V(0, 0, 0, 7);
    EXPECT_FLOAT_EQ(bVectorNormalise(&out, V(3, 0, 4)), 5.0f);
    EXPECT_TRUE(Near4(out, V(0.6f, 0, 0.8f, 7), 1e-7f));

    EXPECT_NEAR(bVectorNormaliseFast(&out, V(0, 3, 4)), 5.0f, 1e-5f);
    EXPECT_TRUE(Near3(out, V(0, 0.6f, 0.8f), 1e-6f));

    EXPECT_FLOAT_EQ(bVectorNormaliseCopy(&out, V(0, 3, 4), 10.0f), 5.0f);
    EXPECT_TRUE(Near3(out, V(0, 6, 8), 1e-5f));

    Vector3 v = V(2, 0, 0);
    EXPECT_FLOAT_EQ(bVectorNormaliseInPlace(&v, 3.0f), 2.0f);
    EXPECT_TRUE(Near3(v, V(3, 0, 0), 0.0f));

    Vector4 four;
    EXPECT_FLOAT_EQ(bVector4Normalise(&four, V(1, 1, 1, 1)), 2.0f);
    EXPECT_TRUE(Near4(four, V(0.5f, 0.5f, 0.5f, 0.5f), 0.0f));

    Vector3 flat = V(0, 0, 9);
    EXPECT_FLOAT_EQ(bVector2Normalise(&flat, V(3, 4, 1)), 5.0f);
    EXPECT_TRUE(Near3(flat, V(0.6f, 0.8f, 9), 1e-7f));
    EXPECT_FLOAT_EQ(bVector2Length(V(3, 4, 100)), 5.0f);
    EXPECT_NEAR(bVector2LengthFast(V(3, 4, 100)), 5.0f, 1e-5f);
}

TEST(Vector, ProductsDistancesAndBlends)
{
    Vector3 out = V(0, 0, 0, 5);
    bVectorCross(&out, V(1, 0, 0), V(0, 1, 0));
    EXPECT_TRUE(Near4(out, V(0, 0, 1, 5), 0.0f));
    Vector3 a = V(1, 2, 3);
    bVectorCross(&a, a, V(4, 5, 6));  // output may be an input
    EXPECT_TRUE(Near3(a, V(2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4), 0.0f));

    EXPECT_EQ(bVector3Dot(V(1, 2, 3, 100), V(4, 5, 6, 100)), 32.0f);
    EXPECT_FLOAT_EQ(bVectorDistance(V(1, 1, 1), V(4, 5, 1)), 5.0f);
    EXPECT_NEAR(bVectorDistanceFast(V(1, 1, 1), V(4, 5, 1)), 5.0f, 1e-5f);
    EXPECT_FLOAT_EQ(bVectorLengthXZ(V(3, 100, 4)), 5.0f);
    EXPECT_EQ(bVectorDistanceSquaredXZ(V(1, 7, 1), V(4, -7, 5)), 25.0f);

    bVectorLerp(&out, V(0, 10, 20), V(10, 20, 40), 0.25f);
    EXPECT_TRUE(Near3(out, V(2.5f, 12.5f, 25), 0.0f));
    bVectorDivide(&out, V(2, 4, 8), 4.0f);
    EXPECT_TRUE(Near3(out, V(0.5f, 1, 2), 0.0f));
    Vector3 v = V(2, 4, 8, 3);
    bVectorDivideInPlace(&v, 2.0f);
    bVectorHalve(&v);
    EXPECT_TRUE(Near4(v, V(0.5f, 1, 2, 3), 0.0f));
    bVectorWeightedSum(&out, V(1, 2, 3), 2.0f, V(1, 1, 1), -1.0f);
    EXPECT_TRUE(Near3(out, V(1, 3, 5), 0.0f));
    bVectorWeightedSumInPlace(&out, 0.5f, V(2, 2, 2), 1.0f);
    EXPECT_TRUE(Near3(out, V(2.5f, 3.5f, 4.5f), 0.0f));
    bVectorReflect(&out, V(1, -1, 0), V(0, 1, 0));
    EXPECT_TRUE(Near3(out, V(1, 1, 0), 0.0f));
}

TEST(Vector, MinAndMaxKeepAOnTies)
{
    // -0 and +0 compare equal, so their signs show which operand was taken.
    const Vector3 a = V(-0.0f, 1, 5);
    const Vector3 b = V(0.0f, 2, 4);
    Vector3 out;
    bVectorMin(&out, a, b);
    EXPECT_TRUE(std::signbit(out.x));
    EXPECT_EQ(out.y, 1.0f);
    EXPECT_EQ(out.z, 4.0f);
    bVectorMax(&out, a, b);
    EXPECT_TRUE(std::signbit(out.x));
    EXPECT_EQ(out.y, 2.0f);
    EXPECT_EQ(out.z, 5.0f);

    Vector3 in = a;
    bVectorMinInPlace(&in, V(-1, -1, -1));
    EXPECT_TRUE(Near3(in, V(-1, -1, -1), 0.0f));
    bVectorMaxInPlace(&in, V(3, -2, 0));
    EXPECT_TRUE(Near3(in, V(3, -1, 0), 0.0f));
}

TEST(Vector, MoveTowardsStopsAtTheTarget)
{
    Vector3 v = V(0, 0, 0, 7);
    EXPECT_EQ(bVectorMoveTowards(&v, V(3, 4, 0, 9), 5.0f), 1);
    EXPECT_TRUE(Near4(v, V(3, 4, 0, 9), 0.0f));  // arrival copies all four floats

    v = V(0, 0, 0, 7);
    EXPECT_EQ(bVectorMoveTowards(&v, V(3, 4, 0, 9), 1.0f), 0);
    EXPECT_TRUE(Near4(v, V(0.6f, 0.8f, 0, 7), 1e-6f));

    v = V(0, 0, 0, 7);
    EXPECT_EQ(bVectorMoveTowardsLerp(&v, V(6, 8, 0, 9), 0.5f, 1.0f), 0);
    EXPECT_TRUE(Near3(v, V(0.6f, 0.8f, 0), 1e-6f));
    EXPECT_EQ(bVectorMoveTowardsLerp(&v, V(6, 8, 0, 9), 0.1f, 5.0f), 1);
    EXPECT_TRUE(Near3(v, V(0.6f + 0.54f, 0.8f + 0.72f, 0), 1e-5f));
}

TEST(Vector, FloatMoveTowardsStepsOrLandsExactlyOnTheTarget)
{
    struct Case {
        const char* name;
        float current, target, step, expected;
    };
    const Case cases[] = {
        {"up by a step", 0.0f, 1.0f, 0.25f, 0.25f},
        {"down by a step", 1.0f, 0.0f, 0.25f, 0.75f},
        {"within the step lands", 0.9f, 1.0f, 0.25f, 1.0f},
        {"exactly one step away lands", 2.0f, 2.5f, 0.5f, 2.5f},
        {"a step past the target lands", 5.0f, -5.0f, 10.0f, -5.0f},
        {"negative values", -2.0f, 3.0f, 1.0f, -1.0f},
        {"a zero step at the target", 1.0f, 1.0f, 0.0f, 1.0f},
        {"a zero step elsewhere stays", 0.5f, 1.0f, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bFloatMoveTowards(c.current, c.target, c.step), c.expected);
    }
}

TEST(Vector, AxisRotationsAgreeWithTheirMatrices)
{
    const Vector3 points[] = {V(1, 0, 0), V(0.3f, -2, 5), V(-1, 4, 0.5f)};
    for (float angle : {0.0f, 0.7f, -2.0f, 3.1f})
        for (const Vector3& p : points) {
            Matrix44 m;
            bMatrixRotationY(&m, angle);
            Vector3 out;
            bVectorRotateY(&out, p, angle);
            EXPECT_TRUE(Near3(out, test_support::ReferenceTransform(m, V(p.x, p.y, p.z, 0)), 1e-5f));

            bMatrixFromPitchYaw(&m, angle, 0.4f);
            bVectorFromAngles(&out, p, angle, 0.4f);
            EXPECT_TRUE(Near3(out, test_support::ReferenceTransform(m, V(p.x, p.y, p.z, 0)), 1e-5f));

            Vector3 z = p;
            bVectorRotateZInPlace(&z, angle);
            const float c = std::cos(angle), s = std::sin(angle);
            EXPECT_TRUE(Near3(z, V(p.x * c + p.y * s, p.y * c - p.x * s, p.z), 1e-5f));
        }
}

TEST(Vector, RotateAboutTurnsAroundThePivot)
{
    Matrix44 m;
    bMatrixRotationY(&m, 3.1415927f / 2.0f);  // takes x to -z
    Vector3 out = V(0, 0, 0, 4);
    bVectorRotateAbout(&out, V(2, 5, 0), V(1, 5, 0), m);
    EXPECT_TRUE(Near4(out, V(1, 5, -1, 4), 1e-6f));
}

TEST(Vector, PerpendicularUpLiesInThePlaneOfVAndUp)
{
    Vector3 out = V(0, 0, 0, 0);
    bVectorPerpendicularUp(&out, V(0, -3, 0));
    EXPECT_TRUE(Near4(out, V(1, 0, 0, 1), 0.0f));

    const Vector3 inputs[] = {V(1, 0, 0), V(1, 1, 0), V(-2, 0.5f, 3), V(0, 7, 0.001f)};
    for (const Vector3& v : inputs) {
        out.w = 6.0f;
        bVectorPerpendicularUp(&out, v);
        Vector3 normal;
        bVectorCross(&normal, v, V(0, 1, 0));
        EXPECT_NEAR(bVector3Dot(out, out), 1.0f, 1e-6f);
        EXPECT_NEAR(bVector3Dot(out, v), 0.0f, 1e-5f);
        EXPECT_NEAR(bVector3Dot(out, normal), 0.0f, 1e-5f);
        EXPECT_GT(out.y, 0.0f);  // v x (up x v) leans toward up
        EXPECT_EQ(out.w, 6.0f);
    }
}

TEST(Vector, AngleBetweenUsesClampedArcCosine)
{
    EXPECT_NEAR(bVectorAngleBetween(V(1, 0, 0), V(0, 0, 2)), 3.1415927f / 2.0f, 1e-5f);
    EXPECT_NEAR(bVectorAngleBetween(V(1, 1, 0), V(1, 0, 0)), 3.1415927f / 4.0f, 1e-4f);
    // Fast unit vectors may put the dot product of parallel vectors above 1; no NaN.
    for (float scale : {1.0f, 3.0f, 7.0f, 1e-3f}) {
        const float angle = bVectorAngleBetween(V(scale, scale, scale), V(1, 1, 1));
        EXPECT_GE(angle, 0.0f);
        EXPECT_LT(angle, 1e-3f);
    }
}

TEST(Vector, FourComponentOperationsTreatAllFloatsAlike)
{
    Vector4 out;
    EXPECT_EQ(bVector4Set(&out, 1, 2, 3, 4), &out);
    EXPECT_TRUE(Near4(out, V(1, 2, 3, 4), 0.0f));
    Vector4 copy;
    bVector4Copy(&copy, out);
    EXPECT_EQ(bVectorEqual(copy, out), 1);
    bVector4Add(&out, V(1, 2, 3, 4), V(10, 20, 30, 40));
    EXPECT_TRUE(Near4(out, V(11, 22, 33, 44), 0.0f));
    bVector4Sub(&out, V(1, 2, 3, 4), V(10, 20, 30, 40));
    EXPECT_TRUE(Near4(out, V(-9, -18, -27, -36), 0.0f));
    bVector4AddInPlace(&out, V(9, 18, 27, 36));
    EXPECT_TRUE(Near4(out, V(0, 0, 0, 0), 0.0f));
    bVector4Scale(&out, V(1, 2, 3, 4), -2.0f);
    EXPECT_TRUE(Near4(out, V(-2, -4, -6, -8), 0.0f));
    bVector4Lerp(&out, V(0, 0, 0, 0), V(4, 8, 12, 16), 0.25f);
    EXPECT_TRUE(Near4(out, V(1, 2, 3, 4), 0.0f));

    EXPECT_EQ(bVectorEqual(V(1, 2, 3, 4), V(1, 2, 3, 4.0001f)), 0);
    EXPECT_EQ(bVectorsWithinTolerance(V(1, 2, 3, 4), V(1.1f, 2, 3, 3.95f), 0.11f), 1);
    EXPECT_EQ(bVectorsWithinTolerance(V(1, 2, 3, 4), V(1, 2, 3, 3.8f), 0.11f), 0);
}

TEST(Vector, CatmullRomVectorsWorkPerComponent)
{
    Vector4 out;
    bCatmullRomVector4(&out, 0.5f, V(0, 0, 0, 0), V(1, 2, 3, 4), V(2, 4, 6, 8), V(3, 6, 9, 12));
    EXPECT_TRUE(Near4(out, V(1.5f, 3, 4.5f, 6), 1e-6f));
    out.w = 99.0f;
    bCatmullRomVector(&out, 1.0f, V(0, 0, 0, 0), V(1, 2, 3, 4), V(2, 4, 6, 8), V(3, 6, 9, 12));
    EXPECT_TRUE(Near4(out, V(2, 4, 6, 99), 1e-6f));
}

} // namespace

namespace {

// Turning by a sine and cosine matches turning the plane by that angle; z and w stay.
TEST(Vector, TwoDimensionalRotationTurnsByTheAngleOfItsSineAndCosine)
{
    struct Case {
        float angle;
        Vector3 in, expected;
    } cases[] = {
        {0.0f, V(2, 3, 7, 5), V(2, 3, 9, 9)},
        {kHalfPi, V(1, 0, 7, 5), V(0, -1, 9, 9)},
        {kHalfPi, V(0, 1, 7, 5), V(1, 0, 9, 9)},
        {kPi, V(2, -3, 7, 5), V(-2, 3, 9, 9)},
    };
    for (const Case& c : cases) {
        Vector3 out = V(9, 9, 9, 9);
        bVector2Rotate(&out, c.in, std::sin(c.angle), std::cos(c.angle));
        EXPECT_TRUE(Near4(out, c.expected, 1e-6f)) << c.angle;
        // In place, too.
        Vector3 same = c.in;
        bVector2Rotate(&same, same, std::sin(c.angle), std::cos(c.angle));
        EXPECT_TRUE(Near3(same, V(c.expected.x, c.expected.y, c.in.z), 1e-6f)) << c.angle;
    }
}

TEST(Vector, FourComponentDivisionDividesEveryComponent)
{
    Vector4 v = V(2, -4, 8, 6);
    bVector4Divide(&v, 2.0f);
    EXPECT_TRUE(Near4(v, V(1, -2, 4, 3), 0.0f));
    bVector4Divide(&v, -0.5f);
    EXPECT_TRUE(Near4(v, V(-2, 4, -8, -6), 0.0f));
}

// The value forms stand in for per-file copies in the simulation: their w rules are what the
// callers read, and their sums must give the bits of the pointer forms they sit beside.
TEST(Vector, ValueFormsKeepOrSetWAndMatchThePointerForms)
{
    const Vector3 a = V(0.1f, -2.5f, 3.75f, 0.5f);
    const Vector3 b = V(1e-3f, 7.0f, -0.3f, 2.0f);
    EXPECT_TRUE(Near4(bVectorAdd(a, b), V(0.1f + 1e-3f, 4.5f, 3.75f - 0.3f, 0.5f), 0.0f));
    EXPECT_TRUE(Near4(bVectorSub(a, b), V(0.1f - 1e-3f, -9.5f, 3.75f + 0.3f, 0.5f), 0.0f));
    EXPECT_TRUE(Near4(bVectorScaled(a, 2.0f), V(0.2f, -5.0f, 7.5f, 0.5f), 0.0f));
    EXPECT_TRUE(Near4(bVectorNegated(a), V(-0.1f, 2.5f, -3.75f, 0.5f), 0.0f));
    EXPECT_EQ(bVectorAdd(a, b, 1.0f).w, 1.0f);
    EXPECT_EQ(bVectorSub(a, b, 0.0f).w, 0.0f);
    EXPECT_EQ(bVectorScaled(a, 2.0f, 1.0f).w, 1.0f);
    EXPECT_EQ(bVectorNegated(a, 0.0f).w, 0.0f);

    Vector3 cross = V(0, 0, 0, 1);
    bVectorCross(&cross, a, b);
    EXPECT_TRUE(Near4(bVectorCrossed(a, b), cross, 0.0f));

    const Vector3 d = bVectorSub(a, b);
    EXPECT_EQ(bVectorLengthSquared(d), bVector3Dot(d, d));
    EXPECT_EQ(bVectorDistanceSquared(a, b), bVector3Dot(d, d));
    EXPECT_EQ(bVectorLength(d), bVectorDistance(a, b));
    EXPECT_EQ(bPlaneDistance(V(0, 1, 0, 2), a), -4.5f);

    Vector3 unit = a;
    bVectorNormalise(&unit, a);
    EXPECT_TRUE(Near4(bVectorNormalised(a), unit, 0.0f));
    EXPECT_TRUE(Near4(bVectorNormalised(V(0, 0, 0, 3)), V(0, 0, 0, 3), 0.0f));
}

} // namespace
