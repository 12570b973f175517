#pragma once
// Cells of the cylinder and cone rows of the shape-pair table.

#include "engine/collision/contact.h"
#include "engine/collision/shape.h"

// A framed cylinder (shape A) against a point: the point row's test with the roles exchanged.
int32_t collTestCylinderFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);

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
