#include "support/playback_test_nodes.h"

#include "platform/kernel/base/name_hash.h"

#include <new>

namespace test_support {

namespace {

PlaybackTrace* gTrace = nullptr;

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

} // namespace test_support
