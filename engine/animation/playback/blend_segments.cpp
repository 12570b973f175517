#include "engine/animation/playback/blend_segments.h"

#include <new>

#include "maths/vector.h"

void BlendSegmentSet::CopyWeights(const BlendSegmentSet& other)
{
    for (int32_t i = 0; i < count_ && i < other.count_; ++i)
        segments_[uint32_t(i)].weight = other.segments_[uint32_t(i)].weight;
}

void BlendSegmentSet::SetCount(int32_t n, const AllocParams& params)
{
    // The array keeps the parameters it was made with: a new one takes the caller's.
    segments_.~CQArray();
    new (&segments_) CQArray<BlendSegment>(params);
    count_ = n > 0 ? n : 0;
    const BlendSegment zero{};
    segments_.Resize(uint32_t(count_), &zero);
    // A reservation that failed leaves fewer segments than asked: never index past them.
    count_ = int32_t(segments_.Count());
}

void BlendSegmentSet::SetRange(float lower, float upper, int32_t wrap)
{
    lower_ = lower;
    upper_ = upper;
    span_ = upper - lower;
    wrap_ = wrap;
}

int32_t BlendSegmentSet::Prev(int32_t i) const
{
    if (i > 0)
        return i - 1;
    return wrap_ != 0 ? count_ - 1 : -1;
}

int32_t BlendSegmentSet::Next(int32_t i) const
{
    if (i < count_ - 1)
        return i + 1;
    return wrap_ != 0 ? 0 : -1;
}

void BlendSegmentSet::SetSegment(int32_t i, float start, float end)
{
    if (i < 0 || i >= count_)
        return;
    BlendSegment& segment = segments_[uint32_t(i)];
    segment.start = start;
    segment.end = end;
    const int32_t prev = Prev(i);
    const int32_t next = Next(i);
    if (i > 0) {
        segment.fadeInFrom = segments_[uint32_t(prev)].end;
        segments_[uint32_t(prev)].fadeOutTo = start;
    }
    if (wrap_ == 0) {
        if (prev == -1)
            segment.fadeInFrom = start;
        if (next == -1)
            segment.fadeOutTo = end;
    } else if (count_ == i + 1) {
        segments_[0].fadeInFrom = end;
        segment.fadeOutTo = segments_[0].start;
    }
}

bool BlendSegmentSet::Contains(int32_t i, float x, bool first) const
{
    const BlendSegment& segment = segments_[uint32_t(i)];
    float s = segment.start;
    const float e = segment.end;
    if (wrap_ != 0) {
        if (s > e)
            s -= span_;
        if (x > e)
            x -= span_;
    }
    const bool afterStart = x > s || (wrap_ == 0 && first && x >= s);
    return afterStart && e >= x;
}

BlendSegmentPair BlendSegmentSet::Find(float x) const
{
    BlendSegmentPair pair;
    for (int32_t i = 0; i < count_; ++i) {
        if (!Contains(i, x, i == 0))
            continue;
        if (pair.a == -1) {
            pair.a = i;
        } else {
            pair.b = i;
            break;
        }
    }
    // Across the wrap the fade runs from the last segment into the first.
    if (wrap_ != 0 && pair.a == 0 && pair.b == count_ - 1) {
        pair.a = count_ - 1;
        pair.b = 0;
    }
    return pair;
}

void BlendSegmentSet::EvaluateWeights(float x)
{
    for (int32_t i = 0; i < count_; ++i)
        segments_[uint32_t(i)].weight = 0.0f;
    if (x < lower_)
        x = lower_;
    if (x > upper_)
        x = upper_;
    const BlendSegmentPair pair = Find(x);
    if (pair.a == -1)
        return;
    if (pair.b == -1) {
        segments_[uint32_t(pair.a)].weight = 1.0f;
        return;
    }
    const BlendSegment& a = segments_[uint32_t(pair.a)];
    const float c = a.fadeOutTo;
    float d = a.end;
    if (c > d)
        d += span_;
    if (x < c)
        x += span_;
    // A fade zone of no width (segments that only touch across the wrap) hands over at once.
    float t = d > c ? (x - c) / (d - c) : 1.0f;
    if (t < kSnapFraction)
        t = 0.0f;
    if (t > 1.0f - kSnapFraction)
        t = 1.0f;
    segments_[uint32_t(pair.a)].weight = 1.0f - t;
    segments_[uint32_t(pair.b)].weight = t;
}

void ValueSmoother::Init(float value)
{
    baseStep_ = kBaseStep;
    acceleration_ = kAcceleration;
    value_ = value;
    step_ = kBaseStep;
    direction_ = kDirectionUnset;
}

ValueSmoother* ValueSmoother::Update(float frames, float target)
{
    const int32_t direction = target > value_ ? -1 : (target < value_ ? 1 : 0);
    if (direction != direction_) {
        direction_ = direction;
        step_ = baseStep_ * frames;
    }
    value_ = bFloatMoveTowards(value_, target, step_);
    step_ += frames * acceleration_;
    return this;
}
