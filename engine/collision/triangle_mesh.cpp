// The triangle against a collision mesh: the triangle is carried into the mesh's frame, the
// walk of the mesh's index form hands it the triangles near its path, and the contacts come
// back to the world.

#include "engine/collision/mesh_query.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/triangle_tests.h"
#include "maths/matrix.h"

void collTriangleToMeshFrame(const Matrix44&, const Matrix44& inverse, CollMeshQuery* query, CollTriangle* triangle,
                             Vector3* displacement)
{
    const auto& given = *static_cast<const CollTriangle*>(query->shape);
    *triangle = given;
    for (int i = 0; i < 3; ++i)
        bMatrixTransformVector4(&triangle->vertex[i], inverse, given.vertex[i]);
    bMatrixRotateVector(&triangle->normal, inverse, given.normal);
    triangle->normal.w = given.normal.w;
    query->shape = triangle;
    if (query->displacement) {
        bMatrixRotateVector(displacement, inverse, *query->displacement);
        displacement->w = query->displacement->w;
        query->displacement = displacement;
    }
}

int collTriangleMeshInstance(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user)
{
    return collMeshPartQuery<CollTriangle, collTriangleToMeshFrame, collTestTriangleMesh>(instance, mesh, node,
                                                                                         user);
}

int32_t collTestTriangleMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return collMeshFramedTest<CollTriangle, collTriangleToMeshFrame>(
        kCollKindTriangle, shapeA, static_cast<const CollMesh*>(shapeB), displacement, flags, flags, contacts,
        maximum, nodeCache, &collTriangleSweptBounds, nullptr, &collTriangleMeshInstance, false);
}
