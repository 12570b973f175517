#pragma once
// The entries of the shape-pair table that answer a pair with a composite shape (a triangle
// list or a sphere set) through the tests of its parts: each part's test gets the room left
// and the contact array from the first free record, and a dispatcher stops at `maximum`.
// Triangle lists are culled first by their bounding sphere's box and then by the per-triangle
// boxes against the partner's swept box; sphere sets are not culled. Each entry of the table
// is a thunk that fixes the partner kind.

#include "engine/collision/contact.h"

// A dispatcher: the partner's kind (14 for a triangle list), then a pair test's arguments.
using CollDispatcher = int32_t (*)(int32_t partnerKind, const void* shapeA, const void* shapeB,
                                   const Vector3* displacement, uint32_t flags, CollContact* contacts,
                                   int32_t maximum, CollMeshNodeCache* nodeCache);

// The list is shape B: each triangle is tested through the test (partner, triangle), with the
// list's flag word merged into the triangle byte of the flags.
int32_t collDispatchTriangleListB(int32_t partnerKind, const void* shapeA, const void* list,
                                  const Vector3* displacement, uint32_t flags, CollContact* contacts,
                                  int32_t maximum, CollMeshNodeCache* nodeCache);
// The list is shape A: each triangle is tested through the test (triangle, partner), flags as
// given. A swept list is culled against the partner's box grown by the negated displacement,
// the region its triangles can reach the partner from.
int32_t collDispatchTriangleListA(int32_t partnerKind, const void* list, const void* shapeB,
                                  const Vector3* displacement, uint32_t flags, CollContact* contacts,
                                  int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collDispatchSphereSetB(int32_t partnerKind, const void* shapeA, const void* set,
                               const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum,
                               CollMeshNodeCache* nodeCache);
int32_t collDispatchSphereSetA(int32_t partnerKind, const void* set, const void* shapeB,
                               const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum,
                               CollMeshNodeCache* nodeCache);

// A table entry that calls a dispatcher with a fixed partner kind.
template <int32_t PartnerKind, CollDispatcher Dispatch>
int32_t collPairTestThunk(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return Dispatch(PartnerKind, shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}
