#pragma once
// Jointed systems of bodies (the kind built from an animated actor's skeleton): the set-up that
// conditions their bodies and joints before they are simulated, and the per-step joint
// preparation (world anchors, springs, relative angular damping) that runs before the system's
// own joint solver. The joints are the system's joint records; a record's swing and twist
// levers are its first and second springs.

#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// Joint flags (engine/physics/dynamics/sim_joint.h); the set-up clears these on every joint.
constexpr uint32_t kSimJointSetupCleared = kSimJointGrouped | kSimJointWorldFrame;  // 0x8002

// The angular friction every joint of a set-up system gets; its linear friction is 0.
constexpr float kSimArticulatedDamping = 45.0f;
// The larger of a joint's two inertia traces is at most this many times the smaller.
constexpr float kSimArticulatedTraceRatio = 10.0f;

// Spring modes (a lever's kind): the spring acts while stretched (1) or while compressed (0).
constexpr int32_t kSimSpringWhileCompressed = 0;
constexpr int32_t kSimSpringWhileStretched = 1;

// Conditions a jointed system: flag 0x1000, angular friction 45 on every joint with flags 0x8002
// cleared, a wake ring over the bodies, sphere tensors for framed capsules and compounds,
// inertia traces of each joint's bodies within a ratio of 10, and the system's joint solver
// built over its joints (each marked 0x8000). Returns the system.
SimSystemRecord* simArticulatedSystemSetup(SimSystemRecord* system);
// The per-step preparation, then the system's joint solver unless the system has flag 0x40000.
void simArticulatedSystemPreStep(SimSystemRecord* system, float dt);
// World anchors and axes, springs measured (and applied), separations and their errors along
// the world axes, and the relative angular damping of each joint's bodies; no force or damping
// with system flag 0x40000.
void simJointSpringPreStep(SimSystemRecord* system, float dt);
