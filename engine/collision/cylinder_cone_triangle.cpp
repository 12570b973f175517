// Cylinders and cones against one triangle by separating axes: the vertical, the face, the
// edges' horizontal normals and edge x face directions, the directions from the axis to each
// corner and to each edge. For the cylinder, inner edges (and corners between two inner
// edges) may separate but never give the normal, so that neighbouring triangles of a mesh do
// not push across their seams; the cone tests every axis in full.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"
#include "engine/collision/triangle_tests.h"

#include <cmath>

using namespace coll_ps;

namespace {

// A winning normal this close to the face normal is taken as the face normal itself.
constexpr float kNormalSnap = 0.985f;

constexpr uint32_t kNoEdge[3] = {kCollPairNoEdge01, kCollPairNoEdge12, kCollPairNoEdge20};
constexpr uint16_t kEdgeCode[3] = {kCollFeatureEdge01, kCollFeatureEdge12, kCollFeatureEdge20};
constexpr uint16_t kCornerCode[3] = {kCollFeatureCorner0, kCollFeatureCorner1, kCollFeatureCorner2};
const Vector3 kVertical = {0.0f, 1.0f, 0.0f, 1.0f};

// The separating-axis test of one upright cylinder or cone and one triangle.
struct SolidTriangleSat {
    const CollCylinder& shape;
    const CollTriangle& t;
    uint32_t flags;
    uint32_t rules;  // the inner-edge and one-sided bits the test honours (none for a cone)
    bool cone;
    CollSatBest best;
    uint16_t feature = kCollFeatureNone;
    bool edgePointKept = false;  // a direction from the axis to an edge won
    Vector3 edgePoint{};

    SolidTriangleSat(const CollCylinder& s, const CollTriangle& triangle, uint32_t f, bool isCone)
        : shape(s), t(triangle), flags(f), rules(isCone ? 0u : f), cone(isCone)
    {
    }

    bool Inner(uint32_t bits) const { return (rules & bits) == bits; }

    CollSatResult Axis(const Vector3& u, float a0, float a1, float b0, float b1, uint16_t code, bool separationOnly)
    {
        if (separationOnly)
            return (a0 > b1 || b0 > a1) ? kCollSatSeparated : kCollSatKept;
        const CollSatResult result = collSatAxis(&best, u, a0, a1, b0, b1);
        if (result == kCollSatReplaced)
            feature = code;
        return result;
    }
    CollSatResult Projected(const Vector3& u, uint16_t code, bool separationOnly)
    {
        float a0, a1, b0, b1;
        if (cone)
            collConeProject(&a0, &a1, shape, u);
        else
            collCylinderProject(&a0, &a1, shape, u);
        collTriangleProjectInterval(&b0, &b1, t, u);
        return Axis(u, a0, a1, b0, b1, code, separationOnly);
    }

    bool Run()
    {
        const Vector3* v = t.vertex;
        const Vector3& P = shape.base;
        const float h = shape.height;
        {
            // The highest and lowest corners, in this order of comparison (it decides ties).
            int high = 1, low = 0;
            if (v[1].y < v[0].y) {
                high = 0;
                low = 1;
            }
            if (v[2].y > v[high].y)
                high = 2;
            else if (v[2].y < v[low].y)
                low = 2;
            const float a0 = P.y, a1 = P.y + h, b0 = v[low].y, b1 = v[high].y;
            const uint16_t code = (a1 >= b1 || a0 >= b0) ? kCornerCode[high] : kCornerCode[low];
            if (Axis(kVertical, a0, a1, b0, b1, code, false) == kCollSatSeparated)
                return false;
        }
        {
            const Vector3& n = t.normal;
            float a0, a1;
            if (cone)
                collConeProject(&a0, &a1, shape, n);
            else
                collCylinderProject(&a0, &a1, shape, n);
            const float along = bVector3Dot(n, v[0]);
            const CollSatResult face = Axis(n, a0, a1, along, along, kCollFeatureFace, false);
            if (face == kCollSatSeparated)
                return false;
            if (face == kCollSatReplaced && (rules & kCollPairOneSided) && bVector3Dot(best.normal, n) < 0.0f)
                best.normal = n;
        }
        // Edges v0-v1, v0-v2, v2-v1, each as (first corner, second corner, edge index).
        constexpr int kEdgeOrder[3][3] = {{0, 1, 0}, {0, 2, 2}, {2, 1, 1}};
        for (const auto& edge : kEdgeOrder) {
            const Vector3 e = bVectorSub(v[edge[0]], v[edge[1]], 1.0f);
            const int i = edge[2];
            const bool inner = Inner(kNoEdge[i]);
            if (e.x != 0.0f || e.z != 0.0f) {
                Vector3 u = {-e.z, 0.0f, e.x, 1.0f};
                bVectorNormalise(&u, u);
                u.w = 1.0f;
                if (Projected(u, kEdgeCode[i], inner) == kCollSatSeparated)
                    return false;
            }
            Vector3 u = bVectorCrossed(e, t.normal);
            // A zero edge of a degenerate triangle gives no direction to test.
            if (bVectorNormalise(&u, u) == 0.0f)
                continue;
            u.w = 1.0f;
            if (Projected(u, kEdgeCode[i], inner) == kCollSatSeparated)
                return false;
        }
        for (int i = 0; i < 3; ++i) {
            Vector3 w = bVectorSub(v[i], P, 1.0f);
            if (w.y > h)
                w.y -= h;
            else if (w.y > 0.0f)
                w.y = 0.0f;
            if (IsZero(w))
                continue;
            bVectorNormalise(&w, w);
            w.w = 1.0f;
            if (Projected(w, kCornerCode[i], Inner(kNoEdge[i] | kNoEdge[(i + 2) % 3])) == kCollSatSeparated)
                return false;
        }
        const CollSegment axis = {P, {P.x, P.y + h, P.z, P.w}};
        for (int i = 0; i < 3; ++i) {
            const CollSegment edge = {v[i], v[(i + 1) % 3]};
            Vector3 onAxis{}, onEdge{};
            collSegmentClosestPoints(&onAxis, &onEdge, axis, edge, 0.0f);
            Vector3 u = bVectorSub(onEdge, onAxis, 1.0f);
            if (IsZero(u))
                continue;
            bVectorNormalise(&u, u);
            u.w = 1.0f;
            const CollSatResult won = Projected(u, kEdgeCode[i], Inner(kNoEdge[i]));
            if (won == kCollSatSeparated)
                return false;
            if (won == kCollSatReplaced) {
                // The point of the side facing the edge (for a cone, at its base radius).
                edgePointKept = true;
                edgePoint = Along(onAxis, u, shape.radius);
            }
        }
        return true;
    }

    int32_t Write(CollContact* contacts)
    {
        const Vector3& n = t.normal;
        if (!cone && feature != kCollFeatureFace) {
            const float c = bVector3Dot(best.normal, n);
            if (c > kNormalSnap) {
                best.normal = n;
                feature = kCollFeatureFace;
            } else if (c < -kNormalSnap) {
                best.normal = bVectorNegated(n);
                best.normal.w = n.w;
                feature = kCollFeatureFace;
            }
        }
        CollContact& out = contacts[0];
        out.featureB = feature;
        if (flags & kCollPairPoint) {
            if (edgePointKept) {
                out.point = edgePoint;
            } else {
                Vector3 p = shape.base;
                if (cone) {
                    collConeSupport(&p, bVectorNegated(best.normal), shape);
                } else {
                    collCylinderSupport(&p, bVectorNegated(best.normal), shape);
                    collTriangleClosestPoint(t, &p);
                }
                out.point = p;
            }
        }
        if (flags & kCollPairFraction)
            out.fraction = 0.0f;
        if (flags & kCollPairNormal)
            out.normal = best.normal;
        if (flags & kCollPairDepth)
            out.depth = best.depth;
        return 1;
    }
};

int32_t SolidTriangle(const void* shapeA, const void* shapeB, uint32_t flags, CollContact* contacts,
                      int32_t maximum, bool cone)
{
    if (maximum < 1)
        return 0;
    SolidTriangleSat sat(*static_cast<const CollCylinder*>(shapeA), *static_cast<const CollTriangle*>(shapeB), flags,
                         cone);
    if (!sat.Run())
        return 0;
    return sat.Write(contacts);
}

// The triangle turned into the shape's frame about its base centre, the upright test there,
// and the contact turned back.
int32_t FramedSolidTriangle(CollPairTest upright, const void* shapeA, const void* shapeB, uint32_t flags,
                            CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    const auto& framed = *static_cast<const CollCylinderFrame*>(shapeA);
    const auto& given = *static_cast<const CollTriangle*>(shapeB);
    const Frame frame(framed.orientation);
    const Vector3& base = framed.position;
    CollTriangle t = given;
    for (int i = 0; i < 3; ++i) {
        bVectorRotateAbout(&t.vertex[i], given.vertex[i], base, frame.into);
        t.vertex[i].w = given.vertex[i].w;
    }
    bMatrixRotateVector(&t.normal, frame.into, given.normal);
    t.normal.w = given.normal.w;
    const CollCylinder local = {base, framed.radius, framed.height};
    const int32_t count = upright(&local, &t, nullptr, flags, contacts, maximum, nullptr);
    ContactsOutOfFrame(frame, base, flags, contacts, count);
    return count;
}

} // namespace

int32_t collTestCylinderTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidTriangle(shapeA, shapeB, flags, contacts, maximum, false);
}

int32_t collTestConeTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidTriangle(shapeA, shapeB, flags, contacts, maximum, true);
}

int32_t collTestCylinderFrameTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                      CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return FramedSolidTriangle(collTestCylinderTriangle, shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestConeFrameTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return FramedSolidTriangle(collTestConeTriangle, shapeA, shapeB, flags, contacts, maximum);
}
