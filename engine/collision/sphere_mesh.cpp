// The sphere against a collision mesh: the sphere is carried into the mesh's frame, the walk of
// the mesh's index form hands it the triangles near its path, and the contacts come back to the
// world. A moving sphere on a bounds tree skips the nodes its centre's path cannot reach.

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_query.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/ray.h"
#include "engine/collision/sphere_tests.h"
#include "maths/matrix.h"

namespace {

// A sphere this large meets a mesh's one-sided triangles from either side.
constexpr float kLargeSphereRadius = 25.0f;

} // namespace

void collSphereToMeshFrame(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query, CollSphere* sphere,
                           Vector3* displacement)
{
    const auto& given = *static_cast<const CollSphere*>(query->shape);
    *sphere = given;
    bMatrixTransformVector4(&sphere->centre, inverse, given.centre);
    query->shape = sphere;
    if (query->displacement) {
        bMatrixRotateVector(displacement, inverse, *query->displacement);
        displacement->w = query->displacement->w;
        query->displacement = displacement;
    }
}

int collSweptSphereNodeFilter(const AABox& box, const CollMeshQuery* query)
{
    if (!query->displacement)
        return 0;
    const auto& sphere = *static_cast<const CollSphere*>(query->shape);
    const float r = sphere.radius;
    const AABox grown = {{box.min.x - r, box.min.y - r, box.min.z - r, box.min.w},
                         {box.max.x + r, box.max.y + r, box.max.z + r, box.max.w}};
    CollRay ray;
    collRayFromDisplacement(&ray, sphere.centre, *query->displacement);
    return collRayOverlapsBox(ray, grown) ? 0 : 1;
}

int collSphereMeshInstance(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollSphere, collSphereToMeshFrame, collTestSphereMesh>(instance, mesh, node, user);
}

int32_t collTestSphereMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    const auto& given = *static_cast<const CollSphere*>(shapeA);
    const uint32_t queryFlags = flags | (given.radius >= kLargeSphereRadius ? kCollPairBothSides : 0u);
    return collMeshFramedTest<CollSphere, collSphereToMeshFrame>(
        kCollKindSphere, shapeA, static_cast<const CollMesh*>(shapeB), displacement, flags, queryFlags, contacts,
        maximum, nodeCache, &collSphereSweptBounds, displacement ? &collSweptSphereNodeFilter : nullptr,
        &collSphereMeshInstance, true);
}
