// Boxes as shape A: against planes (resting and swept), against axis-aligned boxes by their
// intersection, and against oriented boxes by fifteen separating axes.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"
#include "maths/box.h"

#include <cmath>

using namespace coll_ps;

namespace {

constexpr int kCornerCount = 8;

Vector3 PlaneNormalRecord(const CollPlane& plane)
{
    return {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
}

Vector3 Centre(const AABox& box)
{
    return {box.min.x + (box.max.x - box.min.x) * 0.5f, box.min.y + (box.max.y - box.min.y) * 0.5f,
            box.min.z + (box.max.z - box.min.z) * 0.5f, 1.0f};
}

Vector3 HalfExtents(const AABox& box)
{
    Vector3 half{};
    bVectorScaledHalf(&half, Sub(box.max, box.min));
    return half;
}

// The corner of an oriented box farthest along d, from its axes (rows of the rotation).
Vector3 OrientedSupport(const Vector3& centre, const Vector3 axes[3], const Vector3& half, const Vector3& d)
{
    Vector3 p = {centre.x, centre.y, centre.z, 1.0f};
    for (int i = 0; i < 3; ++i) {
        const float s = Dot(d, axes[i]) >= 0.0f ? 1.0f : -1.0f;
        p = Along(p, axes[i], s * Coordinate(half, i));
    }
    return p;
}

// The point moved onto the nearest point of the oriented box (itself when inside).
Vector3 ClampedToOrientedBox(const Vector3& point, const OrientedBox& box, const Vector3 axes[3])
{
    const Vector3 d = Sub(point, box.centre);
    Vector3 p = {box.centre.x, box.centre.y, box.centre.z, point.w};
    for (int i = 0; i < 3; ++i) {
        const float h = Coordinate(box.halfExtents, i);
        const float t = std::fmin(std::fmax(Dot(d, axes[i]), -h), h);
        p = Along(p, axes[i], t);
    }
    return p;
}

void RotationRows(Vector3 rows[3], const Quaternion& q)
{
    Matrix44 m{};
    bQuatToMatrix3x3(&m, q);
    for (int i = 0; i < 3; ++i)
        rows[i] = {m.m[i][0], m.m[i][1], m.m[i][2], 1.0f};
}

void Write(CollContact* c, uint32_t flags, const Vector3& point, const Vector3& normal, float depth)
{
    if (flags & kCollPairPoint)
        c->point = {point.x, point.y, point.z, 0.0f};
    if (flags & kCollPairFraction)
        c->fraction = 0.0f;
    if (flags & kCollPairNormal)
        c->normal = normal;
    if (flags & kCollPairDepth)
        c->depth = depth;
}

} // namespace

void bVectorScaledHalf(Vector3* out, const Vector3& v)
{
    out->x = v.x * 0.5f;
    out->y = v.y * 0.5f;
    out->z = v.z * 0.5f;
    out->w = v.w;
}

void collAABoxNearCorner(Vector3* corner, const CollPlane& plane, const AABox& box)
{
    *corner = {plane.normal[0] >= 0.0f ? box.min.x : box.max.x, plane.normal[1] >= 0.0f ? box.min.y : box.max.y,
               plane.normal[2] >= 0.0f ? box.min.z : box.max.z, 1.0f};
}

void collAABoxSupport(Vector3* corner, const Vector3& direction, const AABox& box)
{
    *corner = {direction.x >= 0.0f ? box.max.x : box.min.x, direction.y >= 0.0f ? box.max.y : box.min.y,
               direction.z >= 0.0f ? box.max.z : box.min.z, 1.0f};
}

int32_t collTestAABoxPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& box = *static_cast<const AABox*>(shapeA);
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Vector3 n = {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
    const Vector3 record = PlaneNormalRecord(plane);
    const float d = plane.d;
    Vector3 p{};
    collAABoxNearCorner(&p, plane, box);
    const float s = Dot(n, p);
    contacts[0].contactFlags = 0;
    if (d >= s) {
        if (!(flags & kCollPairInnerTest)) {
            Write(&contacts[0], flags, p, record, d - s);
            if (flags & kCollPairPoint)
                contacts[0].point.w = 1.0f;
            return 1;
        }
        const Vector3 corners[kCornerCount] = {
            {box.min.x, box.min.y, box.min.z, 1.0f}, {box.max.x, box.min.y, box.min.z, 1.0f},
            {box.max.x, box.max.y, box.min.z, 1.0f}, {box.min.x, box.max.y, box.min.z, 1.0f},
            {box.min.x, box.min.y, box.max.z, 1.0f}, {box.max.x, box.min.y, box.max.z, 1.0f},
            {box.max.x, box.max.y, box.max.z, 1.0f}, {box.min.x, box.max.y, box.max.z, 1.0f},
        };
        int32_t count = 0;
        for (const Vector3& c : corners) {
            const float along = Dot(n, c);
            if (d < along)
                continue;
            Write(&contacts[count], flags, c, record, d - along);
            if (flags & kCollPairPoint)
                contacts[count].point.w = 1.0f;
            if (++count >= maximum)
                break;
        }
        return count;
    }
    if (!displacement)
        return 0;
    const float v = Dot(n, *displacement);
    // Also moving along or away from the plane: v is then not negative while d - s is.
    if (v > d - s)
        return 0;
    const float t = (d - s) / v;
    CollContact& c = contacts[0];
    if (flags & (kCollPairFraction | kCollPairPoint))
        c.fraction = t;
    if (flags & kCollPairNormal)
        c.normal = record;
    if (flags & kCollPairPoint)
        c.point = Along(p, *displacement, t);
    if (flags & kCollPairDepth)
        c.depth = 0.0f;
    return 1;
}

int32_t collTestAABoxes(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& a = *static_cast<const AABox*>(shapeA);
    const auto& b = *static_cast<const AABox*>(shapeB);
    float lo[3], hi[3], sign[3];
    for (int i = 0; i < 3; ++i) {
        const float aMin = Coordinate(a.min, i), aMax = Coordinate(a.max, i);
        const float bMin = Coordinate(b.min, i), bMax = Coordinate(b.max, i);
        lo[i] = std::fmax(aMin, bMin);
        hi[i] = std::fmin(aMax, bMax);
        // Written as !(hi >= lo) so that a NaN coordinate separates rather than overlaps.
        if (!(hi[i] >= lo[i]))
            return 0;
        sign[i] = (aMin >= bMin && aMax > bMax) ? 1.0f : ((aMin < bMin && aMax < bMax) ? -1.0f : 0.0f);
    }
    CollContact& c = contacts[0];
    c.contactFlags = 0;
    if (flags & kCollPairNormal)
        c.normal = {sign[0], sign[1], sign[2], 1.0f};
    if (flags & kCollPairPoint)
        c.point = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f, 0.0f};
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairDepth)
        c.depth = std::fmin(hi[0] - lo[0], std::fmin(hi[1] - lo[1], hi[2] - lo[2]));
    return 1;
}

int32_t collTestAABoxOrientedBox(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& a = *static_cast<const AABox*>(shapeA);
    const auto& b = *static_cast<const OrientedBox*>(shapeB);
    const Vector3 cA = Centre(a);
    const Vector3 hA = HalfExtents(a);
    Vector3 axesB[3];
    RotationRows(axesB, b.rotation);
    // B's interval on u: the axis and centre turned into B's axes.
    auto intervalB = [&](const Vector3& u, float* b0, float* b1) {
        const Vector3 local = {Dot(u, axesB[0]), Dot(u, axesB[1]), Dot(u, axesB[2]), 1.0f};
        const Vector3 centre = {Dot(b.centre, axesB[0]), Dot(b.centre, axesB[1]), Dot(b.centre, axesB[2]), 1.0f};
        collCentredBoxIntervalOnAxis(b0, b1, local, b.halfExtents, centre);
    };

    CollSatBest best;
    Vector3 point = cA;
    bool edgeWon = false;
    bool faceOfA = false;
    int edgeI = 0, edgeJ = 0;
    Vector3 edgeDirectionB = {0.0f, 0.0f, 0.0f, 1.0f};

    for (int i = 0; i < 3; ++i) {
        Vector3 u = {0.0f, 0.0f, 0.0f, 1.0f};
        (&u.x)[i] = 1.0f;
        const float a0 = Coordinate(a.min, i), a1 = Coordinate(a.max, i);
        float b0, b1;
        intervalB(u, &b0, &b1);
        const CollSatResult r = collSatAxis(&best, u, a0, a1, b0, b1);
        if (r == kCollSatSeparated)
            return 0;
        if (r == kCollSatReplaced) {
            // B's corner that reaches into A's face.
            point = OrientedSupport(b.centre, axesB, b.halfExtents, a1 < b1 ? Neg(u) : u);
            edgeWon = false;
            faceOfA = true;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const Vector3& u = axesB[j];
        float a0, a1, b0, b1;
        collCentredBoxIntervalOnAxis(&a0, &a1, u, hA, cA);
        intervalB(u, &b0, &b1);
        const CollSatResult r = collSatAxis(&best, u, a0, a1, b0, b1);
        if (r == kCollSatSeparated)
            return 0;
        if (r == kCollSatReplaced) {
            collAABoxSupport(&point, b1 < a1 ? Neg(u) : u, a);
            edgeWon = false;
            faceOfA = false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Vector3& e = axesB[j];
            Vector3 u;
            bool parallel;
            switch (i) {
            case 0:
                u = {0.0f, -e.z, e.y, 1.0f};
                parallel = e.z == 0.0f && e.y == 0.0f;
                break;
            case 1:
                u = {e.z, 0.0f, -e.x, 1.0f};
                parallel = e.z == 0.0f && e.x == 0.0f;
                break;
            default:
                u = {-e.y, e.x, 0.0f, 1.0f};
                parallel = e.y == 0.0f && e.x == 0.0f;
                break;
            }
            if (parallel)
                continue;
            bVectorNormalise(&u, u);
            u.w = 1.0f;
            float a0, a1, b0, b1;
            collCentredBoxIntervalOnAxis(&a0, &a1, u, hA, cA);
            intervalB(u, &b0, &b1);
            const CollSatResult r = collSatAxis(&best, u, a0, a1, b0, b1);
            if (r == kCollSatSeparated)
                return 0;
            if (r == kCollSatReplaced) {
                edgeWon = true;
                edgeI = i;
                edgeJ = j;
                edgeDirectionB = a1 <= b1 ? Neg(u) : u;
            }
        }
    }
    if (edgeWon && (flags & kCollPairPoint)) {
        // The edge of A that runs along axis i through A's deepest corner, and the edge of B
        // along b_j through B's corner reaching towards A: the contact lies between them.
        CollSegment edgeA;
        collAABoxSupport(&edgeA.start, Neg(best.normal), a);
        edgeA.end = edgeA.start;
        (&edgeA.end.x)[edgeI] = Coordinate(edgeA.start, edgeI) >= Coordinate(cA, edgeI) ? Coordinate(a.min, edgeI)
                                                                                          : Coordinate(a.max, edgeI);
        CollSegment edgeB;
        edgeB.start = OrientedSupport(b.centre, axesB, b.halfExtents, edgeDirectionB);
        const float s = Dot(edgeDirectionB, axesB[edgeJ]) >= 0.0f ? 1.0f : -1.0f;
        edgeB.end = Along(edgeB.start, axesB[edgeJ], -2.0f * s * Coordinate(b.halfExtents, edgeJ));
        Vector3 onA, onB;
        collSegmentClosestPoints(&onA, &onB, edgeA, edgeB, 0.0f);
        point = {(onA.x + onB.x) * 0.5f, (onA.y + onB.y) * 0.5f, (onA.z + onB.z) * 0.5f, 0.0f};
    }
    if (!edgeWon && faceOfA && (flags & kCollPairPoint)) {
        // Against A's face, B's deepest corner is one of several equally deep when the faces lie
        // parallel, and on a larger B it can lie far beyond A. A corner outside A's face stands
        // for the face B presses on A: the middle of where B's box overlaps A answers for it.
        Vector3 inside = point;
        collBoxClampPoint(a, &inside);
        if (inside.x != point.x || inside.y != point.y || inside.z != point.z) {
            AABox boundsB;
            bOrientedBoxBounds(b, &boundsB);
            const Vector3 lo = {std::fmax(a.min.x, boundsB.min.x), std::fmax(a.min.y, boundsB.min.y),
                                std::fmax(a.min.z, boundsB.min.z), 1.0f};
            const Vector3 hi = {std::fmin(a.max.x, boundsB.max.x), std::fmin(a.max.y, boundsB.max.y),
                                std::fmin(a.max.z, boundsB.max.z), 1.0f};
            point = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, point.w};
        }
    } else if (!edgeWon && (flags & kCollPairPoint)) {
        // Against B's face likewise, in B's frame: A's corner kept within B.
        point = ClampedToOrientedBox(point, b, axesB);
    }
    contacts[0].contactFlags = 0;
    Write(&contacts[0], flags, point, best.normal, best.depth);
    return 1;
}

int32_t collTestOrientedBoxAABox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestAABoxOrientedBox, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestOrientedBoxPlane(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& box = *static_cast<const OrientedBox*>(shapeA);
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Vector3& c = box.centre;
    const Vector3& h = box.halfExtents;
    const AABox local = {{c.x - h.x, c.y - h.y, c.z - h.z, 1.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f}};
    const Frame frame(box.rotation);
    const Vector3 n = {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
    Vector3 turnedNormal{}, onPlane{};
    bMatrixRotateVector(&turnedNormal, frame.into, n);
    bMatrixRotateVector(&onPlane, frame.into, Sub(Scale(n, plane.d), c));
    onPlane = Add(onPlane, c);
    CollPlane turned{};
    turned.normal[0] = turnedNormal.x;
    turned.normal[1] = turnedNormal.y;
    turned.normal[2] = turnedNormal.z;
    turned.d = Dot(turnedNormal, onPlane);
    Vector3 turnedDisplacement{};
    if (displacement)
        bMatrixRotateVector(&turnedDisplacement, frame.into, *displacement);
    const int32_t count = collTestAABoxPlane(&local, &turned, displacement ? &turnedDisplacement : nullptr, flags,
                                             contacts, maximum, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        CollContact& k = contacts[i];
        if (flags & kCollPairPoint) {
            const float w = k.point.w;
            bVectorRotateAbout(&k.point, k.point, c, frame.out);
            k.point.w = w;
        }
        if (flags & kCollPairNormal) {
            Vector3 normal{};
            bMatrixRotateVector(&normal, frame.out, k.normal);
            k.normal = {normal.x, normal.y, normal.z, plane.d};
        }
    }
    return count;
}

int32_t collTestOrientedBoxes(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& a = *static_cast<const OrientedBox*>(shapeA);
    const auto& b = *static_cast<const OrientedBox*>(shapeB);
    const Frame frame(a.rotation);
    OrientedBox local{};
    bMatrixRotateVector(&local.centre, frame.into, Sub(b.centre, a.centre));
    local.centre.w = 1.0f;
    const Quaternion conjA = {-a.rotation.x, -a.rotation.y, -a.rotation.z, a.rotation.w};
    bQuatMultiply(&local.rotation, b.rotation, conjA);
    local.halfExtents = b.halfExtents;
    const Vector3& h = a.halfExtents;
    const AABox plain = {{-h.x, -h.y, -h.z, 1.0f}, {h.x, h.y, h.z, 1.0f}};
    if (!collTestAABoxOrientedBox(&plain, &local, nullptr, flags, contacts, maximum, nullptr))
        return 0;
    CollContact& k = contacts[0];
    if (flags & kCollPairPoint) {
        Vector3 p{};
        bMatrixRotateVector(&p, frame.out, k.point);
        k.point = {p.x + a.centre.x, p.y + a.centre.y, p.z + a.centre.z, k.point.w};
    }
    if (flags & kCollPairFraction)
        k.fraction = 0.0f;
    if (flags & kCollPairNormal) {
        Vector3 normal{};
        bMatrixRotateVector(&normal, frame.out, k.normal);
        k.normal = {normal.x, normal.y, normal.z, 1.0f};
    }
    return 1;
}

void collAABoxBounds(const void* box, AABox* bounds)
{
    *bounds = *static_cast<const AABox*>(box);
}

void collAABoxSweptBounds(const void* box, AABox* bounds, const Vector3* displacement)
{
    *bounds = *static_cast<const AABox*>(box);
    collBoxSweep(bounds, displacement);
}

void collOrientedBoxBounds(const void* box, AABox* bounds)
{
    bOrientedBoxBounds(*static_cast<const OrientedBox*>(box), bounds);
}

void collOrientedBoxSweptBounds(const void* box, AABox* bounds, const Vector3* displacement)
{
    bOrientedBoxBounds(*static_cast<const OrientedBox*>(box), bounds);
    collBoxSweep(bounds, displacement);
}
