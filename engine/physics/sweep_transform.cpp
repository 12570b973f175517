#include "engine/physics/sweep_transform.h"

#include "maths/matrix.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.01745329238474369f;
constexpr float kHalf = 0.5f;

float NotNegative(float value)
{
    return value > 0.0f ? value : 0.0f;
}

} // namespace

SweepTransform::SweepTransform() : Transform(kTransformRotated) {}

SweepTransform::~SweepTransform()
{
    SetBase(nullptr);
}

void SweepTransform::SetParams(float newRamp, float newHold, float newAngle)
{
    // Designer timings below 0 would swing past the ends.
    ramp = NotNegative(newRamp);
    hold = NotNegative(newHold);
    angle = newAngle;
    Update(time);
}

void SweepTransform::SetBase(Transform* base)
{
    if (base != nullptr)
        base->AddRef(0);
    if (base_ != nullptr)
        base_->Release(0);
    base_ = base;
    Update(time);
}

float SweepTransform::SwingShare(float t) const
{
    const float period = 2.0f * (hold + ramp);
    // No period to take a remainder by: the swing rests at its start.
    if (!(period > 0.0f) || !std::isfinite(t))
        return 0.0f;
    const float c = std::fmod(t, period);
    if (c < hold)
        return 0.0f;
    if (c < hold + ramp)
        return (c - hold) / ramp;
    if (c < 2.0f * hold + ramp)
        return 1.0f;
    return (period - c) / ramp;
}

void SweepTransform::Update(float t)
{
    time = t;
    Matrix44 base;
    if (base_ != nullptr)
        base_->GetMatrix(&base);
    else
        bMatrixCopy(&base, kMatrixIdentity);
    Matrix44 turn;
    bMatrixRotationY(&turn, angle * kDegreesToRadians * (SwingShare(t) - kHalf));
    Matrix44 result;
    bMatrixMultiplyAffine(&result, base, turn);
    SetFromMatrix(result);
}
