#pragma once
// The simulation world and the record of a physics system, with the fields the collision
// code's bodies read and write. The physics step extends both.

#include "engine/collision/record_pointers.h"
#include "maths/maths_types.h"

#include <cstdint>

struct SimActor;

// World flags.
constexpr uint32_t kSimWorldNoRestTests = 0x40;      // no rest tests and no sleeping
constexpr uint32_t kSimWorldKeepWakeLinks = 0x80;
constexpr uint32_t kSimWorldRestSnapshots = 0x100000;

struct SimWorld {
    Vector3 gravity;
    float restThreshold;        // velocity components at or below it are zeroed
    float stepLength;
    float stokesReferenceSpeed;
    float sheetDragScale;
    uint32_t flags;
    void* collisionTree;
    SimActor* awakeRings[2];    // sentinels of the two rings of awake bodies
    SimActor* allBodies;        // sentinel of the ring of all bodies
    void* joints;               // ring of joint records
    int32_t bodyCount;
    float restLinearSquared;
    float restAngularSquared;
    float restDelay;
    float restDistanceSquared;
    float restAngleLimit;
    float time;

    // What the simulation behaviour configures (stepLength is the current step size).
    uint32_t flags2;
    int32_t stepArgument;
    int32_t type;
    float unitScale;
    float maximumStep;
    float baseValue;
    float solverValue;
    float linearThreshold;
    float angularThreshold;
    float restValue;
    int32_t solverMode;
    void* owner;
    // As created: capacities and the creation arguments a copy is made with again.
    int32_t bodyCapacity;
    int32_t contactCapacity;
    int32_t jointCapacity;
    int32_t solverRowCapacity;
    int32_t lastArgument;
    uint32_t createFlags;
    // Stored as set: a², b², c², d², e, f², g.
    float thresholds[7];
};

// System kinds and flags.
constexpr uint32_t kSimSystemArticulated = 2;
constexpr uint32_t kSimSystemSheet = 3;
constexpr uint32_t kSimSystemBuoyancy = 6;
constexpr uint32_t kSimSystemNoSprings = 0x40000;  // no spring forces and no group solve

struct SimSystemRecord {
    uint32_t kind;
    uint32_t flags;
    SimActor** bodies;
    int32_t bodyCount;
    void** joints;
    int32_t jointCount;
    float massScale;            // for bodies with flag 0x100000
    void* jointGroup;
    SimActor* buoyancyIgnored;  // a body that buoyancy passes over
};

// Brings the body's animation-link flag (0x8000000) in line with its link. The world's rings
// are the step's; it files bodies again there.
void simWorldRefileActor(SimWorld* world, SimActor* body);
