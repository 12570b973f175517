#pragma once
// A standalone static mesh as bDrawStaticMesh reads it: its buffers and vertex format, the
// built-in shader pair of its draw kind, and three batch sets (opaque, second, blended) of
// groups whose batches are drawn once per view of the display's view list, or, for a set marked
// to draw without indices, in one draw of the whole set.

#include <cstdint>

struct bdBatchDrawCall;
struct bdBatchItem;
struct bdIndexBuffer;
struct bdVertexBuffer;
struct bdVertexFormat;

constexpr int kStaticMeshSets = 3;
// Flags: set 1, 2 or 3 is drawn in one draw without indices.
constexpr uint32_t kStaticMeshSetUnindexed[kStaticMeshSets] = {0x800, 0x1000, 0x2000};

// Where a set drawn without indices starts (in vertices) and how many primitives it makes.
struct StaticMeshRun {
    uint16_t start;
    uint16_t primitiveCount;
};

struct StaticMesh {
    uint32_t contents;  // 0: an empty mesh, nothing to draw
    bdVertexBuffer* vertexBuffer;
    // The groups of the three sets one after another; the batches of every group in group order.
    const bdBatchItem* const* groups;
    const bdBatchDrawCall* batches;
    uint32_t setGroupCounts[kStaticMeshSets];
    // The first batch of the second and third sets (the first set's is 0).
    uint32_t setBatchOffsets[kStaticMeshSets - 1];
    bdIndexBuffer* indexBuffer;
    StaticMeshRun runs[kStaticMeshSets];
    bdVertexFormat* vertexFormat;
    uint8_t drawKind;  // the built-in shader kind it draws with
    uint32_t flags;
};
