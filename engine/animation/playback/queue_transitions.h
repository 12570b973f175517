#pragma once
// Anim queues: a queue is a playback node whose children are the animations it blends. The
// newest child is the current one, older children fade out, and at most one child waits
// behind the current one until its play ends. The controller decides which child is current,
// starts and stops the children's faders, makes room when the queue is full (folding the
// evicted child into a snapshot slot when it can), and falls back to the queue's default
// animation when the current play has ended. The anim node's play request, transition-point
// lookup and listener attachment live here too: the controller starts its children with them.

#include "engine/animation/playback/playback_nodes.h"
#include "engine/animation/playback/snapshot_nodes.h"

#include <cstdint>

struct ActorAnim;
class AnimQueueController;

constexpr char kAnimNodeClassName[] = "CQPlaybackGraphNodeAnim";
constexpr char kSwitcherNodeClassName[] = "CQPlaybackGraphNodeSwitcher";
constexpr char kDefaultChildName[] = "Default";

// Transition bits of a queue child: a three-bit field in bits 4 to 6 of the node's flags.
constexpr uint32_t kTransitionShift = 4;
constexpr uint32_t kTransitionMask = 0x7u << kTransitionShift;
constexpr uint32_t kTransitionQueued = 1;    // waits behind the current child
constexpr uint32_t kTransitionPromoted = 2;  // became current with a start offset
uint32_t TransitionBits(const CQPlaybackGraphNode* node);
void SetTransitionBits(CQPlaybackGraphNode* node, uint32_t bits);

// Play mode 0 wraps its phase: a queue child playing it never ends by itself, only at a wrap
// once another child waits behind it.
constexpr int32_t kQueueWrappingPlayMode = 0;

struct AnimPlayRequest {
    const ActorAnim* animation;
    int32_t playMode;
    float startPhase;
    float speed;
    int32_t repeatCount;
};

// The animation pointer and four 32-bit words: 20 bytes with 4-byte pointers.
constexpr int32_t AnimPlayRequestSize(int32_t pointerWidth)
{
    return (pointerWidth + 16 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(AnimPlayRequestSize(int32_t(sizeof(void*))) == int32_t(sizeof(AnimPlayRequest)));

// The three listener lists a new child is attached to (time, event, and a third the player
// leaves empty); any may be null.
struct PlaybackListenerSet {
    PlaybackListenerList* lists[3];
};

// What replaces a started node's own phase record when given.
struct AnimOverrideRecord {
    PlaybackPhase phase;
};

// The time state of an anim node, with its phase readable by the node class that advances it.
class AnimNodeTime : public PlaybackTimeState {
public:
    float Phase() const { return phase_; }
};

// A node with a listener block: the three lists it was attached to and its link in each.
// The node class supplies the two interfaces that listen: the first is told time steps, the
// second collects animation events.
class PlaybackListeningNode : public CQPlaybackGraphNode {
public:
    PlaybackListeningNode();
    ~PlaybackListeningNode() override;

    // When the set's third list exists and is empty, an override record's phase pair restarts
    // at 0; then one link per present list: the first and third carry the first interface, the
    // second the second interface.
    void AttachListeners(const PlaybackListenerSet& set, AnimOverrideRecord* overrideRecord = nullptr);
    void DetachListeners();

    PlaybackListener* firstListener = nullptr;
    PlaybackListener* secondListener = nullptr;
    PlaybackListenerList* listenerLists[3] = {nullptr, nullptr, nullptr};
    PlaybackListenerLink listenerLinks[3];
};

// The node that plays one animation.
class CQPlaybackGraphNodeAnim : public PlaybackListeningNode {
public:
    // Copies the request, takes the phase of the named transition point as start phase when
    // there is one, sets up the time state at the start phase and restarts the phase record.
    void StartPlay(const AnimPlayRequest& request, AnimOverrideRecord* overrideRecord, uint32_t valueWord,
                   const char* transitionPoint);
    // The phase of the last key of kind "faTransitionPoint" with this exact name within the
    // animation's frames; false without an out pointer, a name, an animation or a match.
    bool FindTransitionPoint(float* phase, const char* pointName) const;
    // The phase record in use: the override record's when there is one.
    PlaybackPhase* PhaseRecord() { return overrideRecord != nullptr ? &overrideRecord->phase : &phaseRecord; }
    const PlaybackPhase* PhaseRecord() const
    {
        return overrideRecord != nullptr ? &overrideRecord->phase : &phaseRecord;
    }

    AnimOverrideRecord* overrideRecord = nullptr;
    uint32_t value = 0;
    AnimPlayRequest play{};
    AnimNodeTime time;
    int32_t wrapped = 0;  // cleared by StartPlay; event collection reads it
    PlaybackPhase phaseRecord{};
    float startOffset = 0.0f;
};

// The queue node. Its children's links carry fader weights.
class CQPlaybackGraphNodeSwitcher : public PlaybackListeningNode {
public:
    void InitChildren(int32_t count, void* bitmap, int32_t bitmapBytes, PlaybackNodeLink* records, void* perChild,
                      int32_t recordBytes, int32_t perChildBytes) override;

    int32_t ChildCount() const;
    // With a snapshot reservation one child record stays free for the snapshot child, which
    // does not count as a child: full at capacity - 1 others; without one, full at capacity.
    bool IsQueueFull() const;
    void SetSnapshotReservation(int enabled, int32_t reservation);
    // Drops, through the controller, every child whose fader has gone Off: nothing else takes
    // them out. Node classes call it from their preparation.
    void DropFinishedChildren(PlaybackPoolAllocator* allocator);

    uint16_t childCapacity = 0;
    int32_t snapshotReservation = 0;
    PlaybackNodeLink* snapshotChild = nullptr;
    PlaybackNodeLink* overflowChild = nullptr;
    AnimQueueController* controller = nullptr;  // the controller that runs this queue, if any
};

// What new children are made from (the player hands it to Step; Push takes it apart).
struct QueueSpawnArgs {
    const PlaybackNodeLayout* layout;
    PlaybackProviderTriple nodeContext;
    PlaybackListenerSet listeners;
    PlaybackPoolAllocator* allocator;
};

class AnimQueueController {
public:
    virtual ~AnimQueueController() = default;
    // Copies the current child, the snapshot switch and the spare word.
    virtual void CopyFrom(const AnimQueueController& other);
    // Clears the current child when it is the removed one and releases the link (its child
    // stopped and released with its children when this was its last link); 1 when the current
    // child was removed.
    virtual int OnChildRemoved(CQPlaybackGraphNodeSwitcher* queue, PlaybackNodeLink* link,
                               PlaybackPoolAllocator* allocator);

    // Kind 0 cross-fades at once; any other kind waits behind the current child.
    PlaybackNodeLink* Push(CQPlaybackGraphNodeSwitcher* queue, const PlaybackNodeLayout* layout, const char* name,
                           int32_t kind, float blendSeconds, const PlaybackProviderTriple& nodeContext,
                           PlaybackPoolAllocator* allocator);
    PlaybackNodeLink* PushBlend(CQPlaybackGraphNodeSwitcher* queue, const PlaybackNodeLayout* layout,
                                const char* name, float blendSeconds, const PlaybackProviderTriple& nodeContext,
                                PlaybackPoolAllocator* allocator);
    PlaybackNodeLink* PushQueued(CQPlaybackGraphNodeSwitcher* queue, const PlaybackNodeLayout* layout,
                                 const char* name, int32_t kind, float blendSeconds,
                                 const PlaybackProviderTriple& nodeContext, PlaybackPoolAllocator* allocator);
    // Ends the current child when its play is over, promoting the waiting child or starting
    // the default animation; returns the part of the step that lay after the end (0 when
    // nothing ended). The node that took over, if any, goes to *out.
    float Step(CQPlaybackGraphNodeSwitcher* queue, const QueueSpawnArgs& spawn, CQPlaybackGraphNode** out);
    void SetCurrent(CQPlaybackGraphNodeSwitcher* queue, PlaybackNodeLink* link, float startOffset,
                    float blendSeconds);
    PlaybackNodeLink* PlayDefault(CQPlaybackGraphNodeSwitcher* queue, const QueueSpawnArgs& spawn,
                                  float startOffset);
    int MakeRoomAndFadeOut(CQPlaybackGraphNodeSwitcher* queue, float blendSeconds,
                           const PlaybackProviderTriple& nodeContext, PlaybackPoolAllocator* allocator);
    int EvictIfFull(CQPlaybackGraphNodeSwitcher* queue, float blendSeconds, const PlaybackProviderTriple& nodeContext,
                    PlaybackPoolAllocator* allocator);
    void FadeOutAll(CQPlaybackGraphNodeSwitcher* queue, float seconds);
    PlaybackNodeLink* FindWeakestChild(CQPlaybackGraphNodeSwitcher* queue) const;
    // The child to remove: the overflow child, after its contribution went to a snapshot slot
    // when one could be had.
    PlaybackNodeLink* FoldIntoSnapshot(CQPlaybackGraphNodeSwitcher* queue, float blendSeconds,
                                       PlaybackPoolAllocator* allocator);
    // Forgets the current child (the children themselves are the caller's to release).
    void Reset() { current = nullptr; }

    PlaybackNodeLink* current = nullptr;
    int32_t snapshotEnabled = 1;
    CQPlaybackGraphNodeSnapshot* snapshot = nullptr;
    uint32_t spareWord = 0;  // copied by CopyFrom, used by nothing
    const ActorAnim* defaultAnimation = nullptr;
};

// The table pointer, the current child's link, the snapshot object and the default animation,
// and two 32-bit words each padded to a pointer: 24 bytes with 4-byte pointers.
constexpr int32_t AnimQueueControllerSize(int32_t pointerWidth)
{
    return 4 * pointerWidth + 2 * ((4 + pointerWidth - 1) / pointerWidth * pointerWidth);
}
static_assert(AnimQueueControllerSize(int32_t(sizeof(void*))) == int32_t(sizeof(AnimQueueController)));

// Fader operations on a child link.
void FadeInChild(PlaybackNodeLink* link, float seconds);
void MarkChildPending(PlaybackNodeLink* link);
