#pragma once
// Compiled materials: a display material compiled once into one record (opcode 3 or 4) that
// holds, per technique, ready-to-play pass entries (opcode 1) with their shaders and state
// blocks, a table of per-object overrides with their default contents, and the constant
// tables that map a constant's name hash to every register that receives it. Draw items,
// slot items and pass tables share the record through its reference count.
//
// How a material's parts reach the binding levels (2 material, 3 appearance, 4 object): a
// shader's constant list k binds at level k; a texture slot binds at level 4 when the
// object's instance supplies it (kSlotInstanceTexture), at level 3 when the caller's item
// supplies it (kSlotCallerTexture), and at level 2 otherwise. A level's state block binds
// its constant blocks to the state cache's constant slot 4 - level.

#include "engine/render/render_command.h"
#include "engine/render/texture_state_block.h"

#include <cstdint>

struct AllocParams;
struct bdMaterial;
struct bdMaterialPass;
struct bdMaterialTechnique;

constexpr int kLevelMaterial = 2;
constexpr int kLevelAppearance = 3;
constexpr int kLevelObject = 4;

// Pass flags the compile reads: the stage slots a pass serves (none of them: every slot).
// Bit 0x2000 of the word is the display's mark of a pass that needs per-object constants, not
// a pass without render states: every pass's level-2 block carries its render states.
constexpr uint16_t kPassSlotMasks[3] = {0x200, 0x400, 0x800};
constexpr uint16_t kPassAnySlot = 0xE00;

// Pass entry flags (byte 2).
constexpr uint8_t kEntryStateBlock = 0x1;
constexpr uint8_t kEntryVertexRepeat = 0x2;
constexpr uint8_t kEntryPixelRepeat = 0x4;
constexpr uint16_t kNoRepeatRegister = 0xFFFF;

constexpr uint32_t kMaxCompileSkips = 16;

struct CompileSkip {
    uint32_t stageSkipMask;  // texture stages left out of the technique's level-2 blocks
    uint8_t technique;
};

struct CompileOptions {
    CompileSkip skips[kMaxCompileSkips];
    uint32_t skipCount;
    uint32_t defaultSkipMask;  // for techniques without an entry
    uint8_t flags;
    uint32_t force;  // handed to BuildStateBlock for level-2 textures
    const RenderStateReference* reference;  // descriptions equal to it are left out
    const char* name;  // the material's name, stored by the compile

    static void Reset(CompileOptions* options);
    // Entries (appended to the destination's), default mask, flags, force flags, reference
    // table and name; a copy onto itself changes nothing.
    static void Copy(CompileOptions* to, const CompileOptions* from);
    static void CopyEntries(CompileOptions* to, const CompileOptions* from);
    // Appends an entry; nothing when the list is full.
    void AddEntry(const CompileSkip& entry);
    uint32_t SkipMask(int technique) const;
};

// Running totals of one technique's entries over its slots.
struct TechniqueWriteState {
    uint32_t passMask;     // set while measuring: the passes that give an entry
    uint32_t entries;
    uint32_t pairs;
    uint32_t defaultSize;  // bytes of level-4 blocks so far
    uint8_t* pairArray;    // the override table (writing only)
    uint8_t* defaultArea;
    uint32_t defaultRoom;
};

// 0 for a null material, one without techniques or one that gives no pass entry. Stores the
// material's name (or "<unknown>") in the options; on a write, sets the material's compiled
// record. The two-run writer contract.
uint32_t CompileMaterial(bdMaterial* material, CompileOptions* options, RenderCommand* out, uint32_t room);
// The shared record: a second acquire adds a reference. Null without a record to give.
RenderCommand* AcquireCompiledMaterial(bdMaterial* material, CompileOptions* options, const AllocParams* params);
// Drops a reference; the last clears the constant data words of every block the record holds,
// the material's compiled record, and frees it.
void ReleaseCompiledMaterial(RenderCommand* compiled);
void ReleaseCompiledMaterialConstants(RenderCommand* compiled);

// The entries of one technique's passes serving slot s (0 to 2); measures with out null.
uint32_t WriteTechniquePassEntries(const bdMaterialTechnique* technique, int techniqueIndex, int slot,
                                   const CompileOptions* options, TechniqueWriteState* state, RenderCommand* out,
                                   uint32_t room);
// The constant table of a level (2 to 4); 0 for other levels or without constants.
uint32_t BuildConstantTable(const bdMaterial* material, int level, uint8_t* out, uint32_t room);

// Sets to 0 the data address of a state block's vertex and pixel constant blocks.
void ClearPassStateConstants(RenderCommand* stateBlock);

namespace CompiledMaterial {
uint32_t TechniqueCount(const RenderCommand* compiled);
uint32_t EntryCount(const RenderCommand* compiled);
uint32_t PairCount(const RenderCommand* compiled);
uint32_t References(const RenderCommand* compiled);
void AddReference(RenderCommand* compiled);
uint32_t TechniqueEntries(const RenderCommand* compiled, uint32_t technique);
bdMaterial* Source(const RenderCommand* compiled);
uint8_t* DefaultOverrides(const RenderCommand* compiled);
const uint8_t* ConstantTableOf(const RenderCommand* compiled, int level);
// Override pair n: {pass entry, offset}.
const RenderCommand* PairEntry(const RenderCommand* compiled, uint32_t n);
uint32_t PairOffset(const RenderCommand* compiled, uint32_t n);
RenderCommand* GetPassEntry(const RenderCommand* compiled, uint32_t technique, uint32_t n);
RenderCommand* FindPassEntry(const RenderCommand* compiled, const bdMaterialPass* pass, uint32_t technique);
RenderCommand* FindOverride(const RenderCommand* compiled, uint8_t* base, const RenderCommand* passEntry);
} // namespace CompiledMaterial

namespace PassEntry {
uint32_t Length(const RenderCommand* entry);
const bdMaterialPass* Pass(const RenderCommand* entry);
// {vertex, pixel} repeat-index registers; kNoRepeatRegister for a stage without one.
void RepeatRegisters(const RenderCommand* entry, uint16_t* vertex, uint16_t* pixel);
} // namespace PassEntry

namespace ConstantTable {
constexpr uint32_t UseSize(uint32_t P) { return RecordLength(4 + P, P); }
constexpr uint32_t UsesAt(uint32_t P, uint32_t distinct) { return AlignUp(4 + 8 * distinct, P); }
constexpr uint32_t Size(uint32_t P, uint32_t distinct, uint32_t uses) { return UsesAt(P, distinct) + uses * UseSize(P); }
uint32_t Distinct(const uint8_t* table);
uint32_t Uses(const uint8_t* table);
// The index of the distinct constant of the hash, or 0xFFFF.
uint32_t Find(const uint8_t* table, uint32_t nameHash);
// 0 for index 0xFFFF (outputs untouched); else 1 with the smallest and largest register count
// among the constant's uses.
int GetSizeRange(const uint8_t* table, uint32_t index, uint32_t* minCount, uint32_t* maxCount);
} // namespace ConstantTable
