// The animation weight drivers: the one-dimensional blend space shares 1 between the first two
// entries holding the value (snapping near either end), the smoothed value eases towards its
// target by a step that restarts at 0.005 k whenever the gap changes sign and grows by 0.1 k
// each update, and the phase keeps its fractional part.

#include "engine/animation/motion_blend.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_names.h"

namespace {

constexpr double kBlendTolerance = 1e-5;

// The player's speed blend: idle [0, 0.5], walk [0, 1], run [0.5, 1] over [0, 1].
BlendSpace1D SpeedBlend()
{
    BlendSpace1D blend;
    blend.SetEntryCount(3);
    blend.SetRange(0.0f, 1.0f, false);
    blend.SetEntry(0, 0.0f, 0.5f);
    blend.SetEntry(1, 0.0f, 1.0f);
    blend.SetEntry(2, 0.5f, 1.0f);
    return blend;
}

struct BlendCase {
    const char* name;
    float x;
    float idle, walk, run;  // by hand: w = (x - c) / (d - c) between the two entries found
};
void PrintTo(const BlendCase& c, std::ostream* os)
{
    *os << c.name;
}
class BlendSpaceWeights : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendSpaceWeights, TheTwoEntriesHoldingTheValueShareOne)
{
    const BlendCase& c = GetParam();
    BlendSpace1D blend = SpeedBlend();
    blend.Evaluate(c.x);
    EXPECT_NEAR(blend.Weight(0), c.idle, kBlendTolerance);
    EXPECT_NEAR(blend.Weight(1), c.walk, kBlendTolerance);
    EXPECT_NEAR(blend.Weight(2), c.run, kBlendTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Speed, BlendSpaceWeights,
    testing::Values(BlendCase{"StillIdles", 0.0f, 1.0f, 0.0f, 0.0f},
                    BlendCase{"AQuarterIdlesAndWalksHalfEach", 0.25f, 0.5f, 0.5f, 0.0f},
                    BlendCase{"AHalfWalks", 0.5f, 0.0f, 1.0f, 0.0f},
                    BlendCase{"ThreeQuartersWalkAndRunHalfEach", 0.75f, 0.0f, 0.5f, 0.5f},
                    BlendCase{"FullRuns", 1.0f, 0.0f, 0.0f, 1.0f},
                    BlendCase{"ATenthIdlesFourFifths", 0.1f, 0.8f, 0.2f, 0.0f},
                    BlendCase{"JustAboveStillSnapsToIdle", 0.004f, 1.0f, 0.0f, 0.0f},
                    BlendCase{"JustBelowFullSnapsToRun", 0.997f, 0.0f, 0.0f, 1.0f},
                    BlendCase{"BelowTheRangeIsClampedToIdle", -2.0f, 1.0f, 0.0f, 0.0f},
                    BlendCase{"AboveTheRangeIsClampedToRun", 3.0f, 0.0f, 0.0f, 1.0f}),
    test_support::CaseNameFrom(&BlendCase::name));

TEST(BlendSpace, OneEntryHoldingTheValueTakesItAllAndNoneLeavesEveryWeightZero)
{
    BlendSpace1D blend;
    blend.SetEntryCount(2);
    blend.SetRange(0.0f, 10.0f, false);
    blend.SetEntry(0, 0.0f, 2.0f);
    blend.SetEntry(1, 5.0f, 10.0f);
    blend.Evaluate(1.0f);
    EXPECT_EQ(blend.Weight(0), 1.0f);
    EXPECT_EQ(blend.Weight(1), 0.0f);
    blend.Evaluate(3.0f);
    EXPECT_EQ(blend.Weight(0), 0.0f);
    EXPECT_EQ(blend.Weight(1), 0.0f);
}

TEST(BlendSpace, EntriesThatOnlyTouchHandOverWithoutDividingByZero)
{
    BlendSpace1D blend;
    blend.SetEntryCount(2);
    blend.SetRange(0.0f, 1.0f, false);
    blend.SetEntry(0, 0.0f, 0.5f);
    blend.SetEntry(1, 0.5f, 1.0f);
    blend.Evaluate(0.5f);
    EXPECT_EQ(blend.Weight(0), 0.0f);
    EXPECT_EQ(blend.Weight(1), 1.0f);
}

TEST(BlendSpace, AWrappingRangeFoldsTheValueBackIn)
{
    BlendSpace1D blend = SpeedBlend();
    blend.SetRange(0.0f, 1.0f, true);
    blend.Evaluate(1.25f);  // 0.25 once folded
    EXPECT_NEAR(blend.Weight(0), 0.5, kBlendTolerance);
    EXPECT_NEAR(blend.Weight(1), 0.5, kBlendTolerance);
}

TEST(BlendSpace, ReleasedEntriesGiveNoWeights)
{
    BlendSpace1D blend = SpeedBlend();
    blend.Release();
    blend.Evaluate(0.25f);
    EXPECT_EQ(blend.Count(), 0);
    EXPECT_EQ(blend.Weight(0), 0.0f);
}

struct SmoothCase {
    const char* name;
    float k;
    float targets[6];
    float values[6];  // by hand from step 0.005 k, growing by 0.1 k, reset on a change of sign
};
void PrintTo(const SmoothCase& c, std::ostream* os)
{
    *os << c.name;
}
class SmoothedValueSteps : public testing::TestWithParam<SmoothCase> {};

TEST_P(SmoothedValueSteps, TheStepGrowsWhileTheGapKeepsItsSign)
{
    const SmoothCase& c = GetParam();
    SmoothedValue value;
    value.Reset(0.0f);
    for (int i = 0; i < 6; ++i) {
        value.Update(c.k, c.targets[i]);
        EXPECT_NEAR(value.Value(), c.values[i], kBlendTolerance) << "update " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Step, SmoothedValueSteps,
    testing::Values(
        // 0.005; step 0.105 -> 0.11; 0.205 -> 0.315; 0.305 -> 0.62; 0.405 reaches 1; then 0 resets.
        SmoothCase{"RisingAtOneSixtieth", 1.0f, {1, 1, 1, 1, 1, 0}, {0.005f, 0.11f, 0.315f, 0.62f, 1.0f, 0.995f}},
        // Steps 0.01, 0.21, 0.41: 0.01, 0.22, 0.63, then the gap 0.37 is closed.
        SmoothCase{"RisingAtTwoSixtieths", 2.0f, {1, 1, 1, 1, 0.5f, 0.5f}, {0.01f, 0.22f, 0.63f, 1.0f, 0.99f, 0.78f}},
        // Down to -1 then back up: the turn restarts the step at 0.005.
        SmoothCase{"TurningBackRestartsTheStep", 1.0f, {-1, -1, 1, 1, 1, 1},
                   {-0.005f, -0.11f, -0.105f, 0.0f, 0.205f, 0.51f}}),
    test_support::CaseNameFrom(&SmoothCase::name));

TEST(SmoothedValue, ResetSetsTheValueAndTheFirstStep)
{
    SmoothedValue value;
    value.Update(1.0f, 1.0f);
    value.Update(1.0f, 1.0f);
    value.Reset(0.25f);
    EXPECT_EQ(value.Value(), 0.25f);
    EXPECT_NEAR(value.Step(), 0.005, kBlendTolerance);
    value.Update(1.0f, 0.25f);  // no gap: the value stays
    EXPECT_EQ(value.Value(), 0.25f);
}

TEST(PhaseAccumulator, ThePhaseKeepsItsFractionalPart)
{
    PhaseAccumulator phase;
    const struct {
        float step;
        float phase;
    } steps[] = {{0.75f, 0.75f}, {0.75f, 0.5f}, {2.25f, 0.75f}, {-0.25f, 0.5f}, {-1.0f, 0.5f}, {0.5f, 0.0f}};
    for (const auto& s : steps) {
        phase.Advance(s.step);
        EXPECT_NEAR(phase.Phase(), s.phase, kBlendTolerance) << "after " << s.step;
        EXPECT_GE(phase.Phase(), 0.0f);
        EXPECT_LT(phase.Phase(), 1.0f);
    }
}

} // namespace
