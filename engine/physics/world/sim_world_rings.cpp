// The world's rings: bodies, listeners, joint records, compact springs and joint groups.

#include "engine/physics/world/sim_world_rings.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_thread.h"

namespace {

// Creation flag: a joint's stiffness is the world's rate itself, not rate x effective mass.
constexpr uint32_t kCreateRateIsStiffness = 0x100;
// Animation-link flags that send an awake linked body to the driven ring (ring 1).
constexpr uint32_t kLinkFollowsAnimation = 0x2;
constexpr uint32_t kLinkDrivesAnimation = 0x10;
constexpr int kInsertWithRefit = 1;

collNodeRef NodeOf(const SimActor* body)
{
    return {body->node.handle, body->node.block};
}

// Ring links of the joint, spring and listener rings.
void LinkAfter(SimRingLink* at, SimRingLink* link)
{
    link->next = at->next;
    link->prev = at;
    at->next->prev = link;
    at->next = link;
}

void LinkBefore(SimRingLink* at, SimRingLink* link)
{
    LinkAfter(at->prev, link);
}

void Unlink(SimRingLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
}

bool RingEmpty(const SimRingLink* sentinel)
{
    return sentinel->next == sentinel;
}

// The actor ring (the body's main links) and the active rings (its active links).
void LinkActorAfter(SimActor* at, SimActor* body)
{
    body->nextInWorld = at->nextInWorld;
    body->prevInWorld = at;
    at->nextInWorld->prevInWorld = body;
    at->nextInWorld = body;
}

void LinkActiveAfter(SimActor* at, SimActor* body)
{
    body->nextActive = at->nextActive;
    body->prevActive = at;
    at->nextActive->prevActive = body;
    at->nextActive = body;
}

void UnlinkFromActorRing(SimActor* body)
{
    if (body->nextInWorld && body->prevInWorld) {
        body->nextInWorld->prevInWorld = body->prevInWorld;
        body->prevInWorld->nextInWorld = body->nextInWorld;
    }
    body->nextInWorld = nullptr;
    body->prevInWorld = nullptr;
}

// Bodies of the world in ring order; the visit may change numbers but not the ring.
template <typename Visit>
void ForEachActor(SimWorld* world, Visit visit)
{
    SimActor* const sentinel = world->allBodies;
    if (!sentinel)
        return;
    for (SimActor* body = sentinel->nextInWorld; body && body != sentinel; body = body->nextInWorld)
        visit(body);
}

template <typename Visit>
void ForEachJointRecord(SimWorld* world, Visit visit)
{
    SimRingLink* const sentinel = world->jointRing;
    if (!sentinel)
        return;
    for (SimRingLink* at = sentinel->next; at && at != sentinel; at = at->next)
        visit(simJointFromRing(at));
}

// The joint's two sides; the parked body stands in for a missing one.
void SidesOf(const SimJointRecord* record, SimActor** first, SimActor** second)
{
    *first = record->bodyA;
    *second = record->bodyB;
    if (record->parkedBody) {
        if (!*first)
            *first = record->parkedBody;
        else if (!*second)
            *second = record->parkedBody;
    }
}

int32_t NewGroup(SimWorld* world)
{
    return ++world->groupCount;
}

// Every body of group g leaves it, and the numbers above g close the gap.
void RetireGroup(SimWorld* world, int32_t g)
{
    --world->groupCount;
    ForEachActor(world, [g](SimActor* body) {
        if (body->jointGroup == g)
            body->jointGroup = 0;
        else if (body->jointGroup > g)
            --body->jointGroup;
    });
}

bool InJointRing(const SimWorld* world, const SimJointRecord* record)
{
    return record->world == world && record->ring.next && record->ring.prev;
}

void WakeBody(SimActor* body)
{
    if (body)
        simActorWake(body, 0);
}

} // namespace

SimActor* simWorldRefileActor(SimWorld* world, SimActor* body)
{
    if (!world || !body)
        return body;
    if (body->animLink)
        body->flags |= kSimActorAnimated;
    else
        body->flags &= ~kSimActorAnimated;
    SimActor* const all = world->allBodies;
    if (!all)
        return body;
    UnlinkFromActorRing(body);
    simActorUnlinkActive(body);
    if (body->animLink)
        LinkActorAfter(all, body);
    else
        LinkActorAfter(all->prevInWorld, body);
    if (body->state & kSimStateAsleep)
        return body;
    if (body->animLink) {
        const uint32_t link = body->animLink->flags;
        const bool driven = (link & kLinkFollowsAnimation) && !(link & kLinkDrivesAnimation);
        LinkActiveAfter(world->awakeRings[driven ? 1 : 0], body);
    } else {
        LinkActiveAfter(world->awakeRings[0]->prevActive, body);
    }
    return body;
}

void simWorldLinkActor(SimWorld* world, SimActor* body, const CollNodeHandle& parent)
{
    ++world->bodyCount;
    body->world = world;
    simWorldRefileActor(world, body);
    body->islandId = 0;
    const collNodeRef node = NodeOf(body);
    if (collNodeExists(node)) {
        // Out of collision, or without a shape: the node only remembers where it goes when it
        // is inserted later.
        if ((body->flags & kSimActorNoCollision) || body->kind == uint32_t(kCollKindNone))
            node.block->parent[collHandleSlot(node.handle)] = parent;
        else
            collGetNodeCalls().treeInsert(world->collisionTree, node, parent, kInsertWithRefit);
    }
    if (!(body->flags & kSimActorDynamic))
        simActorSleep(body, 0, 0, 1);
}

void simWorldAddActor(SimWorld* world, SimActor* body, const CollNodeHandle& parent)
{
    if (world->threadBlock)
        simWorldAttachSnapshot(world, body);
    simWorldLinkActor(world, body, parent);
}

void simWorldRemoveActor(SimWorld* world, SimActor* body)
{
    SimRingLink* const head = &world->listeners;
    if (head->next) {
        // The next entry is read first: a listener may unlink itself.
        for (SimRingLink* at = head->next; at && at != head;) {
            SimRingLink* const next = at->next;
            auto* listener = reinterpret_cast<SimWorldListener*>(at);
            if (listener->callback)
                listener->callback(world, body, listener);
            at = next;
        }
    }
    simActorWake(body, 1);
    const collNodeRef node = NodeOf(body);
    if (collNodeExists(node)) {
        if (void* tree = node.block->tree[collHandleSlot(node.handle)])
            collGetNodeCalls().treeRemove(tree, node, 0);
    }
    simGetWorldCalls().dropPairs(world, body);
    if (body->nextInWorld && body->prevInWorld && world->bodyCount > 0)
        --world->bodyCount;
    UnlinkFromActorRing(body);
    body->world = nullptr;
    body->jointGroup = 0;
    body->islandId = 0;
    simActorUnlinkActive(body);
    simWorldDetachSnapshot(body);
}

void simWorldAddListener(SimWorld* world, SimWorldListener* listener)
{
    SimRingLink* const head = &world->listeners;
    if (!head->next) {
        head->next = head;
        head->prev = head;
    }
    LinkAfter(head, &listener->link);
}

void simWorldRemoveListener(SimWorld*, SimWorldListener* listener)
{
    if (listener->link.next && listener->link.prev)
        Unlink(&listener->link);
    listener->link.next = nullptr;
    listener->link.prev = nullptr;
}

void simJointApplyStiffnessRate(SimWorld* world, SimJointRecord* record)
{
    if (record->flags & kSimJointOwnStiffness)
        return;
    float k = world->jointStiffnessRate;
    if (!(world->createFlags & kCreateRateIsStiffness))
        k *= simEffectiveMass(record->bodyA, record->bodyB);
    if (record->flags & kSimJointLevers) {
        if ((record->flags & kSimJointFirstSpring) && record->swingLever)
            record->swingLever->stiffness = k * record->swingLever->stiffnessFactor;
        else if (SimJointFourLimits* block = simJointFourLimits(record))
            block->stiffness = k * block->stiffnessFactor;
        if ((record->flags & kSimJointSecondSpring) && record->twistLever)
            record->twistLever->stiffness = k * record->twistLever->stiffnessFactor;
    }
    record->stiffness = k * record->stiffnessFactor;
}

void simJointApplyDampingRate(SimWorld* world, SimJointRecord* record)
{
    if (record->flags & kSimJointOwnDamping)
        return;
    const float rate = world->jointDampingRate;
    record->damping = rate * record->dampingFactor;
    if (record->flags & kSimJointLevers) {
        if ((record->flags & kSimJointFirstSpring) && record->swingLever)
            record->swingLever->damping = rate * record->swingLever->dampingFactor;
        else if (SimJointFourLimits* block = simJointFourLimits(record))
            block->damping = rate * block->dampingFactor;
        if ((record->flags & kSimJointSecondSpring) && record->twistLever)
            record->twistLever->damping = rate * record->twistLever->dampingFactor;
    }
}

void simWorldAddJoint(SimWorld* world, SimJointRecord* record, int32_t key)
{
    if (record->type == kSimJointTypeSpring) {
        simWorldAddSpring(world, reinterpret_cast<SimSpring*>(record));
        return;
    }
    SimJointRecord* const head = simJointHead(record);
    const int32_t n = simJointCount(head->type, head);
    SimRingLink* const sentinel = world->jointRing;
    for (int32_t i = 0; i < n; ++i) {
        SimJointRecord* const r = head + i;
        if (key == 0 || RingEmpty(sentinel)) {
            LinkAfter(sentinel, &r->ring);
        } else {
            // Before the first greater key, so equal keys keep their order of insertion.
            SimRingLink* at = sentinel->next;
            while (at != sentinel && simJointFromRing(at)->solveOrder <= key)
                at = at->next;
            LinkBefore(at, &r->ring);
        }
        r->world = world;
        r->solveOrder = key;
        simJointApplyStiffnessRate(world, r);
        simJointApplyDampingRate(world, r);
        ++world->jointRecordCount;
    }
    simWorldJoinGroups(world, head);
}

SimRingLink* simWorldRemoveJoint(SimWorld* world, SimJointRecord* record)
{
    if (record->type == kSimJointTypeSpring) {
        simWorldRemoveSpring(world, reinterpret_cast<SimSpring*>(record));
        return nullptr;
    }
    SimJointRecord* const head = simJointHead(record);
    const int32_t n = simJointCount(head->type, head);
    SimRingLink* result = head->ring.next;
    bool found = false;
    for (int32_t i = 0; i < n; ++i) {
        SimJointRecord* const r = head + i;
        if (!InJointRing(world, r))
            continue;
        if (result == &r->ring)
            result = r->ring.next;
        Unlink(&r->ring);
        r->ring.next = nullptr;
        r->ring.prev = nullptr;
        r->world = nullptr;
        WakeBody(r->bodyA);
        WakeBody(r->bodyB);
        --world->jointRecordCount;
        found = true;
    }
    if (!found)
        return nullptr;
    simWorldSplitGroups(world, head);
    return result;
}

void simWorldAddSpring(SimWorld* world, SimSpring* spring)
{
    LinkBefore(world->springRing, &spring->ring);
    if (!(spring->flags & kSimSpringOwnStiffness)) {
        if (spring->stiffness == 0.0f)
            spring->stiffness = world->jointStiffnessRate;
        spring->stiffness *= simEffectiveMass(spring->bodyA, spring->bodyB);
    }
    if (!(spring->flags & kSimSpringOwnDamping))
        spring->damping = world->jointDampingRate;
    ++world->springCount;
}

void simWorldRemoveSpring(SimWorld* world, SimSpring* spring)
{
    SimRingLink* const sentinel = world->springRing;
    if (!sentinel)
        return;
    for (SimRingLink* at = sentinel->prev; at && at != sentinel; at = at->prev) {
        if (at != &spring->ring)
            continue;
        Unlink(at);
        at->next = at;
        at->prev = at;
        WakeBody(spring->bodyA);
        WakeBody(spring->bodyB);
        --world->springCount;
        return;
    }
}

void simWorldJoinGroups(SimWorld* world, SimJointRecord* joint)
{
    SimActor* const a = joint->bodyA;
    SimActor* const b = joint->bodyB;
    if (a && b) {
        if (a->jointGroup == b->jointGroup) {
            if (a->jointGroup == 0) {
                const int32_t fresh = NewGroup(world);
                a->jointGroup = fresh;
                b->jointGroup = fresh;
            }
        } else if (a->jointGroup == 0) {
            a->jointGroup = b->jointGroup;
        } else if (b->jointGroup == 0) {
            b->jointGroup = a->jointGroup;
        } else {
            const int32_t lo = a->jointGroup < b->jointGroup ? a->jointGroup : b->jointGroup;
            const int32_t hi = a->jointGroup < b->jointGroup ? b->jointGroup : a->jointGroup;
            --world->groupCount;
            ForEachActor(world, [lo, hi](SimActor* body) {
                if (body->jointGroup == hi)
                    body->jointGroup = lo;
                else if (body->jointGroup > hi)
                    --body->jointGroup;
            });
        }
    } else if (SimActor* const only = a ? a : b) {
        if (only->jointGroup == 0)
            only->jointGroup = NewGroup(world);
    }
}

void simWorldSplitGroups(SimWorld* world, SimJointRecord* joint)
{
    SimActor* p = nullptr;
    SimActor* r = nullptr;
    SidesOf(joint, &p, &r);
    const int32_t g = p ? p->jointGroup : (r ? r->jointGroup : 0);
    if (g == 0)
        return;
    bool touchesP = false, touchesR = false, joinsBoth = false;
    ForEachJointRecord(world, [&](SimJointRecord* m) {
        SimActor *a = nullptr, *b = nullptr;
        SidesOf(m, &a, &b);
        if (!((a && a->jointGroup == g) || (b && b->jointGroup == g)))
            return;
        const bool hasP = p && (a == p || b == p);
        const bool hasR = r && (a == r || b == r);
        touchesP = touchesP || hasP;
        touchesR = touchesR || hasR;
        joinsBoth = joinsBoth || (hasP && hasR);
    });

    if (!p || !r) {
        SimActor* const only = p ? p : r;
        if (!(p ? touchesP : touchesR)) {
            only->jointGroup = 0;
            RetireGroup(world, g);
        }
        return;
    }
    if (!touchesP && !touchesR) {
        p->jointGroup = 0;
        r->jointGroup = 0;
        RetireGroup(world, g);
        return;
    }
    if (!touchesP) {
        p->jointGroup = 0;
        return;
    }
    if (!touchesR) {
        r->jointGroup = 0;
        return;
    }
    if (joinsBoth)
        return;
    // R's side takes a new number, spread along the remaining joints until nothing changes; what
    // still reaches P keeps g.
    const int32_t fresh = NewGroup(world);
    r->jointGroup = fresh;
    for (bool changed = true; changed;) {
        changed = false;
        ForEachJointRecord(world, [&](SimJointRecord* m) {
            SimActor *a = nullptr, *b = nullptr;
            SidesOf(m, &a, &b);
            if (!a || !b)
                return;
            if (a->jointGroup == fresh && b->jointGroup == g) {
                b->jointGroup = fresh;
                changed = true;
            } else if (b->jointGroup == fresh && a->jointGroup == g) {
                a->jointGroup = fresh;
                changed = true;
            }
        });
    }
    bool gInUse = false;
    ForEachJointRecord(world, [&](SimJointRecord* m) {
        SimActor *a = nullptr, *b = nullptr;
        SidesOf(m, &a, &b);
        gInUse = gInUse || (a && a->jointGroup == g) || (b && b->jointGroup == g);
    });
    if (!gInUse)
        RetireGroup(world, g);
}

void simWorldRefreshJointMasses(SimWorld* world, SimActor* body)
{
    if (!world)
        return;
    ForEachJointRecord(world, [world, body](SimJointRecord* r) {
        if (r->bodyA == body || r->bodyB == body)
            simJointApplyStiffnessRate(world, r);
    });
}

void simWorldShiftJointAnchors(SimWorld* world, SimActor* body, const Vector3& offset)
{
    if (!world)
        return;
    auto shift = [&offset](Vector3& anchor) {
        anchor.x -= offset.x;
        anchor.y -= offset.y;
        anchor.z -= offset.z;
    };
    ForEachJointRecord(world, [&](SimJointRecord* r) {
        if (r->bodyA == body)
            shift(r->anchorA);
        if (r->bodyB == body)
            shift(r->anchorB);
    });
    if (SimRingLink* const springs = world->springRing) {
        for (SimRingLink* at = springs->next; at && at != springs; at = at->next) {
            SimSpring* const s = simSpringFromRing(at);
            if (s->bodyA == body)
                shift(s->anchorA);
            if (s->bodyB == body)
                shift(s->anchorB);
        }
    }
}

void simWorldReleaseJoints(SimWorld* world)
{
    if (SimRingLink* const sentinel = world->jointRing) {
        for (SimRingLink* at = sentinel->next; at && at != sentinel;) {
            SimJointRecord* const r = simJointFromRing(at);
            if (r->system) {
                at = at->next;
                continue;
            }
            SimRingLink* const next = simWorldRemoveJoint(world, r);
            at = next ? next : at->next;
        }
        // A system's records have no world left to be linked into.
        for (SimRingLink* at = sentinel->next; at && at != sentinel;) {
            SimRingLink* const next = at->next;
            simJointFromRing(at)->world = nullptr;
            at->next = nullptr;
            at->prev = nullptr;
            at = next;
        }
        sentinel->next = sentinel;
        sentinel->prev = sentinel;
    }
    if (SimRingLink* const springs = world->springRing) {
        while (springs->next && springs->next != springs)
            simWorldRemoveSpring(world, simSpringFromRing(springs->next));
    }
    world->jointRecordCount = 0;
    world->springCount = 0;
}
