// The front end's backdrop as a person sees it in the shipped program: behind the title page
// the screen fades from the backdrop's deep blue at the top to its dull rose at the foot
// (content/worlds/w_FrontEndWend/backdrop.texture), and the transition's loading page, which
// once stayed over the whole front end, covers none of it.

#include "support/game_road.h"
#include "support/window_screenshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadLook;
using test_support::ShotRegion;

constexpr int kBackdropTolerance = 8;
// The backdrop's first and last rows, which the stretched texture holds at the screen's edges.
constexpr uint32_t kBackdropTop = 0x101860;
constexpr uint32_t kBackdropFoot = 0x5B3642;
// The loading page's cover (tint 8 10 20, as the device draws it).
constexpr uint32_t kLoadingCover = 0x101428;

// Bands along the top and the foot of the window, clear of the title and the press-start line.
constexpr ShotRegion kBackdropTopBand{0.0f, 0.0f, 1.0f, 0.04f};
constexpr ShotRegion kBackdropFootBand{0.0f, 0.96f, 1.0f, 1.0f};

TEST(FrontEndBackdrop, TheTitlePageStandsOnTheBackdropsFadeFromBlueAtTheTopToRoseAtTheFoot)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    const std::vector<RoadLook> looks = {
        {"the backdrop's blue along the top", kBackdropTopBand, kBackdropTop, kBackdropTolerance, 0.9},
        {"the backdrop's rose along the foot", kBackdropFootBand, kBackdropFoot, kBackdropTolerance, 0.9},
        {"no loading page over the front end", test_support::kWholeShot, kLoadingCover, 2, 0.05, true}};
    EXPECT_TRUE(road.Run({{"the title page over the backdrop", {}, {}, looks}}));
}

// The key of a menu press, long enough for the page it opens to become current.
test_support::RoadKey BackdropPress(uint16_t scan)
{
    test_support::RoadKey key;
    key.scan = scan;
    key.afterMs = 1200;
    return key;
}

// The way into level 0 (start, the no-profile confirmation, play, the world, the level): the
// transition's loading page covers the screen while the arena loads, and is gone once the
// arena's game has started.
TEST(FrontEndBackdrop, TheLoadingPageCoversTheScreenOnlyWhileTheArenaLoads)
{
    GameRoad road;
    ASSERT_TRUE(road.Start());
    test_support::RoadKey start = BackdropPress(test_support::kRoadScanSpace);
    start.beforeMs = 2000;  // the title page takes input once the boot's reveal is done
    const test_support::RoadStep toLevel{
        "the loading page while level 0 loads",
        {start, BackdropPress(test_support::kRoadScanEnter), BackdropPress(test_support::kRoadScanSpace),
         BackdropPress(test_support::kRoadScanEnter), BackdropPress(test_support::kRoadScanEnter)},
        {"Changing world to w_DefaultArena"},
        {{"the loading page's cover", test_support::kWholeShot, kLoadingCover, 2, 0.5}}};
    const test_support::RoadStep inArena{
        "the arena's game without the loading page",
        {},
        {"CQMode_World: world \"w_defaultarena\" running", "the game starts with 4 players"},
        {{"no loading page over the arena", test_support::kWholeShot, kLoadingCover, 2, 0.05, true}}};
    EXPECT_TRUE(road.Run({toLevel, inArena}));
}

} // namespace
