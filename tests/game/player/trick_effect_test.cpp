// The trick effect's points: the path resampled every 48 units from its newest end with the
// spacing restarting at breaks, at most 200 points, the pulse of each point in turn, and the
// squares of the two passes.

#include "display/text/font.h"
#include "game/player/trick.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

struct SpotXY {
    float x, y;
};

struct ResampleCase {
    const char* name;
    std::vector<SpotXY> history;  // the position history from index 0
    std::vector<int16_t> path;    // oldest first
    std::vector<SpotXY> expected; // newest first
};

void PrintTo(const ResampleCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrickEffectResample : public testing::TestWithParam<ResampleCase> {};

TEST_P(TrickEffectResample, PointsLie48ApartFromTheNewestEnd)
{
    const ResampleCase& c = GetParam();
    std::vector<PlayerTrailSample> history(kPlayerTrailSamples);
    for (size_t i = 0; i < c.history.size(); ++i)
        history[i] = PlayerTrailSample{int16_t(c.history[i].x), int16_t(c.history[i].y)};
    std::vector<TrickEffectPoint> points(kTrickEffectPoints);
    const int32_t n = ResampleTrickPath(c.path.data(), int32_t(c.path.size()), history.data(), points.data(),
                                        kTrickEffectPoints);
    ASSERT_EQ(n, int32_t(c.expected.size()));
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].x, c.expected[i].x, 1e-3f);
        EXPECT_NEAR(points[i].y, c.expected[i].y, 1e-3f);
        EXPECT_EQ(points[i].startX, points[i].x);
        EXPECT_TRUE(points[i].alive);
        EXPECT_FLOAT_EQ(points[i].delay, (float(n) - float(i) - 0.5f) / float(n)) << "the newest pulses last";
    }
}

// Round a corner: (100, 100) down to (100, 0), then left to (0, 0). The second leg's first point
// is 44 along it, as 4 were left over from the first.
// With a break between (0, 0)-(100, 0) and (100, 100)-(200, 100) each piece starts at its own end.
INSTANTIATE_TEST_SUITE_P(
    Paths, TrickEffectResample,
    testing::Values(ResampleCase{"round_a_corner",
                                 {{0, 0}, {100, 0}, {100, 100}},
                                 {0, 1, 2},
                                 {{100, 100}, {100, 52}, {100, 4}, {56, 0}, {8, 0}}},
                    ResampleCase{"with_a_break",
                                 {{0, 0}, {100, 0}, {100, 100}, {200, 100}},
                                 {0, 1, kTrickPathBreak, 2, 3},
                                 {{200, 100}, {152, 100}, {104, 100}, {100, 0}, {52, 0}, {4, 0}}},
                    ResampleCase{"a_single_entry", {{0, 0}}, {0}, {}},
                    ResampleCase{"only_breaks", {}, {kTrickPathBreak, kTrickPathBreak}, {}}),
    test_support::CaseNameFrom(&ResampleCase::name));

TEST(TrickEffectResampleLimits, ALongPathKeepsTheNewest200Points)
{
    std::vector<PlayerTrailSample> history(kPlayerTrailSamples);
    history[0] = PlayerTrailSample{0, 0};
    history[1] = PlayerTrailSample{20000, 0};
    const int16_t path[2] = {0, 1};
    std::vector<TrickEffectPoint> points(kTrickEffectPoints);
    const int32_t n = ResampleTrickPath(path, 2, history.data(), points.data(), kTrickEffectPoints);
    ASSERT_EQ(n, kTrickEffectPoints);
    EXPECT_FLOAT_EQ(points[0].x, 20000.0f);
    EXPECT_FLOAT_EQ(points[199].x, 20000.0f - 199.0f * 48.0f);
}

TEST(TrickEffectResampleLimits, EntriesOutsideTheHistoryAreTakenAsBreaks)
{
    std::vector<PlayerTrailSample> history(kPlayerTrailSamples);
    history[0] = PlayerTrailSample{0, 0};
    history[1] = PlayerTrailSample{100, 0};
    const int16_t path[4] = {0, 1, int16_t(kPlayerTrailSamples), 1};
    std::vector<TrickEffectPoint> points(kTrickEffectPoints);
    EXPECT_EQ(ResampleTrickPath(path, 4, history.data(), points.data(), kTrickEffectPoints), 3)
        << "only the pair inside the history: at 0, 48 and 96 from (100, 0)";
}

struct PulseCase {
    const char* name;
    float age;  // after the step
    float scale;
    bool alive;
};

void PrintTo(const PulseCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrickEffectPulse : public testing::TestWithParam<PulseCase> {};

// Duration 1, delay 0.5: the pulse starts at 0.5, peaks at 0.6, ends at 0.7; death after 1.2.
TEST_P(TrickEffectPulse, TheScaleRisesToThePeakAndFallsBackInTwoTenths)
{
    const PulseCase& c = GetParam();
    constexpr float kStep = 1.0f / 60.0f;
    TrickEffectPoint p{0, 0, 0, 0, 1, c.age - kStep, 0.5f, 0.0f};
    const int32_t live = StepTrickPoints(&p, 1, kStep, 1.0f);
    EXPECT_NEAR(p.scale, c.scale, 1e-3f);
    EXPECT_EQ(p.alive != 0, c.alive);
    EXPECT_EQ(live, c.alive ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Times, TrickEffectPulse,
                         testing::Values(PulseCase{"before_its_turn", 0.25f, 0.75f, true},
                                         PulseCase{"half_way_up", 0.55f, 1.625f, true},
                                         PulseCase{"half_way_down", 0.65f, 1.625f, true},
                                         PulseCase{"after_its_pulse", 0.9f, 0.75f, true},
                                         PulseCase{"just_before_death", 1.19f, 0.75f, true},
                                         PulseCase{"after_the_duration_and_two_tenths", 1.21f, 0.75f, false}),
                         test_support::CaseNameFrom(&PulseCase::name));

// Angle 0: the square is a diamond of half diagonal size x scale round the point; the glow pass
// leaves out a point at rest (alpha 0) and gives a peaking one (2.5 - 0.75) x 31.75 = 55.
TEST(TrickEffectSquares, TheGlowPassLeavesOutPointsAtRest)
{
    TrickEffectPoint points[3] = {{10, 20, 10, 20, 1, 0, 0, 2.5f}, {50, 60, 50, 60, 1, 0, 0, 0.75f},
                                  {90, 90, 90, 90, 0, 0, 0, 2.5f}};
    TrailVertex v[18];
    ASSERT_EQ(WriteTrickSquares(points, 3, 0, 0.0f, 4.0f, v, 18), 12u) << "the dead point is left out";
    EXPECT_NEAR(v[0].x, 10.0f, 1e-3f);
    EXPECT_NEAR(v[0].y, 30.0f, 1e-3f);
    EXPECT_NEAR(v[1].x, 20.0f, 1e-3f);
    EXPECT_NEAR(v[2].y, 10.0f, 1e-3f);
    EXPECT_NEAR(v[5].x, 0.0f, 1e-3f);
    EXPECT_EQ(v[0].colour, bdPackColour7(127, 127, 127, 127));
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
    EXPECT_NEAR(v[6].x, 50.0f, 1e-3f);
    EXPECT_NEAR(v[6].y, 63.0f, 1e-3f) << "4 x 0.75";
    ASSERT_EQ(WriteTrickSquares(points, 3, 1, 0.0f, 4.0f, v, 18), 6u);
    EXPECT_EQ(v[0].colour, bdPackColour7(127, 127, 127, 55));
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(WriteTrickSquares(points, 3, 0, 0.0f, 4.0f, v, 11), 6u) << "only whole squares fit";
}

} // namespace
