#include "engine/physics/collision/event_reduction.h"

#include "engine/collision/contact_ops.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_contact.h"

#include <cstring>

namespace {

bool SamePair(const SimCollisionEvent& e, const SimActor* a, const SimActor* b)
{
    return e.actorA == a && e.actorB == b;
}

// The end of the group that starts at `first`, among [first, count).
int32_t GroupEnd(const SimCollisionEvent* events, int32_t first, int32_t count)
{
    int32_t end = first + 1;
    while (end < count && SamePair(events[end], events[first].actorA, events[first].actorB))
        ++end;
    return end;
}

int32_t MeshLimit(const SimActor* a)
{
    if (a->meshContactLimit != 0)
        return a->meshContactLimit;
    if (a->kind == uint32_t(kCollKindSphere))
        return kSimMeshContactsSphere;
    // A capsule in its own frame comes from a batched request that already holds at most 4.
    if (a->kind == uint32_t(kCollKindCapsuleFrame))
        return kSimMeshContactsCapsule;
    return 0;
}

// Outside B: beyond its box on some axis (the bounds count as inside), or farther from its
// position than its shape's radius.
bool OutsideOf(const SimActor* b, const Vector3& p)
{
    if (b->flags & kSimActorTightBounds) {
        if (p.x < b->boundsMin.x || p.y < b->boundsMin.y || p.z < b->boundsMin.z || p.x > b->boundsMax.x ||
            p.y > b->boundsMax.y || p.z > b->boundsMax.z)
            return true;
    }
    const float radius = b->shape != nullptr ? b->shape->radius : 0.0f;
    const float dx = p.x - b->position.x;
    const float dy = p.y - b->position.y;
    const float dz = p.z - b->position.z;
    return dx * dx + dy * dy + dz * dz > radius * radius;
}

uint32_t UserFlagsOf(const SimActor* body)
{
    return body != nullptr ? body->userFlags : 0u;
}

// How many events ahead of the group being reduced its bodies and cached record are asked for.
// Detection has just walked through much else, and the reduction meets the bodies and records in
// the order of the events, scattered through memory: without this it waits on each in turn.
constexpr int32_t kPrefetchAhead = 8;

// The parts of a body the reduction and the cache's refresh read and write.
void PrefetchBody(const SimActor* body)
{
    if (body == nullptr)
        return;
    __builtin_prefetch(&body->flags);
    __builtin_prefetch(&body->position);
    __builtin_prefetch(&body->contactSlots);
    __builtin_prefetch(&body->velocity);
    __builtin_prefetch(&body->angularVelocity);
    __builtin_prefetch(&body->supportContact, 1);
    __builtin_prefetch(&body->verticalSnap);
}

// The first record of a pair's cached ring, all of it: the refresh writes it whole.
void PrefetchRecord(const SimContact* rec)
{
    if (rec == nullptr)
        return;
    const auto* bytes = reinterpret_cast<const char*>(rec);
    for (size_t at = 0; at < sizeof(SimContact); at += 64)
        __builtin_prefetch(bytes + at, 1);
}

} // namespace

int32_t simPruneContacts(const SimActor* a, const SimActor* b, uint32_t flags, CollContact* contacts, int32_t n,
                         int32_t mode)
{
    if (n <= 0 || a == nullptr || b == nullptr)
        return n > 0 ? n : 0;
    if (b->kind == uint32_t(kCollKindMesh)) {
        const int32_t limit = MeshLimit(a);
        if (limit > 0 && n > limit) {
            if (flags & kSimReduceDepthSort)
                collContactsSortByDepth(contacts, n);
            n = limit;
        }
    }
    const bool clip = !(b->flags & kSimActorDynamic) && (mode & kSimPruneOutsideB);
    int32_t i = 0;
    while (i < n) {
        contacts[i].contactFlags &= ~kCollContactRedundant;
        if (clip && OutsideOf(b, contacts[i].point)) {
            for (int32_t k = i + 1; k < n; ++k)
                contacts[k - 1] = contacts[k];
            --n;
            continue;
        }
        ++i;
    }
    return n;
}

void simReduceContacts(SimWorld* world)
{
    if (world->eventCount <= 0) {
        world->eventCount = 0;
        return;
    }
    if (world->eventCount > world->pairCapacity)
        world->eventCount = world->pairCapacity;
    SimCollisionEvent* events = world->events;
    CollContact* contacts = world->contacts;
    const int32_t count = world->eventCount;
    SimGravityMemo gravity;
    int32_t w = 0;
    int32_t i = 0;
    int32_t ahead = 0;  // the events before it have had their pair asked for
    while (i < count) {
        const int32_t end = GroupEnd(events, i, count);
        for (; ahead < end + kPrefetchAhead && ahead < count; ++ahead)
            if (ahead == 0 || !SamePair(events[ahead], events[ahead - 1].actorA, events[ahead - 1].actorB)) {
                PrefetchRecord(events[ahead].cachedContact);
                PrefetchBody(events[ahead].actorA);
                PrefetchBody(events[ahead].actorB);
            }
        SimActor* a = events[i].actorA;
        SimActor* b = events[i].actorB;
        const uint32_t groupFlags = events[i].handledFlags;
        SimContact* cached = events[i].cachedContact;
        // A pair test never writes more than the contact array holds; outside input is cut to it.
        int32_t size = end - i;
        if (size > world->contactCapacity)
            size = world->contactCapacity;
        for (int32_t k = 0; k < size; ++k)
            contacts[k] = events[i + k].contact;
        const bool swept = (groupFlags & kSimEventSwept) != 0;
        if (!swept)
            for (int32_t k = 0; k < size; ++k)
                contacts[k].fraction = 1.0f;
        const uint32_t testFlags =
            kSimReduceFlags | (cached == nullptr ? kSimReduceUncached : 0u) | (swept ? kSimReduceSwept : 0u);
        const int32_t mode =
            b != nullptr && b->kind == uint32_t(kCollKindPlane) ? kSimPrunePlaneMode : kSimPruneMode;
        int32_t n = simPruneContacts(a, b, testFlags, contacts, size, mode);
        if (cached != nullptr && !swept) {
            if (SimContact* ring = simContactRefreshPair(world, cached, contacts, n, &gravity))
                simContactForEachInRing(ring, [](SimContact* c) { c->flags |= kSimContactConfirmed; });
            n = 0;
        }
        if (n > 0) {
            float limit = contacts[0].fraction;
            if (swept) {
                limit = kSimTouchingFraction;
                for (int32_t k = 0; k < n; ++k)
                    if (contacts[k].fraction > kSimTouchingFraction) {
                        limit = contacts[k].fraction;
                        break;
                    }
            }
            for (int32_t k = 0; k < n && !(contacts[k].fraction > limit); ++k) {
                SimCollisionEvent& out = events[w++];
                out = SimCollisionEvent{};
                out.contact = contacts[k];
                out.actorA = a;
                out.actorB = b;
                out.handledFlags = groupFlags | kSimEventVelocityCurrent;
                out.cachedContact = cached;
                simContactPointVelocity(&out.relativeVelocity, world, a, b, out.contact);
            }
        }
        i = end;
    }
    world->eventCount = w;
}

void simContactCallbacks(SimWorld* world)
{
    SimCollisionEvent* events = world->events;
    if (world->eventCount > world->pairCapacity)
        world->eventCount = world->pairCapacity;
    int32_t i = 0;
    while (i < world->eventCount) {
        const int32_t end = GroupEnd(events, i, world->eventCount);
        const int32_t size = end - i;
        SimActor* a = events[i].actorA;
        SimActor* b = events[i].actorB;
        const bool noResponse = ((UserFlagsOf(a) | UserFlagsOf(b)) & kSimUserNoResponse) != 0;
        bool rejected = false;
        if (world->pairFilter != nullptr && !world->pairFilter(a, b)) {
            rejected = true;
        } else {
            if (simSteepHeavyTest(&events[i].contact, a, b) != 0)
                for (int32_t k = i; k < end; ++k)
                    events[k].handledFlags |= kSimEventHeavySupport;
            SimContactCallback* callbackA = a != nullptr ? a->contactCallback : nullptr;
            SimContactCallback* callbackB = b != nullptr ? b->contactCallback : nullptr;
            bool callA = callbackA != nullptr;
            bool callB = callbackB != nullptr;
            const bool newOnlyA = callA && (a->flags & kSimActorContactCallback);
            const bool newOnlyB = callB && (b->flags & kSimActorContactCallback);
            SimContact* cached = events[i].cachedContact;
            if (cached != nullptr && (newOnlyA || newOnlyB)) {
                CollContact compared[kSimMostMatchedEvents];
                const int32_t m = size < kSimMostMatchedEvents ? size : kSimMostMatchedEvents;
                for (int32_t k = 0; k < m; ++k)
                    compared[k] = events[i + k].contact;
                if (simContactMatch(cached, cached->ringCount, compared, m, nullptr)) {
                    callA = newOnlyA;
                    callB = newOnlyB;
                }
            }
            if (callA && !callbackA(world, a, b, &events[i], size, 0))
                rejected = true;
            if (!rejected && callB && callbackB != callbackA && !callbackB(world, b, a, &events[i], size, 1))
                rejected = true;
        }
        if (rejected || noResponse) {
            const int32_t after = world->eventCount - end;
            if (after > 0)
                std::memmove(static_cast<void*>(&events[i]), &events[end], size_t(after) * sizeof(SimCollisionEvent));
            world->eventCount -= size;
            continue;
        }
        i = end;
    }
}
