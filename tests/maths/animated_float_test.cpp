#include "maths/animated_float.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr float kTolerance = 1e-5f;

class AnimatedFloatTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitAnimatedFloatPool(8), 1); }
    void TearDown() override { ShutdownAnimatedFloatPool(); }

    // Runs updates of one parameter and returns the value after each.
    static std::vector<float> Run(AnimatedFloat* param, float dt, int updates)
    {
        std::vector<float> values;
        for (int i = 0; i < updates; ++i) {
            CollectChangedAnimatedFloats(param, 1, dt, nullptr);
            values.push_back(param->value);
        }
        return values;
    }

    static void ExpectValues(const std::vector<float>& actual, const std::vector<float>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], kTolerance) << "update " << i;
    }
};

TEST_F(AnimatedFloatTest, OneShotLinearShowsTheStartFirstAndEndsTheUpdateAfterItsDuration)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    AnimateFloatFromTo(&param, 0.0f, 10.0f, 1.0f, 0.0f, kCurveLinear, kLoopOnce, 0);
    ASSERT_NE(param.interpolator, kNoInterpolator);

    uint32_t selection = 1;
    const float expected[] = {0.0f, 2.5f, 5.0f, 7.5f, 10.0f};
    for (float value : expected) {
        EXPECT_EQ(CollectChangedAnimatedFloats(&param, 1, 0.25f, &selection), 1u);
        EXPECT_NEAR(param.value, value, kTolerance);
        EXPECT_EQ(selection, 1u);
    }
    // Elapsed is now 1.25, past the duration: the end value is set and the record freed.
    EXPECT_EQ(CollectChangedAnimatedFloats(&param, 1, 0.25f, &selection), 1u);
    EXPECT_EQ(param.value, 10.0f);
    EXPECT_EQ(selection, 0u);
    EXPECT_EQ(param.interpolator, kNoInterpolator);
    EXPECT_EQ(CollectChangedAnimatedFloats(&param, 1, 0.25f, nullptr), 0u);
}

TEST_F(AnimatedFloatTest, CurvesWeighTheMidpointAsTheirFormulas)
{
    // Weights at t = 0.5: 1 - cos(pi/4), sin(pi/4), (1 - cos(pi/2)) / 2, and 1 for a jump.
    const struct {
        uint8_t curve;
        float weight;
    } cases[] = {{kCurveLinear, 0.5f}, {kCurveEaseIn, 0.29289322f}, {kCurveEaseOut, 0.70710678f},
                 {kCurveEaseInOut, 0.5f}, {kCurveJump, 1.0f}};
    for (const auto& c : cases) {
        AnimatedFloat param;
        InitAnimatedFloat(&param, 0.0f, 0);
        AnimateFloatFromTo(&param, 2.0f, 6.0f, 2.0f, 1.0f, c.curve, kLoopOnce, 0);
        CollectChangedAnimatedFloats(&param, 1, 0.0f, nullptr);
        EXPECT_NEAR(param.value, 2.0f + 4.0f * c.weight, kTolerance) << "curve " << int(c.curve);
        StopAnimatedFloats(&param, 1);
    }
}

TEST_F(AnimatedFloatTest, BackAndForthSwapsEndsEachHalfOfTheDuration)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    AnimateFloatFromTo(&param, 0.0f, 1.0f, 2.0f, 0.0f, kCurveLinear, kLoopBackAndForth, 0);
    EXPECT_EQ(GetFloatInterpolator(param.interpolator)->duration, 1.0f) << "each way takes half";
    ExpectValues(Run(&param, 0.5f, 7), {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f});
}

TEST_F(AnimatedFloatTest, RepeatStartsOverFromTheStart)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    AnimateFloatFromTo(&param, 0.0f, 4.0f, 1.0f, 0.0f, kCurveLinear, kLoopRepeat, 0);
    ExpectValues(Run(&param, 0.5f, 5), {0.0f, 2.0f, 4.0f, 2.0f, 4.0f});
}

TEST_F(AnimatedFloatTest, ZeroDurationSetsTheEndValueAndStillHonoursRelative)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 3.0f, 0);
    AnimateFloatFromTo(&param, 100.0f, 2.0f, 0.0f, 0.0f, kCurveLinear, kLoopOnce, 1);
    EXPECT_EQ(param.value, 5.0f);
    EXPECT_EQ(param.interpolator, kNoInterpolator);

    AnimateFloatTo(&param, 1.0f, -1.0f, kCurveLinear, 0);
    EXPECT_EQ(param.value, 1.0f);

    CollectChangedAnimatedFloats(&param, 1, 0.1f, nullptr);
    AnimateFloatFrom(&param, 9.0f, 0.0f, kCurveLinear, 0);
    EXPECT_EQ(param.value, 1.0f);
    EXPECT_EQ(param.changed, 0) << "a zero-length animate-from does nothing at all";
}

TEST_F(AnimatedFloatTest, AnimateFromJumpsAndEasesBackToTheOldValue)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 4.0f, 0);
    AnimateFloatFrom(&param, 2.0f, 1.0f, kCurveLinear, 1);  // from 4 + 2 back to 4
    EXPECT_EQ(param.value, 6.0f);
    ExpectValues(Run(&param, 0.5f, 4), {6.0f, 5.0f, 4.0f, 4.0f});
    EXPECT_EQ(param.interpolator, kNoInterpolator);
}

TEST_F(AnimatedFloatTest, RelativeTargetsFollowTheRunningAnimation)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    AnimateFloatTo(&param, 10.0f, 1.0f, kCurveLinear, 0);
    AnimateFloatTo(&param, 5.0f, 1.0f, kCurveLinear, 1);
    EXPECT_EQ(GetFloatInterpolator(param.interpolator)->end, 15.0f) << "relative to the running target";
    const uint16_t held = param.interpolator;
    SetAnimatedFloat(&param, 1.0f, 1);
    EXPECT_EQ(param.value, 16.0f);
    EXPECT_EQ(param.interpolator, kNoInterpolator);
    EXPECT_FALSE(GetFloatInterpolator(held)->inUse);
}

TEST_F(AnimatedFloatTest, JumpAnimationKeepsItsRecordSoNoOtherParameterSharesIt)
{
    AnimatedFloat jump;
    AnimatedFloat other;
    InitAnimatedFloat(&jump, 0.0f, 0);
    InitAnimatedFloat(&other, 0.0f, 0);
    AnimateFloatFromTo(&jump, 0.0f, 7.0f, 1.0f, 0.0f, kCurveJump, kLoopRepeat, 0);
    const FloatInterpolator* record = GetFloatInterpolator(jump.interpolator);
    EXPECT_EQ(record->loop, kLoopOnce) << "a jump always runs once";

    AnimateFloatTo(&other, 3.0f, 1.0f, kCurveLinear, 0);
    EXPECT_NE(other.interpolator, jump.interpolator);

    // The jump shows its end value from the first update and ends after its duration.
    ExpectValues(Run(&jump, 0.6f, 3), {7.0f, 7.0f, 7.0f});
    EXPECT_EQ(jump.interpolator, kNoInterpolator);
    EXPECT_EQ(GetFloatInterpolator(other.interpolator)->end, 3.0f) << "the other animation is untouched";
}

TEST_F(AnimatedFloatTest, UpdateReportsChangedAndStillAnimatingMasks)
{
    AnimatedFloat params[3];
    InitAnimatedFloats(params, 3);
    CollectChangedAnimatedFloats(params, 3, 0.0f, nullptr);
    AnimateFloatTo(&params[0], 2.0f, 1.0f, kCurveLinear, 0);
    SetAnimatedFloat(&params[1], 5.0f, 0);
    AnimateFloatTo(&params[2], 2.0f, 1.0f, kCurveLinear, 0);

    uint32_t selection = 0b111;
    EXPECT_EQ(CollectChangedAnimatedFloats(params, 3, 0.1f, &selection), 0b111u);
    EXPECT_EQ(selection, 0b101u);

    // Only the selected parameters are visited: param 1 keeps a fresh change unreported.
    SetAnimatedFloat(&params[1], 6.0f, 0);
    EXPECT_EQ(CollectChangedAnimatedFloats(params, 3, 0.1f, &selection), 0b101u);
    EXPECT_EQ(params[1].changed, 1);
}

TEST_F(AnimatedFloatTest, UpdateRejectsParameterCountsOutsideItsMask)
{
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    EXPECT_EQ(CollectChangedAnimatedFloats(&param, 0, 0.1f, nullptr), 0u);
    EXPECT_EQ(CollectChangedAnimatedFloats(&param, 32, 0.1f, nullptr), 0u);
    EXPECT_EQ(param.changed, 1);
}

TEST_F(AnimatedFloatTest, SearchStartsAfterTheRecordTakenMostRecently)
{
    ASSERT_EQ(InitAnimatedFloatPool(3), 1);
    AnimatedFloat params[4];
    InitAnimatedFloats(params, 4);
    const uint16_t expected[] = {1, 2, 0, kNoInterpolator};
    for (int i = 0; i < 4; ++i) {
        AnimateFloatTo(&params[i], 9.0f, 1.0f, kCurveLinear, 0);
        EXPECT_EQ(params[i].interpolator, expected[i]) << "animation " << i;
    }
    CollectChangedAnimatedFloats(params, 4, 0.0f, nullptr);
    AnimateFloatTo(&params[3], 9.0f, 1.0f, kCurveLinear, 0);
    EXPECT_EQ(params[3].value, 1.0f) << "a full pool leaves the parameter as it was";
    EXPECT_EQ(params[3].changed, 0);

    StopAnimatedFloats(params, 1);
    EXPECT_EQ(AllocFloatInterpolator(kNoInterpolator), 1);
    EXPECT_EQ(AllocFloatInterpolator(2), 2) << "a parameter keeps its own record";
}

TEST_F(AnimatedFloatTest, PoolOfOneRecordNeverStartsAnAnimation)
{
    ASSERT_EQ(InitAnimatedFloatPool(1), 1);
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    AnimateFloatTo(&param, 1.0f, 1.0f, kCurveLinear, 0);
    EXPECT_EQ(param.interpolator, kNoInterpolator);
}

TEST_F(AnimatedFloatTest, WithoutAPoolNothingAnimates)
{
    ShutdownAnimatedFloatPool();
    AnimatedFloat param;
    InitAnimatedFloat(&param, 0.0f, 0);
    AnimateFloatFromTo(&param, 0.0f, 1.0f, 1.0f, 0.0f, kCurveLinear, kLoopOnce, 0);
    EXPECT_EQ(param.interpolator, kNoInterpolator);
    EXPECT_EQ(AnimatedFloatPoolSize(), 0u);
}

TEST(ApplyFloatModifier, KindSelectsValueSumOrProduct)
{
    const struct {
        uint8_t kind;
        float expected;
    } cases[] = {{0x0, 3.0f}, {0x2, 6.0f}, {0x6, 5.0f}, {0x4, 3.0f}};
    for (const auto& c : cases) {
        AnimatedFloat param;
        InitAnimatedFloat(&param, 3.0f, c.kind);
        EXPECT_EQ(ApplyFloatModifier(&param, 2.0f), c.expected) << "kind " << int(c.kind);
    }
}

} // namespace
