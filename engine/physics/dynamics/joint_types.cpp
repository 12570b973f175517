// The joint types: each set-up builds its group from the common record initialisation, sets the
// frames, point modes, ranges, levers, springs and drive axes of its records, and ends with the
// world vectors refreshed. Composite types build their parts through the same builders in one
// group block, so the joint owns the whole group once.

#include "engine/physics/dynamics/joint_types.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/sim_world_setup.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using simbody::Rotated;

constexpr uint32_t kAlignment = 16;
constexpr Vector3 kAxisX = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisY = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr Vector3 kAxisZ = {0.0f, 0.0f, 1.0f, 1.0f};

// Flags each type adds to the caller's (the head's 0x40000 comes from NewHead).
constexpr uint32_t kBallFlags = kSimJointSingleRow | kSimJointWorldFrame;                      // 0x80002
constexpr uint32_t kConeTwistFlags = kBallFlags | kSimJointLevers;                             // 0x80006
constexpr uint32_t kHingePointFlags = kSimJointSingleRow;                                      // 0x80000
constexpr uint32_t kLimitedHingeFlags = kSimJointSingleRow | kSimJointLevers;                  // 0x80004
constexpr uint32_t kSpringPointFlags =
    kSimJointOwnStiffness | kSimJointSingleRow | kSimJointSpringRecord | kSimJointWorldFrame;  // 0x290002
constexpr uint32_t kChainedSpringFlags = kSimJointChained | kSimJointSpringRecord;            // 0x1010000
constexpr uint32_t kSuspensionSpringFlags = kSimJointOwnStiffness | kSimJointSpringRecord;    // 0x210000
constexpr uint32_t kDistanceFlags = kSimJointSpringRecord | kSimJointWorldFrame;               // 0x10002
constexpr float kWheelLinearFriction = 20.0f;

constexpr int32_t kModePoint = 0;
constexpr int32_t kModeLine = 1;
constexpr int32_t kModePlane = 2;
constexpr int32_t kModeFree = 3;

const char* const kTypeNames[kSimJointTypeCount] = {
    "ball",         "cone-twist",        nullptr,          nullptr,         nullptr,        "hinge",
    "limited hinge", "sprung hinge",     nullptr,          "two-axis",      "wheel",        "line",
    "sliding cone-twist", "prismatic",  "limited prismatic", "sprung slide", "point in plane", "planar",
    "limited planar", "box",            "fixed",           "distance spring", "compact spring", "limited slide",
};

Vector3 Unrotated(const Matrix44& m, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVectorTransposed(&out, m, v);
    return out;
}

// A axes into world axes and on into B axes, each step skipped for a side without body.
Vector3 IntoB(const SimJointSetupArgs& args, const Vector3& v)
{
    Vector3 out = args.bodyA ? Rotated(args.bodyA->rotation, v) : v;
    return args.bodyB ? Unrotated(args.bodyB->rotation, out) : out;
}

// World axes into a side's own axes (unchanged without body).
Vector3 IntoBody(const SimActor* body, const Vector3& v)
{
    return body ? Unrotated(body->rotation, v) : v;
}

Vector3 TurnAbout(const Vector3& v, const Vector3& axis, float angle)
{
    Quaternion q;
    bQuatFromAxisAngle(&q, axis, angle);
    Matrix44 m;
    bQuatToMatrix(&m, q);
    return Rotated(m, v);
}

// The reference axis of a cone: x for an axis along z, else z x axis made unit.
Vector3 ReferenceOf(const Vector3& axis)
{
    if (axis.x == 0.0f && axis.y == 0.0f)
        return kAxisX;
    return bVectorNormalised(bVectorCrossed(kAxisZ, axis));
}

// A slide range is usable for its centre only with both ends finite: an unlimited end would
// move the anchor by about FLT_MAX.
bool SlideLimited(float minimum, float maximum)
{
    return std::fabs(minimum) < FLT_MAX && std::fabs(maximum) < FLT_MAX;
}

void SetFrame(SimJointRecord* r, const Vector3& a, const Vector3& b, const Vector3& c)
{
    r->frameAxes[0] = a;
    r->frameAxes[1] = b;
    r->frameAxes[2] = c;
}

void SetIdentityFrame(SimJointRecord* r)
{
    SetFrame(r, kAxisX, kAxisY, kAxisZ);
}

// The head of a group of `count` records, in the caller's storage or a new block.
SimJointRecord* NewHead(const SimJointSetupArgs& args, void* storage, const Vector3& anchorA,
                        const Vector3& anchorB, uint32_t added, int32_t count)
{
    return simJointInitRecord(static_cast<SimJointRecord*>(storage), args.bodyA, args.bodyB, &anchorA, &anchorB,
                              args.flags | added | kSimJointFirstRecord, args.userValue, count, nullptr);
}

// A further record of the group: it shares the head's storage, and the head flag and the
// prepared-while-disabled bit stay on the head alone.
SimJointRecord* NextRecord(SimJointRecord* head, int32_t index, const SimJointSetupArgs& args,
                           const Vector3& anchorA, const Vector3& anchorB, uint32_t added)
{
    const uint32_t flags = (args.flags | added) & ~(kSimJointFirstRecord | kSimJointPreparedWhileDisabled);
    SimJointRecord* r = simJointInitRecord(head + index, args.bodyA, args.bodyB, &anchorA, &anchorB, flags,
                                           args.userValue, 1, nullptr);
    r->flags = (r->flags & ~kSimJointCallerStorage) | (head->flags & kSimJointCallerStorage);
    return r;
}

// Every record takes the type, then the world vectors follow the bodies.
SimJoint* Finish(SimJointRecord* head, int32_t count, SimJointType type)
{
    for (int32_t i = 0; i < count; ++i)
        head[i].type = type;
    simJointRefresh(head);
    return static_cast<SimJoint*>(head);
}

void SetRangeCentre(SimJointRecord* head, int32_t count, const Vector3& axis, float mid)
{
    for (int32_t i = 0; i < count; ++i)
        head[i].rangeCentreOffset = bVectorScaled(axis, -mid);
}

void SetDriveAxes(SimJointRecord* head, const Vector3& linear, const Vector3& angular)
{
    head->linearDriveAxis = linear;
    head->angularDriveAxis = angular;
}

// A ball with a cone between a (A axes) and b (B axes) and a twist range about b, on a record
// already initialised.
void BuildConeTwist(const SimJointSetupArgs& args, SimJointRecord* r, const Vector3& a, const Vector3& b,
                    float swingLimit, float twistMinimum, float twistMaximum)
{
    SetIdentityFrame(r);
    r->swingAxisA = a;
    r->swingAxisB = b;
    r->referenceA = ReferenceOf(a);
    r->thirdAxisA = bVectorCrossed(a, r->referenceA);
    const Vector3 reference = IntoB(args, r->referenceA);
    const Vector3 candidate = bVectorNormalised(bVectorCrossed(bVectorCrossed(b, reference), b));
    if (twistMinimum < FLT_MAX && twistMaximum < FLT_MAX) {
        const float mid = (twistMinimum + twistMaximum) / 2.0f;
        r->twistReferenceB = TurnAbout(candidate, b, -mid);
        r->twistLimit = twistMaximum - mid;
    }
    // The twist lever reads the world vectors.
    simJointRefreshRecord(r);
    r->pointMode = kModePoint;
    r->swingLimit = swingLimit;
    r->swingLimitCopy = swingLimit;
    if (r->twistLimit < FLT_MAX)
        simJointAddTwistLever(r, nullptr);
    if (r->swingLimit < FLT_MAX)
        simJointAddSwingLever(r, nullptr);
}

// Records 0 and 1 of a hinge about a (A axes) through anchor A, L apart, with an angle range
// when both ends are below FLT_MAX, in a group of `count` records.
SimJointRecord* BuildLimitedHinge(const SimJointSetupArgs& args, const Vector3& anchorA, const Vector3& a,
                                  float minimum, float maximum, int32_t count, Vector3* uOut, Vector3* uBOut)
{
    const float half = simSharedJointScale() / 2.0f;
    const Vector3 b = IntoB(args, a);
    SimJointRecord* head = NewHead(args, args.storage, bVectorAdd(anchorA, bVectorScaled(a, half)),
                                   bVectorAdd(args.anchorB, bVectorScaled(b, half)), kLimitedHingeFlags, count);
    if (!head)
        return nullptr;
    SimJointRecord* second = NextRecord(head, 1, args, bVectorSub(anchorA, bVectorScaled(a, half)),
                                        bVectorSub(args.anchorB, bVectorScaled(b, half)), kLimitedHingeFlags);
    Vector3 u, v;
    simJointHingeFrame(args.bodyA, args.bodyB, anchorA, args.anchorB, a, &u, &v);
    const Vector3 uB = IntoB(args, u);
    if (minimum < FLT_MAX && maximum < FLT_MAX) {
        const float mid = (minimum + maximum) / 2.0f;
        head->swingAxisA = TurnAbout(u, a, -mid);
        head->swingAxisB = uB;
        head->swingLimit = maximum - mid;
        head->swingLimitCopy = head->swingLimit;
        simJointAddSwingLever(head, nullptr);
    } else {
        head->flags &= ~kSimJointLevers;
    }
    second->flags &= ~kSimJointLevers;
    SetFrame(head, u, v, a);
    SetFrame(second, u, v, a);
    head->pointMode = kModePoint;
    second->pointMode = kModeLine;
    second->halfRanges[2] = half;
    head->angularDriveAxis = a;
    if (uOut)
        *uOut = u;
    if (uBOut)
        *uBOut = uB;
    return head;
}

// Three points that leave only the slide along a (A axes), in a group of `count` records.
SimJointRecord* BuildPrismatic(const SimJointSetupArgs& args, const Vector3& anchorA, const Vector3& a,
                               uint32_t headAdded, int32_t count)
{
    const float length = simSharedJointScale();
    Vector3 u, v;
    simJointPerpendicular(a, &u, &v);
    const Vector3 alongA = bVectorScaled(a, length);
    const Vector3 acrossA = bVectorScaled(u, length);
    SimJointRecord* head = NewHead(args, args.storage, anchorA, args.anchorB, headAdded, count);
    if (!head)
        return nullptr;
    NextRecord(head, 1, args, bVectorAdd(anchorA, alongA), bVectorAdd(args.anchorB, IntoB(args, alongA)), 0);
    NextRecord(head, 2, args, bVectorAdd(anchorA, acrossA), bVectorAdd(args.anchorB, IntoB(args, acrossA)), 0);
    const int32_t modes[3] = {kModeLine, kModeLine, kModePlane};
    for (int32_t i = 0; i < 3; ++i) {
        SetFrame(head + i, v, u, a);
        head[i].pointMode = modes[i];
    }
    SetDriveAxes(head, a, a);
    return head;
}

// A point pair held at a rest length by a spring; the world sets a zero stiffness or damping.
uint32_t DistanceFlags(float stiffness, float damping)
{
    uint32_t flags = kDistanceFlags;
    if (stiffness != 0.0f)
        flags |= kSimJointOwnStiffness;
    if (damping != 0.0f)
        flags |= kSimJointOwnDamping;
    return flags;
}

void FillDistance(SimJointRecord* r, float stiffness, float damping, float restLength)
{
    r->stiffness = stiffness;
    r->damping = damping;
    SetIdentityFrame(r);
    r->pointMode = kModePoint;
    r->restLength = restLength;
}

// ---- the set-ups ------------------------------------------------------------------------------

SimJoint* SetupBall(const SimJointSetupArgs& args)
{
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, kBallFlags, 1);
    if (!head)
        return nullptr;
    SetIdentityFrame(head);
    head->pointMode = kModePoint;
    return Finish(head, 1, kSimJointTypeBall);
}

SimJoint* SetupConeTwist(const SimJointSetupArgs& args)
{
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, kConeTwistFlags, 1);
    if (!head)
        return nullptr;
    BuildConeTwist(args, head, args.axes[0], args.axes[1], args.scalars[0], args.scalars[1], args.scalars[2]);
    return Finish(head, 1, kSimJointTypeConeTwist);
}

SimJoint* SetupHinge(const SimJointSetupArgs& args)
{
    const float length = simSharedJointScale();
    const float half = length / 2.0f;
    const Vector3& a = args.axes[0];
    const Vector3& b = args.axes[1];
    SimJointRecord* head = NewHead(args, args.storage, bVectorAdd(args.anchorA, bVectorScaled(a, half)),
                                   bVectorAdd(args.anchorB, bVectorScaled(b, half)), kHingePointFlags, 2);
    if (!head)
        return nullptr;
    SimJointRecord* second = NextRecord(head, 1, args, bVectorSub(args.anchorA, bVectorScaled(a, half)),
                                        bVectorSub(args.anchorB, bVectorScaled(b, half)), kHingePointFlags);
    Vector3 u, v;
    simJointPerpendicular(a, &u, &v);
    SetFrame(head, u, v, a);
    SetFrame(second, u, v, a);
    head->pointMode = kModePoint;
    second->pointMode = kModeLine;
    second->halfRanges[2] = half;
    head->angularDriveAxis = a;
    return Finish(head, 2, kSimJointTypeHinge);
}

SimJoint* SetupLimitedHinge(const SimJointSetupArgs& args)
{
    SimJointRecord* head =
        BuildLimitedHinge(args, args.anchorA, args.axes[0], args.scalars[0], args.scalars[1], 2, nullptr, nullptr);
    return head ? Finish(head, 2, kSimJointTypeLimitedHinge) : nullptr;
}

SimJoint* SetupSprungHinge(const SimJointSetupArgs& args)
{
    const float length = simSharedJointScale();
    const Vector3& a = args.axes[0];
    Vector3 u, uB;
    SimJointRecord* head =
        BuildLimitedHinge(args, args.anchorA, a, args.scalars[0], args.scalars[1], 3, &u, &uB);
    if (!head)
        return nullptr;
    // The spring pulls the lever point at the rest angle on A towards the lever point on B.
    const Vector3 restLever = TurnAbout(u, a, -args.scalars[2]);
    SimJointRecord* spring = NextRecord(head, 2, args, bVectorAdd(args.anchorA, bVectorScaled(restLever, length)),
                                        bVectorAdd(args.anchorB, bVectorScaled(uB, length)), kSpringPointFlags);
    spring->stiffness = args.scalars[3];
    SetIdentityFrame(spring);
    spring->pointMode = kModePoint;
    return Finish(head, 3, kSimJointTypeSprungHinge);
}

SimJoint* SetupTwoAxis(const SimJointSetupArgs& args)
{
    const float length = simSharedJointScale();
    const Vector3& first = args.axes[0];
    const Vector3& second = args.axes[1];
    const Vector3& third = args.axes[2];
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, kConeTwistFlags, 2);
    if (!head)
        return nullptr;
    BuildConeTwist(args, head, second, third, args.scalars[0], args.scalars[1], args.scalars[2]);
    const Vector3 secondWorld = args.bodyA ? Rotated(args.bodyA->rotation, second) : second;
    const Vector3 thirdWorld = args.bodyB ? Rotated(args.bodyB->rotation, third) : third;
    Vector3 d = bVectorCrossed(secondWorld, thirdWorld);
    if (bVectorNormalise(&d, d) == 0.0f)
        d = args.bodyA ? Rotated(args.bodyA->rotation, first) : first;
    d = IntoBody(args.bodyB, d);
    // The point L along the first axis stays in the plane through B's point normal to the second.
    SimJointRecord* plane = NextRecord(head, 1, args, bVectorAdd(args.anchorA, bVectorScaled(first, length)),
                                       bVectorAdd(args.anchorB, bVectorScaled(d, length)), kSimJointLevers);
    SetFrame(plane, second, first, bVectorCrossed(second, first));
    plane->pointMode = kModePlane;
    return Finish(head, 2, kSimJointTypeTwoAxis);
}

SimJoint* SetupWheel(const SimJointSetupArgs& args)
{
    const float length = simSharedJointScale();
    const Vector3& axle = args.axes[0];        // B axes
    const Vector3& suspension = args.axes[1];  // A axes
    const float steering = args.scalars[0];
    const float minimum = args.scalars[2];
    const float maximum = args.scalars[3];
    const float stiffness = args.scalars[4];
    const bool limited = minimum != FLT_MAX && maximum != FLT_MAX && !(minimum == 0.0f && maximum == 0.0f);
    float mid = 0.0f;
    Vector3 anchorA = args.anchorA;
    Vector3 springAnchor = args.anchorA;
    if (limited) {
        mid = (minimum + maximum) / 2.0f;
        anchorA = bVectorAdd(args.anchorA, bVectorScaled(suspension, mid));
        springAnchor = bVectorAdd(args.anchorA, bVectorScaled(suspension, minimum));
    }
    const Vector3 axleWorld = args.bodyB ? Rotated(args.bodyB->rotation, axle) : axle;
    const Vector3 axleA = IntoBody(args.bodyA, axleWorld);
    const bool sprung = limited && stiffness != 0.0f;
    const int32_t count = sprung ? 4 : 3;
    const uint32_t suspensionBit = sprung ? kSimJointSuspension : 0u;

    SimJointRecord* head = NewHead(args, args.storage, anchorA, args.anchorB, suspensionBit, count);
    if (!head)
        return nullptr;
    const Vector3 across = bVectorCrossed(suspension, axleA);
    const Vector3 axlePointB = bVectorAdd(args.anchorB, bVectorScaled(axle, length));
    Vector3 axlePointA = bVectorScaled(axleA, length);
    axlePointA.w = 1.0f;

    SimJointRecord* axleRecord = NextRecord(head, 1, args, axlePointA, axlePointB, kChainedSpringFlags | suspensionBit);
    axleRecord->chainedRecord = head;
    SetFrame(axleRecord, suspension, across, axleA);
    axleRecord->pointMode = kModePlane;

    auto* block = static_cast<SimSteeringBlock*>(bkAlloc(sizeof(SimSteeringBlock),
                                                         &MemoryCategoryTable[kMemCategorySimulation], kAllocKindRaw,
                                                         kAlignment, __FILE__, __LINE__));
    Vector3 lever = TurnAbout(bVectorScaled(axleA, length), suspension, -steering);
    lever.w = 1.0f;
    if (block) {
        block->lever = lever;
        block->suspensionAxis = suspension;
    } else {
        bkMessage("simCreateJoint: no memory for a wheel's steering block\n");
    }
    head->extraBlock = block;
    SimJointRecord* steer = NextRecord(head, 2, args, lever, axlePointB, kChainedSpringFlags | suspensionBit);
    steer->chainedRecord = head;
    SetFrame(steer, across, axleA, suspension);
    steer->pointMode = kModeLine;

    if (sprung) {
        SimJointRecord* spring =
            NextRecord(head, 3, args, springAnchor, args.anchorB, kSuspensionSpringFlags | suspensionBit);
        spring->stiffness = stiffness;
        spring->pointMode = kModePlane;
        SetFrame(spring, suspension, axleA, across);
    }

    SetFrame(head, across, axleA, suspension);
    if (limited) {
        head->pointMode = kModeLine;
        head->halfRanges[2] = std::fabs(maximum - mid);
        head->linearDriveAxis = suspension;
    } else {
        head->pointMode = kModePoint;
    }
    head->angularDriveAxis = axle;
    return Finish(head, count, kSimJointTypeWheel);
}

SimJoint* SetupLine(const SimJointSetupArgs& args)
{
    const Vector3& a = args.axes[0];
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, 0, 1);
    if (!head)
        return nullptr;
    Vector3 u, v;
    simJointPerpendicular(a, &u, &v);
    SetFrame(head, u, v, a);
    head->pointMode = kModeLine;
    head->halfRanges[2] = args.scalars[0];
    SetDriveAxes(head, a, a);
    return Finish(head, 1, kSimJointTypeLine);
}

SimJoint* SetupSlidingConeTwist(const SimJointSetupArgs& args)
{
    const Vector3& a = args.axes[0];
    const Vector3& k = args.axes[1];
    const Vector3& o = args.axes[2];
    const float twistMinimum = args.scalars[2];
    const float twistMaximum = args.scalars[3];
    SimJointRecord* r = NewHead(args, args.storage, args.anchorA, args.anchorB, kSimJointLevers, 1);
    if (!r)
        return nullptr;
    Vector3 u, v;
    simJointPerpendicular(a, &u, &v);
    SetFrame(r, u, v, a);
    r->pointMode = kModeLine;
    r->halfRanges[2] = args.scalars[0];
    r->swingAxisA = k;
    r->swingAxisB = o;
    r->referenceA = ReferenceOf(k);
    r->thirdAxisA = bVectorCrossed(k, r->referenceA);
    const Vector3 reference = IntoB(args, r->referenceA);
    const Vector3 candidate = bVectorCrossed(bVectorCrossed(o, reference), o);
    if (twistMaximum < FLT_MAX) {
        const float mid = (twistMinimum + twistMaximum) / 2.0f;
        r->twistReferenceB = TurnAbout(candidate, o, -mid);
        r->twistLimit = twistMaximum - mid;
    }
    r->swingLimit = args.scalars[1];
    r->swingLimitCopy = args.scalars[1];
    r->type = kSimJointTypeSlidingConeTwist;
    simJointRefreshRecord(r);
    if (r->twistLimit < FLT_MAX)
        simJointAddTwistLever(r, nullptr);
    if (r->swingLimit < FLT_MAX)
        simJointAddSwingLever(r, nullptr);
    SetDriveAxes(r, a, a);
    return Finish(r, 1, kSimJointTypeSlidingConeTwist);
}

SimJoint* SetupPrismatic(const SimJointSetupArgs& args)
{
    SimJointRecord* head = BuildPrismatic(args, args.anchorA, args.axes[0], 0, 3);
    return head ? Finish(head, 3, kSimJointTypePrismatic) : nullptr;
}

// Types 14 and 15 share the slide: a prismatic group when the twist is free, else a sliding
// hinge whose angle lever holds the twist range; `extra` records follow for type 15's spring.
SimJointRecord* BuildSlide(const SimJointSetupArgs& args, int32_t extra, int32_t* countOut, float* midOut)
{
    const Vector3& a = args.axes[0];
    const float minimum = args.scalars[0];
    const float maximum = args.scalars[1];
    const float twistMinimum = args.scalars[2];
    const float twistMaximum = args.scalars[3];
    const bool limited = SlideLimited(minimum, maximum);
    const float mid = limited ? (minimum + maximum) / 2.0f : 0.0f;
    const float halfRange = limited ? maximum - mid : FLT_MAX;
    const Vector3 moved = bVectorAdd(args.anchorA, bVectorScaled(a, mid));
    SimJointRecord* head = nullptr;
    int32_t count = 0;
    if (twistMinimum < FLT_MAX && twistMaximum < FLT_MAX) {
        count = 2 + extra;
        head = BuildLimitedHinge(args, moved, a, twistMinimum, twistMaximum, count, nullptr, nullptr);
        if (!head)
            return nullptr;
        head->pointMode = kModeLine;
        head[1].halfRanges[2] = FLT_MAX;
        SetDriveAxes(head, a, a);
    } else {
        count = 3 + extra;
        head = BuildPrismatic(args, moved, a, kSimJointLevers, count);
        if (!head)
            return nullptr;
        for (int32_t i = 0; i < 3; ++i)
            head[i].flags &= ~kSimJointLevers;
    }
    head->halfRanges[2] = halfRange;
    SetRangeCentre(head, count, a, mid);
    *countOut = count;
    *midOut = mid;
    return head;
}

SimJoint* SetupLimitedPrismatic(const SimJointSetupArgs& args)
{
    int32_t count = 0;
    float mid = 0.0f;
    SimJointRecord* head = BuildSlide(args, 0, &count, &mid);
    return head ? Finish(head, count, kSimJointTypeLimitedPrismatic) : nullptr;
}

SimJoint* SetupSprungSlide(const SimJointSetupArgs& args)
{
    const Vector3& a = args.axes[0];
    const float springAt = args.scalars[4];
    const float stiffness = args.scalars[5];
    int32_t count = 0;
    float mid = 0.0f;
    SimJointRecord* head = BuildSlide(args, 1, &count, &mid);
    if (!head)
        return nullptr;
    SimJointRecord* spring = NextRecord(head, count - 1, args, bVectorAdd(args.anchorA, bVectorScaled(a, springAt)),
                                        args.anchorB, DistanceFlags(stiffness, 0.0f));
    FillDistance(spring, stiffness, 0.0f, 0.0f);
    spring->rangeCentreOffset = bVectorScaled(a, -mid);
    return Finish(head, count, kSimJointTypeSprungSlide);
}

SimJoint* SetupPointInPlane(const SimJointSetupArgs& args)
{
    const Vector3& n = args.axes[0];
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, 0, 1);
    if (!head)
        return nullptr;
    Vector3 u, v;
    simJointPerpendicular(n, &u, &v);
    SetFrame(head, n, u, v);
    head->pointMode = kModePlane;
    head->angularDriveAxis = n;
    return Finish(head, 1, kSimJointTypePointInPlane);
}

SimJoint* SetupPlanar(const SimJointSetupArgs& args)
{
    const float length = simSharedJointScale();
    const Vector3& n = args.axes[0];
    Vector3 u, v;
    simJointPerpendicular(n, &u, &v);
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, 0, 3);
    if (!head)
        return nullptr;
    const Vector3 alongU = bVectorScaled(u, length);
    const Vector3 alongV = bVectorScaled(v, length);
    NextRecord(head, 1, args, bVectorAdd(args.anchorA, alongU), bVectorAdd(args.anchorB, IntoB(args, alongU)), 0);
    NextRecord(head, 2, args, bVectorAdd(args.anchorA, alongV), bVectorAdd(args.anchorB, IntoB(args, alongV)), 0);
    for (int32_t i = 0; i < 3; ++i) {
        SetFrame(head + i, n, u, v);
        head[i].pointMode = kModePlane;
    }
    head->angularDriveAxis = n;
    return Finish(head, 3, kSimJointTypePlanar);
}

SimJoint* SetupLimitedPlanar(const SimJointSetupArgs& args)
{
    const Vector3& f = args.axes[0];
    const Vector3& k = args.axes[1];
    const Vector3& o = args.axes[2];
    const Vector3 n = bVectorCrossed(f, k);
    SimJointRecord* r = NewHead(args, args.storage, args.anchorA, args.anchorB, kConeTwistFlags, 1);
    if (!r)
        return nullptr;
    BuildConeTwist(args, r, n, o, args.scalars[2], args.scalars[3], args.scalars[4]);
    SetFrame(r, n, f, k);
    r->pointMode = kModePlane;
    r->halfRanges[1] = args.scalars[0];
    r->halfRanges[2] = args.scalars[1];
    r->angularDriveAxis = n;
    return Finish(r, 1, kSimJointTypeLimitedPlanar);
}

SimJoint* SetupBox(const SimJointSetupArgs& args)
{
    SimJointRecord* r = NewHead(args, args.storage, args.anchorA, args.anchorB, 0, 1);
    if (!r)
        return nullptr;
    // A sphere has no axes to keep.
    if (args.flags & kSimJointDiscLimits)
        SetIdentityFrame(r);
    else
        SetFrame(r, args.axes[0], args.axes[1], bVectorCrossed(args.axes[0], args.axes[1]));
    r->pointMode = kModeFree;
    for (int32_t i = 0; i < 3; ++i)
        r->halfRanges[i] = args.scalars[i];
    return Finish(r, 1, kSimJointTypeBox);
}

SimJoint* SetupFixed(const SimJointSetupArgs& args)
{
    const float length = simSharedJointScale();
    const Vector3 offsets[2] = {{0.0f, 0.0f, length, 1.0f}, {0.0f, length, 0.0f, 1.0f}};
    SimJointRecord* head = NewHead(args, args.storage, args.anchorA, args.anchorB, kHingePointFlags, 3);
    if (!head)
        return nullptr;
    for (int32_t i = 0; i < 2; ++i)
        NextRecord(head, i + 1, args, bVectorAdd(args.anchorA, IntoBody(args.bodyA, offsets[i])),
                   bVectorAdd(args.anchorB, IntoBody(args.bodyB, offsets[i])), kHingePointFlags);
    const int32_t modes[3] = {kModePoint, kModeLine, kModePlane};
    for (int32_t i = 0; i < 3; ++i) {
        SetFrame(head + i, IntoBody(args.bodyA, kAxisX), IntoBody(args.bodyA, kAxisY),
                 IntoBody(args.bodyA, kAxisZ));
        head[i].pointMode = modes[i];
    }
    return Finish(head, 3, kSimJointTypeFixed);
}

SimJoint* SetupDistance(const SimJointSetupArgs& args)
{
    const float stiffness = args.scalars[0];
    const float damping = args.scalars[1];
    SimJointRecord* r =
        NewHead(args, args.storage, args.anchorA, args.anchorB, DistanceFlags(stiffness, damping), 1);
    if (!r)
        return nullptr;
    FillDistance(r, stiffness, damping, args.scalars[2]);
    return Finish(r, 1, kSimJointTypeDistanceSpring);
}

SimJoint* SetupLimitedSlide(const SimJointSetupArgs& args)
{
    const Vector3& a = args.axes[0];
    const float minimum = args.scalars[0];
    const float maximum = args.scalars[1];
    const bool limited = SlideLimited(minimum, maximum);
    const float mid = limited ? (minimum + maximum) / 2.0f : 0.0f;
    SimJointRecord* r =
        NewHead(args, args.storage, bVectorAdd(args.anchorA, bVectorScaled(a, mid)), args.anchorB, 0, 1);
    if (!r)
        return nullptr;
    r->rangeCentreOffset = bVectorScaled(a, -mid);
    Vector3 u, v;
    simJointPerpendicular(a, &u, &v);
    SetFrame(r, u, v, a);
    r->pointMode = kModeLine;
    r->halfRanges[2] = limited ? maximum - mid : FLT_MAX;
    SetDriveAxes(r, bVectorScaled(a, -1.0f), a);
    r->slideSpring = args.scalars[2];
    SimJoint* joint = Finish(r, 1, kSimJointTypeLimitedSlide);
    simJointSetFriction(joint, 0.0f, kWheelLinearFriction);
    return joint;
}

SimJointSetup* const kSetups[kSimJointTypeCount] = {
    SetupBall,          SetupConeTwist,        nullptr,         nullptr,           nullptr,
    SetupHinge,         SetupLimitedHinge,     SetupSprungHinge, nullptr,          SetupTwoAxis,
    SetupWheel,         SetupLine,             SetupSlidingConeTwist, SetupPrismatic, SetupLimitedPrismatic,
    SetupSprungSlide,   SetupPointInPlane,     SetupPlanar,     SetupLimitedPlanar, SetupBox,
    SetupFixed,         SetupDistance,         simMakeSpring,   SetupLimitedSlide,
};

struct RangePairs {
    int32_t count;
    int32_t pairs[2][2];
};

// (minimum, maximum) scalar pairs of each block, in scalar order.
constexpr RangePairs kRanges[kSimJointTypeCount] = {
    {0, {}},             {1, {{1, 2}}},          {0, {}}, {0, {}}, {0, {}},
    {0, {}},             {1, {{0, 1}}},          {1, {{0, 1}}}, {0, {}}, {1, {{1, 2}}},
    {1, {{2, 3}}},       {0, {}},                {1, {{2, 3}}}, {0, {}}, {2, {{0, 1}, {2, 3}}},
    {2, {{0, 1}, {2, 3}}}, {0, {}},              {0, {}}, {1, {{3, 4}}}, {0, {}},
    {0, {}},             {0, {}},                {0, {}}, {1, {{0, 1}}},
};

} // namespace

SimJointSetup* simBuiltInJointSetup(int32_t type)
{
    return (type >= 0 && type < kSimJointTypeCount) ? kSetups[type] : nullptr;
}

int32_t simJointTypeRanges(int32_t type, int32_t (*pairs)[2], int32_t capacity)
{
    if (type < 0 || type >= kSimJointTypeCount)
        return 0;
    const RangePairs& r = kRanges[type];
    const int32_t n = r.count < capacity ? r.count : capacity;
    for (int32_t i = 0; i < n; ++i) {
        pairs[i][0] = r.pairs[i][0];
        pairs[i][1] = r.pairs[i][1];
    }
    return n;
}

const char* simJointTypeName(int32_t type)
{
    if (type < 0 || type >= kSimJointTypeCount || !kTypeNames[type])
        return "?";
    return kTypeNames[type];
}
