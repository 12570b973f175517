// Text and 2D drawing on Wine's Direct3D 9, read back from the back buffer: a project-made
// font printed by both printers (glyph placement, the texture's alpha, the default glyph,
// the next line's y), screen quads of both shapes and flipped, textured rectangles, the
// full-screen fill's colour, and the half-pixel offset of a smaller target. Printing draws
// without allocating. Pixel checks allow a few steps per channel for the software rasteriser.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"
#include "support/argb_colours.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/texture_release.h"
#include "support/utf16_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using test_support::BackBufferPixels;
using test_support::Bytes;
using test_support::PackedNameHash;
using test_support::RunWithDisplay;
using test_support::PixelNear;
using test_support::kBlack;
using test_support::kGreen;
using test_support::kRed;
using test_support::ReleaseTexture;
using test_support::Utf16Text;

constexpr int kTextSize = 64;

int TextColumn(float x)
{
    return test_support::CentredColumn(x, kTextSize);
}
int TextRow(float y)
{
    return test_support::CentredRow(y, kTextSize);
}

void OpenTextDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kTextSize, kTextSize, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdSetTextureStageState(0, kSamplerFilter, 1, 0);
}

// 16 x 8 texels: glyph 'A' at (0, 0), 8 x 8, opaque in its left half only; the default
// glyph (code 27) at (8, 0), 8 x 8, opaque everywhere.
test_support::StoredFont ProjectFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched = {{27, 8, 0, 8, 8}, {'A', 0, 0, 8, 8}};
    f.texture.width = 16;
    f.texture.height = 8;
    f.texture.pixels.resize(16 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &f.texture.pixels[size_t(y * 16 + x) * 4];
            p[0] = p[1] = p[2] = 0xFF;                 // b, g, r
            p[3] = (x < 4 || x >= 8) ? 0xFF : 0x00;   // a
        }
    }
    return f;
}

void BeginTextFrame()
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    ASSERT_EQ(bdBeginFrame(), 1);
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdSetRenderState(kRsBlendMode, 0, 0);  // source alpha, inverse source alpha
}

void EndTextFrame()
{
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdPopRenderMode();
    bdEndFrame();
}

TEST(TextDraws, AProjectFontIsPrintedWhereItsGlyphsSayAndWithoutAllocating)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        OpenTextDisplay();
        test_support::PackageWriter writer;
        writer.Add("console font", "FONT", test_support::FontRecord(ProjectFont()));
        packages.Load(writer.Build(), "fonts.pc");
        const auto* font =
            reinterpret_cast<const bdFont*>(bkFindResource(PackedNameHash("console font"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->texture, nullptr);

        // "AZ" from (-16, 16), then "A" a line lower; 'Z' has no glyph and takes code 27's.
        const std::u16string fast = Utf16Text("AZ\nA");
        // "A" laid out in a box whose top-left is (0, -8).
        const std::u16string boxed = Utf16Text("A");
        const FontPrintBox box{0, -8, 32, 8, kAlignLeft, kAlignTop, 0, 0};
        test_support::ScopedHeap heap(1 << 20, true);
        const uint32_t before = heap->blocksUsed;
        float next = 0;
        int lines = 0;
        BeginTextFrame();
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            next = bdPrintStringAt(font, reinterpret_cast<const uint16_t*>(fast.data()), int(fast.size()), -16, 16,
                                   127, 0, 0, 127, nullptr, 0);
            lines = bdPrintString(font, reinterpret_cast<const uint16_t*>(boxed.data()), 1, &box, 0, 127, 0, 127,
                                  nullptr, 0);
        }
        EndTextFrame();
        EXPECT_EQ(heap->blocksUsed, before) << "printing allocates nothing";
        EXPECT_FLOAT_EQ(next, 16 - 2 * 8) << "two lines down";
        EXPECT_EQ(lines, 1);

        const BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        // First line: y from 8 to 16; 'A' over x -16..-8 (opaque -16..-12), 'Z' over -8..0.
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-15), TextRow(12)), kRed));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-14), TextRow(10)), kRed));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-10), TextRow(12)), kBlack)) << "the glyph's transparent half";
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-6), TextRow(12)), kRed)) << "the default glyph";
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-2), TextRow(14)), kRed)) << "the default glyph";
        // Second line: y from 0 to 8.
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-15), TextRow(4)), kRed));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-6), TextRow(4)), kBlack)) << "nothing after the second line's 'A'";
        // The laid-out 'A': y from -16 to -8, x from 0 (opaque 0..4).
        EXPECT_TRUE(PixelNear(p.At(TextColumn(1), TextRow(-12)), kGreen));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(6), TextRow(-12)), kBlack));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(20), TextRow(-20)), kBlack)) << "nothing else";
    });
}

TEST(TextDraws, MissingFontsTexturesAndBuffersDrawNothing)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        OpenTextDisplay();
        test_support::StoredFont bare = ProjectFont();
        bare.texture.width = 0;  // no texture
        test_support::PackageWriter writer;
        writer.Add("bare font", "FONT", test_support::FontRecord(bare));
        packages.Load(writer.Build(), "bare.pc");
        const auto* font = reinterpret_cast<const bdFont*>(bkFindResource(PackedNameHash("bare font"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        const std::u16string text = Utf16Text("AA");
        BeginTextFrame();
        EXPECT_FLOAT_EQ(bdPrintStringAt(font, reinterpret_cast<const uint16_t*>(text.data()), 2, -16, 16, 127, 0, 0,
                                        127, nullptr, 0),
                        16);
        EXPECT_FLOAT_EQ(bdPrintStringAt(nullptr, reinterpret_cast<const uint16_t*>(text.data()), 2, -16, 16, 127, 0,
                                        0, 127, nullptr, 0),
                        16);
        EndTextFrame();
        const BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        for (int y = 0; y < kTextSize; y += 4)
            for (int x = 0; x < kTextSize; x += 4)
                ASSERT_TRUE(PixelNear(p.At(x, y), kBlack)) << x << "," << y;
        EXPECT_EQ(bdGetFontRingUsed(), 0) << "nothing was reserved";
    });
}

TEST(TextDraws, ABufferSizeOfZeroMakesNoBuffersAndPrintsNothing)
{
    RunWithDisplay([](HWND) {
        struct DefaultSizeAfterwards {
            ~DefaultSizeAfterwards() { bdSetFontBufferSize(kDefaultFontBufferSize); }
        } restore;
        test_support::DisplayPackages packages;
        bdSetFontBufferSize(0);
        OpenTextDisplay();
        EXPECT_EQ(bdGetFontRing(), nullptr);
        test_support::PackageWriter writer;
        writer.Add("console font", "FONT", test_support::FontRecord(ProjectFont()));
        packages.Load(writer.Build(), "fonts.pc");
        const auto* font =
            reinterpret_cast<const bdFont*>(bkFindResource(PackedNameHash("console font"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        const std::u16string text = Utf16Text("A");
        EXPECT_FLOAT_EQ(bdPrintStringAt(font, reinterpret_cast<const uint16_t*>(text.data()), 1, 0, 0, 127, 127, 127,
                                        127, nullptr, 0),
                        0);
    });
}

// The 2 x 2 texture of the quads: blue, yellow over red, white.
constexpr uint32_t kTexels[4] = {0xFF0000FF, 0xFFFFFF00, 0xFFFF0000, 0xFFFFFFFF};

bdTexture* QuadTexture()
{
    return test_support::MakeTexture2x2(kTexels);
}

struct QuadCase {
    const char* name;
    uint32_t flags;
    int topLeft, topRight, bottomLeft, bottomRight;  // indices into kTexels
};
void PrintTo(const QuadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenQuads : public ::testing::TestWithParam<QuadCase> {};

TEST_P(ScreenQuads, MapTheTextureOnceOverTheDisplay)
{
    const QuadCase& c = GetParam();
    RunWithDisplay([&c](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenTextDisplay();
        bdTexture* texture = QuadTexture();
        ASSERT_NE(texture, nullptr);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdSetRenderMode(kRenderMode3D, 0);
        bdDrawQuad2D(texture, 1.0f, 1.0f, 0.5f, c.flags, 127, 127, 127, 127, nullptr);
        bdEndFrame();
        const BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        const int q = kTextSize / 4;
        EXPECT_TRUE(PixelNear(p.At(q, q), kTexels[c.topLeft]));
        EXPECT_TRUE(PixelNear(p.At(3 * q, q), kTexels[c.topRight]));
        EXPECT_TRUE(PixelNear(p.At(q, 3 * q), kTexels[c.bottomLeft]));
        EXPECT_TRUE(PixelNear(p.At(3 * q, 3 * q), kTexels[c.bottomRight]));
        EXPECT_EQ(bdGetRenderMode(), kRenderMode3D) << "the render mode is given back";
        bdSetTexture(0, nullptr);
        ReleaseTexture(texture);
    });
}

const QuadCase kQuadCases[] = {
    {"covering_triangle", 0, 0, 1, 2, 3},
    {"four_vertices", kQuadFourVertices, 0, 1, 2, 3},
    {"four_vertices_flipped", kQuadFourVertices | kQuadFlipV, 2, 3, 0, 1},
    {"covering_triangle_flipped", kQuadFlipV, 2, 3, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, ScreenQuads, ::testing::ValuesIn(kQuadCases),
                         test_support::CaseNameFrom(&QuadCase::name));

TEST(TwoDDraws, ATexturedRectangleCoversOnlyItsRectangle)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenTextDisplay();
        bdTexture* texture = QuadTexture();
        ASSERT_NE(texture, nullptr);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdResetObjectMatrix();
        bdPushRenderMode(kRenderMode2D, 0);
        // From (-16, -16) to (0, 0): the lower-left quarter's upper-right part of the display.
        bdDrawTexturedRect(texture, -16, -16, 16, 16, 127, 127, 127, 127, 1.0f, 1.0f);
        bdPopRenderMode();
        bdEndFrame();
        const BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-12), TextRow(-4)), kTexels[0])) << "texture top-left at the rectangle's top-left";
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-4), TextRow(-4)), kTexels[1]));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-12), TextRow(-12)), kTexels[2]));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-4), TextRow(-12)), kTexels[3]));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(8), TextRow(8)), kBlack));
        EXPECT_TRUE(PixelNear(p.At(TextColumn(-20), TextRow(-8)), kBlack));
        bdSetTexture(0, nullptr);
        ReleaseTexture(texture);
    });
}

TEST(TwoDDraws, TheFillCoversTheDisplayWithItsScaledColour)
{
    RunWithDisplay([](HWND) {
        OpenTextDisplay();
        // 0.5 x 127 truncates to 63, the byte 126.
        EXPECT_EQ(bdPackUnitColour(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7E00u);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdFillScreen2D(1.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f);
        bdEndFrame();
        const BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        for (int y : {0, kTextSize / 2, kTextSize - 1})
            for (int x : {0, kTextSize / 2, kTextSize - 1})
                EXPECT_TRUE(PixelNear(p.At(x, y), 0xFFFF7E00u)) << x << "," << y;
    });
}

TEST(TwoDDraws, TheHalfPixelOffsetIsInDisplayUnitsOfTheCurrentTarget)
{
    RunWithDisplay([](HWND) {
        OpenTextDisplay();
        float x = 0, y = 0;
        bdHalfPixelOffset(&x, &y);
        EXPECT_FLOAT_EQ(x, -0.5f);
        EXPECT_FLOAT_EQ(y, 0.5f);
        // A target of 32 x 16 on the 64 x 64 display: half a target pixel is 1 by 2 display units.
        bdRenderTarget* target = bdCreateRenderTarget(32, 16, 32, 0, kTargetNoDepth, 1, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, 0), 1);
        bdHalfPixelOffset(&x, &y);
        EXPECT_FLOAT_EQ(x, -1.0f);
        EXPECT_FLOAT_EQ(y, 2.0f);
        bdQuadVertex v[6];
        ASSERT_EQ(bdBuildQuad2D(1, 1, 0, kQuadFourVertices, 0, v), 4);
        EXPECT_FLOAT_EQ(v[1].x, -32.0f - 1.0f);
        EXPECT_FLOAT_EQ(v[1].y, 32.0f + 2.0f);
        ASSERT_EQ(bdBuildQuad2D(1, 1, 0, kQuadFourVertices | kQuadNoHalfPixel, 0, v), 4);
        EXPECT_FLOAT_EQ(v[1].x, -32.0f);
        bdSetRenderTarget(bdGetBackBufferTarget(), 0, 0, 0, 0, 1.0f, 0, 0);
        EXPECT_EQ(bdDeleteRenderTarget(target), 1);
    });
}

} // namespace
