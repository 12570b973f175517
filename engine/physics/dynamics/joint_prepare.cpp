// Joint preparation: world vectors, parking of non-dynamic sides, levers and four-limit planes,
// separation, errors and offsets by point mode; the break test and pass on what it leaves; and
// snapping a joint's body B back onto its anchor.

#include "engine/physics/dynamics/joint_prepare.h"

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/constraint_passes.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <cfloat>
#include <cmath>

using simbody::kCleared;
using simbody::Rotated;

namespace {

constexpr Vector3 kNoErrorDirection = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr int32_t kFreeMode = 3;
constexpr int32_t kPlaneMode = 2;

bool Unlimited(float halfRange)
{
    return halfRange >= FLT_MAX;
}

bool IsDynamic(const SimActor* body)
{
    return body && (body->flags & kSimActorDynamic);
}

bool IsAwake(const SimActor* body)
{
    return body && !(body->state & kSimStateAsleep);
}

Vector3 Unrotated(const Matrix44& m, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVectorTransposed(&out, m, v);
    return out;
}

Vector3 AsPoint(const Vector3& v)
{
    return {v.x, v.y, v.z, 1.0f};
}

// A side's point in world axes: its body's centre plus the offset, or the offset itself when
// the side holds a world point.
Vector3 SidePoint(const SimActor* body, const Vector3& offset)
{
    return body ? bVectorAdd(body->position, offset) : offset;
}

// Keeps a record in the passes' islands only while its errors stay small.
void NoteError(SimJointRecord* record, float error)
{
    if (std::fabs(error) > kSimJointIslandError)
        record->flags &= ~kSimJointOutOfIslands;
}

// Takes a non-dynamic body off its side, or brings a parked body back once it is dynamic again;
// while it stays parked its side is a world point that follows it. Returns the parked body that
// stands in for the empty side, or null.
const SimActor* Park(SimJointRecord* r)
{
    if (r->bodyA && r->bodyB) {
        if (!IsDynamic(r->bodyA)) {
            r->parkedBody = r->bodyA;
            r->parkedAnchor = r->anchorA;
            r->anchorA = AsPoint(bVectorAdd(r->bodyA->position, r->worldOffsetA));
            r->worldOffsetA = r->anchorA;
            r->bodyA = nullptr;
        } else if (!IsDynamic(r->bodyB)) {
            r->parkedBody = r->bodyB;
            r->parkedAnchor = r->anchorB;
            r->anchorB = AsPoint(bVectorAdd(r->bodyB->position, r->worldOffsetB));
            r->worldOffsetB = r->anchorB;
            r->bodyB = nullptr;
        }
    }
    SimActor* parked = r->parkedBody;
    if (!parked)
        return nullptr;
    const bool sideA = r->bodyA == nullptr;
    Vector3& anchor = sideA ? r->anchorA : r->anchorB;
    Vector3& offset = sideA ? r->worldOffsetA : r->worldOffsetB;
    if (IsDynamic(parked)) {
        (sideA ? r->bodyA : r->bodyB) = parked;
        anchor = r->parkedAnchor;
        offset = Rotated(parked->rotation, anchor);
        r->parkedBody = nullptr;
        return nullptr;
    }
    anchor = AsPoint(bVectorAdd(parked->position, Rotated(parked->rotation, r->parkedAnchor)));
    offset = anchor;
    return parked;
}

void PrepareFourLimits(SimJointRecord* r, SimJointFourLimits* block, const SimActor* a, const SimActor* b,
                       const Vector3& planePoint)
{
    for (int k = 0; k < 4; ++k) {
        Vector3 n = a ? Rotated(a->rotation, block->planeNormals[k]) : block->worldPlanes[k];
        n.w = bVector3Dot(n, planePoint);
        block->worldPlanes[k] = n;
    }
    Vector3 q = block->worldLeverOffsetB;
    if (b) {
        block->worldLeverOffsetB = Rotated(b->rotation, block->leverPointB);
        q = bVectorAdd(b->position, block->worldLeverOffsetB);
    }
    if (a) {
        block->armA = bVectorSub(q, a->position);
        block->leverPointA = Unrotated(a->rotation, block->armA);
    } else {
        block->armA = q;
        block->leverPointA = q;
    }
    for (int k = 0; k < 4; ++k) {
        const Vector3& plane = block->worldPlanes[k];
        const float depth = plane.w - bVector3Dot(plane, q);
        if (depth >= 0.0f) {
            block->active[k] = 1;
            block->excesses[k] = depth;
            if (depth > kSimJointIslandError)
                r->flags &= ~kSimJointOutOfIslands;
        } else {
            block->active[k] = 0;
        }
    }
}

// Errors and offsets of the separation S by the record's point mode; S is left as the part
// beyond the free ranges.
void SplitSeparation(SimJointRecord* r, Vector3 s)
{
    const Vector3* axis = r->worldFrameAxes;
    const int32_t mode = r->pointMode;
    const bool radial = (r->flags & kSimJointDiscLimits) != 0;
    if (radial && mode == kPlaneMode) {
        const float along = bVector3Dot(axis[0], s);
        r->errors[0] = along;
        if (Unlimited(r->halfRanges[1])) {
            r->errors[1] = 0.0f;
            s = bVectorScaled(axis[0], along);
        } else {
            const float d = bVectorNormalise(&r->separationDirection, bVectorSub(s, bVectorScaled(axis[0], along)));
            if (d > r->halfRanges[1]) {
                r->errors[1] = d - r->halfRanges[1];
                s = bVectorSub(s, bVectorScaled(r->separationDirection, r->halfRanges[1]));
            } else {
                r->errors[1] = 0.0f;
                s = bVectorScaled(axis[0], along);
            }
        }
        NoteError(r, r->errors[0]);
        NoteError(r, r->errors[1]);
    } else if (radial && mode == kFreeMode) {
        if (Unlimited(r->halfRanges[0])) {
            r->errors[0] = 0.0f;
            s = kCleared;
        } else {
            const float d = bVectorNormalise(&r->separationDirection, s);
            if (d > r->halfRanges[0]) {
                r->errors[0] = d - r->halfRanges[0];
                s = bVectorScaled(r->separationDirection, r->errors[0]);
            } else {
                r->errors[0] = 0.0f;
                s = kCleared;
            }
        }
        NoteError(r, r->errors[0]);
    } else {
        for (int32_t i = 2; i >= kFreeMode - mode && i >= 0; --i) {
            const float w = bVector3Dot(axis[i], s);
            const float h = r->halfRanges[i];
            float offset = w;
            r->errors[i] = 0.0f;
            if (!Unlimited(h)) {
                if (w > h) {
                    r->errors[i] = w - h;
                    offset = h;
                } else if (w < -h) {
                    r->errors[i] = w + h;
                    offset = -h;
                }
            }
            r->offsets[i] = offset;
            s = bVectorSub(s, bVectorScaled(axis[i], offset));
        }
        const float length = bVectorNormalise(&r->separationDirection, s);
        if (r->restLength != 0.0f) {
            r->errors[0] = length - r->restLength;
            s = bVectorScaled(r->separationDirection, r->errors[0]);
        }
        for (int32_t i = 2 - mode; i >= 0; --i)
            r->errors[i] = bVector3Dot(axis[i], s);
        for (float e : r->errors)
            NoteError(r, e);
    }
    r->separation = AsPoint(s);
}

void PrepareRecord(SimJointRecord* r, bool* stop)
{
    const SimActor* parked = Park(r);
    SimActor* const bodyA = r->bodyA;
    SimActor* const bodyB = r->bodyB;
    if (!IsAwake(bodyA) && !IsAwake(bodyB)) {
        *stop = true;
        return;
    }
    const bool hasA = bodyA != nullptr;
    const bool hasB = bodyB != nullptr;
    const SimActor* const sideA = hasA ? bodyA : (parked && !hasA ? parked : nullptr);
    const SimActor* const sideB = hasB ? bodyB : (parked && hasA ? parked : nullptr);

    if (hasA)
        r->worldOffsetA = Rotated(bodyA->rotation, r->anchorA);
    if (sideA) {
        const Matrix44& m = sideA->rotation;
        r->worldSwingAxisA = Rotated(m, r->swingAxisA);
        r->worldReferenceA = Rotated(m, r->referenceA);
        r->worldThirdAxisA = Rotated(m, r->thirdAxisA);
        if (!(r->flags & kSimJointWorldFrame))
            for (int k = 0; k < 3; ++k)
                r->worldFrameAxes[k] = Rotated(m, r->frameAxes[k]);
    }
    if (hasB)
        r->worldOffsetB = Rotated(bodyB->rotation, r->anchorB);
    if (sideB) {
        r->worldSwingAxisB = Rotated(sideB->rotation, r->swingAxisB);
        r->worldTwistReferenceB = Rotated(sideB->rotation, r->twistReferenceB);
    }

    const Vector3 pointB = SidePoint(bodyB, r->worldOffsetB);
    // The four-limit block lives in the swing lever's place.
    if (SimJointFourLimits* block = simJointFourLimits(r))
        PrepareFourLimits(r, block, sideA, sideB, sideB ? pointB : SidePoint(bodyA, r->worldOffsetA));
    else if ((r->flags & kSimJointFirstSpring) && r->swingLever)
        simJointPrepareLever(r, sideA, sideB, hasA, hasB, r->swingLever);
    if ((r->flags & kSimJointSecondSpring) && r->twistLever) {
        // The twist lever's point A is rebuilt from the record's own anchor: without body A it is
        // already a world point.
        simJointUpdateTwistLever(r);
        simJointPrepareLever(r, bodyA, sideB, 1, hasB, r->twistLever);
    }

    Vector3 s;
    const SimJointRecord* chained = r->chainedRecord;
    if ((r->flags & kSimJointChained) && chained) {
        s = bVectorSub(bVectorSub(pointB, r->worldOffsetA), chained->worldOffsetB);
        if (chained->bodyB)
            s = bVectorSub(s, chained->bodyB->position);
    } else {
        s = bVectorSub(pointB, r->worldOffsetA);
        if (hasA)
            s = bVectorSub(s, bodyA->position);
    }
    SplitSeparation(r, s);
}

// The force the joint held its bodies with in the last step: the force pass's solution or the
// joint force pass's stiffness force, and, in a world that solves its joint records by impulses,
// the impulse pass's share as the force that gives those impulses over a step. The force pass
// finds the accumulators cleared by the velocity integration, so in such a world the impulses
// are where the joint's load shows. Stored impulses are components along the frame axes.
Vector3 ConstraintForce(const SimJointRecord* r)
{
    Vector3 f = r->constraintForce;
    const SimWorld* world = r->world;
    if (world == nullptr || !(world->stageFlags & kSimStageJointImpulses) || !(world->stepLength > 0.0f))
        return f;
    const float perStep = 1.0f / world->stepLength;
    const float impulses[3] = {r->storedImpulse.x, r->storedImpulse.y, r->storedImpulse.z};
    for (int k = 0; k < 3; ++k)
        f = bVectorAdd(f, bVectorScaled(r->worldFrameAxes[k], impulses[k] * perStep));
    return f;
}

} // namespace

void simJointPrepareLever(SimJointRecord* record, const SimActor* bodyA, const SimActor* bodyB, int aIsOwn, int bIsOwn,
                          SimJointLever* lever)
{
    if (bodyA) {
        lever->worldPointA = Rotated(bodyA->rotation, lever->pointA);
        if (!aIsOwn)
            lever->worldPointA = AsPoint(bVectorAdd(lever->worldPointA, bodyA->position));
    }
    if (bodyB) {
        lever->worldPointB = Rotated(bodyB->rotation, lever->pointB);
        if (!bIsOwn)
            lever->worldPointB = AsPoint(bVectorAdd(lever->worldPointB, bodyB->position));
    }
    // The two lever points as they would lie with the joint's points together.
    Vector3 s = bVectorSub(bVectorSub(lever->worldPointB, record->worldOffsetB),
                           bVectorSub(lever->worldPointA, record->worldOffsetA));
    if (lever->elliptic) {
        const Vector3& t = record->worldThirdAxisA;
        const float f = bVector3Dot(t, s);
        s = bVectorAdd(s, bVectorScaled(t, f / lever->ellipticScale - f));
    }
    lever->distanceSquared = bVector3Dot(s, s);
    lever->distance = std::sqrt(lever->distanceSquared);
    lever->errorDirection =
        lever->distance > 0.0f ? AsPoint(bVectorScaled(s, 1.0f / lever->distance)) : kNoErrorDirection;
    lever->excess = lever->distance - lever->limitDistance;
    if ((lever->excess > 0.0f) == (lever->kind == kSimLeverAtMost)) {
        lever->errorVector = AsPoint(bVectorScaled(lever->errorDirection, lever->excess));
    } else {
        lever->excess = 0.0f;
        lever->errorVector = kCleared;
    }
    if (std::fabs(lever->excess) > kSimJointIslandError)
        record->flags &= ~kSimJointOutOfIslands;
}

void simJointPrepare(SimJointRecord* record, int wholeJoint)
{
    if (!record)
        return;
    SimJointRecord* first = record;
    int32_t count = 1;
    if (wholeJoint) {
        first = simJointHead(record);
        count = simJointCount(first->type, first);
    }
    bool stop = false;
    for (int32_t i = 0; i < count && !stop; ++i)
        PrepareRecord(first + i, &stop);
}

void simWorldPrepareJoints(SimWorld* world)
{
    if (!world || world->jointRecordCount <= 0)
        return;
    simWorldBreakJoints(world);
    SimRingLink* const sentinel = world->jointRing;
    for (SimRingLink* at = sentinel->next; at != sentinel; at = at->next) {
        SimJointRecord* r = simJointFromRing(at);
        if ((r->flags & (kSimJointEnabled | kSimJointPreparedWhileDisabled)) && !(r->flags & kSimJointSystemSolved))
            simJointPrepare(r, 0);
    }
}

uint32_t simJointTestBreak(const SimJointRecord* r)
{
    const uint32_t mode = r->breakMode;
    const Vector3& s = r->separation;
    static constexpr uint32_t kAbove[3] = {kSimBreakAxis0Above, kSimBreakAxis1Above, kSimBreakAxis2Above};
    static constexpr uint32_t kBelow[3] = {kSimBreakAxis0Below, kSimBreakAxis1Below, kSimBreakAxis2Below};
    for (int k = 0; k < 3; ++k) {
        const float along = bVector3Dot(r->worldFrameAxes[k], s);
        if ((mode & kAbove[k]) && along > r->halfRanges[k])
            return kAbove[k];
        if ((mode & kBelow[k]) && along < -r->halfRanges[k])
            return kBelow[k];
    }
    if (!(mode & (kSimBreakForceAbove | kSimBreakForceBelow)))
        return 0;
    Vector3 f = ConstraintForce(r);
    const int32_t firstFree = kFreeMode - r->pointMode;
    for (int k = 0; k < 3; ++k) {
        const bool free = k >= firstFree;
        if ((free && (mode & kSimBreakDropFree)) || (!free && (mode & kSimBreakDropConstrained)))
            f = bVectorSub(f, bVectorScaled(r->worldFrameAxes[k], bVector3Dot(r->worldFrameAxes[k], f)));
    }
    const float f2 = bVector3Dot(f, f);
    if ((mode & kSimBreakForceAbove) && f2 > r->maximumForceSquared)
        return kSimBreakForceAbove;
    if ((mode & kSimBreakForceBelow) && f2 < r->minimumForceSquared)
        return kSimBreakForceBelow;
    return 0;
}

void simWorldBreakJoints(SimWorld* world)
{
    if (!world || world->jointRecordCount <= 0)
        return;
    SimRingLink* const sentinel = world->jointRing;
    SimRingLink* at = sentinel->next;
    while (at != sentinel) {
        SimJointRecord* r = simJointFromRing(at);
        const bool tested = (r->breakMode & kSimBreakable) && (r->flags & kSimJointEnabled) &&
                            !(r->flags & kSimJointSystemSolved) && (IsAwake(r->bodyA) || IsAwake(r->bodyB));
        const uint32_t reason = tested ? simJointTestBreak(r) : 0;
        if (reason == 0) {
            at = at->next;
            continue;
        }
        // The next joint's head, noted before the joint may leave the ring.
        SimRingLink* next = at->next;
        while (next != sentinel && !(simJointFromRing(next)->flags & kSimJointFirstRecord))
            next = next->next;
        const uint32_t mode = r->breakMode;
        simJointSetFlags(r, kSimJointEnabled, 0);
        if (r->breakCallback)
            r->breakCallback(r, reason);
        if (mode & (kSimBreakRemoves | kSimBreakDestroys)) {
            if (SimRingLink* after = simWorldRemoveJoint(world, r))
                next = after;
        }
        if (mode & kSimBreakDestroys)
            simDestroyJoint(r);
        at = next;
    }
}

void simJointSnap(SimJointRecord* joint, float fraction, int gradual, int bOnly)
{
    if (!joint)
        return;
    SimJointRecord* head = simJointHead(joint);
    simJointPrepare(head, 1);
    Vector3 pA = kCleared;
    Vector3 pB = kCleared;
    simJointGetAnchor(head, &pA, 0, false);
    simJointGetAnchor(head, &pB, 1, false);
    SimActor* a = head->bodyA;
    SimActor* b = head->bodyB;
    if (gradual) {
        const Vector3 attachB = b ? bVectorSub(pB, b->position) : pB;
        if (bOnly || !a)
            simPullPointsTogether(nullptr, b, pA, attachB, fraction);
        else
            simPullPointsTogether(a, b, bVectorSub(pA, a->position), attachB, fraction);
        return;
    }
    const Vector3 gap = bVectorSub(pA, pB);
    float shareB = 1.0f;
    if (!bOnly && a && b) {
        const float inverseA = a->shape ? a->shape->inverseMass : 0.0f;
        const float inverseB = b->shape ? b->shape->inverseMass : 0.0f;
        shareB = inverseA + inverseB > 0.0f ? inverseB / (inverseB + inverseA) : 0.5f;
    }
    auto place = [](SimActor* body, const Vector3& by) {
        simActorWake(body, 0);
        simActorSetPosition(body, AsPoint(bVectorAdd(body->position, by)), kSimRefCentreOfMass, 0);
        if (body->world)
            simActorRefreshLinks(body->world, body);
    };
    if (b)
        place(b, bVectorScaled(gap, shareB));
    if (!bOnly && a)
        place(a, bVectorScaled(gap, shareB - 1.0f));
}
