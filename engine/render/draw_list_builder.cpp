#include "engine/render/draw_list_builder.h"

#include "engine/render/mesh_batch.h"
#include "engine/render/mesh_record.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<const CQResource*, ModelDrawSource*>>& Sources()
{
    static std::vector<std::pair<const CQResource*, ModelDrawSource*>> sources;
    return sources;
}

// Calls visit(group) for every group the mesh draws at that level, in batch order.
template <typename Visit>
void ForEachLevelGroup(const bdMesh* mesh, uint32_t lod, Visit&& visit)
{
    auto entryGroups = [&](const bdMeshEntry& entry) {
        if (entry.groups == nullptr)
            return;
        for (uint32_t g = 0; g < std::min<uint32_t>(entry.groupCount, kMaxEntryGroups); ++g)
            visit(entry.groups[g]);
    };
    if ((mesh->flags & kMeshEntryPerLod) != 0) {
        if (mesh->entries != nullptr && mesh->lodCount > 0)
            entryGroups(mesh->entries[std::min<uint32_t>(lod, mesh->lodCount - 1u)]);
        return;
    }
    if (mesh->parts == nullptr)
        return;
    for (uint32_t p = 0; p < mesh->partCount; ++p) {
        const bdMeshPartLods& part = mesh->parts[p];
        if (part.entries != nullptr && part.lodCount > 0)
            entryGroups(part.entries[std::min<uint32_t>(lod, part.lodCount - 1u)]);
    }
}

// The level's materials, each once, in the order the groups bind them.
uint32_t CollectMaterials(const bdMesh* mesh, uint32_t lod, bdMaterial** out, uint32_t capacity)
{
    uint32_t count = 0;
    ForEachLevelGroup(mesh, lod, [&](const bdMeshGroup& group) {
        if (group.parts == nullptr)
            return;
        const uint32_t parts = uint32_t(group.partCounts[0]) + group.partCounts[1] + group.partCounts[2];
        for (uint32_t i = 0; i < parts; ++i) {
            bdMaterial* material = group.parts[i].binding.material;
            if (material == nullptr)
                continue;
            bool seen = false;
            for (uint32_t k = 0; k < std::min(count, capacity) && !seen; ++k)
                seen = out != nullptr && out[k] == material;
            if (seen)
                continue;
            if (out != nullptr && count < capacity)
                out[count] = material;
            ++count;
        }
    });
    return count;
}

size_t AlignSize(size_t size, size_t alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}

} // namespace

void SetModelDrawSource(const CQResource* model, ModelDrawSource* source)
{
    auto& sources = Sources();
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        if (it->first == model) {
            if (source == nullptr)
                sources.erase(it);
            else
                it->second = source;
            return;
        }
    }
    if (model != nullptr && source != nullptr)
        sources.emplace_back(model, source);
}

ModelDrawSource* FindModelDrawSource(const CQResource* model)
{
    if (model == nullptr)
        return nullptr;
    for (const auto& entry : Sources())
        if (entry.first == model)
            return entry.second;
    return nullptr;
}

DrawList* BuildDrawList(bdMesh* mesh, uint32_t lod, uint8_t option, const AllocParams* params)
{
    if (mesh == nullptr || lod >= mesh->lodCount)
        return nullptr;
    // A plain list shares the level's cached batch; another option's batch differs from it.
    RenderCommand* batch = nullptr;
    if (option == kDrawListBuildPlain)
        batch = GetMeshBatch(mesh, nullptr, lod, option, params);
    else if ((mesh->flags & kMeshEntryPerLod) != 0)
        batch = BuildEntryMeshBatch(mesh, nullptr, lod, option, params);
    else
        batch = BuildPartMeshBatch(mesh, nullptr, lod, option, params);
    if (batch == nullptr)
        return nullptr;
    const uint32_t groups = MeshBatch::TotalGroups(batch);
    const uint32_t materialCount = CollectMaterials(mesh, lod, nullptr, 0);
    const size_t partsAt = AlignSize(sizeof(DrawList), alignof(MeshPart));
    const size_t materialsAt = AlignSize(partsAt + groups * sizeof(MeshPart), alignof(bdMaterial*));
    const size_t size = materialsAt + materialCount * sizeof(bdMaterial*);
    auto* block = static_cast<uint8_t*>(
        bkAlloc(size, params, kAllocKindRaw, uint32_t(alignof(DrawList)), __FILE__, __LINE__));
    if (block == nullptr) {
        bkMessage("BuildDrawList: no room for a list of %u groups and %u materials\n", groups, materialCount);
        ReleaseMeshBatch(batch);
        return nullptr;
    }
    auto* list = new (block) DrawList{};
    auto* parts = reinterpret_cast<MeshPart*>(block + partsAt);
    for (uint32_t g = 0; g < groups; ++g)
        new (&parts[g]) MeshPart{};
    auto** materials = reinterpret_cast<bdMaterial**>(block + materialsAt);
    const MeshBatchGroup* batchGroups = MeshBatch::Groups(batch);
    for (uint32_t g = 0; g < groups; ++g) {
        parts[g].passMask = batchGroups[g].slotMask;
        for (int slot = 0; slot < kMeshSlots; ++slot) {
            parts[g].entryCounts[slot] = batchGroups[g].runCounts[slot];
            parts[g].entries[slot] = batchGroups[g].runs[slot];
        }
    }
    list->set.kind = 0;
    list->set.partCount = uint16_t(groups);
    list->set.columns = uint16_t(groups);
    list->set.parts = parts;
    list->batch = batch;
    list->materials.count = CollectMaterials(mesh, lod, materials, materialCount);
    list->materials.materials = materials;
    return list;
}

void ReleaseDrawList(DrawList* list)
{
    if (list == nullptr)
        return;
    ReleaseMeshBatch(list->batch);
    list->batch = nullptr;
    bkFree(list, 0);
}
