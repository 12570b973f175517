#include "maths/segment.h"

#include "maths/vector.h"

#include <cmath>

namespace {

void SetXyz(Vector3* out, const Vector3& a, const Vector3& d, float t)
{
    out->x = a.x + d.x * t;
    out->y = a.y + d.y * t;
    out->z = a.z + d.z * t;
}

// Shared by the segment and line distances; `clamp` stops at the segment's ends.
float PointToLine(const Vector3& a, const Vector3& b, const Vector3& point, Vector3* out, bool clamp)
{
    const Vector3 d = bVectorSub(b, a, 0.0f);
    const float l = bVectorLength(d);
    if (l < kZeroLengthThreshold) {
        if (out)
            *out = a;
        return bVectorLength(bVectorSub(point, a, 0.0f));
    }
    Vector3 u;
    bVectorDivide(&u, d, l);
    const Vector3 v = bVectorSub(point, a, 0.0f);
    const float s = bVector3Dot(u, v);
    if (clamp && s <= 0.0f) {
        if (out)
            *out = a;
        return bVectorLength(v);
    }
    if (clamp && s >= l) {
        if (out)
            *out = b;
        return bVectorLength(bVectorSub(point, b, 0.0f));
    }
    if (out)
        SetXyz(out, a, u, s);
    const float vv = bVector3Dot(v, v);
    const float ss = s * s;
    return vv <= ss ? 0.0f : std::sqrt(vv - ss);
}

} // namespace

void bClosestPointOnSegment(const Vector3& a, const Vector3& b, Vector3* point)
{
    const Vector3 d = bVectorSub(b, a, 0.0f);
    const float s = bVector3Dot(d, bVectorSub(*point, a, 0.0f));
    const float dd = bVector3Dot(d, d);
    if (s < 0.0f) {
        *point = a;
    } else if (s > dd) {
        *point = b;
    } else if (dd == 0.0f) {
        // A zero-length segment is the point a; dividing by its length would give NaNs.
        *point = a;
    } else {
        const Vector3 start = a;
        SetXyz(point, start, d, s / dd);
    }
}

void bLineClosestPoint(const Vector3& start, const Vector3& direction, const Vector3& point, Vector3* out)
{
    const float dd = bVector3Dot(direction, direction);
    const float t = dd == 0.0f ? 0.0f : bVector3Dot(direction, bVectorSub(point, start, 0.0f)) / dd;
    SetXyz(out, start, direction, t);
}

float bSegmentClosestPoint(const Vector3* segment, const Vector3& point, Vector3* out)
{
    bLineClosestPoint(segment[0], bVectorSub(segment[1], segment[0], 0.0f), point, out);
    return bVectorDistance(point, *out);
}

float bVectorProjectClamped(const Vector3& direction, const Vector3& v, Vector3* out)
{
    const float s = bVector3Dot(direction, v);
    const float dd = bVector3Dot(direction, direction);
    // A zero direction answers like a projection behind the origin instead of 0/0.
    if (s < 0.0f || dd == 0.0f) {
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    if (s > dd) {
        *out = direction;
        return 1.0f;
    }
    const float t = s / dd;
    out->x = direction.x * t;
    out->y = direction.y * t;
    out->z = direction.z * t;
    return t;
}

float bVector2ProjectClamped(const Vector3& direction, const Vector3& v, Vector3* out)
{
    const float s = direction.x * v.x + direction.y * v.y;
    const float dd = direction.x * direction.x + direction.y * direction.y;
    if (s < 0.0f || dd == 0.0f) {
        out->x = 0.0f;
        out->y = 0.0f;
        return 0.0f;
    }
    if (s > dd) {
        out->x = direction.x;
        out->y = direction.y;
        return 1.0f;
    }
    const float t = s / dd;
    out->x = direction.x * t;
    out->y = direction.y * t;
    return t;
}

int bSegment2DIntersect(const float s1[4], const float s2[4])
{
    const float d1x = s1[2] - s1[0], d1y = s1[3] - s1[1];
    const float d2x = s2[2] - s2[0], d2y = s2[3] - s2[1];
    const float ex = s2[0] - s1[0], ey = s2[1] - s1[1];
    const float f = d2y * d1x - d2x * d1y;
    if (f == 0.0f)
        return 0;
    // ps/f^2 and pt/f^2 are the parameters along s1 and s2, compared without dividing.
    const float ps = f * (d2y * ex - d2x * ey);
    const float pt = f * (d1y * ex - d1x * ey);
    const float ff = f * f;
    return ps >= 0.0f && ps <= ff && pt >= 0.0f && pt <= ff ? 1 : 0;
}

int bSegmentSegmentClosest(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                           float* distance, float* s, float* t)
{
    const Vector3 d1 = bVectorSub(p1, p0, 0.0f);
    const Vector3 d2 = bVectorSub(q1, q0, 0.0f);
    Vector3 n;
    bVectorCross(&n, d1, d2);
    const float g = bVector3Dot(n, n);
    if (g < kZeroLengthThreshold) {
        if (distance)
            *distance = bPointLineDistance(p0, p1, q0, nullptr);
        return 0;
    }
    if (s || t) {
        Vector3 k;
        bVectorCross(&k, n, bVectorSub(q0, p0, 0.0f));
        if (s)
            *s = bVector3Dot(d2, k) / g;
        if (t)
            *t = bVector3Dot(d1, k) / g;
    }
    if (distance)
        *distance = std::fabs(bVector3Dot(bVectorSub(p0, q0, 0.0f), n)) / std::sqrt(g);
    return 1;
}

float bPointSegmentDistance(const Vector3& a, const Vector3& b, const Vector3& point, Vector3* out)
{
    return PointToLine(a, b, point, out, true);
}

float bPointLineDistance(const Vector3& a, const Vector3& b, const Vector3& point, Vector3* out)
{
    return PointToLine(a, b, point, out, false);
}

float bPointPlaneDistance(const Vector3& normal, const Vector3& pointOnPlane, const Vector3& point, Vector3* out)
{
    const float d = bVector3Dot(normal, bVectorSub(point, pointOnPlane, 0.0f));
    if (out) {
        const Vector3 p = point;
        SetXyz(out, p, normal, -d);
    }
    return d;
}

float bPlaneFromPoints(Vector4* out, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 u = bVectorSub(b, a, 0.0f);
    const Vector3 v = bVectorSub(c, a, 0.0f);
    const float uv = bVector3Dot(u, v);
    const float lengths = bVector3Dot(u, u) * bVector3Dot(v, v);
    const float cosineSquared = lengths == 0.0f ? 1.0f : uv * uv / lengths;

    Vector3 n;
    bVectorCross(&n, u, v);
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        // Collinear points: any plane through the line will do.
        const Vector3 axis = u.y == 0.0f ? Vector3{0.0f, 1.0f, 0.0f, 0.0f} : Vector3{1.0f, 0.0f, 0.0f, 0.0f};
        bVectorCross(&n, u, axis);
    }
    if (bVectorNormalise(&n, n) == 0.0f)
        n = {0.0f, 1.0f, 0.0f, 0.0f};
    *out = {n.x, n.y, n.z, bVector3Dot(a, n)};
    return cosineSquared;
}
