// Pass states at a binding level, slot items, draw items, pass tables and the appearances'
// shared pass-state tables.

#include "engine/render/pass_state.h"

#include "display/materials/material.h"
#include "display/materials/material_appearance.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/animation/actor_library_seam.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;

constexpr uint32_t kScratchRoom = 2048;
constexpr uint32_t kSlotItemMaxWords = 0xFF;  // the item's one-byte length field

// The draw item's header: opcode, compiled material, length in bytes, a zero word.
static_assert(L::DrawItemHeader(4) == 16);
// A slot item: a 12-byte header and 8 bytes a technique at width 4.
static_assert(L::SlotEntries(4) == 12 && L::SlotTextureStates(4, 1) == 20);
// A pass table: 8 bytes, 4 a slot, 8 a pair at width 4.
static_assert(L::PassTablePairs(4, 3) == 20);

bool Fits(const void* out, uint32_t room, uint32_t size)
{
    return out != nullptr && size <= room;
}

bool IsTexture(const bdTexture* texture)
{
    return texture != nullptr && texture != bdGetWhiteTexture();
}

int SlotLevel(const bdMaterialSlot& slot)
{
    if ((slot.flags & kSlotInstanceTexture) != 0)
        return kLevelObject;
    if ((slot.flags & kSlotCallerTexture) != 0)
        return kLevelAppearance;
    return kLevelMaterial;
}

// The register range and descriptors of a shader's list; false when it spans nothing.
bool ListRange(const bdShader* shader, int level, StateBlockConstants* out)
{
    int first = 0;
    int count = 0;
    // The range's first register may be 0: only the count says whether the list spans any.
    bdGetShaderConstantRange(const_cast<bdShader*>(shader), level, &first, &count);
    if (count <= 0)
        return false;
    out->firstRegister = uint16_t(first);
    out->registerCount = uint16_t(count);
    out->data = nullptr;
    out->descriptors = shader->descriptors + shader->listFirst[level];
    out->descriptorCount = shader->listCount[level];
    return true;
}

void FillFromPass(RenderCommand* record, const bdMaterialPass* pass, int level)
{
    if (bdConstantBlockHeader* v = PassState::GetVertexConstants(record))
        FillPassConstants(pass->vertexShader, level, pass->vertexValues, pass->vertexValueCount,
                          pass->vertexConstants, pass->vertexConstantCount, v);
    if (bdConstantBlockHeader* p = PassState::GetPixelConstants(record))
        FillPassConstants(pass->pixelShader, level, pass->pixelValues, pass->pixelValueCount, pass->pixelConstants,
                          pass->pixelConstantCount, p);
}

} // namespace

// ---- Pass states ----------------------------------------------------------------------------

uint32_t WritePassState(const PassStateSource& source, RenderCommand* out, uint32_t room, uint32_t offset,
                        const CompileOptions* options)
{
    const bdMaterialPass* pass = source.pass;
    const int level = source.level;
    if (pass == nullptr || level < kLevelMaterial || level > kLevelObject)
        return 0;
    const uint32_t skipMask = options != nullptr ? options->SkipMask(source.technique) : 0;
    bdTexture* stages[kStateBlockMaxStages] = {};
    SamplerDesc samplers[kStateBlockMaxStages];
    for (SamplerDesc& s : samplers)
        SamplerDesc::Init(&s);
    int lowest = int(kStateBlockMaxStages);
    int highest = -1;
    uint32_t given = 0;
    const uint32_t end = std::min<uint32_t>(source.firstBinding + source.bindingCount, pass->slotCount);
    for (uint32_t i = source.firstBinding; i < end; ++i) {
        const bdMaterialSlot& slot = pass->slots[i];
        if (SlotLevel(slot) != level)
            continue;
        bdTexture* texture = source.textures != nullptr && given < source.textureCount ? source.textures[given] : nullptr;
        ++given;
        if (slot.stage >= kStateBlockMaxStages)
            continue;
        if (level == kLevelAppearance && (slot.flags & kSlotCallerTexture) != 0 && !IsTexture(texture))
            continue;
        if ((skipMask >> slot.stage & 1u) != 0 || (slot.flags & kSlotVertexTexture) != 0)
            continue;
        if ((slot.flags & kSlotSpecialKinds) != 0)
            texture = bdGetWhiteTexture();
        else if (texture == nullptr)
            texture = slot.texture != nullptr ? slot.texture : (level >= kLevelAppearance ? bdGetWhiteTexture() : nullptr);
        stages[slot.stage] = texture;
        samplers[slot.stage].addressing = slot.addressing;
        samplers[slot.stage].filter = slot.filter;
        lowest = std::min<int>(lowest, slot.stage);
        highest = std::max<int>(highest, slot.stage);
    }
    alignas(8) uint8_t textureScratch[kScratchRoom];
    auto* textureRecord = reinterpret_cast<RenderCommand*>(textureScratch);
    uint32_t textureSize = 0;
    if (highest >= 0) {
        const uint32_t include = level >= kLevelAppearance ? kIncludeEmptyStages : 0;
        const uint32_t force = options != nullptr ? options->force | source.force : source.force;
        textureSize = BuildStateBlock(stages + lowest, samplers + lowest, uint32_t(lowest), uint32_t(highest - lowest + 1),
                                      textureRecord, sizeof(textureScratch), include, skipMask, force);
        if (textureSize > sizeof(textureScratch))
            textureSize = 0;
    }
    StateBlockConstants vertex{};
    StateBlockConstants pixel{};
    const bool hasVertex = ListRange(pass->vertexShader, level, &vertex);
    const bool hasPixel = ListRange(pass->pixelShader, level, &pixel);
    RenderStatePair pairs[kMaxRenderStatePairs];
    uint32_t pairCount = 0;
    if (source.renderStates && source.stateCount != 0) {
        alignas(8) uint8_t stateScratch[kScratchRoom];
        auto* list = reinterpret_cast<RenderCommand*>(stateScratch);
        const uint32_t size =
            BuildRenderStatesFromList(source.states, source.stateCount, source.reference, list, sizeof(stateScratch));
        if (size != 0 && size <= sizeof(stateScratch)) {
            pairCount = RecordU8(list, 1) & kRenderStatePairCountMask;
            for (uint32_t i = 0; i < pairCount; ++i) {
                pairs[i].value = RecordU32(list, L::StatePairs + 8 * i);
                pairs[i].index = RecordU32(list, L::StatePairs + 8 * i + 4);
            }
        }
    }
    if (textureSize == 0 && !hasVertex && !hasPixel && pairCount == 0) {
        if (!source.writeEmpty)
            return 0;
        const uint32_t size = L::BlockHeader(P);
        if (!Fits(out, room, size) || (reinterpret_cast<uintptr_t>(out) & 3u) != (offset & 3u))
            return size;
        std::memset(out, 0, size);
        PassState::Init(out, 0, size, level);
        return size;
    }
    const uint32_t size =
        WriteStateBlockCommand(textureSize != 0 ? textureRecord : nullptr, uint32_t(4 - level), hasVertex ? &vertex : nullptr,
                               hasPixel ? &pixel : nullptr, pairs, pairCount, nullptr, 0);
    if (size == 0 || !Fits(out, room, size) || (reinterpret_cast<uintptr_t>(out) & 3u) != (offset & 3u))
        return size;
    WriteStateBlockCommand(textureSize != 0 ? textureRecord : nullptr, uint32_t(4 - level), hasVertex ? &vertex : nullptr,
                           hasPixel ? &pixel : nullptr, pairs, pairCount, out, room);
    return size;
}

uint32_t WriteMaterialPassState(const bdMaterialPass* pass, int level, int technique,
                                const RenderStateReference* reference, uint32_t force, bool writeEmpty,
                                bool renderStates, RenderCommand* out, uint32_t room, uint32_t offset,
                                const CompileOptions* options)
{
    if (pass == nullptr || (level != kLevelMaterial && level != kLevelObject))
        return 0;
    PassStateSource source;
    source.pass = pass;
    source.level = level;
    source.technique = technique;
    source.bindingCount = pass->slotCount;
    if (level == kLevelMaterial) {
        source.states = pass->states;
        source.stateCount = pass->stateCount;
    }
    source.reference = reference;
    source.force = force;
    source.writeEmpty = writeEmpty;
    source.renderStates = renderStates && level == kLevelMaterial;
    const uint32_t size = WritePassState(source, out, room, offset, options);
    const bool written = size != 0 && Fits(out, room, size) && (reinterpret_cast<uintptr_t>(out) & 3u) == (offset & 3u);
    if (written)
        FillFromPass(out, pass, level);
    return size;
}

// ---- Slot items -----------------------------------------------------------------------------

const bdMaterialPass* FindSlotPass(const bdMaterialTechnique* technique, int slot, bool fallback)
{
    if (technique == nullptr || technique->passes == nullptr || slot < 0 || slot > 2)
        return nullptr;
    auto serving = [&](int s) -> const bdMaterialPass* {
        for (uint32_t i = 0; i < technique->passCount; ++i) {
            const bdMaterialPass& pass = technique->passes[i];
            if ((pass.flags & kPassAnySlot) == 0 || (pass.flags & kPassSlotMasks[s]) != 0)
                return &pass;
        }
        return nullptr;
    };
    if (const bdMaterialPass* pass = serving(slot))
        return pass;
    if (!fallback)
        return nullptr;
    for (int s = 0; s < 3; ++s) {
        if (const bdMaterialPass* pass = serving(s))
            return pass;
    }
    return nullptr;
}

uint32_t WritePassCommandList(int slot, const MeshPartBinding& binding, uint16_t appearanceIndex, bool textureBlocks,
                              CompileOptions* options, RenderCommand* out, uint32_t room, const AllocParams* params)
{
    bdMaterial* material = binding.material;
    if (material == nullptr || material->techniqueCount == 0 || material->techniques == nullptr)
        return 0;
    const bool plain = (material->flags & kMaterialPerObjectConstants) == 0 &&
                       material->maxPasses == material->techniqueCount;
    if (binding.textureCount == 0 && plain)
        return 0;
    RenderCommand* compiled = AcquireCompiledMaterial(material, options, params);
    if (compiled == nullptr)
        return 0;
    const bool writing = out != nullptr;
    // The measuring run's reference stays with the record; a writing run drops its own.
    auto give = [&](uint32_t size) {
        ReleaseCompiledMaterial(compiled);
        return size;
    };
    const uint32_t T = material->techniqueCount;
    uint32_t size = L::SlotEntries(P) + T * 2 * P;
    const uint32_t textureAt = size;
    bool anyTextures = false;
    bool incomplete = false;
    uint32_t textureSizes[256] = {};
    for (uint32_t t = 0; t < T; ++t) {
        const bdMaterialPass* pass = FindSlotPass(&material->techniques[t], slot, true);
        if (pass == nullptr)
            return give(0);
        if (!textureBlocks)
            continue;
        bdTexture* stages[kStateBlockMaxStages] = {};
        bool taken = false;
        uint32_t next = pass->firstValue;
        for (uint32_t i = 0; i < pass->slotCount; ++i) {
            const bdMaterialSlot& s = pass->slots[i];
            if ((s.flags & kSlotCallerTexture) == 0 || s.stage >= kStateBlockMaxStages)
                continue;
            stages[s.stage] = next < binding.textureCount && binding.textures != nullptr ? binding.textures[next]
                                                                                      : bdGetWhiteTexture();
            ++next;
            taken = true;
        }
        const uint32_t blockSize =
            taken ? BuildStateBlockFromSlots(stages, nullptr, nullptr, 0, 0, 0, 0) : 0;
        textureSizes[t] = blockSize;
        size += blockSize;
        anyTextures = anyTextures || blockSize != 0;
        incomplete = incomplete || blockSize == 0;
    }
    if (!anyTextures && plain)
        return give(0);
    if (size / 4 > kSlotItemMaxWords) {
        bkMessage("WritePassCommandList: a slot item of %u bytes does not fit its length field\n", size);
        return give(0);
    }
    if (!writing)
        return size;  // the reference stays for the record
    ReleaseCompiledMaterial(compiled);
    if (room < size) {
        ReleaseCompiledMaterial(compiled);
        return size;
    }
    std::memset(out, 0, size);
    PutU8(out, 0, RenderCmd_UnderConstruction);
    PutU8(out, 1, T);
    PutU8(out, 2, size / 4);
    PutU16(out, 6, appearanceIndex);
    PutPtr(out, L::SlotMaterial(P), compiled);
    bool chained = false;
    bool repeated = false;
    uint32_t at = textureAt;
    for (uint32_t t = 0; t < T; ++t) {
        const bdMaterialPass* pass = FindSlotPass(&material->techniques[t], slot, true);
        if (textureSizes[t] != 0) {
            bdTexture* stages[kStateBlockMaxStages] = {};
            uint32_t next = pass->firstValue;
            for (uint32_t i = 0; i < pass->slotCount; ++i) {
                const bdMaterialSlot& s = pass->slots[i];
                if ((s.flags & kSlotCallerTexture) == 0 || s.stage >= kStateBlockMaxStages)
                    continue;
                stages[s.stage] = next < binding.textureCount && binding.textures != nullptr ? binding.textures[next]
                                                                                          : bdGetWhiteTexture();
                ++next;
            }
            RenderCommand* block = RecordAt(out, at);
            BuildStateBlockFromSlots(stages, nullptr, block, textureSizes[t], 0, 0, 0);
            PutPtr(out, L::SlotTextureStates(P, t), block);
            at += textureSizes[t];
        }
        const RenderCommand* entry = CompiledMaterial::FindPassEntry(compiled, pass, t);
        PutPtr(out, L::SlotPassEntry(P, t), entry);
        repeated = repeated || pass->repeatCount > 1;
        chained = chained || (entry != nullptr && RecordU8(entry, 3) != 0);
    }
    const uint32_t g = (anyTextures ? 1u : 0u) | (chained ? 2u : 0u) | (repeated ? 4u : 0u);
    uint8_t kind = RenderCmd_SlotItemMultiPass;
    if (g == 0) {
        const uint32_t pairs = CompiledMaterial::PairCount(compiled);
        kind = pairs == 0 ? RenderCmd_SlotItem
                          : (pairs == CompiledMaterial::EntryCount(compiled) ? RenderCmd_SlotItemOverrides
                                                                             : RenderCmd_SlotItemSomeOverrides);
    } else if (g == 1) {
        kind = incomplete ? RenderCmd_SlotItemSomeTextures : RenderCmd_SlotItemTextures;
    }
    PutU8(out, 0, kind);
    return size;
}

// ---- Draw items -----------------------------------------------------------------------------

uint32_t WriteDrawItemCommand(RenderCommand* compiled, RenderCommand* out, uint32_t room, const CompileOptions* options)
{
    if (compiled == nullptr || CompiledMaterial::DefaultOverrides(compiled) == nullptr)
        return 0;
    const uint32_t areaWords = RecordU16(compiled, 8);
    if (areaWords == 0)
        return 0;
    const uint32_t size = L::DrawItemHeader(P) + 4 * areaWords;
    if (!Fits(out, room, size))
        return size;
    std::memset(out, 0, size);
    PutU8(out, 0, RenderCmd_DrawItem);
    PutPtr(out, L::DrawItemMaterial(P), compiled);
    PutU32(out, L::DrawItemLengthField(P), size);
    uint8_t* data = RecordBytes(out) + L::DrawItemHeader(P);
    // Each override goes where the compiled material keeps its default one.
    for (uint32_t i = 0; i < CompiledMaterial::PairCount(compiled); ++i) {
        const RenderCommand* entry = CompiledMaterial::PairEntry(compiled, i);
        const uint32_t offset = CompiledMaterial::PairOffset(compiled, i);
        if (offset >= 4 * areaWords)
            continue;
        const bdMaterialPass* pass = PassEntry::Pass(entry);
        int technique = 0;
        for (uint32_t t = 0; t < CompiledMaterial::TechniqueCount(compiled); ++t) {
            if (CompiledMaterial::FindPassEntry(compiled, pass, t) != nullptr) {
                technique = int(t);
                break;
            }
        }
        WriteMaterialPassState(pass, kLevelObject, technique, nullptr, kForceAddressing | kForceFilter, false, true,
                               reinterpret_cast<RenderCommand*>(data + offset), 4 * areaWords - offset, offset, options);
    }
    CompiledMaterial::AddReference(compiled);
    return size;
}

RenderCommand* RenderCommandWriter::AppendDrawItem(RenderCommand* compiled, const CompileOptions* options)
{
    AlignToPointer();
    return Append([&](RenderCommand* out, uint32_t room) { return WriteDrawItemCommand(compiled, out, room, options); });
}

// ---- Pass tables ----------------------------------------------------------------------------

namespace PassTable {
uint32_t PairCount(const RenderCommand* table)
{
    return RecordU16(table, 2);
}
uint32_t SlotCount(const RenderCommand* table)
{
    return RecordU16(table, 4);
}
RenderCommand* PairItem(const RenderCommand* table, uint32_t n)
{
    return RecordPtr<RenderCommand>(table, L::PassTablePairs(P, SlotCount(table)) + 2 * P * n);
}
RenderCommand* PairMaterial(const RenderCommand* table, uint32_t n)
{
    return RecordPtr<RenderCommand>(table, L::PassTablePairs(P, SlotCount(table)) + 2 * P * n + P);
}
} // namespace PassTable

uint32_t WritePassTableCommand(RenderCommand* const* compiled, uint32_t count,
                               bdMaterialAppearance* const* appearances, uint32_t appearanceCount, RenderCommand* out,
                               uint32_t room)
{
    if (compiled == nullptr)
        count = 0;
    uint32_t items = 0;
    uint32_t itemBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = compiled[i] != nullptr ? WriteDrawItemCommand(compiled[i], nullptr, 0, nullptr) : 0;
        if (size == 0)
            continue;
        ++items;
        itemBytes += AlignUp(size, P);
    }
    if (items == 0 && appearanceCount == 0)
        return 0;
    const uint32_t pairsAt = L::PassTablePairs(P, appearanceCount);
    const uint32_t itemsAt = RecordLength(pairsAt + 2 * P * items, P);
    const uint32_t size = items != 0 ? itemsAt + itemBytes : RecordLength(pairsAt, P);
    if (size / 4 > 0xFFFF || items > 0xFFFF || appearanceCount > 0xFFFF) {
        bkMessage("WritePassTableCommand: a table of %u bytes does not fit its length field\n", size);
        return 0;
    }
    if (!Fits(out, room, size))
        return size;
    std::memset(out, 0, size);
    PutU8(out, 0, RenderCmd_SetPassTable);
    PutU16(out, 2, items);
    PutU16(out, 4, appearanceCount);
    PutU16(out, 6, size / 4);
    for (uint32_t a = 0; a < appearanceCount; ++a) {
        RenderCommand* table =
            appearances != nullptr && appearances[a] != nullptr ? AcquireAppearancePassStates(appearances[a]) : nullptr;
        PutPtr(out, L::PassTableSlots(P) + a * P, table);
    }
    uint32_t at = itemsAt;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (compiled[i] == nullptr)
            continue;
        RenderCommand* item = RecordAt(out, at);
        const uint32_t written = WriteDrawItemCommand(compiled[i], item, size - at, nullptr);
        if (written == 0)
            continue;
        PutPtr(out, pairsAt + 2 * P * n, item);
        PutPtr(out, pairsAt + 2 * P * n + P, compiled[i]);
        ++n;
        at += AlignUp(written, P);
    }
    // Ascending by material address, equal keys in writing order.
    uint8_t* pairs = RecordBytes(out) + pairsAt;
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j > 0; --j) {
            uintptr_t a = 0;
            uintptr_t b = 0;
            std::memcpy(&a, pairs + (j - 1) * 2 * P + P, P);
            std::memcpy(&b, pairs + j * 2 * P + P, P);
            if (a <= b)
                break;
            uint8_t swap[16];
            std::memcpy(swap, pairs + (j - 1) * 2 * P, 2 * P);
            std::memcpy(pairs + (j - 1) * 2 * P, pairs + j * 2 * P, 2 * P);
            std::memcpy(pairs + j * 2 * P, swap, 2 * P);
        }
    }
    return size;
}

RenderCommand* BuildMeshPassTable(RenderCommandWriter* writer, const void* model,
                                  bdMaterialAppearance* const* appearances, uint32_t appearanceCount)
{
    if (writer == nullptr)
        return nullptr;
    void* materials[kMaxMeshMaterials];
    const int found =
        model != nullptr ? GetActorLibrary().CollectModelMaterials(model, materials, nullptr, kMaxMeshMaterials, 0) : 0;
    RenderCommand* compiled[kMaxMeshMaterials];
    uint32_t count = 0;
    for (int i = 0; i < found && i < int(kMaxMeshMaterials); ++i) {
        const auto* material = static_cast<const bdMaterial*>(materials[i]);
        if (material != nullptr && material->compiled != nullptr)
            compiled[count++] = static_cast<RenderCommand*>(material->compiled);
    }
    return writer->AppendPassTable(compiled, count, appearances, appearanceCount);
}

RenderCommand* RenderCommandWriter::AppendPassTable(RenderCommand* const* compiled, uint32_t count,
                                                    bdMaterialAppearance* const* appearances, uint32_t appearanceCount)
{
    AlignToPointer();
    return Append([&](RenderCommand* out, uint32_t room) {
        return WritePassTableCommand(compiled, count, appearances, appearanceCount, out, room);
    });
}

void ReleasePassTable(RenderCommand* table)
{
    if (table == nullptr || RecordOpcode(table) != RenderCmd_SetPassTable)
        return;
    for (uint32_t i = 0; i < PassTable::PairCount(table); ++i) {
        RenderCommand* item = PassTable::PairItem(table, i);
        DrawItem::ReleaseConstants(item);
        ReleaseCompiledMaterial(RecordPtr<RenderCommand>(item, L::DrawItemMaterial(P)));
    }
    for (uint32_t a = 0; a < PassTable::SlotCount(table); ++a) {
        RenderCommand* slot = RecordPtr<RenderCommand>(table, L::PassTableSlots(P) + a * P);
        ReleaseAppearancePassStates(&slot);
        PutPtr(table, L::PassTableSlots(P) + a * P, nullptr);
    }
}

// ---- Appearance pass states -----------------------------------------------------------------

namespace {

PassStateSource AppearanceSource(const bdMaterialAppearance* appearance, const bdMaterialPass* pass, int technique)
{
    PassStateSource source;
    source.pass = pass;
    source.level = kLevelAppearance;
    source.technique = technique;
    source.bindingCount = pass->slotCount;
    // The appearance's textures from the pass's first caller texture on.
    if (appearance->textures != nullptr && pass->firstValue < appearance->textureCount) {
        source.textures = appearance->textures + pass->firstValue;
        source.textureCount = appearance->textureCount - pass->firstValue;
    }
    source.writeEmpty = true;
    source.renderStates = true;
    return source;
}

// The table, measured (out null) or written.
uint32_t WriteAppearancePassStates(bdMaterialAppearance* appearance, RenderCommand* out, uint32_t room)
{
    const bdMaterial* material = appearance->material;
    const uint32_t T = material->techniqueCount;
    const uint32_t stride = material->maxPasses;
    const uint32_t blocksAt = RecordLength(L::PassStateBlocks(P) + T * stride * P, P);
    uint32_t size = blocksAt;
    for (uint32_t t = 0; t < T; ++t) {
        const bdMaterialTechnique& technique = material->techniques[t];
        for (uint32_t p = 0; p < technique.passCount && p < stride; ++p) {
            const PassStateSource source = AppearanceSource(appearance, &technique.passes[p], int(t));
            RenderCommand* block = Fits(out, room, size) ? RecordAt(out, size) : nullptr;
            const uint32_t blockSize = WritePassState(source, block, block != nullptr ? room - size : 0, 0, nullptr);
            if (block != nullptr && blockSize != 0 && blockSize <= room - size) {
                FillFromPass(block, &technique.passes[p], kLevelAppearance);
                PutPtr(out, L::PassStateBlocks(P) + (t * stride + p) * P, block);
            }
            size += blockSize;
        }
    }
    if (Fits(out, room, size)) {
        PutU8(out, 0, stride);
        PutU8(out, 1, T);
        PutPtr(out, L::PassStateOwner(P), appearance);
    }
    return size;
}

} // namespace

RenderCommand* AcquireAppearancePassStates(bdMaterialAppearance* appearance)
{
    if (appearance == nullptr || appearance->material == nullptr || appearance->material->techniques == nullptr)
        return nullptr;
    if (appearance->passStates != nullptr) {
        ++appearance->passStateUsers;
        return static_cast<RenderCommand*>(appearance->passStates);
    }
    if (appearance->material->techniqueCount == 0 || appearance->material->maxPasses == 0)
        return nullptr;
    if (appearance->material->maxPasses > 0xFF) {
        bkMessage("AcquireAppearancePassStates: %u passes a technique do not fit the table\n",
                  uint32_t(appearance->material->maxPasses));
        return nullptr;
    }
    const uint32_t size = WriteAppearancePassStates(appearance, nullptr, 0);
    AllocParams params{};
    params.category = "Pass States";
    params.flags |= kAllocNoPool;
    auto* table = static_cast<RenderCommand*>(bkAlloc(size, &params, kAllocKindRaw, 8, __FILE__, __LINE__));
    if (table == nullptr)
        return nullptr;
    std::memset(table, 0, size);
    WriteAppearancePassStates(appearance, table, size);
    appearance->passStates = table;
    appearance->passStateUsers = 1;
    return table;
}

void ReleaseAppearancePassStates(RenderCommand** slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    RenderCommand* table = *slot;
    *slot = nullptr;
    auto* appearance = RecordPtr<bdMaterialAppearance>(table, L::PassStateOwner(P));
    if (appearance == nullptr || appearance->passStates != table)
        return;
    if (appearance->passStateUsers > 1) {
        --appearance->passStateUsers;
        return;
    }
    const uint32_t T = RecordU8(table, 1);
    const uint32_t stride = RecordU8(table, 0);
    for (uint32_t i = 0; i < T * stride; ++i)
        ClearPassStateConstants(RecordPtr<RenderCommand>(table, L::PassStateBlocks(P) + i * P));
    appearance->passStates = nullptr;
    appearance->passStateUsers = 0;
    bkFree(table, 0);
}
