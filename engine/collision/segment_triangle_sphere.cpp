// The segment against a triangle and a sphere: the two tests every swept test rests on.

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"

#include <cmath>

using namespace coll_ps;

namespace {

// Places a candidate in a list kept in fraction order (equal fractions keep the earlier
// candidate first); a full list drops its last. Returns the new count.
int32_t InsertByFraction(CollContact* contacts, int32_t count, int32_t maximum, const CollContact& candidate,
                         uint32_t flags)
{
    for (int32_t i = 0; i < maximum; ++i) {
        if (i == count) {
            CopyWanted(&contacts[i], candidate, flags, candidate.contactFlags);
            return count + 1;
        }
        if (candidate.fraction < contacts[i].fraction) {
            const int32_t last = (count < maximum - 1 ? count : maximum - 1) - 1;
            for (int32_t k = last; k >= i; --k)
                contacts[k + 1] = contacts[k];
            CopyWanted(&contacts[i], candidate, flags, candidate.contactFlags);
            return count == maximum ? count : count + 1;
        }
    }
    return count;
}

} // namespace

int32_t collTestSegmentTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    const Vector3& p0 = s.start;
    const Vector3& p1 = s.end;
    const Vector3& n = t.normal;
    const Vector3& a0 = t.vertex[0];
    contacts[0].contactFlags = 0;
    const float d0 = bVector3Dot(n, bVectorSub(p0, a0, 1.0f));
    const float d1 = bVector3Dot(n, bVectorSub(p1, a0, 1.0f));
    const bool pierces = (d0 == 0.0f) != (d1 == 0.0f) || d0 * d1 < 0.0f;
    if (pierces) {
        const float w0 = std::fabs(d1), w1 = std::fabs(d0);
        const float sum = w0 + w1;
        const Vector3 x = {(p0.x * w0 + p1.x * w1) / sum, (p0.y * w0 + p1.y * w1) / sum,
                           (p0.z * w0 + p1.z * w1) / sum, 1.0f};
        const int inside = InsideTriangle(t, x);
        if (inside < 0)
            return 0;  // a sliver in this projection: no sweep either
        if (inside > 0) {
            CollContact& c = contacts[0];
            if (flags & kCollPairPoint)
                SetXYZ(&c.point, x);
            if (flags & kCollPairFraction)
                c.fraction = 0.0f;
            if (flags & kCollCrossingMode) {
                const bool nearerIsP1 = std::fabs(d1) < std::fabs(d0);
                if (flags & kCollPairDepth)
                    c.depth = nearerIsP1 ? std::fabs(d1) : std::fabs(d0);
                if (flags & kCollPairNormal) {
                    const bool away = nearerIsP1 ? d0 < 0.0f : d0 >= 0.0f;
                    c.normal = away ? Vector3{-n.x, -n.y, -n.z, n.w} : n;
                }
                return 1;
            }
            if (!(flags & (kCollPairNormal | kCollPairDepth)))
                return 1;
            // Out through the face or past the nearest edge, whichever is the shorter way.
            const CollSegment edges[3] = {{t.vertex[0], t.vertex[1]}, {t.vertex[2], t.vertex[1]},
                                          {t.vertex[2], t.vertex[0]}};
            int nearest = 0;
            float e = collLineLineDistance(s, edges[0]);
            for (int k = 1; k < 3; ++k) {
                const float distance = collLineLineDistance(s, edges[k]);
                if (distance < e) {
                    e = distance;
                    nearest = k;
                }
            }
            const bool nearerIsP1 = std::fabs(d0) > std::fabs(d1);
            const float nearD = nearerIsP1 ? d1 : d0;
            const float f = std::fabs(nearD);
            if (f <= e) {
                if (flags & kCollPairDepth)
                    c.depth = f;
                if (flags & kCollPairNormal)
                    c.normal = nearD > 0.0f ? Vector3{-n.x, -n.y, -n.z, n.w} : n;
                return 1;
            }
            const CollSegment& edge = edges[nearest];
            const Vector3 m =
                Normalised(bVectorCrossed(bVectorSub(p1, p0, 1.0f), bVectorSub(edge.end, edge.start, 1.0f)), flags);
            if (flags & kCollPairDepth)
                c.depth = e;
            if (flags & kCollPairNormal)
                c.normal = bVector3Dot(bVectorSub(edge.end, p1, 1.0f), m) >= 0.0f ? m : bVectorNegated(m);
            return 1;
        }
    }
    if (!displacement)
        return 0;

    // Swept: both ends as moving points, then the three edges, kept in fraction order.
    const uint32_t timed = flags | kCollPairFraction;
    int32_t count = collTestPointTriangle(&p0, &t, displacement, timed, contacts, 1, nullptr) > 0 ? 1 : 0;
    CollContact local{};
    if (collTestPointTriangle(&p1, &t, displacement, timed, &local, 1, nullptr) > 0)
        count = InsertByFraction(contacts, count, maximum, local, timed);
    const CollSegment edges[3] = {{t.vertex[2], t.vertex[0]}, {t.vertex[0], t.vertex[1]}, {t.vertex[1], t.vertex[2]}};
    for (const CollSegment& edge : edges) {
        local = {};
        if (collTestSegmentSegment(&s, &edge, displacement, timed, &local, 1, nullptr) > 0)
            count = InsertByFraction(contacts, count, maximum, local, timed);
    }
    return count;
}

int32_t collTestSegmentSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& sphere = *static_cast<const CollSphere*>(shapeB);
    const Vector3& p0 = s.start;
    const Vector3& p1 = s.end;
    const Vector3& c = sphere.centre;
    const float r = sphere.radius;
    if (r < kCollDegenerateExtent)
        return collTestSegmentPoint(shapeA, &c, displacement, flags, contacts, maximum, nodeCache);
    // A segment of no length has no direction to divide by: it is its point.
    if (Degenerate(p0, p1))
        return collTestPointSphere(&p0, shapeB, displacement, flags, contacts, maximum, nodeCache);
    contacts[0].contactFlags = 0;
    const Vector3 u = bVectorSub(p1, p0, 1.0f);
    const float length = std::sqrt(bVector3Dot(u, u));
    const Vector3 unit = bVectorScaled(u, 1.0f / length, 1.0f);
    const Vector3 w = bVectorSub(c, p0, 1.0f);
    const float proj = bVector3Dot(unit, w);

    if (!(flags & kCollCrossingMode)) {
        // Closest approach of the segment to the centre.
        const Vector3 m = bVectorCrossed(u, w);
        Vector3 n = kCollDefaultNormal;
        float h = 0.0f;
        if (!IsZero(m)) {
            bVectorNormalise(&n, bVectorCrossed(m, u));
            h = bVector3Dot(n, w);
        }
        if (h <= r && proj >= -r && proj <= length + r) {
            Vector3 normal, point;
            float depth;
            bool touching = true;
            if (proj >= 0.0f && proj <= length) {
                normal = bVectorNegated(n);
                point = bVectorSub(c, bVectorScaled(n, h, 1.0f), 1.0f);
                point.w = 1.0f;
                depth = r - std::fabs(h);
            } else {
                const Vector3& end = proj > length ? p1 : p0;
                const Vector3 e = bVectorSub(c, end, 1.0f);
                const float distance = std::sqrt(bVector3Dot(e, e));
                touching = distance <= r;
                normal = bVectorScaled(e, -1.0f / distance, 1.0f);
                point = end;
                depth = r - distance;
            }
            if (touching) {
                CollContact& out = contacts[0];
                if (flags & kCollPairNormal)
                    out.normal = normal;
                if (flags & kCollPairPoint)
                    out.point = point;
                if (flags & kCollPairDepth)
                    out.depth = depth;
                if (flags & kCollPairFraction)
                    out.fraction = 0.0f;
                return 1;
            }
        }
    } else {
        // Where the segment crosses the sphere's surface.
        Vector3 m = bVectorCrossed(unit, w);
        Vector3 n;
        float h;
        if (IsZero(m)) {
            h = 0.0f;
            m = bVectorCrossed(unit, {0.0f, 0.0f, 1.0f, 1.0f});
            bVectorNormalise(&m, m);
            n = bVectorCrossed(m, unit);
        } else {
            bVectorNormalise(&m, m);
            n = bVectorCrossed(m, unit);
            h = bVector3Dot(w, n);
        }
        const float dist0 = bVector3Dot(w, w);
        const Vector3 toP1 = bVectorSub(c, p1, 1.0f);
        const float dist1 = bVector3Dot(toP1, toP1);
        const float rr = r * r;
        const float startSide = bVector3Dot(w, u), endSide = bVector3Dot(toP1, u);
        bool reaches = std::fabs(h) <= r &&
                       ((startSide >= 0.0f && endSide <= 0.0f) || (endSide > 0.0f && dist1 <= rr) ||
                        (startSide < 0.0f && dist0 <= rr));
        if (dist0 < rr && dist1 < rr)
            reaches = false;
        float g;
        if (dist1 <= dist0)
            g = endSide >= 0.0f ? std::sqrt(dist1) : std::fabs(h);
        else
            g = startSide <= 0.0f ? std::sqrt(dist0) : std::fabs(h);
        const float depth = std::fabs(g - r);
        if (reaches) {
            const Vector3 foot = bVectorSub(c, bVectorScaled(n, h, 1.0f), 1.0f);
            const float half = std::sqrt(std::fmax(0.0f, rr - h * h));
            Vector3 x[2] = {bVectorAdd(foot, bVectorScaled(unit, half, 1.0f), 1.0f),
                            bVectorSub(foot, bVectorScaled(unit, half, 1.0f), 1.0f)};
            const int points = SameXYZ(x[0], x[1]) ? 1 : 2;
            const AABox box = SegmentBox(p0, p1);
            int32_t count = 0;
            for (int i = 0; i < points; ++i) {
                const Vector3& at = x[i];
                if (at.x < box.min.x - kCollPlaneTolerance || at.x > box.max.x + kCollPlaneTolerance ||
                    at.y < box.min.y - kCollPlaneTolerance || at.y > box.max.y + kCollPlaneTolerance ||
                    at.z < box.min.z - kCollPlaneTolerance || at.z > box.max.z + kCollPlaneTolerance)
                    continue;
                CollContact& out = contacts[count];
                if (count > 0)
                    out.contactFlags = 0;
                if (flags & kCollPairPoint)
                    SetXYZ(&out.point, at);
                if (flags & kCollPairFraction)
                    out.fraction = 0.0f;
                if (flags & kCollPairNormal) {
                    const Vector3 outward = bVectorSub(at, c, 1.0f);
                    out.normal = (flags & kCollPairRawNormal) ? outward : bVectorScaled(outward, 1.0f / r, 1.0f);
                }
                if (flags & kCollPairDepth)
                    out.depth = depth;
                if (++count == maximum)
                    break;
            }
            return count;
        }
        if (dist0 < rr) {
            // Wholly inside: one contact at the middle.
            const Vector3 mid = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f, 1.0f};
            CollContact& out = contacts[0];
            if (flags & kCollPairNormal)
                out.normal = SameXYZ(mid, c) ? kCollDefaultNormal : Normalised(bVectorSub(mid, c, 1.0f), flags);
            if (flags & kCollPairPoint)
                out.point = mid;
            if (flags & kCollPairFraction)
                out.fraction = 0.0f;
            if (flags & kCollPairDepth)
                out.depth = depth;
            return 1;
        }
    }
    if (!displacement)
        return 0;

    // Swept: the two ends as moving points and the side, the segment's cylinder reaching the
    // centre.
    CollContact local[3] = {};
    int32_t count = 0;
    count += collTestPointSphere(&p0, &sphere, displacement, flags, &local[count], 1, nullptr);
    count += collTestPointSphere(&p1, &sphere, displacement, flags, &local[count], 1, nullptr);
    CollCylinderFrame side;
    collCapsuleFromSegment(&side, s, r);
    CollContact& sideContact = local[count];
    if (collTestCylinderFramePoint(&side, &c, displacement, flags | kCollWallOnly | kCollPairFraction |
                                                                kCollPairNormal,
                                   &sideContact, 1, nullptr) > 0) {
        if (flags & kCollPairPoint) {
            // From the centre onto the surface, on the segment's side.
            const Vector3 v = Along(bVectorSub(p0, sideContact.point, 1.0f), *displacement, sideContact.fraction);
            const float sign = bVector3Dot(v, sideContact.normal) <= 0.0f ? -r : r;
            SetXYZ(&sideContact.point, Along(sideContact.point, sideContact.normal, sign));
        }
        ++count;
    }
    if (count > 1 && (flags & kCollPairFraction))
        for (int32_t i = 0; i < maximum && i < count; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                if (local[j].fraction < local[i].fraction)
                    std::swap(local[i], local[j]);
    const int32_t out = count < maximum ? count : maximum;
    for (int32_t i = 0; i < out; ++i)
        CopyWanted(&contacts[i], local[i], flags, i == 0 ? local[i].contactFlags : 0u);
    return out;
}
