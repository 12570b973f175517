#include "engine/physics/collision/collision_node_calls.h"

#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/collision/collision_tree.h"

namespace {

// The defaults of the node calls: the simulation's tree operations.

int TreeInit(collNodeRef* handle, uint32_t kindFlags, void* owner, CollAABox* box, int, const char* name, int)
{
    return collNodeInit(handle, kindFlags, owner, box, name);
}

void TreeRelease(collNodeRef* handle, const char* name, int)
{
    collNodeRelease(handle, name);
}

void TreeInsert(void* tree, const collNodeRef& node, const collNodeRef& parent, int refit)
{
    collTreeInsert(static_cast<CollTree*>(tree), node, parent, refit);
}

// A removed node's children always move to its parent.
void TreeRemove(void* tree, const collNodeRef& node, int)
{
    collTreeRemove(static_cast<CollTree*>(tree), node);
}

void SetFlags(const collNodeRef& node, uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
              int refitParent, int toChildren)
{
    collNodeSetFlags(node, mask1, value1, mask2, value2, refitParent, toChildren);
}

void TreeUpdate(const collNodeRef& node, const collNodeRef& parent, int refit)
{
    collTreeUpdate(node, parent, refit);
}

void TreeRefit(void* tree, const collNodeRef& node, int mode)
{
    collTreeRefit(static_cast<CollTree*>(tree), node, mode);
}

constexpr CollNodeCalls kDefaultCalls = {TreeInit,        TreeRelease,       collNodeSetBounds, SetFlags,
                                         collNodeSetKindFlags, collNodeSetMotion, TreeInsert,   TreeRemove,
                                         TreeRefit,       TreeUpdate};
const CollNodeCalls* g_calls = &kDefaultCalls;

} // namespace

const CollNodeCalls& collGetNodeCalls()
{
    return *g_calls;
}

const CollNodeCalls* collSetNodeCalls(const CollNodeCalls* calls)
{
    const CollNodeCalls* previous = g_calls;
    g_calls = calls ? calls : &kDefaultCalls;
    return previous;
}

const CollNodeCalls& collDefaultNodeCalls()
{
    return kDefaultCalls;
}
