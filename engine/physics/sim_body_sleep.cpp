// Waking and putting bodies to sleep, the wake rings, and the flag setter.

#include "engine/physics/sim_body.h"

#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "platform/kernel/base/frame_state.h"

using namespace simbody;

namespace {

constexpr uint32_t kWakeClears = kSimStateAsleep | kSimStateReadyToSleep | kSimStateAtRest | kSimStateDeepSleep;
// Link flags that send an animated body to the front of the second awake ring.
constexpr uint32_t kLinkSecondRing = 0x2;
constexpr uint32_t kLinkNotSecondRing = 0x10;
// Node kind flags that the body's dynamic flag and flag 0x200 write.
constexpr uint32_t kNodeKindMask = 0x7;
constexpr uint32_t kNodeKindDynamic = 0x1;
constexpr uint32_t kNodeKindFlag2 = 0x2;
constexpr int kTreeInsertMode = 1;
constexpr int kRefitFull = 5;
constexpr int kRefitPartial = 1;
// A chain of parents longer than this is broken; the walk gives up rather than loop.
constexpr int kAncestorWalkLimit = 1 << 16;
// Kind bits of nodes made to group others: a system's own and group nodes (kept whole in the
// pair search) and nodes whose bounds come from their children. A body's node has none.
constexpr uint32_t kGroupingKinds = kCollNodeKeepWhole | kCollNodeRefitsBounds | kCollNodeWantsBox;

// The first body of the wake ring this thread is walking. Each thread has its own, so walks
// on two threads at once do not stop each other.
thread_local SimActor* t_walkFirst = nullptr;

void SetSleepingBit(SimActor* body, bool asleep)
{
    if (!HasNode(body))
        return;
    const collNodeRef node = NodeOf(body);
    const uint32_t bit = asleep ? kCollNodeStateSkipped : 0;
    if (TreeOf(body))
        collGetNodeCalls().setFlags(node, kCollNodeStateSkipped, bit, kCollNodeStateSkipped, bit, 1, 1);
    else
        collNodeSetFlagWords(node, kCollNodeStateSkipped, bit, kCollNodeStateSkipped, bit);
}

// A ring's sentinel with no links yet is an empty ring.
void InsertAfter(SimActor* at, SimActor* body)
{
    if (!at->nextActive) {
        at->nextActive = at;
        at->prevActive = at;
    }
    body->nextActive = at->nextActive;
    body->prevActive = at;
    at->nextActive->prevActive = body;
    at->nextActive = body;
}

void LinkActive(SimWorld* world, SimActor* body)
{
    simActorUnlinkActive(body);
    SimActor* first = world->awakeRings[0];
    SimActor* second = world->awakeRings[1];
    if (body->flags & kSimActorAnimated) {
        const uint32_t link = body->animLink ? body->animLink->flags : 0;
        SimActor* ring = (link & kLinkSecondRing) && !(link & kLinkNotSecondRing) && second ? second : first;
        if (ring)
            InsertAfter(ring, body);
        return;
    }
    if (!first)
        return;
    // Behind the last body of the first ring: after its sentinel's predecessor.
    InsertAfter(first->prevActive ? first->prevActive : first, body);
}

// Whether the node stands for a body. Nodes also carry systems, a system's group user data
// and behaviours as their objects; those nodes group others (their kind says so) and must not be
// read as bodies. A body's node is the one its body points back at.
bool NodeHoldsBody(const collNodeRef& node)
{
    const uint16_t slot = collHandleSlot(node.handle);
    const void* owner = node.block->owner[slot];
    if (!owner || (node.block->kindFlags[slot] & kGroupingKinds))
        return false;
    const auto* body = static_cast<const SimActor*>(owner);
    return body->node.handle == node.handle && body->node.block == node.block;
}

// Whether a body whose node stands above the body's node in its tree is awake. Bodies beside it
// (the other parts of a system, say) do not count.
bool HasAwakeAncestorBody(const SimActor* body)
{
    if (!HasNode(body))
        return false;
    const collNodeRef node = NodeOf(body);
    collNodeRef at = node.block->parent[collHandleSlot(node.handle)];
    for (int steps = 0; collNodeExists(at) && steps < kAncestorWalkLimit; ++steps) {
        if (NodeHoldsBody(at)) {
            const auto* above = static_cast<const SimActor*>(at.block->owner[collHandleSlot(at.handle)]);
            if (above != body && !(above->state & kSimStateAsleep))
                return true;
        }
        at = at.block->parent[collHandleSlot(at.handle)];
    }
    return false;
}

void ClearVelocities(SimActor* body)
{
    body->velocity = kCleared;
    body->angularVelocity = kCleared;
}

} // namespace

void simActorUnlinkActive(SimActor* body)
{
    if (body->nextActive && body->prevActive) {
        body->nextActive->prevActive = body->prevActive;
        body->prevActive->nextActive = body->nextActive;
    }
    body->nextActive = nullptr;
    body->prevActive = nullptr;
}

void simActorWake(SimActor* body, int force)
{
    if (!force && (body->state & kSimStateDeepSleep))
        return;
    if (!(body->state & kSimStateAsleep) || !(body->flags & kSimActorDynamic))
        return;
    body->state = (body->state & ~kWakeClears) | kSimStateJustWoken;
    SetSleepingBit(body, false);
    SimWorld* world = body->world;
    if (world)
        LinkActive(world, body);
    ClearVelocities(body);
    if (body->sleepCallback)
        body->sleepCallback(world, body);
    SimActor* next = body->wakeLink;
    if (!next)
        return;
    // The link serves once unless the world keeps wake links.
    if (world && !(world->flags & kSimWorldKeepWakeLinks))
        body->wakeLink = nullptr;
    // The walk's first body is read once, and again only after the rest of the walk, which may
    // have ended it (a sleep callback can start walks of its own). Every read of a thread-local
    // is a call into the runtime.
    SimActor* first = t_walkFirst;
    if (!first) {
        first = body;
        t_walkFirst = body;
    }
    if (first != next) {
        simActorWake(next, force);
        first = t_walkFirst;
    }
    if (first == body)
        t_walkFirst = nullptr;
}

void simActorSleep(SimActor* body, int keepWakeLink, int deep, int force)
{
    if (!force && ((body->flags & kSimActorNeverSleeps) || (body->state & kSimStateKeptAwake)))
        return;
    if (body->state & kSimStateAsleep)
        return;
    if (!keepWakeLink)
        body->wakeLink = nullptr;
    SimWorld* world = body->world;
    if (world && HasAwakeAncestorBody(body))
        return;
    body->state |= deep ? (kSimStateAsleep | kSimStateDeepSleep) : kSimStateAsleep;
    SetSleepingBit(body, true);
    body->islandId = 0;
    body->supportContact = nullptr;
    if (world)
        simActorUnlinkActive(body);
    ClearVelocities(body);
    body->previousPosition = body->position;
    body->targetPosition = body->position;
    body->previousOrientation = body->orientation;
    body->targetOrientation = body->orientation;
    simActorClearAccumulators(body);
    if (body->sleepCallback)
        body->sleepCallback(world, body);
    if (body->state & kSimStatePlacementPending)
        simActorPlaceShape(body);
    simActorRefitCollision(body, 1);
    body->sleepFrame = bkGetFrameCounter();
}

SimActor* simActorSetFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    const uint32_t old = body->flags;
    const collNodeRef node = NodeOf(body);
    if (mask & kSimActorNoCollision) {
        if ((values & kSimActorNoCollision) && !(old & kSimActorNoCollision)) {
            if (void* tree = TreeOf(body)) {
                collGetNodeCalls().treeRemove(tree, node, 0);
                simActorWake(body, 0);
            }
        } else if (!(values & kSimActorNoCollision) && (old & kSimActorNoCollision)) {
            simActorUpdateShape(body, nullptr, nullptr, 0);
            SimWorld* world = body->world;
            if (world && world->collisionTree && body->kind != uint32_t(kCollKindNone) && HasNode(body)) {
                collGetNodeCalls().treeInsert(world->collisionTree, node, ParentOf(body), kTreeInsertMode);
                simActorWake(body, 0);
            }
        }
    }
    if (mask & kSimActorDynamic) {
        CollShape* shape = body->shape;
        if (values & kSimActorDynamic) {
            if (!(old & kSimActorDynamic)) {
                if (shape) {
                    // A massless shape stays without inverse mass rather than dividing by 0.
                    shape->inverseMass = shape->mass != 0.0f ? 1.0f / shape->mass : 0.0f;
                    // Stored again through the body, so the world inverse follows the new inverse.
                    const Matrix44 tensor = shape->inertia;
                    simActorSetInertia(body, tensor, kSimFrameBody);
                    simActorUpdateShape(body, nullptr, nullptr, 0);
                }
                body->flags |= kSimActorDynamic;
                simActorWake(body, 0);
                body->pushClasses &= ~1u;
            }
        } else {
            if (shape) {
                shape->inverseMass = 0.0f;
                shape->inverseInertia = kZeroMatrix;
                simActorUpdateShape(body, nullptr, nullptr, 0);
            }
            body->worldInverseInertia = kZeroMatrix;
            simActorClearMotion(body);
            if (HasNode(body))
                collNodeSetPosition(node, body->position);
            body->pushClasses |= 1u;
            simActorWake(body, 0);
            simActorSleep(body, 0, 0, 0);
        }
    }
    if ((mask & kSimActorNoIntegration) && (body->flags & kSimActorNoIntegration) &&
        !(values & kSimActorNoIntegration))
        simActorClearAccumulators(body);
    if (mask & kSimActorLocked) {
        if ((values & kSimActorLocked) && !(body->flags & kSimActorLocked))
            body->pushClasses |= 1u;
        else if (!(values & kSimActorLocked) && (body->flags & kSimActorLocked))
            body->pushClasses &= ~1u;
    }
    body->flags = (body->flags & ~mask) | (mask & values);
    if (HasNode(body) && (mask & (kSimActorDynamic | kSimActorNodeKind2))) {
        const uint32_t kind = ((body->flags & kSimActorDynamic) ? kNodeKindDynamic : 0) |
                              ((body->flags & kSimActorNodeKind2) ? kNodeKindFlag2 : 0);
        collGetNodeCalls().setKindFlags(node, kNodeKindMask, kind);
    }
    if (body->world && (mask & kSimActorAnimated))
        return simWorldRefileActor(body->world, body);
    return body;
}

void simActorClearMotion(SimActor* body)
{
    simActorClearAccumulators(body);
    body->acceleration = kCleared;
    body->velocity = kCleared;
    body->angularAcceleration = kCleared;
    body->angularVelocity = kCleared;
    body->position = body->targetPosition;
    body->orientation = body->targetOrientation;
}

void simActorClearAccumulators(SimActor* body)
{
    body->force = kCleared;
    body->torque = kCleared;
}

void simActorRefitCollision(SimActor* body, int full)
{
    if (!body->world)
        return;
    void* tree = TreeOf(body);
    if (!tree)
        return;
    const collNodeRef parent = ParentOf(body);
    if (!collNodeExists(parent))
        return;
    collGetNodeCalls().treeRefit(tree, parent, full ? kRefitFull : kRefitPartial);
}
