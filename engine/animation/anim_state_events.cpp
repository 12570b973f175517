#include "engine/animation/anim_state_events.h"

#include <atomic>
#include <cinttypes>

#include "engine/animation/actor.h"
#include "engine/animation/anim_state_actor.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int32_t kHalfFrame = 512;
constexpr int kTrackTableSize = kEventNodeTableSize;

std::atomic<AnimStateEventHandler> g_handler{nullptr};

int32_t WholeFrame(int32_t frame)
{
    return (frame + kHalfFrame) >> kKeyTimeShift;
}

} // namespace

AnimStateEventHandler bSetAnimStateEventHandler(AnimStateEventHandler handler)
{
    return g_handler.exchange(handler);
}

AnimStateEventHandler bGetAnimStateEventHandler()
{
    return g_handler.load();
}

bool bAnimEventInWindow(const AnimEventKey* event, int32_t low, int32_t high, bool includeStart)
{
    const int32_t time = event->frame;
    return includeStart ? low <= time && time <= high : low < time && time <= high;
}

void bScanAnimEvents(Actor* actor, const ActorData* tree, const ActorAnim* animation, AnimStateNode* stateNode,
                     int32_t fromFrame, int32_t toFrame, bool includeStart)
{
    if (actor == nullptr || actor->nodes == nullptr || tree == nullptr)
        return;
    const int32_t a = WholeFrame(fromFrame);
    const int32_t b = WholeFrame(toFrame);
    const int32_t low = a < b ? a : b;
    const int32_t high = a < b ? b : a;
    if (low == high && !includeStart)
        return;
    const uint8_t* marked = bGetEventNodeTable();
    const int count = int(actor->nodes[0].subtreeCount);
    for (int i = 0; i < count; ++i) {
        ActorNode* node = &actor->nodes[i];
        const int32_t track = node->dataIndex;
        if (track < 0)
            continue;
        if (track < kTrackTableSize && marked[track] == 0)
            continue;
        // An index past the data's tracks has no events to read.
        if (track >= tree->nodeCount)
            continue;
        const ActorDataNode* dn = tree->nodeTable[track];
        for (int32_t k = 0; k < dn->keyCount; ++k)
            if (bAnimEventInWindow(&dn->keys[k], low, high, includeStart))
                bRaiseAnimEvent(&dn->keys[k], actor, node, animation, stateNode, fromFrame, toFrame);
    }
}

void bRaiseAnimEvent(const AnimEventKey* event, Actor* actor, ActorNode* actorNode, const ActorAnim* animation,
                     AnimStateNode* stateNode, int32_t fromFrame, int32_t toFrame)
{
    if (event->kind == kEventKeyNamed) {
        char text[kAnimEventTextSize];
        bkSnprintf(text, sizeof(text), "%08" PRIxPTR " %08" PRIxPTR " %s", reinterpret_cast<uintptr_t>(actor),
                   reinterpret_cast<uintptr_t>(actorNode), event->name != nullptr ? event->name : "");
        bkGenerateEvent(event->event, text, nullptr, 1);
        return;
    }
    if (event->kind != kEventKeyAction)
        return;
    AnimStateActor* share = actor->animStates;
    if (share == nullptr || share->events == nullptr || share->eventCount >= int32_t(share->eventCapacity))
        return;
    AnimDeferredEventRecord& record = share->events[share->eventCount++];
    record.event = event;
    record.actorNode = actorNode;
    record.animation = animation;
    record.stateNode = stateNode;
    record.fromFrame = fromFrame;
    record.toFrame = toFrame;
    record.flags = kAnimDeferredEventPending | kAnimDeferredEventDeferred;
}

int bDispatchAnimEvents(Actor* actor)
{
    AnimStateActor* share = actor != nullptr ? actor->animStates : nullptr;
    if (share == nullptr)
        return 0;
    const AnimStateEventHandler handler = g_handler.load();
    const int count = share->eventCount;
    for (int i = 0; i < count; ++i) {
        const AnimDeferredEventRecord& r = share->events[i];
        if ((r.flags & kAnimDeferredEventPending) == 0)
            continue;
        if (handler == nullptr) {
            bkMessage("bDispatchAnimEvents: no event handler, event at frame %d dropped\n", int(r.event->frame));
            continue;
        }
        handler(actor, r.actorNode, r.event, r.animation, r.stateNode, r.fromFrame, r.toFrame,
                (r.flags & kAnimDeferredEventDeferred) != 0 ? 1 : 0);
    }
    return count;
}

void bFlushAnimEvents(Actor* actor)
{
    if (actor == nullptr || actor->animStates == nullptr || actor->animStates->eventCount == 0)
        return;
    if (actor->animStates->dispatcher != nullptr)
        actor->animStates->dispatcher(actor);
    else
        bDispatchAnimEvents(actor);
}

void bResetAnimEventQueue(Actor* actor)
{
    actor->flags &= uint16_t(~kActorChannelState);
    if (actor->animStates != nullptr)
        actor->animStates->eventCount = 0;
}
