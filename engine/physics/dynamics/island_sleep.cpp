// Sleeping bodies island by island, or alone when they belong to nothing.

#include "engine/physics/dynamics/island_sleep.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/contact_islands.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"

namespace {

constexpr int kKeepChain = 1;

bool AtRest(const SimActor* body)
{
    return (body->state & kSimStateReadyToSleep) != 0;
}

bool AnyAtRest(const SimActor* sentinel)
{
    for (const SimActor* at = sentinel->nextActive; at != nullptr && at != sentinel; at = at->nextActive)
        if (AtRest(at))
            return true;
    return false;
}

bool InChain(const SimActor* first, const SimActor* body)
{
    for (const SimActor* at = first; at != nullptr; at = at->wakeLink) {
        if (at == body)
            return true;
        if (at->wakeLink == first)
            break;
    }
    return false;
}

// Chains p's island from p through the wake links when every member after p is at rest;
// false, with no link touched, when one is not.
bool ChainIsland(SimActor* p, const SimActor* sentinel, SimActor** last)
{
    const int32_t n = p->islandId;
    for (const SimActor* at = p->nextActive; at != nullptr && at != sentinel; at = at->nextActive)
        if (at->islandId == n && !AtRest(at))
            return false;
    SimActor* tail = p;
    p->wakeLink = nullptr;
    for (SimActor* at = p->nextActive; at != nullptr && at != sentinel; at = at->nextActive) {
        if (at->islandId != n)
            continue;
        tail->wakeLink = at;
        tail = at;
        at->wakeLink = nullptr;
    }
    *last = tail;
    return true;
}

} // namespace

void simSleepByIsland(SimWorld* world)
{
    SimActor* sentinel = world->awakeRings[0];
    if (sentinel == nullptr || !AnyAtRest(sentinel))
        return;
    simBuildIslands(world, kSimIslandSleep);
    simIslandAwakeClear();
    for (SimActor* p = sentinel->nextActive; p != nullptr && p != sentinel;) {
        SimActor* q = p->nextActive;
        const int32_t n = p->islandId;
        if (n != 0 && !simIslandAwakeHas(n)) {
            SimActor* last = nullptr;
            if (AtRest(p) && ChainIsland(p, sentinel, &last)) {
                // Close the chain into a ring, so waking any member wakes the island.
                if (last != p)
                    last->wakeLink = p;
                while (q != nullptr && q != sentinel && InChain(p, q))
                    q = q->nextActive;
                SimActor* member = p->wakeLink;
                simActorSleep(p, kKeepChain, 0, 0);
                while (member != nullptr && member != p) {
                    SimActor* following = member->wakeLink;
                    simActorSleep(member, kKeepChain, 0, 0);
                    member = following;
                }
            } else {
                simIslandAwakeAdd(n);
            }
        } else if (n == 0 && AtRest(p)) {
            simActorSleep(p, 0, 0, 0);
        }
        p = q;
    }
}

void simSleepBySystem(SimWorld* world)
{
    // Articulated systems solved as a unit sleep whole, once every part is at rest.
    if (SimRingLink* ring = world->systemRing) {
        for (SimRingLink* link = ring->next; link && link != ring; link = link->next) {
            SimSystemRecord* system = simSystemFromRing(link);
            if (system->kind != kSimSystemArticulated || system->mode == kSimSystemModeAnimated ||
                system->mode == kSimSystemModeSingleBody || system->bodyCount <= 0 || !system->bodies)
                continue;
            bool still = true;
            for (int32_t i = 0; still && i < system->bodyCount; ++i) {
                const SimActor* part = system->bodies[i];
                still = part && AtRest(part) && !(part->state & kSimStateAsleep) &&
                        !(part->state & kSimStateTouchingDynamic) && part->jointGroup == 0;
            }
            if (!still)
                continue;
            for (int32_t i = 1; i < system->bodyCount; ++i)
                simActorSleep(system->bodies[i], kKeepChain, 0, 0);
            simActorSleep(system->bodies[0], kKeepChain, 0, 0);
        }
    }
    SimActor* sentinel = world->awakeRings[0];
    if (sentinel == nullptr)
        return;
    for (SimActor* p = sentinel->nextActive; p != nullptr && p != sentinel;) {
        SimActor* q = p->nextActive;
        if (!(p->state & kSimStateTouchingDynamic) && p->jointGroup == 0 && p->system == nullptr && AtRest(p))
            simActorSleep(p, 0, 0, 0);
        p = q;
    }
}
