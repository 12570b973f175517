#include "maths/lists.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

template <class List>
std::vector<uint32_t> ListValues(List& list)
{
    std::vector<uint32_t> values;
    for (auto* n = list.First(); n != list.End(); n = n->next)
        values.push_back(n->value);
    return values;
}

template <class T>
std::vector<T> SingleValues(const CQSingleList<T>& list)
{
    std::vector<T> values;
    for (auto* n = list.Head(); n; n = n->next)
        values.push_back(n->value);
    return values;
}

// The backward links must mirror the forward ones.
void ExpectListLinksConsistent(CQList<uint32_t>& list)
{
    auto* n = list.End();
    do {
        EXPECT_EQ(n->next->prev, n);
        n = n->next;
    } while (n != list.End());
}

TEST(List, AppendKeepsOrderAndRemoveValueUnlinksEveryMatch)
{
    CQList<uint32_t> list;
    for (uint32_t v : {4u, 5u, 4u, 6u, 4u})
        list.PushBack(v);
    list.RemoveValue(4);
    EXPECT_EQ(ListValues(list), (std::vector<uint32_t>{5, 6}));
    ExpectListLinksConsistent(list);
}

TEST(List, RemovingEveryNodeLeavesSentinelPointingToItself)
{
    CQList<uint32_t> list;
    list.PushBack(2);
    list.PushBack(2);
    list.RemoveValue(list.First()->value);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.End()->next, list.End());
    EXPECT_EQ(list.End()->prev, list.End());
}

TEST(List, FindValueStopsAtStopNodeAndAddsOnlyAbsentValues)
{
    CQList<uint32_t> list;
    for (uint32_t v : {1u, 2u, 3u}) {
        for (int round = 0; round < 2; ++round) {
            CQList<uint32_t>::Node* found = nullptr;
            if (CQList<uint32_t>::FindValue(&found, list.First(), list.End(), v) == list.End())
                list.PushBack(v);
        }
    }
    EXPECT_EQ(ListValues(list), (std::vector<uint32_t>{1, 2, 3}));

    CQList<uint32_t>::Node* out = nullptr;
    auto* second = list.First()->next;
    // 1 lies before the start, 3 at the stop: neither is found.
    EXPECT_EQ(CQList<uint32_t>::FindValue(&out, second, list.Last(), 1u), list.Last());
    EXPECT_EQ(CQList<uint32_t>::FindValue(&out, second, list.Last(), 3u), list.Last());
    EXPECT_EQ(CQList<uint32_t>::FindValue(&out, list.First(), list.End(), 2u), second);
    EXPECT_EQ(out, second);
}

TEST(List, FailedNodeAllocationLeavesListUnchanged)
{
    test_support::FullHeap full;
    CQList<uint32_t> list;
    list.PushBack(1);
    const CQList<uint32_t>::Node* added;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        added = list.PushBack(2);
    }
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(ListValues(list), (std::vector<uint32_t>{1}));

    CQSingleList<uint32_t> single(full.Params());
    uint32_t v = 3;
    EXPECT_EQ(single.InsertAfter(nullptr, &v), nullptr);
    EXPECT_EQ(single.Head(), nullptr);
    EXPECT_EQ(single.Tail(), nullptr);
}

TEST(SingleList, InsertAndRemoveAtFrontOfEmptyListKeepHeadAndTail)
{
    CQSingleList<uint32_t> list;
    uint32_t v = 7;
    auto* node = list.InsertAfter(nullptr, &v);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list.Head(), node);
    EXPECT_EQ(list.Tail(), node);
    list.RemoveAfter(nullptr);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(SingleList, NullValueGivesZeroAndInsertAfterTailMovesTail)
{
    CQSingleList<uint32_t> list;
    uint32_t one = 1;
    list.InsertAfter(nullptr, &one);
    auto* zero = list.InsertAfter(list.Tail(), nullptr);
    EXPECT_EQ(list.Tail(), zero);
    EXPECT_EQ(SingleValues(list), (std::vector<uint32_t>{1, 0}));
}

TEST(SingleList, RemoveValueOfTailMakesLastRemainingNodeTheTail)
{
    CQSingleList<uint32_t> list;
    for (uint32_t v : {5u, 9u, 6u, 9u}) {
        list.InsertAfter(list.Tail(), &v);
    }
    list.RemoveValue(9);
    EXPECT_EQ(SingleValues(list), (std::vector<uint32_t>{5, 6}));
    ASSERT_NE(list.Tail(), nullptr);
    EXPECT_EQ(list.Tail()->value, 6u);
    EXPECT_EQ(list.Tail()->next, nullptr);

    uint32_t ten = 10;
    list.InsertAfter(list.Tail(), &ten);
    EXPECT_EQ(SingleValues(list), (std::vector<uint32_t>{5, 6, 10}));
}

TEST(SingleList, FindValueWorksOnSingleListNodesUpToNull)
{
    CQSingleList<uint32_t> list;
    for (uint32_t v : {1u, 2u})
        list.InsertAfter(list.Tail(), &v);
    CQSingleList<uint32_t>::Node* out = nullptr;
    EXPECT_EQ(CQList<uint32_t>::FindValue(&out, list.Head(), static_cast<CQSingleList<uint32_t>::Node*>(nullptr), 2u),
              list.Tail());
    EXPECT_EQ(CQList<uint32_t>::FindValue(&out, list.Head(), static_cast<CQSingleList<uint32_t>::Node*>(nullptr), 3u),
              nullptr);
}

TEST(List, PointerListFindsByObjectsFirstWord)
{
    struct Object {
        uint32_t id;
        float other;
    };
    Object a{11, 0}, b{22, 0};
    CQList<Object*> list;
    list.PushBack(&a);
    list.PushBack(&b);
    CQList<Object*>::Node* out = nullptr;
    auto* found = CQList<Object*>::FindValueByFirstWord(&out, list.First(), list.End(), 22u);
    ASSERT_NE(found, list.End());
    EXPECT_EQ(found->value, &b);
    EXPECT_EQ(CQList<Object*>::FindValueByFirstWord(&out, list.First(), list.End(), 33u), list.End());
}

struct Linked {
    CQIntrusiveLink link;
    int payload;
};

void SelfLink(CQIntrusiveLink& n)
{
    n.next = &n;
    n.prev = &n;
}

void LinkBefore(CQIntrusiveLink& head, CQIntrusiveLink& n)
{
    n.prev = head.prev;
    n.next = &head;
    head.prev->next = &n;
    head.prev = &n;
}

TEST(IntrusiveList, UnlinkAllLeavesEveryNodeAndHeadSelfLinked)
{
    CQIntrusiveLink head;
    SelfLink(head);
    CQIntrusiveList list{&head};
    list.UnlinkAll();
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);

    Linked nodes[3];
    for (Linked& n : nodes) {
        SelfLink(n.link);
        LinkBefore(head, n.link);
    }
    list.UnlinkAll();
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    for (Linked& n : nodes) {
        EXPECT_EQ(n.link.next, &n.link);
        EXPECT_EQ(n.link.prev, &n.link);
    }
}

} // namespace
