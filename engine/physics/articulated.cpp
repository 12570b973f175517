#include "engine/physics/articulated.h"

#include "engine/collision/shape_mass.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "maths/fast_maths.h"
#include "maths/inertia.h"
#include "maths/vector.h"

namespace {

using simbody::Rotated;

constexpr Vector3 kNoVector = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kUnitX = {1.0f, 0.0f, 0.0f, 1.0f};
// The bounded tensor puts a third of a tenth of the larger trace in each diagonal place.
constexpr float kTraceShareDivisor = 30.0f;

float Trace(const Matrix44& m)
{
    return m.m[0][0] + m.m[1][1] + m.m[2][2];
}

// Long bodies and compounds turn like the sphere that holds them, which keeps the joint solve
// stable against their thin axes.
void GiveSphereTensor(SimActor* body)
{
    CollShape* shape = body->shape;
    if (!shape || !shape->data)
        return;
    float radius = 0.0f;
    if (shape->kind == kCollKindCapsuleFrame) {
        const CollCapsuleFrame* capsule = static_cast<const CollCapsuleFrame*>(static_cast<void*>(shape->data));
        radius = capsule->radius + 0.5f * capsule->height;
    } else if (shape->kind == kCollKindCompound) {
        radius = shape->radius;
    } else {
        return;
    }
    Matrix44 tensor{};
    tensor.m[3][3] = 1.0f;
    bShapeInertiaTensor(&tensor, kInertiaSphere, shape->mass, radius, 0.0f, 0.0f, 0);
    CollShapeSetInertia(shape, tensor);
    simActorUpdateWorldInertia(body);
}

void SetDiagonalTensor(SimActor* body, float moment)
{
    Matrix44 tensor{};
    tensor.m[0][0] = moment;
    tensor.m[1][1] = moment;
    tensor.m[2][2] = moment;
    tensor.m[3][3] = 1.0f;
    simActorSetInertia(body, tensor, kSimFrameBody);
}

void BoundTraceRatio(const SimJointRecord& joint)
{
    SimActor* first = joint.bodyA;
    SimActor* second = joint.bodyB;
    if (!first || !second || !first->shape || !second->shape)
        return;
    const float traceA = Trace(first->shape->inertia);
    const float traceB = Trace(second->shape->inertia);
    if (traceA > kSimArticulatedTraceRatio * traceB)
        SetDiagonalTensor(second, traceA / kTraceShareDivisor);
    else if (traceB > kSimArticulatedTraceRatio * traceA)
        SetDiagonalTensor(first, traceB / kTraceShareDivisor);
}

// A lever as a spring: its points are the attachments, its excess the stretch, its limit the
// rest length and its kind the mode.
void MeasureSpring(SimJointRecord& joint, SimJointLever& spring, bool forces)
{
    SimActor* first = joint.bodyA;
    SimActor* second = joint.bodyB;
    spring.worldPointA = Rotated(first->rotation, spring.pointA);
    spring.worldPointB = Rotated(second->rotation, spring.pointB);
    const Vector3 gap = bVectorAdd(bVectorSub(bVectorSub(joint.worldOffsetB, joint.worldOffsetA), spring.worldPointB),
                                   spring.worldPointA);
    spring.errorVector = bVectorScaled(gap, -1.0f);
    spring.errorVector.w = 1.0f;
    spring.distanceSquared = bVector3Dot(spring.errorVector, spring.errorVector);
    spring.distance = bFastSqrt(spring.distanceSquared);
    if (spring.distance != 0.0f) {
        spring.errorDirection = bVectorScaled(spring.errorVector, 1.0f / spring.distance);
    } else {
        spring.errorDirection = kUnitX;
    }
    spring.excess = spring.distance - spring.limitDistance;
    const int32_t stretched = spring.excess > 0.0f ? kSimSpringWhileStretched : kSimSpringWhileCompressed;
    if (stretched != spring.kind) {
        spring.excess = 0.0f;
        spring.errorVector = kNoVector;
        return;
    }
    spring.errorVector = bVectorScaled(spring.errorDirection, spring.excess);
    if (!forces)
        return;
    simActorAddForceScaled(first, spring.stiffness, spring.errorVector, &spring.worldPointA);
    simActorAddForceScaled(second, -spring.stiffness, spring.errorVector, &spring.worldPointB);
}

// Damps the bodies' relative angular velocity by damping x dt of it, shared by their inverse
// inertias along it. Two bodies that cannot turn (both inverse inertias 0 along it) leave
// nothing to share: no damping then.
void DampRelativeSpin(const SimJointRecord& joint, float dt)
{
    SimActor* first = joint.bodyA;
    SimActor* second = joint.bodyB;
    const Vector3 relative = bVectorSub(second->angularVelocity, first->angularVelocity);
    Vector3 unit = kNoVector;
    const float speed = bVectorNormaliseFast(&unit, relative);
    if (speed == 0.0f)
        return;
    const Vector3 a = Rotated(first->worldInverseInertia, unit);
    const Vector3 b = bVectorScaled(Rotated(second->worldInverseInertia, unit), -1.0f);
    const float k = bVector3Dot(unit, bVectorSub(b, a));
    if (k == 0.0f)
        return;
    const float j = -(speed * joint.angularFriction * dt) / k;
    first->angularVelocity = bVectorAdd(first->angularVelocity, bVectorScaled(a, j));
    second->angularVelocity = bVectorAdd(second->angularVelocity, bVectorScaled(b, j));
}

// The separation's components along the world axes are the errors the system's solver closes.
void PrepareRecord(SimJointRecord& joint, float dt, bool forces)
{
    SimActor* first = joint.bodyA;
    SimActor* second = joint.bodyB;
    if (!first || !second)
        return;
    joint.worldOffsetA = Rotated(first->rotation, joint.anchorA);
    joint.worldOffsetB = Rotated(second->rotation, joint.anchorB);
    for (int i = 0; i < 3; ++i)
        joint.worldFrameAxes[i] = Rotated(first->rotation, joint.frameAxes[i]);

    if ((joint.flags & kSimJointFirstSpring) && joint.swingLever)
        MeasureSpring(joint, *joint.swingLever, forces);
    if ((joint.flags & kSimJointSecondSpring) && joint.twistLever)
        MeasureSpring(joint, *joint.twistLever, forces);

    joint.separation = bVectorSub(
        bVectorSub(bVectorAdd(second->position, joint.worldOffsetB), joint.worldOffsetA), first->position);
    for (int i = 0; i < 3; ++i)
        joint.errors[i] = bVector3Dot(joint.separation, joint.worldFrameAxes[i]);

    if (forces && (joint.flags & kSimJointFirstRecord))
        DampRelativeSpin(joint, dt);
}

} // namespace

SimSystemRecord* simArticulatedSystemSetup(SimSystemRecord* system)
{
    if (!system)
        return nullptr;
    simSystemSetFlags(system, kSimSystemConditioned, kSimSystemConditioned);

    for (int32_t i = 0; i < system->jointCount; ++i) {
        if (SimJointRecord* joint = simSystemJoint(system, i)) {
            simJointSetFriction(joint, kSimArticulatedDamping, 0.0f);
            simJointSetFlags(joint, kSimJointSetupCleared, 0);
        }
    }

    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* body = system->bodies[i];
        SimActor* next = system->bodies[i + 1 < system->bodyCount ? i + 1 : 0];
        if (body)
            body->wakeLink = next;
    }

    for (int32_t i = 0; i < system->bodyCount; ++i) {
        if (system->bodies[i])
            GiveSphereTensor(system->bodies[i]);
    }

    for (int32_t i = 0; i < system->jointCount; ++i) {
        if (const SimJointRecord* joint = simSystemJoint(system, i))
            BoundTraceRatio(*joint);
    }

    simSystemRebuildJointGroup(system);
    for (uint32_t& word : system->stateWords)
        word = 0;
    return system;
}

void simJointSpringPreStep(SimSystemRecord* system, float dt)
{
    if (!system)
        return;
    const bool forces = !(system->flags & kSimSystemNoSprings);
    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = simSystemJoint(system, i);
        if (!joint)
            continue;
        PrepareRecord(*joint, dt, forces);
        // A limited hinge's second record lies right behind its head.
        if (joint->type == kSimJointTypeLimitedHinge)
            PrepareRecord(joint[1], dt, forces);
    }
}

void simArticulatedSystemPreStep(SimSystemRecord* system, float dt)
{
    if (!system)
        return;
    simJointSpringPreStep(system, dt);
    if (!(system->flags & kSimSystemNoSprings))
        simSystemSolveJointGroup(system, dt);
}
