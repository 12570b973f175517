#pragma once
// Joint forces and springs: besides the constraint passes, joints act on their bodies through
// forces. The joint force pass drives joints with constant axial torques and forces and, for
// bodies that ask for it (user flag 0x200 on both), holds them with a spring and damper: a
// stiffness force on the separation, damping of a growing error, friction along free axes and on
// the relative spin, the slide spring of slides and the lever forces. The spring pass does the
// same for compact springs. Everything reads what the joint preparation has just written.

#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// World flags the passes read.
constexpr uint32_t kSimWorldNoJointDamping = 0x2000;
constexpr uint32_t kSimWorldNoJointFriction = 0x4000;
// Body user flag: the joint is held by forces as well.
constexpr uint32_t kSimUserJointForces = 0x200;
// Shared by the stage flags and the bodies' user flags: the constraint passes record the force.
constexpr uint32_t kSimJointPassesRecordForce = 0x8;

// Stage 6 of the step: every enabled record of the joint ring with a body awake.
void simWorldApplyJointForces(SimWorld* world, float dt);
// The two drives: torque about the head's angular drive axis (A gets it, B the opposite) and a
// force along its linear drive axis (A gets minus, B plus, at their world offsets).
void simJointApplyAxialTorque(SimJointRecord* record, float torque);
void simJointApplyAxialForce(SimJointRecord* record, float force);
// The force of one lever while it is beyond its limit, and the damping of its growing excess.
void simJointApplyLeverForce(SimWorld* world, SimJointRecord* record, SimActor* bodyA, SimActor* bodyB,
                             SimJointLever* lever, float dt);
// Stage 7 of the step: every spring of the spring ring. A breakable spring beyond its maximum
// force is disabled and leaves the world instead.
void simWorldApplySprings(SimWorld* world, float dt);
