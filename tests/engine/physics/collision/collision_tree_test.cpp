#include "engine/physics/collision/collision_tree.h"

#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_setup.h"
#include "platform/kernel/memory/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/collision_node_fields.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/node_pools.h"
#include "support/sim_bodies.h"

namespace {

using test_support::IsNone;
using test_support::kGroupKind;
using test_support::KindOf;
using test_support::kRootThree;
using test_support::Members;
using test_support::RadiusOf;
using test_support::RingOf;
using test_support::S;
using test_support::TreeOfNode;
using test_support::WordOf;

const collNodeRef& NextOf(const collNodeRef& n)
{
    return n.block->nextSibling[S(n)];
}
const collNodeRef& PrevOf(const collNodeRef& n)
{
    return n.block->prevSibling[S(n)];
}
const collNodeRef& ParentOf(const collNodeRef& n)
{
    return n.block->parent[S(n)];
}
int32_t CountOf(const collNodeRef& n)
{
    return n.block->objectCount[S(n)];
}
void* ObjectOf(const collNodeRef& n)
{
    return n.block->owner[S(n)];
}
Vector3& CentreOf(const collNodeRef& n)
{
    return n.block->startPosition[S(n)];
}
bool SameNode(const collNodeRef& a, const collNodeRef& b)
{
    return a.handle == b.handle;
}

bool Asleep(const collNodeRef& n)
{
    return (WordOf(n, 0) & WordOf(n, 1) & 0x10) != 0;
}

// The tree's invariants: rings linked both ways, awake before asleep, every member's tree and
// parent, object counts with their kind bits, the node count, a group's words as the AND of its
// non-empty children's, and a group's box enclosing its children's boxes. Returns what breaks.
class TreeChecker {
public:
    explicit TreeChecker(CollTree* tree) : tree_(tree) {}

    std::string Check()
    {
        problems_.str("");
        seen_ = 0;
        CheckRing(tree_->rings.root, kCollNullNode);
        if (seen_ != tree_->nodeCount)
            problems_ << "node count " << tree_->nodeCount << " but " << seen_ << " nodes in rings; ";
        for (const collNodeRef& d : Members(tree_->detached)) {
            if (TreeOfNode(d) != nullptr)
                problems_ << "detached " << std::hex << d.handle << std::dec << " still names a tree; ";
            if (!SameNode(PrevOf(NextOf(d)), d))
                problems_ << "detached ring broken; ";
        }
        return problems_.str();
    }

private:
    // Returns the ring's total object count.
    int32_t CheckRing(const collNodeRef& head, const collNodeRef& parent)
    {
        int32_t objects = 0;
        bool sleeperSeen = false;
        for (const collNodeRef& m : Members(head)) {
            ++seen_;
            const std::string name = Name(m);
            if (!SameNode(PrevOf(NextOf(m)), m) || !SameNode(NextOf(PrevOf(m)), m))
                problems_ << name << " ring links disagree; ";
            if (TreeOfNode(m) != tree_)
                problems_ << name << " names another tree; ";
            if (!SameNode(ParentOf(m), parent))
                problems_ << name << " parent field is not its ring's owner; ";
            if (Asleep(m))
                sleeperSeen = true;
            else if (sleeperSeen)
                problems_ << name << " awake after a sleeper; ";
            const int32_t below = IsNone(RingOf(m)) ? 0 : CheckRing(RingOf(m), m);
            const int32_t expected = below + (ObjectOf(m) != nullptr ? 1 : 0);
            if (CountOf(m) != expected)
                problems_ << name << " count " << CountOf(m) << " expected " << expected << "; ";
            const bool one = (KindOf(m) & 0x8000) != 0, two = (KindOf(m) & 0x10000) != 0;
            if (one != (expected >= 1) || two != (expected >= 2))
                problems_ << name << " count bits disagree with " << expected << "; ";
            if (!IsNone(RingOf(m)))
                CheckSummary(m);
            objects += CountOf(m);
        }
        return objects;
    }

    void CheckSummary(const collNodeRef& group)
    {
        if (!(KindOf(group) & 0x8000))
            return;
        uint32_t category = 0xFFFFFFFF, ignore = 0xFFFFFFFF;
        const CollAABox* box = collNodeGetBox(group);
        for (const collNodeRef& c : Members(RingOf(group))) {
            if (!(KindOf(c) & 0x8000))
                continue;
            category &= WordOf(c, 0);
            ignore &= WordOf(c, 1);
            const CollAABox* inner = collNodeGetBox(c);
            if (box && inner && (KindOf(group) & 0x40)) {
                const bool inside = inner->min.x >= box->min.x && inner->min.y >= box->min.y &&
                                    inner->min.z >= box->min.z && inner->max.x <= box->max.x &&
                                    inner->max.y <= box->max.y && inner->max.z <= box->max.z;
                if (!inside)
                    problems_ << Name(group) << " box leaves out " << Name(c) << " (" << box->min.x << " " << box->max.x
                              << " / " << inner->min.x << " " << inner->max.x << " count " << CountOf(group)
                              << " kind " << std::hex << KindOf(c) << std::dec << "); ";
            }
        }
        if ((KindOf(group) & 0x800) && (WordOf(group, 0) != category || WordOf(group, 1) != ignore))
            problems_ << Name(group) << " words " << std::hex << WordOf(group, 0) << "/" << WordOf(group, 1)
                      << " not the AND " << category << "/" << ignore << std::dec << "; ";
    }

    static std::string Name(const collNodeRef& n)
    {
        std::ostringstream s;
        s << "node " << std::hex << n.handle;
        return s.str();
    }

    CollTree* tree_;
    std::ostringstream problems_;
    int32_t seen_ = 0;
};

// Each test makes its own pools and leaves none behind, and no deferral or queue either.
class CollisionTree : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        collDestroyNodePools();
        collCreateNodePools(16, 64, 0, 1, nullptr);
        tree_ = collTreeCreate(nullptr, 0, nullptr);
        ASSERT_NE(tree_, nullptr);
    }
    void TearDown() override
    {
        collFlushRefits();
        collTreeDestroy(tree_);
        for (collNodeRef& n : made_)
            collNodeRelease(&n, "test");
        made_.clear();
        EXPECT_EQ(collGetNodePool()->CountUsed(), 0u) << "every node went back";
        EXPECT_EQ(collGetBoxPool()->CountUsed(), 0u) << "every pooled box went back";
        collDestroyNodePools();
    }

    // A leaf with its own box, as a body's node.
    collNodeRef Leaf(const Vector3& lo, const Vector3& hi, uint32_t kind = 0x1)
    {
        boxes_.push_back(std::make_unique<CollAABox>());
        CollAABox* box = boxes_.back().get();
        box->min = lo;
        box->max = hi;
        collNodeRef n = kCollNullNode;
        EXPECT_EQ(collNodeInit(&n, kind, &objects_[made_.size() % kObjects], box, "test"), 1);
        SetCentreFromBox(n);
        made_.push_back(n);
        return n;
    }
    collNodeRef Group(uint32_t kind = kGroupKind)
    {
        collNodeRef n = kCollNullNode;
        EXPECT_EQ(collNodeInit(&n, kind, nullptr, nullptr, "test"), 1);
        made_.push_back(n);
        return n;
    }
    static void SetCentreFromBox(const collNodeRef& n)
    {
        const CollAABox* b = collNodeGetBox(n);
        const float hx = (b->max.x - b->min.x) / 2, hy = (b->max.y - b->min.y) / 2, hz = (b->max.z - b->min.z) / 2;
        CentreOf(n) = {b->min.x + hx, b->min.y + hy, b->min.z + hz, 1};
        RadiusOf(n) = std::sqrt(hx * hx + hy * hy + hz * hz);
    }
    void Sleep(const collNodeRef& n, bool asleep, int toChildren = 0)
    {
        const uint32_t v = asleep ? 0x10 : 0;
        collNodeSetFlags(n, 0x10, v, 0x10, v, 1, toChildren);
    }
    std::string Problems() { return TreeChecker(tree_).Check(); }

    static constexpr size_t kObjects = 64;
    int objects_[kObjects] = {};
    CollTree* tree_ = nullptr;
    std::vector<collNodeRef> made_;
    std::vector<std::unique_ptr<CollAABox>> boxes_;
};

// ---------------------------------------------------------------------------------------------
// Making and destroying trees.

TEST_F(CollisionTree, NewTreeHoldsOnlyTheAsleepReservedGroupAndIsAligned)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree_) % 128, 0u);
    EXPECT_EQ(tree_->nodeCount, 1);
    const std::vector<collNodeRef> top = Members(tree_->rings.root);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(SameNode(top[0], tree_->rings.excluded));
    EXPECT_EQ(KindOf(top[0]), 0x94u) << "0x84 with the group bit, without 0x800";
    EXPECT_EQ(WordOf(top[0], 0), 0xFFFFFFFFu);
    EXPECT_EQ(WordOf(top[0], 1), 0xFFFFFFFFu);
    EXPECT_TRUE(Members(tree_->detached).empty());
    EXPECT_EQ(Problems(), "");

    // A leaf goes before it: awake before asleep.
    const collNodeRef leaf = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    collTreeInsert(tree_, leaf, kCollNullNode, 1);
    const std::vector<collNodeRef> after = Members(tree_->rings.root);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(SameNode(after[0], leaf));
    EXPECT_EQ(Problems(), "");
}

TEST_F(CollisionTree, ATreeInCallerStorageIsNotFreedAndDestroyLeavesNodesReleasable)
{
    alignas(128) static CollTree record;
    CollTree* own = collTreeCreate(&record, 0x2, nullptr);
    ASSERT_EQ(own, &record);
    EXPECT_EQ(own->options, 0x2u);
    const collNodeRef group = Group();
    const collNodeRef a = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    const collNodeRef b = Leaf({2, 0, 0, 1}, {3, 1, 1, 1});
    const collNodeRef gone = Leaf({5, 0, 0, 1}, {6, 1, 1, 1});
    collTreeInsert(own, group, kCollNullNode, 1);
    collTreeInsert(own, a, group, 1);
    collTreeInsert(own, b, group, 1);
    collTreeInsert(own, gone, kCollNullNode, 1);
    collTreeRemove(own, gone);
    EXPECT_EQ(TreeChecker(own).Check(), "");
    collTreeDestroy(own);
    for (const collNodeRef& n : {group, a, b, gone})
        EXPECT_EQ(TreeOfNode(n), nullptr);
    EXPECT_TRUE(IsNone(RingOf(group))) << "child ring fields are cleared";
    // Each node still stands in a consistent ring, so the creators' releases (TearDown) work.
    EXPECT_TRUE(SameNode(PrevOf(NextOf(a)), a));
}

// ---------------------------------------------------------------------------------------------
// Initialising nodes and the static/dynamic rule.

struct InitCase {
    const char* name;
    uint32_t kind;
    bool object;
    uint32_t expectedKind;  // without the box bit
    uint32_t category, ignore;
    bool pooledBox;
};
void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionNodeInit : public testing::TestWithParam<InitCase> {};

TEST_P(CollisionNodeInit, KindCountWordsAndBox)
{
    const InitCase& c = GetParam();
    test_support::ScopedNodePools pools;
    int object = 0;
    collNodeRef n = kCollNullNode;
    ASSERT_EQ(collNodeInit(&n, c.kind, c.object ? &object : nullptr, nullptr, "test"), 1);
    EXPECT_EQ(KindOf(n) & ~0x40000u, c.expectedKind);
    EXPECT_EQ(CountOf(n), c.object ? 1 : 0);
    EXPECT_EQ(WordOf(n, 0), c.category);
    EXPECT_EQ(WordOf(n, 1), c.ignore);
    const CollAABox* box = collNodeGetBox(n);
    EXPECT_EQ(box != nullptr, c.pooledBox);
    if (box) {
        uint32_t bits[2];
        std::memcpy(&bits[0], &box->min.x, 4);
        std::memcpy(&bits[1], &box->max.z, 4);
        EXPECT_EQ(bits[0], 0x7EAAAAAAu);
        EXPECT_EQ(bits[1], 0xFEAAAAAAu);
    }
    EXPECT_EQ(CentreOf(n).w, 1.0f);
    EXPECT_TRUE(IsNone(ParentOf(n)) && IsNone(NextOf(n)) && IsNone(RingOf(n)));
    collNodeRelease(&n, "test");
    EXPECT_TRUE(IsNone(n));
    EXPECT_EQ(collGetBoxPool()->CountUsed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionNodeInit,
    testing::Values(InitCase{"StaticLeaf", 0x0, true, 0x8800, 0x1, 0x11, false},
                    InitCase{"DynamicLeaf", 0x1, true, 0x8801, 0x2, 0x0, false},
                    InitCase{"StaticGroupWithBox", 0x440, false, 0xC50, 0x1, 0x11, true},
                    InitCase{"SweptDynamicGroup", 0x43, false, 0x853, 0x2, 0x0, true},
                    InitCase{"WantsBoxOnly", 0x400, true, 0x8C00, 0x1, 0x11, true}),
    test_support::CaseNameFrom(&InitCase::name));

TEST_F(CollisionTree, InitialisingAHeldNodeMarksIt)
{
    collNodeRef n = Group(0x0);
    ASSERT_EQ(collNodeInit(&n, 0x1, nullptr, nullptr, "test"), 1);
    EXPECT_TRUE(SameNode(n, made_.back())) << "the same slot";
    EXPECT_NE(KindOf(n) & 0x80000000u, 0u);
}

struct RuleStep {
    uint32_t dynamic;  // the values of kind bit 0x1
    uint32_t category, ignore;
};
TEST_F(CollisionTree, StaticRuleParksIgnoreStaticAndTheSecondApplicationParksOne)
{
    const collNodeRef n = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    // A dynamic node that does not ignore static ones; made static, then static again, then
    // dynamic: the second static pass parks its own ignore bit 1, so it now ignores statics.
    const RuleStep steps[] = {
        {1, 0x2, 0x0},
        {0, 0x1, 0x11},
        {0, 0x1, 0x51},
        {1, 0x2, 0x1},
        {1, 0x2, 0x0},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(i);
        collNodeSetKindFlags(n, 0x1, steps[i].dynamic);
        EXPECT_EQ(WordOf(n, 0), steps[i].category);
        EXPECT_EQ(WordOf(n, 1), steps[i].ignore);
        EXPECT_EQ(KindOf(n) & 0x1, steps[i].dynamic);
    }
}

// ---------------------------------------------------------------------------------------------
// Re-filing by sleep state.

TEST_F(CollisionTree, SleepingMovesANodeAfterItsAwakeSiblingsAndWakingToTheFront)
{
    const collNodeRef group = Group();
    collTreeInsert(tree_, group, kCollNullNode, 1);
    std::vector<collNodeRef> leaves;
    for (int i = 0; i < 4; ++i) {
        leaves.push_back(Leaf({float(i), 0, 0, 1}, {float(i) + 1, 1, 1, 1}));
        collTreeInsert(tree_, leaves.back(), group, 1);
    }
    // Awake nodes go first: the ring reads 3 2 1 0.
    auto order = [&]() {
        std::string s;
        for (const collNodeRef& m : Members(RingOf(group)))
            for (size_t i = 0; i < leaves.size(); ++i)
                if (SameNode(m, leaves[i]))
                    s += char('0' + i);
        return s;
    };
    EXPECT_EQ(order(), "3210");
    Sleep(leaves[2], true);
    EXPECT_EQ(order(), "3102");
    Sleep(leaves[3], true);
    EXPECT_EQ(order(), "1023");
    Sleep(leaves[3], false);
    EXPECT_EQ(order(), "3102");
    EXPECT_EQ(Problems(), "");
}

TEST_F(CollisionTree, SleepToChildrenReachesEveryChildWhateverItsPlace)
{
    const collNodeRef top = Group();
    const collNodeRef inner = Group();
    collTreeInsert(tree_, top, kCollNullNode, 1);
    collTreeInsert(tree_, inner, top, 1);
    std::vector<collNodeRef> leaves;
    for (int i = 0; i < 6; ++i) {
        leaves.push_back(Leaf({float(i), 0, 0, 1}, {float(i) + 1, 1, 1, 1}));
        collTreeInsert(tree_, leaves.back(), i % 2 ? inner : top, 1);
    }
    Sleep(leaves[1], true);
    Sleep(leaves[4], true);
    Sleep(top, true, 1);
    for (const collNodeRef& n : leaves)
        EXPECT_TRUE(Asleep(n)) << std::hex << n.handle;
    EXPECT_TRUE(Asleep(inner));
    EXPECT_EQ(Problems(), "");
    Sleep(top, false, 1);
    for (const collNodeRef& n : leaves)
        EXPECT_FALSE(Asleep(n)) << std::hex << n.handle;
    EXPECT_EQ(Problems(), "");
}

// ---------------------------------------------------------------------------------------------
// Removal, the detached ring and ring heads.

TEST_F(CollisionTree, RemovingANodeGivesItsChildrenToItsParentAndDetachesIt)
{
    const collNodeRef top = Group();
    const collNodeRef middle = Leaf({0, 0, 0, 1}, {4, 4, 4, 1});  // a node with an object of its own
    collTreeInsert(tree_, top, kCollNullNode, 1);
    collTreeInsert(tree_, middle, top, 1);
    std::vector<collNodeRef> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(Leaf({float(i), 0, 0, 1}, {float(i) + 1, 1, 1, 1}));
        collTreeInsert(tree_, kids.back(), middle, 1);
    }
    ASSERT_EQ(CountOf(top), 4);
    const int32_t before = tree_->nodeCount;
    collTreeRemove(tree_, middle);
    EXPECT_EQ(CountOf(top), 3) << "only the removed node's own object leaves";
    EXPECT_EQ(Members(RingOf(top)).size(), 3u);
    for (const collNodeRef& k : kids)
        EXPECT_TRUE(SameNode(ParentOf(k), top));
    EXPECT_EQ(tree_->nodeCount, before - 1);
    EXPECT_EQ(TreeOfNode(middle), nullptr);
    EXPECT_TRUE(SameNode(ParentOf(middle), top)) << "remembers its parent";
    const std::vector<collNodeRef> detached = Members(tree_->detached);
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_TRUE(SameNode(detached[0], middle));
    EXPECT_EQ(Problems(), "");

    // Its remembered parent removed too, it forgets it; put back on the top level.
    collTreeRemove(tree_, top);
    EXPECT_TRUE(IsNone(ParentOf(middle)));
    collTreeInsert(tree_, middle, ParentOf(middle), 1);
    EXPECT_EQ(TreeOfNode(middle), tree_);
    EXPECT_EQ(Members(tree_->detached).size(), 1u) << "only the group waits now";
    EXPECT_EQ(Problems(), "");
}

TEST_F(CollisionTree, TheLastChildLeavingClearsTheRingAndTheNextReusesItsHead)
{
    const collNodeRef group = Group();
    collTreeInsert(tree_, group, kCollNullNode, 1);
    const collNodeRef a = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    collTreeInsert(tree_, a, group, 1);
    const uint32_t head = RingOf(group).handle;
    EXPECT_EQ(group.block->spareHead[S(group)], head);
    const uint32_t used = collGetNodePool()->CountUsed();
    collTreeRemove(tree_, a);
    EXPECT_TRUE(IsNone(RingOf(group)));
    EXPECT_EQ(CountOf(group), 0);
    collTreeInsert(tree_, a, group, 1);
    EXPECT_EQ(RingOf(group).handle, head);
    EXPECT_EQ(collGetNodePool()->CountUsed(), used) << "no second head";
    EXPECT_EQ(Problems(), "");
}

// ---------------------------------------------------------------------------------------------
// Refit.

TEST_F(CollisionTree, RefitOfAGroupWithNoObjectGivesTheEmptyBoundsAndWords)
{
    const collNodeRef group = Group();
    const collNodeRef empty = Group();
    collTreeInsert(tree_, group, kCollNullNode, 1);
    collTreeInsert(tree_, empty, group, 1);
    RadiusOf(group) = 9;
    collTreeRefit(tree_, group, 3);
    const CollAABox* box = collNodeGetBox(group);
    for (const Vector3& corner : {box->min, box->max}) {
        EXPECT_EQ(corner.x, 0.0f);
        EXPECT_EQ(corner.y, 0.0f);
        EXPECT_EQ(corner.z, 0.0f);
        EXPECT_EQ(corner.w, 1.0f);
    }
    EXPECT_EQ(RadiusOf(group), 0.0f);
    EXPECT_EQ(WordOf(group, 0), 0x11u);
    EXPECT_EQ(WordOf(group, 1), 0xFFFFFFFFu);
    EXPECT_TRUE(SameNode(Members(tree_->rings.root).back(), group) || Asleep(group))
        << "an empty group reads asleep";
}

struct RefitCase {
    const char* name;
    uint32_t childKind;
    Vector3 motion;
    uint32_t options;
    Vector3 lo, hi;  // expected group box
};
void PrintTo(const RefitCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionRefit : public CollisionTree, public testing::WithParamInterface<RefitCase> {};

TEST_P(CollisionRefit, GroupBoxCentreAndRadiusFromOneChild)
{
    const RefitCase& c = GetParam();
    const collNodeRef group = Group(0x40);
    const collNodeRef child = Leaf({-1, -2, -3, 1}, {1, 2, 3, 1}, c.childKind);
    collTreeInsert(tree_, group, kCollNullNode, 1);
    collTreeInsert(tree_, child, group, 0);
    tree_->options = c.options;
    collNodeSetMotion(child, CentreOf(child), c.motion, 1.0f);
    collTreeRefit(tree_, group, 1);
    const CollAABox* box = collNodeGetBox(group);
    EXPECT_EQ(box->min.x, c.lo.x);
    EXPECT_EQ(box->min.y, c.lo.y);
    EXPECT_EQ(box->min.z, c.lo.z);
    EXPECT_EQ(box->max.x, c.hi.x);
    EXPECT_EQ(box->max.y, c.hi.y);
    EXPECT_EQ(box->max.z, c.hi.z);
    const float hx = (c.hi.x - c.lo.x) / 2, hy = (c.hi.y - c.lo.y) / 2, hz = (c.hi.z - c.lo.z) / 2;
    EXPECT_FLOAT_EQ(CentreOf(group).x, c.lo.x + hx);
    EXPECT_FLOAT_EQ(CentreOf(group).z, c.lo.z + hz);
    EXPECT_FLOAT_EQ(RadiusOf(group), std::max(hx, std::max(hy, hz)) * kRootThree);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionRefit,
    testing::Values(
        RefitCase{"StillChild", 0x1, {0, 0, 0, 0}, 0, {-1, -2, -3, 1}, {1, 2, 3, 1}},
        RefitCase{"SweptChildWidensMaxXAndMinZ", 0x3, {2, 0, -1, 0}, 0, {-1, -2, -4, 1}, {3, 2, 3, 1}},
        RefitCase{"MovingButNotSwept", 0x1, {2, 0, -1, 0}, 0, {-1, -2, -3, 1}, {1, 2, 3, 1}},
        RefitCase{"NoSweepsOption", 0x3, {2, 0, -1, 0}, 0x2, {-1, -2, -3, 1}, {1, 2, 3, 1}}),
    test_support::CaseNameFrom(&RefitCase::name));

TEST_F(CollisionTree, PlaneChildrenAddNothingAndABoxlessChildGivesCentrePlusMinusRadius)
{
    const collNodeRef group = Group(0x40);
    collTreeInsert(tree_, group, kCollNullNode, 1);
    int plane = 0;
    collNodeRef planeNode = kCollNullNode;
    ASSERT_EQ(collNodeInit(&planeNode, 0, &plane, nullptr, "test"), 1);
    made_.push_back(planeNode);
    float normal[4] = {0, 1, 0, 0};
    collNodeSetBounds(planeNode, 1e18f, nullptr, normal);
    collTreeInsert(tree_, planeNode, group, 0);
    CollAABox* box = collNodeGetBox(group);
    box->min = {5, 5, 5, 1};
    box->max = {7, 9, 5, 1};
    collTreeRefit(tree_, group, 1);
    EXPECT_EQ(box->min.x, 5.0f) << "a plane alone leaves the box as it was";
    EXPECT_EQ(box->max.y, 9.0f);
    EXPECT_FLOAT_EQ(CentreOf(group).y, 7.0f);
    EXPECT_FLOAT_EQ(RadiusOf(group), 2.0f * kRootThree);

    int ball = 0;
    collNodeRef sphere = kCollNullNode;
    ASSERT_EQ(collNodeInit(&sphere, 0, &ball, nullptr, "test"), 1);
    made_.push_back(sphere);
    collNodeSetBounds(sphere, 0.5f, nullptr, nullptr);
    collNodeSetMotion(sphere, {1, 2, 3, 1}, {0, 0, 0, 0}, 0.0f);
    collTreeInsert(tree_, sphere, group, 0);
    collTreeRefit(tree_, group, 1);
    EXPECT_EQ(box->min.x, 0.5f);
    EXPECT_EQ(box->max.z, 3.5f);
}

TEST_F(CollisionTree, TheClimbStopsAtAParentWithoutABox)
{
    const collNodeRef top = Group(0x40);
    const collNodeRef boxless = Group(0x0);
    const collNodeRef bottom = Group(0x40);
    collTreeInsert(tree_, top, kCollNullNode, 1);
    collTreeInsert(tree_, boxless, top, 1);
    collTreeInsert(tree_, bottom, boxless, 1);
    const collNodeRef leaf = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    collTreeInsert(tree_, leaf, bottom, 1);
    CollAABox* topBox = collNodeGetBox(top);
    topBox->min = {-50, -50, -50, 1};
    topBox->max = {-40, -40, -40, 1};
    CollAABox* leafBox = collNodeGetBox(leaf);
    leafBox->max = {8, 8, 8, 1};
    collTreeRefit(tree_, bottom, 5);
    EXPECT_EQ(collNodeGetBox(bottom)->max.x, 8.0f);
    EXPECT_EQ(topBox->max.x, -40.0f) << "the boxless parent stops the climb";
}

TEST_F(CollisionTree, RefitAwakeSkipsSleepingSubtreesAndTheReservedGroup)
{
    const collNodeRef awake = Group();
    const collNodeRef sleeping = Group();
    collTreeInsert(tree_, awake, kCollNullNode, 1);
    collTreeInsert(tree_, sleeping, kCollNullNode, 1);
    const collNodeRef a = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    const collNodeRef s = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    collTreeInsert(tree_, a, awake, 1);
    collTreeInsert(tree_, s, sleeping, 1);
    Sleep(s, true);
    ASSERT_TRUE(Asleep(sleeping)) << "the AND of its only child";
    collNodeGetBox(a)->max.x = 6;
    collNodeGetBox(s)->max.x = 6;
    collTreeRefitAwake(tree_);
    EXPECT_EQ(collNodeGetBox(awake)->max.x, 6.0f);
    EXPECT_EQ(collNodeGetBox(sleeping)->max.x, 1.0f) << "a sleeping subtree is passed over";
    collNodeGetBox(s)->max.x = 1;
    EXPECT_EQ(Problems(), "") << "words still the AND";
}

struct MotionCase {
    const char* name;
    float length;
    bool plane;
    bool moving;
    Vector3 centre;
};
void PrintTo(const MotionCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionMotion : public CollisionTree, public testing::WithParamInterface<MotionCase> {};

TEST_P(CollisionMotion, MovingFlagCentreAndSweepEnd)
{
    const MotionCase& c = GetParam();
    const collNodeRef n = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    float up[4] = {0, 1, 0, 0};
    if (c.plane)
        collNodeSetBounds(n, 1e18f, nullptr, up);
    n.block->endPosition[S(n)].w = 0.25f;
    collNodeSetMotion(n, {4, 5, 6, 0.75f}, {1, -1, 0.5f, 0}, c.length);
    EXPECT_EQ((KindOf(n) & 0x80000) != 0, c.moving);
    EXPECT_EQ(n.block->displacement[S(n)].x, 1.0f);
    EXPECT_EQ(n.block->displacement[S(n)].y, -1.0f);
    EXPECT_EQ(n.block->displacement[S(n)].z, 0.5f);
    EXPECT_EQ(n.block->displacement[S(n)].w, c.length);
    EXPECT_EQ(CentreOf(n).x, c.centre.x);
    EXPECT_EQ(CentreOf(n).y, c.centre.y);
    EXPECT_EQ(CentreOf(n).z, c.centre.z);
    EXPECT_EQ(CentreOf(n).w, 0.75f) << "the centre keeps the position's w";
    EXPECT_EQ(n.block->endPosition[S(n)].w, 0.25f) << "the sweep end's w is left alone";
    EXPECT_EQ(n.block->endPosition[S(n)].x, c.centre.x + 1);
    EXPECT_EQ(n.block->endPosition[S(n)].y, c.centre.y - 1);
    EXPECT_EQ(n.block->endPosition[S(n)].z, c.centre.z + 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Table, CollisionMotion,
                         testing::Values(MotionCase{"AtTheThreshold", 0.0002f, false, true, {4, 5, 6, 1}},
                                         MotionCase{"JustBelow", 0.00019f, false, false, {4, 5, 6, 1}},
                                         MotionCase{"PlaneProjectsTheCentre", 1.0f, true, true, {4, 0, 6, 1}}),
                         test_support::CaseNameFrom(&MotionCase::name));

// ---------------------------------------------------------------------------------------------
// Deferral.

TEST_F(CollisionTree, DeferredInsertsMergeQueueTheTreeOnceAndTheFlushRecomputes)
{
    const collNodeRef group = Group();
    collTreeInsert(tree_, group, kCollNullNode, 1);
    collDeferRefits();
    const collNodeRef a = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    const collNodeRef b = Leaf({4, -2, 0, 1}, {5, 1, 1, 1});
    collTreeInsert(tree_, a, group, 1);
    collTreeInsert(tree_, b, group, 1);
    const CollAABox* box = collNodeGetBox(group);
    EXPECT_EQ(box->min.y, -2.0f) << "linking still merges";
    EXPECT_EQ(box->max.x, 5.0f);
    EXPECT_EQ(tree_->queueLink, nullptr) << "alone in the queue";
    collQueueRefit(tree_);
    EXPECT_EQ(tree_->queueLink, nullptr) << "queued once";
    Sleep(a, true);
    Sleep(b, true);
    EXPECT_FALSE(Asleep(group)) << "words wait for the flush";
    collFlushRefits();
    EXPECT_FALSE(collRefitsDeferred());
    EXPECT_TRUE(Asleep(group));
    EXPECT_FLOAT_EQ(RadiusOf(group), 2.5f * kRootThree) << "recomputed, not merged";
    EXPECT_EQ(Problems(), "");
}

TEST_F(CollisionTree, DestroyingAQueuedTreeTakesItOutOfTheQueue)
{
    CollTree* second = collTreeCreate(nullptr, 0, nullptr);
    CollTree* third = collTreeCreate(nullptr, 0, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    collDeferRefits();
    collQueueRefit(tree_);
    collQueueRefit(second);
    collQueueRefit(third);
    EXPECT_EQ(tree_->queueLink, second);
    collTreeDestroy(second);
    EXPECT_EQ(tree_->queueLink, third);
    const collNodeRef g = Group();
    collTreeInsert(third, g, kCollNullNode, 1);
    collFlushRefits();  // would walk a freed record were it still queued
    EXPECT_EQ(tree_->queueLink, nullptr);
    collTreeDestroy(third);
}

// ---------------------------------------------------------------------------------------------
// Failures.

TEST(CollisionTreeFailure, AnExhaustedPoolFailsInitTreeCreationAndWorldCreationCleanly)
{
    test_support::EnsureMemorySystem();
    collDestroyNodePools();
    collCreateNodePools(1, 4, 1, 0, nullptr);
    collGetNodePool()->SetFlags(kPoolFixed, 1);
    std::vector<collNodeRef> taken;
    for (int i = 0; i < 2; ++i) {
        collNodeRef n = kCollNullNode;
        ASSERT_EQ(collNodeInit(&n, 0, nullptr, nullptr, "test"), 1);
        taken.push_back(n);
    }
    test_support::MessageCapture messages;
    // Two nodes left: the tree needs three.
    EXPECT_EQ(collTreeCreate(nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(messages.Has("collTreeCreate:"));
    EXPECT_EQ(collGetNodePool()->CountUsed(), 2u) << "nothing kept";

    SimWorld world{};
    EXPECT_EQ(simCreateWorld(&world, 4, 0, nullptr, 0, 8, 0, 0, 0, 0), nullptr);
    EXPECT_NE(world.createFlags & kSimCreateDestroyed, 0u);
    EXPECT_EQ(world.block, nullptr);
    EXPECT_EQ(collGetNodePool()->CountUsed(), 2u);

    for (int i = 0; i < 2; ++i) {
        collNodeRef n = kCollNullNode;
        ASSERT_EQ(collNodeInit(&n, 0, nullptr, nullptr, "test"), 1);
        taken.push_back(n);
    }
    messages.Clear();
    collNodeRef none = kCollNullNode;
    EXPECT_EQ(collNodeInit(&none, 0x440, nullptr, nullptr, "test"), 0);
    EXPECT_TRUE(IsNone(none));
    EXPECT_TRUE(messages.Has("collNodeInit:"));
    EXPECT_EQ(collGetBoxPool()->CountUsed(), 0u) << "no box taken for a node not made";
    for (collNodeRef& n : taken)
        collNodeRelease(&n, "test");
    collDestroyNodePools();
}

TEST(CollisionTreeFailure, ATreeRecordThatCannotBeAllocatedGivesNullAndHoldsNoNode)
{
    test_support::ScopedNodePools pools;
    test_support::FullHeap full;
    test_support::AllocatorMessageCapture messages;
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        EXPECT_EQ(collTreeCreate(nullptr, 0, &params), nullptr);
    }
    EXPECT_TRUE(messages.Contains("collTreeCreate:"));
    EXPECT_EQ(collGetNodePool()->CountUsed(), 0u);
}

enum class StaleUse { Insert, Remove, Update, Release, SetFlags };
struct StaleCase {
    const char* name;
    StaleUse use;
    const char* message;
};
void PrintTo(const StaleCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionStale : public CollisionTree, public testing::WithParamInterface<StaleCase> {};

// A reference kept after its node was released names a slot the pool may hand out again: every
// operation that would write through it reports it and changes nothing.
TEST_P(CollisionStale, AStaleReferenceIsReportedAndIgnored)
{
    const StaleCase& c = GetParam();
    const collNodeRef group = Group();
    collTreeInsert(tree_, group, kCollNullNode, 1);
    collNodeRef doomed = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    const collNodeRef stale = doomed;
    collNodeRelease(&doomed, "test");
    made_.pop_back();
    const int32_t nodes = tree_->nodeCount;
    const std::string before = Problems();
    test_support::MessageCapture messages;
    collNodeRef held = stale;
    switch (c.use) {
    case StaleUse::Insert: collTreeInsert(tree_, stale, group, 1); break;
    case StaleUse::Remove: collTreeRemove(tree_, stale); break;
    case StaleUse::Update: collTreeUpdate(stale, group, 1); break;
    case StaleUse::Release: collNodeRelease(&held, "test"); break;
    case StaleUse::SetFlags: collNodeSetFlags(stale, 0x10, 0x10, 0x10, 0x10, 1, 1); break;
    }
    EXPECT_TRUE(messages.Has(c.message)) << c.message;
    EXPECT_EQ(tree_->nodeCount, nodes);
    EXPECT_EQ(CountOf(group), 0);
    EXPECT_EQ(Problems(), before);
    EXPECT_EQ(collGetNodePool()->CountUsed(), 4u) << "three of the tree, one group";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionStale,
    testing::Values(StaleCase{"Insert", StaleUse::Insert, "collTreeInsert:"},
                    StaleCase{"Remove", StaleUse::Remove, "collTreeRemove:"},
                    StaleCase{"Update", StaleUse::Update, "collTreeUpdate:"},
                    StaleCase{"Release", StaleUse::Release, "collNodeRelease:"},
                    StaleCase{"SetFlags", StaleUse::SetFlags, "collNodeSetFlags:"}),
    test_support::CaseNameFrom(&StaleCase::name));

TEST_F(CollisionTree, InsertingTheNullNodeIsRefusedAndANullTreeDoesNothing)
{
    test_support::MessageCapture messages;
    collTreeInsert(tree_, kCollNullNode, kCollNullNode, 1);
    EXPECT_TRUE(messages.Has("collTreeInsert:"));
    EXPECT_EQ(tree_->nodeCount, 1);
    messages.Clear();
    const collNodeRef leaf = Leaf({0, 0, 0, 1}, {1, 1, 1, 1});
    collTreeInsert(nullptr, leaf, kCollNullNode, 1);
    EXPECT_EQ(TreeOfNode(leaf), nullptr);
    EXPECT_TRUE(messages.Messages().empty());
}

// ---------------------------------------------------------------------------------------------
// Seeded sequences of random operations, the invariants checked after every step.

struct SequenceCase {
    const char* name;
    uint32_t seed;
    int steps;
    bool deferSome;  // some steps run between a deferral and its flush
};
void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionSequence : public CollisionTree, public testing::WithParamInterface<SequenceCase> {};

TEST_P(CollisionSequence, InvariantsHoldAfterEveryStep)
{
    const SequenceCase& c = GetParam();
    std::mt19937 random(c.seed);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto coordinate = [&]() { return float(int(random() % 200) - 100) / 4.0f; };
    std::vector<collNodeRef> live;  // made and not released
    auto inTree = [&]() {
        std::vector<collNodeRef> out;
        for (const collNodeRef& n : live)
            if (TreeOfNode(n) == tree_)
                out.push_back(n);
        return out;
    };
    auto groupsIn = [&]() {
        std::vector<collNodeRef> out;
        for (const collNodeRef& n : inTree())
            if (ObjectOf(n) == nullptr)
                out.push_back(n);
        return out;
    };
    auto anyParent = [&]() {
        std::vector<collNodeRef> groups = groupsIn();
        return groups.empty() || pick(4) == 0 ? kCollNullNode : groups[pick(groups.size())];
    };
    auto below = [&](const collNodeRef& node, collNodeRef at) {
        for (; !IsNone(at); at = ParentOf(at))
            if (SameNode(at, node))
                return true;
        return false;
    };
    bool deferred = false;
    for (int step = 0; step < c.steps; ++step) {
        const int op = int(pick(10));
        std::string what;
        if (c.deferSome && pick(12) == 0) {
            if (deferred)
                collFlushRefits();
            else
                collDeferRefits();
            deferred = !deferred;
            what = deferred ? "defer" : "flush";
        } else if (op <= 2 || live.size() < 4) {
            const Vector3 lo = {coordinate(), coordinate(), coordinate(), 1};
            const Vector3 hi = {lo.x + 1 + float(pick(4)), lo.y + 1, lo.z + 1 + float(pick(3)), 1};
            const collNodeRef n = pick(3) == 0 ? Group() : Leaf(lo, hi, 0x1 | (pick(2) ? 0x2 : 0));
            live.push_back(n);
            collTreeInsert(tree_, n, anyParent(), 1);
            what = "insert";
        } else if (op == 3) {
            std::vector<collNodeRef> nodes = inTree();
            if (!nodes.empty())
                collTreeRemove(tree_, nodes[pick(nodes.size())]);
            what = "remove";
        } else if (op == 4) {
            std::vector<collNodeRef> waiting;
            for (const collNodeRef& n : live)
                if (TreeOfNode(n) == nullptr)
                    waiting.push_back(n);
            if (!waiting.empty()) {
                const collNodeRef n = waiting[pick(waiting.size())];
                collTreeInsert(tree_, n, ParentOf(n), 1);  // back under the parent it remembers
            }
            what = "reinsert";
        } else if (op == 5) {
            std::vector<collNodeRef> nodes = inTree();
            if (!nodes.empty()) {
                const collNodeRef n = nodes[pick(nodes.size())];
                const collNodeRef to = anyParent();
                if (!below(n, to))
                    collTreeUpdate(n, to, 1);
            }
            what = "update";
        } else if (op == 6 || op == 7) {
            std::vector<collNodeRef> nodes = inTree();
            if (!nodes.empty()) {
                // A group's words are its children's AND: it sleeps and wakes with them.
                const collNodeRef n = nodes[pick(nodes.size())];
                Sleep(n, pick(2) == 0, ObjectOf(n) == nullptr ? 1 : int(pick(2)));
            }
            what = "sleep or wake";
        } else if (op == 8) {
            std::vector<collNodeRef> nodes = inTree();
            if (!nodes.empty()) {
                const collNodeRef n = nodes[pick(nodes.size())];
                if (ObjectOf(n) != nullptr) {
                    CollAABox* box = collNodeGetBox(n);
                    const float dx = coordinate() / 10, dy = coordinate() / 10;
                    box->min.x += dx, box->max.x += dx, box->min.y += dy, box->max.y += dy;
                    SetCentreFromBox(n);
                    collNodeSetMotion(n, CentreOf(n), {dx, dy, 0, 0}, std::fabs(dx) + std::fabs(dy));
                    if (!IsNone(ParentOf(n)))
                        collTreeRefit(tree_, ParentOf(n), 5);
                }
            }
            what = "move";
        } else {
            if (!live.empty()) {
                const size_t i = pick(live.size());
                collNodeRef n = live[i];
                collNodeRelease(&n, "test");
                for (collNodeRef& m : made_)
                    if (SameNode(m, live[i]))
                        m = kCollNullNode;
                live.erase(live.begin() + long(i));
            }
            what = "release";
        }
        if (deferred)
            continue;  // summaries wait for the flush; the rings and counts do not
        const std::string problems = Problems();
        ASSERT_EQ(problems, "") << "after step " << step << " (" << what << ")";
    }
    if (deferred)
        collFlushRefits();
    EXPECT_EQ(Problems(), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, CollisionSequence,
                         testing::Values(SequenceCase{"Seed1", 1, 400, false}, SequenceCase{"Seed7", 7, 400, false},
                                         SequenceCase{"Seed42", 42, 600, false},
                                         SequenceCase{"Seed1234", 1234, 600, false},
                                         SequenceCase{"Seed5WithDeferral", 5, 600, true},
                                         SequenceCase{"Seed99WithDeferral", 99, 600, true}),
                         test_support::CaseNameFrom(&SequenceCase::name));

// ---------------------------------------------------------------------------------------------
// The world's tree.

TEST(CollisionTreeWorld, AWorldOwnsATreeThatTheNodeCallsReach)
{
    test_support::ScopedNodePools pools;
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 4, 0, nullptr, 0, 8, 0, 0, 0, 0), &world);
    auto* tree = static_cast<CollTree*>(world.collisionTree);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->nodeCount, 1);
    int body = 0;
    CollAABox box{{0, 0, 0, 1}, {1, 1, 1, 1}};
    collNodeRef node = kCollNullNode;
    ASSERT_EQ(collGetNodeCalls().init(&node, 0x1, &body, &box, 0, "test", 0), 1);
    collGetNodeCalls().treeInsert(tree, node, kCollNullNode, 1);
    EXPECT_EQ(tree->nodeCount, 2);
    simDestroyWorld(&world);
    EXPECT_EQ(world.collisionTree, nullptr);
    EXPECT_EQ(TreeOfNode(node), nullptr) << "left for its creator";
    collGetNodeCalls().release(&node, "test", 0);
    EXPECT_EQ(collGetNodePool()->CountUsed(), 0u);
}

// Bodies in a world's tree: their sleep and wake re-file their nodes through the node calls.
class CollisionTreeBodies : public test_support::BodyTest {};

collNodeRef NodeOfBody(const SimActor* body)
{
    return {body->node.handle, body->node.block};
}

TEST_F(CollisionTreeBodies, SleepingAndWakingBodiesReFileTheirNodesInTheWorldsTree)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 4, 0, nullptr, 0, 8, 0, 0, 0, 0), &world);
    auto* tree = static_cast<CollTree*>(world.collisionTree);
    collNodeRef group = kCollNullNode;
    ASSERT_EQ(collNodeInit(&group, kGroupKind, nullptr, nullptr, "test"), 1);
    collTreeInsert(tree, group, kCollNullNode, 1);
    // Two bodies on the top level, one alone in the group (bodies sharing a group sleep only
    // together).
    std::vector<SimActor*> bodies;
    for (int i = 0; i < 3; ++i) {
        SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, {float(3 * i), 1.0f, 0.0f, 1.0f});
        body->world = &world;
        collGetNodeCalls().treeInsert(tree, NodeOfBody(body), i == 2 ? group : kCollNullNode, 1);
        bodies.push_back(body);
    }
    EXPECT_EQ(CountOf(group), 1);
    const CollAABox* box = collNodeGetBox(group);
    EXPECT_EQ(box->min.x, 5.5f) << "the group's box is its body's";
    EXPECT_EQ(box->max.x, 6.5f);
    EXPECT_EQ(TreeChecker(tree).Check(), "");
    auto place = [&](const collNodeRef& n) {
        const std::vector<collNodeRef> top = Members(tree->rings.root);
        for (size_t i = 0; i < top.size(); ++i)
            if (SameNode(top[i], n))
                return int(i);
        return -1;
    };

    simActorSleep(bodies[0], 0, 0, 0);
    ASSERT_TRUE(Asleep(NodeOfBody(bodies[0])));
    EXPECT_GT(place(NodeOfBody(bodies[0])), place(NodeOfBody(bodies[1])));
    EXPECT_GT(place(NodeOfBody(bodies[0])), place(group)) << "a sleeper goes after the awake nodes";
    simActorSleep(bodies[2], 0, 0, 0);
    EXPECT_TRUE(Asleep(group)) << "the AND of its one sleeping body";
    EXPECT_GT(place(group), place(NodeOfBody(bodies[1])));
    EXPECT_EQ(TreeChecker(tree).Check(), "");
    simActorWake(bodies[2], 1);
    EXPECT_FALSE(Asleep(group));
    EXPECT_EQ(place(group), 0) << "woken, it goes first";
    EXPECT_EQ(TreeChecker(tree).Check(), "");

    for (SimActor* body : bodies)
        body->world = nullptr;
    simDestroyWorld(&world);
    EXPECT_EQ(TreeOfNode(NodeOfBody(bodies[0])), nullptr) << "the bodies release their own nodes";
    collNodeRelease(&group, "test");
}

} // namespace
