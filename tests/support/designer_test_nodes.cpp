#include "support/designer_test_nodes.h"

namespace test_support {

namespace {

DesignerTrace* gDesignerTrace = nullptr;

void Record(DesignerCall call, int id)
{
    if (gDesignerTrace != nullptr)
        gDesignerTrace->Add(call, id);
}

} // namespace

DesignerTrace::DesignerTrace()
{
    gDesignerTrace = this;
}

DesignerTrace::~DesignerTrace()
{
    gDesignerTrace = nullptr;
}

void DesignerTrace::Add(DesignerCall call, int id)
{
    if (count_ < kCapacity)
        entries_[count_++] = DesignerTraceEntry{call, id};
}

std::vector<int> DesignerTrace::Ids(DesignerCall call) const
{
    std::vector<int> ids;
    for (int i = 0; i < count_; ++i)
        if (entries_[i].call == call)
            ids.push_back(entries_[i].id);
    return ids;
}

TestDesignerNode::TestDesignerNode(int nodeId, int32_t typeIndex) : id(nodeId)
{
    childLinks = reinterpret_cast<uint8_t*>(links_);
    capacity = kMaxInputs;
    stride = int32_t(sizeof(DesignerChildLink));
    data_[0] = typeIndex;
    designerData = data_;
}

void TestDesignerNode::Connect(TestDesignerNode* child)
{
    AppendChild(this, child, &records_[count]);
}

int TestDesignerNode::IsInputActive(int32_t input)
{
    return ChildAt(input) != nullptr && (inactiveInputs & (1u << input)) == 0 ? 1 : 0;
}

void TestDesignerNode::OnPlaybackNodeCreated()
{
    Record(DesignerCall::Created, id);
    if (playbackNode != nullptr)
        playbackNode->owner = this;
}

void TestDesignerNode::Release()
{
    Record(DesignerCall::Release, id);
    ReleaseDesignerInputs(this);
}

void TestDesignerNode::OnInputReleased(int32_t input)
{
    (void)input;
    Record(DesignerCall::OnInputReleased, id);
}

void TestDesignerNode::BeginStep()
{
    Record(DesignerCall::BeginStep, id);
    if (reopenOnBegin != 0)
        done = 0;
}

void TestDesignerNode::PrepareStep(PlaybackPoolAllocator*)
{
    Record(DesignerCall::PrepareStep, id);
}

void TestDesignerNode::EndBeginStep()
{
    Record(DesignerCall::EndBeginStep, id);
}

void TestDesignerNode::Finish()
{
    Record(DesignerCall::Finish, id);
}

void TestDesignerNode::Tick()
{
    Record(DesignerCall::Tick, id);
    if (watchedNames != nullptr)
        namesAtTick.assign(watchedNames->Begin(), watchedNames->End());
    if (requestList != nullptr) {
        requestList->PushBack(requestOnTick);
        requestList = nullptr;
    }
}

void TestDesignerNode::LinkInput(DesignerGraphNode* child, int32_t input, DesignerStartData*,
                                 PlaybackPoolAllocator* allocator)
{
    Record(DesignerCall::LinkInput, id);
    if (child->playbackNode == nullptr) {
        child->playbackNode = CreatePlaybackNode(&child->layout, allocator, kPlaybackMaskMode);
        if (child->playbackNode != nullptr) {
            child->playbackNode->owner = child;
            child->playbackNode->name = child->name;
        }
    }
    if (playbackNode != nullptr && child->playbackNode != nullptr)
        AddChild(playbackNode, child->playbackNode);
    ++child->refCount;
    DesignerInputRecord* record = InputRecordAt(input);
    record->linked = 1;
    if (record->listening == 0) {
        record->listening = 1;
        ++child->listenerCount;
    }
}

void TestDesignerNode::GetStartData(DesignerStartData*)
{
    Record(DesignerCall::GetStartData, id);
}

void TestDesignerNode::ResetStep()
{
    Record(DesignerCall::ResetStep, id);
}

int TestDesignerNode::AnswerTransition(const TransitionRequest* request)
{
    Record(DesignerCall::AnswerTransition, id);
    answered = request;
    return answer;
}

void EventSourceListener::Receive(float value)
{
    if (valueCount < 16)
        values[valueCount] = value;
    ++valueCount;
}

void EventSourceListener::CollectEvents(CQPlaybackGraphNode* node, Actor* actor, CQArray<AnimEventRecord>* records,
                                        PlaybackFilterRing* filters)
{
    state.ownPhase = &phase;
    CollectNodeEvents(records, node, filters, actor, state);
    if (collectOnce != 0)
        phase.updated = 0;
}

} // namespace test_support
