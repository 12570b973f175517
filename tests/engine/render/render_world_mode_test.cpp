// The render world mode's life: which worlds switch the pipeline on, the process-wide counts
// and render state 25 that the first of them changes and the last puts back, and the pipeline
// that load stage 0 builds and the release stage lets go of.

#include "display/states/render_states.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_prop_class_hooks.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/shared_geometry.h"
#include "platform/kernel/memory/memory.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"
#include "support/case_random.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/render_options_case.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace K = RenderOptionKey;
namespace PF = RenderPipelineFlag;

// A render world with a fixed viewport, so that nothing depends on a display.
// Sectors it makes are its own, deleted with it.
class FixedViewRenderWorld : public CQMode_RenderWorld {
public:
    explicit FixedViewRenderWorld(const char* name) : CQMode_RenderWorld(0, name) {}
    ~FixedViewRenderWorld() override
    {
        for (auto it = sectors_.rbegin(); it != sectors_.rend(); ++it) {
            RemoveSector(*it);
            delete *it;
        }
    }
    void CurrentViewportSize(uint16_t* width, uint16_t* height) const override
    {
        *width = 320;
        *height = 240;
    }
    // An active sector, drawn each frame.
    CQSector* MakeSector(const char* name)
    {
        auto* sector = new CQSector(name, nullptr, this);
        sector->SetPackage(1, 0, 1);
        AddSector(sector);
        sector->sectorFlags |= kSectorActive;
        sectors_.push_back(sector);
        return sector;
    }

private:
    std::vector<CQSector*> sectors_;
};

class RenderWorldModeLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedState_ = bdGetRenderState(CQMode_RenderWorld::kSavedRenderState);
        bdSetRenderState(CQMode_RenderWorld::kSavedRenderState, 7, 0);
        usersBefore_ = CQMode_RenderWorld::DeferredPipelineUsers();
        countBefore_ = CQMode_RenderWorld::RenderWorldCount();
    }
    void TearDown() override
    {
        worlds_.clear();
        for (CQEntityClass* instance : instances_)
            instance->Release();
        instances_.clear();
        bdSetRenderState(CQMode_RenderWorld::kSavedRenderState, savedState_, 0);
        ClearTypeModules();
    }
    // An options instance with the pipeline switched on or not, and nothing else asked for.
    CQEntityClass* Options(bool on)
    {
        CQEntityClass* instance = test_support::NewRegisteredInstance(kRenderOptionsClassName);
        if (instance == nullptr)
            return nullptr;
        instances_.push_back(instance);
        test_support::PutCatalogueValue(instance, K::EnableNewRenderer, uint8_t(on ? 1 : 0));
        // The designer defaults ask for forward drawing, matrix lights and shadow maps; the cases
        // ask afresh.
        for (uint32_t key : {K::EnableForwardLighting, K::EnableDeferredRendering, K::PrePassEnabled, K::MatrixLights,
                             K::EnableShadowMapping})
            test_support::PutCatalogueValue(instance, key, uint8_t(0));
        return instance;
    }
    // A world whose header gave it these options (none: no options instance).
    FixedViewRenderWorld* World(CQEntityClass* options)
    {
        worlds_.push_back(std::make_unique<FixedViewRenderWorld>("RenderWorld"));
        FixedViewRenderWorld* world = worlds_.back().get();
        world->worldInstance = options;
        world->SetupPipelineFlags();
        // The instance stays the test's.
        world->worldInstance = nullptr;
        return world;
    }
    void Destroy(FixedViewRenderWorld* world)
    {
        for (auto& w : worlds_)
            if (w.get() == world)
                w.reset();
    }

    int savedState_ = 0;
    uint16_t usersBefore_ = 0;
    uint32_t countBefore_ = 0;
    std::vector<CQEntityClass*> instances_;
    std::vector<std::unique_ptr<FixedViewRenderWorld>> worlds_;
};

TEST_F(RenderWorldModeLife, WithoutOptionsOrWithTheRendererOffNothingChanges)
{
    FixedViewRenderWorld* none = World(nullptr);
    FixedViewRenderWorld* off = World(Options(false));
    EXPECT_FALSE(none->PipelineOn());
    EXPECT_FALSE(off->PipelineOn());
    EXPECT_EQ(CQMode_RenderWorld::RenderWorldCount(), countBefore_);
    EXPECT_EQ(CQMode_RenderWorld::DeferredPipelineUsers(), usersBefore_);
    EXPECT_EQ(bdGetRenderState(CQMode_RenderWorld::kSavedRenderState), 7);
}

// The class's designer defaults with the renderer switched on: forward lighting over the
// pre-pass with matrix lights, and 3 shadow targets of 1024 with 24 streams, screen-space
// shadows wanted. Every part of it is built, and nothing is refused on the way.
TEST_F(RenderWorldModeLife, TheClassDefaultsBuildEveryStepWithoutAMessage)
{
    CQEntityClass* options = test_support::NewRegisteredInstance(kRenderOptionsClassName);
    ASSERT_NE(options, nullptr);
    instances_.push_back(options);
    test_support::PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
    test_support::MessageCapture messages;
    FixedViewRenderWorld* world = World(options);
    EXPECT_EQ(world->options.shadowMapStreamCount, 24);
    EXPECT_EQ(world->pipelineFlags,
              PF::Forward | PF::PrePass | PF::MatrixLights | PF::ShadowMaps | PF::ScreenSpaceShadows);
    test_support::ScopedHeap heap(4u << 20);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        world->OnLoadStage(0);
    }
    const RenderWorldPipeline& p = *world->pipeline;
    std::vector<uint32_t> built;
    for (uint32_t i = 0; i < p.stepCount; ++i)
        built.push_back(p.steps[i] != nullptr ? p.steps[i]->index : ~0u);
    EXPECT_EQ(built, (std::vector<uint32_t>{kStepShadowMap, kStepPrePass, kStepScreenSpaceShadow, kStepMatrixLight,
                                            kStepLightAccumulation, kStepForward}));
    EXPECT_NE(p.prePass, nullptr);
    EXPECT_NE(p.lightAccumulation, nullptr);
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{});
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
    }
}

TEST_F(RenderWorldModeLife, TwoLiveRenderWorldsCountOnceAndTheLastPutsStateTwentyFiveBack)
{
    FixedViewRenderWorld* first = World(Options(true));
    ASSERT_TRUE(first->PipelineOn());
    EXPECT_EQ(first->lightManagement, 0) << "the pipeline lights the world";
    EXPECT_EQ(CQMode_RenderWorld::DeferredPipelineUsers(), usersBefore_ + 4);
    EXPECT_EQ(bdGetRenderState(CQMode_RenderWorld::kSavedRenderState), 0);
    FixedViewRenderWorld* second = World(Options(true));
    EXPECT_EQ(CQMode_RenderWorld::RenderWorldCount(), countBefore_ + 2);
    EXPECT_EQ(CQMode_RenderWorld::DeferredPipelineUsers(), usersBefore_ + 4) << "raised once";
    // Reading the header again does not count the world twice.
    second->SetupPipelineFlags();
    EXPECT_EQ(CQMode_RenderWorld::RenderWorldCount(), countBefore_ + 2);
    Destroy(first);
    EXPECT_EQ(CQMode_RenderWorld::DeferredPipelineUsers(), usersBefore_ + 4);
    EXPECT_EQ(bdGetRenderState(CQMode_RenderWorld::kSavedRenderState), 0);
    Destroy(second);
    EXPECT_EQ(CQMode_RenderWorld::RenderWorldCount(), countBefore_);
    EXPECT_EQ(CQMode_RenderWorld::DeferredPipelineUsers(), usersBefore_);
    EXPECT_EQ(bdGetRenderState(CQMode_RenderWorld::kSavedRenderState), 7) << "the first world's saved value";
}

// Counts what the render world asks of the behaviours' prop class.
class CountingPropClassPort : public RenderPropClassPort {
public:
    void RegisterRenderPropClass() override { ++registers; }
    void RestoreDefaultPropClass() override { ++restores; }
    int registers = 0;
    int restores = 0;
};

TEST_F(RenderWorldModeLife, TheFirstRenderWorldAsksForTheRenderPropAndTheContainerCountsTheLastPutsThePlainPropBack)
{
    CountingPropClassPort port;
    RenderPropClassPort* previous = SetRenderPropClassPort(&port);
    const uint32_t containerBefore = ContainerBuffers::Slot(3).requested;
    const uint32_t indicesBefore = ImmediateIndexBuffers::Slot(1).requested;
    ContainerBuffers::Request(3, 99);
    ImmediateIndexBuffers::Request(1, 9);
    FixedViewRenderWorld* off = World(Options(false));
    EXPECT_EQ(port.registers, 0) << "a world without the pipeline keeps the plain prop";
    EXPECT_EQ(ContainerBuffers::Slot(3).requested, 99u);
    FixedViewRenderWorld* first = World(Options(true));
    EXPECT_EQ(ContainerBuffers::Slot(3).requested, kContainerDefaults[3]) << "the configured count again";
    EXPECT_EQ(ImmediateIndexBuffers::Slot(1).requested, kImmediateIndexDefaults[1]);
    ContainerBuffers::Request(3, 99);
    FixedViewRenderWorld* second = World(Options(true));
    second->SetupPipelineFlags();
    EXPECT_EQ(port.registers, 1);
    EXPECT_EQ(ContainerBuffers::Slot(3).requested, 99u) << "only the first render world applies them";
    ContainerBuffers::Request(3, containerBefore);
    ImmediateIndexBuffers::Request(1, indicesBefore);
    Destroy(off);
    Destroy(first);
    EXPECT_EQ(port.restores, 0) << "a render world still lives";
    Destroy(second);
    EXPECT_EQ(port.registers, 1);
    EXPECT_EQ(port.restores, 1);
    SetRenderPropClassPort(previous);
    // The shared buffers' next user gets the configured counts, not the odd ones asked here.
    ContainerBuffers::ApplyCapacities();
}

// The display's view as it was, put back when the test ends.
class SavedDisplayView {
public:
    SavedDisplayView() : saved_(bdView()), mode_(bdGetRenderMode()) {}
    ~SavedDisplayView()
    {
        bdSetRenderMode(mode_, 1);
        bdView() = saved_;
    }
    SavedDisplayView(const SavedDisplayView&) = delete;
    SavedDisplayView& operator=(const SavedDisplayView&) = delete;

private:
    bdViewState saved_;
    int mode_;
};

TEST_F(RenderWorldModeLife, CollectingAFrameGivesTheViewSetsTheCamerasOwnMatrices)
{
    SavedDisplayView savedView;
    CQCamera* savedCamera = g_currentCamera;
    CQCamera camera;
    // A quarter turn about y, placed at (4, 5, -6).
    const float h = std::sqrt(0.5f);
    camera.OwnTransform().position = {4.0f, 5.0f, -6.0f, 1.0f};
    camera.OwnTransform().rotation = {0.0f, h, 0.0f, h};
    camera.flags |= kCameraViewDirty;
    // The display's view before the frame is another camera's.
    Matrix44 elsewhere = kMatrixIdentity;
    elsewhere.m[3][0] = 100.0f;
    bdSetCameraMatrix(elsewhere);
    g_currentCamera = &camera;
    CQEntityClass* options = Options(true);
    test_support::PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
    FixedViewRenderWorld* world = World(options);
    EXPECT_EQ(world->CollectFrame(), 1);
    g_currentCamera = savedCamera;
    Matrix44 expected;
    bQuatToMatrix(&expected, camera.OwnTransform().rotation);
    expected.m[3][0] = 4.0f;
    expected.m[3][1] = 5.0f;
    expected.m[3][2] = -6.0f;
    const RenderWorldPipeline& p = *world->pipeline;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(p.cameraMatrix.m[row][column], expected.m[row][column], 1e-5f)
                << "row " << row << ", column " << column;
    // The view is the camera's inverse: the camera's place goes to the origin.
    const Vector3 place = {4.0f, 5.0f, -6.0f, 1.0f};
    Vector3 seen;
    bMatrixTransformVector4(&seen, p.viewMatrix, place);
    EXPECT_NEAR(seen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.z, 0.0f, 1e-5f);
}

TEST_F(RenderWorldModeLife, LoadStageZeroBuildsTheStepsAndTheReleaseStageFreesThem)
{
    CQEntityClass* options = Options(true);
    ASSERT_NE(options, nullptr);
    test_support::PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(1));
    test_support::PutCatalogueValue(options, K::PrePassEnabled, uint8_t(1));
    test_support::PutCatalogueValue(options, K::MatrixLights, uint8_t(1));
    test_support::PutCatalogueValue(options, K::EnableViewportManager, uint8_t(1));
    FixedViewRenderWorld* world = World(options);
    EXPECT_EQ(world->pipelineFlags, PF::PrePass | PF::MatrixLights);
    test_support::ScopedHeap heap(4u << 20);
    uint32_t largest = 0;
    const uint32_t freeBefore = bkGetHeapFreeSize(&largest, heap.get(), 4, 0);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        world->OnLoadStage(0);
    }
    EXPECT_LT(bkGetHeapFreeSize(&largest, heap.get(), 4, 0), freeBefore) << "the pipeline lives in the heap";
    RenderWorldPipeline& p = *world->pipeline;
    ASSERT_EQ(p.stepCount, 4u);
    EXPECT_EQ(p.steps[0]->index, uint32_t(kStepPrePass));
    EXPECT_EQ(p.steps[1]->index, uint32_t(kStepMatrixLight));
    EXPECT_EQ(p.steps[2]->index, uint32_t(kStepLightAccumulation));
    EXPECT_EQ(p.steps[3]->index, uint32_t(kStepCompose));
    EXPECT_EQ(p.mainView.contextCount, 5) << "one each, two for compose";
    EXPECT_NE(p.viewportManager, nullptr);
    EXPECT_NE(p.prePass, nullptr);
    EXPECT_NE(p.lightAccumulation, nullptr);
    EXPECT_EQ(p.reducedDepth, nullptr);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
    }
    EXPECT_EQ(p.stepCount, 0u);
    EXPECT_EQ(p.block, nullptr);
    EXPECT_EQ(p.prePass, nullptr);
    EXPECT_EQ(p.mainView.contextCount, 0);
    EXPECT_EQ(p.viewportManager, nullptr);
    EXPECT_EQ(bkGetHeapFreeSize(&largest, heap.get(), 4, 0), freeBefore) << "every pipeline block freed";
}

TEST_F(RenderWorldModeLife, APipelineThatCannotBeAllocatedBuildsNoStepsAndDrawsNothing)
{
    CQEntityClass* options = Options(true);
    ASSERT_NE(options, nullptr);
    test_support::PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
    FixedViewRenderWorld* world = World(options);
    ASSERT_EQ(world->pipelineFlags, PF::Forward);
    test_support::FullHeap full;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        world->OnLoadStage(0);
    }
    EXPECT_EQ(world->pipeline->stepCount, 0u);
    EXPECT_EQ(world->pipeline->block, nullptr);
    EXPECT_EQ(world->pipeline->mainView.contextCount, 0);
    world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
}

TEST_F(RenderWorldModeLife, FlagsThatAskForNothingBuildNothing)
{
    FixedViewRenderWorld* world = World(Options(true));
    EXPECT_EQ(world->pipelineFlags, 0);
    world->OnLoadStage(0);
    EXPECT_EQ(world->pipeline->stepCount, 0u);
    EXPECT_EQ(world->pipeline->block, nullptr);
    EXPECT_EQ(world->RenderFrame(), 0) << "no frame collected";
}

// An overlay set that notes the viewport each of its draws falls in.
class ViewportNotingOverlaySet final : public test_support::LoggingBehaviour {
public:
    ViewportNotingOverlaySet(CQWorldNode* node, const CQMode_World* world)
        : LoggingBehaviour(node, kBehaviourKindOverlaySet, "set"), world_(world)
    {
    }
    void Render2D() override { drawnIn.push_back(world_->currentViewport); }
    std::vector<int> drawnIn;

private:
    const CQMode_World* world_;
};

struct OverlayViewportCase {
    const char* name;
    int32_t viewportMask;
    bool camera;
    std::vector<int> drawnIn;
};

class RenderWorldOverlaySets : public RenderWorldModeLife, public ::testing::WithParamInterface<OverlayViewportCase> {};

// With the pipeline on, the world's overlay sets (its menus and HUD) draw after each viewport's
// steps, as the plain world mode draws them: once per used viewport, viewport 0 when none is
// marked, and in a viewport without a camera too.
TEST_P(RenderWorldOverlaySets, EachViewportDrawnDrawsTheSetsOnce)
{
    SavedDisplayView savedView;
    CQCamera* savedCamera = g_currentCamera;
    test_support::BehaviourFixture fixture(16);
    CQEntityClass* options = Options(true);
    ASSERT_NE(options, nullptr);
    test_support::PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
    FixedViewRenderWorld* world = World(options);
    ASSERT_TRUE(world->PipelineOn());
    CQSector* sector = world->MakeSector("Menus");
    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeShown | kNodeEnabled, 0);
    ASSERT_NE(node, nullptr);
    auto* set = new ViewportNotingOverlaySet(node, world);
    node->AddBehaviour(set);
    CQCamera camera;
    camera.flags |= kCameraViewDirty;
    g_currentCamera = GetParam().camera ? &camera : nullptr;
    world->viewportMask = GetParam().viewportMask;
    world->CollectFrame();
    world->DrawFrame();
    EXPECT_EQ(set->drawnIn, GetParam().drawnIn);
    EXPECT_EQ(world->phase, kWorldPhaseIdle);
    world->viewportMask = 0;
    g_currentCamera = savedCamera;
    node->Release();
    Destroy(world);
}

INSTANTIATE_TEST_SUITE_P(
    Viewports, RenderWorldOverlaySets,
    ::testing::Values(OverlayViewportCase{"NoneMarkedDrawsViewportZero", 0, true, {0}},
                      OverlayViewportCase{"TwoMarked", 0b101, true, {0, 2}},
                      OverlayViewportCase{"NoneMarkedWithoutACamera", 0, false, {0}},
                      OverlayViewportCase{"MarkedWithoutACamera", 0b1010, false, {1, 3}}),
    [](const ::testing::TestParamInfo<OverlayViewportCase>& info) { return std::string(info.param.name); });

// A behaviour whose node draws through it, noting each draw's arguments.
struct NotedDraw {
    const void* who;
    uint16_t drawList;
    uint8_t fade;
    int32_t distance;
    const RenderContext* context;
};
class NotingDrawer final : public CQBehaviour, public RenderDrawInterface {
public:
    explicit NotingDrawer(std::vector<NotedDraw>* notes) : CQBehaviour(nullptr, kBehaviourKindUser), notes(notes) {}
    void Draw(const RenderDrawArguments& a) override
    {
        notes->push_back({this, a.drawList, a.fade, a.distance, a.context});
    }
    std::vector<NotedDraw>* notes;
};

TEST(RenderBucketDraws, EachRecordDrawsThroughItsNodesInterfaceInBucketOrder)
{
    test_support::EnsureMemorySystem();
    test_support::BehaviourFixture fixture(16);
    test_support::TestWorld world("Bucket");
    CQSector* sector = world.MakeSector("Bucket", 1);
    std::vector<NotedDraw> notes;
    NotingDrawer* drawers[3] = {};
    for (NotingDrawer*& drawer : drawers) {
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        drawer = new NotingDrawer(&notes);
        node->AddBehaviour(drawer);
    }
    // The second node has no draw interface in its render item; the third's is set.
    for (int i : {0, 2}) {
        NodeRenderItem* item = drawers[i]->node->GetOrCreateRenderInfo();
        ASSERT_NE(item, nullptr);
        item->SetExtraBlock(static_cast<RenderDrawInterface*>(drawers[i]));
    }
    const RenderRecord records[] = {{drawers[2], 12.9f, {}}, {drawers[1], 3.0f, {}}, {nullptr, 1.0f, {}},
                                    {drawers[0], 3.0e9f, {}}};
    RenderView view;
    ASSERT_EQ(view.SetContextCount(1, nullptr), 1);
    RenderBucket(records, 4, nullptr, nullptr, nullptr, &view.contexts[0], kDrawListPrePass, nullptr);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].who, drawers[2]);
    EXPECT_EQ(notes[0].distance, 12) << "truncated toward zero";
    EXPECT_EQ(notes[0].fade, 127);
    EXPECT_EQ(notes[0].drawList, kDrawListPrePass);
    EXPECT_EQ(notes[0].context, &view.contexts[0]);
    EXPECT_EQ(notes[1].who, drawers[0]);
    EXPECT_EQ(notes[1].distance, INT32_MAX) << "a distance past the integers is the largest";
    for (NotingDrawer* drawer : drawers)
        drawer->node->GetOrCreateRenderInfo()->SetExtraBlock(nullptr);
}

// Damaged options blocks and viewport sizes: the pipeline builds or builds less, never crashes,
// and leaves nothing behind once released.
class RenderWorldOptionsDamage : public RenderWorldModeLife, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RenderWorldOptionsDamage, ThePipelineBuildsOrBuildsLessAndLeavesNothing)
{
    for (uint64_t index = 0; index < 40; ++index) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), index);
        const test_support::RenderOptionsCaseResult result = test_support::RunRenderOptionsCase(random);
        EXPECT_EQ(result.fault, "") << "case " << index << ", flags " << std::hex << result.flags;
    }
    EXPECT_EQ(CQMode_RenderWorld::RenderWorldCount(), countBefore_);
    EXPECT_EQ(bdGetRenderState(CQMode_RenderWorld::kSavedRenderState), 7);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RenderWorldOptionsDamage, ::testing::Range(1u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
