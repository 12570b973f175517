// Joint records: how many records a joint of each type has, finding a record's head, the common
// initialisation, the world-space refresh, hinge frames and the angular levers.

#include "engine/physics/dynamics/sim_joint.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_setup.h"
#include "maths/matrix.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cfloat>
#include <cmath>
#include <cstring>

int32_t simJointCount(int32_t type, const SimJointRecord* head)
{
    const uint32_t flags = head ? head->flags : 0;
    switch (type) {
    case kSimJointTypeHinge:
    case kSimJointTypeLimitedHinge:
    case kSimJointTypeTwoAxis:
        return 2;
    case kSimJointTypeSprungHinge:
    case kSimJointTypePrismatic:
    case kSimJointTypePlanar:
    case kSimJointTypeFixed:
        return 3;
    case kSimJointTypeWheel:
        return (flags & kSimJointSuspension) ? 4 : 3;
    case kSimJointTypeLimitedPrismatic:
        return (flags & kSimJointLevers) ? 2 : 3;
    case kSimJointTypeSprungSlide:
        return (flags & kSimJointLevers) ? 3 : 4;
    default:
        return 1;
    }
}

SimJointRecord* simJointHead(SimJointRecord* record)
{
    // The records of a joint lie in one block behind their head, which alone carries the flag.
    while (record && !(record->flags & kSimJointFirstRecord))
        --record;
    return record;
}

namespace {

using simbody::Rotated;

constexpr uint32_t kAlignment = 16;
constexpr Vector3 kUnset = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisX = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisY = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisZ = {0.0f, 0.0f, 1.0f, 1.0f};
// Up to a right angle the lever points draw together as the axes align; beyond it point A is
// flipped so the limit stays a well-conditioned distance.
constexpr float kRightAngle = 1.5707964f;
constexpr float kSwingStiffnessShare = 0.3f;
constexpr float kSwingDampingShare = 0.6f;
constexpr float kTwistStiffnessShare = 0.05f;
constexpr float kTwistDampingShare = 0.4f;

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}

// World axes into the body's axes: the transpose of its rotation.
Vector3 Unrotated(const Matrix44& m, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVectorTransposed(&out, m, v);
    return out;
}

// A's world reference projected onto the plane normal to B's world swing axis, in A axes.
Vector3 TwistDirection(const SimJointRecord* record)
{
    const Vector3& axisB = record->worldSwingAxisB;
    Vector3 r = bVectorNormalised(bVectorCrossed(axisB, bVectorCrossed(record->worldReferenceA, axisB)));
    if (record->bodyA)
        r = Unrotated(record->bodyA->rotation, r);
    return r;
}

SimJointLever* AllocateLever(SimJointLever* existing, const AllocParams* params, const char* caller)
{
    if (existing)
        return existing;
    void* block = bkAlloc(sizeof(SimJointLever), &ParamsOr(params), kAllocKindRaw, kAlignment, __FILE__, __LINE__);
    if (!block) {
        bkMessage("%s: no memory for a lever\n", caller);
        return nullptr;
    }
    std::memset(block, 0, sizeof(SimJointLever));
    return static_cast<SimJointLever*>(block);
}

} // namespace

SimJointRecord* simJointInitRecord(SimJointRecord* storage, SimActor* bodyA, SimActor* bodyB, const Vector3* anchorA,
                                   const Vector3* anchorB, uint32_t flags, void* userValue, int32_t recordCount,
                                   const AllocParams* params)
{
    flags |= kSimJointNoFriction;
    if (flags & kSimJointSpringRecord)
        flags |= kSimJointGrouped;
    SimJointRecord* record = storage;
    if (storage) {
        flags |= kSimJointCallerStorage;
    } else {
        if (recordCount < 1) {
            bkMessage("simJointInitRecord: a joint of %d records\n", recordCount);
            return nullptr;
        }
        void* block = bkAlloc(sizeof(SimJointRecord) * size_t(recordCount), &ParamsOr(params), kAllocKindRaw,
                              kAlignment, __FILE__, __LINE__);
        if (!block) {
            bkMessage("simJointInitRecord: no memory for a joint of %d records\n", recordCount);
            return nullptr;
        }
        record = static_cast<SimJointRecord*>(block);
    }
    // Everything not named below starts at zero or none (links, errors, offsets, island).
    std::memset(static_cast<void*>(record), 0, sizeof(SimJointRecord));
    record->bodyA = bodyA;
    record->bodyB = bodyB;
    record->flags = flags;
    record->userValue = userValue;
    record->anchorA = anchorA ? *anchorA : kUnset;
    record->anchorB = anchorB ? *anchorB : kUnset;

    Vector3* const unsetVectors[] = {
        &record->worldOffsetA,       &record->worldOffsetB,         &record->frameAxes[0],
        &record->frameAxes[1],       &record->frameAxes[2],         &record->swingAxisA,
        &record->referenceA,         &record->thirdAxisA,           &record->worldSwingAxisA,
        &record->worldReferenceA,    &record->worldThirdAxisA,      &record->swingAxisB,
        &record->twistReferenceB,    &record->worldSwingAxisB,      &record->worldTwistReferenceB,
        &record->constraintForce,    &record->storedImpulse,        &record->parkedAnchor,
        &record->separation,         &record->separationDirection,  &record->rangeCentreOffset,
        &record->linearDriveAxis,    &record->angularDriveAxis,
    };
    for (Vector3* v : unsetVectors)
        *v = kUnset;
    record->driveOrientation = kIdentity;

    record->swingLimit = FLT_MAX;
    record->swingLimitCopy = FLT_MAX;
    for (float& h : record->halfRanges)
        h = FLT_MAX;
    record->twistLimit = FLT_MAX;
    record->stiffnessFactor = 1.0f;
    record->dampingFactor = 1.0f;
    for (float& f : record->turnFactors)
        f = 1.0f;
    record->driveWeight = 1.0f;
    record->lengthUnit = simSharedJointScale();
    return record;
}

void simJointRefreshRecord(SimJointRecord* record)
{
    if (!record)
        return;
    if (const SimActor* a = record->bodyA) {
        const Matrix44& r = a->rotation;
        record->worldOffsetA = Rotated(r, record->anchorA);
        for (int k = 0; k < 3; ++k)
            record->worldFrameAxes[k] =
                (record->flags & kSimJointWorldFrame) ? record->frameAxes[k] : Rotated(r, record->frameAxes[k]);
        record->worldSwingAxisA = Rotated(r, record->swingAxisA);
        record->worldReferenceA = Rotated(r, record->referenceA);
        record->worldThirdAxisA = Rotated(r, record->thirdAxisA);
    } else {
        record->worldOffsetA = record->anchorA;
        for (int k = 0; k < 3; ++k)
            record->worldFrameAxes[k] = record->frameAxes[k];
        record->worldSwingAxisA = record->swingAxisA;
        record->worldReferenceA = record->referenceA;
        record->worldThirdAxisA = record->thirdAxisA;
        record->flags |= kSimJointWorldFrame;
    }
    if (const SimActor* b = record->bodyB) {
        record->worldOffsetB = Rotated(b->rotation, record->anchorB);
        record->worldSwingAxisB = Rotated(b->rotation, record->swingAxisB);
        record->worldTwistReferenceB = Rotated(b->rotation, record->twistReferenceB);
    } else {
        record->worldOffsetB = record->anchorB;
        record->worldSwingAxisB = record->swingAxisB;
        record->worldTwistReferenceB = record->twistReferenceB;
    }
}

void simJointRefresh(SimJointRecord* record)
{
    SimJointRecord* head = simJointHead(record);
    if (!head)
        return;
    const int32_t count = simJointCount(head->type, head);
    for (int32_t i = 0; i < count; ++i)
        simJointRefreshRecord(head + i);
}

void simJointPerpendicular(const Vector3& axis, Vector3* first, Vector3* second)
{
    if (axis.x == 0.0f && axis.y == 0.0f) {
        *first = kAxisX;
        *second = kAxisY;
        return;
    }
    *first = bVectorNormalised(bVectorCrossed(kAxisZ, axis));
    *second = bVectorCrossed(*first, axis);
}

void simJointHingeFrame(const SimActor* bodyA, const SimActor* bodyB, const Vector3& anchorA, const Vector3& anchorB,
                        const Vector3& axis, Vector3* first, Vector3* second)
{
    Vector3 u;
    if (bodyB) {
        u = bVectorScaled(Rotated(bodyB->rotation, anchorB), -1.0f);
        if (bodyA)
            u = Unrotated(bodyA->rotation, u);
    } else {
        u = bVectorScaled(anchorA, -1.0f);
    }
    Vector3 v = bVectorCrossed(u, axis);
    if (bVectorNormalise(&v, v) == 0.0f) {
        simJointPerpendicular(axis, first, second);
        return;
    }
    *first = bVectorCrossed(axis, v);
    *second = v;
}

void simJointBuildLever(SimJointRecord* record, SimJointLever* lever, const Vector3& a, const Vector3& b, float theta,
                        int32_t role)
{
    const float length = record->lengthUnit;
    std::memset(static_cast<void*>(lever), 0, sizeof(SimJointLever));
    lever->pointB = bVectorAdd(record->anchorB, bVectorScaled(b, length));
    if (theta <= kRightAngle) {
        lever->pointA = bVectorAdd(record->anchorA, bVectorScaled(a, length));
        lever->limitDistance = 2.0f * length * std::sin(theta * 0.5f);
        lever->kind = kSimLeverAtMost;
    } else {
        lever->pointA = bVectorAdd(record->anchorA, bVectorScaled(a, -length));
        lever->limitDistance = 2.0f * length * std::cos(theta * 0.5f);
        lever->kind = kSimLeverAtLeast;
    }
    lever->limitDistanceSquared = lever->limitDistance * lever->limitDistance;
    lever->worldPointA = lever->pointA;
    lever->worldPointB = lever->pointB;
    lever->errorVector = kUnset;
    lever->errorDirection = kUnset;
    lever->ellipticScale = 1.0f;
    const bool swing = role == kSimLeverSwing;
    const float stiffnessShare = swing ? kSwingStiffnessShare : kTwistStiffnessShare;
    const float dampingShare = swing ? kSwingDampingShare : kTwistDampingShare;
    lever->stiffnessFactor = stiffnessShare * record->stiffnessFactor;
    lever->dampingFactor = dampingShare * record->dampingFactor;
    lever->stiffness = record->stiffness * stiffnessShare;
    lever->damping = record->damping * dampingShare;
}

SimJointLever* simJointAddSwingLever(SimJointRecord* record, const AllocParams* params)
{
    SimJointLever* lever = AllocateLever(record->swingLever, params, "simJointAddSwingLever");
    if (!lever)
        return nullptr;
    record->swingLever = lever;
    record->flags |= kSimJointFirstSpring;
    simJointBuildLever(record, lever, record->swingAxisA, record->swingAxisB, record->swingLimit, kSimLeverSwing);
    return lever;
}

SimJointLever* simJointAddTwistLever(SimJointRecord* record, const AllocParams* params)
{
    SimJointLever* lever = AllocateLever(record->twistLever, params, "simJointAddTwistLever");
    if (!lever)
        return nullptr;
    record->twistLever = lever;
    record->flags |= kSimJointSecondSpring;
    simJointBuildLever(record, lever, TwistDirection(record), record->twistReferenceB, record->twistLimit,
                       kSimLeverTwist);
    return lever;
}

void simJointUpdateTwistLever(SimJointRecord* record)
{
    SimJointLever* lever = record->twistLever;
    if (!lever)
        return;
    const float length = record->lengthUnit;
    const Vector3 r = TwistDirection(record);
    lever->pointA = bVectorAdd(record->anchorA, bVectorScaled(r, lever->kind == kSimLeverAtMost ? length : -length));
    if (!record->bodyA)
        lever->worldPointA = lever->pointA;
}
