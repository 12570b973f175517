#include "engine/collision/segment_geometry.h"

#include "maths/quaternion.h"
#include "maths/segment.h"
#include "maths/vector.h"

#include <cmath>

namespace {

// x, y, z of base + t * d into out; its fourth float stays.
void PutAlong(Vector3* out, const Vector3& base, const Vector3& d, float t)
{
    out->x = base.x + t * d.x;
    out->y = base.y + t * d.y;
    out->z = base.z + t * d.z;
}

// The point of the segment from e0 to e1 nearest `target`, measured from e0: the ends whole,
// an inner point in x, y, z.
void NearestFromEnd(Vector3* out, const Vector3& e0, const Vector3& e1, const Vector3& target)
{
    const Vector3 d = bVectorSub(e1, e0, 1.0f);
    const float u = collProjectionParameter(d, bVectorSub(target, e0, 1.0f));
    if (u <= 0.0f)
        *out = e0;
    else if (u >= 1.0f)
        *out = e1;
    else
        PutAlong(out, e0, d, u);
}

} // namespace

float collProjectionParameter(const Vector3& direction, const Vector3& v)
{
    const float dd = bVector3Dot(direction, direction);
    if (dd == 0.0f)
        return 0.0f;
    return bVector3Dot(v, direction) / dd;
}

float collSegmentClosestPoints(Vector3* onA, Vector3* onB, const CollSegment& a, const CollSegment& b,
                               float maximumDistance)
{
    const Vector3& p0 = a.start;
    const Vector3& p1 = a.end;
    const Vector3& q0 = b.start;
    const Vector3& q1 = b.end;
    const Vector3 dA = bVectorSub(p1, p0, 1.0f);
    const Vector3 dB = bVectorSub(q1, q0, 1.0f);
    float s = 0.0f, t = 0.0f;
    if (bSegmentSegmentClosest(p0, p1, q0, q1, nullptr, &s, &t)) {
        const bool insideA = s >= 0.0f && s <= 1.0f;
        const bool insideB = t >= 0.0f && t <= 1.0f;
        // Outside a segment, a1 is the end nearer the lines' closest point, a0 the other.
        const Vector3& a0 = s < 0.0f ? p1 : p0;
        const Vector3& a1 = s < 0.0f ? p0 : p1;
        const Vector3& b0 = t < 0.0f ? q1 : q0;
        const Vector3& b1 = t < 0.0f ? q0 : q1;
        if (insideA && insideB) {
            PutAlong(onA, p0, dA, s);
            PutAlong(onB, q0, dB, t);
        } else if (!insideA && insideB) {
            *onA = a1;
            NearestFromEnd(onB, q0, q1, a1);
        } else if (insideA) {
            *onB = b1;
            NearestFromEnd(onA, p0, p1, b1);
        } else {
            NearestFromEnd(onA, a0, a1, b1);
            NearestFromEnd(onB, b0, b1, a1);
        }
    } else {
        float c = bVector3Dot(dA, dB);
        const Vector3& b0 = c < 0.0f ? q1 : q0;
        const Vector3& b1 = c < 0.0f ? q0 : q1;
        c = std::fabs(c);
        const float length = bVector3Dot(dA, dA);
        const float p = bVector3Dot(dA, bVectorSub(b0, p0, 1.0f));
        if (p < length && p + c > 0.0f) {
            const float lo = p > 0.0f ? p : 0.0f;
            const float hi = p + c < length ? p + c : length;
            const float mid = (lo + hi) * 0.5f;
            PutAlong(onA, p0, dA, mid / length);
            PutAlong(onB, b0, dA, (mid - p) / length);
        } else if (p < length) {
            *onA = p0;
            *onB = b1;
        } else {
            *onA = p1;
            *onB = b0;
        }
    }
    const Vector3 gap = bVectorSub(*onA, *onB, 1.0f);
    const float squared = bVector3Dot(gap, gap);
    if (maximumDistance == 0.0f || squared <= maximumDistance * maximumDistance)
        return std::sqrt(squared);
    return -1.0f;
}

float collLineLineDistance(const CollSegment& a, const CollSegment& b)
{
    Vector3 n;
    bVectorCross(&n, bVectorSub(a.end, a.start, 1.0f), bVectorSub(b.end, b.start, 1.0f));
    bVectorNormalise(&n, n);
    return std::fabs(bVector3Dot(a.start, n) - bVector3Dot(b.start, n));
}

void collCapsuleFromSegment(CollCylinderFrame* out, const CollSegment& segment, float radius)
{
    Quaternion up, along;
    bQuatFromAngles(&up, Vector3{0.0f, 1.0f, 0.0f, 1.0f}, 0.0f);
    Vector3 dir = bVectorSub(segment.end, segment.start, 1.0f);
    const float length = std::sqrt(bVector3Dot(dir, dir));
    bVectorNormalise(&dir, dir);
    bQuatFromAngles(&along, dir, 0.0f);
    const Quaternion upInverse = {-up.x, -up.y, -up.z, up.w};
    bQuatMultiply(&out->orientation, upInverse, along);
    out->position = segment.start;
    out->radius = radius;
    out->height = length;
}

void collBoxClampPoint(const AABox& box, Vector3* point)
{
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    float* p = &point->x;
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < lo[axis])
            p[axis] = lo[axis];
        else if (p[axis] > hi[axis])
            p[axis] = hi[axis];
    }
}

int collBoxPushOut(const AABox& box, Vector3* point, int push)
{
    if (!bAABoxContainsPoint(*point, box)) {
        collBoxClampPoint(box, point);
        return 0;
    }
    if (!push)
        return 1;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    float* p = &point->x;
    float best = 3.4028235e38f;
    int bestAxis = 0;
    float face = hi[0];
    for (int axis = 0; axis < 3; ++axis) {
        if (hi[axis] - p[axis] < best) {
            best = hi[axis] - p[axis];
            bestAxis = axis;
            face = hi[axis];
        }
        if (p[axis] - lo[axis] < best) {
            best = p[axis] - lo[axis];
            bestAxis = axis;
            face = lo[axis];
        }
    }
    p[bestAxis] = face;
    return 1;
}

void collBoxIntervalOnAxis(float* minimum, float* maximum, const AABox& box, const Vector3& axis)
{
    const Vector3 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                       (box.min.z + box.max.z) * 0.5f, 1.0f};
    const float m = bVector3Dot(c, axis);
    const float r = std::fabs(axis.x * (box.max.x - c.x)) + std::fabs(axis.y * (box.max.y - c.y)) +
                    std::fabs(axis.z * (box.max.z - c.z));
    *maximum = m + r;
    *minimum = m - r;
}

void collCentredBoxIntervalOnAxis(float* minimum, float* maximum, const Vector3& axis, const Vector3& halfExtents,
                                  const Vector3& centre)
{
    const float m = bVector3Dot(axis, centre);
    const float r = std::fabs(axis.x * halfExtents.x) + std::fabs(axis.y * halfExtents.y) +
                    std::fabs(axis.z * halfExtents.z);
    *maximum = m + r;
    *minimum = m - r;
}
