// Texture and font sources compiled by the texture writer and packed as the build packs them,
// then loaded onto the real device through the display's fix-up: the texels read back from
// the device are the colours the source paints, and each glyph of a font sits in its sheet
// with the source's ink.

#include "tools/content_case.h"

#include "display/device/display.h"
#include "display/resources/texture.h"
#include "display/text/font.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/texture_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

// The texel (column, row from the top) of level 0 as the device holds it, 0xAARRGGBB.
class LockedTexels {
public:
    explicit LockedTexels(bdTexture* texture) : texture_(texture)
    {
        bits_ = static_cast<const uint8_t*>(
            bdLockTextureLevel(texture, 0, &width_, &height_, &rowBytes_, &format_, 0));
    }
    ~LockedTexels()
    {
        if (bits_ != nullptr)
            bdUnlockTextureLevel(texture_, 0, 0, 0);
    }
    bool Locked() const { return bits_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t At(int x, int y) const
    {
        uint32_t texel = 0;
        std::memcpy(&texel, bits_ + size_t(y) * size_t(rowBytes_) + size_t(x) * 4, 4);
        return texel;
    }

private:
    bdTexture* texture_;
    const uint8_t* bits_ = nullptr;
    int width_ = 0, height_ = 0, rowBytes_ = 0, format_ = 0;
};

void OpenSmallDisplay()
{
    ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
}

struct Texel {
    int x, y;
    uint32_t argb;
};

struct TextureSourceCase {
    const char* name;
    const char* text;
    int width, height;
    std::vector<Texel> texels;
};
void PrintTo(const TextureSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextureSource : public ::testing::TestWithParam<TextureSourceCase> {};

TEST_P(TextureSource, LoadsWithTheColoursItPaints)
{
    const TextureSourceCase& c = GetParam();
    ContentCase content(test_support::RunTextureWriter, "texture", "tile.texture", "tile.texr", c.text);
    ASSERT_EQ(content.Code(), 0) << content.Error();
    const test_support::Bytes package = content.Package();
    ASSERT_FALSE(package.empty());
    test_support::RunWithDisplay([&](HWND) {
        OpenSmallDisplay();
        test_support::DisplayPackages packages;
        ASSERT_NE(packages.Load(package, "tiles.pc"), nullptr);
        auto* texture =
            reinterpret_cast<bdTexture*>(bkFindResource(test_support::PackedNameHash("tile"), kResourceTEXR, 0));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        const LockedTexels texels(texture);
        ASSERT_TRUE(texels.Locked());
        ASSERT_EQ(texels.Width(), c.width);
        ASSERT_EQ(texels.Height(), c.height);
        for (const Texel& t : c.texels)
            EXPECT_EQ(texels.At(t.x, t.y), t.argb) << "texel " << t.x << ", " << t.y;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextureSource,
    ::testing::Values(
        TextureSourceCase{"FlatFillOfEightDigits", "size 4 2\nfill 80FF0000\n", 4, 2,
                          {{0, 0, 0x80FF0000u}, {3, 0, 0x80FF0000u}, {0, 1, 0x80FF0000u}, {3, 1, 0x80FF0000u}}},
        TextureSourceCase{"RowsFromTheTopSixDigitsOpaque",
                          "# two rows\nsize 3 2\nrow FF0000 00FF00 0000FF\nrow ffffff 000000 7F102030\n", 3, 2,
                          {{0, 0, 0xFFFF0000u},
                           {1, 0, 0xFF00FF00u},
                           {2, 0, 0xFF0000FFu},
                           {0, 1, 0xFFFFFFFFu},
                           {1, 1, 0xFF000000u},
                           {2, 1, 0x7F102030u}}},
        TextureSourceCase{"RectOverAFill", "size 8 8\nfill 203040\nrect 2 3 4 2 FFFF00\n", 8, 8,
                          {{2, 3, 0xFFFFFF00u},
                           {5, 4, 0xFFFFFF00u},
                           {1, 3, 0xFF203040u},
                           {6, 4, 0xFF203040u},
                           {2, 2, 0xFF203040u},
                           {2, 5, 0xFF203040u}}},
        TextureSourceCase{"LaterStatementsPaintOver", "size 2 1\nrow FF0000 00FF00\nrect 1 0 1 1 0000FF\n", 2, 1,
                          {{0, 0, 0xFFFF0000u}, {1, 0, 0xFF0000FFu}}},
        TextureSourceCase{"UnpaintedTexelsAreClear", "size 2 2\nrow 123456 654321\n", 2, 2,
                          {{0, 0, 0xFF123456u}, {1, 0, 0xFF654321u}, {0, 1, 0u}, {1, 1, 0u}}}),
    test_support::CaseNameFrom(&TextureSourceCase::name));

struct SourceGlyph {
    uint16_t code;
    const char* written;  // how the source names it
    std::vector<std::string> rows;
};
struct FontSourceCase {
    const char* name;
    const char* header;  // statements before the glyphs
    std::vector<SourceGlyph> glyphs;
    uint32_t ink;
    float lineHeight;
};
void PrintTo(const FontSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string FontText(const FontSourceCase& c)
{
    std::string text = c.header;
    for (const SourceGlyph& g : c.glyphs) {
        text += std::string("glyph ") + g.written + "\n";
        for (const std::string& row : g.rows)
            text += "  " + row + "\n";
    }
    return text;
}

class FontSource : public ::testing::TestWithParam<FontSourceCase> {};

TEST_P(FontSource, EveryGlyphSitsInTheSheetWithItsInk)
{
    const FontSourceCase& c = GetParam();
    ContentCase content(test_support::RunTextureWriter, "font", "digits.font", "digits.font", FontText(c));
    ASSERT_EQ(content.Code(), 0) << content.Error();
    const test_support::Bytes package = content.Package();
    ASSERT_FALSE(package.empty());
    test_support::RunWithDisplay([&](HWND) {
        OpenSmallDisplay();
        test_support::DisplayPackages packages;
        ASSERT_NE(packages.Load(package, "fonts.pc"), nullptr);
        const auto* font =
            reinterpret_cast<const bdFont*>(bkFindResource(test_support::PackedNameHash("digits"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->type, kFontTypeSearched);
        EXPECT_FLOAT_EQ(font->lineHeight, c.lineHeight);
        ASSERT_NE(font->texture, nullptr);
        const LockedTexels texels(font->texture);
        ASSERT_TRUE(texels.Locked());
        for (const SourceGlyph& g : c.glyphs) {
            SCOPED_TRACE(g.written);
            bdFontGlyph glyph{};
            ASSERT_TRUE(bdFindFontGlyph(font, g.code, &glyph));
            EXPECT_EQ(glyph.code, g.code);
            ASSERT_EQ(glyph.width, g.rows[0].size());
            ASSERT_EQ(glyph.height, g.rows.size());
            ASSERT_LE(glyph.x + glyph.width, texels.Width());
            ASSERT_LE(glyph.y + glyph.height, texels.Height());
            for (size_t row = 0; row < g.rows.size(); ++row)
                for (size_t column = 0; column < g.rows[row].size(); ++column) {
                    const uint32_t texel = texels.At(glyph.x + int(column), glyph.y + int(row));
                    if (g.rows[row][column] == 'X')
                        EXPECT_EQ(texel, c.ink) << "ink at " << column << ", " << row;
                    else
                        EXPECT_EQ(texel >> 24, 0u) << "clear at " << column << ", " << row;
                }
        }
        bdFontGlyph missing{};
        EXPECT_FALSE(bdFindFontGlyph(font, 'Q', &missing)) << "the source draws no Q";
    });
}

const std::vector<std::string> kTwoRows = {"X.X", ".X."};

INSTANTIATE_TEST_SUITE_P(
    Table, FontSource,
    ::testing::Values(
        FontSourceCase{"OneGlyphWhiteInkLineHeightFromItsRows", "", {{'A', "A", {".X.", "X.X", "XXX", "X.X"}}},
                       0xFFFFFFFFu, 4.0f},
        FontSourceCase{"CodesGivenOutOfOrderAndByNumber",
                       "line-height 9\ncolour 80FFC000\n",
                       {{'7', "7", {"XXX", "..X", ".X."}}, {0x20, "U+0020", {"..", ".."}}, {'1', "1", {"X", "X", "X"}}},
                       0x80FFC000u, 9.0f},
        FontSourceCase{"NonAsciiCharacterAsUtf8", "colour 00FF00\n",
                       {{0x00E9, "\xC3\xA9", {".X", "X.", "XX"}}, {'e', "e", kTwoRows}}, 0xFF00FF00u, 3.0f},
        FontSourceCase{"WideGlyphsWrapOntoASecondBand", "",
                       {{'a', "a", {std::string(200, 'X'), std::string(200, '.')}},
                        {'b', "b", {std::string(100, '.'), std::string(100, 'X'), std::string(100, 'X')}}},
                       0xFFFFFFFFu, 3.0f}),
    test_support::CaseNameFrom(&FontSourceCase::name));

} // namespace
} // namespace content_tests
