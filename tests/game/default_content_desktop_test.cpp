// The whole road of the shipped game on the packages the build writes from content/, seen and
// driven from outside its process: the copy started with no content arguments boots into the
// front end, whose window shows the title page (the game's name in the title font's gold, read
// back from the screen), its sound device writes the run's sound file, a key pressed through the
// system's input reaches it, and the game ends on its own exit path with code 0 and nothing in
// its error log.
//
// Each road is a table of steps (support/game_road.h). The menus' road: start on the title
// page, answer the no-profile confirmation, play, the world and the level, which loads the
// default arena and starts its game of four players. The whole road goes on through the arena's
// look, the pause menu, the level lost, the retry page's exit back to the level selection and
// the main menu's exit with its confirmation.

#include "game/startup/game_hooks.h"
#include "support/game_road.h"
#include "support/sound_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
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

RoadKey RoadPress(uint16_t scan, bool extended = false)
{
    RoadKey key;
    key.scan = scan;
    key.extended = extended;
    // Long enough for the page a press opens to become current before the next press.
    key.afterMs = 1200;
    return key;
}

// Start on the title page raises the no-profile confirmation, which Return answers yes; the
// main menu's first item (play) opens the world selection, whose accept opens the level
// selection, whose accept starts level 0 in the default arena.
RoadStep ThroughTheMenusToLevelZero()
{
    return {"through pages 43 and 54 to level 0",
            {RoadPress(test_support::kRoadScanSpace), RoadPress(test_support::kRoadScanEnter),
             RoadPress(test_support::kRoadScanSpace), RoadPress(test_support::kRoadScanEnter),
             RoadPress(test_support::kRoadScanEnter)},
            {"Changing world to w_DefaultArena", WorldRunningLine("w_DefaultArena"),
             "the game starts with 4 players"},
            {}};
}

// The loudest sample the run's sound file holds.
float RoadLoudestSample(const std::string& file)
{
    test_support::Capture capture;
    std::string why;
    if (!test_support::ReadCapture(file, &capture, &why)) {
        ADD_FAILURE() << why;
        return 0.0f;
    }
    float loudest = 0.0f;
    for (float sample : capture.samples)
        loudest = std::fmax(loudest, std::fabs(sample));
    return loudest;
}

TEST(DefaultContentRoad, TheMenusStartLevelZeroInTheArenaAndTheGameEndsByAKeyWithCodeZeroAndNoErrors)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({FrontEndShows(), ThroughTheMenusToLevelZero()}));
    ASSERT_FALSE(road.SoundFile().empty()) << "the test run gives no sound file";
    // The menus' and the arena's sounds reached the device.
    EXPECT_GT(RoadLoudestSample(road.SoundFile()), 0.01f);
    ASSERT_TRUE(road.Run({ClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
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
