#pragma once
// Clipping of convex polygons in 3D by one plane, by the planes of a convex cell, or by an
// axis-aligned box. A vertex is four floats; a plane is (nx, ny, nz, d) and keeps the side
// where n . v - d >= 0. Copied vertices keep all four floats; a vertex made at a crossing
// gets x, y and z, its fourth float left as the output buffer held it.
//
// Nothing is written beyond the maximum a caller gives, and the single-plane clip takes at
// most 32 vertices: a cut that cannot be held is refused with a message and the plane is
// passed over as if it kept the polygon whole, so a clip then answers a polygon that still
// contains the exact result.

#include "maths/box.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr int32_t kCollClipMaxInput = 32;
// Room of the buffers the cell clips use in place of those a caller leaves out.
constexpr int32_t kCollClipOwnBuffer = 20;

// Status of a cell clip.
constexpr int32_t kCollClipNothingLeft = 0;
constexpr int32_t kCollClipWhole = 1;
constexpr int32_t kCollClipCut = 2;

// Cell clip modes: any mode but 0 removes the cell from the polygon.
constexpr int32_t kCollClipIntersect = 0;
constexpr int32_t kCollClipSubtract = 1;

// -1: every vertex lies within 0.1 of the kept side or on it (out is not written); 0: none
// lies more than 0.1 beyond the plane on the kept side (nothing remains); else the number of
// vertices written, starting with vertex 1 or a crossing.
int32_t collClipPolygonPlane(const Vector4* in, Vector4* out, int32_t count, int32_t maximum, const Vector4& plane);

// The count of the result in out, with status 0 (nothing left), 1 (came through whole) or 2
// (cut). Mode 0 intersects the polygon with the cell; any other mode removes the cell. A
// missing out or scratch is replaced by a buffer of 20 vertices and the maximum clamped to 20
// (below 1 it becomes 20); without out the caller gets only the count and the status. A
// polygon larger than the maximum is refused: 0, status 0.
int32_t collClipPolygonCell(const Vector4* in, Vector4* out, Vector4* scratch, int32_t count, int32_t maximum,
                            const Vector4* planes, int32_t planeCount, int32_t* status, int32_t mode);
// Removal is exact when at most one plane of the cell cuts the polygon; when several do the
// polygon is answered whole with status 2.
int32_t collClipPolygonSubtractCell(const Vector4* in, Vector4* out, Vector4* scratch, int32_t count,
                                    int32_t maximum, const Vector4* planes, int32_t planeCount, int32_t* status);
// The part of the polygon within the box (faces included).
int32_t collClipPolygonBox(const Vector4* in, Vector4* out, Vector4* scratch, int32_t count, int32_t maximum,
                           const AABox& box);
