#include "maths/scalar.h"

#include "maths/maths_types.h"

#include <atomic>
#include <cmath>

namespace {

constexpr uint32_t kRandomMultiplier = 214013u;
constexpr uint32_t kRandomIncrement = 2531011u;
constexpr int kRandomShift = 16;
constexpr uint32_t kRandomMask = 0x7FFFu;
constexpr float kRandomScale = 3.0518509e-5f;  // 1/32767: the top draw gives exactly 1
constexpr float kSignedRandomScale = 32769.0f;
constexpr float kSignedRandomDivisor = 536870912.0f;  // 2^29

constexpr int kSignShift64 = 63;

// All ones when the 64-bit value is negative, else zero.
int64_t SignMask(int64_t value)
{
    return value >> kSignShift64;
}

} // namespace

uint32_t bkRandomSeed = 1;
static_assert(alignof(uint32_t) >= std::atomic_ref<uint32_t>::required_alignment);

uint32_t bkRandomStep()
{
    std::atomic_ref<uint32_t> seed(bkRandomSeed);
    uint32_t before = seed.load(std::memory_order_relaxed);
    uint32_t after = 0;
    do {
        after = before * kRandomMultiplier + kRandomIncrement;
    } while (!seed.compare_exchange_weak(before, after, std::memory_order_relaxed));
    return (after >> kRandomShift) & kRandomMask;
}

float bClampFloat(float value, float lo, float hi)
{
    if (value > hi)
        return hi;
    if (value > lo)
        return value;
    return lo;
}

int32_t bMinInt(int32_t a, int32_t b)
{
    // The difference is taken at 64 bits so no pair of 32-bit inputs overflows.
    const int64_t difference = int64_t(b) - int64_t(a);
    return int32_t(int64_t(a) + (SignMask(difference) & difference));
}

int32_t bClampInt(int32_t value, int32_t lo, int32_t hi)
{
    const int64_t below = int64_t(lo) - int64_t(value);
    const int32_t lifted = int32_t(int64_t(value) + (SignMask(-below) & below));
    return bMinInt(lifted, hi);
}

int32_t bClampFloatToInt(float value, int32_t lo, int32_t hi, int32_t ifNaN)
{
    if (std::isnan(value))
        return ifNaN;
    // Compared as doubles, which hold every int32_t exactly.
    const double d = double(value);
    if (d <= double(lo))
        return lo;
    if (d >= double(hi))
        return hi;
    return int32_t(d);
}

int32_t bOffsetIntClamped(int32_t base, float offset)
{
    if (std::isnan(offset))
        return base;
    const double sum = double(base) + std::trunc(double(offset));
    if (sum <= double(INT32_MIN))
        return INT32_MIN;
    if (sum >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(sum);
}

float bFiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

float bWrapAngle(float angle)
{
    // The whole-turn count is truncated at double precision; trunc keeps angles far outside
    // the int range defined.
    if (angle > kPi) {
        const double turns = std::trunc((double(angle) + double(kPi)) / double(kTwoPi));
        return angle - float(turns) * kTwoPi;
    }
    if (angle < -kPi) {
        const double turns = std::trunc((double(angle) - double(kPi)) / double(kTwoPi));
        return angle - float(turns) * kTwoPi;
    }
    return angle;
}

float bFloatModPositive(float a, float b)
{
    float r = std::fmod(a, b);
    if (a < 0.0f)
        r += std::fabs(b);
    return r;
}

float bAngleDifference(float a, float b, float period)
{
    const float d = bFloatModPositive(b - a, period);
    return d > period * 0.5f ? d - period : d;
}

float bLerpAngle(float a, float b, float t)
{
    return std::fmod(a + t * bAngleDifference(a, b, kTwoPi), kTwoPi);
}

float bRandomFloatRange(float a, float b)
{
    const float r = float(bkRandomStep()) * kRandomScale;
    const float range = b - a;
    const float offset = r * range;
    return a + offset;
}

float bkRandomSigned()
{
    return float(bkRandomStep()) * kSignedRandomScale / kSignedRandomDivisor - 1.0f;
}

void bCatmullRom(float* out, float t, float p0, float p1, float p2, float p3)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float w0 = t2 - 0.5f * t3 - 0.5f * t;
    const float w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
    const float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    const float w3 = 0.5f * t3 - 0.5f * t2;
    *out = w0 * p0 + w1 * p1 + w2 * p2 + w3 * p3;
}
