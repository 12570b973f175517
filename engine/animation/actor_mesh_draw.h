#pragma once
// Drawing an animated actor's skinned mesh (the first level of its soft skin): built-in shader
// pairs chosen by the vertex buffer's format, bone palettes uploaded per batch, textures and
// stage-0 addressing per batch, up to three draw layers per actor (the actor's first three
// draw-method words), or material techniques and passes for data drawn by material. While
// the stencil-shadow pass is on the same call draws the actor's shadow volume instead.
//
// The draw request (actor_draw.h) stands for the draw context: its group mask selects the
// batch sets (0x1 opaque, 0x2 second, 0x4 blended), its mode bit 0x8 draws everything
// translucent, its override block is the material-instance list, and its last word takes the
// result bit 0x2 when something was drawn.

#include <cstdint>

#include "engine/animation/actor.h"
#include "engine/animation/actor_draw.h"

struct ActorMeshPart;
struct ActorMeshGroup;
struct bdVertexBuffer;

constexpr uint32_t kDrawResultDrew = 0x2;

// Layer records by draw-layer word: stage 0 used, stage 1 used, skip batches with 0x4.
struct ActorDrawLayer {
    uint32_t stage0;
    uint32_t stage1;
    uint32_t skipMarked;
};
constexpr int kActorDrawLayers = 17;
constexpr int kActorLayerWords = 3;
const ActorDrawLayer& bActorDrawLayer(int word);

// Skinned batches (84 bytes): fields read at these offsets.
constexpr size_t kSkinBatchType = 0;
constexpr size_t kSkinBatchVertexCount = 2;
constexpr size_t kSkinBatchPrimitiveCount = 6;
constexpr size_t kSkinBatchStart = 68;
constexpr size_t kSkinBatchLowest = 72;
constexpr size_t kSkinBatchIndexCount = 74;
constexpr uint8_t kSkinBatchWrapU = 0x1;
constexpr uint8_t kSkinBatchWrapV = 0x2;
constexpr uint8_t kSkinBatchLayerSkip = 0x4;

// Data flags of the drawing (the actor data's flag word).
constexpr uint32_t kDrawDataSingleStage = 0x10;
constexpr uint32_t kDrawDataBonesOnce = 0x200000;
constexpr uint32_t kDrawDataByMaterial = 0x80000;

// The switches the drawing reads beside the display's own state: texture stages 0 and 1 on,
// forced on, the alternative lighting shaders, the addressing override (batches keep the
// stage's addressing) and material begins suppressed. Start values: stages on, the rest off.
struct ActorDrawSwitches {
    int stage0;
    int stage1;
    int forceStage0;
    int forceStage1;
    int alternativeLighting;
    int addressingOverride;
    int suppressMaterialBegin;
    int stage1Alpha;
};
ActorDrawSwitches bSetActorDrawSwitches(const ActorDrawSwitches* switches);  // null: start values
const ActorDrawSwitches& bActorDrawSwitches();

// Built-in shader kind of a vertex format number.
int bActorShaderKind(int vertexFormat, int alternativeLighting);

// What the shadow volumes and CPU skinning add (defaults do nothing).
struct ActorMeshDrawHooks {
    int (*drawActorShadowVolume)(Actor* actor, ActorDrawRequest* request);
    int (*drawNodeMeshShadowVolume)(ActorMeshPart* part, Actor* actor, ActorNode* node, ActorDrawRequest* request);
    // Called on every draw while the CPU-skinning buffer is set; keeps its own filled flag.
    void (*skinActorOnCpuOnce)(Actor* actor);
};
ActorMeshDrawHooks bSetActorMeshDrawHooks(const ActorMeshDrawHooks* hooks);
const ActorMeshDrawHooks& bActorMeshDrawHooks();

// The shared CPU-skinning vertex buffer (36-byte vertices); null after start-up.
void bSetCpuSkinningBuffer(bdVertexBuffer* buffer);
bdVertexBuffer* bGetCpuSkinningBuffer();

// One indexed draw's numbers: device primitive type, lowest vertex, vertex count, first index,
// primitives.
struct IndexedBatchRange {
    int type;
    uint32_t lowest;
    uint32_t vertexCount;
    uint32_t start;
    uint32_t primitives;
};
using IndexedRangeDraw = int (*)(int type, uint32_t lowest, uint32_t vertexCount, uint32_t start,
                                 uint32_t primitives);

// Consecutive batches that need nothing set between them and whose indices follow on from one
// another draw as one call: the same primitives in the same order under the same state, so the
// same pixels, for one draw's cost on the device. Only the list types join (strips and fans
// share indices between primitives), up to 0xFFFF primitives and vertices a draw. The caller
// decides whether anything had to be set between two batches; the range decides the rest.
struct JoinedIndexedDraw {
    int type = -1;
    uint32_t lowest = 0;
    uint32_t end = 0;  // one past the highest vertex
    uint32_t start = 0;
    uint32_t primitives = 0;

    bool Joins(const IndexedBatchRange& next) const;
    void Join(const IndexedBatchRange& next);
    void Begin(const IndexedBatchRange& next);
    // Draws what is pending through `draw` and empties it; 0 when nothing was pending.
    int Flush(IndexedRangeDraw draw);
};

// The first level of the actor's soft skin, null without one.
ActorMeshPart* bActorSkinPart(const Actor* actor);

// The skinned mesh of an actor, drawn by layers (or by material); 1 when it was handled.
int bDrawActorSkinnedMesh(Actor* actor, ActorDrawRequest* request);
// The draw of one batch: bone palette unless the data has 0x200000, then one indexed draw.
int bDrawActorBatch(const uint8_t* batch, Actor* actor);
// The batch-group loop of one set (groups [first, first + count) of the part).
int bDrawActorBatchGroups(Actor* actor, const ActorDrawLayer& layer, ActorMeshPart* part, uint32_t first,
                          uint32_t count, ActorDrawRequest* request);

// The material loop of one set: a material is begun when it differs from the previous
// group's (through the request's instance list when it has one), each pass of its technique
// begun per group unless the technique has a single pass, which stays begun; the open pass and
// material end after the last group.
int bDrawActorMaterialGroups(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count, int blended,
                             ActorDrawRequest* request);

// The layered draw: data drawn by material with a material already begun by the caller draws
// each group once per pass of its material's technique, set by set (the blended set with
// blending on and depth writing off, then on); anything else, the stencil pass or CPU skinning
// goes through bDrawActorSkinnedMesh.
int bDrawActorLayered(Actor* actor, ActorDrawRequest* request);
int bDrawActorPassGroups(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count);

// Installs the drawing into the actor draw services (the tree of node meshes and the soft
// skin) and removes it again (the two slots back to doing nothing).
void bInstallActorMeshDraw();
void bRemoveActorMeshDraw();
