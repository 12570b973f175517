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

template <typename Node>
CQPlaybackGraphNode* Construct(void* memory)
{
    return new (memory) Node;
}

template <typename Node>
PlaybackNodeType MakeType(const char* className, int32_t perChildSize)
{
    PlaybackNodeType type{};
    type.baseSize = int32_t(sizeof(Node));
    type.perChildSize = perChildSize;
    type.construct = &Construct<Node>;
    type.nameHash = HashName(className);
    return type;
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
    static const PlaybackNodeType type = MakeType<TestAnimNode>(kAnimNodeClass, 0);
    return type;
}

const PlaybackNodeType& TestSwitcherNodeType()
{
    static const PlaybackNodeType type =
        MakeType<TestSwitcherNode>(kSwitcherNodeClass, int32_t(sizeof(PlaybackLinkWeight)));
    return type;
}

const PlaybackNodeType& TestSnapshotNodeType()
{
    static const PlaybackNodeType type =
        MakeType<TestSnapshotNode>(kSnapshotNodeClass, int32_t(sizeof(PlaybackLinkWeight)));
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

QueueTestAnimNode::QueueTestAnimNode() : id(gNextQueueNodeId++)
{
    evaluation = this;
    preparation = this;
    firstListener = this;
    secondListener = this;
}

void QueueTestAnimNode::CollectEvents(CQPlaybackGraphNode* node, Actor* actor, CQArray<AnimEventRecord>* records,
                                      PlaybackFilterRing* filters)
{
    const ActorAnim* anim = play.animation;
    if (anim == nullptr)
        return;
    AnimNodeEventState state{};
    state.animation = anim;
    state.ownPhase = &phaseRecord;
    state.overridePhase = overrideRecord != nullptr ? &overrideRecord->phase : nullptr;
    state.previousTime = AnimTimeAtPhase(anim, phaseRecord.previous);
    state.currentTime = AnimTimeAtPhase(anim, phaseRecord.phase);
    state.playMode = time.playMode;
    state.startFlag = wrapped;
    CollectNodeEvents(records, node, filters, actor, state);
}

QueueTestAnimNode::~QueueTestAnimNode()
{
    Record(PlaybackCall::Destroy, id);
}

void QueueTestAnimNode::Evaluate(Actor*)
{
    Record(PlaybackCall::Evaluate, id);
    flags |= kPlaybackNodeEvaluated;
}

void QueueTestAnimNode::Prepare(PlaybackPoolAllocator*)
{
    Record(PlaybackCall::Prepare, id);
}

void QueueTestAnimNode::Stop()
{
    Record(PlaybackCall::Stop, id);
}

void QueueTestAnimNode::Receive(float frames)
{
    // A child waiting behind the current one starts when it is promoted, not before.
    if (TransitionBits(this) == kTransitionQueued)
        return;
    framesReceived += frames;
    PlaybackPhase* record = PhaseRecord();
    const float from = time.Phase();
    if (time.playing == 0) {
        WrapPhase(record, from, 0.0f, true);
        record->updated = 1;
        return;
    }
    const float step = frames * time.phaseRate * play.speed;
    record->updated = 1;
    switch (time.playMode) {
    case kPlayModeHold:
        WrapPhase(record, from, step, true);
        break;
    case kPlayModeRepeat:
        WrapPhase(record, from, step, false);
        if (record->wrapCount > 0) {
            time.repeatCount -= record->wrapCount;
            if (time.repeatCount <= 0) {
                // Held at its end: the play stops there rather than wrapping.
                record->phase = 1.0f;
                record->wrapCount = 0;
                time.playing = 0;
            }
        }
        break;
    default:
        WrapPhase(record, from, step, false);
        break;
    }
    time.SetPhase(record->phase);
}

QueueTestSwitcherNode::QueueTestSwitcherNode() : id(gNextQueueNodeId++)
{
    evaluation = this;
    preparation = this;
    firstListener = this;
}

QueueTestSwitcherNode::~QueueTestSwitcherNode()
{
    Record(PlaybackCall::Destroy, id);
}

void QueueTestSwitcherNode::Evaluate(Actor*)
{
    Record(PlaybackCall::Evaluate, id);
    flags |= kPlaybackNodeEvaluated;
}

void QueueTestSwitcherNode::Prepare(PlaybackPoolAllocator* allocator)
{
    Record(PlaybackCall::Prepare, id);
    DropFinishedChildren(allocator);
}

void QueueTestSwitcherNode::Stop()
{
    Record(PlaybackCall::Stop, id);
}

void QueueTestSwitcherNode::Receive(float frames)
{
    for (PlaybackNodeLink* link = FirstLink(); !IsEnd(link); link = link->next) {
        PlaybackFaderWeight* weight = LinkFaderWeight(link);
        if (weight == nullptr || weight->fader.state == Pending)
            continue;
        weight->fader.Update(frames);
        weight->weight = weight->fader.GetWeight();
    }
}

const PlaybackNodeType& QueueTestAnimNodeType()
{
    static const PlaybackNodeType type = MakeType<QueueTestAnimNode>(kAnimNodeClass, 0);
    return type;
}

const PlaybackNodeType& QueueTestSwitcherNodeType()
{
    static const PlaybackNodeType type =
        MakeType<QueueTestSwitcherNode>(kSwitcherNodeClass, int32_t(sizeof(PlaybackFaderWeight)));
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
