// The main menus as the content build writes them, seen from outside the shipped program: the
// game copy started with no arguments in its own folder boots on the built packages into the
// front end, which opens the title page of "Main Menus"; the screen then shows the game's name
// in the title font's gold, above the press-start line, and nothing gold below it.

#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/screen_pixels.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_support::ChildProcess;
using test_support::kGameCopyProgram;
using test_support::OwnInstanceMutex;
using test_support::ScreenPixelsOf;

constexpr unsigned kMainMenusWaitMs = 30000;
constexpr int kMainMenusWidth = 640;
constexpr int kMainMenusHeight = 360;
// The title font's ink (content/worlds/w_MenuWendral/title_font.font).
constexpr uint32_t kTitleGold = 0xFFC020;

// A region of the screen in the menus' units: 1280 x 720 about the centre, y up.
struct MenuRegion {
    const char* what;
    float left, bottom, right, top;
    bool gold;  // whether the title's ink shows there
};

bool MenuPixelNear(uint32_t seen, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((seen >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The pixels of the region that show the colour.
int CountInRegion(const std::vector<uint32_t>& pixels, int width, int height, const MenuRegion& region,
                  uint32_t colour)
{
    const int x0 = int((region.left / 1280.0f + 0.5f) * float(width));
    const int x1 = int((region.right / 1280.0f + 0.5f) * float(width));
    const int y0 = int((0.5f - region.top / 720.0f) * float(height));
    const int y1 = int((0.5f - region.bottom / 720.0f) * float(height));
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
            if (MenuPixelNear(pixels[size_t(y) * size_t(width) + size_t(x)], colour, 24))
                ++count;
    return count;
}

TEST(MainMenusContent, TheTitlePageShowsTheGamesNameInTheTitleFontsColour)
{
    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralMainMenus");
    ChildProcess game;
    const std::string size = " xres=" + std::to_string(kMainMenusWidth) + " yres=" + std::to_string(kMainMenusHeight);
    ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " fullscreen=0" + size,
                           test_support::ProgramFolder()));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kMainMenusWaitMs));
    ASSERT_NE(window, nullptr);
    const std::string logFile = logs.File("debugLog.txt");

    // The title "WENDRAL" spans the middle of the upper half; the press-start line and the
    // lower half are white ink or nothing.
    const std::vector<MenuRegion> regions = {
        {"the title", -450.0f, 80.0f, 450.0f, 200.0f, true},
        {"the press-start line", -300.0f, -180.0f, 300.0f, -140.0f, false},
        {"the lower half", -640.0f, -360.0f, 640.0f, -40.0f, false},
    };
    int width = 0;
    int height = 0;
    std::vector<int> counts(regions.size(), 0);
    auto shows = [&] {
        const std::vector<uint32_t> pixels = ScreenPixelsOf(window, &width, &height);
        if (pixels.empty())
            return false;
        bool all = true;
        for (size_t i = 0; i < regions.size(); ++i) {
            counts[i] = CountInRegion(pixels, width, height, regions[i], kTitleGold);
            // Seven letters of about 35 ink texels each, drawn 12 times over at this size.
            all = all && (regions[i].gold ? counts[i] > 400 : counts[i] == 0);
        }
        return all;
    };
    const bool shown = test_support::WaitUntil(shows, std::chrono::milliseconds(kMainMenusWaitMs));
    EXPECT_TRUE(shown) << test_support::ReadFileBytes(logFile);
    for (size_t i = 0; !shown && i < regions.size(); ++i)
        ADD_FAILURE() << regions[i].what << ": " << counts[i] << " gold pixels";
    EXPECT_EQ(width, kMainMenusWidth);
    EXPECT_EQ(height, kMainMenusHeight);

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kMainMenusWaitMs));
    EXPECT_EQ(game.ExitCode(), 0u);
}

} // namespace
