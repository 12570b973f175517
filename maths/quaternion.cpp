#include "maths/quaternion.h"

#include "maths/euler.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <cmath>

const Quaternion kQuatIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

namespace {

// Quarter turns about X; the float literal rather than the exact root of one half.
constexpr float kQuarterTurnComponent = 0.707107f;
constexpr Quaternion kQuarterTurnDownX = {-kQuarterTurnComponent, 0.0f, 0.0f, kQuarterTurnComponent};
constexpr Quaternion kQuarterTurnUpX = {kQuarterTurnComponent, 0.0f, 0.0f, kQuarterTurnComponent};

constexpr float kLookAtVerticalY = 0.9999f;
constexpr int kFromToDefaultPasses = 2;
constexpr float kFromToSameDot = 0.999999f;

constexpr float kSlerpLinearDot = 0.99999f;
constexpr float kSlerpFastLinearDot = 0.98f;
constexpr float kSlerpFastOneHalvingDot = 0.92f;
constexpr float kSlerpFastTwoHalvingsDot = 0.7f;

float Dot4(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Quaternion Negated(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, -q.w};
}

Quaternion Blend(const Quaternion& a, float s, const Quaternion& b, float t)
{
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t, a.w * s + b.w * t};
}

using Rotation3 = Rotation3x3;

Rotation3 RotationOf(const Quaternion& q)
{
    return bQuatRows(q);
}

void Write3x3(Matrix44* out, const Rotation3& r, bool transposed)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = transposed ? r.m[j][i] : r.m[i][j];
}

void WriteFull(Matrix44* out, const Rotation3& r, bool transposed)
{
    Write3x3(out, r, transposed);
    for (int i = 0; i < 3; ++i)
        out->m[i][3] = 0.0f;
    out->m[3][0] = 0.0f;
    out->m[3][1] = 0.0f;
    out->m[3][2] = 0.0f;
    out->m[3][3] = 1.0f;
}

Vector3 Rotate(const Rotation3& r, const Vector3& v)
{
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
            v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], v.w};
}

void AxisRow(Vector3* out, const Quaternion& q, int row)
{
    const Rotation3 r = RotationOf(q);
    *out = {r.m[row][0], r.m[row][1], r.m[row][2], 1.0f};
}

// The weights of the spherical blend over the arc theta, with the parabolic sine.
void ArcWeights(float theta, float t, float* w0, float* w1)
{
    const float k = 1.0f / bFastSinPositive(theta);
    const float turned = t * theta;
    *w0 = bFastSinPositive(theta - turned) * k;
    *w1 = bFastSinPositive(turned) * k;
}

} // namespace

void bQuatToMatrix(Matrix44* out, const Quaternion& q)
{
    WriteFull(out, RotationOf(q), false);
}

void bQuatToMatrix3x3(Matrix44* out, const Quaternion& q)
{
    Write3x3(out, RotationOf(q), false);
}

void bQuatToMatrixTransposed(Matrix44* out, const Quaternion& q)
{
    WriteFull(out, RotationOf(q), true);
}

void bQuatToMatrix3x3Transposed(Matrix44* out, const Quaternion& q)
{
    Write3x3(out, RotationOf(q), true);
}

void bQuatToMatrixAndTranspose(Matrix44* out, Matrix44* outTransposed, const Quaternion& q)
{
    const Rotation3 r = RotationOf(q);
    WriteFull(out, r, false);
    WriteFull(outTransposed, r, true);
}

void bQuatToMatrix3x3AndTranspose(Matrix44* out, Matrix44* outTransposed, const Quaternion& q)
{
    const Rotation3 r = RotationOf(q);
    Write3x3(out, r, false);
    Write3x3(outTransposed, r, true);
}

void bQuatAxisX(Vector3* out, const Quaternion& q)
{
    AxisRow(out, q, 0);
}

void bQuatAxisY(Vector3* out, const Quaternion& q)
{
    AxisRow(out, q, 1);
}

void bQuatAxisZ(Vector3* out, const Quaternion& q)
{
    AxisRow(out, q, 2);
}

void bQuatAxisAndElevation(Vector3* out, const Quaternion& q)
{
    const float x2 = q.x + q.x, y2 = q.y + q.y;
    *out = {q.w * y2 - q.x * (q.z + q.z), -q.y * (q.z + q.z) - q.w * x2, q.x * x2 + q.y * y2 - 1.0f, 1.0f};
}

void bMatrixToQuat(Quaternion* out, const Matrix44& matrix)
{
    const auto& m = matrix.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float s = 0.5f / r;
        *out = {(m[2][1] - m[1][2]) * s, (m[0][2] - m[2][0]) * s, (m[1][0] - m[0][1]) * s, 0.5f * r};
        return;
    }
    // Build from the largest diagonal element, where the square root is best conditioned.
    int axis;
    if (m[0][0] < m[1][1])
        axis = m[1][1] < m[2][2] ? 2 : 1;
    else
        axis = m[0][0] < m[2][2] ? 2 : 0;
    if (axis == 0) {
        const float r = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        const float s = 0.5f / r;
        *out = {0.5f * r, (m[1][0] + m[0][1]) * s, (m[2][0] + m[0][2]) * s, (m[2][1] - m[1][2]) * s};
    } else if (axis == 1) {
        const float r = std::sqrt(m[1][1] - (m[0][0] + m[2][2]) + 1.0f);
        const float s = 0.5f / r;
        *out = {(m[0][1] + m[1][0]) * s, 0.5f * r, (m[2][1] + m[1][2]) * s, (m[0][2] - m[2][0]) * s};
    } else {
        const float r = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
        const float s = 0.5f / r;
        *out = {(m[0][2] + m[2][0]) * s, (m[1][2] + m[2][1]) * s, 0.5f * r, (m[1][0] - m[0][1]) * s};
    }
}

void bQuatFromAxisAngle(Quaternion* out, const Vector3& axis, float angle)
{
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    *out = {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

void bQuatFromAxisAngle4(Quaternion* out, const Vector4& axisAngle)
{
    bQuatFromAxisAngle(out, axisAngle, axisAngle.w);
}

void bQuatFromRotationY(Quaternion* out, float angle)
{
    const float half = angle * 0.5f;
    *out = {0.0f, std::sin(half), 0.0f, std::cos(half)};
}

void bQuatFromRotationZ(Quaternion* out, float angle)
{
    const float half = angle * 0.5f;
    *out = {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

void bQuatFromAngles(Quaternion* out, const Vector3& direction, float roll)
{
    float yaw = std::atan2(direction.z, direction.x) + kHalfPi;
    while (yaw > kPi)
        yaw -= kTwoPi;
    yaw = -yaw;
    const float pitch = std::atan2(direction.y, std::sqrt(direction.x * direction.x + direction.z * direction.z));
    Matrix44 m;
    bMatrixFromEulerAngles(&m, pitch, yaw, roll);
    bMatrixToQuat(out, m);
}

void bQuatFromAnglesTilted(Quaternion* out, const Vector3& direction, float roll)
{
    Quaternion facing;
    bQuatFromAngles(&facing, direction, roll);
    bQuatMultiply(out, kQuarterTurnUpX, facing);
}

void bQuatLookAt(Quaternion* out, const Vector3& direction, const Vector3* up)
{
    if (!up && direction.y > kLookAtVerticalY) {
        *out = kQuarterTurnDownX;
        return;
    }
    if (!up && direction.y < -kLookAtVerticalY) {
        *out = kQuarterTurnUpX;
        return;
    }
    Matrix44 m;
    bdBuildLookAtMatrix(&m, direction, up);
    bMatrixToQuat(out, m);
}

void bQuatFromTo(Quaternion* out, const Vector3& from, const Vector3& to, int passes)
{
    const float d = bVector3Dot(from, to);
    if (d > kFromToSameDot) {
        *out = kQuatIdentity;
        return;
    }
    if (d < -kFromToSameDot) {
        Vector3 axis;
        bVectorPerpendicularUp(&axis, from);
        *out = {axis.x, axis.y, axis.z, 0.0f};
    } else {
        Vector3 axis;
        bVectorCross(&axis, to, from);
        if (bVectorNormalise(&axis, axis) == 0.0f)
            *out = kQuatIdentity;
        else
            bQuatFromAxisAngle(out, axis, std::acos(d));
    }
    // Each pass corrects the rounding left by the previous ones.
    for (int pass = 1; pass < passes; ++pass) {
        Vector3 reached;
        bQuatRotateVector(&reached, *out, from);
        bVectorNormalise(&reached, reached);
        Quaternion correction;
        bQuatFromTo(&correction, reached, to, 1);
        bQuatMultiply(out, *out, correction);
    }
}

void bQuatFromToDefault(Quaternion* out, const Vector3& from, const Vector3& to)
{
    bQuatFromTo(out, from, to, kFromToDefaultPasses);
}

void bQuatMultiply(Quaternion* out, const Quaternion& a, const Quaternion& b)
{
    const float w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    const float x = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    const float y = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    const float z = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    *out = {x, y, z, w};
}

void bQuatWeightedSum(Quaternion* out, const Quaternion& a, float s, const Quaternion& b, float t)
{
    *out = Blend(a, s, b, t);
}

float bQuatDotAbs(const Quaternion& a, const Quaternion& b)
{
    return std::fabs(Dot4(a, b));
}

int bQuatDifference(Quaternion* out, const Quaternion& a, const Quaternion& b)
{
    if (Dot4(a, b) >= 0.0f) {
        *out = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
        return 0;
    }
    *out = {-(a.x + b.x), -(a.y + b.y), -(a.z + b.z), -(a.w + b.w)};
    return 1;
}

void bQuatNormalise(Quaternion* out, const Quaternion& q)
{
    const float s = Dot4(q, q);
    if (s > 0.0f) {
        const float inverse = InverseSqrt(s);
        *out = {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
    } else {
        *out = kQuatIdentity;
    }
}

void bQuatNormaliseExact(Quaternion* out, const Quaternion& q)
{
    const float s = Dot4(q, q);
    if (s > 0.0f) {
        const float inverse = 1.0f / std::sqrt(s);
        *out = {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
    } else {
        *out = kQuatIdentity;
    }
}

void bQuatNormaliseUnchecked(Quaternion* out, const Quaternion& q)
{
    const float inverse = InverseSqrt(Dot4(q, q));
    *out = {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

float bQuatAngle(const Quaternion& q)
{
    float w = q.w;
    if (w > 1.0f)
        w = 1.0f;
    else if (!(w > -1.0f))
        w = -1.0f;
    const float theta = 2.0f * std::acos(w);
    return theta <= kPi ? theta : theta - kTwoPi;
}

void bQuatScaleAngle(Quaternion* q, float factor)
{
    if (factor == 1.0f)
        return;
    bQuatNormaliseUnchecked(q, *q);
    const float a = bQuatAngle(*q);
    if (a == 0.0f)
        return;
    const float b = a * 0.5f;
    const float c = bFastSin(b);
    const float e = factor * b;
    const float ratio = bFastSin(e) / c;
    q->x *= ratio;
    q->y *= ratio;
    q->z *= ratio;
    q->w = a < 0.0f ? bFastCos(e + kPi) : bFastCos(e);
}

void bQuatApplyRotation(Quaternion* q, const Quaternion& r, float factor)
{
    Quaternion scaled = r;
    bQuatScaleAngle(&scaled, factor);
    bQuatMultiply(q, *q, scaled);
}

void bQuatRotateVector(Vector3* out, const Quaternion& q, const Vector3& v)
{
    *out = Rotate(RotationOf(q), v);
    out->w = 1.0f;
}

void bQuatRotateVectorInPlace(const Quaternion& q, Vector3* v)
{
    *v = Rotate(RotationOf(q), *v);
}

void bVectorNegateXYZApply(const Quaternion& q, Vector3* v)
{
    *v = Rotate(RotationOf({-q.x, -q.y, -q.z, q.w}), *v);
}

void bQuatIntegrate(Quaternion* out, const Quaternion& q, const Vector3& angularVelocity, float dt)
{
    Quaternion spin;
    bQuatMultiply(&spin, q, {angularVelocity.x, angularVelocity.y, angularVelocity.z, 0.0f});
    bQuatNormalise(out, Blend(q, 1.0f, spin, dt * 0.5f));
}

void bQuatIntegrateInverse(Quaternion* out, const Quaternion& q1, const Quaternion& q2, float dt)
{
    Quaternion p;
    bQuatDifference(&p, q2, q1);
    const float half = dt * 0.5f;
    p = {p.x / half, p.y / half, p.z / half, p.w / half};
    bQuatMultiply(out, {-q1.x, -q1.y, -q1.z, q1.w}, p);
}

void bQuatSlerp(Quaternion* out, const Quaternion& a, const Quaternion& b, float t)
{
    float d = Dot4(a, b);
    Quaternion end = b;
    if (d < 0.0f) {
        end = Negated(b);
        d = -d;
    }
    float w0 = 1.0f - t;
    float w1 = t;
    if (d < kSlerpLinearDot)
        ArcWeights(std::acos(d), t, &w0, &w1);
    *out = Blend(a, w0, end, w1);
}

void bQuatSlerpLong(Quaternion* out, const Quaternion& a, const Quaternion& b, float t)
{
    float d = Dot4(a, b);
    Quaternion end = b;
    if (d > 0.0f) {
        end = Negated(b);
        d = -d;
    }
    if (d > -kSlerpLinearDot) {
        float w0, w1;
        ArcWeights(std::acos(d), t, &w0, &w1);
        *out = Blend(a, w0, end, w1);
        return;
    }
    // The ends are opposite: turn through the quaternion perpendicular to a. All four
    // components are blended, so t = 0 gives a back and every t a unit result.
    const Quaternion perpendicular = {-a.y, a.x, -a.w, a.z};
    const float s0 = std::sin((1.0f - t) * kHalfPi);
    const float s1 = std::sin(t * kHalfPi);
    *out = Blend(a, s0, perpendicular, s1);
}

void bQuatSlerpPerpendicular(Quaternion* out, const Quaternion& a, const Quaternion& b, float t)
{
    // The sign test leaves a dot of 0 or more, so the ends never count as opposite and the
    // perpendicular path is never taken: the interpolation is bQuatSlerp's.
    bQuatSlerp(out, a, b, t);
}

void bQuatSlerpFast(Quaternion* out, const Quaternion& a, const Quaternion& b, float t)
{
    float d = Dot4(a, b);
    Quaternion end = b;
    if (d < 0.0f) {
        end = Negated(b);
        d = -d;
    }
    if (d > kSlerpFastLinearDot) {
        bQuatNormaliseUnchecked(out, Blend(a, 1.0f - t, end, t));
        return;
    }
    const int halvings = d > kSlerpFastOneHalvingDot ? 1 : d > kSlerpFastTwoHalvingsDot ? 2 : 3;
    // Bisect the arc: the normalised sum of two ends is their spherical midpoint.
    Quaternion p = a;
    Quaternion q = end;
    float lo = 0.0f, hi = 1.0f, mid = 0.5f, scale = 1.0f;
    for (int i = 0; i < halvings; ++i) {
        Quaternion midpoint;
        bQuatNormaliseUnchecked(&midpoint, Blend(p, 1.0f, q, 1.0f));
        if (mid >= t) {
            hi = mid;
            q = midpoint;
        } else {
            lo = mid;
            p = midpoint;
        }
        mid = (lo + hi) * 0.5f;
        scale = scale * 2.0f;
    }
    const float local = (t - lo) * scale;
    bQuatNormaliseUnchecked(out, Blend(p, 1.0f - local, q, local));
}

void bQuatNlerp(Quaternion* out, const Quaternion& a, const Quaternion& b, float t)
{
    const float s = Dot4(a, b) < 0.0f ? -t : t;
    bQuatNormaliseUnchecked(out, Blend(a, 1.0f - t, b, s));
}
