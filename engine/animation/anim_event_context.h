#pragma once
// What an animation event's action list can learn about the event that started it: while
// RunAnimationEventActions runs, the trigger's arguments are published in one global context,
// and the list's actions receive an argument whose type test names it an animation-event
// argument. Main thread only.

#include "engine/designer/action_list.h"

#include <cstdint>

class CQWorldNode;

// The parts of the actor library's records that an event run reads: the actor's owner and the
// world node that owner sits on (null when it has none).
struct ActorUserRecord {
    void* object;
    CQWorldNode* node;
};
struct AnimationEventActor {
    ActorUserRecord* userRecord;
};
struct AnimationEventRecord {
    uint32_t firstWord;
    uint32_t secondWord;
    CQActionListEntry* actions;
};

constexpr uint32_t kAnimationEventFlagCaller = 0x1;  // the trigger's flag bit 0
constexpr uint32_t kAnimationEventFlagUsed = 0x2;    // set by actions that use the context

struct AnimationEventContext {
    AnimationEventActor* actor;
    // The world node of the actor's owner: node parameters of the event's actions are
    // resolved from it. Null when the owner has none.
    CQWorldNode* instanceNode;
    void* node;
    void* animationState;
    const AnimationEventRecord* event;
    uint32_t value;
    uint32_t fromPosition;
    uint32_t toPosition;
    uint32_t flags;
    uint32_t eventWord;
    float values[2];
};

// All zero between runs.
extern AnimationEventContext gAnimationEventContext;

class AnimationEventArgument : public ObjectCallerArgument {
public:
    AnimationEventArgument(void* object, AnimationEventContext* context)
        : ObjectCallerArgument(object, 0, 0), context(context)
    {
    }
    static ActionArgumentTypeId TypeId() { return &sTypeWord; }
    // True for its own id and for ObjectCallerArgument's.
    bool IsType(ActionArgumentTypeId typeId) const override
    {
        return typeId == TypeId() || typeId == ObjectCallerArgument::TypeId();
    }

    AnimationEventContext* context;

private:
    inline static uint32_t sTypeWord = 0;
};

// A 32-bit identity of an actor instance or an animation taking part in an event, which the
// event's clients can ask for the same object to match what an action printed: the same
// object has the same identity for the life of the process, two objects never share one, and
// no address is cut to 32 bits. 0 for null. Main thread only.
uint32_t AnimationEventIdentity(const void* object);

// Publishes the event, runs its action list and takes the context back down. A run nested in
// another (an action that makes another event fire) gives the outer run its context back.
void RunAnimationEventActions(AnimationEventActor* actor, void* node, const AnimationEventRecord* event,
                              void* animationState, uint32_t value, uint32_t fromPosition, uint32_t toPosition,
                              uint32_t flags);
