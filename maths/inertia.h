#pragma once
// Inertia tensors of collision shapes and their sum about a body's centre. A tensor is a
// Matrix44 whose upper-left 3x3 block holds the symmetric tensor with the products of
// inertia negated off the diagonal; row 3 is (0, 0, 0, 1).

#include "maths/maths_types.h"

#include <cstdint>

// Shape kinds with a formula (the collision shape numbers).
enum InertiaShapeKind : int {
    kInertiaPoint = 0,
    kInertiaSegment = 1,
    kInertiaCylinder = 6,
    kInertiaCylinderFramed = 7,
    kInertiaAABox = 8,
    kInertiaOrientedBox = 9,
    kInertiaSphere = 10,
    kInertiaCapsule = 11,
    kInertiaCapsuleFramed = 12,
    kInertiaCone = 15,
    kInertiaConeFramed = 16,
};

// Request flag: the shape's long axis is Y (otherwise Z, or X for a segment).
constexpr uint32_t kInertiaLongAxisY = 0x1;

// The moment given to an axis without extent.
constexpr float kInertiaMinimumMoment = 0.0001f;

// The tensor of a shape about its own centre: a and b are radius and length (a segment's
// length in a; a box's three full sizes in a, b, c). Kinds without a formula leave out as
// it was, so callers initialise it.
void bShapeInertiaTensor(Matrix44* out, int kind, float mass, float a, float b, float c, uint32_t flags);

Matrix44* bInertiaTensorFromElements(Matrix44* out, float ixx, float iyy, float izz, float ixy, float ixz,
                                     float iyz);

// The parallel-axis terms of a point mass at offset: the three moments and the three
// negated products.
void bInertiaOffsetTerms(float* ixx, float* iyy, float* izz, float* pxy, float* pxz, float* pyz,
                         const Vector3& offset, float mass);

// Adds a shape's tensor (its diagonal, taken in the body's axes) moved to offset into total.
Matrix44* bInertiaTensorAddOffset(Matrix44* total, const Vector3& offset, const Matrix44& shapeTensor, float mass);
