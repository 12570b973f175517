// Joint creation: the anchor and axis conventions, the parameter blocks of the types and the
// dispatch to each type's set-up.

#include "engine/physics/dynamics/joint_create.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_types.h"
#include "maths/matrix.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kAlignment = 16;
constexpr Vector3 kUnset = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr int32_t kFloatsPerAxis = 4;
constexpr int32_t kSpringScalars = 3;  // stiffness, damping, rest length

// Each type's parameter block, field by field: 'A' an axis of side A, 'B' an axis of side B,
// 's' a float. Null: the type is not built; "" builds without reading a block.
constexpr const char* kBlockLayouts[kSimJointTypeCount] = {
    "",         // 0 (block ignored)
    "ABsss",    // 1: swing axes A and B, swing limit, twist minimum and maximum
    nullptr,    // 2
    nullptr,    // 3
    nullptr,    // 4
    "AB",       // 5: hinge axes A and B
    "Ass",      // 6: hinge axis, minimum and maximum angle
    "Assss",    // 7: hinge axis, angles, rest angle, spring stiffness
    nullptr,    // 8
    "AABsss",   // 9: first and second axis, third axis, swing limit, twist range
    "BAsssss",  // 10: axle (side B), suspension axis, steering angle, an unread float, suspension range, stiffness
    "As",       // 11: slide axis, half-range
    "AABssss",  // 12: slide axis, swing axes A and B, half-range, swing limit, twist range
    "A",        // 13: slide axis
    "Assss",    // 14: slide axis, slide range, twist range
    "Assssss",  // 15: slide axis, slide range, twist range, spring position and stiffness
    "A",        // 16: plane normal
    "A",        // 17: plane normal
    "AABsssss", // 18: in-plane axes, swing axis B, two half-ranges, swing limit, twist range
    "AAsss",    // 19: first and second axis, three half-ranges
    "",         // 20 (block ignored)
    "sss",      // 21: stiffness, damping, rest length
    "sss",      // 22: stiffness, damping, rest length
    "Asss",     // 23: slide axis, slide range, slide spring stiffness
};

constexpr int32_t kMaxRanges = 2;

// The table starts with the built-in set-ups; entries may be replaced later.
SimJointSetup** Setups()
{
    static SimJointSetup* table[kSimJointTypeCount] = {};
    static const bool filled = [] {
        for (int32_t t = 0; t < kSimJointTypeCount; ++t)
            table[t] = simBuiltInJointSetup(t);
        return true;
    }();
    (void)filled;
    return table;
}

const char* LayoutOf(int32_t type)
{
    return (type >= 0 && type < kSimJointTypeCount) ? kBlockLayouts[type] : nullptr;
}

// A ball and a fixed joint take no block, and ignore one given.
bool IgnoresBlock(int32_t type)
{
    return type == kSimJointTypeBall || type == kSimJointTypeFixed;
}

bool IsSpringType(int32_t type)
{
    return type == kSimJointTypeDistanceSpring || type == kSimJointTypeSpring;
}

// World axes into the body's axes (no translation): the transpose of its rotation.
Vector3 IntoBodyAxes(const SimActor* body, const Vector3& v)
{
    Vector3 out = v;
    if (body)
        bMatrixRotateVectorTransposed(&out, body->rotation, v);
    return out;
}

Vector3 ReadVector(const float* block, int32_t at)
{
    Vector3 v{};
    v.x = block[at];
    v.y = block[at + 1];
    v.z = block[at + 2];
    v.w = block[at + 3];
    return v;
}

// A type without a set-up: its records initialised by the conventions, the head marked.
SimJoint* MadeByConventions(const SimJointSetupArgs& args)
{
    SimJointRecord probe{};
    probe.flags = args.flags;
    const int32_t count = simJointCount(args.type, &probe);
    SimJointRecord* head = simJointInitRecord(static_cast<SimJointRecord*>(args.storage), args.bodyA, args.bodyB,
                                              &args.anchorA, &args.anchorB, args.flags, args.userValue, count,
                                              nullptr);
    if (!head)
        return nullptr;
    for (int32_t i = 1; i < count; ++i) {
        simJointInitRecord(head + i, args.bodyA, args.bodyB, &args.anchorA, &args.anchorB, args.flags, args.userValue,
                           1, nullptr);
        // The group is one block: its records share the head's ownership.
        head[i].flags = (head[i].flags & ~kSimJointCallerStorage) | (head->flags & kSimJointCallerStorage);
    }
    for (int32_t i = 0; i < count; ++i)
        head[i].type = args.type;
    head->flags |= kSimJointFirstRecord;
    simJointRefresh(head);
    return static_cast<SimJoint*>(head);
}

bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Designer data reaches the creation unchecked: a non-finite value or a range turned inside out
// would build a limit that always acts, so such a block is refused with one message.
bool BlockAccepted(const SimJointSetupArgs& args)
{
    const char* name = simJointTypeName(args.type);
    for (int32_t i = 0; i < args.axisCount; ++i) {
        if (!Finite(args.axes[i])) {
            bkMessage("simCreateJoint: %s joint (type %d): axis %d is not finite; no joint\n", name, args.type, i);
            return false;
        }
    }
    for (int32_t i = 0; i < args.scalarCount; ++i) {
        if (!std::isfinite(args.scalars[i])) {
            bkMessage("simCreateJoint: %s joint (type %d): parameter %d is not finite; no joint\n", name, args.type,
                      i);
            return false;
        }
    }
    int32_t pairs[kMaxRanges][2];
    const int32_t n = simJointTypeRanges(args.type, pairs, kMaxRanges);
    for (int32_t i = 0; i < n; ++i) {
        const float minimum = args.scalars[pairs[i][0]];
        const float maximum = args.scalars[pairs[i][1]];
        if (minimum > maximum) {
            bkMessage("simCreateJoint: %s joint (type %d): range minimum %g is above its maximum %g; no joint\n",
                      name, args.type, double(minimum), double(maximum));
            return false;
        }
    }
    return true;
}

} // namespace

SimJoint* simMakeSpring(const SimJointSetupArgs& args)
{
    SimSpring* spring = static_cast<SimSpring*>(args.storage);
    if (!spring) {
        void* block = bkAlloc(sizeof(SimSpring), &MemoryCategoryTable[kMemCategorySimulation], kAllocKindRaw, kAlignment,
                              __FILE__, __LINE__);
        if (!block) {
            bkMessage("simCreateJoint: no memory for a spring\n");
            return nullptr;
        }
        spring = static_cast<SimSpring*>(block);
    }
    std::memset(static_cast<void*>(spring), 0, sizeof(SimSpring));
    spring->bodyA = args.bodyA;
    spring->bodyB = args.bodyB;
    // Marked like any record in caller storage, so destroying it leaves the storage alone.
    spring->flags = args.storage ? (args.flags | kSimJointCallerStorage) : args.flags;
    spring->type = kSimJointTypeSpring;
    spring->anchorA = args.anchorA;
    spring->anchorB = args.anchorB;
    spring->stiffness = args.scalars[0];
    spring->damping = args.scalars[1];
    spring->restLength = args.scalars[2];
    spring->maximumForceSquared = args.maximumForce * args.maximumForce;
    spring->ring.next = &spring->ring;
    spring->ring.prev = &spring->ring;
    spring->userValue = args.userValue;
    return reinterpret_cast<SimJoint*>(spring);
}

bool simJointTypeBuilt(int32_t type)
{
    return LayoutOf(type) != nullptr;
}

bool simJointTypeNeedsBlock(int32_t type)
{
    return simJointTypeBuilt(type) && !IgnoresBlock(type) && !IsSpringType(type);
}

SimJointSetup* simSetJointSetup(int32_t type, SimJointSetup* setup)
{
    if (!simJointTypeBuilt(type))
        return nullptr;
    SimJointSetup* previous = Setups()[type];
    Setups()[type] = setup;
    return previous;
}

SimJointSetup* simJointSetup(int32_t type)
{
    return simJointTypeBuilt(type) ? Setups()[type] : nullptr;
}

SimJoint* simCreateJoint(void* storage, SimActor* bodyA, SimActor* bodyB, const Vector3* anchorA,
                         const Vector3* anchorB, uint32_t flags, int32_t type, const float* block, void* userValue)
{
    const char* layout = LayoutOf(type);
    if (!layout) {
        bkMessage("simCreateJoint: no joint of type %d\n", type);
        return nullptr;
    }
    if (!block && simJointTypeNeedsBlock(type)) {
        bkMessage("simCreateJoint: a joint of type %d needs its parameter block\n", type);
        return nullptr;
    }

    SimJointSetupArgs args{};
    args.storage = storage;
    args.bodyA = bodyA;
    args.bodyB = bodyB;
    args.type = type;
    args.userValue = userValue;
    args.anchorA = anchorA ? *anchorA : kUnset;
    args.anchorB = anchorB ? *anchorB : kUnset;
    if (flags & kSimJointWorldAnchors) {
        args.anchorA = IntoBodyAxes(bodyA, args.anchorA);
        args.anchorB = IntoBodyAxes(bodyB, args.anchorB);
        flags &= ~kSimJointWorldAnchors;
    }
    args.flags = flags;

    // The springs read their block only when there is one.
    if (block && !IgnoresBlock(type)) {
        int32_t at = 0;
        for (const char* field = layout; *field; ++field) {
            if (*field == 's') {
                args.scalars[args.scalarCount++] = block[at];
                at += 1;
                continue;
            }
            Vector3 axis = ReadVector(block, at);
            at += kFloatsPerAxis;
            if (flags & kSimJointWorldAxes)
                axis = IntoBodyAxes(*field == 'A' ? bodyA : bodyB, axis);
            args.axes[args.axisCount++] = axis;
        }
    } else if (IsSpringType(type)) {
        args.scalarCount = kSpringScalars;
    }

    if (!BlockAccepted(args))
        return nullptr;
    if (SimJointSetup* setup = Setups()[type])
        return setup(args);
    if (type == kSimJointTypeSpring)
        return simMakeSpring(args);
    return MadeByConventions(args);
}
