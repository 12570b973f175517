// The shadow objects a render world's pipeline builds from its options, without a device: the
// technique and filter by the options' value, the pool, the streams and the system with the
// world as the casters' source, the screen-space shadow list at the lighting size, the system
// given the frame's camera by the shadow-map step, and everything let go at the release stage.

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/render_world_shadows.h"
#include "engine/render/shadow_buffers.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace K = RenderOptionKey;
namespace PF = RenderPipelineFlag;

class ShadowsViewWorld : public CQMode_RenderWorld {
public:
    ShadowsViewWorld() : CQMode_RenderWorld(0, "ShadowsWorld") {}
    void CurrentViewportSize(uint16_t* width, uint16_t* height) const override
    {
        *width = 160;
        *height = 120;
    }
};

struct ShadowsCase {
    const char* name;
    int32_t technique;
    bool momentsFilter;
    bool screenSpace;
    bool filter;        // a filter renderer is made
    uint8_t flags;      // the technique's flags
};

void PrintTo(const ShadowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderWorldShadowObjects : public ::testing::TestWithParam<ShadowsCase> {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        world_.reset();
        for (CQEntityClass* instance : instances_)
            instance->Release();
        instances_.clear();
        ClearTypeModules();
    }
    ShadowsViewWorld* World(const ShadowsCase& c)
    {
        CQEntityClass* options = test_support::NewRegisteredInstance(kRenderOptionsClassName);
        if (options == nullptr)
            return nullptr;
        instances_.push_back(options);
        test_support::PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        test_support::PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(0));
        test_support::PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        test_support::PutCatalogueValue(options, K::EnableShadowMapping, uint8_t(1));
        test_support::PutCatalogueValue(options, K::ShadowMapTechnique, c.technique);
        test_support::PutCatalogueValue(options, K::ShadowMapMomentsFilter, uint8_t(c.momentsFilter ? 1 : 0));
        test_support::PutCatalogueValue(options, K::ShadowMapSize, uint32_t(128));
        test_support::PutCatalogueValue(options, K::ShadowMapViewportCount, uint8_t(2));
        test_support::PutCatalogueValue(options, K::ShadowMapStreamCount, uint8_t(3));
        test_support::PutCatalogueValue(options, K::ShadowMapStreamCommandKB, uint32_t(2));
        test_support::PutCatalogueValue(options, K::ShadowMapStreamItemKB, uint32_t(3));
        test_support::PutCatalogueValue(options, K::ScreenSpaceShadows, uint8_t(c.screenSpace ? 1 : 0));
        world_ = std::make_unique<ShadowsViewWorld>();
        world_->worldInstance = options;
        world_->SetupPipelineFlags();
        world_->worldInstance = nullptr;
        return world_.get();
    }

    std::unique_ptr<ShadowsViewWorld> world_;
    std::vector<CQEntityClass*> instances_;
};

TEST_P(RenderWorldShadowObjects, TheOptionsBuildTheTechniquePoolStreamsSystemAndShadowBuffers)
{
    const ShadowsCase& c = GetParam();
    ShadowsViewWorld* world = World(c);
    ASSERT_NE(world, nullptr);
    const uint16_t expectedFlags = PF::PrePass | PF::ShadowMaps | (c.screenSpace ? PF::ScreenSpaceShadows : 0);
    ASSERT_EQ(world->pipelineFlags, expectedFlags);
    test_support::ScopedHeap heap(4u << 20);
    uint32_t largest = 0;
    const uint32_t freeBefore = bkGetHeapFreeSize(&largest, heap.get(), 4, 0);
    test_support::MessageCapture messages;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        world->OnLoadStage(0);
    }
    const RenderWorldPipeline& p = *world->pipeline;
    ASSERT_NE(p.shadows, nullptr);
    const RenderWorldShadows& s = *p.shadows;
    EXPECT_EQ(s.technique.flags, c.flags);
    EXPECT_EQ(s.filter != nullptr, c.filter);
    ASSERT_NE(s.system, nullptr);
    EXPECT_EQ(s.system->pool, &s.pool);
    EXPECT_EQ(s.system->filter, s.filter);
    EXPECT_EQ(s.system->casterUser, static_cast<void*>(static_cast<CQMode_World*>(world)))
        << "the streams ask the world's rooms for casters";
    EXPECT_EQ(s.pool.entryCount, 2u);
    EXPECT_EQ(s.pool.width, 128);
    ASSERT_NE(s.streams, nullptr);
    EXPECT_EQ(s.streams->count, 3u);
    EXPECT_EQ(s.streams->Context(2)->requestedCapacity, 2048u);
    EXPECT_EQ(s.streams->Context(2)->requestedFrameSize, 3072u);
    if (c.screenSpace) {
        ASSERT_NE(s.screenSpaceLights, nullptr);
        EXPECT_EQ(s.screenSpaceLights->buffers.Count(), 1u) << "the class's default count";
        EXPECT_EQ(s.screenSpaceLights->Width(), 160);
        EXPECT_EQ(s.screenSpaceLights->Height(), 120);
        EXPECT_EQ(s.depthSource, p.prePass) << "the shadows are tested against the pre-pass's depth";
    } else {
        EXPECT_EQ(s.screenSpaceLights, nullptr);
    }
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{});
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        // The buffers' target sets go by the delayed frees.
        bkFlushDelayedFrees(1);
    }
    EXPECT_EQ(p.shadows, nullptr);
    EXPECT_EQ(bkGetHeapFreeSize(&largest, heap.get(), 4, 0), freeBefore) << "every shadow object freed";
}

INSTANTIATE_TEST_SUITE_P(Techniques, RenderWorldShadowObjects,
                         ::testing::Values(ShadowsCase{"PlainDepth", 0, true, true, false, 0x7},
                                           ShadowsCase{"PlainForThree", 3, true, false, false, 0x7},
                                           ShadowsCase{"BlurredDepth", 1, false, true, true, 0xF},
                                           ShadowsCase{"MomentsFiltered", 2, true, false, true, 0x1F},
                                           ShadowsCase{"FourMomentsUnfiltered", 4, false, true, false, 0x7}),
                         [](const ::testing::TestParamInfo<ShadowsCase>& info) { return std::string(info.param.name); });

// The world's options instance may go once the header is read: the shadow buffers' settings
// were copied with the options, so the pipeline built later reads them, not freed memory.
TEST_F(RenderWorldShadowObjects, TheShadowBufferSettingsOutliveTheOptionsInstance)
{
    ShadowsViewWorld* world = World(ShadowsCase{"Plain", 0, false, true, false, 0x7});
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(instances_.size(), 1u);
    CQEntityClass* options = instances_[0];
    test_support::PutCatalogueValue(options, ShadowBufferKey::Count, uint8_t(3));
    test_support::PutCatalogueValue(options, ShadowBufferKey::OffsetScale, 5.5f);
    world->worldInstance = options;
    world->SetupPipelineFlags();
    world->worldInstance = nullptr;
    // Scribbled over, as freed memory may be.
    test_support::PutCatalogueValue(options, ShadowBufferKey::Count, uint8_t(200));
    test_support::PutCatalogueValue(options, ShadowBufferKey::OffsetScale, -1.0f);
    world->OnLoadStage(0);
    RenderWorldShadows* s = world->pipeline->shadows;
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->screenSpaceLights, nullptr);
    EXPECT_EQ(s->screenSpaceLights->buffers.Count(), 3u);
    EXPECT_EQ(s->screenSpaceLights->buffers.settings.offsetScale, 5.5f);
    world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
    bkFlushDelayedFrees(1);
}

// The display's view and the current camera as they were, put back when the test ends.
class ShadowsSavedView {
public:
    ShadowsSavedView() : saved_(bdView()), mode_(bdGetRenderMode()), camera_(g_currentCamera) {}
    ~ShadowsSavedView()
    {
        g_currentCamera = camera_;
        bdSetRenderMode(mode_, 1);
        bdView() = saved_;
    }
    ShadowsSavedView(const ShadowsSavedView&) = delete;
    ShadowsSavedView& operator=(const ShadowsSavedView&) = delete;

private:
    bdViewState saved_;
    int mode_;
    CQCamera* camera_;
};

TEST_F(RenderWorldShadowObjects, AFrameGivesTheSystemTheCamerasPlaceTurnAndLeftHandedProjection)
{
    ShadowsViewWorld* world = World(ShadowsCase{"Plain", 0, false, true, false, 0x7});
    ASSERT_NE(world, nullptr);
    world->OnLoadStage(0);
    RenderWorldShadows* s = world->pipeline->shadows;
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->system, nullptr);
    EXPECT_FALSE(s->cameraSet);
    ShadowsSavedView saved;
    CQCamera camera;
    const float h = std::sqrt(0.5f);
    camera.OwnTransform().position = {4.0f, 5.0f, -6.0f, 1.0f};
    camera.OwnTransform().rotation = {0.0f, h, 0.0f, h};
    camera.flags |= kCameraViewDirty;
    camera.fovH = 90.0f;
    camera.SetNearFar(2.0f, 202.0f);
    g_currentCamera = &camera;
    ASSERT_EQ(world->CollectFrame(), 1);
    {
        // No device: what the frame plays is only recorded.
        test_support::DeviceCallRecorder calls;
        ASSERT_EQ(world->RenderFrame(), 1);
    }
    ASSERT_TRUE(s->cameraSet);
    EXPECT_NEAR(s->camera.position.x, 4.0f, 1e-5f);
    EXPECT_NEAR(s->camera.position.z, -6.0f, 1e-5f);
    // The view takes the camera's place to the origin and a point one unit along its forward
    // axis (row 2 of its turn) to the view's +z.
    Matrix44 turn;
    bQuatToMatrix(&turn, camera.OwnTransform().rotation);
    Vector4 at{};
    bMatrixTransformVector4(&at, s->system->view,
                            Vector4{4.0f + turn.m[2][0], 5.0f + turn.m[2][1], -6.0f + turn.m[2][2], 1.0f});
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.0f, 1e-4f);
    EXPECT_NEAR(at.z, 1.0f, 1e-4f);
    const Matrix44& projection = s->system->projection;
    EXPECT_NEAR(projection.m[0][0], 1.0f / std::tan(camera.fovH * 3.14159265f / 360.0f), 1e-5f)
        << "the camera's own horizontal field of view, " << camera.fovH << " degrees";
    EXPECT_NEAR(projection.m[2][2], 202.0f / 200.0f, 1e-5f);
    EXPECT_EQ(projection.m[2][3], 1.0f);
    EXPECT_NEAR(projection.m[3][2], -2.0f * 202.0f / 200.0f, 1e-5f);
    world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
}

} // namespace
