#pragma once
// The update of a run-time anim graph: one pass of the designer walks and the playback tree
// update, then the transition requests of the pass handled one at a time, each handled
// request evaluating the graph again for the rest of the step; the actor's own events are
// delivered at the end.

#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_memory.h"
#include "maths/array.h"

struct Actor;

// The snapshot object's steps around each update of a graph (the request list emptied before,
// the assigned slots released after); the snapshot nodes install them. Without them nothing
// is done.
struct SnapshotUpdatePort {
    void (*beginUpdate)(PlaybackContext* context);
    void (*endUpdate)(PlaybackContext* context);
};
extern SnapshotUpdatePort gSnapshotUpdatePort;

class AnimGraphRuntime {
public:
    // Null top node: the update does nothing.
    void Update(Actor* actor, int eventsOff, float timeStep);

    DesignerGraphNode* top = nullptr;
    CQPlaybackGraphNode* current = nullptr;
    PlaybackContext* context = nullptr;
    CQArray<const char*>* postedEvents = nullptr;
    CQArray<TransitionRequest>* requests = nullptr;
    CQArray<AnimEventRecord>* eventRecords = nullptr;
};
