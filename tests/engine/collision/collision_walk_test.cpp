#include "engine/collision/collision_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Builds node rings in a small "CollisionNode" pool and records walks by node name.
class CollisionWalkTest : public testing::Test {
protected:
    CollisionWalkTest() : pool_(4) {}

    collNodeRef NewNode(const std::string& name, uint32_t kind = kCollNodeKindWalked, uint32_t state = 0)
    {
        int32_t page = 0;
        int32_t slot = 0;
        collNodeBlock* block = nullptr;
        EXPECT_EQ(pool_.Alloc(&page, &slot, &block), 1);
        const collNodeRef node = {collMakeHandle(uint16_t(page), uint16_t(slot)), block};
        EXPECT_EQ(block, pool_.PageEntries(uint16_t(page)));
        block->kindFlags[slot] = kind;
        block->stateFlags[slot][0] = state;
        names_[node.handle] = name;
        return node;
    }

    // An empty ring: a head whose next sibling is itself.
    collNodeRef NewRing()
    {
        const collNodeRef head = NewNode("head");
        Next(head) = head;
        return head;
    }

    static collNodeRef& Next(const collNodeRef& node) { return node.block->nextSibling[collHandleSlot(node.handle)]; }

    // Appends node at the end of the ring.
    static void Append(const collNodeRef& head, const collNodeRef& node)
    {
        collNodeRef* last = &Next(head);
        while (last->handle != head.handle)
            last = &Next(*last);
        Next(node) = head;
        *last = node;
    }

    void AddChild(const collNodeRef& parent, const collNodeRef& child)
    {
        collNodeRef& children = parent.block->childHead[collHandleSlot(parent.handle)];
        if (children.handle == kCollNoNode)
            children = NewRing();
        Append(children, child);
    }

    static void Record(collTree*, const collNodeRef& node, uintptr_t user)
    {
        auto* self = reinterpret_cast<CollisionWalkTest*>(user);
        if (!self->order_.empty())
            self->order_ += ' ';
        self->order_ += self->names_[node.handle];
    }

    std::string Walk(collTree* tree, uint32_t mask, int skip, int kindBit)
    {
        order_.clear();
        collWalkTree(tree, Record, reinterpret_cast<uintptr_t>(this), mask, skip, kindBit);
        return order_;
    }

    collNodePool pool_;
    std::map<uint32_t, std::string> names_;
    std::string order_;
};

TEST_F(CollisionWalkTest, HandlesCarryThePageLowAndTheSlotHigh)
{
    EXPECT_EQ(collMakeHandle(3, 5), 0x00050003u);
    EXPECT_EQ(collHandlePage(0x00050003u), 3);
    EXPECT_EQ(collHandleSlot(0x00050003u), 5);
    for (int i = 0; i < 6; ++i)
        NewNode("n");
    const collNodeRef seventh = NewNode("seventh");
    EXPECT_EQ(seventh.handle, collMakeHandle(1, 2)) << "pages of four: the seventh node is page 1, slot 2";
}

TEST_F(CollisionWalkTest, EmptyRootRingCallsNothing)
{
    collTree tree = {NewRing(), {kCollNoNode, nullptr}};
    EXPECT_EQ(Walk(&tree, 0, 1, 1), "");
    EXPECT_EQ(Walk(&tree, 0, 0, 0), "");
}

TEST_F(CollisionWalkTest, EveryOptionCombinationVisitsItsNodesPostOrder)
{
    // A (children A1, A2 without the walked kind bit), B flagged (child B1), C excluded
    // (child C1). Kind bit 0x2 marks A1, A2, B1 and C for the mask.
    const collNodeRef root = NewRing();
    const collNodeRef a = NewNode("A", kCollNodeKindWalked | 0x1);
    const collNodeRef b = NewNode("B", kCollNodeKindWalked | 0x1, kCollNodeStateSkipped);
    const collNodeRef c = NewNode("C", kCollNodeKindWalked | 0x2);
    Append(root, a);
    Append(root, b);
    Append(root, c);
    AddChild(a, NewNode("A1", kCollNodeKindWalked | 0x2));
    AddChild(a, NewNode("A2", 0x2));
    AddChild(b, NewNode("B1", kCollNodeKindWalked | 0x2));
    AddChild(c, NewNode("C1", kCollNodeKindWalked | 0x1));
    collTree tree = {root, c};

    const struct {
        uint32_t mask;
        int skip, kindBit;
        const char* expected;
    } variants[] = {
        {0x2, 1, 1, "A1"},
        {0x2, 1, 0, "A1 A2"},
        {0x2, 0, 1, "A1 B1 C"},
        {0x2, 0, 0, "A1 A2 B1 C"},
        {0, 1, 1, "A1 A"},
        {0, 1, 0, "A1 A2 A"},
        {0, 0, 1, "A1 A B1 B C1 C"},
        {0, 0, 0, "A1 A2 A B1 B C1 C"},
    };
    for (const auto& v : variants)
        EXPECT_EQ(Walk(&tree, v.mask, v.skip, v.kindBit), v.expected)
            << "mask " << v.mask << " skip " << v.skip << " kind bit " << v.kindBit;
}

TEST_F(CollisionWalkTest, ExcludedNodeHidesItsUnflaggedChildren)
{
    const collNodeRef root = NewRing();
    const collNodeRef parent = NewNode("P");
    Append(root, parent);
    AddChild(parent, NewNode("child"));
    const collNodeRef grandchildParent = NewNode("Q");
    AddChild(parent, grandchildParent);
    AddChild(grandchildParent, NewNode("deep"));
    collTree tree = {root, grandchildParent};
    EXPECT_EQ(Walk(&tree, 0, 1, 0), "child P");
    EXPECT_EQ(Walk(&tree, 0, 0, 0), "child deep Q P");
}

// Unlinks each node from the ring it is called for.
collNodeRef gRingHead;

void Unlink(collTree*, const collNodeRef& node, uintptr_t user)
{
    collNodeRef* link = &gRingHead.block->nextSibling[collHandleSlot(gRingHead.handle)];
    while (link->handle != node.handle)
        link = &link->block->nextSibling[collHandleSlot(link->handle)];
    *link = node.block->nextSibling[collHandleSlot(node.handle)];
    // Leave the unlinked node pointing nowhere, as a freed node would.
    node.block->nextSibling[collHandleSlot(node.handle)] = {kCollNoNode, nullptr};
    ++*reinterpret_cast<int*>(user);
}

TEST_F(CollisionWalkTest, CallbackMayUnlinkTheNodeItIsGiven)
{
    const collNodeRef root = NewRing();
    for (const char* name : {"a", "b", "c", "d", "e"})
        Append(root, NewNode(name));
    collTree tree = {root, {kCollNoNode, nullptr}};
    gRingHead = root;
    int calls = 0;
    collWalkTree(&tree, Unlink, reinterpret_cast<uintptr_t>(&calls), 0, 0, 0);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(Next(root).handle, root.handle) << "every node was unlinked";
}

TEST(CollisionNodeRefs, SwapExchangesHandleAndBlock)
{
    collNodeBlock first = {};
    collNodeBlock second = {};
    collNodeRef a = {collMakeHandle(1, 2), &first};
    collNodeRef b = {collMakeHandle(3, 4), &second};
    collSwapNodeRefs(&a, &b);
    EXPECT_EQ(a.handle, collMakeHandle(3, 4));
    EXPECT_EQ(a.block, &second);
    EXPECT_EQ(b.handle, collMakeHandle(1, 2));
    EXPECT_EQ(b.block, &first);
}

} // namespace
