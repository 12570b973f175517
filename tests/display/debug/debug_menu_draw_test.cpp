// The debug menu on Wine's Direct3D 9: nothing is drawn unless it is enabled, shown and has a
// root; a variable's window follows a press on its slider and shows its background; an
// overflowing pulldown scrolls one entry a frame while its arrow row is held; the built-in
// font draws its cells; the draw bracket gives back the states and scene it found.

#include "display/debug/debug_menu.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "support/case_names.h"
#include "support/debug_menu_scope.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using test_support::BackBufferPixels;
using test_support::MenuState;
using test_support::RunWithDisplay;

constexpr int kMenuWidth = 256;
constexpr int kMenuHeight = 160;
constexpr int kChannelTolerance = 40;

void OpenMenuDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kMenuWidth, kMenuHeight, 32, 24, kDisplayFlagWindowed), 1);
}

void Configure(DebugMenuState* s)
{
    s->settings = kDebugSettingsEnabled;
    s->backgroundAlpha = 127;
    s->background = DebugColour{0, 0, 100};
    s->text = DebugColour{127, 127, 127};
    s->currentText = s->text;
    s->highlighted = DebugColour{127, 127, 0};
    s->selection = DebugColour{0, 100, 0};
}

BackBufferPixels DrawMenuFrame()
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bdDebugMenuDraw();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

bool IsBlack(uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == 0;
}

bool IsBlueish(uint32_t pixel)
{
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    return r < kChannelTolerance && g < kChannelTolerance && b > 150;
}

std::vector<DebugMenuEntry> Entries(int count)
{
    std::vector<DebugMenuEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::snprintf(entries[size_t(i)].text, sizeof(entries[size_t(i)].text), "Item %d", i);
        entries[size_t(i)].id = uint32_t(100 + i);
    }
    return entries;
}

struct QuietCase {
    const char* name;
    uint32_t settings;
    bool root;
};
void PrintTo(const QuietCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugMenuQuiet : public ::testing::TestWithParam<QuietCase> {};

TEST_P(DebugMenuQuiet, DrawsNothing)
{
    const QuietCase& c = GetParam();
    RunWithDisplay([&c](HWND) {
        MenuState state;
        OpenMenuDisplay();
        Configure(state.operator->());
        std::vector<DebugMenuEntry> entries = Entries(3);
        DebugMenu menu{};
        menu.flags = kDebugMenuPulldown;
        menu.entries = entries.data();
        menu.count = 3;
        menu.selected = -1;
        state->settings = c.settings;
        state->root = c.root ? &menu : nullptr;
        const BackBufferPixels p = DrawMenuFrame();
        ASSERT_FALSE(p.pixels.empty());
        for (int y = 0; y < kMenuHeight; y += 3)
            for (int x = 0; x < kMenuWidth; x += 3)
                ASSERT_TRUE(IsBlack(p.At(x, y))) << x << "," << y;
    });
}

const QuietCase kQuietCases[] = {
    {"not_enabled", 0, true},
    {"hidden", kDebugSettingsEnabled | kDebugSettingsHidden, true},
    {"no_root", kDebugSettingsEnabled, false},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugMenuQuiet, ::testing::ValuesIn(kQuietCases),
                         test_support::CaseNameFrom(&QuietCase::name));

TEST(DebugMenuDraws, APressOnAQuadraticSliderSetsItsValueAndTheWindowIsDrawn)
{
    RunWithDisplay([](HWND) {
        MenuState state;
        OpenMenuDisplay();
        Configure(state.operator->());
        DebugMenuEntry entry{};
        std::strcpy(entry.text, "G");
        entry.id = 77;
        DebugMenu menu{};
        menu.flags = kDebugMenuPulldown;
        menu.entries = &entry;
        menu.count = 1;
        menu.selected = -1;
        float gravity = 10.0f;
        TweakableVariable v{};
        v.value = &gravity;
        v.type = kDebugFloat;
        v.minimum = 10.0f;
        v.maximum = 50.0f;
        v.displayFlags = kDebugSliderQuadratic;
        v.ticks = 4;
        v.sliderLength = 32;
        v.windowY = 40;
        v.windowShown = 1;
        v.id = 77;
        std::strcpy(v.name, "G");
        state->root = &menu;
        state->variables = &v;

        // The entry's row starts at y 2, the window 40 below it: its slider runs from x 10 to
        // 42; a press half way along a quadratic slider is a quarter of the range.
        bdDebugMenuSetScreenSize(26, 60);  // the window's report of a press
        bdDebugMenuReleasePointer();       // and of the button going up before the frame
        const BackBufferPixels p = DrawMenuFrame();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_FLOAT_EQ(gravity, 20.0f);
        EXPECT_STREQ(entry.text, "G:20.00");
        EXPECT_EQ(entry.x, 0);
        EXPECT_EQ(entry.y, 2);
        EXPECT_FLOAT_EQ(bdDebugGetSliderFraction(&v), 0.5f) << "the thumb sits at the middle";
        EXPECT_EQ(state->pressed, 0) << "let go after the frame: the button is up";
        // The window's background, inside it away from its text and slider; nothing beyond.
        EXPECT_TRUE(IsBlueish(p.At(55, 80))) << std::hex << p.At(55, 80);
        EXPECT_TRUE(IsBlack(p.At(120, 80))) << std::hex << p.At(120, 80);
        EXPECT_TRUE(IsBlack(p.At(30, 120))) << std::hex << p.At(30, 120);
    });
}

TEST(DebugMenuDraws, AWindowPastTheRightEdgeIsMovedBackAndScrollsTheMenu)
{
    RunWithDisplay([](HWND) {
        MenuState state;
        OpenMenuDisplay();
        Configure(state.operator->());
        DebugMenuEntry entry{};
        std::strcpy(entry.text, "G");
        entry.id = 77;
        DebugMenu menu{};
        menu.flags = kDebugMenuPulldown;
        menu.entries = &entry;
        menu.count = 1;
        menu.selected = -1;
        float value = 1.0f;
        TweakableVariable v{};
        v.value = &value;
        v.type = kDebugFloat;
        v.maximum = 2.0f;
        v.sliderLength = 32;
        v.windowX = 200;
        v.windowY = 40;
        v.windowShown = 1;
        v.id = 77;
        std::strcpy(v.name, "G");
        state->root = &menu;
        state->variables = &v;
        // 20 wider than the widest of its lines: G, a space and room for six digits.
        const int width = bdDebugTextWidth("G") + bdDebugTextWidth(" ") + bdDebugTextWidth("000000") + 20;
        ASSERT_GT(200 + width, kMenuWidth - 30);
        const BackBufferPixels p = DrawMenuFrame();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_EQ(state->scrollX, 25);
        EXPECT_EQ(state->scrollXAllowed, 0) << "within 55 pixels of the edge";
        EXPECT_EQ(state->scrollYAllowed, 1);
        // Moved to 30 pixels short of the right edge.
        const int left = kMenuWidth - width - 30;
        EXPECT_TRUE(IsBlueish(p.At(left + width - 8, 80))) << std::hex << p.At(left + width - 8, 80);
        EXPECT_TRUE(IsBlack(p.At(left - 4, 80)));
        EXPECT_TRUE(IsBlack(p.At(kMenuWidth - 10, 80)));
        // The scroll stays while its permission is off, and moves the root pulldown left.
        DrawMenuFrame();
        EXPECT_EQ(state->scrollX, 50);
        EXPECT_EQ(entry.x, -25);
    });
}

TEST(DebugMenuDraws, AnOverflowingPulldownScrollsOneEntryAFrameWhileItsArrowIsHeld)
{
    RunWithDisplay([](HWND) {
        MenuState state;
        OpenMenuDisplay();
        Configure(state.operator->());
        std::vector<DebugMenuEntry> entries = Entries(20);
        DebugMenu menu{};
        menu.flags = kDebugMenuPulldown;
        menu.entries = entries.data();
        menu.count = 20;
        menu.selected = -1;
        state->root = &menu;
        // 160 rows less a line: twelve rows of 12 fit from y 2.
        DrawMenuFrame();
        EXPECT_EQ(menu.firstVisible, 0);
        EXPECT_EQ(menu.endVisible, 12);
        EXPECT_EQ(entries[11].y, 2 + 11 * 12);
        // Held on the last row, the down arrow: one entry a frame.
        bdDebugMenuSetScreenSize(10, 2 + 11 * 12 + 4);
        for (int frame = 1; frame <= 3; ++frame) {
            DrawMenuFrame();
            EXPECT_EQ(menu.firstVisible, frame);
            EXPECT_EQ(menu.endVisible, frame - 1 + 12) << "the rows drawn this frame";
        }
        bdDebugMenuReleasePointer();
        DrawMenuFrame();
        DrawMenuFrame();
        EXPECT_EQ(menu.firstVisible, 3) << "let go: no more scrolling";
        EXPECT_EQ(entries[3].y, 2) << "the first visible entry is drawn at the top";
    });
}

TEST(DebugMenuDraws, ABarOpensItsSelectedPulldownsAndPathModeDrawsTheDeepestInItsPlace)
{
    RunWithDisplay([](HWND) {
        MenuState state;
        OpenMenuDisplay();
        Configure(state.operator->());
        std::vector<DebugMenuEntry> deepest = Entries(2);
        DebugMenu deepestMenu{};
        deepestMenu.flags = kDebugMenuPulldown;
        deepestMenu.entries = deepest.data();
        deepestMenu.count = 2;
        deepestMenu.selected = -1;
        std::vector<DebugMenuEntry> middle = Entries(3);
        std::strcpy(middle[1].text, "Sub");
        middle[1].submenu = &deepestMenu;
        DebugMenu middleMenu{};
        middleMenu.flags = kDebugMenuPulldown;
        middleMenu.entries = middle.data();
        middleMenu.count = 3;
        middleMenu.selected = 1;
        std::vector<DebugMenuEntry> bar = Entries(2);
        std::strcpy(bar[0].text, "File");
        std::strcpy(bar[1].text, "View");
        bar[1].submenu = &middleMenu;
        DebugMenu barMenu{};
        barMenu.flags = kDebugMenuActive;
        barMenu.entries = bar.data();
        barMenu.count = 2;
        barMenu.selected = 1;
        state->root = &barMenu;
        state->barLeft = 4;
        state->barTop = 0;

        DrawMenuFrame();
        const int view = 4 + bdDebugTextWidth("File") + 8;
        EXPECT_EQ(bar[0].x, 4);
        EXPECT_EQ(bar[0].y, 1);
        EXPECT_EQ(bar[1].x, view);
        // The selected entry's pulldown below the bar, its selected entry's pulldown beside it
        // at that entry's row.
        const int pulldownY = 12 + 1;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(middle[size_t(i)].x, view - 4);
            EXPECT_EQ(middle[size_t(i)].y, pulldownY + 2 + 12 * i);
        }
        int widest = 0;
        for (const DebugMenuEntry& e : middle)
            widest = std::max(widest, bdDebugTextWidth(e.text));
        const int beside = view - 4 + widest + 28 - 2;
        EXPECT_EQ(deepest[0].x, beside);
        EXPECT_EQ(deepest[0].y, pulldownY + 12 + 2);
        EXPECT_EQ(deepest[1].y, pulldownY + 12 + 2 + 12);

        // Path mode: the deepest pulldown takes the middle one's place under the path.
        state->settings |= kDebugSettingsPath;
        bdDebugMenuSetScreenSize(view + 2, pulldownY + 28 + 12 + 3);
        DrawMenuFrame();
        bdDebugMenuReleasePointer();
        EXPECT_STREQ(state->path, "Sub");
        EXPECT_EQ(deepest[0].x, view - 4);
        EXPECT_EQ(deepest[0].y, pulldownY + 28);
        EXPECT_EQ(deepest[1].y, pulldownY + 28 + 12);
        EXPECT_EQ(state->hotEntry, &deepest[1]) << "the press is on the second row";
        EXPECT_EQ(state->hotMenu, &deepestMenu);
    });
}

TEST(DebugMenuDraws, TheBuiltInFontDrawsItsCellsAsPoints)
{
    RunWithDisplay([](HWND) {
        MenuState state;
        OpenMenuDisplay();
        Configure(state.operator->());
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdDebugBeginDraw();
        bdDebugDrawText(100, 100, "|");
        bdDebugEndDraw();
        bdEndFrame();
        const BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        // '|' is one column of cells on rows 2 to 8.
        int lit = 0;
        for (int y = 96; y < 116; ++y) {
            for (int x = 96; x < 106; ++x) {
                if (!IsBlack(p.At(x, y))) {
                    ++lit;
                    EXPECT_GE(x, 99);
                    EXPECT_LE(x, 101) << "only the glyph's column";
                }
            }
        }
        EXPECT_GE(lit, 6);
        EXPECT_LE(lit, 8);
    });
}

TEST(DebugMenuDraws, TheDrawBracketGivesBackTheStatesAndTheSceneItFound)
{
    RunWithDisplay([](HWND) {
        MenuState state;
        OpenMenuDisplay();
        bdSetRenderMode(kRenderMode3D, 0);
        bdSetRenderState(kRsDepthCompare, 4, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetRenderState(kRsBlendMode, 3, 0);
        bdSetTextureStageState(0, kSamplerFilter, 1, 0);
        ASSERT_EQ(bdInScene(), 0);
        bdDebugBeginDraw();
        bdDebugBeginDraw();
        EXPECT_EQ(bdGetRenderMode(), kRenderMode2D);
        EXPECT_EQ(bdGetRenderState(kRsDepthCompare), kCompareAlways);
        EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1);
        EXPECT_EQ(bdGetRenderState(kRsBlendMode), 0);
        bdDebugEndDraw();
        EXPECT_EQ(bdGetRenderMode(), kRenderMode2D) << "the inner end only counts";
        bdDebugEndDraw();
        EXPECT_EQ(bdGetRenderMode(), kRenderMode3D);
        EXPECT_EQ(bdGetRenderState(kRsDepthCompare), 4);
        EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 0);
        EXPECT_EQ(bdGetRenderState(kRsBlendMode), 3);
        int extra = 0;
        EXPECT_EQ(bdGetTextureStageState(0, kSamplerFilter, &extra), 1);
        // The scene begun outside a frame was ended: a frame can begin its own.
        ASSERT_EQ(bdBeginFrame(), 1);
        // Inside a frame the bracket leaves the frame's scene open.
        bdDebugBeginDraw();
        bdDebugEndDraw();
        EXPECT_EQ(bdInScene(), 1);
        bdEndFrame();
        EXPECT_EQ(bdBeginFrame(), 1) << "no scene of the bracket was left open";
        bdEndFrame();
        bdDebugEndDraw();  // one too many: nothing to end
        EXPECT_EQ(state->drawNesting, 0);
    });
}

} // namespace
