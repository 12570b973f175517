#pragma once
// Axis-aligned and oriented boxes: containment and overlap tests (comparisons only, no
// arithmetic) and world bounds. Tests answer 1 or 0.

#include "maths/maths_types.h"

// Minimum corner, then maximum corner; x, y, z of each are used.
struct AABox {
    Vector3 min;
    Vector3 max;
};

struct OrientedBox {
    Vector3 centre;
    Quaternion rotation;
    Vector3 halfExtents;
};

// Strictly inside on all three axes (a point on a face is outside).
int bAABoxContainsPoint(const Vector3& point, const AABox& box);
// inner lies within outer, faces included.
int bAABoxContains(const AABox& inner, const AABox& outer);
// Strict: boxes that only touch do not overlap. Inline, and without a branch between the axes:
// the pair search ends every plain test of two nodes with it.
inline int bAABoxOverlap(const AABox& a, const AABox& b)
{
    return (b.min.x < a.max.x) & (b.max.x > a.min.x) & (b.min.y < a.max.y) & (b.max.y > a.min.y) &
                   (b.min.z < a.max.z) & (b.max.z > a.min.z)
               ? 1
               : 0;
}
// World box enclosing an oriented box.
void bOrientedBoxBounds(const OrientedBox& box, AABox* out);
// Box enclosing `box` after a transform: the centre goes through centreMatrix as a point,
// the extents through the absolute rows of extentMatrix (callers pass the transpose of
// centreMatrix's 3x3 part).
void bAABoxTransform(AABox* out, const AABox& box, const Matrix44& extentMatrix, const Matrix44& centreMatrix);
