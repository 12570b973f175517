#pragma once
// Skinning an actor's mesh on the processor: each vertex of its first level-of-detail skinned
// part is blended by up to three of the actor's bone matrices and written into another vertex
// buffer (the shared CPU-skinning buffer, 36-byte vertices), which the actor drawing then draws
// with a plain vertex shader. A vertex shared by several positions of the index list is skinned
// once per call while its index is below the bitmap's 20000 bits.

#include <cstdint>

#include "maths/maths_types.h"

struct Actor;
struct bdVertexBuffer;

constexpr uint32_t kVertexBitmapBits = 20000;
constexpr uint32_t kVertexBitmapWords = kVertexBitmapBits / 32;  // 625

// Which vertices a call has written: only the first capacity / 8 bytes are in use.
struct VertexBitmap {
    uint32_t words[kVertexBitmapWords];
    uint32_t capacity;  // min(vertex count, 20000) rounded up to a multiple of 8
};
void bInitVertexBitmap(VertexBitmap* bitmap, uint32_t vertexCount);
// Marks v when below the capacity; answers whether v was marked before.
bool bMarkVertexBitmap(VertexBitmap* bitmap, uint32_t vertex);
bool bVertexBitmapHas(const VertexBitmap* bitmap, uint32_t vertex);

// The blend of one vertex: for each of `count` influences of non-zero weight, palette slot
// truncate(index) / 3 of the batch names the actor's bone; the position becomes the weighted
// sum of p through each bone over the weight sum (the sum itself when that is 0), the normal the
// weighted sum of n turned by each bone, normalised. An influence naming a slot past the batch's
// bones or a bone past the actor's palette is left out.
void bBlendSkinnedVertex(Vector4* position, Vector4* normal, const float* blendIndices, const float* blendWeights,
                         int count, const uint8_t* batch, const Actor* actor);

// Skins the actor's first level-of-detail part into `destination`: by position 0 each source
// vertex goes to its own index (once, while below the bitmap), by position 1 every index
// position gets its own destination vertex. Indices, vertices and targets outside their buffers
// are skipped. Returns the number of vertices written (0 when nothing could be locked).
int bSkinActorOnCpu(Actor* actor, bdVertexBuffer* destination, int byPosition);

// The library's CPU-skinning switch (on at start).
void bSetCpuSkinning(int on);
int bCpuSkinningOn();
// Whether `buffer` holds this actor's vertices of this frame (the frame counter of the kernel):
// another actor, another buffer or a later frame needs skinning again.
int bCpuSkinningFilled(const Actor* actor, const bdVertexBuffer* buffer);
// Skins the actor into `buffer` by vertex index unless the switch is off or the buffer is
// filled for it already; 1 when it skinned.
int bSkinActorOnCpuOnceInto(Actor* actor, bdVertexBuffer* buffer);
// The same into the shared CPU-skinning buffer (actor_mesh_draw.h): the actor drawing's hook,
// called on every draw while that buffer is set.
void bSkinActorOnCpuOnce(Actor* actor);
// Puts bSkinActorOnCpuOnce into the mesh drawing's hooks; the removal puts the default back.
void bInstallCpuSkinningHook();
void bRemoveCpuSkinningHook();
// Start-up: the switch on, nothing filled.
void bResetCpuSkinning();
