// The world's draw of its render items: layer order, the render callbacks before, after and
// exactly at their layers, items of other viewports and of older frames.

#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

struct CallbackSpec {
    int8_t priority;
    uint8_t flags;
    const char* name;
};

struct DrawCase {
    const char* name;
    std::vector<int> layers;  // one drawn item per layer, added in this order
    std::vector<CallbackSpec> callbacks;
    std::vector<std::string> expected;
};

void PrintTo(const DrawCase& c, std::ostream* os)
{
    *os << c.name;
}

void LogCallback(CQMode_World*, void* user)
{
    BehaviourLog().push_back(std::string("callback:") + static_cast<const char*>(user));
}

class WorldFrameTest : public ::testing::Test {
protected:
    WorldFrameTest() : fixture_(16)
    {
        world_.renderItems.Allocate(16);
        world_.renderCallbacks.Allocate(8);
        world_.frameTag = 3;
    }

    // A node drawing stage 1 with one item of that layer and viewport.
    CQWorldNode* ItemNode(const std::string& name, int layer, int viewport = 0, int tag = 3)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        node->GetOrCreateRenderInfo();
        auto* behaviour = new LoggingBehaviour(nullptr, kBehaviourKindUser, names_.emplace_back(name).c_str());
        node->AddBehaviour(behaviour);
        behaviour->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
        world_.renderItems.Append(
            RenderItem{0.0f, layer, node, MakeRenderItemFlags(-1, -1, tag, 1, viewport)});
        return node;
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> seen;
        for (const std::string& line : BehaviourLog())
            if (line.find(":DrawStage") != std::string::npos || line.rfind("callback:", 0) == 0)
                seen.push_back(line);
        return seen;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<std::string> names_ = std::vector<std::string>(0);
    WorldVisibility visibility_;
};

class LayeredDraw : public WorldFrameTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(LayeredDraw, ItemsDrawInLayerOrderWithTheCallbacksBetween)
{
    const DrawCase& c = GetParam();
    names_.reserve(32);
    // Added highest layer first: the draw sorts them.
    for (auto it = c.layers.rbegin(); it != c.layers.rend(); ++it)
        ItemNode("n" + std::to_string(*it), *it);
    for (const CallbackSpec& cb : c.callbacks)
        ASSERT_NE(world_.AddRenderCallback(cb.priority, LogCallback, const_cast<char*>(cb.name), cb.flags, 0), 0);
    BehaviourLog().clear();
    DrawWorldRenderItems(&world_, &visibility_);
    EXPECT_EQ(Draws(), c.expected);
}

constexpr uint8_t B = kRenderCallbackBefore;
constexpr uint8_t A = kRenderCallbackAfter;
constexpr uint8_t X = kRenderCallbackExactLayer;

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, LayeredDraw,
    ::testing::Values(
        DrawCase{"no_callbacks", {0, 5, 10}, {}, {"n0:DrawStage1", "n5:DrawStage1", "n10:DrawStage1"}},
        DrawCase{"before_and_after_its_layer",
                 {0, 5, 10},
                 {{5, B | A, "c"}},
                 {"n0:DrawStage1", "callback:c", "n5:DrawStage1", "callback:c", "n10:DrawStage1"}},
        DrawCase{"before_only", {0, 10}, {{5, B, "c"}}, {"n0:DrawStage1", "callback:c", "n10:DrawStage1"}},
        DrawCase{"after_only", {0, 5, 10}, {{5, A, "c"}},
                 {"n0:DrawStage1", "n5:DrawStage1", "callback:c", "n10:DrawStage1"}},
        DrawCase{"exact_without_its_layer", {0, 10}, {{5, B | X, "c"}}, {"n0:DrawStage1", "n10:DrawStage1"}},
        DrawCase{"exact_with_its_layer", {0, 5}, {{5, B | X, "c"}}, {"n0:DrawStage1", "callback:c", "n5:DrawStage1"}},
        DrawCase{"above_every_layer",
                 {0, 5},
                 {{20, B | A, "c"}},
                 {"n0:DrawStage1", "n5:DrawStage1", "callback:c", "callback:c"}},
        DrawCase{"below_every_layer", {10, 20}, {{-5, A, "c"}}, {"callback:c", "n10:DrawStage1", "n20:DrawStage1"}},
        DrawCase{"two_callbacks_in_priority_order",
                 {0, 10},
                 {{7, B, "late"}, {3, B, "early"}},
                 {"n0:DrawStage1", "callback:early", "callback:late", "n10:DrawStage1"}},
        DrawCase{"no_items", {}, {{5, B | A, "c"}}, {"callback:c", "callback:c"}}),
    test_support::CaseNameFrom(&DrawCase::name));

TEST_F(WorldFrameTest, ItemsOfOtherViewportsAndOlderFramesAreNotDrawn)
{
    names_.reserve(8);
    ItemNode("here", 0, 0);
    ItemNode("elsewhere", 1, 2);
    CQWorldNode* stale = ItemNode("stale", 2, 0, 2);
    ItemNode("last", 3, 0);
    CQWorldNode* gone = ItemNode("gone", 4, 0, 1);
    BehaviourLog().clear();
    DrawWorldRenderItems(&world_, &visibility_);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"here:DrawStage1", "last:DrawStage1"}));
    EXPECT_EQ(world_.renderItems.count, 4) << "the count shrinks to the last live item";
    EXPECT_EQ(world_.renderItems.items[2].node, nullptr) << "the stale item is cleared in place";
    EXPECT_EQ(stale->RenderItem()->itemIndices[1], kNoRenderItemIndex);
    EXPECT_EQ(gone->RenderItem()->itemIndices[1], kNoRenderItemIndex);
    int removed = 0;
    for (const std::string& line : BehaviourLog())
        removed += line == "stale:OnRenderItemRemoved 1" || line == "gone:OnRenderItemRemoved 1";
    EXPECT_EQ(removed, 2);

    world_.currentViewport = 2;
    BehaviourLog().clear();
    DrawWorldRenderItems(&world_, &visibility_);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"elsewhere:DrawStage1"}));
}

TEST_F(WorldFrameTest, LiveItemsSubmitOnceAndStoreTheirIndex)
{
    names_.reserve(4);
    CQWorldNode* node = ItemNode("n", 0);
    node->StateFlags() |= 0x800;
    node->StateFlags() &= ~kNodeStateNotRegistered;
    node->Behaviours().behaviours[0]->SetCallbackFlags(0x800, 0x800, 1, 0, 1);
    node->RenderItem()->itemIndices[1] = 9;
    BehaviourLog().clear();
    PrepareWorldRenderItems(&world_);
    PrepareWorldRenderItems(&world_);
    int submits = 0;
    for (const std::string& line : BehaviourLog())
        submits += line == "n:SubmitRender";
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(node->RenderItem()->itemIndices[1], 0);
}

} // namespace
