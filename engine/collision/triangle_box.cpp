// The triangle against boxes: at rest by the separating axes of a triangle and a box, with the
// triangle clipped to the box first; moving by a march of static tests along the displacement.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/polygon_clip.h"
#include "engine/collision/segment_geometry.h"
#include "engine/collision/triangle_tests.h"

#include <cmath>

using namespace coll_ps;

namespace {

// A winning axis this close to the triangle's normal is taken as the normal itself.
constexpr float kNormalSnap = 0.985f;
// The march takes a step of at most a third of the box per axis, and 1 to 100 steps.
constexpr float kMarchStepsPerExtent = 3.0f;
constexpr int kMarchMostSteps = 100;
// A triangle clipped by six planes keeps at most 3 + 6 corners.
constexpr int32_t kClippedMost = 9;
// The march keeps at most this many contacts of the step that hits.
constexpr int32_t kCornerContactsMost = 8;
constexpr int32_t kCornerMethodRoom = 4;
// Scale of the planes through the triangle's edges (see EdgePlanes).
constexpr float kEdgePlaneScale = 1000.0f;

constexpr uint32_t kEdgeFlags[3] = {kCollPairNoEdge01, kCollPairNoEdge12, kCollPairNoEdge20};
constexpr uint16_t kEdgeCodes[3] = {kCollFeatureEdge01, kCollFeatureEdge12, kCollFeatureEdge20};
// The triangle's edges as the axes take them: V0 - V1, V2 - V1, V0 - V2.
constexpr int kEdgeEnds[3][2] = {{0, 1}, {2, 1}, {0, 2}};

enum class Winner { BoxAxis, Normal, Edge };

Vector3 BoxCorner(const AABox& box, bool highX, bool highY, bool highZ)
{
    return {highX ? box.max.x : box.min.x, highY ? box.max.y : box.min.y, highZ ? box.max.z : box.min.z, 1.0f};
}

// The corner of the box furthest along the direction (the maximum where it is not negative).
Vector3 SupportCorner(const AABox& box, const Vector3& direction)
{
    return BoxCorner(box, direction.x >= 0.0f, direction.y >= 0.0f, direction.z >= 0.0f);
}

void WriteNormal(CollContact* c, const Vector3& w)
{
    c->normal = {-w.x, -w.y, -w.z, 1.0f};
}

// One contact of the face kind at a point of the box past the triangle's plane.
void WriteFaceContact(CollContact* c, const Vector3& point, const Vector3& w, float depth, uint32_t flags)
{
    c->contactFlags = 0;
    if (flags & kCollPairPoint)
        c->point = point;
    if (flags & kCollPairFraction)
        c->fraction = 0.0f;
    if (flags & kCollPairNormal)
        WriteNormal(c, w);
    if (flags & kCollPairDepth)
        c->depth = depth;
    c->featureA = kCollFeatureFace;
}

// The planes through the triangle's edges along its normal, each keeping the triangle's side.
// The clip's early answers allow 0.1 of a plane's own units: the planes are scaled so that this
// is a ten-thousandth of a unit of length. False for a triangle without area.
bool EdgePlanes(const CollTriangle& t, Vector4 planes[3])
{
    for (int e = 0; e < 3; ++e) {
        const Vector3& from = t.vertex[e];
        const Vector3& to = t.vertex[e < 2 ? e + 1 : 0];
        const Vector3& across = t.vertex[e < 1 ? e + 2 : e - 1];
        Vector3 inward = bVectorCrossed(t.normal, bVectorSub(to, from, 1.0f));
        if (IsZero(inward))
            return false;
        bVectorNormalise(&inward, inward);
        if (bVector3Dot(inward, bVectorSub(across, from, 1.0f)) < 0.0f)
            inward = bVectorNegated(inward);
        inward = bVectorScaled(inward, kEdgePlaneScale, 1.0f);
        planes[e] = {inward.x, inward.y, inward.z, bVector3Dot(inward, from)};
    }
    return true;
}

// The contacts of a box face lying on the triangle (w the triangle's normal pointing into the
// box): first each box corner past the triangle's plane whose foot on the plane lies inside
// the triangle, in the corner order; then, while there is room, the other corners of the part
// of the box's face towards the triangle that lies over the triangle (where the face crosses
// the triangle's edges, and the triangle's corners within the face) that are past the plane.
// A box reaching over the triangle's edge is then held out to that edge, not only at its
// corners inside.
int32_t FaceContacts(const CollTriangle& t, const AABox& box, const Vector3& w, uint32_t flags,
                     CollContact* contacts, int32_t maximum)
{
    const float o = bVector3Dot(w, t.vertex[0]);
    const bool order[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    int32_t count = 0;
    for (const auto& high : order) {
        const Vector3 corner = BoxCorner(box, high[0], high[1], high[2]);
        const float p = bVector3Dot(w, corner);
        if (!(p < o))
            continue;
        const CollPoint foot = {Along(corner, w, o - p)};
        CollContact inPlane[1];
        if (collTestPointTriangle(&foot, &t, nullptr, flags | kCollKnownCoplanar, inPlane, 1, nullptr) == 0)
            continue;
        WriteFaceContact(&contacts[count++], corner, w, o - p, flags);
        if (count == maximum)
            return count;
    }

    Vector4 planes[3];
    if (!EdgePlanes(t, planes))
        return count;
    // The face whose outward normal lies closest to -w.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(Coordinate(w, a)) > std::fabs(Coordinate(w, axis)))
            axis = a;
    const bool high = Coordinate(w, axis) < 0.0f;
    const int u = axis < 2 ? axis + 1 : 0;
    const int v = u < 2 ? u + 1 : 0;
    Vector4 face[4];
    const bool uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        bool corner[3];
        corner[axis] = high;
        corner[u] = uv[k][0];
        corner[v] = uv[k][1];
        face[k] = BoxCorner(box, corner[0], corner[1], corner[2]);
    }
    Vector4 overlap[kClippedMost], scratch[kClippedMost];
    const int32_t kept =
        collClipPolygonCell(face, overlap, scratch, 4, kClippedMost, planes, 3, nullptr, kCollClipIntersect);
    for (int32_t i = 0; i < kept && count < maximum; ++i) {
        const Vector3 point = {overlap[i].x, overlap[i].y, overlap[i].z, 1.0f};
        // The face's own corners were answered by the corner rule above.
        bool isCorner = false;
        for (const Vector4& corner : face)
            isCorner = isCorner || SameXYZ(point, corner);
        const float p = bVector3Dot(w, point);
        if (isCorner || !(p < o))
            continue;
        WriteFaceContact(&contacts[count++], point, w, o - p, flags);
    }
    return count;
}

// The static test. Every contact's featureA is written; its other fields as the flags ask.
int32_t StaticTest(const CollTriangle& t, const AABox& box, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    const Vector4 corners[3] = {t.vertex[0], t.vertex[1], t.vertex[2]};
    Vector4 clipped[kClippedMost], scratch[kClippedMost];
    const int32_t kept = collClipPolygonBox(corners, clipped, scratch, 3, kClippedMost, box);
    if (kept <= 0)
        return 0;
    Vector3 lo = clipped[0], hi = clipped[0];
    lo.w = hi.w = 1.0f;
    for (int32_t i = 1; i < kept; ++i) {
        lo = {std::fmin(lo.x, clipped[i].x), std::fmin(lo.y, clipped[i].y), std::fmin(lo.z, clipped[i].z), 1.0f};
        hi = {std::fmax(hi.x, clipped[i].x), std::fmax(hi.y, clipped[i].y), std::fmax(hi.z, clipped[i].z), 1.0f};
    }
    const AABox region = {lo, hi};
    const Vector3 centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                            (box.min.z + box.max.z) * 0.5f, 1.0f};
    const Vector3 half = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                          (box.max.z - box.min.z) * 0.5f, 0.0f};

    // The separating-axis step with the box as shape A: the winning normal w points from the
    // triangle into the box.
    CollSatBest best;
    best.normal = {1.0f, 0.0f, 0.0f, 1.0f};
    Vector3& w = best.normal;
    Winner winner = Winner::BoxAxis;
    int winningEdge = 0, winningBoxAxis = 0;
    // False when the axis separates.
    auto consider = [&](const Vector3& axis, float tmin, float tmax, float bmin, float bmax, Winner kind, int edge,
                        int boxAxis) {
        const CollSatResult result = collSatAxis(&best, axis, bmin, bmax, tmin, tmax);
        if (result == kCollSatSeparated)
            return false;
        if (result == kCollSatReplaced) {
            winner = kind;
            winningEdge = edge;
            winningBoxAxis = boxAxis;
        }
        return true;
    };

    for (int a = 0; a < 3; ++a) {
        Vector3 axis = {0.0f, 0.0f, 0.0f, 1.0f};
        (&axis.x)[a] = 1.0f;
        const float p0 = Coordinate(t.vertex[0], a), p1 = Coordinate(t.vertex[1], a), p2 = Coordinate(t.vertex[2], a);
        const float tmin = std::fmin(p0, std::fmin(p1, p2)), tmax = std::fmax(p0, std::fmax(p1, p2));
        if (!consider(axis, tmin, tmax, Coordinate(box.min, a), Coordinate(box.max, a), Winner::BoxAxis, 0, a))
            return 0;
    }
    const Vector3& n = t.normal;
    {
        const float along = bVector3Dot(n, t.vertex[0]);
        float bmin, bmax;
        collCentredBoxIntervalOnAxis(&bmin, &bmax, n, half, centre);
        if (!consider(n, along, along, bmin, bmax, Winner::Normal, 0, 0))
            return 0;
    }
    for (int e = 0; e < 3; ++e) {
        const Vector3 edge = bVectorSub(t.vertex[kEdgeEnds[e][0]], t.vertex[kEdgeEnds[e][1]], 1.0f);
        // A disabled edge's axes may separate but never win.
        const bool disabled = (flags & kEdgeFlags[e]) != 0;
        const float held = best.depth;
        if (disabled)
            best.depth = 0.0f;
        const Vector3 axes[3] = {{0.0f, edge.z, -edge.y, 1.0f}, {-edge.z, 0.0f, edge.x, 1.0f},
                                 {edge.y, -edge.x, 0.0f, 1.0f}};
        for (int j = 0; j < 3; ++j) {
            Vector3 axis = axes[j];
            if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
                continue;
            bVectorNormalise(&axis, axis);
            axis.w = 1.0f;
            float tmin, tmax, bmin, bmax;
            collTriangleProjectInterval(&tmin, &tmax, t, axis);
            collCentredBoxIntervalOnAxis(&bmin, &bmax, axis, half, centre);
            if (!consider(axis, tmin, tmax, bmin, bmax, Winner::Edge, e, j))
                return 0;
        }
        if (disabled)
            best.depth = held;
    }

    if (winner != Winner::Normal) {
        const float k = bVector3Dot(w, n);
        if (k > kNormalSnap) {
            w = n;
            winner = Winner::Normal;
        } else if (k < -kNormalSnap) {
            w = bVectorNegated(n);
            winner = Winner::Normal;
        }
    }

    CollContact& out = contacts[0];
    Vector3 point = {0.0f, 0.0f, 0.0f, 1.0f};
    uint16_t feature = kCollFeatureFace;
    switch (winner) {
    case Winner::BoxAxis:
        feature = uint16_t(collTriangleSupportVertex(&point, w, t) + 1);
        collBoxClampPoint(region, &point);
        break;
    case Winner::Normal:
        if (maximum >= kCornerMethodRoom) {
            const int32_t count = FaceContacts(t, box, w, flags, contacts, maximum);
            if (count > 0)
                return count;
        }
        point = SupportCorner(region, bVectorNegated(w));
        break;
    case Winner::Edge: {
        if (flags & kEdgeFlags[winningEdge])
            return 0;
        feature = kEdgeCodes[winningEdge];
        const Vector3 s = SupportCorner(box, bVectorNegated(w));
        Vector3 sEnd = s;
        const int j = winningBoxAxis;
        (&sEnd.x)[j] = Coordinate(centre, j) <= Coordinate(s, j) ? Coordinate(box.min, j) : Coordinate(box.max, j);
        const CollSegment boxEdge = {s, sEnd};
        const CollSegment triangleEdge = {t.vertex[kEdgeEnds[winningEdge][0]], t.vertex[kEdgeEnds[winningEdge][1]]};
        Vector3 onBox, onTriangle;
        collSegmentClosestPoints(&onBox, &onTriangle, boxEdge, triangleEdge, 0.0f);
        point = {(onBox.x + onTriangle.x) * 0.5f, (onBox.y + onTriangle.y) * 0.5f, (onBox.z + onTriangle.z) * 0.5f,
                 1.0f};
        collBoxClampPoint(region, &point);
        break;
    }
    }
    out.contactFlags = 0;
    out.featureA = feature;
    if (flags & kCollPairPoint)
        out.point = point;
    if (flags & kCollPairFraction)
        out.fraction = 0.0f;
    if (flags & kCollPairNormal)
        WriteNormal(&out, w);
    if (flags & kCollPairDepth)
        out.depth = best.depth;
    return 1;
}

// The number of march steps: a step of at most a third of the box's extent on every axis. A box
// with no extent on an axis, or a displacement beyond measure, takes the most steps.
int MarchSteps(const AABox& box, const Vector3& d)
{
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float ratio = kMarchStepsPerExtent * std::fabs(Coordinate(d, a)) /
                            (Coordinate(box.max, a) - Coordinate(box.min, a));
        if (!(ratio < float(kMarchMostSteps)))
            return kMarchMostSteps;
        largest = std::fmax(largest, ratio);
    }
    const int steps = int(std::ceil(largest));
    return steps < 1 ? 1 : steps;
}

} // namespace

int32_t collTestTriangleAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    if (displacement)
        return collTestTriangleAABoxSwept(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
    return StaticTest(*static_cast<const CollTriangle*>(shapeA), *static_cast<const AABox*>(shapeB), flags, contacts,
                      maximum);
}

int32_t collTestTriangleAABoxSwept(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& t = *static_cast<const CollTriangle*>(shapeA);
    const auto& box = *static_cast<const AABox*>(shapeB);
    const int32_t atStart = StaticTest(t, box, flags, contacts, maximum);
    if (atStart > 0 || !displacement)
        return atStart;
    const Vector3& d = *displacement;

    // The box grown back along the path holds every place the triangle meets it on the way.
    AABox grown = box;
    for (int a = 0; a < 3; ++a) {
        const float back = -Coordinate(d, a);
        if (back > 0.0f)
            (&grown.max.x)[a] += back;
        else
            (&grown.min.x)[a] += back;
    }
    CollContact scratch[1];
    if (StaticTest(t, grown, 0, scratch, 1) == 0)
        return 0;

    const int steps = MarchSteps(box, d);
    const Vector3 step = {d.x / float(steps), d.y / float(steps), d.z / float(steps), 0.0f};
    const float stepFraction = 1.0f / float(steps);
    // Depths are always taken, to keep only the deepest contacts of the step that hits.
    const uint32_t marchFlags = flags | kCollPairDepth;
    const int32_t room = maximum < kCornerContactsMost ? maximum : kCornerContactsMost;
    CollContact found[kCornerContactsMost];
    CollTriangle moved = t;
    Vector3 offset = {0.0f, 0.0f, 0.0f, 0.0f};
    float fraction = 0.0f;
    int32_t count = 0;
    for (int i = 1; i <= steps && count == 0; ++i) {
        offset = {offset.x + step.x, offset.y + step.y, offset.z + step.z, 0.0f};
        fraction += stepFraction;
        for (int k = 0; k < 3; ++k)
            SetXYZ(&moved.vertex[k], bVectorAdd(t.vertex[k], offset, 1.0f));
        count = StaticTest(moved, box, marchFlags, found, room);
    }
    if (count == 0)
        return 0;
    float deepest = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        deepest = std::fmax(deepest, found[i].depth);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (count > 1 && found[i].depth != deepest)
            continue;
        CollContact& out = contacts[kept++];
        found[i].fraction = fraction;
        CopyWanted(&out, found[i], flags, 0u);
        out.featureA = found[i].featureA;
    }
    return kept;
}

int32_t collTestTriangleOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& given = *static_cast<const CollTriangle*>(shapeA);
    const auto& oriented = *static_cast<const CollOrientedBox*>(shapeB);
    const Vector3& c = oriented.centre;
    const Vector3& h = oriented.halfExtents;
    const AABox box = {{c.x - h.x, c.y - h.y, c.z - h.z, 1.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f}};
    const Frame frame(oriented.rotation);
    CollTriangle t = given;
    bVectorRotateAbout(&t.vertex[0], given.vertex[0], c, frame.into);
    bMatrixRotateVector(&t.normal, frame.into, given.normal);
    t.normal.w = given.normal.w;
    if (!displacement) {
        // The box wholly on one side of the triangle's plane touches nothing.
        float lower, upper;
        collCentredBoxIntervalOnAxis(&lower, &upper, t.normal, h, bVectorSub(c, t.vertex[0], 1.0f));
        if (upper < 0.0f || lower > 0.0f)
            return 0;
    }
    for (int k = 1; k < 3; ++k)
        bVectorRotateAbout(&t.vertex[k], given.vertex[k], c, frame.into);
    for (int k = 0; k < 3; ++k)
        t.vertex[k].w = given.vertex[k].w;
    Vector3 d;
    if (displacement) {
        bMatrixRotateVector(&d, frame.into, *displacement);
        d.w = displacement->w;
    }
    const int32_t count =
        collTestTriangleAABox(&t, &box, displacement ? &d : nullptr, flags, contacts, maximum, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        CollContact& out = contacts[i];
        if (flags & kCollPairPoint)
            bVectorRotateAbout(&out.point, out.point, c, frame.out);
        if (flags & kCollPairNormal)
            bMatrixRotateVectorInPlace(frame.out, &out.normal);
    }
    if (!displacement && count > 0 && (flags & kCollPairFraction))
        contacts[0].fraction = 0.0f;
    return count;
}
