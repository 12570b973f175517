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
// Share of the boxes' sizes by which an edge axis must beat the best face axis.
constexpr float kEdgeAxisMargin = 1e-5f;

float MaximumOf(const Vector3& half)
{
    return std::fmax(std::fabs(half.x), std::fmax(std::fabs(half.y), std::fabs(half.z)));
}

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
    bVectorScaledHalf(&half, bVectorSub(box.max, box.min, 1.0f));
    return half;
}

// The corner of an oriented box farthest along d, from its axes (rows of the rotation).
Vector3 OrientedSupport(const Vector3& centre, const Vector3 axes[3], const Vector3& half, const Vector3& d)
{
    Vector3 p = {centre.x, centre.y, centre.z, 1.0f};
    for (int i = 0; i < 3; ++i) {
        const float s = bVector3Dot(d, axes[i]) >= 0.0f ? 1.0f : -1.0f;
        p = Along(p, axes[i], s * Coordinate(half, i));
    }
    return p;
}

// The point moved onto the nearest point of the oriented box (itself when inside).
Vector3 ClampedToOrientedBox(const Vector3& point, const OrientedBox& box, const Vector3 axes[3])
{
    const Vector3 d = bVectorSub(point, box.centre, 1.0f);
    Vector3 p = {box.centre.x, box.centre.y, box.centre.z, point.w};
    for (int i = 0; i < 3; ++i) {
        const float h = Coordinate(box.halfExtents, i);
        const float t = std::fmin(std::fmax(bVector3Dot(d, axes[i]), -h), h);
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

// A box given by its centre, unit axes and half extents, for the face clip below.
struct BoxFrame {
    Vector3 centre;
    Vector3 axes[3];
    Vector3 half;
};

// A vertex of the clipped incident face: where it lies in the reference box's axes (u and v
// across the reference face, n along its axis), and in world (or A's) coordinates.
struct ClipVertex {
    float local[3];
    Vector3 point;
};

constexpr int kFaceCorners = 4;
// A quadrilateral cut by four lines keeps at most eight corners.
constexpr int kClipMost = 8;

// Keeps the part of the polygon where sign x local[axis] <= limit.
int ClipAgainst(const ClipVertex* in, int count, ClipVertex* out, int axis, float sign, float limit)
{
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const ClipVertex& p = in[i];
        const ClipVertex& q = in[(i + 1) % count];
        const float dp = sign * p.local[axis] - limit;
        const float dq = sign * q.local[axis] - limit;
        if (dp <= 0.0f && written < kClipMost)
            out[written++] = p;
        // The edge crosses the line: the crossing, with the exact limit on the clipped axis.
        if ((dp < 0.0f && dq > 0.0f) || (dp > 0.0f && dq < 0.0f)) {
            const float t = dp / (dp - dq);
            ClipVertex c{};
            for (int k = 0; k < 3; ++k)
                c.local[k] = p.local[k] + (q.local[k] - p.local[k]) * t;
            c.local[axis] = sign * limit;
            c.point = {p.point.x + (q.point.x - p.point.x) * t, p.point.y + (q.point.y - p.point.y) * t,
                       p.point.z + (q.point.z - p.point.z) * t, 1.0f};
            if (written < kClipMost)
                out[written++] = c;
        }
    }
    return written;
}

// The supporting points of a face contact: the face of the incident box turned most against the
// reference face's outward normal m (the axis `axis` of the reference box, m = sign x that axis)
// is clipped to the reference face's sides, and every part of it on or behind the reference face
// is kept, its depth measured along m from the face. Deepest first, up to `room` points spread
// over the clipped face; 0 when nothing is left (the caller then answers by its one point).
int32_t FaceContactPoints(const BoxFrame& reference, int axis, float sign, const BoxFrame& incident,
                          Vector3* points, float* depths, int32_t room)
{
    const Vector3 m = bVectorScaled(reference.axes[axis], sign, 1.0f);
    int face = 0;
    float best = -1.0f;
    for (int j = 0; j < 3; ++j) {
        const float along = std::fabs(bVector3Dot(m, incident.axes[j]));
        if (along > best) {
            best = along;
            face = j;
        }
    }
    // Outward from the incident box, towards the reference face.
    const float faceSign = bVector3Dot(m, incident.axes[face]) > 0.0f ? -1.0f : 1.0f;
    const int p = (face + 1) % 3, q = (face + 2) % 3;
    const Vector3 faceCentre = Along(incident.centre, incident.axes[face], faceSign * Coordinate(incident.half, face));
    const float corners[kFaceCorners][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    ClipVertex polygon[kClipMost]{};
    ClipVertex scratch[kClipMost]{};
    for (int c = 0; c < kFaceCorners; ++c) {
        Vector3 w = Along(faceCentre, incident.axes[p], corners[c][0] * Coordinate(incident.half, p));
        w = Along(w, incident.axes[q], corners[c][1] * Coordinate(incident.half, q));
        w.w = 1.0f;
        polygon[c].point = w;
        const Vector3 d = bVectorSub(w, reference.centre, 1.0f);
        for (int k = 0; k < 3; ++k)
            polygon[c].local[k] = bVector3Dot(d, reference.axes[k]);
    }
    int count = kFaceCorners;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    count = ClipAgainst(polygon, count, scratch, u, 1.0f, Coordinate(reference.half, u));
    count = ClipAgainst(scratch, count, polygon, u, -1.0f, Coordinate(reference.half, u));
    count = ClipAgainst(polygon, count, scratch, v, 1.0f, Coordinate(reference.half, v));
    count = ClipAgainst(scratch, count, polygon, v, -1.0f, Coordinate(reference.half, v));

    // Only what lies on or behind the reference face, and not beyond the reference box's far
    // face, touches it.
    ClipVertex kept[kClipMost]{};
    float depth[kClipMost] = {};
    int keptCount = 0;
    const float thickness = 2.0f * Coordinate(reference.half, axis);
    for (int i = 0; i < count; ++i) {
        const float d = Coordinate(reference.half, axis) - sign * polygon[i].local[axis];
        if (!(d >= 0.0f) || d > thickness)
            continue;
        kept[keptCount] = polygon[i];
        depth[keptCount++] = d;
    }
    if (keptCount == 0)
        return 0;

    // With more points than room: the deepest, then each time the point farthest across the face
    // from those already taken, so the points kept span the touching area.
    bool taken[kClipMost] = {};
    int order[kClipMost] = {};
    const int want = keptCount < room ? keptCount : int(room);
    int deepest = 0;
    for (int i = 1; i < keptCount; ++i)
        if (depth[i] > depth[deepest])
            deepest = i;
    order[0] = deepest;
    taken[deepest] = true;
    for (int n = 1; n < want; ++n) {
        int pick = -1;
        float pickDistance = -1.0f;
        for (int i = 0; i < keptCount; ++i) {
            if (taken[i])
                continue;
            float nearest = kCollSatNoDepth;
            for (int t = 0; t < n; ++t) {
                const ClipVertex& o = kept[order[t]];
                const float du = kept[i].local[u] - o.local[u], dv = kept[i].local[v] - o.local[v];
                nearest = std::fmin(nearest, du * du + dv * dv);
            }
            if (nearest > pickDistance) {
                pickDistance = nearest;
                pick = i;
            }
        }
        order[n] = pick;
        taken[pick] = true;
    }
    // Deepest first; equal depths keep their order around the face.
    for (int i = 1; i < want; ++i)
        for (int j = i; j > 0 && (depth[order[j]] > depth[order[j - 1]] ||
                                  (depth[order[j]] == depth[order[j - 1]] && order[j] < order[j - 1]));
             --j) {
            const int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    for (int i = 0; i < want; ++i) {
        points[i] = kept[order[i]].point;
        depths[i] = depth[order[i]];
    }
    return want;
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
    const float s = bVector3Dot(n, p);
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
            const float along = bVector3Dot(n, c);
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
    const float v = bVector3Dot(n, *displacement);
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
        const Vector3 local = {bVector3Dot(u, axesB[0]), bVector3Dot(u, axesB[1]), bVector3Dot(u, axesB[2]), 1.0f};
        const Vector3 centre = {bVector3Dot(b.centre, axesB[0]), bVector3Dot(b.centre, axesB[1]),
                                bVector3Dot(b.centre, axesB[2]), 1.0f};
        collCentredBoxIntervalOnAxis(b0, b1, local, b.halfExtents, centre);
    };

    CollSatBest best;
    Vector3 point = cA;
    bool edgeWon = false;
    bool faceOfA = false;
    int faceAxis = 0;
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
            point = OrientedSupport(b.centre, axesB, b.halfExtents, a1 < b1 ? bVectorNegated(u) : u);
            edgeWon = false;
            faceOfA = true;
            faceAxis = i;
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
            collAABoxSupport(&point, b1 < a1 ? bVectorNegated(u) : u, a);
            edgeWon = false;
            faceOfA = false;
            faceAxis = j;
        }
    }
    // An edge axis must beat the best face axis by more than rounding: for boxes turned about a
    // face normal some edge axes are that normal again, and a rounding-smaller overlap on one
    // would answer a face resting on a face by a single edge point.
    const float faceDepth = best.depth;
    const float margin = kEdgeAxisMargin * (MaximumOf(hA) + MaximumOf(b.halfExtents));
    best.depth = faceDepth - margin;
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
                edgeDirectionB = a1 <= b1 ? bVectorNegated(u) : u;
            }
        }
    }
    if (!edgeWon)
        best.depth = faceDepth;
    if (!edgeWon && maximum > 1) {
        // A face axis: a box resting on a face presses on it over an area, so it is answered by
        // the points that support it, not by one corner about which it would tip.
        BoxFrame boxA{};
        boxA.centre = cA;
        boxA.half = hA;
        for (int i = 0; i < 3; ++i) {
            boxA.axes[i] = {0.0f, 0.0f, 0.0f, 1.0f};
            (&boxA.axes[i].x)[i] = 1.0f;
        }
        BoxFrame boxB{};
        boxB.centre = b.centre;
        boxB.half = b.halfExtents;
        for (int j = 0; j < 3; ++j)
            boxB.axes[j] = axesB[j];
        // The reference face's outward normal: A's face towards B is turned against the normal
        // (which points from B towards A), B's face towards A along it.
        const BoxFrame& reference = faceOfA ? boxA : boxB;
        const BoxFrame& incident = faceOfA ? boxB : boxA;
        const float sign = bVector3Dot(best.normal, reference.axes[faceAxis]) >= 0.0f ? 1.0f : -1.0f;
        Vector3 points[kClipMost];
        float depths[kClipMost];
        const int32_t room = maximum < kClipMost ? maximum : kClipMost;
        const int32_t count =
            FaceContactPoints(reference, faceAxis, faceOfA ? -sign : sign, incident, points, depths, room);
        for (int32_t k = 0; k < count; ++k) {
            contacts[k].contactFlags = 0;
            Write(&contacts[k], flags, points[k], best.normal, depths[k]);
        }
        if (count > 0)
            return count;
    }
    if (edgeWon && (flags & kCollPairPoint)) {
        // The edge of A that runs along axis i through A's deepest corner, and the edge of B
        // along b_j through B's corner reaching towards A: the contact lies between them.
        CollSegment edgeA;
        collAABoxSupport(&edgeA.start, bVectorNegated(best.normal), a);
        edgeA.end = edgeA.start;
        (&edgeA.end.x)[edgeI] = Coordinate(edgeA.start, edgeI) >= Coordinate(cA, edgeI) ? Coordinate(a.min, edgeI)
                                                                                          : Coordinate(a.max, edgeI);
        CollSegment edgeB;
        edgeB.start = OrientedSupport(b.centre, axesB, b.halfExtents, edgeDirectionB);
        const float s = bVector3Dot(edgeDirectionB, axesB[edgeJ]) >= 0.0f ? 1.0f : -1.0f;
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
    bMatrixRotateVector(&onPlane, frame.into, bVectorSub(bVectorScaled(n, plane.d, 1.0f), c, 1.0f));
    onPlane = bVectorAdd(onPlane, c, 1.0f);
    CollPlane turned{};
    turned.normal[0] = turnedNormal.x;
    turned.normal[1] = turnedNormal.y;
    turned.normal[2] = turnedNormal.z;
    turned.d = bVector3Dot(turnedNormal, onPlane);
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
    bMatrixRotateVector(&local.centre, frame.into, bVectorSub(b.centre, a.centre, 1.0f));
    local.centre.w = 1.0f;
    const Quaternion conjA = {-a.rotation.x, -a.rotation.y, -a.rotation.z, a.rotation.w};
    bQuatMultiply(&local.rotation, b.rotation, conjA);
    local.halfExtents = b.halfExtents;
    const Vector3& h = a.halfExtents;
    const AABox plain = {{-h.x, -h.y, -h.z, 1.0f}, {h.x, h.y, h.z, 1.0f}};
    const int32_t count = collTestAABoxOrientedBox(&plain, &local, nullptr, flags, contacts, maximum, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        CollContact& k = contacts[i];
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
    }
    return count;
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
