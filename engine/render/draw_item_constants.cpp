// Constant blocks of pass states: filled from a shader's storage and a pass's values, found
// inside a state block, and written by name into a draw item's overrides.

#include "engine/render/pass_state.h"

#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;

uint32_t DescriptorRegisters(const bdConstantDescriptor& d)
{
    return uint32_t(d.elementCount) * d.registersPerElement;
}

// Copies `registers` registers of values to the block at an absolute register, clipped to the
// block.
void CopyRegisters(bdConstantBlockHeader* block, uint32_t reg, const float (*from)[4], uint32_t registers)
{
    if (block->data == nullptr || reg < block->startRegister)
        return;
    const uint32_t at = reg - block->startRegister;
    if (at >= block->registerCount)
        return;
    registers = std::min(registers, uint32_t(block->registerCount) - at);
    std::memcpy(block->data[at], from, size_t(registers) * 16);
}

uint8_t* PtrField(const RenderCommand* r, uint32_t at)
{
    return const_cast<uint8_t*>(RecordBytes(r)) + at;
}

} // namespace

// ---- Constants ------------------------------------------------------------------------------

bool ConstantDescriptorInList(const bdShader* shader, const bdConstantDescriptor* descriptor, int list)
{
    if (shader == nullptr || descriptor == nullptr || list < 0 || list >= kShaderConstantLists ||
        shader->descriptors == nullptr || descriptor < shader->descriptors)
        return false;
    const uint32_t index = uint32_t(descriptor - shader->descriptors);
    return index >= shader->listFirst[list] && index < uint32_t(shader->listFirst[list]) + shader->listCount[list];
}

int FillPassConstants(const bdShader* shader, int list, const float (*values)[4], uint32_t valueCount,
                      const bdMaterialConstant* entries, uint16_t entryCount, bdConstantBlockHeader* block)
{
    if (shader == nullptr || block == nullptr || list < 0 || list >= kShaderConstantLists)
        return 1;
    const uint32_t first = shader->listFirst[list];
    for (uint32_t i = 0; i < shader->listCount[list] && first + i < shader->descriptorCount; ++i) {
        const bdConstantDescriptor& d = shader->descriptors[first + i];
        if ((d.flags & kConstantImplicit) != 0 || shader->own.storage == nullptr || d.firstRegister < shader->registerBase)
            continue;
        const uint32_t at = uint32_t(d.firstRegister - shader->registerBase);
        if (at >= shader->own.count)
            continue;
        CopyRegisters(block, d.firstRegister, shader->own.storage + at,
                      std::min(DescriptorRegisters(d), uint32_t(shader->own.count) - at));
    }
    for (uint32_t e = 0; e < entryCount && entries != nullptr && values != nullptr; ++e) {
        const bdMaterialConstant& entry = entries[e];
        if (!ConstantDescriptorInList(shader, entry.descriptor, list) || entry.offset >= valueCount)
            continue;
        CopyRegisters(block, entry.descriptor->firstRegister, values + entry.offset,
                      std::min(DescriptorRegisters(*entry.descriptor), valueCount - entry.offset));
    }
    return 1;
}

namespace PassState {

void Init(RenderCommand* record, uint8_t flags, uint32_t size, int level)
{
    PutU8(record, 0, RenderCmd_StateBlock);
    PutU8(record, 1, flags);
    PutU16(record, 2, size / 4);
    PutU32(record, L::BlockSlot, uint32_t(4 - level));
    PutPtr(record, L::BlockList(P), nullptr);
}

RenderCommand* GetStateBlock(const RenderCommand* record)
{
    if (record == nullptr || (RecordU8(record, 1) & kStateBlockTextures) == 0)
        return nullptr;
    return RecordAt(record, L::BlockHeader(P));
}

bdConstantBlockHeader* GetVertexConstants(const RenderCommand* record)
{
    if (record == nullptr || (RecordU8(record, 1) & kStateBlockVertexConstants) == 0)
        return nullptr;
    const RenderCommand* textures = GetStateBlock(record);
    const uint32_t at = L::BlockHeader(P) + (textures != nullptr ? 4u * RecordU8(textures, 7) : 0u);
    return reinterpret_cast<bdConstantBlockHeader*>(PtrField(record, at));
}

bdConstantBlockHeader* GetPixelConstants(const RenderCommand* record)
{
    if (record == nullptr || (RecordU8(record, 1) & kStateBlockPixelConstants) == 0)
        return nullptr;
    const RenderCommand* textures = GetStateBlock(record);
    uint32_t at = L::BlockHeader(P) + (textures != nullptr ? 4u * RecordU8(textures, 7) : 0u);
    if (const bdConstantBlockHeader* vertex = GetVertexConstants(record))
        at += ConstantBlockSize(vertex);
    return reinterpret_cast<bdConstantBlockHeader*>(PtrField(record, at));
}

uint32_t ConstantBlockSize(const bdConstantBlockHeader* block)
{
    return L::ConstLength(P, block->registerCount);
}

} // namespace PassState

namespace DrawItem {

RenderCommand* FindOverrideForPass(const RenderCommand* compiled, uint8_t* data, const bdMaterialPass* pass)
{
    if (compiled == nullptr || data == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < CompiledMaterial::PairCount(compiled); ++i) {
        if (PassEntry::Pass(CompiledMaterial::PairEntry(compiled, i)) == pass)
            return reinterpret_cast<RenderCommand*>(data + CompiledMaterial::PairOffset(compiled, i));
    }
    return nullptr;
}

bool SetConstant(const uint8_t* table, RenderCommand* item, const uint16_t* index, const float* values,
                 uint32_t stage)
{
    if (table == nullptr || item == nullptr || index == nullptr || values == nullptr || *index == 0xFFFF ||
        *index >= ConstantTable::Distinct(table))
        return false;
    const RenderCommand* compiled = RecordPtr<const RenderCommand>(item, L::DrawItemMaterial(P));
    if (compiled == nullptr)
        return false;
    uint16_t first = 0;
    uint16_t count = 0;
    std::memcpy(&first, table + 4 + 8 * *index + 4, 2);
    std::memcpy(&count, table + 4 + 8 * *index + 6, 2);
    const uint8_t* uses = table + ConstantTable::UsesAt(P, ConstantTable::Distinct(table));
    uint8_t* data = RecordBytes(item) + L::DrawItemHeader(P);
    bool written = false;
    for (uint32_t u = first; u < uint32_t(first) + count && u < ConstantTable::Uses(table); ++u) {
        const uint8_t* use = uses + u * ConstantTable::UseSize(P);
        uint16_t offset = 0;
        uint16_t stageCount = 0;
        const bdMaterialPass* pass = nullptr;
        std::memcpy(&offset, use, 2);
        std::memcpy(&stageCount, use + 2, 2);
        std::memcpy(&pass, use + PtrAt(4, P), P);
        const uint32_t useStage = stageCount >> 14;
        const uint32_t registers = stageCount & 0x3FFFu;
        if (stage != kAllStages && useStage != stage)
            continue;
        // Every override of the pass takes the value: a pass that serves several stage slots
        // has one entry, and one override, in each.
        for (uint32_t i = 0; i < CompiledMaterial::PairCount(compiled); ++i) {
            if (PassEntry::Pass(CompiledMaterial::PairEntry(compiled, i)) != pass)
                continue;
            const RenderCommand* block = reinterpret_cast<RenderCommand*>(data + CompiledMaterial::PairOffset(compiled, i));
            bdConstantBlockHeader* constants =
                useStage == 0 ? PassState::GetVertexConstants(block) : PassState::GetPixelConstants(block);
            if (constants == nullptr || constants->data == nullptr || offset >= constants->registerCount)
                continue;
            const uint32_t n = std::min<uint32_t>(registers, constants->registerCount - offset);
            std::memcpy(constants->data[offset], values, size_t(n) * 16);
            written = true;
        }
    }
    return stage == kAllStages ? true : written;
}

void ReleaseConstants(RenderCommand* item)
{
    if (item == nullptr)
        return;
    const RenderCommand* compiled = RecordPtr<const RenderCommand>(item, L::DrawItemMaterial(P));
    if (compiled == nullptr)
        return;
    uint8_t* data = RecordBytes(item) + L::DrawItemHeader(P);
    for (uint32_t i = 0; i < CompiledMaterial::PairCount(compiled); ++i)
        ClearPassStateConstants(reinterpret_cast<RenderCommand*>(data + CompiledMaterial::PairOffset(compiled, i)));
}

} // namespace DrawItem

