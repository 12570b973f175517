#include "engine/animation/playback/anim_graph_runtime.h"

#include "engine/animation/playback/anim_events.h"
#include "engine/animation/playback/playback_nodes.h"
#include "engine/animation/playback/snapshot_nodes.h"

SnapshotUpdatePort gSnapshotUpdatePort = {&BeginContextSnapshotUpdate, &EndContextSnapshotUpdate};

void AnimGraphRuntime::Update(Actor* actor, int eventsOff, float timeStep)
{
    if (top == nullptr || context == nullptr || postedEvents == nullptr || requests == nullptr ||
        eventRecords == nullptr)
        return;
    current = top->playbackNode;
    if (gSnapshotUpdatePort.beginUpdate != nullptr)
        gSnapshotUpdatePort.beginUpdate(context);
    context->provider.handedOut = 0;

    // The names of the previous update's requests lead the posted list; names posted since
    // stay.
    DropLeadingNames(postedEvents, requests->Count());
    requests->Clear();
    eventRecords->Clear();

    PlaybackPoolAllocator* allocator = context->NodeAllocator();
    BeginWalk(top, context, allocator, 1);
    EvaluateDesignerGraph(top, postedEvents, context, actor, eventsOff, timeStep, 1.0f, requests, eventRecords);
    postedEvents->Clear();

    while (TransitionRequest* next = SelectNextRequest(requests)) {
        // Re-evaluation may append requests and move the list: hold the request by index.
        const uint32_t index = uint32_t(next - requests->Begin());
        const float fraction = next->fraction;
        bool evaluateAgain = true;
        if (next->transitionPoint != 0) {
            evaluateAgain = false;
            if (!IsNodeAlive(next->node, context)) {
                // Its node went in an earlier evaluation: nobody can answer it.
                next->state = kRequestInvalid;
                next->node = nullptr;
                continue;
            }
            auto* owner = static_cast<DesignerGraphNode*>(next->node->owner);
            evaluateAgain = owner != nullptr && owner->AnswerTransition(next) != 0;
        } else {
            postedEvents->PushBack(next->name);
        }
        if (evaluateAgain) {
            BeginWalk(top, context, allocator, 0);
            ValidateRecords(eventRecords, context);
            MarkReached(eventRecords, fraction);
            ValidateRequests(requests, context);
            EvaluationWalk(top, postedEvents, context, actor, eventsOff, timeStep, 1.0f - fraction, requests,
                           eventRecords);
            postedEvents->Clear();
        }
        TransitionRequest& handled = (*requests)[index];
        handled.state = kRequestTaken;
        handled.node = nullptr;
    }

    AppendRequestNames(postedEvents, requests);
    ValidateRecords(eventRecords, context);
    DeliverActorEvents(eventRecords, actor);

    current = top->playbackNode;
    if (current != nullptr)
        ClearEvaluatedWalk(current, context);
    if (gSnapshotUpdatePort.endUpdate != nullptr)
        gSnapshotUpdatePort.endUpdate(context);
}
