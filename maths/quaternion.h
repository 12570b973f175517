#pragma once
// Quaternion operations. M(q), the matrix of q, has the rows
//   (1 - 2(y^2 + z^2), 2xy - 2wz, 2xz + 2wy)
//   (2xy + 2wz, 1 - 2(x^2 + z^2), 2yz - 2wx)
//   (2xz - 2wy, 2yz + 2wx, 1 - 2(x^2 + y^2))
// and rotating v by q means v.x*row0 + v.y*row1 + v.z*row2. So bQuatMultiply(a, b) turns
// by a first, then b, and a quaternion built from an axis and angle turns the other way
// from the elementary rotation matrices: M(axis Y, t) equals bMatrixRotationY(-t).

#include "maths/maths_types.h"

extern const Quaternion kQuatIdentity;

// The nine elements of M(q), for callers that want them without a 4x4 matrix.
struct Rotation3x3 {
    float m[3][3];
};

inline Rotation3x3 bQuatRows(const Quaternion& q)
{
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return {{
        {1.0f - (yy + zz), xy - wz, xz + wy},
        {xy + wz, 1.0f - (xx + zz), yz - wx},
        {xz - wy, yz + wx, 1.0f - (xx + yy)},
    }};
}

// Conversions.
void bQuatToMatrix(Matrix44* out, const Quaternion& q);
// M(q) into the 3x3 part only.
void bQuatToMatrix3x3(Matrix44* out, const Quaternion& q);
void bQuatToMatrixTransposed(Matrix44* out, const Quaternion& q);
void bQuatToMatrix3x3Transposed(Matrix44* out, const Quaternion& q);
void bQuatToMatrixAndTranspose(Matrix44* out, Matrix44* outTransposed, const Quaternion& q);
void bQuatToMatrix3x3AndTranspose(Matrix44* out, Matrix44* outTransposed, const Quaternion& q);
// Row 0, 1 or 2 of M(q), fourth float 1.
void bQuatAxisX(Vector3* out, const Quaternion& q);
void bQuatAxisY(Vector3* out, const Quaternion& q);
void bQuatAxisZ(Vector3* out, const Quaternion& q);
// The facing direction: row 2 of M(q) negated, fourth float 1.
void bQuatAxisAndElevation(Vector3* out, const Quaternion& q);
// The quaternion of m's 3x3 part (exact inverse of bQuatToMatrix up to sign).
void bMatrixToQuat(Quaternion* out, const Matrix44& m);

// Construction.
// The axis is not normalised.
void bQuatFromAxisAngle(Quaternion* out, const Vector3& axis, float angle);
// The angle in the axis record's fourth float.
void bQuatFromAxisAngle4(Quaternion* out, const Vector4& axisAngle);
void bQuatFromRotationY(Quaternion* out, float angle);
void bQuatFromRotationZ(Quaternion* out, float angle);
// Facing along direction with a roll.
void bQuatFromAngles(Quaternion* out, const Vector3& direction, float roll);
void bQuatFromAnglesTilted(Quaternion* out, const Vector3& direction, float roll);
// Looking along direction; up may be null.
void bQuatLookAt(Quaternion* out, const Vector3& direction, const Vector3* up);
// The rotation taking unit `from` onto unit `to`, refined `passes` times in all.
void bQuatFromTo(Quaternion* out, const Vector3& from, const Vector3& to, int passes);
void bQuatFromToDefault(Quaternion* out, const Vector3& from, const Vector3& to);

// Arithmetic and vectors.
// a first, then b; out may be a or b.
void bQuatMultiply(Quaternion* out, const Quaternion& a, const Quaternion& b);
void bQuatWeightedSum(Quaternion* out, const Quaternion& a, float s, const Quaternion& b, float t);
float bQuatDotAbs(const Quaternion& a, const Quaternion& b);
// a - b and 0 when a.b >= 0; else -(a + b) and 1.
int bQuatDifference(Quaternion* out, const Quaternion& a, const Quaternion& b);
// A zero quaternion becomes the identity.
void bQuatNormalise(Quaternion* out, const Quaternion& q);
void bQuatNormaliseExact(Quaternion* out, const Quaternion& q);
// No test: a zero quaternion gives non-finite values.
void bQuatNormaliseUnchecked(Quaternion* out, const Quaternion& q);
// The rotation angle in (-pi, pi].
float bQuatAngle(const Quaternion& q);
// q turned into the rotation about the same axis by factor times its angle.
void bQuatScaleAngle(Quaternion* q, float factor);
// q = q then (r scaled by factor).
void bQuatApplyRotation(Quaternion* q, const Quaternion& r, float factor);
// out.xyz = v rotated by q, out.w = 1.
void bQuatRotateVector(Vector3* out, const Quaternion& q, const Vector3& v);
void bQuatRotateVectorInPlace(const Quaternion& q, Vector3* v);
// v rotated in place by the conjugate of q.
void bVectorNegateXYZApply(const Quaternion& q, Vector3* v);
// One integration step of an angular velocity (x, y, z).
void bQuatIntegrate(Quaternion* out, const Quaternion& q, const Vector3& angularVelocity, float dt);
// The angular velocity (in x, y, z) that bQuatIntegrate needs to take q1 to q2 in dt.
void bQuatIntegrateInverse(Quaternion* out, const Quaternion& q1, const Quaternion& q2, float dt);

// Interpolation (out may be a or b).
void bQuatSlerp(Quaternion* out, const Quaternion& a, const Quaternion& b, float t);
void bQuatSlerpLong(Quaternion* out, const Quaternion& a, const Quaternion& b, float t);
// The variant of bQuatSlerp meant to turn nearly opposite ends through the quaternion
// perpendicular to a; after its sign test no ends are opposite, so it answers bQuatSlerp's.
void bQuatSlerpPerpendicular(Quaternion* out, const Quaternion& a, const Quaternion& b, float t);
void bQuatSlerpFast(Quaternion* out, const Quaternion& a, const Quaternion& b, float t);
void bQuatNlerp(Quaternion* out, const Quaternion& a, const Quaternion& b, float t);
