#include "engine/render/model_render_meshes.h"

#include "display/vertex/vertex_format.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/node_mesh_draw.h"
#include "engine/render/mesh_record.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Data drawn with its materials' own techniques (the drawing's flag of the same bit).
constexpr uint32_t kModelDrawnByMaterial = kMeshResourceMaterialShaders;

// One mesh record of part meshes (or, skinned, of an entry a level) and what it alone points at.
struct MadeMesh {
    bdMesh mesh{};
    std::vector<bdMeshPartLods> partLods;
    std::vector<bdMeshEntry> entries;
    std::vector<RenderCommand*> batchCache;
};

// One made description with everything its records point at. Each inner vector is filled
// before anything points into it; moving the outer vectors keeps the inner buffers in place,
// and the records behind unique pointers stay where they are.
struct MadeSource {
    CQResource* model = nullptr;
    uint32_t references = 0;
    ModelDrawSource source;
    DrawListLodSource level;
    bdMeshResource resource{};
    std::vector<std::vector<bdMeshStreamEntry>> streams;
    // The bones of each skinned group's draws, a group's in one vector.
    std::vector<std::vector<bdMeshVertexSource>> sources;
    std::vector<std::vector<bdMeshPart>> parts;
    std::vector<std::unique_ptr<bdMeshGroup>> groups;
    std::vector<std::vector<bdMeshEntry>> levels;
    std::vector<std::unique_ptr<MadeMesh>> meshes;
    // With an actor: a part for each mesh node, drawn from its node's level.
    std::vector<std::unique_ptr<DrawListLodSource>> nodeLevels;
    std::vector<DrawListMergedPart> nodeParts;
    // The skinned level, drawn with the actor's bone palette.
    DrawListLodSource skinLevel;
};

std::vector<MadeSource*>& Made()
{
    static std::vector<MadeSource*> made;
    return made;
}

// Where a stored batch keeps its type, counts and first index: rigid batches (24 bytes) and
// skinned ones (84 bytes, with their bones) differ.
struct BatchFields {
    size_t size, type, vertexCount, primitiveCount, start;
};
constexpr BatchFields kRigidBatchFields = {kMeshBatchSize, kNodeBatchType, kNodeBatchVertexCount,
                                           kNodeBatchPrimitiveCount, kNodeBatchStart};
constexpr BatchFields kSkinBatchFields = {kSkinBatchSize, kSkinBatchType, kSkinBatchVertexCount,
                                          kSkinBatchPrimitiveCount, kSkinBatchStart};

// The stream entries of one group's batches, in index order: a stored batch that starts past
// the indices before it is preceded by an entry that draws nothing and only moves the start;
// one that starts before them cannot be placed in index order and is left out. A skinned
// batch's entry names its bones (kept in `sources`, reserved for every batch beforehand).
bool GroupStreams(const ActorMeshGroup& group, bool skinned, uint32_t* next, std::vector<bdMeshStreamEntry>* out,
                  std::vector<bdMeshVertexSource>* sources, uint32_t* skipped)
{
    if (group.batches == nullptr)
        return false;
    const BatchFields& f = skinned ? kSkinBatchFields : kRigidBatchFields;
    bool any = false;
    for (uint32_t b = 0; b < group.batchCount; ++b) {
        const uint8_t* batch = group.batches + size_t(b) * f.size;
        const uint8_t type = batch[f.type];
        const uint16_t primitives = bkReadU16(batch, f.primitiveCount);
        const uint32_t start = bkReadU32(batch, f.start);
        const uint32_t indices = IndicesForPrimitives(type, primitives);
        if (bkReadU16(batch, f.vertexCount) == 0 || indices == 0)
            continue;
        if (skinned && batch[kSkinBatchBoneCount] == 0)
            continue;
        if (start < *next) {
            ++*skipped;
            continue;
        }
        if (start > *next)
            out->push_back(bdMeshStreamEntry{type, 0, 0, start - *next, nullptr});
        const bdMeshVertexSource* source = nullptr;
        if (skinned) {
            const uint8_t bones = uint8_t(std::min<size_t>(batch[kSkinBatchBoneCount], kSkinBatchMaxBones));
            sources->push_back(bdMeshVertexSource{bones, uint8_t((batch[kBatchFlags] & kBatchConsecutiveBones) != 0),
                                                  batch + kSkinBatchBones});
            source = &sources->back();
        }
        out->push_back(bdMeshStreamEntry{type, uint8_t(batch[kBatchFlags] & kBatchAddressing), primitives, indices,
                                         source});
        *next = start + indices;
        any = true;
    }
    return any;
}

// One stored part as one group: its buffers, a stream entry a batch, and for each of the three
// batch sets (opaque, second, blended: stage slots 0 to 2) one part a batch group, binding the
// group's material and textures to the entries of its batches. Null when nothing draws.
bdMeshGroup* MakeGroup(MadeSource& made, const ActorMeshPart& part, uint32_t* skipped)
{
    if (part.vertexBuffer == nullptr || part.indexBuffer == nullptr || part.format == nullptr ||
        part.groups == nullptr)
        return nullptr;
    const bool skinned = part.skinned != 0;
    std::vector<bdMeshStreamEntry> streams;
    std::vector<bdMeshVertexSource> sources;
    std::vector<bdMeshPart> slotParts;
    if (skinned) {
        size_t batches = 0;
        for (uint32_t g = 0; g < part.groupCount; ++g)
            batches += part.groups[g].batchCount;
        sources.reserve(batches);
    }
    uint8_t partCounts[kMeshSlots] = {};
    uint32_t next = 0;
    uint32_t group = 0;
    for (int slot = 0; slot < kMeshSlots; ++slot) {
        for (uint32_t k = 0; k < part.setCounts[slot] && group < part.groupCount; ++k, ++group) {
            const ActorMeshGroup& g = part.groups[group];
            const size_t first = streams.size();
            if (!GroupStreams(g, skinned, &next, &streams, &sources, skipped) || partCounts[slot] == 255)
                continue;
            bdMeshPart p{};
            p.firstStreamEntry = uint16_t(first);
            p.streamEntryCount = uint16_t(streams.size() - first);
            p.binding.material = g.material;
            p.binding.textureCount = g.textureCount;
            p.binding.textures = g.textures;
            slotParts.push_back(p);
            ++partCounts[slot];
        }
    }
    if (slotParts.empty() || streams.size() > 0xFFFF)
        return nullptr;
    // The entries point into the sources' buffer, which moving the vector keeps.
    made.sources.push_back(std::move(sources));
    made.streams.push_back(std::move(streams));
    made.parts.push_back(std::move(slotParts));
    auto record = std::make_unique<bdMeshGroup>();
    record->vertexBuffer = part.vertexBuffer;
    record->indexBuffer = part.indexBuffer;
    record->streamEntries = made.streams.back().data();
    record->streamEntryCount = uint32_t(made.streams.back().size());
    record->parts = made.parts.back().data();
    std::copy(partCounts, partCounts + kMeshSlots, record->partCounts);
    record->flags = (part.flags & kMeshPartNoTextures) != 0 ? kMeshGroupNoTextures : 0;
    // The built-in shader pair follows the vertex format's kind (the skinned kinds' pairs take
    // the bones).
    record->vertexKind = part.format->kindCode <= 127 ? int8_t(part.format->kindCode) : int8_t(-1);
    record->streamWord = 0;
    made.groups.push_back(std::move(record));
    return made.groups.back().get();
}

// One mesh record of the given node meshes' rigid parts; null when none draws.
MadeMesh* BuildMesh(MadeSource& made, const std::vector<const ActorNodeMesh*>& meshes, uint32_t* skipped)
{
    const size_t firstLevel = made.levels.size();
    uint32_t levels = 0;
    for (const ActorNodeMesh* mesh : meshes) {
        const uint32_t levelCount = std::min<uint32_t>(mesh->levelCount, 255);
        for (uint32_t p = 0; p < mesh->partsPerLevel; ++p) {
            std::vector<bdMeshEntry> entries;
            bool drawn = false;
            for (uint32_t level = 0; level < levelCount; ++level) {
                ActorMeshPart* part = bGetMeshLodPart(mesh, p, level);
                bdMeshGroup* group = part != nullptr && part->skinned == 0 ? MakeGroup(made, *part, skipped) : nullptr;
                entries.push_back(bdMeshEntry{group, uint8_t(group != nullptr ? 1 : 0)});
                drawn = drawn || group != nullptr;
            }
            if (!drawn)
                continue;
            levels = std::max<uint32_t>(levels, levelCount);
            made.levels.push_back(std::move(entries));
        }
    }
    const size_t count = made.levels.size() - firstLevel;
    if (count == 0 || count > 0xFFFF)
        return nullptr;
    auto record = std::make_unique<MadeMesh>();
    for (size_t i = firstLevel; i < made.levels.size(); ++i)
        record->partLods.push_back(bdMeshPartLods{made.levels[i].data(), uint8_t(made.levels[i].size())});
    record->batchCache.assign(levels, nullptr);
    record->mesh.flags = 0;
    record->mesh.lodCount = uint8_t(levels);
    record->mesh.entries = nullptr;
    record->mesh.partCount = uint16_t(record->partLods.size());
    record->mesh.parts = record->partLods.data();
    record->mesh.batchCache = record->batchCache.data();
    record->mesh.resource = &made.resource;
    made.meshes.push_back(std::move(record));
    return made.meshes.back().get();
}

// The soft skin's levels as one entry mesh, a level one group, its draws skinned by the bones
// each batch names; null when no level draws. A level that draws nothing takes the nearest
// finer level's group.
MadeMesh* BuildSkinMesh(MadeSource& made, const ActorSoftSkin& skin, uint32_t* skipped)
{
    if (skin.levels == nullptr || skin.levelCount == 0)
        return nullptr;
    const uint32_t levels = std::min<uint32_t>(skin.levelCount, 255);
    auto record = std::make_unique<MadeMesh>();
    const bdMeshGroup* last = nullptr;
    for (uint32_t level = 0; level < levels; ++level) {
        const ActorMeshPart* part = skin.levels[level];
        const bdMeshGroup* group = part != nullptr && part->skinned != 0 ? MakeGroup(made, *part, skipped) : nullptr;
        if (group != nullptr)
            last = group;
        record->entries.push_back(bdMeshEntry{last, uint8_t(last != nullptr ? 1 : 0)});
    }
    if (last == nullptr)
        return nullptr;
    // Levels before the first that draws take its group too.
    for (bdMeshEntry& entry : record->entries) {
        if (entry.groups != nullptr)
            break;
        for (const bdMeshEntry& later : record->entries)
            if (later.groups != nullptr) {
                entry = later;
                break;
            }
    }
    record->batchCache.assign(levels, nullptr);
    record->mesh.flags = kMeshEntryPerLod;
    record->mesh.lodCount = uint8_t(levels);
    record->mesh.entries = record->entries.data();
    record->mesh.partCount = 0;
    record->mesh.parts = nullptr;
    record->mesh.batchCache = record->batchCache.data();
    record->mesh.resource = &made.resource;
    made.meshes.push_back(std::move(record));
    return made.meshes.back().get();
}

void ReportSkipped(const ActorData& data, uint32_t skipped)
{
    if (skipped != 0)
        bkMessage("AcquireModelDrawSource: model %08x: %u batches start inside the indices before them and are not "
                  "drawn\n",
                  data.nameHash, skipped);
}

// Every pass draws the same mesh: the materials choose what each pass writes.
void DrawEveryPass(DrawListLodSource* level, bdMesh* mesh)
{
    level->passCount = kDrawListPasses;
    for (bdMesh*& pass : level->passMeshes)
        pass = mesh;
    level->lod = 0;
}

// The box of the positions of a node mesh's rigid parts at level 0, in the node's space; false
// when no part has positions to read.
bool NodeMeshBox(const ActorNodeMesh& mesh, AABox* box)
{
    float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
    bool any = false;
    float values[kVertexUsageSlots][4];
    for (uint32_t p = 0; p < mesh.partsPerLevel; ++p) {
        const ActorMeshPart* part = bGetMeshLodPart(&mesh, p, 0);
        if (part == nullptr || part->skinned != 0 || part->format == nullptr || part->vertexData == nullptr ||
            part->format->slots[kUsagePosition].kind == 0)
            continue;
        const bdVertexReader reader{part->format, uint32_t(bdGetVertexFormatSize(part->format)), part->vertexData};
        for (uint32_t v = 0; v < part->vertexCount; ++v) {
            bdUnpackVertex(&reader, v, values, 0, 0);
            for (int axis = 0; axis < 3; ++axis) {
                const float x = values[kUsagePosition][axis];
                lo[axis] = any ? std::min(lo[axis], x) : x;
                hi[axis] = any ? std::max(hi[axis], x) : x;
            }
            any = true;
        }
    }
    box->min = {lo[0], lo[1], lo[2], 0.0f};
    box->max = {hi[0], hi[1], hi[2], 0.0f};
    return any;
}

// The model's rigid node meshes as one mesh record drawn with the model's box; false when none
// draws.
bool BuildWholeModel(MadeSource& made, const ActorData& data)
{
    std::vector<const ActorNodeMesh*> meshes;
    for (int32_t n = 0; data.nodes != nullptr && n < data.nodeCount; ++n) {
        const ActorNodeMesh* mesh = data.nodes[n].mesh;
        // Nodes naming one mesh share its record: it is drawn once.
        if (mesh != nullptr && std::find(meshes.begin(), meshes.end(), mesh) == meshes.end())
            meshes.push_back(mesh);
    }
    uint32_t skipped = 0;
    MadeMesh* mesh = BuildMesh(made, meshes, &skipped);
    ReportSkipped(data, skipped);
    if (mesh == nullptr)
        return false;
    DrawEveryPass(&made.level, &mesh->mesh);
    return true;
}

// With an actor, a part for each node with a rigid mesh: its own mesh record, boxed in the
// node's space, placed by the node's pose in the actor. Nodes naming one mesh share its record
// and each draws it where it is. False when none draws.
bool BuildNodeParts(MadeSource& made, const ActorData& data, Actor& actor)
{
    std::vector<std::pair<const ActorNodeMesh*, MadeMesh*>> built;
    uint32_t skipped = 0;
    for (int32_t n = 0; n < data.nodeCount; ++n) {
        ActorNode& node = actor.nodes[n];
        const ActorDataNode* dataNode = node.dataNode;
        const ActorNodeMesh* mesh = dataNode != nullptr ? dataNode->mesh : nullptr;
        if (mesh == nullptr)
            continue;
        auto found = std::find_if(built.begin(), built.end(), [&](const auto& b) { return b.first == mesh; });
        if (found == built.end()) {
            built.emplace_back(mesh, BuildMesh(made, {mesh}, &skipped));
            found = built.end() - 1;
        }
        if (found->second == nullptr)
            continue;
        auto level = std::make_unique<DrawListLodSource>();
        DrawEveryPass(level.get(), &found->second->mesh);
        if (!NodeMeshBox(*mesh, &level->box))
            level->box = made.level.box;
        DrawListMergedPart part;
        part.lodSource = level.get();
        part.matrixSource = &node.model;
        part.scaleSource = &node.scale;
        made.nodeLevels.push_back(std::move(level));
        made.nodeParts.push_back(part);
    }
    // The soft skin is one part more, placed where the model is: its bones carry its vertices
    // through the pose, and its box is the model's.
    if (data.softSkin != nullptr && actor.palette != nullptr) {
        if (MadeMesh* skin = BuildSkinMesh(made, *data.softSkin, &skipped)) {
            DrawEveryPass(&made.skinLevel, &skin->mesh);
            made.skinLevel.box = made.level.box;
            DrawListMergedPart part;
            part.lodSource = &made.skinLevel;
            part.palette = actor.palette;
            made.nodeParts.push_back(part);
        }
    }
    ReportSkipped(data, skipped);
    return !made.nodeParts.empty() && made.nodeParts.size() <= 0xFFFF;
}

// A model instance that stands for many placed parts: a part for each placed record whose model
// has rigid meshes to draw, that model's meshes as one record boxed by its bounds, placed by the
// record's position, orientation and scale (the instance's own record last). Records naming one
// model share its mesh record. False when none draws.
bool BuildPlacedParts(MadeSource& made, const CQActorInstance& instance)
{
    std::vector<std::pair<const ActorData*, DrawListLodSource*>> built;
    for (uint16_t i = 0; i < instance.partCount; ++i) {
        const ActorPart& record = instance.parts[i];
        const void* mesh = record.mesh != nullptr ? record.mesh : record.meshHash == 0 ? instance.DrawnMesh() : nullptr;
        if (mesh == nullptr)
            continue;
        const auto* data = static_cast<const ActorData*>(mesh);
        auto found = std::find_if(built.begin(), built.end(), [&](const auto& b) { return b.first == data; });
        if (found == built.end()) {
            std::vector<const ActorNodeMesh*> meshes;
            for (int32_t n = 0; data->nodes != nullptr && n < data->nodeCount; ++n) {
                const ActorNodeMesh* nodeMesh = data->nodes[n].mesh;
                if (nodeMesh != nullptr && std::find(meshes.begin(), meshes.end(), nodeMesh) == meshes.end())
                    meshes.push_back(nodeMesh);
            }
            uint32_t skipped = 0;
            MadeMesh* drawn = BuildMesh(made, meshes, &skipped);
            ReportSkipped(*data, skipped);
            DrawListLodSource* level = nullptr;
            if (drawn != nullptr) {
                auto lod = std::make_unique<DrawListLodSource>();
                DrawEveryPass(lod.get(), &drawn->mesh);
                lod->box.min = {data->boundsMin[0], data->boundsMin[1], data->boundsMin[2], 0.0f};
                lod->box.max = {data->boundsMax[0], data->boundsMax[1], data->boundsMax[2], 0.0f};
                level = lod.get();
                made.nodeLevels.push_back(std::move(lod));
            }
            built.emplace_back(data, level);
            found = built.end() - 1;
        }
        if (found->second == nullptr)
            continue;
        DrawListMergedPart part;
        part.lodSource = found->second;
        part.position = {record.position.x, record.position.y, record.position.z, 1.0f};
        part.orientation = record.orientation;
        part.scale = {record.scale.x, record.scale.y, record.scale.z, 0.0f};
        made.nodeParts.push_back(part);
    }
    return !made.nodeParts.empty() && made.nodeParts.size() <= 0xFFFF;
}

MadeSource* MakeSource(CQResource* model)
{
    auto* instance = dynamic_cast<CQActorInstance*>(model);
    if (instance == nullptr || !instance->IsBound())
        return nullptr;
    const void* drawn = instance->DrawnMesh();
    if (drawn == nullptr)
        return nullptr;
    const ActorData& data = *static_cast<const ActorData*>(drawn);
    auto made = std::make_unique<MadeSource>();
    made->resource.flags = data.flags & kModelDrawnByMaterial;
    made->resource.name = "model render mesh";
    made->level.box.min = {data.boundsMin[0], data.boundsMin[1], data.boundsMin[2], 0.0f};
    made->level.box.max = {data.boundsMax[0], data.boundsMax[1], data.boundsMax[2], 0.0f};
    made->source.current = &made->level;
    // An actor poses the model's nodes: each mesh node is a part that follows its node.
    // Without one every mesh hangs on the model's one node and the model is one part.
    auto* actor = reinterpret_cast<Actor*>(instance->actor);
    if (instance->HasParts() && instance->parts != nullptr) {
        // The instance's own placed parts, each where its record puts it on the prop's node.
        if (!BuildPlacedParts(*made, *instance))
            return nullptr;
        made->source.parts = made->nodeParts.data();
        made->source.partCount = uint16_t(made->nodeParts.size());
    } else if (actor != nullptr && actor->nodes != nullptr && actor->data == &data && data.nodeCount > 0) {
        if (!BuildNodeParts(*made, data, *actor))
            return nullptr;
        made->source.parts = made->nodeParts.data();
        made->source.partCount = uint16_t(made->nodeParts.size());
        made->source.actorMatrix = &actor->world;
    } else if (!BuildWholeModel(*made, data)) {
        return nullptr;
    }
    made->model = model;
    return made.release();
}

} // namespace

uint32_t IndicesForPrimitives(uint8_t deviceType, uint32_t primitives)
{
    if (primitives == 0)
        return 0;
    switch (deviceType) {
    case 1:  // points
        return primitives;
    case 2:  // line list
        return 2 * primitives;
    case 3:  // line strip
        return primitives + 1;
    case 4:  // triangle list
        return 3 * primitives;
    case 5:  // triangle strip
    case 6:  // triangle fan
        return primitives + 2;
    default:
        return 0;
    }
}

ModelDrawSource* AcquireModelDrawSource(CQResource* model)
{
    if (model == nullptr)
        return nullptr;
    if (ModelDrawSource* filed = FindModelDrawSource(model)) {
        for (MadeSource* made : Made()) {
            if (&made->source == filed) {
                ++made->references;
                break;
            }
        }
        return filed;
    }
    MadeSource* made = MakeSource(model);
    if (made == nullptr)
        return nullptr;
    made->references = 1;
    Made().push_back(made);
    SetModelDrawSource(model, &made->source);
    return &made->source;
}

void ReleaseModelDrawSource(ModelDrawSource* source)
{
    if (source == nullptr)
        return;
    auto& all = Made();
    for (auto it = all.begin(); it != all.end(); ++it) {
        MadeSource* made = *it;
        if (&made->source != source)
            continue;
        if (--made->references != 0)
            return;
        all.erase(it);
        if (FindModelDrawSource(made->model) == source)
            SetModelDrawSource(made->model, nullptr);
        // A batch still cached is held by someone other than the props, and its release would
        // write into the record: the record is kept rather than freed under it.
        const auto held = [](const std::unique_ptr<MadeMesh>& mesh) {
            return std::any_of(mesh->batchCache.begin(), mesh->batchCache.end(),
                               [](const RenderCommand* batch) { return batch != nullptr; });
        };
        if (std::any_of(made->meshes.begin(), made->meshes.end(), held)) {
            bkMessage("ReleaseModelDrawSource: a batch of the model's render mesh is still held; its record is "
                      "kept\n");
            return;
        }
        delete made;
        return;
    }
}

uint32_t LiveModelDrawSources()
{
    return uint32_t(Made().size());
}
