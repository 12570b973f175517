#pragma once
// Joint preparation and breaking: once a step, before anything is solved, each joint record's
// anchors and axes are turned into world axes, the separation of its two points is split into
// per-axis errors and offsets by its point mode, its levers are measured, and joints whose
// separation or force crosses their break settings break. The constraint passes and the joint
// force pass read what is written here. A joint between a dynamic body and one that is not is
// prepared as a joint to a world point that follows the other body.

#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"

#include <cstdint>

// Break mode bits.
constexpr uint32_t kSimBreakable = 0x1;
constexpr uint32_t kSimBreakAxis0Above = 0x2;
constexpr uint32_t kSimBreakAxis0Below = 0x4;
constexpr uint32_t kSimBreakAxis1Above = 0x8;
constexpr uint32_t kSimBreakAxis1Below = 0x10;
constexpr uint32_t kSimBreakAxis2Above = 0x20;
constexpr uint32_t kSimBreakAxis2Below = 0x40;
constexpr uint32_t kSimBreakForceAbove = 0x2000;
constexpr uint32_t kSimBreakForceBelow = 0x4000;
constexpr uint32_t kSimBreakDropConstrained = 0x8000;  // force tests leave out the constrained axes
constexpr uint32_t kSimBreakDropFree = 0x10000;        // force tests leave out the free axes
constexpr uint32_t kSimBreakDestroys = 0x20000;
constexpr uint32_t kSimBreakRemoves = 0x40000;

// Errors (and active four-limit excesses) beyond this keep a record in the passes' islands.
constexpr float kSimJointIslandError = 3.0f;

// Four planes that hold a lever point on B inside a region of A, kept in the swing lever's
// place while the record has flag 0x40. Planes are world normals with the plane's offset in w.
struct SimJointFourLimits {
    alignas(16) Vector3 planeNormals[4];   // A axes
    alignas(16) Vector3 worldPlanes[4];
    alignas(16) Vector3 leverPointA;       // the lever point in A axes (preparation)
    alignas(16) Vector3 armA;              // from A's centre to the lever point, world axes
    alignas(16) Vector3 leverPointB;       // B axes
    alignas(16) Vector3 worldLeverOffsetB;
    float excesses[4];
    int32_t active[4];                     // 1 while the lever point is on or behind the plane
    float storedForces[4];                 // the planes' rows in the last force pass
    float storedImpulses[4];               // and in the last impulse pass
    float stiffness;
    float stiffnessFactor;
    float damping;
    float dampingFactor;
};

// The four-limit block of a record with flag 0x40, or null. With flag 0x10 the place holds a
// swing lever, which comes first.
inline SimJointFourLimits* simJointFourLimits(SimJointRecord* record)
{
    if (!(record->flags & kSimJointFourLimits) || (record->flags & kSimJointFirstSpring) ||
        record->swingLever == nullptr)
        return nullptr;
    return reinterpret_cast<SimJointFourLimits*>(record->swingLever);
}

// Stage 4 of the step: the break pass, then every record of the joint ring with flag 0x1 or
// 0x100 and without 0x2000000, in ring order. Nothing without joint records.
void simWorldPrepareJoints(SimWorld* world);
// Prepares one record, or with `wholeJoint` every record of its joint, head first. A record whose
// own bodies are both missing or asleep is left as it was (the whole joint too).
void simJointPrepare(SimJointRecord* record, int wholeJoint);
// Measures one lever: its world points, its distance and excess over (kind 1) or under (kind 0)
// the limit. A side's world lever point is an offset from its body's centre when that body is the
// record's own, else a world point; a missing body leaves the stored world point.
void simJointPrepareLever(SimJointRecord* record, const SimActor* bodyA, const SimActor* bodyB, int aIsOwn, int bIsOwn,
                          SimJointLever* lever);
// The break pass over the world's joint ring: a breaking joint is disabled, its callback told
// the reason, and it is removed from the world or destroyed as its break mode asks.
void simWorldBreakJoints(SimWorld* world);
// The first break condition the record meets (a break mode bit), from its last preparation and
// the force it last held with (the constraint force, and in a world that solves joints by
// impulses the stored impulses over a step); 0 when it holds.
uint32_t simJointTestBreak(const SimJointRecord* record);
// Brings body B back onto A's anchor: gradually by the fraction (through position corrections),
// or at once. With `bOnly` body A never moves; otherwise the gap is shared by inverse mass.
void simJointSnap(SimJointRecord* joint, float fraction, int gradual, int bOnly);
