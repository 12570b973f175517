#pragma once
// Small helpers of the anim-graph behaviours: blend weights over a row of one-dimensional
// segments with cross-fade zones where neighbours overlap (optionally wrapping round, for
// directions), and an accelerating approach of a value to its target.

#include <cstdint>

#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

struct BlendSegment {
    float start = 0.0f;
    float fadeInFrom = 0.0f;  // where the previous segment ends
    float fadeOutTo = 0.0f;   // where the next segment starts
    float end = 0.0f;
    float weight = 0.0f;      // the output of EvaluateWeights
};

// The two segments that hold a value: a and b, -1 where there is none.
struct BlendSegmentPair {
    int32_t a = -1;
    int32_t b = -1;
};

class BlendSegmentSet {
public:
    // A fade fraction this close to either end snaps to it.
    static constexpr float kSnapFraction = 0.01f;

    BlendSegmentSet() = default;
    BlendSegmentSet(const BlendSegmentSet&) = delete;
    BlendSegmentSet& operator=(const BlendSegmentSet&) = delete;
    virtual ~BlendSegmentSet() = default;
    // The weight of every segment of this set, read from the other set.
    virtual void CopyWeights(const BlendSegmentSet& other);

    void SetCount(int32_t n, const AllocParams& params);
    void SetRange(float lower, float upper, int32_t wrap);
    void SetSegment(int32_t i, float start, float end);
    void EvaluateWeights(float x);

    int32_t Prev(int32_t i) const;
    int32_t Next(int32_t i) const;
    bool Contains(int32_t i, float x, bool first) const;
    BlendSegmentPair Find(float x) const;

    int32_t Count() const { return count_; }
    const BlendSegment& Segment(int32_t i) const { return segments_[uint32_t(i)]; }
    float Weight(int32_t i) const { return segments_[uint32_t(i)].weight; }
    float Lower() const { return lower_; }
    float Upper() const { return upper_; }
    float Span() const { return span_; }
    int32_t Wraps() const { return wrap_; }

private:
    CQArray<BlendSegment> segments_;
    float lower_ = 0.0f;
    float upper_ = 0.0f;
    float span_ = 0.0f;
    int32_t count_ = 0;
    int32_t wrap_ = 0;
};

class ValueSmoother {
public:
    static constexpr float kBaseStep = 0.005f;
    static constexpr float kAcceleration = 0.1f;
    static constexpr int32_t kDirectionUnset = 2;

    ValueSmoother() = default;
    virtual ~ValueSmoother() = default;
    virtual void Init(float value);
    // Moves the value toward the target by the current step, which grows by the acceleration
    // every frame and starts again from the base step whenever the target changes side.
    virtual ValueSmoother* Update(float frames, float target);

    float Value() const { return value_; }
    float Step() const { return step_; }
    int32_t Direction() const { return direction_; }

private:
    float baseStep_ = 0.0f;
    float acceleration_ = 0.0f;
    float value_ = 0.0f;
    float step_ = 0.0f;
    int32_t direction_ = 0;
};
