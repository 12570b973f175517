// Joint operations: destroying, flags, factors, friction, breaking, limit relaxation, anchor
// shifts and moves of the world side, anchor positions, scaling and steering.

#include "engine/physics/dynamics/joint_ops.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/joint_types.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/memory/memory.h"

#include <cfloat>
#include <cmath>

namespace {

using simbody::Rotated;

constexpr float kRightAngle = 1.5707964f;
// A lifted lever's limit: far beyond any lever distance, so the lever no longer acts.
constexpr float kLiftedLimit = 1000000.0f;
constexpr float kSwingStiffnessShare = 0.3f;
constexpr float kSwingDampingShare = 0.6f;
constexpr float kTwistStiffnessShare = 0.05f;
constexpr float kTwistDampingShare = 0.4f;
constexpr int32_t kSteeringRecord = 2;

bool IsSpring(const SimJointRecord* joint)
{
    return joint->type == kSimJointTypeSpring;
}

// The head and the number of records of the joint that holds the record.
SimJointRecord* HeadOf(SimJointRecord* joint, int32_t* count)
{
    SimJointRecord* head = simJointHead(joint);
    *count = head ? simJointCount(head->type, head) : 0;
    return head;
}

void Wake(SimActor* body)
{
    if (body)
        simActorWake(body, 0);
}

void AddXYZ(Vector3* v, const Vector3& d)
{
    v->x += d.x;
    v->y += d.y;
    v->z += d.z;
}

// A point scaled about p (a world point on a side without body) or about the body's centre.
Vector3 ScaledAbout(const Vector3& point, const Vector3* p, float factor)
{
    Vector3 out = point;
    if (p) {
        out.x = p->x + (point.x - p->x) * factor;
        out.y = p->y + (point.y - p->y) * factor;
        out.z = p->z + (point.z - p->z) * factor;
    } else {
        out.x = point.x * factor;
        out.y = point.y * factor;
        out.z = point.z * factor;
    }
    return out;
}

// Unlimited stays unlimited: FLT_MAX times a factor above 1 would overflow to infinity.
float ScaledRange(float range, float factor)
{
    return range == FLT_MAX ? range : range * factor;
}

void DestroySpring(SimSpring* spring)
{
    if (spring->ring.next && spring->ring.next != &spring->ring) {
        SimWorld* world = spring->bodyA ? static_cast<SimWorld*>(spring->bodyA->world) : nullptr;
        if (!world && spring->bodyB)
            world = spring->bodyB->world;
        if (world)
            simWorldRemoveSpring(world, spring);
        // Linked into a ring no body names: unlink it all the same.
        if (spring->ring.next != &spring->ring) {
            spring->ring.prev->next = spring->ring.next;
            spring->ring.next->prev = spring->ring.prev;
            spring->ring.next = &spring->ring;
            spring->ring.prev = &spring->ring;
            Wake(spring->bodyA);
            Wake(spring->bodyB);
        }
    }
    if (spring->flags & kSimJointCallerStorage)
        spring->flags |= kSimJointDestroyed;
    else
        bkFree(spring, 1);
}

// An at-most lever is relaxed by raising its limit; an at-least lever (a limit beyond a right
// angle) by lowering it: a million as its least distance would push the lever points apart with
// about a million times the excess instead of letting them go.
void RelaxLever(SimJointLever* lever, float angle, float length, int32_t mode, int32_t widen)
{
    const bool atMost = lever->kind == kSimLeverAtMost;
    if (mode == 0) {
        lever->limitDistance = angle <= kRightAngle ? 2.0f * length * std::sin(angle * 0.5f)
                                                     : 2.0f * length * std::cos(angle * 0.5f);
    } else if (widen == 0) {
        lever->limitDistance = atMost ? kLiftedLimit : 0.0f;
    } else if (atMost ? lever->excess > 0.0f : lever->excess < 0.0f) {
        lever->limitDistance += lever->excess;
    }
    lever->limitDistanceSquared = lever->limitDistance * lever->limitDistance;
}

void ShiftLever(SimJointLever* lever, const SimActor* bodyA, const SimActor* bodyB, const Vector3* shiftA,
                const Vector3* shiftB)
{
    if (shiftA) {
        AddXYZ(&lever->pointA, *shiftA);
        lever->worldPointA = bodyA ? Rotated(bodyA->rotation, lever->pointA) : lever->pointA;
    }
    if (shiftB) {
        AddXYZ(&lever->pointB, *shiftB);
        lever->worldPointB = bodyB ? Rotated(bodyB->rotation, lever->pointB) : lever->pointB;
    }
}

void ScaleLever(SimJointLever* lever, const Vector3* pA, const Vector3* pB, float factor)
{
    lever->pointA = ScaledAbout(lever->pointA, pA, factor);
    lever->worldPointA = ScaledAbout(lever->worldPointA, pA, factor);
    lever->pointB = ScaledAbout(lever->pointB, pB, factor);
    lever->worldPointB = ScaledAbout(lever->worldPointB, pB, factor);
    lever->limitDistance *= factor;
    lever->limitDistanceSquared = lever->limitDistance * lever->limitDistance;
    lever->stiffness /= factor;
    lever->stiffnessFactor /= factor;
}

Vector3 TransformPoint(const Matrix44& m, const Vector3& translation, const Vector3& point)
{
    return bVectorAdd(Rotated(m, point), translation);
}

uint32_t MoveBits(uint32_t bits, uint32_t fromUpper, uint32_t fromLower, uint32_t toUpper, uint32_t toLower)
{
    uint32_t out = bits & ~(fromUpper | fromLower);
    if (bits & fromUpper)
        out |= toUpper;
    if (bits & fromLower)
        out |= toLower;
    return out;
}

} // namespace

void simDestroyJoint(SimJointRecord* joint)
{
    if (!joint)
        return;
    if (IsSpring(joint)) {
        DestroySpring(reinterpret_cast<SimSpring*>(joint));
        return;
    }
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i) {
        if (head[i].world) {
            simWorldRemoveJoint(head[i].world, head + i);
            break;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        SimJointRecord* r = head + i;
        if (r->extraBlock)
            bkFree(r->extraBlock, 1);
        if (r->swingLever)
            bkFree(r->swingLever, 1);
        if (r->twistLever)
            bkFree(r->twistLever, 1);
        r->extraBlock = nullptr;
        r->swingLever = nullptr;
        r->twistLever = nullptr;
    }
    if (head->flags & kSimJointCallerStorage)
        head->flags |= kSimJointDestroyed;
    else
        bkFree(head, 1);
}

void simJointSetFlags(SimJointRecord* joint, uint32_t mask, uint32_t values)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    const uint32_t wasEnabled = head->flags & kSimJointEnabled;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t m = i == 0 ? mask : (mask & ~kSimJointPreparedWhileDisabled);
        uint32_t flags = (head[i].flags & ~m) | (values & m);
        if (flags & kSimJointSpringRecord)
            flags |= kSimJointGrouped;
        head[i].flags = flags;
    }
    if ((mask & kSimJointEnabled) && (head->flags & kSimJointEnabled) != wasEnabled) {
        Wake(head->bodyA);
        Wake(head->bodyB);
    }
}

void simJointSetParams(SimJointRecord* joint, float stiffness, float damping, float swingStiffness,
                       float swingDamping, float twistStiffness, float twistDamping)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i) {
        SimJointRecord* r = head + i;
        if (stiffness != 0.0f)
            r->stiffnessFactor = stiffness;
        if (damping != 0.0f)
            r->dampingFactor = damping;
        if ((r->flags & kSimJointSecondSpring) && r->twistLever) {
            if (twistStiffness != 0.0f)
                r->twistLever->stiffnessFactor = twistStiffness * kTwistStiffnessShare;
            if (twistDamping != 0.0f)
                r->twistLever->dampingFactor = twistDamping * kTwistDampingShare;
        }
        if ((r->flags & kSimJointFirstSpring) && r->swingLever) {
            if (swingStiffness != 0.0f)
                r->swingLever->stiffnessFactor = swingStiffness * kSwingStiffnessShare;
            if (swingDamping != 0.0f)
                r->swingLever->dampingFactor = swingDamping * kSwingDampingShare;
        } else if (SimJointFourLimits* limits = simJointFourLimits(r)) {
            if (swingStiffness != 0.0f)
                limits->stiffnessFactor = swingStiffness * kSwingStiffnessShare;
            if (swingDamping != 0.0f)
                limits->dampingFactor = swingDamping * kSwingDampingShare;
        }
    }
}

void simJointSetFriction(SimJointRecord* joint, float angular, float linear)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i) {
        head[i].angularFriction = angular;
        head[i].linearFriction = linear;
        if (angular == 0.0f && linear == 0.0f)
            head[i].flags |= kSimJointNoFriction;
        else
            head[i].flags &= ~kSimJointNoFriction;
    }
}

void simJointSetSystem(SimJointRecord* joint, SimSystemRecord* system)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i)
        head[i].system = system;
}

void simJointSetKey(SimJointRecord* joint, uint32_t key)
{
    if (!joint || IsSpring(joint))
        return;
    simJointHead(joint)->key = key;
}

void simJointSetDriveWeight(SimJointRecord* joint, float weight)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i)
        head[i].driveWeight = weight;
}

void simJointSetAxialTorque(SimJointRecord* joint, float torque)
{
    if (!joint || IsSpring(joint))
        return;
    simJointHead(joint)->axialTorque = torque;
}

void simJointSetBreakable(SimJointRecord* joint, uint32_t bits, float maximumForce, float minimumForce,
                          SimJointBreakCallback* callback)
{
    if (!joint || IsSpring(joint))
        return;
    SimJointRecord* head = simJointHead(joint);
    head->breakCallback = callback;
    // The bits name free directions in order; the head's mode says which frame axes are free.
    if (head->pointMode == 1) {
        bits = MoveBits(bits, kSimBreakAxis0Above, kSimBreakAxis0Below, kSimBreakAxis2Above, kSimBreakAxis2Below);
    } else if (head->pointMode == 2) {
        bits = MoveBits(bits, kSimBreakAxis1Above, kSimBreakAxis1Below, kSimBreakAxis2Above, kSimBreakAxis2Below);
        bits = MoveBits(bits, kSimBreakAxis0Above, kSimBreakAxis0Below, kSimBreakAxis1Above, kSimBreakAxis1Below);
    }
    head->breakMode = bits | kSimBreakable;
    head->minimumForceSquared = minimumForce * minimumForce;
    head->maximumForceSquared = maximumForce * maximumForce;
}

void simJointRelaxLimits(SimJointRecord* joint, int32_t mode, int32_t widen)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    // Widening reads each lever's excess, so it must be current.
    if (mode != 0)
        simJointPrepare(head, 1);
    for (int32_t i = 0; i < count; ++i) {
        SimJointRecord* r = head + i;
        if ((r->flags & kSimJointFirstSpring) && r->swingLever)
            RelaxLever(r->swingLever, r->swingLimit, r->lengthUnit, mode, widen);
        if ((r->flags & kSimJointSecondSpring) && r->twistLever)
            RelaxLever(r->twistLever, r->twistLimit, r->lengthUnit, mode, widen);
    }
}

void simJointShiftAnchors(SimJointRecord* joint, const Vector3* shiftA, const Vector3* shiftB)
{
    if (!joint || IsSpring(joint))
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i) {
        SimJointRecord* r = head + i;
        // A chained record measures point B from another record's and moves with it.
        if (r->flags & kSimJointChained)
            continue;
        if (shiftA)
            AddXYZ(&r->anchorA, *shiftA);
        if (shiftB)
            AddXYZ(&r->anchorB, *shiftB);
        if ((r->flags & kSimJointFirstSpring) && r->swingLever)
            ShiftLever(r->swingLever, r->bodyA, r->bodyB, shiftA, shiftB);
        if ((r->flags & kSimJointSecondSpring) && r->twistLever)
            ShiftLever(r->twistLever, r->bodyA, r->bodyB, shiftA, shiftB);
    }
    simJointRefresh(head);
}

void simJointShiftWorldAnchor(SimJointRecord* joint, const Vector3& shift)
{
    if (!joint || IsSpring(joint))
        return;
    simJointShiftAnchors(joint, joint->bodyA ? nullptr : &shift, joint->bodyB ? nullptr : &shift);
}

void simJointMoveWorldSide(SimJointRecord* joint, const Quaternion& q, const Vector3* pivot)
{
    if (!joint || IsSpring(joint) || (joint->bodyA && joint->bodyB))
        return;
    Matrix44 m;
    bQuatToMatrix(&m, q);
    Vector3 translation = {0.0f, 0.0f, 0.0f, 0.0f};
    if (pivot) {
        // A turn about the pivot: p - M p.
        translation = bVectorSub(*pivot, Rotated(m, *pivot));
        translation.w = 0.0f;
    }
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    for (int32_t i = 0; i < count; ++i) {
        SimJointRecord* r = head + i;
        if (!r->bodyA) {
            Vector3* const turned[] = {&r->frameAxes[0],   &r->frameAxes[1],      &r->frameAxes[2],
                                       &r->worldFrameAxes[0], &r->worldFrameAxes[1], &r->worldFrameAxes[2],
                                       &r->swingAxisA,     &r->referenceA,        &r->thirdAxisA,
                                       &r->worldSwingAxisA, &r->worldReferenceA,  &r->worldThirdAxisA,
                                       &r->linearDriveAxis, &r->angularDriveAxis};
            for (Vector3* v : turned)
                *v = Rotated(m, *v);
            r->anchorA = TransformPoint(m, translation, r->anchorA);
            r->worldOffsetA = r->anchorA;
            for (SimJointLever* lever : {(r->flags & kSimJointFirstSpring) ? r->swingLever : nullptr,
                                         (r->flags & kSimJointSecondSpring) ? r->twistLever : nullptr}) {
                if (!lever)
                    continue;
                lever->pointA = TransformPoint(m, translation, lever->pointA);
                lever->worldPointA = lever->pointA;
            }
        } else {
            Vector3* const turned[] = {&r->swingAxisB, &r->twistReferenceB, &r->worldSwingAxisB,
                                       &r->worldTwistReferenceB};
            for (Vector3* v : turned)
                *v = Rotated(m, *v);
            r->anchorB = TransformPoint(m, translation, r->anchorB);
            r->worldOffsetB = r->anchorB;
            for (SimJointLever* lever : {(r->flags & kSimJointFirstSpring) ? r->swingLever : nullptr,
                                         (r->flags & kSimJointSecondSpring) ? r->twistLever : nullptr}) {
                if (!lever)
                    continue;
                lever->pointB = TransformPoint(m, translation, lever->pointB);
                lever->worldPointB = lever->pointB;
            }
        }
    }
}

void simJointGetAnchor(const SimJointRecord* record, Vector3* out, int32_t side, bool own)
{
    if (!record || !out)
        return;
    const SimJointRecord* source = own ? record : simJointHead(const_cast<SimJointRecord*>(record));
    Vector3 offset = side == 0 ? source->worldOffsetA : source->worldOffsetB;
    if (!own && (source->type == kSimJointTypeHinge || source->type == kSimJointTypeLimitedHinge)) {
        // The hinge's centre lies between its two points.
        const Vector3& second = side == 0 ? source[1].worldOffsetA : source[1].worldOffsetB;
        offset.x = (offset.x + second.x) * 0.5f;
        offset.y = (offset.y + second.y) * 0.5f;
        offset.z = (offset.z + second.z) * 0.5f;
    }
    const SimActor* body = side == 0 ? source->bodyA : source->bodyB;
    if (body)
        AddXYZ(&offset, body->position);
    out->x = offset.x;
    out->y = offset.y;
    out->z = offset.z;
}

void simJointScale(SimJointRecord* joint, float factor)
{
    if (!joint || IsSpring(joint) || factor == 1.0f)
        return;
    int32_t count = 0;
    SimJointRecord* head = HeadOf(joint, &count);
    Vector3 pA = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 pB = pA;
    simJointGetAnchor(head, &pA, 0, false);
    simJointGetAnchor(head, &pB, 1, false);
    for (int32_t i = 0; i < count; ++i) {
        SimJointRecord* r = head + i;
        const Vector3* aboutA = r->bodyA ? nullptr : &pA;
        const Vector3* aboutB = r->bodyB ? nullptr : &pB;
        r->worldOffsetA = ScaledAbout(r->worldOffsetA, aboutA, factor);
        r->anchorA = r->bodyA ? ScaledAbout(r->anchorA, nullptr, factor) : r->worldOffsetA;
        r->worldOffsetB = ScaledAbout(r->worldOffsetB, aboutB, factor);
        r->anchorB = r->bodyB ? ScaledAbout(r->anchorB, nullptr, factor) : r->worldOffsetB;
        r->parkedAnchor = ScaledAbout(r->parkedAnchor, nullptr, factor);
        for (float& range : r->halfRanges)
            range = ScaledRange(range, factor);
        r->restLength *= factor;
        r->lengthUnit *= factor;
        r->stiffness /= factor;
        r->stiffnessFactor /= factor;
        r->slideSpring /= factor;
        if (r->swingLever && !simJointFourLimits(r))
            ScaleLever(r->swingLever, aboutA, aboutB, factor);
        if (r->twistLever)
            ScaleLever(r->twistLever, aboutA, aboutB, factor);
    }
    if (head->type == kSimJointTypeWheel && head->extraBlock) {
        auto* block = static_cast<SimSteeringBlock*>(head->extraBlock);
        block->lever = ScaledAbout(block->lever, nullptr, factor);
    }
}

void simJointSetSteering(SimJointRecord* joint, float angle)
{
    if (!joint || IsSpring(joint))
        return;
    SimJointRecord* head = simJointHead(joint);
    if (head->type != kSimJointTypeWheel || !head->extraBlock)
        return;
    const auto* block = static_cast<const SimSteeringBlock*>(head->extraBlock);
    const Vector3& s = block->suspensionAxis;
    const float sine = std::sin(angle * 0.5f);
    Quaternion q{};
    q.x = s.x * sine;
    q.y = s.y * sine;
    q.z = s.z * sine;
    q.w = std::cos(angle * 0.5f);
    Matrix44 m;
    bQuatToMatrix(&m, q);
    SimJointRecord* steer = head + kSteeringRecord;
    steer->anchorA = Rotated(m, block->lever);
    simJointRefreshRecord(steer);
}
