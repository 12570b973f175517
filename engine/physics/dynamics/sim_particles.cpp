#include "engine/physics/dynamics/sim_particles.h"

#include "engine/collision/contact_ops.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_setup.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr Vector3 kCleared = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

constexpr size_t kRecordSizeWidth = sizeof(void*);
constexpr uint32_t kSystemFlags = kSimSystemParts;
constexpr float kBodyMass = 1.0f;
constexpr uint32_t kBodyShapeFlags = kCollShapeOwnsData | kCollShapeOwnsChildren | kCollShapeCopiedData;
// Dynamic but held, never sleeping, standing for its system, owning its shape.
constexpr uint32_t kBodyFlags = 0x22200c01;
// The body's own contacts take no response: its particles answer them.
constexpr uint32_t kBodyUserFlags = 0x20000000;
constexpr int32_t kDefaultLinkPasses = 2;
constexpr int32_t kLinksPerParticle = 8;
constexpr float kDefaultDeformationLimit = 0.1f;

// A particle whose last displacement stays within this on every axis is at rest.
constexpr float kRestDisplacement = 0.0002f;
constexpr float kFramesPerSecond = 60.0f;
// A contact pushes the particle out by this share of its depth, and away by the depth times
// the speed factor, so that a particle sunk into a surface leaves it within a pass or two.
constexpr float kPushOutShare = 0.75f;
constexpr float kPushAwaySpeed = 15.0f;
// The sphere test: points, normals and depths, two contacts.
constexpr uint32_t kParticleTestFlags = kCollPairPoint | kCollPairNormal | kCollPairDepth;
constexpr int32_t kParticleContacts = 2;

const char* const kPreCollision = "Pre-collision";
const char* const kPostCollision = "Post-collision";
const char* const kPreIntegration = "Pre-integration";
const char* const kPostIntegration = "Post-integration";
const char* const kPreConstraint = "Pre-constraint";
const char* const kPostConstraint = "Post-constraint";
const char* const kPreLimits = "Pre deformation limits";
const char* const kPostLimits = "Post deformation limits";

size_t AlignUp(size_t size, size_t alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}

// Sets the rest flag from the displacement just written.
inline void MarkRestOf(SimParticle& p, float dx, float dy, float dz)
{
    const bool rest = std::fabs(dx) <= kRestDisplacement && std::fabs(dy) <= kRestDisplacement &&
                      std::fabs(dz) <= kRestDisplacement;
    p.flags = rest ? (p.flags | kSimParticleAtRest) : (p.flags & ~kSimParticleAtRest);
}

// MarkRestOf with the displacement in a register's x, y and z; whether the particle rests.
inline bool MarkRestOfLanes(SimParticle& p, __m128 d)
{
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    const bool rest = (_mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kRestDisplacement))) & 0x7) == 0x7;
    p.flags = rest ? (p.flags | kSimParticleAtRest) : (p.flags & ~kSimParticleAtRest);
    return rest;
}

void MarkRest(SimParticle* p)
{
    MarkRestOf(*p, p->displacement.x, p->displacement.y, p->displacement.z);
}

bool Carried(const SimParticle* p)
{
    return (p->flags & kSimParticleCarried) != 0;
}

SimActor* BodyOf(const SimSystemRecord* system)
{
    return system->bodyCount > 0 && system->bodies ? system->bodies[0] : nullptr;
}

void Reset(SimParticle* p, const Vector3& at)
{
    p->force = kCleared;
    p->acceleration = kCleared;
    p->velocity = kCleared;
    p->displacement = kCleared;
    p->previousPosition = at;
    p->position = at;
    p->flags = kSimParticleAtRest;
    p->collisionCount = 0;
    p->pairCount = 0;
    p->radius = 0.0f;
    p->clusterNext = nullptr;
    p->clusterPrevious = nullptr;
    p->clusterWords[0] = 0;
    p->clusterWords[1] = 0;
}

void ClearCluster(SimParticle* p)
{
    p->clusterNext = nullptr;
    p->clusterPrevious = nullptr;
    p->clusterWords[0] = 0;
    p->clusterWords[1] = 0;
}

// Appends q's chain to p's unless the two are one chain already.
void JoinClusters(SimParticle* p, SimParticle* q)
{
    SimParticle* last = p;
    while (last->clusterNext)
        last = last->clusterNext;
    SimParticle* firstP = p;
    while (firstP->clusterPrevious)
        firstP = firstP->clusterPrevious;
    SimParticle* firstQ = q;
    while (firstQ->clusterPrevious)
        firstQ = firstQ->clusterPrevious;
    if (firstP == firstQ)
        return;
    last->clusterNext = firstQ;
    firstQ->clusterPrevious = last;
}

bool Dumps(const SimSystemRecord* system)
{
    return (system->particleFlags & kSimParticleDump) != 0;
}

void DumpWatched(const SimSystemRecord* system, const SimParticle* p, const char* stage)
{
    if (Dumps(system) && p == system->watchedParticle && p)
        simParticleDump(p, stage);
}

// Link pass weights: a carried end takes none of the correction, the other all of it.
void Weights(const SimParticle* a, const SimParticle* b, float* wa, float* wb)
{
    if (Carried(a)) {
        *wa = 0.0f;
        *wb = 1.0f;
    } else if (Carried(b)) {
        *wa = 1.0f;
        *wb = 0.0f;
    } else {
        *wa = 0.5f;
        *wb = 0.5f;
    }
}

void Push(SimParticle* p, const Vector3& a, float h)
{
    p->velocity = bVectorAdd(p->velocity, bVectorScaled(a, h));
    const Vector3 moved = bVectorScaled(a, h * h);
    p->position = bVectorAdd(p->position, moved);
    p->displacement = bVectorAdd(p->displacement, moved);
    MarkRest(p);
}

void LimitDeformation(SimSystemRecord* system, SimParticleLink* link, float inverseStep)
{
    SimParticle* a = link->a;
    SimParticle* b = link->b;
    DumpWatched(system, a, kPreLimits);
    DumpWatched(system, b, kPreLimits);
    const float before = bVectorLength(bVectorSub(b->previousPosition, a->previousPosition));
    const Vector3 d = bVectorSub(b->position, a->position);
    const float length = bVectorLength(d);
    const float limit = system->deformationLimit;
    if (before != 0.0f && length != 0.0f && std::fabs(length - before) / before > limit) {
        const Vector3 n = bVectorScaled(d, 1.0f / length);
        const float target = length > before ? before * (1.0f + limit) : before * (1.0f - limit);
        const float e = target - length;
        float wa, wb;
        Weights(a, b, &wa, &wb);
        const Vector3 moveA = bVectorScaled(n, -wa * e);
        const Vector3 moveB = bVectorScaled(n, wb * e);
        a->position = bVectorAdd(a->position, moveA);
        a->velocity = bVectorAdd(a->velocity, bVectorScaled(moveA, inverseStep));
        b->position = bVectorAdd(b->position, moveB);
        b->velocity = bVectorAdd(b->velocity, bVectorScaled(moveB, inverseStep));
    }
    DumpWatched(system, a, kPostLimits);
    DumpWatched(system, b, kPostLimits);
}

void LinkOne(SimSystemRecord* system, SimParticleLink* link, float h, float keep, float inverseStep)
{
    SimParticle* a = link->a;
    SimParticle* b = link->b;
    if (!a)
        return;
    DumpWatched(system, a, kPreConstraint);
    DumpWatched(system, b, kPreConstraint);
    if ((link->flags & kSimParticleLinkDisabled) || !b || (Carried(a) && Carried(b)))
        return;
    float wa, wb;
    Weights(a, b, &wa, &wb);
    const Vector3 d = bVectorSub(b->position, a->position);
    const float length = bVectorLength(d);
    // Coincident ends have no direction to push along.
    if (length > 0.0f && link->restLength > 0.0f) {
        const Vector3 n = bVectorScaled(d, 1.0f / length);
        const float strain = (length - link->restLength) / link->restLength;
        const float c = link->stiffness / system->particleMass * strain;
        if (!Carried(a))
            Push(a, bVectorScaled(n, wa * c), h);
        if (!Carried(b))
            Push(b, bVectorScaled(n, -wb * c), h);
    }
    if (system->particleFlags & kSimParticleLimitDeformation)
        LimitDeformation(system, link, inverseStep);
    const Vector3 relative = bVectorSub(b->velocity, a->velocity);
    a->velocity = bVectorAdd(a->velocity, bVectorScaled(relative, keep * wa));
    b->velocity = bVectorSub(b->velocity, bVectorScaled(relative, keep * wb));
    DumpWatched(system, a, kPostConstraint);
    DumpWatched(system, b, kPostConstraint);
}

void LinkPass(SimSystemRecord* system, float h, bool reverse)
{
    const float keep = 1.0f - std::pow(system->linkDampingBase, kFramesPerSecond * h);
    const float inverseStep = h != 0.0f ? 1.0f / h : 0.0f;
    const int32_t last = std::min(system->lastLink, system->linkCapacity - 1);
    if (!system->links || last < 0)
        return;
    if (reverse) {
        for (int32_t i = last; i >= 0; --i)
            LinkOne(system, &system->links[i], h, keep, inverseStep);
    } else {
        for (int32_t i = 0; i <= last; ++i)
            LinkOne(system, &system->links[i], h, keep, inverseStep);
    }
}

// One particle's force, velocity, displacement and position. The arithmetic is spelled out on
// the three axes: this is the loop every effect particle runs through every pass.
inline void Advance(SimSystemRecord* system, int32_t i, const Vector3& g, bool gravity, bool drag, float k,
                    float inverseMass, float dt)
{
    SimParticle& p = system->particles[i];
    p.previousPosition = p.position;
    if (p.flags & kSimParticleCarried) {
        const float dx = p.velocity.x * dt, dy = p.velocity.y * dt, dz = p.velocity.z * dt;
        p.displacement = {dx, dy, dz, p.velocity.w};
        p.position = {p.position.x + dx, p.position.y + dy, p.position.z + dz, p.position.w};
        MarkRestOf(p, dx, dy, dz);
        return;
    }
    float fx = 0.0f, fy = 0.0f, fz = 0.0f;
    if (gravity) {
        fx = g.x;
        fy = g.y;
        fz = g.z;
    }
    if (drag) {
        fx = fx + p.velocity.x * k;
        fy = fy + p.velocity.y * k;
        fz = fz + p.velocity.z * k;
    }
    if (SimParticlePairCallback* pair = system->pairCallback) {
        const uint32_t flags = system->particleFlags;
        for (int32_t j = i + 1; j < system->particleCapacity; ++j) {
            SimParticle* q = &system->particles[j];
            if (system->lives[j] == 0.0f || !pair(system, &p, q))
                continue;
            if (flags & kSimParticleCountPairs) {
                ++p.pairCount;
                ++q->pairCount;
            }
            if (flags & kSimParticleCluster)
                JoinClusters(&p, q);
        }
    }
    p.force = {fx, fy, fz, 1.0f};
    const float ax = fx * inverseMass, ay = fy * inverseMass, az = fz * inverseMass;
    p.acceleration = {ax, ay, az, 1.0f};
    const float vx = p.velocity.x + ax * dt, vy = p.velocity.y + ay * dt, vz = p.velocity.z + az * dt;
    p.velocity = {vx, vy, vz, p.velocity.w};
    const float dx = vx * dt, dy = vy * dt, dz = vz * dt;
    p.displacement = {dx, dy, dz, p.velocity.w};
    MarkRestOf(p, dx, dy, dz);
    if (!(p.flags & kSimParticleAtRest))
        p.position = {p.position.x + dx, p.position.y + dy, p.position.z + dz, p.position.w};
}

void Integrate(SimSystemRecord* system, float dt)
{
    SimWorld* world = system->world;
    if (!world || !(dt > 0.0f) || system->activeParticles <= 0)
        return;
    const float m = system->particleMass;
    const Vector3 g = bVectorScaled(world->gravity, m * system->gravityFactor);
    const float k = -world->mediumViscosity * system->dragCoefficient;
    const uint32_t flags = system->particleFlags;
    const bool gravity = !(flags & kSimParticleNoGravity);
    const bool drag = !(flags & kSimParticleNoDrag);
    const int32_t capacity = system->particleCapacity;
    SimParticle* particles = system->particles;
    float* lives = system->lives;

    if (system->pairCallback) {
        for (int32_t i = 0; i < capacity; ++i) {
            if (flags & kSimParticleCluster)
                ClearCluster(&particles[i]);
            if (flags & kSimParticleCountPairs)
                particles[i].pairCount = 0;
        }
    }
    const float inverseMass = 1.0f / m;
    const int32_t watched = Dumps(system) ? system->watchedIndex : -1;
    if (!system->pairCallback && watched < 0) {
        // The effects' case: no pairs and no dumps, everything the loop needs held locally.
        // Each vector goes through registers whole, every x, y and z lane doing the operations
        // of the general path in its order (the same bits), so that a record takes six stores,
        // not twenty-four. The fourth lanes of the factors are chosen so that each result's
        // fourth float comes out as the general path writes it without a blend: force and
        // acceleration 1 (the velocity's fourth float is masked off first), velocity and
        // displacement the velocity's own (adding -0 and multiplying by 1 keep any float), and
        // the position its own (it adds -0 in place of the displacement's fourth float).
        const __m128 xyz = simbody::LanesXYZ();
        const __m128 negativeZeroW = _mm_setr_ps(0.0f, 0.0f, 0.0f, -0.0f);
        const __m128 forceBase = gravity ? _mm_setr_ps(g.x, g.y, g.z, 1.0f) : _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
        const __m128 dragLanes = _mm_setr_ps(k, k, k, 0.0f);
        const __m128 inverseMassLanes = _mm_setr_ps(inverseMass, inverseMass, inverseMass, 1.0f);
        const __m128 velocityStep = _mm_setr_ps(dt, dt, dt, -0.0f);
        const __m128 displacementStep = _mm_setr_ps(dt, dt, dt, 1.0f);
        int32_t freed = 0;
        for (int32_t i = 0; i < capacity; ++i) {
            const float life = lives[i];
            if (life == 0.0f)
                continue;
            const float left = life - dt;
            if (left <= 0.0f) {
                lives[i] = 0.0f;
                ++freed;
                continue;
            }
            lives[i] = left;
            SimParticle& p = particles[i];
            const __m128 position = simbody::Lanes(p.position);
            const __m128 velocity = simbody::Lanes(p.velocity);
            _mm_storeu_ps(&p.previousPosition.x, position);
            const bool carried = (p.flags & kSimParticleCarried) != 0;
            __m128 d;
            if (carried) {
                d = _mm_mul_ps(velocity, displacementStep);
            } else {
                __m128 f = forceBase;
                if (drag)
                    f = _mm_add_ps(f, _mm_mul_ps(_mm_and_ps(velocity, xyz), dragLanes));
                _mm_storeu_ps(&p.force.x, f);
                const __m128 a = _mm_mul_ps(f, inverseMassLanes);
                _mm_storeu_ps(&p.acceleration.x, a);
                const __m128 v = _mm_add_ps(velocity, _mm_mul_ps(a, velocityStep));
                _mm_storeu_ps(&p.velocity.x, v);
                d = _mm_mul_ps(v, displacementStep);
            }
            _mm_storeu_ps(&p.displacement.x, d);
            const bool rest = MarkRestOfLanes(p, d);
            if (!rest || carried)
                _mm_storeu_ps(&p.position.x, _mm_add_ps(position, _mm_or_ps(_mm_and_ps(d, xyz), negativeZeroW)));
        }
        system->activeParticles -= freed;
    } else {
        for (int32_t i = 0; i < capacity; ++i) {
            const float life = lives[i];
            if (life == 0.0f)
                continue;
            const float left = life - dt;
            if (left <= 0.0f) {
                lives[i] = 0.0f;
                --system->activeParticles;
                continue;
            }
            lives[i] = left;
            if (i == watched)
                simParticleDump(&particles[i], kPreIntegration);
            Advance(system, i, g, gravity, drag, k, inverseMass, dt);
            if (i == watched)
                simParticleDump(&particles[i], kPostIntegration);
        }
    }
    if (flags & kSimParticleCountContacts)
        for (int32_t i = 0; i < capacity; ++i)
            particles[i].collisionCount = 0;
}

// Resolves one contact of particle p with the other body.
void Resolve(SimWorld* world, SimSystemRecord* system, SimParticle* p, const CollContact& contact, SimActor* other)
{
    const SimActor* body = BodyOf(system);
    if (system->particleContactCallback &&
        system->particleContactCallback(system, p, system->particleMass, body ? body->material : 0u, other,
                                        &contact))
        return;
    if (system->particleFlags & kSimParticleCountContacts)
        ++p->collisionCount;
    float e = system->particleRestitution;
    if (e == 0.0f)
        simGetMaterialPairParams(world, body ? body->material : 0u, other->material, &e, nullptr, nullptr, nullptr,
                                 nullptr);
    const Vector3& n = contact.normal;
    const float depth = contact.depth;
    const Vector3 r = bVectorSub(bVectorAdd(p->position, bVectorScaled(n, depth)), other->position);
    const Vector3 u = bVectorAdd(other->velocity, bVectorCrossed(r, other->angularVelocity));
    const Vector3 before = p->velocity;
    p->position = bVectorAdd(p->position, bVectorScaled(n, system->pushOutOffset + kPushOutShare * depth));
    Vector3 w = bVectorSub(p->velocity, u);
    collBounceVelocity(&w, n, e);
    p->velocity = bVectorAdd(bVectorAdd(w, u), bVectorScaled(n, kPushAwaySpeed * depth));
    p->velocity.w = 1.0f;
    p->displacement = bVectorScaled(p->velocity, world->passLength);
    MarkRest(p);
    if ((system->particleFlags & kSimParticlePushBack) && (other->flags & kSimActorDynamic)) {
        simActorWake(other, 0);
        const Vector3 change = bVectorSub(p->velocity, before);
        const Vector3 arm = bVectorSub(contact.point, other->position);
        simActorApplyImpulse(other, -system->particleMass, change, &arm);
    }
}

struct ParticleTest {
    CollSphere sphere;
    const Vector3* sweep;
};

ParticleTest SphereOf(const SimSystemRecord* system, const SimParticle* p)
{
    ParticleTest t{};
    t.sphere.centre = p->position;
    t.sphere.radius = p->radius != 0.0f ? p->radius : system->defaultRadius;
    t.sweep = (p->flags & kSimParticleAtRest) ? nullptr : &p->displacement;
    return t;
}

// Whether the particle's path lies wholly beyond the box on some axis, its radius around it.
bool PathMissesBox(const SimParticle* p, float radius, const AABox& box)
{
    const float from[3] = {p->previousPosition.x, p->previousPosition.y, p->previousPosition.z};
    const float to[3] = {p->position.x, p->position.y, p->position.z};
    const float lo[3] = {box.min.x - radius, box.min.y - radius, box.min.z - radius};
    const float hi[3] = {box.max.x + radius, box.max.y + radius, box.max.z + radius};
    for (int axis = 0; axis < 3; ++axis) {
        if (from[axis] < lo[axis] && to[axis] < lo[axis])
            return true;
        if (from[axis] > hi[axis] && to[axis] > hi[axis])
            return true;
    }
    return false;
}

AABox TriangleBounds(const CollTriangle& t)
{
    AABox box = {t.vertex[0], t.vertex[0]};
    for (int i = 1; i < 3; ++i) {
        const Vector3& v = t.vertex[i];
        box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y), std::min(box.min.z, v.z), 1.0f};
        box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y), std::max(box.max.z, v.z), 1.0f};
    }
    return box;
}

// Calls test(particle, sphere) for every live particle that is not carried and touches the
// other body, with the dumps around the first test that finds a contact.
template <class Test>
void EachParticle(SimWorld* world, SimSystemRecord* system, SimActor* other, Test test)
{
    CollContact contacts[kParticleContacts];
    for (int32_t i = 0; i < system->particleCapacity; ++i) {
        if (system->lives[i] == 0.0f)
            continue;
        SimParticle* p = &system->particles[i];
        if (Carried(p))
            continue;
        const ParticleTest t = SphereOf(system, p);
        if (!simActorTouchesSphere(other, t.sphere.centre, t.sphere.radius))
            continue;
        if (test(p, t, contacts) > 0) {
            DumpWatched(system, p, kPreCollision);
            Resolve(world, system, p, contacts[0], other);
            DumpWatched(system, p, kPostCollision);
        }
    }
}

void MeshTest(SimWorld* world, SimSystemRecord* system, SimActor* body, SimActor* other)
{
    if (!other->placedShape || system->candidateCapacity <= 0)
        return;
    const CollMesh* mesh = &static_cast<const CollMeshInstance*>(other->placedShape)->mesh;
    const AABox near = {body->boundsMin, body->boundsMax};
    const int32_t found =
        collMeshBoxQuery(mesh, near, system->candidateTriangles, system->candidateCapacity, nullptr, nullptr, 0);
    if (found <= 0)
        return;
    // The boxes are taken from the placed corners so that the paths compare in world axes.
    for (int32_t k = 0; k < found; ++k)
        system->candidateBounds[k] = TriangleBounds(system->candidateTriangles[k]);
    EachParticle(world, system, other, [&](SimParticle* p, const ParticleTest& t, CollContact* contacts) {
        for (int32_t k = 0; k < found; ++k) {
            if (PathMissesBox(p, t.sphere.radius, system->candidateBounds[k]))
                continue;
            const int32_t n = CollidePair(kCollKindSphere, &t.sphere, kCollKindTriangle,
                                          &system->candidateTriangles[k], t.sweep, kParticleTestFlags, contacts,
                                          kParticleContacts, nullptr);
            if (n > 0)
                return n;
        }
        return 0;
    });
}

void CompoundTest(SimWorld* world, SimSystemRecord* system, SimActor* other)
{
    if (!other->shape || !other->placedShape)
        return;
    void* const* placed = static_cast<void* const*>(other->placedShape);
    EachParticle(world, system, other, [&](SimParticle*, const ParticleTest& t, CollContact* contacts) {
        int32_t index = 0;
        for (const CollShape* child = collShapeFirstChild(other->shape); child;
             child = collShapeNextChild(other->shape, child), ++index) {
            const int32_t n = CollidePair(kCollKindSphere, &t.sphere, child->kind, placed[index], t.sweep,
                                          kParticleTestFlags, contacts, kParticleContacts, nullptr);
            if (n > 0)
                return n;
        }
        return 0;
    });
}

void ShapeTest(SimWorld* world, SimSystemRecord* system, SimActor* other)
{
    if (!other->placedShape)
        return;
    EachParticle(world, system, other, [&](SimParticle*, const ParticleTest& t, CollContact* contacts) {
        return CollidePair(kCollKindSphere, &t.sphere, int32_t(other->kind), other->placedShape, t.sweep,
                           kParticleTestFlags, contacts, kParticleContacts, nullptr);
    });
}

} // namespace

size_t simParticleSize(size_t pointerWidth)
{
    if (pointerWidth == 4)
        return sizeof(SimParticle32);
    return pointerWidth == sizeof(void*) ? sizeof(SimParticle) : 0;
}

size_t simParticleLinkSize(size_t pointerWidth)
{
    if (pointerWidth == 4)
        return sizeof(SimParticleLink32);
    return pointerWidth == sizeof(void*) ? sizeof(SimParticleLink) : 0;
}

size_t simParticleExtraSize(int32_t capacity, int32_t candidateCapacity, int32_t linkCapacity, size_t pointerWidth)
{
    const size_t particle = simParticleSize(pointerWidth);
    if (particle == 0 || capacity < 0 || candidateCapacity < 0 || linkCapacity < 0)
        return 0;
    size_t size = size_t(capacity) * particle + size_t(candidateCapacity) * kSimParticleCandidateSize +
                  size_t(capacity) * sizeof(float);
    if (linkCapacity > 0)
        size = AlignUp(size, pointerWidth) + size_t(linkCapacity) * simParticleLinkSize(pointerWidth);
    return size;
}

SimSystemRecord* simCreateParticleSystem(SimSystemRecord* storage, int32_t capacity, uint32_t material,
                                         float particleMass, int32_t shapeKind, const void* shapeData,
                                         uint32_t particleFlags, void* ownerNode, int32_t candidateCapacity,
                                         int32_t linkCapacity)
{
    if (capacity < 0 || candidateCapacity < 0 || linkCapacity < 0) {
        bkMessage("simCreateParticleSystem: %d particles, %d candidates, %d links\n", capacity, candidateCapacity,
                  linkCapacity);
        return nullptr;
    }
    // Forces are divided by the mass.
    if (!(particleMass > 0.0f)) {
        bkMessage("simCreateParticleSystem: a particle mass of %g\n", double(particleMass));
        return nullptr;
    }
    if (!(particleFlags & kSimParticleLinks))
        linkCapacity = 0;
    else if (linkCapacity == 0)
        linkCapacity = kLinksPerParticle * capacity;

    const size_t extra = simParticleExtraSize(capacity, candidateCapacity, linkCapacity, kRecordSizeWidth);
    SimSystemRecord* system = simAllocSystem(storage, kSimSystemParticles,
                                             simSystemRecordSize(kSimSystemParticles, kRecordSizeWidth), extra, 1, 0,
                                             0, kSystemFlags, nullptr);
    if (!system) {
        bkMessage("simCreateParticleSystem: no system record\n");
        return nullptr;
    }

    system->particleFlags = particleFlags;
    system->particleCapacity = capacity;
    system->activeParticles = 0;
    system->candidateCapacity = candidateCapacity;
    system->linkCapacity = linkCapacity;
    system->linkPasses = kDefaultLinkPasses;
    system->lastLink = -1;
    system->elapsedTime = 0.0f;
    system->emissionInterval = 0.0f;
    system->lastEmissionTime = 0.0f;
    system->emitCallback = nullptr;
    system->emitUserValue = 0;
    system->particleContactCallback = nullptr;
    system->pairCallback = nullptr;
    system->gravityFactor = 1.0f;
    system->particleMass = particleMass;
    system->defaultRadius = 1.0f;
    system->pushOutOffset = 0.0f;
    system->particleRestitution = 0.0f;
    system->dragCoefficient = 0.0f;
    system->linkDampingBase = 1.0f;
    system->deformationLimit = kDefaultDeformationLimit;
    system->watchedIndex = 0;
    system->watchedParticle = nullptr;

    // The extra block, carved in its order.
    auto* at = static_cast<unsigned char*>(system->extraBlock);
    system->particles = reinterpret_cast<SimParticle*>(at);
    at += size_t(capacity) * sizeof(SimParticle);
    system->candidateTriangles = reinterpret_cast<CollTriangle*>(at);
    at += size_t(candidateCapacity) * sizeof(CollTriangle);
    system->candidateBounds = reinterpret_cast<AABox*>(at);
    at += size_t(candidateCapacity) * sizeof(AABox);
    system->lives = reinterpret_cast<float*>(at);
    at += size_t(capacity) * sizeof(float);
    system->links = nullptr;
    if (linkCapacity > 0) {
        const size_t offset = AlignUp(size_t(at - static_cast<unsigned char*>(system->extraBlock)), alignof(SimParticleLink));
        system->links = reinterpret_cast<SimParticleLink*>(static_cast<unsigned char*>(system->extraBlock) + offset);
    }

    CollShape* shape = collShapeSetup(nullptr, shapeKind, const_cast<void*>(shapeData), kBodyMass, ownerNode,
                                      kBodyShapeFlags, nullptr);
    SimActor* body =
        shape ? simCreateActor(nullptr, shape, &kCleared, &kIdentity, kBodyFlags, material, ownerNode, nullptr)
              : nullptr;
    if (!body) {
        bkMessage("simCreateParticleSystem: no body of shape kind %d\n", shapeKind);
        if (shape && shape->useCount == 0)
            collShapeRelease(shape);
        simDestroySystem(system);
        return nullptr;
    }
    body->userFlags |= kBodyUserFlags;
    body->contactCallback = simParticleSystemCollide;
    body->system = system;
    system->bodies[0] = body;

    // The block came cleared; each particle starts where the body is, at rest.
    for (int32_t i = 0; i < capacity; ++i) {
        system->particles[i].previousPosition = body->position;
        system->particles[i].position = body->position;
        system->particles[i].flags = kSimParticleAtRest;
    }
    return system;
}

SimParticle* simParticleAlloc(SimSystemRecord* system, float life)
{
    if (!system)
        return nullptr;
    if (!(life > 0.0f)) {
        bkMessage("simParticleAlloc: a life of %g would never be freed\n", double(life));
        return nullptr;
    }
    for (int32_t i = 0; i < system->particleCapacity; ++i) {
        if (system->lives[i] != 0.0f)
            continue;
        SimParticle* p = &system->particles[i];
        const SimActor* body = BodyOf(system);
        Reset(p, body ? body->position : kCleared);
        system->lives[i] = life;
        ++system->activeParticles;
        return p;
    }
    return nullptr;
}

void simParticleSystemStep(SimSystemRecord* system, float dt)
{
    if (!system)
        return;
    system->elapsedTime += dt;
    if (SimParticleEmitCallback* emit = system->emitCallback) {
        if (system->emissionInterval == 0.0f) {
            emit(system, system->emitUserValue);
        } else if (system->activeParticles < system->particleCapacity && dt > 0.0f) {
            if (system->lastEmissionTime > system->elapsedTime) {
                system->lastEmissionTime = 0.0f;
            } else {
                float t = system->lastEmissionTime + system->emissionInterval;
                while (t < system->elapsedTime) {
                    system->lastEmissionTime = t;
                    emit(system, system->emitUserValue);
                    // The callback may have stopped the emission.
                    if (system->emissionInterval == 0.0f)
                        break;
                    t += system->emissionInterval;
                }
            }
        }
    }
    Integrate(system, dt);
    if (system->particleFlags & kSimParticleLinks) {
        const int32_t n = system->linkPasses;
        for (int32_t pass = 0; pass < n; ++pass) {
            LinkPass(system, dt / float(n), (system->particleFlags & kSimParticleReversePass) != 0);
            system->particleFlags ^= kSimParticleReversePass;
        }
    }
}

int simParticleSystemCollide(SimWorld* world, SimActor* body, SimActor* other, void*, int32_t, int32_t)
{
    SimSystemRecord* system = body ? body->system : nullptr;
    if (!system || !other || system->activeParticles <= 0)
        return 1;
    if (system->flags & kSimSystemOutOfTree)
        return 0;
    if (other->system && other->system->kind == kSimSystemParticles)
        return 0;
    switch (int32_t(other->kind)) {
    case kCollKindMesh:
        MeshTest(world, system, body, other);
        break;
    case kCollKindCompound:
        CompoundTest(world, system, other);
        break;
    default:
        ShapeTest(world, system, other);
        break;
    }
    return 1;
}

void simParticleDump(const SimParticle* particle, const char* stage)
{
    if (!particle)
        return;
    if (stage)
        bkMessage("%24s: ", stage);
    const Vector3& p = particle->position;
    const Vector3& v = particle->velocity;
    bkMessage("p[%+8.3f, %+8.3f, %+8.3f], ", double(p.x), double(p.y), double(p.z));
    bkMessage("v[%+8.3f, %+8.3f, %+8.3f], ", double(v.x), double(v.y), double(v.z));
    bkMessage("\n");
}

void simParticleSetEmission(SimSystemRecord* system, SimParticleEmitCallback* callback, float interval,
                            uintptr_t userValue)
{
    if (!system)
        return;
    system->emitCallback = callback;
    system->emissionInterval = interval;
    system->emitUserValue = userValue;
}

void simParticleSetCallbacks(SimSystemRecord* system, SimParticleContactCallback* contact,
                             SimParticlePairCallback* pair)
{
    if (!system)
        return;
    system->particleContactCallback = contact;
    system->pairCallback = pair;
}

namespace {

bool OwnParticle(const SimSystemRecord* system, const SimParticle* p)
{
    return p >= system->particles && p < system->particles + system->particleCapacity;
}

} // namespace

int simParticleSetLink(SimSystemRecord* system, int32_t index, SimParticle* a, SimParticle* b, float stiffness,
                       float restLength)
{
    if (!system || !system->links || index < 0 || index >= system->linkCapacity) {
        bkMessage("simParticleSetLink: no link record %d\n", index);
        return 0;
    }
    if (!a || !b || !OwnParticle(system, a) || !OwnParticle(system, b)) {
        bkMessage("simParticleSetLink: link %d ends on a particle of another system\n", index);
        return 0;
    }
    if (!(restLength > 0.0f)) {
        bkMessage("simParticleSetLink: link %d has a rest length of %g\n", index, double(restLength));
        return 0;
    }
    SimParticleLink& link = system->links[index];
    link.a = a;
    link.b = b;
    link.stiffness = stiffness;
    link.restLength = restLength;
    link.flags = 0;
    link.word = 0;
    system->lastLink = std::max(system->lastLink, index);
    return 1;
}

void simParticleClearLink(SimSystemRecord* system, int32_t index)
{
    if (!system || !system->links || index < 0 || index >= system->linkCapacity)
        return;
    system->links[index] = SimParticleLink{};
}

void simParticleWatch(SimSystemRecord* system, int32_t index)
{
    if (!system)
        return;
    system->watchedIndex = index;
    system->watchedParticle =
        index >= 0 && index < system->particleCapacity ? &system->particles[index] : nullptr;
}
