#pragma once
// The derived values of a collision shape: centre of mass, bounding radius, volume and
// inertia tensor with its inverse, computed by kind from the data record and the mass.
// Set-up runs the four steps in this order; CollShapeUpdateMass runs them again after the
// data record, the mass or a compound's children changed. The centre-of-mass step moves the
// record's points each time it runs, so it runs once per change.

#include "engine/collision/shape.h"

// Recomputes every derived value; a compound's mass becomes the sum of its children's.
void CollShapeUpdateMass(CollShape* shape);

void CollShapeCentreOfMass(CollShape* shape);
void CollShapeBoundingRadius(CollShape* shape);
void CollShapeVolume(CollShape* shape);
void CollShapeInertia(CollShape* shape);

// Stores a tensor with its inverse, the equal-moments flag and the smallest moment. A moment
// of 0 (or one too small to invert) inverts to 0; a singular full tensor gets the zero
// inverse, so the shape does not turn in response to impulses.
void CollShapeSetInertia(CollShape* shape, const Matrix44& tensor);
void CollShapeGetInertia(const CollShape* shape, Matrix44* out);
void CollShapeGetInverseInertia(const CollShape* shape, Matrix44* out);

// Centre (the mean of all corners) and radius (the farthest corner) of a triangle list,
// stored in the list. A list without triangles gets centre (0, 0, 0, 1) and radius 0.
void collTriListBounds(CollTriList* list);

// The tensor of a shape turned by the rotation `turn` (rows: the turned axes) and expressed in
// the frame it was turned into: inverse x tensor x turn. Pass the transpose of a rotation, or
// the inverse of any turning matrix.
void collTurnTensor(Matrix44* out, const Matrix44& tensor, const Matrix44& turn, const Matrix44& inverse);
