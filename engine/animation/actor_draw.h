#pragma once
// Actor drawing dispatch: the draw request, the choice of batch groups (solid, colour-keyed,
// alpha) with the render states around the alpha group, the stencil-shadow switches and the
// draw-all flag. Meshes, soft skins and shadow volumes are drawn by the mesh step's calls.

#include <cstdint>

#include "engine/animation/actor.h"
#include "platform/kernel/memory/memory_copy.h"

struct ActorDrawRequest {
    uint32_t firstWord;
    void* overrideBlock;
    int32_t mode;
    uint32_t groupMask;
    uint32_t lastWord;
    // Groups drawn in place of others: keys are the groups' package records, values the
    // `ActorMeshGroup` drawn instead. Null: every group as stored.
    SortedPointerTable* groupRemap;
};
constexpr int32_t kDrawModeDefault = 4;
constexpr int32_t kDrawModeTranslucent = 0x8;
constexpr uint32_t kGroupSolid = 0x1;
constexpr uint32_t kGroupColourKey = 0x2;
constexpr uint32_t kGroupAlpha = 0x4;
constexpr ActorDrawRequest kDefaultDrawRequest = {0, nullptr, kDrawModeDefault, 7, 0, nullptr};

// What a mesh keeps of its batches, group by group (solid, colour-keyed, alpha).
struct ActorBatchGroup {
    int32_t count;
    int32_t firstBatch;
    int32_t firstTriangle;
    int32_t base;
};
struct ActorMeshBatches {
    ActorBatchGroup groups[3];
    const void* indexData;
    uint32_t extra[2];
};

// (actor, batch count, first batch, index data, base, alpha, extra words, request) -> drawn.
using ActorBatchDraw = int (*)(Actor* actor, int count, int firstBatch, const void* indexData, int base, int alpha,
                               uint32_t extra0, uint32_t extra1, const ActorDrawRequest* request);

// The mesh step's drawing calls (defaults draw nothing and answer success).
struct ActorDrawServices {
    int (*drawNodeTree)(ActorNode* first, Actor* actor, ActorDrawRequest* request);
    int (*drawSoftSkin)(Actor* actor, const ActorDrawRequest* request);
    int (*drawMesh)(ActorData* data, int level, const ActorDrawRequest* request);
    int (*drawVertexData)(Actor* actor, ActorData* data, int level, const ActorDrawRequest* request);
    int (*setupStencilPass)();
    void (*setupShadowVolumes)();
    void (*darkenShadows)(int index);
    void (*restoreStencilPass)();
    // The display's translucent flag: the current object fade is below 1.
    int (*translucent)();
    // Whether a draw-record list is published in list mode 1.
    int (*recordListMode)();
    // Marks sampler parameter 1 of texture stage 0 so that its next set reaches the device.
    void (*markStageSampler)();
};
ActorDrawServices bSetActorDrawServices(const ActorDrawServices* services);

int bDrawActor(Actor* actor, ActorData* data, const ActorDrawRequest* request, int level);
int bDrawActorVertexData(Actor* actor, ActorData* data, const ActorDrawRequest* request, int level);
int bDrawMeshBatches(const ActorMeshBatches* mesh, Actor* actor, ActorBatchDraw draw,
                     const ActorDrawRequest* request);
void bSetActorDrawAllGroups(int on);
int bActorDrawAllGroups();
int bMapBatchType(int type);
int bBeginStencilShadows();
void bBeginShadowVolumes();
int bEndShadowVolumes(int index);
void bEndStencilShadows();
int bStencilShadowsOn();

// Skinning palettes: each entry is three float4 rows (a 3x4 matrix).
struct bdShader;
struct bdShaderConstantHandle;
constexpr int kPaletteEntryVectors = 3;
constexpr int kPaletteEntryFloats = kPaletteEntryVectors * 4;
// A vertex shader with this flag takes a palette in its third constant.
constexpr int kPaletteConstantIndex = 2;

// The display's calls an upload makes (tests record them).
struct ActorPaletteCalls {
    bdShaderConstantHandle* (*constantRecord)(bdShaderConstantHandle* out, const bdShader* shader, int index);
    void (*setConstantVectors)(bdShader* shader, const bdShaderConstantHandle* record, const float* vectors,
                               int count);
};
// Null restores the display's calls; returns the previous set.
ActorPaletteCalls bSetActorPaletteCalls(const ActorPaletteCalls* calls);

// Uploads `count` palette entries into the shader's palette constant: contiguous, the entries
// from indices[0] on; else the entries indices[0..count-1] packed one after another. 1 when
// uploaded; 0 for a shader without bones, a missing palette or indices, or nothing to write. No
// more entries than the constant holds are written.
int bUploadPaletteEntries(bdShader* shader, const float* palette, int count, const uint8_t* indices, int contiguous);
