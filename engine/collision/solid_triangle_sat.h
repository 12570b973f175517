#pragma once
// The separating-axis walk that the upright capsule, cylinder and cone tests against one
// triangle share: the vertical, the face, the edges' horizontal normals and edge x face
// directions, the directions from the solid's axis to each corner and to each edge. A solid
// (one of the three below) gives its interval on an axis, its height range, its deepest point
// along a direction and the rules it follows: whether inner edges (and corners between two
// inner edges) only separate and the one-sided bit counts, whether a normal near the face's
// becomes the face's, and whether the deepest point is moved onto the triangle.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"
#include "engine/collision/triangle_tests.h"

namespace coll_sat {

// A winning normal this close to the face normal is taken as the face normal itself.
inline constexpr float kNormalSnap = 0.985f;
inline constexpr uint32_t kNoEdge[3] = {kCollPairNoEdge01, kCollPairNoEdge12, kCollPairNoEdge20};
inline constexpr uint16_t kEdgeCode[3] = {kCollFeatureEdge01, kCollFeatureEdge12, kCollFeatureEdge20};
inline constexpr uint16_t kCornerCode[3] = {kCollFeatureCorner0, kCollFeatureCorner1, kCollFeatureCorner2};
inline constexpr Vector3 kVertical = {0.0f, 1.0f, 0.0f, 1.0f};

struct CapsuleSolid {
    static constexpr bool kFollowsEdgeRules = true;
    static constexpr bool kSnapsToFace = true;
    static constexpr bool kClearsContactFlags = true;
    static constexpr bool kPointOntoTriangle = true;
    const CollCapsule& shape;
    void Project(const Vector3& u, float* a0, float* a1) const { collCapsuleProject(a0, a1, shape, u); }
    float Bottom() const { return shape.base.y - shape.radius; }
    float Top() const { return shape.base.y + shape.height + shape.radius; }
    Vector3 Deepest(const Vector3& direction) const
    {
        Vector3 p{};
        collCapsuleSupport(&p, direction, shape);
        return p;
    }
};

struct CylinderSolid {
    static constexpr bool kFollowsEdgeRules = true;
    static constexpr bool kSnapsToFace = true;
    static constexpr bool kClearsContactFlags = false;
    static constexpr bool kPointOntoTriangle = true;
    const CollCylinder& shape;
    void Project(const Vector3& u, float* a0, float* a1) const { collCylinderProject(a0, a1, shape, u); }
    float Bottom() const { return shape.base.y; }
    float Top() const { return shape.base.y + shape.height; }
    Vector3 Deepest(const Vector3& direction) const
    {
        Vector3 p = shape.base;
        collCylinderSupport(&p, direction, shape);
        return p;
    }
};

// Every axis in full, no snap, the deepest point left where it is.
struct ConeSolid {
    static constexpr bool kFollowsEdgeRules = false;
    static constexpr bool kSnapsToFace = false;
    static constexpr bool kClearsContactFlags = false;
    static constexpr bool kPointOntoTriangle = false;
    const CollCone& shape;
    void Project(const Vector3& u, float* a0, float* a1) const { collConeProject(a0, a1, shape, u); }
    float Bottom() const { return shape.base.y; }
    float Top() const { return shape.base.y + shape.height; }
    Vector3 Deepest(const Vector3& direction) const
    {
        Vector3 p = shape.base;
        collConeSupport(&p, direction, shape);
        return p;
    }
};

template <class Solid>
struct SolidTriangleSat {
    Solid solid;
    const CollTriangle& t;
    uint32_t flags;
    uint32_t rules;  // the inner-edge and one-sided bits the solid follows
    CollSatBest best;
    uint16_t feature = kCollFeatureNone;
    bool edgePointKept = false;  // the last winner was a direction from the axis to an edge
    Vector3 edgePoint{};

    SolidTriangleSat(const Solid& s, const CollTriangle& triangle, uint32_t f)
        : solid(s), t(triangle), flags(f), rules(Solid::kFollowsEdgeRules ? f : 0u)
    {
    }

    bool Inner(uint32_t bits) const { return (rules & bits) == bits; }
    const Vector3& Base() const { return solid.shape.base; }

    // A separation-only axis never wins; a winning axis gives its feature code.
    CollSatResult Axis(const Vector3& u, float a0, float a1, float b0, float b1, uint16_t code, bool separationOnly)
    {
        if (separationOnly)
            return (a0 > b1 || b0 > a1) ? kCollSatSeparated : kCollSatKept;
        const CollSatResult result = collSatAxis(&best, u, a0, a1, b0, b1);
        if (result == kCollSatReplaced) {
            feature = code;
            edgePointKept = false;
        }
        return result;
    }
    // The solid's interval against the triangle's.
    CollSatResult Projected(const Vector3& u, uint16_t code, bool separationOnly)
    {
        float a0, a1, b0, b1;
        solid.Project(u, &a0, &a1);
        collTriangleProjectInterval(&b0, &b1, t, u);
        return Axis(u, a0, a1, b0, b1, code, separationOnly);
    }

    // The vertical, whose feature is the highest or the lowest corner, then the face.
    bool VerticalAndFace()
    {
        const Vector3* v = t.vertex;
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
        const float a0 = solid.Bottom(), a1 = solid.Top(), b0 = v[low].y, b1 = v[high].y;
        const uint16_t code = (a1 >= b1 || a0 >= b0) ? kCornerCode[high] : kCornerCode[low];
        if (Axis(kVertical, a0, a1, b0, b1, code, false) == kCollSatSeparated)
            return false;
        const Vector3& n = t.normal;
        float f0, f1;
        solid.Project(n, &f0, &f1);
        const float along = bVector3Dot(n, v[0]);
        const CollSatResult face = Axis(n, f0, f1, along, along, kCollFeatureFace, false);
        if (face == kCollSatSeparated)
            return false;
        if (face == kCollSatReplaced)
            FrontNormal();
        return true;
    }
    // The face's own normal, with its fourth float, when the one-sided bit asks for it.
    void FrontNormal()
    {
        if ((rules & kCollPairOneSided) && bVector3Dot(best.normal, t.normal) < 0.0f)
            best.normal = t.normal;
    }

    // Edges v0-v1, v0-v2, v2-v1: the horizontal normal (when asked for and the edge is not
    // vertical), then edge x face.
    bool Edges(bool horizontalAxes)
    {
        const Vector3* v = t.vertex;
        // Each as (first corner, second corner, edge index).
        constexpr int kEdgeOrder[3][3] = {{0, 1, 0}, {0, 2, 2}, {2, 1, 1}};
        for (const auto& edge : kEdgeOrder) {
            const Vector3 e = bVectorSub(v[edge[0]], v[edge[1]], 1.0f);
            const int i = edge[2];
            const bool inner = Inner(kNoEdge[i]);
            if (horizontalAxes && (e.x != 0.0f || e.z != 0.0f)) {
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
        return true;
    }

    // Corners, then the closest directions from the axis to each edge.
    bool CornersAndEdges()
    {
        const Vector3* v = t.vertex;
        const Vector3& P = Base();
        const float h = solid.shape.height;
        for (int i = 0; i < 3; ++i) {
            Vector3 w = bVectorSub(v[i], P, 1.0f);
            if (w.y > h)
                w.y -= h;
            else if (w.y > 0.0f)
                w.y = 0.0f;
            if (coll_ps::IsZero(w))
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
            if (coll_ps::IsZero(u))
                continue;
            bVectorNormalise(&u, u);
            u.w = 1.0f;
            const CollSatResult won = Projected(u, kEdgeCode[i], Inner(kNoEdge[i]));
            if (won == kCollSatSeparated)
                return false;
            if (won == kCollSatReplaced) {
                // The point of the side facing the edge (for a cone, at its base radius).
                edgePointKept = true;
                edgePoint = coll_ps::Along(onAxis, u, solid.shape.radius);
            }
        }
        return true;
    }

    // The face snap and the contact.
    int32_t Write(CollContact* contacts)
    {
        const Vector3& n = t.normal;
        if (Solid::kSnapsToFace && feature != kCollFeatureFace) {
            const float c = bVector3Dot(best.normal, n);
            if (c > kNormalSnap) {
                best.normal = n;
                feature = kCollFeatureFace;
            } else if (c < -kNormalSnap) {
                best.normal = {-n.x, -n.y, -n.z, n.w};
                feature = kCollFeatureFace;
            }
        }
        CollContact& out = contacts[0];
        if (Solid::kClearsContactFlags)
            out.contactFlags = 0;
        out.featureB = feature;
        if (flags & kCollPairPoint) {
            if (edgePointKept) {
                out.point = edgePoint;
            } else {
                Vector3 p = solid.Deepest(bVectorNegated(best.normal));
                if (Solid::kPointOntoTriangle)
                    collTriangleClosestPoint(t, &p);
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

} // namespace coll_sat
