// A render world's overlays on Wine's Direct3D 9: the world draws through its forward pipeline,
// whose step clears the back buffer to the world's clear colour, and its overlay set's texture
// overlay shows over that picture, read back from the back buffer.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;

constexpr int kOverlayPictureWide = 128;
constexpr int kOverlayPictureHigh = 96;
constexpr uint32_t kOverlayPictureClear = 0x2040C0;
constexpr uint32_t kOverlayQuadColour = 0xE01010;

// A render world with sectors of its own, deleted with it.
class OverlayRenderWorld : public CQMode_RenderWorld {
public:
    OverlayRenderWorld() : CQMode_RenderWorld(0, "OverlayPicture") {}
    ~OverlayRenderWorld() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            RemoveSector(*it);
            delete *it;
        }
    }
    CQSector* MakeSector(const char* name)
    {
        auto* sector = new CQSector(name, nullptr, this);
        sector->SetPackage(1, 0, 1);
        AddSector(sector);
        sector->sectorFlags |= kSectorActive;
        made_.push_back(sector);
        return sector;
    }

private:
    std::vector<CQSector*> made_;
};

uint32_t OverlayPicturePixel(const test_support::BackBufferPixels& p, float x, float y)
{
    return p.At(test_support::CentredColumn(x, kOverlayPictureWide), test_support::CentredRow(y, kOverlayPictureHigh)) &
           0xFFFFFF;
}

TEST(RenderWorldOverlaysOnDevice, ATextureOverlayOfTheWorldsSetShowsOverThePipelinesPicture)
{
    test_support::EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    const bdViewState savedView = bdView();
    const int savedMode = bdGetRenderMode();
    CQCamera* savedCamera = g_currentCamera;
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kOverlayPictureWide, kOverlayPictureHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::ScopedInterpolatorPool pool(64);
        test_support::ScopedTimeDelta step(0.0f);
        test_support::BehaviourFixture fixture(64);

        CQEntityClass* options = test_support::NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        namespace K = RenderOptionKey;
        test_support::PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        test_support::PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
        test_support::PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(0));
        test_support::PutCatalogueValue(options, K::PrePassEnabled, uint8_t(0));
        test_support::PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        test_support::PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
        auto world = std::make_unique<OverlayRenderWorld>();
        world->worldInstance = options;
        world->SetupPipelineFlags();
        world->worldInstance = nullptr;
        options->Release();
        ASSERT_TRUE(world->PipelineOn());
        // A 64 x 48 overlay space on a 128 x 96 display: two pixels a unit.
        world->headerFloats[0] = 64.0f;
        world->headerFloats[1] = 48.0f;
        CQSector* sector = world->MakeSector("Hud");

        std::vector<CQWorldNode*> nodes;
        const auto node = [&](CQWorldNode* parent) {
            CQWorldNode* n = parent == nullptr ? test_support::AddTopLevelNode(sector, 0, 1) : AllocWorldNode(1);
            if (parent != nullptr)
                sector->AddNodeUnder(n, parent);
            n->Flags() |= kNodeShown | kNodeEnabled;
            auto* transform = new Transform(0);
            transform->AddRef(0);
            n->TransformField() = transform;
            nodes.push_back(n);
            return n;
        };
        CQWorldNode* setNode = node(nullptr);
        auto* set = new BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
        // Centred 8 x 6 units at (-20, 10): pixels x -48..-32, y 14..26 about the centre.
        auto* quad = new BehaviourTextureOverlay(node(setNode));
        quad->node->AddBehaviour(quad);
        quad->SetDisplayFlags(0xffffffffu, 0);
        quad->SetSize(8, 6);
        quad->SetPivot(4, nullptr);
        SetAnimatedFloat(&quad->channels.channel[kOverlayPositionX], -20.0f, 0);
        SetAnimatedFloat(&quad->channels.channel[kOverlayPositionY], 10.0f, 0);
        quad->Notify(world.get(), 9);
        const uint32_t texel = 0xFF000000u | kOverlayQuadColour;
        const uint32_t texels[4] = {texel, texel, texel, texel};
        bdTexture* texture = test_support::MakeTexture2x2(texels);
        quad->SetDisplayTexture(texture);
        quad->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
        set->Notify(world.get(), 0);
        set->Notify(world.get(), 2);
        set->OnSectorRefresh();

        world->OnLoadStage(0);
        ASSERT_GT(world->pipeline->stepCount, 0u);
        CQCamera camera;
        camera.OwnTransform().position = {0.0f, 0.0f, -6.0f, 1.0f};
        camera.nearClip = 0.5f;
        camera.farClip = 100.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        // Black before the frame, so that the clear colour says the pipeline drew.
        bdClear(0, 0, 0, 255, 1.0f, 0, kClearColour | kClearDepth);
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(world->CollectFrame(), 1);
            ASSERT_EQ(bdBeginFrame(), 1);
            world->DrawFrame();
            bdEndFrame();
        }
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        g_currentCamera = savedCamera;
        ASSERT_EQ(p.width, kOverlayPictureWide);
        ASSERT_EQ(p.height, kOverlayPictureHigh);

        struct Probe {
            const char* what;
            float x, y;
            uint32_t expected;
        };
        const Probe probes[] = {
            {"the overlay's middle", -40, 20, kOverlayQuadColour},
            {"inside its left edge", -47, 15, kOverlayQuadColour},
            {"inside its right edge", -33, 25, kOverlayQuadColour},
            {"left of it", -51, 20, kOverlayPictureClear},
            {"above it", -40, 29, kOverlayPictureClear},
            {"the picture elsewhere", 30, -20, kOverlayPictureClear},
            {"the picture's centre", 0, 0, kOverlayPictureClear},
        };
        for (const Probe& probe : probes)
            EXPECT_TRUE(test_support::PixelNear(OverlayPicturePixel(p, probe.x, probe.y), probe.expected, 2))
                << probe.what;

        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        test_support::ReleaseTexture(texture);
        world.reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    ClearTypeModules();
}

} // namespace
