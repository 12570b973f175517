#pragma once
// Jointed systems of bodies (the kind built from an animated actor's skeleton): the set-up that
// conditions their bodies and joints before they are simulated, and the per-step joint
// preparation (world anchors, springs, relative angular damping) that runs before the solve.
// The joint and spring records hold only what these operations read and write; the physics
// world owns the rest of a joint and reaches them through the world seam.

#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"

#include <cstdint>

// Joint flags (engine/physics/dynamics/sim_joint.h); the set-up clears these on every joint.
constexpr uint32_t kSimJointSetupCleared = kSimJointGrouped | kSimJointWorldFrame;  // 0x8002

constexpr float kSimArticulatedDamping = 45.0f;
// The larger of a joint's two inertia traces is at most this many times the smaller.
constexpr float kSimArticulatedTraceRatio = 10.0f;

// Spring modes: the spring acts while stretched (1) or while compressed (0).
constexpr uint32_t kSimSpringWhileCompressed = 0;
constexpr uint32_t kSimSpringWhileStretched = 1;

struct SimJointSpring {
    alignas(16) Vector3 localAttachment[2];  // in each body's frame
    alignas(16) Vector3 worldAttachment[2];  // offsets from each body's position
    alignas(16) Vector3 vector;              // direction x stretch while acting, else zero
    alignas(16) Vector3 direction;
    float stretch;                           // length less rest length; 0 while not acting
    float restLength;
    float lengthSquared;
    float length;
    uint32_t mode;
    float stiffness;
};

struct SimArticulatedJoint {
    SimActor* bodies[2];
    int32_t type;
    uint32_t flags;
    alignas(16) Vector3 localAnchor[2];
    alignas(16) Vector3 anchorOffset[2];     // world offsets of the anchors from the bodies
    alignas(16) Vector3 localAxes[3];        // in the first body's frame
    alignas(16) Vector3 worldAxes[3];
    alignas(16) Vector3 separation;          // second anchor point less first, in world axes
    float projection[3];                     // the separation along the three world axes
    float damping;
    float secondDamping;
    SimJointSpring* springs[2];              // first (flag 0x10) and second (flag 0x8) spring
    SimArticulatedJoint* secondRecord;       // a limited hinge's second record, else null
};

// Conditions a jointed system: flag 0x1000, damping 45 on every joint with flags 0x8002 cleared,
// a wake ring over the bodies, sphere tensors for framed capsules and compounds, inertia traces
// of each joint's bodies within a ratio of 10, and the joint group rebuilt. Returns the system.
// The system's joints are SimArticulatedJoint records.
SimSystemRecord* simArticulatedSystemSetup(SimSystemRecord* system);
// The per-step preparation, then the group solve unless the system has flag 0x40000.
void simArticulatedSystemPreStep(SimSystemRecord* system, float dt);
// World anchors and axes, springs measured (and applied), separations, and the relative angular
// damping of each joint's bodies; no force or damping with system flag 0x40000.
void simJointSpringPreStep(SimSystemRecord* system, float dt);
