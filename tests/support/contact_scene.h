#pragma once
// A world with bodies for the contact cache and collision event tests: balls and blocks in a
// real world, contacts and events written the way collision detection writes them, and a
// stand-in for the pair re-test that answers from a list the test sets.

#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_contact.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <vector>

namespace test_support {

class ContactScene : public BodyTest {
public:
    // A contact at the point with the (given, unit) normal from B towards A.
    static CollContact Contact(const Vector3& point, const Vector3& normal, float depth, float fraction = 0.0f);
    // The records of the ring from `rec`, following next.
    static std::vector<SimContact*> Ring(SimContact* rec);

    // What the pair re-test answers: these contacts (at most the room), and how often it ran.
    static std::vector<CollContact> retest;
    static int retestCalls;

protected:
    void SetUp() override;
    void TearDown() override;

    SimWorld* World() { return &world_.world; }
    // A sphere of radius 0.5 in the world.
    SimActor* Ball(const Vector3& at, float mass = 1.0f, uint32_t flags = 0x1);
    // A static block of half size 1 in the world.
    SimActor* Block(const Vector3& at);
    // Appends an event of the pair (handled flag 0x1 unless told).
    SimCollisionEvent& AddEvent(SimActor* a, SimActor* b, const CollContact& contact, uint32_t handled = 0x1,
                                SimContact* cached = nullptr);
    // Caches the pair's contacts as the end of a pass does; the last record of its ring.
    SimContact* Cache(SimActor* a, SimActor* b, const std::vector<CollContact>& contacts);

private:
    SimTestWorld world_;
    SimWorldCalls calls_{};
};

} // namespace test_support
