#include "engine/animation/playback/playback_utilities.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::EnsureMemorySystem;
using test_support::ScopedHeap;

struct SetAllCase {
    uint32_t bits;
    std::vector<uint32_t> words;  // expected, by hand
};

TEST(PlaybackBitSet, SetAllKeepsOnlyTheBitsBelowTheCount)
{
    const SetAllCase cases[] = {
        {1, {0x00000001u}},
        {31, {0x7FFFFFFFu}},
        {32, {0xFFFFFFFFu}},
        {33, {0xFFFFFFFFu, 0x00000001u}},
        {40, {0xFFFFFFFFu, 0x000000FFu}},
        {64, {0xFFFFFFFFu, 0xFFFFFFFFu}},
        {70, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x0000003Fu}},
    };
    for (const SetAllCase& c : cases) {
        uint32_t words[4] = {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u};
        PlaybackBitSet set{};
        set.Init(words, c.bits);
        set.SetAll();
        EXPECT_EQ(set.capacity, uint32_t(c.words.size()) * 32) << c.bits;
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(words[i], c.words[i]) << c.bits << " word " << i;
        // The word past the set is never touched.
        EXPECT_EQ(words[c.words.size()], 0xA5A5A5A5u) << c.bits;
    }
}

TEST(PlaybackBitSet, AZeroBitSetHasNoWordsAndIgnoresEverything)
{
    uint32_t guard[2] = {0x12345678u, 0x9ABCDEF0u};
    PlaybackBitSet empty{};
    empty.Init(guard + 1, 0);
    EXPECT_EQ(empty.words, nullptr);
    EXPECT_EQ(empty.capacity, 0u);
    empty.SetAll();
    empty.ClearAll();
    empty.SetBit(0, true);
    PlaybackBitSet other{};
    other.Init(nullptr, 0);
    empty.CopyFrom(other);
    empty.UniteWith(other);
    EXPECT_EQ(guard[0], 0x12345678u);
    EXPECT_EQ(guard[1], 0x9ABCDEF0u);
    EXPECT_FALSE(empty.TestBit(0));
    EXPECT_EQ(empty.LowestClear(), -1);
}

TEST(PlaybackBitSet, SetBitOutsideTheCountDoesNothing)
{
    uint32_t words[2] = {};
    PlaybackBitSet set{};
    set.Init(words, 40);
    set.SetBit(40, true);
    set.SetBit(63, true);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    set.SetBit(39, true);
    set.SetBit(0, true);
    EXPECT_EQ(words[1], 0x80u);
    EXPECT_EQ(words[0], 0x1u);
    set.SetBit(39, false);
    EXPECT_EQ(words[1], 0u);
}

TEST(PlaybackBitSet, IntersectAndUniteOnlyAcrossDifferentSetsOfEqualSize)
{
    uint32_t a[2] = {0x0000000Fu, 0x1u};
    uint32_t b[2] = {0x0000003Cu, 0x3u};
    uint32_t c[2] = {0xFFFFFFFFu, 0xFFu};
    PlaybackBitSet sa{}, sb{}, sc{};
    sa.words = a, sa.capacity = 64, sa.count = 40;
    sb.words = b, sb.capacity = 64, sb.count = 40;
    sc.words = c, sc.capacity = 64, sc.count = 39;

    sa.IntersectWith(sc);  // different counts
    EXPECT_EQ(a[0], 0x0000000Fu);
    sa.IntersectWith(sa);  // itself
    EXPECT_EQ(a[0], 0x0000000Fu);
    sa.UniteWith(sc);
    EXPECT_EQ(a[1], 0x1u);

    sa.IntersectWith(sb);
    EXPECT_EQ(a[0], 0x0000000Cu);
    EXPECT_EQ(a[1], 0x1u);
    sa.UniteWith(sb);
    EXPECT_EQ(a[0], 0x0000003Cu);
    EXPECT_EQ(a[1], 0x3u);
}

TEST(PlaybackBitSet, LowestSetBitFindsEveryPosition)
{
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t single = 1u << bit;
        EXPECT_EQ(LowestSetBit(single), uint32_t(bit));
        // Higher bits do not matter.
        EXPECT_EQ(LowestSetBit(single | 0x80000000u), uint32_t(bit));
        EXPECT_EQ(LowestSetBit(~(single - 1u)), uint32_t(bit));
    }
}

TEST(PlaybackBitSet, LowestClearSkipsFullWordsAndStopsAtTheCount)
{
    uint32_t words[2] = {0xFFFFFFFFu, 0x0000000Bu};  // bits 32, 33 and 35 set
    PlaybackBitSet set{};
    set.words = words, set.capacity = 64, set.count = 36;
    EXPECT_EQ(set.LowestClear(), 34);
    set.SetBit(34, true);
    EXPECT_EQ(set.LowestClear(), -1);  // bit 36 and above lie outside the count
}

struct CountingListener : PlaybackListener {
    void Receive(float value) override { received.push_back(value); }
    std::vector<float> received;
};

TEST(PlaybackListenerList, LinksPointToThemselvesOutsideAListAndBroadcastReachesEach)
{
    PlaybackListenerList list;
    EXPECT_EQ(list.dirty, 0);
    PlaybackListenerLink a{}, b{};
    a.InitUnlinked();
    b.InitUnlinked();
    EXPECT_EQ(a.next, &a);
    EXPECT_FALSE(a.IsLinked());

    CountingListener la, lb;
    list.AddListener(&a, &la, nullptr);
    list.AddListener(&b, &lb, nullptr);
    EXPECT_EQ(list.dirty, 1);
    EXPECT_EQ(list.Head()->next, &a);
    EXPECT_EQ(list.Head()->prev, &b);
    list.Broadcast(2.5f);
    ASSERT_EQ(la.received.size(), 1u);
    ASSERT_EQ(lb.received.size(), 1u);
    EXPECT_EQ(la.received[0], 2.5f);

    list.dirty = 0;
    list.RemoveListener(&a);
    EXPECT_EQ(list.dirty, 1);
    EXPECT_EQ(a.next, &a);
    EXPECT_EQ(a.prev, &a);
    EXPECT_EQ(a.data, nullptr);
    list.Broadcast(1.0f);
    EXPECT_EQ(la.received.size(), 1u);
    EXPECT_EQ(lb.received.size(), 2u);

    // Removing a link that is in no list only marks the list.
    list.RemoveListener(&a);
    EXPECT_EQ(list.Head()->next, &b);
}

TEST(PlaybackListenerList, DestroyingTheListUnlinksEveryLink)
{
    PlaybackListenerLink a{}, b{};
    a.InitUnlinked();
    b.InitUnlinked();
    CountingListener l;
    {
        PlaybackListenerList list;
        list.AddListener(&a, &l, nullptr);
        list.AddListener(&b, &l, nullptr);
    }
    EXPECT_EQ(a.next, &a);
    EXPECT_EQ(b.prev, &b);
}

// A designer tree: 0 -> {1, 2}, 1 -> {3}, 2 -> {4}.
struct DesignerTree {
    DesignerTreeNode nodes[5]{};
    DesignerChildLink links[5][2]{};
    DesignerTree()
    {
        for (int i = 0; i < 5; ++i)
            InitChildList(&nodes[i], 2, links[i]);
        AppendChild(&nodes[0], &nodes[1], nullptr);
        AppendChild(&nodes[0], &nodes[2], nullptr);
        AppendChild(&nodes[1], &nodes[3], nullptr);
        AppendChild(&nodes[2], &nodes[4], nullptr);
    }
    int Index(const DesignerTreeNode* n) const { return int(n - nodes); }
};

struct Visits {
    DesignerTree* tree;
    std::vector<std::string> seen;  // "node<-parent:index"
    int pruneAt = -1;
};

int RecordVisit(DesignerTreeNode* node, DesignerTreeNode* parent, int index, void* user)
{
    auto* v = static_cast<Visits*>(user);
    v->seen.push_back(std::to_string(v->tree->Index(node)) + "<" +
                      (parent != nullptr ? std::to_string(v->tree->Index(parent)) : std::string("-")) + ":" +
                      std::to_string(index));
    return v->tree->Index(node) == v->pruneAt ? 1 : 0;
}

bool PassAll(DesignerTreeNode*, int, void*)
{
    return true;
}

bool SkipSecondChildOfRoot(DesignerTreeNode* node, int index, void* user)
{
    auto* v = static_cast<Visits*>(user);
    return !(v->tree->Index(node) == 0 && index == 1);
}

TEST(DesignerTreeWalks, VisitTreeFromHandsEveryNodeWithItsParentAndIndex)
{
    DesignerTree tree;
    Visits v{&tree, {}};
    VisitTreeFrom(&tree.nodes[0], nullptr, RecordVisit, &v);
    EXPECT_EQ(v.seen, (std::vector<std::string>{"0<-:-1", "1<0:0", "3<1:0", "2<0:1", "4<2:0"}));
    for (const DesignerTreeNode& n : tree.nodes)
        EXPECT_EQ(n.visited, 1);
}

TEST(DesignerTreeWalks, APrunedNodeKeepsItsVisitedFlagButItsChildrenAreNotEntered)
{
    DesignerTree tree;
    Visits v{&tree, {}, 1};
    VisitTreePrunedFrom(&tree.nodes[0], nullptr, RecordVisit, PassAll, &v);
    EXPECT_EQ(v.seen, (std::vector<std::string>{"0<-:-1", "1<0:0", "2<0:1", "4<2:0"}));
    EXPECT_EQ(tree.nodes[1].visited, 1);
    EXPECT_EQ(tree.nodes[3].visited, 0);
}

TEST(DesignerTreeWalks, TheFilterKeepsTheWalkOffALink)
{
    DesignerTree tree;
    Visits v{&tree, {}};
    VisitTreePruned(&tree.nodes[0], RecordVisit, SkipSecondChildOfRoot, &v);
    EXPECT_EQ(v.seen, (std::vector<std::string>{"1<0:0", "3<1:0"}));
    EXPECT_EQ(tree.nodes[2].visited, 0);
    EXPECT_EQ(tree.nodes[4].visited, 0);
}

int RecordLink(DesignerChildLink* link, DesignerTreeNode* parent, int index, void* user)
{
    return RecordVisit(link->child, parent, index, user);
}

TEST(DesignerTreeWalks, LinkWalkHandsTheLinkOfEachChild)
{
    DesignerTree tree;
    Visits v{&tree, {}, 2};
    VisitLinksPruned(&tree.nodes[0], RecordLink, PassAll, &v);
    EXPECT_EQ(v.seen, (std::vector<std::string>{"1<0:0", "3<1:0", "2<0:1"}));
}

TEST(DesignerChildList, AppendWritesAtTheStrideAndStopsAtTheCapacity)
{
    DesignerTreeNode parent{}, a{}, b{}, c{};
    DesignerChildLink links[2]{};
    int extra = 7;
    InitChildList(&parent, 2, links);
    EXPECT_EQ(parent.stride, int32_t(sizeof(DesignerChildLink)));
    EXPECT_EQ(parent.count, 0);
    EXPECT_EQ(AppendChild(&parent, &a, &extra), 1);
    EXPECT_EQ(AppendChild(&parent, &b, nullptr), 1);
    EXPECT_EQ(AppendChild(&parent, &c, nullptr), 0);
    EXPECT_EQ(parent.count, 2);
    EXPECT_EQ(links[0].child, &a);
    EXPECT_EQ(links[0].extra, &extra);
    EXPECT_EQ(links[1].child, &b);
}

TEST(NameBindingTable, BindsExactNamesAndLeavesTheRestUnboundWithoutLeaking)
{
    EnsureMemorySystem();
    ScopedHeap heap(1 << 20);
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    params.heap = heap.get();
    const uint32_t before = heap->blocksUsed;

    const char* names[] = {"Speed", "speed", nullptr, "Turn"};
    const char* names2[] = {"Turn", nullptr, "Speed", "Blend"};
    NameBindingTable table{};
    EXPECT_FALSE(table.IsBound(0));
    table.Build(4, names, &params);
    ASSERT_NE(table.entries, nullptr);
    EXPECT_EQ(heap->blocksUsed, before + 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.entries[i].value, -1);
        EXPECT_EQ(table.entries[i].nameIndex, -1);
    }
    // A second build keeps the table.
    NameBindingEntry* entries = table.entries;
    table.Build(2, names2, &params);
    EXPECT_EQ(table.entries, entries);
    EXPECT_EQ(table.count, 4);

    table.Bind(names2, 5, 4);
    struct Expect {
        int index;
        bool bound;
        int value;
        int nameIndex;
    };
    const Expect expects[] = {{0, true, 5, 2}, {1, false, -1, -1}, {2, false, -1, -1}, {3, true, 5, 0}};
    for (const Expect& e : expects) {
        EXPECT_EQ(table.IsBound(e.index), e.bound) << e.index;
        EXPECT_EQ(table.entries[e.index].value, e.value) << e.index;
        EXPECT_EQ(table.entries[e.index].nameIndex, e.nameIndex) << e.index;
    }
    EXPECT_FALSE(table.IsBound(-1));
    EXPECT_FALSE(table.IsBound(4));

    table.FreeTable();
    EXPECT_EQ(heap->blocksUsed, before);
    EXPECT_FALSE(table.IsBound(0));

    NameBindingTable none{};
    none.Build(0, names, &params);
    none.Build(-3, names, &params);
    EXPECT_EQ(none.entries, nullptr);
    EXPECT_EQ(heap->blocksUsed, before);
}

TEST(NameBindingTable, IndexOfNameIsCaseSensitiveAndSkipsNullNames)
{
    const char* names[] = {nullptr, "Walk", "walk", "Walk"};
    struct Case {
        const char* name;
        int32_t index;
    };
    const Case cases[] = {{"Walk", 1}, {"walk", 2}, {"WALK", -1}, {nullptr, -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(IndexOfName(c.name, names, 4), c.index) << (c.name ? c.name : "(null)");
    EXPECT_EQ(IndexOfName("Walk", names, 1), -1);
}

TEST(PlaybackArrays, PushBackGrowsByHalfAgainRoundedUp)
{
    EnsureMemorySystem();
    CQArray<uint64_t> array;
    // 0 -> 1, then c + (c + 1) / 2, worked by hand.
    const uint32_t capacities[] = {1, 2, 3, 5, 8, 12, 18, 27};
    uint32_t step = 0;
    for (uint64_t i = 0; i < 27; ++i) {
        const uint32_t before = array.Capacity();
        array.PushBack(i);
        if (array.Capacity() != before) {
            ASSERT_LT(step, std::size(capacities));
            EXPECT_EQ(array.Capacity(), capacities[step]) << "growth " << step;
            ++step;
        }
    }
    EXPECT_EQ(step, std::size(capacities));
}

} // namespace
