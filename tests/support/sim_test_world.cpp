#include "support/sim_test_world.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"

namespace test_support {

namespace {
constexpr int32_t kPairs = 16;
constexpr size_t kRingLimit = 100000;
} // namespace

SimTestWorld::SimTestWorld()
{
    simCreateWorld(&world, kPairs, 0, nullptr, 0, 0, 0, 0, 0, 0);
}

SimTestWorld::~SimTestWorld()
{
    simDestroyWorld(&world);
}

void SimTestWorld::Add(SimActor* body)
{
    simWorldAddActor(&world, body, kCollNullNode);
}

std::vector<SimActor*> SimTestWorld::Ring(int ring) const
{
    std::vector<SimActor*> bodies;
    const SimActor* sentinel = world.awakeRings[ring];
    for (SimActor* at = sentinel->nextActive; at && at != sentinel && bodies.size() < kRingLimit; at = at->nextActive)
        bodies.push_back(at);
    return bodies;
}

std::vector<SimActor*> SimTestWorld::Actors() const
{
    std::vector<SimActor*> bodies;
    const SimActor* sentinel = world.allBodies;
    for (SimActor* at = sentinel->nextInWorld; at && at != sentinel && bodies.size() < kRingLimit;
         at = at->nextInWorld)
        bodies.push_back(at);
    return bodies;
}

bool SimTestWorld::RingsConsistent() const
{
    for (int r = 0; r < 3; ++r) {
        const SimActor* sentinel = r < 2 ? world.awakeRings[r] : world.allBodies;
        const SimActor* at = sentinel;
        size_t steps = 0;
        do {
            const SimActor* next = r < 2 ? at->nextActive : at->nextInWorld;
            if (!next || (r < 2 ? next->prevActive : next->prevInWorld) != at)
                return false;
            at = next;
        } while (at != sentinel && ++steps < kRingLimit);
        if (at != sentinel)
            return false;
    }
    return true;
}

} // namespace test_support
