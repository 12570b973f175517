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

TEST(TrailRibbonOnDevice, TheRibbonFollowsThePathAndLeavesTheGapWhereEmissionStopped)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kRibbonWindow, kRibbonWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::BehaviourFixture fixture(16);
            test_support::TestWorld world("TrailRibbon");
            CQSector* sector = world.MakeSector("World", 7);
            sector->sectorFlags |= kSectorActive;
            CQCamera camera;
            camera.position = Vector3{0.0f, 0.0f, -kRibbonDistance, 1.0f};
            camera.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
            CQCamera* savedCamera = g_currentCamera;
            g_currentCamera = &camera;
            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kRibbonDistance, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 100.0f);
            bdSetFieldOfView(kRibbonFov, kRibbonFov);
            bdSetRenderMode(kRenderMode3D, 1);
            PushCurrentWorld(&world);

            CQWorldNode* node = test_support::AddPlacedNode(sector);
            node->TransformField()->position = Vector3{-4.5f, 0.0f, 0.0f, 1.0f};
            auto* trail = new CTrail(node);
            node->AddBehaviour(trail);
            trail->Notify(&world, 2);
            // Green, a unit wide, one sample every half unit of the path.
            trail->spare.colourCount = 1;
            const uint8_t green[4] = {0, 127, 0, 127};
            std::memcpy(trail->spare.colours[0], green, 4);
            trail->spare.sizeCount = 2;
            trail->spare.sizes[0] = trail->spare.sizes[1] = 1.0f;
            trail->spare.minDistance = 0.1f;
            trail->spare.maxDistance = 0.4f;
            trail->spare.lifeTime = 100.0f;
            trail->spare.emit = 1;
            float now = 0.0f;
            for (int k = 0; k <= 18; ++k) {
                const float x = -4.5f + 0.5f * float(k);
                // Off from x -1 to 1: the ribbon breaks there.
                trail->spare.emit = (x > -1.25f && x < 1.25f) ? 0 : 1;
                node->TransformField()->position = Vector3{x, 0.0f, 0.0f, 1.0f};
                trail->Update(now, 0.1f);
                now += 0.1f;
            }
            ASSERT_GT(trail->ribbon->indexCount, 0);

            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            bdSetRenderState(kRsCullMode, 1, 0);
            trail->SubmitRender();
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());
            for (float x : {-3.5f, -2.5f, -1.75f, 1.75f, 2.5f, 3.5f}) {
                const uint32_t on = p.At(RibbonColumn(x), RibbonRow(0.0f));
                EXPECT_GE(Channel(on, 8), 200) << "on the ribbon at x " << x << ": " << std::hex << on;
                EXPECT_LE(Channel(on, 16), 8) << "in its own green at x " << x;
                EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(1.5f)))) << "above the ribbon at x " << x;
                EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(-1.5f)))) << "below the ribbon at x " << x;
            }
            for (float x : {-0.5f, 0.0f, 0.5f})
                EXPECT_TRUE(RibbonDark(p.At(RibbonColumn(x), RibbonRow(0.0f)))) << "in the gap at x " << x;

            trail->OnStageReset(0);
            PopCurrentWorld();
            g_currentCamera = savedCamera;
            node->Release();
        }
        ClearTypeModules();
    });
}

} // namespace
