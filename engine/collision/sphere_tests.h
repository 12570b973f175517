#pragma once
// The pair tests whose shape A is a sphere: player and projectile bodies against the level.
// All are CollPairTest functions (contact.h): the normal points from B towards A, depth is 0
// for a contact found by sweeping, fraction 0 for one present at the start, and a field is
// written only when its flag asks for it unless a test says otherwise. None keeps state or
// allocates, so any number run at once on different contact arrays.

#include "engine/collision/contact.h"
#include "engine/collision/mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/shape.h"

// Bounds of the sphere (rows 25 and 26): centre -/+ radius, grown by a displacement.
void collSphereSweptBounds(const void* sphere, AABox* box, const Vector3* displacement);
void collSphereBounds(const void* sphere, AABox* box);

// Static overlap by the fast square root; swept through the crossings of the centre's path with
// the sphere grown by A's radius. A sphere smaller than the degenerate extent is a point.
int32_t collTestSphereSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The point and segment tests with the roles exchanged.
int32_t collTestSpherePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSphereSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The plane record itself (normal and distance) is the contact normal.
int32_t collTestSpherePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// With flags 0 a yes/no overlap test that writes nothing but contactFlags.
int32_t collTestSphereAABoxStatic(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Swept through the box's faces (the plane test) and edges (the segment test).
int32_t collTestSphereAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The box test in the box's frame. With no displacement and flags 0 it is the player's and
// the AI's yes/no overlap test.
int32_t collTestSphereOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache);
// Static only: a moving sphere is tested where it starts.
int32_t collTestSphereCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSphereCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
// The cone's cross-section through the centre, as a triangle.
int32_t collTestSphereCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSphereConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Swept: the centre against the capsule grown by the radius (one contact reported); else static.
int32_t collTestSphereCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSphereCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);

// The sphere against a triangle: at most one contact, whatever the room, with the touched
// feature in featureB (1-3 a corner, 4-6 an edge, 7 the face). Honours the disabled-edge and
// one-sided bits of the pair flags.
int32_t collTestSphereTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Its helpers: static contact with a corner and with the line through an edge; time of impact
// with a corner; time of impact with an edge (returns the code of the feature hit, or 0). A
// centre on the corner or the edge's line leaves along alongZero (the triangle's face normal on
// the sphere's side, when the triangle test calls them).
int collSphereVertexOverlap(const CollSphere& sphere, const Vector3& vertex, uint32_t flags, CollContact* contact,
                            const Vector3& alongZero = kCollDefaultNormal);
int collSphereEdgeOverlap(const CollSphere& sphere, const Vector3& a, const Vector3& b, uint32_t flags,
                          CollContact* contact, const Vector3& alongZero = kCollDefaultNormal);
int collSphereSweptVertex(const CollSphere& sphere, const Vector3& vertex, const Vector3& displacement,
                          uint32_t flags, CollContact* contact);
int collSphereSweptEdge(const CollSphere& sphere, const Vector3& a, const Vector3& b, const Vector3& displacement,
                        uint32_t flags, CollContact* contact, int codeA, int codeB, int codeEdge);

// The sphere against a mesh (kind 5), in the mesh's frame, through the walk of its index form.
// With the fraction flag the contacts come out earliest first. A sphere of radius 25 or more
// meets one-sided triangles from either side.
int32_t collTestSphereMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The query's sphere and displacement expressed by `inverse`; the query then refers to the
// copies.
void collSphereToMeshFrame(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query, CollSphere* sphere,
                           Vector3* displacement);
// Node filter of a moving sphere on a bounds tree: nonzero (skip) when the centre's path misses
// the node's box grown by the radius.
int collSweptSphereNodeFilter(const AABox& box, const CollMeshQuery* query);
// Part callback of a form-2 mesh: the sphere tested against one part placed by `instance`, into
// the free room of the query; nonzero once the room is full.
int collSphereMeshInstance(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user);
