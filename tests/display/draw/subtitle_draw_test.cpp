// The current subtitle drawn on Wine's Direct3D 9 and read back: the background box, the text
// centred in it, the shadow beside it, the player's scale, and nothing once the entry's time
// is over. Pixel checks allow a few steps per channel for the software rasteriser.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/image_resources.h"
#include "display/draw/subtitles.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/argb_colours.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using test_support::PixelNear;
using test_support::kBlack;
using test_support::kBlue;
using test_support::kRed;
using test_support::kWhite;

constexpr int kSubtitleSize = 64;

// Display pixel of a 2D point (origin at the display centre, y up), as a pixel's centre.
uint32_t At(const test_support::BackBufferPixels& p, float x, float y)
{
    return p.At(int(x) + kSubtitleSize / 2, kSubtitleSize / 2 - int(y) - 1);
}

// 8 x 8 solid glyphs for 'A' and the default code.
const bdFont* LoadSubtitleFont(test_support::DisplayPackages& packages)
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched = {{27, 0, 0, 8, 8}, {'A', 0, 0, 8, 8}};
    f.texture.width = 8;
    f.texture.height = 8;
    f.texture.pixels.assign(8 * 8 * 4, 0xFF);
    test_support::PackageWriter writer;
    writer.Add("subtitle block font", "FONT", test_support::FontRecord(f));
    packages.Load(writer.Build(), "subtitle_font.pc");
    return reinterpret_cast<const bdFont*>(
        bkFindResource(test_support::PackedNameHash("subtitle block font"), kResourceFONT, 0));
}

int ShowA(int event, bdSubtitleCallbackRecord* record, uintptr_t)
{
    if (event != kSubtitleEventStart)
        return 0;
    record->text[0] = 'A';
    record->text[1] = 0;
    return 1;
}

test_support::BackBufferPixels DrawnFrame(bdSubtitlePlayer* player)
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    if (bdBeginFrame() == 0)
        return {};
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdSetRenderState(kRsBlendMode, 0, 0);  // source alpha, inverse source alpha
    bdSubtitleDraw(player);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdPopRenderMode();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

TEST(SubtitleDraws, TheCurrentSubtitleIsDrawnCentredOverItsBoxWithItsShadow)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(kSubtitleSize, kSubtitleSize, 32, 24, kDisplayFlagWindowed), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetTextureStageState(0, kSamplerFilter, 1, 0);
        const bdFont* font = LoadSubtitleFont(packages);
        ASSERT_NE(font, nullptr);

        bdSubtitleEntry entry{};
        entry.start = 0.0f;
        entry.duration = 100.0f;
        entry.firstText = "A";
        bdSubtitles track{};
        track.count = 1;
        track.entries = &entry;

        bdSubtitlePlayer p{};
        bdSubtitleReset(&p);
        p.active = 1;
        p.block = &track;
        p.next = 0;
        p.callback = ShowA;
        p.font = font;
        p.scaleX = p.scaleY = 1.0f;
        p.boxX = -16;
        p.boxY = 16;
        p.boxWidth = 32;
        p.boxHeight = 16;
        p.background = {0, 0, 127, 127};
        p.defaultColour = {127, 127, 127, 127};
        p.hasDefaultColour = 1;
        p.shadowColour = {127, 0, 0, 127};
        p.shadow = 1;
        p.shadowX = 4;
        p.shadowY = -4;
        bdSubtitleUpdate(&p, 10.0f);
        ASSERT_GT(p.remaining, 0.0f);

        test_support::BackBufferPixels px = DrawnFrame(&p);
        ASSERT_FALSE(px.pixels.empty());
        // The box spans x -16..16, y 16..0; "A" is 8 x 8 centred: x -4..4, y 12..4; the
        // shadow lies 4 right and 4 down, under the text where they overlap.
        EXPECT_TRUE(PixelNear(At(px, -12, 14), kBlue)) << "the background";
        EXPECT_TRUE(PixelNear(At(px, 12, 2), kBlue)) << "the background";
        EXPECT_TRUE(PixelNear(At(px, -2, 10), kWhite)) << "the text";
        EXPECT_TRUE(PixelNear(At(px, 2, 6), kWhite)) << "the text over its shadow";
        EXPECT_TRUE(PixelNear(At(px, 6, 2), kRed)) << "the shadow";
        EXPECT_TRUE(PixelNear(At(px, -20, 8), kBlack)) << "outside the box";
        EXPECT_TRUE(PixelNear(At(px, 0, -4), kBlack)) << "below the box";

        // Doubled: the box and the text scale about the origin.
        p.scaleX = p.scaleY = 2.0f;
        p.shadow = 0;
        p.boxX = -8;
        p.boxY = 8;
        p.boxWidth = 16;
        p.boxHeight = 8;
        const int depthCompare = bdGetRenderState(kRsDepthCompare);
        px = DrawnFrame(&p);
        EXPECT_EQ(bdGetRenderState(kRsDepthCompare), depthCompare) << "the pushed state comes back";
        ASSERT_FALSE(px.pixels.empty());
        EXPECT_TRUE(PixelNear(At(px, -14, 14), kBlue)) << "the doubled background";
        EXPECT_TRUE(PixelNear(At(px, -6, 6), kWhite)) << "the doubled text: x -8..8, y 16..0";
        EXPECT_TRUE(PixelNear(At(px, 6, 10), kWhite));
        EXPECT_TRUE(PixelNear(At(px, -18, 8), kBlack));

        bdSubtitleUpdate(&p, 200.0f);  // the entry's time is over
        EXPECT_EQ(p.remaining, 0.0f);
        px = DrawnFrame(&p);
        ASSERT_FALSE(px.pixels.empty());
        EXPECT_TRUE(PixelNear(At(px, -6, 6), kBlack)) << "nothing once the time is over";
        EXPECT_TRUE(PixelNear(At(px, -14, 14), kBlack));
    });
}

} // namespace
