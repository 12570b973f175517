// The point and segment bounds, the segment against a point, a segment and a plane, and the
// helpers the point and segment tests share.

#include "engine/collision/contact_ops.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/planar.h"
#include "engine/collision/point_segment_detail.h"

#include <cmath>

using namespace coll_ps;

namespace coll_ps {

void ContactsOutOfFrame(const Frame& frame, const Vector3& pivot, uint32_t flags, CollContact* contacts,
                        int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        CollContact& c = contacts[i];
        if (flags & kCollPairPoint)
            bVectorRotateAbout(&c.point, c.point, pivot, frame.out);
        if (flags & kCollPairNormal)
            bMatrixRotateVectorInPlace(frame.out, &c.normal);
        if (flags & kCollPairFraction)
            c.fraction = 0.0f;
    }
}

void ContactsFromFrameAt(const Frame& frame, const Vector3& origin, uint32_t flags, CollContact* contacts,
                         int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        CollContact& c = contacts[i];
        if (flags & kCollPairPoint) {
            Vector3 p{};
            bMatrixRotateVector(&p, frame.out, c.point);
            c.point = {p.x + origin.x, p.y + origin.y, p.z + origin.z, c.point.w};
        }
        if (flags & kCollPairFraction)
            c.fraction = 0.0f;
        if (flags & kCollPairNormal)
            bMatrixRotateVectorInPlace(frame.out, &c.normal);
    }
}

int InsideTriangle(const CollTriangle& triangle, const Vector3& x)
{
    const int k = collDominantAxis(triangle.normal);
    const int i = k == 0 ? 1 : 0;
    const int j = k == 2 ? 1 : 2;
    const Vector3& a0 = triangle.vertex[0];
    float e1x = Coordinate(triangle.vertex[1], i) - Coordinate(a0, i);
    float e1y = Coordinate(triangle.vertex[1], j) - Coordinate(a0, j);
    float e2x = Coordinate(triangle.vertex[2], i) - Coordinate(a0, i);
    float e2y = Coordinate(triangle.vertex[2], j) - Coordinate(a0, j);
    const float qx = Coordinate(x, i) - Coordinate(a0, i);
    const float qy = Coordinate(x, j) - Coordinate(a0, j);
    if (std::fabs(e2y) <= std::fabs(e1y)) {
        if (std::fabs(e1y) < kCollDegenerateExtent)
            return -1;
        std::swap(e1x, e2x);
        std::swap(e1y, e2y);
    }
    const float s = (qx - qy * e2x / e2y) / (e1x - e2x * e1y / e2y);
    const float t = (qy - e1y * s) / e2y;
    // Comparisons are false for NaN, so a triangle that gives none counts as missed.
    const float lo = -kCollPlaneTolerance, hi = 1.0f + kCollPlaneTolerance;
    return s >= lo && s <= hi && t >= lo && t <= hi && s + t <= hi ? 1 : 0;
}

} // namespace coll_ps

void collPointBounds(const void* data, AABox* box)
{
    const Vector3& p = static_cast<const CollPoint*>(data)->position;
    box->min = p;
    box->max = p;
}

void collPointSweptBounds(const void* data, AABox* box, const Vector3* displacement)
{
    collPointBounds(data, box);
    collBoxSweep(box, displacement);
}

void collSegmentBounds(const void* data, AABox* box)
{
    const auto* s = static_cast<const CollSegment*>(data);
    const AABox b = SegmentBox(s->start, s->end);
    SetXYZ(&box->min, b.min);
    SetXYZ(&box->max, b.max);
}

void collSegmentSweptBounds(const void* data, AABox* box, const Vector3* displacement)
{
    collSegmentBounds(data, box);
    collBoxSweep(box, displacement);
}

int32_t collTestSegmentPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Vector3 record = {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
    const float e = plane.d;
    contacts[0].contactFlags = 0;
    const float d0 = bVector3Dot(record, s.start);
    const float d1 = bVector3Dot(record, s.end);
    int32_t count = 0;
    // Ends on or behind the plane, p0 first, each with its own depth.
    const Vector3* ends[2] = {&s.start, &s.end};
    const float heights[2] = {d0, d1};
    for (int end = 0; end < 2; ++end) {
        if (e < heights[end])
            continue;
        CollContact& c = contacts[count];
        if (count > 0)
            c.contactFlags = 0;
        if (flags & kCollPairPoint)
            c.point = *ends[end];
        if (flags & kCollPairFraction)
            c.fraction = 0.0f;
        if (flags & kCollPairNormal)
            c.normal = record;
        if (flags & kCollPairDepth)
            c.depth = e - heights[end];
        if (++count == maximum)
            return count;
    }
    if (count > 0 || !displacement)
        return count;
    // Both ends in front: the nearer one's arrival, when the step reaches the plane.
    const Vector3& q = d1 > d0 ? s.start : s.end;
    const float g = e - bVector3Dot(record, q);
    const float m = bVector3Dot(record, *displacement);
    if (m > g)
        return 0;
    const float fraction = g / m;
    CollContact& c = contacts[0];
    if (flags & (kCollPairFraction | kCollPairPoint))
        c.fraction = fraction;
    if (flags & kCollPairNormal)
        c.normal = record;
    if (flags & kCollPairPoint)
        SetXYZ(&c.point, Along(q, *displacement, fraction));
    if (flags & kCollPairDepth)
        c.depth = 0.0f;
    return 1;
}

int32_t collTestSegmentPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& point = *static_cast<const CollPoint*>(shapeB);
    const Vector3& p = point.position;
    contacts[0].contactFlags = 0;
    const AABox box = SegmentBox(s.start, s.end);
    CollContact scratch[2];
    if (collTestPointAABox(&point, &box, nullptr, 0, scratch, 2, nullptr)) {
        const Vector3 u = bVectorSub(s.end, s.start, 1.0f);
        const Vector3 d = bVectorSub(p, s.start, 1.0f);
        const float c = bVector3Dot(u, d);
        if (collNearEqualLoose(c * c, bVector3Dot(d, d) * bVector3Dot(u, u))) {
            CollContact& out = contacts[0];
            if (flags & kCollPairPoint)
                out.point = p;
            if (flags & kCollPairFraction)
                out.fraction = 0.0f;
            if (flags & kCollPairNormal)
                out.normal = PerpendicularOf(u, flags);
            if (flags & kCollPairDepth)
                out.depth = 0.0f;
            return 1;
        }
    }
    if (!displacement)
        return 0;
    // The segment's motion is the point's motion the other way.
    const int32_t count = collPairTestSwapped(collTestPointSegment, &s, &point, displacement,
                                              kCollPairFraction | kCollPairPoint | kCollPairNormal, contacts, maximum,
                                              false);
    if (flags & kCollPairDepth)
        for (int32_t i = 0; i < count; ++i)
            contacts[i].depth = 0.0f;
    return count;
}

int32_t collTestSegmentSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto& a = *static_cast<const CollSegment*>(shapeA);
    const auto& b = *static_cast<const CollSegment*>(shapeB);
    if (Degenerate(b.start, b.end))
        return collTestSegmentPoint(&a, &b.start, displacement, flags, contacts, maximum, nodeCache);
    // A segment A with no length has no direction to work with: it is its point.
    if (Degenerate(a.start, a.end))
        return collTestPointSegment(&a.start, &b, displacement, flags, contacts, maximum, nodeCache);
    contacts[0].contactFlags = 0;
    const Vector3& p0 = a.start;
    const Vector3 u = bVectorSub(a.end, a.start, 1.0f);
    const Vector3 v = bVectorSub(b.end, b.start, 1.0f);
    Vector3 n = bVectorCrossed(u, v);
    const float sine = bVector3Dot(n, n) / (bVector3Dot(u, u) * bVector3Dot(v, v));
    if (collNearEqual(sine, 0.0f))
        n = PerpendicularOf(u, 0);
    else
        bVectorNormalise(&n, n);
    const float h = bVector3Dot(n, bVectorSub(b.start, p0, 1.0f));

    if ((flags & kCollKnownCoplanar) || std::fabs(h) <= kCollPlaneTolerance) {
        const int k = collDominantAxis(n);
        const int i = k == 0 ? 1 : 0;
        const int j = k == 2 ? 1 : 2;
        const float planarA[4] = {Coordinate(p0, i), Coordinate(p0, j), Coordinate(a.end, i), Coordinate(a.end, j)};
        const float planarB[4] = {Coordinate(b.start, i), Coordinate(b.start, j), Coordinate(b.end, i),
                                  Coordinate(b.end, j)};
        CollPlanarContact record{};
        if (collSweepSegmentSegment(planarA, planarB, nullptr, 0.0f, nullptr, kCollPlanarPoint, &record, 1) > 0) {
            CollContact c{};
            collPlanarToContacts(&c, &record, 1);
            CollContact& out = contacts[0];
            out.contactFlags = c.contactFlags;
            if (flags & kCollPairPoint) {
                float xyz[3];
                xyz[i] = c.point.x;
                xyz[j] = c.point.y;
                xyz[k] = Coordinate(p0, k) - (Coordinate(n, i) * (xyz[i] - Coordinate(p0, i)) +
                                              Coordinate(n, j) * (xyz[j] - Coordinate(p0, j))) /
                                                 Coordinate(n, k);
                out.point.x = xyz[0];
                out.point.y = xyz[1];
                out.point.z = xyz[2];
            }
            if (flags & kCollPairFraction)
                out.fraction = 0.0f;
            if (flags & kCollPairNormal)
                out.normal = Normalised(n, flags);
            if (flags & kCollPairDepth)
                out.depth = 0.0f;
            return 1;
        }
    }
    if (!displacement || h == 0.0f)
        return 0;
    const float m = bVector3Dot(n, *displacement);
    if (m * h <= 0.0f || std::fabs(m) < std::fabs(h))
        return 0;
    // A reaches B's line's plane at t; there the two are coplanar.
    const float t = h / m;
    const CollSegment moved = {Along(a.start, *displacement, t), Along(a.end, *displacement, t)};
    if (collTestSegmentSegment(&moved, &b, nullptr, flags | kCollKnownCoplanar, contacts, maximum, nullptr) == 0)
        return 0;
    CollContact& c = contacts[0];
    if ((flags & kCollPairNormal) && bVector3Dot(*displacement, c.normal) > 0.0f)
        c.normal = bVectorNegated(c.normal);
    if (flags & kCollPairFraction)
        c.fraction = t;
    return 1;
}
