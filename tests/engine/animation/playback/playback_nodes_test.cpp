#include "engine/animation/playback/playback_nodes.h"

#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/playback_test_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using test_support::EnsureMemorySystem;
using test_support::MessageCapture;
using test_support::PlaybackCall;
using test_support::PlaybackTrace;
using test_support::RedirectDefaultHeap;
using test_support::ScopedHeap;
using test_support::ScopedPlaybackNodeTypes;
using test_support::TestPlaybackNode;

TEST(PlaybackNodeLayout, MaskBytesRoundUpToWholeWords)
{
    struct Case {
        int32_t bits;
        int32_t bytes;
    };
    const Case cases[] = {{0, 0}, {1, 4}, {31, 4}, {32, 4}, {33, 8}, {40, 8}, {64, 8}, {65, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(MaskBytes(c.bits), c.bytes) << c.bits;
}

TEST(PlaybackNodeLayout, NarrowPointersGiveThePackedLayout)
{
    PlaybackNodeType type{};
    type.baseSize = 200;
    type.perChildSize = 8;
    PlaybackNodeLayout layout{};
    ComputeNodeLayout(&layout, &type, 3, 40, 4);
    EXPECT_EQ(layout.boneMaskBytes, 8);
    EXPECT_EQ(layout.childBitmapOffset, 208);
    EXPECT_EQ(layout.childBitmapBytes, 4);
    EXPECT_EQ(layout.childRecordOffset, 212);
    EXPECT_EQ(layout.perChildOffset, 260);
    EXPECT_EQ(layout.childBitSetOffset, 284);
    EXPECT_EQ(layout.childBoneMaskOffset, 332);
    EXPECT_EQ(layout.totalBytes, 356);
    EXPECT_EQ(layout.type, &type);
    EXPECT_EQ(layout.childCount, 3);
    EXPECT_EQ(layout.actorNodeCount, 40);

    // The snapshot form appends its own mask and one per child: 356 + 8 + 3 x 8.
    PlaybackNodeLayout snapshot{};
    ComputeSnapshotLayout(&snapshot, &type, 3, 40, 4);
    EXPECT_EQ(snapshot.snapshotMaskOffset, 356);
    EXPECT_EQ(snapshot.snapshotChildMaskOffset, 364);
    EXPECT_EQ(snapshot.totalBytes, 388);
}

TEST(PlaybackNodeLayout, WidePointersAlignTheRecordsAndStillFitTheWideSlot)
{
    PlaybackNodeType type{};
    type.baseSize = 200;
    type.perChildSize = 8;
    PlaybackNodeLayout layout{};
    ComputeNodeLayout(&layout, &type, 3, 40, 8);
    // 208 + 4 = 212 rounds to 216; records of 32 bytes; bit sets of 24 bytes.
    EXPECT_EQ(layout.childBitmapOffset, 208);
    EXPECT_EQ(layout.childRecordOffset, 216);
    EXPECT_EQ(layout.perChildOffset, 216 + 96);
    EXPECT_EQ(layout.childBitSetOffset, 312 + 24);
    EXPECT_EQ(layout.childBoneMaskOffset, 336 + 72);
    EXPECT_EQ(layout.totalBytes, 408 + 24);
    for (int32_t width : {4, 8}) {
        PlaybackNodeLayout l{};
        ComputeNodeLayout(&l, &type, 3, 40, width);
        EXPECT_EQ(l.childRecordOffset % width, 0);
        EXPECT_EQ(l.perChildOffset % width, 0);
        EXPECT_EQ(l.childBitSetOffset % width, 0);
        EXPECT_LE(l.totalBytes, PlaybackNodeSlotBytes(width));
    }
}

class PlaybackNodes : public ::testing::Test {
protected:
    static constexpr int32_t kBones = 40;

    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(8u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        baseline = heap_->get()->blocksUsed;
        config = AnimQueuePlaybackConfig();
        config.snapshotSlots = 0;
        config.syncClockCapacity = 2;
        context = PlaybackContext::Create(&params);
        ASSERT_EQ(context->Init(&config, kBones, 0, nullptr, nullptr, &params), 1);
        ComputeNodeLayout(&leafLayout, &test_support::TestAnimNodeType(), 0, kBones);
        ComputeNodeLayout(&innerLayout, &test_support::TestSwitcherNodeType(), 4, kBones);
    }
    void TearDown() override
    {
        PlaybackContext::Destroy(context);
        EXPECT_EQ(heap_->get()->blocksUsed, baseline) << "blocks leaked";
        heap_.reset();
    }

    TestPlaybackNode* Make(int id, bool inner = true)
    {
        auto* node = static_cast<TestPlaybackNode*>(
            CreatePlaybackNode(inner ? &innerLayout : &leafLayout, context->NodeAllocator(), kPlaybackMaskMode));
        if (node != nullptr)
            node->id = id;
        return node;
    }
    PlaybackBitmapPool& Pool() { return *context->nodePool.allocator; }

    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    uint32_t baseline = 0;
    PlaybackContextConfig config{};
    PlaybackContext* context = nullptr;
    PlaybackNodeLayout leafLayout{};
    PlaybackNodeLayout innerLayout{};
    ScopedPlaybackNodeTypes types;
};

TEST_F(PlaybackNodes, TypesAreFoundByTheHashOfTheirClassName)
{
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeAnim"), &test_support::TestAnimNodeType());
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeSwitcher"), &test_support::TestSwitcherNodeType());
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeSnapshot"), &test_support::TestSnapshotNodeType());
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeBlend"), nullptr);
    // The first record with the hash wins.
    PlaybackNodeType shadow = test_support::TestAnimNodeType();
    RegisterPlaybackNodeType(&shadow);
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeAnim"), &test_support::TestAnimNodeType());
    UnregisterPlaybackNodeType(&shadow);
}

TEST_F(PlaybackNodes, CreationZeroFillsAndSetsUpTheMasksInTheSlot)
{
    // Leave garbage in the slot the node will take.
    void* dirty = Pool().Alloc(1);
    std::memset(dirty, 0xEE, size_t(Pool().SlotBytes()));
    Pool().Free(dirty);

    TestPlaybackNode* node = Make(1);
    ASSERT_NE(node, nullptr);
    auto* slot = reinterpret_cast<uint8_t*>(node);
    EXPECT_EQ(slot, dirty);
    EXPECT_EQ(node->layout, &innerLayout);
    EXPECT_EQ(node->refCount, 0);
    EXPECT_EQ(node->walkStamp, 0u);
    EXPECT_EQ(node->boneMask.count, uint32_t(kBones));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(node->boneMask.words), slot + innerLayout.baseSize);
    EXPECT_EQ(node->boneMask.words[0], 0u);
    EXPECT_EQ(node->boneMask.words[1], 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(node->childRecords), slot + innerLayout.childRecordOffset);
    for (int i = 0; i < 4; ++i) {
        PlaybackLinkWeight* weight = node->childRecords[i].weight;
        ASSERT_NE(weight, nullptr);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(weight),
                  slot + innerLayout.perChildOffset + i * int32_t(sizeof(PlaybackLinkWeight)));
        ASSERT_NE(weight->mask, nullptr);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(weight->mask),
                  slot + innerLayout.childBitSetOffset + i * int32_t(sizeof(PlaybackBitSet)));
        EXPECT_EQ(reinterpret_cast<uint8_t*>(weight->mask->words),
                  slot + innerLayout.childBoneMaskOffset + i * innerLayout.boneMaskBytes);
        EXPECT_EQ(weight->mask->count, uint32_t(kBones));
    }
    // Everything past the layout stays as the pool left it.
    EXPECT_EQ(slot[innerLayout.totalBytes], 0xEE);
    DestroyTree(node, context->NodeAllocator());
}

TEST_F(PlaybackNodes, OtherMaskModesLeaveTheLinksWithoutMasks)
{
    auto* node = static_cast<TestPlaybackNode*>(CreatePlaybackNode(&innerLayout, context->NodeAllocator(), 0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->boneMask.words, nullptr);
    EXPECT_EQ(node->childRecords[0].weight->mask, nullptr);
    DestroyTree(node, context->NodeAllocator());
}

TEST_F(PlaybackNodes, ALayoutLargerThanTheSlotIsRefusedWithOneMessage)
{
    PlaybackNodeLayout huge{};
    ComputeNodeLayout(&huge, &test_support::TestSwitcherNodeType(), 40, 4000);
    ASSERT_GT(huge.totalBytes, Pool().SlotBytes());
    MessageCapture messages;
    EXPECT_EQ(CreatePlaybackNode(&huge, context->NodeAllocator(), kPlaybackMaskMode), nullptr);
    EXPECT_EQ(messages.CountStartingWith("CreatePlaybackNode:"), 1);
    EXPECT_EQ(Pool().InUse(), 0);
}

TEST_F(PlaybackNodes, AFullPoolFailsCreationCleanly)
{
    std::vector<TestPlaybackNode*> nodes;
    for (int i = 0; i < config.nodeSlots; ++i) {
        nodes.push_back(Make(i));
        ASSERT_NE(nodes.back(), nullptr);
    }
    EXPECT_EQ(Make(99), nullptr);
    EXPECT_EQ(CreateChild(nodes[0], &leafLayout, context->NodeAllocator(), kPlaybackMaskMode), nullptr);
    EXPECT_EQ(AddChild(nodes[0], nullptr), nullptr);
    EXPECT_EQ(AddChild(nullptr, nodes[1]), nullptr);
    EXPECT_EQ(nodes[1]->refCount, 0);
    for (TestPlaybackNode* node : nodes)
        DestroyTree(node, context->NodeAllocator());
    EXPECT_EQ(Pool().InUse(), 0);
}

TEST_F(PlaybackNodes, AParentWithoutAFreeChildRecordGivesTheNewChildBack)
{
    TestPlaybackNode* parent = Make(1);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(CreateChild(parent, &leafLayout, context->NodeAllocator(), kPlaybackMaskMode), nullptr);
    EXPECT_EQ(Pool().InUse(), 5);
    EXPECT_EQ(CreateChild(parent, &leafLayout, context->NodeAllocator(), kPlaybackMaskMode), nullptr);
    EXPECT_EQ(Pool().InUse(), 5);
    DestroyTree(parent, context->NodeAllocator());
    EXPECT_EQ(Pool().InUse(), 0);
}

TEST_F(PlaybackNodes, ASharedNodeGoesOnlyWithItsLastLink)
{
    PlaybackTrace trace;
    TestPlaybackNode* a = Make(1);
    TestPlaybackNode* b = Make(2);
    TestPlaybackNode* shared = Make(3);
    TestPlaybackNode* below = Make(4, false);
    AddChild(a, shared);
    AddChild(b, shared);
    AddChild(shared, below);
    EXPECT_EQ(shared->refCount, 2);

    ReleaseChildren(a, context->NodeAllocator());
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_TRUE(Pool().IsLive(shared));
    EXPECT_TRUE(Pool().IsLive(below));
    EXPECT_TRUE(trace.Ids(PlaybackCall::Stop).empty());
    EXPECT_TRUE(a->IsEnd(a->FirstLink()));

    ReleaseChildren(b, context->NodeAllocator());
    EXPECT_FALSE(Pool().IsLive(shared));
    EXPECT_FALSE(Pool().IsLive(below));
    EXPECT_EQ(trace.Ids(PlaybackCall::Stop), (std::vector<int>{3, 4}));
    EXPECT_EQ(trace.Ids(PlaybackCall::Destroy), (std::vector<int>{4, 3}));
    DestroyTree(a, context->NodeAllocator());
    DestroyTree(b, context->NodeAllocator());
    EXPECT_EQ(Pool().InUse(), 0);
}

TEST_F(PlaybackNodes, ReleaseChildrenRunsFromTheLastLinkBackwards)
{
    PlaybackTrace trace;
    TestPlaybackNode* root = Make(0);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(CreateChild(root, &leafLayout, context->NodeAllocator(), kPlaybackMaskMode), nullptr);
    int id = 1;
    for (PlaybackNodeLink* link = root->FirstLink(); !root->IsEnd(link); link = link->next)
        static_cast<TestPlaybackNode*>(link->child)->id = id++;
    StopAndReleaseChildren(root, context->NodeAllocator());
    EXPECT_EQ(trace.Ids(PlaybackCall::Stop), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(trace.Ids(PlaybackCall::Destroy), (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(Pool().IsLive(root));
    DestroyTree(root, context->NodeAllocator());
}

TEST_F(PlaybackNodes, ProviderRegistrationAndBuffersInOrder)
{
    PlaybackChannelLayout channels{3};
    PlaybackExtraDescription extra{1, 16};
    context->Shutdown();
    // The context keeps a pointer to its configuration until it is destroyed (in TearDown), so
    // the configuration is the fixture's own rather than one that ends with this body.
    config = AnimQueuePlaybackConfig();
    config.snapshotSlots = 0;
    ASSERT_EQ(context->Init(&config, kBones, 0, &channels, &extra, &params), 1);

    TestPlaybackNode* node = Make(1);
    RegisterWithProvider(node, PlaybackProviderTriple{&context->provider, &context->nodeListA, nullptr});
    EXPECT_EQ(node->provider, &context->provider);
    EXPECT_EQ(node->channelLayout, &channels);
    EXPECT_EQ(node->extraDescription, &extra);
    EXPECT_EQ(context->provider.nodes.Head()->next->node, node);
    EXPECT_EQ(context->nodeListA.Head()->next, &node->registration[0]);
    EXPECT_FALSE(node->registration[1].IsLinked());

    AcquireBuffers(node);
    EXPECT_EQ(node->poseBlock, context->posePool.storage);
    EXPECT_EQ(node->channelBlock, context->channelPool.storage);
    EXPECT_EQ(node->extraBlock, context->extraPool.storage);
    EXPECT_EQ(context->provider.handedOut, 1);
    EXPECT_EQ(context->posePool.allocator->SlotBytes(), kBones * 48);
    EXPECT_EQ(context->channelPool.allocator->SlotBytes(), 12);
    ReleaseBuffers(node);
    EXPECT_EQ(node->poseBlock, nullptr);
    EXPECT_EQ(node->channelBlock, nullptr);
    EXPECT_EQ(node->extraBlock, nullptr);
    EXPECT_EQ(context->posePool.allocator->InUse(), 0);
    EXPECT_EQ(context->extraPool.allocator->InUse(), 0);

    // Releasing the node takes it out of every list.
    DestroyTree(node, context->NodeAllocator());
    EXPECT_EQ(context->provider.nodes.Head()->next, context->provider.nodes.Head());
    EXPECT_EQ(context->nodeListA.Head()->next, context->nodeListA.Head());
}

TEST_F(PlaybackNodes, WithoutChannelOrExtraPoolsOnlyThePoseBlockIsHandedOut)
{
    TestPlaybackNode* node = Make(1);
    RegisterWithProvider(node, PlaybackProviderTriple{&context->provider, nullptr, nullptr});
    AcquireBuffers(node);
    EXPECT_NE(node->poseBlock, nullptr);
    EXPECT_EQ(node->channelBlock, nullptr);
    EXPECT_EQ(node->extraBlock, nullptr);
    ReleaseBuffers(node);
    DestroyTree(node, context->NodeAllocator());
}

// A DAG: 0 -> {1, 2}; 1 -> {3, 4}; 2 -> {4, 5}; 4 -> {6}. Node 4 has two parents.
class PlaybackDag : public PlaybackNodes {
protected:
    void SetUp() override
    {
        PlaybackNodes::SetUp();
        for (int i = 0; i < 7; ++i)
            n[i] = Make(i);
        const int edges[][2] = {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 4}, {2, 5}, {4, 6}};
        for (const auto& e : edges)
            link[e[0]][e[1]] = AddChild(n[e[0]], n[e[1]]);
    }
    void TearDown() override
    {
        DestroyTree(n[0], context->NodeAllocator());
        EXPECT_EQ(Pool().InUse(), 0);
        PlaybackNodes::TearDown();
    }
    void SetWeight(int parent, int child, float weight) { link[parent][child]->weight->weight = weight; }

    TestPlaybackNode* n[7]{};
    PlaybackNodeLink* link[7][7]{};
};

TEST_F(PlaybackDag, PreparationVisitsEachNodeOnceChildrenFirst)
{
    PlaybackTrace trace;
    PrepareWalk(n[0], context);
    EXPECT_EQ(trace.Ids(PlaybackCall::Prepare), (std::vector<int>{3, 6, 4, 1, 5, 2, 0}));
    for (TestPlaybackNode* node : n)
        EXPECT_EQ(node->walkStamp, uint32_t(context->playbackStamp));
    const int32_t stamp = context->playbackStamp;
    PrepareWalk(n[0], context);
    EXPECT_EQ(context->playbackStamp, stamp + 1);
    EXPECT_EQ(trace.Ids(PlaybackCall::Prepare).size(), 14u);
}

TEST_F(PlaybackDag, EvaluationWaitsForUnevaluatedChildrenAndTriesAgain)
{
    PlaybackTrace trace;
    n[6]->holdUnevaluated = 1;
    EXPECT_EQ(EvaluateWalk(n[0], context, nullptr), 0);
    // 6 stays unevaluated, so 4 and then 1 wait, and so does the root. Node 4 is visited under
    // 1 only: under 2 it was already visited in this walk and does not count, so 2 evaluates.
    EXPECT_EQ(trace.Ids(PlaybackCall::Evaluate), (std::vector<int>{3, 6, 5, 2}));
    EXPECT_FALSE(n[4]->Evaluated());
    EXPECT_FALSE(n[1]->Evaluated());
    EXPECT_TRUE(n[2]->Evaluated());
    EXPECT_FALSE(n[0]->Evaluated());

    trace.Clear();
    n[6]->holdUnevaluated = 0;
    EXPECT_EQ(EvaluateWalk(n[0], context, nullptr), 1);
    // Evaluated nodes are not evaluated again.
    EXPECT_EQ(trace.Ids(PlaybackCall::Evaluate), (std::vector<int>{6, 4, 1, 0}));

    ClearEvaluatedWalk(n[0], context);
    for (TestPlaybackNode* node : n)
        EXPECT_FALSE(node->Evaluated()) << node->id;
}

TEST_F(PlaybackDag, WeightsAddUpOverEveryPath)
{
    SetWeight(0, 1, 0.5f);
    SetWeight(0, 2, 0.25f);
    SetWeight(1, 4, 0.5f);
    SetWeight(2, 4, 1.0f);
    SetWeight(4, 6, 0.5f);
    n[3]->totalWeight = 9.0f;
    ResetWeightsWalk(n[0], context);
    EXPECT_EQ(n[3]->totalWeight, 0.0f);
    PropagateWeights(n[0]);
    EXPECT_EQ(n[0]->totalWeight, 1.0f);
    EXPECT_EQ(n[1]->totalWeight, 0.5f);
    EXPECT_EQ(n[2]->totalWeight, 0.25f);
    // Node 4: 0.5 x 0.5 through 1, 0.25 x 1 through 2; the path weight is the last path's.
    EXPECT_EQ(n[4]->totalWeight, 0.25f + 0.25f);
    EXPECT_EQ(n[4]->pathWeight, 0.25f);
    // Node 6 once per path into 4.
    EXPECT_EQ(n[6]->totalWeight, 0.125f + 0.125f);
    EXPECT_EQ(n[5]->totalWeight, 0.25f);
}

TEST_F(PlaybackNodes, WithoutLinksOnlyTheRootGetsWeight)
{
    TestPlaybackNode* root = Make(1);
    root->totalWeight = 0.0f;
    PropagateWeights(root);
    EXPECT_EQ(root->totalWeight, 1.0f);
    EXPECT_EQ(root->pathWeight, 1.0f);
    DestroyTree(root, context->NodeAllocator());
}

// The walks follow the ring, whatever record each link took: a removal from the middle
// lets the next link reuse the freed record while it joins the ring at its end. Each case
// links leaves to one parent, runs its steps, and names the order the ring then holds.
struct RingOrderCase {
    const char* name;
    std::vector<int> steps;  // id > 0 links leaf id, id < 0 removes the link to leaf -id
    std::vector<int> order;
};

TEST_F(PlaybackNodes, TheWalksVisitChildrenInRingOrderWhateverRecordsTheLinksUse)
{
    const RingOrderCase cases[] = {
        {"only added", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"the last removed and another added", {1, 2, 3, -3, 4}, {1, 2, 4}},
        {"the middle removed and another added", {1, 2, 3, 4, -2, 5}, {1, 3, 4, 5}},
        {"the first removed, two added", {1, 2, 3, -1, 4, 5}, {2, 3, 4, 5}},
        {"every link removed, then added again", {1, 2, 3, -2, -1, -3, 3, 1}, {3, 1}},
        {"out of order, then the last removed", {1, 2, 3, -1, 4, -4}, {2, 3}},
    };
    for (const RingOrderCase& c : cases) {
        TestPlaybackNode* parent = Make(0);
        ASSERT_NE(parent, nullptr) << c.name;
        TestPlaybackNode* leaves[6]{};
        PlaybackNodeLink* links[6]{};
        for (int id = 1; id < 6; ++id)
            leaves[id] = Make(id, false);
        for (int step : c.steps) {
            if (step > 0) {
                links[step] = AddChild(parent, leaves[step]);
                ASSERT_NE(links[step], nullptr) << c.name;
            } else {
                RemoveChild(parent, links[-step]);
                links[-step] = nullptr;
            }
        }
        PlaybackTrace trace;
        PrepareWalk(parent, context);
        std::vector<int> expected = c.order;
        expected.push_back(0);
        EXPECT_EQ(trace.Ids(PlaybackCall::Prepare), expected) << c.name;
        trace.Clear();
        EXPECT_EQ(EvaluateWalk(parent, context, nullptr), 1) << c.name;
        EXPECT_EQ(trace.Ids(PlaybackCall::Evaluate), expected) << c.name;
        // The weights reach the linked leaves only.
        ResetWeightsWalk(parent, context);
        PropagateWeights(parent);
        for (int id = 1; id < 6; ++id) {
            const bool linked = std::find(c.order.begin(), c.order.end(), id) != c.order.end();
            EXPECT_EQ(leaves[id]->totalWeight, linked ? 1.0f : 0.0f) << c.name << ", leaf " << id;
        }
        DestroyTree(parent, context->NodeAllocator());
        for (int id = 1; id < 6; ++id)
            if (links[id] == nullptr)
                ReleaseIfUnreferenced(leaves[id], context->NodeAllocator());
        EXPECT_EQ(Pool().InUse(), 0) << c.name;
    }
}

// A leaf linked three times from one parent sums its path weights in ring order: 2^-24, then
// 2^-24, then 1 gives 1 + 2^-23, where the records' order (2^-24, 1, 2^-24) would round to 1.
TEST_F(PlaybackNodes, PathWeightsAddUpInRingOrderWhenTheRingLeftTheRecordOrder)
{
    TestPlaybackNode* parent = Make(0);
    TestPlaybackNode* leaf = Make(1, false);
    TestPlaybackNode* other = Make(2, false);
    PlaybackNodeLink* first = AddChild(parent, leaf);
    PlaybackNodeLink* middle = AddChild(parent, other);
    PlaybackNodeLink* second = AddChild(parent, leaf);
    ASSERT_TRUE(first != nullptr && middle != nullptr && second != nullptr);
    DetachAndRelease(parent, middle, context->NodeAllocator());
    PlaybackNodeLink* third = AddChild(parent, leaf);
    ASSERT_EQ(third, middle) << "the freed record is reused";
    first->weight->weight = 0x1p-24f;
    second->weight->weight = 0x1p-24f;
    third->weight->weight = 1.0f;
    ResetWeightsWalk(parent, context);
    PropagateWeights(parent);
    EXPECT_EQ(leaf->totalWeight, 1.0f + 0x1p-23f);
    EXPECT_EQ(leaf->pathWeight, 1.0f);
    DestroyTree(parent, context->NodeAllocator());
    EXPECT_EQ(Pool().InUse(), 0);
}

struct StepListener : PlaybackListener {
    void Receive(float value) override
    {
        if (count < 8)
            values[count] = value;
        ++count;
    }
    void CollectEvents(CQPlaybackGraphNode* node, Actor*, CQArray<AnimEventRecord>*, PlaybackFilterRing*) override
    {
        if (collected < 8)
            collectedFrom[collected] = node;
        ++collected;
    }
    float values[8]{};
    int count = 0;
    CQPlaybackGraphNode* collectedFrom[8]{};
    int collected = 0;
};

TEST_F(PlaybackDag, UpdateRunsItsStepsOnceForASharedNodeAndAllocatesNothing)
{
    StepListener onShared, onRoot;
    PlaybackListenerLink sharedTime{}, rootTime{}, sharedEvents{};
    sharedTime.InitUnlinked();
    rootTime.InitUnlinked();
    sharedEvents.InitUnlinked();
    context->timeListeners.AddListener(&sharedTime, &onShared, n[4]);
    context->timeListeners.AddListener(&rootTime, &onRoot, n[0]);
    context->eventListeners.AddListener(&sharedEvents, &onShared, n[4]);

    PlaybackSyncGroup* group = context->AddSyncGroup();
    ASSERT_NE(group, nullptr);
    PlaybackFader full;
    full.SetFull();
    SyncClockMember member{};
    group->clock.AddMember(&member, &full, 3.0f);  // one member at full weight: step = frames / 120

    CQArray<AnimEventRecord> records(params);
    records.Reserve(8);
    struct RecordCase {
        int32_t state;
        int32_t kind;
        int32_t stateAfter;
        bool keepsNode;
    };
    const RecordCase recordCases[] = {
        {kAnimEventPending, kAnimEventKindGraphEvent, kAnimEventConsumed, false},
        {kAnimEventReached, kAnimEventKindTransitionPoint, kAnimEventConsumed, false},
        {kAnimEventPending, kAnimEventKindOther, kAnimEventPending, true},
        {kAnimEventLost, kAnimEventKindGraphEvent, kAnimEventLost, true},
        {kAnimEventConsumed, kAnimEventKindTransitionPoint, kAnimEventConsumed, true},
    };
    for (const RecordCase& c : recordCases) {
        AnimEventRecord record{};
        record.node = n[3];
        record.state = c.state;
        record.kind = c.kind;
        records.PushBack(record);
    }

    PlaybackTrace trace;
    const uint32_t before = heap_->get()->blocksUsed;
    {
        RedirectDefaultHeap redirect(heap_->get());
        UpdatePlaybackTree(n[0], context, nullptr, 0, 2.0f, 0.5f, &records);
    }
    EXPECT_EQ(heap_->get()->blocksUsed, before);

    ASSERT_EQ(onShared.count, 1);
    EXPECT_EQ(onShared.values[0], 1.0f);
    EXPECT_EQ(onRoot.count, 1);
    for (TestPlaybackNode* node : n)
        EXPECT_EQ(node->updateCount, 1) << node->id;
    EXPECT_EQ(n[4]->totalWeight, 2.0f);  // two paths of weight 1
    EXPECT_EQ(trace.Ids(PlaybackCall::Prepare), (std::vector<int>{3, 6, 4, 1, 5, 2, 0}));
    ASSERT_EQ(onShared.collected, 1);
    EXPECT_EQ(onShared.collectedFrom[0], n[4]);
    EXPECT_EQ(group->phase.updated, 1);
    EXPECT_NEAR(group->clock.Phase(), 1.0f / 120.0f, 1e-7f);  // 2 x 0.5 frames
    for (uint32_t i = 0; i < records.Count(); ++i) {
        EXPECT_EQ(records[i].state, recordCases[i].stateAfter) << i;
        EXPECT_EQ(records[i].node != nullptr, recordCases[i].keepsNode) << i;
    }

    // Skipping events leaves the event listeners alone.
    UpdatePlaybackTree(n[0], context, nullptr, 1, 1.0f, 1.0f, &records);
    EXPECT_EQ(onShared.collected, 1);
    EXPECT_EQ(onShared.count, 2);
    context->timeListeners.RemoveListener(&sharedTime);
    context->timeListeners.RemoveListener(&rootTime);
    context->eventListeners.RemoveListener(&sharedEvents);
    group->clock.RemoveMember(&member);
}

struct WalkLog {
    std::vector<int> children;
    std::vector<int> parents;
};

void LogVisit(CQPlaybackGraphNode* node, PlaybackNodeLink*, CQPlaybackGraphNode* parent, void* user)
{
    auto* log = static_cast<WalkLog*>(user);
    log->children.push_back(static_cast<TestPlaybackNode*>(node)->id);
    log->parents.push_back(parent != nullptr ? static_cast<TestPlaybackNode*>(parent)->id : -1);
}

TEST_F(PlaybackDag, WalkOnceVisitsSharedNodesOnceAndWalkAllOncePerPath)
{
    WalkLog once;
    WalkOnceFrom(n[0], nullptr, nullptr, LogVisit, 77, &once);
    EXPECT_EQ(once.children, (std::vector<int>{0, 1, 3, 4, 6, 2, 5}));
    EXPECT_EQ(once.parents, (std::vector<int>{-1, 0, 1, 1, 4, 0, 2}));
    WalkLog again;
    WalkOnce(n[0], LogVisit, 77, &again);
    EXPECT_TRUE(again.children.empty());

    WalkLog all;
    EXPECT_EQ(WalkAll(n[0], LogVisit, &all), n[0]->children);
    EXPECT_EQ(all.children, (std::vector<int>{1, 3, 4, 6, 2, 4, 6, 5}));
}

class BoneSubsetWeight : public PlaybackLinkWeight {
public:
    void PrepareMask(int32_t) override
    {
        mask->ClearAll();
        for (uint32_t bone : bones)
            mask->SetBit(bone, true);
    }
    std::vector<uint32_t> bones;
};

TEST_F(PlaybackDag, ANodeUnderTwoParentsGetsTheUnionOfItsLinks)
{
    BoneSubsetWeight through1, through2, narrow;
    through1.bones = {0, 1};
    through2.bones = {1, 2};
    narrow.bones = {2, 39};
    PlaybackLinkWeight* own[3] = {link[1][4]->weight, link[2][4]->weight, link[0][2]->weight};
    through1.mask = link[1][4]->weight->mask;
    through2.mask = link[2][4]->weight->mask;
    narrow.mask = link[0][2]->weight->mask;
    link[1][4]->weight = &through1;
    link[2][4]->weight = &through2;
    link[0][2]->weight = &narrow;

    RunBoneMaskPass(n[0], kBones, 5);
    auto bits = [](const PlaybackBitSet& set) {
        std::vector<uint32_t> on;
        for (uint32_t b = 0; b < set.count; ++b)
            if (set.TestBit(b))
                on.push_back(b);
        return on;
    };
    EXPECT_EQ(bits(n[0]->boneMask).size(), uint32_t(kBones));
    EXPECT_EQ(bits(n[2]->boneMask), (std::vector<uint32_t>{2, 39}));
    // Through 2 only bone 2 survives ({1, 2} within {2, 39}); through 1 {0, 1}.
    EXPECT_EQ(bits(n[4]->boneMask), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(bits(n[6]->boneMask), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(n[4]->walkStamp, 5u);
    EXPECT_EQ(n[0]->walkStamp, 5u);
    // The slot's own weight records go back before release.
    link[1][4]->weight = own[0];
    link[2][4]->weight = own[1];
    link[0][2]->weight = own[2];
}

} // namespace
