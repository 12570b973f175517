#pragma once
// A real simulation world for body tests: created empty on construction (16 pairs, the built-in
// materials) with its collision tree, and destroyed afterwards. Bodies enter it through
// simWorldAddActor.

#include "engine/collision/collision_node.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_world.h"
#include "support/node_pools.h"

#include <vector>

namespace test_support {

// Where a node stands: its slot, whether it is in a collision tree, its parent, and whether two
// references name the same node.
inline uint16_t Slot(const collNodeRef& node)
{
    return collHandleSlot(node.handle);
}

inline bool InTree(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->tree[Slot(node)] != nullptr;
}

inline collNodeRef ParentOf(const collNodeRef& node)
{
    return node.block->parent[Slot(node)];
}

inline bool Same(const collNodeRef& a, const collNodeRef& b)
{
    return a.handle == b.handle && a.block == b.block;
}

inline collNodeRef BodyNode(const SimActor* body)
{
    return {body->node.handle, body->node.block};
}

class SimTestWorld {
public:
    SimTestWorld();
    ~SimTestWorld();
    SimTestWorld(const SimTestWorld&) = delete;
    SimTestWorld& operator=(const SimTestWorld&) = delete;

    // simWorldAddActor at the tree's top level.
    void Add(SimActor* body);
    // Bodies of active ring `ring` in order, from the sentinel on.
    std::vector<SimActor*> Ring(int ring) const;
    // Bodies of the actor ring in order.
    std::vector<SimActor*> Actors() const;
    // Whether every ring's next and previous links agree.
    bool RingsConsistent() const;
    // The tree the world's nodes go into.
    void* Tree() const { return world.collisionTree; }

private:
    // The world's collision tree comes from the node pools.
    ScopedNodePools pools_;

public:
    SimWorld world{};
};

} // namespace test_support
