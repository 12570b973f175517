// The finds the whole-road steps make in a screenshot, on small shots made by hand: the share of
// a region in a colour (regions given as fractions, clamped to the shot), the share of pixels
// that changed between two shots, and the commonest colour a failure names.

#include "support/case_names.h"
#include "support/window_screenshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using test_support::ScreenShot;
using test_support::ShotRegion;

// A 4x2 shot: the left half red, the right half blue, but its last pixel, which is dark blue.
ScreenShot HalvesShot()
{
    ScreenShot shot;
    shot.width = 4;
    shot.height = 2;
    shot.pixels = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF,  //
                   0xFF0000, 0xFF0000, 0x0000FF, 0x000080};
    return shot;
}

struct ShotShareCase {
    const char* name;
    ShotRegion region;
    uint32_t colour;
    int tolerance;
    double share;
};

void PrintTo(const ShotShareCase& c, std::ostream* os)
{
    *os << c.name;
}

const ShotShareCase kShotShareCases[] = {
    {"WholeShotRed", test_support::kWholeShot, 0xFF0000, 0, 0.5},
    {"WholeShotBlueExactly", test_support::kWholeShot, 0x0000FF, 0, 3.0 / 8.0},
    {"BlueWithinTheDarkBluesDistance", test_support::kWholeShot, 0x0000FF, 0x7F, 0.5},
    {"LeftHalfAllRed", {0.0f, 0.0f, 0.5f, 1.0f}, 0xFF0000, 0, 1.0},
    {"RightHalfNoRed", {0.5f, 0.0f, 1.0f, 1.0f}, 0xFF0000, 0, 0.0},
    {"BottomRightPixelDarkBlue", {0.75f, 0.5f, 1.0f, 1.0f}, 0x000080, 0, 1.0},
    {"RegionPastTheEdgesClamped", {-1.0f, -1.0f, 2.0f, 2.0f}, 0xFF0000, 0, 0.5},
    {"EmptyRegionFindsNothing", {0.5f, 0.5f, 0.5f, 1.0f}, 0xFF0000, 255, 0.0},
};

class ShotShare : public ::testing::TestWithParam<ShotShareCase> {};

TEST_P(ShotShare, ShareOfTheRegionNearTheColour)
{
    const ShotShareCase& c = GetParam();
    EXPECT_DOUBLE_EQ(test_support::ColourShare(HalvesShot(), c.region, c.colour, c.tolerance), c.share);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShotShare, ::testing::ValuesIn(kShotShareCases),
                         test_support::CaseNameFrom(&ShotShareCase::name));

TEST(ShotChanges, ChangedShareCountsPixelsBeyondTheToleranceAndNeedsShotsOfOneSize)
{
    const ScreenShot before = HalvesShot();
    ScreenShot after = before;
    after.pixels[0] = 0xFE0000;  // within a tolerance of 1
    after.pixels[5] = 0x00FF00;
    EXPECT_DOUBLE_EQ(test_support::ChangedShare(before, after, test_support::kWholeShot, 1), 1.0 / 8.0);
    EXPECT_DOUBLE_EQ(test_support::ChangedShare(before, after, test_support::kWholeShot, 0), 2.0 / 8.0);
    EXPECT_DOUBLE_EQ(test_support::ChangedShare(before, after, {0.5f, 0.0f, 1.0f, 1.0f}, 0), 0.0);
    ScreenShot smaller = before;
    smaller.width = 2;
    smaller.pixels.resize(4);
    EXPECT_DOUBLE_EQ(test_support::ChangedShare(before, smaller, test_support::kWholeShot, 0), 0.0);
    EXPECT_DOUBLE_EQ(test_support::ChangedShare(ScreenShot(), ScreenShot(), test_support::kWholeShot, 0), 0.0);
}

TEST(ShotChanges, CommonestColourOfARegion)
{
    EXPECT_EQ(test_support::CommonestColour(HalvesShot(), {0.0f, 0.0f, 0.5f, 1.0f}), 0xFF0000u);
    EXPECT_EQ(test_support::CommonestColour(HalvesShot(), {0.5f, 0.0f, 1.0f, 1.0f}), 0x0000FFu);
}

} // namespace
