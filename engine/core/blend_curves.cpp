#include "engine/core/blend_curves.h"

#include "platform/kernel/log/messages.h"

#include <cmath>
#include <new>

namespace {

constexpr float kPiF = 3.14159265f;
constexpr float kJerkWeight = 0.1667f;
constexpr uint32_t kMaxAveragingWindow = 1u << 30;
constexpr int kFullByte = 255;
constexpr int kAlphaFull = 127;

// The exponential filters' gains from the smoothing.
void Gains(float smoothing, float* alpha, float* beta)
{
    *alpha = 1.0f - smoothing;
    *beta = *alpha * *alpha / (2.0f - *alpha);
}

} // namespace

float BlendCurve(int kind, float t)
{
    if (t > 1.0f)
        return 1.0f;
    switch (kind) {
    case kBlendLinear:
        return t;
    case kBlendEaseIn:
        return 1.0f - std::cos(t * kPiF * 0.5f);
    case kBlendEaseOut:
        return std::sin(t * kPiF * 0.5f);
    case kBlendEaseInOut:
        return (1.0f - std::cos(t * kPiF)) * 0.5f;
    default:
        return 1.0f;
    }
}

float ValueFilter::Filter(float x, int update)
{
    const float out = Process(sampleCount_, x, update);
    ++sampleCount_;
    return out;
}

void ValueFilter::Reset()
{
    sampleCount_ = 0;
}

void ExponentialValueFilter::Reset()
{
    ValueFilter::Reset();
    trend_ = value_ = 0.0f;
}

float ExponentialValueFilter::Process(uint32_t sampleCount, float x, int update)
{
    if (sampleCount == 0) {
        value_ = update != 0 ? x : 0.0f;
        trend_ = 0.0f;
        return x;
    }
    float alpha, beta;
    Gains(smoothing_, &alpha, &beta);
    const float predicted = value_ + trend_;
    const float error = x - predicted;
    const float out = predicted + alpha * error;
    if (update != 0) {
        value_ = out;
        trend_ += beta * error;
    }
    return out;
}

void PredictiveValueFilter::Reset()
{
    ValueFilter::Reset();
    value_ = velocity_ = acceleration_ = jerk_ = 0.0f;
}

float PredictiveValueFilter::Process(uint32_t sampleCount, float x, int update)
{
    if (sampleCount == 0) {
        value_ = update != 0 ? x : 0.0f;
        velocity_ = acceleration_ = jerk_ = 0.0f;
        return x;
    }
    float alpha, beta;
    Gains(smoothing_, &alpha, &beta);
    const float d = std::fabs(value_ - x);
    if (d < jitterThreshold_) {
        const float f = d / jitterThreshold_;
        x = x * f + value_ * (1.0f - f);
    }
    const float predicted = value_ + velocity_ + acceleration_ * 0.5f + jerk_ * kJerkWeight;
    const float error = x - predicted;
    const float out = predicted + alpha * error;
    if (update != 0) {
        const float velocity = velocity_ + beta * error;
        const float acceleration = velocity - velocity_;
        jerk_ = acceleration - acceleration_;
        acceleration_ = acceleration;
        velocity_ = velocity;
        value_ = out;
    }
    return out;
}

void SmoothingValueFilter::Reset()
{
    ValueFilter::Reset();
    filtered_ = lastInput_ = trend_ = 0.0f;
}

float SmoothingValueFilter::Process(uint32_t sampleCount, float x, int update)
{
    if (sampleCount == 0) {
        filtered_ = update != 0 ? x : 0.0f;
        lastInput_ = trend_ = 0.0f;
        return x;
    }
    float f;
    if (sampleCount == 1) {
        f = (x + lastInput_) * 0.5f;
    } else {
        const float d = std::fabs(x - filtered_);
        float smoothed = x;
        if (d < jitterRadius_) {
            const float k = d / jitterRadius_;
            smoothed = x * k + filtered_ * (1.0f - k);
        }
        f = smoothed * (1.0f - smoothing_) + (filtered_ + trend_) * smoothing_;
    }
    const float t = (f - filtered_) * correction_ + trend_ * (1.0f - correction_);
    float out = f + t * prediction_;
    const float deviation = std::fabs(out - x);
    if (deviation > maximumDeviation_) {
        const float k = maximumDeviation_ / deviation;
        out = out * k + x * (1.0f - k);
    }
    if (update != 0) {
        filtered_ = f;
        lastInput_ = x;
        trend_ = t;
    }
    return out;
}

AveragingValueFilter::~AveragingValueFilter()
{
    delete[] samples_;
}

void AveragingValueFilter::Reset()
{
    ValueFilter::Reset();
    for (uint32_t i = 0; i < window_; ++i)
        samples_[i] = 0.0f;
    position_ = 0;
}

int AveragingValueFilter::SetWindow(uint32_t n)
{
    delete[] samples_;
    samples_ = nullptr;
    window_ = 0;
    if (n >= kMaxAveragingWindow) {
        bkMessage("AveragingValueFilter::SetWindow: %u samples refused\n", n);
        Reset();
        return 0;
    }
    if (n != 0) {
        samples_ = new (std::nothrow) float[n];
        if (samples_ == nullptr) {
            bkMessage("AveragingValueFilter::SetWindow: no memory for %u samples\n", n);
            Reset();
            return 0;
        }
        window_ = n;
    }
    Reset();
    return 1;
}

float AveragingValueFilter::Process(uint32_t, float x, int update)
{
    if (samples_ == nullptr)
        return x;
    float sum = x;
    for (uint32_t i = 0; i < window_; ++i)
        sum += samples_[i];
    if (update != 0) {
        samples_[position_] = x;
        position_ = (position_ + 1) % window_;
    }
    return sum / float(window_ + 1);
}

void ScaleColour(uint8_t out[4], const uint8_t in[4], float factor)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(float(in[i]) * factor);
}

void ColourOverWhite(uint8_t out[4], const uint8_t in[4])
{
    const int alpha = in[3];
    if (alpha == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const int k = kFullByte - alpha;
    int c[3];
    int m = kFullByte;
    for (int i = 0; i < 3; ++i) {
        c[i] = in[i] + (kFullByte - in[i]) * k / kFullByte;
        if (c[i] < m)
            m = c[i];
    }
    if (m == kFullByte) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t((c[i] - m) * kFullByte / (kFullByte - m));
    out[3] = uint8_t((kFullByte - m) / 2);
}

int StepAlphaState(int* state, int alpha)
{
    const bool zero = alpha == 0;
    const bool full = alpha == kAlphaFull;
    switch (*state) {
    case 2:
        if (full) {
            *state = 1;
            return 0;
        }
        *state = 3;
        return alpha + 1;
    case 3:
        if (zero) {
            *state = 0;
            return 0;
        }
        return alpha;
    case 4:
        if (zero) {
            *state = 1;
            return 0;
        }
        *state = 5;
        return alpha - 1;
    case 5:
        if (full) {
            *state = 0;
            return 0;
        }
        return alpha;
    case 6:
        if (zero) {
            *state = 3;
            return 1;
        }
        if (full) {
            *state = 5;
            return kAlphaFull - 1;
        }
        return alpha;
    case 7:
        if (zero)
            *state = 5;
        else if (full)
            *state = 3;
        return alpha;
    default:
        return alpha;
    }
}
