#pragma once
// A collision tree for tests of the behaviours that file collision nodes: while it lives, the
// node calls keep each parent's ring of children closed by a head node, as the simulation's
// tree does, and log every tree call ("insert child parent", "remove node keep", "update node
// parent", "refit node mode", "init flags", "release node"); node pools are made for it and the
// earlier calls and pools are put back afterwards.

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "support/bare_node_calls.h"

#include <string>
#include <vector>

namespace test_support {

class CollisionTreeRecorder {
public:
    CollisionTreeRecorder();
    ~CollisionTreeRecorder();
    CollisionTreeRecorder(const CollisionTreeRecorder&) = delete;
    CollisionTreeRecorder& operator=(const CollisionTreeRecorder&) = delete;

    // What the trees these nodes are filed in are known by.
    void* Tree() { return this; }
    // A node with its own box, filed under the parent (none: at the top) of this tree.
    collNodeRef MakeNode(const AABox& box, const collNodeRef& parent);
    // The parent's children along its ring.
    static std::vector<collNodeRef> Children(const collNodeRef& parent);
    static collNodeRef ParentOf(const collNodeRef& node);
    static void* TreeOf(const collNodeRef& node);
    // Nodes the pool has handed out and not taken back.
    static int LiveNodes();

    std::vector<std::string> log;

private:
    const CollNodeCalls* saved_;
    std::vector<AABox*> boxes_;
};

// The log's name of a node: its handle in hex, "none" without.
std::string NodeName(const collNodeRef& node);

} // namespace test_support
