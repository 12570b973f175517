#include "support/node_pools.h"

#include "engine/collision/collision_node.h"
#include "support/memory_system.h"

namespace test_support {

ScopedNodePools::ScopedNodePools()
{
    EnsureMemorySystem();
    if (collGetNodePool() == nullptr) {
        collCreateNodePools(kCollNodeDefaultPages, kCollNodeDefaultEntries, 0, 1, nullptr);
        made_ = true;
    }
}

ScopedNodePools::~ScopedNodePools()
{
    if (made_)
        collDestroyNodePools();
}

} // namespace test_support
