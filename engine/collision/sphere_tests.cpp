#include "engine/collision/sphere_tests.h"

#include "engine/collision/contact_ops.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/point_segment_tests.h"
#include "maths/fast_maths.h"

#include <cmath>
#include <utility>

using namespace coll_ps;

namespace {

constexpr uint32_t kAnyGeometry = kCollPairPoint | kCollPairNormal | kCollPairDepth;
constexpr Vector3 kDownNormal = {0.0f, -1.0f, 0.0f, 1.0f};
constexpr Vector3 kUpNormal = {0.0f, 1.0f, 0.0f, 1.0f};
// The horizontal length taken for a centre on a cone's axis: any direction will do, x is used.
constexpr float kConeAxisOffset = 0.01f;

const CollSphere& SphereOf(const void* shape)
{
    return *static_cast<const CollSphere*>(shape);
}

Vector3 PlaneNormal(const CollPlane& plane)
{
    return {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
}

void Write(CollContact* out, uint32_t flags, const Vector3& point, const Vector3& normal, float depth,
           float fraction)
{
    if (flags & kCollPairPoint)
        out->point = point;
    if (flags & kCollPairNormal)
        out->normal = normal;
    if (flags & kCollPairDepth)
        out->depth = depth;
    if (flags & kCollPairFraction)
        out->fraction = fraction;
}

// Runs a plain test with the sphere carried into the frame of (pivot, orientation), then turns
// the contacts back out; fractions and depths are unchanged.
int32_t InFrame(CollPairTest plainTest, const CollSphere& sphere, const void* plain, const Vector3& pivot,
                const Quaternion& orientation, const Vector3* displacement, uint32_t flags, CollContact* contacts,
                int32_t maximum)
{
    contacts[0].contactFlags = 0;
    const Frame frame(orientation);
    CollSphere local = sphere;
    bVectorRotateAbout(&local.centre, sphere.centre, pivot, frame.into);
    local.centre.w = sphere.centre.w;
    Vector3 localDisplacement;
    if (displacement)
        bMatrixRotateVector(&localDisplacement, frame.into, *displacement);
    const int32_t count =
        plainTest(&local, plain, displacement ? &localDisplacement : nullptr, flags, contacts, maximum, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        CollContact& c = contacts[i];
        if (flags & kCollPairPoint)
            bVectorRotateAbout(&c.point, c.point, pivot, frame.out);
        if (flags & kCollPairNormal)
            bMatrixRotateVectorInPlace(frame.out, &c.normal);
    }
    return count;
}

} // namespace

void collSphereBounds(const void* shape, AABox* box)
{
    const CollSphere& s = SphereOf(shape);
    box->min = {s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius, 1.0f};
    box->max = {s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius, 1.0f};
}

void collSphereSweptBounds(const void* shape, AABox* box, const Vector3* displacement)
{
    collSphereBounds(shape, box);
    collBoxSweep(box, displacement);
}

int32_t collTestSpherePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    return collPairTestSwapped(collTestPointSphere, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

int32_t collTestSphereSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    return collPairTestSwapped(collTestSegmentSphere, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestSphereSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const CollSphere& a = SphereOf(shapeA);
    const CollSphere& b = SphereOf(shapeB);
    const Vector3& c = a.centre;
    const float r = a.radius;
    const float s = b.radius;
    if (s < kCollDegenerateExtent) {
        const CollPoint point = {b.centre};
        if (r < kCollDegenerateExtent) {
            const CollPoint centre = {c};
            return collTestPointPoint(&centre, &point, displacement, flags, contacts, maximum, nodeCache);
        }
        return collTestSpherePoint(shapeA, &point, displacement, flags, contacts, maximum, nodeCache);
    }
    const Vector3 d = bVectorSub(b.centre, c, 1.0f);
    const float q = bVector3Dot(d, d);
    const float reach = r + s;
    if (q < reach * reach) {
        const float length = bFastSqrt(q);
        const float k = length == 0.0f ? 0.0f : 1.0f / length;
        CollContact& out = contacts[0];
        if (flags & kCollPairPoint)
            out.point = Along(c, d, k * r);
        if (flags & kCollPairFraction)
            out.fraction = 0.0f;
        if (flags & kCollPairNormal)
            out.normal = length == 0.0f ? kCollDefaultNormal : bVectorScaled(d, -k, 1.0f);
        if (flags & kCollPairDepth)
            out.depth = reach - length;
        return 1;
    }
    if (!displacement)
        return 0;

    // The centre's path against the sphere grown by A's radius: its surface crossings.
    const Vector3& motion = *displacement;
    const CollSegment path = {c, Along(c, motion, 1.0f)};
    const CollSphere grown = {b.centre, reach};
    CollContact local[2] = {};
    const uint32_t innerFlags = kCollCrossingMode | kCollPairNormal | kCollPairPoint | (flags & kCollPairRawNormal);
    const int32_t count = collTestSegmentSphere(&path, &grown, nullptr, innerFlags, local, 2, nullptr);
    if (count == 0)
        return 0;
    const float motionSquared = bVector3Dot(motion, motion);
    for (int32_t i = 0; i < count; ++i) {
        CollContact& x = local[i];
        const Vector3 crossing = x.point;
        // Every field is finished: the fraction orders the pair even when it is not wanted.
        x.fraction = motionSquared == 0.0f ? 0.0f : bVector3Dot(bVectorSub(crossing, c, 1.0f), motion) / motionSquared;
        if (bVector3Dot(x.normal, motion) > 0.0f)
            x.normal = bVectorNegated(x.normal);
        x.point = Along(b.centre, bVectorSub(crossing, b.centre, 1.0f), s / reach);
        x.point.w = 1.0f;
        x.depth = 0.0f;
    }
    if (count == 2 && (flags & kCollPairFraction) && local[1].fraction < local[0].fraction)
        std::swap(local[0], local[1]);
    const int32_t out = count == 2 && maximum > 1 ? 2 : 1;
    for (int32_t i = 0; i < out; ++i)
        CopyWanted(&contacts[i], local[i], flags, 0u);
    return out;
}

int32_t collTestSpherePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const CollSphere& sphere = SphereOf(shapeA);
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Vector3 n = PlaneNormal(plane);
    const Vector3 record = {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
    const Vector3& c = sphere.centre;
    const float r = sphere.radius;
    CollContact& out = contacts[0];
    out.contactFlags = 0;
    const float h = bVector3Dot(n, c) - r - plane.d;
    if (h <= 0.0f) {
        Vector3 point = out.point;
        SetXYZ(&point, Along(c, n, -r));
        Write(&out, flags, point, record, -h, 0.0f);
        return 1;
    }
    if (!displacement)
        return 0;
    const float m = bVector3Dot(n, *displacement);
    if (m > -h)
        return 0;
    const float t = -h / m;
    if (flags & (kCollPairFraction | kCollPairPoint))
        out.fraction = t;
    if (flags & kCollPairNormal)
        out.normal = record;
    if (flags & kCollPairPoint)
        SetXYZ(&out.point, Along(Along(c, *displacement, t), n, -r));
    if (flags & kCollPairDepth)
        out.depth = 0.0f;
    return 1;
}

int32_t collTestSphereAABoxStatic(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const CollSphere& sphere = SphereOf(shapeA);
    const auto& box = *static_cast<const AABox*>(shapeB);
    const Vector3& c = sphere.centre;
    const float r = sphere.radius;
    CollContact& out = contacts[0];
    out.contactFlags = 0;
    float v[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float p = Coordinate(box.min, axis) - Coordinate(c, axis);
        const float q = Coordinate(c, axis) - Coordinate(box.max, axis);
        if (!(r > p && r > q))
            return 0;
        v[axis] = p > 0.0f ? p : (q > 0.0f ? -q : 0.0f);
    }
    const Vector3 toBox = {v[0], v[1], v[2], 1.0f};
    const float w = bVector3Dot(toBox, toBox);
    if (w == 0.0f) {
        // The centre is inside the box (or on its surface): out through the nearest face.
        if (flags == 0)
            return 1;
        if (flags & kCollPairPoint)
            out.point = c;
        if (flags & (kCollPairDepth | kCollPairNormal)) {
            float g[3];
            for (int axis = 0; axis < 3; ++axis)
                g[axis] = std::fmin(Coordinate(c, axis) - Coordinate(box.min, axis),
                                    Coordinate(box.max, axis) - Coordinate(c, axis));
            int k;
            if (g[1] > g[0])
                k = g[2] < g[0] ? 2 : 0;
            else
                k = g[2] < g[1] ? 2 : 1;
            Vector3 normal = {0.0f, 0.0f, 0.0f, 1.0f};
            const bool nearerLow =
                Coordinate(box.max, k) - Coordinate(c, k) > Coordinate(c, k) - Coordinate(box.min, k);
            (&normal.x)[k] = nearerLow ? -1.0f : 1.0f;
            out.normal = normal;
            out.depth = r + g[k];
        }
        if (flags & kCollPairFraction)
            out.fraction = 0.0f;
        return 1;
    }
    if (w > r * r)
        return 0;
    if (flags == 0)
        return 1;
    if (flags & kCollPairPoint)
        SetXYZ(&out.point, bVectorAdd(c, toBox, 1.0f));
    if (flags & kCollPairDepth)
        out.depth = r - std::sqrt(w);
    if (flags & kCollPairNormal)
        out.normal = Normalised(bVectorNegated(toBox), flags);
    if (flags & kCollPairFraction)
        out.fraction = 0.0f;
    return 1;
}

int32_t collTestSphereAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (!displacement)
        return collTestSphereAABoxStatic(shapeA, shapeB, nullptr, flags, contacts, maximum, nodeCache);
    if (maximum < 1)
        return 0;
    AABox swept;
    collSphereSweptBounds(shapeA, &swept, displacement);
    CollMeshQuery query = {};
    query.displacement = displacement;
    query.flags = flags;
    query.contacts = contacts;
    query.maximum = maximum;
    query.shape = shapeA;
    query.count = 0;
    query.boxMin = swept.min;
    query.boxMax = swept.max;
    query.nodeCache = nodeCache;
    collSweptBoxFacesEdges(*static_cast<const AABox*>(shapeB), &collTestSphereSegment, &collTestSpherePlane, &query);
    return query.count;
}

int32_t collTestSphereOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& box = *static_cast<const OrientedBox*>(shapeB);
    const Vector3& c = box.centre;
    const Vector3& h = box.halfExtents;
    const AABox plain = {{c.x - h.x, c.y - h.y, c.z - h.z, 1.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f}};
    return InFrame(collTestSphereAABox, SphereOf(shapeA), &plain, c, box.rotation, displacement, flags, contacts,
                   maximum);
}

int32_t collTestSphereCylinder(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const CollSphere& sphere = SphereOf(shapeA);
    const auto& cylinder = *static_cast<const CollCylinder*>(shapeB);
    const Vector3& c = sphere.centre;
    const Vector3& b = cylinder.base;
    const float r = sphere.radius;
    const float R = cylinder.radius;
    const float H = cylinder.height;
    CollContact& out = contacts[0];
    out.contactFlags = 0;
    const float dx = c.x - b.x, dz = c.z - b.z;
    const float m = std::sqrt(dx * dx + dz * dz);
    const float t = c.y - b.y;
    if (!(R + r > m && t > -r && t < r + H))
        return 0;
    const bool geometry = (flags & kAnyGeometry) != 0;
    // Point, normal and depth are written together, or none of them.
    auto answer = [&](const Vector3& point, const Vector3& normal, float depth) {
        if (geometry) {
            out.point = point;
            out.normal = normal;
            out.depth = depth;
        }
        if (flags & kCollPairFraction)
            out.fraction = 0.0f;
        return 1;
    };
    const Vector3 bottomPoint = {c.x, b.y, c.z, 1.0f};
    const Vector3 topPoint = {c.x, b.y + H, c.z, 1.0f};
    if (R < m) {
        // Outside the infinite cylinder: the side at the centre's height, or a rim.
        float offset;
        if (t >= 0.0f && t <= H) {
            const Vector3 normal = {dx / m, 0.0f, dz / m, 1.0f};
            return answer(Along(c, normal, R - m), normal, r + R - m);
        }
        const float beyond = m - R;
        if (t < 0.0f) {
            if (!(beyond * beyond + t * t < r * r))
                return 0;
            offset = t;
        } else {
            if (!(r * r > beyond * beyond + (t - H) * (t - H)))
                return 0;
            offset = t - H;
        }
        const float k = beyond / m;
        const Vector3 o = {dx * k, offset, dz * k, 1.0f};
        const float length = std::sqrt(bVector3Dot(o, o));
        Vector3 point = c;
        SetXYZ(&point, bVectorSub(c, o, 1.0f));
        return answer(point, bVectorScaled(o, 1.0f / length, 1.0f), r - length);
    }
    if (t < 0.0f)
        return answer(bottomPoint, kDownNormal, t + r);
    if (t > H)
        return answer(topPoint, kUpNormal, b.y + H - (c.y - r));
    // The centre is inside: out the way of least depth (ties to the later of side, bottom, top).
    const float bottom = t + r;
    const float side = r + R - m;
    const float top = r + H - t;
    if (bottom > side && side < top) {
        if (m == 0.0f)
            return answer(c, kCollDefaultNormal, side);
        const Vector3 normal = {dx / m, 0.0f, dz / m, 1.0f};
        return answer(Along(c, normal, R - m), normal, side);
    }
    if (bottom <= side && bottom < top)
        return answer(bottomPoint, kDownNormal, bottom);
    return answer(topPoint, kUpNormal, top);
}

int32_t collTestSphereCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& framed = *static_cast<const CollCylinderFrame*>(shapeB);
    const CollCylinder plain = {framed.position, framed.radius, framed.height};
    return InFrame(collTestSphereCylinder, SphereOf(shapeA), &plain, framed.position, framed.orientation,
                   displacement, flags, contacts, maximum);
}

int32_t collTestSphereCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const CollSphere& sphere = SphereOf(shapeA);
    const auto& cone = *static_cast<const CollCone*>(shapeB);
    const Vector3& c = sphere.centre;
    const Vector3& b = cone.base;
    const float r = sphere.radius;
    const float R = cone.radius;
    contacts[0].contactFlags = 0;
    float dx = c.x - b.x, dz = c.z - b.z;
    float m = std::sqrt(dx * dx + dz * dz);
    const float t = c.y - b.y;
    if (!(m < R + r && t > -r && t < r + cone.height))
        return 0;
    if (m <= 0.0f) {
        dx = kConeAxisOffset;
        m = kConeAxisOffset;
    }
    // The cross-section through the axis and the centre. Its normal is taken from the
    // horizontal direction itself, which is the same as dividing the scaled one by the radius
    // and stays finite for a cone of no radius.
    const float u = dx * R / m, w = dz * R / m;
    CollTriangle section;
    section.vertex[0] = {b.x + u, b.y, b.z + w, 1.0f};
    section.vertex[1] = {b.x - u, b.y, b.z - w, 1.0f};
    section.vertex[2] = {b.x, b.y + cone.height, b.z, b.w};
    section.normal = {-dz / m, 0.0f, dx / m, 1.0f};
    return collTestSphereTriangle(shapeA, &section, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestSphereConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& framed = *static_cast<const CollConeFrame*>(shapeB);
    const CollCone plain = {framed.position, framed.radius, framed.height};
    return InFrame(collTestSphereCone, SphereOf(shapeA), &plain, framed.position, framed.orientation, displacement,
                   flags, contacts, maximum);
}

int32_t collTestSphereCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const CollSphere& sphere = SphereOf(shapeA);
    const auto& capsule = *static_cast<const CollCapsule*>(shapeB);
    const Vector3& c = sphere.centre;
    const float r = sphere.radius;
    const float R = capsule.radius;
    if (displacement) {
        const CollPoint centre = {c};
        const CollCapsule grown = {capsule.base, R + r, capsule.height};
        const int32_t count =
            collTestPointCapsule(&centre, &grown, displacement, flags, contacts, maximum, nodeCache);
        if (count > 0) {
            if ((flags & kCollPairPoint) && (flags & kCollPairNormal))
                for (int32_t i = 0; i < count; ++i)
                    SetXYZ(&contacts[i].point, Along(contacts[i].point, contacts[i].normal, -r));
            return 1;
        }
    }
    CollContact& out = contacts[0];
    out.contactFlags = 0;
    Vector3 d = bVectorSub(capsule.base, c, 1.0f);
    if (!(d.x * d.x + d.z * d.z < (r + R) * (r + R)))
        return 0;
    // d becomes the offset from the centre to the nearest point of the core segment.
    if (d.y <= 0.0f)
        d.y = d.y >= -capsule.height ? 0.0f : d.y + capsule.height;
    const float length = std::sqrt(bVector3Dot(d, d));
    if (length > 0.0f)
        d = bVectorScaled(d, 1.0f / length, 1.0f);
    if (!(r + R > length))
        return 0;
    Vector3 point = c;
    if (length > 0.0f)
        SetXYZ(&point, Along(c, d, r));
    Write(&out, flags, point, length > 0.0f ? bVectorNegated(d) : kDownNormal, r + R - length, 0.0f);
    return 1;
}

int32_t collTestSphereCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& framed = *static_cast<const CollCapsuleFrame*>(shapeB);
    const CollCapsule plain = {framed.base, framed.radius, framed.height};
    return InFrame(collTestSphereCapsule, SphereOf(shapeA), &plain, framed.base, framed.rotation, displacement,
                   flags, contacts, maximum);
}
