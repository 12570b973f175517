// The sphere against a collision mesh: the sphere is carried into the mesh's frame, the walk of
// the mesh's index form hands it the triangles near its path, and the contacts come back to the
// world. A moving sphere on a bounds tree skips the nodes its centre's path cannot reach.

#include "engine/collision/mesh.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/ray.h"
#include "engine/collision/sphere_tests.h"
#include "maths/matrix.h"

#include <utility>

namespace {

// A sphere this large meets a mesh's one-sided triangles from either side.
constexpr float kLargeSphereRadius = 25.0f;

bool MeshHasFrame(const CollMesh* mesh)
{
    return (mesh->flags & (kCollMeshTranslated | kCollMeshRotated)) != 0;
}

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

int collSphereMeshInstance(const Matrix44& instance, CollMesh* mesh, const ActorNode*, void* user)
{
    auto* query = static_cast<CollMeshQuery*>(user);
    Matrix44 inverse;
    bMatrixInverseAffineUnchecked(&inverse, instance);
    CollMeshQuery inner = *query;
    CollSphere sphere;
    Vector3 displacement;
    collSphereToMeshFrame(instance, inverse, &inner, &sphere, &displacement);
    CollContact* free = query->contacts + query->count;
    const int32_t added = collTestSphereMesh(&sphere, mesh, inner.displacement, query->flags, free,
                                             query->maximum - query->count, nullptr);
    if (added > 0)
        collContactsToFrame(instance, query->flags, free, 0, added);
    query->count += added;
    return query->count >= query->maximum ? 1 : 0;
}

int32_t collTestSphereMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    if (maximum < 1)
        return 0;
    const auto* mesh = static_cast<const CollMesh*>(shapeB);
    const auto& given = *static_cast<const CollSphere*>(shapeA);
    CollMeshQuery query = {};
    query.displacement = displacement;
    query.flags = flags | (given.radius >= kLargeSphereRadius ? kCollPairBothSides : 0u);
    query.contacts = contacts;
    query.maximum = maximum;
    query.shape = shapeA;
    query.count = 0;
    query.nodeCache = nodeCache;
    const bool framed = MeshHasFrame(mesh);
    CollSphere local;
    Vector3 localDisplacement;
    if (framed)
        collSphereToMeshFrame(mesh->localToParent, mesh->parentToLocal, &query, &local, &localDisplacement);
    AABox bounds;
    collSphereSweptBounds(query.shape, &bounds, query.displacement);
    query.boxMin = bounds.min;
    query.boxMax = bounds.max;

    const CollPairTest perTriangle = collPairTable().triangleColumn[kCollKindSphere];
    if (!perTriangle)
        return 0;
    switch (mesh->form) {
    case kCollMeshGrid:
        collMeshWalkGrid(mesh, perTriangle, &query);
        break;
    case kCollMeshTree:
        collMeshWalkTree(mesh, query.displacement ? &collSweptSphereNodeFilter : nullptr, perTriangle, &query);
        break;
    case kCollMeshParts:
        collMeshWalkActorNodes(mesh, static_cast<const Actor*>(mesh->actor), &collSphereMeshInstance, &query);
        break;
    default:
        break;
    }
    const int32_t count = query.count < 0 ? 0 : (query.count > maximum ? maximum : query.count);
    if (framed && count > 0)
        collContactsToFrame(mesh->localToParent, flags, contacts, 0, count);
    if (flags & kCollPairFraction)
        for (int32_t i = 0; i + 1 < count; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                if (contacts[j].fraction < contacts[i].fraction)
                    std::swap(contacts[i], contacts[j]);
    return count;
}
