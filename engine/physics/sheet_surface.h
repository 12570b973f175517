#pragma once
// The surface of a sheet: a grid of particle bodies, `width` cells a row (width + 1 particles,
// numbered row by row), drawn as triangle strips. The surface's triangle list is rewritten from
// the particles' target positions each step, and each particle gets a normal from its
// neighbours in its row and in the adjacent row.

#include "engine/collision/shape.h"
#include "maths/maths_types.h"

#include <cstdint>

struct SimActor;

// What the surface operations read and write of a sheet.
struct SimSheetSurface {
    int32_t width;            // cells per row
    const int32_t* order;     // strip order: 2 width + 2 particle numbers a strip, then one skipped
    int32_t orderCount;
    SimActor* const* particles;
    int32_t particleCount;
    CollTriList* list;        // 2 width triangles a strip; count / (2 width) strips
    Vector3* normals;         // one per particle
};

// Writes the particles' target positions into the triangle strips: the k-th vertex of a strip
// is corner 0 of its triangle k, corner 1 of triangle k - 1 and corner 2 of triangle k - 2; a
// triangle's normal is recomputed once its third corner is written. Then the list's centre and
// radius. Strips the order list cannot fill, and particle numbers out of range, are left as
// they were.
void simSheetUpdateSurface(SimSheetSurface* sheet);

// The particles' normals: for particle s at row p and column q, the cross product of
// (pos(s) - pos(row neighbour)) and (pos(s) - pos(neighbour in the adjacent row)), where the row
// neighbour is s - 1 (s + 1 in column 0) and the other s - (width + 1) (s + width + 1 in row 0);
// normalised, and negated in row 0 or column 0 but not both. A zero cross product keeps the
// old normal.
void simSheetComputeNormals(SimSheetSurface* sheet);
