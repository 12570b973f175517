#include "engine/physics/articulated.h"

#include "engine/collision/shape_mass.h"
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

void BoundTraceRatio(const SimArticulatedJoint& joint)
{
    SimActor* first = joint.bodies[0];
    SimActor* second = joint.bodies[1];
    if (!first || !second || !first->shape || !second->shape)
        return;
    const float traceA = Trace(first->shape->inertia);
    const float traceB = Trace(second->shape->inertia);
    if (traceA > kSimArticulatedTraceRatio * traceB)
        SetDiagonalTensor(second, traceA / kTraceShareDivisor);
    else if (traceB > kSimArticulatedTraceRatio * traceA)
        SetDiagonalTensor(first, traceB / kTraceShareDivisor);
}

void MeasureSpring(SimArticulatedJoint& joint, SimJointSpring& spring, bool forces)
{
    SimActor* first = joint.bodies[0];
    SimActor* second = joint.bodies[1];
    spring.worldAttachment[0] = Rotated(first->rotation, spring.localAttachment[0]);
    spring.worldAttachment[1] = Rotated(second->rotation, spring.localAttachment[1]);
    const Vector3 gap =
        bVectorAdd(bVectorSub(bVectorSub(joint.anchorOffset[1], joint.anchorOffset[0]), spring.worldAttachment[1]),
                   spring.worldAttachment[0]);
    spring.vector = bVectorScaled(gap, -1.0f);
    spring.vector.w = 1.0f;
    spring.lengthSquared = bVector3Dot(spring.vector, spring.vector);
    spring.length = bFastSqrt(spring.lengthSquared);
    if (spring.length != 0.0f) {
        spring.direction = bVectorScaled(spring.vector, 1.0f / spring.length);
    } else {
        spring.direction = kUnitX;
    }
    spring.stretch = spring.length - spring.restLength;
    const uint32_t stretched = spring.stretch > 0.0f ? 1u : 0u;
    if (stretched != spring.mode) {
        spring.stretch = 0.0f;
        spring.vector = kNoVector;
        return;
    }
    spring.vector = bVectorScaled(spring.direction, spring.stretch);
    if (!forces)
        return;
    simActorAddForceScaled(first, spring.stiffness, spring.vector, &spring.worldAttachment[0]);
    simActorAddForceScaled(second, -spring.stiffness, spring.vector, &spring.worldAttachment[1]);
}

// Damps the bodies' relative angular velocity by damping x dt of it, shared by their inverse
// inertias along it. Two bodies that cannot turn (both inverse inertias 0 along it) leave
// nothing to share: no damping then.
void DampRelativeSpin(const SimArticulatedJoint& joint, float dt)
{
    SimActor* first = joint.bodies[0];
    SimActor* second = joint.bodies[1];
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
    const float j = -(speed * joint.damping * dt) / k;
    first->angularVelocity = bVectorAdd(first->angularVelocity, bVectorScaled(a, j));
    second->angularVelocity = bVectorAdd(second->angularVelocity, bVectorScaled(b, j));
}

void PrepareRecord(SimArticulatedJoint& joint, float dt, bool forces)
{
    SimActor* first = joint.bodies[0];
    SimActor* second = joint.bodies[1];
    if (!first || !second)
        return;
    joint.anchorOffset[0] = Rotated(first->rotation, joint.localAnchor[0]);
    joint.anchorOffset[1] = Rotated(second->rotation, joint.localAnchor[1]);
    for (int i = 0; i < 3; ++i)
        joint.worldAxes[i] = Rotated(first->rotation, joint.localAxes[i]);

    if ((joint.flags & kSimJointFirstSpring) && joint.springs[0])
        MeasureSpring(joint, *joint.springs[0], forces);
    if ((joint.flags & kSimJointSecondSpring) && joint.springs[1])
        MeasureSpring(joint, *joint.springs[1], forces);

    joint.separation = bVectorSub(
        bVectorSub(bVectorAdd(second->position, joint.anchorOffset[1]), joint.anchorOffset[0]), first->position);
    for (int i = 0; i < 3; ++i)
        joint.projection[i] = bVector3Dot(joint.separation, joint.worldAxes[i]);

    if (forces && (joint.flags & kSimJointFirstRecord))
        DampRelativeSpin(joint, dt);
}

SimArticulatedJoint* JointAt(const SimSystemRecord* system, int32_t i)
{
    return static_cast<SimArticulatedJoint*>(system->joints[i]);
}

} // namespace

SimSystemRecord* simArticulatedSystemSetup(SimSystemRecord* system)
{
    if (!system)
        return nullptr;
    const SimWorldCalls& calls = simGetWorldCalls();
    calls.setSystemFlags(system, kSimSystemConditioned, kSimSystemConditioned);

    for (int32_t i = 0; i < system->jointCount; ++i) {
        for (SimArticulatedJoint* joint = JointAt(system, i); joint; joint = joint->secondRecord) {
            joint->damping = kSimArticulatedDamping;
            joint->secondDamping = 0.0f;
            joint->flags &= ~kSimJointSetupCleared;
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
        if (const SimArticulatedJoint* joint = JointAt(system, i))
            BoundTraceRatio(*joint);
    }

    calls.rebuildJointGroup(system);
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
        SimArticulatedJoint* joint = JointAt(system, i);
        if (!joint)
            continue;
        PrepareRecord(*joint, dt, forces);
        if (joint->type == kSimJointTypeLimitedHinge && joint->secondRecord)
            PrepareRecord(*joint->secondRecord, dt, forces);
    }
}

void simArticulatedSystemPreStep(SimSystemRecord* system, float dt)
{
    if (!system)
        return;
    simJointSpringPreStep(system, dt);
    if (!(system->flags & kSimSystemNoSprings))
        simGetWorldCalls().solveJointGroup(system, dt);
}
