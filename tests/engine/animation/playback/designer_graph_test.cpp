// Designer nodes: the type table, the stamped designer walks, input bookkeeping, starting,
// stopping and releasing nodes, and the collection of anim nodes.

#include "engine/animation/playback/designer_graph.h"

#include "engine/animation/playback/playback_nodes.h"
#include "support/designer_test_nodes.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t kBaseHash = 0x00001001;
constexpr uint32_t kDerivedAnimHash = 0x00003003;
constexpr uint32_t kOtherHash = 0x00004004;

// Base; the anim type on it; a type derived from the anim type; another type on the base;
// a record whose base chain loops.
const DesignerNodeType kTypes[] = {
    {16, 8, {4, 8, 2, 1}, kBaseHash, -1},
    {32, 12, {4, 4, 4, 4}, kDesignerGraphNodeAnimHash, 0},
    {48, 16, {8, 4, 4, 4}, kDerivedAnimHash, 1},
    {24, 4, {16, 4, 4, 4}, kOtherHash, 0},
    {8, 8, {1, 1, 1, 1}, 0x00005005, 4},
};
constexpr int32_t kBase = 0;
constexpr int32_t kAnim = 1;
constexpr int32_t kDerivedAnim = 2;
constexpr int32_t kOther = 3;

class ScopedDesignerTypes {
public:
    ScopedDesignerTypes() : previous_(SetDesignerNodeTypeTable({kTypes, int32_t(std::size(kTypes))})) {}
    ~ScopedDesignerTypes() { SetDesignerNodeTypeTable(previous_); }

private:
    DesignerNodeTypeTable previous_;
};

TEST(DesignerNodeTypes, QueriesFollowTheBaseChain)
{
    ScopedDesignerTypes types;
    EXPECT_EQ(GetDesignerNodeTypeCount(), 5);
    EXPECT_EQ(FindDesignerNodeType(kDerivedAnimHash), kDerivedAnim);
    EXPECT_EQ(FindDesignerNodeType(0x0BAD0BAD), -1);
    struct Case {
        int32_t index;
        uint32_t hash;
        int isA;
    };
    const Case cases[] = {
        {kDerivedAnim, kDerivedAnimHash, 1}, {kDerivedAnim, kDesignerGraphNodeAnimHash, 1},
        {kDerivedAnim, kBaseHash, 1},        {kOther, kDesignerGraphNodeAnimHash, 0},
        {kBase, kDesignerGraphNodeAnimHash, 0}, {-1, kBaseHash, 0},
        {9, kBaseHash, 0},                   {4, kBaseHash, 0},  // the looping chain ends
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesignerNodeTypeIsA(c.index, c.hash), c.isA) << c.index << " " << c.hash;
    EXPECT_EQ(GetDesignerNodeMaxAlignment(), 16);
    EXPECT_EQ(GetDesignerNodeSizeA(kDerivedAnim), 48);
    EXPECT_EQ(GetDesignerNodeSizeB(kDerivedAnim), 16);
    EXPECT_EQ(GetDesignerNodeType(kOther), &kTypes[kOther]);
    EXPECT_EQ(GetDesignerNodeType(5), nullptr);
}

TEST(DesignerNodeTypes, TheProductRegistersNone)
{
    const DesignerNodeTypeTable empty{nullptr, 0};
    const DesignerNodeTypeTable previous = SetDesignerNodeTypeTable(empty);
    EXPECT_EQ(GetDesignerNodeTypeCount(), 0);
    EXPECT_EQ(GetDesignerNodeMaxAlignment(), 0);
    EXPECT_EQ(FindDesignerNodeType(kDesignerGraphNodeAnimHash), -1);
    SetDesignerNodeTypeTable(previous);
}

class DesignerGraph : public ::testing::Test {
protected:
    static constexpr int32_t kBones = 4;

    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(4u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        config = AnimQueuePlaybackConfig();
        config.snapshotSlots = 0;
        context = PlaybackContext::Create(&params);
        ASSERT_EQ(context->Init(&config, kBones, 0, nullptr, nullptr, &params), 1);
        for (int i = 0; i < 5; ++i) {
            n.push_back(std::make_unique<TestDesignerNode>(i));
            ComputeNodeLayout(&n[i]->layout, &TestSwitcherNodeType(), 4, kBones);
        }
    }
    void TearDown() override
    {
        n.clear();
        PlaybackContext::Destroy(context);
    }
    // 0 -> 1, 2; 1 -> 3; 2 -> 3: node 3 is reached through two inputs.
    void Diamond()
    {
        n[0]->Connect(n[1].get());
        n[0]->Connect(n[2].get());
        n[1]->Connect(n[3].get());
        n[2]->Connect(n[3].get());
    }
    PlaybackBitmapPool& Pool() { return *context->nodePool.allocator; }

    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    PlaybackContextConfig config{};
    PlaybackContext* context = nullptr;
    std::vector<std::unique_ptr<TestDesignerNode>> n;
    ScopedPlaybackNodeTypes types;
};

TEST_F(DesignerGraph, BeginWalkBeginsASharedNodeOnceInPreOrder)
{
    Diamond();
    n[3]->done = 1;
    DesignerTrace trace;
    BeginWalk(n[0].get(), context, context->NodeAllocator(), 1);
    const std::vector<int> order{0, 1, 3, 2};
    for (DesignerCall call :
         {DesignerCall::ResetStep, DesignerCall::BeginStep, DesignerCall::PrepareStep, DesignerCall::EndBeginStep})
        EXPECT_EQ(trace.Ids(call), order);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(n[i]->startCount, 1u) << i;
        EXPECT_EQ(n[i]->done, 0u) << i;
        EXPECT_EQ(n[i]->walkStamp, uint32_t(context->designerStamp)) << i;
    }
    // Without the reset flag a finished node stays finished; an inactive input is not walked.
    n[3]->done = 1;
    n[0]->inactiveInputs = 0x2;
    trace.Clear();
    BeginWalk(n[0].get(), context, context->NodeAllocator(), 0);
    EXPECT_EQ(trace.Ids(DesignerCall::BeginStep), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(n[3]->done, 1u);
    EXPECT_EQ(n[3]->startCount, 2u);
    EXPECT_EQ(n[2]->startCount, 1u);
}

TEST_F(DesignerGraph, TickAndFinishingWalksLeaveFinishedNodesAndWhatIsBelowThem)
{
    Diamond();
    n[1]->done = 1;
    DesignerTrace trace;
    TickWalk(n[0].get(), context);
    EXPECT_EQ(trace.Ids(DesignerCall::Tick), (std::vector<int>{0, 2, 3}));
    FinishingWalk(n[0].get(), context);
    EXPECT_EQ(trace.Ids(DesignerCall::Finish), (std::vector<int>{0, 2, 3}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(n[i]->done, 1u) << i;
    trace.Clear();
    TickWalk(n[0].get(), context);
    FinishingWalk(n[0].get(), context);
    EXPECT_TRUE(trace.Ids(DesignerCall::Tick).empty());
    EXPECT_TRUE(trace.Ids(DesignerCall::Finish).empty());
}

TEST_F(DesignerGraph, EvaluationWalkEvaluatesASharedNodeOnce)
{
    Diamond();
    DesignerTrace trace;
    // With events on, the top's evaluation finishes everything below it.
    EvaluationWalk(n[0].get(), nullptr, context, nullptr, 0, 1.0f, 1.0f, nullptr, nullptr);
    EXPECT_EQ(trace.Ids(DesignerCall::Tick), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(trace.Ids(DesignerCall::Finish), (std::vector<int>{0, 1, 3, 2}));

    // With events off nothing finishes: every node is evaluated, each evaluation ticking what
    // lies below it, and node 3 once although two inputs reach it and each evaluation re-stamps.
    for (int i = 0; i < 4; ++i)
        n[i]->done = 0;
    trace.Clear();
    EvaluationWalk(n[0].get(), nullptr, context, nullptr, 1, 1.0f, 1.0f, nullptr, nullptr);
    EXPECT_EQ(trace.Ids(DesignerCall::Tick), (std::vector<int>{0, 1, 3, 2, 1, 3, 3, 2, 3}));
    EXPECT_TRUE(trace.Ids(DesignerCall::Finish).empty());
}

struct BookkeepingCase {
    int mode;
    uint32_t listening;
    int32_t refs;
    int32_t listeners;
    uint32_t listeningAfter;
    uint32_t linkedAfter;
    int32_t refsAfter;
    int32_t listenersAfter;
    bool cleared;
};

TEST_F(DesignerGraph, InputBookkeepingCountsReferencesAndListeners)
{
    const BookkeepingCase cases[] = {
        {kReleaseReference, 1, 2, 2, 0, 0, 1, 1, false},
        {kReleaseReference, 1, 1, 2, 0, 0, 0, 1, true},   // the last reference
        {kReleaseReference, 1, 3, 1, 0, 0, 2, 0, true},   // the last listener
        {kReleaseReference, 0, 2, 1, 0, 0, 1, 1, false},  // a record that did not listen
        {kStopListening, 1, 2, 2, 0, 1, 2, 1, false},
        {kStopListening, 1, 2, 1, 0, 1, 2, 0, true},
        {kStopListening, 0, 0, 1, 0, 1, 0, 1, true},      // unreferenced already
        {kReleaseWithoutRecord, 1, 5, 3, 1, 1, 4, 3, true},
    };
    // Any node will do: the bookkeeping only clears the pointer.
    TestPlaybackNode stand;
    CQPlaybackGraphNode* marker = &stand;
    for (const BookkeepingCase& c : cases) {
        TestDesignerNode node(9);
        node.refCount = c.refs;
        node.listenerCount = c.listeners;
        node.playbackNode = marker;
        DesignerInputRecord record;
        record.listening = c.listening;
        record.linked = 1;
        ReleaseInputReference(&node, c.mode == kReleaseWithoutRecord ? nullptr : &record, c.mode);
        const int at = int(&c - cases);
        EXPECT_EQ(record.listening, c.listeningAfter) << at;
        EXPECT_EQ(record.linked, c.linkedAfter) << at;
        EXPECT_EQ(node.refCount, c.refsAfter) << at;
        EXPECT_EQ(node.listenerCount, c.listenersAfter) << at;
        EXPECT_EQ(node.playbackNode == nullptr, c.cleared) << at;
        node.playbackNode = nullptr;
    }
}

TEST_F(DesignerGraph, StartBuildsThePlaybackTreeAndStopTakesItDown)
{
    Diamond();
    n[0]->name = "top";
    n[0]->words[0] = 7;
    n[0]->words[1] = 9;
    DesignerTrace trace;
    StartDesignerNode(context, n[0].get());
    CQPlaybackGraphNode* root = n[0]->playbackNode;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(context->root, root);
    EXPECT_STREQ(root->name, "top");
    EXPECT_EQ(root->designerWords[0], 7u);
    EXPECT_EQ(root->designerWords[1], 9u);
    EXPECT_EQ(n[0]->refCount, 1);
    for (DesignerCall call : {DesignerCall::Created, DesignerCall::ResetStep, DesignerCall::BeginStep,
                              DesignerCall::EndBeginStep, DesignerCall::GetStartData})
        EXPECT_EQ(trace.Ids(call), std::vector<int>{0});
    EXPECT_TRUE(trace.Ids(DesignerCall::PrepareStep).empty());
    // Each input is linked, then walked into: node 3 is linked under both its parents and
    // walked into once.
    EXPECT_EQ(trace.Ids(DesignerCall::LinkInput), (std::vector<int>{0, 1, 0, 2}));
    EXPECT_EQ(n[3]->refCount, 2);
    EXPECT_EQ(n[3]->listenerCount, 2);
    ASSERT_NE(n[3]->playbackNode, nullptr);
    EXPECT_EQ(n[3]->playbackNode->refCount, 2);
    EXPECT_EQ(root->FirstLink()->child, n[1]->playbackNode);
    EXPECT_EQ(Pool().InUse(), 4);

    trace.Clear();
    StopDesignerNode(context, n[0].get());
    EXPECT_EQ(context->root, nullptr);
    EXPECT_EQ(n[0]->playbackNode, nullptr);
    EXPECT_EQ(Pool().InUse(), 0);
    // 1 and 2 are let go by the top; 3 goes with its last reference, when 2 is released.
    EXPECT_EQ(trace.Ids(DesignerCall::Release), (std::vector<int>{1, 2, 3, 0}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(n[i]->refCount, 0) << i;
}

TEST_F(DesignerGraph, AnExhaustedPoolLeavesTheNodeWithoutAPlaybackNode)
{
    std::vector<void*> taken;
    while (void* slot = Pool().Alloc(1))
        taken.push_back(slot);
    StartDesignerNode(context, n[0].get());
    EXPECT_EQ(n[0]->playbackNode, nullptr);
    EXPECT_EQ(context->root, nullptr);
    EXPECT_EQ(n[0]->refCount, 1);
    StopDesignerNode(context, n[0].get());  // nothing to stop
    EXPECT_EQ(n[0]->refCount, 1);
    for (void* slot : taken)
        Pool().Free(slot);
    StartDesignerNode(nullptr, n[0].get());
    StartDesignerNode(context, nullptr);
    EXPECT_EQ(Pool().InUse(), 0);
}

TEST_F(DesignerGraph, ReleasingTheRootNodeDestroysItsTreeAndClearsTheContextRoot)
{
    Diamond();
    StartDesignerNode(context, n[0].get());
    ASSERT_EQ(Pool().InUse(), 4);
    ReleaseRootNode(context, context->root);
    EXPECT_EQ(context->root, nullptr);
    EXPECT_EQ(Pool().InUse(), 0);
    // Without a node only the root is cleared.
    context->root = n[0]->playbackNode;
    ReleaseRootNode(context, nullptr);
    EXPECT_EQ(context->root, nullptr);
}

TEST_F(DesignerGraph, AStillReferencedChildThatLosesItsLastListenerStopsListeningBelow)
{
    // 1 listens to 3; 2 holds 3 without listening; 3 listens to 4.
    n[1]->Connect(n[3].get());
    n[2]->Connect(n[3].get());
    n[3]->Connect(n[4].get());
    n[1]->InputRecordAt(0)->linked = 1;
    n[1]->InputRecordAt(0)->listening = 1;
    n[2]->InputRecordAt(0)->linked = 1;
    n[3]->InputRecordAt(0)->linked = 1;
    n[3]->InputRecordAt(0)->listening = 1;
    n[1]->refCount = 1;
    n[3]->refCount = 2;
    n[3]->listenerCount = 1;
    n[4]->refCount = 1;
    n[4]->listenerCount = 1;
    DesignerTrace trace;
    ReleaseDesignerNode(n[1].get());
    EXPECT_EQ(n[3]->refCount, 1);
    EXPECT_EQ(n[3]->listenerCount, 0);
    EXPECT_EQ(n[3]->InputRecordAt(0)->listening, 0u);
    EXPECT_EQ(n[3]->InputRecordAt(0)->linked, 1u);
    EXPECT_EQ(n[4]->listenerCount, 0);
    EXPECT_EQ(n[4]->refCount, 1);
    EXPECT_EQ(trace.Ids(DesignerCall::OnInputReleased), std::vector<int>{1});
    EXPECT_EQ(trace.Ids(DesignerCall::Release), std::vector<int>{1});
    EXPECT_EQ(n[1]->refCount, 0);
}

TEST_F(DesignerGraph, CollectAnimNodesTakesAnimTypesAndTheirDerivedOnce)
{
    ScopedDesignerTypes types;
    TestDesignerNode top(0, kOther), anim(1, kAnim), derived(2, kDerivedAnim), shared(3, kAnim), plain(4, kBase);
    top.Connect(&anim);
    top.Connect(&derived);
    top.Connect(&plain);
    anim.Connect(&shared);
    derived.Connect(&shared);
    CQArray<DesignerGraphNode*> found;
    CollectAnimNodes(&top, &found);
    const std::vector<DesignerGraphNode*> got(found.Begin(), found.End());
    EXPECT_EQ(got, (std::vector<DesignerGraphNode*>{&anim, &shared, &derived}));
    CollectAnimNodes(nullptr, &found);
    EXPECT_EQ(found.Count(), 3u);
}

TEST(DesignerChildEntries, CurrentChildIdIsTheFirstWordOfTheCurrentEntry)
{
    const uint32_t entries[] = {11, 12, 21, 22, 31, 32};
    EXPECT_EQ(GetCurrentChildId({entries, 1}), 21u);
    EXPECT_EQ(GetCurrentChildId({entries, 0}), 11u);
    EXPECT_EQ(GetCurrentChildId({entries, -1}), 0u);
    EXPECT_EQ(GetCurrentChildId({nullptr, 0}), 0u);
}

} // namespace
