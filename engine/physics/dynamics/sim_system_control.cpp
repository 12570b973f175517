#include "engine/physics/dynamics/sim_system_control.h"

#include "engine/animation/actor.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

using simbody::NodeOf;
using simbody::Rotated;

namespace {

constexpr Vector3 kStill = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr int kRefit = 1;

// Body flags the system flags give every body of the system.
constexpr uint32_t kBodyNoSelfCollision = 0x8;
constexpr uint32_t kBodyNoKindCollision = 0x10;

// The two joint flags simSystemSetFlags keeps in step with the system flags.
constexpr uint32_t kJointFlagsFromSystem = kSimJointAnimatedPosition | kSimJointSystemSolved;

// A turned capsule lies along z: its axis quaternion as the designers' data has always carried
// it, two decimals short of unit length.
constexpr Quaternion kTurnedCapsuleAxis = {-0.71f, 0.0f, 0.0f, 0.71f};

struct ModeValues {
    uint32_t partBody;     // under kSimModePartBodyMask
    uint32_t partLink;     // under kSimModeLinkMask
    uint32_t singleBody;   // under kSimModeSingleBodyMask
    uint32_t singleLink;   // under kSimModeLinkMask
    uint32_t joints;       // under kSimModeJointMask
    bool drivesEachStep;   // system flag 0x80000
};

constexpr ModeValues kModeValues[kSimSystemModeLast + 1] = {
    {0xC00, 0x02, 0x400, 0x02, 0x000000, false},
    {0xC00, 0x02, 0x100, 0x12, 0x000000, false},
    {0x800, 0x30, 0x100, 0x02, 0x100101, true},
    {0x800, 0x2C, 0x100, 0x02, 0x000101, true},
    {0x800, 0x24, 0x100, 0x02, 0x000101, true},
    {0x800, 0x28, 0x100, 0x02, 0x000101, true},
    {0x000, 0x10, 0x000, 0x00, 0x000101, false},
};

bool IsSpring(const SimJointRecord* joint)
{
    return joint && joint->type == kSimJointTypeSpring;
}

// The joints a system's control reaches: its own, springs aside.
SimJointRecord* ControlledJoint(const SimSystemRecord* system, int32_t i)
{
    if (!system->joints)
        return nullptr;
    SimJointRecord* joint = simSystemJoint(system, i);
    return IsSpring(joint) ? nullptr : joint;
}

SimActor* Part(const SimSystemRecord* system, int32_t i)
{
    return system->bodies ? system->bodies[i] : nullptr;
}

bool HasParts(const SimSystemRecord* system)
{
    return system->bodyCount > 0 && system->bodies != nullptr;
}

bool FollowsAnimation(const SimActor* body)
{
    return body->animLink && (body->animLink->flags & kSimLinkFollowMask) == kSimLinkFollows;
}

void SetLinkFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    if (body && body->animLink)
        simActorSetAnimLinkFlags(body, mask, values);
}

bool ModeDrivesJointsBySystem(int32_t storedMode)
{
    return storedMode != kSimSystemModeAnimated && storedMode != kSimSystemModeSingleBody;
}

void* TreeOfNode(const collNodeRef& node)
{
    return collNodeExists(node) ? node.block->tree[collHandleSlot(node.handle)] : nullptr;
}

collNodeRef ParentOfNode(const collNodeRef& node)
{
    if (!collNodeExists(node) || !node.block->parent)
        return kCollNullNode;
    return node.block->parent[collHandleSlot(node.handle)];
}

bool SameNode(const collNodeRef& a, const collNodeRef& b)
{
    return a.handle == b.handle && (a.handle == kCollNoNode || a.block == b.block);
}

bool HasChildren(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->childHead[collHandleSlot(node.handle)].handle != kCollNoNode;
}

// A part is affected by a subtree change when the part given is the part itself or one of its
// animation-link ancestors.
bool InSubtree(const SimSystemRecord* system, const SimActor* body, const SimActor* top)
{
    for (int32_t steps = 0; body != nullptr && steps <= system->bodyCount; ++steps) {
        if (body == top)
            return true;
        body = body->animLink ? static_cast<const SimActor*>(body->animLink->partner) : nullptr;
    }
    return false;
}

void RebuildSolver(SimSystemRecord* system)
{
    if (system->jointSolver)
        simJointSolverRebuild(system->jointSolver);
}

// Body and link flags of the system flags, on one body; the link flag 0x80 only on the single
// body.
void ApplyFlagsToBody(SimActor* body, uint32_t flags, bool single)
{
    uint32_t bodyFlags = 0;
    if (flags & kSimSystemNoSelfCollision)
        bodyFlags |= kBodyNoSelfCollision;
    if (flags & kSimSystemOutOfTree)
        bodyFlags |= kSimActorNoCollision;
    if (flags & kSimSystemNoKindCollision)
        bodyFlags |= kBodyNoKindCollision;
    simActorSetFlags(body, kSimSystemBodyFlagMask, bodyFlags);
    uint32_t linkFlags = 0;
    if (!(flags & kSimSystemClearsLinkFlag40))
        linkFlags |= kSimLinkCarriesActor;
    if (single && (flags & kSimSystemSingleLinkFlag80))
        linkFlags |= kSimLinkKeepHeight;
    SetLinkFlags(body, kSimSystemLinkFlagMask, linkFlags);
}

// A part's mass, with the system's factor taken in or out; 0x100000 is cleared first so that
// the set-up does not apply the factor again.
void RescaleMass(SimActor* part, float ratio)
{
    if (!part->shape)
        return;
    simActorSetFlags(part, kSimActorSystemMassScale, 0);
    simActorSetMass(part, part->shape->mass * ratio, 1, 1);
}

// Files a part's collision node under the group node of its state (B when it follows the
// animation), bringing the group node into the tree under the system's node first.
void FileUnderGroup(SimSystemRecord* system, SimActor* part, bool follows)
{
    const collNodeRef node = NodeOf(part);
    if (!TreeOfNode(node))
        return;
    const collNodeRef& group = system->groupNodes[follows ? 1 : 0];
    if (SameNode(ParentOfNode(node), group))
        return;
    const CollNodeCalls& nodes = collGetNodeCalls();
    if (!TreeOfNode(group) && system->world)
        nodes.treeInsert(system->world->collisionTree, group, system->node, kRefit);
    nodes.treeUpdate(node, group, kRefit);
}

} // namespace

void simSystemSetFlags(SimSystemRecord* system, uint32_t mask, uint32_t values)
{
    if (!system)
        return;
    const uint32_t old = system->flags;
    const bool hasParts = HasParts(system);
    SimActor* const single = system->singleBody;
    if (mask & kSimSystemForms) {
        const uint32_t forms = (old & kSimSystemForms & ~mask) | (mask & values & kSimSystemForms);
        if (!hasParts || !single)
            values |= kSimSystemForms;
        else if (forms == 0)
            mask &= ~kSimSystemForms;
    }
    uint32_t flags = (old & ~mask) | (mask & values);
    if (!hasParts)
        flags &= ~kSimSystemParts;
    if (!single)
        flags &= ~kSimSystemSingleBody;
    if (!(flags & kSimSystemForms))
        flags |= kSimSystemParts;

    const bool formsChange = ((flags ^ old) & kSimSystemForms) != 0;
    if (SimWorld* world = system->world) {
        if (formsChange || ((flags ^ old) & kSimSystemKeepJointsInRing)) {
            if (formsChange && (flags & kSimSystemSingleBody) && !(old & kSimSystemSingleBody)) {
                if (!(single->flags & kSimActorNoRotation)) {
                    Quaternion orientation = kIdentity;
                    simSystemGetOrientation(system, &orientation);
                    simActorSetOrientation(single, orientation, kSimRefShapeOrigin);
                }
                if (system->actor) {
                    simActorWake(single, 1);
                    simActorClearMotion(single);
                    simActorSetPosition(single, system->actor->position, kSimRefShapeOrigin, 1);
                    if (single->world)
                        simActorRefreshLinks(single->world, single);
                }
                system->referenceBody = single;
            }
            collNodeRef parent = kCollNullNode;
            simSystemGetLinkParent(&parent, system);
            simWorldRemoveSystem(world, system);
            system->flags = flags;
            simWorldAddSystem(world, system, parent);
        }
    } else if (formsChange) {
        system->referenceBody =
            (single && (flags & kSimSystemSingleBody)) ? single : (hasParts ? system->bodies[0] : nullptr);
    }
    // The bodies, the placing and the joints below read the new flags.
    system->flags = flags;

    if (single)
        ApplyFlagsToBody(single, flags, true);
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (SimActor* part = Part(system, i))
            ApplyFlagsToBody(part, flags, false);
    uint32_t jointFlags = 0;
    if (flags & kSimSystemJointFlag200)
        jointFlags |= kSimJointAnimatedPosition;
    if ((flags & kSimSystemConditioned) && ModeDrivesJointsBySystem(system->mode))
        jointFlags |= kSimJointSystemSolved;
    for (int32_t i = 0; i < system->jointCount; ++i)
        if (SimJointRecord* joint = ControlledJoint(system, i))
            simJointSetFlags(joint, kJointFlagsFromSystem, jointFlags);

    simSystemPlaceParts(system, 1, 0, 1, 1);
}

int simSystemSetMode(SimSystemRecord* system, int32_t mode, SimActor* part, int snap, int freeLimits)
{
    if (!system)
        return 0;
    // A mode outside the table would be stored and read by the drive as if it were one.
    if (mode < 0 || mode > kSimSystemModeLast) {
        bkMessage("simSystemSetMode: mode %d is not one of 0 to %d\n", mode, kSimSystemModeLast);
        return 0;
    }
    if (!part)
        system->mode = mode;
    simSystemRestoreJointLimits(system, part);

    const ModeValues& values = kModeValues[mode];
    if (!ModeDrivesJointsBySystem(mode))
        snap = 0;
    const bool systemSolves = ModeDrivesJointsBySystem(system->mode);
    uint32_t jointFlags = values.joints;
    if (mode >= 2 && (system->flags & kSimSystemConditioned) && systemSolves)
        jointFlags |= kSimJointSystemSolved;
    if (system->jointSolver && systemSolves)
        jointFlags |= kSimJointGrouped;

    if (values.drivesEachStep)
        simSystemSetFlags(system, kSimSystemDriveEachStep, kSimSystemDriveEachStep);
    else if (!part)
        simSystemSetFlags(system, kSimSystemDriveEachStep, 0);

    const uint32_t flags = system->flags;
    const bool keep = (flags & kSimSystemParts) &&
                      (!(system->mode == kSimSystemModeRagdoll && (flags & kSimSystemConditioned)) ||
                       (flags & kSimSystemKeepJointsInRing));
    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = ControlledJoint(system, i);
        if (!joint || (part && !simSystemJointInSubtree(system, joint, part)))
            continue;
        simJointSetFlags(joint, kSimModeJointMask, jointFlags);
        SimWorld* world = system->world;
        if (!world)
            continue;
        const bool linked =
            keep && (joint->flags & (kSimJointEnabled | kSimJointPreparedWhileDisabled | kSimJointAnimationDriven));
        if (linked) {
            if (!joint->world)
                simWorldAddJoint(world, joint, joint->solveOrder);
        } else if (joint->world) {
            simWorldRemoveJoint(joint->world, joint);
        }
    }

    if (!part && system->singleBody) {
        SimActor* single = system->singleBody;
        simActorSetFlags(single, kSimModeSingleBodyMask, values.singleBody);
        SetLinkFlags(single, kSimModeLinkMask, values.singleLink);
        simActorWake(single, 1);
        SetLinkFlags(single, kSimLinkSingleInMode1, mode == kSimSystemModeSingleBody ? kSimLinkSingleInMode1 : 0);
    }

    const bool grouped = HasParts(system) && collNodeExists(system->groupNodes[0]) &&
                         collNodeExists(system->groupNodes[1]) && (flags & kSimSystemParts);
    const float factor = system->massScale;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* body = Part(system, i);
        if (!body || (part && !InSubtree(system, body, part)))
            continue;
        const bool before = FollowsAnimation(body);
        simActorSetFlags(body, kSimModePartBodyMask, values.partBody);
        SetLinkFlags(body, kSimModeLinkMask, values.partLink);
        simActorWake(body, 1);
        const bool after = FollowsAnimation(body);
        if (factor != 1.0f && factor != 0.0f && before != after) {
            RescaleMass(body, after ? factor : 1.0f / factor);
            if (after)
                simActorSetFlags(body, kSimActorSystemMassScale, kSimActorSystemMassScale);
        } else if (!after || factor == 1.0f) {
            // A part that keeps following keeps the factor in its mass, and so its mark.
            simActorSetFlags(body, kSimActorSystemMassScale, 0);
        }
        simActorSetFlags(body, kSimActorLocked, after ? kSimActorLocked : 0);
        if (system->world && grouped)
            FileUnderGroup(system, body, after);
    }
    if (grouped) {
        for (const collNodeRef& group : system->groupNodes)
            if (void* tree = TreeOfNode(group); tree && !HasChildren(group))
                collGetNodeCalls().treeRemove(tree, group, 0);
    }

    simSystemPlaceParts(system, 1, 0, 1, 1);
    if (freeLimits)
        simSystemOpenJointLimits(system, part);
    else if (mode >= 2 && mode <= 5)
        simSystemWidenJointLimits(system, part);
    if (snap)
        simSystemSnapJoints(system, part, 1.0f, 0);
    simSystemUpdateActor(system, nullptr);
    RebuildSolver(system);
    return 1;
}

void simSystemSetVelocity(SimSystemRecord* system, const Vector3& velocity, int zeroSpin, int relative)
{
    if (!system)
        return;
    Vector3 offset = kStill;
    if (relative) {
        const SimActor* reference = system->referenceBody;
        const Vector3 from = reference ? reference->velocity : kStill;
        offset = {velocity.x - from.x, velocity.y - from.y, velocity.z - from.z, 1.0f};
    }
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = Part(system, i);
        if (!part)
            continue;
        const Vector3 v = relative ? Vector3{part->velocity.x + offset.x, part->velocity.y + offset.y,
                                             part->velocity.z + offset.z, 1.0f}
                                   : velocity;
        simActorSetVelocity(part, v, kSimFrameWorld);
        if (zeroSpin)
            simActorSetAngularVelocity(part, kStill, kSimFrameWorld);
    }
    if (SimActor* single = system->singleBody) {
        simActorSetVelocity(single, velocity, kSimFrameWorld);
        if (zeroSpin)
            simActorSetAngularVelocity(single, kStill, kSimFrameWorld);
    }
}

void simSystemSetAngularVelocity(SimSystemRecord* system, const Vector3& angularVelocity, int carryParts,
                                 int relative)
{
    if (!system)
        return;
    const SimActor* reference = system->referenceBody;
    const Vector3 referenceSpin = reference ? reference->angularVelocity : kStill;
    const Vector3 referenceVelocity = reference ? reference->velocity : kStill;
    const Vector3 referencePosition = reference ? reference->position : kStill;
    const Vector3 offset = relative ? Vector3{angularVelocity.x - referenceSpin.x, angularVelocity.y - referenceSpin.y,
                                              angularVelocity.z - referenceSpin.z, 1.0f}
                                    : kStill;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = Part(system, i);
        if (!part)
            continue;
        const Vector3 spin = relative ? Vector3{part->angularVelocity.x + offset.x, part->angularVelocity.y + offset.y,
                                                part->angularVelocity.z + offset.z, 1.0f}
                                      : angularVelocity;
        if (carryParts && part != reference) {
            const Vector3 r = {part->position.x - referencePosition.x, part->position.y - referencePosition.y,
                               part->position.z - referencePosition.z, 0.0f};
            const Vector3& w = relative ? offset : angularVelocity;
            const Vector3& base = relative ? part->velocity : referenceVelocity;
            const Vector3 v = {base.x + (r.y * w.z - r.z * w.y), base.y + (r.z * w.x - r.x * w.z),
                               base.z + (r.x * w.y - r.y * w.x), 1.0f};
            simActorSetVelocity(part, v, kSimFrameWorld);
        }
        simActorSetAngularVelocity(part, spin, kSimFrameWorld);
    }
    if (SimActor* single = system->singleBody)
        simActorSetAngularVelocity(single, angularVelocity, kSimFrameWorld);
}

void simSystemSetMassFactor(SimSystemRecord* system, float factor)
{
    if (!system || factor == system->massScale)
        return;
    // A factor of 0 would leave masses that no later factor could bring back.
    if (!(factor > 0.0f) || !(system->massScale > 0.0f)) {
        bkMessage("simSystemSetMassFactor: factor %g (was %g) is not above 0\n", double(factor),
                  double(system->massScale));
        return;
    }
    const float ratio = factor / system->massScale;
    system->massScale = factor;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = Part(system, i);
        if (!part || !FollowsAnimation(part))
            continue;
        RescaleMass(part, ratio);
        simActorSetFlags(part, kSimActorSystemMassScale, kSimActorSystemMassScale);
    }
    RebuildSolver(system);
}

void simSystemWake(SimSystemRecord* system, int force)
{
    if (!system)
        return;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (SimActor* part = Part(system, i))
            simActorWake(part, force);
    if (system->singleBody)
        simActorWake(system->singleBody, force);
}

void simSystemSleep(SimSystemRecord* system, int wakeLock, int force)
{
    if (!system)
        return;
    SimActor* first = nullptr;
    SimActor* last = nullptr;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = Part(system, i);
        if (!part || (part->state & kSimStateAsleep))
            continue;
        simActorSleep(part, 1, wakeLock, force);
        if (!(part->state & kSimStateAsleep))
            continue;
        if (last)
            last->wakeLink = part;
        else
            first = part;
        last = part;
    }
    // A lone sleeper has no ring; two or more close it back to the first.
    if (last)
        last->wakeLink = last == first ? nullptr : first;
    if (system->singleBody)
        simActorSleep(system->singleBody, 0, wakeLock, force);
}

void simSystemSetNodeFlags(SimSystemRecord* system, uint32_t mask1, uint32_t value1, uint32_t mask2,
                           uint32_t value2, int refit)
{
    if (!system)
        return;
    auto apply = [&](const collNodeRef& node, int refitParent) {
        if (!collNodeExists(node))
            return;
        if (TreeOfNode(node))
            collGetNodeCalls().setFlags(node, mask1, value1, mask2, value2, refitParent, 0);
        else
            collNodeSetFlagWords(node, mask1, value1, mask2, value2);
    };
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (SimActor* part = Part(system, i))
            apply(NodeOf(part), 0);
    if (system->singleBody)
        apply(NodeOf(system->singleBody), refit);
    apply(system->groupNodes[1], refit);
    apply(system->groupNodes[0], refit);
    apply(system->node, refit);
}

void simSystemSetOwner(SimSystemRecord* system, void* owner)
{
    if (!system)
        return;
    system->ownerObject = owner;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (SimActor* part = Part(system, i))
            part->owner = owner;
    if (system->singleBody)
        system->singleBody->owner = owner;
}

SimActor* simSystemFindPartByKey(const SimSystemRecord* system, uint32_t key)
{
    if (!system)
        return nullptr;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (SimActor* part = Part(system, i); part && part->key == key)
            return part;
    return nullptr;
}

SimSystemController* simSystemFindController(const SimSystemRecord* system, uint32_t key)
{
    if (!system || !system->controllers)
        return nullptr;
    for (int32_t i = 0; i < system->controllerCount; ++i)
        if (SimSystemController* controller = system->controllers[i]; controller && controller->nameKey == key)
            return controller;
    return nullptr;
}

SimActor* simSystemSetPartShape(SimSystemRecord* system, int32_t index, float radius, float halfLength,
                                const Vector3& offset, int turned, const AllocParams* params)
{
    if (!system || index < 0 || index >= system->bodyCount)
        return nullptr;
    SimActor* part = Part(system, index);
    if (!part)
        return nullptr;
    const AllocParams& p = params ? *params : MemoryCategoryTable[kMemCategorySimulation];
    const Vector3 stored = part->position;
    Vector3 origin = stored;
    simActorGetPosition(part, &origin, kSimRefShapeOrigin);
    const float mass = part->shape ? part->shape->mass : 0.0f;

    CollShape* shape = nullptr;
    if (halfLength > 0.0f) {
        CollCapsuleFrame capsule{};
        capsule.base = offset;
        if (turned) {
            // Used as a rotation, the axis must be of unit length.
            Quaternion axis = kTurnedCapsuleAxis;
            bQuatNormaliseExact(&axis, kTurnedCapsuleAxis);
            capsule.rotation = axis;
        } else {
            capsule.rotation = kIdentity;
        }
        capsule.radius = radius;
        capsule.height = halfLength;
        shape = collShapeSetup(nullptr, kCollKindCapsuleFrame, &capsule, mass, nullptr, kCollShapeCopiedData, &p);
    } else {
        CollSphere sphere{};
        sphere.centre = offset;
        sphere.radius = radius;
        shape = collShapeSetup(nullptr, kCollKindSphere, &sphere, mass, nullptr, kCollShapeCopiedData, &p);
    }
    if (!shape) {
        bkMessage("simSystemSetPartShape: no memory for the shape of part %d\n", index);
        return nullptr;
    }
    simActorReleaseShape(part, nullptr);
    simActorSetShape(part, shape, origin);
    simActorSetFlags(part, kSimActorOwnsShape, kSimActorOwnsShape);

    const Vector3 moved = {stored.x - part->position.x, stored.y - part->position.y, stored.z - part->position.z,
                           0.0f};
    const Vector3 shift = Rotated(part->inverseRotation, moved);
    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = ControlledJoint(system, i);
        if (!joint)
            continue;
        if (joint->bodyA == part)
            simJointShiftAnchors(joint, &shift, nullptr);
        if (joint->bodyB == part)
            simJointShiftAnchors(joint, nullptr, &shift);
    }
    RebuildSolver(system);
    return part;
}

void simSystemSetJointFriction(SimSystemRecord* system, float friction)
{
    if (!system)
        return;
    for (int32_t i = 0; i < system->jointCount; ++i)
        if (SimJointRecord* joint = ControlledJoint(system, i))
            simJointSetFriction(joint, friction, 0.0f);
}

void simSystemSetJointParams(SimSystemRecord* system, float stiffness, float damping, float swingStiffness,
                             float swingDamping, float twistStiffness, float twistDamping)
{
    if (!system)
        return;
    for (int32_t i = 0; i < system->jointCount; ++i)
        if (SimJointRecord* joint = ControlledJoint(system, i))
            simJointSetParams(joint, stiffness, damping, swingStiffness, swingDamping, twistStiffness, twistDamping);
}

void simSystemAttachBody(SimSystemRecord* system, SimActor* body, const Vector3* offset, const Quaternion* rotation)
{
    if (!system)
        return;
    system->attachedBody = body;
    if (!body)
        return;
    system->attachmentOffset = offset ? *offset : kStill;
    system->attachmentOrientation = rotation ? *rotation : kIdentity;
}

void simSystemCreateJointSolver(SimSystemRecord* system, uint32_t flags, const AllocParams* params)
{
    if (!system)
        return;
    if (system->jointSolver)
        simDestroyJointSolver(system->jointSolver);
    system->jointSolver = simCreateJointSolver(nullptr, system->joints, system->jointCount, flags, 0, params);
    for (int32_t i = 0; i < system->jointCount; ++i)
        if (SimJointRecord* joint = ControlledJoint(system, i))
            simJointSetFlags(joint, kSimJointGrouped, kSimJointGrouped);
}

collNodeRef* simSystemGetLinkParent(collNodeRef* out, const SimSystemRecord* system)
{
    *out = kCollNullNode;
    if (!system)
        return out;
    const collNodeRef single = system->singleBody ? NodeOf(system->singleBody) : kCollNullNode;
    for (const collNodeRef* node : {&system->node, &single, &system->groupNodes[0], &system->groupNodes[1]}) {
        if (TreeOfNode(*node)) {
            *out = ParentOfNode(*node);
            return out;
        }
    }
    return out;
}
