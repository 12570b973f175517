// Rendering control features: render callbacks hung in the current world (the priority's low
// byte taken signed, placements before and after, the list run with no node, the callback
// gone with the entry that owns its list), viewports enabled and disabled, and viewport areas
// placed from the virtual 640 by 480 screen.

#include "engine/features/rendering/render_features.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/current_world.h"
#include "engine/core/display_context.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/world/render_items.h"
#include "engine/world/world_mode.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::TestWorld;

constexpr int kCallbackCapacity = 4;
constexpr uint32_t kKey = 0x1234;

// What the list run by a callback saw.
struct ListRun {
    int runs = 0;
    CQWorldNode* node = reinterpret_cast<CQWorldNode*>(1);
    CQMode_World* world = nullptr;
};
ListRun g_run;

int RecordRun(CQFunctionActionParms* step)
{
    ++g_run.runs;
    g_run.node = step->context != nullptr ? step->context->node : nullptr;
    g_run.world = step->context != nullptr ? step->context->world : nullptr;
    return 0;
}
const FeatureTableEntry kRecordRun = {RecordRun, 0x5151, nullptr, "RecordRun"};

void OtherCallback(CQMode_World*, void*) {}

// A world made current, with a small callback table and plain display contexts, and an
// application of the display size the test names.
class ContextWorld : public TestWorld {
public:
    CQDisplayContext* CreateDisplayContext() override { return new CQDisplayContext; }
};

class RenderFeaturesTest : public ::testing::Test {
protected:
    RenderFeaturesTest() : fixture_(16)
    {
        previousApplication_ = g_application;
        g_application = &app_;
        world_->renderCallbacks.Allocate(kCallbackCapacity);
        PushCurrentWorld(world_.get());
        g_run = ListRun{};
    }
    ~RenderFeaturesTest() override
    {
        PopCurrentWorld();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        world_.reset();
        for (DynamicVertexArray& array : app_.vertexArrays)
            array.Release();
        g_application = previousApplication_;
    }

    // A list of one step that records its run.
    CQActionListEntry* List()
    {
        CQActionListEntry* list = CQActionListEntry::CreateBare(nullptr);
        list->feature = &kRecordRun;
        lists_.push_back(list);
        return list;
    }
    template <class Feature>
    std::unique_ptr<Feature> Make()
    {
        std::unique_ptr<Feature> feature(static_cast<Feature*>(Feature::Create(nullptr)));
        feature->ResetParams();
        return feature;
    }
    const RenderCallbackEntry* Find(int32_t key) const
    {
        const RenderCallbackTable& table = world_->renderCallbacks;
        for (int32_t i = 0; i < table.count; ++i) {
            if (table.entries[i].key == key)
                return &table.entries[i];
        }
        return nullptr;
    }

    test_support::BehaviourFixture fixture_;
    CQApplication app_;
    CQApplication* previousApplication_ = nullptr;
    std::unique_ptr<TestWorld> world_ = std::make_unique<ContextWorld>();
    std::vector<CQActionListEntry*> lists_;
};

struct PriorityCase {
    const char* name;
    int32_t stored;
    int8_t expected;
};

TEST_F(RenderFeaturesTest, ThePriorityIsTheStoredValuesLowByteSigned)
{
    const PriorityCase cases[] = {
        {"zero", 0, 0},          {"200 wraps", 200, -56},   {"127 stays", 127, 127}, {"128 wraps", 128, -128},
        {"minus one", -1, -1},   {"0x17F", 0x17F, 127},     {"256", 256, 0},         {"minus 129", -129, 127},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto add = Make<faAddRenderCallback>();
        add->params.key = kKey;
        add->params.priority = c.stored;
        add->params.list = List();
        EXPECT_EQ(ExecuteAddRenderCallback(add.get()), int(kKey)) << "the key stored";
        const RenderCallbackEntry* entry = Find(int32_t(kKey));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->priority, c.expected);
        EXPECT_EQ(entry->flags, kRenderCallbackBefore);
        EXPECT_EQ(entry->user, add->params.list);
        auto remove = Make<faRemoveRenderCallback>();
        remove->params.key = kKey;
        ExecuteRemoveRenderCallback(remove.get());
        EXPECT_EQ(world_->renderCallbacks.count, 0);
    }
}

TEST_F(RenderFeaturesTest, PlacementZeroGoesBeforeTheItemsAndAnyOtherAfter)
{
    auto after = Make<faAddRenderCallback>();
    after->params.key = 7;
    after->params.priority = 5;
    after->params.placement = 3;
    after->params.list = List();
    auto before = Make<faAddRenderCallback>();
    before->params.key = 8;
    before->params.priority = 5;
    before->params.list = List();
    ASSERT_EQ(ExecuteAddRenderCallback(after.get()), 7);
    ASSERT_EQ(ExecuteAddRenderCallback(before.get()), 8);
    const RenderCallbackTable& table = world_->renderCallbacks;
    ASSERT_EQ(table.count, 2);
    EXPECT_EQ(table.entries[0].key, 8) << "the one before the items runs first";
    EXPECT_EQ(table.entries[0].flags, kRenderCallbackBefore);
    EXPECT_EQ(table.entries[1].key, 7);
    EXPECT_EQ(table.entries[1].flags, kRenderCallbackAfter);
}

TEST_F(RenderFeaturesTest, TheCallbackRunsItsListOnceWithTheWorldAndNoNode)
{
    auto add = Make<faAddRenderCallback>();
    add->params.key = kKey;
    add->params.list = List();
    ASSERT_NE(ExecuteAddRenderCallback(add.get()), 0);
    const RenderCallbackEntry* entry = Find(int32_t(kKey));
    ASSERT_NE(entry, nullptr);
    entry->function(world_.get(), entry->user);
    EXPECT_EQ(g_run.runs, 1);
    EXPECT_EQ(g_run.node, nullptr);
    EXPECT_EQ(g_run.world, world_.get());
    entry->function(world_.get(), entry->user);
    EXPECT_EQ(g_run.runs, 2) << "every render runs it again";
}

TEST_F(RenderFeaturesTest, ReleasingTheEntryRemovesOnlyItsOwnCallback)
{
    CQActionListEntry* list = List();
    // Another callback under the same key, ahead of the entry's.
    ASSERT_EQ(world_->AddRenderCallback(-10, OtherCallback, nullptr, kRenderCallbackBefore, int32_t(kKey)),
              int32_t(kKey));
    auto add = Make<faAddRenderCallback>();
    add->params.key = kKey;
    add->params.list = list;
    ASSERT_EQ(ExecuteAddRenderCallback(add.get()), int(kKey));
    ASSERT_EQ(world_->renderCallbacks.count, 2);
    add->OnRelease();
    ASSERT_EQ(world_->renderCallbacks.count, 1);
    EXPECT_EQ(world_->renderCallbacks.entries[0].function, OtherCallback) << "the other keeps its place";
    add->OnRelease();
    EXPECT_EQ(world_->renderCallbacks.count, 1) << "a second release removes nothing more";
}

TEST_F(RenderFeaturesTest, ExecutedAgainTheEntryHangsItsListOnce)
{
    auto add = Make<faAddRenderCallback>();
    add->params.key = kKey;
    add->params.list = List();
    ASSERT_NE(ExecuteAddRenderCallback(add.get()), 0);
    ASSERT_NE(ExecuteAddRenderCallback(add.get()), 0);
    EXPECT_EQ(world_->renderCallbacks.count, 1);
    add->OnRelease();
    EXPECT_EQ(world_->renderCallbacks.count, 0);
}

TEST_F(RenderFeaturesTest, AFullTableAddsNothingAndTheReleaseLeavesTheOthers)
{
    for (int i = 0; i < kCallbackCapacity; ++i)
        ASSERT_NE(world_->AddRenderCallback(0, OtherCallback, nullptr, kRenderCallbackBefore, 100 + i), 0);
    auto add = Make<faAddRenderCallback>();
    add->params.key = 100;  // the key of one already there
    add->params.list = List();
    EXPECT_EQ(ExecuteAddRenderCallback(add.get()), 0);
    add->OnRelease();
    EXPECT_EQ(world_->renderCallbacks.count, kCallbackCapacity);
}

TEST_F(RenderFeaturesTest, WithoutACurrentWorldNothingIsAdded)
{
    PopCurrentWorld();
    auto add = Make<faAddRenderCallback>();
    add->params.key = kKey;
    add->params.list = List();
    EXPECT_EQ(ExecuteAddRenderCallback(add.get()), 0);
    PushCurrentWorld(world_.get());
    EXPECT_EQ(world_->renderCallbacks.count, 0);
}

TEST_F(RenderFeaturesTest, ViewportsAreEnabledAndDisabledKeepingTheirContexts)
{
    auto enable = Make<faEnableViewport>();
    EXPECT_EQ(enable->params.enable, 1) << "enables by default";
    enable->params.viewport = 2;
    ExecuteEnableViewport(enable.get());
    EXPECT_EQ(world_->viewportMask, 0x4);
    CQDisplayContext* context = world_->viewports[2].displayContext;
    ASSERT_NE(context, nullptr);
    enable->params.enable = 0;
    ExecuteEnableViewport(enable.get());
    EXPECT_EQ(world_->viewportMask, 0);
    EXPECT_EQ(world_->viewports[2].displayContext, context);
    enable->params.enable = 1;
    ExecuteEnableViewport(enable.get());
    EXPECT_EQ(world_->viewports[2].displayContext, context) << "enabled again, the same context";
    for (uint8_t beyond : {uint8_t(kWorldViewportCount), uint8_t(7)}) {
        enable->params.viewport = beyond;
        ExecuteEnableViewport(enable.get());
        EXPECT_EQ(world_->viewportMask, 0x4) << int(beyond);
    }
    world_->ReleaseViewports();
}

struct AreaCase {
    const char* name;
    int displayWidth, displayHeight;
    float left, top, width, height;
    int expect[4];
};
void PrintTo(const AreaCase& c, std::ostream* os)
{
    *os << c.name;
}

class ViewportAreaTest : public RenderFeaturesTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(ViewportAreaTest, TheAreaIsScaledFromTheVirtualScreenAndTruncated)
{
    const AreaCase& c = GetParam();
    app_.width = uint16_t(c.displayWidth);
    app_.height = uint16_t(c.displayHeight);
    auto area = Make<faSetViewportArea>();
    area->params.viewport = 1;
    if (c.width >= 0.0f) {
        area->params.left = c.left;
        area->params.top = c.top;
        area->params.width = c.width;
        area->params.height = c.height;
    }
    ExecuteSetViewportArea(area.get());
    EXPECT_EQ(world_->viewportMask, 0x2);
    EXPECT_EQ(world_->viewports[1].flags & kViewportAreaSet, kViewportAreaSet);
    const CQDisplayContext* context = world_->viewports[1].displayContext;
    ASSERT_NE(context, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(context->viewport[i], c.expect[i]) << i;
    world_->ReleaseViewports();
}

// A negative width marks the defaults. Values by hand: x = W(left + 320)/640 and so on, each
// truncated toward zero.
INSTANTIATE_TEST_SUITE_P(
    Areas, ViewportAreaTest,
    ::testing::Values(AreaCase{"defaults_cover_640_by_480", 640, 480, 0, 0, -1, 0, {0, 0, 640, 480}},
                      AreaCase{"defaults_cover_1920_by_1080", 1920, 1080, 0, 0, -1, 0, {0, 0, 1920, 1080}},
                      AreaCase{"lower_right_quarter_of_1920_by_1080", 1920, 1080, 0, 0, 320, 240,
                               {960, 540, 960, 540}},
                      AreaCase{"fractions_truncate", 800, 600, -100.5f, 10, 0.9f, 479.9f, {274, 312, 1, 599}},
                      AreaCase{"left_of_the_screen_truncates_toward_zero", 800, 600, -330, -250, 10, 10,
                               {-12, -12, 12, 12}}),
    test_support::CaseNameFrom(&AreaCase::name));

TEST_F(RenderFeaturesTest, AViewportBeyondTheWorldsIsLeftAlone)
{
    app_.width = 640;
    app_.height = 480;
    auto area = Make<faSetViewportArea>();
    area->params.viewport = 6;
    ExecuteSetViewportArea(area.get());
    EXPECT_EQ(world_->viewportMask, 0);
}

} // namespace
