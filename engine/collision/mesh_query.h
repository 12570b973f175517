#pragma once
// What the tests of a shape against a mesh share: the query filled, the walk of the mesh's
// index form, and the contacts finished in the caller's frame. A part of a form-2 mesh is
// asked the same question through a part callback made from the shape's own mesh test.

#include "engine/collision/mesh.h"
#include "engine/collision/pair_table.h"
#include "maths/matrix.h"

// Whether the queries work in the mesh's own frame.
bool collMeshHasFrame(const CollMesh* mesh);
// Whether a query carries its shape into the mesh's own frame and its contacts back: a placed
// grid or tree. The parts of an actor-bound mesh are placed by their world matrices (the actor's
// matrix after the node's), so the mesh's own translation and turn never apply to them: the
// shape goes to the part walk as given, and nothing is added to the contacts afterwards.
bool collMeshQueryInFrame(const CollMesh* mesh);

// A query for `shape` with nothing gathered yet; its bounds are the caller's to set.
void collMeshQueryStart(CollMeshQuery* query, const void* shape, const Vector3* displacement, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The query's box: the swept bounds of its shape, in the frame the query works in.
void collMeshQuerySetBox(CollMeshQuery* query, CollSweptBoundsFn sweptBounds);
// Walks the mesh by its index form: grid and tree with the per-triangle test (the tree with the
// node filter when one is given), parts through the part callback (without one, nothing).
void collMeshQueryWalk(const CollMesh* mesh, CollMeshBoxFilter filter, CollPairTest perTriangle,
                       CollMeshPartCallback partCallback, CollMeshQuery* query);

// The number gathered, within the room; the contacts carried out of the mesh's frame when
// `framed`, and with the fraction flag and `order` set, earliest first.
int32_t collMeshQueryFinish(const CollMesh* mesh, const CollMeshQuery& query, uint32_t flags, bool framed,
                            bool order);


// The part callback of a shape whose mesh test is MeshTest: the shape and its displacement are
// carried into the part's frame by ToFrame (given the part's matrix and its inverse), the part
// answers into the free room of the query, and its contacts come back by the part's matrix.
// Nonzero once the room is full.
template <class Shape, void (*ToFrame)(const Matrix44&, const Matrix44&, CollMeshQuery*, Shape*, Vector3*),
          CollPairTest MeshTest>
int collMeshPartQuery(const Matrix44& instance, CollMesh* mesh, const ActorNode*, void* user)
{
    auto* query = static_cast<CollMeshQuery*>(user);
    Matrix44 inverse;
    bMatrixInverseAffineUnchecked(&inverse, instance);
    CollMeshQuery inner = *query;
    Shape shape;
    Vector3 displacement;
    ToFrame(instance, inverse, &inner, &shape, &displacement);
    CollContact* free = query->contacts + query->count;
    const int32_t added =
        MeshTest(&shape, mesh, inner.displacement, query->flags, free, query->maximum - query->count, nullptr);
    if (added > 0)
        collContactsToFrame(instance, query->flags, free, 0, added);
    query->count += added;
    return query->count >= query->maximum ? 1 : 0;
}

// The test of a shape of `kind` against a mesh, as most shapes run it: the query started with
// `queryFlags`, the shape carried into the mesh's frame by ToFrame when the query works there,
// the box from the shape's swept bounds, the walk with the kind's triangle test (the tree with
// the filter when one is given), and the contacts finished in the caller's frame, earliest
// first with `order`. Flags are the caller's flags; the query's may add to them.
template <class Shape, void (*ToFrame)(const Matrix44&, const Matrix44&, CollMeshQuery*, Shape*, Vector3*)>
int32_t collMeshFramedTest(int32_t kind, const void* shape, const CollMesh* mesh, const Vector3* displacement,
                           uint32_t flags, uint32_t queryFlags, CollContact* contacts, int32_t maximum,
                           CollMeshNodeCache* nodeCache, CollSweptBoundsFn sweptBounds, CollMeshBoxFilter filter,
                           CollMeshPartCallback partCallback, bool order)
{
    const CollPairTest perTriangle = collPairTable().triangleColumn[kind];
    if (maximum < 1 || !perTriangle)
        return 0;
    CollMeshQuery query;
    collMeshQueryStart(&query, shape, displacement, queryFlags, contacts, maximum, nodeCache);
    const bool framed = collMeshQueryInFrame(mesh);
    Shape local;
    Vector3 localDisplacement;
    if (framed)
        ToFrame(mesh->localToParent, mesh->parentToLocal, &query, &local, &localDisplacement);
    collMeshQuerySetBox(&query, sweptBounds);
    collMeshQueryWalk(mesh, filter, perTriangle, partCallback, &query);
    return collMeshQueryFinish(mesh, query, flags, framed, order);
}
