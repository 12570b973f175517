// Collecting render records from the rooms of a world: only active, loaded sectors that are
// visible or outside portal visibility are asked, in the world's sector order, and each room's
// tree (made by the renderer's room port) answers with its items.

#include "../world/world_modes_fixture.h"

#include "engine/registry/class_registry.h"
#include "engine/render/render_collection.h"
#include "engine/render/room_tree_port.h"
#include "engine/render/spatial_tree.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace resource_tests {
namespace {

AABox CollectBox(float x0, float x1)
{
    AABox box;
    box.min = {x0, 0.0f, 0.0f, 0.0f};
    box.max = {x1, 1.0f, 1.0f, 0.0f};
    return box;
}

Frustum CollectEverywhere()
{
    Frustum f = {};
    f.planes[0] = {1.0f, 0.0f, 0.0f, -1000.0f};
    f.planes[1] = {-1.0f, 0.0f, 0.0f, -1000.0f};
    f.planes[2] = {0.0f, 1.0f, 0.0f, -1000.0f};
    f.planes[3] = {0.0f, -1.0f, 0.0f, -1000.0f};
    f.planes[4] = {0.0f, 0.0f, 1.0f, -1000.0f};
    f.planes[5] = {0.0f, 0.0f, -1.0f, -1000.0f};
    return f;
}

struct SectorState {
    uint32_t flags;
    bool loaded;
    bool collected;
};

// The sector flags that matter: active 0x20, visible 0x80, outside portal visibility 0x400.
constexpr SectorState kSectorStates[] = {
    {kSectorActive | kSectorVisible, true, true},
    {kSectorActive | kSectorNoPortalVisibility, true, true},
    {kSectorVisible | kSectorNoPortalVisibility, true, false},
    {kSectorActive, true, false},
    {kSectorActive | kSectorVisible, false, false},
    {kSectorActive | kSectorVisible | kSectorNoPortalVisibility, true, true},
};
constexpr int kStates = int(std::size(kSectorStates));

class RoomTreeCollect : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        previousRoomPort_ = SetRoomTreePort(&roomPort_);
        world_ = static_cast<CQMode_World*>(CreateModeByHash(HashName("CQMode_World"), nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(world_, nullptr);
        world_->SetWorldName("Rooms", nullptr, 0);
        world_->CreateCodeWorld(kStates);
        ASSERT_EQ(world_->SectorCount(), uint32_t(kStates));
        for (int i = 0; i < kStates; ++i) {
            CQSector* sector = world_->SectorAt(uint32_t(i));
            sector->sectorFlags = kSectorStates[i].flags | (kSectorStates[i].loaded ? kSectorLoadedWithoutPackage : 0);
            rooms_[i] = new CQBehaviourRoom(nullptr);
            sector->AddBehaviour(rooms_[i]);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < kStates; ++i) {
            if (rooms_[i] == nullptr)
                continue;
            world_->SectorAt(uint32_t(i))->RemoveBehaviourFromKindList(rooms_[i]);
            delete rooms_[i];
        }
        if (world_ != nullptr) {
            ASSERT_EQ(modeStack_->QueuePushMode(nullptr, world_, kModePushAbove, 0), 1);
            modeStack_->ProcessActions();
            Remove(world_);
        }
        SetRoomTreePort(previousRoomPort_);
        WorldModesTest::TearDown();
    }

    RoomSpatialTreePort roomPort_;
    RoomTreePort* previousRoomPort_ = nullptr;
    CQMode_World* world_ = nullptr;
    std::array<CQBehaviourRoom*, kStates> rooms_ = {};
    // Slots outlive the rooms: a tree that goes empties the slots of the items still in it.
    std::array<SpatialTreeItem*, 16> handles_ = {};
    std::array<int, kStates> payloads_ = {};
};

TEST_F(RoomTreeCollect, AsksTheRoomsOfActiveLoadedVisibleSectorsInOrder)
{
    for (int i = 0; i < kStates; ++i) {
        ASSERT_NE(rooms_[i]->spatialTree, nullptr) << "the renderer gives every room a tree";
        payloads_[i] = i;
        rooms_[i]->spatialTree->Insert(&handles_[2 * i], &payloads_[i], CollectBox(1, 2), kRenderBucketProps, 0x1);
        rooms_[i]->spatialTree->Insert(&handles_[2 * i + 1], &payloads_[i], CollectBox(1, 2),
                                       kRenderBucketShadowCasters, 0x2);
    }
    RenderRecordCollection* slot = nullptr;
    RenderRecordCollection records(&slot, kRenderRecordBuckets, kRenderRecordReserve);
    records.frustum = CollectEverywhere();
    ReferencePlane reference = {};
    reference.plane = {1.0f, 0.0f, 0.0f, 0.0f};
    records.Collect(reference, world_, kMainViewBucketMask, kEveryItemMask);

    std::vector<int> expected;
    for (int i = 0; i < kStates; ++i)
        if (kSectorStates[i].collected)
            expected.push_back(i);
    std::vector<int> props;
    for (const RenderRecord* r = records.Bucket(kRenderBucketProps).Begin(); r != records.Bucket(kRenderBucketProps).End();
         ++r)
        props.push_back(*static_cast<const int*>(r->payload));
    EXPECT_EQ(props, expected);
    EXPECT_EQ(records.Bucket(kRenderBucketShadowCasters).Count(), expected.size());
    for (int i = 0; i < kStates; ++i)
        EXPECT_EQ(RenderRecordCollection::SectorCollected(world_->SectorAt(uint32_t(i))), kSectorStates[i].collected)
            << "sector " << i;

    // A shadow-map stream asks for its casters only.
    records.Clear();
    records.Collect(reference, world_, kShadowStreamBucketMask, kEveryItemMask);
    EXPECT_EQ(records.Bucket(kRenderBucketProps).Count(), 0u);
    EXPECT_EQ(records.Bucket(kRenderBucketShadowCasters).Count(), expected.size());
}

TEST_F(RoomTreeCollect, ASectorFixUpRebuildsItsRoomsTreesWithMinimumEight)
{
    SpatialTreeNode* small = rooms_[0]->spatialTree;
    SpatialTreeNode* large = rooms_[1]->spatialTree;
    for (int i = 0; i < 4; ++i) {
        small->Insert(&handles_[i], &payloads_[0], CollectBox(-10.0f + float(i), -6), kRenderBucketProps, 1);
        large->Insert(&handles_[4 + i], &payloads_[1], CollectBox(-10.0f + float(i), -6), kRenderBucketProps, 1);
    }
    for (int i = 0; i < 4; ++i)
        large->Insert(&handles_[8 + i], &payloads_[1], CollectBox(6, 10.0f - float(i)), kRenderBucketProps, 1);
    for (int i = 0; i < 3; ++i)
        small->Insert(&handles_[12 + i], &payloads_[0], CollectBox(6, 10.0f - float(i)), kRenderBucketProps, 1);

    RebuildRoomTrees(world_->SectorAt(0));
    RebuildRoomTrees(world_->SectorAt(1));
    EXPECT_EQ(small->lower, nullptr) << "seven items stay at the root";
    ASSERT_NE(large->lower, nullptr);
    EXPECT_EQ(large->lower->ItemCount(), 4u);
    EXPECT_EQ(large->upper->ItemCount(), 4u);
}

TEST_F(RoomTreeCollect, ARoomThatGoesFreesItsItemsAndEmptiesTheirSlots)
{
    rooms_[2]->spatialTree->Insert(&handles_[0], &payloads_[0], CollectBox(0, 1), kRenderBucketProps, 1);
    ASSERT_NE(handles_[0], nullptr);
    world_->SectorAt(2)->RemoveBehaviourFromKindList(rooms_[2]);
    delete rooms_[2];
    rooms_[2] = nullptr;
    EXPECT_EQ(handles_[0], nullptr);
}

} // namespace
} // namespace resource_tests
