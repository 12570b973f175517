// Mesh batches: the block, its runs, the per-level cache and the command set of a render prop.

#include "engine/render/mesh_batch.h"

#include "engine/render/compiled_material.h"
#include "engine/render/mesh_group.h"
#include "engine/render/mesh_record.h"
#include "engine/render/pass_state.h"
#include "display/materials/material.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t P = kPointerWidth;
namespace ML = MeshBatchLayout;

constexpr uint32_t kReferencesAt = 6;
constexpr uint32_t kMaxReferences = 0xFFFF;  // the width of the header's count
constexpr uint32_t kKeyMask = 0xFFFFFF;
constexpr uint32_t kMaxHeaderGroups = 0xFF;  // the header's one-byte group count

static_assert(ML::HeaderSize(4) == 12 && ML::GroupSize(4) == 16 && ML::RunSize(4) == 12,
              "the 32-bit batch layout: 12-byte header, 16-byte groups, 12-byte runs");

uint32_t RunKey(const RenderCommand* lastNonDraw)
{
    return uint32_t((reinterpret_cast<uintptr_t>(lastNonDraw) >> 3) & kKeyMask);
}

// A cursor over one pointer region; false once the region is spent.
bool Push(RenderCommand*** cursor, RenderCommand** end, RenderCommand* record)
{
    if (*cursor >= end)
        return false;
    *(*cursor)++ = record;
    return true;
}

struct MeasuredGroup {
    const bdMeshGroup* group;
    MeshGroupCounters counters;
    uint32_t bytes;
};

struct BatchPlan {
    std::vector<MeasuredGroup> groups;  // row by row, groupsPerPart a row
    uint32_t groupsPerPart = 0;
    uint32_t parts = 0;
    uint64_t commandBytes = 0;
    uint32_t runs = 0;
    uint32_t pointers = 0;
    bool anyGroup = false;
};

void GiveBack(const bdMesh* mesh, const BatchPlan& plan, bool entryMesh, CompileOptions* options, uint8_t flags,
              const AllocParams* params)
{
    uint16_t materialValue = 0;
    for (const MeasuredGroup& m : plan.groups)
        if (m.group != nullptr)
            ReturnMeshGroupReferences(mesh->resource, m.group, entryMesh, options, &materialValue, m.counters, flags,
                                      params);
}

// Measures one group into the plan; false when the batch must fail.
bool MeasureGroup(const bdMesh* mesh, const bdMeshGroup* group, bool entryMesh, CompileOptions* options, uint8_t flags,
                  const AllocParams* params, MeasuredGroup* out)
{
    uint16_t materialValue = 0;
    out->group = group;
    std::memset(out->counters.bytes, 0, sizeof out->counters.bytes);
    const uint32_t bytes =
        entryMesh ? BuildEntryMeshGroup(mesh->resource, group, options, &materialValue, nullptr, 0, nullptr, nullptr,
                                        nullptr, &out->counters, flags, params)
                  : BuildPartMeshGroup(mesh->resource, group, options, &materialValue, nullptr, 0, nullptr, nullptr,
                                       nullptr, &out->counters, flags, params);
    if (bytes == kMeshGroupTooLarge) {
        out->group = nullptr;
        return false;
    }
    out->bytes = bytes;
    if (!MeshGroupTakesPart(out->counters))
        out->group = nullptr;
    return true;
}

void AddToPlan(BatchPlan& plan, const MeasuredGroup& m)
{
    if (m.group == nullptr)
        return;
    plan.anyGroup = true;
    plan.commandBytes += m.bytes;
    for (int s = 0; s < kMeshSlots; ++s) {
        plan.runs += m.counters.bytes[kCounterRuns + s];
        plan.pointers += m.counters.bytes[kCounterPointers + s];
    }
}

RenderCommand* WriteBatch(bdMesh* mesh, const BatchPlan& plan, bool entryMesh, CompileOptions* options,
                          uint8_t flags, const AllocParams* params, const char* function)
{
    if (plan.commandBytes > 0x7FFFFFFF) {
        bkMessage("%s: %llu command bytes do not fit one block\n", function,
                  static_cast<unsigned long long>(plan.commandBytes));
        GiveBack(mesh, plan, entryMesh, options, flags, params);
        return nullptr;
    }
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;
    MeshBatchGroup* groups = nullptr;
    MeshBatchRun* runs = nullptr;
    RenderCommand** pointers = nullptr;
    RenderCommand* batch = AllocateMeshBatch(mesh, plan.pointers, uint32_t(plan.commandBytes), plan.runs,
                                             plan.groupsPerPart, plan.parts, &cursor, &end, &groups, &runs, &pointers,
                                             params);
    if (batch == nullptr) {
        GiveBack(mesh, plan, entryMesh, options, flags, params);
        return nullptr;
    }
    RenderCommand** pointerEnd = pointers + plan.pointers;
    MeshBatchRun* nextRun = runs;
    for (size_t i = 0; i < plan.groups.size(); ++i) {
        MeshBatchGroup* group = &groups[i];
        std::memset(group, 0, sizeof *group);
        const MeasuredGroup& m = plan.groups[i];
        if (m.group == nullptr)
            continue;
        nextRun += MeshBatchGroup::AssignRuns(group, &m.counters, nextRun);
        uint16_t materialValue = 0;
        MeshGroupCounters counters = m.counters;
        auto* out = reinterpret_cast<RenderCommand*>(cursor);
        const uint32_t room = uint32_t(end - cursor);
        const uint32_t written =
            entryMesh ? BuildEntryMeshGroup(mesh->resource, m.group, options, &materialValue, out, room, group,
                                            &pointers, pointerEnd, &counters, flags, params)
                      : BuildPartMeshGroup(mesh->resource, m.group, options, &materialValue, out, room, group,
                                           &pointers, pointerEnd, &counters, flags, params);
        cursor += std::min<uint32_t>(written, room);
    }
    return batch;
}

bool IsEntryMesh(const bdMesh* mesh)
{
    return (mesh->flags & kMeshEntryPerLod) != 0;
}

} // namespace

bool MeshGroupTakesPart(const MeshGroupCounters& counters)
{
    for (int s = 0; s < kMeshSlots; ++s)
        if (counters.bytes[kCounterNonDraws + s] != 0 || counters.bytes[kCounterDraws + s] != 0)
            return true;
    return false;
}

// ---- Runs -----------------------------------------------------------------------------------

uint32_t MeshBatchGroup::AssignRuns(MeshBatchGroup* group, const MeshGroupCounters* counters, MeshBatchRun* next)
{
    uint32_t used = 0;
    for (int s = 0; s < kMeshSlots; ++s) {
        const uint8_t n = counters->bytes[kCounterRuns + s];
        group->runs[s] = n != 0 ? next + used : nullptr;
        group->runCounts[s] = n;
        used += n;
    }
    group->slotMask = 0;
    return used;
}

RenderCommand* MeshBatchGroup::StartRun(MeshBatchGroup* /*group*/, MeshBatchRun* run, RenderCommand* const lists[4],
                                        const uint32_t counts[4], RenderCommand*** cursor)
{
    run->items = *cursor;
    run->counts[0] = 0;
    run->counts[1] = 0;
    run->counts[2] = 1;
    run->counts[3] = 0;
    run->key = 0;
    RenderCommand* last = nullptr;
    RenderCommand* record = lists[3];
    for (uint32_t i = 0; i < counts[3] && record != nullptr; ++i) {
        *(*cursor)++ = record;
        ++run->counts[1];
        last = record;
        const uint32_t length = GetCommandLength(record);
        if (length == 0)
            break;
        record = RecordAt(record, length);
    }
    return last;
}

bool MeshBatchGroup::BuildRuns(MeshBatchGroup* group, RenderCommand* const lists[4], const uint32_t counts[4],
                               RenderCommand*** cursor, RenderCommand** end)
{
    auto refuse = [](const char* what) {
        bkMessage("MeshBatchGroup::BuildRuns: the lists need more %s than the group was given\n", what);
        return false;
    };
    for (int s = 0; s < kMeshSlots; ++s) {
        if (counts[s] == 0 || lists[s] == nullptr)
            continue;
        const uint32_t capacity = group->runCounts[s];
        if (capacity == 0 || group->runs[s] == nullptr)
            return refuse("runs");
        if (end - *cursor < std::ptrdiff_t(counts[3]))
            return refuse("pointers");
        MeshBatchRun* run = group->runs[s];
        uint32_t used = 1;
        RenderCommand* last = StartRun(group, run, lists, counts, cursor);
        RenderCommand* record = lists[s];
        for (uint32_t i = 0; i < counts[s]; ++i) {
            const uint32_t length = GetCommandLength(record);
            if (GetCommandClass(record) == RenderClass_Draw) {
                if (!Push(cursor, end, record))
                    return refuse("pointers");
                ++run->counts[3];
            } else {
                if (run->counts[3] > 0) {
                    run->key = RunKey(last);
                    if (used == capacity)
                        return refuse("runs");
                    ++run;
                    ++used;
                    if (end - *cursor < std::ptrdiff_t(counts[3]))
                        return refuse("pointers");
                    last = StartRun(group, run, lists, counts, cursor);
                }
                // A call of one record is taken as the record it calls.
                RenderCommand* taken = record;
                if (RecordOpcode(record) == RenderCmd_CallList && RecordU16(record, 2) == 1)
                    taken = RecordPtr<RenderCommand>(record, RecordLayout::CallListPointer(P));
                if (!Push(cursor, end, taken))
                    return refuse("pointers");
                ++run->counts[1];
                last = taken;
            }
            if (length == 0)
                break;
            record = RecordAt(record, length);
        }
        run->key = RunKey(last);
        group->runCounts[s] = uint8_t(used);
        group->slotMask |= uint8_t(1u << s);
    }
    return true;
}

// ---- The block --------------------------------------------------------------------------------

uint32_t MeshBatchSize(uint32_t pointers, uint32_t commandBytes, uint32_t runs, uint32_t groups, uint32_t* commandsAt)
{
    const uint32_t at = ML::HeaderSize(P) + groups * ML::GroupSize(P) + runs * ML::RunSize(P) + pointers * P;
    if (commandsAt != nullptr)
        *commandsAt = at;
    return at + commandBytes;
}

RenderCommand* AllocateMeshBatch(bdMesh* mesh, uint32_t pointers, uint32_t commandBytes, uint32_t runs,
                                 uint32_t groupsPerPart, uint32_t parts, uint8_t** cursor, uint8_t** end,
                                 MeshBatchGroup** groups, MeshBatchRun** runList, RenderCommand*** pointerList,
                                 const AllocParams* params)
{
    const uint64_t groups64 = uint64_t(groupsPerPart) * parts;
    if (groups64 > kMaxHeaderGroups) {
        bkMessage("AllocateMeshBatch: %llu groups do not fit the header's count\n",
                  static_cast<unsigned long long>(groups64));
        return nullptr;
    }
    const uint32_t groupCount = uint32_t(groups64);
    uint32_t commandsAt = 0;
    const uint32_t size = MeshBatchSize(pointers, commandBytes, runs, groupCount, &commandsAt);
    AllocParams defaults{};
    if (params == nullptr) {
        defaults.category = bkGetHeapCategory(nullptr);
        params = &defaults;
    }
    auto* block = static_cast<uint8_t*>(bkAlloc(size, params, kAllocKindRaw, std::max<uint32_t>(4, P), __FILE__, __LINE__));
    if (block == nullptr) {
        bkMessage("AllocateMeshBatch: no block of %u bytes\n", size);
        return nullptr;
    }
    auto* batch = reinterpret_cast<RenderCommand*>(block);
    PutU8(batch, 0, RenderCmd_MeshBatch);
    PutU8(batch, 1, groupCount);
    PutU8(batch, 2, groupsPerPart);
    PutU8(batch, 3, 0);
    PutU16(batch, kReferencesAt, 1);
    PutPtr(batch, ML::Mesh(P), mesh);
    uint8_t* at = block + ML::HeaderSize(P);
    *groups = reinterpret_cast<MeshBatchGroup*>(at);
    at += groupCount * ML::GroupSize(P);
    *runList = reinterpret_cast<MeshBatchRun*>(at);
    at += runs * ML::RunSize(P);
    *pointerList = reinterpret_cast<RenderCommand**>(at);
    *cursor = block + commandsAt;
    *end = block + size;
    return batch;
}

namespace MeshBatch {
uint32_t TotalGroups(const RenderCommand* batch)
{
    return RecordU8(batch, 1);
}
uint32_t GroupsPerPart(const RenderCommand* batch)
{
    return RecordU8(batch, 2);
}
uint32_t References(const RenderCommand* batch)
{
    return RecordU16(batch, kReferencesAt);
}
bdMesh* Mesh(const RenderCommand* batch)
{
    return RecordPtr<bdMesh>(batch, ML::Mesh(P));
}
MeshBatchGroup* Groups(const RenderCommand* batch)
{
    return reinterpret_cast<MeshBatchGroup*>(RecordBytes(RecordAt(batch, ML::HeaderSize(P))));
}

void Release(RenderCommand* batch)
{
    MeshBatchGroup* groups = Groups(batch);
    for (uint32_t g = 0; g < TotalGroups(batch); ++g) {
        for (int s = 0; s < kMeshSlots; ++s) {
            if ((groups[g].slotMask & (1u << s)) == 0)
                continue;
            for (uint32_t r = 0; r < groups[g].runCounts[s]; ++r) {
                const MeshBatchRun& run = groups[g].runs[s][r];
                if (run.counts[1] > 0)
                    ReleaseCommandReferences(run.items[run.counts[1] - 1]);
            }
        }
    }
    bdMesh* mesh = Mesh(batch);
    if (mesh == nullptr || mesh->batchCache == nullptr)
        return;
    for (uint32_t lod = 0; lod < mesh->lodCount; ++lod)
        if (mesh->batchCache[lod] == batch)
            mesh->batchCache[lod] = nullptr;
}
} // namespace MeshBatch

// ---- References ---------------------------------------------------------------------------------

void ReleaseCommandReferences(RenderCommand* record)
{
    if (record == nullptr)
        return;
    switch (RecordOpcode(record)) {
    case RenderCmd_CompiledMaterial:
    case RenderCmd_CompiledMaterialMultiPass: ReleaseCompiledMaterial(record); break;
    case RenderCmd_SlotItemOverrides:
    case RenderCmd_SlotItemSomeOverrides:
    case RenderCmd_SlotItem:
    case RenderCmd_SlotItemTextures:
    case RenderCmd_SlotItemSomeTextures:
    case RenderCmd_SlotItemMultiPass:
        ReleaseCompiledMaterial(RecordPtr<RenderCommand>(record, RecordLayout::SlotMaterial(P)));
        break;
    case RenderCmd_CallList:
        ReleaseCommandList(RecordPtr<RenderCommand>(record, RecordLayout::CallListPointer(P)), RecordU16(record, 2));
        break;
    default: break;
    }
}

void ReleaseCommandList(RenderCommand* first, uint32_t count)
{
    RenderCommand* record = first;
    for (uint32_t i = 0; i < count && record != nullptr; ++i) {
        const uint32_t length = GetCommandLength(record);
        ReleaseCommandReferences(record);
        if (length == 0)
            break;
        record = RecordAt(record, length);
    }
}

// ---- Building and the cache -------------------------------------------------------------------

RenderCommand* BuildEntryMeshBatch(bdMesh* mesh, CompileOptions* options, uint32_t lod, uint8_t flags,
                                   const AllocParams* params)
{
    if (mesh == nullptr || mesh->entries == nullptr || mesh->lodCount == 0)
        return nullptr;
    const bdMeshEntry& entry = mesh->entries[std::min<uint32_t>(lod, mesh->lodCount - 1u)];
    BatchPlan plan;
    plan.parts = 1;
    plan.groupsPerPart = std::min<uint32_t>(entry.groupCount, kMaxEntryGroups);
    if (entry.groups == nullptr)
        plan.groupsPerPart = 0;
    plan.groups.resize(plan.groupsPerPart);
    for (uint32_t g = 0; g < plan.groupsPerPart; ++g) {
        if (!MeasureGroup(mesh, &entry.groups[g], true, options, flags, params, &plan.groups[g])) {
            GiveBack(mesh, plan, true, options, flags, params);
            return nullptr;
        }
        AddToPlan(plan, plan.groups[g]);
    }
    if (!plan.anyGroup)
        return nullptr;
    return WriteBatch(mesh, plan, true, options, flags, params, "BuildEntryMeshBatch");
}

RenderCommand* BuildPartMeshBatch(bdMesh* mesh, CompileOptions* options, uint32_t lod, uint8_t flags,
                                  const AllocParams* params)
{
    if (mesh == nullptr || mesh->parts == nullptr || mesh->partCount == 0)
        return nullptr;
    // Measured part by part; each part's groups with commands then fill one row, padded.
    std::vector<std::vector<MeasuredGroup>> rows(mesh->partCount);
    BatchPlan plan;
    bool failed = false;
    for (uint32_t p = 0; p < mesh->partCount && !failed; ++p) {
        const bdMeshPartLods& part = mesh->parts[p];
        if (part.entries == nullptr || part.lodCount == 0)
            continue;
        const bdMeshEntry& entry = part.entries[std::min<uint32_t>(lod, part.lodCount - 1u)];
        const uint32_t count = entry.groups != nullptr ? std::min<uint32_t>(entry.groupCount, kMaxEntryGroups) : 0;
        for (uint32_t g = 0; g < count; ++g) {
            MeasuredGroup m{};
            if (!MeasureGroup(mesh, &entry.groups[g], false, options, flags, params, &m)) {
                failed = true;
                break;
            }
            if (m.group != nullptr)
                rows[p].push_back(m);
        }
        plan.groupsPerPart = std::max<uint32_t>(plan.groupsPerPart, uint32_t(rows[p].size()));
    }
    plan.parts = mesh->partCount;
    plan.groups.assign(size_t(plan.groupsPerPart) * plan.parts, MeasuredGroup{});
    for (uint32_t p = 0; p < plan.parts; ++p)
        for (size_t g = 0; g < rows[p].size(); ++g)
            plan.groups[p * plan.groupsPerPart + g] = rows[p][g];
    if (failed) {
        GiveBack(mesh, plan, false, options, flags, params);
        return nullptr;
    }
    if (plan.groupsPerPart * plan.parts > kMaxHeaderGroups) {
        bkMessage("BuildPartMeshBatch: %s: %u groups do not fit the header's count\n", MeshGroupLabel(mesh->resource),
                  plan.groupsPerPart * plan.parts);
        GiveBack(mesh, plan, false, options, flags, params);
        return nullptr;
    }
    for (const MeasuredGroup& m : plan.groups)
        AddToPlan(plan, m);
    if (!plan.anyGroup)
        return nullptr;
    return WriteBatch(mesh, plan, false, options, flags, params, "BuildPartMeshBatch");
}

RenderCommand* GetCachedMeshBatch(const bdMesh* mesh, uint32_t lod)
{
    if (mesh == nullptr || mesh->batchCache == nullptr || lod >= mesh->lodCount)
        return nullptr;
    return mesh->batchCache[lod];
}

void SetCachedMeshBatch(bdMesh* mesh, uint32_t lod, RenderCommand* batch)
{
    if (mesh == nullptr || mesh->batchCache == nullptr || lod >= mesh->lodCount)
        return;
    mesh->batchCache[lod] = batch;
}

RenderCommand* GetMeshBatch(bdMesh* mesh, CompileOptions* options, uint32_t lod, uint8_t flags,
                            const AllocParams* params)
{
    if (mesh == nullptr || lod >= mesh->lodCount)
        return nullptr;
    if (RenderCommand* cached = GetCachedMeshBatch(mesh, lod)) {
        const uint32_t references = MeshBatch::References(cached);
        if (references >= kMaxReferences) {
            bkMessage("GetMeshBatch: %s: the batch of level %u has %u holders already\n",
                      MeshGroupLabel(mesh->resource), lod, references);
            return nullptr;
        }
        PutU16(cached, kReferencesAt, references + 1);
        return cached;
    }
    RenderCommand* batch = IsEntryMesh(mesh) ? BuildEntryMeshBatch(mesh, options, lod, flags, params)
                                             : BuildPartMeshBatch(mesh, options, lod, flags, params);
    SetCachedMeshBatch(mesh, lod, batch);
    return batch;
}

void ReleaseMeshBatch(RenderCommand* batch)
{
    if (batch == nullptr)
        return;
    const uint32_t references = MeshBatch::References(batch);
    if (references > 1) {
        PutU16(batch, kReferencesAt, references - 1);
        return;
    }
    PutU16(batch, kReferencesAt, 0);
    MeshBatch::Release(batch);
    bkFree(batch, 0);
}

// ---- Command sets -----------------------------------------------------------------------------

namespace {

// The compiled materials of the mesh's parts at the level, each once (up to kMaxMeshMaterials).
uint32_t CollectCompiledMaterials(const bdMesh* mesh, uint32_t lod, RenderCommand** out)
{
    uint32_t count = 0;
    auto addGroup = [&](const bdMeshGroup& g) {
        const uint32_t parts = uint32_t(g.partCounts[0]) + g.partCounts[1] + g.partCounts[2];
        for (uint32_t i = 0; i < parts && g.parts != nullptr; ++i) {
            const bdMaterial* material = g.parts[i].binding.material;
            if (material == nullptr || material->compiled == nullptr)
                continue;
            auto* compiled = static_cast<RenderCommand*>(material->compiled);
            if (std::find(out, out + count, compiled) == out + count && count < kMaxMeshMaterials)
                out[count++] = compiled;
        }
    };
    auto addEntry = [&](const bdMeshEntry& e) {
        for (uint32_t g = 0; g < std::min<uint32_t>(e.groupCount, kMaxEntryGroups) && e.groups != nullptr; ++g)
            addGroup(e.groups[g]);
    };
    if (IsEntryMesh(mesh)) {
        if (mesh->entries != nullptr && mesh->lodCount > 0)
            addEntry(mesh->entries[std::min<uint32_t>(lod, mesh->lodCount - 1u)]);
    } else if (mesh->parts != nullptr) {
        for (uint32_t p = 0; p < mesh->partCount; ++p)
            if (mesh->parts[p].entries != nullptr && mesh->parts[p].lodCount > 0)
                addEntry(mesh->parts[p].entries[std::min<uint32_t>(lod, mesh->parts[p].lodCount - 1u)]);
    }
    return count;
}

} // namespace

int MeshCommandSet::Build(MeshCommandSet* set, bdMesh* mesh, uint32_t lod, bdMaterialAppearance* const* appearances,
                          uint32_t count, CompileOptions* options)
{
    Release(set);
    RenderCommand* batch = GetMeshBatch(mesh, options, lod, 0, nullptr);
    if (batch == nullptr)
        return 0;
    set->batch = batch;
    std::vector<RenderCommand*> compiled(kMaxMeshMaterials);
    const uint32_t materials = CollectCompiledMaterials(mesh, lod, compiled.data());
    RenderCommandWriter writer;
    writer.AppendPassTable(compiled.data(), materials, appearances, count);
    set->block = writer.Allocate(nullptr);
    if (set->block != nullptr)
        set->passTable = writer.AppendPassTable(compiled.data(), materials, appearances, count);
    return 1;
}

void MeshCommandSet::Release(MeshCommandSet* set)
{
    if (set == nullptr)
        return;
    ReleasePassTable(set->passTable);
    bkFree(set->block, 0);
    ReleaseMeshBatch(set->batch);
    set->batch = nullptr;
    set->unused = 0;
    set->passTable = nullptr;
    set->block = nullptr;
}

void MeshCommandSet::Reset(MeshCommandSet* set)
{
    Release(set);
}
