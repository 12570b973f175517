#pragma once
// Draw lists: what a render prop hands a render context for one model part and one pass. The
// builder compiles the part's mesh record at its level of detail into a mesh batch and lays the
// batch's groups out as a part set of kind 0 (rigid: every group drawn with the one object-
// matrix command the prop gives), followed by the materials the level binds (a count, then the
// materials). Lists are built once when the model is bound; recording only appends them.
//
// What a list is built from comes from the model's render description (ModelDrawSource): its
// current level of detail (per pass the mesh drawn, a box and a fade range) and, for a model
// that stands for many placed parts, the merged parts with their own levels and placements.

#include "engine/render/render_context.h"
#include "maths/box.h"

#include <cstddef>
#include <cstdint>

struct AllocParams;
struct bdMaterial;
struct bdMesh;
class CQResource;

// Draw-list indices: 0 the colour (compose or forward) pass, 1 the pre-pass, 2 the caster pass.
constexpr int kDrawListPasses = 3;
constexpr uint16_t kDrawListColour = 0;
constexpr uint16_t kDrawListPrePass = 1;
constexpr uint16_t kDrawListCaster = 2;
// Build options: the caster list of a world whose shadow-map technique is 0 leaves out stage
// slot 2 (the group builders' flag 4).
constexpr uint8_t kDrawListBuildPlain = 0;
constexpr uint8_t kDrawListBuildNoSlotTwo = 4;
// The caster list: its groups write depth through the built-in caster pair (mesh_group.h).
constexpr uint8_t kDrawListBuildCaster = 8;

// One level of detail as the draw lists read it.
struct DrawListLodSource {
    uint8_t passCount = 0;                        // the passes it has meshes for (3 at most read)
    bdMesh* passMeshes[kDrawListPasses] = {};     // per pass the mesh drawn, or null
    uint32_t lod = 0;                             // the mesh level drawn
    AABox box = {};
    float fadeStart = 0.0f;
    float fadeEnd = 0.0f;
};

// A placed part of a merged model.
struct DrawListMergedPart {
    bool enabled = true;
    bool built = false;                           // written by the prop that draws it
    const DrawListLodSource* lodSource = nullptr;
    const Matrix44* matrixSource = nullptr;       // the part's own matrix, or null: the actor's
    const Vector3* scaleSource = nullptr;         // scales the matrix source's rows, or null
    Vector3 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 scale = {1.0f, 1.0f, 1.0f, 0.0f};
    const AABox* ownBox = nullptr;                // null: the level's box
    // The bone palette a skinned part's draws read (the actor's, kept up to date by its pose),
    // or null. A skinned part is placed where the model is, with the prop's scale.
    const void* palette = nullptr;
};

// The render description of a model resource.
struct ModelDrawSource {
    const DrawListLodSource* current = nullptr;   // the level drawn now
    DrawListMergedPart* parts = nullptr;
    uint16_t partCount = 0;                       // 0: a single model
    const Matrix44* actorMatrix = nullptr;        // the actor's matrix, or null
};

// The description filed for a model resource (null takes it away); the mesh code that makes a
// model's render meshes files it, and takes it away before the model goes.
void SetModelDrawSource(const CQResource* model, ModelDrawSource* source);
ModelDrawSource* FindModelDrawSource(const CQResource* model);

// A pass's material list: the count, then the materials.
struct DrawListMaterials {
    uint32_t count = 0;
    bdMaterial* const* materials = nullptr;
};

// One built list. `set` comes first, so a list's first byte is its kind.
struct DrawList {
    MeshPartSet set;
    RenderCommand* batch;
    DrawListMaterials materials;
};
static_assert(offsetof(DrawList, set) == 0, "a draw list starts with its kind byte");

// The list for the mesh at that level with the build option; null (with one message when
// memory is short) when the mesh gives nothing to draw. Plain lists share the mesh's cached
// batch; a list built with another option has a batch of its own.
DrawList* BuildDrawList(bdMesh* mesh, uint32_t lod, uint8_t option, const AllocParams* params);
void ReleaseDrawList(DrawList* list);
