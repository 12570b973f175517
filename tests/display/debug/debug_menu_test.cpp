// The debug menu without a device: setting variables of every type from floats (truncation,
// low bits, a defined result for any float), change callbacks that read no further than the
// storage, sliders (linear, quadratic, rounding), the texts of menu entries and variable
// windows, finding entries, the built-in font's widths and fallbacks, and the pointer that
// lets go when the button goes up.

#include "display/debug/debug_menu.h"

#include "display/text/font.h"
#include "platform/app/window_settings.h"
#include "support/case_names.h"
#include "support/debug_menu_scope.h"
#include "support/memory_system.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

using test_support::MenuState;

TweakableVariable Variable(void* value, int type, float minimum = 0.0f, float maximum = 0.0f, uint32_t flags = 0)
{
    TweakableVariable v{};
    v.value = value;
    v.type = type;
    v.minimum = minimum;
    v.maximum = maximum;
    v.displayFlags = flags;
    v.id = 0x5150;
    return v;
}

// Storage of every width, with marked neighbours on both sides.
struct Storage {
    uint32_t before = 0xA5A5A5A5u;
    alignas(4) uint8_t bytes[8] = {};
    uint32_t after = 0x5A5A5A5Au;
};

struct SetCase {
    const char* name;
    int type;
    float value;
    int64_t expected;  // the stored integer (bytes of its width), or the float's bits for type 0
};
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugSetValue : public ::testing::TestWithParam<SetCase> {};

int64_t Stored(const uint8_t* p, int type)
{
    switch (type) {
    case kDebugU32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case kDebugS32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case kDebugU16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case kDebugS16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case kDebugS8:
        return int8_t(p[0]);
    default:
        return p[0];
    }
}

TEST_P(DebugSetValue, StoresTruncatedLowBitsAndTouchesNothingElse)
{
    const SetCase& c = GetParam();
    Storage s;
    std::memset(s.bytes, 0xEE, sizeof(s.bytes));
    TweakableVariable v = Variable(s.bytes, c.type);
    bdDebugSetValue(&v, c.value);
    if (c.type == kDebugFloat) {
        float f;
        std::memcpy(&f, s.bytes, 4);
        EXPECT_EQ(f, c.value);
    } else {
        EXPECT_EQ(Stored(s.bytes, c.type), c.expected);
    }
    const int width = c.type <= kDebugS32 ? 4 : c.type <= kDebugS16 ? 2 : 1;
    for (int i = width; i < 8; ++i)
        EXPECT_EQ(s.bytes[i], 0xEE) << "byte " << i;
    EXPECT_EQ(s.before, 0xA5A5A5A5u);
    EXPECT_EQ(s.after, 0x5A5A5A5Au);
}

const SetCase kSetCases[] = {
    {"float_as_it_is", kDebugFloat, 1.5f, 0},
    {"u8_300_keeps_44", kDebugU8, 300.0f, 44},
    {"u8_minus_one_is_255", kDebugU8, -1.0f, 255},
    {"s8_200_is_minus_56", kDebugS8, 200.0f, -56},
    {"u16_70000_keeps_4464", kDebugU16, 70000.0f, 4464},
    {"s16_minus_40000_is_25536", kDebugS16, -40000.0f, 25536},
    {"s32_truncates_toward_zero_up", kDebugS32, 2.9f, 2},
    {"s32_truncates_toward_zero_down", kDebugS32, -2.9f, -2},
    {"u32_three_billion", kDebugU32, 3.0e9f, 3000000000ll},
    {"s32_five_billion_keeps_its_low_32_bits", kDebugS32, 5.0e9f, 5000000000ll - 4294967296ll},
    {"s32_nan_is_zero", kDebugS32, std::numeric_limits<float>::quiet_NaN(), 0},
    {"s32_beyond_64_bits_is_the_top_of_the_range", kDebugS32, 1.0e20f, -1},
    {"s32_below_64_bits_is_the_bottom_of_the_range", kDebugS32, -1.0e20f, 0},
    {"u16_infinity_is_the_top_of_the_range", kDebugU16, std::numeric_limits<float>::infinity(), 0xFFFF},
    {"colour_channel_is_one_byte", 8, 513.0f, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugSetValue, ::testing::ValuesIn(kSetCases),
                         test_support::CaseNameFrom(&SetCase::name));

TEST(DebugMenu, UnsupportedTypesReadAsZeroAndAreNotWritten)
{
    uint32_t storage = 0x01020304u;
    TweakableVariable v = Variable(&storage, 11);
    bdDebugSetValue(&v, 5.0f);
    EXPECT_EQ(storage, 0x01020304u);
    EXPECT_EQ(bdDebugGetValue(&v), 0.0f);
}

DebugValueChange g_change;
int g_changes = 0;
void RecordChange(const DebugValueChange* change)
{
    g_change = *change;
    ++g_changes;
}

TEST(DebugMenu, TheChangeCallbackGetsTheStorageBeforeAndAfterNoWiderThanItIs)
{
    Storage s;
    s.bytes[0] = 7;
    s.bytes[1] = 0xAB;  // a neighbour of the 8-bit variable
    s.bytes[2] = 0xCD;
    s.bytes[3] = 0xEF;
    TweakableVariable v = Variable(s.bytes, kDebugU8);
    v.onChange = RecordChange;
    v.user = 0x1234;
    g_changes = 0;
    bdDebugSetValue(&v, 9.0f);
    ASSERT_EQ(g_changes, 1);
    EXPECT_EQ(g_change.type, kDebugU8);
    EXPECT_EQ(g_change.id, 0x5150u);
    EXPECT_EQ(g_change.oldValue, 7u);
    EXPECT_EQ(g_change.newValue, 9u);
    EXPECT_EQ(g_change.user, 0x1234u);
    EXPECT_EQ(g_change.value, s.bytes);

    // A colour channel reports its whole colour.
    alignas(4) uint8_t colour[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    TweakableVariable channel = Variable(colour + 2, 9);
    channel.onChange = RecordChange;
    bdDebugSetValue(&channel, 99.0f);
    ASSERT_EQ(g_changes, 2);
    EXPECT_EQ(g_change.oldValue, 0x04030201u);
    EXPECT_EQ(g_change.newValue, 0x04630201u);
}

struct SliderCase {
    const char* name;
    int type;
    float minimum, maximum;
    uint32_t flags;
    float fraction;
    int rounding;
    float expected;
};
void PrintTo(const SliderCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugSliders : public ::testing::TestWithParam<SliderCase> {};

TEST_P(DebugSliders, SetTheValueOfTheirFractionAndGiveItBack)
{
    const SliderCase& c = GetParam();
    Storage s;
    TweakableVariable v = Variable(s.bytes, c.type, c.minimum, c.maximum, c.flags);
    bdDebugSetValueFromSlider(&v, c.fraction, c.rounding);
    EXPECT_FLOAT_EQ(bdDebugGetValue(&v), c.expected);
    if (c.type == kDebugFloat) {
        EXPECT_NEAR(bdDebugGetSliderFraction(&v), c.fraction, 1e-5f);
    }
}

const SliderCase kSliderCases[] = {
    {"linear_float", kDebugFloat, 10, 50, 0, 0.25f, kDebugRoundNone, 20},
    {"quadratic_middle_is_a_quarter_of_the_range", kDebugFloat, 10, 50, kDebugSliderQuadratic, 0.5f,
     kDebugRoundNone, 20},
    {"quadratic_end", kDebugFloat, 10, 50, kDebugSliderQuadratic, 1.0f, kDebugRoundNone, 50},
    {"integer_truncates", kDebugU8, 0, 10, 0, 0.37f, kDebugRoundNone, 3},
    {"integer_floor", kDebugU8, 0, 10, 0, 0.37f, kDebugRoundFloor, 3},
    {"integer_ceiling", kDebugU8, 0, 10, 0, 0.37f, kDebugRoundCeiling, 4},
    {"negative_integer_floor", kDebugS16, -10, 0, 0, 0.37f, kDebugRoundFloor, -7},
    {"negative_integer_truncates_toward_zero", kDebugS16, -10, 0, 0, 0.37f, kDebugRoundNone, -6},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugSliders, ::testing::ValuesIn(kSliderCases),
                         test_support::CaseNameFrom(&SliderCase::name));

TEST(DebugMenu, ASliderWithoutARangeOrBelowItsMinimumGivesAFractionOfZero)
{
    float value = 3.0f;
    TweakableVariable flat = Variable(&value, kDebugFloat, 3.0f, 3.0f, kDebugSliderQuadratic);
    EXPECT_EQ(bdDebugGetSliderFraction(&flat), 0.0f);
    TweakableVariable below = Variable(&value, kDebugFloat, 5.0f, 9.0f, kDebugSliderQuadratic);
    EXPECT_EQ(bdDebugGetSliderFraction(&below), 0.0f);
}

struct FormatCase {
    const char* name;
    const char* before;  // the entry's text
    int type;
    float value;         // stored through the type
    float minimum, maximum;
    uint32_t flags;
    const char* entry;   // the entry's text afterwards
    const char* window;  // the window's value text; null: not checked
};
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DebugFormats, WriteTheValueAfterTheNameAndInTheWindow)
{
    const FormatCase& c = GetParam();
    MenuState state;
    DebugMenuEntry entries[2]{};
    std::strcpy(entries[0].text, "Other");
    entries[0].id = 1;
    std::snprintf(entries[1].text, sizeof(entries[1].text), "%s", c.before);
    entries[1].id = 0x5150;
    DebugMenu menu{};
    menu.entries = entries;
    menu.count = 2;
    menu.selected = -1;
    state->root = &menu;

    Storage s;
    TweakableVariable v = Variable(s.bytes, c.type, c.minimum, c.maximum, c.flags);
    if (c.type == kDebugFloat)
        std::memcpy(s.bytes, &c.value, sizeof(float));
    else
        bdDebugSetValue(&v, c.value);
    bdDebugFormatValue(&v);
    EXPECT_STREQ(entries[1].text, c.entry);
    EXPECT_STREQ(entries[0].text, "Other");
    EXPECT_EQ(entries[1].textWidth, bdDebugTextWidth(c.entry)) << "measured again";
    char window[kDebugTextSize];
    bdDebugFormatWindowValue(&v, window, int(sizeof(window)));
    if (c.window != nullptr) {
        EXPECT_STREQ(window, c.window);
    }
    EXPECT_LE(std::strlen(window), 59u);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

const FormatCase kFormatCases[] = {
    {"one_half", "Gravity", kDebugFloat, 0.5f, 0, 0, 0, "Gravity:0.50", "0.500"},
    {"old_value_replaced", "Gravity:1.00", kDebugFloat, 9.8f, 0, 0, 0, "Gravity:9.80", "9.80"},
    {"twelve_point_three", "Drag", kDebugFloat, 12.3f, 0, 0, 0, "Drag:12.30", "12.3"},
    {"five", "Drag", kDebugFloat, 5.0f, 0, 0, 0, "Drag:5.00", "5.00"},
    {"zero", "Drag", kDebugFloat, 0.0f, 0, 0, 0, "Drag:0.00", "0.0"},
    {"small_values_stop_at_six_decimals", "Drag", kDebugFloat, 0.0001f, 0, 0, 0, "Drag:0.00", "0.000100"},
    {"long_name_cut_to_24", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", kDebugFloat, 1.0f, 0, 0, 0,
     "ABCDEFGHIJKLMNOPQRSTUVWX:1.00", "1.00"},
    {"last_colon_ends_the_name", "a:b:old", kDebugFloat, 2.0f, 0, 0, 0, "a:b:2.00", "2.00"},
    {"nan", "X", kDebugFloat, kNaN, 0, 0, 0, "X:NaN", nullptr},
    {"infinity", "X", kDebugFloat, kInfinity, 0, 0, 0, "X:Infinity", nullptr},
    {"minus_infinity", "X", kDebugFloat, -kInfinity, 0, 0, 0, "X:Infinity", nullptr},
    {"largest_float", "X", kDebugFloat, FLT_MAX, 0, 0, 0, "X:FLT_MAX", nullptr},
    {"minus_largest_float", "X", kDebugFloat, -FLT_MAX, 0, 0, 0, "X:-FLT_MAX", nullptr},
    {"signed_root", "R", kDebugFloat, -2.0f, 0, 4, kDebugShowSignedRoot, "R:-2.00", "-1.41"},
    {"degrees", "Angle", kDebugFloat, 1.0f, 0, 0, kDebugShowDegrees, "Angle:1.00", "57.30"},
    {"float_fraction", "F", kDebugFloat, 5.0f, 0, 10, kDebugShowFraction, "F:5.00", "0.5"},
    {"integer", "Count", kDebugS16, -5.0f, 0, 0, 0, "Count:-5", "-5"},
    {"unsigned_32_shown_signed", "Mask", kDebugU32, -1.0f, 0, 0, 0, "Mask:-1", "-1"},
    {"integer_fraction", "Level", kDebugU8, 50.0f, 0, 200, kDebugShowFraction, "Level:0.25", "0.25"},
    {"integer_fraction_limited", "Level", kDebugU8, 250.0f, 0, 200, kDebugShowFraction, "Level:1", "1"},
    {"integer_fraction_without_range", "Level", kDebugU8, 7.0f, 3, 3, kDebugShowFraction, "Level:7", "7"},
    {"unsupported_type", "Odd:12", 12, 3.0f, 0, 0, 0, "Odd", ""},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugFormats, ::testing::ValuesIn(kFormatCases),
                         test_support::CaseNameFrom(&FormatCase::name));

TEST(DebugMenu, AColourChannelShowsAllFourBytesOfItsColour)
{
    MenuState state;
    DebugMenuEntry entry{};
    std::strcpy(entry.text, "Tint");
    entry.id = 0x5150;
    DebugMenu menu{};
    menu.entries = &entry;
    menu.count = 1;
    state->root = &menu;
    alignas(4) uint8_t colour[4] = {10, 20, 30, 40};
    TweakableVariable v = Variable(colour + 2, 9);
    bdDebugFormatValue(&v);
    EXPECT_STREQ(entry.text, "Tint:10,20,30,40");
    char window[kDebugTextSize];
    bdDebugFormatWindowValue(&v, window, int(sizeof(window)));
    EXPECT_STREQ(window, "30") << "the channel itself";
}

TEST(DebugMenu, FormattingNeedsARootAndAnEntry)
{
    MenuState state;
    float value = 1.0f;
    TweakableVariable v = Variable(&value, kDebugFloat);
    bdDebugFormatValue(&v);  // no root: nothing to do
    DebugMenuEntry entry{};
    std::strcpy(entry.text, "Other");
    entry.id = 99;
    DebugMenu menu{};
    menu.entries = &entry;
    menu.count = 1;
    state->root = &menu;
    bdDebugFormatValue(&v);
    EXPECT_STREQ(entry.text, "Other");
}

TEST(DebugMenu, EntriesAreFoundInTheMenuThenDepthFirstInItsSubmenus)
{
    DebugMenuEntry deep[1]{};
    deep[0].id = 7;
    DebugMenu deepMenu{};
    deepMenu.entries = deep;
    deepMenu.count = 1;
    DebugMenuEntry first[2]{};
    first[0].id = 3;
    first[0].submenu = &deepMenu;
    first[1].id = 4;
    DebugMenu firstMenu{};
    firstMenu.entries = first;
    firstMenu.count = 2;
    DebugMenuEntry second[1]{};
    second[0].id = 7;
    DebugMenu secondMenu{};
    secondMenu.entries = second;
    secondMenu.count = 1;
    DebugMenuEntry top[3]{};
    top[0].id = 1;
    top[0].submenu = &firstMenu;
    top[1].id = 2;
    top[1].submenu = &secondMenu;
    top[2].id = 4;
    DebugMenu root{};
    root.entries = top;
    root.count = 3;

    EXPECT_EQ(bdDebugFindEntry(&root, 2, 0), &top[1]);
    EXPECT_EQ(bdDebugFindEntry(&root, 7, 0), nullptr) << "not without recursing";
    EXPECT_EQ(bdDebugFindEntry(&root, 7, 1), &deep[0]) << "the first submenu's subtree first";
    EXPECT_EQ(bdDebugFindEntry(&root, 4, 1), &top[2]) << "the menu's own entries first";
    EXPECT_EQ(bdDebugFindEntry(&root, 99, 1), nullptr);
    EXPECT_EQ(bdDebugFindEntry(nullptr, 1, 1), nullptr);
}

TEST(DebugMenu, MenusThatLeadBackToThemselvesAreNeitherSearchedNorDrawnForever)
{
    MenuState state;
    DebugMenuEntry a[1]{};
    DebugMenuEntry b[1]{};
    DebugMenu first{};
    DebugMenu second{};
    first.flags = second.flags = kDebugMenuPulldown;
    first.entries = a;
    first.count = 1;
    first.selected = 0;
    second.entries = b;
    second.count = 1;
    second.selected = 0;
    a[0].id = 1;
    a[0].submenu = &second;
    b[0].id = 2;
    b[0].submenu = &first;
    EXPECT_EQ(bdDebugFindEntry(&first, 2, 1), &b[0]);
    EXPECT_EQ(bdDebugFindEntry(&first, 3, 1), nullptr);
    state->root = &first;
    state->settings = kDebugSettingsEnabled;
    bdDebugMenuDraw();
    state->settings |= kDebugSettingsPath;
    bdDebugMenuDraw();
    EXPECT_EQ(state->drawNesting, 0);
}

TEST(DebugMenu, TheBuiltInFontIsTwelveRowsHighAndFallsBackToTheHollowBox)
{
    MenuState state;
    EXPECT_EQ(bdDebugLineHeight(), 12);
    EXPECT_EQ(bdDebugTextWidth(""), 0);
    EXPECT_EQ(bdDebugTextWidth(nullptr), 0);
    for (int code = 27; code <= 126; ++code) {
        const int width = bdDebugGlyphWidth(code);
        ASSERT_GE(width, 1) << code;
        ASSERT_LE(width, 12) << code;
        int set = 0;
        for (int row = 0; row < 12; ++row)
            for (int column = 0; column < width; ++column)
                set += bdDebugGlyphCell(code, column, row);
        if (code != ' ') {
            ASSERT_GT(set, 0) << code << " draws something";
        }
        ASSERT_EQ(bdDebugGlyphCell(code, width, 5), 0) << "nothing past the width";
    }
    std::string all;
    for (int code = 32; code <= 126; ++code)
        all.push_back(char(code));
    int printable = 0;
    for (int code = 32; code <= 126; ++code)
        printable += bdDebugGlyphWidth(code);
    EXPECT_EQ(bdDebugTextWidth(all.c_str()), printable);
    // The hollow box: a closed outline, empty inside.
    const int box = bdDebugGlyphWidth(27);
    int top = -1, bottom = -1;
    for (int row = 0; row < 12; ++row) {
        if (bdDebugGlyphCell(27, 0, row) != 0) {
            top = top < 0 ? row : top;
            bottom = row;
        }
    }
    ASSERT_GE(top, 0);
    for (int column = 0; column < box - 1; ++column) {
        EXPECT_EQ(bdDebugGlyphCell(27, column, top), 1);
        EXPECT_EQ(bdDebugGlyphCell(27, column, bottom), 1);
    }
    EXPECT_EQ(bdDebugGlyphCell(27, 1, top + 1), 0);
    for (int code : {0, 26, 127, 200, 255}) {
        EXPECT_EQ(bdDebugGlyphWidth(code), box) << code;
        for (int row = 0; row < 12; ++row)
            for (int column = 0; column < box; ++column)
                ASSERT_EQ(bdDebugGlyphCell(code, column, row), bdDebugGlyphCell(27, column, row)) << code;
    }
}

TEST(DebugMenu, WithAFontSetLinesAndWidthsAreTheFonts)
{
    test_support::EnsureMemorySystem();
    MenuState state;
    // The print buffers measuring works in, as the display makes them when it opens.
    struct Buffers {
        Buffers()
        {
            bdDestroyFontBuffers();
            bdSetFontBufferSize(512);
            bdCreateFontBuffers();
        }
        ~Buffers()
        {
            bdDestroyFontBuffers();
            bdSetFontBufferSize(kDefaultFontBufferSize);
        }
    } buffers;
    // Searched glyphs: the default (27) 5 wide, 'a' 7 wide, 'b' 9 wide; lines 14.75 high.
    test_support::StoredFont stored;
    stored.type = kFontTypeSearched;
    stored.lineHeight = 14.75f;
    stored.searched = {{27, 0, 0, 5, 8}, {'a', 5, 0, 7, 8}, {'b', 12, 0, 9, 8}};
    test_support::Bytes bytes = test_support::FontRecord(stored);
    int registerFlag = 1;
    auto* font = reinterpret_cast<bdFont*>(
        bdFixupFontResource(nullptr, "", 0x1234, &registerFlag, bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(font, nullptr);
    state->font = font;
    EXPECT_EQ(bdDebugLineHeight(), 14) << "the font's line height as an integer";
    EXPECT_EQ(bdDebugTextWidth("ab"), 7 + 9);
    EXPECT_EQ(bdDebugTextWidth("abz"), 7 + 9 + 5) << "a code without a glyph takes the default's";
    EXPECT_EQ(bdDebugTextWidth(""), 0);
    // Measured on the first 255 characters only.
    const std::string longText(400, 'a');
    EXPECT_EQ(bdDebugTextWidth(longText.c_str()), 255 * 7);
    state->font = nullptr;
    bdReleaseFontResource(&font->header);
}

TEST(DebugMenu, TheArrowIconsUpAndDownAreMirrorImages)
{
    int set = 0;
    int top = -1, bottom = -1;
    for (int row = 0; row < 12; ++row) {
        for (int column = 0; column < 8; ++column) {
            set += bdDebugIconCell(kDebugIconUp, column, row);
            if (bdDebugIconCell(kDebugIconUp, column, row) != 0) {
                top = top < 0 ? row : top;
                bottom = row;
            }
        }
    }
    ASSERT_GT(set, 0);
    for (int row = top; row <= bottom; ++row)
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(bdDebugIconCell(kDebugIconUp, column, row),
                      bdDebugIconCell(kDebugIconDown, column, top + bottom - row));
    EXPECT_EQ(bdDebugIconCell(kDebugIconCount, 0, 0), 0);
}

TEST(DebugMenu, APressHoldsUntilTheWindowReportsTheButtonUp)
{
    MenuState state;
    int x = 0, y = 0, clicks = 0;
    bdDebugMenuGetPointer(&x, &y, &clicks);
    EXPECT_EQ(state->pointerClicks, clicks);
    bdDebugMenuSetScreenSize(40, 30);  // what the window does on a press
    bdDebugMenuDraw();                 // nothing to draw, but the press is taken
    EXPECT_EQ(state->pressed, 1);
    EXPECT_EQ(state->pointerX, 40);
    EXPECT_EQ(state->pointerY, 30);
    bdDebugMenuDraw();
    EXPECT_EQ(state->pressed, 1) << "held without moving";
    bdDebugMenuReleasePointer();  // the button went up
    bdDebugMenuDraw();
    EXPECT_EQ(state->pressed, 0);
}

} // namespace
