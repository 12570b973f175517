#include "engine/physics/world/contact_cache.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/event_reduction.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_lookup.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/vector.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

// Two new and cached normals closer than 30 degrees may be the same contact.
constexpr float kMatchCosine = 0.866f;
// Steep heavy test: how steep the normal.
constexpr float kSteepCosine = 0.71f;
// Event flags a cached pair's callback records carry.
constexpr uint32_t kRefreshEventFlags = 0x3;
// Most records a callback of a refreshed pair is shown.
constexpr int32_t kMostCallbackRecords = 64;

bool Asleep(const SimActor* body)
{
    return body != nullptr && (body->state & kSimStateAsleep) != 0;
}

bool Dynamic(const SimActor* body)
{
    return body != nullptr && (body->flags & kSimActorDynamic) != 0;
}

uint32_t FlagsOf(const SimActor* body)
{
    return body != nullptr ? body->flags : 0u;
}

int32_t CacheCapacity(const SimWorld* world)
{
    return world->contactCache != nullptr && world->pairTable != nullptr ? world->pairCapacity : 0;
}

// Two nodes never meet when either's category word shares a bit with the other's ignore word.
bool NodesExclude(const SimActor* a, const SimActor* b)
{
    const collNodeRef na{a->node.handle, a->node.block};
    const collNodeRef nb{b->node.handle, b->node.block};
    if (!collNodeExists(na) || !collNodeExists(nb))
        return false;
    const uint32_t* wa = na.block->stateFlags[collHandleSlot(na.handle)];
    const uint32_t* wb = nb.block->stateFlags[collHandleSlot(nb.handle)];
    return (wa[0] & wb[1]) != 0 || (wb[0] & wa[1]) != 0;
}

// The contact-begin callbacks of A and then, when it is another function, of B; 0 when one of
// them rejects the pair.
int BeginAccepted(SimWorld* world, SimContact* rec)
{
    SimActor* a = rec->actorA;
    SimActor* b = rec->actorB;
    SimContactCallback* callA = a != nullptr ? a->contactBeginCallback : nullptr;
    SimContactCallback* callB = b != nullptr ? b->contactBeginCallback : nullptr;
    if (callA != nullptr && !callA(world, a, b, rec, rec->ringCount, 0))
        return 0;
    if (callB != nullptr && callB != callA && !callB(world, b, a, rec, rec->ringCount, 1))
        return 0;
    return 1;
}

void MarkRing(SimContact* rec, uint32_t set, uint32_t clear)
{
    simContactForEachInRing(rec, [&](SimContact* c) { c->flags = (c->flags | set) & ~clear; });
}

// The lowest free slot of the pair table at or above `from`, or -1. Every slot below `from`
// must be in use, so that this is the lowest free slot of all.
int32_t FirstFreeSlot(const SimWorld* world, int32_t from)
{
    const int32_t capacity = CacheCapacity(world);
    for (int32_t i = from; i < capacity; ++i)
        if (world->pairTable[i].actorA == nullptr)
            return i;
    return -1;
}

// Gives the body a link to `other` at `index` unless it has one to it; the first free link.
void AddLink(SimActor* body, SimActor* other, int32_t index)
{
    if (body == nullptr)
        return;
    for (const auto& link : body->contactSlots)
        if (link.body == other)
            return;
    for (auto& link : body->contactSlots)
        if (link.body == nullptr) {
            link.body = other;
            link.index = index;
            return;
        }
}

// Points the body's link to `other` at `index`, or takes a free link for it.
void SetLink(SimActor* body, SimActor* other, int32_t index)
{
    if (body == nullptr)
        return;
    for (auto& link : body->contactSlots)
        if (link.body == other) {
            link.index = index;
            return;
        }
    AddLink(body, other, index);
}

void ClearLinksTo(SimActor* body, const SimActor* other)
{
    if (body == nullptr)
        return;
    for (auto& link : body->contactSlots)
        if (link.body == other)
            link = {nullptr, -1};
}

bool HasFreeLink(const SimActor* body)
{
    for (const auto& link : body->contactSlots)
        if (link.body == nullptr)
            return true;
    return false;
}

float MaxOf(float a, float b)
{
    return a > b ? a : b;
}

float VerticalSnapOf(const SimActor* a, const SimActor* b)
{
    return MaxOf(a != nullptr ? a->verticalSnap : 0.0f, b != nullptr ? b->verticalSnap : 0.0f);
}

float HorizontalSnapOf(const SimActor* a, const SimActor* b)
{
    return MaxOf(a != nullptr ? a->horizontalSnap : 0.0f, b != nullptr ? b->horizontalSnap : 0.0f);
}

// The gravity directions the support choice of a pair's records is made along: A's, and B's
// when B is dynamic. Asked once a pair, not once a record.
struct PairGravity {
    Vector3 a;
    Vector3 b;
};

PairGravity GravityOf(const SimActor* a, const SimActor* b, SimGravityMemo* memo)
{
    PairGravity g{};
    if (a != nullptr)
        simContactGravityDirection(a, memo, &g.a);
    if (Dynamic(b))
        simContactGravityDirection(b, memo, &g.b);
    return g;
}

void SelectSupportAlong(SimWorld* world, SimActor* body, const Vector3& g, SimContact* removed,
                        SimContact* candidate);
void FillRecord(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, const CollContact* contact,
                uint32_t flags, float v, float h, int keep, const PairGravity& gravity);

// Builds a ring of records for the pair from the first free slots, one per contact while
// records are free; the last record of the ring, or null when none was free. Every slot below
// `*lowestFree` is in use; the search for free slots starts there and leaves it past the last
// slot taken, so that building many rings does not walk the used part of the table again.
SimContact* BuildRing(SimWorld* world, SimActor* a, SimActor* b, const CollContact* contacts, int32_t stride,
                      int32_t count, uint32_t flags, int32_t age, int32_t* lowestFree, SimGravityMemo* memo)
{
    const int32_t free = CacheCapacity(world) - world->contactCount;
    const int32_t n = count < free ? count : free;
    SimContact* first = nullptr;
    SimContact* last = nullptr;
    int32_t made = 0;
    const float v = VerticalSnapOf(a, b);
    const float h = HorizontalSnapOf(a, b);
    const PairGravity gravity = GravityOf(a, b, memo);
    const auto* bytes = reinterpret_cast<const unsigned char*>(contacts);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = FirstFreeSlot(world, *lowestFree);
        if (slot < 0)
            break;
        *lowestFree = slot + 1;
        if (slot > world->highestContact)
            world->highestContact = slot;
        SimContact* rec = &world->contactCache[slot];
        world->pairTable[slot] = {a, b};
        simPairIndexFiled(world, slot);
        const auto* contact = reinterpret_cast<const CollContact*>(bytes + size_t(i) * size_t(stride));
        FillRecord(world, rec, a, b, contact, flags, v, h, 0, gravity);
        rec->age = age;
        if (first == nullptr) {
            first = rec;
            rec->previous = rec;
            rec->next = rec;
        } else {
            rec->previous = last;
            rec->next = first;
            last->next = rec;
            first->previous = rec;
        }
        last = rec;
        ++made;
        ++world->contactCount;
    }
    for (SimContact* at = first; at != nullptr;) {
        at->ringCount = made;
        at = at->next;
        if (at == first)
            break;
    }
    return last;
}

// Event-shaped records of a refreshed pair's contacts for the bodies' callbacks.
void CallRefreshCallbacks(SimWorld* world, SimActor* a, SimActor* b, const CollContact* contacts, int32_t count,
                          uint32_t eventFlags, int* rejected)
{
    SimCollisionEvent records[kMostCallbackRecords];
    const int32_t n = count < kMostCallbackRecords ? count : kMostCallbackRecords;
    for (int32_t i = 0; i < n; ++i) {
        records[i] = SimCollisionEvent{};
        records[i].contact = contacts[i];
        simContactPointVelocity(&records[i].relativeVelocity, world, a, b, contacts[i]);
        records[i].handledFlags = eventFlags;
        records[i].actorA = a;
        records[i].actorB = b;
        records[i].cachedContact = nullptr;
    }
    SimContactCallback* callA = a != nullptr && (a->flags & kSimActorContactCallback) ? a->contactCallback : nullptr;
    SimContactCallback* callB = b != nullptr && (b->flags & kSimActorContactCallback) ? b->contactCallback : nullptr;
    if (callA != nullptr && !callA(world, a, b, records, n, 0)) {
        *rejected = 1;
        return;
    }
    if (callB != nullptr && callB != callA && !callB(world, b, a, records, n, 1))
        *rejected = 1;
}

// Whether the body touches anything, and anything dynamic, read from its links alone; false
// when a link does not name a pair in use of the table, so that the table must be walked.
bool TouchesFromLinks(const SimWorld* world, const SimActor* body, bool* touches, bool* touchesDynamic)
{
    const int32_t capacity = CacheCapacity(world);
    *touches = false;
    *touchesDynamic = false;
    for (const auto& link : body->contactSlots) {
        if (link.body == nullptr)
            continue;
        if (link.index < 0 || link.index > world->highestContact || link.index >= capacity)
            return false;
        const SimPairSlot& slot = world->pairTable[link.index];
        const bool named = (slot.actorA == body && slot.actorB == link.body) ||
                           (slot.actorB == body && slot.actorA == link.body);
        if (!named || slot.actorA == nullptr)
            return false;
        *touches = true;
        if (slot.actorB == body || Dynamic(link.body))
            *touchesDynamic = true;
    }
    return true;
}

// Whether the slot names the body. A free slot has no actor A, whatever it holds as B.
bool SlotNames(const SimPairSlot& slot, const SimActor* body)
{
    return slot.actorA != nullptr && (slot.actorA == body || slot.actorB == body);
}

static_assert(sizeof(SimPairSlot) == 16 && sizeof(SimActor*) == 8, "a slot is two 8-byte addresses");

// The first slot in [from, end) of a pair the body is in, or end. A relink of a body whose links
// were all taken walks most of the table, so four slots (eight addresses) are compared with the
// body's address at once, a 32-bit half at a time; only a block where some low half and some
// high half both match is looked at slot by slot.
int32_t NextSlotOf(const SimPairSlot* table, int32_t from, int32_t end, const SimActor* body)
{
    int32_t i = from;
    const __m128i key = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(body)));
    for (; i + 4 <= end; i += 4) {
        const auto* s = reinterpret_cast<const __m128i*>(table + i);
        const __m128i halves = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(s), key), _mm_cmpeq_epi32(_mm_loadu_si128(s + 1), key)),
            _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(s + 2), key), _mm_cmpeq_epi32(_mm_loadu_si128(s + 3), key)));
        // Each half of an address matched somewhere in the block (low halves in lanes 0 and 2).
        const __m128i both = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        if (_mm_movemask_epi8(both) == 0)
            continue;
        for (int32_t k = i; k < i + 4; ++k)
            if (SlotNames(table[k], body))
                return k;
    }
    for (; i < end; ++i)
        if (SlotNames(table[i], body))
            return i;
    return end;
}

// The body's links, touching bits and island number brought in line with the pair table. When
// its links name every pair it is in, they say all the table would; otherwise the table is
// walked and the pairs without a link get one while links are free.
void Relink(SimWorld* world, SimActor* body, bool twoActorForm, bool linksNameEveryPair)
{
    if (body == nullptr)
        return;
    bool touches = false;
    bool touchesDynamic = false;
    if (!linksNameEveryPair || !TouchesFromLinks(world, body, &touches, &touchesDynamic)) {
        touches = false;
        touchesDynamic = false;
        const int32_t capacity = CacheCapacity(world);
        const int32_t end = world->highestContact + 1 < capacity ? world->highestContact + 1 : capacity;
        for (int32_t i = NextSlotOf(world->pairTable, 0, end, body); i < end;
             i = NextSlotOf(world->pairTable, i + 1, end, body)) {
            const SimPairSlot& slot = world->pairTable[i];
            SimActor* other = slot.actorA == body ? slot.actorB : slot.actorA;
            touches = true;
            if (slot.actorB == body || Dynamic(other))
                touchesDynamic = true;
            AddLink(body, other, i);
            // With every link taken and both bits known, the rest of the table changes nothing.
            if (touchesDynamic && !HasFreeLink(body))
                break;
        }
    }
    body->state = touches ? (body->state | kSimStateTouching) : (body->state & ~kSimStateTouching);
    body->state =
        touchesDynamic ? (body->state | kSimStateTouchingDynamic) : (body->state & ~kSimStateTouchingDynamic);
    if (twoActorForm && !touches && body->jointGroup == 0)
        body->islandId = 0;
}

} // namespace

int simSnapNormal(Vector3* n, float v, float h)
{
    const Vector3 old = *n;
    bool snapped = false;
    if (v != 0.0f) {
        if (n->y > 1.0f - v) {
            *n = {0.0f, 1.0f, 0.0f, 1.0f};
            snapped = true;
        } else if (n->y < v - 1.0f) {
            *n = {0.0f, -1.0f, 0.0f, 1.0f};
            snapped = true;
        }
    }
    if (!snapped && h != 0.0f && std::fabs(n->y) < h) {
        n->y = 0.0f;
        const float length = std::sqrt(n->x * n->x + n->z * n->z);
        if (length > 0.0f) {
            n->x /= length;
            n->z /= length;
        }
    }
    return (old.x != n->x || old.y != n->y || old.z != n->z || old.w != n->w) ? 1 : 0;
}

void simContactFill(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, const CollContact* contact,
                    uint32_t flags, float v, float h, int keep)
{
    SimGravityMemo memo;
    FillRecord(world, rec, a, b, contact, flags, v, h, keep, GravityOf(a, b, &memo));
}

namespace {

void FillRecord(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, const CollContact* contact,
                uint32_t flags, float v, float h, int keep, const PairGravity& gravity)
{
    rec->contact = *contact;
    const float depth = contact->depth;
    if (depth != 0.0f && depth <= kSimShallowDepth) {
        flags |= kSimContactShallow;
    } else if (Asleep(a) || Asleep(b)) {
        if (a != nullptr)
            simActorWake(a, 0);
        if (b != nullptr)
            simActorWake(b, 0);
    }
    rec->actorA = a;
    rec->actorB = b;
    rec->flags = flags;
    rec->pointFromA = a != nullptr ? bVectorSub(contact->point, a->position, 1.0f) : contact->point;
    rec->pointFromB = b != nullptr ? bVectorSub(contact->point, b->position, 1.0f) : contact->point;
    rec->firstNormal = contact->normal;
    // Without either snap the normal stays as it is.
    if (v != 0.0f || h != 0.0f)
        simSnapNormal(&rec->contact.normal, v, h);
    simContactPointVelocity(&rec->relativeVelocity, world, a, b, rec->contact);
    Vector3 t;
    simContactTangent(rec, &t, rec->contact.normal);
    if (a != nullptr)
        SelectSupportAlong(world, a, gravity.a, keep ? rec : nullptr, rec);
    if (Dynamic(b))
        SelectSupportAlong(world, b, gravity.b, keep ? rec : nullptr, rec);
}

} // namespace

void simContactSelectSupport(SimWorld* world, SimActor* body, SimContact* removed, SimContact* candidate)
{
    Vector3 g;
    simActorGetGravityDirection(body, &g);
    SelectSupportAlong(world, body, g, removed, candidate);
}

void simContactGravityDirection(const SimActor* body, SimGravityMemo* memo, Vector3* out)
{
    const SimWorld* world = body->world;
    if (memo == nullptr || (body->flags & kSimActorOwnGravity) || world == nullptr) {
        simActorGetGravityDirection(body, out);
        return;
    }
    // Compared bit for bit: a gravity of -0 or NaN must not take another's direction.
    if (memo->world != world || std::memcmp(&memo->gravity, &world->gravity, sizeof(Vector3)) != 0) {
        simActorGetGravityDirection(body, &memo->direction);
        memo->world = world;
        memo->gravity = world->gravity;
    }
    *out = memo->direction;
}

namespace {

void SelectSupportAlong(SimWorld* world, SimActor* body, const Vector3& g, SimContact* removed,
                        SimContact* candidate)
{
    auto alignment = [&](const SimContact* rec) {
        const float s = -bVector3Dot(g, rec->contact.normal);
        return rec->actorA == body ? s : -s;
    };
    auto offer = [&](SimContact* rec) {
        const float s = alignment(rec);
        if (!(s > kSimSupportAlignment))
            return;
        const auto* support = static_cast<const SimContact*>(body->supportContact);
        if (support == nullptr || s > std::fabs(bVector3Dot(support->contact.normal, g)))
            body->supportContact = rec;
    };
    if (removed != nullptr && body->supportContact == removed) {
        body->supportContact = nullptr;
        const int32_t capacity = CacheCapacity(world);
        for (const auto& link : body->contactSlots) {
            if (link.body == nullptr || link.index < 0 || link.index >= capacity)
                continue;
            SimContact* rec = &world->contactCache[link.index];
            if (rec != removed && (rec->flags & kSimContactInUse))
                offer(rec);
        }
    }
    if (candidate != nullptr)
        offer(candidate);
}

} // namespace

int simContactMatch(const SimContact* first, int32_t ringCount, const CollContact* contacts, int32_t count,
                    const SimContact** matches)
{
    int unmatched = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SimContact* best = nullptr;
        float nearest = 0.0f;
        const SimContact* at = first;
        for (int32_t k = 0; at != nullptr && k < ringCount; ++k, at = at->next) {
            if (!(bVector3Dot(at->contact.normal, contacts[i].normal) > kMatchCosine))
                continue;
            const Vector3 d = bVectorSub(at->contact.point, contacts[i].point, 1.0f);
            const float distance = bVector3Dot(d, d);
            if (best == nullptr || distance < nearest) {
                best = at;
                nearest = distance;
            }
        }
        if (matches != nullptr)
            matches[i] = best;
        if (best == nullptr)
            unmatched = 1;
    }
    return unmatched;
}

void simContactCacheEvents(SimWorld* world)
{
    if (CacheCapacity(world) <= 0)
        return;
    const int32_t count = world->eventCount < world->pairCapacity ? world->eventCount : world->pairCapacity;
    SimCollisionEvent* events = world->events;
    SimGravityMemo memo;
    int32_t lowestFree = 0;
    int32_t i = 0;
    while (i < count) {
        const SimCollisionEvent& event = events[i];
        const bool taken = (event.handledFlags & kSimEventHandled) &&
                           !(event.cachedContact != nullptr && (event.handledFlags & kSimEventSwept));
        if (!taken) {
            ++i;
            continue;
        }
        SimActor* a = event.actorA;
        SimActor* b = event.actorB;
        int32_t end = i + 1;
        while (end < count && (events[end].handledFlags & kSimEventHandled) && events[end].actorA == a &&
               events[end].actorB == b)
            ++end;
        const int32_t free = CacheCapacity(world) - world->contactCount;
        if (free <= 0)
            return;
        const int32_t l = end - i < free ? end - i : free;
        uint32_t flags = kSimContactInUse | kSimContactConfirmed;
        if (event.handledFlags & kSimEventHeavySupport)
            flags |= kSimContactHeavySupport;
        if (a != nullptr)
            a->state |= Dynamic(b) ? (kSimStateTouching | kSimStateTouchingDynamic) : kSimStateTouching;
        if (b != nullptr)
            b->state |= kSimStateTouching | kSimStateTouchingDynamic;
        SimContact* last =
            BuildRing(world, a, b, &events[i].contact, int32_t(sizeof(SimCollisionEvent)), l, flags, 0, &lowestFree, &memo);
        if (last != nullptr) {
            AddLink(a, b, last->index);
            AddLink(b, a, last->index);
            const bool asked = (a != nullptr && a->contactBeginCallback != nullptr) ||
                               (b != nullptr && b->contactBeginCallback != nullptr);
            if (!BeginAccepted(world, last))
                simContactReleasePair(world, last, 1);
            // A rejection frees this ring's records, and a callback may free any others.
            if (asked)
                lowestFree = 0;
        }
        i = end;
    }
}

void simContactRefreshAll(SimWorld* world)
{
    if (CacheCapacity(world) <= 0 || world->contactCount <= 0)
        return;
    int32_t highest = -1;
    for (int32_t i = 0; i <= world->highestContact && i < world->pairCapacity; ++i) {
        SimContact& rec = world->contactCache[i];
        if (rec.flags & kSimContactInUse) {
            highest = i;
            rec.flags &= ~kSimContactRefreshed;
        }
    }
    world->highestContact = highest;
    SimGravityMemo memo;
    for (int32_t i = 0; i <= world->highestContact; ++i) {
        SimContact* rec = &world->contactCache[i];
        if (!(rec->flags & kSimContactInUse) || (rec->flags & kSimContactRefreshed))
            continue;
        SimActor* a = rec->actorA;
        SimActor* b = rec->actorB;
        const uint32_t either = FlagsOf(a) | FlagsOf(b);
        if (either & kSimActorNodeKind2) {
            SimContact* kept = simContactRefreshPair(world, rec, nullptr, 0, &memo);
            if (kept == nullptr)
                continue;
            if (!BeginAccepted(world, kept))
                simContactReleasePair(world, kept, 1);
            else
                MarkRing(kept, kSimContactRefreshed, kSimContactConfirmed);
            continue;
        }
        if (!(rec->flags & kSimContactConfirmed) || (Asleep(a) && Asleep(b)) || (either & kSimActorNoCollision)) {
            simContactReleasePair(world, rec, 1);
            continue;
        }
        if ((a != nullptr && b != nullptr && NodesExclude(a, b)) || !BeginAccepted(world, rec))
            simContactReleasePair(world, rec, 1);
        else
            MarkRing(rec, kSimContactRefreshed, kSimContactConfirmed);
    }
}

SimContact* simContactRefreshPair(SimWorld* world, SimContact* rec, const CollContact* contacts, int32_t n,
                                  SimGravityMemo* gravityMemo)
{
    SimGravityMemo ownMemo;
    SimGravityMemo* memo = gravityMemo != nullptr ? gravityMemo : &ownMemo;
    SimActor* a = rec->actorA;
    SimActor* b = rec->actorB;
    if (contacts == nullptr) {
        if ((Asleep(a) && Asleep(b)) || ((FlagsOf(a) | FlagsOf(b)) & kSimActorNoCollision) ||
            (a != nullptr && b != nullptr && NodesExclude(a, b)) || a == nullptr || b == nullptr) {
            simContactReleasePair(world, rec, 1);
            return nullptr;
        }
        n = simGetWorldCalls().collideActors(a, b, nullptr, kSimContactRetestFlags, world->contacts,
                                             world->contactCapacity);
        if (n > world->contactCapacity)
            n = world->contactCapacity;
        n = simPruneContacts(a, b, kSimContactRetestFlags, world->contacts, n,
                             b->kind == uint32_t(kCollKindPlane) ? kSimPrunePlaneMode : kSimPruneMode);
        contacts = world->contacts;
    }
    if (n <= 0) {
        simContactReleasePair(world, rec, 1);
        return nullptr;
    }
    const int heavy = simSteepHeavyTest(&contacts[0], a, b);
    const uint32_t flags = (rec->flags & kSimContactConfirmed) | kSimContactInUse | kSimContactRefreshed |
                           (heavy != 0 ? kSimContactHeavySupport : 0u);
    const int32_t age = rec->age + 1;
    const float v = VerticalSnapOf(a, b);
    const float h = HorizontalSnapOf(a, b);

    const bool wantsA = a != nullptr && a->contactCallback != nullptr && (a->flags & kSimActorContactCallback);
    const bool wantsB = b != nullptr && b->contactCallback != nullptr && (b->flags & kSimActorContactCallback);
    if ((wantsA || wantsB) && simContactMatch(rec, rec->ringCount, contacts, n, nullptr)) {
        int rejected = 0;
        CallRefreshCallbacks(world, a, b, contacts, n,
                             kRefreshEventFlags | (heavy != 0 ? kSimEventHeavySupport : 0u), &rejected);
        if (rejected) {
            simContactReleasePair(world, rec, 1);
            return nullptr;
        }
    }

    if (n == rec->ringCount) {
        const PairGravity gravity = GravityOf(a, b, memo);
        int32_t i = 0;
        simContactForEachInRing(rec, [&](SimContact* c) {
            FillRecord(world, c, a, b, &contacts[i], flags, v, h, 1, gravity);
            c->age = age;
            ++i;
        });
        AddLink(a, b, rec->index);
        AddLink(b, a, rec->index);
        return rec;
    }

    simContactReleasePair(world, rec, 0);
    int32_t lowestFree = 0;
    SimContact* last =
        BuildRing(world, a, b, contacts, int32_t(sizeof(CollContact)), n, flags, age, &lowestFree, memo);
    if (last == nullptr) {
        // No record was free: the pair is gone, so its bodies' touching bits follow.
        simContactRelink(world, a, b);
        return nullptr;
    }
    SetLink(a, b, last->index);
    SetLink(b, a, last->index);
    return last;
}

void simContactReleasePair(SimWorld* world, SimContact* rec, int relink)
{
    SimActor* a = rec->actorA;
    SimActor* b = rec->actorB;
    // A body with a free link has every pair of its own linked; losing one pair keeps that so.
    const bool aLinksAll = a != nullptr && HasFreeLink(a);
    const bool bLinksAll = b != nullptr && HasFreeLink(b);
    ClearLinksTo(a, b);
    ClearLinksTo(b, a);
    simContactForEachInRing(rec, [&](SimContact* c) {
        if (!(c->flags & kSimContactInUse))
            return;
        c->flags = 0;
        --world->contactCount;
        simPairIndexDropping(world, c->index);
        world->pairTable[c->index] = {nullptr, nullptr};
        if (a != nullptr && a->supportContact == c)
            simContactSelectSupport(world, a, c, nullptr);
        if (b != nullptr && b->supportContact == c)
            simContactSelectSupport(world, b, c, nullptr);
    });
    if (relink) {
        Relink(world, a, b != nullptr, aLinksAll);
        Relink(world, b, true, bLinksAll);
    }
}

void simContactReleaseActor(SimWorld* world, SimActor* body)
{
    if (world == nullptr || body == nullptr)
        return;
    simActorWake(body, 0);
    for (int32_t i = 0; i <= world->highestContact && i < CacheCapacity(world); ++i) {
        SimContact* rec = &world->contactCache[i];
        if (!(rec->flags & kSimContactInUse) || (rec->actorA != body && rec->actorB != body))
            continue;
        SimActor* other = rec->actorA == body ? rec->actorB : rec->actorA;
        simContactReleasePair(world, rec, 0);
        if (other != nullptr)
            simContactRelink(world, other, nullptr);
    }
    for (auto& link : body->contactSlots)
        link = {nullptr, -1};
    body->supportContact = nullptr;
    body->state &= ~(kSimStateTouching | kSimStateTouchingDynamic);
}

void simContactRelink(SimWorld* world, SimActor* a, SimActor* b)
{
    Relink(world, a, b != nullptr, false);
    Relink(world, b, true, false);
}

void simActorRefreshLinks(SimWorld* world, SimActor* body)
{
    if (body == nullptr)
        return;
    simActorPlaceShape(body);
    if (world == nullptr || CacheCapacity(world) <= 0)
        return;
    SimGravityMemo memo;
    if (HasFreeLink(body)) {
        SimContactSlotRecord<CollPtr> links[kSimContactSlots];
        for (int i = 0; i < kSimContactSlots; ++i)
            links[i] = body->contactSlots[i];
        for (const auto& link : links) {
            if (link.body == nullptr || link.index < 0 || link.index >= CacheCapacity(world))
                continue;
            SimContact* rec = &world->contactCache[link.index];
            if (!(rec->flags & kSimContactInUse) || !(rec->flags & kSimContactConfirmed))
                continue;
            if (SimContact* kept = simContactRefreshPair(world, rec, nullptr, 0, &memo))
                MarkRing(kept, kSimContactConfirmed, 0);
        }
        return;
    }
    // Every link is taken, so the links may not name every pair: the table does. A ring that was
    // re-tested carries the refreshed mark and is passed over when its other records come up.
    for (int32_t i = 0; i <= world->highestContact; ++i) {
        SimContact& rec = world->contactCache[i];
        if ((rec.flags & kSimContactInUse) && (rec.actorA == body || rec.actorB == body))
            rec.flags &= ~kSimContactRefreshed;
    }
    for (int32_t i = 0; i <= world->highestContact; ++i) {
        SimContact* rec = &world->contactCache[i];
        if (!(rec->flags & kSimContactInUse) || (rec->flags & kSimContactRefreshed) ||
            !(rec->flags & kSimContactConfirmed) || (rec->actorA != body && rec->actorB != body))
            continue;
        if (SimContact* kept = simContactRefreshPair(world, rec, nullptr, 0, &memo))
            MarkRing(kept, kSimContactConfirmed | kSimContactRefreshed, 0);
    }
}

int simSteepHeavyAlongGravity(const CollContact* contact, const SimActor* a, bool heavyA, bool heavyB)
{
    Vector3 g;
    simActorGetGravityDirection(a, &g);
    const float s = -bVector3Dot(contact->normal, g);
    if (heavyB && s > kSteepCosine)
        return 1;
    if (heavyA && s < -kSteepCosine)
        return 2;
    return 0;
}

void simContactMaterials(const SimWorld* world, const CollContact* contact, const SimActor* a, const SimActor* b,
                         float* friction, float* restitution)
{
    auto materialOf = [&](const SimActor* body, int32_t feature) -> uint32_t {
        if (body == nullptr)
            return 0u;
        if (contact != nullptr && body->kind == uint32_t(kCollKindMesh))
            return uint32_t(feature) & 0xffu;
        return body->material & 0xffu;
    };
    const uint32_t ma = materialOf(a, contact != nullptr ? contact->materialA : 0);
    const uint32_t mb = materialOf(b, contact != nullptr ? contact->materialB : 0);
    const uint32_t count = world->materialCount > 0 ? uint32_t(world->materialCount) : 0u;
    const float overrideA = a != nullptr ? a->frictionOverride : -1.0f;
    const float overrideB = b != nullptr ? b->frictionOverride : -1.0f;
    float f;
    float r;
    const bool pairTable = (world->createFlags & (kSimCreateMaterialMatrix | kSimCreateMaterialTriangle)) != 0;
    if (ma >= count || mb >= count || pairTable || world->materials == nullptr) {
        // Materials outside the table take the pair fallbacks; a pair table names combined values.
        simGetMaterialPairParams(world, ma, mb, &r, &f, nullptr, nullptr, nullptr);
        if (overrideA >= 0.0f && overrideB >= 0.0f)
            f = overrideA * overrideB;
        else if (overrideA >= 0.0f)
            f = overrideA;
        else if (overrideB >= 0.0f)
            f = overrideB;
    } else {
        const float* ea = world->materials + size_t(ma) * 5;
        const float* eb = world->materials + size_t(mb) * 5;
        const float fa = overrideA >= 0.0f ? overrideA : ea[1];
        const float fb = overrideB >= 0.0f ? overrideB : eb[1];
        f = fa * fb;
        r = ea[0] * eb[0];
    }
    if (friction != nullptr)
        *friction = f;
    if (restitution != nullptr)
        *restitution = r;
}

int32_t simContactAlignedCount(const SimContact* rec, float cosine)
{
    int32_t count = 1;
    const SimContact* at = rec->next;
    for (int32_t k = 1; at != nullptr && at != rec && k < rec->ringCount; ++k, at = at->next)
        if (bVector3Dot(at->contact.normal, rec->contact.normal) > cosine)
            ++count;
    return count;
}
