// Points and segments against collision meshes: the probe carried into the mesh's frame, the
// walk of the mesh's index form, and the contacts carried back to the world.

#include "engine/collision/point_segment_mesh.h"

#include "engine/collision/mesh_query.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/ray.h"

namespace {

void DisplacementToFrame(const Matrix44& inverse, CollMeshQuery* query, Vector3* displacement)
{
    if (!query->displacement)
        return;
    bMatrixRotateVector(displacement, inverse, *query->displacement);
    displacement->w = query->displacement->w;
    query->displacement = displacement;
}

} // namespace

void collSegmentTransform(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query, CollSegment* segment,
                          Vector3* displacement)
{
    const auto& given = *static_cast<const CollSegment*>(query->shape);
    *segment = given;
    bMatrixTransformVector4(&segment->start, inverse, given.start);
    bMatrixTransformVector4(&segment->end, inverse, given.end);
    query->shape = segment;
    DisplacementToFrame(inverse, query, displacement);
}

void collPointTransform(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query, CollPoint* point,
                        Vector3* displacement)
{
    const auto& given = *static_cast<const CollPoint*>(query->shape);
    *point = given;
    bMatrixTransformVector4(&point->position, inverse, given.position);
    query->shape = point;
    DisplacementToFrame(inverse, query, displacement);
}

int collSegmentMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollSegment, collSegmentTransform, collTestSegmentMesh>(instance, mesh, node, user);
}

int collPointMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollPoint, collPointTransform, collTestPointMesh>(instance, mesh, node, user);
}

int collRayBoxFilter(const AABox& box, const CollMeshQuery* query)
{
    if (!query->displacement)
        return 0;
    CollRay ray;
    collRayFromDisplacement(&ray, static_cast<const CollPoint*>(query->shape)->position, *query->displacement);
    return collRayOverlapsBox(ray, box) ? 0 : 1;
}

int32_t collTestSegmentMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return collMeshFramedTest<CollSegment, collSegmentTransform>(
        kCollKindSegment, shapeA, static_cast<const CollMesh*>(shapeB), displacement, flags, flags, contacts,
        maximum, nodeCache, &collSegmentSweptBounds, nullptr, &collSegmentMeshChild, false);
}

int32_t collTestPointMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto* mesh = static_cast<const CollMesh*>(shapeB);
    // A straight fall or rise over a mesh that does not turn stays vertical in its frame.
    if (displacement && displacement->x == 0.0f && displacement->z == 0.0f && !(mesh->flags & kCollMeshRotated))
        return collTestPointMeshVertical(shapeA, mesh, displacement->y, flags, contacts, maximum, nodeCache);

    // Only the tree walk reads the filter, and only a moving point has a path to cull by.
    return collMeshFramedTest<CollPoint, collPointTransform>(
        kCollKindPoint, shapeA, mesh, displacement, flags, flags, contacts, maximum, nodeCache, &collPointSweptBounds,
        displacement ? &collRayBoxFilter : nullptr, &collPointMeshChild, true);
}
