#include "engine/physics/dynamics/ragdoll_drive.h"

#include "engine/animation/actor.h"
#include "engine/animation/keyframes.h"
#include "engine/animation/playback/pose_sampling.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

namespace {

// The velocity drive wants a part at its target in this long, and moves this share of the way
// to that velocity each step.
constexpr float kPositionDriveTime = 0.1f;
constexpr float kPositionDriveRate = 0.3f;
constexpr float kTurnDriveTime = 0.1f;
constexpr float kTurnDriveRate = 100.0f;
// The joint drive turns body B to its target in this long, at most at this rate.
constexpr float kJointDriveTime = 0.05f;
constexpr float kJointDriveRate = 20.0f;
// Refit modes of the collision tree: the node's bounds; its bounds and then its parent's.
constexpr int kRefitBounds = kCollRefitBounds;
constexpr int kRefitWithParent = kCollRefitBounds | kCollRefitClimb;
constexpr uint32_t kJointEnabledAndDriven = kSimJointEnabled | kSimJointAnimationDriven;

const Vector3 kStill = {0.0f, 0.0f, 0.0f, 1.0f};

bool InTree(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->tree[collHandleSlot(node.handle)] != nullptr;
}

void* TreeOf(const collNodeRef& node)
{
    return node.block->tree[collHandleSlot(node.handle)];
}

Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

Quaternion Product(const Quaternion& a, const Quaternion& b)
{
    Quaternion out;
    bQuatMultiply(&out, a, b);
    return out;
}

// A node's position in the actor's model space: its model matrix's translation.
Vector3 NodeModelPosition(const ActorNode* node)
{
    return {node->model.m[3][0], node->model.m[3][1], node->model.m[3][2], 1.0f};
}

Vector3 NodeWorldPosition(const Actor* actor, const ActorNode* node)
{
    Vector3 out;
    bMatrixTransformVector4(&out, actor->world, NodeModelPosition(node));
    out.w = 1.0f;
    return out;
}

// The node a part stands for: node B when it has one, else node A.
ActorNode* PartNode(const SimAnimLink* link)
{
    return link->second != nullptr ? link->second : link->first;
}

Actor* LinkActor(const SimAnimLink* link)
{
    return static_cast<Actor*>(link->actor);
}

SimJointRecord* JointAt(const SimSystemRecord* system, int32_t i)
{
    return simSystemJoint(system, i);
}

// A part's orientation matrix with its position as translation.
Matrix44 PartTransform(const SimActor* part)
{
    Matrix44 m;
    bMatrixSetTranslation(&m, part->position.x, part->position.y, part->position.z, part->rotation);
    return m;
}

// 1 when `part`'s chain of link parents reaches `ancestor`. The chain is bounded by the part
// count, so a faulty cycle of parents ends the walk.
bool LinkChainReaches(const SimActor* part, const SimActor* ancestor, int32_t limit)
{
    const SimAnimLink* link = part->animLink;
    for (int32_t steps = 0; link != nullptr && steps <= limit; ++steps) {
        const SimActor* parent = link->partner;
        if (parent == nullptr)
            return false;
        if (parent == ancestor)
            return true;
        link = parent->animLink;
    }
    return false;
}

// The product of the local orientations of the node's ancestors from its parent up to, not
// including, `stop`. A stop that is no ancestor ends the walk at the root.
Quaternion AncestorTurn(Quaternion start, const ActorNode* node, const ActorNode* stop)
{
    Quaternion r = start;
    for (const ActorNode* n = node->parent; n != nullptr && n != stop; n = n->parent)
        r = Product(r, n->orientation);
    return r;
}

ActorNode* BodyNode(const SimSystemRecord* system, const SimActor* body)
{
    if (body == nullptr || body->animLink == nullptr)
        return nullptr;
    const SimAnimLink* link = body->animLink;
    if ((system->flags & kSimSystemTwoNodeParts) && link->second != nullptr)
        return link->second;
    return link->first;
}

void RootUpdate(SimSystemRecord* system, SimActor* part, void* entries, size_t entrySize)
{
    SimAnimLink* link = part->animLink;
    if (link == nullptr || !(link->flags & kSimLinkDrivesActor) || !(link->flags & kSimLinkReference))
        return;
    Actor* actor = LinkActor(link);
    ActorNode* node = PartNode(link);
    if (actor == nullptr || node == nullptr)
        return;
    if ((link->flags & kSimLinkCarriesActor) && entries == nullptr) {
        actor->orientation = part->orientation;
        simSystemGetPosition(system, &actor->position, kSimRefShapeOrigin);
        node->orientation = kQuatIdentity;
        node->position = system->nodeLocalPosition;
        return;
    }
    node->flags |= kNodePositionSet | kNodeOrientSet;
    actor->flags |= kActorSimulated;
    Vector3 origin;
    simActorGetPosition(part, &origin, kSimRefShapeOrigin);
    Vector3 offset;
    bMatrixRotateVector(&offset, part->rotation, system->partFrameOffset);
    Vector3 local = bVectorSub(bVectorSub(origin, offset, 1.0f), actor->position, 1.0f);
    bVectorNegateXYZApply(actor->orientation, &local);
    local.w = 1.0f;
    const Quaternion turn = Product(part->orientation, Conjugate(actor->orientation));
    if (entries != nullptr) {
        auto* entry = reinterpret_cast<PoseEntryShort*>(static_cast<uint8_t*>(entries) + entrySize * node->index);
        entry->position = local;
        entry->orientation = turn;
    } else {
        node->position = local;
        node->orientation = turn;
    }
}

template <class Operation>
void EachJointUnder(SimSystemRecord* system, const SimActor* part, Operation operation)
{
    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = JointAt(system, i);
        if (joint == nullptr)
            continue;
        if (part != nullptr && !simSystemJointInSubtree(system, joint, part))
            continue;
        operation(joint);
    }
}

} // namespace

Vector3 simNodeWorldPosition(const Actor* actor, const ActorNode* node)
{
    return NodeWorldPosition(actor, node);
}

int simSystemPlacePart(SimSystemRecord* system, SimActor* part, int animatedOnly, int measureVelocity)
{
    SimAnimLink* link = part->animLink;
    if (link == nullptr)
        return 0;
    if (animatedOnly && !((link->flags & kSimLinkFollows) && !(link->flags & kSimLinkDrivesActor)))
        return 0;
    const Actor* actor = LinkActor(link);
    if (link->first == nullptr || actor == nullptr)
        return 0;

    Vector3 target;
    Quaternion rest;
    const ActorNode* turning;
    if (link->second != nullptr && (system->flags & kSimSystemTwoNodeParts)) {
        const Vector3 a = NodeModelPosition(link->first);
        const Vector3 b = NodeModelPosition(link->second);
        target = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
        bmTransformPoint4(actor->world, &target);
        target.w = 1.0f;
        rest = link->slots[2];
        turning = link->second;
    } else {
        target = NodeWorldPosition(actor, link->first);
        rest = link->slots[1];
        turning = link->first;
    }
    if (link->flags & kSimLinkKeepHeight) {
        Vector3 current;
        simActorGetPosition(part, &current, kSimRefShapeOrigin);
        target.y = current.y;
    }
    Matrix44 world;
    bMatrixMultiplyAffine(&world, actor->unscaled, turning->model);
    Quaternion q;
    bMatrixToQuat(&q, world);
    simActorSetPlacement(part, target, Product(Conjugate(rest), q), kSimRefShapeOrigin);
    if (link->flags & kSimLinkDrivesActor)
        return 1;

    Vector3 velocity;
    if (measureVelocity) {
        part->displacement = bVectorSub(part->position, part->previousPosition, 1.0f);
        part->previousPosition = part->position;
        // A frame-time value of 0 measured nothing: the part rests rather than dividing by it.
        velocity = actor->lastStep != 0.0f ? bVectorScaled(part->displacement, kFramesPerSecond / actor->lastStep, 1.0f)
                                           : kStill;
        link->slots[0] = {velocity.x, velocity.y, velocity.z, velocity.w};
    } else {
        velocity = {link->slots[0].x, link->slots[0].y, link->slots[0].z, 1.0f};
    }
    part->velocity = {velocity.x, velocity.y, velocity.z, 1.0f};
    part->angularVelocity = kStill;
    return 1;
}

void simSystemPlaceParts(SimSystemRecord* system, int animatedOnly, int measureVelocity, int refreshShapes, int refit)
{
    const int32_t count = system->bodyCount;
    for (int32_t i = 0; i < count; ++i) {
        SimActor* part = system->bodies[i];
        if (part == nullptr || part->animLink == nullptr)
            return;
        const bool carries = (part->animLink->flags & kSimLinkCarriesChildren) != 0;
        Matrix44 before{};
        Quaternion turnBefore{};
        if (carries) {
            before = PartTransform(part);
            turnBefore = part->orientation;
        }
        const int placed = simSystemPlacePart(system, part, animatedOnly, measureVelocity);
        Matrix44 inverse;
        if (placed && carries && bMatrixInverseAffine(&inverse, before)) {
            const Matrix44 after = PartTransform(part);
            Matrix44 carry;
            bMatrixMultiplyAffine(&carry, after, inverse);
            const Quaternion turn = Product(Conjugate(turnBefore), part->orientation);
            for (int32_t j = i + 1; j < count; ++j) {
                SimActor* child = system->bodies[j];
                if (child == nullptr || !LinkChainReaches(child, part, count))
                    continue;
                Vector3 p = child->position;
                bmTransformPoint4(carry, &p);
                p.w = 1.0f;
                simActorSetPosition(child, p, kSimRefCentreOfMass, 0);
                simActorSetOrientation(child, Product(child->orientation, turn), kSimRefCentreOfMass);
            }
        }
        if (refreshShapes && part->world != nullptr)
            simActorPlaceShape(part);
    }
    if (!refreshShapes || !refit || !InTree(system->node))
        return;
    auto* tree = static_cast<CollTree*>(TreeOf(system->node));
    for (int group : {1, 0})
        if (InTree(system->groupNodes[group]))
            collTreeRefit(tree, system->groupNodes[group], kRefitBounds);
    collTreeRefit(tree, system->node, kRefitWithParent);
}

void simSystemDrivePartVelocities(SimSystemRecord* system, float dt)
{
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = system->bodies[i];
        const SimAnimLink* link = part != nullptr ? part->animLink : nullptr;
        if (link == nullptr || !(link->flags & kSimLinkDrivenToPose))
            return;
        const Actor* actor = LinkActor(link);
        if (link->first == nullptr || actor == nullptr)
            continue;
        const ActorNode* node = PartNode(link);
        if (link->flags & kSimLinkDrivePosition) {
            const Vector3 a = NodeWorldPosition(actor, link->first);
            const Vector3 b = NodeWorldPosition(actor, node);
            const Vector3 target = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
            Vector3 at;
            simActorGetPosition(part, &at, kSimRefShapeOrigin);
            simActorSetVelocityAlong(part, bVectorScaled(bVectorSub(target, at, 1.0f), 1.0f / kPositionDriveTime, 1.0f),
                                     kPositionDriveRate, 0);
        }
        if (link->flags & kSimLinkDriveTurn) {
            Matrix44 model;
            bMatrixScaleRows(&model, node->model, node->scale.x, node->scale.y, node->scale.z);
            Matrix44 world;
            bMatrixMultiplyAffine(&world, actor->world, model);
            Quaternion q;
            bMatrixToQuat(&q, world);
            bQuatNormalise(&q, q);
            Quaternion omega;
            bQuatIntegrateInverse(&omega, part->orientation, q, kTurnDriveTime);
            bVectorMoveTowards(&part->angularVelocity, {omega.x, omega.y, omega.z, part->angularVelocity.w},
                               dt * kTurnDriveRate * system->driveStrength);
        }
    }
}

void simSystemDriveJoints(SimSystemRecord* system, float dt, int rebuildTargets)
{
    if (system->bodyCount > kSimDriveMostParts)
        return;
    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = JointAt(system, i);
        if (joint == nullptr || (joint->flags & kJointEnabledAndDriven) != kJointEnabledAndDriven)
            continue;
        if (joint->type == kSimJointTypeFixed)
            return;
        SimActor* a = joint->bodyA;
        SimActor* b = joint->bodyB;
        if (a == nullptr || b == nullptr)
            continue;
        const ActorNode* nodeA = BodyNode(system, a);
        const ActorNode* nodeB = BodyNode(system, b);
        const float weight = system->driveStrength * joint->driveWeight;
        Quaternion relative;
        if (rebuildTargets) {
            if (nodeB == nullptr)
                continue;
            relative = AncestorTurn(nodeB->orientation, nodeB, nodeA);
            joint->driveOrientation = relative;
        } else {
            relative = joint->driveOrientation;
        }
        const Quaternion target = Product(relative, a->orientation);
        Quaternion omega;
        bQuatIntegrateInverse(&omega, b->orientation, target, kJointDriveTime);
        const float momentA = a->shape != nullptr ? a->shape->minMoment : 0.0f;
        const float momentB = b->shape != nullptr ? b->shape->minMoment : 0.0f;
        // Two parts without inertia share nothing to weigh: no drive rather than 0/0.
        if (!(momentA + momentB > 0.0f))
            continue;
        const float step = dt * kJointDriveRate * weight * momentA / (momentA + momentB);
        bVectorMoveTowards(&b->angularVelocity, {omega.x, omega.y, omega.z, b->angularVelocity.w}, step);
    }
}

void simJointAnimatedTarget(SimSystemRecord* system, SimJointRecord* joint, ActorNode* node, Vector3* position,
                            Quaternion* orientation)
{
    SimActor* a = joint->bodyA != nullptr ? joint->bodyA : joint->parkedBody;
    SimActor* b = joint->bodyB != nullptr ? joint->bodyB : joint->parkedBody;
    if (a == nullptr || b == nullptr || b->animLink == nullptr)
        return;
    const ActorNode* nodeA = BodyNode(system, a);
    const ActorNode* nodeB = BodyNode(system, b);
    Actor* actor = LinkActor(b->animLink);
    Quaternion relative = kQuatIdentity;
    if (nodeB != nullptr)
        relative = AncestorTurn(kQuatIdentity, nodeB, nodeA);
    const Quaternion q = Product(relative, a->orientation);
    Quaternion out = Product(b->orientation, Conjugate(q));
    const float* f = joint->turnFactors;
    if (f[0] != 1.0f || f[1] != 1.0f || f[2] != 1.0f) {
        Matrix44 m;
        bQuatToMatrix(&m, out);
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        bMatrixToEulerYXZ(m, &x, &y, &z);
        bMatrixRotationEuler(&m, x * f[0], y * f[1], z * f[2]);
        bMatrixToQuat(&out, m);
    }
    *orientation = out;
    node->flags |= kNodeOrientSet;
    if (actor != nullptr)
        actor->flags |= kActorSimulated;

    if (!(joint->flags & (kSimJointAnimatedPosition | kSimJointTargetWithoutSeparation)))
        return;
    Vector3 anchorA;
    Vector3 anchorB;
    simJointGetAnchor(joint, &anchorA, 0, false);
    simJointGetAnchor(joint, &anchorB, 1, false);
    Vector3 d = bVectorSub(anchorB, anchorA, 1.0f);
    if (joint->flags & kSimJointTargetWithoutSeparation)
        d = bVectorSub(d, bVectorAdd(joint->separation, bVectorSub(b->displacement, a->displacement, 1.0f), 1.0f),
                       1.0f);
    d = bVectorSub(d, joint->rangeCentreOffset, 1.0f);
    bVectorNegateXYZApply(q, &d);
    if (actor != nullptr && node->dataNode != nullptr) {
        const ActorAnim* anim = nullptr;
        if (bGetCurrentAnim(actor, &anim))
            bSampleTrackPosition(position, anim, node->dataNode, actor->slots[actor->currentSlot].time);
    }
    const SimSystemRecord* owner = a->system;
    if (owner != nullptr && (owner->flags & kSimSystemScaled) && owner->scale != 0.0f)
        d = bVectorScaled(d, 1.0f / owner->scale, 1.0f);
    *position = {position->x + d.x, position->y + d.y, position->z + d.z, position->w};
}

void simSystemUpdateActor(SimSystemRecord* system, AnimStateNode* poseBuffer)
{
    AnimStateNode* buffer = poseBuffer != nullptr ? poseBuffer : static_cast<AnimStateNode*>(system->poseBuffer);
    void* entries = buffer != nullptr ? buffer->pose : nullptr;
    Actor* actor = system->actor;
    const size_t entrySize =
        actor != nullptr && (actor->flags & kActorNoScale) ? sizeof(PoseEntryShort) : sizeof(PoseEntry);

    if ((system->flags & kSimSystemSingleBody) && entries == nullptr && system->singleBody != nullptr) {
        const SimActor* single = system->singleBody;
        const SimAnimLink* link = single->animLink;
        constexpr uint32_t kCarries = kSimLinkDrivesActor | kSimLinkReference | kSimLinkCarriesActor;
        if (link != nullptr && (link->flags & kCarries) == kCarries && link->actor != nullptr)
            simActorGetPosition(single, &LinkActor(link)->position, kSimRefShapeOrigin);
    }
    if (system->bodyCount > 0 && system->bodies[0] != nullptr)
        RootUpdate(system, system->bodies[0], entries, entrySize);

    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = JointAt(system, i);
        if (joint == nullptr)
            continue;
        ActorNode* node = simSystemGetJointBone(system, joint);
        if (node == nullptr)
            continue;
        if (entries != nullptr) {
            auto* bytes = static_cast<uint8_t*>(entries) + entrySize * node->index;
            auto* entry = reinterpret_cast<PoseEntryShort*>(bytes);
            simJointAnimatedTarget(system, joint, node, &entry->position, &entry->orientation);
            if (entrySize == sizeof(PoseEntry))
                reinterpret_cast<PoseEntry*>(bytes)->scale = {1.0f, 1.0f, 1.0f, 1.0f};
            continue;
        }
        if (!(joint->flags & kSimJointWritesAnimation))
            continue;
        if (joint->type == kSimJointTypeFixed && (joint->flags & kSimJointEnabled))
            continue;
        simJointAnimatedTarget(system, joint, node, &node->position, &node->orientation);
    }

    if (system->mode != 0 && system->mode != 1 && actor != nullptr && actor->lastStep == 0.0f &&
        system->world != nullptr) {
        actor->flags |= kActorAdvanced;
        actor->lastStep = kFramesPerSecond * system->world->lastFrameTime;
    }
}

ActorNode* simSystemGetJointBone(const SimSystemRecord* system, const SimJointRecord* joint)
{
    const SimActor* body = joint->bodyB != nullptr ? joint->bodyB : joint->parkedBody;
    return BodyNode(system, body);
}

int simSystemJointInSubtree(const SimSystemRecord* system, const SimJointRecord* joint, const SimActor* part)
{
    const SimActor* body = joint->bodyB != nullptr ? joint->bodyB : joint->bodyA;
    for (int32_t steps = 0; body != nullptr && steps <= system->bodyCount; ++steps) {
        if (body == part)
            return 1;
        body = body->animLink != nullptr ? body->animLink->partner : nullptr;
    }
    return 0;
}

void simSystemRestoreJointLimits(SimSystemRecord* system, const SimActor* part)
{
    EachJointUnder(system, part, [](SimJointRecord* joint) { simJointRelaxLimits(joint, 0, 1); });
}

void simSystemWidenJointLimits(SimSystemRecord* system, const SimActor* part)
{
    EachJointUnder(system, part, [](SimJointRecord* joint) { simJointRelaxLimits(joint, 1, 1); });
}

void simSystemOpenJointLimits(SimSystemRecord* system, const SimActor* part)
{
    EachJointUnder(system, part, [](SimJointRecord* joint) { simJointRelaxLimits(joint, 1, 0); });
}

void simSystemSnapJoints(SimSystemRecord* system, const SimActor* part, float fraction, int gradual)
{
    EachJointUnder(system, part,
                   [fraction, gradual](SimJointRecord* joint) { simJointSnap(joint, fraction, gradual, 1); });
}
