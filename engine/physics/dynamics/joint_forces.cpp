// The joint force pass and the spring pass: forces into the bodies' accumulators, damping and
// friction at once on velocities through the relative-velocity impulse.

#include "engine/physics/dynamics/joint_forces.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/vector.h"

#include <cfloat>
#include <cmath>

using simbody::kCleared;
using simbody::Rotated;

namespace {

// Squared errors and excesses below this are not damped.
constexpr float kDampedErrorSquared = 0.001f;
constexpr int32_t kLineMode = 1;
constexpr int32_t kFreeMode = 3;

bool IsAwake(const SimActor* body)
{
    return body && !(body->state & kSimStateAsleep);
}

// The velocity of the point as a point of A less its velocity as a point of B; a missing body
// is at rest.
Vector3 RelativeVelocity(const SimWorld* world, const SimActor* a, const SimActor* b, const Vector3& p)
{
    Vector3 v = kCleared;
    if (a) {
        simRelativeVelocity(&v, world, a, b, p, 0, nullptr);
    } else if (b) {
        simRelativeVelocity(&v, world, b, nullptr, p, 0, nullptr);
        v = bVectorNegated(v);
    }
    return v;
}

// Takes the fraction of v away from the relative velocity of A's point against B's.
void Damp(SimWorld* world, SimActor* a, SimActor* b, const Vector3& p, float fraction, const Vector3& v)
{
    simApplyImpulseAlong(world, a, b, p, fraction, &v, -1.0f, 0);
}

// An arm no longer than half the joint's length unit: a far anchor would turn a joint's holding
// force into a large torque.
Vector3 ShortArm(const Vector3& r, float lengthUnit)
{
    const float most = 0.5f * lengthUnit;
    const float length = std::sqrt(bVector3Dot(r, r));
    return length > most ? bVectorScaled(r, most / length) : r;
}

void AngularFriction(SimJointRecord* r, float dt)
{
    SimActor* a = r->bodyA;
    SimActor* b = r->bodyB;
    const float rate = r->angularFriction * dt;
    if (a && b) {
        const Vector3 w = bVectorSub(b->angularVelocity, a->angularVelocity);
        const float spin = std::sqrt(bVector3Dot(w, w));
        if (!(spin > 0.0f))
            return;
        const Vector3 u = bVectorScaled(w, 1.0f / spin);
        const Vector3 gA = Rotated(a->worldInverseInertia, u);
        const Vector3 gB = bVectorNegated(Rotated(b->worldInverseInertia, u));
        const float d = bVector3Dot(u, bVectorSub(gB, gA));
        const float k = d != 0.0f ? -spin * rate / d : 0.0f;
        a->angularVelocity = bVectorAdd(a->angularVelocity, bVectorScaled(gA, k));
        b->angularVelocity = bVectorAdd(b->angularVelocity, bVectorScaled(gB, k));
        return;
    }
    SimActor* only = a ? a : b;
    if (only)
        only->angularVelocity = bVectorScaled(only->angularVelocity, 1.0f - rate);
}

void LinearFriction(SimWorld* world, SimJointRecord* r, const Vector3& p, float dt)
{
    Vector3 v = RelativeVelocity(world, r->bodyA, r->bodyB, p);
    for (int32_t i = 2 - r->pointMode; i >= 0; --i)
        v = bVectorSub(v, bVectorScaled(r->worldFrameAxes[i], bVector3Dot(r->worldFrameAxes[i], v)));
    Damp(world, r->bodyA, r->bodyB, p, r->linearFriction * dt, v);
}

void FourLimitForces(SimWorld* world, SimJointRecord* r, SimJointFourLimits* block, float dt)
{
    SimActor* a = r->bodyA;
    SimActor* b = r->bodyB;
    for (int k = 0; k < 4; ++k) {
        if (block->active[k] != 1)
            continue;
        const Vector3& n = block->worldPlanes[k];
        const Vector3 f = bVectorScaled(n, block->stiffness * block->excesses[k]);
        if (a)
            simActorAddForceScaled(a, -1.0f, f, &block->armA);
        if (b)
            simActorAddForceScaled(b, 1.0f, f, &block->worldLeverOffsetB);
        if (world->flags & kSimWorldNoJointDamping)
            continue;
        const Vector3 p = b ? bVectorAdd(b->position, block->worldLeverOffsetB) : bVectorAdd(a->position, block->armA);
        const float c = bVector3Dot(RelativeVelocity(world, a, b, p), n);
        if (c > 0.0f)
            Damp(world, a, b, p, block->damping * dt, bVectorScaled(n, c));
    }
}

// The bodies' user flags, of both when both are present.
uint32_t UserFlags(const SimJointRecord* r)
{
    if (r->bodyA && r->bodyB)
        return r->bodyA->userFlags & r->bodyB->userFlags;
    return r->bodyA ? r->bodyA->userFlags : r->bodyB->userFlags;
}

void RecordForces(SimWorld* world, SimJointRecord* r, float dt)
{
    if (r->axialTorque != 0.0f)
        simJointApplyAxialTorque(r, r->axialTorque);
    if (r->axialForce != 0.0f)
        simJointApplyAxialForce(r, r->axialForce);
    const uint32_t user = UserFlags(r);
    if (!(user & kSimUserJointForces))
        return;
    SimActor* a = r->bodyA;
    SimActor* b = r->bodyB;
    const Vector3& s = r->separation;
    const Vector3 p = b ? bVectorAdd(b->position, r->worldOffsetB) : bVectorAdd(a->position, r->worldOffsetA);

    const float ss = bVector3Dot(s, s);
    if (!(world->flags & kSimWorldNoJointDamping) && ss > kDampedErrorSquared) {
        const float c = bVector3Dot(RelativeVelocity(world, a, b, p), s) / ss;
        if (c < 0.0f)
            Damp(world, a, b, p, r->damping * dt, bVectorScaled(s, c));
    }

    if ((r->flags & kSimJointFirstRecord) && !(world->flags & kSimWorldNoJointFriction) &&
        !(r->flags & kSimJointNoFriction)) {
        AngularFriction(r, dt);
        if (r->pointMode > 0)
            LinearFriction(world, r, p, dt);
    }

    Vector3 f = bVectorScaled(s, r->stiffness);
    if (!((world->stageFlags & user & kSimJointPassesRecordForce) && !(r->flags & kSimJointGrouped)))
        r->constraintForce = f;
    // The slide spring pushes towards one end of the range; an unlimited range has no end to
    // push towards.
    const float h2 = r->halfRanges[2];
    if (r->pointMode == kLineMode && r->slideSpring != 0.0f && r->offsets[2] != 0.0f && h2 < FLT_MAX) {
        const float stretch = r->slideSpring > 0.0f ? h2 + r->offsets[2] : h2 - r->offsets[2];
        f = bVectorAdd(f, bVectorScaled(r->worldFrameAxes[2], r->slideSpring * stretch));
    }
    if (a) {
        const Vector3 arm = ShortArm(r->worldOffsetA, r->lengthUnit);
        simActorAddForceScaled(a, 1.0f, f, &arm);
    }
    if (b) {
        const Vector3 arm = ShortArm(r->worldOffsetB, r->lengthUnit);
        simActorAddForceScaled(b, -1.0f, f, &arm);
    }

    if (!(r->flags & kSimJointLevers))
        return;
    if (SimJointFourLimits* block = simJointFourLimits(r))
        FourLimitForces(world, r, block, dt);
    else if ((r->flags & kSimJointFirstSpring) && r->swingLever)
        simJointApplyLeverForce(world, r, a, b, r->swingLever, dt);
    if ((r->flags & kSimJointSecondSpring) && r->twistLever)
        simJointApplyLeverForce(world, r, a, b, r->twistLever, dt);
}

} // namespace

void simJointApplyAxialTorque(SimJointRecord* record, float torque)
{
    const SimJointRecord* head = simJointHead(record);
    Vector3 t = bVectorScaled(head->angularDriveAxis, torque);
    if (SimActor* a = record->bodyA) {
        simActorAddLocalTorque(a, t);
        t = Rotated(a->rotation, t);
    }
    if (SimActor* b = record->bodyB)
        simActorAddTorque(b, bVectorNegated(t));
}

void simJointApplyAxialForce(SimJointRecord* record, float force)
{
    const SimJointRecord* head = simJointHead(record);
    Vector3 d = head->linearDriveAxis;
    if (record->bodyA)
        d = Rotated(record->bodyA->rotation, d);
    const Vector3 f = bVectorScaled(d, force);
    if (SimActor* a = record->bodyA)
        simActorAddForceScaled(a, -1.0f, f, &head->worldOffsetA);
    if (SimActor* b = record->bodyB)
        simActorAddForceScaled(b, 1.0f, f, &head->worldOffsetB);
}

void simJointApplyLeverForce(SimWorld* world, SimJointRecord* record, SimActor* bodyA, SimActor* bodyB,
                             SimJointLever* lever, float dt)
{
    const bool beyond = lever->kind == kSimLeverAtMost ? lever->distance >= lever->limitDistance
                                                       : lever->distance < lever->limitDistance;
    if (beyond) {
        const Vector3 f = bVectorScaled(lever->errorVector, lever->stiffness);
        if (bodyA) {
            const Vector3 arm = bVectorSub(lever->worldPointA, record->worldOffsetA);
            simActorAddForceScaled(bodyA, 1.0f, f, &arm);
        }
        if (bodyB) {
            const Vector3 arm = bVectorSub(lever->worldPointB, record->worldOffsetB);
            simActorAddForceScaled(bodyB, -1.0f, f, &arm);
        }
    }
    const float e2 = lever->excess * lever->excess;
    if ((world->flags & kSimWorldNoJointDamping) || !(e2 > kDampedErrorSquared) || (!bodyA && !bodyB))
        return;
    const Vector3 p =
        bodyB ? bVectorAdd(bodyB->position, lever->worldPointB) : bVectorAdd(bodyA->position, lever->worldPointA);
    const float c = bVector3Dot(RelativeVelocity(world, bodyA, bodyB, p), lever->errorVector) / e2;
    if (c < 0.0f)
        Damp(world, bodyA, bodyB, p, lever->damping * dt, bVectorScaled(lever->errorVector, c));
}

void simWorldApplyJointForces(SimWorld* world, float dt)
{
    if (!world || world->jointRecordCount <= 0)
        return;
    SimRingLink* const sentinel = world->jointRing;
    for (SimRingLink* at = sentinel->next; at != sentinel; at = at->next) {
        SimJointRecord* r = simJointFromRing(at);
        if (!(r->flags & kSimJointEnabled) || (r->flags & kSimJointSystemSolved))
            continue;
        if (!IsAwake(r->bodyA) && !IsAwake(r->bodyB))
            continue;
        RecordForces(world, r, dt);
    }
}

void simWorldApplySprings(SimWorld* world, float dt)
{
    if (!world || world->springCount <= 0 || !world->springRing)
        return;
    SimRingLink* const sentinel = world->springRing;
    SimRingLink* next = nullptr;
    for (SimRingLink* at = sentinel->next; at != sentinel; at = next) {
        next = at->next;
        SimSpring* spring = simSpringFromRing(at);
        SimActor* a = spring->bodyA;
        SimActor* b = spring->bodyB;
        if (!a || !b)
            continue;
        const Vector3 wA = Rotated(a->rotation, spring->anchorA);
        const Vector3 wB = Rotated(b->rotation, spring->anchorB);
        Vector3 d = bVectorSub(bVectorAdd(b->position, wB), bVectorAdd(a->position, wA));
        const float l = std::sqrt(bVector3Dot(d, d));
        // Coinciding points give no direction: nothing to pull along and nothing to damp.
        if (!(l > 0.0f))
            continue;
        const Vector3 u = bVectorScaled(d, 1.0f / l);
        if (spring->restLength != 0.0f)
            d = bVectorScaled(u, l - spring->restLength);
        const Vector3 f = bVectorScaled(d, spring->stiffness);
        if ((spring->flags & kSimSpringBreakable) && bVector3Dot(f, f) > spring->maximumForceSquared) {
            spring->flags &= ~kSimSpringEnabled;
            simWorldRemoveSpring(world, spring);
            continue;
        }
        simActorAddForceScaled(a, 1.0f, f, &wA);
        simActorAddForceScaled(b, -1.0f, f, &wB);
        if (spring->damping == 0.0f)
            continue;
        const Vector3 p = bVectorAdd(a->position, wA);
        const Vector3 v = RelativeVelocity(world, a, b, p);
        Damp(world, a, b, p, spring->damping * dt, bVectorScaled(u, bVector3Dot(u, v)));
    }
}
