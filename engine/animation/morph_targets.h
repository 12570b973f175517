#pragma once
// Morph targets: a node's mesh (or the anim tree's shared mesh) carries a base block and one
// block per target of 48-byte vertex records; the weights and target indices that sampling
// left on the actor node move the positions, and on request the normals, of the vertices
// they name in the mesh's vertex buffer. Main thread only, once per presented frame for each
// morph record; a worker asking sets actor flag 0x8000 for the main thread to do it later.

#include <cstddef>
#include <cstdint>

struct Actor;
struct ActorNode;

// Morph data record (read at explicit offsets): target count, morphed vertex count n, flags;
// blocks of n records from byte 64, block 0 the base values, block t target t.
constexpr size_t kMorphBlockStart = 64;
constexpr size_t kMorphRecordSize = 48;
constexpr size_t kMorphRecordNormal = 16;
constexpr size_t kMorphRecordVertex = 12;  // i32 index of the vertex in the buffer

// Element types written.
constexpr int kMorphHalf3 = 7;
constexpr int kMorphFloat3 = 8;

// Blend flags.
constexpr uint32_t kMorphBlendNormals = 0x2;
// bApplyNodeMorph flags.
constexpr uint32_t kMorphApplyNormals = 0x2;
constexpr uint32_t kMorphApplyThreadAware = 0x4;
constexpr uint32_t kMorphApplyDefer = 0x8;
// bMorphNodeMesh flags.
constexpr uint32_t kMorphRecurse = 0x1;

// Actor-node flags: the mesh holds morphed values; the first of two restores of a doubled buffer.
constexpr uint32_t kNodeMorphed = 0x10;
constexpr uint32_t kNodeMorphRestoreHalf = 0x100000;

constexpr int kMorphSlots = 6;

// Where the blend writes: the locked vertices and the layout of the two elements.
struct MorphDestination {
    uint8_t* vertices;
    uint32_t vertexCount;
    uint32_t stride;
    int positionOffset;  // -1 none
    int positionType;    // 7 or 8; others are left alone
    int normalOffset;    // -1 none
    int normalType;
};

// Writes base + the weighted targets for every morphed vertex; normals too with flag 0x2,
// normalised. Target indices 0 or past the record's target count, and vertex indices past
// the destination, are skipped; a record whose blocks do not fit `morphSize` bytes, or a
// destination whose elements do not fit the stride, writes nothing. Returns the vertices written.
int bBlendMorphTargets(const uint8_t* morph, size_t morphSize, const MorphDestination& destination, int count,
                       const uint8_t* indices, const float* weights, uint32_t flags);
// Slots whose index is 0 weigh 0; the count ends after the last slot with a non-zero weight.
int bMorphSlotCount(int count, const uint8_t* indices, float* weights);
// Whether the buffer must be written this time, moving the node's morphed/restore flags on:
// weights (count > 0) write and mark the node morphed; no weights on a morphed node restore
// the base values once, twice (on two frames) for a double-buffered buffer.
bool bMorphWriteNeeded(uint32_t* nodeFlags, int count, bool doubleBuffered);
// 1 when the stamp already holds the current presented frame, else stores it and answers 0.
int bMorphStampDone(uint32_t* stamp);
// Makes the next bMorphStampDone answer 0.
void bInvalidateMorphStamp(uint32_t* stamp);

// The node's morph (through the shared skinned mesh's first level with actor data flag 0x1): flags 0x2 normals,
// 0x4 thread aware, 0x8 defer off the main thread. 1 when done (or already done this frame
// without 0x4), 0 otherwise.
int bApplyNodeMorph(Actor* actor, ActorNode* node, int slotCount, const uint8_t* indices, float* weights,
                    uint32_t flags);
// The node's own mesh (flags: 0x1 its children too, 0x2 normals); every node of the first
// node's sibling ring for a null node. Node flags 0x10/0x100000 move as for bMorphWriteNeeded.
void bMorphNodeMesh(Actor* actor, ActorNode* node, int count, const uint8_t* indices, const float* weights,
                    uint32_t flags);
// Blends into the shared skinned mesh's first level (actor data flag 0x1); count 0 writes the
// base values.
void bMorphSharedMesh(Actor* actor, int count, const uint8_t* indices, const float* weights, uint32_t flags);
// Every actor node with flag 0x200: its six slots, normals with 0x800.
void bApplyActorMorphs(Actor* actor, int deferred);
// The largest target count of the shared mesh, or of the node's subtree (all nodes for null).
uint32_t bMaxMorphTargets(const Actor* actor, const ActorNode* node);
