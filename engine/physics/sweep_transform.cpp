#include "engine/physics/sweep_transform.h"

#include "maths/euler.h"
#include "maths/quaternion.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalf = 0.5f;

float NotNegative(float value)
{
    return value > 0.0f ? value : 0.0f;
}

} // namespace

SweepTransform::SweepTransform() : Transform(0) {}

SweepTransform::~SweepTransform()
{
    SetBase(nullptr);
}

void SweepTransform::SetSweep(float move, float pause, float wholeAngle)
{
    moveTime = NotNegative(move);
    pauseTime = NotNegative(pause);
    angle = wholeAngle;
    Evaluate(currentTime);
}

void SweepTransform::SetBase(Transform* base)
{
    if (base != nullptr)
        base->AddRef(0);
    if (base_ != nullptr)
        base_->Release(0);
    base_ = base;
    if (base != nullptr)
        Evaluate(currentTime);
}

float SweepTransform::PanShare(float time) const
{
    const float period = 2.0f * (pauseTime + moveTime);
    if (!(period > 0.0f) || !std::isfinite(time))
        return 0.0f;
    const float c = std::fmod(time, period);
    if (c < pauseTime)
        return 0.0f;
    if (c < pauseTime + moveTime)
        return (c - pauseTime) / moveTime;
    if (c < 2.0f * pauseTime + moveTime)
        return 1.0f;
    return (period - c) / moveTime;
}

void SweepTransform::Evaluate(float time)
{
    currentTime = time;
    Quaternion turn;
    bQuatFromEulerAngles(&turn, 0.0f, angle * (PanShare(time) - kHalf) * kDegreesToRadians, 0.0f);
    if (base_ != nullptr) {
        Copy(*base_);
        Quaternion turned;
        bQuatMultiply(&turned, turn, base_->rotation);
        SetRotation(turned);
    } else {
        SetPositionXYZ(0.0f, 0.0f, 0.0f);
        SetRotation(turn);
    }
    flags |= kTransformChanged;
}
