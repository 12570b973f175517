#include "engine/behaviours/tile_mesh.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kClassNameLength = 200;
constexpr size_t kBlockFlagLength = 32;
constexpr int kDecimal = 10;
constexpr char kNoEntityClass[] = "<noentclass>";
// Every tile and every group entry takes at least one byte of the data.
constexpr int64_t kLeastBytesPerEntry = 1;
// The shared class is looked up, never made; each tile's own instance is made when needed.
constexpr int kFindShared = 0;
constexpr int kMakeFresh = 1;

template <class T>
T* AllocZeroed(int32_t count)
{
    if (count <= 0)
        return nullptr;
    const size_t size = size_t(count) * sizeof(T);
    void* block = bkAlloc(size, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0);
    if (block != nullptr)
        std::memset(block, 0, size);
    return static_cast<T*>(block);
}

// A count from the stream that the data left could hold, else false with the reader stopped.
bool CountFits(CQDataReader& reader, int32_t count, const char* what)
{
    if (count >= 0 && int64_t(count) <= int64_t(reader.end - reader.cursor) / kLeastBytesPerEntry)
        return true;
    bkMessage("CQBehaviourTileMesh::ReadData: %d %s in %lld bytes; reading stops\n", count, what,
              (long long)(reader.end - reader.cursor));
    reader.status = kWorldLoadStopped;
    return false;
}

} // namespace

CQBehaviourTileMesh::CQBehaviourTileMesh(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindTileMesh) {}

CQBehaviourTileMesh::~CQBehaviourTileMesh()
{
    FreeAll();
}

uint32_t CQBehaviourTileMesh::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTileMesh::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourTileMesh::FreeAll()
{
    for (int32_t i = 0; i < tileCount && tiles != nullptr; ++i) {
        if (tiles[i].object != nullptr && objectLayout_ != nullptr)
            EntityData::FreeOwnedValues(tiles[i].object, objectLayout_);
        delete tiles[i].object;
        if (tiles[i].instance != nullptr)
            tiles[i].instance->Release();
    }
    if (tiles != nullptr)
        bkFree(tiles, 1);
    for (int32_t g = 0; g < groupCount && groups != nullptr; ++g)
        if (groups[g].tiles != nullptr)
            bkFree(groups[g].tiles, 1);
    if (groups != nullptr)
        bkFree(groups, 1);
    if (objectLayout_ != nullptr)
        objectLayout_->Release();
    objectLayout_ = nullptr;
    tiles = nullptr;
    groups = nullptr;
    tileCount = 0;
    groupCount = 0;
}

void CQBehaviourTileMesh::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    FreeAll();
    char name[kClassNameLength];
    char blockFlag[kBlockFlagLength];
    reader.PeekString(name, sizeof name, 0);
    reader.PeekString(blockFlag, sizeof blockFlag, 1);
    const bool blocksFollow =
        std::strcmp(name, kNoEntityClass) != 0 && std::strtol(blockFlag, nullptr, kDecimal) != 0;
    CQEntityClass* shared = reader.ReadEntityInstance(world, kFindShared, 0, nullptr);
    // A stopped reader (a mesh passed over, or data that ended) gives no tiles.
    if (reader.RanOut()) {
        if (shared != nullptr)
            shared->Release();
        return;
    }
    // Kept while the objects live: by the time the mesh goes, the world may have let its
    // reference data go, and only this record says which of their values own memory.
    objectLayout_ = shared;

    const int32_t wantedTiles = reader.ReadInt();
    if (!reader.RanOut() && CountFits(reader, wantedTiles, "tiles") && wantedTiles > 0) {
        tiles = AllocZeroed<TileMeshTile>(wantedTiles);
        tileCount = tiles != nullptr ? wantedTiles : 0;
    }
    const uint32_t ownData = shared != nullptr ? ReferenceWordOf(shared) : 0;
    for (int32_t i = 0; i < tileCount && !reader.RanOut(); ++i) {
        TileMeshTile& tile = tiles[i];
        if (shared != nullptr) {
            EntityDataObject* object = EntityData::CreateFor(shared, world);
            reader.ReadHash();
            const uint32_t dataHash = reader.ReadHash();
            const int32_t values = reader.ReadInt();
            // Values of another class than the shared one are passed over: the object's layout
            // is the shared class's.
            if (object != nullptr && ownData != 0 && dataHash == ownData && values > 0 &&
                shared->LiveTable().count != 0)
                EntityData::ReadValues(object, shared, &reader);
            else
                reader.SkipValues(values);
            tile.object = object;
        } else if (blocksFollow) {
            reader.ReadHash();
            reader.ReadHash();
            reader.SkipValues(reader.ReadInt());
        }
        tile.instance = reader.ReadEntityInstance(world, kMakeFresh, 0, nullptr);
    }
    if (reader.RanOut())
        return;

    const int32_t wantedGroups = reader.ReadInt();
    if (reader.RanOut() || !CountFits(reader, wantedGroups, "groups") || wantedGroups == 0)
        return;
    groups = AllocZeroed<TileMeshGroup>(wantedGroups);
    groupCount = groups != nullptr ? wantedGroups : 0;
    for (int32_t g = 0; g < groupCount && !reader.RanOut(); ++g) {
        TileMeshGroup& group = groups[g];
        const int32_t count = reader.ReadInt();
        if (reader.RanOut() || !CountFits(reader, count, "group entries"))
            break;
        if (count == 0)
            continue;
        group.tiles = AllocZeroed<TileMeshTile*>(count);
        if (group.tiles == nullptr)
            break;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t index = reader.ReadInt();
            if (reader.RanOut())
                break;
            // An entry naming no tile would point past the array.
            if (index < 0 || index >= tileCount) {
                bkMessage("CQBehaviourTileMesh::ReadData: group %d names tile %d of %d; reading stops\n", g, index,
                          tileCount);
                reader.status = kWorldLoadStopped;
                break;
            }
            group.tiles[group.tileCount++] = &tiles[index];
        }
    }
}

int CQBehaviourTileMesh::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != 0 || tileCount == 0)
        return result;
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].object != nullptr && objectLayout_ != nullptr)
            EntityData::Resolve(tiles[i].object, objectLayout_, world, node, uint32_t(stage));
        if (tiles[i].instance != nullptr && (tiles[i].instance->flags & kInstanceLeftAlone) == 0)
            tiles[i].instance->ResolveReferences(world, node, uint32_t(stage));
    }
    return result;
}

void CQBehaviourTileMesh::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].object != nullptr && objectLayout_ != nullptr)
            EntityData::Acquire(tiles[i].object, objectLayout_, world, firstPackage, sectorPackage);
        if (tiles[i].instance != nullptr && (tiles[i].instance->flags & kInstanceLeftAlone) == 0)
            tiles[i].instance->Activate(world, firstPackage, sectorPackage);
    }
}

void CQBehaviourTileMesh::Deactivate()
{
    CQBehaviour::Deactivate();
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].object != nullptr && objectLayout_ != nullptr)
            EntityData::Release(tiles[i].object, objectLayout_);
        if (tiles[i].instance != nullptr && (tiles[i].instance->flags & kInstanceLeftAlone) == 0)
            tiles[i].instance->Deactivate();
    }
}

void* TileMeshWorldPort::TileMeshElement(CQWorldNode* node, int secondArray, int32_t index)
{
    if (node == nullptr || node->IsNone() || index < 0)
        return nullptr;
    CQBehaviour* found = node->GetBehaviour(kBehaviourKindTileMesh);
    if (found == nullptr || !found->IsA(CQBehaviourTileMesh::GetTypeId()))
        return nullptr;
    auto* mesh = static_cast<CQBehaviourTileMesh*>(found);
    if (secondArray != 0)
        return index < mesh->groupCount && mesh->groups != nullptr ? &mesh->groups[index] : nullptr;
    return index < mesh->tileCount && mesh->tiles != nullptr ? &mesh->tiles[index] : nullptr;
}
