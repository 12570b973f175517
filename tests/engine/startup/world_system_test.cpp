// World-system start-up and shutdown, call by call: the factory tables, node pools, behaviour
// kinds, registries and the entity-class resources' handlers it configures, what it starts,
// and the order it stops them in.

#include "engine/startup/world_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/animation/actor_asset_creators.h"
#include "engine/collision/collision_node.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/resources/resource.h"
#include "engine/world/node_data_pools.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/engine_services.h"
#include "support/message_capture.h"

namespace {

using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

// Page records, entries per page and flags of both collision node pools, "pages/entries/flags" each.
std::vector<std::string> CollisionPoolShapes()
{
    std::vector<std::string> shapes;
    for (const bkPagedPoolBase* pool : {static_cast<const bkPagedPoolBase*>(collGetNodePool()),
                                        static_cast<const bkPagedPoolBase*>(collGetBoxPool())}) {
        if (pool)
            shapes.push_back(std::to_string(pool->PageCapacity()) + "/" + std::to_string(pool->EntriesPerPage()) +
                             "/" + std::to_string(pool->Flags()));
    }
    return shapes;
}

class WorldSystemTest : public ::testing::Test {
protected:
    explicit WorldSystemTest(std::vector<std::string> settings = {"sefa=5", "behaviourfactories=600", "dnfa=7",
                                                                   "collNodeNumPages=3", "nodeNumPages=4",
                                                                   "s3d=1"})
        : store_(std::move(settings))
    {
    }
    void SetUp() override { collDestroyNodePools(); }
    void TearDown() override { collDestroyNodePools(); }
    // The recorded calls among `names`, in order.
    std::vector<std::string> Calls(const std::vector<std::string>& names, size_t from = 0) const
    {
        std::vector<std::string> seen;
        for (size_t i = from; i < services_.calls.size(); ++i) {
            const std::string& call = services_.calls[i];
            const std::string name = call.substr(0, call.find('('));
            if (std::find(names.begin(), names.end(), name) != names.end())
                seen.push_back(call);
        }
        return seen;
    }

    ScopedSettingsStore store_;
    RecordingEngineServices services_;
};

const std::vector<std::string> kSeams = {"InitSharedRenderStateBlock", "CreateFeatureRegistries",
                                         "RegisterEngineFeatureTables", "ShutdownDisplayOutput",
                                         "DeleteFeatureRegistries", "ReleaseReferenceData"};

// Page records and entries per page of every node data pool, as "pages/entries" each.
std::vector<std::string> NodePoolShapes()
{
    std::vector<std::string> shapes;
    NodeDataPools& pools = GetNodeDataPools();
    for (int i = 0; i < NodeDataPools::kPoolCount; ++i)
        shapes.push_back(std::to_string(pools.Pool(i)->PageCount()) + "/" +
                         std::to_string(pools.Pool(i)->EntriesPerPage()));
    return shapes;
}

TEST_F(WorldSystemTest, ConfiguresStartsAndStopsInOrder)
{
    ConfigureWorldSystem();
    EXPECT_EQ(g_sectorFactories.capacity, 5u);
    EXPECT_EQ(g_behaviourFactories.capacity, 600u);
    EXPECT_EQ(g_designerNodeFactories.capacity, 7u);
    EXPECT_EQ(CollisionPoolShapes(), (std::vector<std::string>{"3/128/1", "3/128/1"}))
        << "both collision pools: the pages of the settings, 128 entries, empty pages released";
    EXPECT_EQ(Calls(kSeams), (std::vector<std::string>{"InitSharedRenderStateBlock", "CreateFeatureRegistries"}));
    EXPECT_EQ(NodePoolShapes(), std::vector<std::string>(NodeDataPools::kPoolCount, "4/128"));
    EXPECT_EQ(BehaviourKindTable[17].shortNameHash, HashName("prop"));
    EXPECT_EQ(BehaviourKindTable[17].classNameHash, HashName("CQBehaviourProp"));
    EXPECT_EQ(bkGetResourceFixup(kResourceREFD), LoadEntityClassResource);
    EXPECT_TRUE(AssetCreatorRegistryExists());
    EXPECT_EQ(FindResourceType(kAssetTypeStringTable), nullptr) << "nothing registered before start-up";

    const size_t started = services_.calls.size();
    ASSERT_EQ(InitWorldSystem(), 1);
    EXPECT_EQ(Calls(kSeams, started), (std::vector<std::string>{"RegisterEngineFeatureTables"}));
    EXPECT_EQ(FindBehaviourType(HashName("CQBehaviour")), nullptr)
        << "the behaviour classes wait for the game's class registration";
    EXPECT_NE(FindBehaviourType(HashName("CQBehaviourJoint")), nullptr) << "the joint kind's own class is there";
    EXPECT_EQ(TypeIndexCapacity(), 1024u) << "the engine's type module is registered";
    EXPECT_NE(FindTypeDescriptor(HashName("WorldNode"), nullptr), nullptr);
    struct Creator {
        uint32_t hash;
        AssetCreator creator;
        int16_t type;
    };
    const Creator creators[] = {
        {0x9D9C419D, CreateAnimDataAsset, kResourceTypeAnimData}, {0xD4004675, CreateAnimTreeAsset, 21},
        {0x83EBBF40, CreateMaterialAsset, kResourceTypeMaterial}, {0x5E0AEE79, CreateTextureAsset, kResourceTypeTexture},
        {0xC96EEA9F, CreateGenericAsset, 30},                    {0x6CD4233D, CreateDataAsset, kResourceTypeData},
        {0x1FD34868, CreateStringTableAsset, kResourceTypeStringTable},
    };
    for (const Creator& c : creators) {
        ASSERT_EQ(FindResourceType(c.hash), c.creator) << std::hex << c.hash;
        const ResourceCreatorRecord record{30, 0, c.creator, kCreatorUnset, 0, c.hash};
        CQResource* handle = c.creator(&record, -1, 0x1234);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->type, c.type) << std::hex << c.hash;
        EXPECT_EQ(handle->nameHash, 0x1234u);
        handle->Release();
    }

    const size_t stopping = services_.calls.size();
    ShutdownWorldSystem();
    EXPECT_EQ(Calls(kSeams, stopping), (std::vector<std::string>{"ShutdownDisplayOutput", "DeleteFeatureRegistries",
                                                                 "ReleaseReferenceData"}));
    EXPECT_EQ(NodePoolShapes(), std::vector<std::string>(NodeDataPools::kPoolCount, "0/128"))
        << "the pools give back their page tables";
    EXPECT_EQ(bkGetResourceFixup(kResourceREFD), nullptr);
    EXPECT_EQ(g_sectorFactories.records, nullptr);
    EXPECT_EQ(g_behaviourFactories.records, nullptr);
    EXPECT_EQ(g_designerNodeFactories.records, nullptr);
    EXPECT_EQ(TypeIndexCapacity(), 0u);
    EXPECT_EQ(FindTypeDescriptor(HashName("WorldNode"), nullptr), nullptr);
    EXPECT_FALSE(AssetCreatorRegistryExists());
    EXPECT_EQ(FindResourceType(kAssetTypeStringTable), nullptr);
}

class WorldSystemDefaults : public WorldSystemTest {
protected:
    WorldSystemDefaults() : WorldSystemTest({}) {}
};

TEST_F(WorldSystemDefaults, TakeTheBootSettingsDefaultsAndLeaveTheStereoOutputAlone)
{
    ConfigureWorldSystem();
    EXPECT_EQ(g_sectorFactories.capacity, 8u);
    EXPECT_EQ(g_behaviourFactories.capacity, 512u);
    EXPECT_EQ(g_designerNodeFactories.capacity, 32u);
    EXPECT_EQ(CollisionPoolShapes(), (std::vector<std::string>{"100/128/1", "100/128/1"}));
    EXPECT_EQ(NodePoolShapes(), std::vector<std::string>(NodeDataPools::kPoolCount, "100/128"));
    ASSERT_EQ(InitWorldSystem(), 1);
    ShutdownWorldSystem();
    EXPECT_EQ(services_.CountCalls("ShutdownDisplayOutput"), 0);
    EXPECT_EQ(NodePoolShapes(), std::vector<std::string>(NodeDataPools::kPoolCount, "0/128"));
}

class WorldSystemBadCollisionSettings : public WorldSystemTest {
protected:
    WorldSystemBadCollisionSettings()
        : WorldSystemTest({"collNodeNumEntries=70000", "collNodeNumPages=-3", "collNodePreallocPages=2",
                           "collNodePageDelete=0"})
    {
    }
};

// Sizes a pool cannot take are refused one by one with a message; the defaults stand for them.
TEST_F(WorldSystemBadCollisionSettings, OutOfRangeSizesAreRefusedAndTheDefaultsStand)
{
    test_support::MessageCapture messages;
    ConfigureWorldSystem();
    EXPECT_EQ(CollisionPoolShapes(), (std::vector<std::string>{"100/128/0", "100/128/0"}))
        << "entries and pages refused, empty pages kept as the setting asks";
    EXPECT_EQ(collGetNodePool()->CountPages(), 2u) << "the preallocated pages have contents";
    EXPECT_EQ(messages.CountStartingWith("collCreateNodePools:"), 2);
    ASSERT_EQ(InitWorldSystem(), 1);
    ShutdownWorldSystem();
}

// Registrations the game and the framework make again with the same creator replace the
// engine's; a second registry is not made over the first.
TEST_F(WorldSystemDefaults, RegisteringAHashAgainReplacesItsCreator)
{
    ConfigureWorldSystem();
    ASSERT_EQ(InitWorldSystem(), 1);
    CreateAssetCreatorRegistry();
    RegisterResourceType(kAssetTypeTexture, CreateDataAsset);
    EXPECT_EQ(FindResourceType(kAssetTypeTexture), CreateDataAsset);
    EXPECT_EQ(FindResourceType(kAssetTypeTexture + 32), nullptr);  // same bucket, other key
    ShutdownWorldSystem();
}

} // namespace
