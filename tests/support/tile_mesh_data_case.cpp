#include "support/tile_mesh_data_case.h"

#include "engine/behaviours/data_behaviours.h"
#include "engine/behaviours/tile_mesh.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/instance_store.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace test_support {

namespace {

int g_fuzzTileObjects = 0;

struct FuzzTileObject : EntityDataObject {
    FuzzTileObject() { ++g_fuzzTileObjects; }
    ~FuzzTileObject() override { --g_fuzzTileObjects; }
    alignas(8) uint8_t room[64] = {};
};

class FuzzTileObjectClass : public CQEntityClass {
public:
    void* CreateEntityData() override { return static_cast<EntityDataObject*>(new FuzzTileObject()); }
};

int32_t FuzzTileCount(std::mt19937& random)
{
    static const int32_t kCounts[] = {0, 1, 2, 3, 5, -1, 1 << 20, 0x7fffffff, int32_t(0x80000000u)};
    return random() % 3 == 0 ? kCounts[random() % (sizeof kCounts / sizeof kCounts[0])] : int32_t(random() % 6);
}

// A class record as the mesh's stream starts: the shared class, one of no known name, or none
// with any token after it.
void FuzzClassRecord(DesignerDataWriter& data, std::mt19937& random, bool* shared)
{
    *shared = false;
    switch (random() % 3) {
    case 0:
        data.EntityInstance("fuzztileobjects", kModeShared, 0, 0, 0);
        *shared = true;
        break;
    case 1:
        data.EntityInstance("fuzzunknownclass", kModeShared, 0, 0, 0);
        break;
    default:
        data.NoEntityInstance();
        break;
    }
}

void FuzzTileRecord(DesignerDataWriter& data, std::mt19937& random, bool blocks)
{
    if (blocks || random() % 4 == 0) {
        data.Hash(uint32_t(random())).Hash(random() % 2 == 0 ? 0xbadc1a55u : uint32_t(random()));
        const int32_t values = random() % 5 == 0 ? FuzzTileCount(random) : int32_t(random() % 3);
        data.Int(values);
        for (int32_t v = 0; v < std::min(values, 3); ++v)
            data.Int(int32_t(random()));
    }
    switch (random() % 3) {
    case 0:
        data.EntityInstance("fuzztileinstance", kModeNew, 0, 0, 0);
        break;
    case 1:
        data.EntityInstance("fuzzsharedtile", kModeShared, 0, 0, 0);
        break;
    default:
        data.NoEntityInstance();
        break;
    }
}

} // namespace

TileMeshDataCaseResult RunTileMeshDataCase(std::mt19937& random)
{
    TileMeshDataCaseResult result;
    int made = 0;
    {
        OwnBehaviourTable table;
        BehaviourFixture fixture(16);
        RegisterDataBehaviours();
        BehaviourLog().clear();
        auto owned = std::make_unique<NamedInstanceStore>();
        NamedInstanceStore& store = *owned;
        TestWorld world("TileMeshDataCase");
        world.referenceData = &store;
        store.Add("fuzztileinstance", [&made] {
            ++made;
            return LoggingEntity::Make(0x711e);
        });
        store.Add("fuzzsharedtile", [&made] {
            ++made;
            LoggingEntity* entity = LoggingEntity::Make(0x5711e);
            entity->flags |= CQEntityClass::kFlagShared;
            return entity;
        });
        store.Add("fuzztileobjects", [] {
            auto* objects = static_cast<FuzzTileObjectClass*>(
                CreateEntityClassOf<FuzzTileObjectClass>(nullptr, 8, uint32_t(sizeof(FuzzTileObjectClass))));
            objects->flags |= CQEntityClass::kFlagShared;
            objects->className = "FuzzTileObjectClass";
            objects->typeHash = 0x7113c1a6;
            return objects;
        });
        CQSector* sector = world.MakeSector("Tiles", 3);

        const bool binary = random() % 2 == 0;
        DesignerDataWriter data(binary);
        bool shared = false;
        FuzzClassRecord(data, random, &shared);
        const int32_t tiles = FuzzTileCount(random);
        data.Int(tiles);
        const int32_t written = std::clamp(tiles, 0, 6);
        for (int32_t i = 0; i < written; ++i)
            FuzzTileRecord(data, random, shared);
        const int32_t groups = FuzzTileCount(random);
        data.Int(groups);
        for (int32_t g = 0; g < std::clamp(groups, 0, 4); ++g) {
            const int32_t entries = FuzzTileCount(random);
            data.Int(entries);
            for (int32_t j = 0; j < std::clamp(entries, 0, 4); ++j)
                data.Int(random() % 4 == 0 ? FuzzTileCount(random) : int32_t(random() % (written + 2)) - 1);
        }
        std::vector<uint8_t> bytes = data.Bytes();
        for (uint32_t n = random() % 4; n > 0 && !bytes.empty(); --n)
            bytes[random() % bytes.size()] = uint8_t(random());
        if (random() % 3 == 0 && !bytes.empty())
            bytes.resize(random() % bytes.size());

        const bool skip = random() % 5 == 0;
        world.reader = CQDataReader();
        world.reader.StartStream(bytes.data(), bytes.size());
        world.reader.flags |= CQDataReader::kFlagHashedNames;
        if (skip)
            world.reader.status = CQDataReader::kStatusRanOut;
        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown);
        auto* mesh = static_cast<CQBehaviourTileMesh*>(
            CQBehaviour::Create(CQBehaviourTileMesh::GetTypeId(), node, "Unknown", nullptr, nullptr));
        if (mesh == nullptr) {
            node->Release();
            world.referenceData = nullptr;
            result.fault = "no tile mesh class";
            return result;
        }
        node->AddBehaviour(mesh);
        mesh->ReadData(&world);
        result.kind = skip ? "tile mesh skipped" : world.reader.RanOut() ? "tile mesh cut short" : "tile mesh read";
        if (world.reader.cursor > world.reader.end)
            result.fault = "the reader ended past its stream";
        else if (skip && (mesh->tileCount != 0 || mesh->tiles != nullptr || mesh->groupCount != 0))
            result.fault = "a skipped read holds tiles";
        else if (mesh->tileCount < 0 || mesh->groupCount < 0)
            result.fault = "a negative count";
        for (int32_t g = 0; g < mesh->groupCount && result.fault.empty(); ++g) {
            const TileMeshGroup& group = mesh->groups[g];
            if (group.tileCount < 0 || (group.tileCount > 0 && group.tiles == nullptr))
                result.fault = "a group without its entries";
            for (int32_t j = 0; j < group.tileCount && result.fault.empty(); ++j)
                if (group.tiles[j] < mesh->tiles || group.tiles[j] >= mesh->tiles + mesh->tileCount)
                    result.fault = "a group entry outside the tiles";
        }
        if (result.fault.empty()) {
            for (int stage = 0; stage < 3; ++stage)
                mesh->Notify(&world, stage);
            mesh->Activate(&world, 0, 0);
            mesh->Deactivate();
        }
        node->Release();
        if (g_fuzzTileObjects != 0 && result.fault.empty())
            result.fault = "tile objects outlived their mesh";
        // The store holds the shared instances; they go with it.
        world.referenceData = nullptr;
        owned.reset();
        const long destroyed = long(std::count(BehaviourLog().begin(), BehaviourLog().end(), "entity:Destroyed"));
        if (result.fault.empty() && destroyed != made)
            result.fault = std::to_string(made) + " tile instances made, " + std::to_string(destroyed) + " freed";
        BehaviourLog().clear();
    }
    g_fuzzTileObjects = 0;
    return result;
}

} // namespace test_support
