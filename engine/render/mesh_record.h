#pragma once
// The mesh record as the render back end reads it: per level of detail either one entry of up
// to five groups (flag bit 0) or a list of parts, each with its own per-level entries. A group
// holds the buffers, the stream entries (one draw each) and, for stage slots 0 to 2, the parts
// that bind a material to a run of stream entries. The mesh code fills these records; the back
// end compiles them into cached mesh batches, one per level.

#include "engine/render/pass_state.h"

#include <cstdint>

struct RenderCommand;
struct bdIndexBuffer;
struct bdVertexBuffer;

// Mesh flags.
constexpr uint32_t kMeshEntryPerLod = 0x1;
// Resource flags: draw with the materials' own shaders; the alternate built-in kinds 36 and 37.
constexpr uint32_t kMeshResourceMaterialShaders = 0x80000;
constexpr uint32_t kMeshResourceAlternateKinds = 0x4000;
// Group flags: no textures.
constexpr uint32_t kMeshGroupNoTextures = 0x4;
// Stream entry flags: the texture addressing choice (a clear bit clamps that axis).
constexpr uint8_t kStreamEntryWrapU = 0x1;
constexpr uint8_t kStreamEntryWrapV = 0x2;

constexpr int kMeshSlots = 3;
constexpr uint32_t kMaxEntryGroups = 5;

// A stream entry's own vertex source: the bones its skinned draw uploads.
struct bdMeshVertexSource {
    uint16_t boneCount;
    uint8_t consecutive;  // the bones are consecutive palette entries from bones[0]
    const uint8_t* bones;
};

// One draw of a group: its index range follows the ranges of the entries before it.
struct bdMeshStreamEntry {
    uint8_t batchType;        // through bMapBatchType
    uint8_t flags;            // kStreamEntryWrapU, kStreamEntryWrapV
    uint16_t primitiveCount;
    uint32_t indexCount;
    const bdMeshVertexSource* source;  // null: the last source before it holds
};

struct bdMeshPart {
    uint16_t firstStreamEntry;
    uint16_t streamEntryCount;
    MeshPartBinding binding;
    const void* paletteMap;
};

// A group of a mesh entry (the builders call it the entry).
struct bdMeshGroup {
    bdVertexBuffer* vertexBuffer;
    bdIndexBuffer* indexBuffer;
    const bdMeshStreamEntry* streamEntries;
    uint32_t streamEntryCount;
    const bdMeshPart* parts;  // slot 0's parts, then slot 1's, then slot 2's
    uint8_t partCounts[kMeshSlots];
    uint32_t flags;           // kMeshGroupNoTextures
    int8_t vertexKind;
    uint32_t streamWord;      // handed to the stream writer
};

struct bdMeshEntry {
    const bdMeshGroup* groups;
    uint8_t groupCount;
};

// A part of a mesh without flag bit 0: its own entry per level.
struct bdMeshPartLods {
    const bdMeshEntry* entries;
    uint8_t lodCount;
};

struct bdMeshResource {
    uint32_t flags;
    const char* name;  // null allowed
};

struct bdMesh {
    uint32_t flags;
    uint8_t lodCount;
    const bdMeshEntry* entries;   // flag bit 0: one a level
    uint16_t partCount;
    const bdMeshPartLods* parts;  // otherwise
    RenderCommand** batchCache;   // one slot a level, kept by the mesh-batch code
    const bdMeshResource* resource;
};
