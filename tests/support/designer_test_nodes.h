#pragma once
// Designer node and event source stand-ins for tests of the designer graph and its update.
// The designer nodes record every call the graph code makes on them into a fixed-size trace
// (recording allocates nothing); they link their inputs the simple way: the child gets a
// playback node of its own layout, hung under the parent's. The event source listener plays
// the part of an animation node's event listener with a play state the test sets.

#include "engine/animation/playback/anim_events.h"
#include "engine/animation/playback/designer_graph.h"

#include <vector>

namespace test_support {

enum class DesignerCall {
    Created,
    ResetStep,
    BeginStep,
    PrepareStep,
    EndBeginStep,
    Tick,
    Finish,
    GetStartData,
    LinkInput,
    OnInputReleased,
    Release,
    AnswerTransition,
};

struct DesignerTraceEntry {
    DesignerCall call;
    int id;
};

// Collects the calls while it lives (one at a time).
class DesignerTrace {
public:
    static constexpr int kCapacity = 512;
    DesignerTrace();
    ~DesignerTrace();
    DesignerTrace(const DesignerTrace&) = delete;
    DesignerTrace& operator=(const DesignerTrace&) = delete;

    void Add(DesignerCall call, int id);
    void Clear() { count_ = 0; }
    // The node ids of one kind of call, in order.
    std::vector<int> Ids(DesignerCall call) const;

private:
    DesignerTraceEntry entries_[kCapacity];
    int count_ = 0;
};

class TestDesignerNode : public DesignerGraphNode {
public:
    static constexpr int kMaxInputs = 4;

    explicit TestDesignerNode(int nodeId = 0, int32_t typeIndex = -1);

    // Connects the next input to the child (null: an unconnected input).
    void Connect(TestDesignerNode* child);

    int IsInputActive(int32_t input) override;
    void OnPlaybackNodeCreated() override;
    void Release() override;
    void OnInputReleased(int32_t input) override;
    void BeginStep() override;
    void PrepareStep(PlaybackPoolAllocator* allocator) override;
    void EndBeginStep() override;
    void Finish() override;
    void Tick() override;
    void LinkInput(DesignerGraphNode* child, int32_t input, DesignerStartData* start,
                   PlaybackPoolAllocator* allocator) override;
    void GetStartData(DesignerStartData* start) override;
    void ResetStep() override;
    int AnswerTransition(const TransitionRequest* request) override;

    int id;
    uint32_t inactiveInputs = 0;  // bit i: input i takes no part
    int reopenOnBegin = 0;        // clears its own done flag when begun, so it is evaluated again
    int answer = 0;               // what AnswerTransition answers
    const TransitionRequest* answered = nullptr;
    // What the posted event list held when the node was last ticked.
    const CQArray<const char*>* watchedNames = nullptr;
    std::vector<const char*> namesAtTick;
    // A request the node makes once, when next ticked, into the list given.
    CQArray<TransitionRequest>* requestList = nullptr;
    TransitionRequest requestOnTick{};

private:
    DesignerChildLink links_[kMaxInputs]{};
    DesignerInputRecord records_[kMaxInputs];
    int32_t data_[1];
};

// Listens to one playback node: records the time values it is told and collects the node's
// events with the play state the test gives it. With `collectOnce` the phase counts as not
// advanced after the first collection, as a node's would until it advances again.
class EventSourceListener : public PlaybackListener {
public:
    void Receive(float value) override;
    void CollectEvents(CQPlaybackGraphNode* node, Actor* actor, CQArray<AnimEventRecord>* records,
                       PlaybackFilterRing* filters) override;

    AnimNodeEventState state{};
    PlaybackPhase phase{};
    int collectOnce = 1;
    float values[16]{};
    int valueCount = 0;
};

} // namespace test_support
