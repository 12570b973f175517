// Online play in the shipped game, seen and driven from outside its processes: the test starts
// its own online directory on a free port of 127.0.0.1 and game copies that meet at it. A
// player signs in at the title page (accept, not start, asks the user system, which signs the
// player in online while the service is), the main menu's last item opens the online menus
// over the front end, and the match types show as the list's cloned items, read back from the
// screen: the highlighted one in the online font's white, the others dimmed, over the dim cover
// that hides the front end's items.

#include "support/game_road.h"
#include "support/online_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadStep;

// The online font's ink, the dimmed items' grey (three quarters of the template's colour) and
// the main menu's white (content/worlds/w_Online, w_MenuWendral).
constexpr uint32_t kOnlineWhite = 0xFFFFFF;
constexpr uint32_t kOnlineDimmed = 0xBEBEBE;
constexpr int kOnlineInkTolerance = 24;
// The match-type items, each 50 units below the one before, and the main menu's last item
// (play online, at -160) and third (exit, at -80), at 640 x 480.
constexpr test_support::ShotRegion kOnlineFirstItem{0.25f, 0.20f, 0.75f, 0.28f};
constexpr test_support::ShotRegion kOnlineSecondItem{0.25f, 0.30f, 0.75f, 0.37f};
constexpr test_support::ShotRegion kOnlineThirdItem{0.25f, 0.40f, 0.75f, 0.47f};
constexpr test_support::ShotRegion kMainMenuLastItem{0.30f, 0.78f, 0.70f, 0.86f};
constexpr test_support::ShotRegion kMainMenuExitItem{0.30f, 0.62f, 0.70f, 0.70f};

RoadKey OnlineRoadPress(uint16_t scan, bool extended = false)
{
    RoadKey key;
    key.scan = scan;
    key.extended = extended;
    // Long enough for the page a press opens to become current before the next press.
    key.afterMs = 1200;
    return key;
}

test_support::RoadOptions OnlineRoadOptions(uint16_t port, const char* name)
{
    test_support::RoadOptions options;
    options.arguments = "onlinedirectory=127.0.0.1:" + std::to_string(port) + " onlinename=" + name;
    return options;
}

// Accept on the title page signs the player in and goes on to the main menu, whose items show.
RoadStep SignedInAtTheTitle()
{
    RoadKey accept = OnlineRoadPress(test_support::kRoadScanEnter);
    // The title shows while the boot's reveal still runs; its page takes input once that is done.
    accept.beforeMs = 4000;
    return {"accept on the title signs the player in and shows the main menu",
            {accept},
            {"CQMode_World: world \"w_frontendwend\" running"},
            {{"the main menu's last item", kMainMenuLastItem, kOnlineWhite, kOnlineInkTolerance, 0.02}}};
}

// A held down key takes the highlight to the main menu's last item, whose select opens the
// online menus on the match types.
RoadStep PlayOnlineShowsTheMatchTypes()
{
    RoadKey down = OnlineRoadPress(test_support::kRoadScanDown, true);
    down.holdMs = 600;
    // A press seen by more frames than one runs the item's list again; the menus open once.
    RoadKey select = OnlineRoadPress(test_support::kRoadScanSpace);
    select.holdMs = 30;
    return {"play online shows the match types over the front end",
            {down, select},
            {},
            {{"the highlighted match type in white", kOnlineFirstItem, kOnlineWhite, kOnlineInkTolerance, 0.1},
             {"the second dimmed", kOnlineSecondItem, kOnlineDimmed, 8, 0.1},
             {"the second not white", kOnlineSecondItem, kOnlineWhite, 8, 0.005, true},
             {"the third dimmed", kOnlineThirdItem, kOnlineDimmed, 8, 0.1},
             {"the front end's items under the cover", kMainMenuExitItem, kOnlineWhite, 40, 0.005, true}}};
}

RoadStep OnlineRoadClosedByAltF4()
{
    RoadStep step{"Alt+F4 ends the game", {}, {}, {}, true};
    RoadKey key;
    key.scan = test_support::kRoadScanF4;
    key.modifiers = {test_support::kRoadScanAlt};
    step.keys = {key};
    return step;
}

TEST(OnlineRoad, PlayOnlineFromTheMainMenuShowsTheMatchTypesAsTheListsItems)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    GameRoad road(OnlineRoadOptions(directory.Port(), "Host"));
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run({SignedInAtTheTitle(), PlayOnlineShowsTheMatchTypes()}));
    ASSERT_TRUE(road.Run({OnlineRoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
}

} // namespace
