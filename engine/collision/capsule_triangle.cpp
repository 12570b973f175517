// Capsules against one triangle by separating axes, through the walk the cylinder and cone
// share (solid_triangle_sat.h). Inner edges (and corners between two inner edges) may separate
// but never give the normal, so that neighbouring triangles of a mesh do not push across their
// seams. A capsule above the triangle is its lower end sphere; a triangle facing straight up
// takes a flat form whose vertical stands for the face.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/solid_triangle_sat.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

#include <cmath>

using namespace coll_ps;
using coll_sat::kCornerCode;
using coll_sat::kEdgeCode;
using coll_sat::kNoEdge;
using coll_sat::kVertical;

namespace {

// A triangle this close to facing straight up takes the flat form.
constexpr float kFlatNormalY = 0.9999f;
// A triangle this close to vertical has no horizontal edge normals worth testing.
constexpr float kVerticalNormalY = 0.0001f;

using CapsuleTriangleSat = coll_sat::SolidTriangleSat<coll_sat::CapsuleSolid>;

} // namespace

int32_t collTestCapsuleFlatTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& capsule = *static_cast<const CollCapsule*>(shapeA);
    const auto& t = *static_cast<const CollTriangle*>(shapeB);
    CapsuleTriangleSat sat({capsule}, t, flags);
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
    if (capsule.base.y >= std::fmax(v[0].y, std::fmax(v[1].y, v[2].y))) {
        const CollSphere sphere = {capsule.base, capsule.radius};
        return collTestSphereTriangle(&sphere, shapeB, displacement, flags, contacts, maximum, nodeCache);
    }
    const Vector3& n = t.normal;
    if (n.y > kFlatNormalY)
        return collTestCapsuleFlatTriangle(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
    const bool vertical = std::fabs(n.y) < kVerticalNormalY;

    CapsuleTriangleSat sat({capsule}, t, flags);
    if (!sat.VerticalAndFace() || !sat.Edges(!vertical) || !sat.CornersAndEdges())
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
