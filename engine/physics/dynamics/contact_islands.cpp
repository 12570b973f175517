// Island building: numbers handed to bodies through their contacts and joint records, the
// island rings, and the merging of two islands that a contact or record joins.

#include "engine/physics/dynamics/contact_islands.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/constraint_pass_state.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_contact.h"

#include <cstring>
#include <utility>

namespace {

// Stage flags that let contacts and joint records into the islands of each pass key.
constexpr uint32_t kContactStage[3] = {0x1, 0x2, 0x4};
constexpr uint32_t kJointStage[3] = {0x8, 0x10, 0x20};
// Contact flags that keep a contact out of the pass islands, and out of the sleep islands.
constexpr uint32_t kPassContactMask = kSimContactKeptOut | kSimContactShallow;
constexpr uint32_t kSleepContactMask = kSimContactShallow;

struct IslandState {
    int32_t nextNumber = 1;
    int32_t spareNumber = -1;
    SimContact* contactHeads[kSimIslandHeads] = {};
    SimJointRecord* jointHeads[kSimIslandHeads] = {};
    uint32_t awake[kSimIslandAwakeBits / 32] = {};
    // The build in progress.
    SimWorld* world = nullptr;
    uint32_t contactMask = 0;
    int key = 0;
    // Contacts before this index are labelled; the search of a high number looks only there.
    int32_t contactLimit = 0;
};

IslandState g_islands;

int32_t LastContact(const SimWorld* world)
{
    return world->highestContact < world->pairCapacity ? world->highestContact : world->pairCapacity - 1;
}

bool IsDynamic(const SimActor* body)
{
    return body != nullptr && (body->flags & kSimActorDynamic);
}

int32_t NumberOf(const SimActor* body)
{
    return body != nullptr ? body->islandId : 0;
}

// A new number: the spare one when there is one, else the next; its heads start empty.
int32_t NewNumber()
{
    int32_t n;
    if (g_islands.spareNumber >= 1) {
        n = g_islands.spareNumber;
        g_islands.spareNumber = -1;
    } else {
        n = g_islands.nextNumber++;
    }
    if (n < kSimIslandHeads) {
        g_islands.contactHeads[n] = nullptr;
        g_islands.jointHeads[n] = nullptr;
    }
    return n;
}

// A number whose contact ring (or joint ring) was merged away. It becomes the spare only when
// its other ring is empty too; a number without heads is never reused, since telling that its
// other ring is empty would need a search.
void FreeNumber(int32_t n, bool contactRing)
{
    if (n <= 0 || n >= kSimIslandHeads)
        return;
    if (contactRing)
        g_islands.contactHeads[n] = nullptr;
    else
        g_islands.jointHeads[n] = nullptr;
    const bool otherEmpty = contactRing ? g_islands.jointHeads[n] == nullptr : g_islands.contactHeads[n] == nullptr;
    if (otherEmpty && g_islands.spareNumber < 1)
        g_islands.spareNumber = n;
}

bool ContactLabelled(const SimContact& c)
{
    return (c.flags & kSimContactInUse) && !(c.flags & g_islands.contactMask);
}

SimContact* FindContactRing(int32_t n)
{
    if (n <= 0)
        return nullptr;
    if (n < kSimIslandHeads)
        return g_islands.contactHeads[n];
    SimWorld* world = g_islands.world;
    for (int32_t i = 0; i < g_islands.contactLimit; ++i) {
        SimContact& c = world->contactCache[i];
        if (ContactLabelled(c) && c.islandLink != nullptr && (NumberOf(c.actorA) == n || NumberOf(c.actorB) == n))
            return &c;
    }
    return nullptr;
}

void SetContactHead(int32_t n, SimContact* c)
{
    if (n > 0 && n < kSimIslandHeads)
        g_islands.contactHeads[n] = c;
}

void SetJointHead(int32_t n, SimJointRecord* r)
{
    if (n > 0 && n < kSimIslandHeads)
        g_islands.jointHeads[n] = r;
}

void GiveContactNumber(SimContact* c, int32_t n)
{
    c->actorA->islandId = n;
    if (IsDynamic(c->actorB))
        c->actorB->islandId = n;
}

// Relabels the contact ring of `from` to `to` and splices it into `to`'s ring (or makes it
// `to`'s ring when `to` has none); `from` is freed.
void MergeContactRings(int32_t to, int32_t from)
{
    SimContact* other = FindContactRing(from);
    if (other == nullptr)
        return;
    // Found before relabelling: the search of a high number goes by the bodies' numbers.
    SimContact* head = FindContactRing(to);
    SimContact* at = other;
    do {
        if (NumberOf(at->actorA) == from)
            at->actorA->islandId = to;
        if (at->actorB != nullptr && at->actorB->islandId == from)
            at->actorB->islandId = to;
        at = at->islandLink;
    } while (at != nullptr && at != other);
    if (head != nullptr)
        std::swap(head->islandLink, other->islandLink);
    else
        SetContactHead(to, other);
    FreeNumber(from, true);
}

void LabelContacts(SimWorld* world)
{
    const int32_t last = LastContact(world);
    for (int32_t i = 0; i <= last; ++i) {
        g_islands.contactLimit = i;
        SimContact* c = &world->contactCache[i];
        if (!ContactLabelled(*c) || c->actorA == nullptr)
            continue;
        c->flags &= ~kSimContactNoIsland;
        const int32_t a = NumberOf(c->actorA);
        const int32_t b = NumberOf(c->actorB);
        if (a == 0 && b == 0) {
            const int32_t n = NewNumber();
            GiveContactNumber(c, n);
            c->islandLink = c;
            SetContactHead(n, c);
            continue;
        }
        int32_t m = a != 0 ? a : b;
        if (a != 0 && b != 0 && a != b) {
            MergeContactRings(a, b);
            m = a;
        }
        GiveContactNumber(c, m);
        SimContact* head = FindContactRing(m);
        if (head == nullptr) {
            c->islandLink = c;
            SetContactHead(m, c);
        } else {
            c->islandLink = head->islandLink;
            head->islandLink = c;
        }
    }
    g_islands.contactLimit = last + 1;
}

template <class Visit>
void EachJointRecord(SimWorld* world, Visit visit)
{
    SimRingLink* sentinel = world->jointRing;
    if (sentinel == nullptr)
        return;
    for (SimRingLink* link = sentinel->next; link != nullptr && link != sentinel;) {
        SimRingLink* next = link->next;
        visit(simJointFromRing(link));
        link = next;
    }
}

bool JointActive(const SimActor* body)
{
    if (body == nullptr || !(body->flags & kSimActorDynamic))
        return false;
    return g_islands.key == kSimIslandSleep || !(body->flags & kSimActorLocked);
}

SimJointRecord* FindJointRing(int32_t n)
{
    if (n <= 0)
        return nullptr;
    if (n < kSimIslandHeads)
        return g_islands.jointHeads[n];
    // A record's own number names its ring; an actor's may come from a contact of another island.
    SimJointRecord* found = nullptr;
    EachJointRecord(g_islands.world, [&](SimJointRecord* r) {
        if (found == nullptr && (r->flags & kSimJointEnabled) && !(r->flags & kSimJointConsumed) &&
            r->islandLink != nullptr && r->islandNumber == n)
            found = r;
    });
    return found;
}

void GiveJointNumber(SimJointRecord* r, int32_t n)
{
    r->islandNumber = n;
    if (JointActive(r->bodyA))
        r->bodyA->islandId = n;
    if (JointActive(r->bodyB))
        r->bodyB->islandId = n;
}

// The record joins island m (or forms its ring) and becomes its head.
void JoinJointIsland(SimJointRecord* r, int32_t m)
{
    SimJointRecord* head = FindJointRing(m);
    if (head == nullptr || head == r) {
        r->islandLink = r;
    } else {
        r->islandLink = head->islandLink;
        head->islandLink = r;
    }
    GiveJointNumber(r, m);
    SetJointHead(m, r);
}

// Merges the joint rings of a and b for the record r that joins them; the surviving number.
int32_t MergeJointRings(SimJointRecord* r, int32_t a, int32_t b)
{
    SimJointRecord* headA = FindJointRing(a);
    if (headA != nullptr) {
        SimJointRecord* headB = FindJointRing(b);
        if (headB != nullptr) {
            SimJointRecord* at = headB;
            do {
                at->islandNumber = a;
                // Every body that carries the freed number moves with it, so that a reused
                // number never names two islands.
                if (NumberOf(at->bodyA) == b)
                    at->bodyA->islandId = a;
                if (NumberOf(at->bodyB) == b)
                    at->bodyB->islandId = a;
                at = at->islandLink;
            } while (at != nullptr && at != headB);
            std::swap(headA->islandLink, headB->islandLink);
        }
        FreeNumber(b, false);
        JoinJointIsland(r, a);
        return a;
    }
    if (FindJointRing(b) != nullptr) {
        FreeNumber(a, false);
        JoinJointIsland(r, b);
        return b;
    }
    r->islandLink = r;
    GiveJointNumber(r, a);
    SetJointHead(a, r);
    return a;
}

void LabelJoints(SimWorld* world, bool contactsTakePart)
{
    const int key = g_islands.key;
    const bool mergeContacts =
        key == kSimIslandSleep || (contactsTakePart && !(world->collisionOptions & kSimOptionSeparateJointIslands));
    EachJointRecord(world, [&](SimJointRecord* r) {
        if (!(r->flags & kSimJointEnabled))
            return;
        if (key != kSimIslandSleep && (r->flags & kSimJointPassExcluded))
            return;
        const bool awakeA = r->bodyA != nullptr && !(r->bodyA->state & kSimStateAsleep);
        const bool awakeB = r->bodyB != nullptr && !(r->bodyB->state & kSimStateAsleep);
        if (!awakeA && !awakeB)
            return;
        const bool activeA = JointActive(r->bodyA);
        const bool activeB = JointActive(r->bodyB);
        if (!activeA && !activeB)
            return;
        r->flags &= ~kSimJointConsumed;
        const int32_t a = NumberOf(r->bodyA);
        const int32_t b = NumberOf(r->bodyB);
        if (!activeB || !activeA) {
            const int32_t m = activeA ? a : b;
            JoinJointIsland(r, m != 0 ? m : NewNumber());
            return;
        }
        if (a == 0 && b == 0) {
            JoinJointIsland(r, NewNumber());
            return;
        }
        if (a == 0 || b == 0 || a == b) {
            JoinJointIsland(r, a != 0 ? a : b);
            return;
        }
        const int32_t survivor = MergeJointRings(r, a, b);
        if (mergeContacts)
            MergeContactRings(survivor, survivor == a ? b : a);
    });
}

void Reset(SimWorld* world)
{
    for (int ring = 0; ring < 2; ++ring) {
        SimActor* sentinel = world->awakeRings[ring];
        if (sentinel == nullptr)
            continue;
        for (SimActor* at = sentinel->nextActive; at != nullptr && at != sentinel; at = at->nextActive)
            at->islandId = 0;
    }
    g_islands.nextNumber = 1;
    g_islands.spareNumber = -1;
    g_islands.contactHeads[0] = nullptr;
    g_islands.jointHeads[0] = nullptr;
    const int32_t last = LastContact(world);
    for (int32_t i = 0; i <= last; ++i) {
        SimContact& c = world->contactCache[i];
        if (!(c.flags & kSimContactInUse))
            continue;
        c.flags |= kSimContactNoIsland;
        c.islandLink = nullptr;
        if (c.actorA != nullptr)
            c.actorA->islandId = 0;
        if (c.actorB != nullptr)
            c.actorB->islandId = 0;
    }
    EachJointRecord(world, [](SimJointRecord* r) {
        if (!(r->flags & kSimJointEnabled))
            return;
        r->flags |= kSimJointConsumed;
        r->islandLink = nullptr;
        r->islandNumber = 0;
        for (SimActor* body : {r->bodyA, r->bodyB, r->parkedBody})
            if (body != nullptr)
                body->islandId = 0;
    });
}

} // namespace

bool simIslandContactsTakePart(const SimWorld* world, int key)
{
    if (key == kSimIslandSleep)
        return true;
    return key >= 0 && key < 3 && (world->stageFlags & kContactStage[key]);
}

bool simIslandJointsTakePart(const SimWorld* world, int key)
{
    if (key == kSimIslandSleep)
        return true;
    return key >= 0 && key < 3 && (world->stageFlags & kJointStage[key]);
}

int32_t simBuildIslands(SimWorld* world, int key)
{
    // Islands are numbered afresh: the blocks the passes remembered by the old numbers are gone.
    simpass::ForgetBlockedIslands();
    g_islands.world = world;
    g_islands.key = key;
    g_islands.contactMask = key == kSimIslandSleep ? kSleepContactMask : kPassContactMask;
    g_islands.contactLimit = 0;
    Reset(world);
    const bool contacts = simIslandContactsTakePart(world, key);
    if (contacts)
        LabelContacts(world);
    else
        g_islands.contactLimit = LastContact(world) + 1;
    if (simIslandJointsTakePart(world, key))
        LabelJoints(world, contacts);
    g_islands.world = nullptr;
    return g_islands.nextNumber - 1;
}

void simIslandAwakeClear()
{
    std::memset(g_islands.awake, 0, sizeof(g_islands.awake));
}

void simIslandAwakeAdd(int32_t number)
{
    if (number > 0 && number < kSimIslandAwakeBits)
        g_islands.awake[number >> 5] |= 1u << (number & 31);
}

bool simIslandAwakeHas(int32_t number)
{
    return number > 0 && number < kSimIslandAwakeBits && (g_islands.awake[number >> 5] & (1u << (number & 31)));
}
