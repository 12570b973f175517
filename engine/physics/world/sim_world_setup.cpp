#include "engine/physics/world/sim_world_setup.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_lookup.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_thread.h"
#include "engine/physics/world/sim_world_rings.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

// Vectors in the block's records are 16-byte aligned.
constexpr uint32_t kBlockAlignment = 16;
constexpr uint32_t kRecordAlignment = alignof(SimWorld);
constexpr uint32_t kSimActorDestroyWithWorld = 0x10000000;

constexpr uint32_t kDefaultStageFlags = 0x240;
constexpr uint32_t kDefaultCollisionOptions = 8;
constexpr float kDefaultStepLength = 1.0f / 120.0f;
constexpr float kStandardGravity = -9.8f;

// Restitution, friction, third coefficient, drag, angular drag.
constexpr float kBuiltInMaterials[kSimBuiltInMaterialCount * 5] = {
    0.5f, 0.5f, 0.01f, 1.0f, 1.0f,     0.1f, 0.4f, 0.04f, 1.0f, 1.0f,     0.2f, 0.3f, 0.03f, 1.0f, 1.0f,
    0.3f, 0.4f, 0.02f, 1.0f, 1.0f,     0.4f, 0.8f, 0.05f, 1.0f, 1.0f,     0.5f, 0.5f, 0.01f, 1.0f, 1.0f,
    0.6f, 0.1f, 0.0f, 1.0f, 1.0f,      0.7f, 0.7f, 0.01f, 1.0f, 1.0f,     0.8f, 0.7f, 0.01f, 1.0f, 1.0f,
    0.9f, 0.1f, 0.0f, 1.0f, 1.0f,      1.0f, 0.5f, 0.01f, 1.0f, 1.0f,     1.1f, 1.0f, 0.01f, 1.0f, 1.0f,
    0.2f, 1.0f, 0.01f, 1.0f, 1.0f,     0.1f, 1.0f, 0.01f, 1.0f, 1.0f,     0.1f, 1.0f, 0.01f, 100.0f, 5000.0f,
};
constexpr float kBuiltInSecondMaterials[kSimBuiltInMaterialCount] = {
    1000.0f, 1000.0f, 100.0f, 500.0f, 2000.0f, 700.0f, 920.0f, 2400.0f,
    2500.0f, 2500.0f, 8000.0f, 950.0f, 1300.0f, 600.0f, 100.0f,
};

float g_sharedJointScale = 0.25f;

size_t Place(size_t& at, size_t alignment, size_t bytes)
{
    at = (at + alignment - 1) & ~(alignment - 1);
    const size_t start = at;
    at += bytes;
    return start;
}

template <typename T>
T* At(void* block, size_t offset)
{
    return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + offset);
}

void InitialiseSentinel(SimActor* sentinel)
{
    std::memset(static_cast<void*>(sentinel), 0, sizeof(SimActor));
    sentinel->nextInWorld = sentinel;
    sentinel->prevInWorld = sentinel;
    sentinel->nextActive = sentinel;
    sentinel->prevActive = sentinel;
}

void InitialiseRing(SimRingLink* sentinel)
{
    sentinel->next = sentinel;
    sentinel->prev = sentinel;
}

// Unlinks every member of a ring whose members are not laid out here (joint records, springs
// and systems are linked by their own operations); each is left with no links into the block.
void UnlinkAll(SimRingLink* sentinel)
{
    if (!sentinel)
        return;
    SimRingLink* link = sentinel->next;
    while (link && link != sentinel) {
        SimRingLink* next = link->next;
        link->next = nullptr;
        link->prev = nullptr;
        link = next;
    }
    InitialiseRing(sentinel);
}

void LayOut(SimWorld* world, void* block, const SimWorldBlockLayout& layout, int32_t pairCapacity,
            int32_t contactCapacity, int32_t rows)
{
    world->block = block;
    world->allBodies = At<SimActor>(block, layout.actorSentinel);
    InitialiseSentinel(world->allBodies);
    for (int i = 0; i < 2; ++i) {
        world->awakeRings[i] = At<SimActor>(block, layout.activeSentinels[i]);
        InitialiseSentinel(world->awakeRings[i]);
    }
    world->jointRing = At<SimRingLink>(block, layout.jointSentinel);
    world->springRing = At<SimRingLink>(block, layout.springSentinel);
    world->systemRing = At<SimRingLink>(block, layout.systemSentinel);
    InitialiseRing(world->jointRing);
    InitialiseRing(world->springRing);
    InitialiseRing(world->systemRing);
    world->joints = world->jointRing;

    world->contacts = At<CollContact>(block, layout.contacts);
    std::memset(static_cast<void*>(world->contacts), 0, sizeof(CollContact) * size_t(contactCapacity));
    world->events = At<SimCollisionEvent>(block, layout.events);
    std::memset(static_cast<void*>(world->events), 0, sizeof(SimCollisionEvent) * size_t(pairCapacity));
    world->contactCache = At<SimContact>(block, layout.cache);
    for (int32_t i = 0; i < pairCapacity; ++i) {
        SimContact* record = &world->contactCache[i];
        std::memset(static_cast<void*>(record), 0, sizeof(SimContact));
        record->index = i;
    }
    world->pairTable = At<SimPairSlot>(block, layout.pairTable);
    std::memset(static_cast<void*>(world->pairTable), 0, sizeof(SimPairSlot) * layout.pairSlots);

    world->workspace = SimSolverWorkspace{};
    world->solverRows = rows;
    if (rows > 0) {
        const size_t h = size_t(rows);
        float* next = At<float>(block, layout.workspace);
        auto take = [&next](size_t count) {
            float* piece = next;
            next += count;
            return piece;
        };
        SimSolverWorkspace& w = world->workspace;
        w.matrixA = take(h * h);
        w.matrixB = take(h * h);
        for (float*& v : w.vectors)
            v = take(h);
        w.matrixC = take(h * h);
        for (float*& v : w.vectorsB)
            v = take(h);
        for (float*& v : w.quads)
            v = take(h * 4);
        std::memset(w.matrixA, 0, (3 * h * h + 24 * h) * sizeof(float));
    }
    world->threadBlock = nullptr;
    if (layout.threadBlock) {
        world->threadBlock = new (At<SimThreadBlock>(block, layout.threadBlock)) SimThreadBlock{};
    }
}

void SetDefaults(SimWorld* world)
{
    world->bodyCount = 0;
    world->eventCount = 0;
    world->contactCount = 0;
    world->highestContact = -1;
    world->jointRecordCount = 0;
    world->springCount = 0;
    world->systemCount = 0;
    world->groupCount = 0;
    world->contactStiffness = 2000.0f;
    world->contactDampingRate = 40.0f;
    world->thirdRate = 40.0f;
    world->jointStiffnessRate = 2000.0f;
    world->jointDampingRate = 40.0f;
    world->flags = kSimWorldCreated;
    world->stageFlags = kDefaultStageFlags;
    world->collisionOptions = kDefaultCollisionOptions;
    world->planeLock = 0;
    world->gravity = {0.0f, kStandardGravity, 0.0f, 1.0f};
    world->time = 0.0f;
    world->accumulator = 0.0f;
    world->stepLength = kDefaultStepLength;
    world->passLength = kDefaultStepLength;
    world->maximumPasses = 4;
    world->forceCallback = nullptr;
    world->integrateCallback = nullptr;
    world->pairFilter = nullptr;
    world->contactResponse = nullptr;
    world->bounceCallback = nullptr;
    world->eventResponse = nullptr;
    world->afterSubstep = nullptr;
    world->restLinearSquared = 0.01f;
    world->restAngularSquared = 0.25f;
    world->restLinearAccelerationSquared = 25.0f;
    world->restAngularAccelerationSquared = 1600.0f;
    world->restDelay = 0.5f;
    world->restDistanceSquared = 0.01f;
    world->restAngleLimit = 0.1f;
    world->restThreshold = 1e-10f;
    world->maximumLinearSpeed = 1e6f;
    world->maximumAngularSpeed = 10000.0f;
    world->velocityMask = {1.0f, 1.0f, 1.0f, 1.0f};
    world->mediumViscosity = 1.81e-5f;
    world->toleranceSquared = 1.0f;
    world->tolerance = 0.1f;
    world->baseTolerance = 1.0f;
    world->owner = nullptr;
}

void Release(SimWorld* world)
{
    // Joints and springs first, so that nothing stays linked into the block being freed.
    if (world->block)
        simWorldReleaseJoints(world);

    // The tree goes before the bodies: their nodes are left detached for their own release.
    collTreeDestroy(static_cast<CollTree*>(world->collisionTree));
    world->collisionTree = nullptr;
    simWorldReleasePairIndex(world);

    if (world->block && world->allBodies) {
        SimActor* const sentinel = world->allBodies;
        SimActor* body = sentinel->nextInWorld;
        while (body && body != sentinel) {
            SimActor* const next = body->nextInWorld;
            if (!body->system) {
                simWorldRemoveActor(world, body);
                if ((body->flags & kSimActorDestroyWithWorld) && !body->worldNode)
                    simDestroyActor(body);
            }
            body = next;
        }
    }
    UnlinkAll(world->block ? world->systemRing : nullptr);
    world->systemCount = 0;
    // A system's bodies would leave with their system; none is linked into a world here, so
    // they leave now rather than keep links into the freed block.
    if (world->block && world->allBodies) {
        SimActor* const sentinel = world->allBodies;
        while (sentinel->nextInWorld && sentinel->nextInWorld != sentinel)
            simWorldRemoveActor(world, sentinel->nextInWorld);
    }

    // Every listener is unlinked, not only the head.
    SimRingLink* const head = &world->listeners;
    for (SimRingLink* at = head->next; at && at != head;) {
        SimRingLink* const next = at->next;
        at->next = nullptr;
        at->prev = nullptr;
        at = next;
    }
    world->listeners.next = nullptr;
    world->listeners.prev = nullptr;

    if (world->block)
        bkFree(world->block, 1);
    world->block = nullptr;
    world->allBodies = nullptr;
    world->awakeRings[0] = nullptr;
    world->awakeRings[1] = nullptr;
    world->jointRing = nullptr;
    world->springRing = nullptr;
    world->systemRing = nullptr;
    world->joints = nullptr;
    world->events = nullptr;
    world->contactCache = nullptr;
    world->pairTable = nullptr;
    world->contacts = nullptr;
    world->workspace = SimSolverWorkspace{};
    world->threadBlock = nullptr;
}

// Ends a world whose creation failed: a caller's record is left marked destroyed, an own one freed.
SimWorld* Abandon(SimWorld* world)
{
    Release(world);
    if (world->createFlags & kSimCreateCallerStorage) {
        world->createFlags |= kSimCreateDestroyed;
        return nullptr;
    }
    bkFree(world, 1);
    return nullptr;
}

} // namespace

const float* simBuiltInMaterials()
{
    return kBuiltInMaterials;
}

const float* simBuiltInSecondMaterials()
{
    return kBuiltInSecondMaterials;
}

float simSharedJointScale()
{
    return g_sharedJointScale;
}

void simSetSharedJointScale(float scale)
{
    g_sharedJointScale = scale;
}

int32_t simWorldSolverRows(int32_t requested, uint32_t creationFlags, int32_t jointCapacity, int32_t pairCapacity)
{
    int64_t rows = requested;
    if (rows < 0) {
        rows = 0;
        if (creationFlags & kSimCreateAutoRows) {
            const int64_t forJoints = (creationFlags & kSimCreateNoJointRows) ? 0 : 6 * int64_t(jointCapacity);
            int64_t forPairs = 0;
            if (!(creationFlags & kSimCreateNoPairRows))
                forPairs = (creationFlags & kSimCreateOneRowPerPair) ? int64_t(pairCapacity) : 2 * int64_t(pairCapacity);
            rows = forJoints + forPairs;
            if (rows > kSimMostAutoRows)
                rows = kSimMostAutoRows;
            if (rows < 0)
                rows = 0;
        }
    }
    rows = (rows + 3) & ~int64_t(3);
    return rows > INT32_MAX - 3 ? INT32_MAX - 3 : int32_t(rows);
}

SimWorldBlockLayout simWorldBlockLayout(int32_t pairCapacity, int32_t contactCapacity, int32_t solverRows,
                                        uint32_t creationFlags)
{
    SimWorldBlockLayout layout{};
    const size_t a = pairCapacity > 0 ? size_t(pairCapacity) : 0;
    const size_t b = contactCapacity > 0 ? size_t(contactCapacity) : 0;
    const size_t h = solverRows > 0 ? size_t(solverRows) : 0;
    size_t at = 0;
    layout.actorSentinel = Place(at, alignof(SimActor), sizeof(SimActor));
    layout.activeSentinels[0] = Place(at, alignof(SimActor), sizeof(SimActor));
    layout.activeSentinels[1] = Place(at, alignof(SimActor), sizeof(SimActor));
    layout.jointSentinel = Place(at, alignof(SimRingLink), sizeof(SimRingLink));
    layout.springSentinel = Place(at, alignof(SimRingLink), sizeof(SimRingLink));
    layout.systemSentinel = Place(at, alignof(SimRingLink), sizeof(SimRingLink));
    layout.contacts = Place(at, alignof(CollContact), b * sizeof(CollContact));
    layout.events = Place(at, alignof(SimCollisionEvent), a * sizeof(SimCollisionEvent));
    layout.cache = Place(at, alignof(SimContact), a * sizeof(SimContact));
    layout.pairSlots = (a + 1) & ~size_t(1);
    layout.pairTable = Place(at, alignof(SimPairSlot), layout.pairSlots * sizeof(SimPairSlot));
    layout.workspace = h > 0 ? Place(at, alignof(float), (3 * h * h + 24 * h) * sizeof(float)) : 0;
    layout.threadBlock =
        (creationFlags & kSimCreateThread) ? Place(at, alignof(SimThreadBlock), sizeof(SimThreadBlock)) : 0;
    layout.size = at;
    return layout;
}

SimWorld* simCreateWorld(SimWorld* world, int32_t pairCapacity, uint32_t flags, const float* materials,
                         int32_t materialCount, int32_t contactCapacity, int32_t jointCapacity, uint32_t userValue,
                         int32_t solverRows, uint32_t userValue2)
{
    const AllocParams& params = MemoryCategoryTable[kMemCategorySimulation];
    if (world) {
        flags |= kSimCreateCallerStorage;
    } else {
        world = static_cast<SimWorld*>(
            bkAlloc(sizeof(SimWorld), &params, kAllocKindRaw, kRecordAlignment, __FILE__, __LINE__));
        if (!world) {
            bkMessage("simCreateWorld: no memory for a world record\n");
            return nullptr;
        }
        flags &= ~(kSimCreateCallerStorage | kSimCreateDestroyed);
    }
    // Nothing of a record's previous contents survives.
    new (world) SimWorld{};
    world->createFlags = flags;
    if (pairCapacity < 0)
        pairCapacity = 0;
    if (jointCapacity < 0)
        jointCapacity = 0;
    if (contactCapacity <= 0)
        contactCapacity = kSimDefaultContactCapacity;
    const int32_t rows = simWorldSolverRows(solverRows, flags, jointCapacity, pairCapacity);

    world->bodyCapacity = pairCapacity;
    world->pairCapacity = pairCapacity;
    world->contactCapacity = contactCapacity;
    world->jointCapacity = jointCapacity;
    world->solverRowCapacity = solverRows;
    world->userValue = userValue;
    world->lastArgument = int32_t(userValue2);

    const SimWorldBlockLayout layout = simWorldBlockLayout(pairCapacity, contactCapacity, rows, flags);
    void* block = bkAlloc(layout.size, &params, kAllocKindRaw, kBlockAlignment, __FILE__, __LINE__);
    if (!block) {
        bkMessage("simCreateWorld: no memory for a block of %u bytes\n", unsigned(layout.size));
        return Abandon(world);
    }
    LayOut(world, block, layout, pairCapacity, contactCapacity, rows);
    world->collisionTree = collTreeCreate(nullptr, 0, nullptr);
    if (!world->collisionTree) {
        bkMessage("simCreateWorld: no collision tree could be made\n");
        return Abandon(world);
    }

    SetDefaults(world);
    if (materials) {
        world->materials = materials;
        world->materialCount = materialCount;
        world->secondMaterials = nullptr;
    } else {
        world->materials = kBuiltInMaterials;
        world->secondMaterials = kBuiltInSecondMaterials;
        world->materialCount = kSimBuiltInMaterialCount;
        world->createFlags &= ~(kSimCreateMaterialMatrix | kSimCreateMaterialTriangle);
    }

    world->listeners.next = &world->listeners;
    world->listeners.prev = &world->listeners;
    if ((world->createFlags & kSimCreateThread) && !simWorldStartThread(world)) {
        bkMessage("simCreateWorld: the simulation thread could not be started\n");
        world->threadBlock = nullptr;
        return Abandon(world);
    }
    return world;
}

void simDestroyWorld(SimWorld* world)
{
    if (!world)
        return;
    if (world->threadBlock)
        simWorldStopThread(world);
    Release(world);
    if (world->createFlags & kSimCreateCallerStorage)
        world->createFlags |= kSimCreateDestroyed;
    else
        bkFree(world, 1);
}

void simWorldSetGravity(SimWorld* world, const Vector3& gravity)
{
    world->gravity = gravity;
    if (gravity.x == 0.0f && gravity.y == 0.0f && gravity.z == 0.0f)
        world->flags |= kSimWorldZeroGravity;
    else
        world->flags &= ~kSimWorldZeroGravity;
}

void simWorldSetContactStiffness(SimWorld* world, float stiffness)
{
    world->contactStiffness = stiffness;
}

void simWorldSetParameters(SimWorld* world, int32_t type, float scale, float value, float, float stepLength)
{
    struct TypeFlags {
        uint32_t stage, world;
    };
    static constexpr TypeFlags kTypes[] = {{0x240, 0}, {0x258, 0}, {0x3d8, 0x100},
                                           {0x3d9, 0},  {0x21b, 0x1280}, {0x318, 0}};
    const float t = stepLength;
    world->unitScale = scale;
    world->baseValue = value;
    world->restLinearSquared = (0.1f * scale) * (0.1f * scale);
    world->restAngularSquared = 0.25f;
    world->restLinearAccelerationSquared = (5.0f * scale) * (5.0f * scale);
    world->restAngularAccelerationSquared = 1600.0f;
    world->restDistanceSquared = (0.1f * scale) * (0.1f * scale);
    world->restAngleLimit = 0.1f;
    world->gravity.x = 0.0f;
    world->gravity.y = kStandardGravity * scale;
    world->gravity.z = 0.0f;
    world->restThreshold = 0.0002f / t;
    g_sharedJointScale = 0.25f * scale;
    world->flags = 0;
    world->stageFlags = 0;
    if (type >= 0 && type < int32_t(sizeof(kTypes) / sizeof(kTypes[0]))) {
        world->stageFlags = kTypes[type].stage;
        world->flags = kTypes[type].world;
    }
    world->jointDampingRate = 0.75f / t;
    world->contactDampingRate = 0.75f / t;
    world->thirdRate = 0.75f / t;
    world->maximumLinearSpeed = 100.0f * scale;
    world->maximumAngularSpeed = 100.0f;
    // The bounds are the floats nearest each fraction, compared in double.
    const double step = t;
    if (step < double(0.005f))
        world->jointStiffnessRate = 2000.0f;
    else if (step < double(float(1.0 / 140.0)))
        world->jointStiffnessRate = 1800.0f;
    else if (step < double(float(1.0 / 110.0)))
        world->jointStiffnessRate = 1500.0f;
    else if (step < double(0.0125f))
        world->jointStiffnessRate = 1200.0f;
    else
        world->jointStiffnessRate = 800.0f;
    world->contactStiffness = 2000.0f;
    world->baseTolerance = 0.001f;
    world->tolerance = 0.001f * scale;
    world->toleranceSquared = 0.001f * scale * scale;
    world->stepLength = t;
}

void simWorldSetStepLength(SimWorld* world, float stepLength)
{
    const float r = (1.0f / stepLength) / (1.0f / world->stepLength);
    world->restThreshold *= r;
    world->jointDampingRate *= r;
    world->contactDampingRate *= r;
    world->thirdRate *= r;
    world->stepLength = stepLength;
}

void simWorldSetIntegrator(SimWorld* world, SimWorldActorCallback* integrate)
{
    world->integrateCallback = integrate;
}

void simWorldSetRestThresholds(SimWorld* world, float linearSpeed, float angularSpeed, float linearAcceleration,
                               float angularAcceleration, float delay, float drift, float orientationTolerance)
{
    world->restLinearSquared = linearSpeed * linearSpeed;
    world->restAngularSquared = angularSpeed * angularSpeed;
    world->restLinearAccelerationSquared = linearAcceleration * linearAcceleration;
    world->restAngularAccelerationSquared = angularAcceleration * angularAcceleration;
    world->restDistanceSquared = drift * drift;
    world->restAngleLimit = orientationTolerance;
    if (delay > 0.0f) {
        world->restDelay = delay;
        world->flags |= kSimWorldDelayedRest;
    }
}

void simGetMaterialPairParams(const SimWorld* world, uint32_t materialA, uint32_t materialB, float* restitution,
                              float* friction, float* third, float* drag, float* angularDrag)
{
    const uint32_t a = materialA & 0xff;
    const uint32_t b = materialB & 0xff;
    const uint32_t n = world->materialCount > 0 ? uint32_t(world->materialCount) : 0;
    float out[5];
    if (a >= n) {
        const float fallback[5] = {0.6f, 0.6f, 0.99f, 0.6f, 500.0f};
        std::memcpy(out, fallback, sizeof(out));
    } else if (b >= n) {
        const float fallback[5] = {0.5f, 0.5f, 0.01f, 0.6f, 500.0f};
        std::memcpy(out, fallback, sizeof(out));
    } else if (world->createFlags & (kSimCreateMaterialTriangle | kSimCreateMaterialMatrix)) {
        uint32_t index;
        if (world->createFlags & kSimCreateMaterialTriangle) {
            const uint32_t hi = a > b ? a : b;
            const uint32_t lo = a > b ? b : a;
            index = lo * n + hi - (lo * lo + lo) / 2;
        } else {
            index = b * n + a;
        }
        std::memcpy(out, world->materials + size_t(index) * 5, sizeof(out));
    } else {
        const float* ea = world->materials + size_t(a) * 5;
        const float* eb = world->materials + size_t(b) * 5;
        out[0] = ea[0] * eb[0];
        out[1] = ea[1] * eb[1];
        out[2] = 1.0f - (1.0f - ea[2]) * (1.0f - eb[2]);
        out[3] = ea[3];
        out[4] = ea[4];
    }
    float* const outs[5] = {restitution, friction, third, drag, angularDrag};
    for (int i = 0; i < 5; ++i)
        if (outs[i])
            *outs[i] = out[i];
}
