#include "engine/physics/spline_follower.h"

#include "engine/behaviours/spline_behaviour.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"

namespace {

constexpr int kDistanceIterations = 4;
constexpr float kThousandths = 1000.0f;

} // namespace

SplineFollower::SplineFollower(CQBehaviourSpline* spline, uint16_t initialFlags)
    : Transform(uint16_t(initialFlags | kTransformSpline)),
      splineNode_(spline != nullptr && spline->node != nullptr ? spline->node->CheckedHandle() : kNoNodeHandle)
{
}

CQWorldNode* SplineFollower::SplineNode() const
{
    CQCheckedNodeHandle handle = splineNode_;
    return handle.GetNode();
}

CQBehaviourSpline* SplineFollower::Spline() const
{
    CQWorldNode* owner = SplineNode();
    CQBehaviour* found = owner != nullptr ? owner->GetBehaviour(kBehaviourKindSpline) : nullptr;
    return found != nullptr && found->IsA(CQBehaviourSpline::GetTypeId()) ? static_cast<CQBehaviourSpline*>(found)
                                                                          : nullptr;
}

void SplineFollower::Start(int wrapMode, int parameterMode, float rate, float time, int forwards)
{
    wrap = wrapMode;
    mode = parameterMode;
    speed = rate;
    forward = forwards;
    parameter = 0.0f;
    lastDistance_ = 0.0f;
    Update(time);
}

void SplineFollower::Update(float time)
{
    const CQBehaviourSpline* spline = Spline();
    if (spline == nullptr)
        return;
    const float distance = time * speed;
    Vector3 at{};
    Vector3 direction{};
    float newRoll = 0.0f;
    if (mode != kSplineModeTime) {
        parameter = distance;
        if (spline->Evaluate(&at, &newRoll, parameter, mode, wrap, 0, nullptr, &direction, forward, 0) < 0)
            return;
    } else {
        parameter = spline->EvaluateAtDistance(&at, &newRoll, distance - lastDistance_, parameter, wrap, 0,
                                               kDistanceIterations, &direction, forward);
    }
    lastDistance_ = distance;
    roll = newRoll;
    SetPositionXYZ(at.x, at.y, at.z);
    if ((flags & kTransformRotated) != 0 && (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f)) {
        Quaternion facing;
        bQuatLookAt(&facing, direction, nullptr);
        SetRotation(facing);
    }
}

bool SplineFollower::IsAtEnd() const
{
    const CQBehaviourSpline* spline = Spline();
    if (spline == nullptr)
        return true;
    switch (mode) {
    case kSplineModeTime:
        return spline->statedLength < parameter;
    case kSplineModeSegmentMs:
        return parameter > float(spline->segmentCount) * kThousandths;
    case kSplineModeThousandths:
        return parameter > kThousandths;
    default:
        return true;
    }
}
