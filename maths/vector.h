#pragma once
// Free functions on two-, three- and four-float vectors. Two-dimensional operations use
// x and y of a Vector3; three-dimensional ones read and write x, y, z and leave the fourth
// float as it was unless said otherwise. Outputs may be the same record as an input.

#include "maths/maths_types.h"
#include "maths/scalar.h"

#include <cmath>

// Two-dimensional.
float bVector2Length(const Vector3& v);
float bVector2LengthFast(const Vector3& v);
// Below the zero threshold out receives v's x, y unchanged. Returns the length.
float bVector2Normalise(Vector3* out, const Vector3& v);
// Turns (x, y) by the angle whose sine and cosine are given: (c x + s y, c y - s x).
void bVector2Rotate(Vector3* out, const Vector3& in, float sine, float cosine);

// Three-dimensional.
// Inline, as the contact and impulse loops make them for every record.
inline float bVector3Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3* bVectorCross(Vector3* out, const Vector3& a, const Vector3& b)
{
    const float x = a.y * b.z - a.z * b.y;
    const float y = a.z * b.x - a.x * b.z;
    const float z = a.x * b.y - a.y * b.x;
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

// Value forms for expressions. The sum, difference, scaling and negation keep the first
// operand's w; the cross product's w is 1. Each computes x, y and z in that order and the
// dot-product forms sum x, y and z from the left, so that a caller's results keep their bits.
inline Vector3 bVectorAdd(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}

inline Vector3 bVectorSub(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w};
}

inline Vector3 bVectorScaled(const Vector3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s, v.w};
}

inline Vector3 bVectorNegated(const Vector3& v)
{
    return {-v.x, -v.y, -v.z, v.w};
}

// The same with the result's w given: 1 for a point, 0 for a direction.
inline Vector3 bVectorAdd(const Vector3& a, const Vector3& b, float w)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, w};
}

inline Vector3 bVectorSub(const Vector3& a, const Vector3& b, float w)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, w};
}

inline Vector3 bVectorScaled(const Vector3& v, float s, float w)
{
    return {v.x * s, v.y * s, v.z * s, w};
}

inline Vector3 bVectorNegated(const Vector3& v, float w)
{
    return {-v.x, -v.y, -v.z, w};
}

inline Vector3 bVectorCrossed(const Vector3& a, const Vector3& b)
{
    Vector3 out = {0.0f, 0.0f, 0.0f, 1.0f};
    bVectorCross(&out, a, b);
    return out;
}

inline float bVectorLengthSquared(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

inline float bVectorLength(const Vector3& v)
{
    return std::sqrt(bVectorLengthSquared(v));
}

inline float bVectorDistanceSquared(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The signed distance of p from the plane (n, d) of the points q with n . q = d: positive on
// the side n points to.
inline float bPlaneDistance(const Vector4& plane, const Vector3& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w;
}

// Below the zero threshold out = (0, 0, 0) and 0 is returned; else the length.
float bVectorNormalise(Vector3* out, const Vector3& v);
// The value form: v's w is kept, and below the zero threshold x, y and z are 0.
inline Vector3 bVectorNormalised(const Vector3& v)
{
    Vector3 out = v;
    bVectorNormalise(&out, v);
    return out;
}
float bVectorNormaliseFast(Vector3* out, const Vector3& v);
// Scales v to `length`; below the zero threshold out = v and 0 is returned.
float bVectorNormaliseCopy(Vector3* out, const Vector3& v, float length);
float bVectorNormaliseInPlace(Vector3* v, float length);
float bVectorDistance(const Vector3& a, const Vector3& b);
float bVectorDistanceFast(const Vector3& a, const Vector3& b);
float bVectorLengthXZ(const Vector3& v);
float bVectorDistanceSquaredXZ(const Vector3& a, const Vector3& b);
void bVectorLerp(Vector3* out, const Vector3& a, const Vector3& b, float t);
Vector3* bVectorDivide(Vector3* out, const Vector3& v, float s);
Vector3* bVectorDivideInPlace(Vector3* v, float s);
Vector3* bVectorHalve(Vector3* v);
void bVectorWeightedSum(Vector3* out, const Vector3& a, float s, const Vector3& b, float t);
Vector3* bVectorWeightedSumInPlace(Vector3* v, float s, const Vector3& w, float t);
// n is expected to be unit length.
void bVectorReflect(Vector3* out, const Vector3& v, const Vector3& n);
// Per component; on a tie (or an unordered pair) a's component is kept.
void bVectorMin(Vector3* out, const Vector3& a, const Vector3& b);
void bVectorMax(Vector3* out, const Vector3& a, const Vector3& b);
void bVectorMinInPlace(Vector3* a, const Vector3& b);
void bVectorMaxInPlace(Vector3* a, const Vector3& b);
// Moves v at most `step` toward target; on arrival v takes all four floats of target and
// 1 is returned.
int bVectorMoveTowards(Vector3* v, const Vector3& target, float step);
// target when it lies within step of current, else current moved by step toward it.
float bFloatMoveTowards(float current, float target, float step);
int bVectorMoveTowardsLerp(Vector3* v, const Vector3& target, float t, float step);
// v turned as bMatrixRotationY(angle) turns it.
Vector3* bVectorRotateY(Vector3* out, const Vector3& v, float angle);
void bVectorRotateZInPlace(Vector3* v, float angle);
// v turned about X by a, then about Y by b (as bMatrixFromPitchYaw(a, b)).
void bVectorFromAngles(Vector3* out, const Vector3& v, float a, float b);
// pivot + (point - pivot) turned by m's 3x3 part.
void bVectorRotateAbout(Vector3* out, const Vector3& point, const Vector3& pivot, const Matrix44& m);
// Unit vector perpendicular to v in the plane of v and the up axis; (1, 0, 0, 1) for a
// vertical v.
void bVectorPerpendicularUp(Vector3* out, const Vector3& v);
float bVectorAngleBetween(const Vector3& a, const Vector3& b);

// Four-component.
Vector4* bVector4Set(Vector4* out, float x, float y, float z, float w);
void bVector4Copy(Vector4* out, const Vector4& v);
void bVector4Add(Vector4* out, const Vector4& a, const Vector4& b);
void bVector4Sub(Vector4* out, const Vector4& a, const Vector4& b);
Vector4* bVector4AddInPlace(Vector4* a, const Vector4& b);
void bVector4Scale(Vector4* out, const Vector4& v, float s);
Vector4* bVector4Lerp(Vector4* out, const Vector4& a, const Vector4& b, float t);
// Below the zero threshold out = (0, 0, 0, 1) and 0 is returned.
float bVector4Normalise(Vector4* out, const Vector4& v);
// All four components divided by the divisor, in place.
void bVector4Divide(Vector4* v, float divisor);
int bVectorEqual(const Vector4& a, const Vector4& b);
int bVectorsWithinTolerance(const Vector4& a, const Vector4& b, float tolerance);
// 1 when each of x, y and z differ by at most the tolerance (w is not compared).
int bVector3WithinTolerance(const Vector4& a, const Vector4& b, float tolerance);

// Catmull-Rom interpolation between p1 (t = 0) and p2 (t = 1).
void bCatmullRomVector(Vector3* out, float t, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                       const Vector3& p3);
void bCatmullRomVector4(Vector4* out, float t, const Vector4& p0, const Vector4& p1, const Vector4& p2,
                        const Vector4& p3);
