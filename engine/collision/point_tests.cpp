// The point against every kind of fixed form: planes, points, segments and triangles by their
// own rules; spheres, boxes, cylinders, cones and capsules by one static pattern (inside, or
// outside when B is inverted) and one crossing sweep that times the crossings of the point's
// path with B's surface.

#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"

#include <cmath>

using namespace coll_ps;

namespace {

const CollPoint& PointOf(const void* data)
{
    return *static_cast<const CollPoint*>(data);
}

// The fields of a static contact of the pattern: the point itself, fraction 0; the normal and
// depth come with the caller's flags. contactFlags stays as the caller set it.
void WriteStatic(CollContact* c, const Vector3& p, uint32_t flags, const Vector3& normal, float depth)
{
    if (flags & kCollPairPoint)
        c->point = p;
    if (flags & kCollPairFraction)
        c->fraction = 0.0f;
    if (flags & kCollPairNormal)
        c->normal = normal;
    if (flags & kCollPairDepth)
        c->depth = depth;
}

// The path of the moving point tested against B by a segment test; each crossing (point and
// B's normal there) is timed along the path, its normal turned against the motion.
int32_t CrossingSweep(CollPairTest segmentTest, const Vector3& p, const void* shapeB, const Vector3& d,
                      uint32_t innerFlags, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    const CollSegment path = {p, Along(p, d, 1.0f)};
    CollContact local[2] = {};
    const int32_t found = segmentTest(&path, shapeB, nullptr, innerFlags, local, 2, nullptr);
    if (found <= 0)
        return 0;
    const int32_t count = found > 2 ? 2 : found;
    for (int32_t i = 0; i < count; ++i) {
        CollContact& c = local[i];
        c.fraction = collProjectionParameter(d, bVectorSub(c.point, p, 1.0f));
        if (bVector3Dot(d, c.normal) > 0.0f)
            c.normal = bVectorNegated(c.normal);
        c.depth = 0.0f;
    }
    if (count == 2 && (flags & kCollPairFraction) && local[1].fraction < local[0].fraction)
        std::swap(local[0], local[1]);
    const int32_t out = count == 2 && maximum > 1 ? 2 : 1;
    for (int32_t i = 0; i < out; ++i)
        CopyWanted(&contacts[i], local[i], flags, local[i].contactFlags);
    return out;
}

uint32_t InnerCrossingFlags(uint32_t flags)
{
    return (flags & kCollPairRawNormal) | kCollCrossingMode | kCollPairPoint | kCollPairNormal;
}

// The plain static test of a shape in a frame: P turned into the frame about the pivot, the
// contact turned back out.
int32_t StaticInFrame(CollPairTest plainTest, const void* plain, const Vector3& p, const Vector3& pivot,
                      const Quaternion& q, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    const Frame frame(q);
    CollPoint local = {p};
    bVectorRotateAbout(&local.position, p, pivot, frame.into);
    if (plainTest(&local, plain, nullptr, flags, contacts, maximum, nullptr) == 0)
        return 0;
    ContactsOutOfFrame(frame, pivot, flags, contacts, 1);
    return 1;
}

// The box pattern: inside (bounds included), or outside when inverted.
bool InsideBox(const Vector3& p, const AABox& box)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// The cylinder pattern.
int32_t PointCylinderStatic(const Vector3& p, const CollCylinder& b, uint32_t flags, CollContact* contacts)
{
    const float top = b.base.y + b.height;
    const bool level = b.base.y <= p.y && p.y <= top;
    const float dx = p.x - b.base.x, dz = p.z - b.base.z;
    const bool inside = level && dx * dx + dz * dz <= b.radius * b.radius;
    const bool inverted = (flags & kCollInvertedShape) != 0;
    if (inside == inverted)
        return 0;
    Vector3 normal = kCollDefaultNormal;
    float depth = 0.0f;
    if (flags & (kCollPairNormal | kCollPairDepth)) {
        const float m = std::sqrt(dx * dx + dz * dz);
        const auto radial = [&](float sign) {
            if (m <= kCollPlaneTolerance)
                return kCollDefaultNormal;
            const Vector3 r = {sign * dx, 0.0f, sign * dz, 1.0f};
            return (flags & kCollPairRawNormal) ? r : bVectorScaled(r, 1.0f / m, 1.0f);
        };
        if (!inverted) {
            const float side = b.radius - m;
            const float toBase = p.y - b.base.y, toTop = top - p.y;
            const float cap = toBase < toTop ? toBase : toTop;
            if (side <= cap) {
                normal = radial(1.0f);
                depth = side;
            } else {
                normal = toTop <= toBase ? Vector3{0.0f, 1.0f, 0.0f, 1.0f} : Vector3{0.0f, -1.0f, 0.0f, 1.0f};
                depth = cap;
            }
        } else if (level) {
            normal = radial(-1.0f);
            depth = m - b.radius;
        } else if (p.y > top) {
            normal = {0.0f, -1.0f, 0.0f, 1.0f};
            depth = p.y - top;
        } else {
            normal = {0.0f, 1.0f, 0.0f, 1.0f};
            depth = b.base.y - p.y;
        }
    }
    WriteStatic(&contacts[0], p, flags, normal, depth);
    return 1;
}

// The cone pattern: the side narrows from the base radius to nothing at the apex.
int32_t PointConeStatic(const Vector3& p, const CollCone& b, uint32_t flags, CollContact* contacts)
{
    const float t = p.y - b.base.y;
    const float dx = p.x - b.base.x, dz = p.z - b.base.z;
    const float m = std::sqrt(dx * dx + dz * dz);
    const bool level = 0.0f <= t && t <= b.height;
    const float across = b.height > 0.0f ? b.radius * (1.0f - t / b.height) : 0.0f;
    const bool inside = level && m <= across;
    const bool inverted = (flags & kCollInvertedShape) != 0;
    if (inside == inverted)
        return 0;
    Vector3 normal = kCollDefaultNormal;
    float depth = 0.0f;
    if (flags & (kCollPairNormal | kCollPairDepth)) {
        const float slant = std::sqrt(b.radius * b.radius + b.height * b.height);
        // The side's outward normal on the point's side of the axis (the default direction on it).
        const auto side = [&](float sign) {
            const float ux = m > kCollPlaneTolerance ? dx / m : kCollDefaultNormal.x;
            const float uz = m > kCollPlaneTolerance ? dz / m : kCollDefaultNormal.z;
            if (!(slant > 0.0f))
                return kCollDefaultNormal;
            return Vector3{sign * b.height * ux / slant, sign * b.radius / slant, sign * b.height * uz / slant, 1.0f};
        };
        const float toSide = slant > 0.0f ? (across - m) * b.height / slant : 0.0f;
        if (!inverted) {
            if (toSide <= t) {
                normal = side(1.0f);
                depth = toSide;
            } else {
                normal = {0.0f, -1.0f, 0.0f, 1.0f};
                depth = t;
            }
        } else if (level) {
            normal = side(-1.0f);
            depth = -toSide;
        } else if (t > b.height) {
            normal = {0.0f, -1.0f, 0.0f, 1.0f};
            depth = t - b.height;
        } else {
            normal = {0.0f, 1.0f, 0.0f, 1.0f};
            depth = -t;
        }
    }
    WriteStatic(&contacts[0], p, flags, normal, depth);
    return 1;
}

int32_t PointCapsuleStatic(const Vector3& p, const CollCapsule& b, uint32_t flags, CollContact* contacts)
{
    const float r = b.radius;
    const float top = b.base.y + b.height;
    const Vector3 t = {b.base.x, top, b.base.z, 1.0f};
    const float dx = p.x - b.base.x, dz = p.z - b.base.z;
    bool inside = b.base.y - r <= p.y && p.y <= top + r && dx * dx + dz * dz <= r * r;
    if (inside && p.y > top)
        inside = bVector3Dot(bVectorSub(p, t, 1.0f), bVectorSub(p, t, 1.0f)) <= r * r;
    else if (inside && p.y < b.base.y)
        inside = bVector3Dot(bVectorSub(p, b.base, 1.0f), bVectorSub(p, b.base, 1.0f)) <= r * r;
    const bool inverted = (flags & kCollInvertedShape) != 0;
    if (inside == inverted)
        return 0;
    const float sign = inverted ? -1.0f : 1.0f;
    CollContact& c = contacts[0];
    if (flags & kCollPairPoint)
        c.point = p;
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (!(flags & (kCollPairNormal | kCollPairDepth)))
        return 1;
    Vector3 normal;
    float depth;
    bool writeDepth = (flags & kCollPairDepth) != 0;
    if (b.base.y <= p.y && p.y <= top) {
        if (dx == 0.0f && dz == 0.0f) {
            normal = kCollDefaultNormal;
            depth = sign * r;
        } else {
            const float m = std::sqrt(dx * dx + dz * dz);
            const Vector3 radial = {sign * dx, 0.0f, sign * dz, 1.0f};
            normal = (flags & kCollPairRawNormal) ? radial : bVectorScaled(radial, 1.0f / m, 1.0f);
            depth = sign * (r - m);
        }
    } else {
        const Vector3& end = p.y > top ? t : b.base;
        const Vector3 v = bVectorScaled(bVectorSub(p, end, 1.0f), sign, 1.0f);
        const float length = std::sqrt(bVector3Dot(v, v));
        if ((flags & kCollPairRawNormal) && !(flags & kCollPairDepth)) {
            normal = v;
            writeDepth = false;
        } else {
            normal = v;
            bVectorNormalise(&normal, v);
        }
        depth = sign * (r - length);
    }
    if (flags & kCollPairNormal)
        c.normal = normal;
    if (writeDepth)
        c.depth = depth;
    return 1;
}

} // namespace

int32_t collTestPointPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Vector3 record = {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
    const float e = plane.d;
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    const float h = bVector3Dot(record, p);
    const bool sheet = (flags & kCollSheetPlane) != 0;
    if (!sheet && h <= e) {
        WriteStatic(&c, p, flags, record, e - h);
        return 1;
    }
    if (!displacement)
        return 0;
    const float m = bVector3Dot(record, *displacement);
    const bool startBehind = h <= e;
    const bool endBehind = h + m <= e;
    if (sheet ? startBehind == endBehind : !endBehind)
        return 0;
    const float fraction = (e - h) / m;
    if (flags & (kCollPairFraction | kCollPairPoint))
        c.fraction = fraction;
    if (flags & kCollPairNormal) {
        c.normal = record;
        if (sheet && bVector3Dot(*displacement, record) > 0.0f)
            c.normal = {-record.x, -record.y, -record.z, record.w};
    }
    if (flags & kCollPairPoint)
        SetXYZ(&c.point, Along(p, *displacement, fraction));
    if (flags & kCollPairDepth)
        c.depth = 0.0f;
    return 1;
}

int32_t collTestPointPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const Vector3& b = PointOf(shapeB).position;
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    if (SameXYZ(p, b)) {
        WriteStatic(&c, p, flags, kCollDefaultNormal, 0.0f);
        return 1;
    }
    if (!displacement)
        return 0;
    const CollSegment path = {p, Along(p, *displacement, 1.0f)};
    if (collTestPointSegment(&b, &path, nullptr, 0, contacts, 1, nullptr) == 0)
        return 0;
    if (flags & kCollPairPoint)
        c.point = b;
    if (flags & kCollPairFraction)
        c.fraction = collProjectionParameter(*displacement, bVectorSub(b, p, 1.0f));
    if (flags & kCollPairNormal)
        c.normal = Normalised(bVectorNegated(*displacement), flags);
    if (flags & kCollPairDepth)
        c.depth = 0.0f;
    return 1;
}

int32_t collTestPointSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& s = *static_cast<const CollSegment*>(shapeB);
    if (Degenerate(s.start, s.end))
        return collTestPointPoint(shapeA, &s.start, displacement, flags, contacts, maximum, nodeCache);
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    const Vector3 u = bVectorSub(s.end, s.start, 1.0f);
    const AABox box = SegmentBox(s.start, s.end);
    CollContact scratch[2];
    if (collTestPointAABox(shapeA, &box, nullptr, 0, scratch, 2, nullptr)) {
        const Vector3 d = bVectorSub(p, s.start, 1.0f);
        const float along = bVector3Dot(u, d);
        const float k = bVector3Dot(d, d) * bVector3Dot(u, u);
        if (along * along < kCollCollinearHigh * k && along * along > kCollCollinearLow * k) {
            WriteStatic(&c, p, flags, PerpendicularOf(u, flags), 0.0f);
            return 1;
        }
    }
    if (!displacement)
        return 0;
    const CollSegment path = {p, Along(p, *displacement, 1.0f)};
    if (collTestSegmentSegment(&path, &s, nullptr, kCollPairPoint, contacts, 1, nullptr) == 0)
        return 0;
    const Vector3 x = c.point;
    if (flags & kCollPairFraction)
        c.fraction = collProjectionParameter(*displacement, bVectorSub(x, p, 1.0f));
    if (flags & kCollPairNormal)
        c.normal = Normalised(bVectorCrossed(bVectorCrossed(*displacement, u), u), flags);
    if (flags & kCollPairDepth)
        c.depth = 0.0f;
    return 1;
}

int32_t collTestPointTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    if (displacement)
        return collTestPointTriangleSwept(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
    const Vector3& p = PointOf(shapeA).position;
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    contacts[0].contactFlags = 0;
    const float d = (flags & kCollKnownCoplanar) ? 0.0f : bVector3Dot(t.normal, bVectorSub(p, t.vertex[0], 1.0f));
    if (!(std::fabs(d) <= kCollPlaneTolerance) || InsideTriangle(t, p) != 1)
        return 0;
    WriteStatic(&contacts[0], p, flags, t.normal, 0.0f);
    return 1;
}

int32_t collTestPointTriangleSwept(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1 || !displacement)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    const Vector3& d = *displacement;
    const Vector3& a0 = t.vertex[0];
    const Vector3& a1 = t.vertex[1];
    const Vector3& a2 = t.vertex[2];
    const Vector3 q = bVectorSub(a0, p, 1.0f);
    const float h = bVector3Dot(t.normal, q);
    const float m = bVector3Dot(t.normal, d);
    if (h >= 0.0f ? m <= h : m >= h)
        return 0;
    const Vector3 k = bVectorCrossed(q, d);
    const float sides[3] = {bVector3Dot(bVectorSub(a1, a0, 1.0f), k), bVector3Dot(bVectorSub(a0, a2, 1.0f), k),
                            -bVector3Dot(bVectorSub(a1, a2, 1.0f), bVectorCrossed(bVectorSub(a1, p, 1.0f), d))};
    bool positive = false, negative = false;
    for (float s : sides) {
        positive = positive || s > 0.0f;
        negative = negative || s < 0.0f;
    }
    if (positive && negative)
        return 0;
    const float fraction = h / m;
    CollContact& c = contacts[0];
    if (flags & (kCollPairFraction | kCollPairPoint))
        c.fraction = fraction;
    if (flags & kCollPairPoint)
        SetXYZ(&c.point, Along(p, d, fraction));
    if (flags & kCollPairDepth)
        c.depth = 0.0f;
    if (flags & kCollPairNormal)
        c.normal = h >= 0.0f ? Vector3{-t.normal.x, -t.normal.y, -t.normal.z, t.normal.w} : t.normal;
    return 1;
}

int32_t collTestPointSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& s = *static_cast<const CollSphere*>(shapeB);
    if (s.radius < kCollDegenerateExtent)
        return collTestPointPoint(shapeA, &s.centre, displacement, flags, contacts, maximum, nodeCache);
    const Vector3 v = bVectorSub(p, s.centre, 1.0f);
    const float squared = bVector3Dot(v, v);
    const bool inside = squared < s.radius * s.radius;
    const bool inverted = (flags & kCollInvertedShape) != 0;
    if (inside != inverted) {
        Vector3 normal = kCollDefaultNormal;
        if (!SameXYZ(p, s.centre)) {
            normal = Normalised(v, flags);
            if (inverted)
                normal = bVectorNegated(normal);
        }
        const float distance = std::sqrt(squared);
        WriteStatic(&contacts[0], p, flags, normal, inverted ? distance - s.radius : s.radius - distance);
        return 1;
    }
    if (!displacement)
        return 0;
    return CrossingSweep(collTestSegmentSphere, p, shapeB, *displacement, InnerCrossingFlags(flags), flags, contacts,
                         maximum);
}

int32_t collTestPointAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& box = *static_cast<const AABox*>(shapeB);
    const bool inverted = (flags & kCollInvertedShape) != 0;
    if (InsideBox(p, box) != inverted) {
        Vector3 normal = kCollDefaultNormal;
        float depth = 0.0f;
        if (flags & (kCollPairNormal | kCollPairDepth)) {
            // Faces in the order lo x, hi x, lo y, hi y, lo z, hi z. Inside: the nearest face,
            // normal out of it. Outside an inverted box: the face the point lies farthest
            // beyond, normal back into the box. Ties keep the earlier face.
            const float* lo = &box.min.x;
            const float* hi = &box.max.x;
            const float* q = &p.x;
            for (int face = 0; face < 6; ++face) {
                const int axis = face / 2;
                const bool high = (face & 1) != 0;
                const float inward = high ? hi[axis] - q[axis] : q[axis] - lo[axis];
                const float distance = inverted ? -inward : inward;
                if (face == 0 || (inverted ? distance > depth : distance < depth)) {
                    depth = distance;
                    normal = {0.0f, 0.0f, 0.0f, 1.0f};
                    (&normal.x)[axis] = (high != inverted) ? 1.0f : -1.0f;
                }
            }
        }
        WriteStatic(&contacts[0], p, flags, normal, depth);
        return 1;
    }
    if (!displacement)
        return 0;
    return CrossingSweep(collTestSegmentAABox, p, shapeB, *displacement, InnerCrossingFlags(flags), flags, contacts,
                         maximum);
}

int32_t collTestPointOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& box = *static_cast<const OrientedBox*>(shapeB);
    const Vector3& c = box.centre;
    const Vector3& h = box.halfExtents;
    const AABox plain = {{c.x - h.x, c.y - h.y, c.z - h.z, 1.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f}};
    if (StaticInFrame(collTestPointAABox, &plain, p, c, box.rotation, flags, contacts, maximum))
        return 1;
    if (!displacement)
        return 0;
    return CrossingSweep(collTestSegmentOrientedBox, p, shapeB, *displacement, InnerCrossingFlags(flags), flags,
                         contacts, maximum);
}

namespace {

// A point against an upright solid: inside it at the start, or crossing into it along the
// displacement as the segment test of the same solid finds.
template <typename Solid, int32_t (*Inside)(const Vector3&, const Solid&, uint32_t, CollContact*)>
int32_t PointAgainstSolid(CollPairTest segmentTest, const void* shapeA, const void* shapeB,
                          const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    if (Inside(p, *static_cast<const Solid*>(shapeB), flags, contacts))
        return 1;
    if (!displacement)
        return 0;
    return CrossingSweep(segmentTest, p, shapeB, *displacement, InnerCrossingFlags(flags), flags, contacts, maximum);
}

} // namespace

int32_t collTestPointCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return PointAgainstSolid<CollCylinder, PointCylinderStatic>(collTestSegmentCylinder, shapeA, shapeB, displacement,
                                                                 flags, contacts, maximum);
}

int32_t collTestPointCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return PointAgainstSolid<CollCone, PointConeStatic>(collTestSegmentCone, shapeA, shapeB, displacement, flags,
                                                         contacts, maximum);
}

namespace {

int32_t PointCylinderFrame(CollPairTest plainTest, CollPairTest sweepTest, const void* shapeA, const void* shapeB,
                           const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& framed = *static_cast<const CollCylinderFrame*>(shapeB);
    const CollCylinder plain = {framed.position, framed.radius, framed.height};
    if (StaticInFrame(plainTest, &plain, p, framed.position, framed.orientation, flags, contacts, maximum))
        return 1;
    if (!displacement)
        return 0;
    return CrossingSweep(sweepTest, p, shapeB, *displacement, InnerCrossingFlags(flags) | (flags & kCollWallOnly),
                         flags, contacts, maximum);
}

} // namespace

int32_t collTestPointCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return PointCylinderFrame(collTestPointCylinder, collTestSegmentCylinderFrame, shapeA, shapeB, displacement, flags,
                              contacts, maximum);
}

int32_t collTestPointConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return PointCylinderFrame(collTestPointCone, collTestSegmentConeFrame, shapeA, shapeB, displacement, flags,
                              contacts, maximum);
}

int32_t collTestPointCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    if (PointCapsuleStatic(p, *static_cast<const CollCapsule*>(shapeB), flags, contacts))
        return 1;
    if (!displacement)
        return 0;
    const uint32_t inner = (flags & kCollPairRawNormal) | kCollPairPoint | kCollPairNormal;
    return CrossingSweep(collTestSegmentCapsuleCrossing, p, shapeB, *displacement, inner, flags, contacts, maximum);
}

int32_t collTestPointCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const Vector3& p = PointOf(shapeA).position;
    const auto& framed = *static_cast<const CollCapsuleFrame*>(shapeB);
    const CollCapsule plain = {framed.base, framed.radius, framed.height};
    if (StaticInFrame(collTestPointCapsule, &plain, p, framed.base, framed.rotation, flags, contacts, maximum))
        return 1;
    if (!displacement)
        return 0;
    // The frame wrapper picks the crossing variant by the mode bit.
    return CrossingSweep(collTestSegmentCapsuleFrame, p, shapeB, *displacement, InnerCrossingFlags(flags), flags,
                         contacts, maximum);
}
