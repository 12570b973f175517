#pragma once
// Small geometry the pair tests share: closest points of two segments, the distance of two
// lines, a framed record around a segment, and boxes projected onto an axis, clamped to or
// pushed out of. Segments are start then end; boxes are minimum then maximum corner; the
// routines compute with x, y, z and carry the fourth floats of end points they copy.

#include "engine/collision/shape.h"

// (v . d) / (d . d): where the line through p along d passes nearest p + v, in units of d.
// 0 for a zero direction; not clamped.
float collProjectionParameter(const Vector3& direction, const Vector3& v);

// The closest points of segments a and b, by the rules the tests rely on (segments whose ends
// both lie beyond the lines' closest points get an approximation). Returns their distance, or
// -1 when maximumDistance is not 0 and the distance exceeds it; the points are written in both
// cases. An end point is written whole, a computed point in x, y, z only.
float collSegmentClosestPoints(Vector3* onA, Vector3* onB, const CollSegment& a, const CollSegment& b,
                               float maximumDistance);

// The distance between the infinite lines through a and b; 0 when they are parallel.
float collLineLineDistance(const CollSegment& a, const CollSegment& b);

// A framed cylinder (or capsule) record whose axis is the segment: position the start, the
// turned +y axis along the segment, height its length.
void collCapsuleFromSegment(CollCylinderFrame* out, const CollSegment& segment, float radius);

// Clamps the point into the box, axis by axis.
void collBoxClampPoint(const AABox& box, Vector3* point);
// A point not strictly inside is clamped into the box (0). A point inside gives 1 and, with
// push, moves onto the nearest face (maximum face before minimum on ties, lower axis first).
int collBoxPushOut(const AABox& box, Vector3* point, int push);

// The interval of a box projected onto an axis.
void collBoxIntervalOnAxis(float* minimum, float* maximum, const AABox& box, const Vector3& axis);
void collCentredBoxIntervalOnAxis(float* minimum, float* maximum, const Vector3& axis, const Vector3& halfExtents,
                                  const Vector3& centre);
