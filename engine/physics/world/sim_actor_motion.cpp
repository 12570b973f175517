#include "engine/physics/world/sim_actor_motion.h"

#include "engine/collision/mesh.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <cmath>

namespace {

// 6 pi, the Stokes drag factor of a sphere, as the drag has always been computed.
constexpr float kSixPi = 18.849556f;
// Gravity of a body outside any world, per unit of gravity factor.
constexpr float kFallbackGravity = -980.0f;
// Accelerations are capped at this many times the speed limits (one second's worth at 60 Hz).
constexpr float kAccelerationPerSpeed = 60.0f;
// A body axis this close to vertical (|y| above it, within about 1.1 degrees) stands on a face.
constexpr float kFaceUpright = 0.9998f;
// Speeds below this many times the rest thresholds are near rest.
constexpr float kNearRestBand = 25.0f;
// A tilted body waits this many times the rest delay.
constexpr float kTiltedDelay = 4.0f;

constexpr Vector3 kCleared = {0.0f, 0.0f, 0.0f, 1.0f};

SimActorControllerRun* g_controllers = simRunBodyControllers;

Vector3 Cross3(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0f};
}

Vector3 Row(const Matrix44& m, int row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2], 1.0f};
}

void AddScaled(Vector3* total, const Vector3& v, float s)
{
    total->x += v.x * s;
    total->y += v.y * s;
    total->z += v.z * s;
}

Vector3 Normalised(const Vector3& v)
{
    Vector3 out = kCleared;
    bVectorNormaliseFast(&out, v);
    out.w = 1.0f;
    return out;
}

// The body may only turn about row 0 of its lock body's orientation. Out of line: few bodies
// have a lock, and inline it would have every force stage save registers for it.
[[gnu::noinline]] void ApplyAxisLock(SimActor* body, const SimActor* lock)
{
    const Vector3 u = Row(lock->rotation, 0);
    const Vector3 v = Row(body->rotation, 1);
    const Vector3 a = Normalised(Cross3(u, v));
    const Vector3 b = Normalised(Cross3(a, u));
    Matrix44 rows = {};
    const Vector3 axes[3] = {u, b, a};
    for (int r = 0; r < 3; ++r) {
        rows.m[r][0] = axes[r].x;
        rows.m[r][1] = axes[r].y;
        rows.m[r][2] = axes[r].z;
    }
    rows.m[3][3] = 1.0f;
    Quaternion q;
    bMatrixToQuat(&q, rows);
    simActorSetOrientation(body, q, kSimRefCentreOfMass);
    const float along = bVector3Dot(u, body->angularVelocity);
    body->angularVelocity.x = u.x * along;
    body->angularVelocity.y = u.y * along;
    body->angularVelocity.z = u.z * along;
}

// The runtime's fminf(x, y) bit for bit (x unless y is a lesser number, so a zero's sign and
// a not-a-number come out as they always have), without the library call every drag paid twice.
inline float LesserOf(float x, float y)
{
    return (y >= x || y != y) ? x : y;
}

void ApplyDrag(SimWorld* world, SimActor* body, float dt)
{
    const CollShape* shape = body->shape;
    if (shape == nullptr)
        return;
    float restitution = 0.0f, friction = 0.0f, third = 0.0f, drag = 0.0f, angularDrag = 0.0f;
    simGetMaterialPairParams(world, body->material, body->material, &restitution, &friction, &third, &drag,
                             &angularDrag);
    // A world never given its parameters has no scale: it counts as one unit per metre, so
    // that the speed term is not divided by zero (infinite drag, capped at its maximum).
    const float scale = world->unitScale > 0.0f ? world->unitScale : 1.0f;
    const float speed = std::sqrt(bVector3Dot(body->velocity, body->velocity));
    float kLin = kSixPi * shape->radius * drag * (speed / scale);
    float kAng = kSixPi * shape->radius * angularDrag;
    kAng = kAng * (scale * scale);
    // The caps keep one pass of drag from reversing the motion in a viscous medium.
    const float eta = world->mediumViscosity;
    kLin = LesserOf(kLin, shape->mass / (eta * dt));
    kAng = LesserOf(kAng, shape->minMoment / (eta * dt));
    AddScaled(&body->force, body->velocity, -eta * kLin);
    AddScaled(&body->torque, body->angularVelocity, -eta * kAng);
}

bool IsDeformingMesh(const SimActor* body)
{
    const CollShape* shape = body->shape;
    if (shape == nullptr || shape->kind != kCollKindMesh || shape->data == nullptr)
        return false;
    return static_cast<const CollMesh*>(static_cast<const void*>(shape->data))->form == kCollMeshParts;
}

// The body the plane lock applies to: a free one, or the one that stands for its system.
bool TakesVelocityMask(const SimActor* body)
{
    const SimSystemRecord* system = body->system;
    if (system == nullptr)
        return true;
    const SimActor* reference = system->referenceBody;
    if (reference == nullptr && system->bodyCount > 0 && system->bodies != nullptr)
        reference = system->bodies[0];
    return reference == body;
}

void Mark(SimActor* body)
{
    body->state |= kSimStateAtRest;
    if (!(body->state & kSimStateJustWoken))
        body->state |= kSimStateReadyToSleep;
}

void StoreRestReference(const SimWorld* world, SimActor* body)
{
    body->restPosition = body->position;
    body->restOrientation = body->orientation;
    body->restTime = world->time;
}

// x, y, z scaled down to the limit length when longer. On scalars, so that a vector being
// built stays in registers: written to memory piece by piece and read back whole, it would
// wait for its pieces to be stored.
inline void ClampLength(float& x, float& y, float& z, float limit)
{
    const float lengthSquared = x * x + y * y + z * z;
    if (lengthSquared > limit * limit) {
        const float s = limit / std::sqrt(lengthSquared);
        x *= s;
        y *= s;
        z *= s;
    }
}

float MaximumSpeed(const SimWorld* world, const SimActor* body)
{
    return body->maxSpeed >= 0.0f ? body->maxSpeed : world->maximumLinearSpeed;
}

} // namespace

SimActorControllerRun* simSetActorControllerRun(SimActorControllerRun* run)
{
    SimActorControllerRun* previous = g_controllers;
    g_controllers = run;
    return previous;
}

SimActorControllerRun* simGetActorControllerRun()
{
    return g_controllers;
}

int simActorForceStage(SimWorld* world, SimActor* body, float* passLength)
{
    const float dt = *passLength;
    if (body->axisLock != nullptr)
        ApplyAxisLock(body, body->axisLock);
    simActorPlaceShape(body);
    if (body->forceCallback != nullptr)
        body->forceCallback(world, body, dt);
    else if (world->forceCallback != nullptr)
        world->forceCallback(world, body, dt);
    else
        simDefaultForceCallback(world, body, dt);
    if (!(body->flags & (kSimActorLocked | kSimActorNoDrag)) && !(world->flags & kSimWorldNoDrag))
        ApplyDrag(world, body, dt);
    return 1;
}

void simActorForceStep(SimWorld* world, SimActor* body, float passLength)
{
    simActorForceStage(world, body, &passLength);
}

void simActorGravity(const SimActor* body, Vector3* out)
{
    const float factor = body->gravityScale;
    if (body->flags & kSimActorOwnGravity) {
        *out = {body->ownGravity.x * factor, body->ownGravity.y * factor, body->ownGravity.z * factor, 1.0f};
    } else if (body->world != nullptr) {
        const Vector3& g = body->world->gravity;
        *out = {g.x * factor, g.y * factor, g.z * factor, 1.0f};
    } else {
        *out = {0.0f, kFallbackGravity * factor, 0.0f, 1.0f};
    }
}

void simDefaultForceCallback(SimWorld* world, SimActor* body, float passLength)
{
    const bool noGravity = (world != nullptr && (world->flags & kSimWorldZeroGravity)) ||
                           (body->flags & (kSimActorLocked | kSimActorNoGravity)) ||
                           (body->state & kSimStateJustWoken);
    if (!noGravity) {
        Vector3 g = kCleared;
        const auto* support = static_cast<const SimContact*>(static_cast<const void*>(body->supportContact));
        if ((body->flags & kSimActorSupportGravity) && support != nullptr) {
            // Pulled onto its support: along the contact normal, which points from B to A.
            const float sign = support->actorA == body ? -1.0f : 1.0f;
            const Vector3 wg = world != nullptr ? world->gravity : Vector3{0.0f, kFallbackGravity, 0.0f, 1.0f};
            const float magnitude = std::sqrt(bVector3Dot(wg, wg)) * body->gravityScale * sign;
            const Vector3& n = support->contact.normal;
            g = {n.x * magnitude, n.y * magnitude, n.z * magnitude, 1.0f};
        } else {
            simActorGravity(body, &g);
        }
        AddScaled(&body->force, g, body->shape != nullptr ? body->shape->mass : 0.0f);
    }
    // The built-in run has nothing to do for a body without controllers, most of them; a run
    // installed in its place is called for every body.
    if (g_controllers == simRunBodyControllers ? body->controllers != nullptr : g_controllers != nullptr)
        g_controllers(world, body, passLength);
}

void simClampLength(Vector3* v, float limit)
{
    ClampLength(v->x, v->y, v->z, limit);
}

void simActorIntegrateVelocity(SimWorld* world, SimActor* body, float passLength)
{
    if (!(body->flags & kSimActorNoIntegration)) {
        const float inverseMass = body->shape != nullptr ? body->shape->inverseMass : 0.0f;
        float ax = body->force.x * inverseMass, ay = body->force.y * inverseMass, az = body->force.z * inverseMass;
        ClampLength(ax, ay, az, kAccelerationPerSpeed * MaximumSpeed(world, body));
        const Vector3 a = {ax, ay, az, 1.0f};
        body->acceleration = a;
        AddScaled(&body->velocity, a, passLength);
        if (!(body->flags & kSimActorNoRotation)) {
            const Matrix44& m = body->worldInverseInertia;
            const Vector3& t = body->torque;
            float wx = m.m[0][0] * t.x + m.m[0][1] * t.y + m.m[0][2] * t.z;
            float wy = m.m[1][0] * t.x + m.m[1][1] * t.y + m.m[1][2] * t.z;
            float wz = m.m[2][0] * t.x + m.m[2][1] * t.y + m.m[2][2] * t.z;
            ClampLength(wx, wy, wz, kAccelerationPerSpeed * world->maximumAngularSpeed);
            const Vector3 alpha = {wx, wy, wz, 1.0f};
            body->angularAcceleration = alpha;
            AddScaled(&body->angularVelocity, alpha, passLength);
        }
    }
    body->force = kCleared;
    body->torque = kCleared;
}

Vector3 simPlaneLockMask(int32_t planeLock)
{
    switch (planeLock) {
    case 1: return {1.0f, 1.0f, 0.0f, 1.0f};
    case 2: return {1.0f, 0.0f, 1.0f, 1.0f};
    case 3: return {0.0f, 1.0f, 1.0f, 1.0f};
    case 4: return {1.0f, 0.0f, 0.0f, 1.0f};
    case 5: return {0.0f, 1.0f, 0.0f, 1.0f};
    case 6: return {0.0f, 0.0f, 1.0f, 1.0f};
    default: return {1.0f, 1.0f, 1.0f, 1.0f};
    }
}

void simWorldSetVelocityMask(SimWorld* world)
{
    world->velocityMask = simPlaneLockMask(world->planeLock);
}

void simDefaultIntegrateCallback(SimWorld* world, SimActor* body, float passLength)
{
    if (!(body->flags & kSimActorDynamic) || (body->flags & kSimActorNoIntegration))
        return;
    Vector3& v = body->velocity;
    if (TakesVelocityMask(body)) {
        v.x *= world->velocityMask.x;
        v.y *= world->velocityMask.y;
        v.z *= world->velocityMask.z;
    }
    const float s = body->minSpeed;
    if (s > 0.0f && bVector3Dot(v, v) < s * s) {
        body->displacement = kCleared;
        body->targetPosition = body->position;
    } else {
        body->displacement = {v.x * passLength, v.y * passLength, v.z * passLength, 1.0f};
        body->targetPosition.x = body->position.x + body->displacement.x;
        body->targetPosition.y = body->position.y + body->displacement.y;
        body->targetPosition.z = body->position.z + body->displacement.z;
        body->targetPosition.w = body->position.w;
    }
    if (!(body->flags & kSimActorNoRotation))
        bQuatIntegrate(&body->targetOrientation, body->orientation, body->angularVelocity, passLength);
}

void simActorIntegrateAndTest(SimWorld* world, SimActor* body, float passLength)
{
    if (body->flags & kSimActorDynamic) {
        simClampLength(&body->velocity, MaximumSpeed(world, body));
        simClampLength(&body->angularVelocity, world->maximumAngularSpeed);
        if (world->integrateCallback != nullptr)
            world->integrateCallback(world, body, passLength);
        else
            simDefaultIntegrateCallback(world, body, passLength);
        if (!(world->createFlags & kSimCreateNoSleep) && !(body->flags & kSimActorNeverSleeps))
            simActorRestTest(world, body);
        return;
    }
    if (!IsDeformingMesh(body) && !(world->createFlags & kSimCreateNoSleep))
        simActorSleep(body, 0, 0, 0);
}

void simActorPredictAndRestStep(SimWorld* world, SimActor* body, float passLength)
{
    // The mask follows the plane lock at every pass; setting it per body costs a table read.
    simWorldSetVelocityMask(world);
    simActorIntegrateAndTest(world, body, passLength);
}

void simActorRestTest(SimWorld* world, SimActor* body)
{
    const float lin = bVector3Dot(body->velocity, body->velocity);
    const float ang = bVector3Dot(body->angularVelocity, body->angularVelocity);
    const float la = bVector3Dot(body->acceleration, body->acceleration);
    const float aa = bVector3Dot(body->angularAcceleration, body->angularAcceleration);
    bool tilted = false;
    if (body->flags & kSimActorRestTest) {
        bool onFace = false;
        for (int r = 0; r < 3; ++r)
            onFace = onFace || std::fabs(body->rotation.m[r][1]) > kFaceUpright;
        if (!onFace) {
            if (lin == 0.0f && ang == 0.0f && la == 0.0f && aa == 0.0f) {
                Mark(body);
                StoreRestReference(world, body);
                return;
            }
            tilted = true;
        }
    }
    if (!(lin < kNearRestBand * world->restLinearSquared && ang < kNearRestBand * world->restAngularSquared)) {
        body->state &= ~(kSimStateAtRest | kSimStateReadyToSleep);
        return;
    }
    const bool delayed = (world->flags & kSimWorldDelayedRest) != 0;
    if (delayed && !(body->state & kSimStateAtRest))
        StoreRestReference(world, body);
    if (!tilted && lin < world->restLinearSquared && ang < world->restAngularSquared &&
        la < world->restLinearAccelerationSquared && aa < world->restAngularAccelerationSquared) {
        Mark(body);
        return;
    }
    body->state &= ~kSimStateReadyToSleep;
    const float delay = tilted ? kTiltedDelay * world->restDelay : world->restDelay;
    if (!delayed || !(body->state & kSimStateAtRest)) {
        body->state |= kSimStateAtRest;
        return;
    }
    if (!(world->time > body->restTime + delay)) {
        body->state |= kSimStateAtRest;
        return;
    }
    const Vector3 drift = {body->position.x - body->restPosition.x, body->position.y - body->restPosition.y,
                           body->position.z - body->restPosition.z, 1.0f};
    const float turned = 1.0f - bQuatDotAbs(body->orientation, body->restOrientation);
    if (bVector3Dot(drift, drift) < world->restDistanceSquared && turned < world->restAngleLimit)
        Mark(body);
    else
        body->state &= ~kSimStateAtRest;
}
