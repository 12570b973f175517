// Bad designer values for the off-screen marker, drawn from fixed seeds: ranges of 0, below 0,
// infinite or not a number, smallest scales outside 0 to 1, players far off or on the camera.
// The scale factor stays a number in [0, 1] and inside [smallest, 1] when the smallest is one,
// and a marker is placed only for a player the view does not hold.

#include "game/hud/player_markers.h"
#include "support/case_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace {

float MarkerFuzzValue(std::mt19937& random, float scale)
{
    const float odd[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f,
                         -1e30f, 1e-30f};
    std::uniform_int_distribution<int> pick(0, 3);
    if (pick(random) == 0)
        return odd[std::uniform_int_distribution<int>(0, int(std::size(odd)) - 1)(random)];
    return std::uniform_real_distribution<float>(-scale, scale)(random);
}

TEST(MarkerFuzz, BadRangesAndScalesGiveAFactorBetweenZeroAndOne)
{
    constexpr uint32_t kSeeds[] = {1, 77, 4242};
    constexpr int kCases = 2000;
    for (uint32_t seed : kSeeds) {
        for (int i = 0; i < kCases; ++i) {
            std::mt19937 random = test_support::CaseRandom(seed, uint64_t(i));
            MarkerView view;
            view.camera = {MarkerFuzzValue(random, 2000.0f), MarkerFuzzValue(random, 2000.0f), 1000.0f, 1.0f};
            view.halfAngleV = std::uniform_real_distribution<float>(0.05f, 1.4f)(random);
            view.halfAngleH = std::uniform_real_distribution<float>(0.05f, 1.4f)(random);
            const Vector4 player{MarkerFuzzValue(random, 5000.0f), MarkerFuzzValue(random, 5000.0f), 0.0f, 1.0f};
            const float rangeAbove = MarkerFuzzValue(random, 400.0f);
            const float rangeOther = MarkerFuzzValue(random, 400.0f);
            const float minimum = MarkerFuzzValue(random, 2.0f);
            const MarkerPlacement placed =
                PlaceOffScreenMarker(view, player, 16.0f, 40.0f, rangeAbove, rangeOther, minimum);
            ASSERT_TRUE(placed.factor >= 0.0f && placed.factor <= 1.0f)
                << "seed " << seed << " case " << i << ": factor " << placed.factor;
            if (minimum >= 0.0f && minimum <= 1.0f) {
                ASSERT_GE(placed.factor, minimum) << "seed " << seed << " case " << i;
            }
            const bool finite = std::isfinite(view.camera.x) && std::isfinite(view.camera.y) &&
                                std::isfinite(player.x) && std::isfinite(player.y);
            if (finite && placed.outside) {
                ASSERT_TRUE(std::isfinite(placed.position.x) && std::isfinite(placed.position.y))
                    << "seed " << seed << " case " << i;
            }
            if (finite && player.x == view.camera.x && player.y == view.camera.y) {
                ASSERT_FALSE(placed.outside) << "a player on the camera's axis is in view";
            }
        }
    }
}

struct EdgeFactorCase {
    const char* name;
    float beyond;
    float range;
    float minimum;
    float factor;
};

class MarkerEdgeFactors : public ::testing::TestWithParam<EdgeFactorCase> {};

TEST_P(MarkerEdgeFactors, ShrinkLinearlyOverTheRange)
{
    const EdgeFactorCase& c = GetParam();
    EXPECT_FLOAT_EQ(MarkerEdgeFactor(c.beyond, c.range, c.minimum), c.factor);
}

INSTANTIATE_TEST_SUITE_P(
    Factors, MarkerEdgeFactors,
    ::testing::Values(EdgeFactorCase{"AtTheEdge", 0.0f, 100.0f, 0.25f, 1.0f},
                      EdgeFactorCase{"HalfTheRange", 50.0f, 100.0f, 0.25f, 0.5f},
                      EdgeFactorCase{"BelowTheEdgeCountsItsDistance", -50.0f, 100.0f, 0.25f, 0.5f},
                      EdgeFactorCase{"PastTheRangeHeldAtTheSmallest", 500.0f, 100.0f, 0.25f, 0.25f},
                      EdgeFactorCase{"RangeZeroKeepsTheSize", 500.0f, 0.0f, 0.25f, 1.0f},
                      EdgeFactorCase{"NegativeRangeKeepsTheSize", 500.0f, -10.0f, 0.25f, 1.0f},
                      EdgeFactorCase{"SmallestAboveOneIsOne", 50.0f, 100.0f, 3.0f, 1.0f},
                      EdgeFactorCase{"NegativeSmallestIsZero", 500.0f, 100.0f, -2.0f, 0.0f}),
    [](const ::testing::TestParamInfo<EdgeFactorCase>& info) { return std::string(info.param.name); });

} // namespace
