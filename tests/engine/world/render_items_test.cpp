// Render items, the render-callback table and the render-callback pass.

#include "engine/core/camera.h"
#include "display/views/views.h"
#include "engine/core/camera_context.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

struct FlagCase {
    const char* name;
    int a, b, tag, kind, viewport;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class RenderItemFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(RenderItemFlags, EachFieldKeepsItsBits)
{
    const FlagCase& c = GetParam();
    const uint32_t flags = MakeRenderItemFlags(c.a, c.b, c.tag, c.kind, c.viewport);
    EXPECT_EQ(flags & 0xFFu, uint32_t(c.a) & 0xFFu);
    EXPECT_EQ((flags >> 8) & 0xFFu, uint32_t(c.b) & 0xFFu);
    EXPECT_EQ((flags >> 16) & 0x7u, uint32_t(c.tag) & 0x7u);
    EXPECT_EQ(flags & (1u << 19), 1u << 19) << "valid";
    EXPECT_EQ((flags >> 20) & 0xFu, uint32_t(c.kind));
    EXPECT_EQ((flags >> 24) & 0xFu, uint32_t(c.viewport));
    EXPECT_EQ(flags >> 28, 0u) << "bits 28-31 stay clear";
}

INSTANTIATE_TEST_SUITE_P(Words, RenderItemFlags,
                         testing::Values(FlagCase{"AllZero", 0, 0, 0, 0, 0}, FlagCase{"NoRecords", 255, 255, 7, 3, 3},
                                         FlagCase{"NegativeRecordIsNone", -1, -1, 5, 1, 2},
                                         FlagCase{"TagWrapsAtEight", 12, 34, 9, 2, 1}),
                         [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

class RenderItemTest : public testing::Test {
protected:
    RenderItemTest() : fixture_(16) {}

    // A visible node drawing the stages given, at view depth `depth`.
    CQWorldNode* DrawnNode(uint32_t stageBits, float depth, const char* name)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        NodeRenderItem* item = node->GetOrCreateRenderInfo();
        item->viewDepth = depth;
        node->StateFlags() |= stageBits | kNodeStateVisible | kNodeStateNotRegistered;
        node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, name));
        return node;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
};

TEST_F(RenderItemTest, KindsZeroTwoAndThreeStoreTheNegatedDepth)
{
    ASSERT_EQ(world_.renderItems.Allocate(8), 1);
    world_.frameTag = 5;
    world_.currentViewport = 2;
    CQWorldNode* node = DrawnNode(0x4 | 0x8 | 0x10 | 0x20, 7.5f, "n");
    node->RenderItem()->layers[1] = 12;
    BehaviourLog().clear();
    world_.RegisterNodeRenderItems(node, 3, -1);
    EXPECT_FALSE(node->StateFlags() & kNodeStateNotRegistered);
    ASSERT_EQ(world_.renderItems.count, 4);
    const float expectedDepth[] = {-7.5f, 7.5f, -7.5f, -7.5f};
    for (int kind = 0; kind < 4; ++kind) {
        const uint16_t index = node->RenderItem()->itemIndices[kind];
        ASSERT_LT(index, 4) << "kind " << kind;
        const RenderItem& item = world_.renderItems.items[index];
        EXPECT_EQ(item.depthKey, expectedDepth[kind]);
        EXPECT_EQ(item.layer, node->RenderItem()->layers[kind]);
        EXPECT_EQ(item.node, node);
        EXPECT_EQ(item.flags, MakeRenderItemFlags(3, 255, 5, kind, 2));
    }
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"n:OnRenderItemAdded 0", "n:OnRenderItemAdded 1",
                                                        "n:OnRenderItemAdded 2", "n:OnRenderItemAdded 3"}));
    // Registering again rewrites the items in place and tells nobody.
    BehaviourLog().clear();
    node->RenderItem()->viewDepth = 2.0f;
    world_.RegisterNodeRenderItems(node, 1, 1);
    EXPECT_EQ(world_.renderItems.count, 4);
    EXPECT_EQ(world_.renderItems.items[node->RenderItem()->itemIndices[1]].depthKey, 2.0f);
    EXPECT_TRUE(BehaviourLog().empty());
    node->Release();
}

TEST_F(RenderItemTest, AFullListStoresNoIndexTellsNobodyAndWritesNothingPastItsEnd)
{
    ASSERT_EQ(world_.renderItems.Allocate(3), 1);
    RenderItem* items = world_.renderItems.items;
    CQWorldNode* first = DrawnNode(0x4 | 0x8, 1.0f, "first");
    CQWorldNode* second = DrawnNode(0x4 | 0x8, 2.0f, "second");
    world_.RegisterNodeRenderItems(first, -1, -1);
    BehaviourLog().clear();
    world_.RegisterNodeRenderItems(second, -1, -1);
    EXPECT_EQ(world_.renderItems.count, 3);
    EXPECT_EQ(world_.renderItems.items, items);
    EXPECT_EQ(second->RenderItem()->itemIndices[0], 2);
    EXPECT_EQ(second->RenderItem()->itemIndices[1], kNoRenderItemIndex);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"second:OnRenderItemAdded 0"}));
    first->Release();
    second->Release();
}

TEST_F(RenderItemTest, RemovingFindsTheItemsBeforeAndAfterSorting)
{
    for (bool sorted : {false, true}) {
        ASSERT_EQ(world_.renderItems.Allocate(8), 1);
        CQWorldNode* other = DrawnNode(0x8, 9.0f, "other");
        CQWorldNode* node = DrawnNode(0x4 | 0x8, 1.0f, "n");
        node->StateFlags() |= 0x40;
        world_.RegisterNodeRenderItems(other, -1, -1);
        world_.RegisterNodeRenderItems(node, -1, -1);
        if (sorted)
            world_.renderItems.Sort();
        BehaviourLog().clear();
        world_.RemoveNodeRenderItems(node);
        std::vector<std::string> told = BehaviourLog();
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, (std::vector<std::string>{"n:OnRenderItemRemoved 0", "n:OnRenderItemRemoved 1"}));
        int live = 0, cleared = 0;
        for (int i = 0; i < world_.renderItems.count; ++i) {
            const RenderItem& item = world_.renderItems.items[i];
            EXPECT_NE(item.node, node) << (sorted ? "sorted" : "in order");
            if (item.node == nullptr) {
                ++cleared;
                EXPECT_EQ(item.depthKey, FLT_MAX);
                EXPECT_EQ(item.layer, 0x7FFFFFFF);
                EXPECT_EQ(item.flags, 0u);
            } else {
                ++live;
            }
        }
        EXPECT_EQ(live, 1);
        EXPECT_EQ(cleared, 2);
        for (uint16_t index : node->RenderItem()->itemIndices)
            EXPECT_EQ(index, kNoRenderItemIndex);
        EXPECT_FALSE(node->StateFlags() & kNodeStateVisible);
        // A cleared item sorts after every live one.
        world_.renderItems.Sort();
        EXPECT_EQ(world_.renderItems.items[0].node, other);
        node->Release();
        other->Release();
    }
}

TEST_F(RenderItemTest, AStaleIndexFromAnEmptiedListIsNotRewritten)
{
    ASSERT_EQ(world_.renderItems.Allocate(8), 1);
    CQWorldNode* a = DrawnNode(0x8, 1.0f, "a");
    CQWorldNode* b = DrawnNode(0x8, 2.0f, "b");
    world_.RegisterNodeRenderItems(a, -1, -1);
    world_.RegisterNodeRenderItems(b, -1, -1);
    world_.renderItems.Reset();  // a new frame: b registers first now
    world_.RegisterNodeRenderItems(b, -1, -1);
    world_.RegisterNodeRenderItems(a, -1, -1);
    ASSERT_EQ(world_.renderItems.count, 2);
    EXPECT_EQ(world_.renderItems.items[0].node, b);
    EXPECT_EQ(world_.renderItems.items[1].node, a);
    a->Release();
    b->Release();
}

void NoOp(CQMode_World*, void*) {}

struct CallbackStep {
    int8_t priority;
    uint8_t flags;
    int32_t key;
    int32_t expectedKey;
};

std::vector<int32_t> KeysInOrder(const RenderCallbackTable& table)
{
    std::vector<int32_t> keys;
    for (int i = 0; i < table.count; ++i)
        keys.push_back(table.entries[i].key);
    return keys;
}

TEST(RenderCallbackTable, EqualPrioritiesKeepInsertionOrderAndFlagTwoGoesBehind)
{
    RenderCallbackTable table;
    ASSERT_EQ(table.Allocate(8), 1);
    const CallbackStep steps[] = {
        {10, 0, 0, 1}, {10, kRenderCallbackAfter, 0, 2}, {10, 0, 0, 3}, {-5, 0, 0, 4}, {10, kRenderCallbackBefore, 0, 5},
    };
    for (const CallbackStep& s : steps)
        EXPECT_EQ(table.Add(s.priority, &NoOp, nullptr, s.flags, s.key), s.expectedKey);
    EXPECT_EQ(KeysInOrder(table), (std::vector<int32_t>{4, 1, 3, 5, 2}));
}

TEST(RenderCallbackTable, GivenKeysMoveTheCounterPastThem)
{
    RenderCallbackTable table;
    ASSERT_EQ(table.Allocate(8), 1);
    EXPECT_EQ(table.Add(0, &NoOp, nullptr, 0, 0), 1);
    EXPECT_EQ(table.nextKey, 2);
    EXPECT_EQ(table.Add(0, &NoOp, nullptr, 0, 5), 5);
    EXPECT_EQ(table.nextKey, 6);
    EXPECT_EQ(table.Add(0, &NoOp, nullptr, 0, 0), 6);
    EXPECT_EQ(table.Add(0, &NoOp, nullptr, 0, 3), 3);
    EXPECT_EQ(table.nextKey, 8) << "a smaller key still moves the counter on by one";
    EXPECT_EQ(table.Remove(42), 0);
    EXPECT_EQ(table.count, 4);
    EXPECT_EQ(table.Remove(5), 1);
    EXPECT_EQ(KeysInOrder(table), (std::vector<int32_t>{1, 6, 3}));
    EXPECT_EQ(table.Remove(5), 0);
}

TEST(RenderCallbackTable, AFullTableAnswersZeroAndKeepsItsEntries)
{
    RenderCallbackTable table;
    ASSERT_EQ(table.Allocate(2), 1);
    EXPECT_NE(table.Add(1, &NoOp, nullptr, 0, 0), 0);
    EXPECT_NE(table.Add(0, &NoOp, nullptr, 0, 0), 0);
    EXPECT_EQ(table.Add(-1, &NoOp, nullptr, 0, 0), 0);
    EXPECT_EQ(KeysInOrder(table), (std::vector<int32_t>{2, 1}));
}

TEST_F(RenderItemTest, TheWorldAllocatesItsListsFromTheSettings)
{
    world_.AllocateRenderLists();
    EXPECT_EQ(world_.renderItems.capacity, kDefaultMaxVisibleNodes);
    EXPECT_EQ(world_.renderCallbacks.capacity, kDefaultRenderCallbacks);
    EXPECT_EQ(world_.AddRenderCallback(3, &NoOp, nullptr, 0, 0), 1);
    EXPECT_EQ(world_.RemoveRenderCallback(1), 1);
}

class MirrorPass : public WorldRenderCallback {
public:
    bool AcceptsNode(CQWorldNode* node) override { return node != rejected; }
    CQWorldNode* rejected = nullptr;
};

TEST_F(RenderItemTest, APassNarrowsTheNodesAndPutsTheCameraBackWhenItEnds)
{
    CQCamera camera("PassCamera");
    camera.OwnTransform().SetPositionXYZ(1.0f, 2.0f, 3.0f);
    CQCamera* savedCurrent = g_currentCamera;
    g_currentCamera = &camera;
    CQWorldNode* both = DrawnNode(0x8, 1.0f, "both");
    both->RenderItem()->passMask = 0x3;
    CQWorldNode* mainOnly = DrawnNode(0x8, 1.0f, "main");
    mainOnly->RenderItem()->passMask = 0x1;
    EXPECT_TRUE(both->IsInCurrentPass());
    EXPECT_TRUE(mainOnly->IsInCurrentPass());

    int savedWidth = 0, savedHeight = 0;
    bdGetAspectSize(&savedWidth, &savedHeight);
    bdSetAspectRatio(640, 480);
    MirrorPass pass;
    EXPECT_EQ(pass.BeginRenderCallbackPass(2, 0x2, mainOnly), 1);
    bdSetAspectRatio(256, 256);  // the pass draws into a square target
    EXPECT_EQ(CurrentRenderCallbackPass().kind, 2);
    EXPECT_EQ(CurrentRenderCallbackPass().filter, &pass);
    EXPECT_EQ(CurrentRenderCallbackPass().excludedNode, mainOnly);
    EXPECT_TRUE(both->IsInCurrentPass());
    EXPECT_FALSE(mainOnly->IsInCurrentPass());
    // The pass moves the camera.
    camera.GetTransform()->SetPositionXYZ(-9.0f, -9.0f, -9.0f);
    camera.flags |= kCameraViewDirty;
    camera.BuildMatrices(nullptr);
    pass.EndRenderCallbackPass();
    EXPECT_EQ(CurrentRenderCallbackPass().kind, 0);
    EXPECT_EQ(CurrentRenderCallbackPass().mask, 1);
    EXPECT_EQ(CurrentRenderCallbackPass().filter, nullptr);
    EXPECT_EQ(CurrentRenderCallbackPass().excludedNode, nullptr);
    EXPECT_EQ(camera.GetTransform()->position.x, 1.0f);
    EXPECT_EQ(camera.GetTransform()->position.z, 3.0f);
    EXPECT_EQ(camera.position.y, 2.0f) << "its matrices are rebuilt from the transform";
    int width = 0, height = 0;
    bdGetAspectSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    bdSetAspectRatio(savedWidth, savedHeight);
    EXPECT_TRUE(mainOnly->IsInCurrentPass());
    g_currentCamera = savedCurrent;
    both->Release();
    mainOnly->Release();
}

} // namespace
