#include "engine/behaviours/spline_follower.h"

#include "engine/behaviours/spline_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"

namespace {

constexpr int kDistanceIterations = 3;
constexpr float kThousandths = 1000.0f;

CQCheckedNodeHandle HandleOf(const CQBehaviourSpline* spline)
{
    return spline != nullptr && spline->node != nullptr ? spline->node->CheckedHandle() : kNoNodeHandle;
}

} // namespace

SplineFollower::SplineFollower(CQBehaviourSpline* spline)
    : Transform(uint16_t(kTransformRotated | kTransformSpline)), spline_(spline), splineNode_(HandleOf(spline))
{
}

CQWorldNode* SplineFollower::SplineNode() const
{
    CQCheckedNodeHandle handle = splineNode_;
    return spline_ != nullptr ? handle.GetNode() : nullptr;
}

CQBehaviourSpline* SplineFollower::Spline() const
{
    // The spline counts only while its node is still there and still carries it.
    CQWorldNode* owner = SplineNode();
    if (owner == nullptr)
        return nullptr;
    return owner->GetBehaviour(kBehaviourKindSpline) == spline_ ? spline_ : nullptr;
}

void SplineFollower::Start(int newWrap, int newMode, float newSpeed, float value, int newFaceForward)
{
    wrap = newWrap;
    mode = newMode;
    speed = newSpeed;
    faceForward = uint8_t(newFaceForward != 0 ? 1 : 0);
    Update(value);
}

void SplineFollower::SetSpline(CQBehaviourSpline* spline)
{
    spline_ = spline;
    splineNode_ = HandleOf(spline);
    Update(time);
}

void SplineFollower::Update(float value)
{
    const float previous = time;
    time = value * speed;
    const CQBehaviourSpline* spline = Spline();
    if (spline == nullptr)
        return;
    const bool rotated = (flags & kTransformRotated) != 0;
    Vector3 tangent = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector3* wanted = rotated ? &tangent : nullptr;
    const int forward = rotated ? faceForward : 0;
    if (mode != kSplineModeTime) {
        spline->Evaluate(&position, &pointValue, time, mode, wrap, 1, nullptr, wanted, forward, 0);
    } else {
        time = spline->EvaluateAtDistance(&position, &pointValue, time - previous, previous, wrap, 1,
                                          kDistanceIterations, wanted, forward);
    }
    // A path with no extent at this point has no direction to face: the orientation stays.
    if (rotated && (tangent.x != 0.0f || tangent.y != 0.0f || tangent.z != 0.0f)) {
        const Vector3 along = {-tangent.x, -tangent.y, -tangent.z, 0.0f};
        Quaternion q;
        bQuatFromAngles(&q, along, -pointValue);
        if (smoothRotation != 0) {
            // A frame longer than a second would blend past the new orientation.
            float keep = 1.0f - timedelta;
            keep = keep < 0.0f ? 0.0f : (keep > 1.0f ? 1.0f : keep);
            bQuatNlerp(&q, q, rotation, keep);
        }
        SetRotation(q);
        // A facing that happens to be the identity must not stop the follower turning.
        flags |= kTransformRotated;
    }
    flags |= kTransformChanged;
}

int SplineFollower::IsFinished() const
{
    const CQBehaviourSpline* spline = Spline();
    if (spline == nullptr)
        return 1;
    switch (mode) {
    case kSplineModeTime:
        return spline->statedLength < time ? 1 : 0;
    case kSplineModeSegmentMs:
        return time > float(spline->segmentCount) * kThousandths ? 1 : 0;
    case kSplineModeThousandths:
        return time > kThousandths ? 1 : 0;
    default:
        return 1;
    }
}
