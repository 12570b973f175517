#include "maths/quaternion.h"

#include "maths/matrix.h"
#include "maths/vector.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::NearMatrix;
using test_support::NearQuat;
using test_support::ReferenceProduct;
using test_support::SameRotation;
using test_support::V;
using test_support::kPi;

Quaternion AxisAngle(const Vector3& axis, float angle)
{
    Vector3 unit;
    bVectorNormalise(&unit, axis);
    const double half = double(angle) / 2.0;
    const float s = float(std::sin(half));
    return {unit.x * s, unit.y * s, unit.z * s, float(std::cos(half))};
}

float Dot(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// A spread of unit quaternions, half turns (trace -1) included.
const Quaternion kSamples[] = {
    {0, 0, 0, 1},
    AxisAngle(V(1, 0, 0), kPi),
    AxisAngle(V(0, 1, 0), kPi),
    AxisAngle(V(0, 0, 1), kPi),
    AxisAngle(V(1, 1, 0), kPi),
    AxisAngle(V(1, -2, 3), 0.7f),
    AxisAngle(V(-0.3f, 0.1f, 0.9f), 2.9f),
    AxisAngle(V(0, 1, 1), -1.4f),
};

TEST(Quaternion, AxisAngleTurnsTheOtherWayFromTheMatrices)
{
    Quaternion q;
    bQuatFromAxisAngle(&q, V(0, 1, 0), kPi / 2.0f);
    Vector3 out = V(0, 0, 0, 5);
    bQuatRotateVector(&out, q, V(1, 0, 0, 7));
    EXPECT_TRUE(Near4(out, V(0, 0, 1, 1), 1e-6f));

    for (float angle : {0.3f, -2.0f, 3.0f}) {
        bQuatFromAxisAngle(&q, V(0, 1, 0), angle);
        Matrix44 fromQuat, rotation;
        bQuatToMatrix(&fromQuat, q);
        bMatrixRotationY(&rotation, -angle);
        EXPECT_TRUE(NearMatrix(fromQuat, rotation, 1e-6f));
        Quaternion y;
        bQuatFromRotationY(&y, angle);
        EXPECT_TRUE(NearQuat(y, q, 1e-7f));
        Quaternion z, zAxis;
        bQuatFromRotationZ(&z, angle);
        bQuatFromAxisAngle4(&zAxis, V(0, 0, 1, angle));
        EXPECT_TRUE(NearQuat(z, zAxis, 1e-7f));
    }
}

TEST(Quaternion, ProductTurnsByAFirstThenB)
{
    const Vector3 v = V(0.5f, -1, 2);
    for (const Quaternion& a : kSamples)
        for (const Quaternion& b : kSamples) {
            Quaternion ab;
            bQuatMultiply(&ab, a, b);
            Vector3 once, first, second;
            bQuatRotateVector(&once, ab, v);
            bQuatRotateVector(&first, a, v);
            bQuatRotateVector(&second, b, first);
            EXPECT_TRUE(Near3(once, second, 1e-5f));

            Matrix44 mab, ma, mb, product;
            bQuatToMatrix(&mab, ab);
            bQuatToMatrix(&ma, a);
            bQuatToMatrix(&mb, b);
            bMatrixMultiply(&product, mb, ma);
            EXPECT_TRUE(NearMatrix(mab, product, 1e-5f));
            EXPECT_TRUE(NearMatrix(mab, ReferenceProduct(ma, mb), 1e-5f));
        }
    Quaternion a = kSamples[5];
    bQuatMultiply(&a, a, kSamples[6]);  // out may be an operand
    Quaternion expected;
    bQuatMultiply(&expected, kSamples[5], kSamples[6]);
    EXPECT_TRUE(NearQuat(a, expected, 0.0f));
}

TEST(Quaternion, MatrixRoundTripGivesBackQOrMinusQ)
{
    for (const Quaternion& q : kSamples) {
        Matrix44 m;
        bQuatToMatrix(&m, q);
        Quaternion back;
        bMatrixToQuat(&back, m);
        EXPECT_TRUE(SameRotation(back, q, 1e-6f));
    }
}

TEST(Quaternion, MatrixFormsAndAxesAreRowsOfTheSameMatrix)
{
    const Quaternion q = kSamples[6];
    Matrix44 m, t, both, bothT;
    bQuatToMatrix(&m, q);
    bQuatToMatrixTransposed(&t, q);
    bQuatToMatrixAndTranspose(&both, &bothT, q);
    EXPECT_TRUE(NearMatrix(both, m, 0.0f));
    EXPECT_TRUE(NearMatrix(bothT, t, 0.0f));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t.m[i][j], m.m[j][i]);
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);

    Matrix44 partial = kMatrixIdentity, partialT = kMatrixIdentity;
    partial.m[3][0] = 5.0f;
    bQuatToMatrix3x3AndTranspose(&partial, &partialT, q);
    EXPECT_TRUE(NearMatrix(partial, m, 0.0f, 3));
    EXPECT_TRUE(NearMatrix(partialT, t, 0.0f, 3));
    EXPECT_EQ(partial.m[3][0], 5.0f);
    bQuatToMatrix3x3(&partial, q);
    bQuatToMatrix3x3Transposed(&partialT, q);
    EXPECT_TRUE(NearMatrix(partial, m, 0.0f, 3));
    EXPECT_TRUE(NearMatrix(partialT, t, 0.0f, 3));

    Vector3 axis;
    void (*const axes[3])(Vector3*, const Quaternion&) = {bQuatAxisX, bQuatAxisY, bQuatAxisZ};
    for (int row = 0; row < 3; ++row) {
        axes[row](&axis, q);
        EXPECT_TRUE(Near4(axis, V(m.m[row][0], m.m[row][1], m.m[row][2], 1), 1e-7f));
    }
    bQuatAxisAndElevation(&axis, q);
    EXPECT_TRUE(Near4(axis, V(-m.m[2][0], -m.m[2][1], -m.m[2][2], 1), 1e-6f));
}

TEST(Quaternion, VectorRotationsAndTheConjugate)
{
    const Quaternion q = kSamples[5];
    Vector3 v = V(1, 2, 3, 9);
    bQuatRotateVectorInPlace(q, &v);
    Vector3 expected;
    bQuatRotateVector(&expected, q, V(1, 2, 3));
    EXPECT_TRUE(Near4(v, V(expected.x, expected.y, expected.z, 9), 0.0f));
    bVectorNegateXYZApply(q, &v);
    EXPECT_TRUE(Near4(v, V(1, 2, 3, 9), 1e-5f));
}

TEST(Quaternion, SlerpEndsAndOppositeInputs)
{
    const Quaternion a = AxisAngle(V(0, 0, 1), 0.2f);
    const Quaternion b = AxisAngle(V(0, 0, 1), 1.6f);
    Quaternion out;
    bQuatSlerp(&out, a, b, 0.0f);
    EXPECT_TRUE(NearQuat(out, a, 1e-3f));
    bQuatSlerp(&out, a, b, 1.0f);
    EXPECT_TRUE(NearQuat(out, b, 1e-3f));
    bQuatSlerp(&out, a, b, 0.5f);
    // Within the parabolic sine's error; the blend is not renormalised.
    EXPECT_TRUE(NearQuat(out, AxisAngle(V(0, 0, 1), 0.9f), 3e-3f));

    // b on the other side of the sphere: the shorter arc ends at -b.
    const Quaternion minusB = {-b.x, -b.y, -b.z, -b.w};
    bQuatSlerp(&out, a, minusB, 1.0f);
    EXPECT_TRUE(NearQuat(out, b, 1e-3f));

    // a and -a: b is flipped onto a and the linear weights give a for every t.
    const Quaternion minusA = {-a.x, -a.y, -a.z, -a.w};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        bQuatSlerp(&out, a, minusA, t);
        EXPECT_TRUE(NearQuat(out, a, 1e-6f)) << t;
    }
}

TEST(Quaternion, LongSlerpOfAQuaternionWithItselfStartsThere)
{
    for (const Quaternion& q : kSamples) {
        Quaternion out;
        bQuatSlerpLong(&out, q, q, 0.0f);
        EXPECT_TRUE(NearQuat(out, q, 1e-6f));
        for (float t : {0.25f, 0.5f, 1.0f}) {
            bQuatSlerpLong(&out, q, q, t);
            EXPECT_NEAR(Dot(out, out), 1.0f, 1e-5f) << t;
        }
    }
}

TEST(Quaternion, LongSlerpTakesTheOtherArc)
{
    const Quaternion a = AxisAngle(V(0, 1, 0), 0.0f);
    const Quaternion b = AxisAngle(V(0, 1, 0), 1.0f);
    Quaternion out;
    bQuatSlerpLong(&out, a, b, 0.0f);
    EXPECT_TRUE(NearQuat(out, a, 1e-3f));
    bQuatSlerpLong(&out, a, b, 1.0f);
    EXPECT_TRUE(SameRotation(out, b, 1e-3f));
    // Half way along the long arc is the turn by 1 - 2pi halved, the far side of the circle.
    bQuatSlerpLong(&out, a, b, 0.5f);
    EXPECT_TRUE(SameRotation(out, AxisAngle(V(0, 1, 0), (1.0f - 2.0f * kPi) / 2.0f), 2e-3f));
}

TEST(Quaternion, FastSlerpBisectsBeforeBlending)
{
    // a.b = 0.95: one halving; at t = 0.25 the blend is half way from a to the midpoint.
    const float c = 0.95f, s = std::sqrt(1.0f - c * c);
    const Quaternion a = {0, 0, 0, 1};
    const Quaternion b = {0, s, 0, c};
    Quaternion out;
    bQuatSlerpFast(&out, a, b, 0.25f);
    const double midLength = std::sqrt(double(s) * s + (1.0 + c) * (1.0 + c));
    const double my = s / midLength, mw = (1.0 + c) / midLength;
    const double by = 0.5 * my, bw = 0.5 + 0.5 * mw;
    const double length = std::sqrt(by * by + bw * bw);
    EXPECT_TRUE(NearQuat(out, {0, float(by / length), 0, float(bw / length)}, 1e-5f));

    // Against the exact spherical interpolation, for every halving count.
    for (float angle : {0.3f, 0.9f, 1.8f, 2.8f})
        for (float t : {0.0f, 0.1f, 0.45f, 0.7f, 1.0f}) {
            const Quaternion end = AxisAngle(V(1, 2, 2), angle);
            bQuatSlerpFast(&out, a, end, t);
            EXPECT_TRUE(NearQuat(out, AxisAngle(V(1, 2, 2), angle * t), 1e-2f)) << angle << " " << t;
        }
}

TEST(Quaternion, NlerpBlendsOnTheNearSide)
{
    const Quaternion a = AxisAngle(V(1, 0, 0), 0.2f);
    const Quaternion b = AxisAngle(V(1, 0, 0), 0.6f);
    const Quaternion minusB = {-b.x, -b.y, -b.z, -b.w};
    Quaternion near, far;
    bQuatNlerp(&near, a, b, 0.5f);
    bQuatNlerp(&far, a, minusB, 0.5f);
    EXPECT_TRUE(NearQuat(near, far, 1e-6f));
    EXPECT_TRUE(NearQuat(near, AxisAngle(V(1, 0, 0), 0.4f), 1e-5f));
}

TEST(Quaternion, NormalisationsAndDifferences)
{
    Quaternion out;
    bQuatNormalise(&out, {0, 0, 0, 0});
    EXPECT_TRUE(NearQuat(out, {0, 0, 0, 1}, 0.0f));
    bQuatNormaliseExact(&out, {0, 0, 0, 0});
    EXPECT_TRUE(NearQuat(out, {0, 0, 0, 1}, 0.0f));
    bQuatNormalise(&out, {0, 3, 0, 4});
    EXPECT_TRUE(NearQuat(out, {0, 0.6f, 0, 0.8f}, 1e-5f));
    bQuatNormaliseExact(&out, {0, 3, 0, 4});
    EXPECT_TRUE(NearQuat(out, {0, 0.6f, 0, 0.8f}, 1e-7f));
    bQuatNormaliseUnchecked(&out, {2, 0, 0, 0});
    EXPECT_TRUE(NearQuat(out, {1, 0, 0, 0}, 1e-5f));

    EXPECT_EQ(bQuatDotAbs({0, 0, 0, -1}, {0, 0, 0.6f, 0.8f}), 0.8f);
    EXPECT_EQ(bQuatDifference(&out, {1, 2, 3, 4}, {1, 1, 1, 1}), 0);
    EXPECT_TRUE(NearQuat(out, {0, 1, 2, 3}, 0.0f));
    EXPECT_EQ(bQuatDifference(&out, {1, 2, 3, 4}, {-1, -1, -1, -1}), 1);
    EXPECT_TRUE(NearQuat(out, {0, -1, -2, -3}, 0.0f));
    bQuatWeightedSum(&out, {1, 2, 3, 4}, 2.0f, {1, 1, 1, 1}, -1.0f);
    EXPECT_TRUE(NearQuat(out, {1, 3, 5, 7}, 0.0f));
}

TEST(Quaternion, AngleIsWrappedIntoPlusMinusPi)
{
    struct Case {
        Quaternion q;
        float angle;
    };
    const Case cases[] = {
        {{0, 0, 0, -1}, 0.0f},
        {{0, 0, 0.7071068f, -0.7071068f}, -kPi / 2.0f},
        {{0, 0, 0.7071068f, 0.7071068f}, kPi / 2.0f},
        {{0, 0, 0, 1.5f}, 0.0f},
        {{0, 0, 0, std::numeric_limits<float>::quiet_NaN()}, 0.0f},  // unordered counts as -1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(bQuatAngle(c.q), c.angle, 1e-6f) << c.q.w;
}

TEST(Quaternion, ScaleAngleKeepsTheAxis)
{
    Quaternion q = {0, 0, 3, 4};
    bQuatScaleAngle(&q, 1.0f);
    EXPECT_TRUE(NearQuat(q, {0, 0, 3, 4}, 0.0f));  // factor 1: untouched, even not unit

    for (float angle : {0.8f, -1.5f, 2.5f})
        for (float factor : {0.0f, 0.5f, 2.0f}) {
            q = AxisAngle(V(1, 1, 0), angle);
            bQuatScaleAngle(&q, factor);
            EXPECT_TRUE(SameRotation(q, AxisAngle(V(1, 1, 0), angle * factor), 3e-3f)) << angle << " " << factor;
        }

    q = AxisAngle(V(0, 1, 0), 0.4f);
    bQuatApplyRotation(&q, AxisAngle(V(0, 1, 0), 1.0f), 0.5f);
    EXPECT_TRUE(SameRotation(q, AxisAngle(V(0, 1, 0), 0.9f), 3e-3f));
}

TEST(Quaternion, IntegrationAndItsInverse)
{
    // From the identity one step adds (dt/2) * omega to x, y, z.
    const Vector3 omega = V(0.4f, -1.0f, 2.0f);
    const float dt = 0.01f;
    const Quaternion identity = {0, 0, 0, 1};
    const Quaternion stepped = {0.5f * dt * omega.x, 0.5f * dt * omega.y, 0.5f * dt * omega.z, 1.0f};
    Quaternion out;
    bQuatIntegrateInverse(&out, identity, stepped, dt);
    EXPECT_TRUE(Near3(V(out.x, out.y, out.z), omega, 1e-4f));
    bQuatIntegrate(&out, identity, omega, dt);
    EXPECT_NEAR(Dot(out, out), 1.0f, 1e-5f);
    EXPECT_TRUE(SameRotation(out, AxisAngle(omega, dt * std::sqrt(bVector3Dot(omega, omega))), 1e-4f));

    // Any unit start: the inverse of one unnormalised step recovers the velocity.
    const Quaternion q1 = kSamples[5];
    Quaternion spin;
    bQuatMultiply(&spin, q1, {omega.x, omega.y, omega.z, 0});
    const Quaternion q2 = {q1.x + 0.5f * dt * spin.x, q1.y + 0.5f * dt * spin.y, q1.z + 0.5f * dt * spin.z,
                           q1.w + 0.5f * dt * spin.w};
    bQuatIntegrateInverse(&out, q1, q2, dt);
    EXPECT_TRUE(Near3(V(out.x, out.y, out.z), omega, 1e-3f));
}

TEST(Quaternion, FromToTakesOneDirectionOntoTheOther)
{
    Quaternion q;
    bQuatFromToDefault(&q, V(1, 0, 0), V(-1, 0, 0));
    EXPECT_TRUE(NearQuat(q, {0, 1, 0, 0}, 0.0f));
    bQuatFromToDefault(&q, V(0, 1, 0), V(0, 1, 0));
    EXPECT_TRUE(NearQuat(q, {0, 0, 0, 1}, 0.0f));

    const Vector3 directions[] = {V(1, 0, 0), V(0, 0, 1), V(0.6f, 0.8f, 0), V(-0.48f, 0.6f, 0.64f),
                                  V(0, -1, 0)};
    for (const Vector3& from : directions)
        for (const Vector3& to : directions) {
            bQuatFromToDefault(&q, from, to);
            Vector3 turned;
            bQuatRotateVector(&turned, q, from);
            EXPECT_TRUE(Near3(turned, to, 1e-5f));
            bQuatFromTo(&q, from, to, 1);
            bQuatRotateVector(&turned, q, from);
            EXPECT_TRUE(Near3(turned, to, 1e-4f));
        }
}

TEST(Quaternion, LookAtAndFacingDirections)
{
    Quaternion q;
    bQuatLookAt(&q, V(0, 1, 0), nullptr);
    EXPECT_TRUE(NearQuat(q, {-0.707107f, 0, 0, 0.707107f}, 0.0f));
    bQuatLookAt(&q, V(0, -1, 0), nullptr);
    EXPECT_TRUE(NearQuat(q, {0.707107f, 0, 0, 0.707107f}, 0.0f));

    const Vector3 up = V(0, 1, 0);
    // Callers pass unit directions: the vertical test reads y as passed.
    for (const Vector3& raw : {V(1, 0, 0), V(0.3f, -0.4f, 2), V(-1, 1, -1)}) {
        Vector3 unit;
        bVectorNormalise(&unit, raw);
        const Vector3 d = unit;
        Vector3 axis;
        for (const Vector3* u : {(const Vector3*)nullptr, &up}) {
            bQuatLookAt(&q, d, u);
            bQuatAxisZ(&axis, q);
            EXPECT_TRUE(Near3(axis, V(-unit.x, -unit.y, -unit.z), 1e-5f));
        }
        bQuatFromAngles(&q, d, 0.0f);
        bQuatAxisAndElevation(&axis, q);
        EXPECT_TRUE(Near3(axis, unit, 1e-5f));

        // The tilted form turns a quarter about X first.
        Quaternion tilted, expected;
        bQuatFromAnglesTilted(&tilted, d, 0.3f);
        bQuatFromAngles(&q, d, 0.3f);
        bQuatMultiply(&expected, {0.707107f, 0, 0, 0.707107f}, q);
        EXPECT_TRUE(NearQuat(tilted, expected, 1e-6f));
    }
}

} // namespace
