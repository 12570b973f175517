#include "engine/animation/anim_event_context.h"

#include <unordered_map>

AnimationEventContext gAnimationEventContext = {};

namespace {

// Runs in progress: only the outermost one leaves the context cleared.
int gRunDepth = 0;

// Identities handed out so far, by object; the next one to hand out.
std::unordered_map<const void*, uint32_t>& Identities()
{
    static std::unordered_map<const void*, uint32_t> identities;
    return identities;
}
uint32_t gNextIdentity = 1;

} // namespace

void RunAnimationEventActions(AnimationEventActor* actor, void* node, const AnimationEventRecord* event,
                              void* animationState, uint32_t value, uint32_t fromPosition, uint32_t toPosition,
                              uint32_t flags)
{
    const AnimationEventContext outer = gAnimationEventContext;
    ++gRunDepth;

    AnimationEventContext& context = gAnimationEventContext;
    context.actor = actor;
    context.instanceNode = actor && actor->userRecord ? actor->userRecord->node : nullptr;
    context.node = node;
    context.animationState = animationState;
    context.event = event;
    context.value = value;
    context.fromPosition = fromPosition;
    context.toPosition = toPosition;
    context.flags = flags & kAnimationEventFlagCaller;
    context.eventWord = event ? event->secondWord : 0;
    context.values[0] = 0.0f;
    context.values[1] = 0.0f;

    void* object = actor && actor->userRecord ? actor->userRecord->object : nullptr;
    {
        AnimationEventArgument argument(object, &context);
        if (event)
            ExecuteActionList(event->actions, &argument, 0);
    }

    --gRunDepth;
    if (gRunDepth > 0)
        gAnimationEventContext = outer;
    else
        gAnimationEventContext = AnimationEventContext{};
}

uint32_t AnimationEventIdentity(const void* object)
{
    if (object == nullptr)
        return 0;
    auto [at, added] = Identities().try_emplace(object, gNextIdentity);
    if (added)
        ++gNextIdentity;
    return at->second;
}
