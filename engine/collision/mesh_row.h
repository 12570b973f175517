#pragma once
// The mesh's own row of the pair table (shape A a mesh, kind 5). Meshes are mostly static level
// geometry and reach the table as shape B; this row serves moving and actor-bound meshes. A
// mesh meets a plane and another mesh here; against the other kinds the pair goes to that
// kind's mesh test with the roles exchanged, each contact flipped whole.

#include "engine/collision/mesh.h"

int32_t collMeshVsPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// A convex pair (both meshes flagged convex) is tested statically; otherwise mesh A against a
// mesh B of any index form answers triangle by triangle, deepest first with the depth flag:
// A's own triangles in its parent frame whatever its index, or for an A bound to an actor the
// triangles of its parts where their nodes put them (unbound, it answers nothing).
int32_t collMeshVsMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                       CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// One contact of two convex meshes from a short walk of their support vertices, or 0 when
// their extents come apart along the walked direction. The point is the midpoint of the two
// last support vertices, placed.
int32_t collMeshVsMeshConvex(const CollMesh* meshA, const CollMesh* meshB, uint32_t flags, CollContact* contact);

// The pair (mesh, kind Column) through the (Column, mesh) test of the table: negated
// displacement, no node cache; each point moved by its fraction of the displacement, each
// contact flipped. A triangle is asked without the normal, which is then the triangle's own;
// a sphere smaller than 0.00001 is the point at its centre.
int32_t collMeshVsShapeSwappedAt(int32_t column, const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum);
template <int32_t Column>
int32_t collMeshVsShapeSwapped(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collMeshVsShapeSwappedAt(Column, shapeA, shapeB, displacement, flags, contacts, maximum);
}
