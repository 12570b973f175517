#include "maths/fast_maths.h"

#include "maths/maths_types.h"

#include <bit>
#include <cmath>

namespace {

constexpr int32_t kInverseSqrtMagic = 0x5F3759DF;
constexpr float kNewtonThreeHalves = 1.5f;
constexpr float kHalf = 0.5f;

constexpr float kFourOverPi = 1.2732395f;
constexpr float kFourOverPiSquared = 0.4052847f;
constexpr float kSineCorrection = 0.22499999f;

constexpr float kThreeHalfPi = 4.712389f;
constexpr float kInverseTwoPi = 0.15915494f;
// Subtracted before the rounding so that the nearest integer is the count of whole turns.
constexpr float kTurnBias = 0.499999f;
// Between 2^23 and 2^24: storing a sum with it as a float rounds the sum to an integer.
constexpr float kRoundingBias = 8398609.0f;

constexpr uint32_t kFloatSignBit = 0x80000000u;
constexpr uint32_t kFloatMantissaMask = 0x007FFFFFu;
constexpr uint32_t kFloatImplicitBit = 0x00800000u;
constexpr int kFloatExponentShift = 23;
constexpr uint32_t kFloatExponentMask = 0xFFu;
constexpr int kHalfSignShift = 16;        // float bit 31 to half bit 15
constexpr int kHalfMantissaShift = 13;    // float bits 22-13 to half bits 9-0
constexpr int kHalfExponentShift = 10;
constexpr uint32_t kHalfMantissaMask = 0x3FFu;
constexpr uint32_t kHalfExponentMask = 0x1Fu;
constexpr uint32_t kHalfSignBit = 0x8000u;
// Float exponent bias 127 less half exponent bias 15.
constexpr int kExponentRebias = 112;
constexpr int kHalfLargestExponent = 30;
constexpr uint32_t kHalfLargest = 0x7BFFu;  // 65504
// Shifting a float mantissa (with its implicit bit) right by 126 - E gives the half
// subnormal count of 2^-24 for a float of biased exponent E below the half normal range.
constexpr int kSubnormalShiftBase = 126;
constexpr int kSubnormalShiftLimit = 24;
constexpr float kHalfSubnormalUnit = 5.9604645e-8f;  // 2^-24

float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// x + offset brought to [-pi, pi) without a floor call. Each line is one stored float.
float ReduceAngle(float x, float offset)
{
    const float u0 = x + offset;
    const float u = u0 * kInverseTwoPi;
    const float t = u - kTurnBias;
    const float s = t + kRoundingBias;
    const float k = s - kRoundingBias;
    const float r = u - k;
    const float v = r * kTwoPi;
    return v - kPi;
}

float SineCorrection(float y)
{
    return y + kSineCorrection * (y * std::fabs(y) - y);
}

} // namespace

float InverseSqrt(float x)
{
    const int32_t i = std::bit_cast<int32_t>(x);
    float y = std::bit_cast<float>(kInverseSqrtMagic - (i >> 1));
    const float h = kHalf * x;
    y = kNewtonThreeHalves * y - h * y * (y * y);
    y = kNewtonThreeHalves * y - h * y * (y * y);
    return y;
}

float bFastSqrt(float x)
{
    if (x == 0.0f)
        return 0.0f;
    const int32_t i = std::bit_cast<int32_t>(x);
    float y = std::bit_cast<float>(kInverseSqrtMagic - (i >> 1));
    const float h = kHalf * x;
    for (int step = 0; step < 3; ++step) {
        const float hy = h * y;
        y = kNewtonThreeHalves * y - hy * y * y;
    }
    return x * y;
}

float bFastSinApprox(float w)
{
    const float y = kFourOverPi * w - kFourOverPiSquared * w * std::fabs(w);
    return SineCorrection(y);
}

float bFastSinPositive(float x)
{
    const float y = kFourOverPi * x - kFourOverPiSquared * x * x;
    return SineCorrection(y);
}

float bFastSin(float x)
{
    return bFastSinApprox(ReduceAngle(x, kPi));
}

float bFastCos(float x)
{
    return bFastSinApprox(ReduceAngle(x, kThreeHalfPi));
}

void SinCos(float x, float* sine, float* cosine)
{
    const float w = ReduceAngle(x, kPi);
    *sine = bFastSinApprox(w);
    *cosine = bFastCos(w);
}

float bAcosClamped(float x)
{
    if (x >= 1.0f)
        return 0.0f;
    if (x <= -1.0f)
        return kPi;
    return std::acos(x);
}

float bAsinClamped(float x)
{
    if (x >= 1.0f)
        return kHalfPi;
    if (x <= -1.0f)
        return -kHalfPi;
    return std::asin(x);
}

uint32_t bFloatToHalf(const float* value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(*value);
    const uint32_t sign = (bits & kFloatSignBit) >> kHalfSignShift;
    const int biased = int((bits >> kFloatExponentShift) & kFloatExponentMask);
    const int e = biased - kExponentRebias;
    // Beyond the half range (infinities and NaNs too) a half saturates at its largest value.
    if (e > kHalfLargestExponent)
        return sign | kHalfLargest;
    if (e > 0)
        return sign | (uint32_t(e) << kHalfExponentShift) | ((bits & kFloatMantissaMask) >> kHalfMantissaShift);
    const int shift = kSubnormalShiftBase - biased;
    if (shift > kSubnormalShiftLimit)
        return sign;
    return sign | (((bits & kFloatMantissaMask) | kFloatImplicitBit) >> shift);
}

uint32_t bVector4ToHalf(uint16_t out[4], const float values[4])
{
    uint32_t half = 0;
    for (int i = 0; i < 4; ++i) {
        half = bFloatToHalf(&values[i]);
        out[i] = uint16_t(half);
    }
    return half;
}

float bHalfToFloat(uint16_t half)
{
    const uint32_t exponent = (uint32_t(half) >> kHalfExponentShift) & kHalfExponentMask;
    const uint32_t mantissa = half & kHalfMantissaMask;
    const bool negative = (half & kHalfSignBit) != 0;
    if (exponent == 0) {
        const float magnitude = float(mantissa) * kHalfSubnormalUnit;
        return negative ? -magnitude : magnitude;
    }
    const uint32_t bits = (uint32_t(half & kHalfSignBit) << kHalfSignShift) |
                          ((exponent + kExponentRebias) << kFloatExponentShift) |
                          (mantissa << kHalfMantissaShift);
    return FromBits(bits);
}
