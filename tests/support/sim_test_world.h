#pragma once
// A real simulation world for body tests: created empty on construction (16 pairs, the built-in
// materials) and destroyed afterwards. Bodies enter it through simWorldAddActor. While the world
// has no collision tree of its own, nodes are filed under a placeholder address that the node
// calls only store.

#include "engine/physics/sim_world.h"

#include <vector>

namespace test_support {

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

    SimWorld world{};

private:
    int placeholderTree_ = 0;
};

} // namespace test_support
