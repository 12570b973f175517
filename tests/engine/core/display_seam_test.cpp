// The engine's own display when no port is installed: the display layer itself for the
// device, the frame, render states and fog, and default answers for what the display layer
// does not have yet.

#include "engine/core/display_seam.h"

#include "display/device/frame.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/app/window_settings.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(FallbackDisplay, ReachesTheDisplayLayerItself)
{
    DisplayPort display;  // the fallback itself, not a port installed by another test
    bdResetRenderStates();
    display.PushRenderState(kRsAlphaBlend, 1);
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1);
    EXPECT_EQ(bdGetRenderStateDepth(kRsAlphaBlend), 1);
    display.PopRenderState(kRsAlphaBlend);
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 0);
    display.SetRenderState(kRsFog, 1);
    EXPECT_EQ(bdGetRenderState(kRsFog), 1);
    display.SetFogRange(5.0f, 5.0f);
    float start = 0, end = 0;
    bdGetFogRange(&start, &end, nullptr);
    EXPECT_EQ(end, 6.0f);
    bdResetRenderStates();

    bdSetDisplayMode(320, 200, 32, 24);
    EXPECT_EQ(display.ScreenWidth(), 320);
    EXPECT_EQ(display.ScreenHeight(), 200);
    int width = 0, height = 0, bpp = 0, depth = 0;
    display.GetDisplayMode(&width, &height, &bpp, &depth);
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(depth, 24);
    bdResetWindowSettings();

    // Without a device the present does nothing and measures nothing.
    const uint64_t before = display.LastPresentEndTicks();
    display.PresentFrame(nullptr, 1);
    EXPECT_EQ(display.LastPresentEndTicks(), before);
}

TEST(FallbackDisplay, TheFontBufferSizeSizesThePrintBuffersOfTheNextOpen)
{
    test_support::EnsureMemorySystem();
    DisplayPort display;
    display.SetFontBufferSize(17);
    bdCreateFontBuffers();  // as the display's open does
    EXPECT_EQ(bdGetFontBufferSize(), 17);
    EXPECT_NE(bdGetFontRing(), nullptr);
    bdDestroyFontBuffers();
    display.SetFontBufferSize(0);
    bdCreateFontBuffers();
    EXPECT_EQ(bdGetFontRing(), nullptr) << "0 makes no buffers";
    display.SetFontBufferSize(kDefaultFontBufferSize);
}

TEST(FallbackDisplay, ViewCallsReachTheDisplaysView)
{
    DisplayPort display;
    bdInitViewState();
    display.SetFieldOfView(1.0f, 0.8f);
    float h = 0, v = 0;
    bdGetFieldOfView(&h, &v);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(v, 0.8f);
    display.SetFieldOfView(3.2f, 0.8f);
    bdGetFieldOfView(&h, &v);
    EXPECT_EQ(h, 1.0f) << "a half turn or more is refused";

    display.SetNearFarPlanes(5.0f, 500.0f);
    float nearPlane = 0, farPlane = 0;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(nearPlane, 5.0f);
    EXPECT_EQ(farPlane, 500.0f);
    display.SetOrthoNearFar(1.0f, 2.0f);
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(nearPlane, 1.0f);
    EXPECT_EQ(farPlane, 2.0f);

    const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    display.SetCameraMatrix(camera);
    Vector4 position{};
    bdGetCameraPosition(&position);
    EXPECT_EQ(position.x, 10.0f);
    EXPECT_EQ(position.y, 20.0f);
    EXPECT_EQ(position.z, 30.0f);

    display.SetProjectionOffsets(0.25f, -0.5f);
    float offsets[2] = {0, 0};
    display.GetProjectionOffsets(offsets);
    EXPECT_EQ(offsets[0], 0.25f);
    EXPECT_EQ(offsets[1], -0.5f);

    display.SetRenderMode(kRenderMode3D, 1);
    EXPECT_EQ(bdGetRenderMode(), kRenderMode3D);
    EXPECT_EQ(display.StoredRenderMode(), kRenderMode3D);
    display.SetRenderMode(kRenderMode2D, 1);
    EXPECT_EQ(display.StoredRenderMode(), kRenderMode2D);

    Matrix44 moved;
    bMatrixTranslationXYZ(&moved, 1.0f, 2.0f, 3.0f);
    display.SetObjectMatrix(moved);
    EXPECT_EQ(bdObjectMatrixIsIdentity(), 0);
    display.ResetObjectMatrix();
    EXPECT_NE(bdObjectMatrixIsIdentity(), 0);
    bdInitViewState();
}

TEST(FallbackDisplayAnswers, ColoursProjectionAndTargetsWithoutADevice)
{
    DisplayPort display;
    // 7-bit channels widen to bytes as the device's colour tables do: twice the value below
    // 127, 255 from 127 up; alpha is highest.
    EXPECT_EQ(display.PackColour(127, 64, 0, 127), 0xFFFF8000u);
    EXPECT_EQ(display.PackColour(126, 1, 200, 63), 0x7EFC02FFu);
    // A 90 degree horizontal field at 4:3 is 2 atan(3/4) vertically.
    const float halfPi = float(std::numbers::pi / 2);
    EXPECT_NEAR(display.FieldOfViewFromAspect(halfPi), 2.0 * std::atan(0.75), 1e-6);
    float offsets[2] = {5.0f, 5.0f};
    display.GetProjectionOffsets(offsets);
    EXPECT_EQ(offsets[0], 0.0f);
    EXPECT_EQ(offsets[1], 0.0f);
    int width = -1, height = -1;
    display.GetRenderTargetInfo(nullptr, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

} // namespace
