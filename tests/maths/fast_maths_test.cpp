#include "maths/fast_maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Expected values were worked out with each named step rounded to single precision, the
// way an SSE build evaluates them.
struct FloatCase {
    float input;
    float expected;
};

TEST(FastMaths, InverseSqrtMatchesSinglePrecisionSteps)
{
    const FloatCase cases[] = {
        {4.0f, 0.49999782f}, {2.0f, 0.70710665f},   {9.0f, 0.333332658f},
        {0.25f, 1.9999913f}, {100.0f, 0.0999996439f}, {3.0f, 0.577349603f},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(InverseSqrt(c.input), c.expected) << c.input;
}

TEST(FastMaths, FastSqrtMatchesSinglePrecisionSteps)
{
    const FloatCase cases[] = {
        {4.0f, 2.0f}, {0.0f, 0.0f}, {2.0f, 1.4142137f}, {9.0f, 3.0f}, {10.0f, 3.1622777f},
        {0.5f, 0.707106829f}, {1e6f, 1000.00006f},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(bFastSqrt(c.input), c.expected) << c.input;
}

TEST(FastMaths, FastSineAndCosineMatchSinglePrecisionSteps)
{
    const float pi = 3.1415927f;
    EXPECT_EQ(bFastSin(pi / 2.0f), 1.0f);
    EXPECT_EQ(bFastSin(pi / 6.0f), 0.5000003f);
    EXPECT_EQ(bFastSin(0.0f), 0.0f);
    EXPECT_EQ(bFastSin(100.0f), -0.50640225f);
    EXPECT_EQ(bFastCos(0.0f), bFastSin(pi / 2.0f));

    struct SineCosine {
        float x, sine, cosine;
    };
    const SineCosine cases[] = {
        {1.0f, 0.842167914f, 0.540483832f},    {-1.0f, -0.842167675f, 0.540483654f},
        {2.5f, 0.59888643f, -0.801893353f},    {-3.0f, -0.140089259f, -0.990061283f},
        {1000.0f, 0.827581823f, 0.562681675f},
    };
    for (const SineCosine& c : cases) {
        EXPECT_EQ(bFastSin(c.x), c.sine) << c.x;
        EXPECT_EQ(bFastCos(c.x), c.cosine) << c.x;
    }
}

TEST(FastMaths, FastSineStaysWithinItsErrorBound)
{
    // The parabolic sine with its correction is within 0.0011 of the sine everywhere.
    for (int i = -1000; i <= 1000; ++i) {
        const float x = float(i) * 0.01f;
        EXPECT_NEAR(bFastSin(x), std::sin(x), 0.0011f) << x;
        EXPECT_NEAR(bFastCos(x), std::cos(x), 0.0011f) << x;
    }
}

TEST(FastMaths, SinCosReducesOnceAndAgreesWithFastSine)
{
    for (float x : {-5.0f, -1.0f, 0.0f, 0.3f, 2.0f, 7.5f}) {
        float s = 0.0f, c = 0.0f;
        SinCos(x, &s, &c);
        EXPECT_EQ(s, bFastSin(x)) << x;
        EXPECT_NEAR(c, std::cos(x), 0.0011f) << x;
    }
}

TEST(FastMaths, FastSinePositiveCoversZeroToPi)
{
    EXPECT_EQ(bFastSinPositive(0.0f), 0.0f);
    for (int i = 0; i <= 100; ++i) {
        const float x = 3.1415927f * float(i) / 100.0f;
        EXPECT_NEAR(bFastSinPositive(x), std::sin(x), 0.0011f) << x;
    }
}

TEST(FastMaths, ClampedArcFunctionsNeverLeaveTheirRange)
{
    EXPECT_EQ(bAcosClamped(1.0000001f), 0.0f);
    EXPECT_EQ(bAcosClamped(-1.5f), 3.1415927f);
    EXPECT_EQ(bAsinClamped(-2.0f), -1.5707964f);
    EXPECT_EQ(bAsinClamped(1.0f), 1.5707964f);
    EXPECT_EQ(bAcosClamped(0.25f), std::acos(0.25f));
    EXPECT_EQ(bAsinClamped(-0.75f), std::asin(-0.75f));
}

struct HalfCase {
    float value;
    uint32_t half;
};

TEST(HalfFloat, FloatToHalfTruncatesAndSaturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    const HalfCase cases[] = {
        {1.0f, 0x3C00},        {-2.0f, 0xC000},        {0.0f, 0x0000},        {-0.0f, 0x8000},
        {1.00048828f, 0x3C00}, {1.0009766f, 0x3C01},   {65504.0f, 0x7BFF},    {65535.0f, 0x7BFF},
        {1000000.0f, 0x7BFF},  {-1000000.0f, 0xFBFF},  {inf, 0x7BFF},         {-inf, 0xFBFF},
        // Below the normal range: half subnormals, truncated, down to 2^-24.
        {0x1p-14f, 0x0400},    {0x1p-15f, 0x0200},     {0x1.8p-15f, 0x0300},  {0x1p-24f, 0x0001},
        {0x1p-25f, 0x0000},    {-0x1p-20f, 0x8010},    {1e-30f, 0x0000},
    };
    for (const HalfCase& c : cases)
        EXPECT_EQ(bFloatToHalf(&c.value), c.half) << c.value;
}

TEST(HalfFloat, HalfToFloatDecodesZeroSubnormalsAndEveryExponent)
{
    const HalfCase cases[] = {
        {0.0f, 0x0000},      {1.0009766f, 0x3C01},    {124992.0f, 0x7FA1},     {0x1p-24f, 0x0001},
        {0x1.ff8p-15f, 0x03FF}, {0x1p-14f, 0x0400},   {65504.0f, 0x7BFF},      {-2.0f, 0xC000},
    };
    for (const HalfCase& c : cases)
        EXPECT_EQ(bHalfToFloat(uint16_t(c.half)), c.value) << std::hex << c.half;
    const float negativeZero = bHalfToFloat(0x8000);
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(HalfFloat, EveryFiniteHalfSurvivesTheRoundTrip)
{
    for (uint32_t sign : {0x0000u, 0x8000u})
        for (uint32_t magnitude = 0; magnitude <= 0x7BFFu; ++magnitude) {
            const uint32_t half = sign | magnitude;
            const float value = bHalfToFloat(uint16_t(half));
            // Independent decode: 2^(e-15) * (1 + m/1024), or m * 2^-24 for field 0.
            const int e = int(magnitude >> 10);
            const float m = float(magnitude & 0x3FF);
            float expected = e == 0 ? std::ldexp(m, -24) : std::ldexp(1.0f + m / 1024.0f, e - 15);
            if (sign)
                expected = -expected;
            ASSERT_EQ(value, expected) << std::hex << half;
            ASSERT_EQ(bFloatToHalf(&value), half) << std::hex << half;
        }
}

TEST(HalfFloat, ValuesBeyondTheRangeComeBackAsTheLargestHalf)
{
    for (float big : {65536.0f, 1e6f, 3e38f}) {
        EXPECT_EQ(bHalfToFloat(uint16_t(bFloatToHalf(&big))), 65504.0f) << big;
        const float negative = -big;
        EXPECT_EQ(bHalfToFloat(uint16_t(bFloatToHalf(&negative))), -65504.0f) << big;
    }
}

TEST(HalfFloat, VectorConversionWritesFourHalvesAndReturnsTheLast)
{
    const float values[4] = {1.0f, -2.0f, 0.0f, 0.5f};
    uint16_t out[4] = {};
    EXPECT_EQ(bVector4ToHalf(out, values), 0x3800u);
    EXPECT_EQ(out[0], 0x3C00);
    EXPECT_EQ(out[1], 0xC000);
    EXPECT_EQ(out[2], 0x0000);
    EXPECT_EQ(out[3], 0x3800);
}

} // namespace
