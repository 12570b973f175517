#pragma once
// A transform that swings a base transform to and fro about the base's own vertical axis, with
// a pause at each end: over one period of 2 x (hold + ramp) seconds it rests at -angle/2 for
// `hold`, turns to +angle/2 in `ramp`, rests there for `hold` and turns back in `ramp`. Without
// a base it swings about the world's y axis at the origin. The security camera drives one with
// its running time.

#include "maths/transform.h"

class SweepTransform : public Transform {
public:
    SweepTransform();
    ~SweepTransform() override;

    // Stores the timing and the whole swing (degrees) and recomputes at `time`. Negative
    // timings count as 0.
    void SetParams(float ramp, float hold, float angle);
    // Replaces the base (held with one reference; null: identity) and recomputes at `time`.
    void SetBase(Transform* base);
    // Recomputes the transform for the time in seconds.
    void Update(float t);
    // The share of the swing reached at the time, 0 to 1. Without a period (ramp and hold both
    // 0) the swing stays at its start.
    float SwingShare(float t) const;

    Transform* Base() const { return base_; }

    float ramp = 1.0f;   // seconds from one end to the other
    float hold = 1.0f;   // seconds of rest at each end
    float angle = 1.0f;  // whole swing in degrees
    float time = 0.0f;   // the last time given

private:
    Transform* base_ = nullptr;
};
