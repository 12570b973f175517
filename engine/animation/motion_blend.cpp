#include "engine/animation/motion_blend.h"

#include <cmath>

namespace {

// Shares this close to either end are taken as the end: an almost finished blend shows one cycle.
constexpr float kSnapLow = 0.01f;
constexpr float kSnapHigh = 0.99f;

int32_t SignOf(float v)
{
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

} // namespace

void BlendSpace1D::SetEntryCount(int32_t n)
{
    count_ = n < 0 ? 0 : (n > kMaxEntries ? kMaxEntries : n);
    for (int32_t i = 0; i < kMaxEntries; ++i) {
        entries_[i] = {0.0f, 0.0f};
        weights_[i] = 0.0f;
    }
}

void BlendSpace1D::Release()
{
    SetEntryCount(0);
}

void BlendSpace1D::SetRange(float low, float high, bool wrap)
{
    low_ = low;
    high_ = high;
    wrap_ = wrap;
}

void BlendSpace1D::SetEntry(int32_t index, float lower, float upper)
{
    if (index >= 0 && index < count_)
        entries_[index] = {lower, upper};
}

void BlendSpace1D::Evaluate(float x)
{
    for (float& w : weights_)
        w = 0.0f;
    const float span = high_ - low_;
    if (wrap_ && span > 0.0f)
        x = low_ + (x - low_) - span * std::floor((x - low_) / span);
    else
        x = x < low_ ? low_ : (x > high_ ? high_ : x);
    int32_t found[2] = {-1, -1};
    int32_t n = 0;
    for (int32_t i = 0; i < count_ && n < 2; ++i)
        if (x >= entries_[i].lower && x <= entries_[i].upper)
            found[n++] = i;
    if (n == 0)
        return;
    if (n == 1) {
        weights_[found[0]] = 1.0f;
        return;
    }
    const float d = entries_[found[0]].upper;
    const float c = entries_[found[1]].lower;
    // Two entries that meet without overlapping hand over at once rather than dividing by 0.
    float w = d > c ? (x - c) / (d - c) : 1.0f;
    if (w < kSnapLow)
        w = 0.0f;
    else if (w > kSnapHigh)
        w = 1.0f;
    weights_[found[0]] = 1.0f - w;
    weights_[found[1]] = w;
}

void SmoothedValue::Reset(float value)
{
    rate_ = kRate;
    acceleration_ = kAcceleration;
    value_ = value;
    step_ = kRate;
    direction_ = 0;
}

void SmoothedValue::Update(float k, float target)
{
    const float gap = target - value_;
    const int32_t sign = SignOf(gap);
    if (sign != direction_) {
        direction_ = sign;
        step_ = rate_ * k;
    }
    if (std::fabs(gap) <= step_)
        value_ = target;
    else
        value_ += gap > 0.0f ? step_ : -step_;
    step_ += acceleration_ * k;
}

void PhaseAccumulator::Advance(float step)
{
    phase_ += step;
    phase_ -= std::floor(phase_);
    // A phase just below 1 can round up to exactly 1 after the subtraction.
    if (phase_ >= 1.0f)
        phase_ = 0.0f;
}
