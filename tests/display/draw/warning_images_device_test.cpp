// The warnings screen's images package as the build writes it (the package writer turns the
// text pictures of content/packages/WiiStrapImages into its textures): the same file in every
// language's folder, its two textures loaded onto the real device and drawn over the display,
// their colours read back where each picture is plain.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/package_writer.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kImageWidth = 64;
constexpr int kImageHeight = 32;

std::string BuiltPackage(const std::string& languageFolder)
{
    const std::string folder = test_support::ProgramFolder() + "\\packages\\";
    return folder + (languageFolder.empty() ? "" : languageFolder + "\\") + "WiiStrapImages.pc";
}

TEST(WarningImagesPackage, EveryLanguageFolderHoldsTheSamePackage)
{
    const std::string written = test_support::ReadFileBytes(BuiltPackage(""));
    ASSERT_FALSE(written.empty()) << "the build writes " << BuiltPackage("");
    for (const char* code : {"uk", "us", "f", "d", "jp", "usf"})
        EXPECT_EQ(test_support::ReadFileBytes(BuiltPackage(code)), written) << code;
}

struct ImageCase {
    const char* name;
    const char* texture;
    uint32_t background;  // 0xAARRGGBB as the picture's text gives it
    uint32_t sign;        // the border, the sign and its lines
};

void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

class WarningImage : public ::testing::TestWithParam<ImageCase> {};

// The picture's texel (column, row from the top) as drawn over the whole display.
uint32_t TexelOnScreen(const test_support::BackBufferPixels& p, int column, int row)
{
    return p.At(column, row);
}

TEST_P(WarningImage, DrawnOverTheDisplayItShowsItsPicture)
{
    const ImageCase& c = GetParam();
    const std::string bytes = test_support::ReadFileBytes(BuiltPackage(""));
    ASSERT_FALSE(bytes.empty());
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(kImageWidth, kImageHeight, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_NE(packages.Load(test_support::Bytes(bytes.begin(), bytes.end()), "WiiStrapImages.pc"), nullptr);
        auto* texture =
            reinterpret_cast<bdTexture*>(bkFindResource(test_support::PackedNameHash(c.texture), kResourceTEXR, 0));
        ASSERT_NE(texture, nullptr) << c.texture;
        EXPECT_EQ(texture->width, kImageWidth);
        EXPECT_EQ(texture->height, kImageHeight);

        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        bdSetTextureStageState(0, kSamplerFilter, 1, 0);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdResetObjectMatrix();
        bdPushRenderMode(kRenderMode2D, 0);
        bdDrawTexturedRect(texture, -kImageWidth / 2.0f, -kImageHeight / 2.0f, float(kImageWidth),
                           float(kImageHeight), 127, 127, 127, 127, 1.0f, 1.0f);
        bdPopRenderMode();
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_EQ(p.width, kImageWidth);
        ASSERT_EQ(p.height, kImageHeight);
        // The frame round the picture, two texels wide.
        EXPECT_TRUE(test_support::PixelNear(TexelOnScreen(p, 0, 16), c.sign));
        EXPECT_TRUE(test_support::PixelNear(TexelOnScreen(p, 63, 16), c.sign));
        EXPECT_TRUE(test_support::PixelNear(TexelOnScreen(p, 32, 0), c.sign));
        // Below the lines and right of the sign, the plain background.
        EXPECT_TRUE(test_support::PixelNear(TexelOnScreen(p, 30, 28), c.background));
        EXPECT_TRUE(test_support::PixelNear(TexelOnScreen(p, 45, 12), c.background));
        // The sign's solid top round its mark.
        EXPECT_TRUE(test_support::PixelNear(TexelOnScreen(p, 16, 12), c.sign));
        bdSetTexture(0, nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Images, WarningImage,
                         ::testing::Values(ImageCase{"YellowOnBlue", "warning1", 0xFF101840u, 0xFFFFD000u},
                                           ImageCase{"WhiteOnRed", "warning2", 0xFF480808u, 0xFFFFFFFFu}),
                         test_support::CaseNameFrom(&ImageCase::name));

// ---- the package writer's text pictures ----

struct PixmapCase {
    const char* name;
    const char* text;
    bool reads;
    std::vector<uint8_t> pixels;  // blue, green, red, alpha of each texel, rows from the top
};

void PrintTo(const PixmapCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlainPixmap : public ::testing::TestWithParam<PixmapCase> {};

TEST_P(PlainPixmap, ReadsWholeIntoAnOpaqueTextureOrNotAtAll)
{
    const PixmapCase& c = GetParam();
    test_support::StoredTexture texture;
    std::string why;
    ASSERT_EQ(test_support::PlainPixmapTexture(c.text, &texture, &why), c.reads) << why;
    if (!c.reads) {
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(texture.format, 1) << "A8R8G8B8";
    EXPECT_EQ(texture.levels, 1);
    EXPECT_EQ(size_t(texture.width) * texture.height * 4, c.pixels.size());
    EXPECT_EQ(texture.pixels, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainPixmap,
    ::testing::Values(
        PixmapCase{"TwoByOneWithComments", "P3 # a comment\n2 1\n# another\n255\n255 0 0  0 128 255\n", true,
                   {0, 0, 255, 255, 255, 128, 0, 255}},
        // 15 is full; 7 of 15 rounds to 119, 8 to 136.
        PixmapCase{"SmallMaximumScales", "P3\n1 2\n15\n15 7 0\n8 8 8\n", true, {0, 119, 255, 255, 136, 136, 136, 255}},
        PixmapCase{"NotPlainText", "P6\n1 1\n255\n", false, {}},
        PixmapCase{"ValueAboveMaximum", "P3\n1 1\n100\n101 0 0\n", false, {}},
        PixmapCase{"PixelMissing", "P3\n2 1\n255\n1 2 3 4 5\n", false, {}},
        PixmapCase{"WordsAfterTheLastPixel", "P3\n1 1\n255\n1 2 3 4\n", false, {}},
        PixmapCase{"NoSize", "P3\n0 1\n255\n", false, {}}),
    test_support::CaseNameFrom(&PixmapCase::name));

} // namespace
