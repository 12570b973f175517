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

SimContact* simContactFind(const SimWorld* world, const SimActor* x, const SimActor* y)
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
    for (int32_t i = 0; i <= world->highestContact && i < world->pairCapacity; ++i) {
        const SimPairSlot& slot = world->pairTable[i];
        if (slot.actorA == first && slot.actorB == second)
            return RecordAt(world, i);
    }
    return nullptr;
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
