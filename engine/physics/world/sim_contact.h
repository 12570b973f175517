#pragma once
// The fixed-capacity records a simulation world keeps in its block: collision events of the
// current pass, the persistent contact cache with its pair table, and the thread block.

#include "engine/collision/contact.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// One contact of a pair found in the current pass: the pair test's contact (its flag word's
// 0x4: not to be answered), then what the pass adds. The events of one pair are consecutive.
struct SimCollisionEvent : CollContact {
    alignas(16) Vector3 relativeVelocity;  // of A against B at the point
    uint32_t handledFlags;    // 0x1 answered in this pass, 0x2 velocity current, 0x4 swept, 0x8 support
    SimActor* actorA;
    SimActor* actorB;
    SimContact* cachedContact;  // first record of the pair's ring in the contact cache, or null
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

// The block of a world's simulation thread.
struct SimThreadBlock {
    void* thread;
    void* semaphore;          // "PhysicsSema"
    SimWorld* world;
    float frameTime;
    uint32_t flags;
    int32_t argument;
    int32_t running;
};
