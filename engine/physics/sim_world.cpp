#include "engine/physics/sim_world.h"

#include "engine/collision/sim_actor.h"
#include "engine/collision/pair_table.h"
#include "engine/physics/articulated.h"
#include "engine/physics/sim_body.h"

namespace {

SimActor* DefaultRefile(SimWorld*, SimActor* body)
{
    return body;
}

// Without the world's own table the body leaves what the bodies themselves link: its node's
// tree, its awake ring and the ring of all bodies.
void DefaultRemove(SimWorld* world, SimActor* body)
{
    simActorWake(body, 1);
    const collNodeRef node = {body->node.handle, body->node.block};
    if (collNodeExists(node)) {
        void* tree = node.block->tree[collHandleSlot(node.handle)];
        if (tree)
            collGetNodeCalls().treeRemove(tree, node, 0);
    }
    simActorUnlinkActive(body);
    if (body->nextInWorld && body->prevInWorld) {
        body->nextInWorld->prevInWorld = body->prevInWorld;
        body->prevInWorld->nextInWorld = body->nextInWorld;
        if (world->bodyCount > 0)
            --world->bodyCount;
    }
    body->nextInWorld = nullptr;
    body->prevInWorld = nullptr;
    body->reserved1 = 0;
    body->islandId = 0;
    body->world = nullptr;
}

void DefaultBodyCall(SimWorld*, SimActor*) {}

// Contact records belong to the world; without it the list is only let go.
void DefaultDestroyContact(SimActor* body)
{
    body->contacts = nullptr;
}

void DefaultShiftAnchors(SimWorld*, SimActor*, const Vector3&) {}

// The two placed shapes through the pair table; a user shape is the world's to call.
int32_t DefaultCollide(SimActor* a, SimActor* b, const Vector3* displacement, uint32_t flags, CollContact* contacts,
                       int32_t maximum)
{
    if (!a || !b || !a->placedShape || !b->placedShape)
        return 0;
    return CollidePair(int32_t(a->kind), a->placedShape, int32_t(b->kind), b->placedShape, displacement, flags,
                       contacts, maximum, nullptr);
}

// Without the world's material table every parameter is 0.
void DefaultMaterialParams(SimWorld*, uint32_t, uint32_t, float* params)
{
    for (int i = 0; i < 5; ++i)
        params[i] = 0.0f;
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

constexpr SimWorldCalls kDefaultCalls = {DefaultRefile,         DefaultRemove,   DefaultBodyCall,     DefaultBodyCall,
                                         DefaultDestroyContact, DefaultBodyCall, DefaultShiftAnchors, DefaultCollide,
                                         DefaultMaterialParams, DefaultSetSystemFlags, DefaultRebuildJointGroup,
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

SimActor* simWorldRefileActor(SimWorld* world, SimActor* body)
{
    if (!world || !body)
        return body;
    if (body->animLink)
        body->flags |= kSimActorAnimated;
    else
        body->flags &= ~kSimActorAnimated;
    return g_calls->refile(world, body);
}
