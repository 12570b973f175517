#include "engine/render/compiled_material.h"

#include "engine/render/pass_state.h"

#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;

const char kUnknownName[] = "<unknown>";

// At width 4 the tables keep their 32-bit sizes: pairs of 8 bytes, a constant table of
// 4 + 8 x distinct + 8 x uses.
static_assert(L::OverrideEntry(4) == 8 && L::MaterialHeader(4) == 32);
static_assert(ConstantTable::Size(4, 3, 5) == 4 + 8 * 3 + 8 * 5);
static_assert(ConstantTable::UseSize(8) == 16 && ConstantTable::UsesAt(8, 1) == 16);

// Header fields of a compiled material.
constexpr uint32_t kHeaderEntries = 2;
constexpr uint32_t kHeaderPairs = 3;
constexpr uint32_t kHeaderBodyWords = 4;
constexpr uint32_t kHeaderDefaultWords = 8;
constexpr uint32_t kHeaderReferences = 10;
uint32_t TableField(int level)
{
    return L::MaterialSource(P) + P + uint32_t(level - kLevelMaterial) * P;
}

// Pass entry fields.
constexpr uint32_t kEntryCount = 1;
constexpr uint32_t kEntryFlags = 2;
constexpr uint32_t kEntryLater = 3;
constexpr uint32_t kEntryPass = 4;
constexpr uint32_t kEntryPassCount = 5;
constexpr uint32_t kEntryRepeat = 6;

constexpr uint32_t kMaxPassBits = 32;

bool Fits(const void* out, uint32_t room, uint32_t size)
{
    return out != nullptr && size <= room;
}

uint32_t DescriptorRegisters(const bdConstantDescriptor& d)
{
    return uint32_t(d.elementCount) * d.registersPerElement;
}

// The repeat-index register of a shader, or kNoRepeatRegister.
uint16_t RepeatRegister(const bdShader* shader)
{
    if (shader == nullptr)
        return kNoRepeatRegister;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        if (shader->descriptors[i].kind == kConstPassIndex)
            return shader->descriptors[i].firstRegister;
    }
    return kNoRepeatRegister;
}

uint8_t* HeaderField(RenderCommand* compiled, uint32_t at)
{
    return RecordBytes(compiled) + at;
}

} // namespace

void CompileOptions::Reset(CompileOptions* options)
{
    options->skipCount = 0;
    options->defaultSkipMask = 0;
    options->flags = 0;
    options->force = 0;
    options->reference = nullptr;
    options->name = nullptr;
}

void CompileOptions::AddEntry(const CompileSkip& entry)
{
    if (skipCount >= kMaxCompileSkips)
        return;
    skips[skipCount++] = entry;
}

void CompileOptions::CopyEntries(CompileOptions* to, const CompileOptions* from)
{
    const uint32_t count = std::min(from->skipCount, kMaxCompileSkips);
    for (uint32_t i = 0; i < count; ++i)
        to->AddEntry(from->skips[i]);
}

void CompileOptions::Copy(CompileOptions* to, const CompileOptions* from)
{
    if (to == from || to == nullptr || from == nullptr)
        return;
    CopyEntries(to, from);
    to->defaultSkipMask = from->defaultSkipMask;
    to->flags = from->flags;
    to->force = from->force;
    to->reference = from->reference;
    to->name = from->name;
}

uint32_t CompileOptions::SkipMask(int technique) const
{
    for (uint32_t i = 0; i < skipCount && i < kMaxCompileSkips; ++i) {
        if (skips[i].technique == technique)
            return skips[i].stageSkipMask;
    }
    return defaultSkipMask;
}

uint32_t WriteTechniquePassEntries(const bdMaterialTechnique* technique, int techniqueIndex, int slot,
                                   const CompileOptions* options, TechniqueWriteState* state, RenderCommand* out,
                                   uint32_t room)
{
    if (technique == nullptr || slot < 0 || slot > 2)
        return 0;
    const bool writing = out != nullptr;
    const uint16_t slotMask = kPassSlotMasks[slot];
    const uint32_t passCount = std::min<uint32_t>(technique->passCount, kMaxPassBits);
    uint32_t at = 0;
    for (uint32_t i = 0; i < passCount; ++i) {
        const bdMaterialPass& pass = technique->passes[i];
        if ((pass.flags & kPassAnySlot) != 0 && (pass.flags & slotMask) == 0)
            continue;
        if (!writing) {
            if (pass.vertexShader == nullptr || pass.pixelShader == nullptr ||
                bdGetDeviceVertexShader(pass.vertexShader) == nullptr ||
                bdGetDevicePixelShader(pass.pixelShader) == nullptr)
                continue;
        } else if ((state->passMask & (1u << i)) == 0) {
            continue;
        }
        ++state->entries;
        // The body: shaders, the level-2 block, the repeat registers.
        const uint32_t shaders = L::PassEntryHeader(P);
        const uint32_t blockAt = shaders + L::ShadersLength(P);
        RenderCommand* entry = writing ? RecordAt(out, at) : nullptr;
        const uint32_t blockSize = WriteMaterialPassState(&pass, kLevelMaterial, techniqueIndex, options->reference,
                                                          options->force, false, true, nullptr, 0, 0, options);
        uint32_t end = blockAt + blockSize;
        uint16_t repeat = pass.repeatCount > 1 ? pass.repeatCount : 1;
        const uint16_t vertexRepeat = RepeatRegister(pass.vertexShader);
        const uint16_t pixelRepeat = RepeatRegister(pass.pixelShader);
        const bool repeats = repeat > 1 && (vertexRepeat != kNoRepeatRegister || pixelRepeat != kNoRepeatRegister);
        if (repeat > 1 && !repeats)
            repeat = 1;
        const uint32_t repeatAt = end;
        if (repeats)
            end += 4;
        const uint32_t length = RecordLength(end, P);
        if (!writing) {
            state->passMask |= 1u << i;
            at += length;
        } else {
            if (at + length > room)
                return at + length;
            std::memset(entry, 0, length);
            WriteSetShadersCommand(pass.vertexShader, pass.pixelShader, RecordAt(entry, shaders), length - shaders);
            uint8_t flags = 0;
            if (blockSize != 0) {
                WriteMaterialPassState(&pass, kLevelMaterial, techniqueIndex, options->reference, options->force,
                                       false, true, RecordAt(entry, blockAt), blockSize, blockAt, options);
                flags |= kEntryStateBlock;
            }
            if (repeats) {
                PutU16(entry, length - 4, vertexRepeat);
                PutU16(entry, length - 2, pixelRepeat);
                (void)repeatAt;
                if (vertexRepeat != kNoRepeatRegister)
                    flags |= kEntryVertexRepeat;
                if (pixelRepeat != kNoRepeatRegister)
                    flags |= kEntryPixelRepeat;
            }
            uint32_t later = 0;
            for (uint32_t j = i + 1; j < technique->passCount; ++j)
                later += (technique->passes[j].flags & slotMask) != 0 ? 1 : 0;
            PutU8(entry, 0, RenderCmd_PassEntry);
            PutU8(entry, kEntryCount, blockSize != 0 ? 2 : 1);
            PutU8(entry, kEntryFlags, flags);
            PutU8(entry, kEntryLater, std::min<uint32_t>(later, 255));
            PutU8(entry, kEntryPass, i);
            PutU8(entry, kEntryPassCount, std::min<uint32_t>(technique->passCount, 255));
            PutU16(entry, kEntryRepeat, repeat);
            PutPtr(entry, L::PassEntrySource(P), &pass);
            PutU16(entry, L::PassEntryDwords(P), length / 4);
            at += length;
        }
        // The level-4 block goes into the default area, with its pair.
        uint8_t* area = writing && state->defaultArea != nullptr ? state->defaultArea + state->defaultSize : nullptr;
        const uint32_t areaRoom = writing && state->defaultRoom > state->defaultSize
                                      ? state->defaultRoom - state->defaultSize
                                      : 0;
        const uint32_t objectSize =
            WriteMaterialPassState(&pass, kLevelObject, techniqueIndex, nullptr, kForceAddressing | kForceFilter, false,
                                   true, reinterpret_cast<RenderCommand*>(area), areaRoom, state->defaultSize, nullptr);
        if (objectSize != 0) {
            if (writing && state->pairArray != nullptr) {
                uint8_t* pair = state->pairArray + state->pairs * L::OverrideEntry(P);
                const RenderCommand* key = entry;
                std::memcpy(pair, &key, P);
                const uint32_t offset = state->defaultSize;
                std::memcpy(pair + P, &offset, 4);
            }
            state->defaultSize += objectSize;
            ++state->pairs;
        }
    }
    return at;
}

uint32_t BuildConstantTable(const bdMaterial* material, int level, uint8_t* out, uint32_t room)
{
    if (material == nullptr || level < kLevelMaterial || level > kLevelObject)
        return 0;
    struct Use {
        uint32_t hash;
        uint16_t offset;
        uint16_t stageCount;
        const bdMaterialPass* pass;
    };
    std::vector<Use> uses;
    for (int t = 0; t < material->techniqueCount; ++t) {
        const bdMaterialTechnique& technique = material->techniques[t];
        for (int i = 0; i < technique.passCount; ++i) {
            const bdMaterialPass& pass = technique.passes[i];
            const bdShader* shaders[2] = {pass.vertexShader, pass.pixelShader};
            for (uint32_t stage = 0; stage < 2; ++stage) {
                const bdShader* s = shaders[stage];
                if (s == nullptr || s->listCount[level] == 0)
                    continue;
                const bdConstantDescriptor* list = s->descriptors + s->listFirst[level];
                for (int d = 0; d < s->listCount[level]; ++d) {
                    const uint32_t count = std::min<uint32_t>(DescriptorRegisters(list[d]), 0x3FFF);
                    uses.push_back({list[d].nameHash, uint16_t(list[d].firstRegister - list[0].firstRegister),
                                    uint16_t(stage << 14 | count), &pass});
                }
            }
        }
    }
    if (uses.empty())
        return 0;
    if (uses.size() > 0xFFFF) {
        bkMessage("BuildConstantTable: %u uses do not fit the table\n", uint32_t(uses.size()));
        return 0;
    }
    // Grouped by constant (ascending hash), each group in technique and pass order.
    std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.hash < b.hash; });
    uint32_t distinct = 0;
    for (size_t i = 0; i < uses.size(); ++i)
        distinct += (i == 0 || uses[i].hash != uses[i - 1].hash) ? 1 : 0;
    const uint32_t size = ConstantTable::Size(P, distinct, uint32_t(uses.size()));
    if (!Fits(out, room, size))
        return size;
    std::memset(out, 0, size);
    auto put16 = [&](uint32_t at, uint32_t v) {
        const uint16_t w = uint16_t(v);
        std::memcpy(out + at, &w, 2);
    };
    put16(0, distinct);
    put16(2, uint32_t(uses.size()));
    const uint32_t usesAt = ConstantTable::UsesAt(P, distinct);
    uint32_t d = 0;
    for (size_t i = 0; i < uses.size(); ++i) {
        if (i == 0 || uses[i].hash != uses[i - 1].hash) {
            const uint32_t at = 4 + 8 * d++;
            std::memcpy(out + at, &uses[i].hash, 4);
            put16(at + 4, uint32_t(i));
        }
        const uint32_t at = 4 + 8 * (d - 1);
        uint16_t count = 0;
        std::memcpy(&count, out + at + 6, 2);
        put16(at + 6, count + 1u);
        uint8_t* use = out + usesAt + uint32_t(i) * ConstantTable::UseSize(P);
        put16(uint32_t(use - out), uses[i].offset);
        put16(uint32_t(use - out) + 2, uses[i].stageCount);
        std::memcpy(use + PtrAt(4, P), &uses[i].pass, P);
    }
    return size;
}

uint32_t CompileMaterial(bdMaterial* material, CompileOptions* options, RenderCommand* out, uint32_t room)
{
    if (material == nullptr)
        return 0;
    CompileOptions cleared;
    if (options == nullptr) {
        CompileOptions::Reset(&cleared);
        options = &cleared;
    }
    options->name = kUnknownName;  // the run-time material keeps only its name hash
    const uint32_t T = material->techniqueCount;
    if (T == 0 || material->techniques == nullptr)
        return 0;
    const uint32_t countsAt = L::MaterialTechnique(P, T);
    const uint32_t entriesAt = countsAt + AlignUp(T, P);

    // Measure.
    std::vector<uint32_t> passMasks(T, 0);
    uint32_t entryBytes = 0;
    uint32_t entries = 0;
    uint32_t pairs = 0;
    uint32_t defaultSize = 0;
    uint32_t techniqueMask = 0;
    bool multiPass = false;
    for (uint32_t t = 0; t < T; ++t) {
        const bdMaterialTechnique& technique = material->techniques[t];
        TechniqueWriteState state{};
        uint32_t bytes = 0;
        for (int s = 0; s < 3; ++s)
            bytes += WriteTechniquePassEntries(&technique, int(t), s, options, &state, nullptr, 0);
        if (bytes == 0)
            continue;
        passMasks[t] = state.passMask;
        if (t < 32)
            techniqueMask |= 1u << t;
        entryBytes += bytes;
        entries += state.entries;
        pairs += state.pairs;
        defaultSize += state.defaultSize;
        if (technique.passCount > 1 || technique.passes[0].repeatCount > 1)
            multiPass = true;
    }
    if (entryBytes == 0)
        return 0;
    if (entries > 255 || pairs > 255) {
        bkMessage("CompileMaterial: %u pass entries and %u overrides do not fit the record\n", entries, pairs);
        return 0;
    }
    const uint32_t bodySize = entriesAt + entryBytes;
    const uint32_t pairsSize = pairs * L::OverrideEntry(P);
    const uint32_t defaultAt = bodySize + pairsSize;
    const uint32_t tablesAt = defaultAt + AlignUp(defaultSize, P);
    uint32_t tableSizes[3];
    uint32_t size = tablesAt;
    for (int k = 0; k < 3; ++k) {
        tableSizes[k] = AlignUp(BuildConstantTable(material, kLevelMaterial + k, nullptr, 0), P);
        size += tableSizes[k];
    }
    if (bodySize / 4 > 0xFFFF || AlignUp(defaultSize, P) / 4 > 0xFFFF) {
        bkMessage("CompileMaterial: the record's lengths do not fit their fields\n");
        return 0;
    }
    if (!Fits(out, room, size))
        return size;

    // Write.
    std::memset(out, 0, size);
    PutU8(out, 0, multiPass ? RenderCmd_CompiledMaterialMultiPass : RenderCmd_CompiledMaterial);
    PutU8(out, 1, T);
    PutU8(out, kHeaderEntries, entries);
    PutU8(out, kHeaderPairs, pairs);
    PutU16(out, kHeaderBodyWords, bodySize / 4);
    PutU16(out, kHeaderDefaultWords, AlignUp(defaultSize, P) / 4);
    PutU16(out, kHeaderReferences, 1);
    uint8_t* pairArray = HeaderField(out, bodySize);
    uint8_t* defaultArea = HeaderField(out, defaultAt);
    PutPtr(out, L::MaterialOverrideData(P), defaultSize != 0 ? defaultArea : nullptr);
    PutPtr(out, L::MaterialSource(P), material);
    uint32_t tableAt = tablesAt;
    for (int k = 0; k < 3; ++k) {
        if (tableSizes[k] == 0)
            continue;
        BuildConstantTable(material, kLevelMaterial + k, HeaderField(out, tableAt), tableSizes[k]);
        PutPtr(out, TableField(kLevelMaterial + k), HeaderField(out, tableAt));
        tableAt += tableSizes[k];
    }
    TechniqueWriteState state{};
    state.pairArray = pairArray;
    state.defaultArea = defaultArea;
    state.defaultRoom = defaultSize;
    uint32_t at = entriesAt;
    for (uint32_t t = 0; t < T; ++t) {
        if (t >= 32 || (techniqueMask & (1u << t)) == 0)
            continue;  // region 2 keeps 0 for a technique without entries
        PutPtr(out, L::MaterialTechnique(P, t), RecordAt(out, at));
        state.passMask = passMasks[t];
        const uint32_t before = state.entries;
        for (int s = 0; s < 3; ++s)
            at += WriteTechniquePassEntries(&material->techniques[t], int(t), s, options, &state, RecordAt(out, at),
                                            bodySize - at);
        PutU8(out, countsAt + t, state.entries - before);
    }
    // Pairs by entry address: entries are written in address order, but keep the rule explicit.
    const uint32_t E = L::OverrideEntry(P);
    for (uint32_t i = 1; i < pairs; ++i) {
        for (uint32_t j = i; j > 0; --j) {
            uint8_t* a = pairArray + (j - 1) * E;
            uint8_t* b = pairArray + j * E;
            uintptr_t ka = 0;
            uintptr_t kb = 0;
            std::memcpy(&ka, a, P);
            std::memcpy(&kb, b, P);
            if (ka <= kb)
                break;
            uint8_t swap[16];
            std::memcpy(swap, a, E);
            std::memcpy(a, b, E);
            std::memcpy(b, swap, E);
        }
    }
    material->compiled = out;
    return size;
}

RenderCommand* AcquireCompiledMaterial(bdMaterial* material, CompileOptions* options, const AllocParams* params)
{
    if (material == nullptr)
        return nullptr;
    if (material->compiled != nullptr) {
        auto* compiled = static_cast<RenderCommand*>(material->compiled);
        PutU16(compiled, kHeaderReferences, RecordU16(compiled, kHeaderReferences) + 1u);
        return compiled;
    }
    CompileOptions cleared;
    if (options == nullptr) {
        CompileOptions::Reset(&cleared);
        options = &cleared;
    }
    const uint32_t size = CompileMaterial(material, options, nullptr, 0);
    if (size == 0)
        return nullptr;
    AllocParams given{};
    if (params != nullptr)
        given = *params;
    given.category = options->name != nullptr && options->name[0] != '\0' ? options->name : kUnknownName;
    given.flags |= kAllocNoPool;
    auto* block = static_cast<RenderCommand*>(bkAlloc(size, &given, kAllocKindRaw, 4, __FILE__, __LINE__));
    if (block == nullptr)
        return nullptr;
    if (CompileMaterial(material, options, block, size) != size) {
        bkFree(block, 0);
        return nullptr;
    }
    return block;
}

void ClearPassStateConstants(RenderCommand* block)
{
    if (block == nullptr || RecordOpcode(block) != RenderCmd_StateBlock)
        return;
    const uint8_t flags = RecordU8(block, 1);
    uint32_t at = L::BlockHeader(P);
    if ((flags & kStateBlockTextures) != 0)
        at += 4u * RecordU8(RecordAt(block, at), 7);
    if ((flags & kStateBlockVertexConstants) != 0) {
        auto* header = reinterpret_cast<bdConstantBlockHeader*>(RecordBytes(block) + at);
        at += L::ConstLength(P, header->registerCount);
        header->data = nullptr;
    }
    if ((flags & kStateBlockPixelConstants) != 0)
        reinterpret_cast<bdConstantBlockHeader*>(RecordBytes(block) + at)->data = nullptr;
}

void ReleaseCompiledMaterialConstants(RenderCommand* compiled)
{
    const uint32_t T = CompiledMaterial::TechniqueCount(compiled);
    for (uint32_t t = 0; t < T; ++t) {
        const uint32_t n = CompiledMaterial::TechniqueEntries(compiled, t);
        for (uint32_t i = 0; i < n; ++i) {
            RenderCommand* entry = CompiledMaterial::GetPassEntry(compiled, t, i);
            if (entry != nullptr)
                ClearPassStateConstants(const_cast<RenderCommand*>(FindCommand(entry, RenderCmd_StateBlock)));
        }
    }
    uint8_t* base = CompiledMaterial::DefaultOverrides(compiled);
    for (uint32_t i = 0; i < CompiledMaterial::PairCount(compiled) && base != nullptr; ++i)
        ClearPassStateConstants(reinterpret_cast<RenderCommand*>(base + CompiledMaterial::PairOffset(compiled, i)));
}

void ReleaseCompiledMaterial(RenderCommand* compiled)
{
    if (compiled == nullptr)
        return;
    const uint32_t references = RecordU16(compiled, kHeaderReferences);
    if (references > 1) {
        PutU16(compiled, kHeaderReferences, references - 1);
        return;
    }
    ReleaseCompiledMaterialConstants(compiled);
    bdMaterial* material = CompiledMaterial::Source(compiled);
    if (material != nullptr && material->compiled == compiled)
        material->compiled = nullptr;
    bkFree(compiled, 0);
}

namespace CompiledMaterial {

uint32_t TechniqueCount(const RenderCommand* compiled)
{
    return RecordU8(compiled, 1);
}
uint32_t EntryCount(const RenderCommand* compiled)
{
    return RecordU8(compiled, kHeaderEntries);
}
uint32_t PairCount(const RenderCommand* compiled)
{
    return RecordU8(compiled, kHeaderPairs);
}
uint32_t References(const RenderCommand* compiled)
{
    return RecordU16(compiled, kHeaderReferences);
}
void AddReference(RenderCommand* compiled)
{
    PutU16(compiled, kHeaderReferences, RecordU16(compiled, kHeaderReferences) + 1u);
}
uint32_t TechniqueEntries(const RenderCommand* compiled, uint32_t technique)
{
    const uint32_t T = TechniqueCount(compiled);
    return technique < T ? RecordU8(compiled, L::MaterialTechnique(P, T) + technique) : 0;
}
bdMaterial* Source(const RenderCommand* compiled)
{
    return RecordPtr<bdMaterial>(compiled, L::MaterialSource(P));
}
uint8_t* DefaultOverrides(const RenderCommand* compiled)
{
    return RecordPtr<uint8_t>(compiled, L::MaterialOverrideData(P));
}
const uint8_t* ConstantTableOf(const RenderCommand* compiled, int level)
{
    if (level < kLevelMaterial || level > kLevelObject)
        return nullptr;
    return RecordPtr<uint8_t>(compiled, TableField(level));
}
const RenderCommand* PairEntry(const RenderCommand* compiled, uint32_t n)
{
    const uint32_t at = 4u * RecordU16(compiled, kHeaderBodyWords) + n * L::OverrideEntry(P);
    return RecordPtr<RenderCommand>(compiled, at);
}
uint32_t PairOffset(const RenderCommand* compiled, uint32_t n)
{
    return RecordU32(compiled, 4u * RecordU16(compiled, kHeaderBodyWords) + n * L::OverrideEntry(P) + P);
}
RenderCommand* GetPassEntry(const RenderCommand* compiled, uint32_t technique, uint32_t n)
{
    if (n >= TechniqueEntries(compiled, technique))
        return nullptr;
    auto* entry = RecordPtr<RenderCommand>(compiled, L::MaterialTechnique(P, technique));
    for (uint32_t i = 0; i < n && entry != nullptr; ++i)
        entry = RecordAt(entry, PassEntry::Length(entry));
    return entry;
}
RenderCommand* FindPassEntry(const RenderCommand* compiled, const bdMaterialPass* pass, uint32_t technique)
{
    const uint32_t n = TechniqueEntries(compiled, technique);
    for (uint32_t i = 0; i < n; ++i) {
        RenderCommand* entry = GetPassEntry(compiled, technique, i);
        if (PassEntry::Pass(entry) == pass)
            return entry;
    }
    return nullptr;
}
RenderCommand* FindOverride(const RenderCommand* compiled, uint8_t* base, const RenderCommand* passEntry)
{
    if (base == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < PairCount(compiled); ++i) {
        if (PairEntry(compiled, i) == passEntry)
            return reinterpret_cast<RenderCommand*>(base + PairOffset(compiled, i));
    }
    return nullptr;
}

} // namespace CompiledMaterial

namespace PassEntry {

uint32_t Length(const RenderCommand* entry)
{
    return 4u * RecordU16(entry, L::PassEntryDwords(P));
}
const bdMaterialPass* Pass(const RenderCommand* entry)
{
    return RecordPtr<bdMaterialPass>(entry, L::PassEntrySource(P));
}
void RepeatRegisters(const RenderCommand* entry, uint16_t* vertex, uint16_t* pixel)
{
    const uint8_t flags = RecordU8(entry, kEntryFlags);
    const uint32_t at = Length(entry) - 4;
    *vertex = (flags & kEntryVertexRepeat) != 0 ? RecordU16(entry, at) : kNoRepeatRegister;
    *pixel = (flags & kEntryPixelRepeat) != 0 ? RecordU16(entry, at + 2) : kNoRepeatRegister;
}

} // namespace PassEntry

namespace ConstantTable {

uint32_t Distinct(const uint8_t* table)
{
    return table != nullptr ? bkReadU16(table, 0) : 0;
}
uint32_t Uses(const uint8_t* table)
{
    return table != nullptr ? bkReadU16(table, 2) : 0;
}
uint32_t Find(const uint8_t* table, uint32_t nameHash)
{
    uint32_t low = 0;
    uint32_t high = Distinct(table);
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        const uint32_t hash = bkReadU32(table, 4 + 8 * mid);
        if (hash == nameHash)
            return mid;
        if (hash < nameHash)
            low = mid + 1;
        else
            high = mid;
    }
    return 0xFFFF;
}
int GetSizeRange(const uint8_t* table, uint32_t index, uint32_t* minCount, uint32_t* maxCount)
{
    if (index == 0xFFFF || table == nullptr || index >= Distinct(table))
        return 0;
    const uint32_t first = bkReadU16(table, 4 + 8 * index + 4);
    const uint32_t count = bkReadU16(table, 4 + 8 * index + 6);
    const uint8_t* uses = table + UsesAt(P, Distinct(table));
    uint32_t low = 0x3FFF;
    uint32_t high = 0;
    for (uint32_t i = first; i < first + count; ++i) {
        const uint32_t registers = bkReadU16(uses, i * UseSize(P) + 2) & 0x3FFFu;
        low = std::min(low, registers);
        high = std::max(high, registers);
    }
    *minCount = low;
    *maxCount = high;
    return 1;
}

} // namespace ConstantTable
