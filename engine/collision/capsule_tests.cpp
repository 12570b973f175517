// Capsules as shape A: against planes by their end spheres, against capsules by the closest
// points of the cores, against boxes through the core's segment test and the nearest corner
// column (upright) or by eight separating axes (framed), and against oriented boxes in the
// box's frame.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/contact_ops.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"

#include <cmath>

using namespace coll_ps;

namespace {

// A direction whose y lies within this of 0 takes the middle of the wall as support.
constexpr float kWallDirection = 0.01f;
// Cross axes of the core with a world axis shorter than this are skipped (nearly parallel).
constexpr float kShortCrossAxis = 0.001f;
// The direction from the core to the box is skipped unless longer than this.
constexpr float kShortNearestAxis = 0.0001f;

CollSegment UprightCore(const CollCapsule& capsule)
{
    CollSegment core;
    core.start = capsule.base;
    core.end = {capsule.base.x, capsule.base.y + capsule.height, capsule.base.z, capsule.base.w};
    return core;
}

CollSegment FramedCore(const CollCapsuleFrame& capsule)
{
    CollSegment core;
    collFramedAxisSegment(&core, capsule);
    return core;
}

int32_t CoresTest(const CollSegment& a, float radiusA, const CollSegment& b, float radiusB, uint32_t flags,
                  CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    const float reach = radiusA + radiusB;
    Vector3 onA{}, onB{};
    const float distance = collSegmentClosestPoints(&onA, &onB, a, b, reach);
    // A reach of 0 asks the closest points for no limit: cores apart do not touch either.
    if (distance < 0.0f || distance > reach)
        return 0;
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    if (flags & kCollPairPoint)
        c.point = {(onA.x + onB.x) * 0.5f, (onA.y + onB.y) * 0.5f, (onA.z + onB.z) * 0.5f, 1.0f};
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairNormal)
        c.normal = Normalised(bVectorSub(onA, onB, 1.0f), flags);
    if (flags & kCollPairDepth)
        c.depth = reach - distance;
    return 1;
}

// One end sphere against the plane, written at contacts[index] when it reaches the plane.
bool EndSphereOnPlane(const Vector3& centre, float radius, const CollPlane& plane, uint32_t flags, CollContact* c)
{
    const Vector3 n = {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
    const float s = bVector3Dot(n, centre);
    if (!(s <= plane.d + radius))
        return false;
    if (flags & kCollPairDepth)
        c->depth = plane.d + radius - s;
    if (flags & kCollPairPoint)
        c->point = s <= plane.d ? centre : Along(centre, n, -(s - plane.d));
    if (flags & kCollPairFraction)
        c->fraction = 0.0f;
    if (flags & kCollPairNormal)
        c->normal = {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
    return true;
}

int32_t EndsOnPlane(const Vector3& base, const Vector3& top, float radius, const CollPlane& plane, uint32_t flags,
                    CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    int32_t count = 0;
    if (EndSphereOnPlane(base, radius, plane, flags, &contacts[count])) {
        ++count;
        if (maximum == 1)
            return 1;
    }
    if (EndSphereOnPlane(top, radius, plane, flags, &contacts[count]))
        ++count;
    return count;
}

Vector3 WorldAxis(int i)
{
    Vector3 u = {0.0f, 0.0f, 0.0f, 1.0f};
    (&u.x)[i] = 1.0f;
    return u;
}

// The framed capsule in the box's frame, and the box about the origin.
int32_t FramedInBoxFrame(const Vector3& base, const Quaternion& rotation, float radius, float height,
                         const OrientedBox& box, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    const Frame frame(box.rotation);
    CollCapsuleFrame local{};
    bMatrixRotateVector(&local.base, frame.into, bVectorSub(base, box.centre, 1.0f));
    local.base.w = base.w;
    const Quaternion conjB = {-box.rotation.x, -box.rotation.y, -box.rotation.z, box.rotation.w};
    bQuatMultiply(&local.rotation, rotation, conjB);
    local.radius = radius;
    local.height = height;
    const Vector3& h = box.halfExtents;
    const AABox plain = {{-h.x, -h.y, -h.z, 1.0f}, {h.x, h.y, h.z, 1.0f}};
    const int32_t count = collTestCapsuleFrameAABox(&local, &plain, nullptr, flags, contacts, maximum, nullptr);
    ContactsFromFrameAt(frame, box.centre, flags, contacts, count);
    return count;
}

void FramedBounds(const CollCapsuleFrame& capsule, AABox* bounds)
{
    const CollSegment core = FramedCore(capsule);
    const float r = capsule.radius;
    bounds->min = {std::fmin(core.start.x, core.end.x) - r, std::fmin(core.start.y, core.end.y) - r,
                   std::fmin(core.start.z, core.end.z) - r, 1.0f};
    bounds->max = {std::fmax(core.start.x, core.end.x) + r, std::fmax(core.start.y, core.end.y) + r,
                   std::fmax(core.start.z, core.end.z) + r, 1.0f};
}

} // namespace

void collCapsuleProject(float* minimum, float* maximum, const CollCapsule& capsule, const Vector3& axis)
{
    const float b = bVector3Dot(axis, capsule.base);
    const float c = b + axis.y * capsule.height;
    *minimum = std::fmin(b, c) - capsule.radius;
    *maximum = std::fmax(b, c) + capsule.radius;
}

void collCapsuleBaseProject(float* minimum, float* maximum, const CollCapsule& capsule, const Vector3& axis)
{
    const float b = bVector3Dot(axis, capsule.base);
    *minimum = b - capsule.radius;
    *maximum = b + capsule.radius;
}

void collCapsuleSupport(Vector3* out, const Vector3& direction, const CollCapsule& capsule)
{
    Vector3 p = Along(capsule.base, direction, capsule.radius);
    if (direction.y > kWallDirection)
        p.y += capsule.height;
    else if (direction.y > -kWallDirection)
        p.y += capsule.height * 0.5f;
    *out = p;
}

void collCapsuleAxisNearestPoint(const Vector3& top, const CollCapsuleFrame& capsule, const Vector3& point,
                                 Vector3* out)
{
    const Vector3 v = bVectorSub(capsule.base, top, 1.0f);
    const Vector3 w = bVectorSub(point, top, 1.0f);
    const float vv = bVector3Dot(v, v);
    float t = vv > 0.0f ? bVector3Dot(w, v) / vv : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    *out = Along(top, v, t);
}

int32_t collTestCapsulePlane(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& capsule = *static_cast<const CollCapsule*>(shapeA);
    const CollSegment core = UprightCore(capsule);
    return EndsOnPlane(core.start, core.end, capsule.radius, *static_cast<const CollPlane*>(shapeB), flags, contacts,
                       maximum);
}

int32_t collTestCapsuleFramePlane(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& capsule = *static_cast<const CollCapsuleFrame*>(shapeA);
    const CollSegment core = FramedCore(capsule);
    return EndsOnPlane(core.start, core.end, capsule.radius, *static_cast<const CollPlane*>(shapeB), flags, contacts,
                       maximum);
}

int32_t collTestCapsules(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                         CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCapsule*>(shapeA);
    const auto& b = *static_cast<const CollCapsule*>(shapeB);
    return CoresTest(UprightCore(a), a.radius, UprightCore(b), b.radius, flags, contacts, maximum);
}

int32_t collTestCapsuleCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCapsule*>(shapeA);
    const auto& b = *static_cast<const CollCapsuleFrame*>(shapeB);
    return CoresTest(UprightCore(a), a.radius, FramedCore(b), b.radius, flags, contacts, maximum);
}

int32_t collTestCapsuleFrameCapsule(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCapsuleFrame*>(shapeA);
    const auto& b = *static_cast<const CollCapsule*>(shapeB);
    return CoresTest(FramedCore(a), a.radius, UprightCore(b), b.radius, flags, contacts, maximum);
}

int32_t collTestCapsuleFrames(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCapsuleFrame*>(shapeA);
    const auto& b = *static_cast<const CollCapsuleFrame*>(shapeB);
    return CoresTest(FramedCore(a), a.radius, FramedCore(b), b.radius, flags, contacts, maximum);
}

int32_t collTestCapsuleAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsule*>(shapeA);
    const auto& box = *static_cast<const AABox*>(shapeB);
    const CollSegment core = UprightCore(capsule);
    const int32_t pierced = collTestSegmentAABox(&core, &box, displacement, flags, contacts, maximum, nodeCache);
    if (pierced > 0) {
        if (flags & kCollPairDepth)
            contacts[0].depth += capsule.radius;
        return pierced;
    }
    // The core stays outside: the edges of the box's corner column nearest the core. Seen
    // from the upright core, that column's corner lies where the base is, across the box.
    const Vector3 centre = {box.min.x + (box.max.x - box.min.x) * 0.5f, box.min.y + (box.max.y - box.min.y) * 0.5f,
                            box.min.z + (box.max.z - box.min.z) * 0.5f, 1.0f};
    Vector3 w = bVectorSub(capsule.base, centre, 1.0f);
    w.y = 0.0f;
    const Vector3 corner = {w.x > 0.0f ? box.max.x : box.min.x, w.y > 0.0f ? box.max.y : box.min.y,
                            w.z > 0.0f ? box.max.z : box.min.z, 1.0f};
    float best = 0.0f;
    bool won = false;
    Vector3 point{}, normal{};
    for (int axis = 0; axis < 3; ++axis) {
        CollSegment edge;
        edge.start = corner;
        edge.end = corner;
        const float at = Coordinate(corner, axis);
        (&edge.end.x)[axis] = at == Coordinate(box.max, axis) ? Coordinate(box.min, axis) : Coordinate(box.max, axis);
        const float limit = capsule.radius - best;
        // A limit of 0 would ask for no limit at all: a capsule of no radius meets no edge.
        if (!(limit > 0.0f))
            break;
        Vector3 onA{}, onB{};
        const float g = collSegmentClosestPoints(&onA, &onB, core, edge, limit);
        if (g > 0.0f) {
            won = true;
            point = {(onA.x + onB.x) * 0.5f, (onA.y + onB.y) * 0.5f, (onA.z + onB.z) * 0.5f, 1.0f};
            normal = Normalised(bVectorSub(onA, onB, 1.0f), flags);
            best = capsule.radius - g;
        }
    }
    if (!won)
        return 0;
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    if (flags & kCollPairPoint)
        c.point = point;
    if (flags & kCollPairNormal)
        c.normal = normal;
    if (flags & kCollPairDepth)
        c.depth = best;
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    return 1;
}

int32_t collTestCapsuleFrameAABox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsuleFrame*>(shapeA);
    const auto& box = *static_cast<const AABox*>(shapeB);
    const Frame frame(capsule.rotation);
    Vector3 u{};
    bQuatAxisY(&u, capsule.rotation);
    u.w = 1.0f;
    // The capsule in its own frame: the base turned about the world origin.
    CollCapsule own{};
    bMatrixRotateVector(&own.base, frame.into, capsule.base);
    own.base.w = 1.0f;
    own.radius = capsule.radius;
    own.height = capsule.height;
    const float r = capsule.radius;
    const Vector3 centre = {box.min.x + (box.max.x - box.min.x) * 0.5f, box.min.y + (box.max.y - box.min.y) * 0.5f,
                            box.min.z + (box.max.z - box.min.z) * 0.5f, 1.0f};
    Vector3 half{};
    bVectorScaledHalf(&half, bVectorSub(box.max, box.min, 1.0f));
    auto ownInterval = [&](const Vector3& axis, float* a0, float* a1) {
        Vector3 local{};
        bMatrixRotateVector(&local, frame.into, axis);
        collCapsuleProject(a0, a1, own, local);
    };

    CollSatBest best;
    float a0, a1, b0, b1;
    {
        const float along = bVector3Dot(capsule.base, u);
        collCentredBoxIntervalOnAxis(&b0, &b1, u, half, centre);
        if (collSatAxis(&best, u, along - r, along + capsule.height + r, b0, b1) == kCollSatSeparated)
            return 0;
    }
    for (int i = 0; i < 3; ++i) {
        Vector3 t = bVectorCrossed(u, WorldAxis(i));
        if (bVectorNormalise(&t, t) < kShortCrossAxis)
            continue;
        t.w = 1.0f;
        const float along = bVector3Dot(t, capsule.base);
        collCentredBoxIntervalOnAxis(&b0, &b1, t, half, centre);
        if (collSatAxis(&best, t, along - r, along + r, b0, b1) == kCollSatSeparated)
            return 0;
    }
    for (int i = 0; i < 3; ++i) {
        ownInterval(WorldAxis(i), &a0, &a1);
        if (collSatAxis(&best, WorldAxis(i), a0, a1, Coordinate(box.min, i), Coordinate(box.max, i)) ==
            kCollSatSeparated)
            return 0;
    }
    {
        const CollSegment core = FramedCore(capsule);
        Vector3 nearest{};
        collCapsuleAxisNearestPoint(core.end, capsule, centre, &nearest);
        Vector3 clamped = nearest;
        collBoxClampPoint(box, &clamped);
        Vector3 t = bVectorSub(clamped, nearest, 1.0f);
        if (bVectorNormalise(&t, t) > kShortNearestAxis) {
            t.w = 1.0f;
            ownInterval(t, &a0, &a1);
            collCentredBoxIntervalOnAxis(&b0, &b1, t, half, centre);
            if (collSatAxis(&best, t, a0, a1, b0, b1) == kCollSatSeparated)
                return 0;
        }
    }
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    if (flags & kCollPairPoint) {
        // The capsule's deepest point towards B.
        Vector3 direction{}, local{}, world{};
        bMatrixRotateVector(&direction, frame.into, bVectorNegated(best.normal));
        collCapsuleSupport(&local, direction, own);
        bMatrixRotateVector(&world, frame.out, local);
        c.point = {world.x, world.y, world.z, 1.0f};
    }
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairNormal)
        c.normal = best.normal;
    if (flags & kCollPairDepth)
        c.depth = best.depth;
    return 1;
}

int32_t collTestCapsuleOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsule*>(shapeA);
    return FramedInBoxFrame(capsule.base, {0.0f, 0.0f, 0.0f, 1.0f}, capsule.radius, capsule.height,
                            *static_cast<const OrientedBox*>(shapeB), flags, contacts, maximum);
}

int32_t collTestCapsuleFrameOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                        CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsuleFrame*>(shapeA);
    return FramedInBoxFrame(capsule.base, capsule.rotation, capsule.radius, capsule.height,
                            *static_cast<const OrientedBox*>(shapeB), flags, contacts, maximum);
}

void collCapsuleBounds(const void* data, AABox* bounds)
{
    const auto& capsule = *static_cast<const CollCapsule*>(data);
    const Vector3& b = capsule.base;
    const float r = capsule.radius;
    bounds->min = {b.x - r, b.y - r, b.z - r, 1.0f};
    bounds->max = {b.x + r, b.y + r + capsule.height, b.z + r, 1.0f};
}

void collCapsuleSweptBounds(const void* data, AABox* bounds, const Vector3* displacement)
{
    collCapsuleBounds(data, bounds);
    collBoxSweep(bounds, displacement);
}

void collCapsuleFrameBounds(const void* data, AABox* bounds)
{
    FramedBounds(*static_cast<const CollCapsuleFrame*>(data), bounds);
}

void collCapsuleFrameSweptBounds(const void* data, AABox* bounds, const Vector3* displacement)
{
    FramedBounds(*static_cast<const CollCapsuleFrame*>(data), bounds);
    collBoxSweep(bounds, displacement);
}
