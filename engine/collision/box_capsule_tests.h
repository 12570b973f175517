#pragma once
// The pair tests whose shape A is a box (kinds 8 and 9) or a capsule (kinds 11 and 12), the
// separating-axis step they share, the capsule's projection and support, and the bounds of
// these kinds. All pair tests are CollPairTest functions (contact.h): the normal points from
// B towards A, and a field is written only when its flag asks for it. Unless a test says
// otherwise it writes at most one contact, into the first record, with fraction 0, and tests
// the shapes where they lie, ignoring the displacement.

#include "engine/collision/contact.h"
#include "engine/collision/mesh.h"
#include "engine/collision/shape.h"

// The best candidate of a separating-axis test: the depth starts as the largest float.
constexpr float kCollSatNoDepth = 3.4028235e38f;
struct CollSatBest {
    float depth = kCollSatNoDepth;
    Vector3 normal = {0.0f, 0.0f, 0.0f, 1.0f};
};

// The one contact of a separating-axis test at `point`, with the fields the pair flags ask for.
inline void collWriteSatContact(const CollSatBest& best, const Vector3& point, uint32_t flags, CollContact* contacts)
{
    CollContact& c = contacts[0];
    if (flags & kCollPairPoint)
        c.point = point;
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    if (flags & kCollPairNormal)
        c.normal = best.normal;
    if (flags & kCollPairDepth)
        c.depth = best.depth;
}

// What collSatAxis found on one axis.
enum CollSatResult : int {
    kCollSatSeparated = -1,  // the intervals are apart: the shapes do not touch
    kCollSatKept = 0,        // they overlap (touching counts), the best stays
    kCollSatReplaced = 1,    // they overlap and this axis gave the new best
};

// One unit axis u of a separating-axis test, with shape A's interval [a0, a1] and shape B's
// [b0, b1]. Candidates replace the best only when strictly smaller, so an earlier axis wins a
// tie, and +u (A leaves through B's upper end) before -u on the same axis.
inline CollSatResult collSatAxis(CollSatBest* best, const Vector3& u, float a0, float a1, float b0, float b1)
{
    if (a0 > b1 || b0 > a1)
        return kCollSatSeparated;
    CollSatResult result = kCollSatKept;
    if (a1 >= b1 || a0 >= b0) {
        const float depth = b1 - a0;
        if (depth < best->depth) {
            best->depth = depth;
            best->normal = {u.x, u.y, u.z, 1.0f};
            result = kCollSatReplaced;
        }
    }
    if (a1 <= b1 || a0 <= b0) {
        const float depth = a1 - b0;
        if (depth < best->depth) {
            best->depth = depth;
            best->normal = {-u.x, -u.y, -u.z, 1.0f};
            result = kCollSatReplaced;
        }
    }
    return result;
}

// Boxes. The plane tests honour kCollPairInnerTest by reporting every corner in the plane (up
// to the room); the axis-aligned box against a plane is swept when it starts in front of it.
int32_t collTestAABoxPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The normal is per axis +1, -1 or 0 (not normalised; zero for a box within or around the
// other), the depth the smallest extent of the boxes' intersection, the point its centre.
int32_t collTestAABoxes(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Fifteen separating axes; the point follows the kind of the winning axis. When a face axis wins
// and there is room for more than one contact, the answer is the other box's face clipped to
// that face: up to the room (eight at most) of its points on or behind the face, each with its
// own depth along the one normal, deepest first. An edge axis, or room for one, gives one point.
int32_t collTestAABoxOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum,
                                 CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxAABox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum,
                                 CollMeshNodeCache* nodeCache);
// The axis-aligned plane test in the box's frame; a swept hit keeps its fraction.
int32_t collTestOrientedBoxPlane(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum,
                                 CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxes(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The box corner deepest behind a plane (per axis the minimum where the normal is not
// negative) and the corner farthest along a direction (the maximum where it is not negative).
void collAABoxNearCorner(Vector3* corner, const CollPlane& plane, const AABox& box);
void collAABoxSupport(Vector3* corner, const Vector3& direction, const AABox& box);
// out = v / 2 on x, y, z.
void bVectorScaledHalf(Vector3* out, const Vector3& v);

void collAABoxSweptBounds(const void* box, AABox* bounds, const Vector3* displacement);
void collAABoxBounds(const void* box, AABox* bounds);
void collOrientedBoxSweptBounds(const void* box, AABox* bounds, const Vector3* displacement);
void collOrientedBoxBounds(const void* box, AABox* bounds);

// Capsules. A capsule is every point within its radius of its core segment, which runs from
// the base along +y (kind 11) or along the record's turned +y axis (kind 12).

// The capsule's interval on a unit axis, and that of its lower end sphere.
void collCapsuleProject(float* minimum, float* maximum, const CollCapsule& capsule, const Vector3& axis);
void collCapsuleBaseProject(float* minimum, float* maximum, const CollCapsule& capsule, const Vector3& axis);
// The capsule's point farthest along a unit direction; a direction within 0.01 of horizontal
// takes the middle of the wall.
void collCapsuleSupport(Vector3* out, const Vector3& direction, const CollCapsule& capsule);
// The point of the core (base to top) nearest to the point.
void collCapsuleAxisNearestPoint(const Vector3& top, const CollCapsuleFrame& capsule, const Vector3& point,
                                 Vector3* out);

// Against a plane: a contact for each end sphere reaching it, the lower first (up to the room).
int32_t collTestCapsulePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFramePlane(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache);
// Capsule pairs by the closest points of their cores; crossing cores give a zero normal.
int32_t collTestCapsules(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                         CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrames(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The core's segment test (displacement passed on), the radius added to the first depth; a
// core outside the box meets the edges of the box's nearest corner column.
int32_t collTestCapsuleAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Eight separating axes: the core, its crosses with the world axes, the world axes, and the
// direction from the core to the nearest point of the box.
int32_t collTestCapsuleFrameAABox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache);
// The framed test in the box's frame.
int32_t collTestCapsuleOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                        uint32_t flags, CollContact* contacts, int32_t maximum,
                                        CollMeshNodeCache* nodeCache);

void collCapsuleSweptBounds(const void* capsule, AABox* bounds, const Vector3* displacement);
void collCapsuleBounds(const void* capsule, AABox* bounds);
void collCapsuleFrameSweptBounds(const void* capsule, AABox* bounds, const Vector3* displacement);
void collCapsuleFrameBounds(const void* capsule, AABox* bounds);

// Capsules against one triangle: one contact with the touched feature in featureB (1-3 a
// corner, 4-6 an edge, 7 the face), whatever the room. Honours the inner-edge bits (their axes
// only separate) and the one-sided bit of the pair flags. A capsule standing wholly above the
// triangle is its lower end sphere; a triangle facing straight up takes a cheaper form.
int32_t collTestCapsuleTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFlatTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
// The upright test in the capsule's frame; never swept.
int32_t collTestCapsuleFrameTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache);

// Boxes and capsules against collision meshes (kind 5): the shape carried into a placed grid
// or tree mesh, the walk handing it the triangles near its path through the kind's triangle
// cell, an actor-bound mesh asked part by part, and the contacts ordered by depth when the
// depth is asked for. A capsule of radius 25 or more meets one-sided triangles from both
// sides; a framed capsule standing upright takes the upright capsule's triangle test.
int32_t collTestAABoxMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The query's box or framed capsule and its displacement re-expressed by `inverse` (the
// position as a point, the turn after the shape's own, the displacement by the rotation); the
// query then refers to the copies. The first matrix is not read.
void collOrientedBoxTransform(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query,
                              CollOrientedBox* box, Vector3* displacement);
void collCapsuleFrameTransform(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query,
                               CollCapsuleFrame* capsule, Vector3* displacement);
// Part callbacks of an actor-bound mesh: the query's shape against one part placed by
// `instance`, into the free room; nonzero once the room is full.
int collOrientedBoxMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user);
int collCapsuleFrameMeshChild(const Matrix44& instance, CollMesh* mesh, const ActorNode* node, void* user);

// The cells of the box and capsule rows that answer through another row's test with the roles
// exchanged: the partner's test gets the negated displacement and no node cache, each normal
// asked for is negated, and with a displacement each point asked for moves by its fraction of
// it; no feature field is exchanged. The box rows' triangle cells also move the triangle's
// feature code to shape B and mark shape A with 8. A sphere cell tests a sphere smaller than
// 0.00001 as a point at its centre.
int32_t collTestAABoxPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsulePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestAABoxSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxSegment(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameSegment(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
int32_t collTestAABoxTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                    uint32_t flags, CollContact* contacts, int32_t maximum,
                                    CollMeshNodeCache* nodeCache);
int32_t collTestAABoxSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxSphere(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameSphere(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);
int32_t collTestAABoxCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);
int32_t collTestAABoxCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                        uint32_t flags, CollContact* contacts, int32_t maximum,
                                        CollMeshNodeCache* nodeCache);

// The cylinder and cone columns: the cylinder and cone rows' tests with the roles exchanged (a
// capsule meets a cone through collTestConeSolids, cylinder_cells.h).
int32_t collTestAABoxCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache);
int32_t collTestAABoxCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                         uint32_t flags, CollContact* contacts, int32_t maximum,
                                         CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache);
int32_t collTestCapsuleFrameCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                          uint32_t flags, CollContact* contacts, int32_t maximum,
                                          CollMeshNodeCache* nodeCache);
int32_t collTestAABoxCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestAABoxConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestOrientedBoxConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                     uint32_t flags, CollContact* contacts, int32_t maximum,
                                     CollMeshNodeCache* nodeCache);
