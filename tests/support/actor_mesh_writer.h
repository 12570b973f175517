#pragma once
// Adds mesh records to an actor data block written by the actor-data writer: skinned
// level-of-detail parts (soft skins) in the header's level table, and rigid meshes named by
// mesh nodes, each with batch groups, batches, shadow records, morph data, patch lists and the
// raw vertex and index data. The layout map tells tests and the fuzz program where each
// record landed.

#include <array>
#include <cstdint>
#include <vector>

#include "support/actor_data_writer.h"

namespace test_support {

struct MeshBatchDesc {
    uint8_t flags = 0;           // 0x1, 0x2 wrap addressing
    std::vector<uint8_t> bones;  // skinned batches only
    // The device primitive type, the vertices and primitives drawn, the first index and the
    // lowest vertex (all 0: a batch that draws nothing).
    uint8_t type = 0;
    uint16_t vertexCount = 0;
    uint16_t primitiveCount = 0;
    uint32_t start = 0;
    uint16_t lowest = 0;
};

struct MeshGroupDesc {
    uint32_t material = 0;            // name hash, 0: none
    std::vector<uint32_t> textures;   // name hashes
    uint8_t flags = 0;
    std::vector<MeshBatchDesc> batches;
};

struct MeshShadowDesc {
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t batchCount = 0;          // skinned parts
};

struct MeshPatchDesc {
    uint32_t kind = 0;                // 0 Bezier, 1 B-spline
    uint32_t degree = 3;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 0;
    std::vector<uint16_t> indices;    // empty: none
    std::vector<uint8_t> vertices;
    uint32_t texture = 0;
};

struct MeshMorphDesc {
    uint32_t flags = 0;
    uint32_t targets = 0;
    uint32_t vertices = 0;
    bool weightTrack = true;
};

struct MeshPartDesc {
    uint32_t formatHash = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;    // empty: no vertex data
    std::vector<uint16_t> indices;    // empty: no index data
    std::vector<MeshGroupDesc> groups;
    std::array<uint32_t, 3> setCounts = {0, 0, 0};
    uint32_t flags = 0;
    uint8_t drawKind = 0;
    bool hasShadow = false;
    MeshShadowDesc shadow;
    bool hasMorph = false;            // skinned parts
    MeshMorphDesc morph;
    std::vector<MeshPatchDesc> patches;  // skinned parts; empty: no list
    bool hasExtra = false;            // skinned parts: the further record
};

struct NodeMeshDesc {
    int node = 0;                     // an index into the description's nodes (kind 2)
    uint32_t levelCount = 1;
    uint32_t partsPerLevel = 1;
    // Part of each level x part slot (index into parts), -1 for none; empty: slot i is part i.
    std::vector<int> slots;
    std::vector<MeshPartDesc> parts;
    bool hasMorph = false;
    MeshMorphDesc morph;
    std::vector<MeshPatchDesc> patches;
    int sameAsNode = -1;              // >= 0: name the mesh of that earlier entry instead
};

struct ActorMeshDesc {
    std::vector<MeshPartDesc> skinParts;
    std::vector<int> skinLevels;      // part index per level, -1: none; empty: level i is part i
    uint8_t partsPerLevel = 1;
    std::vector<NodeMeshDesc> meshes;
};

struct ActorMeshLayout {
    uint32_t skinList = 0;
    std::vector<uint32_t> skinParts;
    std::vector<uint32_t> meshes;     // per NodeMeshDesc
    std::vector<uint32_t> meshParts;  // every rigid part, in order
    std::vector<uint32_t> groups;     // every group written
    std::vector<uint32_t> batches;    // every batch written
    std::vector<uint32_t> shadows;
    std::vector<uint32_t> morphs;
    std::vector<uint32_t> patchLists;
    std::vector<uint32_t> patches;
    std::vector<uint32_t> textureTables;
    std::vector<uint32_t> vertexData;
    std::vector<uint32_t> indexData;
};

// The actor data block with the meshes appended: the header's soft-skin flag and level table are
// set when there are skinned parts, and each mesh node names its mesh in its first mesh block.
std::vector<uint8_t> WriteActorMeshData(const ActorDataDesc& actor, const ActorMeshDesc& meshes,
                                        ActorMeshLayout* layout = nullptr);

// Vertex bytes for `count` vertices of `size` bytes, each byte a distinct pattern.
std::vector<uint8_t> PatternBytes(size_t count, size_t size, uint8_t seed);

} // namespace test_support
