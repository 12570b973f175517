#include "engine/collision/collision_pools.h"

void collCreateNodePools(int, int, int, int, const AllocParams*) {}

void collDestroyNodePools() {}
