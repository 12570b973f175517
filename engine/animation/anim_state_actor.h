#pragma once
// An actor's animation state share: its pool of state nodes with the root (made with the
// share), the repeat word, the pose-buffer slots (one per state node), this frame's and the
// previous frame's evaluated nodes, the playing-leaf list and the deferred animation-event
// queue. One block holds it all, so the share is made and freed in one piece beside the actor.

#include <cstddef>
#include <cstdint>

#include "engine/animation/anim_state_nodes.h"

struct Actor;
struct ActorNode;
struct ActorAnim;
struct AnimEventKey;

// A deferred animation event waiting for the main thread.
struct AnimDeferredEventRecord {
    const AnimEventKey* event;
    ActorNode* actorNode;
    const ActorAnim* animation;
    AnimStateNode* stateNode;
    int32_t fromFrame;   // 10 fraction bits
    int32_t toFrame;
    uint32_t flags;
};
constexpr uint32_t kAnimDeferredEventPending = 0x1;
constexpr uint32_t kAnimDeferredEventDeferred = 0x2;

// Four pointers and three words: 28 bytes at pointer width 4.
constexpr size_t AnimDeferredEventRecordSize(size_t pointerWidth)
{
    return (4 * pointerWidth + 3 * 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(AnimDeferredEventRecordSize(4) == 28);
static_assert(AnimDeferredEventRecordSize(sizeof(void*)) == sizeof(AnimDeferredEventRecord));

// A pose entry: position, turn and scale (48 bytes); compact actors keep the first 32.
struct AnimPoseEntry {
    Vector3 position;
    Quaternion turn;
    Vector3 scale;
};
constexpr uint32_t kPoseEntryFull = 48;
constexpr uint32_t kPoseEntryCompact = 32;
static_assert(sizeof(AnimPoseEntry) == kPoseEntryFull);
constexpr int kAnimExtraValues = 8;  // extra values per actor node

// The actor's own handler of its deferred events (replaces the default dispatch).
using AnimEventDispatcher = void (*)(Actor* actor);

struct AnimStateActor {
    AnimStateTree tree;
    SlotPool poses;
    BoundedPtrList evaluated;          // this frame's nodes taking part
    BoundedPtrList previous;           // the previous frame's
    BoundedPtrList leaves;             // playing leaves of this frame
    AnimDeferredEventRecord* events;
    int32_t eventCount;
    uint16_t eventCapacity;
    uint16_t entrySize;                // 32 or 48
    float lastBlendStep;
    AnimEventDispatcher dispatcher;    // null: the library's dispatch
};

// Makes the share of an actor with `capacity` state nodes (1..255) and room for
// `eventCapacity` deferred events, with its root, and hangs it on the actor. The channel
// weights and pose buffers cover the actor's nodes; the pose entries are compact when the
// actor has flag 0x100. Null (and a message) on bad sizes, a missing node array, too many
// actor nodes, an actor that already has a share, or no memory.
AnimStateActor* bCreateActorAnimStates(Actor* actor, int capacity, int eventCapacity);
// Frees the share and clears the actor's pointer; nothing without one.
void bDestroyActorAnimStates(Actor* actor);
// The share's tree, or null.
AnimStateTree* bActorStateTree(Actor* actor);
