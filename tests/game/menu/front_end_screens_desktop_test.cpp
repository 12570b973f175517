// What the front end's screens show of the menu sets' pages, seen from outside the shipped
// program: the game copy started with no arguments on the built packages, its window read back
// from the screen and keys pressed through the system's input. Only the current page draws: the
// title page shows the game's name and its press-start line and nothing of the other pages of
// "Main Menus", with its prompt in the button bar at the foot; the dialog page of "Dialog Box
// Menus" shows only while a dialog is up, in front of the title, its words whole in the dialogs'
// font and its highlight bar behind the highlighted button.

#include "support/game_road.h"
#include "support/wait_until.h"
#include "support/window_screenshot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadStep;
using test_support::ShotRegion;

constexpr int kScreensInkTolerance = 24;
constexpr unsigned kScreensRevealMs = 2000;
// The title font's ink and the menus' font's (content/worlds/w_MenuWendral/*.font).
constexpr uint32_t kScreensTitleGold = 0xFFC020;
constexpr uint32_t kScreensMenuWhite = 0xFFFFFF;
// The dialog page's panel (content/worlds/w_Global.world, tint 24 32 64 as the device draws it).
constexpr uint32_t kScreensPanelBlue = 0x304080;
// The accept button's image (content/worlds/w_MenuWendral/button_accept.texture).
constexpr uint32_t kScreensAcceptGreen = 0x20C040;
// The dialog page's highlight bar (content/worlds/w_Global/dialog_highlight.texture).
constexpr uint32_t kScreensDialogHighlight = 0x4878D8;
// The right arrow's scan code (0xE0-prefixed) and the left's.
constexpr uint16_t kScreensScanRight = 0x4D;
constexpr uint16_t kScreensScanLeft = 0x4B;

// Regions of a window as fractions of its size, y down. The title spans the middle of the upper
// part; the press-start line sits low in the middle; the dialog panel covers the middle, where
// the main menu's items would be.
constexpr ShotRegion kScreensTitle{0.15f, 0.08f, 0.85f, 0.30f};
constexpr ShotRegion kScreensPressStart{0.29f, 0.80f, 0.70f, 0.86f};
constexpr ShotRegion kScreensMiddle{0.20f, 0.31f, 0.53f, 0.67f};
// The button bar's slot at the foot, on the left: the button's image, then the prompt's words.
constexpr ShotRegion kScreensBarImage{0.03f, 0.92f, 0.06f, 0.97f};
constexpr ShotRegion kScreensBarText{0.07f, 0.90f, 0.32f, 0.99f};

// The dialog's lines, as bands across the panel (the world's 640 x 480 screen, y up, seen y
// down): the title at y 70, the body's first line near 15 + 11, the buttons at -60, "Yes" at
// x -100 and "No" at x 100.
constexpr ShotRegion kScreensDialogTitle{0.17f, 0.31f, 0.83f, 0.38f};
constexpr ShotRegion kScreensDialogBodyFirst{0.17f, 0.43f, 0.83f, 0.46f};
constexpr ShotRegion kScreensDialogYes{0.20f, 0.60f, 0.49f, 0.64f};
constexpr ShotRegion kScreensDialogNo{0.51f, 0.60f, 0.80f, 0.64f};
// Where the title's lowest rows and the panel's top overlap: a band just inside the panel's top
// edge (y 110 of the world's screen, 0.27 of the window down), across the title's letters.
constexpr ShotRegion kScreensTitleOverPanel{0.17f, 0.272f, 0.83f, 0.286f};
// The two buttons' rectangles (160 x 40 at x -100 and 100, y -60), inset by a few texels.
constexpr ShotRegion kScreensFirstButton{0.23f, 0.59f, 0.46f, 0.66f};
constexpr ShotRegion kScreensSecondButton{0.54f, 0.59f, 0.77f, 0.66f};
// A texel of the dialogs' font in the window, and how far a measured span may be off it.
constexpr int kScreensWorldWidth = 640;
constexpr int kScreensSpanSlack = 3;
constexpr unsigned kScreensWordsWaitMs = 5000;

// The leftmost and rightmost columns of the region holding the dialog's white ink (every
// channel above 0xC0: the panel, the title's gold and the dark screen all have one below).
struct ScreensInkSpan {
    int left = -1;
    int right = -1;
    int Width() const { return left < 0 ? 0 : right - left + 1; }
    int Centre2() const { return left + right; }  // twice the centre, kept whole
};

ScreensInkSpan ScreensWhiteInk(const test_support::ScreenShot& shot, const ShotRegion& region)
{
    ScreensInkSpan span;
    const int x0 = int(region.left * float(shot.width)), x1 = int(region.right * float(shot.width));
    const int y0 = int(region.top * float(shot.height)), y1 = int(region.bottom * float(shot.height));
    for (int y = y0; y < y1 && y < shot.height; ++y)
        for (int x = x0; x < x1 && x < shot.width; ++x) {
            const uint32_t c = shot.At(x, y);
            if (((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) {
                span.left = span.left < 0 || x < span.left ? x : span.left;
                span.right = x > span.right ? x : span.right;
            }
        }
    return span;
}

// A line of the dialog drawn whole: its ink as wide as its glyphs, centred where its overlay is.
struct ScreensDialogLine {
    const char* what;
    ShotRegion band;
    int width;    // in texels of the world's screen
    int centreX;  // in the world's screen, about its centre
};

RoadLook PanelLook(bool shown)
{
    if (shown)
        return {"the dialog panel", kScreensMiddle, kScreensPanelBlue, kScreensInkTolerance, 0.30};
    return {"no dialog panel", kScreensMiddle, kScreensPanelBlue, kScreensInkTolerance, 0.01, true};
}

RoadLook TitleLook()
{
    return {"the game's name in the title gold", kScreensTitle, kScreensTitleGold, kScreensInkTolerance, 0.25};
}

RoadKey ScreensPress(uint16_t scan)
{
    RoadKey key;
    key.scan = scan;
    key.afterMs = 1200;  // the page a press opens becomes current before the next look
    return key;
}

RoadKey ScreensArrow(uint16_t scan)
{
    RoadKey key = ScreensPress(scan);
    key.extended = true;
    key.beforeMs = 1000;  // the dialog page takes input once it has settled as the current page
    return key;
}

// The title page, then start: the no-profile confirmation raised on the dialog page.
bool ScreensRaiseTheNoProfileDialog(GameRoad& road)
{
    if (!road.Run({{"the title page without a dialog", {}, {}, {TitleLook(), PanelLook(false)}}}))
        return false;
    Sleep(kScreensRevealMs);
    return road.Run({{"start raises the no-profile confirmation",
                      {ScreensPress(test_support::kRoadScanSpace)},
                      {},
                      {PanelLook(true)}}});
}

RoadLook HighlightLook(const char* what, const ShotRegion& region, bool on)
{
    if (on)
        return {what, region, kScreensDialogHighlight, kScreensInkTolerance, 0.60};
    return {what, region, kScreensDialogHighlight, kScreensInkTolerance, 0.01, true};
}

TEST(FrontEndScreens, TheTitlePageShowsOnlyTheGamesNameAndThePressStartLine)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    EXPECT_TRUE(road.Run({{"the title page",
                           {},
                           {},
                           {TitleLook(),
                            {"the press-start line in white", kScreensPressStart, kScreensMenuWhite,
                             kScreensInkTolerance, 0.10},
                            PanelLook(false),
                            {"no main menu item in white", kScreensMiddle, kScreensMenuWhite, kScreensInkTolerance,
                             0.002, true}}}}));
}

// The title page's prompt in the button bar, at the foot of the screen, left of the middle: the
// accept button's image, then "START" in the menus' white beside it.
TEST(FrontEndScreens, TheButtonBarShowsTheTitlePagesPromptAtTheFoot)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    EXPECT_TRUE(road.Run({{"the title page's prompt",
                           {},
                           {},
                           {TitleLook(),
                            {"the accept button's image", kScreensBarImage, kScreensAcceptGreen, kScreensInkTolerance,
                             0.30},
                            {"the prompt's words in white", kScreensBarText, kScreensMenuWhite, kScreensInkTolerance,
                             0.05}}}}));
}

// Start on the title page raises the no-profile confirmation on the dialog page: the panel
// comes with it, and not before.
TEST(FrontEndScreens, TheDialogPanelShowsOnlyOnceADialogIsRaised)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({{"the title page without a dialog", {}, {}, {TitleLook(), PanelLook(false)}}}));
    // The title page takes input once the boot's reveal is done.
    Sleep(kScreensRevealMs);
    EXPECT_TRUE(road.Run({{"start raises the no-profile confirmation",
                           {ScreensPress(test_support::kRoadScanSpace)},
                           {},
                           {PanelLook(true)}}}));
}

// The no-profile confirmation's words in the dialogs' font: every letter of each line drawn (a
// font without some of them leaves a line narrower, or a few scattered letters), the title over
// the body and the two answers side by side at the foot of the panel. The widths follow from
// the font's 6-texel advance (5 of ink, the last column clear): "No profile", ten glyphs at
// scale 3, spans 9 x 18 + 5 x 3 = 177; the body's first line "Play without a profile? Nothing"
// (the next word would pass the 400-unit box), 31 glyphs at scale 2, 30 x 12 + 5 x 2 = 370;
// "Yes" 2 x 12 + 10 = 34; "No" 12 + 10 = 22.
TEST(FrontEndScreens, TheNoProfileConfirmationsWordsDrawWholeInTheDialogsFont)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({{"the title page without a dialog", {}, {}, {TitleLook(), PanelLook(false)}}}));
    Sleep(kScreensRevealMs);
    ASSERT_TRUE(road.Run({{"start raises the no-profile confirmation",
                           {ScreensPress(test_support::kRoadScanSpace)},
                           {},
                           {PanelLook(true)}}}));
    const ScreensDialogLine lines[] = {{"the title", kScreensDialogTitle, 177, 0},
                                       {"the body's first line", kScreensDialogBodyFirst, 370, 0},
                                       {"the first answer", kScreensDialogYes, 34, -100},
                                       {"the second answer", kScreensDialogNo, 22, 100}};
    // The words fade in after the panel: wait for the shot in which every line is whole.
    std::string seen;
    const bool whole = test_support::WaitUntil(
        [&] {
            const test_support::ScreenShot shot = road.Shot();
            if (shot.Empty())
                return false;
            const float perTexel = float(shot.width) / float(kScreensWorldWidth);
            std::ostringstream out;
            bool all = true;
            for (const ScreensDialogLine& line : lines) {
                const ScreensInkSpan span = ScreensWhiteInk(shot, line.band);
                const float width = float(span.Width()) / perTexel;
                const float centre = (float(span.Centre2()) * 0.5f - float(shot.width) * 0.5f) / perTexel;
                const bool holds = span.left >= 0 && std::abs(width - float(line.width)) <= kScreensSpanSlack &&
                                   std::abs(centre - float(line.centreX)) <= kScreensSpanSlack;
                all = all && holds;
                out << "  " << line.what << ": ";
                if (span.left < 0)
                    out << "no ink (wanted " << line.width << " wide)\n";
                else
                    out << "ink " << width << " wide (wanted " << line.width << ") about x " << centre << " (wanted "
                        << line.centreX << ")\n";
            }
            seen = out.str();
            return all;
        },
        std::chrono::milliseconds(kScreensWordsWaitMs));
    EXPECT_TRUE(whole) << "the last shot:\n" << seen;
}

// A dialog shows in front of every page: where the panel and the title's letters overlap, the
// panel is seen and none of the title's gold (the Global mode, whose world holds the dialog
// page, is the top of the mode stack, drawn after the Menu mode's pages).
TEST(FrontEndScreens, TheDialogPanelCoversTheTitleWhereTheyOverlap)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({{"the title's lowest rows without a dialog",
                           {},
                           {},
                           {{"the title's gold in the band", kScreensTitleOverPanel, kScreensTitleGold,
                             kScreensInkTolerance, 0.08}}}}));
    ASSERT_TRUE(ScreensRaiseTheNoProfileDialog(road));
    EXPECT_TRUE(road.Run({{"the panel over the title",
                           {},
                           {},
                           {{"the panel in the band", kScreensTitleOverPanel, kScreensPanelBlue, kScreensInkTolerance,
                             0.95},
                            {"none of the title's gold in the band", kScreensTitleOverPanel, kScreensTitleGold,
                             kScreensInkTolerance, 0.01, true}}}}));
}

// The dialog's highlight bar sits behind the highlighted button: the first as the dialog comes,
// the second after a press right, the first again after a press left.
TEST(FrontEndScreens, TheDialogsHighlightBarFollowsTheHighlightedButton)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(ScreensRaiseTheNoProfileDialog(road));
    EXPECT_TRUE(road.Run({{"the first button highlighted",
                           {},
                           {},
                           {HighlightLook("the bar behind the first button", kScreensFirstButton, true),
                            HighlightLook("no bar behind the second", kScreensSecondButton, false)}},
                          {"right highlights the second",
                           {ScreensArrow(kScreensScanRight)},
                           {},
                           {HighlightLook("the bar behind the second button", kScreensSecondButton, true),
                            HighlightLook("no bar behind the first", kScreensFirstButton, false)}},
                          {"left highlights the first again",
                           {ScreensArrow(kScreensScanLeft)},
                           {},
                           {HighlightLook("the bar behind the first button", kScreensFirstButton, true),
                            HighlightLook("no bar behind the second", kScreensSecondButton, false)}}}));
}

} // namespace
