#pragma once
// The 16-bit index tables that draw a run of quads as one indexed triangle list from user
// memory: quad q of a strip run as (4q, 4q+1, 4q+2) and (4q+1, 4q+3, 4q+2), the triangles and
// vertex order a four-vertex strip draws; quad q of a fan run as (4q, 4q+1, 4q+2) and
// (4q, 4q+2, 4q+3). A longer run is drawn in pieces of at most kQuadIndexQuads quads.

#include <cstdint>

constexpr int kQuadIndexQuads = 256;
constexpr int kQuadIndicesPerQuad = 6;

// The table of kQuadIndexQuads quads for quad strips (fan = false) or quad fans (fan = true).
const uint16_t* bdQuadIndices(bool fan);
