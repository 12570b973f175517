#include "maths/scalar.h"

#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using test_support::kPi;

constexpr float kTwoPi = 6.2831855f;

TEST(Scalar, ClampFloatPrefersHiThenValueThenLo)
{
    EXPECT_EQ(bClampFloat(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(bClampFloat(0.5f, 0.0f, 1.0f), 0.5f);
    EXPECT_EQ(bClampFloat(-3.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(bClampFloat(0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(bClampFloat(2.0f, 3.0f, 1.0f), 1.0f);  // hi wins when the bounds cross
}

TEST(Scalar, BranchFreeIntegerMinimumAndClampHandleTheExtremes)
{
    const int32_t values[] = {INT_MIN, INT_MIN + 1, -7, -1, 0, 1, 10, INT_MAX - 1, INT_MAX};
    for (int32_t a : values)
        for (int32_t b : values) {
            EXPECT_EQ(bMinInt(a, b), std::min(a, b)) << a << " " << b;
            for (int32_t hi : values)
                EXPECT_EQ(bClampInt(a, b, hi), std::min(std::max(a, b), hi)) << a << " " << b << " " << hi;
        }
    EXPECT_EQ(bClampInt(5, 10, 0), 0);
    EXPECT_EQ(bMinInt(INT_MIN, INT_MAX), INT_MIN);
}

TEST(Scalar, FloatToIntClampsEveryFloatIntoItsRangeAndTruncatesTowardsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        float value;
        int32_t lo, hi, ifNaN;
        int32_t expected;
    } cases[] = {
        {2.9f, -10, 10, 0, 2},           {-2.9f, -10, 10, 0, -2},     {10.5f, -10, 10, 0, 10},
        {-10.5f, -10, 10, 0, -10},       {inf, -10, 10, 0, 10},       {-inf, -10, 10, 0, -10},
        {nan, -10, 10, 7, 7},            {-nan, 100, 200, 150, 150},  {denormal, -10, 10, 0, 0},
        {-denormal, -10, 10, 3, 0},      {3.0e38f, INT_MIN, INT_MAX, 0, INT_MAX},
        {-3.0e38f, INT_MIN, INT_MAX, 0, INT_MIN},
        {2147483648.0f, INT_MIN, INT_MAX, 0, INT_MAX},  // 2^31: one past the top
        {-2147483648.0f, INT_MIN, INT_MAX, 0, INT_MIN},
        {16777216.0f, 100, 200000, 100, 200000},        {99.99f, 100, 200000, 100, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bClampFloatToInt(c.value, c.lo, c.hi, c.ifNaN), c.expected) << c.value << " in " << c.lo << ".." << c.hi;
    EXPECT_EQ(bFiniteOr(1.5f, 9.0f), 1.5f);
    EXPECT_EQ(bFiniteOr(denormal, 9.0f), denormal);
    for (float bad : {inf, -inf, nan})
        EXPECT_EQ(bFiniteOr(bad, 9.0f), 9.0f) << bad;
}

TEST(Scalar, WrapAngleBringsAnglesIntoPlusMinusPi)
{
    struct Case {
        float angle, expected;
    };
    const Case cases[] = {
        {4.0f, 4.0f - kTwoPi},
        {-4.0f, -4.0f + kTwoPi},
        {3.0f, 3.0f},
        {-3.0f, -3.0f},
        {20.0f, 20.0f - 3.0f * kTwoPi},
        {-20.0f, -20.0f + 3.0f * kTwoPi},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(bWrapAngle(c.angle), c.expected) << c.angle;
    const float huge = bWrapAngle(1e30f);  // far outside any integer turn count
    EXPECT_FALSE(std::isnan(huge));
}

TEST(Scalar, AngleDifferenceWrapsIntoHalfOpenHalfPeriod)
{
    EXPECT_NEAR(bAngleDifference(0.1f, 6.2f, kTwoPi), 6.1f - kTwoPi, 1e-5f);
    EXPECT_EQ(bAngleDifference(0.0f, kPi, kTwoPi), kPi);
    EXPECT_NEAR(bAngleDifference(6.2f, 0.1f, kTwoPi), kTwoPi - 6.1f, 1e-5f);
    // A negative exact multiple of the period: fmod gives -0, lifted to the period, folded to 0.
    EXPECT_EQ(bFloatModPositive(-4.0f, 2.0f), 2.0f);
    EXPECT_EQ(bAngleDifference(2.0f, -2.0f, 4.0f), 0.0f);
}

TEST(Scalar, LerpAngleTakesTheShortWayAndMayBeNegative)
{
    EXPECT_NEAR(bLerpAngle(0.1f, 6.2f, 0.5f), 0.1f + 0.5f * (6.1f - kTwoPi), 1e-5f);
    EXPECT_LT(bLerpAngle(0.1f, 6.2f, 1.0f), 0.0f);
    EXPECT_NEAR(bLerpAngle(1.0f, 2.0f, 0.25f), 1.25f, 1e-6f);
}

TEST(Scalar, RandomFloatsFollowTheSharedSequence)
{
    bkRandomSeed = 1;
    EXPECT_FLOAT_EQ(bRandomFloatRange(0.0f, 1.0f), 41.0f / 32767.0f);
    EXPECT_EQ(bkRandomSeed, 214013u + 2531011u);

    // Independent model of the generator over 64-bit arithmetic.
    uint64_t state = bkRandomSeed;
    for (int i = 0; i < 1000; ++i) {
        state = (state * 214013u + 2531011u) % 4294967296u;
        const double r = double((state >> 16) & 0x7FFF) / 32767.0;
        const float drawn = bRandomFloatRange(-2.0f, 6.0f);
        EXPECT_NEAR(drawn, -2.0 + 8.0 * r, 2e-6) << i;
        EXPECT_GE(drawn, -2.0f);
        EXPECT_LE(drawn, 6.0f);
    }
    EXPECT_EQ(bkRandomSeed, uint32_t(state));
}

TEST(Scalar, SignedRandomDrawsShareTheSequenceAndSpanMinusOneToOne)
{
    bkRandomSeed = 1;
    // 1 * 214013 + 2531011 = 2745024, whose bits 16-30 are 41.
    EXPECT_FLOAT_EQ(bkRandomSigned(), 41.0f * 32769.0f / 536870912.0f - 1.0f);
    EXPECT_EQ(bkRandomSeed, 2745024u);
    // Both generators advance the one shared state.
    bRandomFloatRange(0.0f, 1.0f);
    uint64_t state = (uint64_t(2745024u) * 214013u + 2531011u) % 4294967296u;
    EXPECT_EQ(bkRandomSeed, uint32_t(state));
    for (int i = 0; i < 1000; ++i) {
        state = (state * 214013u + 2531011u) % 4294967296u;
        const double expected = double((state >> 16) & 0x7FFF) * 32769.0 / 536870912.0 - 1.0;
        const float drawn = bkRandomSigned();
        EXPECT_NEAR(drawn, expected, 1e-6) << i;
        EXPECT_GE(drawn, -1.0f);
        EXPECT_LE(drawn, 1.0f);
    }
}

TEST(Scalar, ConcurrentStepsLoseNoStepOfTheSharedSequence)
{
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    const uint32_t saved = bkRandomSeed;
    bkRandomSeed = 7;
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            drawn[size_t(t)].reserve(kSteps);
            for (int i = 0; i < kSteps; ++i)
                drawn[size_t(t)].push_back(bkRandomStep());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Every step of the one sequence was taken exactly once, by some thread.
    uint32_t state = 7;
    std::vector<uint32_t> expected;
    for (int i = 0; i < kThreads * kSteps; ++i) {
        state = state * 214013u + 2531011u;
        expected.push_back((state >> 16) & 0x7FFF);
    }
    EXPECT_EQ(bkRandomSeed, state);
    std::vector<uint32_t> all;
    for (const auto& values : drawn)
        all.insert(all.end(), values.begin(), values.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    bkRandomSeed = saved;
}

TEST(Scalar, RandomRangeReachesBothEnds)
{
    // Find seeds whose next draw is k = 0 and k = 32767 by stepping a model generator.
    bool sawLow = false, sawHigh = false;
    uint32_t state = 1;
    for (int i = 0; i < 200000 && !(sawLow && sawHigh); ++i) {
        const uint32_t before = state;
        state = state * 214013u + 2531011u;
        const uint32_t k = (state >> 16) & 0x7FFF;
        if (k == 0 || k == 0x7FFF) {
            bkRandomSeed = before;
            const float drawn = bRandomFloatRange(3.0f, 5.0f);
            EXPECT_EQ(drawn, k == 0 ? 3.0f : 5.0f);
            (k == 0 ? sawLow : sawHigh) = true;
        }
    }
    EXPECT_TRUE(sawLow && sawHigh);
    bkRandomSeed = 1;
}

TEST(Scalar, CatmullRomPassesThroughTheInnerPoints)
{
    float out = 0.0f;
    bCatmullRom(&out, 0.5f, 0.0f, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(out, 1.5f);
    bCatmullRom(&out, 0.0f, 7.0f, -1.0f, 4.0f, 9.0f);
    EXPECT_EQ(out, -1.0f);
    bCatmullRom(&out, 1.0f, 7.0f, -1.0f, 4.0f, 9.0f);
    EXPECT_EQ(out, 4.0f);
    // Midpoint of the standard spline: (-p0 + 9 p1 + 9 p2 - p3) / 16.
    bCatmullRom(&out, 0.5f, 7.0f, -1.0f, 4.0f, 9.0f);
    EXPECT_FLOAT_EQ(out, (-7.0f - 9.0f + 36.0f - 9.0f) / 16.0f);
}

} // namespace
