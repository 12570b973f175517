#pragma once
// The playback node classes the product plays animations with: the anim node, which keeps its
// own time (told in frames by the time listeners), collects the animation events its play
// crossed and samples its animation into its pose, and the queue node, which moves its
// children's faders on, passes their weights to the links, blends the children's poses by
// those weights and drops the children whose fader went Off. Both, with the snapshot node,
// are registered under the class names the playback owners look up.

#include "engine/animation/playback/queue_transitions.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

// The type record of a node class: its size, the per-child data size and a construct function
// that builds the class in a zeroed slot, found by the hash of the class name.
template <typename Node>
PlaybackNodeType MakePlaybackNodeType(const char* className, int32_t perChildSize)
{
    PlaybackNodeType type{};
    type.baseSize = int32_t(sizeof(Node));
    type.perChildSize = perChildSize;
    type.construct = [](void* memory) -> CQPlaybackGraphNode* { return new (memory) Node; };
    type.nameHash = HashName(className);
    return type;
}

class PlaybackAnimNode : public CQPlaybackGraphNodeAnim,
                         public PlaybackEvaluator,
                         public PlaybackPreparer,
                         public PlaybackListener {
public:
    PlaybackAnimNode();
    ~PlaybackAnimNode() override;
    // Advances the play by frames x phase rate x speed: modes 0 and 2 wrap, 1 holds at the
    // end, 3 ends (held at its end) once its repeat count is used up; a child waiting behind
    // the current one does not move until it is promoted.
    void Receive(float frames) override;
    void CollectEvents(CQPlaybackGraphNode* node, Actor* actor, CQArray<AnimEventRecord>* records,
                       PlaybackFilterRing* filters) override;
    // Samples the animation at the node's time into its pose block (its morph weights into the
    // extra block) and marks the pose valid; without an actor or a pose block only evaluated.
    // The node takes its blocks from its provider the first time it is evaluated and gives
    // them back when it is destroyed.
    void Evaluate(Actor* actor) override;
    void Prepare(PlaybackPoolAllocator* allocator) override { (void)allocator; }
};

class PlaybackQueueNode : public CQPlaybackGraphNodeSwitcher,
                          public PlaybackEvaluator,
                          public PlaybackPreparer,
                          public PlaybackListener {
public:
    PlaybackQueueNode();
    ~PlaybackQueueNode() override;
    void Receive(float frames) override;
    // The weighted mean of the children's valid poses (weights above 0), root motion and
    // morph weights included; no valid child leaves the pose invalid. Its blocks come and go
    // as the anim node's do.
    void Evaluate(Actor* actor) override;
    void Prepare(PlaybackPoolAllocator* allocator) override { DropFinishedChildren(allocator); }
};

const PlaybackNodeType& PlaybackAnimNodeType();
const PlaybackNodeType& PlaybackQueueNodeType();

// The start-up and shutdown steps: the anim, queue and snapshot types in the process-wide
// table (a second registration does nothing), and out again.
void RegisterPlaybackGraphNodeTypes();
void UnregisterPlaybackGraphNodeTypes();

// Sets the process-wide playback graph switch: 1 lets anim-tree actor instances play through
// an anim queue player, 0 through the actor library.
void SetPlaybackGraphSwitch(int32_t on);
