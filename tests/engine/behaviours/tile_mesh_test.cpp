// The tile mesh: the shared class record and a stopped reader, each tile's own instance and
// value block, groups pointing into the tiles (empty groups, entries naming no tile), counts
// the data cannot hold, the stages and activation passed on, and what destruction frees.

#include "engine/behaviours/tile_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/counted_entity_data.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/entity_class_support.h"
#include "support/heap_checked_test.h"
#include "support/instance_store.h"
#include "support/logging_behaviour.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourLog;
using test_support::DesignerDataWriter;
using test_support::LoggingEntity;
using test_support::NamedInstanceStore;
using test_support::OwnBehaviourTable;
using test_support::TestWorld;
using test_support::kModeNew;
using test_support::kModeShared;
using test_support::kSentinel;

// Every tile's data object is laid out by this class's instance, bound to the resource's handle
// when given, so its class flags and table are the resource's.
CQEntityClass* MakeTileObjectClass(CQResource* handle = nullptr)
{
    return test_support::MakeCountedDataClass("TileObjectClass", 0x7113c1a5, handle);
}

constexpr uint32_t kTileHeldInstance = 0x4e1d0001;  // the tile class's one EntityClass field

long TileLogCount(const std::string& line)
{
    return long(std::count(BehaviourLog().begin(), BehaviourLog().end(), line));
}

class TileMeshTest : public test_support::HeapCheckedTest {
protected:
    TileMeshTest()
    {
        RegisterDataBehaviours();
        world_.referenceData = &store_;
        store_.Add("tileinstance", [] { return LoggingEntity::Make(0x711e); });
        store_.Add("sharedtile", [] {
            LoggingEntity* entity = LoggingEntity::Make(0x5711e);
            entity->flags |= CQEntityClass::kFlagShared;
            return entity;
        });
        store_.Add("tileobjects", [] { return MakeTileObjectClass(); });
        test_support::CountedEntityData::live = 0;
        BehaviourLog().clear();
    }
    ~TileMeshTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        world_.referenceData = nullptr;
    }

    CQBehaviourTileMesh* Read(const DesignerDataWriter& data, int32_t statusBefore = 0)
    {
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        world_.reader.status = statusBefore;
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        auto* mesh = static_cast<CQBehaviourTileMesh*>(
            CQBehaviour::Create(CQBehaviourTileMesh::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(mesh, nullptr);
        if (mesh == nullptr)
            return nullptr;
        node->AddBehaviour(mesh);
        mesh->ReadData(&world_);
        return mesh;
    }
    void Destroy(CQBehaviourTileMesh* mesh)
    {
        CQWorldNode* owner = mesh->node;
        nodes_.erase(std::find(nodes_.begin(), nodes_.end(), owner));
        owner->Release();
    }
    // Tiles without a shared class: each just its own instance record.
    static void PlainTiles(DesignerDataWriter& data, const std::vector<std::string>& instances)
    {
        data.NoEntityInstance().Int(int32_t(instances.size()));
        for (const std::string& name : instances) {
            if (name.empty())
                data.NoEntityInstance();
            else
                data.EntityInstance(name, name == "sharedtile" ? kModeShared : kModeNew, 0, 0, 0);
        }
    }

    OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    // Outlive the store, whose shared instances hold handles bound to them.
    std::vector<std::unique_ptr<test_support::TestEntityClassResource>> resources_;
    NamedInstanceStore store_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(TileMeshTest, AStoppedReaderGivesNoTilesAndReadsNothingMore)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        DesignerDataWriter data(binary);
        PlainTiles(data, {"tileinstance", "tileinstance"});
        data.Int(0);
        store_.made = 0;
        CQBehaviourTileMesh* mesh = Read(data, CQDataReader::kStatusRanOut);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->tileCount, 0);
        EXPECT_EQ(mesh->tiles, nullptr);
        EXPECT_EQ(mesh->groupCount, 0);
        EXPECT_EQ(store_.made, 0) << "no tile instance was made";
    }
}

TEST_F(TileMeshTest, DataEndingAfterTheClassRecordGivesNoTiles)
{
    DesignerDataWriter data(true);
    data.NoEntityInstance();
    CQBehaviourTileMesh* mesh = Read(data);
    EXPECT_EQ(world_.reader.status, CQDataReader::kStatusRanOut);
    EXPECT_EQ(mesh->tileCount, 0);
    EXPECT_EQ(mesh->groupCount, 0);
}

TEST_F(TileMeshTest, TilesHoldTheirInstancesAndGroupsPointIntoTheTiles)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        DesignerDataWriter data(binary);
        PlainTiles(data, {"tileinstance", "", "sharedtile"});
        // Three groups: tiles 2 and 0, an empty one, tile 1 twice.
        data.Int(3).Int(2).Int(2).Int(0).Int(0).Int(2).Int(1).Int(1).Int(kSentinel);
        CQBehaviourTileMesh* mesh = Read(data);
        EXPECT_EQ(world_.reader.status, 0);
        EXPECT_EQ(world_.reader.ReadInt(), kSentinel);
        ASSERT_EQ(mesh->tileCount, 3);
        ASSERT_NE(mesh->tiles[0].instance, nullptr);
        EXPECT_EQ(mesh->tiles[0].instance->typeHash, 0x711eu);
        EXPECT_EQ(mesh->tiles[1].instance, nullptr);
        ASSERT_NE(mesh->tiles[2].instance, nullptr);
        EXPECT_EQ(mesh->tiles[2].instance->typeHash, 0x5711eu);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mesh->tiles[i].object, nullptr) << "no shared class, no data objects";
        ASSERT_EQ(mesh->groupCount, 3);
        ASSERT_EQ(mesh->groups[0].tileCount, 2);
        EXPECT_EQ(mesh->groups[0].tiles[0], &mesh->tiles[2]);
        EXPECT_EQ(mesh->groups[0].tiles[1], &mesh->tiles[0]);
        EXPECT_EQ(mesh->groups[1].tileCount, 0);
        EXPECT_EQ(mesh->groups[1].tiles, nullptr) << "an empty group has no pointer array";
        ASSERT_EQ(mesh->groups[2].tileCount, 2);
        EXPECT_EQ(mesh->groups[2].tiles[0], &mesh->tiles[1]);
        EXPECT_EQ(mesh->groups[2].tiles[1], &mesh->tiles[1]);
        Destroy(mesh);
    }
}

TEST_F(TileMeshTest, StagesAndActivationReachEveryUnsharedInstanceOnce)
{
    DesignerDataWriter data(true);
    PlainTiles(data, {"tileinstance", "sharedtile", "tileinstance"});
    data.Int(0);
    CQBehaviourTileMesh* mesh = Read(data);
    ASSERT_EQ(mesh->tileCount, 3);
    BehaviourLog().clear();
    mesh->Notify(&world_, 0);
    mesh->Notify(&world_, 1);
    EXPECT_EQ(TileLogCount("entity:ResolveReferences 0"), 2) << "the shared instance is its owner's to resolve";
    EXPECT_EQ(TileLogCount("entity:ResolveReferences 1"), 0) << "only stage 0 is passed on";
    mesh->Activate(&world_, 3, 4);
    EXPECT_EQ(TileLogCount("entity:Activate 3 4"), 2);
    mesh->Deactivate();
    EXPECT_EQ(TileLogCount("entity:Deactivate"), 2);
    CQEntityClass* shared = mesh->tiles[1].instance;
    const uint16_t sharedRefs = shared->refCount;
    BehaviourLog().clear();
    Destroy(mesh);
    EXPECT_EQ(TileLogCount("entity:Destroyed"), 2) << "each tile's own instance goes with the mesh";
    EXPECT_EQ(shared->refCount, sharedRefs - 1) << "the shared one loses only the tile's reference";
}

TEST_F(TileMeshTest, ASharedClassGivesEveryTileADataObjectFreedWithTheMesh)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        DesignerDataWriter data(binary);
        data.EntityInstance("tileobjects", kModeShared, 0, 0, 0).Int(2);
        // Each tile: name hash, class hash, values (of another class here, so passed over),
        // then its own instance record.
        data.Hash(0x1).Hash(0xbadc1a55).Int(2).Int(7).String("x");
        data.EntityInstance("tileinstance", kModeNew, 0, 0, 0);
        data.Hash(0x2).Hash(0xbadc1a55).Int(1).Float(2.0f);
        data.NoEntityInstance();
        data.Int(1).Int(1).Int(1).Int(kSentinel);
        CQBehaviourTileMesh* mesh = Read(data);
        EXPECT_EQ(world_.reader.status, 0);
        EXPECT_EQ(world_.reader.ReadInt(), kSentinel) << "the value blocks were passed over whole";
        ASSERT_EQ(mesh->tileCount, 2);
        EXPECT_NE(mesh->tiles[0].object, nullptr);
        EXPECT_NE(mesh->tiles[1].object, nullptr);
        EXPECT_NE(mesh->tiles[0].instance, nullptr);
        EXPECT_EQ(mesh->tiles[1].instance, nullptr);
        ASSERT_EQ(mesh->groupCount, 1);
        EXPECT_EQ(mesh->groups[0].tiles[0], &mesh->tiles[1]);
        EXPECT_EQ(test_support::CountedEntityData::live, 2);
        Destroy(mesh);
        EXPECT_EQ(test_support::CountedEntityData::live, 0);
    }
}

TEST_F(TileMeshTest, AnUnknownClassStillPassesOverEveryTilesBlock)
{
    DesignerDataWriter data(true);
    data.EntityInstance("unknownclass", kModeShared, 0, 0, 0).Int(2);
    data.Hash(0x1).Hash(0x2).Int(2).Int(1).Int(2);
    data.NoEntityInstance();
    data.Hash(0x3).Hash(0x4).Int(0);
    data.EntityInstance("tileinstance", kModeNew, 0, 0, 0);
    data.Int(0).Int(kSentinel);
    CQBehaviourTileMesh* mesh = Read(data);
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel);
    ASSERT_EQ(mesh->tileCount, 2);
    EXPECT_EQ(mesh->tiles[0].instance, nullptr);
    EXPECT_NE(mesh->tiles[1].instance, nullptr);
}

struct BadTileStream {
    const char* name;
    std::vector<int32_t> afterTiles;  // group data after two plain tiles
    int32_t tilesInStream;            // the tile count written (two instance records follow)
    int32_t tiles;                    // tiles the mesh holds
    int32_t groups;
    int32_t entriesOfGroup0;
};

TEST_F(TileMeshTest, CountsAndEntriesTheDataCannotHoldStopTheReader)
{
    const BadTileStream cases[] = {
        {"TileCountPastTheData", {0}, 1000000, 0, 0, 0},
        {"NegativeTileCount", {0}, -1, 0, 0, 0},
        {"GroupCountPastTheData", {1000000}, 2, 2, 0, 0},
        {"GroupEntriesPastTheData", {1, 1000000}, 2, 2, 1, 0},
        {"EntryAtTheTileCount", {1, 2, 1, 2}, 2, 2, 1, 1},
        {"NegativeEntry", {1, 1, -1}, 2, 2, 1, 0},
    };
    for (const BadTileStream& c : cases) {
        SCOPED_TRACE(c.name);
        DesignerDataWriter data(true);
        data.NoEntityInstance().Int(c.tilesInStream);
        data.EntityInstance("tileinstance", kModeNew, 0, 0, 0).EntityInstance("tileinstance", kModeNew, 0, 0, 0);
        for (int32_t value : c.afterTiles)
            data.Int(value);
        BehaviourLog().clear();
        CQBehaviourTileMesh* mesh = Read(data);
        EXPECT_EQ(world_.reader.status, CQDataReader::kStatusRanOut);
        EXPECT_EQ(mesh->tileCount, c.tiles);
        EXPECT_EQ(mesh->groupCount, c.groups);
        if (c.groups > 0) {
            EXPECT_EQ(mesh->groups[0].tileCount, c.entriesOfGroup0);
            for (int32_t j = 0; j < mesh->groups[0].tileCount; ++j)
                EXPECT_TRUE(mesh->groups[0].tiles[j] >= mesh->tiles &&
                            mesh->groups[0].tiles[j] < mesh->tiles + mesh->tileCount);
        }
        Destroy(mesh);
        EXPECT_EQ(TileLogCount("entity:Destroyed"), c.tiles) << "every tile instance made is freed";
    }
}

// What the tiles' data objects own through their values goes with the mesh, and only then:
// each object's held instance is released as the mesh is destroyed or reads new data, never
// at deactivation. (A class whose fields own memory is marked so by its resource.)
struct OwnedTileCase {
    const char* name;
    uint32_t classFlags;
    bool readAgain;  // the mesh reads new data instead of being destroyed
};

TEST_F(TileMeshTest, ValuesOwnedByTileObjectsAreFreedWithTheMeshAndOnlyThen)
{
    const OwnedTileCase cases[] = {
        {"OnDestruction", kClassOwnsMemory, false},
        {"WhenReadAgain", kClassOwnsMemory | kClassAcquires, true},
        {"FlagLeftOutByTheStoredClass", kClassAcquires, false},
    };
    for (const OwnedTileCase& c : cases) {
        SCOPED_TRACE(c.name);
        resources_.push_back(std::make_unique<test_support::TestEntityClassResource>(
            test_support::RefdWriter(HashName("TileObjectClass"), c.classFlags)
                .Field(kTileHeldInstance, kPropEntityClass)
                .Build()));
        test_support::TestEntityClassResource* resource = resources_.back().get();
        const std::string className = std::string("objects") + c.name;
        store_.Add(className, [resource] { return MakeTileObjectClass(resource->NewHandle()); });
        DesignerDataWriter data(true);
        data.EntityInstance(className, kModeShared, 0, 0, 0).Int(2);
        for (int i = 0; i < 2; ++i) {
            data.Hash(uint32_t(i + 1)).Hash(0xbadc1a55).Int(0);
            data.NoEntityInstance();
        }
        data.Int(0);
        CQBehaviourTileMesh* mesh = Read(data);
        ASSERT_EQ(mesh->tileCount, 2);
        CQEntityClass* shared = world_.referenceData->GetInstance(HashName(className.c_str()));
        ASSERT_NE(shared, nullptr);
        std::vector<LoggingEntity*> held;
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(mesh->tiles[i].object, nullptr);
            PropertyRef ref = PropertyRef::Init();
            ASSERT_EQ(shared->LiveTable().Find(&ref, kTileHeldInstance, mesh->tiles[i].object->Values()), 1);
            ASSERT_NE(ref.address, nullptr);
            held.push_back(LoggingEntity::Make(0x4e1d));
            static_cast<EntityClassValue*>(ref.address)->instance = held.back();
        }
        shared->Release();

        mesh->Activate(&world_, 1, 2);
        mesh->Deactivate();
        EXPECT_EQ(TileLogCount("entity:Destroyed"), 0) << "deactivation frees nothing the values own";
        EXPECT_EQ(test_support::CountedEntityData::live, 2);
        if (c.readAgain) {
            DesignerDataWriter empty(true);
            empty.NoEntityInstance().Int(0).Int(0);
            bytes_.push_back(empty.Bytes());
            world_.reader = CQDataReader();
            world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
            world_.reader.flags |= CQDataReader::kFlagHashedNames;
            mesh->ReadData(&world_);
            EXPECT_EQ(mesh->tileCount, 0);
        } else {
            Destroy(mesh);
        }
        EXPECT_EQ(test_support::CountedEntityData::live, 0) << "the objects themselves always go";
        EXPECT_EQ(TileLogCount("entity:Destroyed"), 2) << "each object's held instance";
        BehaviourLog().clear();
    }
}

struct TileElementCase {
    const char* name;
    int secondArray;
    int32_t index;
    int expected;  // the tile's or group's position, or -1 for none
};

TEST_F(TileMeshTest, DesignerValuesFindATileOrGroupOnlyInsideTheMesh)
{
    DesignerDataWriter data(true);
    PlainTiles(data, {"tileinstance", "tileinstance", "tileinstance"});
    data.Int(2).Int(1).Int(0).Int(2).Int(1).Int(2);
    CQBehaviourTileMesh* mesh = Read(data);
    ASSERT_EQ(mesh->tileCount, 3);
    ASSERT_EQ(mesh->groupCount, 2);
    TileMeshWorldPort port;
    const TileElementCase cases[] = {
        {"FirstTile", 0, 0, 0},   {"LastTile", 0, 2, 2},       {"TilePastTheEnd", 0, 3, -1},
        {"NegativeTile", 0, -1, -1}, {"SecondGroup", 1, 1, 1}, {"GroupPastTheEnd", 1, 2, -1},
        {"FarPastTheEnd", 1, 1 << 28, -1},
    };
    for (const TileElementCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* found = port.TileMeshElement(mesh->node, c.secondArray, c.index);
        void* expected = nullptr;
        if (c.expected >= 0)
            expected = c.secondArray != 0 ? static_cast<void*>(&mesh->groups[c.expected])
                                          : static_cast<void*>(&mesh->tiles[c.expected]);
        EXPECT_EQ(found, expected);
    }
    CQWorldNode* plain = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
    nodes_.push_back(plain);
    EXPECT_EQ(port.TileMeshElement(plain, 0, 0), nullptr) << "a node without a tile mesh";
    EXPECT_EQ(port.TileMeshElement(nullptr, 0, 0), nullptr);
}

} // namespace
