#pragma once
// The pair tests whose shape A is a triangle, and the triangle operations other rows use. Most
// cells answer through the partner's test against a triangle with the roles exchanged: the
// contact's featureA then holds the triangle's feature code and featureB 8 (the partner).

#include "engine/collision/contact.h"
#include "engine/collision/mesh.h"
#include "engine/collision/shape.h"

// Role swaps of the point, segment and sphere tests against a triangle. A sphere smaller than
// the degenerate extent is a point.
int32_t collTestTrianglePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestTriangleSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestTriangleSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Where A cuts B's plane inside B (both cut points and the cut's crossings of B's edges, with
// the normal towards the side A mostly lies on and how far A reaches through); else, moving,
// every edge pair and corner meeting in order of fraction, earliest first.
int32_t collTestTriangleTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// At rest: the triangle clipped to the box, then the axis of least overlap among the box's
// axes, the triangle's normal and the edge-box axis pairs (a disabled edge's axes separate but
// never win); the contact by the winner: the deepest corner, the box corners under the face (with
// room for 4 or more, several), or the midpoint of an edge pair. Moving: a march of at most 100
// static tests along the displacement; the first step that hits gives its deepest contacts.
int32_t collTestTriangleAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestTriangleAABoxSwept(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);
// The box test in the box's frame; at rest a box wholly on one side of the plane is let go at once.
int32_t collTestTriangleOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
// Every corner on or behind the plane, in corner order; else, moving, the lowest corner's
// arrival (ties to the later corner).
int32_t collTestTrianglePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The plane as shape A: the triangle-plane test swapped, the corner's code in featureB.
int32_t collTestPlaneTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Bounds of the triangle (rows 25 and 26).
void collTriangleSweptBounds(const void* triangle, AABox* box, const Vector3* displacement);
void collTriangleBounds(const void* triangle, AABox* box);

// The interval of the corners' projections on an axis.
void collTriangleProjectInterval(float* minimum, float* maximum, const CollTriangle& triangle, const Vector3& axis);
// The corner of greatest projection on the direction, copied out; ties favour corner 1 over
// corner 0 and corner 2, and corner 0 over corner 2.
int collTriangleSupportVertex(Vector3* vertex, const Vector3& direction, const CollTriangle& triangle);
// Stores (V1 - V0) x (V2 - V1) normalised; the normal's fourth float is kept.
void collTriangleComputeNormal(CollTriangle* triangle);
// Replaces the point by a nearest point of the triangle: its foot on the plane when that lies
// inside (with the plane margin), else the nearest point of the one edge its coefficients pick.
void collTriangleClosestPoint(const CollTriangle& triangle, Vector3* point);

// The triangle against a mesh (kind 5), in the mesh's frame, through the walk of its index form,
// each mesh triangle met by the triangle-triangle test; contacts in the order the walk keeps.
int32_t collTestTriangleMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The query's triangle (corners as points, normal turned) and displacement expressed by
// `inverse`; the query then refers to the copies.
void collTriangleToMeshFrame(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query,
                             CollTriangle* triangle, Vector3* displacement);
// Part callback of a form-2 mesh: the triangle tested against one part placed by `instance`,
// into the free room of the query; nonzero once the room is full.
int collTriangleMeshInstance(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user);
