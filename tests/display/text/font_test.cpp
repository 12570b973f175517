// Fonts and the layout of text without a device: glyph tables (searched and fixed) with their
// defaults, line breaking with and without word wrap, alignment and justification, the
// markers that end lines, dropped characters, the truncation to the print buffers, the
// vertex ring starting again at its beginning, measuring, callbacks, refused font blocks,
// and printing that allocates nothing.

#include "display/text/font.h"

#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/utf16_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::Utf16Text;

constexpr float kLineHeight = 12.0f;
constexpr uint8_t kAdvance = 10;
constexpr uint8_t kGlyphHeight = 8;

// The print buffers for one test, the default size restored afterwards.
class FontBuffers {
public:
    explicit FontBuffers(int characters)
    {
        test_support::EnsureMemorySystem();
        bdDestroyFontBuffers();
        bdSetFontBufferSize(characters);
        bdCreateFontBuffers();
    }
    ~FontBuffers()
    {
        bdDestroyFontBuffers();
        bdSetFontBufferSize(kDefaultFontBufferSize);
    }
};

// A font fixed up from its stored block, released with the scope.
class TestFont {
public:
    explicit TestFont(const test_support::StoredFont& stored) : bytes_(test_support::FontRecord(stored))
    {
        int registerFlag = 1;
        font_ = reinterpret_cast<bdFont*>(bdFixupFontResource(nullptr, "", HashName("test font"), &registerFlag,
                                                              bytes_.data(), uint32_t(bytes_.size())));
    }
    ~TestFont()
    {
        if (font_ != nullptr)
            bdReleaseFontResource(&font_->header);
    }
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;
    const bdFont* get() const { return font_; }

private:
    Bytes bytes_;
    bdFont* font_ = nullptr;
};

// Searched glyphs for code 27, the space and 'a' to 'z', each 10 wide, placed side by side.
test_support::StoredFont SearchedFont(int32_t type = kFontTypeSearched)
{
    test_support::StoredFont f;
    f.type = type;
    f.lineHeight = kLineHeight;
    std::vector<uint16_t> codes = {27, 30, 32};
    for (uint16_t c = 'a'; c <= 'z'; ++c)
        codes.push_back(c);
    for (size_t i = 0; i < codes.size(); ++i)
        f.searched.push_back({codes[i], uint16_t(kAdvance * i), 0, kAdvance, kGlyphHeight});
    return f;
}

// Fixed glyphs for codes 27 up to 'z'; code c sits at x = c - 27, so each entry names its code.
test_support::StoredFont FixedFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeFixed;
    f.lineHeight = kLineHeight;
    for (int c = 27; c <= 'z'; ++c)
        f.fixed.push_back({uint8_t(c - 27), 0, kAdvance, kGlyphHeight});
    return f;
}

const uint16_t* Chars(const std::u16string& s)
{
    return reinterpret_cast<const uint16_t*>(s.data());
}

FontPrintBox Box(float x, float y, float width, float height, int horizontal = kAlignLeft, int vertical = kAlignTop,
                 int wrap = 0, float spacing = 0.0f)
{
    return {x, y, width, height, horizontal, vertical, wrap, spacing};
}

struct Layout {
    int lines = 0;
    std::vector<FontVertex> vertices;
    std::vector<FontPrintLine> lineRecords;
    // The left edge and top of each glyph, in output order.
    std::vector<float> lefts, tops, rights;
};

Layout Lay(const bdFont* font, const std::u16string& text, const FontPrintBox& box, bdFontPrintCallback callback = nullptr,
           uintptr_t user = 0)
{
    Layout l;
    l.vertices.resize(text.size() * kVerticesPerGlyph + kVerticesPerGlyph);
    l.lineRecords.resize(kFontPrintMaxLines);
    l.lines = bPrintFontVerts(l.vertices.data(), l.lineRecords.data(), kFontPrintMaxLines, font, Chars(text),
                              int(text.size()), &box, 127, 127, 127, 127, callback, user);
    int glyphs = 0;
    for (int i = 0; i < l.lines; ++i)
        glyphs += l.lineRecords[size_t(i)].count;
    for (int g = 0; g < glyphs; ++g) {
        const FontVertex* v = &l.vertices[size_t(g) * kVerticesPerGlyph];
        l.lefts.push_back(v[0].x);
        l.tops.push_back(v[1].y);
        l.rights.push_back(v[5].x);
    }
    return l;
}

TEST(FontGlyphs, SearchedLookupsFindEveryStoredCodeAndNothingElse)
{
    // Codes with gaps of several sizes, so the narrowed bounds of the search are exercised.
    test_support::StoredFont stored;
    stored.type = kFontTypeSearched;
    stored.lineHeight = kLineHeight;
    const std::vector<uint16_t> codes = {3, 4, 9, 27, 28, 40, 41, 42, 100, 300, 301, 1000, 0x4E00, 0xFFFE};
    for (size_t i = 0; i < codes.size(); ++i)
        stored.searched.push_back({codes[i], uint16_t(i), uint16_t(2 * i), uint8_t(i + 1), 5});
    TestFont font(stored);
    ASSERT_NE(font.get(), nullptr);
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto it = std::find(codes.begin(), codes.end(), uint16_t(code));
        bdFontGlyph found{};
        const bool present = bdFindFontGlyph(font.get(), uint16_t(code), &found);
        ASSERT_EQ(present, it != codes.end()) << code;
        if (present) {
            const size_t i = size_t(it - codes.begin());
            EXPECT_EQ(found.code, code);
            EXPECT_EQ(found.x, i);
            EXPECT_EQ(found.y, 2 * i);
            EXPECT_EQ(found.width, i + 1);
        }
    }
}

struct GlyphCase {
    const char* name;
    bool fixed;
    uint16_t character;
    uint16_t expectedX;  // the glyph's x names the code it was stored for
};
void PrintTo(const GlyphCase& c, std::ostream* os)
{
    *os << c.name;
}

class FontDefaults : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(FontDefaults, CharactersWithoutAGlyphTakeTheDefault)
{
    const GlyphCase& c = GetParam();
    test_support::StoredFont stored = c.fixed ? FixedFont() : SearchedFont();
    if (c.fixed)
        stored.fixed[size_t('q' - 27)].width = 0;  // a hole in the table
    TestFont font(stored);
    ASSERT_NE(font.get(), nullptr);
    bdFontGlyph glyph{};
    ASSERT_TRUE(bdFontGlyphFor(font.get(), c.character, &glyph));
    EXPECT_EQ(glyph.x, c.expectedX);
}

// Searched glyphs sit at x = 10 x their index: code 27 first, 'a' at index 3.
const GlyphCase kGlyphCases[] = {
    {"searched_present", false, 'c', 10 * (3 + 2)},
    {"searched_absent_takes_27", false, 'Z', 0},
    {"searched_far_past_the_table", false, 0x7000, 0},
    {"fixed_present", true, 'c', 'c' - 27},
    {"fixed_below_27", true, 5, 0},
    {"fixed_past_the_table", true, 'z' + 1, 0},
    {"fixed_largest_code", true, 0xFFFF, 0},
    {"fixed_zero_width_entry", true, 'q', 0},
};
INSTANTIATE_TEST_SUITE_P(Table, FontDefaults, ::testing::ValuesIn(kGlyphCases),
                         test_support::CaseNameFrom(&GlyphCase::name));

TEST(FontGlyphs, AFixedTableEndsWhereTheEmbeddedTextureBegins)
{
    // Four entries then the texture's record: codes past the fourth take entry 0, never
    // bytes of the texture.
    test_support::StoredFont stored = FixedFont();
    stored.fixed.resize(4);
    test_support::StoredFont bare = stored;
    TestFont withoutTexture(bare);
    ASSERT_NE(withoutTexture.get(), nullptr);
    EXPECT_EQ(withoutTexture.get()->entries, 4u);
    bdFontGlyph glyph{};
    ASSERT_TRUE(bdFontGlyphFor(withoutTexture.get(), 27 + 4, &glyph));
    EXPECT_EQ(glyph.x, 0);
    ASSERT_TRUE(bdFontGlyphFor(withoutTexture.get(), 27 + 3, &glyph));
    EXPECT_EQ(glyph.x, 3);
}

struct JustifyCase {
    const char* name;
    const char* text;
    float extra;                      // box width beyond the line's width
    std::vector<float> expectedLefts;  // computed by hand from 10-unit advances
};
void PrintTo(const JustifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class FontJustify : public ::testing::TestWithParam<JustifyCase> {};

TEST_P(FontJustify, SpacesGrowOnlyWhenALineHoldsTwoOrMore)
{
    const JustifyCase& c = GetParam();
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    const std::u16string text = Utf16Text(c.text);
    const float width = float(text.size()) * kAdvance + c.extra;
    const Layout l = Lay(font.get(), text, Box(0, 0, width, 100, kAlignJustify));
    ASSERT_EQ(l.lines, 1);
    EXPECT_EQ(l.lefts, c.expectedLefts);
}

const JustifyCase kJustifyCases[] = {
    {"one_space_stays_left", "ab cd", 20, {0, 10, 20, 30, 40}},
    {"two_spaces_get_ten_each", "ab cd ef", 20, {0, 10, 20, 40, 50, 60, 80, 90}},
};
INSTANTIATE_TEST_SUITE_P(Table, FontJustify, ::testing::ValuesIn(kJustifyCases),
                         test_support::CaseNameFrom(&JustifyCase::name));

struct AlignCase {
    const char* name;
    int horizontal, vertical;
    float expectedLeft;  // of the first glyph, for a 30-unit line in a 100 x 60 box at (5, 50)
    float expectedTop;   // of the first line, for two 12-unit lines with 4 units of spacing
};
void PrintTo(const AlignCase& c, std::ostream* os)
{
    *os << c.name;
}

class FontAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(FontAlign, LinesArePlacedInTheirBox)
{
    const AlignCase& c = GetParam();
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    const Layout l = Lay(font.get(), Utf16Text("abc\nde"), Box(5, 50, 100, 60, c.horizontal, c.vertical, 0, 4));
    ASSERT_EQ(l.lines, 2);
    ASSERT_EQ(l.lefts.size(), 5u);
    EXPECT_FLOAT_EQ(l.lefts[0], c.expectedLeft);
    EXPECT_FLOAT_EQ(l.tops[0], c.expectedTop);
    EXPECT_FLOAT_EQ(l.tops[3], c.expectedTop - (kLineHeight + 4)) << "the second line";
}

// Text height: 12 + 12 + 4 = 28.
const AlignCase kAlignCases[] = {
    {"left_top", kAlignLeft, kAlignTop, 5, 50},
    {"centre_middle", kAlignCentre, kAlignMiddle, 5 + 35, 50 - 16},
    {"right_bottom", kAlignRight, kAlignBottom, 5 + 70, 50 - 32},
    {"unknown_vertical_acts_as_top", kAlignLeft, 9, 5, 50},
};
INSTANTIATE_TEST_SUITE_P(Table, FontAlign, ::testing::ValuesIn(kAlignCases),
                         test_support::CaseNameFrom(&AlignCase::name));

TEST(FontLayout, AnUnknownHorizontalAlignmentKeepsThePreviousLinesOffset)
{
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    // Centred lines would start at 35 and 40; the unknown value keeps the first line's 0.
    const Layout l = Lay(font.get(), Utf16Text("abc\nab"), Box(0, 0, 100, 0, 7));
    ASSERT_EQ(l.lefts.size(), 5u);
    EXPECT_FLOAT_EQ(l.lefts[0], 0);
    EXPECT_FLOAT_EQ(l.lefts[3], 0);
}

TEST(FontLayout, WordWrapBreaksAtTheLastSpaceAndKeepsLongWordsWhole)
{
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    // 90 units of text in a 60-unit box: the space is dropped and "efgh" starts line 2.
    const Layout two = Lay(font.get(), Utf16Text("abcd efgh"), Box(0, 0, 60, 0, kAlignLeft, kAlignTop, 1));
    ASSERT_EQ(two.lines, 2);
    EXPECT_EQ(two.lineRecords[0].count, 4);
    EXPECT_EQ(two.lineRecords[1].count, 4);
    EXPECT_FLOAT_EQ(two.lineRecords[0].width, 40);
    EXPECT_EQ(two.lefts, (std::vector<float>{0, 10, 20, 30, 0, 10, 20, 30}));
    EXPECT_FLOAT_EQ(two.tops[4], -kLineHeight);

    const Layout one = Lay(font.get(), Utf16Text("abcdefghij"), Box(0, 0, 30, 0, kAlignLeft, kAlignTop, 1));
    ASSERT_EQ(one.lines, 1) << "a word wider than the box stays on one line";
    EXPECT_EQ(one.lineRecords[0].count, 10);

    const Layout unwrapped = Lay(font.get(), Utf16Text("abcd efgh"), Box(0, 0, 60, 0));
    EXPECT_EQ(unwrapped.lines, 1) << "without word wrap only newlines end lines";
}

struct MarkerCase {
    const char* name;
    bool fixed;
    int32_t type;
    uint16_t marker;
};
void PrintTo(const MarkerCase& c, std::ostream* os)
{
    *os << c.name;
}

class FontMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(FontMarkers, TheFontTypesMarkerCharacterEndsALineLikeANewline)
{
    const MarkerCase& c = GetParam();
    FontBuffers buffers(256);
    TestFont font(c.fixed ? FixedFont() : SearchedFont(c.type));
    ASSERT_NE(font.get(), nullptr);
    std::u16string text = Utf16Text("ab");
    text.push_back(char16_t(c.marker));
    text += Utf16Text("cd");
    const Layout marked = Lay(font.get(), text, Box(0, 0, 0, 0));
    EXPECT_EQ(marked.lines, 2);
    EXPECT_EQ(marked.lefts.size(), 4u) << "the marker itself draws nothing";
    const Layout newline = Lay(font.get(), Utf16Text("ab\ncd"), Box(0, 0, 0, 0));
    EXPECT_EQ(newline.lines, 2);
    EXPECT_EQ(newline.lefts, marked.lefts);
}

const MarkerCase kMarkerCases[] = {
    {"fixed_character_37", true, kFontTypeFixed, 37},
    {"searched_character_30", false, kFontTypeSearched, 30},
    {"searched_wide_character_30", false, kFontTypeSearchedWide, 30},
};
INSTANTIATE_TEST_SUITE_P(Table, FontMarkers, ::testing::ValuesIn(kMarkerCases),
                         test_support::CaseNameFrom(&MarkerCase::name));

TEST(FontLayout, ZeroWidthSpacesAndPrivateCharactersProduceNoGlyph)
{
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    std::u16string text = Utf16Text("a");
    text += u"\u200B";
    text += Utf16Text("b");
    text += u"\uE000\uE100";
    text += Utf16Text("c");
    const Layout l = Lay(font.get(), text, Box(0, 0, 0, 0));
    EXPECT_EQ(l.lefts, (std::vector<float>{0, 10, 20}));
    std::u16string outside = Utf16Text("a");
    outside += u"\uE101";  // just past the dropped range: drawn with the default glyph
    EXPECT_EQ(Lay(font.get(), outside, Box(0, 0, 0, 0)).lefts.size(), 2u);
}

TEST(FontLayout, GlyphsSpanTheLineHeightAndCarryThePackedColourAndTheEntrysCoordinates)
{
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    const std::u16string text = Utf16Text("b");
    std::vector<FontVertex> v(kVerticesPerGlyph);
    FontPrintLine lines[kFontPrintMaxLines];
    const FontPrintBox box = Box(3, 7, 0, 0);
    ASSERT_EQ(bPrintFontVerts(v.data(), lines, kFontPrintMaxLines, font.get(), Chars(text), 1, &box, 127, 64, 0, 10,
                              nullptr, 0),
              1);
    // 'b' is entry 4 at x 40; without a texture the coordinates are in texels.
    const float uL = 40.5f, uR = uL + 10, vT = 0.5f, vB = vT + kGlyphHeight;
    const float left = 3, right = 13, top = 7, bottom = 7 - kLineHeight;
    const FontVertex expected[6] = {{left, bottom, 0, 0, uL, vB}, {left, top, 0, 0, uL, vT},
                                    {right, top, 0, 0, uR, vT},   {left, bottom, 0, 0, uL, vB},
                                    {right, top, 0, 0, uR, vT},   {right, bottom, 0, 0, uR, vB}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].z, 0) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].u, expected[i].u) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].v, expected[i].v) << i;
        // Alpha 10 -> 20, red 127 -> 255, green 64 -> 128, blue 0.
        EXPECT_EQ(v[size_t(i)].colour, 0x14FF8000u) << i;
    }
}

struct CallbackLog {
    int glyphs = 0;
    int done = 0;
    std::vector<int> indices;
    uintptr_t user = 0;
};

void RecordAndTint(int event, bdFontPrintState* state)
{
    auto* log = reinterpret_cast<CallbackLog*>(state->user);
    if (event == kFontEventGlyph) {
        ++log->glyphs;
        log->indices.push_back(state->indexInLine);
        for (int i = 0; i < kVerticesPerGlyph; ++i)
            state->glyph[i].colour = 0xFF00FF00u;
        EXPECT_EQ(state->glyph - state->output, (log->glyphs - 1) * kVerticesPerGlyph);
    } else if (event == kFontEventDone) {
        ++log->done;
    }
}

TEST(FontLayout, TheCallbackSeesEveryGlyphThenTheEndAndMayChangeTheVertices)
{
    FontBuffers buffers(256);
    TestFont font(SearchedFont());
    CallbackLog log;
    const Layout l = Lay(font.get(), Utf16Text("ab\ncde"), Box(0, 0, 0, 0), RecordAndTint, reinterpret_cast<uintptr_t>(&log));
    EXPECT_EQ(log.glyphs, 5);
    EXPECT_EQ(log.done, 1);
    EXPECT_EQ(log.indices, (std::vector<int>{0, 1, 0, 1, 2}));
    for (size_t i = 0; i < 5 * kVerticesPerGlyph; ++i)
        EXPECT_EQ(l.vertices[i].colour, 0xFF00FF00u);
}

TEST(FontLayout, TextLongerThanTheBuffersIsTruncatedWithAWarning)
{
    FontBuffers buffers(8);
    TestFont font(SearchedFont());
    test_support::MessageCapture messages;
    const Layout l = Lay(font.get(), Utf16Text("abcdefghijkl"), Box(0, 0, 0, 0));
    EXPECT_EQ(l.lefts.size(), 8u);
    ASSERT_EQ(messages.CountStartingWith("bPrintFontVerts: *** WARNING : String length truncated to 8 chars ***"), 1);
}

TEST(FontLayout, BadFontsAndMissingBuffersLayOutNothing)
{
    TestFont font(SearchedFont());
    {
        FontBuffers none(0);
        EXPECT_EQ(Lay(font.get(), Utf16Text("ab"), Box(0, 0, 0, 0)).lines, 0) << "no buffers";
    }
    FontBuffers buffers(64);
    test_support::MessageCapture messages;
    EXPECT_EQ(Lay(nullptr, Utf16Text("ab"), Box(0, 0, 0, 0)).lines, 0);
    EXPECT_TRUE(messages.Has("bPrintFontVerts: *** ERROR : Invalid font pointer ***"));
    bdFont strange = *font.get();
    strange.type = 3;
    EXPECT_EQ(Lay(&strange, Utf16Text("ab"), Box(0, 0, 0, 0)).lines, 0);
    EXPECT_TRUE(messages.Has("bPrintFontVerts: *** ERROR : Unknown font type ***"));
}

TEST(FontMeasure, TheBoundingBoxOfTheLaidOutTextOrNothing)
{
    FontBuffers buffers(64);
    TestFont font(SearchedFont());
    float width = -1, height = -1;
    const std::u16string text = Utf16Text("ab\ncde");
    bdMeasureString(font.get(), Chars(text), int(text.size()), &width, &height, nullptr, 0);
    EXPECT_FLOAT_EQ(width, 30);
    EXPECT_FLOAT_EQ(height, 2 * kLineHeight);
    const std::u16string invisible = u"\u200B\u200B";
    bdMeasureString(font.get(), Chars(invisible), 2, &width, &height, nullptr, 0);
    EXPECT_FLOAT_EQ(width, 0);
    EXPECT_FLOAT_EQ(height, 0);
    bdMeasureString(font.get(), Chars(text), int(text.size()), nullptr, &height, nullptr, 0);
    EXPECT_FLOAT_EQ(height, 2 * kLineHeight) << "either result may be left out";
}

TEST(FontRing, APrintThatWouldPassTheRingsEndStartsAgainAtItsBeginning)
{
    FontBuffers buffers(4);  // 24 vertices
    TestFont font(SearchedFont());
    float width = 0;
    const std::u16string three = Utf16Text("abc"), two = Utf16Text("ab"), four = Utf16Text("abcd");
    EXPECT_EQ(bdGetFontRingUsed(), 0);
    bdMeasureString(font.get(), Chars(three), 3, &width, nullptr, nullptr, 0);
    EXPECT_EQ(bdGetFontRingUsed(), 18);
    bdMeasureString(font.get(), Chars(two), 2, &width, nullptr, nullptr, 0);
    EXPECT_EQ(bdGetFontRingUsed(), 12) << "6 left, 12 wanted: from the start";
    EXPECT_FLOAT_EQ(width, 20);
    bdMeasureString(font.get(), Chars(two), 2, &width, nullptr, nullptr, 0);
    EXPECT_EQ(bdGetFontRingUsed(), 24) << "exactly the rest";
    bdMeasureString(font.get(), Chars(four), 4, &width, nullptr, nullptr, 0);
    EXPECT_EQ(bdGetFontRingUsed(), 24);
    EXPECT_FLOAT_EQ(width, 40);
}

TEST(FontPrinting, MeasuringAndLayingOutAllocateNothing)
{
    FontBuffers buffers(64);
    TestFont font(SearchedFont());
    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t before = heap->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        const std::u16string text = Utf16Text("abc def\nghi");
        float width = 0, height = 0;
        for (int i = 0; i < 20; ++i)
            bdMeasureString(font.get(), Chars(text), int(text.size()), &width, &height, nullptr, 0);
        // Without a texture the fast printer draws nothing, but it must not allocate either.
        bdPrintStringAt(font.get(), Chars(text), int(text.size()), 0, 0, 127, 127, 127, 127, nullptr, 0);
    }
    EXPECT_EQ(heap->blocksUsed, before);
}

struct RefusedFontCase {
    const char* name;
    std::function<void(Bytes&)> damage;
};
void PrintTo(const RefusedFontCase& c, std::ostream* os)
{
    *os << c.name;
}

class FontRefused : public ::testing::TestWithParam<RefusedFontCase> {};

TEST_P(FontRefused, ADamagedBlockIsRefusedWithAMessageAndLeaksNothing)
{
    test_support::EnsureMemorySystem();
    Bytes bytes = test_support::FontRecord(SearchedFont());
    GetParam().damage(bytes);
    test_support::PackageTestHeap heap;
    const uint32_t before = heap.LiveBlocks();
    test_support::MessageCapture messages;
    int registerFlag = 1;
    EXPECT_EQ(bdFixupFontResource(nullptr, "", 1, &registerFlag, bytes.data(), uint32_t(bytes.size())), nullptr);
    EXPECT_TRUE(messages.Has("bdFixupFontResource:"));
    EXPECT_EQ(heap.LiveBlocks(), before);
}

const RefusedFontCase kRefusedFontCases[] = {
    {"shorter_than_a_header", [](Bytes& b) { b.resize(60); }},
    {"unknown_type", [](Bytes& b) { test_support::PutU32(b, 48, 3); }},
    {"glyph_count_past_the_end", [](Bytes& b) { test_support::PutU32(b, 64, 1000); }},
    {"texture_outside_the_block", [](Bytes& b) { test_support::PutU32(b, 56, uint32_t(b.size()) + 4); }},
    {"texture_inside_the_header", [](Bytes& b) { test_support::PutU32(b, 56, 8); }},
};
INSTANTIATE_TEST_SUITE_P(Table, FontRefused, ::testing::ValuesIn(kRefusedFontCases),
                         test_support::CaseNameFrom(&RefusedFontCase::name));

TEST(FontColours, SevenBitComponentsDoubleBelowFullAndSaturateFromIt)
{
    struct Case {
        int c;
        uint32_t byte;
    };
    for (const Case& k : {Case{0, 0}, Case{1, 2}, Case{63, 126}, Case{64, 128}, Case{126, 252}, Case{127, 255},
                          Case{200, 255}}) {
        EXPECT_EQ(bdPackColour7(k.c, 0, 0, 0), k.byte << 16) << k.c;
        EXPECT_EQ(bdPackColour7(0, k.c, 0, 0), k.byte << 8) << k.c;
        EXPECT_EQ(bdPackColour7(0, 0, k.c, 0), k.byte) << k.c;
        EXPECT_EQ(bdPackColour7(0, 0, 0, k.c), k.byte << 24) << k.c;
    }
}

} // namespace
