#pragma once
// Model data holding one patch mesh, as a model's patch set stores it: the 64-byte record,
// then the optional 16-bit index array, then the control vertices in vertex kind 0 (position,
// normal, colour, texture coordinates: 36 bytes each). Offsets count from the data's start.

#include "support/package_writer.h"

#include <cstdint>
#include <vector>

namespace test_support {

struct StoredPatchControl {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;  // device form, alpha in bits 24-31
    float u, v;
};

struct StoredPatchMesh {
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t vertexKind = 0;
    uint32_t clamp = 0;
    uint32_t degree = 3;
    uint32_t stripCount = 0;
    uint8_t levels[4] = {};  // last u, last v, sized-for u, sized-for v
    uint32_t textureHash = 0;
    std::vector<uint16_t> indices;  // empty: none
    std::vector<StoredPatchControl> controls;
};

constexpr uint32_t kStoredPatchControlSize = 36;

// The data, with the index and control offsets set to where they were put.
Bytes PatchMeshData(const StoredPatchMesh& mesh);

// A grid of width x height controls in row order, at (column, row, height(column, row)),
// normal (0, 0, 1), the given colour and texture coordinates (column, row).
std::vector<StoredPatchControl> PatchControlGrid(uint32_t width, uint32_t height, uint32_t colour,
                                                 float (*lift)(uint32_t column, uint32_t row));

} // namespace test_support
