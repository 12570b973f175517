// The ribbon on the device: a node crosses the view with its emission off for a stretch in
// the middle, and the ribbon drawn from the trail's own buffers shows along the path on both
// sides of the gap and nowhere in it.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/trail.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/pixel_channels.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using test_support::Channel;

constexpr int kRibbonWindow = 64;
constexpr float kRibbonDistance = 10.0f;
constexpr float kRibbonFov = 1.0f;

int RibbonColumn(float x)
{
    const double half = std::tan(kRibbonFov / 2.0) * kRibbonDistance;
    return int(std::lround(kRibbonWindow / 2.0 + x / half * kRibbonWindow / 2.0));
}
int RibbonRow(float y)
{
    const double half = std::tan(kRibbonFov / 2.0) * kRibbonDistance;
    return int(std::lround(kRibbonWindow / 2.0 - y / half * kRibbonWindow / 2.0));
}

bool RibbonDark(uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == 0;
}

// A drawing world of one active sector seen from 10 before the origin along +z, and a trail on
// a node of it: green, a unit wide, a sample every half unit of the path.
class RibbonScene {
public:
    RibbonScene() : fixture_(16), world_("TrailRibbon")
    {
        sector_ = world_.MakeSector("World", 7);
        sector_->sectorFlags |= kSectorActive;
        camera_.position = Vector3{0.0f, 0.0f, -kRibbonDistance, 1.0f};
        camera_.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        savedCamera_ = g_currentCamera;
        g_currentCamera = &camera_;
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kRibbonDistance, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(kRibbonFov, kRibbonFov);
        bdSetRenderMode(kRenderMode3D, 1);
        PushCurrentWorld(&world_);
        node_ = test_support::AddPlacedNode(sector_);
        node_->TransformField()->position = Vector3{-4.5f, 0.0f, 0.0f, 1.0f};
        trail_ = new CTrail(node_);
        node_->AddBehaviour(trail_);
        trail_->Notify(&world_, 2);
        TrailSpareFields& s = trail_->spare;
        s.colourCount = 1;
        const uint8_t green[4] = {0, 127, 0, 127};
        std::memcpy(s.colours[0], green, 4);
        s.sizeCount = 2;
        s.sizes[0] = s.sizes[1] = 1.0f;
        s.minDistance = 0.1f;
        s.maxDistance = 0.4f;
        s.lifeTime = 100.0f;
        s.emit = 1;
    }
    ~RibbonScene()
    {
        trail_->OnStageReset(0);
        PopCurrentWorld();
        g_currentCamera = savedCamera_;
        node_->Release();
    }
    RibbonScene(const RibbonScene&) = delete;
    RibbonScene& operator=(const RibbonScene&) = delete;

    // One frame's update with the node at x.
    void Step(float x, bool emit)
    {
        trail_->spare.emit = emit ? 1 : 0;
        node_->TransformField()->position = Vector3{x, 0.0f, 0.0f, 1.0f};
        trail_->Update(now_, 0.1f);
        now_ += 0.1f;
    }
    // The trail drawn over a black screen with culling left on, read back.
    test_support::BackBufferPixels Draw()
    {
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        bdSetRenderState(kRsCullMode, 1, 0);
        trail_->SubmitRender();
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    CTrail& Trail() { return *trail_; }

private:
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    CQCamera camera_;
    CQCamera* savedCamera_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CTrail* trail_ = nullptr;
    float now_ = 0.0f;
};

void OnRibbonDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kRibbonWindow, kRibbonWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        body();
        ClearTypeModules();
    });
}

bool RibbonLit(uint32_t pixel)
{
    return Channel(pixel, 8) >= 200 && Channel(pixel, 16) <= 8;
}

TEST(TrailRibbonOnDevice, TheRibbonFollowsThePathAndLeavesTheGapWhereEmissionStopped)
{
    OnRibbonDevice([] {
        RibbonScene scene;
        for (int k = 0; k <= 18; ++k) {
            const float x = -4.5f + 0.5f * float(k);
            // Off from x -1 to 1: the ribbon breaks there.
            scene.Step(x, !(x > -1.25f && x < 1.25f));
        }
        ASSERT_GT(scene.Trail().ribbon->indexCount, 0);
        const test_support::BackBufferPixels p = scene.Draw();
        ASSERT_FALSE(p.pixels.empty());
        for (float x : {-3.5f, -2.5f, -1.75f, 1.75f, 2.5f, 3.5f}) {
            const uint32_t on = p.At(RibbonColumn(x), RibbonRow(0.0f));
            EXPECT_TRUE(RibbonLit(on)) << "on the ribbon, in its green, at x " << x << ": " << std::hex << on;
            EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(1.5f)))) << "above the ribbon at x " << x;
            EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(-1.5f)))) << "below the ribbon at x " << x;
        }
        for (float x : {-0.5f, 0.0f, 0.5f})
            EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(0.0f)))) << "in the gap at x " << x;
    });
}

// Once the rebuild distance and time are far beyond the frames, the ribbon drawn stays the one
// built last while the node goes on; a clear forces the next frame's rebuild, and a cleared
// trail draws nothing rather than the ribbon it had.
TEST(TrailRibbonOnDevice, OnlyAForcedRebuildRedrawsAndAClearedTrailDrawsNothing)
{
    OnRibbonDevice([] {
        RibbonScene scene;
        for (int k = 0; k <= 6; ++k)
            scene.Step(-4.5f + 0.5f * float(k), true);  // to -1.5, rebuilt every frame
        scene.Trail().spare.rebuildDistance = 100000;
        scene.Trail().spare.rebuildTime = 1000.0f;
        for (int k = 1; k <= 8; ++k)
            scene.Step(-1.5f + 0.5f * float(k), true);  // on to 2.5, not rebuilt
        test_support::BackBufferPixels p = scene.Draw();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(RibbonLit(p.At(RibbonColumn(-3.5f), RibbonRow(0.0f)))) << "the first build shows";
        EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(1.5f), RibbonRow(0.0f)))) << "what came after it is not built";

        scene.Trail().Clear();
        scene.Step(3.0f, true);
        p = scene.Draw();
        ASSERT_FALSE(p.pixels.empty());
        for (float x : {-3.5f, 0.0f, 1.5f, 3.0f})
            EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(0.0f)))) << "nothing left of the old ribbon at x " << x;
    });
}

} // namespace
