#pragma once
// A stand-in for the physics world as the bodies see it: a minimal SimWorld with its two awake
// rings and the ring of all bodies, a table of world calls that records every call (removal
// also takes the body out as the default does), and a table of node calls that records the
// tree operations with their modes while doing what the defaults do. Each recorder installs its
// table while it lives and puts the previous one back.

#include "engine/collision/collision_node.h"
#include "support/bare_node_calls.h"
#include "engine/physics/sim_world.h"

#include <vector>

namespace test_support {

enum class WorldCall { Refile, Remove, DropPairs, RefreshLinks, DestroyContact, RefreshJointMasses, ShiftJointAnchors,
                       CollideActors, MaterialParams, SetSystemFlags, RebuildJointGroup, SolveJointGroup };

struct WorldCallRecord {
    WorldCall call;
    SimWorld* world;
    SimActor* body;
    Vector3 offset;
    SimSystemRecord* system;  // the system calls'
    float value;              // the solve's step length; the flag call's values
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
    // What the stand-in answers: every pair collides with these contacts (up to the room
    // given), and every material pair has these parameters.
    std::vector<CollContact> contacts;
    float materialParams[5] = {};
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

// A world with empty rings, a collision tree to insert into, and no gravity or threshold set
// unless the test sets them. Bodies are put in with Add, which also links them awake. Its tree
// is only an address, so the bare node calls serve it unless a recorder is installed.
struct TestWorld {
    TestWorld();
    // Puts the body in the world: the ring of all bodies and, when awake, the first awake ring.
    void Add(SimActor* body);
    // Bodies of awake ring `ring` in order, from the sentinel on.
    std::vector<SimActor*> Ring(int ring) const;
    // Whether every ring's next and previous links agree.
    bool RingsConsistent() const;

    SimWorld world{};
    SimActor* sentinels[3];
    int tree = 0;  // the collision tree is only an address to the bodies

private:
    BareNodeCallsScope bareCalls_;
    std::vector<unsigned char> storage_;
};

} // namespace test_support
