#pragma once
// Cells of the cylinder and cone rows of the shape-pair table.

#include "engine/collision/contact.h"
#include "engine/collision/mesh.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"

// Cylinders (kinds 6 and 7) and cones (kinds 15 and 16): the upright shape spans base.y to
// base.y + height within its radius of the vertical axis (a cone narrows to its apex at the
// top); the framed shape is the upright one turned about its base centre.

// The shape's interval on a unit axis.
void collCylinderProject(float* minimum, float* maximum, const CollCylinder& cylinder, const Vector3& axis);
void collConeProject(float* minimum, float* maximum, const CollCone& cone, const Vector3& axis);
void collConeFrameProject(float* minimum, float* maximum, const CollConeFrame& cone, const Vector3& axis);
// The shape's point farthest along a direction (x, y and z written). A cylinder asked along
// a nearly vertical direction answers on its axis; a cone asked along nothing, its base centre.
void collCylinderSupport(Vector3* out, const Vector3& direction, const CollCylinder& cylinder);
void collConeSupport(Vector3* out, const Vector3& direction, const CollCone& cone);
void collConeFrameSupport(Vector3* out, const Vector3& direction, const CollConeFrame& cone);
// Moves the point to the nearest point of the solid cylinder and answers whether it lay
// inside. With pushOut, a point inside (off the axis) goes to the nearest surface instead.
bool collCylinderClampPoint(const CollCylinder& cylinder, Vector3* point, bool pushOut);

// Bounds. The upright cone's boxes are those of its cylinder; the framed kinds' swept boxes
// are cubes about the base centre that any turn of the shape stays within.
void collCylinderSweptBounds(const void* shape, AABox* bounds, const Vector3* displacement);
void collCylinderBounds(const void* shape, AABox* bounds);
void collCylinderFrameSweptBounds(const void* shape, AABox* bounds, const Vector3* displacement);
void collCylinderFrameBounds(const void* shape, AABox* bounds);
void collConeFrameSweptBounds(const void* shape, AABox* bounds, const Vector3* displacement);
void collConeFrameBounds(const void* shape, AABox* bounds);

// Against one triangle: one contact with the touched feature in featureB (1-3 a corner, 4-6
// an edge, 7 the face), whatever the room; static. The cylinder honours the inner-edge bits
// (their axes only separate) and the one-sided bit, and takes a normal near the face's as the
// face's; the cone does neither.
int32_t collTestCylinderTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                 uint32_t flags, CollContact* contacts, int32_t maximum,
                                 CollMeshNodeCache* nodeCache);
int32_t collTestConeTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The upright tests in the shape's frame.
int32_t collTestCylinderFrameTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                      uint32_t flags, CollContact* contacts, int32_t maximum,
                                      CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum,
                                  CollMeshNodeCache* nodeCache);

// Against boxes (static, one contact). The framed cylinder meets an axis-aligned box by eight
// separating axes, its point found by projecting back and forth between the solids; the framed
// cone by five axes (its slanted side facing the box among them), its point its extreme point.
// Upright shapes answer as framed ones without a turn; oriented boxes are met in their own frame
// (an upright shape answers with one contact).
int32_t collTestCylinderFrameAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Against cylinders, cones and capsules (static, one contact), by at most four separating axes.
// These read both shapes as cylinders or capsules, except that an upright cone meets a framed
// one (and two framed cones meet) as cones.
int32_t collTestUprightCylinders(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrames(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrames(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Against a plane (static): the interval on the plane's normal and the deepest point; the normal
// slot receives the whole plane record, the offset in its fourth float.
int32_t collTestCylinderPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFramePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFramePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Against points, segments and spheres: the partner row's test with the roles exchanged (normal
// negated, a swept point moved back along the displacement; features stay where they are). A
// sphere whose radius is below 0.00001 is met as its centre point.
int32_t collTestCylinderPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Against a mesh: the triangle tests above over the triangles near the shape's swept box, nested
// meshes through the part callbacks, contacts in the caller's frame, deepest first with the
// depth flag.
int32_t collTestCylinderMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestCylinderFrameMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestConeFrameMesh(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The part callbacks of the framed mesh tests: the shape asked against one nested mesh with the
// room left; nonzero once the room is full.
int collCylinderFrameMeshNode(const Matrix44& matrix, CollMesh* mesh, const ActorNode* node, void* user);
int collConeFrameMeshNode(const Matrix44& matrix, CollMesh* mesh, const ActorNode* node, void* user);
// The query's framed shape and displacement carried through `inverse` (the matrix itself is not
// read): the query then holds *shape and, when it had one, *displacement.
void collFrameShapeTransform(const Matrix44& matrix, const Matrix44& inverse, CollMeshQuery* query,
                             CollCylinderFrame* shape, Vector3* displacement);

// A cone against a cylinder, a capsule or an upright cone (and those against a cone), each in
// either frame form, the cone read as a cone: one static contact by the axes of both shapes,
// the line square to both, the line between their axis segments and each cone's slanted side
// facing the partner; the point lies midway between the nearest points of the two axes.
template <int32_t KindA, int32_t KindB>
int32_t collTestConeSolids(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
