#include "engine/animation/playback/snapshot_nodes.h"

#include "engine/animation/playback/queue_transitions.h"

#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/playback_test_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using test_support::EnsureMemorySystem;
using test_support::MessageCapture;
using test_support::ScopedHeap;
using test_support::ScopedQueueNodeTypes;

constexpr int32_t kSnapshotBones = 12;

class SnapshotNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(8u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        baseline = heap_->get()->blocksUsed;
        config = AnimQueuePlaybackConfig();
    }
    void TearDown() override
    {
        if (context != nullptr)
            PlaybackContext::Destroy(context);
        EXPECT_EQ(heap_->get()->blocksUsed, baseline) << "blocks leaked";
        heap_.reset();
    }
    CQPlaybackGraphNodeSnapshot* MakeContext(int32_t slots)
    {
        config.snapshotSlots = slots;
        context = PlaybackContext::Create(&params);
        EXPECT_EQ(context->Init(&config, kSnapshotBones, 0, nullptr, nullptr, &params), 1);
        return ContextSnapshot(context);
    }
    uint32_t Blocks() const { return heap_->get()->blocksUsed; }

    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    uint32_t baseline = 0;
    PlaybackContextConfig config{};
    PlaybackContext* context = nullptr;
};

TEST(SnapshotPool, TheIndexPoolGrowsByABitmapWordPer32SlotsAndAByteASlot)
{
    const int32_t empty = SnapshotPoolBytes(0);
    EXPECT_GE(empty, int32_t(sizeof(PlaybackBitmapPool)));
    EXPECT_EQ(SnapshotPoolBytes(-3), empty);
    EXPECT_EQ(SnapshotPoolBytes(1) - empty, 4 + 1);
    EXPECT_EQ(SnapshotPoolBytes(32) - empty, 4 + 32);
    EXPECT_EQ(SnapshotPoolBytes(33) - empty, 8 + 33);
}

TEST_F(SnapshotNodes, NoSlotsMakeNothingAndShutdownThenDoesNothing)
{
    ScopedQueueNodeTypes types;
    const uint32_t before = Blocks();
    CQPlaybackGraphNodeSnapshot snapshot;
    const PlaybackProviderTriple nodeContext{};
    EXPECT_EQ(snapshot.Init(0, kSnapshotBones, nodeContext, nullptr, &params), SnapshotPoolBytes(0));
    EXPECT_FALSE(snapshot.Initialised());
    EXPECT_EQ(snapshot.SlotCount(), 0u);
    EXPECT_EQ(Blocks(), before);
    snapshot.Shutdown();
    EXPECT_EQ(Blocks(), before);
    // And every claim fails, leaving a request.
    CQPlaybackGraphNode* queue = reinterpret_cast<CQPlaybackGraphNode*>(&snapshot);
    EXPECT_EQ(snapshot.ClaimSlot(queue), nullptr);
    EXPECT_EQ(snapshot.FindSlot(queue), nullptr);
}

TEST_F(SnapshotNodes, AContextWithoutSnapshotSlotsHasNoSnapshotObject)
{
    ScopedQueueNodeTypes types;
    EXPECT_EQ(MakeContext(0), nullptr);
}

TEST_F(SnapshotNodes, SlotNodesAreNamedPairsIndexedInArrayOrder)
{
    ScopedQueueNodeTypes types;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(3);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->SlotCount(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        const SnapshotSlot& slot = snapshot->Slot(k);
        SCOPED_TRACE(k);
        EXPECT_EQ(slot.index, int32_t(k));
        EXPECT_EQ(slot.state, kSnapshotSlotFree);
        EXPECT_EQ(slot.owner, nullptr);
        ASSERT_NE(slot.root, nullptr);
        ASSERT_NE(slot.child, nullptr);
        EXPECT_STREQ(slot.root->name, "playbackNodeSnapshotRoot");
        EXPECT_STREQ(slot.child->name, "playbackNodeSnapshotChild");
        // The child is the root's only child, linked once, with its index word unused.
        PlaybackNodeLink* link = slot.root->FirstLink();
        ASSERT_FALSE(slot.root->IsEnd(link));
        EXPECT_EQ(link->child, slot.child);
        EXPECT_TRUE(slot.root->IsEnd(link->next));
        EXPECT_EQ(slot.child->refCount, 1);
        ASSERT_NE(LinkFaderWeight(link), nullptr);
        EXPECT_EQ(LinkFaderWeight(link)->index, -1);
        // Both nodes hold pose buffers and sit in the context's node lists.
        EXPECT_NE(slot.root->poseBlock, nullptr);
        EXPECT_NE(slot.child->poseBlock, nullptr);
        EXPECT_EQ(slot.root->provider, &context->provider);
        EXPECT_TRUE(slot.child->registration[0].IsLinked());
        auto* root = dynamic_cast<PlaybackSnapshotNode*>(slot.root);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->captureFlag, 0);
        EXPECT_EQ(root->storedWeight, 0.0f);
    }
    EXPECT_EQ(context->nodePool.allocator->InUse(), 6);
    EXPECT_EQ(context->provider.handedOut, 6);
    // The root layout has one child and the snapshot masks; the child none.
    EXPECT_EQ(snapshot->RootLayout().childCount, 1);
    EXPECT_EQ(snapshot->ChildLayout().childCount, 0);
    EXPECT_GT(snapshot->RootLayout().snapshotMaskOffset, 0);
}

TEST_F(SnapshotNodes, ShutdownGivesEveryNodeAndBufferBack)
{
    ScopedQueueNodeTypes types;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(2);
    ASSERT_NE(snapshot, nullptr);
    PlaybackBitmapPool* nodes = context->nodePool.allocator;
    PlaybackPoolAllocator* poses = context->provider.pose;
    ASSERT_EQ(nodes->InUse(), 4);
    snapshot->Shutdown();
    EXPECT_EQ(nodes->InUse(), 0);
    EXPECT_EQ(static_cast<PlaybackBitmapPool*>(poses)->InUse(), 0);
    EXPECT_EQ(snapshot->SlotCount(), 0u);
    EXPECT_FALSE(snapshot->Initialised());
    // A second shutdown (the context's own) finds nothing to do.
    snapshot->Shutdown();
}

TEST_F(SnapshotNodes, FindSeesOnlySlotsInUseAndClaimTakesOnlyAssignedOnes)
{
    ScopedQueueNodeTypes types;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(2);
    ASSERT_NE(snapshot, nullptr);
    // Any node serves as an owner: the object only compares it.
    CQPlaybackGraphNode* queue = snapshot->Slot(0).root;
    CQPlaybackGraphNode* other = snapshot->Slot(1).root;

    SnapshotSlot* assigned = snapshot->AssignSlot(queue);
    ASSERT_NE(assigned, nullptr);
    EXPECT_EQ(assigned->index, 0);
    EXPECT_EQ(assigned->state, kSnapshotSlotAssigned);
    EXPECT_EQ(snapshot->FindSlot(queue), nullptr) << "assigned is not in use";
    EXPECT_EQ(snapshot->ClaimSlot(other), nullptr) << "assigned to another owner";

    SnapshotSlot* claimed = snapshot->ClaimSlot(queue);
    EXPECT_EQ(claimed, assigned);
    EXPECT_EQ(claimed->state, kSnapshotSlotInUse);
    EXPECT_EQ(snapshot->FindSlot(queue), claimed);
    EXPECT_EQ(snapshot->FindSlot(other), nullptr);

    // A slot in use is not claimed twice: the claim fails and leaves a request.
    const uint32_t requests = snapshot->Requests().Count();
    EXPECT_EQ(snapshot->ClaimSlot(queue), nullptr);
    ASSERT_EQ(snapshot->Requests().Count(), requests + 1);
    EXPECT_EQ(snapshot->Requests()[requests].queue, queue);

    // The end of an update leaves slots in use alone.
    snapshot->EndUpdate();
    EXPECT_EQ(snapshot->FindSlot(queue), claimed);
}

TEST_F(SnapshotNodes, SlotsLeftAssignedAreReleasedAtTheEndOfTheUpdate)
{
    ScopedQueueNodeTypes types;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(2);
    ASSERT_NE(snapshot, nullptr);
    CQPlaybackGraphNode* queue = snapshot->Slot(0).root;
    SnapshotSlot* first = snapshot->AssignSlot(queue);
    SnapshotSlot* second = snapshot->AssignSlot(queue);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(snapshot->AssignSlot(queue), nullptr) << "both indices are taken";
    EXPECT_EQ(snapshot->ClaimSlot(queue), first);

    snapshot->EndUpdate();
    EXPECT_EQ(first->state, kSnapshotSlotInUse);
    EXPECT_EQ(second->state, kSnapshotSlotFree);
    EXPECT_EQ(second->owner, nullptr);
    // Its index went back to the pool: the next grant takes it again.
    EXPECT_EQ(snapshot->AssignSlot(queue), second);

    // Releasing the slot in use frees its index as well.
    snapshot->ReleaseSlot(first);
    EXPECT_EQ(first->state, kSnapshotSlotFree);
    EXPECT_EQ(snapshot->FindSlot(queue), nullptr);
    EXPECT_EQ(snapshot->AssignSlot(queue), first);
}

TEST_F(SnapshotNodes, FiveRequestsKeepFourAndFlagTheRestUntilTheNextUpdate)
{
    ScopedQueueNodeTypes types;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(1);
    ASSERT_NE(snapshot, nullptr);
    CQPlaybackGraphNode* queues[5];
    for (int i = 0; i < 5; ++i)
        queues[i] = reinterpret_cast<CQPlaybackGraphNode*>(&queues[i]);
    const uint32_t before = Blocks();
    snapshot->BeginUpdate();
    for (int i = 0; i < 5; ++i)
        snapshot->RequestSlot(queues[i]);
    ASSERT_EQ(snapshot->Requests().Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(snapshot->Requests()[i].queue, queues[i]);
    EXPECT_EQ(snapshot->RequestOverflow(), 1);
    EXPECT_EQ(snapshot->Requests().Capacity(), 4u) << "the list never grows";
    EXPECT_EQ(Blocks(), before);

    snapshot->BeginUpdate();
    EXPECT_EQ(snapshot->Requests().Count(), 0u);
    EXPECT_EQ(snapshot->RequestOverflow(), 0);
}

// Requests made during an update are granted at its end and claimed in the next one; a grant
// nobody claims goes back at the end of that next update.
TEST_F(SnapshotNodes, RequestsAreGrantedAtTheEndOfTheirUpdateForTheNextOnesClaim)
{
    ScopedQueueNodeTypes types;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(2);
    ASSERT_NE(snapshot, nullptr);
    CQPlaybackGraphNode* queues[4];
    for (int i = 0; i < 4; ++i)
        queues[i] = reinterpret_cast<CQPlaybackGraphNode*>(&queues[i]);
    const uint32_t before = Blocks();

    // Update 1: three owners ask (one twice); two slots exist.
    snapshot->BeginUpdate();
    EXPECT_EQ(snapshot->ClaimSlot(queues[0]), nullptr);
    EXPECT_EQ(snapshot->ClaimSlot(queues[1]), nullptr);
    EXPECT_EQ(snapshot->ClaimSlot(queues[0]), nullptr);
    EXPECT_EQ(snapshot->ClaimSlot(queues[2]), nullptr);
    snapshot->EndUpdate();
    struct Expect {
        int32_t state;
        CQPlaybackGraphNode* owner;
    };
    auto check = [&](const char* when, const Expect (&expected)[2]) {
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(snapshot->Slot(k).state, expected[k].state) << when << ", slot " << k;
            EXPECT_EQ(snapshot->Slot(k).owner, expected[k].owner) << when << ", slot " << k;
        }
    };
    // In request order, one slot an owner: the third owner finds none left.
    check("after the first update", {{kSnapshotSlotAssigned, queues[0]}, {kSnapshotSlotAssigned, queues[1]}});

    // Update 2: the first owner claims its grant, the second does not; the third asks again.
    snapshot->BeginUpdate();
    EXPECT_EQ(snapshot->FindSlot(queues[0]), nullptr) << "assigned is not yet in use";
    EXPECT_EQ(snapshot->ClaimSlot(queues[0]), &snapshot->Slot(0));
    EXPECT_EQ(snapshot->ClaimSlot(queues[2]), nullptr);
    snapshot->EndUpdate();
    // The unclaimed grant went back and the third owner's request took it.
    check("after the second update", {{kSnapshotSlotInUse, queues[0]}, {kSnapshotSlotAssigned, queues[2]}});

    // Update 3: an owner with a slot in use asking again gets no second slot.
    snapshot->BeginUpdate();
    snapshot->RequestSlot(queues[0]);
    snapshot->EndUpdate();
    check("after the third update", {{kSnapshotSlotInUse, queues[0]}, {kSnapshotSlotFree, nullptr}});
    EXPECT_EQ(Blocks(), before) << "granting allocates nothing";
}

TEST_F(SnapshotNodes, ASlotWithoutItsNodesIsNeverGranted)
{
    ScopedQueueNodeTypes types;
    config.nodeSlots = 1;  // a lone root in slot 0, nothing in slot 1
    MessageCapture messages;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(2);
    ASSERT_NE(snapshot, nullptr);
    CQPlaybackGraphNode* queue = reinterpret_cast<CQPlaybackGraphNode*>(&queue);
    snapshot->BeginUpdate();
    snapshot->RequestSlot(queue);
    snapshot->EndUpdate();
    EXPECT_EQ(snapshot->Slot(0).state, kSnapshotSlotFree);
    EXPECT_EQ(snapshot->Slot(1).state, kSnapshotSlotFree);
    EXPECT_EQ(snapshot->IndexPool()->InUse(), 0);
}

TEST_F(SnapshotNodes, WithoutTheNodeTypeTheSnapshotHasNoSlotsAndSaysSo)
{
    MessageCapture messages;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(2);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->SlotCount(), 0u);
    EXPECT_FALSE(snapshot->Initialised());
    EXPECT_EQ(messages.CountStartingWith("CQPlaybackGraphNodeSnapshot::Init:"), 1);
    EXPECT_EQ(snapshot->ClaimSlot(nullptr), nullptr);
}

TEST_F(SnapshotNodes, SlotsWithoutNodeRoomStayEmptyAndTheRestWork)
{
    ScopedQueueNodeTypes types;
    config.nodeSlots = 3;  // room for one pair and a lone root
    MessageCapture messages;
    CQPlaybackGraphNodeSnapshot* snapshot = MakeContext(3);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->SlotCount(), 3u);
    EXPECT_NE(snapshot->Slot(0).child, nullptr);
    EXPECT_NE(snapshot->Slot(1).root, nullptr);
    EXPECT_EQ(snapshot->Slot(1).child, nullptr);
    EXPECT_EQ(snapshot->Slot(2).root, nullptr);
    EXPECT_EQ(messages.CountStartingWith("CQPlaybackGraphNodeSnapshot::CreateSlotNodes:"), 2);
    // The context's shutdown (in the fixture) releases the partial slots without harm.
}

} // namespace

namespace {

// The records that hold pointers grow; at width 4 they have their listed sizes.
TEST(SnapshotRecordSizes, AtWidthFourTheListedFigures)
{
    struct Case {
        const char* record;
        int32_t (*size)(int32_t);
        int32_t narrow;
        int32_t wide;
    };
    const Case cases[] = {{"SnapshotSlot", &SnapshotSlotSize, 24, 48},
                          {"AnimPlayRequest", &AnimPlayRequestSize, 20, 24},
                          {"AnimQueueController", &AnimQueueControllerSize, 24, 48}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.size(4), c.narrow) << c.record;
        EXPECT_EQ(c.size(8), c.wide) << c.record;
    }
}

} // namespace
