// A forced reset of Wine's Direct3D 9 device with a resource of every kind alive: a texture, a
// render target, a default-pool dynamic vertex buffer and an index buffer, the built-in
// shaders, a package font and the print and 2D buffers. The real reset must succeed (it fails
// while any default-pool object is still held), and the frame drawn with all of them afterwards
// is the frame drawn before, pixel for pixel.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/argb_colours.h"
#include "support/clip_colour_vertex.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/package_writer.h"
#include "support/texture_release.h"
#include "support/utf16_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test_support::BackBufferPixels;
using test_support::ClipVertex;
using test_support::PixelNear;
using test_support::RunWithDisplay;

constexpr int kResetSize = 64;
// The 2x2 texture's texels, top row first.
constexpr uint32_t kResetTexels[4] = {0xFF0000FF, 0xFFFFFF00, 0xFFFF0000, 0xFFFFFFFF};

int ResetColumn(float x)
{
    return test_support::CentredColumn(x, kResetSize);
}
int ResetRow(float y)
{
    return test_support::CentredRow(y, kResetSize);
}

// 8 x 8 texels: glyph 'A', opaque in its left half.
test_support::StoredFont ResetFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched = {{'A', 0, 0, 8, 8}};
    f.texture.width = 8;
    f.texture.height = 8;
    f.texture.pixels.resize(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &f.texture.pixels[size_t(y * 8 + x) * 4];
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = x < 4 ? 0xFF : 0x00;
        }
    }
    return f;
}

bdTexture* ResetTexture()
{
    return test_support::MakeTexture2x2(kResetTexels);
}

struct ResetScene {
    bdTexture* texture = nullptr;
    bdRenderTarget* target = nullptr;
    bdVertexBuffer* vertices = nullptr;
    bdIndexBuffer* indices = nullptr;
    const bdFont* font = nullptr;
};

// One frame with every resource: the target cleared green, then on the back buffer the texture
// over the upper-left quarter, the target's texture over the upper-right, an 'A' printed red
// in the lower-left and the buffers' blue quad in the lower-right.
BackBufferPixels DrawResetFrame(const ResetScene& s)
{
    EXPECT_EQ(bdSetRenderTarget(s.target, 0, 255, 0, 127, 1.0f, 0, kBindClearColour | kBindClearDepth), 1);
    bdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    // Sampler states go back to the display's defaults at a reset (render states come back as
    // they were): the frame sets its point filter itself, as drawing code does.
    bdSetTextureStageState(0, kSamplerFilter, 1, 0);
    bdDrawTexturedRect(s.texture, -32, 0, 32, 32, 127, 127, 127, 127, 1.0f, 1.0f);
    bdDrawTexturedRect(s.target->textures[0], 0, 0, 32, 32, 127, 127, 127, 127, 1.0f, 1.0f);
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdSetRenderState(kRsBlendMode, 0, 0);
    const std::u16string a = test_support::Utf16Text("A");
    bdPrintStringAt(s.font, reinterpret_cast<const uint16_t*>(a.data()), 1, -24, -8, 127, 0, 0, 127, nullptr, 0);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdPopRenderMode();
    bdSetVertexShader(bdGetBuiltInVertexShader(test_support::kClipColourShaderKind), 0);
    bdSetPixelShader(bdGetBuiltInPixelShader(test_support::kClipColourShaderKind), 0);
    bdDrawIndexedVertexBuffer(kPrimitiveTriangles, s.indices, 0, 6, s.vertices);
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

void ExpectResetScene(const BackBufferPixels& p)
{
    ASSERT_EQ(p.width, kResetSize);
    EXPECT_TRUE(PixelNear(p.At(ResetColumn(-24), ResetRow(24)), kResetTexels[0])) << "the texture's top-left";
    EXPECT_TRUE(PixelNear(p.At(ResetColumn(-8), ResetRow(8)), kResetTexels[3])) << "the texture's bottom-right";
    EXPECT_TRUE(PixelNear(p.At(ResetColumn(16), ResetRow(16)), test_support::kGreen)) << "the target";
    EXPECT_TRUE(PixelNear(p.At(ResetColumn(-23), ResetRow(-12)), test_support::kRed)) << "the glyph";
    EXPECT_TRUE(PixelNear(p.At(ResetColumn(-18), ResetRow(-12)), test_support::kBlack)) << "its clear half";
    EXPECT_TRUE(PixelNear(p.At(48, 48), test_support::kBlue)) << "the buffers' quad";
    EXPECT_TRUE(PixelNear(p.At(60, 60), test_support::kBlack));
}

TEST(DeviceReset, EveryResourceKindComesBackAndDrawsTheSameFrame)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(kResetSize, kResetSize, 32, 24, kDisplayFlagWindowed), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        test_support::PackageWriter writer;
        writer.Add("reset font", "FONT", test_support::FontRecord(ResetFont()));
        packages.Load(writer.Build(), "reset_fonts.pc");

        ResetScene s;
        s.font = reinterpret_cast<const bdFont*>(
            bkFindResource(test_support::PackedNameHash("reset font"), kResourceFONT, 0));
        ASSERT_NE(s.font, nullptr);
        s.texture = ResetTexture();
        ASSERT_NE(s.texture, nullptr);
        s.target = bdCreateRenderTarget(8, 8, 32, 0, 0, 1, nullptr);
        ASSERT_NE(s.target, nullptr);
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &s.vertices, 4, test_support::kClipColourKind,
                                       kVertexBufferDynamic | kVertexBufferSingle, nullptr, 0, 0),
                  1);
        const ClipVertex quad[4] = {{0.25f, -0.25f, 0.5f, test_support::kBlue},
                                    {0.75f, -0.25f, 0.5f, test_support::kBlue},
                                    {0.25f, -0.75f, 0.5f, test_support::kBlue},
                                    {0.75f, -0.75f, 0.5f, test_support::kBlue}};
        ASSERT_NE(bdFillVertexBuffer(s.vertices, quad, sizeof quad), 0u);
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &s.indices, 6, 0, nullptr), 1);
        const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_NE(bdFillIndexBuffer(s.indices, triangles, sizeof triangles), 0u);
        // What the 2D drawing and the printers keep in memory.
        void* const twoD[2] = {bdGet2DBuffer(0), bdGet2DBuffer(1)};
        ASSERT_NE(twoD[0], nullptr);
        ASSERT_NE(twoD[1], nullptr);
        std::memset(twoD[1], 0x6B, 64);
        const void* ring = bdGetFontRing();
        ASSERT_NE(ring, nullptr);

        const BackBufferPixels before = DrawResetFrame(s);
        {
            SCOPED_TRACE("before the reset");
            ExpectResetScene(before);
        }

        {
            test_support::ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            bdPresentFrame(0, 0, 0, 0, 0);
            EXPECT_EQ(loss.resets, 1);
        }
        ASSERT_EQ(bdDisplay().suspended, 0) << "the real reset succeeded and the resources came back";
        EXPECT_EQ(bdGet2DBuffer(0), twoD[0]);
        EXPECT_EQ(bdGet2DBuffer(1), twoD[1]);
        EXPECT_EQ(static_cast<const uint8_t*>(twoD[1])[63], 0x6B);
        EXPECT_EQ(bdGetFontRing(), ring);
        ASSERT_NE(s.vertices->device[0], nullptr);
        ASSERT_NE(s.target->colour[0][0], nullptr);

        const BackBufferPixels after = DrawResetFrame(s);
        {
            SCOPED_TRACE("after the reset");
            ExpectResetScene(after);
        }
        int differing = 0;
        for (size_t i = 0; i < before.pixels.size() && i < after.pixels.size(); ++i) {
            const bool differs = (before.pixels[i] & 0xFFFFFF) != (after.pixels[i] & 0xFFFFFF);
            if (differs && differing < 8)
                ADD_FAILURE() << "at " << i % kResetSize << "," << i / kResetSize << std::hex << " before "
                              << before.pixels[i] << " after " << after.pixels[i];
            differing += differs ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "the frame after the reset is the frame before";

        bdSetTexture(0, nullptr);
        bkReleaseResource(&s.indices->header);
        bkReleaseResource(&s.vertices->header);
        bdDeleteRenderTarget(s.target);
        test_support::ReleaseTexture(s.texture);
    });
}

} // namespace
