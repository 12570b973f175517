#pragma once
// The records through which a compiled material reaches the item lists: a pass's state block
// at one binding level (opcode 26) with its constants filled from the material, the slot item
// (opcodes 6 to 11) that picks for every technique the pass serving one stage slot with the
// object's textures, the draw item (opcode 2) that carries one object's overrides, and the
// pass table (opcode 5) that joins a mesh's draw items with its appearances' pass states. An
// object's named constant is changed in its draw item through the level-4 constant table.

#include "engine/render/compiled_material.h"
#include "engine/render/render_command.h"
#include "engine/render/texture_state_block.h"

#include <cstdint>

struct AllocParams;
struct bdConstantBlockHeader;
struct bdConstantDescriptor;
struct bdMaterial;
struct bdMaterialAppearance;
struct bdMaterialConstant;
struct bdMaterialPass;
struct bdMaterialTechnique;
struct bdRenderStateListEntry;
struct bdShader;
struct bdTexture;

// ---- Constants ------------------------------------------------------------------------------

// Fills a constant block from the shader's own storage for the descriptors of its list k, then
// from the values of the entries whose descriptor belongs to that list (value index x 16 bytes
// into `values`, of which there are `valueCount` registers). Registers outside the block or the
// values are left as they are. 1.
int FillPassConstants(const bdShader* shader, int list, const float (*values)[4], uint32_t valueCount,
                      const bdMaterialConstant* entries, uint16_t entryCount, bdConstantBlockHeader* block);
// Whether the descriptor is one of the shader's list k.
bool ConstantDescriptorInList(const bdShader* shader, const bdConstantDescriptor* descriptor, int list);

namespace PassState {
// An empty state block header: opcode 26, the flags, the length in words, constant slot
// 4 - level, no render states.
void Init(RenderCommand* record, uint8_t flags, uint32_t size, int level);
// The texture state record that follows the header, or null without flag 1.
RenderCommand* GetStateBlock(const RenderCommand* record);
bdConstantBlockHeader* GetVertexConstants(const RenderCommand* record);
bdConstantBlockHeader* GetPixelConstants(const RenderCommand* record);
// The step from a constant block to what follows it.
uint32_t ConstantBlockSize(const bdConstantBlockHeader* block);
} // namespace PassState

namespace DrawItem {
constexpr uint32_t kAllStages = 4;
// The override block of a pass record in a draw item's data: the first pair whose entry was
// compiled from the pass. Null without pairs.
RenderCommand* FindOverrideForPass(const RenderCommand* compiled, uint8_t* data, const bdMaterialPass* pass);
// Writes the values of the level-4 constant at *index into every override of the item that
// uses it (stage selector 0 vertex, 1 pixel, kAllStages both). False for index 0xFFFF, and with
// selector 0 or 1 when no use of that stage was written.
bool SetConstant(const uint8_t* table, RenderCommand* item, const uint16_t* index, const float* values,
                 uint32_t stage);
// Clears the constant data words of the item's override blocks.
void ReleaseConstants(RenderCommand* item);
} // namespace DrawItem

// ---- Pass states ----------------------------------------------------------------------------

// Where a state block's parts come from. Textures: entry j is the given texture of the j-th
// binding of the level within [firstBinding, firstBinding + bindingCount) of the pass's slots.
struct PassStateSource {
    const bdMaterialPass* pass = nullptr;
    int level = kLevelMaterial;
    int technique = 0;
    bdTexture* const* textures = nullptr;
    uint32_t textureCount = 0;
    uint32_t firstBinding = 0;
    uint32_t bindingCount = 0;
    const bdRenderStateListEntry* states = nullptr;
    uint32_t stateCount = 0;
    const RenderStateReference* reference = nullptr;
    uint32_t force = 0;
    bool writeEmpty = false;
    bool renderStates = false;
};

// A state block of one level; 0 when it would hold only its header and writeEmpty is clear.
// Writes only when out's address and `offset` agree modulo 4 and the room suffices; the
// constant blocks are initialised but not filled.
uint32_t WritePassState(const PassStateSource& source, RenderCommand* out, uint32_t room, uint32_t offset,
                        const CompileOptions* options);
// Level 2 (the pass's level-2 textures and render states) or 4 (its level-4 textures, no render
// states), the constant blocks filled from the pass's values.
uint32_t WriteMaterialPassState(const bdMaterialPass* pass, int level, int technique,
                                const RenderStateReference* reference, uint32_t force, bool writeEmpty,
                                bool renderStates, RenderCommand* out, uint32_t room, uint32_t offset,
                                const CompileOptions* options);

// ---- Slot items, draw items and pass tables --------------------------------------------------

// The pass of a technique serving stage slot 0, 1 or 2 (a pass without slot flags serves
// every slot); with fallback, else the pass of the first slot that has one; else null.
const bdMaterialPass* FindSlotPass(const bdMaterialTechnique* technique, int slot, bool fallback);

// What a mesh part gives its slot item: the material and its per-object textures.
struct MeshPartBinding {
    bdMaterial* material = nullptr;
    uint32_t textureCount = 0;
    bdTexture* const* textures = nullptr;
};

// A slot item for the stage slot; 0 when the material gives none. The measuring run (out null)
// takes the compiled-material reference the record keeps; the writing run takes and drops one
// of its own, and drops the measuring run's too when the room is short.
uint32_t WritePassCommandList(int slot, const MeshPartBinding& binding, uint16_t appearanceIndex, bool textureBlocks,
                              CompileOptions* options, RenderCommand* out, uint32_t room, const AllocParams* params);
// A draw item with the object's own copy of the compiled material's overrides; 16 + 4 x the
// override words at width 4. 0 for none or no override area. A write adds a reference.
uint32_t WriteDrawItemCommand(RenderCommand* compiled, RenderCommand* out, uint32_t room, const CompileOptions* options);
// A pass table: appearance slots, pairs {draw item, compiled material} ascending by material,
// the draw items. 0 with neither materials nor appearances. A write acquires each appearance's
// pass states.
uint32_t WritePassTableCommand(RenderCommand* const* compiled, uint32_t count,
                               bdMaterialAppearance* const* appearances, uint32_t appearanceCount, RenderCommand* out,
                               uint32_t room);
// The pass table of a model's compiled materials (up to 256; materials not compiled yet are
// left out), appended to the writer.
constexpr uint32_t kMaxMeshMaterials = 256;
RenderCommand* BuildMeshPassTable(RenderCommandWriter* writer, const void* model,
                                  bdMaterialAppearance* const* appearances, uint32_t appearanceCount);
// Drops what a written pass table holds: its draw items' constants and references, and its
// appearances' pass states.
void ReleasePassTable(RenderCommand* table);

namespace PassTable {
uint32_t PairCount(const RenderCommand* table);
uint32_t SlotCount(const RenderCommand* table);
RenderCommand* PairItem(const RenderCommand* table, uint32_t n);
RenderCommand* PairMaterial(const RenderCommand* table, uint32_t n);
} // namespace PassTable

// ---- Appearance pass states -----------------------------------------------------------------

// The appearance's table of level-3 state blocks, one per technique and pass (a PassStateTable
// record), shared by reference; null when the appearance has no material.
RenderCommand* AcquireAppearancePassStates(bdMaterialAppearance* appearance);
// Drops the reference held in *slot and clears the slot; the last user's release frees it.
void ReleaseAppearancePassStates(RenderCommand** slot);
