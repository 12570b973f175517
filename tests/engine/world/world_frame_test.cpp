// The world's draw of its render items: layer order, the render callbacks before, after and
// exactly at their layers, items of other viewports and of older frames.

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/lighting_context.h"
#include "engine/world/light_set.h"
#include "engine/world/render_items.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/logging_behaviour.h"
#include "support/node_state_bits.h"
#include "support/test_lights.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;
using test_support::kTestsVisibility;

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

struct AmbientItem {
    int sector;  // 0 is the world's first sector
    int room;    // -1: none
};

struct AmbientCase {
    const char* name;
    std::vector<AmbientItem> items;  // in layer order
    uint32_t passFlags;              // 0: the world has no passes
    int32_t lightManagement;
    std::vector<std::string> expected;
};

void PrintTo(const AmbientCase& c, std::ostream* os)
{
    *os << c.name;
}

class ItemAmbient : public WorldFrameTest, public ::testing::WithParamInterface<AmbientCase> {};

// Sector 0 (the first) and 2 have no ambient of their own, sector 1 has; room 0 has its own,
// room 1 not.
TEST_P(ItemAmbient, EachItemTakesItsRoomsOrSectorsAmbientWhenEitherChanges)
{
    const AmbientCase& c = GetParam();
    test_support::RecordingEngineServices services;
    CQSector* sectors[] = {sector_, world_.MakeSector("Second", 8), world_.MakeSector("Third", 9)};
    const uint8_t colours[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (int k = 0; k < 3; ++k)
        std::copy(colours[k], colours[k] + 3, sectors[k]->ambient);
    sectors[1]->sectorFlags |= kSectorOwnAmbient;
    CQWorldNode* holder = AddTopLevelNode(sector_, 0, 0);
    CQBehaviourRoom rooms[] = {CQBehaviourRoom(holder), CQBehaviourRoom(holder)};
    rooms[0].roomFlags |= kRoomOwnAmbient;
    const uint8_t roomColours[2][3] = {{10, 11, 12}, {13, 14, 15}};
    for (int k = 0; k < 2; ++k)
        std::copy(roomColours[k], roomColours[k] + 3, rooms[k].ambient);
    names_.reserve(c.items.size());
    std::vector<CQWorldNode*> nodes;
    for (size_t i = 0; i < c.items.size(); ++i) {
        CQWorldNode* node = AddTopLevelNode(sectors[c.items[i].sector], kNodeEnabled | kNodeShown, 1);
        node->GetOrCreateRenderInfo();
        auto* behaviour = new LoggingBehaviour(nullptr, kBehaviourKindUser, names_.emplace_back("n").c_str());
        node->AddBehaviour(behaviour);
        behaviour->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
        node->Room() = c.items[i].room >= 0 ? &rooms[c.items[i].room] : nullptr;
        world_.renderItems.Append(RenderItem{0.0f, int32_t(i), node, MakeRenderItemFlags(-1, -1, 3, 1, 0)});
        nodes.push_back(node);
    }
    if (c.passFlags != 0)
        world_.renderPasses.PushBack(WorldPassEntry{c.passFlags, 0});
    world_.lightManagement = c.lightManagement;
    services.calls.clear();
    world_.DrawPasses();
    for (CQWorldNode* node : nodes)
        node->Room() = nullptr;
    std::vector<std::string> seen;
    for (const std::string& call : services.calls)
        if (call.rfind("SetAmbientLight", 0) == 0)
            seen.push_back(call);
    EXPECT_EQ(seen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, ItemAmbient,
    ::testing::Values(
        AmbientCase{"own_sector_ambient_once_for_its_items", {{1, -1}, {1, -1}}, 0, 0, {"SetAmbientLight(4,5,6)"}},
        AmbientCase{"a_sector_without_its_own_takes_the_first_sectors", {{2, -1}}, 0, 0, {"SetAmbientLight(1,2,3)"}},
        AmbientCase{"a_room_with_its_own_comes_first", {{1, 0}}, 0, 0, {"SetAmbientLight(10,11,12)"}},
        AmbientCase{"a_room_without_its_own_leaves_it_to_the_sector", {{1, 1}}, 0, 0, {"SetAmbientLight(4,5,6)"}},
        AmbientCase{"set_again_when_the_sector_or_room_changes",
                    {{1, -1}, {1, -1}, {2, -1}, {2, 0}, {1, 0}},
                    0,
                    0,
                    {"SetAmbientLight(4,5,6)", "SetAmbientLight(1,2,3)", "SetAmbientLight(10,11,12)",
                     "SetAmbientLight(10,11,12)"}},
        AmbientCase{"a_lit_pass", {{1, -1}}, kRenderPassDrawn | kRenderPassLit, 0, {"SetAmbientLight(4,5,6)"}},
        AmbientCase{"a_pass_without_lighting", {{1, -1}}, kRenderPassDrawn, 0, {}},
        AmbientCase{"lights_chosen_per_node", {{1, -1}}, 0, kLightsPerNode, {}}),
    test_support::CaseNameFrom(&AmbientCase::name));

// A world with draw passes that says which it enables and ends.
class PassWorld : public TestWorld {
public:
    int IsPassEnabled() override
    {
        BehaviourLog().push_back("enabled? " + std::to_string(currentPassIndex));
        return (refused & (1u << currentPassIndex)) ? 0 : 1;
    }
    void EndPass() override { BehaviourLog().push_back("end " + std::to_string(currentPassIndex)); }
    uint32_t refused = 0;
};

struct PassCase {
    const char* name;
    std::vector<uint32_t> passes;  // flags of each entry
    uint32_t refused;              // bit n: the world does not enable pass n
    std::vector<std::string> expected;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class DrawPassTable : public ::testing::TestWithParam<PassCase> {};

TEST_P(DrawPassTable, TheItemsAreDrawnOncePerDrawnAndEnabledPass)
{
    const PassCase& c = GetParam();
    BehaviourFixture fixture(16);
    PassWorld world;
    world.renderItems.Allocate(4);
    world.frameTag = 3;
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
    node->GetOrCreateRenderInfo();
    auto* behaviour = new LoggingBehaviour(nullptr, kBehaviourKindUser, "item");
    node->AddBehaviour(behaviour);
    behaviour->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
    world.renderItems.Append(RenderItem{0.0f, 0, node, MakeRenderItemFlags(-1, -1, 3, 1, 0)});
    for (uint32_t flags : c.passes)
        world.renderPasses.PushBack(WorldPassEntry{flags, 0});
    world.refused = c.refused;
    BehaviourLog().clear();
    world.DrawPasses();
    std::vector<std::string> seen;
    for (const std::string& line : BehaviourLog())
        if (line.find(":DrawStage") != std::string::npos || line.rfind("enabled?", 0) == 0 || line.rfind("end", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(world.currentPass, nullptr);
    EXPECT_EQ(world.currentPassIndex, 0);
}

constexpr uint32_t D = kRenderPassDrawn;

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, DrawPassTable,
    ::testing::Values(PassCase{"no_passes", {}, 0, {"item:DrawStage1"}},
                      PassCase{"every_pass_drawn",
                               {D, D},
                               0,
                               {"enabled? 0", "item:DrawStage1", "end 0", "enabled? 1", "item:DrawStage1", "end 1"}},
                      PassCase{"a_pass_not_drawn_is_not_asked", {D, 0, D},
                               0,
                               {"enabled? 0", "item:DrawStage1", "end 0", "enabled? 2", "item:DrawStage1", "end 2"}},
                      PassCase{"a_refused_pass_is_not_ended", {D, D}, 0x1,
                               {"enabled? 0", "enabled? 1", "item:DrawStage1", "end 1"}}),
    test_support::CaseNameFrom(&PassCase::name));

// A world whose gather and draw steps say which viewport they ran for.
class StepLoggingWorld : public TestWorld {
public:
    void GatherVisible() override
    {
        BehaviourLog().push_back("gather " + std::to_string(currentViewport));
        TestWorld::GatherVisible();
    }
    void DrawPasses() override
    {
        BehaviourLog().push_back("draw " + std::to_string(currentViewport));
        TestWorld::DrawPasses();
    }
};

struct FrameCase {
    const char* name;
    int32_t viewportMask;
    bool stereo;
    std::vector<std::string> expected;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

// A drawing world with one active sector and nodes the gather finds visible.
struct FrameDrawParts {
    FrameDrawParts() : fixture(16)
    {
        world.renderItems.Allocate(16);
        world.renderCallbacks.Allocate(8);
        world.AllocateVisibility();
        sector->sectorFlags |= kSectorActive;
        names.reserve(8);
    }

    // Visible in the viewports of the mask, drawing stage 1 at the layer.
    CQWorldNode* SeenNode(const char* name, uint32_t viewports, int8_t layer)
    {
        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        NodeRenderItem* info = node->GetOrCreateRenderInfo();
        info->viewportMask = viewports;
        info->layers[1] = layer;
        auto* behaviour = new LoggingBehaviour(nullptr, kBehaviourKindUser, names.emplace_back(name).c_str());
        node->AddBehaviour(behaviour);
        behaviour->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
        node->StateFlags() |= kNodeStateVisible;
        return node;
    }
    // The gather and draw steps, the draws and the output's eye frames.
    std::vector<std::string> Steps() const
    {
        std::vector<std::string> seen;
        for (const std::string& line : BehaviourLog())
            if (line.find(":DrawStage") != std::string::npos || line.rfind("gather", 0) == 0 ||
                line.rfind("draw", 0) == 0)
                seen.push_back(line);
        for (const std::string& call : services.calls)
            if (call.find("OutputFrame") != std::string::npos)
                seen.push_back(call);
        return seen;
    }

    test_support::RecordingEngineServices services;
    BehaviourFixture fixture;
    StepLoggingWorld world;
    CQSector* sector = world.MakeSector("World", 7);
    std::vector<std::string> names;
};

class FrameDraw : public ::testing::TestWithParam<FrameCase> {
protected:
    FrameDrawParts parts_;
};

TEST_P(FrameDraw, EachViewportAndEyeGathersAndAllButTheSecondEyeDraw)
{
    const FrameCase& c = GetParam();
    parts_.SeenNode("first", 0x1, 1);
    parts_.SeenNode("third", 0x4, 0);
    parts_.SeenNode("both", 0x5, 2);
    parts_.world.viewportMask = c.viewportMask;
    parts_.services.outputStereo = c.stereo ? 1 : 0;
    BehaviourLog().clear();
    parts_.services.calls.clear();
    parts_.world.DrawFrame();
    EXPECT_EQ(parts_.Steps(), c.expected);
    EXPECT_EQ(parts_.world.phase, kWorldPhaseIdle);
    EXPECT_EQ(parts_.world.worldFlags & kWorldVisibilityPending, 0u) << "the next frame computes visibility again";
}

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, FrameDraw,
    ::testing::Values(
        FrameCase{"no_viewports_marked", 0, false,
                  {"gather 0", "draw 0", "first:DrawStage1", "both:DrawStage1"}},
        FrameCase{"viewports_0_and_2",
                  0x5,
                  false,
                  {"gather 0", "draw 0", "first:DrawStage1", "both:DrawStage1", "gather 2", "draw 2",
                   "third:DrawStage1", "both:DrawStage1"}},
        FrameCase{"only_viewport_2", 0x4, false, {"gather 2", "draw 2", "third:DrawStage1", "both:DrawStage1"}},
        FrameCase{"stereo_without_viewports_draws_viewport_0_for_each_eye",
                  0,
                  true,
                  {"gather 0", "draw 0", "first:DrawStage1", "both:DrawStage1", "gather 0", "BeginOutputFrame(0)",
                   "EndOutputFrame", "BeginOutputFrame(1)", "EndOutputFrame"}},
        FrameCase{"stereo_second_eye_only_gathers",
                  0x5,
                  true,
                  {"gather 0", "draw 0", "first:DrawStage1", "both:DrawStage1", "gather 0", "gather 2", "draw 2",
                   "third:DrawStage1", "both:DrawStage1", "gather 2", "BeginOutputFrame(0)", "EndOutputFrame",
                   "BeginOutputFrame(1)", "EndOutputFrame", "BeginOutputFrame(0)", "EndOutputFrame",
                   "BeginOutputFrame(1)", "EndOutputFrame"}}),
    test_support::CaseNameFrom(&FrameCase::name));

struct FrameLightCase {
    const char* name;
    int32_t lightManagement;
    bool worldSet;
    bool gathered;
};

void PrintTo(const FrameLightCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameLights : public ::testing::TestWithParam<FrameLightCase> {};

// With lights managed per node, each gather chooses the camera's lights into the world's set,
// makes them the lighting context's active lights and sets the ambient colour at the camera.
TEST_P(FrameLights, TheGatherChoosesTheCamerasLightsWhenLightsAreManagedPerNode)
{
    const FrameLightCase& c = GetParam();
    FrameDrawParts parts;
    const int savedCapacity = LightCandidateCapacity();
    CQCamera* savedCamera = g_currentCamera;
    AllocLightCandidates(8);
    auto* camera = new CQCamera;
    camera->flags &= ~kCameraViewDirty;
    camera->position = {0.0f, 0.0f, 0.0f, 1.0f};
    g_currentCamera = camera;
    auto* context = new CQLightingContext;
    parts.world.SetLightingContext(context);
    parts.world.firstSector = parts.sector;
    parts.world.currentSector = parts.sector;
    for (int i = 0; i < 3; ++i)
        parts.sector->ambient[i] = uint8_t(10 + i);
    CQWorldNode* lamp = AddTopLevelNode(parts.sector, kNodeEnabled | kNodeShown);
    lamp->TransformField() = new Transform(0);
    lamp->TransformField()->SetPositionXYZ(3.0f, 0.0f, 0.0f);
    auto* light = new test_support::TestLight;
    light->lightGroups = 0x800;  // within the camera's groups
    lamp->AddBehaviour(light);
    light->light = context->SetLight(nullptr, 0, 1);
    parts.world.lightManagement = c.lightManagement;
    if (c.worldSet)
        parts.world.lightSet = parts.world.CreateLightSet(4, 10);
    parts.services.calls.clear();

    parts.world.GatherVisible();
    EXPECT_EQ(light->light->IsOn(), c.gathered);
    const bool ambientSet = std::count(parts.services.calls.begin(), parts.services.calls.end(),
                                       std::string("SetAmbientLight(10,11,12)")) == 1;
    EXPECT_EQ(ambientSet, c.gathered);
    if (c.gathered) {
        ASSERT_EQ(parts.world.lightSet->count, 1);
        EXPECT_EQ(parts.world.lightSet->Entries()[0].light, light);
        EXPECT_NE(light->lastVolume, nullptr) << "lights are tested against the view volume";
        EXPECT_NE(parts.world.worldFlags & kWorldLightsValid, 0u);
        // Kept for lit props that take the camera's colour.
        EXPECT_EQ(parts.world.ambientColour[0], 10);
        EXPECT_EQ(parts.world.ambientColour[2], 12);
    }

    g_currentCamera = savedCamera;
    camera->Release();
    parts.world.SetLightingContext(nullptr);
    context->Release();
    AllocLightCandidates(savedCapacity);
}

INSTANTIATE_TEST_SUITE_P(WorldFrame, FrameLights,
                         ::testing::Values(FrameLightCase{"managed_per_node", 2, true, true},
                                           FrameLightCase{"managed_otherwise", 0, true, false},
                                           FrameLightCase{"no_world_set", 2, false, false}),
                         test_support::CaseNameFrom(&FrameLightCase::name));

// Ways a drawn node leaves its world between two frames.
enum class Leaving { Released, MovedToAnotherWorld, ResetToStageZero };

struct LeavingCase {
    const char* name;
    Leaving how;
    bool sortedBeforehand;  // a draw sorted the list, so the node's stored indices are stale
};

void PrintTo(const LeavingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeavingTheWorld : public ::testing::TestWithParam<LeavingCase> {
protected:
    int ItemsOf(const CQWorldNode* node) const
    {
        const RenderItemList& list = parts_.world.renderItems;
        int found = 0;
        for (int32_t i = 0; i < list.count; ++i)
            found += list.items[i].node == node;
        return found;
    }

    FrameDrawParts parts_;
    TestWorld elsewhere_{"Elsewhere"};
    CQSector* away_ = elsewhere_.MakeSector("World", 9);
};

TEST_P(LeavingTheWorld, ANodeLeavingTheWorldTakesItsItemsAndIsNotDrawnAgain)
{
    const LeavingCase& c = GetParam();
    CQWorldNode* kept = parts_.SeenNode("kept", 0x1, 0);
    CQWorldNode* leaving = parts_.SeenNode("leaving", 0x1, 1);
    BehaviourLog().clear();
    parts_.world.DrawFrame();
    ASSERT_EQ(parts_.Steps(), (std::vector<std::string>{"gather 0", "draw 0", "kept:DrawStage1", "leaving:DrawStage1"}));
    ASSERT_EQ(ItemsOf(leaving), 1);
    if (!c.sortedBeforehand) {
        // A gather that is not yet drawn: the list holds the items in the order they came.
        parts_.world.GatherVisible();
        ASSERT_EQ(parts_.world.renderItems.needsSorting, 1);
    }

    // A node that takes part in the visibility tests is no longer visible once its items go.
    leaving->StateFlags() |= kTestsVisibility;
    BehaviourLog().clear();
    switch (c.how) {
    case Leaving::Released:
        leaving->ReleaseNow();
        leaving = nullptr;
        break;
    case Leaving::MovedToAnotherWorld:
        leaving->Reparent(nullptr, nullptr, 0, away_);
        break;
    case Leaving::ResetToStageZero:
        leaving->ResetStage(0);
        break;
    }
    if (leaving != nullptr) {
        EXPECT_EQ(ItemsOf(leaving), 0) << "no item of the list names the node";
        for (int kind = 0; kind < kRenderItemKinds; ++kind)
            EXPECT_EQ(leaving->RenderItem()->itemIndices[kind], kNoRenderItemIndex) << "kind " << kind;
        EXPECT_FALSE(leaving->StateFlags() & kNodeStateVisible);
    }
    int toldRemoved = 0;
    for (const std::string& line : BehaviourLog())
        toldRemoved += line == "leaving:OnRenderItemRemoved 1";
    EXPECT_EQ(toldRemoved, 1) << "the node's behaviours hear of their item once";
    EXPECT_EQ(ItemsOf(kept), 1) << "other nodes keep theirs";

    // A node made now may take the freed slot: the next frame must not mistake it for the old.
    CQWorldNode* newcomer = leaving == nullptr ? parts_.SeenNode("newcomer", 0x2, 1) : nullptr;
    BehaviourLog().clear();
    parts_.world.DrawFrame();
    EXPECT_EQ(parts_.Steps(), (std::vector<std::string>{"gather 0", "draw 0", "kept:DrawStage1"}));
    if (newcomer != nullptr) {
        for (const std::string& line : BehaviourLog())
            EXPECT_EQ(line.rfind("newcomer:", 0), std::string::npos) << line;
    }
    if (c.how == Leaving::MovedToAnotherWorld) {
        EXPECT_EQ(leaving->GetWorld(), &elsewhere_);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, LeavingTheWorld,
    ::testing::Values(LeavingCase{"released_after_a_draw", Leaving::Released, true},
                      LeavingCase{"released_between_gather_and_draw", Leaving::Released, false},
                      LeavingCase{"moved_to_another_world_after_a_draw", Leaving::MovedToAnotherWorld, true},
                      LeavingCase{"moved_to_another_world_between_gather_and_draw", Leaving::MovedToAnotherWorld,
                                  false},
                      LeavingCase{"reset_to_stage_zero_after_a_draw", Leaving::ResetToStageZero, true}),
    test_support::CaseNameFrom(&LeavingCase::name));

constexpr int kRenderRoomRecord = 5;

struct CrossSectorCase {
    const char* name;
    bool renderRoomReached;
    uint32_t ownRoomFlags;
    bool drawn;
    uint32_t extraState = 0;
    uint32_t sectorFlags = 0;  // kSectorNoPortalVisibility: the gather draws the sector whole
    int record = 0xFF;         // the view record the drawn item names
};

void PrintTo(const CrossSectorCase& c, std::ostream* os)
{
    *os << c.name;
}

// A node that renders in a room of another sector is gathered only when the walk reached that
// room and not its own.
class CrossSectorDraw : public ::testing::TestWithParam<CrossSectorCase> {
protected:
    FrameDrawParts parts_;
};

TEST_P(CrossSectorDraw, NodesRenderingInAnotherSectorsRoomFollowThatRoom)
{
    const CrossSectorCase& c = GetParam();
    StepLoggingWorld& world = parts_.world;
    CQSector* home = parts_.sector;
    CQWorldNode* holder = AddTopLevelNode(home, 0, 0);
    CQBehaviourRoom own(holder);
    CQBehaviourRoom renderRoom(holder);
    own.roomFlags = c.ownRoomFlags;
    renderRoom.roomFlags = c.renderRoomReached ? kRoomReached : 0;
    renderRoom.viewRecord = kRenderRoomRecord;
    home->sectorFlags |= c.sectorFlags;
    CQWorldNode* node = parts_.SeenNode("crossing", 0x1, 0);
    node->Room() = &own;
    node->RenderItem()->room = &renderRoom;
    node->StateFlags() |= kNodeStateCrossSector | c.extraState;
    for (int list = 0; list < kSectorListCount; ++list)
        home->MarkListDirty(list);
    world.worldFlags |= kWorldPortalVisibilityOn;
    BehaviourLog().clear();
    world.DrawFrame();
    const uint16_t index = node->RenderItem()->itemIndices[1];
    node->Room() = nullptr;
    node->RenderItem()->room = nullptr;
    std::vector<std::string> expected = {"gather 0", "draw 0"};
    if (c.drawn)
        expected.push_back("crossing:DrawStage1");
    EXPECT_EQ(parts_.Steps(), expected);
    if (c.drawn) {
        ASSERT_NE(index, kNoRenderItemIndex);
        EXPECT_EQ(int(world.renderItems.items[index].flags & kRenderItemRecordA), c.record)
            << "the last draw of the node named this view record";
    }
}

INSTANTIATE_TEST_SUITE_P(WorldFrame, CrossSectorDraw,
                         ::testing::Values(CrossSectorCase{"render_room_reached", true, 0, true},
                                           CrossSectorCase{"render_room_not_reached", false, 0, false},
                                           CrossSectorCase{"own_room_reached_too", true, kRoomReached, false},
                                           CrossSectorCase{"own_room_keeps_its_nodes", true, 0x10, false},
                                           // The second pass takes such a node whatever its rooms.
                                           CrossSectorCase{"second_pass_node", false, kRoomReached, true,
                                                           kNodeStateSecondPass},
                                           // A sector the gather drew whole is marked visible and
                                           // takes no cross-sector or second-pass draw after it.
                                           CrossSectorCase{"sector_drawn_whole_draws_it_by_its_render_room", true,
                                                           0, true, 0, kSectorNoPortalVisibility,
                                                           kRenderRoomRecord},
                                           CrossSectorCase{"sector_drawn_whole_render_room_not_reached", false, 0,
                                                           false, 0, kSectorNoPortalVisibility},
                                           CrossSectorCase{"sector_drawn_whole_second_pass_node", false, kRoomReached,
                                                           true, kNodeStateSecondPass, kSectorNoPortalVisibility}),
                         test_support::CaseNameFrom(&CrossSectorCase::name));

} // namespace
