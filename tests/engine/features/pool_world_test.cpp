// The pool actions on a world read from a world file: a pool made by the file, a node whose
// stored action list names the pool actions under the engine's module, and that list run
// through the action-list runner.

#include "../resources/resource_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/behaviours/logic_behaviours.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "engine/features/pools/pool_features.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

namespace {

using test_support::NodeRecord;
using test_support::SectorRecord;
using test_support::StoredActionRecord;
using test_support::WorldWriter;

// A stored step naming an engine action, its node values written as (hash, scope).
StoredActionRecord Step(uint32_t hash, int32_t valueCount,
                        std::function<void(test_support::DesignerDataWriter&)> values)
{
    StoredActionRecord action;
    action.nameHash = hash;
    action.moduleKey = kFeatureModuleEngine;
    action.layoutId = 0x5EED;  // these classes read whatever layout is stored
    action.valueCount = valueCount;
    action.values = std::move(values);
    return action;
}

class PoolWorldTest : public resource_tests::ResourceTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        table_ = std::make_unique<test_support::OwnBehaviourTable>(64);
        RegisterLogicBehaviours();
        HashBehaviourKindTable();
        madeRegistries_ = FeatureActionRegistry() == nullptr;
        if (madeRegistries_) {
            CreateFeatureRegistries();
            RegisterEngineFeatureTables();
        }
        world_ = new CQMode_World(0, "Harbour");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Harbour");
        test_support::PackageWriter refs;
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = refs.Build();
    }
    void TearDown() override
    {
        world_->OnPopped(0);
        world_->Release();
        if (madeRegistries_)
            DeleteFeatureRegistries();
        table_.reset();
        ResourceTest::TearDown();
    }
    int32_t Load(const std::vector<uint8_t>& file)
    {
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Harbour"), "STRD", file);
        loader_->files[test_support::WorldPackageName("", "Harbour")] = writer.Build();
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        return world_->LoadState();
    }

    std::unique_ptr<test_support::OwnBehaviourTable> table_;
    bool madeRegistries_ = false;
    CQMode_World* world_ = nullptr;
};

// "Buoy" is a pool of three; "Keeper" deactivates member 2, tries member 3 (one past the
// pool), locks member 1 and places a member at "Mark".
TEST_P(PoolWorldTest, AStoredListDrivesAPoolTheFileMade)
{
    const uint32_t buoyHash = HashName("Buoy");
    const uint32_t markHash = HashName("Mark");
    WorldWriter writer(GetParam());
    writer.Header().World({});
    NodeRecord buoy;
    buoy.kind = "nosuchkind";
    buoy.name = "Buoy";
    buoy.allocationFlag = 1;
    buoy.poolSize = 3;
    buoy.transformKind = 1;
    NodeRecord mark;
    mark.kind = "nosuchkind";
    mark.name = "Mark";
    mark.allocationFlag = 1;
    mark.transformKind = 1;
    mark.position[0] = 40.0f;
    mark.position[2] = -8.0f;
    NodeRecord keeper;
    keeper.kind = "nosuchkind";
    keeper.name = "Keeper";
    auto node = [](test_support::DesignerDataWriter& data, uint32_t hash) { data.Hash(hash).Int(0); };
    keeper.actions = {
        Step(kDeactivatePoolNodeHash, 3, [&](auto& data) { node(data, buoyHash); data.Int(2); }),
        Step(kDeactivatePoolNodeHash, 3, [&](auto& data) { node(data, buoyHash); data.Int(3); }),
        Step(kLockPoolNodeHash, 4, [&](auto& data) { node(data, buoyHash); data.Int(1).Int(1); }),
        Step(kPlacePoolNodesHash, 6, [&](auto& data) {
            node(data, buoyHash);
            node(data, markHash);
            node(data, 0);
        }),
    };
    SectorRecord sector;
    sector.name = "World";
    sector.nodes = {buoy, mark, keeper};
    writer.Sector(sector).End();
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);

    CQWorldNode* source = world_->FindNodeByHash(buoyHash);
    CQWorldNode* keeperNode = world_->FindNodeByHash(HashName("Keeper"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(keeperNode, nullptr);
    korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(source);
    ASSERT_NE(info, nullptr);
    auto* pool = static_cast<NodePool*>(info->NodePool());
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->count, 3);
    EXPECT_EQ(pool->members[1]->NameHash(), HashName("1"));
    EXPECT_EQ(pool->members[2]->NameHash(), HashName("2"));
    for (int i = 0; i < 3; ++i)
        pool->members[i]->Flags() |= kNodeShown | kNodeEnabled;
    // The source stays out of the placement: it is locked in.
    pool->LockMember(0, 1);

    CQActionListEntry* list = keeperNode->GetActionList();
    ASSERT_NE(list, nullptr);
    CQActionContext context(keeperNode, nullptr, world_);
    ExecuteActionList(list, &context, 0);

    EXPECT_NE(pool->members[0]->Flags() & kNodeShown, 0u);
    EXPECT_NE(pool->members[1]->Flags() & kNodeShown, 0u) << "index 3 lies outside the pool";
    EXPECT_TRUE(pool->locked[1]);
    EXPECT_FALSE(pool->locked[2]);
    // Member 2 was switched off, so it is the one free member: placed at the mark and on again.
    CQWorldNode* placed = pool->members[2];
    EXPECT_NE(placed->Flags() & kNodeShown, 0u);
    EXPECT_NE(placed->Flags() & kNodeEnabled, 0u);
    const Transform* t = placed->GetTransform(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->position.x, 40.0f);
    EXPECT_EQ(t->position.z, -8.0f);
    auto* place = static_cast<faPlacePoolNodes*>(list->previous);
    EXPECT_EQ(place->params.placed.nameHash, HashName("2"));

    keeperNode->SetActionList(nullptr);
    DestroyActionList(list);
}

INSTANTIATE_TEST_SUITE_P(Encodings, PoolWorldTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace
