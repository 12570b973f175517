#pragma once
// A transform that pans to and fro about its local vertical axis, resting at each end: a
// turn of angle x (r - 0.5) degrees applied before a base transform, r running 0 (rest), 0
// to 1 (pan), 1 (rest), 1 to 0 (pan back) over a period of twice the pause plus the move.

#include "maths/transform.h"

class SweepTransform : public Transform {
public:
    SweepTransform();
    ~SweepTransform() override;

    // Stores the timing and the whole pan (degrees) and re-evaluates at the current time.
    // Negative times count as 0.
    void SetSweep(float moveTime, float pauseTime, float angle);
    // Replaces the base (held with one reference; null: identity) and re-evaluates.
    void SetBase(Transform* base);
    void Evaluate(float time);
    // The share of the pan reached at the time, 0 to 1. Without any move or pause time the
    // pan has no period and stays at its start.
    float PanShare(float time) const;

    Transform* Base() const { return base_; }

    float moveTime = 1.0f;
    float pauseTime = 1.0f;
    float angle = 1.0f;
    float currentTime = 0.0f;

private:
    Transform* base_ = nullptr;
};
