// A tessellated patch mesh drawn on Wine's Direct3D 9 and read back from the back buffer: the
// curved edge of a Bezier patch shows where its middle control points pull it, the patch's
// colour fills it and nothing is drawn outside it; a refused record draws nothing. Pixel
// checks allow a few steps per channel for the software rasteriser.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/patch/patch_mesh.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "support/argb_colours.h"
#include "support/display_session.h"
#include "support/patch_mesh_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using test_support::BackBufferPixels;
using test_support::RunWithDisplay;
using test_support::PixelNear;
using test_support::kBlack;
using test_support::kRed;

constexpr int kPatchSize = 64;

int PatchColumn(float x)
{
    return test_support::CentredColumn(x, kPatchSize);
}
int PatchRow(float y)
{
    return test_support::CentredRow(y, kPatchSize);
}

// Control points over (-16, -16)..(16, 16) in the 2D screen mode; the two middle points of
// the top row are pulled up by `pull`, so the top edge is y = 16 + pull x 3s(1 - s).
test_support::StoredPatchMesh PulledSquare(uint32_t kind, float pull)
{
    test_support::StoredPatchMesh m;
    m.kind = kind;
    m.flags = kPatchDirty | kPatchOwnedStorage;
    m.controls = test_support::PatchControlGrid(4, 4, kRed, nullptr);
    for (test_support::StoredPatchControl& c : m.controls) {
        c.x = -16.0f + c.x * 32.0f / 3.0f;
        const bool top = c.y == 3.0f, middle = c.u == 1.0f || c.u == 2.0f;
        c.y = -16.0f + c.y * 32.0f / 3.0f + (top && middle ? pull : 0.0f);
        c.z = 0.5f;
    }
    return m;
}

BackBufferPixels DrawPatch(const test_support::StoredPatchMesh& stored)
{
    test_support::Bytes data = test_support::PatchMeshData(stored);
    bdPatchMesh mesh{};
    EXPECT_EQ(bdReadPatchMesh(&mesh, data.data(), data.data(), uint32_t(data.size())), 1);
    mesh.texture = bdGetWhiteTexture();
    bdPreparePatchMesh(&mesh);
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    bdDrawPatchMesh(&mesh);
    bdPopRenderMode();
    bdEndFrame();
    bdSetTexture(0, nullptr);
    bdFreePatchMesh(&mesh);
    return test_support::ReadBackBuffer();
}

void OpenPatchDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kPatchSize, kPatchSize, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdSetRenderState(kRsLighting, 0, 0);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
}

TEST(PatchDraws, ATessellatedPatchCoversItsCurvedOutline)
{
    RunWithDisplay([](HWND) {
        OpenPatchDisplay();
        const BackBufferPixels p = DrawPatch(PulledSquare(kPatchKindBezier, 12.0f));
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(0), PatchRow(0)), kRed)) << "the middle";
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(-14), PatchRow(-14)), kRed)) << "near a corner";
        // The top edge at s = 1/2 reaches 16 + 12 x 3/4 = 25; near the corners it stays near 16.
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(0), PatchRow(23)), kRed)) << "inside the bulge";
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(0), PatchRow(27)), kBlack)) << "above the bulge";
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(-15), PatchRow(22)), kBlack)) << "the corner is not pulled";
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(20), PatchRow(0)), kBlack)) << "right of the patch";
        EXPECT_TRUE(PixelNear(p.At(PatchColumn(0), PatchRow(-20)), kBlack)) << "below the patch";
    });
}

TEST(PatchDraws, ARecordOfAnUnknownKindDrawsNothing)
{
    RunWithDisplay([](HWND) {
        OpenPatchDisplay();
        const BackBufferPixels p = DrawPatch(PulledSquare(5, 12.0f));
        ASSERT_FALSE(p.pixels.empty());
        for (int y = 0; y < kPatchSize; y += 4)
            for (int x = 0; x < kPatchSize; x += 4)
                ASSERT_TRUE(PixelNear(p.At(x, y), kBlack)) << x << "," << y;
    });
}

} // namespace
