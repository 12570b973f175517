// The segment against boxes, cylinders, cones and capsules. All are static: a displacement is
// accepted and ignored, every contact has fraction 0. The point tests sweep a moving point by
// running them on its path. A cone is crossed at its base disc and its slanted side.

#include "engine/collision/planar.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"
#include "maths/box.h"

#include <cmath>

using namespace coll_ps;

namespace {

// Where the segment crosses the plane on which a coordinate has value `at`, when its ends lie
// strictly on opposite sides.
bool CrossAt(const Vector3& p0, const Vector3& p1, int axis, float at, Vector3* x)
{
    const float a = at - Coordinate(p0, axis);
    const float b = at - Coordinate(p1, axis);
    if (!(a * b < 0.0f))
        return false;
    const float w0 = std::fabs(b), w1 = std::fabs(a);
    const float sum = w0 + w1;
    *x = {(p0.x * w0 + p1.x * w1) / sum, (p0.y * w0 + p1.y * w1) / sum, (p0.z * w0 + p1.z * w1) / sum, 1.0f};
    return true;
}

// The planar wall contacts of an upright curved shape: the crossings of the segment's plan
// with the circle, at the heights the segment has there, kept between base and top.
int32_t WallCrossings(const Vector3& p0, const Vector3& p1, const Vector3& base, float radius, float height,
                      uint32_t planarFlags, uint32_t flags, CollContact* contacts, int32_t count, int32_t maximum)
{
    const float plan[4] = {p0.x, p0.z, p1.x, p1.z};
    const float circle[3] = {base.x, base.z, radius};
    CollPlanarContact records[2] = {};
    const int32_t found = collSweepQuery(plan, circle, nullptr, 0.0f, nullptr, planarFlags, records, 2);
    for (int32_t r = 0; r < found && count < maximum; ++r) {
        const CollPlanarContact& record = records[r];
        const bool byZ = p0.x == p1.x;
        const float at = byZ ? record.point.y : record.point.x;
        const float e0 = std::fabs((byZ ? p0.z : p0.x) - at), e1 = std::fabs((byZ ? p1.z : p1.x) - at);
        const float y = (p0.y * e1 + p1.y * e0) / (e0 + e1);
        if (!(base.y <= y && y <= base.y + height))
            continue;
        CollContact& c = contacts[count];
        c.contactFlags = count == 0 ? (c.contactFlags | record.status) : record.status;
        if (flags & kCollPairNormal)
            c.normal = {record.normal.x, 0.0f, record.normal.y, 1.0f};
        if (flags & kCollPairPoint)
            c.point = {record.point.x, y, record.point.y, 1.0f};
        if (flags & kCollPairFraction)
            c.fraction = 0.0f;
        if (flags & kCollPairDepth)
            c.depth = record.depth;
        ++count;
    }
    return count;
}

// A wrapper's plain test in the shape's frame: the segment turned into it about the pivot, the
// contacts turned back out.
int32_t InFrame(CollPairTest plainTest, const void* plain, const CollSegment& s, const Vector3& pivot,
                const Quaternion& q, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    const Frame frame(q);
    CollSegment local = s;
    bVectorRotateAbout(&local.start, s.start, pivot, frame.into);
    bVectorRotateAbout(&local.end, s.end, pivot, frame.into);
    const int32_t count = plainTest(&local, plain, nullptr, flags, contacts, maximum, nullptr);
    ContactsOutOfFrame(frame, pivot, flags, contacts, count);
    return count;
}

} // namespace

int32_t collTestSegmentAABox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& box = *static_cast<const AABox*>(shapeB);
    const Vector3& p0 = s.start;
    const Vector3& p1 = s.end;
    if (bAABoxContainsPoint(p0, box) && bAABoxContainsPoint(p1, box)) {
        // Wholly inside: the middle pushed out through the nearest face, whatever the flags.
        const Vector3 mid = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f, 1.0f};
        Vector3 face = mid;
        collBoxPushOut(box, &face, 1);
        const Vector3 out = bVectorSub(face, mid, 1.0f);
        const float depth = std::sqrt(bVector3Dot(out, out));
        CollContact& c = contacts[0];
        SetXYZ(&c.point, mid);
        c.normal = depth == 0.0f ? Vector3{0.0f, 1.0f, 0.0f, 1.0f} : bVectorScaled(out, 1.0f / depth, 1.0f);
        c.fraction = 0.0f;
        c.depth = depth;
        return 1;
    }
    CollContact local[4];
    int32_t count = 0;
    local[0].contactFlags = 0;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    for (int axis = 0; axis < 3 && count < 4; ++axis) {
        for (int high = 0; high < 2 && count < 4; ++high) {
            const float at = high ? hi[axis] : lo[axis];
            Vector3 x;
            if (!CrossAt(p0, p1, axis, at, &x))
                continue;
            const int i = (axis + 1) % 3, j = (axis + 2) % 3;
            if (!(Coordinate(x, i) >= lo[i] && Coordinate(x, i) <= hi[i] && Coordinate(x, j) >= lo[j] &&
                  Coordinate(x, j) <= hi[j]))
                continue;
            CollContact& c = local[count];
            c.contactFlags = 0;
            c.normal = {0.0f, 0.0f, 0.0f, 1.0f};
            (&c.normal.x)[axis] = high ? 1.0f : -1.0f;
            c.point = x;
            c.fraction = 0.0f;
            // How far the end on the box's side of the face lies beyond it.
            const float e0 = Coordinate(p0, axis), e1 = Coordinate(p1, axis);
            const float inner = high ? (e0 < at ? e0 : e1) : (e0 > at ? e0 : e1);
            c.depth = high ? at - inner : inner - at;
            ++count;
        }
    }
    const int32_t out = count < maximum ? count : maximum;
    for (int32_t i = 0; i < out; ++i)
        CopyWanted(&contacts[i], local[i], flags, local[i].contactFlags);
    return out;
}

int32_t collTestSegmentOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& box = *static_cast<const OrientedBox*>(shapeB);
    const Vector3& c = box.centre;
    const Vector3& h = box.halfExtents;
    const AABox plain = {{c.x - h.x, c.y - h.y, c.z - h.z, 1.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f}};
    return InFrame(collTestSegmentAABox, &plain, *static_cast<const CollSegment*>(shapeA), c, box.rotation, flags,
                   contacts, maximum);
}

int32_t collTestSegmentCylinder(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& cyl = *static_cast<const CollCylinder*>(shapeB);
    const Vector3& p0 = s.start;
    const Vector3& p1 = s.end;
    const Vector3& b = cyl.base;
    const float r = cyl.radius;
    const float top = b.y + cyl.height;
    int32_t count = 0;
    Vector3 capPoints[2];
    if (!(flags & kCollWallOnly)) {
        // The top cap, then the base; the depth is how far the end inside lies beyond the cap.
        const float planes[2] = {top, b.y};
        for (int cap = 0; cap < 2; ++cap) {
            Vector3 x;
            if (!CrossAt(p0, p1, 1, planes[cap], &x))
                continue;
            const float dx = x.x - b.x, dz = x.z - b.z;
            if (!(dx * dx + dz * dz < r * r))
                continue;
            CollContact& c = contacts[count];
            if (count > 0)
                c.contactFlags = 0;
            if (flags & kCollPairNormal)
                c.normal = {0.0f, cap == 0 ? 1.0f : -1.0f, 0.0f, 1.0f};
            if (flags & kCollPairPoint)
                SetXYZ(&c.point, x);
            if (flags & kCollPairFraction)
                c.fraction = 0.0f;
            if (flags & kCollPairDepth) {
                const float inner = cap == 0 ? std::fmin(p0.y, p1.y) : std::fmax(p0.y, p1.y);
                c.depth = cap == 0 ? top - inner : inner - b.y;
            }
            capPoints[count] = x;
            if (++count == maximum)
                return count;
        }
    }
    if (count == 2) {
        if (flags & kCollCrossingMode)
            return count;
        // Through both caps: the part between them lies in the height span, and its depth
        // against the wall decides.
        const Vector3& t = capPoints[0];
        const Vector3& bottom = capPoints[1];
        const float circle[3] = {b.x, b.z, r};
        const float plan[4] = {t.x, t.z, bottom.x, bottom.z};
        CollPlanarContact record{};
        const uint32_t planarFlags = (flags & (kCollPairPoint | kCollPairNormal | kCollPairDepth)) | kCollPlanarContains;
        if (collSweepCircleSegment(circle, plan, nullptr, 0.0f, nullptr, planarFlags, &record, 1) == 0)
            return count;
        CollContact& c = contacts[0];
        if (flags & kCollPairNormal)
            c.normal = {-record.normal.x, 0.0f, -record.normal.y, 1.0f};
        if (flags & kCollPairPoint) {
            if (t.x == bottom.x && t.z == bottom.z) {
                c.point = {t.x, b.y + cyl.height * 0.5f, t.z, 1.0f};
            } else {
                const bool byZ = t.x == bottom.x;
                const float q = byZ ? record.point.y : record.point.x;
                const float tc = byZ ? t.z : t.x, bc = byZ ? bottom.z : bottom.x;
                const float wt = std::fabs(bc - q), wb = std::fabs(tc - q);
                const float sum = wt + wb;
                c.point = {(t.x * wt + bottom.x * wb) / sum, (t.y * wt + bottom.y * wb) / sum,
                           (t.z * wt + bottom.z * wb) / sum, 1.0f};
            }
        }
        if (flags & kCollPairDepth)
            c.depth = record.depth;
        return 1;
    }
    if (std::fabs(p0.x - p1.x) <= kCollPlaneTolerance && std::fabs(p0.z - p1.z) <= kCollPlaneTolerance)
        return count;
    const uint32_t planarFlags =
        kCollPairPoint | kCollPairNormal | (flags & (kCollPairRawNormal | kCollPairDepth));
    return WallCrossings(p0, p1, b, r, cyl.height, planarFlags, flags, contacts, count, maximum);
}

namespace {

// Ends closer than this to the cone's axis have no direction round it: the apex's normal.
constexpr float kConeAxisTolerance = 1e-6f;

// The cone's outward normal at a point of its side (the apex: straight up).
Vector3 ConeSideNormal(const CollCone& cone, const Vector3& at)
{
    const float dx = at.x - cone.base.x, dz = at.z - cone.base.z;
    const float m = std::sqrt(dx * dx + dz * dz);
    if (!(m > kConeAxisTolerance))
        return {0.0f, 1.0f, 0.0f, 1.0f};
    Vector3 n = {cone.height * dx / m, cone.radius, cone.height * dz / m, 1.0f};
    bVectorNormalise(&n, n);
    n.w = 1.0f;
    return n;
}

// How far a point lies inside the cone's side, along the side's normal (negative outside).
float ConeSideDepth(const CollCone& cone, const Vector3& p)
{
    const float dx = p.x - cone.base.x, dz = p.z - cone.base.z;
    const float slant = std::sqrt(cone.radius * cone.radius + cone.height * cone.height);
    const float across = cone.radius * (1.0f - (p.y - cone.base.y) / cone.height);
    return (across - std::sqrt(dx * dx + dz * dz)) * cone.height / slant;
}

} // namespace

int32_t collTestSegmentCone(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& cone = *static_cast<const CollCone*>(shapeB);
    const Vector3& p0 = s.start;
    const Vector3& p1 = s.end;
    const Vector3& b = cone.base;
    const float r = cone.radius, h = cone.height;
    if (!(r > 0.0f) || !(h > 0.0f))
        return 0;
    int32_t count = 0;
    auto write = [&](const Vector3& x, const Vector3& normal, float depth) {
        CollContact& c = contacts[count];
        if (count > 0)
            c.contactFlags = 0;
        if (flags & kCollPairNormal)
            c.normal = normal;
        if (flags & kCollPairPoint)
            SetXYZ(&c.point, x);
        if (flags & kCollPairFraction)
            c.fraction = 0.0f;
        if (flags & kCollPairDepth)
            c.depth = depth > 0.0f ? depth : 0.0f;
        ++count;
    };
    if (!(flags & kCollWallOnly)) {
        // The base disc; the depth is how far the end inside lies above it.
        Vector3 x;
        if (CrossAt(p0, p1, 1, b.y, &x)) {
            const float dx = x.x - b.x, dz = x.z - b.z;
            if (dx * dx + dz * dz < r * r) {
                write(x, {0.0f, -1.0f, 0.0f, 1.0f}, std::fmax(p0.y, p1.y) - b.y);
                if (count == maximum)
                    return count;
            }
        }
    }
    // The side: where |q|^2 across the axis equals (r/h)^2 q.y^2, q measured from the apex,
    // on the nappe below the apex and above the base, in order along the segment.
    const float k2 = (r / h) * (r / h);
    const Vector3 d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0.0f};
    const Vector3 q = {p0.x - b.x, p0.y - (b.y + h), p0.z - b.z, 0.0f};
    const float a = d.x * d.x + d.z * d.z - k2 * d.y * d.y;
    const float bq = 2.0f * (q.x * d.x + q.z * d.z - k2 * q.y * d.y);
    const float c = q.x * q.x + q.z * q.z - k2 * q.y * q.y;
    float roots[2];
    int found = 0;
    if (std::fabs(a) <= 1e-12f) {
        if (bq != 0.0f)
            roots[found++] = -c / bq;
    } else {
        const float disc = bq * bq - 4.0f * a * c;
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            const float t0 = (-bq - root) / (2.0f * a), t1 = (-bq + root) / (2.0f * a);
            roots[found++] = std::fmin(t0, t1);
            if (disc > 0.0f)
                roots[found++] = std::fmax(t0, t1);
        }
    }
    const float inner = std::fmax(ConeSideDepth(cone, p0), ConeSideDepth(cone, p1));
    for (int i = 0; i < found && count < maximum; ++i) {
        const float t = roots[i];
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        const Vector3 x = {p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z, 1.0f};
        if (!(x.y >= b.y && x.y <= b.y + h))
            continue;
        write(x, ConeSideNormal(cone, x), inner);
    }
    return count;
}

namespace {

int32_t SegmentCylinderFrame(const void* shapeA, const void* shapeB, uint32_t flags, CollContact* contacts,
                             int32_t maximum)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& framed = *static_cast<const CollCylinderFrame*>(shapeB);
    const CollCylinder plain = {framed.position, framed.radius, framed.height};
    return InFrame(collTestSegmentCylinder, &plain, *static_cast<const CollSegment*>(shapeA), framed.position,
                   framed.orientation, flags, contacts, maximum);
}

} // namespace

int32_t collTestSegmentCylinderFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                     CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SegmentCylinderFrame(shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestSegmentConeFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& framed = *static_cast<const CollConeFrame*>(shapeB);
    const CollCone plain = {framed.position, framed.radius, framed.height};
    return InFrame(collTestSegmentCone, &plain, *static_cast<const CollSegment*>(shapeA), framed.position,
                   framed.orientation, flags, contacts, maximum);
}

int32_t collTestSegmentCapsule(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& capsule = *static_cast<const CollCapsule*>(shapeB);
    const float r = capsule.radius;
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    const CollSegment axis = {capsule.base, {capsule.base.x, capsule.base.y + capsule.height, capsule.base.z, 1.0f}};
    Vector3 onA = {0.0f, 0.0f, 0.0f, 1.0f}, onAxis = {0.0f, 0.0f, 0.0f, 1.0f};
    const float distance = collSegmentClosestPoints(&onA, &onAxis, s, axis, r);
    // A radius of 0 asks for no cut-off at all: the distance is checked here as well.
    if (distance < 0.0f || !(distance <= r))
        return 0;
    if (flags & kCollPairPoint)
        c.point = {(onA.x + onAxis.x) * 0.5f, (onA.y + onAxis.y) * 0.5f, (onA.z + onAxis.z) * 0.5f, 1.0f};
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairNormal) {
        const Vector3 apart = bVectorSub(onA, onAxis, 1.0f);
        if (!IsZero(apart)) {
            c.normal = Normalised(apart, flags);
        } else {
            // The segment meets the axis: out across both, or along x when they are parallel.
            Vector3 across = bVectorCrossed(bVectorSub(s.end, s.start, 1.0f), bVectorSub(axis.end, axis.start, 1.0f));
            if (bVectorNormalise(&across, across) == 0.0f)
                across = kCollFallbackPerpendicular;
            across.w = 1.0f;
            c.normal = across;
        }
    }
    if (flags & kCollPairDepth)
        c.depth = r - distance;
    return 1;
}

int32_t collTestSegmentCapsuleCrossing(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                       CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& s = *static_cast<const CollSegment*>(shapeA);
    const auto& capsule = *static_cast<const CollCapsule*>(shapeB);
    const Vector3& b = capsule.base;
    const float top = b.y + capsule.height;
    const uint32_t inner = (flags & (kCollPairRawNormal | kCollPairDepth)) | kCollCrossingMode | kCollPairPoint |
                           kCollPairNormal;
    // The end spheres, each keeping only the crossings beyond the wall's heights. Both
    // crossings of a sphere are found before the filter: with less room the one kept could
    // be the one the filter drops.
    const CollSphere ends[2] = {{b, capsule.radius}, {{b.x, top, b.z, 1.0f}, capsule.radius}};
    int32_t count = 0;
    for (int end = 0; end < 2; ++end) {
        CollContact found[2] = {};
        const int32_t n = collTestSegmentSphere(&s, &ends[end], nullptr, inner, found, 2, nullptr);
        for (int32_t i = 0; i < n; ++i) {
            const float y = found[i].point.y;
            if (end == 0 ? y >= b.y : y <= top)
                continue;
            found[i].fraction = 0.0f;
            CopyWanted(&contacts[count], found[i], flags | kCollPairPoint | kCollPairNormal,
                       count == 0 ? found[i].contactFlags : 0u);
            if (++count == maximum)
                return count;
        }
    }
    if (collNearEqual(s.start.x, s.end.x) && collNearEqual(s.start.z, s.end.z))
        return count;
    return WallCrossings(s.start, s.end, b, capsule.radius, capsule.height, inner, flags | kCollPairPoint | kCollPairNormal, contacts,
                         count, maximum);
}

int32_t collTestSegmentCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& framed = *static_cast<const CollCapsuleFrame*>(shapeB);
    const CollCapsule plain = {framed.base, framed.radius, framed.height};
    const CollPairTest inner = (flags & kCollCrossingMode) ? collTestSegmentCapsuleCrossing : collTestSegmentCapsule;
    return InFrame(inner, &plain, *static_cast<const CollSegment*>(shapeA), framed.base, framed.rotation, flags,
                   contacts, maximum);
}
