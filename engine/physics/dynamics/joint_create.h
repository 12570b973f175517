#pragma once
// Making joints: simCreateJoint turns the caller's anchors and the axes of the type's parameter
// block into body axes, reads the block's scalars and hands everything to the set-up of the
// type. The set-ups of the joint types register themselves in a table; a type without one gets a
// joint made by the conventions alone (its records initialised, the head marked, the world
// vectors refreshed), and a type-22 spring its record with the block's three values.

#include "engine/physics/dynamics/sim_joint.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr int32_t kSimJointMaxBlockAxes = 3;
constexpr int32_t kSimJointMaxBlockScalars = 8;

// What a type's set-up receives: the anchors after the anchor convention (flag 0x800 already
// cleared from `flags`), the block's axes in block order after the axis convention, and its
// scalars in block order (types 21 and 22: stiffness, damping, rest length, zeros without block).
struct SimJointSetupArgs {
    void* storage;           // the caller's storage (a SimSpring for type 22), or null
    SimActor* bodyA;
    SimActor* bodyB;
    Vector3 anchorA;
    Vector3 anchorB;
    Vector3 axes[kSimJointMaxBlockAxes];
    float scalars[kSimJointMaxBlockScalars];
    int32_t axisCount;
    int32_t scalarCount;
    uint32_t flags;
    int32_t type;
    void* userValue;
    float maximumForce;      // type 22: 0
};

using SimJointSetup = SimJoint*(const SimJointSetupArgs& args);

// The set-up of a type (null: the conventions alone); the built-in set-ups of joint_types.h
// until replaced. Returns the previous entry; a type the
// creation does not build keeps no entry (null is returned and nothing is stored).
SimJointSetup* simSetJointSetup(int32_t type, SimJointSetup* setup);
SimJointSetup* simJointSetup(int32_t type);

// A type-22 spring with the block's three values and a maximum force of args.maximumForce, in
// the caller's storage (marked 0x80000000) or a new record; its ring links point at itself.
SimJoint* simMakeSpring(const SimJointSetupArgs& args);

// Whether simCreateJoint builds the type, and whether it must have a parameter block.
bool simJointTypeBuilt(int32_t type);
bool simJointTypeNeedsBlock(int32_t type);

// A joint of the type between body A and body B (either may be none: the world), in the storage
// given or a new block, not yet in any world. Anchors may be missing ((0, 0, 0, 1)); with flag
// 0x800 they are in world axes and turned into their bodies' axes (the flag is not kept); with
// flag 0x1000 the block's axes are in world axes and turned likewise (the flag is kept). None for
// types 2, 3, 4, 8 and those outside 0..23, for a type that needs a block and gets none, for a
// block with a non-finite value or a range whose minimum is above its maximum (FLT_MAX stands
// for unlimited), and when the records cannot be allocated; each with one message.
SimJoint* simCreateJoint(void* storage, SimActor* bodyA, SimActor* bodyB, const Vector3* anchorA,
                         const Vector3* anchorB, uint32_t flags, int32_t type, const float* block, void* userValue);
