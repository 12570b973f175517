// A menu cue heard as a person hears it: the shipped game started on the built packages, driven
// by keys through the system's input into a game in the default arena and its pause menu, its
// sound written to the run's sound file. Moving the pause menu's highlight plays the menu sound
// manager's highlight emitter (content/worlds/w_GameCommonWendral.world, "MenuMove"): its tone,
// 740 Hz for 50 ms (menu_move.sample), shows in the capture after each move but the page's first
// (which only notes the page, as every first move after a page change does), and at no other
// frequency near it.

#include "support/game_road.h"
#include "support/sound_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadPress;

// The highlight emitter's tone and its length.
constexpr double kMenuCueHz = 740.0;
constexpr double kMenuCueSeconds = 0.05;
// The tone is looked for in windows of 20 ms, 10 ms apart: louder than this, and several times
// louder than at the frequencies 40 Hz either side (the arena's own tones, 660 and 880 Hz among
// them, and its noise are not).
constexpr double kMenuCueWindowSeconds = 0.02;
constexpr double kMenuCueLeastLevel = 0.05;
constexpr double kMenuCueOverNeighbours = 2.5;
constexpr double kMenuCueNeighbourHz = 40.0;
// The loudest frequency of the tone's strongest 40 ms lies this close to the cue's.
constexpr double kMenuCueFrequencyTolerance = 15.0;
// Time for a press's sound to be mixed and written before the next.
constexpr unsigned kMenuCueGapMs = 800;
// The pause menu's resume item (w_MenuWendral.world's page 19, at y 40) in the menu font's white.
constexpr test_support::ShotRegion kMenuCueResumeItem{0.34f, 0.41f, 0.66f, 0.48f};

// Where the cue's tone starts between two frames of the capture (its first window that holds
// it); `found` false when no window there does.
struct MenuCueOnset {
    bool found = false;
    size_t frame = 0;
    double level = 0.0;
};

MenuCueOnset MenuCueOnsetIn(const test_support::Capture& capture, size_t first, size_t last)
{
    const size_t window = size_t(double(capture.rate) * kMenuCueWindowSeconds);
    const size_t hop = window / 2;
    MenuCueOnset onset;
    for (size_t at = first; at + window <= last; at += hop) {
        const double level = test_support::ToneLevel(capture, at, window, kMenuCueHz);
        const double below = test_support::ToneLevel(capture, at, window, kMenuCueHz - kMenuCueNeighbourHz);
        const double above = test_support::ToneLevel(capture, at, window, kMenuCueHz + kMenuCueNeighbourHz);
        if (level > kMenuCueLeastLevel && level > kMenuCueOverNeighbours * (below > above ? below : above)) {
            onset.found = true;
            onset.frame = at;
            onset.level = level;
            return onset;
        }
    }
    return onset;
}

// The loudest frequency from 500 to 1000 Hz over the cue's length from `first`.
double MenuCueLoudestHz(const test_support::Capture& capture, size_t first)
{
    const size_t count = size_t(double(capture.rate) * kMenuCueSeconds * 0.8);
    double loudest = 0.0;
    double at = 0.0;
    for (double hz = 500.0; hz <= 1000.0; hz += 2.0) {
        const double level = test_support::ToneLevel(capture, first, count, hz);
        if (level > loudest) {
            loudest = level;
            at = hz;
        }
    }
    return at;
}

TEST(MenuSoundRoad, EachHighlightMoveOnThePauseMenuButItsFirstPlaysTheMenuCuesTone)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_FALSE(road.SoundFile().empty()) << "the test run gives no sound file";
    // The title (it takes input once the boot's reveal is done), the no-profile confirmation,
    // play, the world and the level: level 0 in the arena; then past the loading page's mode
    // information, which takes its accept after three seconds; then the pause key.
    RoadKey start = RoadPress(test_support::kRoadScanSpace);
    start.beforeMs = 2000;
    RoadKey accept = RoadPress(test_support::kRoadScanEnter);
    accept.beforeMs = 3500;
    RoadKey pause = RoadPress(test_support::kRoadScanEscape);
    pause.beforeMs = 1000;
    ASSERT_TRUE(road.Run({{"the menus start level 0 in the arena",
                           {start, RoadPress(test_support::kRoadScanEnter), RoadPress(test_support::kRoadScanSpace),
                            RoadPress(test_support::kRoadScanEnter), RoadPress(test_support::kRoadScanEnter)},
                           {"the game starts with 4 players"},
                           {}},
                          {"past the mode's information, the pause key opens the pause menu",
                           {accept, pause},
                           {},
                           {{"the resume item", kMenuCueResumeItem, 0xFFFFFF, 40, 0.05}}}}));

    // Three moves down the pause menu's two items (down, wrapping down, down), the capture's
    // length noted as each key goes down and once the last has had its time.
    std::vector<size_t> marks;
    for (int press = 0; press < 3; ++press) {
        marks.push_back(test_support::CaptureFramesWritten(road.SoundFile()));
        RoadKey down = RoadPress(test_support::kRoadScanDown, true);
        down.afterMs = kMenuCueGapMs;
        road.Press(down);
    }
    marks.push_back(test_support::CaptureFramesWritten(road.SoundFile()));
    ASSERT_TRUE(road.Run({test_support::RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();

    for (size_t i = 1; i < marks.size(); ++i)
        ASSERT_LT(marks[i - 1], marks[i]) << "the capture grew while press " << i << " was handled";
    // Only the frames of the three moves are read (the capture of a whole game is long); the
    // marks count from the first's.
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCaptureFrames(road.SoundFile(), marks[0], marks.back() - marks[0], &capture, &why))
        << why;
    ASSERT_GT(capture.rate, 0);
    for (size_t i = marks.size(); i-- > 0;)
        marks[i] -= marks[0];

    const MenuCueOnset first = MenuCueOnsetIn(capture, marks[0], marks[1]);
    EXPECT_FALSE(first.found) << "the page's first move played the tone (level " << first.level << ")";
    for (int press = 1; press < 3; ++press) {
        SCOPED_TRACE(testing::Message() << "move " << press + 1);
        const MenuCueOnset onset = MenuCueOnsetIn(capture, marks[size_t(press)], marks[size_t(press) + 1]);
        ASSERT_TRUE(onset.found) << "no " << kMenuCueHz << " Hz tone after the key";
        EXPECT_NEAR(MenuCueLoudestHz(capture, onset.frame), kMenuCueHz, kMenuCueFrequencyTolerance);
    }
}

} // namespace
