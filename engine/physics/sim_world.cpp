#include "engine/physics/sim_world.h"

#include "engine/collision/sim_actor.h"
#include "engine/collision/pair_table.h"
#include "engine/physics/collision/collision_detect.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"

namespace {

void DropPairs(SimWorld* world, SimActor* body)
{
    simContactReleaseActor(world, body);
}

// The body's cached pairs go with it; the list is let go.
void DestroyContacts(SimActor* body)
{
    if (body->world != nullptr)
        simContactReleaseActor(body->world, body);
    body->contacts = nullptr;
}

constexpr SimWorldCalls kDefaultCalls = {DropPairs, simActorRefreshLinks, DestroyContacts, simCollideActors};
const SimWorldCalls* g_calls = &kDefaultCalls;

} // namespace

const SimWorldCalls& simGetWorldCalls()
{
    return *g_calls;
}

const SimWorldCalls* simSetWorldCalls(const SimWorldCalls* calls)
{
    const SimWorldCalls* previous = g_calls;
    g_calls = calls ? calls : &kDefaultCalls;
    return previous;
}

const SimWorldCalls& simDefaultWorldCalls()
{
    return kDefaultCalls;
}
