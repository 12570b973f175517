#pragma once
// Finding a touching pair's cached contact: through the bodies' four contact links first, and
// through the world's pair table only when both bodies' links are full. Also the order in which
// a pair is filed.

#include "engine/physics/sim_world.h"

struct SimContact;

// True when (a, b) is the order the pair is filed in: the dynamic body first when only one is
// dynamic, else the body made first (the lower creation serial).
bool simPairInOrder(const SimActor* a, const SimActor* b);

// The cached record of the pair (x, y) in either order, or null when they are not cached.
SimContact* simContactFind(const SimWorld* world, const SimActor* x, const SimActor* y);
// A cached record between the body and any body of the system, or null.
SimContact* simContactFindSystem(const SimWorld* world, const SimActor* body, const SimSystemRecord* system);
