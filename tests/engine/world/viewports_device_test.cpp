// Two viewports of one world on Wine's Direct3D 9, read back: each viewport's display context
// sets its half of the target, each has its own camera behaviour whose camera is current and
// built while it draws, and a render callback fills each view with that viewport's colour.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/world/render_items.h"
#include "engine/world/world_mode.h"
#include "platform/app/display_flags.h"
#include "support/clip_colour_vertex.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using test_support::ClipVertex;
using test_support::RunWithDisplay;
using test_support::kClipColourKind;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr uint32_t kViewportColours[2] = {0x00C000, 0x0000C0};

// What the callback found each time it ran.
struct Seen {
    int viewport;
    CQCamera* camera;
    float cameraX;
};

class SplitScreenWorld : public test_support::TestWorld {
public:
    CQDisplayContext* CreateDisplayContext() override { return new CQDisplayContext; }
};

// Fills the whole of the current view with the colour of the viewport being drawn.
void FillView(CQMode_World* world, void* user)
{
    Vector4 eye;
    bdGetCameraPosition(&eye);
    static_cast<std::vector<Seen>*>(user)->push_back(Seen{world->currentViewport, g_currentCamera, eye.x});
    const uint32_t c = 0xFF000000u | kViewportColours[world->currentViewport & 1];
    const ClipVertex strip[4] = {{-1.0f, 1.0f, 0.5f, c}, {-1.0f, -1.0f, 0.5f, c}, {1.0f, 1.0f, 0.5f, c}, {1.0f, -1.0f, 0.5f, c}};
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdDrawPrimitive(kPrimitiveTriangleStrip, strip, 4, kClipColourKind);
}

TEST(ViewportsOnDevice, EachViewportDrawsItsOwnHalfWithItsOwnCamera)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWidth, kHeight, 32, 24, kDisplayFlagWindowed), 1);
        test_support::BehaviourFixture fixture(16);
        auto world = std::make_unique<SplitScreenWorld>();
        world->renderItems.Allocate(8);
        world->renderCallbacks.Allocate(8);
        world->MakeSector("World", 7);
        world->displayContext = new CQDisplayContext;
        world->cameraContext = new CQCameraContext;

        // Two cameras apart on x, each held by its own camera behaviour.
        const float cameraX[2] = {-5.0f, 5.0f};
        std::vector<std::unique_ptr<CQBehaviourCamera>> behaviours;
        for (int n = 0; n < 2; ++n) {
            auto behaviour = std::make_unique<CQBehaviourCamera>(nullptr);
            behaviour->camera = new CQCamera("CQCamera", kCameraPlainFlags);
            behaviour->camera->OwnTransform().position = {cameraX[n], 0.0f, -10.0f, 1.0f};
            behaviours.push_back(std::move(behaviour));
        }
        for (int n = 0; n < 2; ++n) {
            world->EnableViewport(n);
            CQDisplayContext* context = world->viewports[n].displayContext;
            ASSERT_NE(context, nullptr);
            context->flags |= kDisplayContextViewport;
            context->SetViewport(n * kWidth / 2, 0, kWidth / 2, kHeight, 1, 0.0f);
            world->SetCamera(behaviours[n].get(), n);
            EXPECT_EQ(behaviours[n]->camera->ActiveCount(), 1);
        }
        EXPECT_EQ(world->viewports[0].displayContext, world->displayContext);
        EXPECT_EQ(world->cameraContext->CurrentCamera(), nullptr) << "with viewports the camera context is left alone";

        std::vector<Seen> seen;
        ASSERT_NE(world->AddRenderCallback(0, FillView, &seen, kRenderCallbackAfter, 0), 0);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetRenderMode(kRenderMode3D, 1);
        bdSetViewport(0, 0, kWidth, kHeight);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        world->DrawFrame();
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());

        ASSERT_EQ(seen.size(), 2u);
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(seen[n].viewport, n);
            EXPECT_EQ(seen[n].camera, behaviours[n]->camera) << "the viewport's camera is current while it draws";
            EXPECT_FLOAT_EQ(seen[n].cameraX, cameraX[n]) << "and its matrices are the display's";
        }
        auto rgb = [&](int x, int y) { return p.At(x, y) & 0xFFFFFF; };
        for (int y : {1, kHeight / 2, kHeight - 2}) {
            EXPECT_EQ(rgb(1, y), kViewportColours[0]) << "left edge, row " << y;
            EXPECT_EQ(rgb(kWidth / 2 - 2, y), kViewportColours[0]) << "left of the split, row " << y;
            EXPECT_EQ(rgb(kWidth / 2 + 1, y), kViewportColours[1]) << "right of the split, row " << y;
            EXPECT_EQ(rgb(kWidth - 2, y), kViewportColours[1]) << "right edge, row " << y;
        }

        for (int n = 0; n < 2; ++n)
            world->SetCamera(nullptr, n);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(behaviours[n]->camera->ActiveCount(), 0) << "taken out of its viewport, the camera is inactive";
        g_currentCamera = nullptr;
        behaviours.clear();
        world->ReleaseViewports();
        world->displayContext->Release();
        world->displayContext = nullptr;
        world->cameraContext->Release();
        world->cameraContext = nullptr;
        world.reset();
    });
}

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
