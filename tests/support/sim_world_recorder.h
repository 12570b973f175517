#pragma once
// Recorders of the hooks the bodies reach: the world's hook table (contact cache, collision
// detection), recording every call, and the node calls, recording the tree operations
// with their modes while doing what the defaults do. Each recorder installs its table while it
// lives and puts the previous one back. A real world for body tests is support/sim_test_world.h.

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/sim_world.h"

#include <vector>

namespace test_support {

enum class WorldCall { DropPairs, RefreshLinks, DestroyContact, CollideActors };

struct WorldCallRecord {
    WorldCall call;
    SimWorld* world;
    SimActor* body;
};

// A contact record as the stand-in keeps it: the body's list is a chain of these.
struct TestContact {
    TestContact* next;
};

class SimWorldRecorder {
public:
    SimWorldRecorder();
    ~SimWorldRecorder();
    SimWorldRecorder(const SimWorldRecorder&) = delete;
    SimWorldRecorder& operator=(const SimWorldRecorder&) = delete;

    int Count(WorldCall call, const SimActor* body = nullptr) const;
    std::vector<WorldCallRecord> calls;
    // What the stand-in answers: every pair collides with these contacts (up to the room given).
    std::vector<CollContact> contacts;
    uint32_t lastPairFlags = 0;
    int32_t lastMaximum = 0;

private:
    const SimWorldCalls* previous_;
};

enum class NodeCall { Insert, Remove, Refit, SetFlags, SetKindFlags, SetBounds };

struct NodeCallRecord {
    NodeCall call;
    collNodeRef node;
    int mode;  // insert and refit modes; 0 otherwise
};

class NodeCallRecorder {
public:
    NodeCallRecorder();
    ~NodeCallRecorder();
    NodeCallRecorder(const NodeCallRecorder&) = delete;
    NodeCallRecorder& operator=(const NodeCallRecorder&) = delete;

    int Count(NodeCall call, int mode = -1) const;
    std::vector<NodeCallRecord> calls;

private:
    const CollNodeCalls* previous_;
};

} // namespace test_support
