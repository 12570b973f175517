#include "engine/physics/sim_world.h"

#include "engine/collision/sim_actor.h"
#include "engine/collision/pair_table.h"
#include "engine/physics/articulated.h"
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

void DefaultSetSystemFlags(SimSystemRecord* system, uint32_t mask, uint32_t values)
{
    system->flags = (system->flags & ~mask) | (values & mask);
}

// Without a world there is no group to build; the joints are still marked as the world marks them.
void DefaultRebuildJointGroup(SimSystemRecord* system)
{
    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimArticulatedJoint* joint = static_cast<SimArticulatedJoint*>(system->joints[i]);
        for (; joint; joint = joint->secondRecord)
            joint->flags |= kSimJointGrouped;
    }
}

void DefaultSolveJointGroup(SimSystemRecord*, float) {}

constexpr SimWorldCalls kDefaultCalls = {DropPairs,             simActorRefreshLinks,  DestroyContacts,
                                         simCollideActors,      DefaultSetSystemFlags, DefaultRebuildJointGroup,
                                         DefaultSolveJointGroup};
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
