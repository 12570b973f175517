#pragma once
// Small drivers of animation weights and times: a one-dimensional blend space that turns a
// value into the weights of the entries whose ranges hold it, a value that eases towards a
// target with a step that grows while it keeps its direction, and a phase that wraps in [0, 1).

#include <cstdint>

class BlendSpace1D {
public:
    static constexpr int32_t kMaxEntries = 4;

    // Entries lose their ranges; the count becomes n (at most kMaxEntries).
    void SetEntryCount(int32_t n);
    void Release();
    void SetRange(float low, float high, bool wrap);
    void SetEntry(int32_t index, float lower, float upper);
    // Every weight 0, then the first two entries holding x (clamped, or wrapped, into the
    // range) share 1 by where x lies between the first one's upper and the second one's lower end.
    void Evaluate(float x);

    int32_t Count() const { return count_; }
    float Weight(int32_t index) const { return index >= 0 && index < count_ ? weights_[index] : 0.0f; }

private:
    struct Entry {
        float lower, upper;
    };
    Entry entries_[kMaxEntries] = {};
    float weights_[kMaxEntries] = {};
    int32_t count_ = 0;
    float low_ = 0.0f;
    float high_ = 1.0f;
    bool wrap_ = false;
};

class SmoothedValue {
public:
    static constexpr float kRate = 0.005f;
    static constexpr float kAcceleration = 0.1f;

    void Reset(float value);
    // k: the frame step in 60ths of a second.
    void Update(float k, float target);
    float Value() const { return value_; }
    float Step() const { return step_; }

private:
    float rate_ = kRate;
    float acceleration_ = kAcceleration;
    float value_ = 0.0f;
    float step_ = kRate;
    int32_t direction_ = 0;  // sign of the last gap seen; 0: none yet
};

class PhaseAccumulator {
public:
    void Reset() { phase_ = 0.0f; }
    void Advance(float step);
    float Phase() const { return phase_; }

private:
    float phase_ = 0.0f;
};
