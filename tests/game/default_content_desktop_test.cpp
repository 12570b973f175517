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
#include "support/online_directory.h"
#include "support/sound_capture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadStep;
using test_support::RoadClosedByAltF4;
using test_support::RoadPress;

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

// Start on the title page raises the no-profile confirmation, which Return answers yes; the
// main menu's first item (play) opens the world selection, whose accept opens the level
// selection, whose accept starts level 0 in the default arena.
RoadStep ThroughTheMenusToLevelZero()
{
    // The title shows while the boot's reveal still runs; its page takes input once that is done.
    RoadKey start = RoadPress(test_support::kRoadScanSpace);
    start.beforeMs = 2000;
    return {"through pages 43 and 54 to level 0",
            {start, RoadPress(test_support::kRoadScanEnter),
             RoadPress(test_support::kRoadScanSpace), RoadPress(test_support::kRoadScanEnter),
             RoadPress(test_support::kRoadScanEnter)},
            {"Changing world to w_DefaultArena", WorldRunningLine("w_DefaultArena"),
             "the game starts with 4 players"},
            {}};
}

// The loudest sample the run's sound file holds.
// The capture grows through the whole test run (every real-sound test before this one adds to
// it), so it is read a few seconds at a time rather than whole.
float RoadLoudestSample(const std::string& file)
{
    constexpr size_t kFramesARead = 48000 * 8;
    const size_t frames = test_support::CaptureFramesWritten(file);
    if (frames == 0) {
        ADD_FAILURE() << file << " holds no captured frames";
        return 0.0f;
    }
    float loudest = 0.0f;
    for (size_t first = 0; first < frames; first += kFramesARead) {
        test_support::Capture capture;
        std::string why;
        if (!test_support::ReadCaptureFrames(file, first, std::min(kFramesARead, frames - first), &capture, &why)) {
            ADD_FAILURE() << why;
            return loudest;
        }
        for (float sample : capture.samples)
            loudest = std::fmax(loudest, std::fabs(sample));
    }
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
    ASSERT_TRUE(road.Run({RoadClosedByAltF4()}));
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
    ASSERT_TRUE(road.Run({RoadClosedByAltF4()}));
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

// ---- the whole road -------------------------------------------------------------------------
// The main menu's items (content/worlds/w_MenuWendral.world, 1280 x 720 about the centre, y up):
// play at 80, how to play at 0, exit at -80, each under the 420 x 56 highlight bar's blue when
// highlighted.
constexpr uint32_t kRoadHighlightBlue = 0x2050C0;
constexpr test_support::ShotRegion kRoadFirstItem{0.34f, 0.35f, 0.66f, 0.43f};
constexpr test_support::ShotRegion kRoadSecondItem{0.34f, 0.46f, 0.66f, 0.54f};
// The pause menu's resume item (at 40), in the menu font's white.
constexpr uint32_t kRoadMenuWhite = 0xFFFFFF;
constexpr test_support::ShotRegion kRoadResumeItem{0.34f, 0.41f, 0.66f, 0.48f};
// The retry page's and the level selection page's titles (each at 160 above the centre of the
// 640 x 480 screen: about a sixth of the way down), in gold.
constexpr test_support::ShotRegion kRoadRetryTitle{0.15f, 0.08f, 0.85f, 0.22f};
constexpr test_support::ShotRegion kRoadLevelTitle{0.15f, 0.08f, 0.85f, 0.22f};
// Player 0's score in the HUD's top-left corner (content/worlds/w_DefaultArena.world: a line
// 120 x 20 units at (-210, 212) of 640 x 480 about the centre, the text from its left end), in
// the HUD font's white: "0" as the round starts.
constexpr test_support::ShotRegion kRoadScoreRegion{0.075f, 0.035f, 0.27f, 0.08f};
constexpr uint32_t kRoadHudWhite = 0xFFFFFF;
// The four players' flat colours (content/worlds/w_DefaultArena/arena_player_*.model), lit.
constexpr uint32_t kRoadPlayerColours[] = {0xE02020, 0x2050E0, 0x20C040, 0xF08010};
constexpr int kRoadLitTolerance = 56;
// A player's flat-coloured badge on its chest covers some 7 x 7 pixels at 640 x 480.
constexpr double kRoadPlayerShare = 0.0001;
// The pairs of shots a second apart taken for the players' movement, at most.
constexpr int kRoadMovePairs = 8;
// Losing every life: each fall, death and come-back takes a few seconds.
constexpr unsigned kRoadLevelLostMs = 120000;
// In a solo level a player who died comes back only on its attach button (Space, the start
// channel), as a person presses it to play on; pressed once a second (a press in flight holds
// player 0 on a point only while it lasts). Over the paused game's pages the menus ignore that
// channel, so a press after the level ended presses nothing.
constexpr unsigned kRoadComeBackEveryMs = 1000;
// A page over the game takes input once its entry has run.
constexpr unsigned kRoadPageSettleMs = 1500;

RoadLook HighlightOn(const char* what, const test_support::ShotRegion& region)
{
    return {what, region, kRoadHighlightBlue, 40, 0.3};
}

RoadLook HighlightOff(const char* what, const test_support::ShotRegion& region)
{
    return {what, region, kRoadHighlightBlue, 40, 0.05, true};
}

// The middle of the pixels near a colour (within `rows`, a share of the shot from the top);
// false when none is.
bool RoadColourCentre(const test_support::ScreenShot& shot, uint32_t colour, double* x, double* y, double rows = 1.0)
{
    double sx = 0.0;
    double sy = 0.0;
    size_t count = 0;
    for (int row = 0; row < int(shot.height * rows); ++row)
        for (int column = 0; column < shot.width; ++column)
            if (test_support::ColourNear(shot.At(column, row), colour, kRoadLitTolerance)) {
                sx += column;
                sy += row;
                ++count;
            }
    if (count == 0)
        return false;
    *x = sx / double(count);
    *y = sy / double(count);
    return true;
}

// A solo level started from the level selection shows its mode's information on the loading
// page until the player accepts, once loading has finished and the panel has shown for its
// first three seconds.
constexpr unsigned kRoadModeInfoMs = 3500;

RoadStep TheArenaShowsItsPlayersAndTheHud()
{
    RoadStep step{"the arena shows its four players and the HUD", {}, {}, {}};
    RoadKey accept = RoadPress(test_support::kRoadScanEnter);
    accept.beforeMs = kRoadModeInfoMs;
    step.keys = {accept};
    const char* names[] = {"player 0's colour", "player 1's colour", "player 2's colour", "player 3's colour"};
    for (size_t i = 0; i < 4; ++i)
        step.looks.push_back({names[i], test_support::kWholeShot, kRoadPlayerColours[i], kRoadLitTolerance,
                              kRoadPlayerShare});
    step.looks.push_back({"the HUD's score drawn", kRoadScoreRegion, kRoadHudWhite, 40, 0.01});
    return step;
}

// Each player's body is drawn round its badge wherever the player goes: the characters' own
// colours (content/packages/WendralCharacters: amber, teal, violet and lime trunks and arms, by
// the badges' order above), some 90 units tall, so a few dozen pixels of a 640 x 480 view within
// a window round the badge. A body left behind shows where its badge was a second before.
constexpr uint32_t kRoadBodyColours[] = {0xE09020, 0x9040D0, 0x20B0A0, 0x80C020};
constexpr int kRoadBadgePlayers[] = {0, 2, 1, 3};
constexpr int kRoadBodyTolerance = 40;
constexpr int kRoadBodyWindow = 20;
constexpr int kRoadFewestBodyPixels = 24;
// The pairs of shots taken for the bodies, at most, and how far a badge must have gone for its
// body to be looked for at both places (the windows apart).
constexpr int kRoadBodyPairs = 10;
constexpr double kRoadBodyFarApart = 3.0 * kRoadBodyWindow;

int RoadPixelsNear(const test_support::ScreenShot& shot, uint32_t colour, double x, double y)
{
    int count = 0;
    const int cx = int(std::lround(x));
    const int cy = int(std::lround(y));
    for (int row = cy - kRoadBodyWindow; row <= cy + kRoadBodyWindow; ++row)
        for (int column = cx - kRoadBodyWindow; column <= cx + kRoadBodyWindow; ++column)
            if (row >= 0 && column >= 0 && row < shot.height && column < shot.width &&
                test_support::ColourNear(shot.At(column, row), colour, kRoadBodyTolerance))
                ++count;
    return count;
}

// Shots a second apart until some player's badge has gone far: that player's body shows round
// its badge's new place and no longer round its old one. True when at least one player was
// seen so; each player that went far is checked.
bool RoadBodiesFollowTheirBadges(GameRoad& road)
{
    int checked = 0;
    for (int pair = 0; pair < kRoadBodyPairs && checked == 0; ++pair) {
        const test_support::ScreenShot before = road.Shot();
        Sleep(1000);
        const test_support::ScreenShot after = road.Shot();
        for (size_t i = 0; i < 4; ++i) {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (!RoadColourCentre(before, kRoadPlayerColours[i], &x0, &y0) ||
                !RoadColourCentre(after, kRoadPlayerColours[i], &x1, &y1) ||
                std::hypot(x1 - x0, y1 - y0) < kRoadBodyFarApart)
                continue;
            ++checked;
            const int atBadge = RoadPixelsNear(after, kRoadBodyColours[i], x1, y1);
            const int leftBehind = RoadPixelsNear(after, kRoadBodyColours[i], x0, y0);
            EXPECT_GE(atBadge, kRoadFewestBodyPixels)
                << "player " << kRoadBadgePlayers[i] << "'s body round its badge at (" << x1 << ", " << y1 << ")";
            EXPECT_LT(leftBehind, kRoadFewestBodyPixels)
                << "player " << kRoadBadgePlayers[i] << "'s body left where its badge was, at (" << x0 << ", " << y0 << ")";
        }
    }
    EXPECT_GT(checked, 0) << "no player's badge went far in " << kRoadBodyPairs << " seconds";
    return checked > 0 && !::testing::Test::HasFailure();
}

// Player 0 left to fall, brought back by its button after each death, until its lives are gone
// and the retry page shows its title; false (with a failure holding the log) when it never
// shows.
bool RoadLoseTheLevel(GameRoad& road)
{
    const RoadLook title{"the retry page's title", kRoadRetryTitle, kRoadTitleGold, kRoadInkTolerance, 0.05};
    const RoadKey comeBack = RoadPress(test_support::kRoadScanSpace);
    const auto holds = [&] {
        const test_support::ScreenShot shot = road.Shot();
        return !shot.Empty() &&
               test_support::ColourShare(shot, title.region, title.colour, title.tolerance) >= title.leastShare;
    };
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kRoadLevelLostMs) {
        if (test_support::WaitUntil(holds, std::chrono::milliseconds(kRoadComeBackEveryMs)))
            return true;
        road.Press(comeBack);
    }
    ADD_FAILURE() << "with player 0 falling the retry page never showed its title\n" << road.Log();
    return false;
}

// A key pressed once the page it is meant for has settled.
RoadKey RoadPressOnSettledPage(uint16_t scan, bool extended = false)
{
    RoadKey key = RoadPress(scan, extended);
    key.beforeMs = kRoadPageSettleMs;
    return key;
}

// The main menu's highlight walk: the bar on the first item once `keys` reach the main menu, on
// the second after a down key (and off the first), back on the first after up. `names` name the
// three steps, before or after a game.
std::vector<RoadStep> TheMainMenusHighlightWalk(std::vector<RoadKey> keys, const char* const (&names)[3])
{
    using test_support::kRoadScanDown;
    using test_support::kRoadScanUp;
    return {
        {names[0],
         std::move(keys),
         {},
         {HighlightOn("the first item highlighted", kRoadFirstItem),
          HighlightOff("the second item not", kRoadSecondItem)}},
        {names[1],
         {RoadPress(kRoadScanDown, true)},
         {},
         {HighlightOn("the second item highlighted", kRoadSecondItem),
          HighlightOff("the first item not", kRoadFirstItem)}},
        {names[2], {RoadPress(kRoadScanUp, true)}, {}, {HighlightOn("the first item", kRoadFirstItem)}},
    };
}

// An item 40 below the centre: the pause menu's exit, the retry page's retry.
constexpr test_support::ShotRegion kRoadLowerItem{0.34f, 0.54f, 0.66f, 0.62f};

// Over the arena the pause menu's bar shows on resume (at 40) as the page opens, moves to exit
// on down and back on up, so that resume is highlighted again. Only its presence is checked:
// player 1's blue may pass behind the item it leaves.
std::vector<RoadStep> ThePauseMenusHighlightWalk()
{
    using test_support::kRoadScanDown;
    using test_support::kRoadScanUp;
    return {
        {"the pause menu's highlight on resume", {}, {}, {HighlightOn("resume highlighted", kRoadResumeItem)}},
        {"down moves the pause menu's highlight to exit",
         {RoadPressOnSettledPage(kRoadScanDown, true)},
         {},
         {HighlightOn("exit highlighted", kRoadLowerItem)}},
        {"up moves it back to resume",
         {RoadPress(kRoadScanUp, true)},
         {},
         {HighlightOn("resume highlighted again", kRoadResumeItem)}},
    };
}

// The pause road with the highlight walk after its first step (the pause key opening the page).
std::vector<RoadStep> WithThePauseMenusHighlight(std::vector<RoadStep> pause)
{
    const std::vector<RoadStep> walk = ThePauseMenusHighlightWalk();
    pause.insert(pause.begin() + std::min<size_t>(1, pause.size()), walk.begin(), walk.end());
    return pause;
}

// The retry page's bar on its first item (retry, at -40) as the page comes.
RoadStep TheRetryPagesHighlight()
{
    return {"the retry page's highlight on retry", {}, {}, {HighlightOn("retry highlighted", kRoadLowerItem)}};
}

// From the retry page back to the main menu: its exit (the second item) reopens the front end
// at the level selection page, and back twice (through the world selection) reaches the main
// menu, which `mainMenu` finds.
std::vector<RoadStep> TheLostLevelsWayBack(const RoadLook& mainMenu)
{
    using test_support::kRoadScanBackspace;
    using test_support::kRoadScanDown;
    using test_support::kRoadScanEnter;
    return {
        // Over the paused game the page's items take Return (channel 4).
        {"its exit returns to the front end at the level selection page",
         {RoadPressOnSettledPage(kRoadScanDown, true), RoadPress(kRoadScanEnter)},
         {WorldRunningLine(kFrontendPackage)},
         {{"the level selection's title", kRoadLevelTitle, kRoadTitleGold, kRoadInkTolerance, 0.02}}},
        {"back twice returns to the main menu",
         {RoadPressOnSettledPage(kRoadScanBackspace), RoadPress(kRoadScanBackspace)},
         {},
         {mainMenu}},
    };
}

// Exit, the main menu's third item, asks for its confirmation, which Return answers yes; the
// game then ends.
RoadStep TheMainMenusExitConfirmed()
{
    using test_support::kRoadScanDown;
    return {"the main menu's exit, confirmed, ends the game",
            {RoadPress(kRoadScanDown, true), RoadPress(kRoadScanDown, true), RoadPress(test_support::kRoadScanSpace),
             RoadPress(test_support::kRoadScanEnter)},
            {},
            {},
            true};
}

// ---- the game paused under the pause menu ----------------------------------------------------
// The computer players' colours (players 1 to 3): they move on their own, so a region about one
// of their badges changes from second to second while the game runs.
constexpr uint32_t kRoadComputerColours[] = {kRoadPlayerColours[1], kRoadPlayerColours[2], kRoadPlayerColours[3]};
// Badges are looked for above the button bar at the foot, whose accept button is green.
constexpr double kRoadAboveTheFoot = 0.85;
// Half the side of the square about a badge that is compared, in pixels.
constexpr int kRoadBadgeReach = 24;
// The page has settled by then.
constexpr unsigned kRoadPauseSettleMs = 1000;
// The arena's wind (content/worlds/w_DefaultArena/arena_wind.sample, amplitude 0.15) is heard
// all over it while the game runs; nothing of the world is heard while it is paused.
constexpr float kRoadWorldHeard = 0.01f;

test_support::ShotRegion RoadAbout(const test_support::ScreenShot& shot, double x, double y)
{
    const auto clamp = [](double v) { return float(std::min(1.0, std::max(0.0, v))); };
    return {clamp((x - kRoadBadgeReach) / shot.width), clamp((y - kRoadBadgeReach) / shot.height),
            clamp((x + kRoadBadgeReach + 1) / shot.width), clamp((y + kRoadBadgeReach + 1) / shot.height)};
}

// The regions about each computer player's badge that one shot shows.
std::vector<test_support::ShotRegion> RoadComputerBadges(const test_support::ScreenShot& shot)
{
    std::vector<test_support::ShotRegion> regions;
    for (uint32_t colour : kRoadComputerColours) {
        double x = 0, y = 0;
        if (RoadColourCentre(shot, colour, &x, &y, kRoadAboveTheFoot))
            regions.push_back(RoadAbout(shot, x, y));
    }
    return regions;
}

// The loudest sample the device plays over the next `ms` (the frames the capture gains
// meanwhile); -1 with a failure when the capture does not grow.
float RoadLoudestOver(const GameRoad& road, unsigned ms)
{
    const size_t first = test_support::CaptureFramesWritten(road.SoundFile());
    Sleep(ms);
    const size_t last = test_support::CaptureFramesWritten(road.SoundFile());
    test_support::Capture capture;
    std::string why;
    if (last <= first || !test_support::ReadCaptureFrames(road.SoundFile(), first, last - first, &capture, &why)) {
        ADD_FAILURE() << "the sound capture did not grow over " << ms << " ms " << why;
        return -1.0f;
    }
    float loudest = 0.0f;
    for (float sample : capture.samples)
        loudest = std::fmax(loudest, std::fabs(sample));
    return loudest;
}

// Under the pause menu the game stands still: two shots a second apart show the same pixels
// about every computer player's badge in sight (at least one must be), and the world is not
// heard meanwhile.
void RoadThePausedGameStandsStill(GameRoad& road)
{
    Sleep(kRoadPauseSettleMs);
    const test_support::ScreenShot first = road.Shot();
    const float loudest = RoadLoudestOver(road, 1000);
    const test_support::ScreenShot second = road.Shot();
    EXPECT_GE(loudest, 0.0f);
    EXPECT_LT(loudest, kRoadWorldHeard) << "the world is heard under the pause menu";
    const std::vector<test_support::ShotRegion> badges = RoadComputerBadges(first);
    ASSERT_FALSE(badges.empty()) << "no computer player's badge shows under the pause menu";
    for (const test_support::ShotRegion& badge : badges)
        EXPECT_EQ(test_support::ChangedShare(first, second, badge, 0), 0.0)
            << "a region about a computer player's badge changed in a second while paused (" << badge.left << ", "
            << badge.top << ")\n"
            << road.Log();
}

// Once resumed the game runs again: within a few pairs of shots a second apart, a region about
// a computer player's badge changes, and the world is heard.
void RoadTheResumedGameMovesAgain(GameRoad& road)
{
    bool changed = false;
    float loudest = 0.0f;
    for (int pair = 0; pair < kRoadMovePairs && (!changed || loudest < kRoadWorldHeard); ++pair) {
        const test_support::ScreenShot first = road.Shot();
        loudest = std::fmax(loudest, RoadLoudestOver(road, 1000));
        const test_support::ScreenShot second = road.Shot();
        for (const test_support::ShotRegion& badge : RoadComputerBadges(first))
            changed = changed || test_support::ChangedShare(first, second, badge, 0) > 0.0;
    }
    EXPECT_TRUE(changed) << "after resume no computer player's badge region changed in a second\n" << road.Log();
    EXPECT_GE(loudest, kRoadWorldHeard) << "after resume the world is not heard";
}

TEST(DefaultContentRoad, TheWholeRoadFromTheTitleThroughALostLevelBackToTheMenusExit)
{
    using test_support::kRoadScanBackspace;
    using test_support::kRoadScanEnter;
    using test_support::kRoadScanEscape;
    using test_support::kRoadScanSpace;
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({FrontEndShows()}));
    const char* const beforeTheGame[3] = {"the main menu's highlight on its first item", "down moves it to the second",
                                          "up moves it back"};
    ASSERT_TRUE(road.Run(TheMainMenusHighlightWalk({ThroughTheMenusToLevelZero().keys[0], RoadPress(kRoadScanEnter)},
                                                   beforeTheGame)));
    // Play through the world and level selection, and past the loading page's mode information.
    RoadStep level = ThroughTheMenusToLevelZero();
    level.keys = {RoadPress(kRoadScanSpace), RoadPress(kRoadScanEnter), RoadPress(kRoadScanEnter)};
    ASSERT_TRUE(road.Run({level, TheArenaShowsItsPlayersAndTheHud()}));
    // Two shots a second apart; the computer players come in once their AI brings them in, a
    // few seconds into the round, so a later pair is taken while fewer than three have moved.
    test_support::ScreenShot first = road.LastLookShot();
    int moved = 0;
    for (int pair = 0; pair < kRoadMovePairs && moved < 3; ++pair) {
        if (pair > 0)
            first = road.Shot();
        Sleep(1000);
        const test_support::ScreenShot second = road.Shot();
        moved = 0;
        for (uint32_t colour : kRoadPlayerColours) {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (RoadColourCentre(first, colour, &x0, &y0) && RoadColourCentre(second, colour, &x1, &y1) &&
                std::hypot(x1 - x0, y1 - y0) >= 1.0)
                ++moved;
        }
    }
    EXPECT_GE(moved, 3) << "players that moved in a second";
    EXPECT_TRUE(RoadBodiesFollowTheirBadges(road));
    EXPECT_GT(RoadLoudestSample(road.SoundFile()), 0.01f) << "the captured sound is silent";

    ASSERT_TRUE(road.Run(WithThePauseMenusHighlight({{"the pause key opens the pause menu over the arena",
                                                      {RoadPress(kRoadScanEscape)},
                                                      {},
                                                      {{"the resume item", kRoadResumeItem, kRoadMenuWhite, 40, 0.05}}}})));
    RoadThePausedGameStandsStill(road);
    // While the game is paused the menus ignore channel 0 (Space): Return is the pages' accept.
    ASSERT_TRUE(road.Run({{"resume closes it",
                           {RoadPress(kRoadScanEnter)},
                           {},
                           {{"no resume item", kRoadResumeItem, kRoadMenuWhite, 40, 0.01, true}}}}));
    RoadTheResumedGameMovesAgain(road);
    // Player 0 loses its lives and the retry page shows.
    ASSERT_TRUE(RoadLoseTheLevel(road));
    ASSERT_TRUE(road.Run({TheRetryPagesHighlight()}));
    // The way back finds the main menu by its words; its highlight bar is then walked as before
    // the game.
    const RoadLook mainMenu{"the main menu's second item", kRoadSecondItem, kRoadMenuWhite, 40, 0.02};
    ASSERT_TRUE(road.Run(TheLostLevelsWayBack(mainMenu)));
    const char* const afterTheGame[3] = {"after the game the main menu's highlight on its first item",
                                         "after the game down moves it to the second",
                                         "after the game up moves it back"};
    ASSERT_TRUE(road.Run(TheMainMenusHighlightWalk({}, afterTheGame)));
    ASSERT_TRUE(road.Run({TheMainMenusExitConfirmed()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
}

// The end of a lost level on its own: level 0 started from the menus, player 0 left to fall
// (brought back by its button) until its lives are gone, the retry page, its exit to the level
// selection, back to the main menu (found by its items' words) and the confirmed exit.
TEST(DefaultContentRoad, ALostLevelsRetryPageLeadsBackToTheLevelSelectionAndTheMenusExitEndsWithCodeZero)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    RoadKey accept = RoadPress(test_support::kRoadScanEnter);
    accept.beforeMs = kRoadModeInfoMs;
    const RoadStep pastTheModeInformation{"past the loading page's mode information", {accept}, {}, {}};
    ASSERT_TRUE(road.Run({FrontEndShows(), ThroughTheMenusToLevelZero(), pastTheModeInformation}));
    ASSERT_TRUE(RoadLoseTheLevel(road));
    const RoadLook mainMenu{"the main menu's second item", kRoadSecondItem, kRoadMenuWhite, 40, 0.02};
    ASSERT_TRUE(road.Run(TheLostLevelsWayBack(mainMenu)));
    ASSERT_TRUE(road.Run({TheMainMenusExitConfirmed()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
}

// The main menu's third item (exit, at -80) in the menu font's white: an item's text placed at
// the page's centre instead of its item's place leaves this band empty.
constexpr test_support::ShotRegion kRoadThirdItem{0.34f, 0.57f, 0.66f, 0.65f};

TEST(DefaultContentRoad, TheMainMenuDrawsEachItemsTextAtItsItemsPlace)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    const RoadStep mainMenu{"the main menu's items in their places",
                            {ThroughTheMenusToLevelZero().keys[0], RoadPress(test_support::kRoadScanEnter)},
                            {},
                            {{"the second item's text", kRoadSecondItem, kRoadMenuWhite, 40, 0.02},
                             {"the third item's text", kRoadThirdItem, kRoadMenuWhite, 40, 0.02}}};
    ASSERT_TRUE(road.Run({FrontEndShows(), mainMenu}));
    ASSERT_TRUE(road.Run({RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
}

// The world selection page (play on the main menu) shows its title in the upper middle of the
// world's screen, like the other pages' titles, and nothing of it in the title's gold below: a
// page laid out for a larger screen puts its title off the screen.
TEST(DefaultContentRoad, TheWorldSelectionPageShowsItsTitleOnTheScreen)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    const RoadStep worldSelection{
        "play opens the world selection page",
        {ThroughTheMenusToLevelZero().keys[0], RoadPress(test_support::kRoadScanEnter),
         RoadPress(test_support::kRoadScanSpace)},
        {},
        {{"the world selection's title", kRoadLevelTitle, kRoadTitleGold, kRoadInkTolerance, 0.02},
         {"no title gold below the title", kRoadBelowTitle, kRoadTitleGold, kRoadInkTolerance, 0.001, true}}};
    ASSERT_TRUE(road.Run({FrontEndShows(), worldSelection}));
    ASSERT_TRUE(road.Run({RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
}

// With an online directory up a solo level is still an offline game: the player signs in at the
// title, plays the level from the menus, and the pause menu holds the game still as ever.
TEST(DefaultContentRoad, ASoloLevelStandsStillUnderThePauseMenuWithTheOnlineDirectoryUp)
{
    using test_support::kRoadScanEnter;
    using test_support::kRoadScanEscape;
    using test_support::kRoadScanSpace;
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    test_support::RoadOptions options;
    options.arguments = "onlinedirectory=127.0.0.1:" + std::to_string(directory.Port()) + " onlinename=Solo";
    GameRoad road(options);
    ASSERT_TRUE(road.Start());
    RoadKey accept = RoadPress(kRoadScanEnter);
    accept.beforeMs = 2000;
    const RoadStep signedIn{"accept on the title signs the player in and shows the main menu",
                            {accept},
                            {},
                            {{"the main menu's second item", kRoadSecondItem, kRoadMenuWhite, 40, 0.02}}};
    RoadStep level = ThroughTheMenusToLevelZero();
    level.keys = {RoadPress(kRoadScanSpace), RoadPress(kRoadScanEnter), RoadPress(kRoadScanEnter)};
    ASSERT_TRUE(road.Run({FrontEndShows(), signedIn, level, TheArenaShowsItsPlayersAndTheHud()}));
    ASSERT_TRUE(road.Run({{"the pause key opens the pause menu over the arena",
                           {RoadPress(kRoadScanEscape)},
                           {},
                           {{"the resume item", kRoadResumeItem, kRoadMenuWhite, 40, 0.05}}}}));
    RoadThePausedGameStandsStill(road);
    ASSERT_TRUE(road.Run({RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
}

} // namespace
