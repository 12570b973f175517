// Cylinders and cones against planes by their interval on the plane's normal and their deepest
// point, and against points, segments and spheres through those rows' tests with the roles
// exchanged. A sphere too small to matter is met as its centre point.

#include "engine/collision/cylinder_cells.h"

#include "engine/collision/point_segment_detail.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"

using namespace coll_ps;

namespace {

// A sphere of a smaller radius is tested as its centre point.
constexpr float kPointSphereRadius = 0.00001f;

template <typename Shape>
int32_t SolidPlane(const Shape& shape, const CollPlane& plane, uint32_t flags, CollContact* contacts,
                   int32_t maximum, void (*project)(float*, float*, const Shape&, const Vector3&),
                   void (*support)(Vector3*, const Vector3&, const Shape&))
{
    if (maximum < 1)
        return 0;
    const Vector3 n = {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
    float lo = 0.0f, hi = 0.0f;
    project(&lo, &hi, shape, n);
    if (!(plane.d > lo))
        return 0;
    CollContact& c = contacts[0];
    if (flags & kCollPairPoint) {
        Vector3 deepest{};
        support(&deepest, bVectorNegated(n), shape);
        c.point = {deepest.x, deepest.y, deepest.z, 1.0f};
    }
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairNormal)
        c.normal = {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
    if (flags & kCollPairDepth)
        c.depth = plane.d - lo;
    return 1;
}

// The sphere cell: a sphere below the point radius is the point test with the centre's slot as
// the point record; otherwise the sphere row's test with the roles exchanged.
int32_t SphereCell(CollPairTest pointTest, CollPairTest sphereTest, const void* shapeA, const void* shapeB,
                   const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum,
                   CollMeshNodeCache* nodeCache)
{
    const auto& sphere = *static_cast<const CollSphere*>(shapeB);
    if (sphere.radius < kPointSphereRadius)
        return pointTest(shapeA, &sphere.centre, displacement, flags, contacts, maximum, nodeCache);
    return collPairTestSwapped(sphereTest, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

} // namespace

int32_t collTestCylinderPlane(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidPlane<CollCylinder>(*static_cast<const CollCylinder*>(shapeA), *static_cast<const CollPlane*>(shapeB),
                                    flags, contacts, maximum, collCylinderProject, collCylinderSupport);
}

int32_t collTestConePlane(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidPlane<CollCone>(*static_cast<const CollCone*>(shapeA), *static_cast<const CollPlane*>(shapeB), flags,
                                contacts, maximum, collConeProject, collConeSupport);
}

int32_t collTestConeFramePlane(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidPlane<CollConeFrame>(*static_cast<const CollConeFrame*>(shapeA),
                                     *static_cast<const CollPlane*>(shapeB), flags, contacts, maximum,
                                     collConeFrameProject, collConeFrameSupport);
}

int32_t collTestCylinderFramePlane(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& a = *static_cast<const CollCylinderFrame*>(shapeA);
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Frame frame(a.orientation);
    const Vector3& P = a.position;
    // The plane turned into the cylinder's frame about its base centre.
    const Vector3 n = {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
    Vector3 local{};
    bMatrixRotateVector(&local, frame.into, n);
    Vector3 onPlane{};
    bMatrixRotateVector(&onPlane, frame.into, bVectorSub(bVectorScaled(n, plane.d, 1.0f), P, 1.0f));
    onPlane = bVectorAdd(onPlane, P, 1.0f);
    CollPlane turned{};
    turned.normal[0] = local.x;
    turned.normal[1] = local.y;
    turned.normal[2] = local.z;
    turned.d = bVector3Dot(local, onPlane);
    const CollCylinder upright = {P, a.radius, a.height};
    Vector3 turnedDisplacement{};
    const Vector3* moved = nullptr;
    if (displacement) {
        bMatrixRotateVector(&turnedDisplacement, frame.into, *displacement);
        turnedDisplacement.w = displacement->w;
        moved = &turnedDisplacement;
    }
    const int32_t count = collTestCylinderPlane(&upright, &turned, moved, flags, contacts, maximum, nullptr);
    ContactsOutOfFrame(frame, P, flags, contacts, count);
    return count;
}

int32_t collTestCylinderPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestPointCylinder, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

int32_t collTestConePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestPointCone, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

int32_t collTestCylinderFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestPointCylinderFrame, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestConeFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestPointConeFrame, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestCylinderSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestSegmentCylinder, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestConeSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestSegmentCone, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

int32_t collTestCylinderFrameSegment(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestSegmentCylinderFrame, shapeA, shapeB, displacement, flags, contacts,
                               maximum, false);
}

int32_t collTestConeFrameSegment(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestSegmentConeFrame, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestCylinderSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell(collTestCylinderPoint, collTestSphereCylinder, shapeA, shapeB, displacement, flags, contacts,
                      maximum, nodeCache);
}

int32_t collTestConeSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell(collTestConePoint, collTestSphereCone, shapeA, shapeB, displacement, flags, contacts, maximum,
                      nodeCache);
}

int32_t collTestCylinderFrameSphere(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache)
{
    return SphereCell(collTestCylinderFramePoint, collTestSphereCylinderFrame, shapeA, shapeB, displacement, flags,
                      contacts, maximum, nodeCache);
}

int32_t collTestConeFrameSphere(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell(collTestConeFramePoint, collTestSphereConeFrame, shapeA, shapeB, displacement, flags,
                      contacts, maximum, nodeCache);
}
