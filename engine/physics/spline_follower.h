#pragma once
// A transform that follows a node's spline: every update it stands at the spline's point for
// the time (times its speed), keeps the spline's roll there and, when it is oriented, faces
// along the path. The spline is found through its node's checked handle each time, so a
// spline whose node has gone leaves the follower where it was.

#include "engine/world/node_reference.h"
#include "maths/transform.h"

class CQBehaviourSpline;
class CQWorldNode;

class SplineFollower : public Transform {
public:
    // Wrap 2, mode 2, parameter 0, speed 1; flags as for a transform (0x2: faces the path).
    SplineFollower(CQBehaviourSpline* spline, uint16_t flags);

    void Start(int wrap, int mode, float speed, float time, int forward);
    void Update(float time);
    // True without a spline, and once the parameter has passed the spline's end in its mode.
    bool IsAtEnd() const;

    // The spline's behaviour and node now, or null once the node has gone.
    CQBehaviourSpline* Spline() const;
    CQWorldNode* SplineNode() const;

    int32_t wrap = 2;
    int32_t mode = 2;
    float parameter = 0.0f;
    float speed = 1.0f;
    int32_t forward = 0;
    float roll = 0.0f;  // radians, at the last update

private:
    CQCheckedNodeHandle splineNode_;
    float lastDistance_ = 0.0f;
};
