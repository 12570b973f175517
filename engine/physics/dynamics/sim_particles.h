#pragma once
// Deformable particle systems (system kind 5): a pool of point particles moved by gravity and
// medium drag, collided one by one with the bodies their system's own body meets, and
// optionally tied in pairs by stretchy links whose stretch per pass is limited. The particle
// effects take particles from the pool, read them back each frame and destroy the system with
// the effect. All storage is the system's extra block, made once at creation.

#include "engine/collision/record_pointers.h"
#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

struct SimActor;

// Particle flags (the system's particleFlags).
constexpr uint32_t kSimParticleNoDrag = 0x1;
constexpr uint32_t kSimParticleNoGravity = 0x2;
constexpr uint32_t kSimParticleCluster = 0x4;        // accepted pairs join their cluster chains
constexpr uint32_t kSimParticleCountPairs = 0x8;
constexpr uint32_t kSimParticleCountContacts = 0x10;
constexpr uint32_t kSimParticleLinks = 0x20;         // the link block exists and the link passes run
constexpr uint32_t kSimParticlePushBack = 0x40;      // contacts push dynamic bodies back
constexpr uint32_t kSimParticleReversePass = 0x100;  // the next link pass runs backwards
constexpr uint32_t kSimParticleDump = 0x200;         // dump the watched particle around each stage
constexpr uint32_t kSimParticleLimitDeformation = 0x400;

// A particle's own flags.
constexpr uint32_t kSimParticleAtRest = 0x1;         // last displacement within 0.0002 on every axis
constexpr uint32_t kSimParticleCarried = 0x2;        // own velocity only: no force, contact or link push

// A link's flag.
constexpr uint32_t kSimParticleLinkDisabled = 0x1;

// The records are templates over the form of a pointer field (engine/collision/record_pointers.h)
// so that one definition gives both the program's record and the 4-byte-pointer layout.
template <template <class> class P, class Self>
struct SimParticleRecord {
    alignas(16) Vector3 force;             // summed in the current integration
    alignas(16) Vector3 acceleration;      // force / mass of the last integration
    alignas(16) Vector3 velocity;
    alignas(16) Vector3 displacement;      // movement of the last integration
    alignas(16) Vector3 previousPosition;
    alignas(16) Vector3 position;
    uint32_t flags;
    int32_t collisionCount;                // contacts resolved since the last step
    int32_t pairCount;                     // pairs accepted in this step
    float radius;                          // 0: the system's default radius
    P<Self> clusterNext;
    P<Self> clusterPrevious;
    uint32_t clusterWords[2];
};

template <template <class> class P, class Particle>
struct SimParticleLinkRecord {
    P<Particle> a;                         // null: a free record
    P<Particle> b;
    float stiffness;
    float restLength;
    uint32_t flags;
    uint32_t word;
};

struct SimParticle : SimParticleRecord<CollPtr, SimParticle> {};
struct SimParticleLink : SimParticleLinkRecord<CollPtr, SimParticle> {};

// The 4-byte-pointer layouts.
struct SimParticle32 : SimParticleRecord<CollPointer32, SimParticle32> {};
struct SimParticleLink32 : SimParticleLinkRecord<CollPointer32, SimParticle32> {};
static_assert(sizeof(SimParticle32) == 128);
static_assert(sizeof(SimParticleLink32) == 24);

// Laid-out sizes at a pointer width of 4 or the program's; 0 for any other width.
size_t simParticleSize(size_t pointerWidth);
size_t simParticleLinkSize(size_t pointerWidth);
// One mesh candidate: a triangle (64 bytes) and its box (32 bytes).
constexpr size_t kSimParticleCandidateSize = 96;
// The extra block of a system: the particles, the candidate triangles, the candidate boxes, the
// lives and (with links) the links, in that order. At width 4 exactly
// capacity x 128 + candidates x 96 + capacity x 4 (+ links x 24); wider pointers pad the lives
// to the links' alignment. 0 for a width the program cannot lay out.
size_t simParticleExtraSize(int32_t capacity, int32_t candidateCapacity, int32_t linkCapacity,
                            size_t pointerWidth);

// Creates a particle system in the storage given (or a new record): its one body (a shape of
// `shapeKind` on `shapeData`, mass 1, at the origin) and an empty pool. Links exist only with
// kSimParticleLinks; their capacity 0 then means 8 x capacity. Null with a message, nothing
// held, when a piece cannot be had or the counts are negative.
SimSystemRecord* simCreateParticleSystem(SimSystemRecord* storage, int32_t capacity, uint32_t material,
                                         float particleMass, int32_t shapeKind, const void* shapeData,
                                         uint32_t particleFlags, void* ownerNode, int32_t candidateCapacity,
                                         int32_t linkCapacity);

// Takes the first free slot with the given life, the particle at the system body's position at
// rest. Null when every slot is in use, and for a life of 0 or less (such a particle could
// never be freed).
SimParticle* simParticleAlloc(SimSystemRecord* system, float life);

// The system's per-pass work: elapsed time, emission, integration and the link passes.
void simParticleSystemStep(SimSystemRecord* system, float dt);

// The system body's contact callback: tests the particles against `other` and resolves the
// first contact of each. 1 keeps the pair's own contacts (nothing alive to test), 0 drops them.
int simParticleSystemCollide(SimWorld* world, SimActor* body, SimActor* other, void* records, int32_t count,
                             int32_t side);

// Prints the particle's position and velocity, after the stage name when given; nothing for a
// null particle.
void simParticleDump(const SimParticle* particle, const char* stage);

// What the creator sets after creation.
// The emission callback, its interval (0: once every step) and user value.
void simParticleSetEmission(SimSystemRecord* system, SimParticleEmitCallback* callback, float interval,
                            uintptr_t userValue);
// The contact and pair callbacks (null: none).
void simParticleSetCallbacks(SimSystemRecord* system, SimParticleContactCallback* contact,
                             SimParticlePairCallback* pair);
// Ties two particles of the system by link record `index`, enabled, and extends the processed
// range to it. 0 with a message for a system without links, an index out of range, a particle
// that is not the system's, or a rest length that is not positive (its strain would be
// infinite).
int simParticleSetLink(SimSystemRecord* system, int32_t index, SimParticle* a, SimParticle* b, float stiffness,
                       float restLength);
// Frees link record `index` (nothing for an index out of range).
void simParticleClearLink(SimSystemRecord* system, int32_t index);
// Watches particle `index` for the dumps (flag kSimParticleDump); an index out of range watches
// none.
void simParticleWatch(SimSystemRecord* system, int32_t index);
