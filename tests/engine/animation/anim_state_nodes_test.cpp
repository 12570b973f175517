#include "engine/animation/anim_state_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"

using namespace test_support;

namespace {

constexpr int kPoolSize = 40;
constexpr int kActorNodes = 3;

// A pool with its root, and the nodes named by letters for readable orders.
class AnimStateNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(bInitAnimStateTree(&tree, nullptr, pool, kPoolSize, kActorNodes, weights), nullptr);
        root = bCreateAnimStateRoot(&tree);
        ASSERT_NE(root, nullptr);
    }

    AnimStateNode* Child(AnimStateNode* parent, int priority, char name)
    {
        AnimStateNode* node = bAllocAnimState(&tree);
        node->priority = int8_t(priority);
        bLinkAnimState(node, parent);
        names[node->index] = name;
        return node;
    }

    // Children in ring order, checked both ways round the ring.
    std::string Order(const AnimStateNode* parent)
    {
        std::string forward;
        const AnimStateNode* first = parent->firstChild;
        if (first == nullptr)
            return forward;
        const AnimStateNode* at = first;
        do {
            EXPECT_EQ(at->next->previous, at);
            EXPECT_EQ(at->parent, parent);
            forward += names[at->index];
            at = at->next;
        } while (at != first && forward.size() <= kPoolSize);
        return forward;
    }

    int FreeCount() const
    {
        int count = 0;
        for (const AnimStateNode& node : pool)
            count += node.mode == kAnimStateFree;
        return count;
    }

    AnimStateTree tree{};
    AnimStateNode pool[kPoolSize]{};
    uint8_t weights[kPoolSize * kActorNodes]{};
    AnimStateNode* root = nullptr;
    char names[kPoolSize]{};
};

TEST_F(AnimStateNodes, AllocationStartsEveryFieldAfresh)
{
    // Leftovers of an earlier life in the next free node.
    AnimStateNode& next = pool[1];
    next.followOn = 7;
    next.weight = 0.25f;
    next.targetWeight = 0.0f;
    next.weightStep = -0.5f;
    next.flags = 0x8 | 0x10000;
    next.fadeOutTime = 2.0f;
    next.priority = 9;
    next.firstChild = &pool[5];
    next.parent = &pool[6];
    std::memset(next.channelWeights, 12, kActorNodes);

    AnimStateNode* node = bAllocAnimState(&tree);
    ASSERT_EQ(node, &pool[1]);
    EXPECT_EQ(node->index, 1);
    EXPECT_EQ(node->mode, kAnimStatePlain);
    EXPECT_EQ(node->followOn, 255);
    EXPECT_EQ(node->next, node);
    EXPECT_EQ(node->previous, node);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->firstChild, nullptr);
    EXPECT_EQ(node->weight, 1.0f);
    EXPECT_EQ(node->targetWeight, 1.0f);
    EXPECT_EQ(node->weightStep, 0.0f);
    EXPECT_EQ(node->flags, 0x200u);
    EXPECT_EQ(node->fadeOutTime, 0.0f);
    EXPECT_EQ(node->priority, 0);
    for (int i = 0; i < kActorNodes; ++i)
        EXPECT_EQ(node->channelWeights[i], 255) << "actor node " << i;
    EXPECT_EQ(root->firstChild, nullptr) << "allocation links nothing";
}

TEST_F(AnimStateNodes, TheRootIsALockedBlendGroupWithItsOwnChannelWeights)
{
    EXPECT_EQ(root->mode, kAnimStateBlendGroup);
    EXPECT_EQ(root->flags & kAnimStateLocked, kAnimStateLocked);
    EXPECT_EQ(tree.root, root);
    AnimStateNode* node = bAllocAnimState(&tree);
    EXPECT_EQ(node->channelWeights, root->channelWeights + kActorNodes);
    EXPECT_EQ(bCreateAnimStateRoot(&tree), nullptr) << "one root only";
}

TEST_F(AnimStateNodes, AllocationFailsWithoutARootAndWhenThePoolIsFull)
{
    AnimStateTree bare{};
    AnimStateNode small[3]{};
    uint8_t smallWeights[3 * kActorNodes]{};
    ASSERT_NE(bInitAnimStateTree(&bare, nullptr, small, 3, kActorNodes, smallWeights), nullptr);
    EXPECT_EQ(bAllocAnimState(&bare), nullptr) << "no root yet";
    EXPECT_EQ(bCreateAnimState(&bare, nullptr), nullptr);

    ASSERT_NE(bCreateAnimStateRoot(&bare), nullptr);
    EXPECT_NE(bCreateAnimState(&bare, nullptr), nullptr);
    EXPECT_NE(bCreateAnimState(&bare, nullptr), nullptr);
    EXPECT_EQ(bAllocAnimState(&bare), nullptr) << "three of three taken";
    EXPECT_EQ(bCreateAnimState(&bare, nullptr), nullptr);
}

TEST_F(AnimStateNodes, BadPoolSizesAreRefused)
{
    AnimStateTree other{};
    EXPECT_EQ(bInitAnimStateTree(&other, nullptr, pool, 256, kActorNodes, nullptr), nullptr);
    EXPECT_EQ(bInitAnimStateTree(&other, nullptr, pool, -1, kActorNodes, nullptr), nullptr);
    EXPECT_EQ(bInitAnimStateTree(&other, nullptr, nullptr, 4, kActorNodes, nullptr), nullptr);
}

struct InsertCase {
    const char* name;
    std::vector<int> older;  // priorities of siblings a, b, c... linked in that order
    int priority;            // of the new node n
    const char* order;
};
void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimStateInsertion : public AnimStateNodes, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(AnimStateInsertion, NewNodeGoesBeforeTheFirstSiblingOfNoHigherPriority)
{
    const InsertCase& c = GetParam();
    AnimStateNode* group = Child(root, 0, 'G');
    for (size_t i = 0; i < c.older.size(); ++i)
        Child(group, c.older[i], char('a' + i));
    group->flags = 0;
    root->flags &= ~kAnimStateDirty;

    AnimStateNode* node = bCreateAnimState(&tree, group);
    ASSERT_NE(node, nullptr);
    names[node->index] = 'n';
    node->priority = int8_t(c.priority);
    // Link again by priority: creation linked it at priority 0.
    ASSERT_EQ(bReparentAnimState(&tree, node, group), 1);

    EXPECT_EQ(Order(group), c.order);
    EXPECT_NE(node->flags & kAnimStateDirty, 0u);
    EXPECT_NE(group->flags & kAnimStateDirty, 0u);
    EXPECT_NE(root->flags & kAnimStateDirty, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimStateInsertion,
                         ::testing::Values(InsertCase{"EqualGoesBeforeOlderEquals", {5, 0, 0}, 0, "ancb"},
                                           InsertCase{"HighestBecomesFirst", {5, 0}, 9, "nab"},
                                           InsertCase{"EqualToFirstBecomesFirst", {5, 0}, 5, "nab"},
                                           InsertCase{"LowestGoesToTheEnd", {5, 0}, -3, "abn"},
                                           InsertCase{"BetweenTwo", {9, 1}, 5, "anb"},
                                           InsertCase{"AloneUnderAnEmptyGroup", {}, 0, "n"}),
                         CaseNameFrom(&InsertCase::name));

TEST_F(AnimStateNodes, AThirtyThirdChildIsRefusedAndItsNodeFreed)
{
    for (int i = 0; i < kAnimStateMaxChildren; ++i)
        ASSERT_NE(bCreateAnimState(&tree, nullptr), nullptr) << "child " << i;
    const int freeBefore = FreeCount();

    EXPECT_EQ(bCreateAnimState(&tree, nullptr), nullptr);
    EXPECT_EQ(FreeCount(), freeBefore);
    EXPECT_EQ(bCountAnimStateChildren(root), kAnimStateMaxChildren);

    // Another group still takes children.
    AnimStateNode* group = root->firstChild;
    EXPECT_NE(bCreateAnimState(&tree, group), nullptr);
    // And a node cannot be moved onto the full root: it stays where it was.
    AnimStateNode* moved = group->firstChild;
    EXPECT_EQ(bReparentAnimState(&tree, moved, root), 0);
    EXPECT_EQ(moved->parent, group);
    EXPECT_EQ(group->firstChild, moved);
}

TEST_F(AnimStateNodes, ReparentingTheFirstChildHandsTheParentItsNextSibling)
{
    AnimStateNode* from = Child(root, 1, 'F');
    AnimStateNode* to = Child(root, 0, 'T');
    AnimStateNode* a = Child(from, 2, 'a');
    Child(from, 1, 'b');
    Child(to, 0, 'x');
    from->flags &= ~kAnimStateDirty;

    ASSERT_EQ(bReparentAnimState(&tree, a, to), 1);
    EXPECT_EQ(Order(from), "b");
    EXPECT_EQ(Order(to), "ax");
    EXPECT_NE(from->flags & kAnimStateDirty, 0u) << "the old parent changed";

    AnimStateNode* b = from->firstChild;
    ASSERT_EQ(bReparentAnimState(&tree, b, to), 1);
    EXPECT_EQ(from->firstChild, nullptr) << "it was alone";
    EXPECT_EQ(Order(to), "abx");
}

TEST_F(AnimStateNodes, ReplacingTakesPlaceChildrenAndParentThenResorts)
{
    AnimStateNode* group = Child(root, 0, 'G');
    AnimStateNode* old = Child(group, 5, 'o');
    Child(group, 3, 's');
    Child(group, 1, 't');
    Child(old, 0, 'x');
    Child(old, 0, 'y');
    old->callback = [](int, Actor*, AnimStateNode*, uintptr_t) { return 0; };
    old->flags |= kAnimStateLocked;

    AnimStateNode* fresh = bAllocAnimState(&tree);
    names[fresh->index] = 'n';
    fresh->priority = 2;
    group->flags = 0;
    bReplaceAnimState(&tree, old, fresh);

    EXPECT_EQ(Order(group), "snt") << "the new node's priority puts it after s";
    EXPECT_EQ(Order(fresh), "yx");
    EXPECT_EQ(fresh->parent, group);
    EXPECT_EQ(old->mode, kAnimStateFree);
    EXPECT_EQ(old->callback, nullptr);
    EXPECT_EQ(old->flags, 0u);
    EXPECT_NE(fresh->flags & kAnimStateDirty, 0u);
    EXPECT_NE(group->flags & kAnimStateDirty, 0u);
}

TEST_F(AnimStateNodes, ReplacingALoneChildLeavesTheNewNodeAlone)
{
    AnimStateNode* old = Child(root, 0, 'o');
    AnimStateNode* fresh = bAllocAnimState(&tree);
    names[fresh->index] = 'n';
    bReplaceAnimState(&tree, old, fresh);
    EXPECT_EQ(root->firstChild, fresh);
    EXPECT_EQ(Order(root), "n");
}

struct CompareCase {
    const char* name;
    int a;
    int b;
    int result;
};
void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimStatePriorityOrder : public ::testing::TestWithParam<CompareCase> {};

TEST_P(AnimStatePriorityOrder, HigherComesFirstAndEqualsAreEqual)
{
    const CompareCase& c = GetParam();
    AnimStateNode a{};
    AnimStateNode b{};
    a.priority = int8_t(c.a);
    b.priority = int8_t(c.b);
    EXPECT_EQ(CompareAnimStatePriority(&a, &b), c.result);
    EXPECT_EQ(CompareAnimStatePriority(&b, &a), -c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimStatePriorityOrder,
                         ::testing::Values(CompareCase{"HigherFirst", 5, 0, -1}, CompareCase{"LowerAfter", -2, 3, 1},
                                           CompareCase{"NegativeBelowZero", -128, 0, 1},
                                           CompareCase{"EqualsAreEqual", 3, 3, 0}),
                         CaseNameFrom(&CompareCase::name));

TEST_F(AnimStateNodes, SortingKeepsTheRingOrderOfEqualPriorities)
{
    AnimStateNode* group = Child(root, 0, 'G');
    // Linked at priority 0 (so in reverse order), then given their real priorities.
    const int priorities[] = {1, 3, 1, 3, 2, 1};
    AnimStateNode* nodes[6];
    for (int i = 5; i >= 0; --i)
        nodes[i] = Child(group, 0, char('a' + i));
    ASSERT_EQ(Order(group), "abcdef");
    for (int i = 0; i < 6; ++i)
        nodes[i]->priority = int8_t(priorities[i]);

    bSortAnimStateChildren(group);
    EXPECT_EQ(Order(group), "bdeacf");
    bSortAnimStateChildren(group);
    EXPECT_EQ(Order(group), "bdeacf") << "sorting twice changes nothing";
}

TEST_F(AnimStateNodes, PromotingWithoutAFollowOnReleasesTheNode)
{
    AnimStateNode* node = Child(root, 0, 'o');
    Child(node, 0, 'x');
    EXPECT_EQ(bPromoteFollowOn(&tree, node), nullptr);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(FreeCount(), kPoolSize - 1);
}

TEST_F(AnimStateNodes, PromotingPutsTheFollowOnInTheNodesPlace)
{
    AnimStateNode* node = Child(root, 0, 'o');
    Child(root, 0, 's');
    Child(node, 0, 'x');
    AnimStateNode* follow = bAllocAnimState(&tree);
    names[follow->index] = 'f';
    node->followOn = follow->index;

    EXPECT_EQ(bPromoteFollowOn(&tree, node), follow);
    EXPECT_EQ(Order(root), "sf");
    EXPECT_EQ(Order(follow), "x");
    EXPECT_EQ(node->mode, kAnimStateFree);
}

// Records the callbacks of a release: which node, and with which code.
struct CallLog {
    std::string calls;
    const char* names;
};
int LogCall(int code, Actor*, AnimStateNode* node, uintptr_t data)
{
    auto* log = reinterpret_cast<CallLog*>(data);
    log->calls += log->names[node->index];
    log->calls += char('0' + code);
    return 1 << node->index % 8;
}

TEST_F(AnimStateNodes, ReleaseGoesThroughChildrenInReverseAndCallsCodeOne)
{
    AnimStateNode* parent = Child(root, 0, 'P');
    AnimStateNode* a = Child(parent, 3, 'a');
    AnimStateNode* b = Child(parent, 2, 'b');
    AnimStateNode* c = Child(parent, 1, 'c');
    AnimStateNode* c1 = Child(c, 0, 'd');
    CallLog log{"", names};
    int expectedRepeat = 0;
    for (AnimStateNode* node : {parent, a, b, c, c1}) {
        node->callback = LogCall;
        node->callbackData = reinterpret_cast<uintptr_t>(&log);
        node->callbackMask = 0x2;
        expectedRepeat |= 1 << node->index % 8;
    }
    b->callbackMask = 0x1 | 0x4;  // no release bit: not called
    expectedRepeat &= ~(1 << b->index % 8);

    EXPECT_EQ(bReleaseNodeTree(&tree, parent), 1);
    EXPECT_EQ(log.calls, "d1c1a1P1");
    EXPECT_EQ(tree.repeatWord, expectedRepeat);
    EXPECT_EQ(root->firstChild, nullptr) << "the only child went";
    EXPECT_EQ(FreeCount(), kPoolSize - 1);
    for (AnimStateNode* node : {parent, a, b, c, c1}) {
        EXPECT_EQ(node->callback, nullptr);
        EXPECT_EQ(node->flags, 0u);
    }
}

TEST_F(AnimStateNodes, ALockedGrandchildKeepsItsAncestorsAndOnlyThem)
{
    AnimStateNode* parent = Child(root, 0, 'P');
    AnimStateNode* keep = Child(parent, 2, 'k');
    Child(parent, 1, 'o');
    AnimStateNode* locked = Child(keep, 0, 'L');
    Child(keep, 0, 'm');
    locked->flags |= kAnimStateLocked;
    Child(root, 0, 'S');

    EXPECT_EQ(bReleaseNodeTree(&tree, parent), 0);
    EXPECT_EQ(Order(root), "SP");
    EXPECT_EQ(Order(parent), "k");
    EXPECT_EQ(Order(keep), "L");
    EXPECT_EQ(parent->mode, kAnimStatePlain);

    // From the root: everything unlocked goes, the root stays and declines.
    EXPECT_EQ(bReleaseNodeTree(&tree, nullptr), 0);
    EXPECT_EQ(Order(root), "P");
    EXPECT_EQ(tree.root, root);
    locked->flags &= ~kAnimStateLocked;
    EXPECT_EQ(bReleaseNodeTree(&tree, nullptr), 0);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->mode, kAnimStateBlendGroup);
    EXPECT_EQ(FreeCount(), kPoolSize - 1);
}

TEST_F(AnimStateNodes, CallbackCodesRunOnlyUnderTheirMaskBitAndOrIntoTheRepeatWord)
{
    AnimStateNode* node = Child(root, 0, 'n');
    struct Seen {
        int codes = 0;
    } seen;
    node->callback = [](int code, Actor*, AnimStateNode*, uintptr_t data) {
        reinterpret_cast<Seen*>(data)->codes |= 1 << code;
        return 0x100 << code;
    };
    node->callbackData = reinterpret_cast<uintptr_t>(&seen);
    node->callbackMask = 0x155;  // codes 0, 2, 4, 6, 8

    int expectedRepeat = 0;
    for (int code = kAnimStateEnded; code <= kAnimStatePoseGiven; ++code) {
        const int called = (node->callbackMask >> code) & 1;
        EXPECT_EQ(bCallAnimStateCallback(&tree, node, code), called ? 0x100 << code : 0) << "code " << code;
        expectedRepeat |= called ? 0x100 << code : 0;
    }
    EXPECT_EQ(seen.codes, 0x155);
    EXPECT_EQ(tree.repeatWord, expectedRepeat);

    node->callback = nullptr;
    EXPECT_EQ(bCallAnimStateCallback(&tree, node, 0), 0) << "no callback, nothing called";
    EXPECT_EQ(tree.repeatWord, expectedRepeat);
}

void AppendName(AnimStateNode* node, void* data)
{
    auto* out = static_cast<std::pair<std::string, const char*>*>(data);
    out->first += out->second[node->index] != 0 ? out->second[node->index] : 'R';
}

TEST_F(AnimStateNodes, ChildWalkVisitsEachChildThenItsSubtreeNotTheNode)
{
    AnimStateNode* a = Child(root, 2, 'a');
    Child(root, 1, 'b');
    Child(a, 1, 'c');
    AnimStateNode* d = Child(a, 0, 'd');
    Child(d, 0, 'e');
    std::pair<std::string, const char*> seen{"", names};
    bForEachChildState(root, AppendName, &seen);
    EXPECT_EQ(seen.first, "acdeb");
    seen.first.clear();
    bForEachChildState(nullptr, AppendName, &seen);
    EXPECT_EQ(seen.first, "");
}

struct ActiveCase {
    const char* name;
    uint8_t mode;
    float weight;
    float target;
    uint32_t flags;
    bool visited;
};
void PrintTo(const ActiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimStateActiveWalk : public AnimStateNodes, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(AnimStateActiveWalk, OnlySilentPlainAnimationsAreSkippedWithTheirSubtree)
{
    const ActiveCase& c = GetParam();
    AnimStateNode* child = Child(root, 1, 'c');
    Child(child, 0, 'g');
    Child(root, 0, 'o');
    child->mode = c.mode;
    child->weight = c.weight;
    child->targetWeight = c.target;
    child->flags = c.flags;
    std::pair<std::string, const char*> seen{"", names};
    bForEachActiveState(root, AppendName, &seen);
    EXPECT_EQ(seen.first, c.visited ? "Rcgo" : "Ro");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimStateActiveWalk,
    ::testing::Values(ActiveCase{"SilentAnimationSkipped", kAnimStateAnimation, 0.0f, 0.0f, 0, false},
                      ActiveCase{"NegativeWeightsSkipped", kAnimStateAnimation, -0.1f, -1.0f, 0, false},
                      ActiveCase{"FadingInVisited", kAnimStateAnimation, 0.0f, 1.0f, 0, true},
                      ActiveCase{"AudibleVisited", kAnimStateAnimation, 0.5f, 0.0f, 0, true},
                      ActiveCase{"ReleaseAtZeroVisited", kAnimStateAnimation, 0.0f, 0.0f, kAnimStateReleaseAtZero,
                                 true},
                      ActiveCase{"KeepSilentVisited", kAnimStateAnimation, 0.0f, 0.0f, kAnimStateKeepSilent, true},
                      ActiveCase{"SilentGroupVisited", kAnimStateBlendGroup, 0.0f, 0.0f, 0, true}),
    CaseNameFrom(&ActiveCase::name));

TEST(SlotPool, TakesTheFirstFreeSlotAndGivesBackByAddress)
{
    uint8_t block[4 * 48]{};
    uint8_t map[4]{};
    SlotPool pool{};
    bInitSlotPool(&pool, block, 48, 4, map);

    void* slots[4];
    for (int i = 0; i < 4; ++i) {
        slots[i] = bTakeSlot(&pool);
        EXPECT_EQ(slots[i], block + 48 * i);
    }
    EXPECT_EQ(bTakeSlot(&pool), nullptr) << "all four taken";

    bGiveBackSlot(&pool, slots[2]);
    EXPECT_EQ(map[2], 0);
    EXPECT_EQ(bTakeSlot(&pool), slots[2]);

    EXPECT_EQ(bSlotIndex(&pool, block + 96), 2);
    EXPECT_EQ(bSlotAddress(&pool, 3), block + 144);
    EXPECT_EQ(bSlotIndex(&pool, block + 100), -1) << "inside a slot";
    EXPECT_EQ(bSlotIndex(&pool, block + 192), -1) << "past the end";
    EXPECT_EQ(bSlotAddress(&pool, 4), nullptr);

    // Addresses that are no slot's start change nothing.
    bGiveBackSlot(&pool, block + 100);
    bGiveBackSlot(&pool, block + 192);
    EXPECT_EQ(map[0] + map[1] + map[2] + map[3], 4);

    bClearSlotPool(&pool);
    EXPECT_EQ(pool.base, nullptr);
    EXPECT_EQ(pool.map, nullptr);
    EXPECT_EQ(pool.slotCount, 0u);
    EXPECT_EQ(bTakeSlot(&pool), nullptr);
}

TEST(BoundedPtrList, PushesUpToItsCapacityAndResetsItsFirstItem)
{
    int values[4]{};
    void* items[3]{};
    BoundedPtrList list{};
    bInitPtrList(&list, 3, items);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bPushPtrList(&list, &values[i]), 1);
    EXPECT_EQ(bPushPtrList(&list, &values[3]), 0) << "full";
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(bPtrListAt(&list, 1), &values[1]);
    EXPECT_EQ(bPtrListAt(&list, 3), nullptr);

    bResetPtrList(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(items[0], nullptr);
    EXPECT_EQ(bPtrListAt(&list, 0), nullptr);

    bClearPtrList(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(bPushPtrList(&list, &values[0]), 0);
}

} // namespace

namespace {

// Random trees under fixed seeds: whatever mix of creating, moving, replacing, promoting,
// locking and releasing runs, every taken node hangs in the tree exactly once, rings close
// both ways, siblings stay in priority order and free nodes are nowhere in the tree.
class AnimStateTreeMix : public AnimStateNodes, public ::testing::WithParamInterface<uint32_t> {
protected:
    uint32_t Next(uint32_t below)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    }

    void Gather(AnimStateNode* node, std::vector<AnimStateNode*>* out)
    {
        out->push_back(node);
        AnimStateNode* first = node->firstChild;
        if (first == nullptr)
            return;
        AnimStateNode* at = first;
        int count = 0;
        do {
            ASSERT_EQ(at->parent, node);
            ASSERT_EQ(at->next->previous, at);
            ASSERT_NE(at->mode, kAnimStateFree);
            if (at->next != first) {
                ASSERT_GE(at->priority, at->next->priority);
            }
            ASSERT_LE(++count, kAnimStateMaxChildren);
            Gather(at, out);
            at = at->next;
        } while (at != first);
    }

    std::vector<AnimStateNode*> Reachable()
    {
        std::vector<AnimStateNode*> nodes;
        Gather(root, &nodes);
        return nodes;
    }

    void CheckPool()
    {
        const std::vector<AnimStateNode*> nodes = Reachable();
        std::vector<int> seen(kPoolSize, 0);
        for (AnimStateNode* node : nodes)
            ++seen[node->index];
        for (int i = 0; i < kPoolSize; ++i)
            ASSERT_EQ(seen[i], pool[i].mode != kAnimStateFree ? 1 : 0) << "node " << i;
    }

    bool InSubtree(const AnimStateNode* node, const AnimStateNode* top)
    {
        for (; node != nullptr; node = node->parent)
            if (node == top)
                return true;
        return false;
    }

    uint32_t seed = 0;
};

TEST_P(AnimStateTreeMix, KeepsEveryNodeOnceAndInOrder)
{
    seed = GetParam();
    for (int step = 0; step < 2000; ++step) {
        const std::vector<AnimStateNode*> nodes = Reachable();
        AnimStateNode* any = nodes[Next(uint32_t(nodes.size()))];
        AnimStateNode* other = nodes[Next(uint32_t(nodes.size()))];
        const int priority = int(Next(7)) - 3;
        switch (Next(6)) {
        case 0:
        case 1:
            if (AnimStateNode* node = bCreateAnimState(&tree, any)) {
                node->priority = int8_t(priority);
                bReparentAnimState(&tree, node, any);
            }
            break;
        case 2:
            if (any != root && !InSubtree(other, any))
                bReparentAnimState(&tree, any, other);
            break;
        case 3:
            if (any != root) {
                if (AnimStateNode* fresh = bAllocAnimState(&tree)) {
                    fresh->priority = int8_t(priority);
                    any->followOn = Next(3) == 0 ? kAnimStateNoFollowOn : fresh->index;
                    if (bPromoteFollowOn(&tree, any) == nullptr)
                        bReleaseNodeTree(&tree, fresh);  // unused: back to the pool
                }
            }
            break;
        case 4:
            if (any != root)
                any->flags ^= kAnimStateLocked;
            break;
        default:
            bReleaseNodeTree(&tree, any == root ? nullptr : any);
            break;
        }
        ASSERT_NO_FATAL_FAILURE(CheckPool()) << "seed " << GetParam() << " step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnimStateTreeMix, ::testing::Values(1u, 2u, 3u, 17u, 1234u));

} // namespace
