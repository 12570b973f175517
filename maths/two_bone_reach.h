#pragma once
// The two-bone reach solver used by the animation graph's two-bone IK: bends a limb of two
// segments (root - middle - end) so that its end reaches toward a target, keeping both
// segment lengths.

#include "maths/maths_types.h"

// plane (may be null) gives the bend plane's normal in x, y, z; without it the plane of the
// limb is used (or of root, middle and target when the limb is nearly straight). Writes the
// new middle and end joints (x, y, z) and returns the bend angle at the middle joint.
float bSolveTwoBoneReach(const Vector3& root, const Vector3& middle, const Vector3& end, const Vector3& target,
                         Vector3* newMiddle, Vector3* newEnd, const Vector4* plane);
