// Capsules against one triangle by separating axes: the vertical, the face, the edges'
// horizontal normals and edge x face directions, the directions from the core to each corner
// and to each edge. Inner edges (and corners between two inner edges) may separate but never
// give the normal, so that neighbouring triangles of a mesh do not push across their seams.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

#include <cmath>

using namespace coll_ps;

namespace {

// A triangle this close to facing straight up takes the flat form.
constexpr float kFlatNormalY = 0.9999f;
// A triangle this close to vertical has no horizontal edge normals worth testing.
constexpr float kVerticalNormalY = 0.0001f;
// A winning normal this close to the face normal is taken as the face normal itself.
constexpr float kNormalSnap = 0.985f;

constexpr uint32_t kNoEdge[3] = {kCollPairNoEdge01, kCollPairNoEdge12, kCollPairNoEdge20};
constexpr uint16_t kEdgeCode[3] = {kCollFeatureEdge01, kCollFeatureEdge12, kCollFeatureEdge20};
constexpr uint16_t kCornerCode[3] = {kCollFeatureCorner0, kCollFeatureCorner1, kCollFeatureCorner2};
const Vector3 kVertical = {0.0f, 1.0f, 0.0f, 1.0f};

// The running separating-axis test of one capsule and one triangle.
struct CapsuleTriangleSat {
    const CollCapsule& capsule;
    const CollTriangle& t;
    uint32_t flags;
    CollSatBest best;
    uint16_t feature = kCollFeatureNone;
    bool edgeCoreLast = false;  // the last winner was a core-to-edge direction
    Vector3 edgeCorePoint{};

    CapsuleTriangleSat(const CollCapsule& c, const CollTriangle& triangle, uint32_t f) : capsule(c), t(triangle), flags(f) {}

    // A separation-only axis never wins; a winning axis gives its feature code.
    CollSatResult Axis(const Vector3& u, float a0, float a1, float b0, float b1, uint16_t code, bool separationOnly)
    {
        if (separationOnly)
            return (a0 > b1 || b0 > a1) ? kCollSatSeparated : kCollSatKept;
        const CollSatResult result = collSatAxis(&best, u, a0, a1, b0, b1);
        if (result == kCollSatReplaced) {
            feature = code;
            edgeCoreLast = false;
        }
        return result;
    }
    // The capsule's interval against the triangle's.
    CollSatResult Projected(const Vector3& u, uint16_t code, bool separationOnly)
    {
        float a0, a1, b0, b1;
        collCapsuleProject(&a0, &a1, capsule, u);
        collTriangleProjectInterval(&b0, &b1, t, u);
        return Axis(u, a0, a1, b0, b1, code, separationOnly);
    }

    // Corners, then the closest directions from the core to each edge.
    bool CornersAndEdges()
    {
        for (int i = 0; i < 3; ++i) {
            Vector3 w = bVectorSub(t.vertex[i], capsule.base, 1.0f);
            if (w.y > capsule.height)
                w.y -= capsule.height;
            else if (w.y > 0.0f)
                w.y = 0.0f;
            if (IsZero(w))
                continue;
            bVectorNormalise(&w, w);
            w.w = 1.0f;
            const bool inner = (flags & kNoEdge[i]) && (flags & kNoEdge[(i + 2) % 3]);
            if (Projected(w, kCornerCode[i], inner) == kCollSatSeparated)
                return false;
        }
        const CollSegment core = {capsule.base,
                                  {capsule.base.x, capsule.base.y + capsule.height, capsule.base.z, capsule.base.w}};
        for (int i = 0; i < 3; ++i) {
            const CollSegment edge = {t.vertex[i], t.vertex[(i + 1) % 3]};
            Vector3 onCore{}, onEdge{};
            collSegmentClosestPoints(&onCore, &onEdge, core, edge, 0.0f);
            Vector3 u = bVectorSub(onEdge, onCore, 1.0f);
            if (IsZero(u))
                continue;
            bVectorNormalise(&u, u);
            u.w = 1.0f;
            const CollSatResult won = Projected(u, kEdgeCode[i], (flags & kNoEdge[i]) != 0);
            if (won == kCollSatSeparated)
                return false;
            if (won == kCollSatReplaced) {
                edgeCoreLast = true;
                edgeCorePoint = Along(onCore, u, capsule.radius);
            }
        }
        return true;
    }

    // The face snap and the contact.
    int32_t Write(CollContact* contacts)
    {
        const Vector3& n = t.normal;
        if (feature != kCollFeatureFace) {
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
        out.contactFlags = 0;
        out.featureB = feature;
        if (flags & kCollPairPoint) {
            if (edgeCoreLast) {
                out.point = edgeCorePoint;
            } else {
                Vector3 p{};
                collCapsuleSupport(&p, bVectorNegated(best.normal), capsule);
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

// The face's own normal, with its fourth float, when the one-sided bit asks for it.
void FrontNormal(CapsuleTriangleSat* sat)
{
    if ((sat->flags & kCollPairOneSided) && bVector3Dot(sat->best.normal, sat->t.normal) < 0.0f)
        sat->best.normal = sat->t.normal;
}

} // namespace

int32_t collTestCapsuleFlatTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsule*>(shapeA);
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    CapsuleTriangleSat sat(capsule, t, flags);
    const float r = capsule.radius;
    // The vertical serves as the face axis, and always wins when it does not separate.
    if (sat.Axis(kVertical, capsule.base.y - r, capsule.base.y + capsule.height + r, t.vertex[0].y, t.vertex[0].y,
                 kCollFeatureFace, false) == kCollSatSeparated)
        return 0;
    if (flags & kCollPairOneSided)
        sat.best.normal = t.normal;
    for (int i = 0; i < 3; ++i) {
        const Vector3& v = t.vertex[i];
        const Vector3 e = bVectorSub(v, t.vertex[(i + 1) % 3], 1.0f);
        Vector3 u = {-e.z, 0.0f, e.x, 1.0f};
        if (IsZero(u))
            continue;
        bVectorNormalise(&u, u);
        u.w = 1.0f;
        float a0, a1;
        collCapsuleBaseProject(&a0, &a1, capsule, u);
        const float p = bVector3Dot(u, v), q = bVector3Dot(u, t.vertex[(i + 2) % 3]);
        if (sat.Axis(u, a0, a1, std::fmin(p, q), std::fmax(p, q), kEdgeCode[i], (flags & kNoEdge[i]) != 0) ==
            kCollSatSeparated)
            return 0;
    }
    if (!sat.CornersAndEdges())
        return 0;
    return sat.Write(contacts);
}

int32_t collTestCapsuleTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsule*>(shapeA);
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    const Vector3* v = t.vertex;
    // The highest and lowest corners, in this order of comparison (it decides ties).
    int high = 1, low = 0;
    if (!(v[0].y <= v[1].y)) {
        high = 0;
        low = 1;
    }
    if (v[2].y > v[high].y)
        high = 2;
    else if (v[2].y < v[low].y)
        low = 2;
    if (capsule.base.y >= std::fmax(v[0].y, std::fmax(v[1].y, v[2].y))) {
        const CollSphere sphere = {capsule.base, capsule.radius};
        return collTestSphereTriangle(&sphere, shapeB, displacement, flags, contacts, maximum, nodeCache);
    }
    const Vector3& n = t.normal;
    if (n.y > kFlatNormalY)
        return collTestCapsuleFlatTriangle(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
    const bool vertical = std::fabs(n.y) < kVerticalNormalY;

    CapsuleTriangleSat sat(capsule, t, flags);
    const float r = capsule.radius;
    {
        const float a0 = capsule.base.y - r, a1 = capsule.base.y + capsule.height + r;
        const float b0 = v[low].y, b1 = v[high].y;
        const uint16_t code = (b1 <= a1 || b0 <= a0) ? kCornerCode[high] : kCornerCode[low];
        if (sat.Axis(kVertical, a0, a1, b0, b1, code, false) == kCollSatSeparated)
            return 0;
    }
    {
        float a0, a1;
        collCapsuleProject(&a0, &a1, capsule, n);
        const float along = bVector3Dot(v[0], n);
        const CollSatResult face = sat.Axis(n, a0, a1, along, along, kCollFeatureFace, false);
        if (face == kCollSatSeparated)
            return 0;
        if (face == kCollSatReplaced)
            FrontNormal(&sat);
    }
    // Edges v0-v1, v2-v0, v1-v2, each as (first corner, second corner, edge index).
    constexpr int kEdgeOrder[3][3] = {{0, 1, 0}, {0, 2, 2}, {2, 1, 1}};
    for (const auto& edge : kEdgeOrder) {
        const Vector3 e = bVectorSub(v[edge[0]], v[edge[1]], 1.0f);
        const int i = edge[2];
        const bool inner = (flags & kNoEdge[i]) != 0;
        if (!vertical && !(e.x == 0.0f && e.z == 0.0f)) {
            Vector3 u = {-e.z, 0.0f, e.x, 1.0f};
            bVectorNormalise(&u, u);
            u.w = 1.0f;
            if (sat.Projected(u, kEdgeCode[i], inner) == kCollSatSeparated)
                return 0;
        }
        Vector3 u = bVectorCrossed(e, n);
        // A zero edge of a degenerate triangle gives no direction to test.
        if (bVectorNormalise(&u, u) == 0.0f)
            continue;
        u.w = 1.0f;
        if (sat.Projected(u, kEdgeCode[i], inner) == kCollSatSeparated)
            return 0;
    }
    if (!sat.CornersAndEdges())
        return 0;
    return sat.Write(contacts);
}

int32_t collTestCapsuleFrameTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                     CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsuleFrame*>(shapeA);
    const auto& given = *static_cast<const CollTriangle*>(shapeB);
    const Frame frame(capsule.rotation);
    const Vector3& base = capsule.base;
    CollTriangle t = given;
    for (int i = 0; i < 3; ++i) {
        bVectorRotateAbout(&t.vertex[i], given.vertex[i], base, frame.into);
        t.vertex[i].w = given.vertex[i].w;
    }
    bMatrixRotateVector(&t.normal, frame.into, given.normal);
    t.normal.w = given.normal.w;
    const CollCapsule upright = {base, capsule.radius, capsule.height};
    if (!collTestCapsuleTriangle(&upright, &t, nullptr, flags, contacts, maximum, nullptr))
        return 0;
    CollContact& c = contacts[0];
    if (flags & kCollPairPoint) {
        const float w = c.point.w;
        bVectorRotateAbout(&c.point, c.point, base, frame.out);
        c.point.w = w;
    }
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairNormal)
        bMatrixRotateVectorInPlace(frame.out, &c.normal);
    return 1;
}
