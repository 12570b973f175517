#pragma once
// Writes collision mesh resources: a stored mesh record (at offset 0) with its vertices,
// normals, triangles, attribute table and index, a grid of cells, a quantised bounds tree or
// rings of parts. Grids and trees are built from the triangles unless a description gives its
// own; the layout map says where each block landed, for tests and the fuzz program that
// change single fields. Every collision mesh fixture is made here.

#include <cstdint>
#include <string>
#include <vector>

#include "maths/maths_types.h"

namespace test_support {

struct MeshTriangleDesc {
    uint16_t corner[3] = {0, 0, 0};
    uint16_t normal = 0;
    int32_t material = 0;
    uint16_t attribute = 0;
    uint8_t flagByte = 0;
};

struct MeshCellDesc {
    uint32_t base = 0;
    std::vector<uint16_t> offsets;
};

struct MeshTreeNodeDesc {
    uint8_t flags = 0;
    uint8_t q[6] = {0, 0, 0, 0, 0, 0};
    uint16_t child[2] = {0, 0};
};

struct CollisionMeshDesc {
    uint16_t form = 0;  // 0 grid, 1 tree, 2 parts
    uint32_t flags = 0;
    bool boxFromVertices = true;
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;  // empty: one per triangle from its corners, in order
    std::vector<MeshTriangleDesc> triangles;
    // Grid: the cells along each axis and their sizes (0 with one cell); cells empty: each
    // cell lists every triangle whose box touches the cell.
    int32_t cellCount[3] = {1, 1, 1};
    float cellSize[3] = {0.0f, 0.0f, 0.0f};
    std::vector<MeshCellDesc> cells;
    // Tree: empty with two or more triangles: built by halving the triangles along the longest
    // axis, nodes numbered from 1 in depth-first order.
    std::vector<MeshTreeNodeDesc> nodes;  // index 0 is written too (not used)
    float volume = 0.0f;
    float centroid[3] = {0.0f, 0.0f, 0.0f};
    std::vector<uint8_t> attributes;      // 12 bytes an entry
    Vector3 translation = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    // Form 2 mesh: its ring of parts; a part: its ring of child parts.
    std::vector<CollisionMeshDesc> parts;
};

// Where the blocks of the top record landed (0 for none).
struct CollisionMeshLayout {
    uint32_t vertices = 0, normals = 0, triangles = 0, index = 0, attributes = 0;
    std::vector<uint32_t> cellEntries;  // per cell
    std::vector<uint32_t> parts;        // every part record, depth first
};

// An aligned block holding a written resource.
class MeshBytes {
public:
    MeshBytes() = default;
    explicit MeshBytes(const std::vector<uint8_t>& bytes);
    uint8_t* data() { return words_.empty() ? nullptr : reinterpret_cast<uint8_t*>(words_.data()); }
    const uint8_t* data() const { return words_.empty() ? nullptr : reinterpret_cast<const uint8_t*>(words_.data()); }
    size_t size() const { return size_; }
    std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(data(), data() + size_); }

private:
    struct alignas(16) Word {
        uint8_t b[16];
    };
    std::vector<Word> words_;
    size_t size_ = 0;
};

std::vector<uint8_t> WriteCollisionMesh(const CollisionMeshDesc& desc, CollisionMeshLayout* layout = nullptr);
// The same with the record `at` bytes into the result (zeros before it), offsets counted from
// the result's start.
std::vector<uint8_t> WriteCollisionMeshAt(const CollisionMeshDesc& desc, uint32_t at,
                                          CollisionMeshLayout* layout = nullptr);

// Package records of collision mesh resources ("CMES"): the mesh inside the record at byte 48,
// or, for a mesh stored apart, the flag byte's bit 0x1, the shared block's identifier at 8 and
// the block's read request at 48 (position, stored size, data size, data kind 3). The block
// itself is a mesh written at offset 0, placed in a section.
constexpr uint32_t kMeshResourceBody = 48;
std::vector<uint8_t> CollisionMeshResourceInside(const CollisionMeshDesc& desc, CollisionMeshLayout* layout = nullptr);
std::vector<uint8_t> CollisionMeshResourceApart(uint32_t identifier, uint64_t position, uint32_t storedSize,
                                                uint32_t dataSize, uint32_t kind = 3);

// A mesh of the given corners, one normal per triangle from its winding.
CollisionMeshDesc MakeTriangleMesh(const std::vector<Vector3>& vertices,
                                   const std::vector<std::vector<uint16_t>>& triangles);
// A generated arena: a rolling floor of side x side quads (two triangles each) spanning
// `extent` units from the origin on x and z, heights from `seed`.
CollisionMeshDesc MakeArena(int side, float extent, uint32_t seed);

} // namespace test_support
