#pragma once
// The joint types simCreateJoint builds: for each type the records of its group, their anchors,
// frames, point modes, half-ranges, levers, springs and drive axes. The creation table starts
// with these set-ups (joint_create.cpp); a caller may still replace an entry.

#include "engine/physics/dynamics/joint_create.h"
#include "maths/maths_types.h"

#include <cstdint>

// Type 10's extra block: the steering lever as built (L along the axle, already turned about the
// suspension axis by minus the creation steering angle) and that axis, both in A axes. Owned by
// the wheel's head and freed with the joint.
struct SimSteeringBlock {
    alignas(16) Vector3 lever;
    alignas(16) Vector3 suspensionAxis;
};

// The set-up of each built type, null for a type that has none (2, 3, 4, 8, outside 0..23).
SimJointSetup* simBuiltInJointSetup(int32_t type);

// Pairs of parameter-block scalars that form a (minimum, maximum) range, in scalar order; the
// creation refuses a range whose minimum is above its maximum. Returns the number of ranges.
int32_t simJointTypeRanges(int32_t type, int32_t (*pairs)[2], int32_t capacity);

// A short readable name of the type for messages ("hinge", "wheel"), "?" for others.
const char* simJointTypeName(int32_t type);
