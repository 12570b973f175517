#pragma once
// Operations on an existing joint: destroying it, its flags, stiffness, damping and friction
// factors, breaking, limit relaxation, anchor shifts and moves, scaling and a wheel's steering.
// Each accepts any record of a joint and works from its head over the whole group, unless said
// otherwise. The flag, parameter, friction, system, key and drive-weight operations leave a
// compact spring (type 22) alone.

#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "maths/maths_types.h"

#include <cstdint>

// Removes the joint from its world, frees its levers and extra blocks and then the group (a
// group in caller storage is marked 0x40000000 instead). A compact spring is unlinked from its
// world's spring ring (its bodies woken) and freed, or marked in caller storage. Null: nothing.
void simDestroyJoint(SimJointRecord* joint);

// Flags become (flags & ~mask) | (values & mask): on the head with the whole mask, on the other
// records without 0x100; a spring record (0x10000) keeps 0x8000. Both bodies are woken when the
// head's enabled bit really changes.
void simJointSetFlags(SimJointRecord* joint, uint32_t mask, uint32_t values);
// Factors only (a zero argument keeps its value); the swing arguments count 0.3 and 0.6, the twist
// ones 0.05 and 0.4, as at lever creation. The effective values follow when the joint is added
// to a world.
void simJointSetParams(SimJointRecord* joint, float stiffness, float damping, float swingStiffness,
                       float swingDamping, float twistStiffness, float twistDamping);
// Both rates on every record; flag 0x4000000 exactly when both are 0.
void simJointSetFriction(SimJointRecord* joint, float angular, float linear);
void simJointSetSystem(SimJointRecord* joint, SimSystemRecord* system);
void simJointSetKey(SimJointRecord* joint, uint32_t key);  // the head's
void simJointSetDriveWeight(SimJointRecord* joint, float weight);
// The head's constant torque about its angular drive axis.
void simJointSetAxialTorque(SimJointRecord* joint, float torque);

// The head breaks by `bits` (0x2/0x4, 0x8/0x10, 0x20/0x40 name the first, second and third free
// direction, moved onto frame axes by the head's point mode), the force thresholds and the
// callback.
void simJointSetBreakable(SimJointRecord* joint, uint32_t bits, float maximumForce, float minimumForce,
                          SimJointBreakCallback* callback);

// Mode 0 restores every lever's limit from its stored angle; otherwise the joint is prepared and
// each lever is lifted out of the way (widen 0: an at-most limit to 1,000,000, an at-least limit
// to 0) or widened to where it stands (by its excess, positive for at-most, negative for
// at-least).
void simJointRelaxLimits(SimJointRecord* joint, int32_t mode, int32_t widen);

// Adds a shift to the anchors (and lever points) of the sides given, on the unchained records;
// then the world vectors are refreshed.
void simJointShiftAnchors(SimJointRecord* joint, const Vector3* shiftA, const Vector3* shiftB);
// Shifts the world-side anchor of the given record's joint.
void simJointShiftWorldAnchor(SimJointRecord* joint, const Vector3& shift);
// Turns the world side by q, about the pivot when one is given.
void simJointMoveWorldSide(SimJointRecord* joint, const Quaternion& q, const Vector3* pivot);
// The world position of a side's anchor: the record's own with `own`, else the head's (a hinge's
// midpoint for types 5 and 6). Writes x, y and z.
void simJointGetAnchor(const SimJointRecord* record, Vector3* out, int32_t side, bool own);
// Scales lengths about the world anchors (by the factor on a body's side), stiffness inversely.
void simJointScale(SimJointRecord* joint, float factor);
// Turns a wheel's steering lever about its suspension axis; nothing for any other type.
void simJointSetSteering(SimJointRecord* joint, float angle);
