// The cells of the box and capsule rows that do no geometry of their own: the pair is handed to
// the partner row's test with the roles exchanged and its answer turned back.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

namespace
{

template <CollPairTest PartnerTest>
int32_t RoleSwap(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(PartnerTest, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

// The triangle's test writes the triangle's feature code on its own side of every contact;
// after the swap the triangle is shape B.
template <CollPairTest TriangleTest>
int32_t TriangleRoleSwap(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                         CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const int32_t count =
        collPairTestSwapped(TriangleTest, shapeA, shapeB, displacement, flags, contacts, maximum, false);
    for (int32_t i = 0; i < count; ++i) {
        contacts[i].featureB = contacts[i].featureA;
        contacts[i].featureA = kCollFeatureSwappedPartner;
    }
    return count;
}

// A sphere too small to have a surface is the point at its centre, tested by the row's point
// cell with everything else unchanged.
template <CollPairTest PointCell, CollPairTest SphereTest>
int32_t SphereCell(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    const auto& sphere = *static_cast<const CollSphere*>(shapeB);
    if (sphere.radius < kCollDegenerateExtent) {
        const CollPoint point = {sphere.centre};
        return PointCell(shapeA, &point, displacement, flags, contacts, maximum, nodeCache);
    }
    return collPairTestSwapped(SphereTest, shapeA, shapeB, displacement, flags, contacts, maximum, false);
}

} // namespace

int32_t collTestAABoxPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestPointAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestPointOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsulePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestPointCapsule>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestPointCapsuleFrame>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestSegmentAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestSegmentOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestSegmentCapsule>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleFrameSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestSegmentCapsuleFrame>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return TriangleRoleSwap<collTestTriangleAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return TriangleRoleSwap<collTestTriangleOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum,
                                                         nodeCache);
}

int32_t collTestAABoxSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell<collTestAABoxPoint, collTestSphereAABox>(shapeA, shapeB, displacement, flags, contacts, maximum,
                                                               nodeCache);
}

int32_t collTestOrientedBoxSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell<collTestOrientedBoxPoint, collTestSphereOrientedBox>(shapeA, shapeB, displacement, flags,
                                                                           contacts, maximum, nodeCache);
}

int32_t collTestCapsuleSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell<collTestCapsulePoint, collTestSphereCapsule>(shapeA, shapeB, displacement, flags, contacts,
                                                                   maximum, nodeCache);
}

int32_t collTestCapsuleFrameSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return SphereCell<collTestCapsuleFramePoint, collTestSphereCapsuleFrame>(shapeA, shapeB, displacement, flags,
                                                                             contacts, maximum, nodeCache);
}

int32_t collTestAABoxCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCapsuleAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCapsuleOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCapsuleFrameAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                        uint32_t flags, CollContact* contacts, int32_t maximum,
                                        CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCapsuleFrameOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderCapsule>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleFrameCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderCapsuleFrame>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderFrameAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                         uint32_t flags, CollContact* contacts, int32_t maximum,
                                         CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderFrameOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderFrameCapsule>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestCapsuleFrameCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                          uint32_t flags, CollContact* contacts, int32_t maximum,
                                          CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestCylinderFrameCapsuleFrame>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestConeAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestConeOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestAABoxConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestConeFrameAABox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

int32_t collTestOrientedBoxConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache)
{
    return RoleSwap<collTestConeFrameOrientedBox>(shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}
