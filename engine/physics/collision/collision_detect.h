#pragma once
// Collision detection of a simulation world's pass: every awake body's node is prepared, the
// tree's pair search hands over the overlapping pairs, pairs that may collide are ordered and
// tested, and each contact becomes a collision event of the world. Pairs with a mesh are
// queued in batches and tested as jobs on task pool 0 while the search goes on; the others are
// tested at once. The batch buffers are process-wide: one world runs this stage at a time.

#include "engine/collision/contact.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_contact.h"
#include "platform/kernel/tasks/task_pool.h"

#include <cstdint>

struct SimContact;

// Requests and contact slots of one batch buffer.
constexpr int32_t kSimBatchRequests = 256;
constexpr int32_t kSimBatchSlots = 256;
// A batch this full is submitted at the higher dependency slot.
constexpr int32_t kSimBatchFullSlots = 240;
constexpr int kSimBatchPool = 0;
constexpr int kSimBatchSlotFull = 5;
constexpr int kSimBatchSlotPartial = 6;
constexpr const char* kSimBatchJobName = "Simulation Collision Detection (Array full)";

// Most contacts of a sphere or a capsule against a mesh.
constexpr int32_t kSimSphereMeshContacts = 4;
constexpr int32_t kSimCapsuleMeshContacts = 4;
constexpr int32_t kSimMostContacts = 255;
// A resting body's single cached contact is carried in 3 passes of this many.
constexpr int32_t kSimCarryPeriod = 4;
constexpr float kSimCarryDistanceSquared = 4.0f;
// A system's mesh cache is kept for meshes of more triangles than this.
constexpr uint32_t kSimMeshCacheMinTriangles = 8;
// Below this on every axis a relative motion is none.
constexpr float kSimSweepThreshold = 0.0002f;

// Test flags of a pair: point, normal and depth; without a cached contact the inner-test bit.
constexpr uint32_t kSimPairTestFlags = 0x16;
constexpr uint32_t kSimPairTestFlagsUncached = 0x1016;
constexpr uint32_t kSimPairTestSwept = 0x1;
constexpr uint32_t kSimPairBoxPlane = 0x1000;

// One queued pair test of a batch.
struct SimPairRequest {
    SimActor* actorA;
    SimActor* actorB;
    alignas(16) Vector3 sweepVector;  // motion of A against B
    const Vector3* sweep;             // sweepVector when swept, else null
    uint32_t testFlags;
    SimContact* cachedContact;
    CollContact* slots;               // first of the slots reserved for it
    uint8_t maximum;
    uint8_t found;                    // written by the job
    uint8_t swept;
};

// The stage's switches; tests change them and restore the previous ones.
struct SimCollisionSettings {
    int batching;       // pairs with a mesh are queued
    int batchAllPairs;  // every pair is queued
    int meshCache;      // a system's mesh cache is refreshed and used
};
SimCollisionSettings simGetCollisionSettings();
SimCollisionSettings simSetCollisionSettings(const SimCollisionSettings& settings);

// How a batch reaches the task pool; tests record it. The default submits to bkSubmitTask,
// whose pool takes neither the job's name nor a dependency slot.
using SimBatchSubmit = void (*)(const char* name, int pool, SimPairRequest* requests, int count, int itemSize,
                                TaskJobFunction callback, int dependencySlot, int callerHelps, TaskJob** job);
// Installs a submitter (null: the default); returns the previous one.
SimBatchSubmit simSetBatchSubmit(SimBatchSubmit submit);

void simCollisionDetect(SimWorld* world);
// The pair search's visit: orders the pair and tests it. Always 0.
int simTreePairCallback(CollTree* tree, const collNodeRef& node1, const collNodeRef& node2, void* world);
// 0 when the pair is never tested.
int simActorsMayCollide(const SimActor* p, const SimActor* q);
void simCollideActorPair(SimWorld* world, SimActor* a, SimActor* b);
// Refreshes A's system's mesh cache for B's mesh about A's box when the cache is stale: older
// than two frames, or than one when it already holds this mesh. A pending batch job is
// collected first (its tests may read the cache). 1 when it was refreshed.
int simRefreshSystemMeshCache(SimWorld* world, SimActor* a, SimActor* b);
// The most contacts a pair test of the ordered pair may write in this world.
int32_t simMaximumContacts(const SimWorld* world, const SimActor* a, const SimActor* b);
// The shape tests of the pair; the number of contacts written (at most `maximum`).
int32_t simCollideActors(SimActor* a, SimActor* b, const Vector3* sweep, uint32_t flags, CollContact* contacts,
                         int32_t maximum);
// Records the pending job's contacts as events, then submits the current buffer.
void simFlushCollisionBatch(SimWorld* world);
// The job: simCollideActors for each request of its slice.
void simCollisionBatchJob(void* requests, int count, int itemSize, uintptr_t, uintptr_t);
