#pragma once
// A transform that follows a spline behaviour: every update it stands at the spline's point for
// the caller's value times its speed, keeps the spline's control-point value there and, when
// the transform is rotated (flag 0x2), faces along the path with that value as its roll,
// blended into its previous orientation by the frame time when smoothing.
//
// The follower does not own its spline. It also keeps the spline node's checked handle, so a
// spline whose node has gone counts as missing: the follower then does nothing.

#include "engine/core/node_reference.h"
#include "maths/transform.h"

class CQBehaviourSpline;
class CQWorldNode;

class SplineFollower : public Transform {
public:
    // Wrap 2, mode 2, speed 1, smoothing on; the transform rotated, with flag 0x400.
    explicit SplineFollower(CQBehaviourSpline* spline);

    // Stores the settings and updates at the value.
    void Start(int wrap, int mode, float speed, float value, int faceForward);
    // Stores the spline (null: none) and updates at `time`.
    void SetSpline(CQBehaviourSpline* spline);
    // Recomputes position and orientation for the value (times the speed).
    virtual void Update(float value);
    // 1 once `time` is past the spline's end in its mode; 1 without a spline or for an
    // unknown mode.
    int IsFinished() const;

    // The spline behaviour and its node, or null once the node has gone.
    CQBehaviourSpline* Spline() const;
    CQWorldNode* SplineNode() const;

    int32_t wrap = 2;
    int32_t mode = 2;
    float time = 0.0f;
    float speed = 1.0f;
    float pointValue = 0.0f;   // the spline's control-point value here (radians of roll)
    uint8_t smoothRotation = 1;
    uint8_t faceForward = 0;

private:
    CQBehaviourSpline* spline_ = nullptr;
    CQCheckedNodeHandle splineNode_;
};
