#include "engine/physics/world/contact_lookup.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_contact.h"

namespace {

enum class LinkSearch { Found, Complete, Full };

// Searches the body's links for an entry the test accepts. A body with a free link has every
// pair it is in among its links, so a miss there is final.
template <class Test>
LinkSearch SearchLinks(const SimActor* body, Test test, int32_t* index)
{
    bool full = true;
    for (const auto& slot : body->contactSlots) {
        if (!slot.body) {
            full = false;
            continue;
        }
        if (test(static_cast<const SimActor*>(slot.body))) {
            *index = slot.index;
            return LinkSearch::Found;
        }
    }
    return full ? LinkSearch::Full : LinkSearch::Complete;
}

SimContact* RecordAt(const SimWorld* world, int32_t index)
{
    if (!world->contactCache || index < 0 || index >= world->pairCapacity)
        return nullptr;
    return &world->contactCache[index];
}

} // namespace

bool simPairInOrder(const SimActor* a, const SimActor* b)
{
    const bool dynamicA = (a->flags & kSimActorDynamic) != 0;
    const bool dynamicB = (b->flags & kSimActorDynamic) != 0;
    if (dynamicA != dynamicB)
        return dynamicA;
    return a->creationSerial < b->creationSerial;
}

namespace {

// The pair's record through the links, else through `searchTable(first, second, eitherOrder)`:
// the lowest slot filed (first, second), or either way round, or -1.
template <class SearchTable>
SimContact* FindPair(const SimWorld* world, const SimActor* x, const SimActor* y, SearchTable searchTable)
{
    if (!world || !x || !y)
        return nullptr;
    int32_t index = -1;
    LinkSearch found = SearchLinks(x, [y](const SimActor* other) { return other == y; }, &index);
    if (found == LinkSearch::Found)
        return RecordAt(world, index);
    if (found == LinkSearch::Complete)
        return nullptr;
    found = SearchLinks(y, [x](const SimActor* other) { return other == x; }, &index);
    if (found == LinkSearch::Found)
        return RecordAt(world, index);
    if (found == LinkSearch::Complete || !world->pairTable)
        return nullptr;
    const SimActor* first = simPairInOrder(x, y) ? x : y;
    const SimActor* second = first == x ? y : x;
    // Detection files two static bodies by their nodes, not by serial: either order is theirs.
    const bool eitherOrder = !(x->flags & kSimActorDynamic) && !(y->flags & kSimActorDynamic);
    index = searchTable(first, second, eitherOrder);
    return index >= 0 ? RecordAt(world, index) : nullptr;
}

// The slots a look-up may read: up to the highest record in use.
int32_t SlotsInUse(const SimWorld* world)
{
    const int32_t n = world->highestContact + 1;
    return n < world->pairCapacity ? n : world->pairCapacity;
}

uint32_t PairHash(const SimActor* first, const SimActor* second)
{
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(first)) * 0x9e3779b97f4a7c15ull ^
                 uint64_t(reinterpret_cast<uintptr_t>(second)) * 0xc2b2ae3d27d4eb4full;
    h ^= h >> 29;
    return uint32_t(h ^ (h >> 32));
}

void BuildIndex(SimPairIndex* index)
{
    const SimWorld* world = index->world;
    const int32_t n = SlotsInUse(world);
    uint32_t size = 16;
    while (size < uint32_t(n) * 2u)
        size *= 2;
    index->mask = size - 1;
    index->entries.assign(size, SimPairIndex::Entry{nullptr, nullptr, -1});
    // In slot order, so that each pair keeps its lowest slot.
    for (int32_t i = 0; i < n; ++i) {
        const SimPairSlot& slot = world->pairTable[i];
        if (!slot.actorA)
            continue;
        for (uint32_t at = PairHash(slot.actorA, slot.actorB) & index->mask;; at = (at + 1) & index->mask) {
            SimPairIndex::Entry& entry = index->entries[at];
            if (!entry.first) {
                entry = {slot.actorA, slot.actorB, i};
                break;
            }
            if (entry.first == slot.actorA && entry.second == slot.actorB)
                break;
        }
    }
    index->built = true;
}

int32_t IndexedSlot(const SimPairIndex& index, const SimActor* first, const SimActor* second)
{
    for (uint32_t at = PairHash(first, second) & index.mask;; at = (at + 1) & index.mask) {
        const SimPairIndex::Entry& entry = index.entries[at];
        if (!entry.first)
            return -1;
        if (entry.first == first && entry.second == second)
            return entry.index;
    }
}

} // namespace

SimContact* simContactFind(const SimWorld* world, const SimActor* x, const SimActor* y)
{
    return FindPair(world, x, y, [world](const SimActor* first, const SimActor* second, bool eitherOrder) {
        const int32_t n = SlotsInUse(world);
        for (int32_t i = 0; i < n; ++i) {
            const SimPairSlot& slot = world->pairTable[i];
            if ((slot.actorA == first && slot.actorB == second) ||
                (eitherOrder && slot.actorA == second && slot.actorB == first))
                return i;
        }
        return int32_t(-1);
    });
}

void simPairIndexReset(SimPairIndex* index, const SimWorld* world)
{
    index->world = world;
    index->built = false;
}

SimContact* simContactFindIndexed(SimPairIndex* index, const SimActor* x, const SimActor* y)
{
    return FindPair(index->world, x, y, [index](const SimActor* first, const SimActor* second, bool eitherOrder) {
        if (!index->built)
            BuildIndex(index);
        const int32_t filed = IndexedSlot(*index, first, second);
        if (!eitherOrder)
            return filed;
        const int32_t turned = IndexedSlot(*index, second, first);
        if (filed < 0)
            return turned;
        return turned >= 0 && turned < filed ? turned : filed;
    });
}

SimContact* simContactFindSystem(const SimWorld* world, const SimActor* body, const SimSystemRecord* system)
{
    if (!world || !body || !system)
        return nullptr;
    int32_t index = -1;
    const auto inSystem = [system](const SimActor* other) { return other->system == system; };
    const LinkSearch found = SearchLinks(body, inSystem, &index);
    if (found == LinkSearch::Found)
        return RecordAt(world, index);
    if (found == LinkSearch::Complete || !world->pairTable)
        return nullptr;
    for (int32_t i = 0; i <= world->highestContact && i < world->pairCapacity; ++i) {
        const SimPairSlot& slot = world->pairTable[i];
        if (!slot.actorA)
            continue;
        const SimActor* other = slot.actorA == body ? slot.actorB : slot.actorB == body ? slot.actorA : nullptr;
        if (other && inSystem(other))
            return RecordAt(world, i);
    }
    return nullptr;
}

SimPairIndex* simWorldPairIndex(SimWorld* world)
{
    if (!world->pairIndex)
        world->pairIndex = new SimPairIndex();
    return world->pairIndex;
}

void simWorldReleasePairIndex(SimWorld* world)
{
    delete world->pairIndex;
    world->pairIndex = nullptr;
}
