// The buoyancy system: its fluid and surface bodies, the surface plane and level, and the lift
// and drag the fluid body's contacts give.

#include "engine/physics/buoyancy.h"

#include "engine/collision/contact.h"
#include "engine/collision/pair_table.h"
#include "engine/physics/buoyancy_volume.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_setup.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <limits>
#include <new>

using namespace simbody;

namespace {

constexpr uint32_t kAlignment = 16;
constexpr uint32_t kSystemFlags = 0x200;
constexpr uint32_t kShapeSetupFlags = 0x7;       // owns and copies its data record
constexpr uint32_t kShapeInPlaceFlags = 0x3;     // a record without a fixed size stays in place
constexpr uint32_t kFluidBodyFlags = 0x22000000 | 0x200000;
constexpr uint32_t kSurfaceBodyFlags = 0x22000000;
constexpr uint32_t kFluidMaterial = 5;
constexpr uint32_t kFluidUserFlag = 0x20000000;
constexpr uint32_t kPairPoint = 0x2;
constexpr uint32_t kPairDepth = 0x10;
constexpr int32_t kMaxContacts = 10;
constexpr float kLiftCap = 2.0f;                 // times the body's weight
constexpr float kStokesFactor = 18.849556f;      // 6 pi
constexpr int32_t kKindPlane = 3;
constexpr int32_t kKindTriList = 4;
constexpr int32_t kKindOrientedBox = 9;
constexpr int32_t kKindSphere = 10;
constexpr int32_t kKindTriListAlt = 14;
constexpr int32_t kKindMesh = 5;

float Mass(const SimActor* body)
{
    return body->shape ? body->shape->mass : 0.0f;
}

CollPlane* SurfacePlane(const SimSystemRecord* system)
{
    return system->surfaceBody ? static_cast<CollPlane*>(system->surfaceBody->placedShape) : nullptr;
}

// Force at a world point (offset from the body's position) or at the centre of mass.
void ForceAt(SimActor* body, const Vector3& force, const Vector3* point)
{
    if (point) {
        const Vector3 r = bVectorSub(*point, body->position, 0.0f);
        simActorAddForceAtPoint(body, force, &r);
    } else {
        simActorAddForceAtPoint(body, force, nullptr);
    }
}

// Lift and drag for a volume at a point, and the surface it raises.
void Displace(SimWorld* world, SimSystemRecord* system, SimActor* body, const Vector3* centre, float volume,
              int withAngular)
{
    simBuoyancyLift(world, system, body, centre, volume);
    // An area of 0 has no level to raise.
    if (!(system->buoyancyFlags & kSimBuoyancyFixedLevel) && system->area > 0.0f) {
        system->displacedVolume += volume;
        system->level = system->displacedVolume / system->area + system->baseLevel;
        simBuoyancyUpdatePlane(system);
    }
    simBuoyancyDrag(world, system, body, centre, withAngular);
}

// The particles of a sheet (or particle set) touching the fluid, each by its bounding sphere.
void ContactParticles(SimWorld* world, SimSystemRecord* system, const SimSystemRecord* particles)
{
    const CollPlane* plane = SurfacePlane(system);
    if (!plane)
        return;
    const Vector3 n = {plane->normal[0], plane->normal[1], plane->normal[2], 0.0f};
    for (int32_t i = 0; i + 1 < particles->bodyCount; ++i) {
        SimActor* body = particles->bodies[i];
        if (!body || !body->shape)
            continue;
        const float r = body->shape->radius;
        const float depth = plane->d - bVector3Dot(n, body->position) + r;
        if (depth <= 0.0f)
            continue;
        float volume = body->shape->volume;
        if (depth < 2.0f * r)
            volume *= depth / (2.0f * r);
        simBuoyancyLift(world, system, body, nullptr, volume);
        simBuoyancyDrag(world, system, body, nullptr, 0);
    }
}

// A system move or turn carries the surface along and is never refused.
int AcceptPoint(SimSystemRecord* system, const Vector3& point)
{
    simBuoyancySetPoint(system, point);
    return 1;
}

int AcceptOrientation(SimSystemRecord* system, const Quaternion& orientation)
{
    simBuoyancySetOrientation(system, orientation);
    return 1;
}

} // namespace


void simBuoyancySurfaceNormal(const SimSystemRecord* system, Vector3* out)
{
    const Quaternion& q = system->surfaceOrientation;
    out->x = 2.0f * (q.x * q.y - q.w * q.z);
    out->y = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    out->z = 2.0f * (q.y * q.z + q.w * q.x);
    out->w = 0.0f;
}

SimSystemRecord* simCreateBuoyancySystem(SimBuoyancySystem* storage, int32_t fluidKind, void* fluidData,
                                         float baseLevel, float area, float density, float linearDrag,
                                         float quadraticDrag, uint32_t flags, void* owner)
{
    SimBuoyancySystem* block = storage;
    if (!block) {
        void* memory = bkAlloc(sizeof(SimBuoyancySystem), &MemoryCategoryTable[kMemCategorySimulation], kAllocKindRaw,
                               kAlignment, __FILE__, __LINE__);
        if (!memory) {
            bkMessage("simCreateBuoyancySystem: no memory for the system\n");
            return nullptr;
        }
        block = ::new (memory) SimBuoyancySystem{};
    } else {
        *block = SimBuoyancySystem{};
        block->callerStorage = 1;
    }
    SimSystemRecord* system = &block->record;
    system->kind = kSimSystemBuoyancy;
    system->flags = kSystemFlags;
    system->bodies = block->bodySlots;
    system->bodyCount = 0;

    const uint32_t shapeFlags = collShapeRecordSize(fluidKind) ? kShapeSetupFlags : kShapeInPlaceFlags;
    CollShape* fluidShape = fluidKind == kKindMesh || collShapeRecordSize(fluidKind)
                                ? collShapeSetup(nullptr, fluidKind, fluidData, 0.0f, owner, shapeFlags, nullptr)
                                : nullptr;
    SimActor* fluid = fluidShape ? simCreateActor(nullptr, fluidShape, &kCleared, &kIdentity, kFluidBodyFlags,
                                                  kFluidMaterial, owner, nullptr)
                                 : nullptr;
    if (!fluid) {
        bkMessage("simCreateBuoyancySystem: no fluid body\n");
        if (fluidShape)
            collShapeRelease(fluidShape);
        if (!block->callerStorage)
            bkFree(block, 1);
        return nullptr;
    }
    fluid->userFlags |= kFluidUserFlag;
    fluid->contactCallback = simBuoyancyContact;
    block->bodySlots[0] = fluid;
    system->bodyCount = 1;
    fluid->system = system;

    system->surfacePoint = kCleared;
    system->surfaceOrientation = kIdentity;
    system->density = density;
    system->linearDrag = linearDrag;
    system->quadraticDrag = quadraticDrag;
    system->area = area;
    system->baseLevel = baseLevel;
    system->baseVolume = area * baseLevel;
    system->displacedVolume = 0.0f;
    system->level = baseLevel;
    system->buoyancyFlags = flags;

    CollPlane plane{};
    plane.normal[1] = 1.0f;
    plane.d = 1.0f;
    CollShape* planeShape = collShapeSetup(nullptr, kKindPlane, &plane, 0.0f, owner, kShapeSetupFlags, nullptr);
    SimActor* surface = planeShape ? simCreateActor(nullptr, planeShape, &kCleared, &kIdentity, kSurfaceBodyFlags,
                                                    kFluidMaterial, owner, nullptr)
                                   : nullptr;
    if (!surface) {
        bkMessage("simCreateBuoyancySystem: no surface body\n");
        if (planeShape)
            collShapeRelease(planeShape);
        simDestroyActor(fluid);
        if (!block->callerStorage)
            bkFree(block, 1);
        return nullptr;
    }
    system->surfaceBody = surface;
    simBuoyancySetLevel(system, baseLevel);
    system->setPointCallback = AcceptPoint;
    system->setOrientationCallback = AcceptOrientation;
    system->destroyCallback = simBuoyancyDestroy;
    return system;
}

void simReleaseBuoyancySystem(SimSystemRecord* system)
{
    if (!system)
        return;
    if (system->destroyCallback)
        system->destroyCallback(system);
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        if (system->bodies[i])
            simDestroyActor(system->bodies[i]);
        system->bodies[i] = nullptr;
    }
    system->bodyCount = 0;
    auto* block = reinterpret_cast<SimBuoyancySystem*>(system);
    if (!block->callerStorage)
        bkFree(block, 1);
}

void simBuoyancyUpdatePlane(SimSystemRecord* system)
{
    CollPlane* plane = SurfacePlane(system);
    if (!plane)
        return;
    Vector3 n;
    simBuoyancySurfaceNormal(system, &n);
    plane->normal[0] = n.x;
    plane->normal[1] = n.y;
    plane->normal[2] = n.z;
    plane->d = bVector3Dot(n, system->surfacePoint) + system->level;
}

void simBuoyancySetPoint(SimSystemRecord* system, const Vector3& point)
{
    system->surfacePoint = point;
    simBuoyancyUpdatePlane(system);
}

void simBuoyancySetOrientation(SimSystemRecord* system, const Quaternion& orientation)
{
    if (orientation.x == 0.0f && orientation.y == 0.0f && orientation.z == 0.0f)
        system->buoyancyFlags |= kSimBuoyancyLevelSurface;
    else
        system->buoyancyFlags &= ~kSimBuoyancyLevelSurface;
    system->surfaceOrientation = orientation;
    simBuoyancyUpdatePlane(system);
}

void simBuoyancySetLevel(SimSystemRecord* system, float level)
{
    system->baseLevel = level;
    system->baseVolume = level * system->area;
    system->level = system->baseLevel;
    if (!(system->buoyancyFlags & kSimBuoyancyFixedLevel) && system->area > 0.0f)
        system->level += system->displacedVolume / system->area;
    simBuoyancyUpdatePlane(system);
}

void simBuoyancyPreStep(SimSystemRecord* system)
{
    system->displacedVolume = 0.0f;
    system->level = system->baseLevel;
}

void simBuoyancyDestroy(SimSystemRecord* system)
{
    if (system->surfaceBody) {
        simDestroyActor(system->surfaceBody);
        system->surfaceBody = nullptr;
    }
}

int simBuoyancyContact(SimWorld* world, SimActor* fluid, SimActor* other, void*, int32_t, int32_t)
{
    SimSystemRecord* system = fluid ? fluid->system : nullptr;
    if (!system || !other)
        return 0;
    if (other == system->buoyancyIgnored)
        return 0;
    const SimSystemRecord* otherSystem = other->system;
    if (otherSystem && (otherSystem->kind == kSimSystemSheet || otherSystem->kind == 7) &&
        (other->kind == uint32_t(kKindTriList) || other->kind == uint32_t(kKindTriListAlt))) {
        ContactParticles(world, system, otherSystem);
        return 1;
    }
    SimActor* surface = system->surfaceBody;
    const CollPlane* plane = SurfacePlane(system);
    if (!surface || !plane)
        return 1;
    CollContact contacts[kMaxContacts];
    const int32_t count =
        simGetWorldCalls().collideActors(other, surface, nullptr, kPairPoint | kPairDepth, contacts, kMaxContacts);
    if (count <= 0)
        return 1;
    other->state |= kSimStateKeptAwake;
    int32_t deepest = 0;
    for (int32_t i = 1; i < count && i < kMaxContacts; ++i)
        if (contacts[i].depth >= contacts[deepest].depth)
            deepest = i;
    const float depth = contacts[deepest].depth;
    const float shapeVolume = other->shape ? other->shape->volume : 0.0f;
    Vector3 centre = contacts[deepest].point;
    centre.w = 1.0f;
    Vector3 n;
    simBuoyancySurfaceNormal(system, &n);
    float volume = 0.0f;
    if (other->kind == uint32_t(kKindOrientedBox) && other->placedShape) {
        volume = shapeVolume *
                 simBoxSubmerged(*static_cast<const CollOrientedBox*>(other->placedShape), *plane, nullptr, &centre);
    } else if (other->kind == uint32_t(kKindSphere) && other->placedShape) {
        volume = simSphereSubmerged(*static_cast<const CollSphere*>(other->placedShape), n, depth, &centre);
    } else {
        float height = 2.0f * (other->shape ? other->shape->radius : 0.0f);
        if ((other->flags & kSimActorTightBounds) && (system->buoyancyFlags & kSimBuoyancyLevelSurface))
            height = other->boundsMax.y - other->boundsMin.y;
        // A body of no height that reaches below the surface is under whole.
        volume = height > 0.0f ? shapeVolume * depth / height : (depth > 0.0f ? shapeVolume : 0.0f);
        if (volume > shapeVolume)
            volume = shapeVolume;
    }
    Displace(world, system, other, &centre, volume, 1);
    return 1;
}

void simBuoyancyLift(SimWorld* world, SimSystemRecord* system, SimActor* body, const Vector3* point, float volume)
{
    if (!world || !system || !body)
        return;
    const float g = bVectorLength(world->gravity);
    float lift = g * system->density * volume;
    const float cap = kLiftCap * g * Mass(body);
    if (lift > cap)
        lift = cap;
    Vector3 n;
    simBuoyancySurfaceNormal(system, &n);
    ForceAt(body, bVectorScaled(n, lift), point);
}

void simBuoyancyDrag(SimWorld* world, SimSystemRecord* system, SimActor* body, const Vector3* point, int withAngular)
{
    if (!world || !system || !body)
        return;
    const uint32_t flags = system->buoyancyFlags;
    if ((flags & kSimBuoyancyNoLinearDrag) && (flags & kSimBuoyancyNoQuadraticDrag))
        return;
    float k1 = 0.0f;
    float k2 = 0.0f;
    simStokesDrag(world, body, body->velocity, 0, &k1, &k2);
    const Vector3 velocity = body->velocity;
    const Vector3 spinning = body->angularVelocity;
    const float speed = bVectorLength(velocity);
    const float spin = bVectorLength(spinning);
    // A step of no length has nothing to stop within it: no cap.
    float linearCap = std::numeric_limits<float>::infinity();
    float angularCap = std::numeric_limits<float>::infinity();
    if (world->stepLength > 0.0f) {
        linearCap = Mass(body) * 0.5f / world->stepLength;
        angularCap = (body->shape ? body->shape->minMoment : 0.0f) * 0.5f / world->stepLength;
    }
    if (!(flags & kSimBuoyancyNoLinearDrag)) {
        float m = std::fmin(system->linearDrag * k1, linearCap);
        ForceAt(body, bVectorScaled(velocity, -m), point);
        if (withAngular) {
            m = std::fmin(system->linearDrag * k2, angularCap);
            simActorAddTorque(body, bVectorScaled(spinning, -m));
        }
    }
    if (!(flags & kSimBuoyancyNoQuadraticDrag)) {
        float m = std::fmin(k1 * system->density * system->quadraticDrag * speed, linearCap);
        ForceAt(body, bVectorScaled(velocity, -m), point);
        if (withAngular) {
            m = std::fmin(k2 * system->density * system->quadraticDrag * spin, angularCap);
            simActorAddTorque(body, bVectorScaled(spinning, -m));
        }
    }
}

void simStokesDrag(SimWorld* world, const SimActor* body, const Vector3& velocity, int, float* outLinear,
                   float* outAngular)
{
    float params[5] = {};
    if (world)
        simGetMaterialPairParams(world, body->material, body->material, &params[0], &params[1], &params[2], &params[3],
                                 &params[4]);
    const float c = (body->shape ? body->shape->radius : 0.0f) * kStokesFactor;
    // Without a reference speed there is no speed-proportional term.
    if (outLinear)
        *outLinear = world && world->stokesReferenceSpeed > 0.0f
                         ? c * params[3] * bVectorLength(velocity) / world->stokesReferenceSpeed
                         : 0.0f;
    if (outAngular)
        *outAngular = c * params[4];
}
