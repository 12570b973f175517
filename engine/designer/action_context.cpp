#include "engine/designer/action_context.h"

#include "engine/core/world_hooks.h"
#include "engine/designer/behaviour_hooks.h"

CQWorldNode* GetActionNode(CQActionContext* context)
{
    if (context == nullptr)
        return nullptr;
    if (context->node == nullptr && context->behaviour != nullptr)
        context->node = GetBehaviourPort().BehaviourNode(context->behaviour);
    return context->node;
}

CQMode_World* GetActionWorld(CQActionContext* context)
{
    if (context == nullptr)
        return nullptr;
    if (context->world == nullptr) {
        if (CQWorldNode* node = GetActionNode(context))
            context->world = GetWorldPort().NodeWorld(node);
    }
    return context->world;
}
