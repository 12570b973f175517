#include "maths/vector.h"

#include "maths/fast_maths.h"
#include "maths/matrix.h"

#include <cmath>

namespace {

void Scale3(Vector3* out, const Vector3& v, float s)
{
    out->x = v.x * s;
    out->y = v.y * s;
    out->z = v.z * s;
}

// Returns l; writes v/l, or zero below the threshold.
float NormaliseBy(Vector3* out, const Vector3& v, float l)
{
    if (l < kZeroLengthThreshold) {
        out->x = 0.0f;
        out->y = 0.0f;
        out->z = 0.0f;
        return 0.0f;
    }
    Scale3(out, v, 1.0f / l);
    return l;
}

} // namespace

float bVector2Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float bVector2LengthFast(const Vector3& v)
{
    return bFastSqrt(v.x * v.x + v.y * v.y);
}

float bVector2Normalise(Vector3* out, const Vector3& v)
{
    const float l = bVector2Length(v);
    if (l < kZeroLengthThreshold) {
        out->x = v.x;
        out->y = v.y;
        return l;
    }
    const float inverse = 1.0f / l;
    out->x = v.x * inverse;
    out->y = v.y * inverse;
    return l;
}

void bVector2Rotate(Vector3* out, const Vector3& in, float sine, float cosine)
{
    const float x = cosine * in.x + sine * in.y;
    const float y = cosine * in.y - sine * in.x;
    out->x = x;
    out->y = y;
}

float bVectorNormalise(Vector3* out, const Vector3& v)
{
    return NormaliseBy(out, v, std::sqrt(bVectorLengthSquared(v)));
}

float bVectorNormaliseFast(Vector3* out, const Vector3& v)
{
    return NormaliseBy(out, v, bFastSqrt(bVectorLengthSquared(v)));
}

float bVectorNormaliseCopy(Vector3* out, const Vector3& v, float length)
{
    const float l = std::sqrt(bVectorLengthSquared(v));
    if (l < kZeroLengthThreshold) {
        out->x = v.x;
        out->y = v.y;
        out->z = v.z;
        return 0.0f;
    }
    Scale3(out, v, length / l);
    return l;
}

float bVectorNormaliseInPlace(Vector3* v, float length)
{
    const float l = std::sqrt(bVectorLengthSquared(*v));
    if (l < kZeroLengthThreshold)
        return 0.0f;
    Scale3(v, *v, length / l);
    return l;
}

float bVectorDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
    return std::sqrt(bVectorLengthSquared(d));
}

float bVectorDistanceFast(const Vector3& a, const Vector3& b)
{
    const Vector3 d = {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
    return bFastSqrt(bVectorLengthSquared(d));
}

float bVectorLengthXZ(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

float bVectorDistanceSquaredXZ(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

void bVectorLerp(Vector3* out, const Vector3& a, const Vector3& b, float t)
{
    out->x = a.x + (b.x - a.x) * t;
    out->y = a.y + (b.y - a.y) * t;
    out->z = a.z + (b.z - a.z) * t;
}

Vector3* bVectorDivide(Vector3* out, const Vector3& v, float s)
{
    Scale3(out, v, 1.0f / s);
    return out;
}

Vector3* bVectorDivideInPlace(Vector3* v, float s)
{
    Scale3(v, *v, 1.0f / s);
    return v;
}

Vector3* bVectorHalve(Vector3* v)
{
    Scale3(v, *v, 0.5f);
    return v;
}

void bVectorWeightedSum(Vector3* out, const Vector3& a, float s, const Vector3& b, float t)
{
    out->x = a.x * s + b.x * t;
    out->y = a.y * s + b.y * t;
    out->z = a.z * s + b.z * t;
}

Vector3* bVectorWeightedSumInPlace(Vector3* v, float s, const Vector3& w, float t)
{
    bVectorWeightedSum(v, *v, s, w, t);
    return v;
}

void bVectorReflect(Vector3* out, const Vector3& v, const Vector3& n)
{
    const float twice = 2.0f * bVector3Dot(v, n);
    out->x = v.x - twice * n.x;
    out->y = v.y - twice * n.y;
    out->z = v.z - twice * n.z;
}

void bVectorMin(Vector3* out, const Vector3& a, const Vector3& b)
{
    out->x = b.x < a.x ? b.x : a.x;
    out->y = b.y < a.y ? b.y : a.y;
    out->z = b.z < a.z ? b.z : a.z;
}

void bVectorMax(Vector3* out, const Vector3& a, const Vector3& b)
{
    out->x = a.x < b.x ? b.x : a.x;
    out->y = a.y < b.y ? b.y : a.y;
    out->z = a.z < b.z ? b.z : a.z;
}

void bVectorMinInPlace(Vector3* a, const Vector3& b)
{
    bVectorMin(a, *a, b);
}

void bVectorMaxInPlace(Vector3* a, const Vector3& b)
{
    bVectorMax(a, *a, b);
}

int bVectorMoveTowards(Vector3* v, const Vector3& target, float step)
{
    const Vector3 d = {target.x - v->x, target.y - v->y, target.z - v->z, 0.0f};
    const float squared = bVectorLengthSquared(d);
    if (squared <= step * step) {
        *v = target;
        return 1;
    }
    const float s = step / std::sqrt(squared);
    v->x += d.x * s;
    v->y += d.y * s;
    v->z += d.z * s;
    return 0;
}

float bFloatMoveTowards(float current, float target, float step)
{
    if (current > target + step)
        return current - step;
    if (current < target - step)
        return current + step;
    return target;
}

int bVectorMoveTowardsLerp(Vector3* v, const Vector3& target, float t, float step)
{
    Vector3 partWay = target;
    bVectorLerp(&partWay, *v, target, t);
    return bVectorMoveTowards(v, partWay, step);
}

Vector3* bVectorRotateY(Vector3* out, const Vector3& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float x = v.x * c + v.z * s;
    const float z = v.z * c - v.x * s;
    out->x = x;
    out->y = v.y;
    out->z = z;
    return out;
}

void bVectorRotateZInPlace(Vector3* v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float x = v->x * c + v->y * s;
    const float y = v->y * c - v->x * s;
    v->x = x;
    v->y = y;
}

void bVectorFromAngles(Vector3* out, const Vector3& v, float a, float b)
{
    const float ca = std::cos(a);
    const float sa = std::sin(a);
    const float cb = std::cos(b);
    const float sb = std::sin(b);
    const float y1 = v.y * ca - v.z * sa;
    const float z1 = v.z * ca + v.y * sa;
    const float x = v.x * cb + z1 * sb;
    const float z = z1 * cb - v.x * sb;
    out->x = x;
    out->y = y1;
    out->z = z;
}

void bVectorRotateAbout(Vector3* out, const Vector3& point, const Vector3& pivot, const Matrix44& m)
{
    Vector3 offset = {point.x - pivot.x, point.y - pivot.y, point.z - pivot.z, point.w};
    bMatrixRotateVectorInPlace(m, &offset);
    out->x = pivot.x + offset.x;
    out->y = pivot.y + offset.y;
    out->z = pivot.z + offset.z;
}

void bVectorPerpendicularUp(Vector3* out, const Vector3& v)
{
    if (v.x == 0.0f && v.z == 0.0f) {
        *out = {1.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const Vector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
    Vector3 side;
    bVectorCross(&side, up, v);
    Vector3 perpendicular;
    bVectorCross(&perpendicular, v, side);
    bVectorNormalise(out, perpendicular);
}

float bVectorAngleBetween(const Vector3& a, const Vector3& b)
{
    Vector3 ua;
    Vector3 ub;
    bVectorNormaliseFast(&ua, a);
    bVectorNormaliseFast(&ub, b);
    return bAcosClamped(bVector3Dot(ua, ub));
}

Vector4* bVector4Set(Vector4* out, float x, float y, float z, float w)
{
    *out = {x, y, z, w};
    return out;
}

void bVector4Copy(Vector4* out, const Vector4& v)
{
    *out = v;
}

void bVector4Add(Vector4* out, const Vector4& a, const Vector4& b)
{
    *out = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

void bVector4Sub(Vector4* out, const Vector4& a, const Vector4& b)
{
    *out = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vector4* bVector4AddInPlace(Vector4* a, const Vector4& b)
{
    bVector4Add(a, *a, b);
    return a;
}

void bVector4Scale(Vector4* out, const Vector4& v, float s)
{
    *out = {v.x * s, v.y * s, v.z * s, v.w * s};
}

Vector4* bVector4Lerp(Vector4* out, const Vector4& a, const Vector4& b, float t)
{
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    return out;
}

float bVector4Normalise(Vector4* out, const Vector4& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (l < kZeroLengthThreshold) {
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    bVector4Scale(out, v, 1.0f / l);
    return l;
}

void bVector4Divide(Vector4* v, float divisor)
{
    v->x /= divisor;
    v->y /= divisor;
    v->z /= divisor;
    v->w /= divisor;
}

int bVectorEqual(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w ? 1 : 0;
}

int bVectorsWithinTolerance(const Vector4& a, const Vector4& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
                   std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance
               ? 1
               : 0;
}

int bVector3WithinTolerance(const Vector4& a, const Vector4& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
                   std::fabs(a.z - b.z) <= tolerance
               ? 1
               : 0;
}

void bCatmullRomVector(Vector3* out, float t, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                       const Vector3& p3)
{
    bCatmullRom(&out->x, t, p0.x, p1.x, p2.x, p3.x);
    bCatmullRom(&out->y, t, p0.y, p1.y, p2.y, p3.y);
    bCatmullRom(&out->z, t, p0.z, p1.z, p2.z, p3.z);
}

void bCatmullRomVector4(Vector4* out, float t, const Vector4& p0, const Vector4& p1, const Vector4& p2,
                        const Vector4& p3)
{
    bCatmullRomVector(out, t, p0, p1, p2, p3);
    bCatmullRom(&out->w, t, p0.w, p1.w, p2.w, p3.w);
}
