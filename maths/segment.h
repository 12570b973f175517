#pragma once
// Closest points on lines and segments, point-line, point-segment and line-line distances,
// a 2D segment intersection and planes from points. A plane is four floats: unit normal in
// x, y, z and, in w, the value normal.p of any point p on it.

#include "maths/maths_types.h"

// Replaces point by the closest point of segment a-b (all four floats of an end when the
// closest point is that end; a itself for a zero-length segment).
void bClosestPointOnSegment(const Vector3& a, const Vector3& b, Vector3* point);
// Closest point of the line start + t*direction (t not clamped); start for a zero direction.
void bLineClosestPoint(const Vector3& start, const Vector3& direction, const Vector3& point, Vector3* out);
// segment points at the two points a, b one after the other. The closest point of the line
// through them goes to out; returns the distance from point to it.
float bSegmentClosestPoint(const Vector3* segment, const Vector3& point, Vector3* out);
// Projection of v onto the segment from the origin to direction; returns its parameter
// 0..1. A zero direction gives (0, 0, 0, 1) and 0.
float bVectorProjectClamped(const Vector3& direction, const Vector3& v, Vector3* out);
float bVector2ProjectClamped(const Vector3& direction, const Vector3& v, Vector3* out);
// Segments of four floats (x0, y0, x1, y1): 1 when they meet, ends included; parallel
// segments never meet.
int bSegment2DIntersect(const float s1[4], const float s2[4]);
// Closest approach of the lines p0p1 and q0q1: 0 for parallel lines (distance from q0 to the
// first line), else 1 with the unclamped parameters s (along p) and t (along q). Any output
// may be null.
int bSegmentSegmentClosest(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                           float* distance, float* s, float* t);
// Distance from point to segment a-b; out (may be null) receives the closest point.
float bPointSegmentDistance(const Vector3& a, const Vector3& b, const Vector3& point, Vector3* out);
// Distance from point to the line through a and b; out (may be null) receives the foot.
float bPointLineDistance(const Vector3& a, const Vector3& b, const Vector3& point, Vector3* out);
// Signed distance d along normal; out (may be null) receives point - d*normal.
float bPointPlaneDistance(const Vector3& normal, const Vector3& pointOnPlane, const Vector3& point, Vector3* out);
// The plane through three points; returns the squared cosine of the angle at a (1 when two
// points coincide). Collinear points still give a plane containing them.
float bPlaneFromPoints(Vector4* out, const Vector3& a, const Vector3& b, const Vector3& c);
