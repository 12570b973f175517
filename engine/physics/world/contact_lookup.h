#pragma once
// Finding a touching pair's cached contact: through the bodies' four contact links first, and
// through the world's pair table only when both bodies' links are full. Also the order in which
// a pair is filed.

#include "engine/physics/sim_world.h"

#include <cstdint>
#include <vector>

struct SimContact;

// True when (a, b) is the order the pair is filed in: the dynamic body first when only one is
// dynamic, else the body made first (the lower creation serial).
bool simPairInOrder(const SimActor* a, const SimActor* b);

// The cached record of the pair (x, y) in either order, or null when they are not cached. The
// pair table is searched in filing order; two static bodies may be filed either way.
SimContact* simContactFind(const SimWorld* world, const SimActor* x, const SimActor* y);
// A cached record between the body and any body of the system, or null.
SimContact* simContactFindSystem(const SimWorld* world, const SimActor* body, const SimSystemRecord* system);

// The pair table indexed by pair, for the many look-ups of a pass in which the table does not
// change (detection's search): read at most once, at the first look-up that needs the table.
struct SimPairIndex {
    struct Entry {
        const SimActor* first;
        const SimActor* second;
        int32_t index;  // the lowest slot filed this way
    };
    const SimWorld* world = nullptr;
    bool built = false;
    uint32_t mask = 0;
    std::vector<Entry> entries;
};

// Forgets what the index held: the next look-up reads the world's table anew.
void simPairIndexReset(SimPairIndex* index, const SimWorld* world);
// The index the world keeps for its detection, made at the first call; freed by
// simWorldReleasePairIndex (the world's release), so nothing of it outlives the world or lives
// with a thread.
SimPairIndex* simWorldPairIndex(SimWorld* world);
void simWorldReleasePairIndex(SimWorld* world);
// What simContactFind answers, with the table read through the index.
SimContact* simContactFindIndexed(SimPairIndex* index, const SimActor* x, const SimActor* y);
