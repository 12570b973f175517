#pragma once
// The fixed-capacity records a simulation world keeps in its block: collision events of the
// current pass, and the persistent contact cache with its pair table.

#include "engine/collision/contact.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// Collision event flags (handledFlags) beside the answered bit of the step.
constexpr uint32_t kSimEventVelocityCurrent = 0x2;
constexpr uint32_t kSimEventSwept = 0x4;           // the pair was tested along its motion
constexpr uint32_t kSimEventHeavySupport = 0x8;

// One contact of a pair found in the current pass. The events of one pair are consecutive.
struct SimCollisionEvent {
    CollContact contact;      // as the pair test wrote it; contact flag 0x4: not to be answered
    alignas(16) Vector3 relativeVelocity;  // of A against B at the point
    uint32_t handledFlags;    // 0x1 answered, 0x2 velocity current, 0x4 swept, 0x8 heavy support
    SimActor* actorA;
    SimActor* actorB;
    SimContact* cachedContact;  // the first record of the pair's cached ring, or null
};

// A cached contact point; the records of one touching pair form a ring.
struct SimContact {
    CollContact contact;
    SimActor* actorA;
    SimActor* actorB;
    SimContact* islandLink;
    uint32_t flags;
    int32_t ringCount;
    SimContact* previous;
    SimContact* next;
    alignas(16) Vector3 relativeVelocity;
    alignas(16) Vector3 tangent;
    alignas(16) Vector3 firstNormal;
    float storedForce[2];
    float storedImpulse[2];
    alignas(16) Vector3 pointFromA;
    alignas(16) Vector3 pointFromB;
    int32_t index;            // the record's own index in the cache
    int32_t age;
};

// Slot i names the actors of cache record i; a null actor A marks it free.
struct SimPairSlot {
    SimActor* actorA;
    SimActor* actorB;
};

