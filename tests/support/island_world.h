#pragma once
// A simulation world for island and constraint-pass tests: bodies are plain records (or real
// bodies added by the test), cached contacts are written into the cache the way the contact
// cache leaves them, and joint records are linked into the joint ring by hand. Everything the
// scene links is unlinked again when it ends.

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_contact.h"
#include "support/node_pools.h"

#include <cstdint>
#include <deque>
#include <string>

namespace test_support {

class IslandWorld {
public:
    // A world of the given pair capacity and solver rows.
    explicit IslandWorld(int32_t pairs = 16, int32_t solverRows = 0);
    ~IslandWorld();
    IslandWorld(const IslandWorld&) = delete;
    IslandWorld& operator=(const IslandWorld&) = delete;

    // A plain body record of a kind letter: 'D' dynamic, 'S' static, 'L' dynamic and locked,
    // 'Z' dynamic and asleep. Unit mass and inertia, at the point.
    SimActor* Body(char kind, const Vector3& at = {0.0f, 0.0f, 0.0f, 1.0f});
    // Gives a body a shape record of the inverse mass, with a world inverse inertia of the
    // diagonal given.
    void Mass(SimActor* body, float inverseMass, float inverseInertia);
    // A cached contact of A against B (B may be null) with the flags (in use added).
    SimContact* Contact(SimActor* a, SimActor* b, uint32_t flags = 0);
    // An enabled joint record between the bodies (either may be null), linked at the ring's end.
    SimJointRecord* Joint(SimActor* a, SimActor* b, uint32_t flags = 0);
    // Links a record made elsewhere at the ring's end; it is unlinked when the scene ends.
    void Link(SimJointRecord* record);
    // The cache index of a contact.
    int32_t IndexOf(const SimContact* c) const { return int32_t(c - world.contactCache); }

    SimWorld world{};

private:
    ScopedNodePools pools_;
    std::deque<SimActor> bodies_;
    std::deque<SimJointRecord> joints_;
    std::deque<CollShape> shapes_;
    std::deque<SimJointRecord*> linked_;
};

// Letters of the island partition of a set of numbers: equal numbers get one letter, 0 gets '0'.
std::string IslandLetters(const int32_t* numbers, size_t count);

} // namespace test_support
