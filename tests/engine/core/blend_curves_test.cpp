#include "engine/core/blend_curves.h"

#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct CurveCase {
    int kind;
    float t;
    float expected;
};

TEST(BlendCurve, FollowsTheFourShapesAndAnswersOneOutsideThem)
{
    const double pi = 3.14159265358979;
    const CurveCase cases[] = {
        {1, 0.25f, 0.25f},
        {2, 0.5f, float(1.0 - std::cos(pi / 4))},
        {3, 0.5f, float(std::sin(pi / 4))},
        {4, 0.5f, 0.5f},
        {4, 0.0f, 0.0f},
        {1, 1.5f, 1.0f},
        {4, 1.5f, 1.0f},
        {0, 0.3f, 1.0f},
        {5, 0.3f, 1.0f},
        {9, 0.3f, 1.0f},
    };
    for (const CurveCase& c : cases)
        EXPECT_NEAR(BlendCurve(c.kind, c.t), c.expected, 1e-5f) << "kind " << c.kind << " t " << c.t;
}

TEST(ValueFilters, AnswerTheFirstSampleUnchanged)
{
    ExponentialValueFilter exponential(0.5f);
    PredictiveValueFilter predictive(0.5f);
    SmoothingValueFilter smoothing(0.5f);
    for (ValueFilter* filter : {static_cast<ValueFilter*>(&exponential), static_cast<ValueFilter*>(&predictive),
                                static_cast<ValueFilter*>(&smoothing)}) {
        EXPECT_FLOAT_EQ(filter->Filter(7.5f, 1), 7.5f);
        EXPECT_EQ(filter->SampleCount(), 1u);
    }
}

TEST(ValueFilters, ExponentialFollowsExactlyWithoutSmoothingAndStaysPutWithFull)
{
    ExponentialValueFilter follow(0.0f);
    ExponentialValueFilter frozen(1.0f);
    follow.Filter(1.0f, 1);
    frozen.Filter(1.0f, 1);
    for (float x : {4.0f, -2.0f, 10.0f}) {
        EXPECT_FLOAT_EQ(follow.Filter(x, 1), x);
        EXPECT_FLOAT_EQ(frozen.Filter(x, 1), 1.0f);
    }
}

TEST(ValueFilters, AveragingWindowOfFourFedEightsRisesInFifths)
{
    AveragingValueFilter filter;
    ASSERT_EQ(filter.SetWindow(4), 1);
    const float expected[] = {1.6f, 3.2f, 4.8f, 6.4f, 8.0f};
    for (float e : expected)
        EXPECT_NEAR(filter.Filter(8.0f, 1), e, 1e-5f);
    filter.Reset();
    EXPECT_NEAR(filter.Filter(8.0f, 1), 1.6f, 1e-5f) << "reset clears the samples";
}

TEST(ValueFilters, AveragingRefusesAHugeWindowAndThenPassesInputThrough)
{
    test_support::MessageCapture messages;
    AveragingValueFilter filter;
    EXPECT_EQ(filter.SetWindow(1u << 30), 0);
    EXPECT_TRUE(messages.Has("AveragingValueFilter::SetWindow:"));
    EXPECT_FLOAT_EQ(filter.Filter(3.0f, 1), 3.0f);
}

TEST(ValueFilters, SmoothingSecondSampleAveragesWithTheLastInput)
{
    SmoothingValueFilter filter(0.5f);
    filter.SetCorrection(0.5f);
    filter.SetPrediction(0.0f);
    filter.SetMaximumDeviation(100.0f);
    filter.Filter(2.0f, 1);  // filtered 2, last input 0
    // F = (6 + 0) / 2 = 3; no prediction, so the answer is F.
    EXPECT_FLOAT_EQ(filter.Filter(6.0f, 1), 3.0f);
}

struct ColourCase {
    uint8_t in[4];
    uint8_t out[4];
};

TEST(ColourHelpers, ColourOverWhiteMatchesTheHandWorkedCases)
{
    const ColourCase cases[] = {
        {{255, 255, 255, 255}, {0, 0, 0, 0}},
        {{10, 20, 30, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 255}, {0, 0, 0, 127}},
        // k = 127: r' = 255, g' = b' = 127; m = 127; r = 128 * 255 / 128.
        {{255, 0, 0, 128}, {255, 0, 0, 64}},
    };
    for (const ColourCase& c : cases) {
        uint8_t out[4] = {1, 1, 1, 1};
        ColourOverWhite(out, c.in);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.out[i]) << "channel " << i;
    }
    const uint8_t in[4] = {100, 200, 255, 10};
    uint8_t half[4];
    ScaleColour(half, in, 0.5f);
    EXPECT_EQ(half[0], 50);
    EXPECT_EQ(half[1], 100);
    EXPECT_EQ(half[2], 127);
    EXPECT_EQ(half[3], 5);
}

struct AlphaCase {
    int state;
    int alpha;
    int newState;
    int newAlpha;
};

TEST(ColourHelpers, StepAlphaStateWalksItsTable)
{
    const AlphaCase cases[] = {
        {2, 0, 3, 1},    {2, 127, 1, 0},  {2, 50, 3, 51},  {3, 0, 0, 0},   {3, 50, 3, 50},
        {4, 0, 1, 0},    {4, 127, 5, 126}, {5, 127, 0, 0}, {5, 0, 5, 0},   {6, 0, 3, 1},
        {6, 127, 5, 126}, {6, 9, 6, 9},   {7, 0, 5, 0},   {7, 127, 3, 127}, {8, 127, 8, 127},
    };
    for (const AlphaCase& c : cases) {
        int state = c.state;
        EXPECT_EQ(StepAlphaState(&state, c.alpha), c.newAlpha) << c.state << "/" << c.alpha;
        EXPECT_EQ(state, c.newState) << c.state << "/" << c.alpha;
    }
}

} // namespace
