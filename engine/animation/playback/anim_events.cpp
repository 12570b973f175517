#include "engine/animation/playback/anim_events.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/package_user_data.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_nodes.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

static_assert(kAnimEventActionOther == kAnimEventKindOther && kAnimEventActionGraphEvent == kAnimEventKindGraphEvent &&
              kAnimEventActionTransitionPoint == kAnimEventKindTransitionPoint);

namespace {

bool IsOpen(const AnimEventRecord& record)
{
    return record.state == kAnimEventPending || record.state == kAnimEventReached;
}

bool RingEmpty(const PlaybackFilterRing* ring)
{
    return ring == nullptr || ring->next == nullptr || ring->next == ring;
}

int32_t ActorNodeCount(const Actor* actor)
{
    return actor != nullptr && actor->nodes != nullptr ? int32_t(actor->nodes[0].subtreeCount) : 0;
}

void CollectFromEveryNode(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, float fraction, Actor* actor,
                          const ActorAnim* animation, int32_t fromFrame, int32_t toFrame, int32_t fromTime,
                          int32_t toTime, int wrapped)
{
    const ActorData* data = animation->data;
    if (data == nullptr)
        return;
    const int32_t count = ActorNodeCount(actor);
    for (int32_t i = 0; i < count; ++i) {
        ActorNode& actorNode = actor->nodes[i];
        // An actor of other data than the animation's may name nodes this data lacks.
        if (actorNode.dataIndex < 0 || actorNode.dataIndex >= data->nodeCount)
            continue;
        const ActorDataNode* dataNode = data->nodeTable[actorNode.dataIndex];
        for (int32_t k = 0; k < dataNode->keyCount; ++k) {
            const AnimEventKey* key = &dataNode->keys[k];
            if (bEventKeyInRange(key, fromFrame, toFrame, wrapped) != 0)
                CreateEventRecord(records, node, fraction, key, &actorNode, animation, fromTime, toTime);
        }
    }
}

void CollectFromFilter(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, float fraction, Actor* actor,
                       const ActorAnim* animation, int32_t fromFrame, int32_t toFrame, int32_t fromTime,
                       int32_t toTime, const PlaybackFilterRing* filters, int wrapped)
{
    const AnimEventFilter* filter = nullptr;
    for (const PlaybackFilterRing* at = filters->next; at != filters; at = at->next) {
        const auto* entry = reinterpret_cast<const AnimEventFilter*>(at);
        if (entry->data == animation->data) {
            filter = entry;
            break;
        }
    }
    if (filter == nullptr || filter->anims == nullptr || animation->index >= filter->animCount)
        return;
    const AnimEventFilterAnim& selected = filter->anims[animation->index];
    const int32_t nodeCount = ActorNodeCount(actor);
    for (int32_t g = 0; g < selected.groupCount; ++g) {
        const AnimEventKeyGroup& group = selected.groups[g];
        if (group.keys == nullptr || group.actorNodeIndex < 0 || group.actorNodeIndex >= nodeCount)
            continue;
        ActorNode* actorNode = &actor->nodes[group.actorNodeIndex];
        for (int32_t k = 0; k < group.keyCount; ++k) {
            const AnimEventKey* key = &group.keys[k];
            if (bEventKeyInRange(key, fromFrame, toFrame, wrapped) != 0)
                CreateEventRecord(records, node, fraction, key, actorNode, animation, fromTime, toTime);
        }
    }
}

} // namespace

void LinkEventFilter(PlaybackFilterRing* ring, AnimEventFilter* filter)
{
    PlaybackFilterRing* link = &filter->link;
    link->prev = ring->prev;
    link->next = ring;
    ring->prev->next = link;
    ring->prev = link;
}

void UnlinkEventFilter(AnimEventFilter* filter)
{
    PlaybackFilterRing* link = &filter->link;
    if (link->next == nullptr)
        return;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = nullptr;
}

void CollectNodeEvents(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, const PlaybackFilterRing* filters,
                       Actor* actor, const AnimNodeEventState& state)
{
    const ActorAnim* animation = state.animation;
    if (records == nullptr || animation == nullptr)
        return;
    const PlaybackPhase* phase = state.overridePhase != nullptr ? state.overridePhase : state.ownPhase;
    if (phase == nullptr || phase->updated == 0)
        return;
    int32_t fromTime = state.previousTime;
    int32_t toTime = state.currentTime;
    if (state.overridePhase != nullptr) {
        fromTime = AnimTimeAtPhase(animation, phase->previous);
        toTime = AnimTimeAtPhase(animation, phase->phase);
    }
    const int startWrapped = state.startFlag == 1 ? 1 : 0;
    const float fraction = WrapFractionBeforeEnd(*phase, state.playMode);
    if (phase->wrapCount == 0) {
        CollectEventsInRange(records, node, fraction, actor, animation, AnimWholeFrame(fromTime),
                             AnimWholeFrame(toTime), fromTime, toTime, filters, startWrapped);
        return;
    }
    // Up to the end, a key on the frame where the last update stopped was reported then; from
    // the start, the first frame's keys belong to this update.
    const int32_t lastTime = animation->lastFrame;
    const int32_t firstTime = animation->firstFrame;
    CollectEventsInRange(records, node, fraction, actor, animation, AnimWholeFrame(fromTime),
                         AnimWholeFrame(lastTime), fromTime, lastTime, filters, startWrapped);
    CollectEventsInRange(records, node, fraction, actor, animation, AnimWholeFrame(firstTime),
                         AnimWholeFrame(toTime), firstTime, toTime, filters, 1);
}

void CollectEventsInRange(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, float fraction, Actor* actor,
                          const ActorAnim* animation, int32_t fromFrame, int32_t toFrame, int32_t fromTime,
                          int32_t toTime, const PlaybackFilterRing* filters, int wrapped)
{
    if (records == nullptr || animation == nullptr)
        return;
    if (RingEmpty(filters))
        CollectFromEveryNode(records, node, fraction, actor, animation, fromFrame, toFrame, fromTime, toTime, wrapped);
    else
        CollectFromFilter(records, node, fraction, actor, animation, fromFrame, toFrame, fromTime, toTime, filters,
                          wrapped);
}

void CreateEventRecord(CQArray<AnimEventRecord>* records, CQPlaybackGraphNode* node, float fraction,
                       const AnimEventKey* key, ActorNode* actorNode, const ActorAnim* animation, int32_t fromTime,
                       int32_t toTime)
{
    // Named keys carry text, not actions: only action keys with data make records.
    if (key == nullptr || key->kind != kEventKeyAction || key->item == nullptr || key->item->size == 0 ||
        records->Count() >= kMaxAnimEventRecords)
        return;
    AnimEventRecord record{};
    record.node = node;
    record.owner = node != nullptr ? node->owner : nullptr;
    record.key = key;
    record.actorNode = actorNode;
    record.animation = animation;
    record.cleared = 0;
    record.fromTime = fromTime;
    record.toTime = toTime;
    record.flags = 0x1;
    record.fraction = fraction;
    record.state = kAnimEventPending;
    record.kind = AnimEventKindOf(key);
    record.current = 1;
    records->PushBack(record);
}

bool IsNodeAlive(const CQPlaybackGraphNode* node, const PlaybackContext* context)
{
    if (node == nullptr || context == nullptr || context->nodePool.allocator == nullptr)
        return false;
    // The slot test reads no byte of the node: a released node is never dereferenced.
    if (!context->nodePool.allocator->IsLive(node))
        return false;
    return node->updateCount != 0;
}

void ValidateRecords(CQArray<AnimEventRecord>* records, const PlaybackContext* context)
{
    for (uint32_t i = 0; i < records->Count(); ++i) {
        AnimEventRecord& record = (*records)[i];
        if (!IsOpen(record) || record.current == 0)
            continue;
        if (!IsNodeAlive(record.node, context)) {
            record.current = 0;
            record.node = nullptr;
            continue;
        }
        // In a run-time graph every playback node is owned by a designer node.
        const auto* owner = static_cast<const DesignerGraphNode*>(record.owner);
        if (owner == nullptr || owner->playbackNode != record.node || owner->startCount == 0)
            record.current = 0;
    }
}

void MarkReached(CQArray<AnimEventRecord>* records, float fraction)
{
    for (uint32_t i = 0; i < records->Count(); ++i) {
        AnimEventRecord& record = (*records)[i];
        if (record.state != kAnimEventPending)
            continue;
        if (fraction >= record.fraction)
            record.state = kAnimEventReached;
        else if (record.node == nullptr)
            record.state = kAnimEventLost;
    }
}

void ValidateRequests(CQArray<TransitionRequest>* requests, const PlaybackContext* context)
{
    for (uint32_t i = 0; i < requests->Count(); ++i) {
        TransitionRequest& request = (*requests)[i];
        if (request.state != kRequestPending)
            continue;
        if (request.requester != nullptr) {
            const auto* requester = static_cast<const DesignerGraphNode*>(request.requester);
            if (requester->refCount <= 0 || requester->startCount == 0)
                request.state = kRequestInvalid;
        } else if (!IsNodeAlive(request.node, context)) {
            request.state = kRequestInvalid;
            request.node = nullptr;
        }
    }
}

void ConvertToRequests(CQArray<TransitionRequest>* requests, CQArray<AnimEventRecord>* records)
{
    for (uint32_t i = 0; i < records->Count(); ++i) {
        AnimEventRecord& record = (*records)[i];
        if (!IsOpen(record) ||
            (record.kind != kAnimEventKindGraphEvent && record.kind != kAnimEventKindTransitionPoint))
            continue;
        const char* name = AnimEventNameOf(static_cast<const AnimEventKey*>(record.key));
        // A key whose action names nothing readable asks for nothing; it is consumed all the same.
        if (name != nullptr) {
            TransitionRequest request{};
            request.requester = nullptr;
            request.node = record.node;
            request.name = name;
            request.nameHash = HashName(name);
            request.fraction = record.fraction;
            request.unused = 0.0f;
            request.state = kRequestPending;
            request.kind = record.kind;
            request.transitionPoint = record.kind == kAnimEventKindTransitionPoint ? 1 : 0;
            requests->PushBack(request);
        }
        record.state = kAnimEventConsumed;
        record.node = nullptr;
    }
}

TransitionRequest* SelectNextRequest(CQArray<TransitionRequest>* requests)
{
    TransitionRequest* chosen = nullptr;
    for (uint32_t i = 0; i < requests->Count(); ++i) {
        TransitionRequest& request = (*requests)[i];
        if (request.state != kRequestPending)
            continue;
        bool repeated = false;
        for (uint32_t j = 0; j < i && !repeated; ++j)
            repeated = (*requests)[j].nameHash == request.nameHash;
        if (repeated) {
            request.state = kRequestDuplicate;
            continue;
        }
        if (chosen == nullptr || request.fraction < chosen->fraction)
            chosen = &request;
        else if (request.fraction == chosen->fraction && request.transitionPoint != 1 && chosen->transitionPoint == 1)
            chosen = &request;
    }
    return chosen;
}

void DeliverActorEvents(CQArray<AnimEventRecord>* records, Actor* actor)
{
    for (uint32_t i = 0; i < records->Count(); ++i) {
        AnimEventRecord& record = (*records)[i];
        if (record.kind != kAnimEventKindOther || !IsOpen(record))
            continue;
        if (actor != nullptr && actor->deferredEvents != nullptr &&
            actor->deferredEventCount < int32_t(actor->deferredEventCapacity)) {
            DeferredEvent& event = actor->deferredEvents[actor->deferredEventCount++];
            event.key = const_cast<AnimEventKey*>(static_cast<const AnimEventKey*>(record.key));
            event.node = static_cast<ActorNode*>(record.actorNode);
            event.anim = static_cast<const ActorAnim*>(record.animation);
            // The record's owner rides in the channel word: the dispatch hands it back as is.
            event.channel = static_cast<AnimStateNode*>(record.owner);
            event.values[0] = record.fromTime;
            event.values[1] = record.toTime;
            event.flags = (record.flags & ~0x3u) | 0x1u | (record.current != 0 ? 0x2u : 0u);
        }
        record.state = kAnimEventConsumed;
        record.node = nullptr;
    }
}

void AppendRequestNames(CQArray<const char*>* names, const CQArray<TransitionRequest>* requests)
{
    for (uint32_t i = 0; i < requests->Count(); ++i)
        names->PushBack((*requests)[i].name);
}

void DropLeadingNames(CQArray<const char*>* names, uint32_t count)
{
    const uint32_t length = names->Count();
    if (length == 0 || count == 0)
        return;
    if (count >= length) {
        names->Clear();
        return;
    }
    names->EraseRange(names->Begin(), names->Begin() + (count - 1));
}
