// Cylinders and cones against boxes. Two tests carry the geometry, both for a shape in a frame
// against an axis-aligned box: the cylinder by eight separating axes with a contact point found
// by projecting back and forth between the two solids, the cone by five axes (its own, the
// world's and its slanted side facing the box) with its extreme point. Upright shapes are the framed ones without a turn; an oriented box is met in its own
// frame, where it is axis-aligned.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"

#include <cmath>

using namespace coll_ps;

namespace {

// Cross and centre axes shorter than this are left out (the directions are nearly parallel).
constexpr float kShortAxis = 0.0001f;
// Rounds of the point search: first between the box and the cylinder from their midpoint, then
// between the two points reached from far out along the normal.
constexpr int kFirstRounds = 5;
constexpr int kLastRounds = 3;
constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};

Vector3 WorldAxis(int i)
{
    Vector3 u = {0.0f, 0.0f, 0.0f, 1.0f};
    (&u.x)[i] = 1.0f;
    return u;
}

Vector3 Midpoint(const Vector3& a, const Vector3& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
}

Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// A shape in a frame against an axis-aligned box: the frame, the upright form and the axis.
struct FramedSolid {
    const CollCylinderFrame& shape;
    Frame frame;
    CollCylinder upright{};
    Vector3 axis{};

    explicit FramedSolid(const CollCylinderFrame& s) : shape(s), frame(s.orientation)
    {
        bMatrixRotateVector(&upright.base, frame.into, s.position);
        upright.base.w = 1.0f;
        upright.radius = s.radius;
        upright.height = s.height;
        bMatrixRotateVector(&axis, frame.out, {0.0f, 1.0f, 0.0f, 1.0f});
        axis.w = 1.0f;
    }
    Vector3 Into(const Vector3& v) const
    {
        Vector3 out{};
        bMatrixRotateVector(&out, frame.into, v);
        out.w = 1.0f;
        return out;
    }
    Vector3 Out(const Vector3& v) const
    {
        Vector3 out{};
        bMatrixRotateVector(&out, frame.out, v);
        out.w = 1.0f;
        return out;
    }
    // The nearest point of the solid cylinder to a world point.
    Vector3 Clamp(const Vector3& p) const
    {
        Vector3 local = Into(p);
        collCylinderClampPoint(upright, &local, false);
        return Out(local);
    }
};

Vector3 BoxClamp(const AABox& box, Vector3 p)
{
    collBoxClampPoint(box, &p);
    return p;
}

// The framed shape carried into the oriented box's frame: the box becomes axis-aligned, either
// about its own centre (an upright shape, turned about the centre) or about the origin.
int32_t InBoxFrame(CollPairTest framedTest, const Vector3& position, const Quaternion& orientation, float radius,
                   float height, const OrientedBox& box, bool aboutCentre, uint32_t flags, CollContact* contacts,
                   int32_t maximum)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const Frame frame(box.rotation);
    const Vector3& e = box.halfExtents;
    const Vector3& c = box.centre;
    CollCylinderFrame local{};
    AABox plain{};
    if (aboutCentre) {
        bVectorRotateAbout(&local.position, position, c, frame.into);
        plain = {{c.x - e.x, c.y - e.y, c.z - e.z, 1.0f}, {c.x + e.x, c.y + e.y, c.z + e.z, 1.0f}};
    } else {
        bMatrixRotateVector(&local.position, frame.into, bVectorSub(position, c, 1.0f));
        plain = {{-e.x, -e.y, -e.z, 1.0f}, {e.x, e.y, e.z, 1.0f}};
    }
    local.position.w = 1.0f;
    bQuatMultiply(&local.orientation, orientation, Conjugate(box.rotation));
    local.radius = radius;
    local.height = height;
    const int32_t count = framedTest(&local, &plain, nullptr, flags, contacts, maximum, nullptr);
    if (count <= 0)
        return 0;
    if (aboutCentre) {
        // The upright forms answer with their first contact only.
        ContactsOutOfFrame(frame, c, flags, contacts, 1);
        return 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        CollContact& k = contacts[i];
        if (flags & kCollPairPoint) {
            Vector3 p{};
            bMatrixRotateVector(&p, frame.out, k.point);
            k.point = {p.x + c.x, p.y + c.y, p.z + c.z, k.point.w};
        }
        if (flags & kCollPairFraction)
            k.fraction = 0.0f;
        if (flags & kCollPairNormal)
            bMatrixRotateVectorInPlace(frame.out, &k.normal);
    }
    return count;
}

CollCylinderFrame WithoutTurn(const CollCylinder& upright)
{
    CollCylinderFrame framed{};
    framed.position = upright.base;
    framed.orientation = kNoTurn;
    framed.radius = upright.radius;
    framed.height = upright.height;
    return framed;
}

} // namespace

int32_t collTestCylinderFrameAABox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const FramedSolid a(*static_cast<const CollCylinderFrame*>(shapeA));
    const AABox& box = *static_cast<const AABox*>(shapeB);
    const Vector3& P = a.shape.position;
    const float r = a.shape.radius;
    const float h = a.shape.height;
    const Vector3 middle = Along(P, a.axis, h * 0.5f);
    const Vector3 boxCentre = Midpoint(box.min, box.max);

    CollSatBest best;
    float a0, a1, b0, b1;
    // ownAxis: the cylinder's own axis gave the normal (its cap faces the box); boxFace: a
    // box face did. Either decides which solid the point is taken from.
    bool ownAxis, boxFace;
    collBoxIntervalOnAxis(&b0, &b1, box, a.axis);
    if (collSatAxis(&best, a.axis, a.upright.base.y, a.upright.base.y + h, b0, b1) == kCollSatSeparated)
        return 0;
    ownAxis = true;
    boxFace = false;
    for (int i = 0; i < 3; ++i) {
        Vector3 u = bVectorCrossed(a.axis, WorldAxis(i));
        if (bVectorNormalise(&u, u) < kShortAxis)
            continue;
        u.w = 1.0f;
        const float along = bVector3Dot(u, P);
        collBoxIntervalOnAxis(&b0, &b1, box, u);
        const CollSatResult result = collSatAxis(&best, u, along - r, along + r, b0, b1);
        if (result == kCollSatSeparated)
            return 0;
        if (result == kCollSatReplaced)
            ownAxis = false;
    }
    for (int i = 0; i < 3; ++i) {
        const Vector3 e = WorldAxis(i);
        collCylinderProject(&a0, &a1, a.upright, a.Into(e));
        const CollSatResult result =
            collSatAxis(&best, e, a0, a1, Coordinate(box.min, i), Coordinate(box.max, i));
        if (result == kCollSatSeparated)
            return 0;
        if (result == kCollSatReplaced) {
            ownAxis = false;
            boxFace = true;
        }
    }
    {
        // The part of the way to the box centre that is square to the axis.
        const Vector3 w = bVectorSub(boxCentre, middle, 1.0f);
        Vector3 u = bVectorCrossed(a.axis, bVectorCrossed(w, a.axis));
        if (bVectorNormalise(&u, u) > kShortAxis) {
            u.w = 1.0f;
            const float along = bVector3Dot(u, P);
            collBoxIntervalOnAxis(&b0, &b1, box, u);
            const CollSatResult result = collSatAxis(&best, u, along - r, along + r, b0, b1);
            if (result == kCollSatSeparated)
                return 0;
            if (result == kCollSatReplaced)
                ownAxis = false;
        }
    }

    contacts[0].contactFlags = 0;
    Vector3 point = middle;
    if (flags & kCollPairPoint) {
        Vector3 H = Midpoint(boxCentre, middle);
        for (int i = 0; i < kFirstRounds; ++i)
            H = a.Clamp(BoxClamp(box, H));
        // Far enough out along the normal to lie beyond both solids.
        const float far = 2.0f * (h + r + (box.max.x - box.min.x) + (box.max.y - box.min.y) +
                                  (box.max.z - box.min.z));
        Vector3 J = H, M = H;
        if (!boxFace)
            J = BoxClamp(box, Along(H, best.normal, far));
        if (!ownAxis)
            M = a.Clamp(Along(H, best.normal, -far));
        if (ownAxis) {
            point = J;
        } else if (boxFace) {
            point = M;
        } else {
            M = a.Clamp(Midpoint(M, J));
            for (int i = 0; i < kLastRounds; ++i) {
                J = BoxClamp(box, M);
                M = a.Clamp(J);
            }
            point = M;
        }
        point.w = 1.0f;
    }
    collWriteSatContact(best, point, flags, contacts);
    return 1;
}

int32_t collTestConeFrameAABox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const FramedSolid a(*static_cast<const CollConeFrame*>(shapeA));
    const AABox& box = *static_cast<const AABox*>(shapeB);
    CollSatBest best;
    float a0, a1, b0, b1;
    collBoxIntervalOnAxis(&b0, &b1, box, a.axis);
    if (collSatAxis(&best, a.axis, a.upright.base.y, a.upright.base.y + a.shape.height, b0, b1) ==
        kCollSatSeparated)
        return 0;
    for (int i = 0; i < 3; ++i) {
        const Vector3 e = WorldAxis(i);
        collConeProject(&a0, &a1, a.upright, a.Into(e));
        if (collSatAxis(&best, e, a0, a1, Coordinate(box.min, i), Coordinate(box.max, i)) == kCollSatSeparated)
            return 0;
    }
    {
        // The normal of the slanted side that faces the box centre: without it a box beside the
        // narrow top, inside the cylinder of the same record, would be taken as touching.
        const Vector3& P = a.shape.position;
        const Vector3 w = bVectorSub(Midpoint(box.min, box.max), P, 1.0f);
        Vector3 side = bVectorCrossed(a.axis, bVectorCrossed(w, a.axis));
        if (bVectorNormalise(&side, side) > kShortAxis) {
            Vector3 u = {a.shape.height * side.x + a.shape.radius * a.axis.x,
                         a.shape.height * side.y + a.shape.radius * a.axis.y,
                         a.shape.height * side.z + a.shape.radius * a.axis.z, 1.0f};
            if (bVectorNormalise(&u, u) > kShortAxis) {
                u.w = 1.0f;
                collConeProject(&a0, &a1, a.upright, a.Into(u));
                collBoxIntervalOnAxis(&b0, &b1, box, u);
                if (collSatAxis(&best, u, a0, a1, b0, b1) == kCollSatSeparated)
                    return 0;
            }
        }
    }
    contacts[0].contactFlags = 0;
    Vector3 point{};
    if (flags & kCollPairPoint) {
        Vector3 local{};
        collConeSupport(&local, bVectorNegated(a.Into(best.normal)), a.upright);
        point = a.Out(local);
    }
    collWriteSatContact(best, point, flags, contacts);
    return 1;
}

int32_t collTestCylinderAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    const CollCylinderFrame framed = WithoutTurn(*static_cast<const CollCylinder*>(shapeA));
    return collTestCylinderFrameAABox(&framed, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestConeAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    const CollConeFrame framed = WithoutTurn(*static_cast<const CollCone*>(shapeA));
    return collTestConeFrameAABox(&framed, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCylinderOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCylinder*>(shapeA);
    return InBoxFrame(collTestCylinderFrameAABox, a.base, kNoTurn, a.radius, a.height,
                      *static_cast<const OrientedBox*>(shapeB), true, flags, contacts, maximum);
}

int32_t collTestConeOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCone*>(shapeA);
    return InBoxFrame(collTestConeFrameAABox, a.base, kNoTurn, a.radius, a.height,
                      *static_cast<const OrientedBox*>(shapeB), true, flags, contacts, maximum);
}

int32_t collTestCylinderFrameOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                         CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollCylinderFrame*>(shapeA);
    return InBoxFrame(collTestCylinderFrameAABox, a.position, a.orientation, a.radius, a.height,
                      *static_cast<const OrientedBox*>(shapeB), false, flags, contacts, maximum);
}

int32_t collTestConeFrameOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                     CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& a = *static_cast<const CollConeFrame*>(shapeA);
    return InBoxFrame(collTestConeFrameAABox, a.position, a.orientation, a.radius, a.height,
                      *static_cast<const OrientedBox*>(shapeB), false, flags, contacts, maximum);
}
