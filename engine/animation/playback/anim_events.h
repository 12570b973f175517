#pragma once
// Animation events of a playback tree: the event keys its animation nodes cross in an update
// become event records; records whose key starts with a graph-event or transition-point
// action become transition requests, the others deferred events of the actor. Requests of
// one update are validated, deduplicated by name and taken in order of their fraction of the
// step; the names of the handled ones stay in the posted event list until the next update.

#include "engine/animation/playback/anim_event_actions.h"
#include "engine/animation/playback/playback_memory.h"
#include "engine/animation/playback/playback_timing.h"
#include "maths/array.h"

#include <cstdint>

struct Actor;
struct ActorAnim;
struct ActorData;
struct ActorNode;
struct AnimEventKey;

// Records beyond this many in one update are dropped.
constexpr uint32_t kMaxAnimEventRecords = 32;

// Records and requests hold pointers and grow with them; these are their sizes by pointer
// width (52 and 36 bytes with 4-byte pointers).
constexpr int32_t AnimEventRecordSize(int32_t pointerWidth)
{
    return 5 * pointerWidth + 8 * 4;
}
constexpr int32_t TransitionRequestSize(int32_t pointerWidth)
{
    return 3 * pointerWidth + 6 * 4;
}
static_assert(AnimEventRecordSize(int32_t(sizeof(void*))) == int32_t(sizeof(AnimEventRecord)));
static_assert(TransitionRequestSize(int32_t(sizeof(void*))) == int32_t(sizeof(TransitionRequest)));

// Event filters: an entry of a context's filter ring names an actor data and, per animation
// (by the animation's index), the groups of keys to test, each group with the actor node that
// carries its keys. With an empty ring every actor node's keys are tested.
struct AnimEventKeyGroup {
    AnimEventKey* keys;
    int16_t actorNodeIndex;
    int16_t keyCount;
};
struct AnimEventFilterAnim {
    const AnimEventKeyGroup* groups;
    int32_t groupCount;
};
struct AnimEventFilter {
    PlaybackFilterRing link;  // first: the ring holds the entry by it
    const ActorData* data;
    const AnimEventFilterAnim* anims;  // indexed by the animation's index
    uint32_t animCount;
};
void LinkEventFilter(PlaybackFilterRing* ring, AnimEventFilter* filter);
void UnlinkEventFilter(AnimEventFilter* filter);

// What an animation node tells event collection about its play: its animation, its own phase
// record, the phase record of its override (null without one), the previous and current
// animation times of its time state, its play mode, and the one-word flag its start clears.
struct AnimNodeEventState {
    const ActorAnim* animation;
    const PlaybackPhase* ownPhase;
    const PlaybackPhase* overridePhase;
    int32_t previousTime;
    int32_t currentTime;
    int32_t playMode;
    int32_t startFlag;
};

// The node's events of this update: nothing without an animation or when its phase record was
// not advanced; a wrapped update is collected as two ranges, up to the animation's end and
// from its start.
void CollectNodeEvents(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, const PlaybackFilterRing* filters,
                       Actor* actor, const AnimNodeEventState& state);
void CollectEventsInRange(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, float fraction, Actor* actor,
                          const ActorAnim* animation, int32_t fromFrame, int32_t toFrame, int32_t fromTime,
                          int32_t toTime, const PlaybackFilterRing* filters, int wrapped);
// Appends a record; nothing for a key without action data or when the list is full.
void CreateEventRecord(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, float fraction,
                       const AnimEventKey* key, ActorNode* actorNode, const ActorAnim* animation, int32_t fromTime,
                       int32_t toTime);

// True while the node's slot is live in the context's node pool and it has been updated.
bool IsNodeAlive(const CQPlaybackGraphNode* node, const PlaybackContext* context);

void ValidateRecords(CQArray<AnimEventRecord>* records, const PlaybackContext* context);
void MarkReached(CQArray<AnimEventRecord>* records, float fraction);
void ValidateRequests(CQArray<TransitionRequest>* requests, const PlaybackContext* context);
void ConvertToRequests(CQArray<TransitionRequest>* requests, CQArray<AnimEventRecord>* records);
// The pending request to handle next, or null.
TransitionRequest* SelectNextRequest(CQArray<TransitionRequest>* requests);
void DeliverActorEvents(CQArray<AnimEventRecord>* records, Actor* actor);
void AppendRequestNames(CQArray<const char*>* names, const CQArray<TransitionRequest>* requests);
void DropLeadingNames(CQArray<const char*>* names, uint32_t count);
