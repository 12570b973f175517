#pragma once
// Finding a touching pair's cached contact: through the bodies' four contact links first, and
// through the world's pair table only when both bodies' links are full. Also the order in which
// a pair is filed.

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_world.h"

#include <cstdint>
#include <vector>

struct SimContact;

// True when (a, b) is the order the pair is filed in: the dynamic body first when only one is
// dynamic, else the body made first (the lower creation serial). Inline: detection asks it for
// every pair of bodies it meets.
inline bool simPairInOrder(const SimActor* a, const SimActor* b)
{
    const bool dynamicA = (a->flags & kSimActorDynamic) != 0;
    const bool dynamicB = (b->flags & kSimActorDynamic) != 0;
    if (dynamicA != dynamicB)
        return dynamicA;
    return a->creationSerial < b->creationSerial;
}

// The cached record of the pair (x, y) in either order, or null when they are not cached. The
// pair table is searched in filing order; two static bodies may be filed either way.
SimContact* simContactFind(const SimWorld* world, const SimActor* x, const SimActor* y);
// A cached record between the body and any body of the system, or null.
SimContact* simContactFindSystem(const SimWorld* world, const SimActor* body, const SimSystemRecord* system);

// The pair table indexed by pair, for the many look-ups of a pass (detection's search): read
// at the first look-up that needs the table. The world's own index (simWorldPairIndex) is then
// kept in step with the table by the cache as it files and drops pairs, so that it is read
// again only when it has to grow; any other index answers as the table was at that first read
// until it is reset.
struct SimPairIndex {
    struct Entry {
        const SimActor* first;
        const SimActor* second;
        int32_t index;  // the lowest slot filed this way, or kSimPairIndexStale
        int32_t count;  // the slots filed this way
    };
    const SimWorld* world = nullptr;
    const SimPairSlot* table = nullptr;  // the table that was read
    bool built = false;
    bool kept = false;  // the world's index, followed by the cache since it was read
    uint32_t mask = 0;
    uint32_t used = 0;  // entries in use
    std::vector<Entry> entries;
};

// An entry whose lowest slot was dropped while others remain: found again at its next look-up.
constexpr int32_t kSimPairIndexStale = -2;

// Forgets what the index held, so that the next look-up reads the world's table anew; the
// world's own index, kept in step with its table, is kept as it is.
void simPairIndexReset(SimPairIndex* index, const SimWorld* world);
// The index the world keeps for its detection, made at the first call; freed by
// simWorldReleasePairIndex (the world's release), so nothing of it outlives the world or lives
// with a thread.
SimPairIndex* simWorldPairIndex(SimWorld* world);
void simWorldReleasePairIndex(SimWorld* world);
// What simContactFind answers, with the table read through the index.
SimContact* simContactFindIndexed(SimPairIndex* index, const SimActor* x, const SimActor* y);
// The cache tells the world's index of each change to the pair table: after it files a pair in
// a slot, and before it clears one.
void simPairIndexFiled(SimWorld* world, int32_t slot);
void simPairIndexDropping(SimWorld* world, int32_t slot);
