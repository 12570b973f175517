#pragma once
// Drawing the rigid meshes and patch lists hung on an actor's nodes: each node's world matrix,
// the shader pair of the mesh's draw kind, one of five batch loops chosen by the mesh's texture
// needs, and the indexed draws; standalone static meshes, once per view; also the indexed draws
// by primitive kind that the shadow volumes share.

#include <cstddef>
#include <cstdint>

#include "engine/animation/actor.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/static_mesh.h"

struct ActorMeshPart;
struct ActorPatchList;
struct bdIndexBuffer;
struct bdTexture;
struct bdVertexBuffer;

// Rigid batches (24 bytes).
constexpr size_t kNodeBatchType = 0;
constexpr size_t kNodeBatchVertexCount = 2;
constexpr size_t kNodeBatchPrimitiveCount = 4;
constexpr size_t kNodeBatchStart = 8;
constexpr size_t kNodeBatchLowest = 12;

// Node flags: layer i is skipped with 0x1000 << i; all three hide the node (not its children).
constexpr uint32_t kNodeLayerHidden = 0x1000;
constexpr uint32_t kNodeHidden = 0x7000;
// Node kinds that draw: rigid mesh, patch list, both.
constexpr uint8_t kDrawKindMesh = 2;
constexpr uint8_t kDrawKindPatches = 5;
constexpr uint8_t kDrawKindBoth = 6;

// Primitive kinds of the indexed draws (kind 6 draws nothing).
constexpr int kDrawKindCount = 9;
constexpr int kDrawKindNone = 6;

// The batch loops, by 2 x s + t.
using NodeBatchLoop = int (*)(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count, int blended);
int bNodeBatchLoopIndex(const ActorMeshPart* part);
NodeBatchLoop bNodeBatchLoop(int index);
int bDrawNodeBatchesPlain(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count, int blended);
int bDrawNodeBatchesOneTexture(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count, int blended);
int bDrawNodeBatchesOneTextureAddressed(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count,
                                        int blended);
int bDrawNodeBatchesTwoTextures(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count, int blended);
int bDrawNodeBatchesTwoTexturesAddressed(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count,
                                         int blended);

// Built-in shader kind of a mesh's draw kind.
int bNodeMeshShaderKind(int drawKind, uint32_t dataFlags, int alternativeLighting);

// Meshes and patch lists drawn for the node's sibling ring and their children.
int bDrawActorNodeMeshes(ActorNode* first, Actor* actor, ActorDrawRequest* request);
// Non-zero when something was drawn.
int bDrawNodeMesh(ActorMeshPart* part, Actor* actor, ActorNode* node, ActorDrawRequest* request);
int bDrawNodePatchMeshes(ActorPatchList* list);
// A model drawn without an actor: its root node's mesh, part 0 at the level (the nearest it
// has), where the object matrix puts it. Non-zero when something was drawn.
int bDrawActorDataMesh(ActorData* data, int level, const ActorDrawRequest* request);
// 0 for an empty mesh, else 1. The request's group mask picks the sets (bits 0x1, 0x2, 0x4;
// all without a request).
int bDrawStaticMesh(StaticMesh* mesh, void* unused, ActorDrawRequest* request);
// The texture's blend mode into engine render state 5, unless it has none.
void bApplyTextureBlendMode(const bdTexture* texture);
// One draw of a batch: commits the constants, then the device draw.
int bDrawNodeBatchIndexed(int deviceType, uint32_t lowest, uint32_t vertexCount, uint32_t startIndex,
                          uint32_t primitiveCount);
// Only for vertex formats 0, 1, 3, 5, 7, 9, 30, 31, 32, 33, 43, 44 and 51 and kinds 0..8 but 6;
// the primitives are counted by kind and the vertex buffer's real vertex count goes with them.
// 1 when drawn.
int bDrawIndexedByKind(int kind, uint32_t start, uint32_t count, int vertexFormat, uint32_t vertexCount);
// The same when start + count lies inside the index buffer; nothing otherwise.
int bDrawIndexedChecked(int kind, const bdIndexBuffer* indices, uint32_t start, uint32_t count,
                        const bdVertexBuffer* vertices);
// Primitives that `count` indices make for a kind (0 for kind 6 and kinds outside 0..8).
uint32_t bPrimitivesForKind(int kind, uint32_t count);
