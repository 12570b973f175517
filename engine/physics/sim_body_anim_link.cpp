// A body's link to the nodes of an animated actor: the link record, its flags and the second
// node's linked flag, with the body refiled in its world whenever the link changes.

#include "engine/physics/sim_body.h"

#include "engine/animation/actor.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

// Links are allocated on the same boundary as the bodies' own blocks.
constexpr uint32_t kBlockAlignment = 16;

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}

Quaternion TurnOf(const ActorNode* node)
{
    if (!node)
        return kQuatIdentity;
    Quaternion q;
    bMatrixToQuat(&q, node->model);
    return q;
}

// Under a pre-laid block the link stays with flags 0; otherwise it is freed.
void RemoveLink(SimActor* body)
{
    if (!body->animLink)
        return;
    if (body->flags & kSimActorPreLaid) {
        body->animLink->flags = 0;
        return;
    }
    bkFree(body->animLink, 1);
    body->animLink = nullptr;
}

} // namespace

int simActorSetAnimLink(SimActor* body, void* actor, uint32_t flags, ActorNode* first, ActorNode* second,
                        SimActor* partner, const AllocParams* params)
{
    if (!actor) {
        RemoveLink(body);
    } else {
        if (!body->animLink) {
            void* storage = bkAlloc(sizeof(SimAnimLink), &ParamsOr(params), kAllocKindRaw, kBlockAlignment, __FILE__,
                                    __LINE__);
            if (!storage) {
                bkMessage("simActorSetAnimLink: no memory for the link\n");
                return 0;
            }
            body->animLink = ::new (storage) SimAnimLink;
        }
        SimAnimLink* link = body->animLink;
        link->flags = flags;
        link->actor = actor;
        link->first = first;
        link->second = second;
        link->partner = partner;
        if (second) {
            if (second->flags & 0x2)
                link->flags |= kSimLinkNodeFlag2;
            if (second->flags & 0x1)
                link->flags |= kSimLinkNodeFlag1;
            if (second->flags & 0x4)
                link->flags |= kSimLinkNodeFlag4;
        }
        simActorSetAnimLinkFlags(body, 0xFFFFFFFFu, link->flags);
        link->slots[0].x = 0.0f;
        link->slots[0].y = 0.0f;
        link->slots[0].z = 0.0f;
        link->slots[2] = TurnOf(second);
        link->slots[1] = TurnOf(first);
    }
    if (body->world)
        simWorldRefileActor(body->world, body);
    return 1;
}

int simActorSetAnimLinkFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    SimAnimLink* link = body->animLink;
    if (!link)
        return 0;
    link->flags = (link->flags & ~mask) | (mask & values);
    if (ActorNode* node = link->second) {
        const SimSystemRecord* system = body->system;
        const bool firstOfSystem = system && system->bodyCount > 0 && system->bodies && system->bodies[0] == body;
        if (!firstOfSystem && !(link->flags & (kSimLinkUseSecondNode | kSimLinkKeepSecondNode)))
            node->flags &= ~kSimLinkedNodeFlag;
        else if (link->flags & kSimLinkNodeFlag2)
            node->flags |= kSimLinkedNodeFlag;
    }
    if (body->world)
        simWorldRefileActor(body->world, body);
    return 1;
}
