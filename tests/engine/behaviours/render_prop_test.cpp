// The render prop: registered in place of the plain prop while a render world wants it (the
// real class's size and factories, construct-in-place included, and the plain one back after);
// its parts' draw ranges by projected size and distance; its item in the spatial tree of its
// room, inserted once, following the node's bounds and taken out when hidden or gone.

#include "engine/behaviours/render_prop.h"
#include "engine/registry/class_registry.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestWorld;

TEST(RenderPropClass, TakesThePropsNameWithItsOwnSizeAndGivesItBack)
{
    BehaviourFixture fixture;
    RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 0);
    const uint32_t prop = HashName("CQBehaviourProp");
    ASSERT_NE(FindBehaviourType(prop), nullptr);
    const auto plainCreate = FindBehaviourType(prop)->createBehaviour;

    RegisterRenderPropClass();
    RegisterRenderPropClass();  // a second render world changes nothing
    const ClassFactoryEntry* entry = FindBehaviourType(prop);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instanceSize, sizeof(RenderProp));
    EXPECT_GT(sizeof(RenderProp), sizeof(CQBehaviourProp));

    // Constructed in the caller's storage: the render prop with every field of its own empty.
    alignas(16) static unsigned char storage[sizeof(RenderProp)];
    auto* made = static_cast<CQBehaviour*>(entry->constructBehaviour(nullptr, storage));
    ASSERT_EQ(static_cast<void*>(made), static_cast<void*>(storage));
    auto* render = dynamic_cast<RenderProp*>(made);
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(render->IsA(prop)) << "still a prop to whoever asks";
    EXPECT_EQ(render->kind, kBehaviourKindProp);
    EXPECT_EQ(render->partLists, nullptr);
    EXPECT_EQ(render->builtCount, 0);
    EXPECT_EQ(render->treeItem, nullptr);
    EXPECT_EQ(render->GetPartCount(), 0);
    EXPECT_EQ(render->GetPartMaterials(0, 0), nullptr);
    made->~CQBehaviour();

    RestoreDefaultPropClass();
    entry = FindBehaviourType(prop);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instanceSize, sizeof(CQBehaviourProp));
    EXPECT_EQ(entry->createBehaviour, plainCreate);
    RestoreDefaultPropClass();  // nothing to give back twice
    EXPECT_EQ(FindBehaviourType(prop)->createBehaviour, plainCreate);
}

// Start 10, end 20 (inverse span 0.1). A part of radius 1 one unit from the view: its
// projected size is the projection scale.
struct PartRangeCase {
    const char* name;
    float start;
    float end;
    uint32_t kind;
    float sizeOrDistance;
    bool drawn;
};

void PrintTo(const PartRangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PartRanges : public ::testing::TestWithParam<PartRangeCase> {};

TEST_P(PartRanges, SkipAPartOnlyOnceTheRangeIsPassed)
{
    const PartRangeCase& c = GetParam();
    DepthRange range;
    range.Set(c.start, c.end);
    range.kind = c.kind;
    AABox box;
    RenderViewRecord view;
    if (c.kind == kDepthRangeDistance) {
        box.min = {c.sizeOrDistance, 0, 0, 0};
        box.max = {c.sizeOrDistance, 0, 0, 0};
        view.SetFrom({0, 0, 0, 1}, {1, 0, 0, 0}, 1.0f);
    } else {
        box.min = {-1, 0, 0, 0};
        box.max = {1, 0, 0, 0};
        view.SetFrom({0, 1, 0, 1}, {0, -1, 0, 0}, c.sizeOrDistance);
    }
    EXPECT_EQ(PartRangePasses(range, box, view), c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PartRanges,
    ::testing::Values(PartRangeCase{"size_25_t_1_5_skipped", 10, 20, kDepthRangeProjectedSize, 25, false},
                      PartRangeCase{"size_12_t_0_2_drawn", 10, 20, kDepthRangeProjectedSize, 12, true},
                      PartRangeCase{"size_5_clamped_drawn", 10, 20, kDepthRangeProjectedSize, 5, true},
                      PartRangeCase{"distance_25_skipped", 10, 20, kDepthRangeDistance, 25, false},
                      PartRangeCase{"distance_12_drawn", 10, 20, kDepthRangeDistance, 12, true},
                      PartRangeCase{"empty_span_drawn_far_beyond", 10, 10, kDepthRangeProjectedSize, 1000, true},
                      PartRangeCase{"no_test_at_start_zero", 0, 20, kDepthRangeNone, 1000, true}),
    test_support::CaseNameFrom(&PartRangeCase::name));

TEST(RenderViewRecords, ThePlaneFacesAlongTheViewThroughTheCamera)
{
    RenderViewRecord view;
    view.SetFrom({1, 2, 3, 1}, {0, 0, 1, 0}, 2.5f);
    EXPECT_FLOAT_EQ(view.plane.z, 1.0f);
    EXPECT_FLOAT_EQ(view.plane.w, -3.0f);
    EXPECT_FLOAT_EQ(view.projectionScale, 2.5f);
    EXPECT_FLOAT_EQ(view.position.y, 2.0f);
}

class RenderPropTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousPort_ = SetRoomTreePort(&port_);
        room_ = new CQBehaviourRoom(nullptr);
        sector_->AddBehaviour(room_);
        node_ = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition({5, 0, 0, 1});
        node_->SetTransform(transform, 0);
        transform->Release(0);
        NodeBounds& bounds = node_->Bounds();
        bounds = NodeBounds{{-1, -1, -1, 1}, {1, 1, 1, 1}};
        prop_ = new RenderProp(node_);
    }
    void TearDown() override
    {
        delete prop_;
        node_->Release();
        sector_->RemoveBehaviourFromKindList(room_);
        delete room_;
        SetRoomTreePort(previousPort_);
    }
    SpatialTreeNode* Tree() const { return room_->spatialTree; }
    uint32_t ItemsInTree() const
    {
        uint32_t n = Tree()->ItemCount();
        if (Tree()->lower != nullptr)
            n += Tree()->lower->ItemCount();
        if (Tree()->upper != nullptr)
            n += Tree()->upper->ItemCount();
        return n;
    }

    BehaviourFixture fixture_{16};
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    RoomSpatialTreePort port_;
    RoomTreePort* previousPort_ = nullptr;
    CQBehaviourRoom* room_ = nullptr;
    CQWorldNode* node_ = nullptr;
    RenderProp* prop_ = nullptr;
};

TEST_F(RenderPropTree, NothingGoesInBeforeAPartIsBuilt)
{
    prop_->InsertIntoTree(true);
    EXPECT_EQ(prop_->treeItem, nullptr);
    EXPECT_EQ(ItemsInTree(), 0u);
}

TEST_F(RenderPropTree, ItsItemHoldsThePropAndTheNodesWorldBoundsInBucketFive)
{
    ASSERT_EQ(SpatialTreeOfNode(node_), Tree()) << "the room of the node's sector";
    prop_->builtCount = 1;
    prop_->SetFadeRange(10.0f, 30.0f);
    prop_->InsertIntoTree(false);
    SpatialTreeItem* item = prop_->treeItem;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->payload, prop_);
    EXPECT_EQ(item->bucket, kPropTreeBucket);
    EXPECT_EQ(item->itemMask, 255);
    EXPECT_FLOAT_EQ(item->box.min.x, 4.0f);
    EXPECT_FLOAT_EQ(item->box.max.x, 6.0f);
    EXPECT_EQ(item->fade.kind, kDepthRangeProjectedSize);
    EXPECT_FLOAT_EQ(item->fade.inverseSpan, 0.05f);

    // The node moves: the item follows it.
    node_->TransformField()->SetPosition({-20, 0, 0, 1});
    prop_->OnTransformChanged();
    EXPECT_FLOAT_EQ(prop_->treeItem->box.min.x, -21.0f);
    EXPECT_FLOAT_EQ(prop_->treeItem->box.max.x, -19.0f);
}

TEST_F(RenderPropTree, ShowingIsNeverDoubledAndHidingTakesTheItemOut)
{
    prop_->builtCount = 1;
    prop_->InsertIntoTree(false);
    ASSERT_EQ(ItemsInTree(), 1u);
    prop_->OnShow(true);  // already shown
    EXPECT_EQ(ItemsInTree(), 1u);

    prop_->OnShow(false);  // told before the node's shown bit clears
    EXPECT_EQ(prop_->treeItem, nullptr);
    EXPECT_EQ(ItemsInTree(), 0u);
    node_->Flags() &= ~kNodeShown;
    prop_->InsertIntoTree(false);
    EXPECT_EQ(ItemsInTree(), 0u) << "a hidden node's prop stays out unless forced";
    prop_->OnShow(true);
    EXPECT_EQ(ItemsInTree(), 1u);
    prop_->OnShow(true);
    EXPECT_EQ(ItemsInTree(), 1u);
}

TEST_F(RenderPropTree, TheNodesRenderItemReachesTheDrawInterfaceUntilStageMinusTwo)
{
    NodeRenderItem* item = node_->GetOrCreateRenderInfo();
    ASSERT_NE(item, nullptr);
    prop_->BindDrawInterface();
    EXPECT_EQ(item->GetExtraBlock(), static_cast<RenderDrawInterface*>(prop_));
    EXPECT_NE(item->GetExtraBlock(), static_cast<void*>(prop_)) << "the interface, not the behaviour";

    RenderProp other(node_);
    other.BindDrawInterface();
    EXPECT_EQ(item->GetExtraBlock(), static_cast<RenderDrawInterface*>(prop_)) << "an interface already there stays";
    other.OnStageReset(kPropUnbindStage);
    EXPECT_EQ(item->GetExtraBlock(), static_cast<RenderDrawInterface*>(prop_)) << "only its own is dropped";

    prop_->OnStageReset(kPropUnbindStage);
    EXPECT_EQ(item->GetExtraBlock(), nullptr);
}

TEST_F(RenderPropTree, APropThatGoesLeavesNoItemBehind)
{
    prop_->builtCount = 1;
    prop_->InsertIntoTree(false);
    ASSERT_EQ(ItemsInTree(), 1u);
    delete prop_;
    prop_ = nullptr;
    EXPECT_EQ(ItemsInTree(), 0u) << "the next query would hand out a freed prop";
}

} // namespace
