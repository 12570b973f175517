// Mesh group builders, the per-part command steps they call and the texture states of the
// built-in path.

#include "engine/render/mesh_group.h"

#include "display/resources/buffers.h"
#include "display/shaders/builtin_shaders.h"
#include "engine/animation/actor_draw.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/texture_state_block.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;

constexpr uint32_t kCounterLimit = 0xFF;
constexpr int kHighestShaderVertexKind = 44;
constexpr uint8_t kMaxBuiltinStages = 2;

struct ShaderRow {
    int8_t kinds[4];
    MeshShaderChoice choice;
};
// Vertex kinds sharing a built-in pair (-1 ends a row's kinds).
constexpr ShaderRow kShaderRows[] = {
    {{0, 18, 24, 44}, {1, 0, 23}},
    {{3, 20, -1, -1}, {2, 2, 24}},
    {{5, 41, -1, -1}, {2, 3, 3}},
    {{7, 42, -1, -1}, {2, 4, 4}},
    {{9, -1, -1, -1}, {1, 11, 25}},
    {{10, -1, -1, -1}, {2, 12, 12}},
    {{11, -1, -1, -1}, {2, 13, 13}},
    {{12, -1, -1, -1}, {2, 14, 14}},
};
constexpr int kAlternateVertexKinds[2] = {3, 20};
constexpr MeshShaderChoice kAlternateKindsChoice = {2, 36, 37};

enum class Run { Measure, Write, GiveBack };

// The vertex kinds whose built-in pairs blend bones.
bool SkinnedVertexKind(int vertexKind)
{
    return vertexKind >= 9 && vertexKind <= 12;
}

// What measuring counts, wider than the counter bytes so that passing 255 is seen.
struct SlotTally {
    uint32_t nonDraws = 0;
    uint32_t draws = 0;
    uint32_t runs = 0;
    uint32_t pointers = 0;
    uint32_t drawsInRun = 0;
};

// The state the slot loop shares between parts: the last vertex source met and the texture
// addressing of the last texture state record.
struct LoopState {
    const bdMeshVertexSource* source = nullptr;
    uint8_t previousA = kNoPreviousAddressing;
    uint8_t previousB = kNoPreviousAddressing;
};

struct GroupBuild {
    Run run;
    const bdMeshGroup* group;
    bool entryMesh;
    bool builtin;
    uint8_t stages;  // built-in texture stages
    CompileOptions* options;
    uint16_t* materialValue;
    const AllocParams* params;
    uint8_t* out;    // null while measuring
    uint32_t room;
    uint32_t used = 0;
    uint32_t shared = 0;
    SlotTally tally[kMeshSlots];

    // Calls writer(destination, room) at the next pointer-aligned position. A writing run
    // always hands a destination, with room 0 once the block is spent, so that a writer keeping
    // references tells the writing run from the measuring one.
    template <typename Writer>
    uint32_t Put(Writer&& writer, RenderCommand** at)
    {
        const uint32_t offset = AlignUp(used, P);
        RenderCommand* destination = nullptr;
        uint32_t left = 0;
        if (run != Run::Measure) {
            destination = reinterpret_cast<RenderCommand*>(out + std::min(offset, room));
            left = offset <= room ? room - offset : 0;
        }
        const uint32_t size = writer(destination, left);
        if (size == 0)
            return 0;
        used = offset + size;
        if (at != nullptr)
            *at = size <= left ? destination : nullptr;
        return size;
    }
    // Counts one command of a slot as the run split will see it.
    void Count(int slot, bool draw)
    {
        SlotTally& t = tally[slot];
        if (t.runs == 0 || (!draw && t.drawsInRun > 0)) {
            ++t.runs;
            t.pointers += shared;
            t.drawsInRun = 0;
        }
        ++t.pointers;
        if (draw) {
            ++t.draws;
            ++t.drawsInRun;
        } else {
            ++t.nonDraws;
        }
    }
};

// The size of an entry's draw record (skinned when a vertex source holds, entry meshes only);
// 0 when the entry draws nothing.
uint32_t DrawSize(bool entryMesh, const bdMeshStreamEntry& e, const bdMeshVertexSource* source, uint32_t start,
                  RenderCommand* out, uint32_t room)
{
    const int kind = bMapBatchType(e.batchType);
    if (e.primitiveCount == 0 || e.indexCount == 0 || kind < 0)
        return 0;
    if (source != nullptr && entryMesh)
        return WriteDrawSkinnedCommand(source->boneCount, source->bones, source->consecutive, kind, start,
                                       e.primitiveCount, out, room);
    return WriteDrawIndexedCommand(kind, start, e.primitiveCount, out, room);
}

// The part's stream entries that lie inside the group's table.
uint32_t PartEntryEnd(const bdMeshGroup& group, const bdMeshPart& part)
{
    return std::min<uint32_t>(uint32_t(part.firstStreamEntry) + part.streamEntryCount, group.streamEntryCount);
}

bool PartHasDrawable(const bdMeshGroup& group, const bdMeshPart& part, bool entryMesh, const bdMeshVertexSource* source)
{
    for (uint32_t i = part.firstStreamEntry; i < PartEntryEnd(group, part); ++i) {
        const bdMeshStreamEntry& e = group.streamEntries[i];
        if (e.source != nullptr)
            source = e.source;
        if (DrawSize(entryMesh, e, source, 0, nullptr, 0) != 0)
            return true;
    }
    return false;
}

uint32_t FirstIndex(const bdMeshGroup& group, uint32_t entry)
{
    uint32_t start = 0;
    for (uint32_t i = 0; i < entry && i < group.streamEntryCount; ++i)
        start += group.streamEntries[i].indexCount;
    return start;
}

// The part's slot item, else a call of its compiled material as a one-record list.
uint32_t WriteMeshPartMaterial(GroupBuild& b, int slot, const bdMeshPart& part)
{
    const uint16_t appearance = b.materialValue != nullptr ? *b.materialValue : 0;
    uint32_t size = b.Put(
        [&](RenderCommand* out, uint32_t room) {
            return WritePassCommandList(slot, part.binding, appearance, true, b.options, out, room, b.params);
        },
        nullptr);
    if (size != 0)
        return size;
    bdMaterial* material = part.binding.material;
    if (material == nullptr)
        return 0;
    // The same reference rule as the slot item: the measuring run's reference stays with the
    // record, a writing run takes none, and one with too little room gives the measuring one back.
    RenderCommand* compiled = AcquireCompiledMaterial(material, b.options, b.params);
    if (compiled == nullptr)
        return 0;
    return b.Put(
        [&](RenderCommand* out, uint32_t room) {
            const uint32_t need = WriteCallListCommand(compiled, 1, out, room);
            if (out != nullptr) {
                ReleaseCompiledMaterial(compiled);
                if (room < need)
                    ReleaseCompiledMaterial(compiled);
            }
            return need;
        },
        nullptr);
}

// One part of a slot: material path (a material record, then its draws) or built-in path
// (texture states where the addressing changes, then each draw).
uint32_t WritePartDraws(GroupBuild& b, int slot, const bdMeshPart& part, LoopState& state)
{
    const bdMeshGroup& g = *b.group;
    if (!PartHasDrawable(g, part, b.entryMesh, state.source))
        return 0;
    const uint32_t before = b.used;
    if (!b.builtin) {
        if (WriteMeshPartMaterial(b, slot, part) == 0)
            return 0;  // nothing would set the part's material: its draws would take another's
        b.Count(slot, false);
    }
    bdTexture* textures[kMaxBuiltinStages] = {};
    const uint32_t stages = b.builtin ? b.stages : 0;
    for (uint32_t i = 0; i < stages; ++i)
        textures[i] = i < part.binding.textureCount && part.binding.textures != nullptr ? part.binding.textures[i]
                                                                                     : nullptr;
    uint32_t start = FirstIndex(g, part.firstStreamEntry);
    for (uint32_t i = part.firstStreamEntry; i < PartEntryEnd(g, part); ++i) {
        const bdMeshStreamEntry& e = g.streamEntries[i];
        if (e.source != nullptr)
            state.source = e.source;
        if (DrawSize(b.entryMesh, e, state.source, start, nullptr, 0) != 0) {
            if (b.builtin) {
                const uint32_t ts = b.Put(
                    [&](RenderCommand* out, uint32_t room) {
                        return WritePartTextureStates(&e, textures, &state.previousA, &state.previousB, stages, out,
                                                      room);
                    },
                    nullptr);
                if (ts != 0)
                    b.Count(slot, false);
            }
            const bdMeshVertexSource* source = state.source;
            b.Put([&](RenderCommand* out, uint32_t room) { return DrawSize(b.entryMesh, e, source, start, out, room); },
                  nullptr);
            b.Count(slot, true);
        }
        start += e.indexCount;
    }
    return b.used - before;
}

const bdMeshPart* SlotParts(const bdMeshGroup& g, int slot)
{
    uint32_t first = 0;
    for (int s = 0; s < slot; ++s)
        first += g.partCounts[s];
    return g.parts + first;
}

bool StoreCounters(const GroupBuild& b, MeshGroupCounters* counters)
{
    std::memset(counters->bytes, 0, sizeof counters->bytes);
    for (int s = 0; s < kMeshSlots; ++s) {
        const SlotTally& t = b.tally[s];
        if (t.nonDraws > kCounterLimit || t.draws > kCounterLimit || t.runs > kCounterLimit ||
            t.pointers > kCounterLimit)
            return false;
        counters->bytes[kCounterNonDraws + s] = uint8_t(t.nonDraws);
        counters->bytes[kCounterDraws + s] = uint8_t(t.draws);
        counters->bytes[kCounterRuns + s] = uint8_t(t.runs);
        counters->bytes[kCounterPointers + s] = uint8_t(t.pointers);
    }
    counters->bytes[kCounterShaders] = b.builtin ? 1 : 0;
    counters->bytes[kCounterStreams] = 1;
    return true;
}

uint32_t BuildGroup(Run run, const char* function, const bdMeshResource* resource, const bdMeshGroup* entry,
                    bool entryMesh, CompileOptions* options, uint16_t* materialValue, RenderCommand* out,
                    uint32_t room, MeshBatchGroup* group, RenderCommand*** pointers, RenderCommand** pointerEnd,
                    MeshGroupCounters* counters, uint8_t flags, const AllocParams* params)
{
    if (run == Run::Measure && counters != nullptr)
        std::memset(counters->bytes, 0, sizeof counters->bytes);
    if (entry == nullptr || entry->vertexBuffer == nullptr || entry->vertexBuffer->device[0] == nullptr ||
        entry->vertexBuffer->format == nullptr || entry->indexBuffer == nullptr)
        return 0;
    if (run == Run::Write && (counters == nullptr || !MeshGroupTakesPart(*counters)))
        return 0;
    CompileOptions local;
    bool noSlot2 = (flags & kMeshGroupNoSlot2) != 0;
    if (noSlot2) {
        CompileOptions::Reset(&local);
        if (options != nullptr)
            CompileOptions::Copy(&local, options);
        local.flags |= kMeshGroupAlternate;
        options = &local;
    }
    GroupBuild b{};
    b.run = run;
    b.group = entry;
    b.entryMesh = entryMesh;
    b.options = options;
    b.materialValue = materialValue;
    b.params = params;
    b.out = reinterpret_cast<uint8_t*>(out);
    b.room = room;
    const uint32_t resourceFlags = resource != nullptr ? resource->flags : 0;
    const bool caster = (flags & kMeshGroupCaster) != 0;
    b.builtin = caster || (resourceFlags & kMeshResourceMaterialShaders) == 0;

    RenderCommand* lists[4] = {};
    uint32_t counts[4] = {};
    void* buffers[1] = {entry->vertexBuffer};
    auto streams = [&](RenderCommand* o, uint32_t r) {
        return WriteSetStreamsAndIndicesCommand(buffers, 0, 1, entry->vertexBuffer->format, entry->indexBuffer, o, r);
    };
    if (b.builtin) {
        MeshShaderChoice choice{};
        // A caster draws only positions: any layout with them will do.
        if (!ChooseMeshShaders(entry->vertexKind, (resourceFlags & kMeshResourceAlternateKinds) != 0, &choice) &&
            !caster)
            return 0;
        int kind = (flags & kMeshGroupAlternate) != 0 && !noSlot2 ? choice.alternate : choice.kind;
        if (caster)
            kind = SkinnedVertexKind(entry->vertexKind) ? kSkinnedCasterShaderKind : kCasterShaderKind;
        bdShader* vertex = bdGetBuiltInVertexShader(kind);
        bdShader* pixel = bdGetBuiltInPixelShader(kind);
        if (vertex == nullptr || pixel == nullptr)
            return 0;
        b.stages = (entry->flags & kMeshGroupNoTextures) != 0 || caster ? 0 : choice.stages;
        b.Put([&](RenderCommand* o, uint32_t r) { return WriteSetShadersCommand(vertex, pixel, o, r); }, &lists[3]);
        b.Put(streams, nullptr);
        counts[3] = 2;
    } else {
        b.Put(streams, &lists[3]);
        counts[3] = 1;
    }
    b.shared = counts[3];
    for (int s = 0; s < kMeshSlots; ++s) {
        if (entry->partCounts[s] == 0 || (noSlot2 && s == 2))
            continue;
        if (run == Run::Write && counters->bytes[kCounterNonDraws + s] == 0 && counters->bytes[kCounterDraws + s] == 0)
            continue;
        const uint32_t start = AlignUp(b.used, P);
        LoopState state;
        const bdMeshPart* parts = SlotParts(*entry, s);
        for (uint32_t p = 0; p < entry->partCounts[s]; ++p)
            WritePartDraws(b, s, parts[p], state);
        counts[s] = b.tally[s].nonDraws + b.tally[s].draws;
        if (b.out != nullptr && start <= b.room)
            lists[s] = reinterpret_cast<RenderCommand*>(b.out + start);
    }
    if (run == Run::Measure) {
        const bool takesPart = [&] {
            for (const SlotTally& t : b.tally)
                if (t.nonDraws + t.draws != 0)
                    return true;
            return false;
        }();
        if (!takesPart)
            return 0;
        if (!StoreCounters(b, counters)) {
            bkMessage("%s: %s: a group of more than 255 records, runs or pointers in one slot\n", function,
                      MeshGroupLabel(resource));
            std::memset(counters->bytes, 0, sizeof counters->bytes);
            // Give back what the measuring run took: nothing of this group will be written.
            uint8_t nowhere = 0;
            BuildGroup(Run::GiveBack, function, resource, entry, entryMesh, options, materialValue,
                       reinterpret_cast<RenderCommand*>(&nowhere), 0, nullptr, nullptr, nullptr, nullptr, flags,
                       params);
            return kMeshGroupTooLarge;
        }
        return AlignUp(b.used, P);
    }
    if (run == Run::GiveBack)
        return 0;
    if (b.used > room) {
        bkMessage("%s: %s: the group needs %u bytes where %u were measured\n", function, MeshGroupLabel(resource),
                  b.used, room);
        return 0;
    }
    if (group != nullptr && pointers != nullptr &&
        !MeshBatchGroup::BuildRuns(group, lists, counts, pointers, pointerEnd))
        return 0;
    return AlignUp(b.used, P);
}

} // namespace

bool ChooseMeshShaders(int vertexKind, bool alternateKinds, MeshShaderChoice* choice)
{
    if (vertexKind < 0 || vertexKind > kHighestShaderVertexKind)
        return false;
    if (alternateKinds && (vertexKind == kAlternateVertexKinds[0] || vertexKind == kAlternateVertexKinds[1])) {
        *choice = kAlternateKindsChoice;
        return true;
    }
    for (const ShaderRow& row : kShaderRows) {
        for (int8_t k : row.kinds) {
            if (k == vertexKind) {
                *choice = row.choice;
                return true;
            }
        }
    }
    return false;
}

const char* MeshGroupLabel(const bdMeshResource* resource)
{
    if (resource == nullptr)
        return "<null resource>";
    return resource->name != nullptr ? resource->name : "<unknown>";
}

uint32_t BuildEntryMeshGroup(const bdMeshResource* resource, const bdMeshGroup* entry, CompileOptions* options,
                             uint16_t* materialValue, RenderCommand* out, uint32_t room, MeshBatchGroup* group,
                             RenderCommand*** pointers, RenderCommand** pointerEnd, MeshGroupCounters* counters,
                             uint8_t flags, const AllocParams* params)
{
    return BuildGroup(out == nullptr ? Run::Measure : Run::Write, "BuildEntryMeshGroup", resource, entry, true, options,
                      materialValue, out, room, group, pointers, pointerEnd, counters, flags, params);
}

uint32_t BuildPartMeshGroup(const bdMeshResource* resource, const bdMeshGroup* part, CompileOptions* options,
                            uint16_t* materialValue, RenderCommand* out, uint32_t room, MeshBatchGroup* group,
                            RenderCommand*** pointers, RenderCommand** pointerEnd, MeshGroupCounters* counters,
                            uint8_t flags, const AllocParams* params)
{
    return BuildGroup(out == nullptr ? Run::Measure : Run::Write, "BuildPartMeshGroup", resource, part, false, options,
                      materialValue, out, room, group, pointers, pointerEnd, counters, flags, params);
}

void ReturnMeshGroupReferences(const bdMeshResource* resource, const bdMeshGroup* entry, bool entryMesh,
                               CompileOptions* options, uint16_t* materialValue, const MeshGroupCounters& counters,
                               uint8_t flags, const AllocParams* params)
{
    if (!MeshGroupTakesPart(counters))
        return;
    uint8_t nowhere = 0;
    BuildGroup(Run::GiveBack, "ReturnMeshGroupReferences", resource, entry, entryMesh, options, materialValue,
               reinterpret_cast<RenderCommand*>(&nowhere), 0, nullptr, nullptr, nullptr, nullptr, flags, params);
}

uint32_t WritePartTextureStates(const bdMeshStreamEntry* entry, bdTexture* const* textures, uint8_t* previousA,
                                uint8_t* previousB, uint32_t count, RenderCommand* out, uint32_t room)
{
    SamplerDesc descriptions[kStateBlockMaxStages];
    for (SamplerDesc& d : descriptions)
        SamplerDesc::Init(&d);
    if (count == 0 || entry == nullptr || textures == nullptr)
        return 0;
    count = std::min(count, kStateBlockMaxStages);
    const uint8_t a = (entry->flags & kStreamEntryWrapU) == 0 ? 1 : 0;
    const uint8_t b = (entry->flags & kStreamEntryWrapV) == 0 ? 2 : 0;
    if (a == *previousA && b == *previousB)
        return 0;  // the previous record still holds
    *previousA = a;
    *previousB = b;
    for (uint32_t i = 0; i < count; ++i) {
        descriptions[i].addressing = uint8_t(a | b);
        descriptions[i].filter = kMeshTextureFilter;
        descriptions[i].anisotropy = 0;
        descriptions[i].lodBias = 0.0f;
        descriptions[i].border = kMeshTextureBorder;
    }
    // A stage without a texture of its own shows white, not whatever the context binds there
    // (a compose step binds the light accumulation at stage 0).
    return BuildStateBlock(textures, descriptions, 0, count, out, room, kIncludeEmptyStages, 0, 0);
}
