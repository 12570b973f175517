#pragma once
// Small numeric helpers shared by the cameras and the contexts: the blend curve that shapes
// every timed change, the four smoothing filters the cursors use, and three byte-colour helpers.

#include <cstdint>

// Blend kinds of a timed change: 0 no change, 1 linear, 2 ease in, 3 ease out, 4 ease in-out,
// 5 at once.
constexpr int kBlendNone = 0;
constexpr int kBlendLinear = 1;
constexpr int kBlendEaseIn = 2;
constexpr int kBlendEaseOut = 3;
constexpr int kBlendEaseInOut = 4;
constexpr int kBlendAtOnce = 5;

// The weight of a blend at fraction t; t above 1 and every kind but 1 to 4 give 1.
float BlendCurve(int kind, float t);

class ValueFilter {
public:
    explicit ValueFilter(float smoothing = 0.0f) : smoothing_(smoothing) {}
    virtual ~ValueFilter() = default;

    // The filtered value of x; with `update` the filter's state takes the sample.
    virtual float Filter(float x, int update);
    virtual void Reset();

    void SetSmoothing(float smoothing) { smoothing_ = smoothing; }
    float Smoothing() const { return smoothing_; }
    uint32_t SampleCount() const { return sampleCount_; }

protected:
    virtual float Process(uint32_t sampleCount, float x, int update) = 0;

    uint32_t sampleCount_ = 0;
    float smoothing_;
};

// Kind 0: double exponential smoothing.
class ExponentialValueFilter : public ValueFilter {
public:
    using ValueFilter::ValueFilter;
    void Reset() override;

protected:
    float Process(uint32_t sampleCount, float x, int update) override;

private:
    float trend_ = 0.0f;
    float value_ = 0.0f;
};

// Kind 1: predicts from velocity, acceleration and jerk; small moves are damped as jitter.
class PredictiveValueFilter : public ValueFilter {
public:
    using ValueFilter::ValueFilter;
    void Reset() override;
    void SetJitterThreshold(float threshold) { jitterThreshold_ = threshold; }

protected:
    float Process(uint32_t sampleCount, float x, int update) override;

private:
    float jitterThreshold_ = 0.0f;
    float value_ = 0.0f;
    float velocity_ = 0.0f;
    float acceleration_ = 0.0f;
    float jerk_ = 0.0f;
};

// Kind 2: smoothing with a trend, jitter radius and a bound on the deviation from the input.
class SmoothingValueFilter : public ValueFilter {
public:
    using ValueFilter::ValueFilter;
    void Reset() override;
    void SetCorrection(float value) { correction_ = value; }
    void SetPrediction(float value) { prediction_ = value; }
    void SetJitterRadius(float value) { jitterRadius_ = value; }
    void SetMaximumDeviation(float value) { maximumDeviation_ = value; }

protected:
    float Process(uint32_t sampleCount, float x, int update) override;

private:
    float correction_ = 0.0f;
    float prediction_ = 0.0f;
    float jitterRadius_ = 0.0f;
    float maximumDeviation_ = 0.0f;
    float filtered_ = 0.0f;
    float lastInput_ = 0.0f;
    float trend_ = 0.0f;
};

// Kind 3: the mean of the input and the last N inputs.
class AveragingValueFilter : public ValueFilter {
public:
    using ValueFilter::ValueFilter;
    ~AveragingValueFilter() override;
    void Reset() override;
    // Room for n samples, all 0; 0 when the request is refused (no samples are kept then).
    int SetWindow(uint32_t n);

protected:
    float Process(uint32_t sampleCount, float x, int update) override;

private:
    float* samples_ = nullptr;
    uint32_t window_ = 0;
    uint32_t position_ = 0;
};

// Each byte times factor, truncated.
void ScaleColour(uint8_t out[4], const uint8_t in[4], float factor);
// The colour that, drawn with the answered alpha over white, gives `in` drawn over white.
void ColourOverWhite(uint8_t out[4], const uint8_t in[4]);
// Steps a fade state machine; answers the new alpha (0 to 127).
int StepAlphaState(int* state, int alpha);
