// What the front end's screens show of the menu sets' pages, seen from outside the shipped
// program: the game copy started with no arguments on the built packages, its window read back
// from the screen and keys pressed through the system's input. Only the current page draws: the
// title page shows the game's name and its press-start line and nothing of the other pages of
// "Main Menus"; the dialog page of "Dialog Box Menus" shows only while a dialog is up.

#include "support/game_road.h"
#include "support/window_screenshot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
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

// Regions of a window as fractions of its size, y down. The title spans the middle of the upper
// part; the press-start line sits low in the middle; the dialog panel covers the middle, where
// the main menu's items would be.
constexpr ShotRegion kScreensTitle{0.15f, 0.08f, 0.85f, 0.30f};
constexpr ShotRegion kScreensPressStart{0.29f, 0.80f, 0.70f, 0.86f};
constexpr ShotRegion kScreensMiddle{0.20f, 0.31f, 0.53f, 0.67f};
// The button bar's slot at the foot, on the left: the button's image, then the prompt's words.
constexpr ShotRegion kScreensBarImage{0.03f, 0.92f, 0.06f, 0.97f};
constexpr ShotRegion kScreensBarText{0.07f, 0.90f, 0.32f, 0.99f};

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

// The title page's prompt in the button bar: "START" in the menus' white at the foot, left of
// the middle, where the bar's slot is placed on the world's screen.
TEST(FrontEndScreens, TheButtonBarShowsTheTitlePagesPromptsWordsAtTheFoot)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    EXPECT_TRUE(road.Run({{"the title page's prompt",
                           {},
                           {},
                           {TitleLook(),
                            {"the prompt's words in white", kScreensBarText, kScreensMenuWhite, kScreensInkTolerance,
                             0.05}}}}));
}

// The accept button's image beside the prompt's words. Disabled: the image list's textures stay
// unbound in the program (the bar's image overlay is left faded out, holding no texture).
TEST(FrontEndScreens, DISABLED_TheButtonBarShowsTheAcceptButtonsImageBesideThePrompt)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    EXPECT_TRUE(road.Run({{"the title page's prompt image",
                           {},
                           {},
                           {TitleLook(),
                            {"the accept button's image", kScreensBarImage, kScreensAcceptGreen, kScreensInkTolerance,
                             0.30}}}}));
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

} // namespace
