// Node references resolved in the world: the cached node while its slot still holds it, else
// a lookup by name hash and scope in the context's world.

#include "engine/core/node_reference.h"

#include "engine/world/behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

namespace {

CQMode_World* ContextWorld(const CQWorldNode* context)
{
    if (context != nullptr && !context->IsNone() && context->Sector() != nullptr)
        return context->Sector()->world;
    return GetCurrentWorld();
}

} // namespace

CQWorldNode* CQNodeReference::Resolve(CQWorldNode* context)
{
    if (CQWorldNode* cached = handle.GetNode())
        return cached;
    CQMode_World* world = ContextWorld(context);
    if (world == nullptr)
        return nullptr;
    return world->FindNodeByHash(nameHash, nullptr, context, int(scope));
}

CQBehaviour* CQNodeReference::FindBehaviour(int kind, CQWorldNode* context)
{
    CQWorldNode* node = Resolve(context);
    if (node == nullptr)
        return nullptr;
    if (CQBehaviour* found = node->GetBehaviour(uint8_t(kind)))
        return found;
    // A placeholder: the node a referencing behaviour placed there carries it.
    const CQBehaviour* placeholder = node->GetBehaviour(kBehaviourKindNodeRef);
    CQWorldNode* target = placeholder != nullptr ? static_cast<const CQBehaviourNodeRef*>(placeholder)->GetTarget()
                                                 : nullptr;
    return target != nullptr ? target->GetBehaviour(uint8_t(kind)) : nullptr;
}

CQWorldNode* CQNodeReference::ResolveInWorld(CQWorldNode* context, CQMode_World* world)
{
    CQWorldNode* node = handle.GetNode();
    if (node == nullptr && world != nullptr)
        node = world->FindNodeByHash(nameHash, nullptr, context, int(scope));
    handle = CheckedHandleOf(node);
    return node;
}

void CQNodeReference::SetFromNode(CQWorldNode* node)
{
    scope = 0;
    handle = kNoNodeHandle;
    if (node != nullptr && !node->IsNone()) {
        nameHash = node->NameHash();
        ResolveInWorld(node, node->Sector() != nullptr ? node->Sector()->world : nullptr);
        return;
    }
    nameHash = 0;
    Refresh(static_cast<CQWorldNode*>(nullptr));
}

CQWorldNode* ResolveNodeReference(const CQNodeReference& reference, CQWorldNode* context)
{
    CQNodeReference copy = reference;
    return copy.Resolve(context);
}
