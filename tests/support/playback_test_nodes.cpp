#include "support/playback_test_nodes.h"

#include "engine/animation/playback/anim_events.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

namespace test_support {

namespace {

PlaybackTrace* gTrace = nullptr;
int gNextQueueNodeId = 1;

void Record(PlaybackCall call, int id)
{
    if (gTrace != nullptr)
        gTrace->Add(call, id);
}

} // namespace

PlaybackTrace::PlaybackTrace()
{
    gTrace = this;
}

PlaybackTrace::~PlaybackTrace()
{
    gTrace = nullptr;
}

void PlaybackTrace::Add(PlaybackCall call, int id)
{
    if (count_ < kCapacity)
        entries_[count_++] = PlaybackTraceEntry{call, id};
}

std::vector<int> PlaybackTrace::Ids(PlaybackCall call) const
{
    std::vector<int> ids;
    for (int i = 0; i < count_; ++i)
        if (entries_[i].call == call)
            ids.push_back(entries_[i].id);
    return ids;
}

TestPlaybackNode::TestPlaybackNode()
{
    evaluation = this;
    preparation = this;
}

TestPlaybackNode::~TestPlaybackNode()
{
    Record(PlaybackCall::Destroy, id);
}

void TestPlaybackNode::Evaluate(Actor*)
{
    Record(PlaybackCall::Evaluate, id);
    if (holdUnevaluated == 0)
        flags |= kPlaybackNodeEvaluated;
}

void TestPlaybackNode::Prepare(PlaybackPoolAllocator*)
{
    Record(PlaybackCall::Prepare, id);
}

void TestPlaybackNode::Stop()
{
    Record(PlaybackCall::Stop, id);
}

const PlaybackNodeType& TestAnimNodeType()
{
    static const PlaybackNodeType type = MakePlaybackNodeType<TestAnimNode>(kAnimNodeClass, 0);
    return type;
}

const PlaybackNodeType& TestSwitcherNodeType()
{
    static const PlaybackNodeType type =
        MakePlaybackNodeType<TestSwitcherNode>(kSwitcherNodeClass, int32_t(sizeof(PlaybackLinkWeight)));
    return type;
}

const PlaybackNodeType& TestSnapshotNodeType()
{
    static const PlaybackNodeType type =
        MakePlaybackNodeType<TestSnapshotNode>(kSnapshotNodeClass, int32_t(sizeof(PlaybackLinkWeight)));
    return type;
}

ScopedPlaybackNodeTypes::ScopedPlaybackNodeTypes()
{
    RegisterPlaybackNodeType(&TestAnimNodeType());
    RegisterPlaybackNodeType(&TestSwitcherNodeType());
    RegisterPlaybackNodeType(&TestSnapshotNodeType());
}

ScopedPlaybackNodeTypes::~ScopedPlaybackNodeTypes()
{
    UnregisterPlaybackNodeType(&TestSnapshotNodeType());
    UnregisterPlaybackNodeType(&TestSwitcherNodeType());
    UnregisterPlaybackNodeType(&TestAnimNodeType());
}

QueueTestAnimNode::QueueTestAnimNode() : id(gNextQueueNodeId++) {}

QueueTestAnimNode::~QueueTestAnimNode()
{
    Record(PlaybackCall::Destroy, id);
}

void QueueTestAnimNode::Evaluate(Actor* actor)
{
    Record(PlaybackCall::Evaluate, id);
    PlaybackAnimNode::Evaluate(actor);
}

void QueueTestAnimNode::Prepare(PlaybackPoolAllocator* allocator)
{
    Record(PlaybackCall::Prepare, id);
    PlaybackAnimNode::Prepare(allocator);
}

void QueueTestAnimNode::Stop()
{
    Record(PlaybackCall::Stop, id);
}

void QueueTestAnimNode::Receive(float frames)
{
    if (TransitionBits(this) != kTransitionQueued)
        framesReceived += frames;
    PlaybackAnimNode::Receive(frames);
}

QueueTestSwitcherNode::QueueTestSwitcherNode() : id(gNextQueueNodeId++) {}

QueueTestSwitcherNode::~QueueTestSwitcherNode()
{
    Record(PlaybackCall::Destroy, id);
}

void QueueTestSwitcherNode::Evaluate(Actor* actor)
{
    Record(PlaybackCall::Evaluate, id);
    PlaybackQueueNode::Evaluate(actor);
}

void QueueTestSwitcherNode::Prepare(PlaybackPoolAllocator* allocator)
{
    Record(PlaybackCall::Prepare, id);
    PlaybackQueueNode::Prepare(allocator);
}

void QueueTestSwitcherNode::Stop()
{
    Record(PlaybackCall::Stop, id);
}

const PlaybackNodeType& QueueTestAnimNodeType()
{
    static const PlaybackNodeType type = MakePlaybackNodeType<QueueTestAnimNode>(kAnimNodeClass, 0);
    return type;
}

const PlaybackNodeType& QueueTestSwitcherNodeType()
{
    static const PlaybackNodeType type =
        MakePlaybackNodeType<QueueTestSwitcherNode>(kSwitcherNodeClass, int32_t(sizeof(PlaybackFaderWeight)));
    return type;
}

ScopedQueueNodeTypes::ScopedQueueNodeTypes()
{
    gNextQueueNodeId = 1;
    RegisterPlaybackNodeType(&QueueTestAnimNodeType());
    RegisterPlaybackNodeType(&QueueTestSwitcherNodeType());
    RegisterPlaybackNodeType(&PlaybackSnapshotNodeType());
}

ScopedQueueNodeTypes::~ScopedQueueNodeTypes()
{
    UnregisterPlaybackNodeType(&PlaybackSnapshotNodeType());
    UnregisterPlaybackNodeType(&QueueTestSwitcherNodeType());
    UnregisterPlaybackNodeType(&QueueTestAnimNodeType());
}

} // namespace test_support
