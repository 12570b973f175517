// The whole road of the shipped game on the packages the build writes from content/, seen and
// driven from outside its process: the copy started with no content arguments boots into the
// front end, whose window shows the title page (the game's name in the title font's gold, read
// back from the screen), its sound device writes the run's sound file, a key pressed through the
// system's input reaches it, and the game ends on its own exit path with code 0 and nothing in
// its error log.
//
// Each road is a table of steps (support/game_road.h); the pages and the level add theirs.

#include "game/startup/game_hooks.h"
#include "support/game_road.h"
#include "support/sound_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadStep;

// The title font's ink (content/worlds/w_MenuWendral/title_font.font); the title spans the
// middle of the upper part of the screen, and nothing below it is drawn in that ink.
constexpr uint32_t kRoadTitleGold = 0xFFC020;
constexpr int kRoadInkTolerance = 24;
constexpr test_support::ShotRegion kRoadTitleRegion{0.15f, 0.08f, 0.85f, 0.30f};
constexpr test_support::ShotRegion kRoadBelowTitle{0.0f, 0.55f, 1.0f, 1.0f};

std::string WorldRunningLine(const std::string& world)
{
    std::string lower = world;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "CQMode_World: world \"" + lower + "\" running";
}

RoadStep FrontEndShows()
{
    return {"the front end shows",
            {},
            {WorldRunningLine(kFrontendPackage)},
            {{"the game's name in the title gold", kRoadTitleRegion, kRoadTitleGold, kRoadInkTolerance, 0.25},
             {"no title gold below the title", kRoadBelowTitle, kRoadTitleGold, kRoadInkTolerance, 0.001, true}}};
}

// Alt+F4 through the system's input queue: the window's close, the game's own exit path.
RoadStep ClosedByAltF4()
{
    RoadStep step{"Alt+F4 ends the game", {}, {}, {}, true};
    RoadKey key;
    key.scan = test_support::kRoadScanF4;
    key.modifiers = {test_support::kRoadScanAlt};
    step.keys = {key};
    return step;
}

TEST(DefaultContentRoad, FrontEndShowsAndTheGameEndsByAKeyWithCodeZeroAndNoErrors)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({FrontEndShows()}));
    const test_support::ScreenShot shot = road.Shot();
    EXPECT_EQ(shot.width, test_support::RoadOptions().width);
    EXPECT_EQ(shot.height, test_support::RoadOptions().height);
    ASSERT_TRUE(road.Run({ClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
    // The copy's device played into the run's sound file, emptied as the copy started.
    ASSERT_FALSE(road.SoundFile().empty()) << "the test run gives no sound file";
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(road.SoundFile(), &capture, &why)) << why;
    EXPECT_GT(capture.samples.size(), 0u);
}

} // namespace
