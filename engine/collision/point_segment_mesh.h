#pragma once
// The probes against collision meshes (kind 5): a point or a segment handed to the walk of the
// mesh's index form, which runs the probe's own triangle test on every triangle near its path.
// A point moving straight up or down over a mesh that does not turn takes the vertical query;
// a moving point on a bounds tree skips the nodes its path cannot reach.

#include "engine/collision/mesh.h"
#include "maths/matrix.h"

// Segment against a mesh; the contacts stay in the order the walk found them.
int32_t collTestSegmentMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Point against a mesh; with the fraction flag the contacts come out earliest first.
int32_t collTestPointMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The query's probe and displacement expressed by `inverse` (the probe as points, the
// displacement by its rotation); the query then refers to the copies.
void collSegmentTransform(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query, CollSegment* segment,
                          Vector3* displacement);
void collPointTransform(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query, CollPoint* point,
                        Vector3* displacement);

// Part callbacks of a form-2 mesh: the probe tested against one part placed by `instance`, into
// the free room of the query; nonzero once the room is full.
int collSegmentMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user);
int collPointMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user);

// Node filter of a moving point on a bounds tree: nonzero (skip the node and all under it) when
// the point's path misses the node's box. A query without a displacement skips nothing.
int collRayBoxFilter(const AABox& box, const CollMeshQuery* query);
