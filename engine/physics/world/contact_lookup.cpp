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
    index->used = 0;
    index->entries.assign(size, SimPairIndex::Entry{nullptr, nullptr, -1, 0});
    // In slot order, so that each pair keeps its lowest slot.
    for (int32_t i = 0; i < n; ++i) {
        const SimPairSlot& slot = world->pairTable[i];
        if (!slot.actorA)
            continue;
        for (uint32_t at = PairHash(slot.actorA, slot.actorB) & index->mask;; at = (at + 1) & index->mask) {
            SimPairIndex::Entry& entry = index->entries[at];
            if (!entry.first) {
                entry = {slot.actorA, slot.actorB, i, 1};
                ++index->used;
                break;
            }
            if (entry.first == slot.actorA && entry.second == slot.actorB) {
                ++entry.count;
                break;
            }
        }
    }
    index->table = world->pairTable;
    index->kept = world->pairIndex == index;
    index->built = true;
}

// The entry of the pair, or the empty entry where it would go.
uint32_t EntryAt(const SimPairIndex& index, const SimActor* first, const SimActor* second)
{
    for (uint32_t at = PairHash(first, second) & index.mask;; at = (at + 1) & index.mask) {
        const SimPairIndex::Entry& entry = index.entries[at];
        if (!entry.first || (entry.first == first && entry.second == second))
            return at;
    }
}

// The lowest slot the table files the pair in; the pair is filed somewhere.
int32_t LowestSlot(const SimWorld* world, const SimActor* first, const SimActor* second)
{
    const int32_t capacity = world->pairCapacity;
    for (int32_t i = 0; i < capacity; ++i)
        if (world->pairTable[i].actorA == first && world->pairTable[i].actorB == second)
            return i;
    return -1;
}

int32_t IndexedSlot(SimPairIndex& index, const SimActor* first, const SimActor* second)
{
    SimPairIndex::Entry& entry = index.entries[EntryAt(index, first, second)];
    if (!entry.first)
        return -1;
    if (entry.index == kSimPairIndexStale)
        entry.index = LowestSlot(index.world, first, second);
    // Slots past the highest record in use are not read, as a walk of the table would not.
    return entry.index < SlotsInUse(index.world) ? entry.index : -1;
}

// Takes the entry at `at` out, moving later entries of its probe run back so that every entry
// stays reachable from its home position.
void RemoveEntry(SimPairIndex* index, uint32_t at)
{
    const uint32_t mask = index->mask;
    uint32_t hole = at;
    for (uint32_t next = (hole + 1) & mask; index->entries[next].first; next = (next + 1) & mask) {
        const SimPairIndex::Entry& entry = index->entries[next];
        const uint32_t home = PairHash(entry.first, entry.second) & mask;
        // The entry may fill the hole unless its home lies after the hole, up to where it is.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            index->entries[hole] = entry;
            hole = next;
        }
    }
    index->entries[hole] = SimPairIndex::Entry{nullptr, nullptr, -1, 0};
    --index->used;
}

// The world's index when it follows the table, else null.
SimPairIndex* KeptIndex(const SimWorld* world)
{
    SimPairIndex* index = world->pairIndex;
    return index != nullptr && index->built && index->kept && index->table == world->pairTable ? index : nullptr;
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
    if (index->built && index->kept && index->world == world && world->pairIndex == index &&
        index->table == world->pairTable)
        return;
    index->world = world;
    index->built = false;
    index->kept = false;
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

void simPairIndexFiled(SimWorld* world, int32_t slot)
{
    SimPairIndex* index = KeptIndex(world);
    if (index == nullptr)
        return;
    const SimPairSlot& filed = world->pairTable[slot];
    if (!filed.actorA)
        return;
    const uint32_t at = EntryAt(*index, filed.actorA, filed.actorB);
    SimPairIndex::Entry& entry = index->entries[at];
    if (entry.first) {
        ++entry.count;
        if (entry.index != kSimPairIndexStale && slot < entry.index)
            entry.index = slot;
        return;
    }
    // At half full the index is read again, at a size for the table as it then is.
    if ((index->used + 1) * 2 > index->mask + 1) {
        index->built = false;
        index->kept = false;
        return;
    }
    entry = {filed.actorA, filed.actorB, slot, 1};
    ++index->used;
}

void simPairIndexDropping(SimWorld* world, int32_t slot)
{
    SimPairIndex* index = KeptIndex(world);
    if (index == nullptr)
        return;
    const SimPairSlot& dropped = world->pairTable[slot];
    if (!dropped.actorA)
        return;
    const uint32_t at = EntryAt(*index, dropped.actorA, dropped.actorB);
    SimPairIndex::Entry& entry = index->entries[at];
    if (!entry.first) {
        // Not what the table held when it was read: read it again.
        index->built = false;
        index->kept = false;
        return;
    }
    if (--entry.count <= 0)
        RemoveEntry(index, at);
    else if (entry.index == slot)
        entry.index = kSimPairIndexStale;
}
