#include "engine/collision/collision_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bare_node_calls.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

namespace {

// Each test makes the pools it needs and leaves none behind.
class CollisionNodeTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        collDestroyNodePools();
    }
    void TearDown() override
    {
        collSetNodeCalls(nullptr);
        collDestroyNodePools();
    }

    collNodeRef Create()
    {
        collNodeRef node = kCollNullNode;
        EXPECT_EQ(collNodeCreate(&node, "test", 0), 1);
        return node;
    }
};

TEST(CollisionNodePage, EntryWidthsAtFourBytePointersAreTheStoredOnes)
{
    const size_t stored[kCollNodeArrayCount] = {16, 16, 16, 8, 8, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4, 4};
    size_t perSlot = 0;
    for (int i = 0; i < kCollNodeArrayCount; ++i) {
        EXPECT_EQ(collNodeEntryWidth(i, 4), stored[i]) << "array " << i;
        perSlot += collNodeEntryWidth(i, 4);
    }
    EXPECT_EQ(perSlot, 128u);
    EXPECT_EQ(kCollNodeArrayCount * 4, 68) << "the header of 17 pointers";
    // At this build's width the arrays hold what their entries are.
    EXPECT_EQ(collNodeEntryWidth(5, sizeof(void*)), sizeof(collNodeRef));
    EXPECT_EQ(collNodeEntryWidth(14, sizeof(void*)), sizeof(void*));
}

TEST_F(CollisionNodeTest, PageArraysAreClearedDisjointAndInsideTheBlock)
{
    collCreateNodePools(1, 5, 0, 1, nullptr);
    const collNodeRef node = Create();
    collNodeBlock* b = node.block;
    const auto* base = reinterpret_cast<const unsigned char*>(b);
    const size_t bytes = collNodePageBytes(5);
    const void* arrays[kCollNodeArrayCount] = {b->displacement, b->startPosition, b->endPosition, b->parent,
                                               b->target,       b->nextSibling,   b->prevSibling, b->childHead,
                                               b->stateFlags,   b->kindFlags,     b->objectCount, b->radius,
                                               b->creator,      b->tree,          b->item,        b->owner,
                                               b->spareHead};
    size_t end = sizeof(collNodeBlock);
    for (int i = 0; i < kCollNodeArrayCount; ++i) {
        const size_t at = size_t(static_cast<const unsigned char*>(arrays[i]) - base);
        EXPECT_GE(at, end) << "array " << i << " follows the one before";
        end = at + 5 * collNodeEntryWidth(i, sizeof(void*));
    }
    EXPECT_LE(end, bytes);
    EXPECT_EQ(b->radius[4], 0.0f);
    EXPECT_EQ(b->item[4], nullptr);
    EXPECT_EQ(b->childHead[0].handle, kCollNoNode) << "a node handed out has no children";
}

TEST_F(CollisionNodeTest, DefaultPagesHold128NodesAndHandlesCarryPageAndSlot)
{
    collCreateNodePools(kCollNodeDefaultPages, kCollNodeDefaultEntries, 0, 1, nullptr);
    ASSERT_NE(collGetNodePool(), nullptr);
    ASSERT_NE(collGetBoxPool(), nullptr);
    EXPECT_EQ(collGetNodePool()->EntriesPerPage(), 128);
    EXPECT_EQ(collGetNodePool()->PageCapacity(), 100);
    std::vector<collNodeRef> nodes;
    for (int i = 0; i < 130; ++i)
        nodes.push_back(Create());
    EXPECT_EQ(nodes[127].handle, collMakeHandle(0, 127));
    EXPECT_EQ(nodes[128].handle, collMakeHandle(1, 0)) << "the 129th node opens page 1";
    EXPECT_EQ(nodes[129].handle, 0x00010001u) << "page low, slot high";
    EXPECT_NE(nodes[128].block, nodes[0].block);
    for (collNodeRef& node : nodes)
        collGetNodeCalls().release(&node, "test", 0);
    EXPECT_EQ(collGetNodePool()->CountUsed(), 0u);
}

TEST_F(CollisionNodeTest, EntriesPerPageChangeOnlyWhileNoPageHasContents)
{
    collCreateNodePools(4, 8, 0, 1, nullptr);
    collNodeRef node = Create();
    collCreateNodePools(4, 16, 0, 1, nullptr);
    EXPECT_EQ(collGetNodePool()->EntriesPerPage(), 8) << "a page has contents: the old value stays";
    collGetNodeCalls().release(&node, "test", 0);
    EXPECT_EQ(collGetNodePool()->CountPages(), 0u) << "an emptied page gives its contents back";
    collCreateNodePools(4, 16, 0, 1, nullptr);
    EXPECT_EQ(collGetNodePool()->EntriesPerPage(), 16);
    EXPECT_EQ(collGetBoxPool()->EntriesPerPage(), 16);
}

TEST_F(CollisionNodeTest, SizesOutOfRangeAreRefusedWithAMessageAndTheDefaultsStand)
{
    struct Case {
        const char* what;
        int pages, entries, prealloc;
        int expectedPages, expectedEntries, messages;
    };
    const Case cases[] = {
        {"no entries per page", 3, 0, 0, 3, 128, 1},
        {"more entries than a slot number holds", 3, 65536, 0, 3, 128, 1},
        {"negative pages", -1, 32, 0, 100, 32, 1},
        {"negative preallocated pages", 3, 32, -2, 3, 32, 1},
        {"every value bad", -5, -5, -5, 100, 128, 3},
        {"largest values", 2, 65535, 0, 2, 65535, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collDestroyNodePools();
        test_support::MessageCapture messages;
        collCreateNodePools(c.pages, c.entries, c.prealloc, 1, nullptr);
        EXPECT_EQ(collGetNodePool()->PageCapacity(), c.expectedPages);
        EXPECT_EQ(collGetNodePool()->EntriesPerPage(), c.expectedEntries);
        EXPECT_EQ(messages.CountStartingWith("collCreateNodePools:"), c.messages);
    }
}

TEST_F(CollisionNodeTest, PreallocatedPagesHaveContentsAtOnce)
{
    collCreateNodePools(6, 4, 3, 0, nullptr);
    EXPECT_EQ(collGetNodePool()->CountPages(), 3u);
    EXPECT_EQ(collGetBoxPool()->CountPages(), 3u);
    EXPECT_EQ(collGetNodePool()->PageCapacity(), 6);
}

TEST_F(CollisionNodeTest, AnExhaustedPoolGivesTheNullHandle)
{
    collCreateNodePools(1, 2, 1, 0, nullptr);
    collGetNodePool()->SetFlags(kPoolFixed, 1);
    Create();
    Create();
    test_support::MessageCapture messages;
    collNodeRef node = {0x12345678, reinterpret_cast<collNodeBlock*>(&node)};
    EXPECT_EQ(collNodeCreate(&node, "test", 0), 0);
    EXPECT_EQ(node.handle, kCollNoNode);
    EXPECT_EQ(node.block, nullptr);
    EXPECT_FALSE(collNodeExists(node));
    EXPECT_TRUE(messages.Has("collNodeCreate:"));
    EXPECT_EQ(collGetNodeCalls().init(&node, 0, nullptr, nullptr, 0, "test", 0), 0) << "init refuses too";
}

TEST_F(CollisionNodeTest, CreatingWithoutPoolsGivesTheNullHandle)
{
    collNodeRef node = {0, nullptr};
    EXPECT_EQ(collNodeCreate(&node, "test", 0), 0);
    EXPECT_EQ(node.handle, kCollNoNode);
}

TEST_F(CollisionNodeTest, FlagWordsAreSetByMaskAndValue)
{
    collCreateNodePools(1, 4, 0, 1, nullptr);
    const collNodeRef node = Create();
    node.block->stateFlags[collHandleSlot(node.handle)][0] = 0xF0F0;
    node.block->stateFlags[collHandleSlot(node.handle)][1] = 0x00FF;
    EXPECT_EQ(collNodeSetFlagWords(node, 0xFF00, 0x1234, 0x0F0F, 0xFFFF), 0x0FFFu);
    EXPECT_EQ(node.block->stateFlags[collHandleSlot(node.handle)][0], 0x12F0u);
    EXPECT_EQ(collNodeSetFlagWords(node, 0, 0xFFFF, 0, 0xFFFF), 0x0FFFu) << "no mask changes nothing";
}

TEST_F(CollisionNodeTest, SetPositionProjectsAPlanesNodeAndClearsTheMotion)
{
    collCreateNodePools(1, 4, 0, 1, nullptr);
    const collNodeRef node = Create();
    const uint16_t s = collHandleSlot(node.handle);
    // Plane y = const, normal (0, 1, 0); and a tilted unit normal.
    float upward[4] = {0.0f, 1.0f, 0.0f, 5.0f};
    float tilted[4] = {0.6f, 0.8f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        float* plane;
        Vector3 position, expected;
    };
    const Case cases[] = {
        {"no shape data keeps the position", nullptr, {1, 2, 3, 1}, {1, 2, 3, 1}},
        {"horizontal plane drops y", upward, {1, 2, 3, 1}, {1, 0, 3, 1}},
        // p . n = 0.6 * 5 + 0.8 * 10 = 11; p - 11 n = (5 - 6.6, 10 - 8.8, 7).
        {"tilted plane", tilted, {5, 10, 7, 1}, {5.0f - 6.6f, 10.0f - 8.8f, 7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collNodeSetShapeData(node, nullptr);
        if (c.plane)
            collNodeSetShapeData(node, c.plane);
        node.block->displacement[s] = {1, 2, 3, 4};
        collNodeKind(node) |= kCollNodeKindFastMover;
        collNodeSetPosition(node, c.position);
        EXPECT_NEAR(node.block->startPosition[s].x, c.expected.x, 1e-5f);
        EXPECT_NEAR(node.block->startPosition[s].y, c.expected.y, 1e-5f);
        EXPECT_NEAR(node.block->startPosition[s].z, c.expected.z, 1e-5f);
        EXPECT_EQ(node.block->endPosition[s].x, node.block->startPosition[s].x);
        EXPECT_EQ(node.block->endPosition[s].y, node.block->startPosition[s].y);
        EXPECT_EQ(node.block->endPosition[s].z, node.block->startPosition[s].z);
        const Vector3 d = node.block->displacement[s];
        EXPECT_TRUE(d.x == 0 && d.y == 0 && d.z == 0 && d.w == 0) << "all 16 bytes of the displacement";
        EXPECT_EQ(collNodeKind(node) & kCollNodeKindFastMover, 0u);
    }
}

// One step of a sequence of item changes and what the node holds after it.
struct ItemStep {
    const char* action;  // "box", "data", "no box", "no data"
    bool box, data;      // expected items
};

TEST_F(CollisionNodeTest, BoxAndShapeDataShareAPairOnlyWhileBothAreSet)
{
    collCreateNodePools(1, 4, 0, 1, nullptr);
    CollAABox box = {};
    float data[4] = {0, 1, 0, 0};
    struct Sequence {
        const char* what;
        std::vector<ItemStep> steps;
    };
    const Sequence sequences[] = {
        {"data then box, box cleared", {{"data", false, true}, {"box", true, true}, {"no box", false, true}}},
        {"box then data, data cleared", {{"box", true, false}, {"data", true, true}, {"no data", true, false}}},
        {"both, data cleared, box cleared", {{"box", true, false}, {"data", true, true}, {"no data", true, false},
                                             {"no box", false, false}}},
        {"clearing what is not there", {{"no box", false, false}, {"no data", false, false}}},
        {"box set twice in a pair", {{"data", false, true}, {"box", true, true}, {"box", true, true}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        collNodeRef node = Create();
        for (const ItemStep& step : sequence.steps) {
            SCOPED_TRACE(step.action);
            const std::string action = step.action;
            if (action == "box")
                EXPECT_EQ(collNodeSetBox(node, &box), 1);
            else if (action == "data")
                EXPECT_EQ(collNodeSetShapeData(node, data), 1);
            else if (action == "no box")
                EXPECT_EQ(collNodeSetBox(node, nullptr), 1);
            else
                EXPECT_EQ(collNodeSetShapeData(node, nullptr), 1);
            EXPECT_EQ(collNodeGetBox(node), step.box ? &box : nullptr);
            EXPECT_EQ(collNodeGetShapeData(node), step.data ? static_cast<void*>(data) : nullptr);
            EXPECT_EQ((collNodeKind(node) & kCollNodeKindBox) != 0, step.box);
            EXPECT_EQ((collNodeKind(node) & kCollNodeKindShapeData) != 0, step.data);
            void* item = node.block->item[collHandleSlot(node.handle)];
            if (step.box && step.data) {
                auto* pair = static_cast<CollNodeItemPair*>(item);
                EXPECT_EQ(pair->shapeData, data) << "shape data first";
                EXPECT_EQ(pair->box, &box) << "box second";
            }
        }
        collGetNodeCalls().release(&node, "test", 0);
    }
}

TEST_F(CollisionNodeTest, APairThatCannotBeAllocatedChangesNothing)
{
    collCreateNodePools(1, 4, 0, 1, nullptr);
    const collNodeRef node = Create();
    float data[4] = {0, 0, 1, 0};
    CollAABox box = {};
    ASSERT_EQ(collNodeSetShapeData(node, data), 1);
    test_support::FullHeap full;
    test_support::AllocatorMessageCapture messages;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        EXPECT_EQ(collNodeSetBox(node, &box), 0);
    }
    EXPECT_EQ(collNodeGetBox(node), nullptr);
    EXPECT_EQ(collNodeGetShapeData(node), data);
    EXPECT_TRUE(messages.Contains("collNodeSetBox:"));
}

TEST_F(CollisionNodeTest, InitMarksOwnerAndTakesAnEmptyPooledBoxThatReleaseReturns)
{
    collCreateNodePools(2, 4, 0, 1, nullptr);
    int owner = 0;
    CollAABox own = {};
    struct Case {
        const char* what;
        uint32_t kindFlags;
        void* owner;
        CollAABox* box;
        uint32_t expectedKind;  // without the item bits
        bool pooledBox;
    };
    const Case cases[] = {
        {"owner", 0x1, &owner, nullptr, 0x1 | 0x8000 | 0x800, false},
        {"no owner", 0x2, nullptr, nullptr, 0x2 | 0x10 | 0x800, false},
        {"0x400 takes a pooled box", 0x400, &owner, nullptr, 0x400 | 0x8000 | 0x800, true},
        {"0x40 takes a pooled box", 0x40, nullptr, nullptr, 0x40 | 0x10 | 0x800, true},
        {"a given box is kept", 0x440, &owner, &own, 0x440 | 0x8000 | 0x800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collNodeRef node = kCollNullNode;
        ASSERT_EQ(collGetNodeCalls().init(&node, c.kindFlags, c.owner, c.box, 0, "test", 0), 1);
        const uint16_t s = collHandleSlot(node.handle);
        EXPECT_EQ(collNodeKind(node) & ~kCollNodeKindBox, c.expectedKind);
        EXPECT_EQ(node.block->owner[s], c.owner);
        EXPECT_EQ(node.block->objectCount[s], c.owner ? 1 : 0);
        CollAABox* box = collNodeGetBox(node);
        EXPECT_EQ(collGetBoxPool()->CountUsed(), c.pooledBox ? 1u : 0u);
        if (c.pooledBox) {
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->min.x, 1.1342745e38f);
            EXPECT_EQ(box->min.z, 1.1342745e38f);
            EXPECT_EQ(box->max.y, -1.1342745e38f);
        } else {
            EXPECT_EQ(box, c.box);
        }
        collGetNodeCalls().release(&node, "test", 0);
        EXPECT_EQ(node.handle, kCollNoNode);
        EXPECT_EQ(collGetBoxPool()->CountUsed(), 0u) << "the pooled box went back";
        EXPECT_EQ(collGetNodePool()->CountUsed(), 0u);
    }
}

// A stand-in table that records each call by name and does the bare calls' work (its tree is
// only an address).
std::vector<std::string> g_calls;

void RecordRemove(void* tree, const collNodeRef& node, int keep)
{
    g_calls.push_back("treeRemove");
    test_support::BareNodeCalls().treeRemove(tree, node, keep);
}

void RecordInsert(void* tree, const collNodeRef& node, const collNodeRef& parent, int mode)
{
    g_calls.push_back("treeInsert");
    test_support::BareNodeCalls().treeInsert(tree, node, parent, mode);
}

TEST_F(CollisionNodeTest, ReleaseTakesANodeOutOfItsTreeThroughTheTableInUse)
{
    collCreateNodePools(1, 4, 0, 1, nullptr);
    CollNodeCalls calls = collDefaultNodeCalls();
    calls.treeRemove = RecordRemove;
    calls.treeInsert = RecordInsert;
    g_calls.clear();
    EXPECT_EQ(collSetNodeCalls(&calls), &collDefaultNodeCalls());
    int tree = 0;
    collNodeRef inTree = kCollNullNode;
    collNodeRef outside = kCollNullNode;
    ASSERT_EQ(collGetNodeCalls().init(&inTree, 0, nullptr, nullptr, 0, "test", 0), 1);
    ASSERT_EQ(collGetNodeCalls().init(&outside, 0, nullptr, nullptr, 0, "test", 0), 1);
    collGetNodeCalls().treeInsert(&tree, inTree, kCollNullNode, 1);
    EXPECT_EQ(inTree.block->tree[collHandleSlot(inTree.handle)], &tree);
    collGetNodeCalls().release(&outside, "test", 0);
    collGetNodeCalls().release(&inTree, "test", 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"treeInsert", "treeRemove"}))
        << "only the node in a tree is removed from it";
    collSetNodeCalls(nullptr);
    EXPECT_EQ(&collGetNodeCalls(), &collDefaultNodeCalls());
}

TEST_F(CollisionNodeTest, DefaultMotionStoresDisplacementStartAndEnd)
{
    collCreateNodePools(1, 4, 0, 1, nullptr);
    collNodeRef node = kCollNullNode;
    ASSERT_EQ(collGetNodeCalls().init(&node, 0, nullptr, nullptr, 0, "test", 0), 1);
    float plane[4] = {0, 0, 1, 0};
    collGetNodeCalls().setBounds(node, 2.5f, nullptr, plane);
    collGetNodeCalls().setMotion(node, {1, 2, 3, 1}, {0.5f, 0, -1, 0}, 7.0f);
    const uint16_t s = collHandleSlot(node.handle);
    EXPECT_EQ(node.block->radius[s], 2.5f);
    EXPECT_EQ(node.block->displacement[s].w, 7.0f) << "the sweep scalar rides in w";
    EXPECT_EQ(node.block->startPosition[s].z, 0.0f) << "projected on the plane";
    EXPECT_EQ(node.block->endPosition[s].x, 1.5f);
    EXPECT_EQ(node.block->endPosition[s].z, -1.0f);
    collGetNodeCalls().setKindFlags(node, 0x3, 0x6);
    EXPECT_EQ(collNodeKind(node) & 0x7, 0x2u);
    collGetNodeCalls().release(&node, "test", 0);
}

} // namespace
