#include "engine/physics/collision/collision_pairs.h"

#include "engine/physics/collision/collision_refit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/collision_node_fields.h"
#include "support/memory_system.h"

namespace {

using test_support::kGroupKind;
using test_support::KindOf;
using test_support::kSwept;
using test_support::RadiusOf;
using test_support::S;

constexpr uint32_t kDynamic = 0x1;
constexpr uint32_t kStatic = 0x0;

using Pair = std::pair<std::string, std::string>;

// A leaf's name, which the tests keep as its owner.
const std::string& NameOf(const collNodeRef& n)
{
    return *static_cast<const std::string*>(n.block->owner[S(n)]);
}

// Records the visits by the leaves' names; answers with `answer` (or -1 at the pair named).
struct Visits {
    std::vector<Pair> pairs;
    int answer = 1;
    Pair stopAt;
    Pair zeroAt;
};

int Record(CollTree*, const collNodeRef& a, const collNodeRef& b, void* user)
{
    auto* visits = static_cast<Visits*>(user);
    const std::string nameA = NameOf(a);
    const std::string nameB = NameOf(b);
    visits->pairs.emplace_back(nameA, nameB);
    if (visits->stopAt == Pair{nameA, nameB})
        return -1;
    if (visits->zeroAt == Pair{nameA, nameB})
        return 0;
    return visits->answer;
}

// A tree of the test's own pools; leaves are named (the name is the node's object) and carry
// their own boxes, groups take pooled ones.
class CollisionPairs : public testing::Test {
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
        if (minimumSaved_)
            collSetPairSweepMinimum(savedMinimum_);
        collTreeDestroy(tree_);
        for (collNodeRef& n : made_)
            collNodeRelease(&n, "test");
        made_.clear();
        collDestroyNodePools();
    }

    // A cube leaf of half side h about the centre, at rest; its sphere is the cube's.
    collNodeRef Leaf(const std::string& name, const Vector3& c, float h, uint32_t kind)
    {
        names_.push_back(std::make_unique<std::string>(name));
        boxes_.push_back(std::make_unique<CollAABox>());
        CollAABox* box = boxes_.back().get();
        box->min = {c.x - h, c.y - h, c.z - h, 1};
        box->max = {c.x + h, c.y + h, c.z + h, 1};
        collNodeRef n = kCollNullNode;
        EXPECT_EQ(collNodeInit(&n, kind, names_.back().get(), box, "test"), 1);
        RadiusOf(n) = h * 1.7320508f;
        collNodeSetMotion(n, c, {0, 0, 0, 0}, 0.0f);
        made_.push_back(n);
        return n;
    }
    // Moves a leaf's box and sphere to start at `c` and travel `motion` over the pass.
    void Move(const collNodeRef& n, const Vector3& c, const Vector3& motion)
    {
        CollAABox* box = collNodeGetBox(n);
        const float h = (box->max.x - box->min.x) / 2;
        const Vector3 end = {c.x + motion.x, c.y + motion.y, c.z + motion.z, 1};
        box->min = {end.x - h, end.y - h, end.z - h, 1};
        box->max = {end.x + h, end.y + h, end.z + h, 1};
        const float length = std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
        collNodeSetMotion(n, c, motion, length);
    }
    collNodeRef Group(uint32_t kind = kGroupKind)
    {
        collNodeRef n = kCollNullNode;
        EXPECT_EQ(collNodeInit(&n, kind, nullptr, nullptr, "test"), 1);
        made_.push_back(n);
        return n;
    }
    void Insert(const collNodeRef& n, const collNodeRef& parent = kCollNullNode)
    {
        collTreeInsert(tree_, n, parent, 1);
    }
    void Sleep(const collNodeRef& n)
    {
        collNodeSetFlags(n, 0x10, 0x10, 0x10, 0x10, 1, 0);
    }
    std::vector<Pair> All(int expectedResult = 0)
    {
        Visits v;
        EXPECT_EQ(collTreeForEachPair(tree_, Record, &v), expectedResult);
        return v.pairs;
    }

    // Rings of this many eligible members or more are sorted for the rest of the test; the
    // least from before the test is put back after it.
    void SortRingsFrom(int members)
    {
        const int previous = collSetPairSweepMinimum(members);
        if (!minimumSaved_) {
            savedMinimum_ = previous;
            minimumSaved_ = true;
        }
    }

    // A floor plane through the origin, facing up; its box, when it has one, the slab below x, z in [-2, 2].
    collNodeRef Plane(const std::string& name, bool withBox)
    {
        planes_.push_back(std::make_unique<CollPlane>());
        planes_.back()->normal[1] = 1;
        planes_.back()->d = 0;
        boxes_.push_back(std::make_unique<CollAABox>());
        boxes_.back()->min = {-2, -1, -2, 1};
        boxes_.back()->max = {2, 0, 2, 1};
        names_.push_back(std::make_unique<std::string>(name));
        collNodeRef n = kCollNullNode;
        EXPECT_EQ(collNodeInit(&n, kStatic, names_.back().get(), nullptr, "test"), 1);
        made_.push_back(n);
        collNodeSetBounds(n, kCollUnbounded, withBox ? boxes_.back().get() : nullptr, planes_.back().get());
        collNodeSetMotion(n, {0, 0, 0, 1}, {0, 0, 0, 0}, 0.0f);
        return n;
    }

    CollTree* tree_ = nullptr;
    bool minimumSaved_ = false;
    int savedMinimum_ = 0;
    std::vector<collNodeRef> made_;
    std::vector<std::unique_ptr<CollAABox>> boxes_;
    std::vector<std::unique_ptr<std::string>> names_;
    std::vector<std::unique_ptr<CollPlane>> planes_;
};

TEST_F(CollisionPairs, ATreeHoldingOnlyItsReservedGroupYieldsNoPair)
{
    EXPECT_TRUE(All().empty());
}

// Two leaves in the top-level ring, the first inserted first.
struct RingCase {
    const char* name;
    uint32_t kindA;
    uint32_t kindB;
    bool sleepA;
    bool sleepB;
    float distance;  // between centres along x; both cubes of half side 0.5
    bool paired;
};
void PrintTo(const RingCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionRingPairs : public CollisionPairs, public testing::WithParamInterface<RingCase> {};

TEST_P(CollisionRingPairs, TwoLeavesArePairedOnlyByTheRules)
{
    const RingCase& c = GetParam();
    const collNodeRef a = Leaf("a", {0, 0, 0, 1}, 0.5f, c.kindA);
    const collNodeRef b = Leaf("b", {c.distance, 0, 0, 1}, 0.5f, c.kindB);
    // Awake nodes go to the front of a ring: b then a gives the ring a, b.
    Insert(b);
    Insert(a);
    if (c.sleepA)
        Sleep(a);
    if (c.sleepB)
        Sleep(b);
    const std::vector<Pair> pairs = All();
    if (!c.paired) {
        EXPECT_TRUE(pairs.empty());
        return;
    }
    ASSERT_EQ(pairs.size(), 1u);
    // Sleepers stand after the awake nodes, so an awake partner comes first.
    EXPECT_EQ(pairs[0], c.sleepA ? Pair("b", "a") : Pair("a", "b"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionRingPairs,
    testing::Values(RingCase{"dynamic_dynamic_overlapping", kDynamic, kDynamic, false, false, 0.9f, true},
                    RingCase{"dynamic_static_overlapping", kDynamic, kStatic, false, false, 0.9f, true},
                    RingCase{"two_statics_never", kStatic, kStatic, false, false, 0.5f, false},
                    RingCase{"boxes_touching_on_a_face_do_not_overlap", kDynamic, kDynamic, false, false, 1.0f, false},
                    RingCase{"apart", kDynamic, kDynamic, false, false, 3.0f, false},
                    RingCase{"awake_and_sleeping_dynamic", kDynamic, kDynamic, false, true, 0.9f, true},
                    RingCase{"two_sleepers_never", kDynamic, kDynamic, true, true, 0.9f, false},
                    RingCase{"awake_skipping_sleepers", kDynamic | 0x4000, kDynamic, false, true, 0.9f, false},
                    RingCase{"sleeping_partner_of_a_skipper_is_the_awake_one", kDynamic, kDynamic | 0x4000, true,
                             false, 0.9f, false},
                    RingCase{"never_paired_first", kDynamic | 0x80, kDynamic, false, false, 0.9f, false},
                    RingCase{"never_paired_second", kDynamic, kDynamic | 0x80, false, false, 0.9f, false},
                    RingCase{"no_ring_pairs", kDynamic, kDynamic | 0x100, false, false, 0.9f, false},
                    RingCase{"no_list_pairs_still_paired_in_a_ring", kDynamic | 0x200, kDynamic, false, false, 0.9f,
                             true},
                    RingCase{"skip_bounds_pairs_apart_nodes", kDynamic | 0x8, kDynamic, false, false, 30.0f, true},
                    RingCase{"static_with_sleeping_dynamic_never", kStatic, kDynamic, false, true, 0.9f, false}),
    test_support::CaseNameFrom(&RingCase::name));

TEST_F(CollisionPairs, AGroupIsSearchedInsideUnlessItForbidsItOrItsWordsShareABit)
{
    struct Case {
        uint32_t groupKind;
        uint32_t childWord;  // set in both words of both children
        bool inner;
    };
    const Case cases[] = {{kGroupKind, 0, true}, {kGroupKind | 0x4, 0, false}, {kGroupKind, 0x100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group kind " << std::hex << c.groupKind << " word " << c.childWord);
        TearDown();
        SetUp();
        const collNodeRef g = Group(c.groupKind);
        Insert(g);
        const collNodeRef x = Leaf("x", {0, 0, 0, 1}, 0.5f, kDynamic);
        const collNodeRef y = Leaf("y", {0.5f, 0, 0, 1}, 0.5f, kDynamic);
        Insert(x, g);
        Insert(y, g);
        // A category each child also ignores: never compatible, and the group's words say so.
        collNodeSetFlags(x, c.childWord, c.childWord, c.childWord, c.childWord, 1, 0);
        collNodeSetFlags(y, c.childWord, c.childWord, c.childWord, c.childWord, 1, 0);
        const std::vector<Pair> pairs = All();
        if (c.inner) {
            EXPECT_EQ(pairs, (std::vector<Pair>{{"y", "x"}}));  // y, the newer, stands first
        } else {
            EXPECT_TRUE(pairs.empty());
        }
    }
}

TEST_F(CollisionPairs, ALeafMeetsAGroupsChildrenButTheGroupIsNeverVisited)
{
    const collNodeRef g = Group(kGroupKind | 0x4);
    Insert(g);
    Insert(Leaf("near", {2, 0, 0, 1}, 0.5f, kStatic), g);
    Insert(Leaf("far", {2, 5, 0, 1}, 0.5f, kStatic), g);
    Insert(Leaf("mover", {1.4f, 0, 0, 1}, 0.5f, kDynamic));
    EXPECT_EQ(All(), (std::vector<Pair>{{"mover", "near"}}));
}

// Two groups whose children all overlap one another: the order of the visits tells which
// group was kept whole (its children are then the inner loop).
struct WholeCase {
    const char* name;
    float halfA;        // of the children of group A (B's are 10)
    uint32_t extraA;
    uint32_t extraB;
    bool aKeptWhole;
};
void PrintTo(const WholeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionKeepWhole : public CollisionPairs, public testing::WithParamInterface<WholeCase> {};

TEST_P(CollisionKeepWhole, TheSmallerOrMarkedGroupIsKeptWhole)
{
    const WholeCase& c = GetParam();
    const collNodeRef ga = Group(kGroupKind | 0x4 | c.extraA);
    const collNodeRef gb = Group(kGroupKind | 0x4 | c.extraB);
    Insert(gb);
    Insert(ga);  // first in the ring: the pair is (A, B)
    // A's children dynamic, B's static: only cross pairs are compatible.
    Insert(Leaf("a1", {0, 0, 0, 1}, c.halfA, kDynamic), ga);
    Insert(Leaf("a2", {0, 0, 0, 1}, c.halfA, kDynamic), ga);
    Insert(Leaf("b1", {0, 1, 0, 1}, 10.0f, kStatic), gb);
    Insert(Leaf("b2", {0, -1, 0, 1}, 10.0f, kStatic), gb);
    // Ring order within a group: newest first or last, whatever the tree does; read it.
    auto members = [](const collNodeRef& g) {
        std::vector<std::string> out;
        const collNodeRef head = g.block->childHead[S(g)];
        for (collNodeRef at = head.block->nextSibling[S(head)]; at.handle != head.handle;
             at = at.block->nextSibling[S(at)])
            out.push_back(NameOf(at));
        return out;
    };
    const std::vector<std::string> as = members(ga), bs = members(gb);
    ASSERT_EQ(as.size(), 2u);
    ASSERT_EQ(bs.size(), 2u);
    // Group radii as the refit gives them: largest half extent x sqrt 3.
    EXPECT_NEAR(RadiusOf(ga), c.halfA * 1.7320508f, 1e-4f);
    EXPECT_NEAR(RadiusOf(gb), 11.0f * 1.7320508f, 1e-4f);
    std::vector<Pair> expected;
    if (c.aKeptWhole) {
        for (const std::string& b : bs)
            for (const std::string& a : as)
                expected.emplace_back(a, b);
    } else {
        for (const std::string& a : as)
            for (const std::string& b : bs)
                expected.emplace_back(a, b);
    }
    EXPECT_EQ(All(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionKeepWhole,
    testing::Values(WholeCase{"a_under_a_quarter_of_b", 1.0f, 0, 0, true},
                    WholeCase{"a_marked_whole", 4.0f, 0x1000, 0, true},
                    WholeCase{"a_marked_wins_over_b_marked", 4.0f, 0x1000, 0x1000, true},
                    WholeCase{"b_marked_opens_a", 1.0f, 0, 0x1000, false},
                    WholeCase{"a_over_a_quarter_opens_both", 4.0f, 0, 0, false}),
    test_support::CaseNameFrom(&WholeCase::name));

// A cube of half side 0.5 sweeping past a static unit cube at the origin.
struct SweepCase {
    const char* name;
    Vector3 start;
    Vector3 motion;
    uint32_t moverKind;
    uint32_t options;
    bool paired;
    bool sweptBit;
};
void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionSweep : public CollisionPairs, public testing::WithParamInterface<SweepCase> {};

TEST_P(CollisionSweep, AMoverIsTestedBySpheresAboutTheMiddleOfItsSweep)
{
    const SweepCase& c = GetParam();
    const collNodeRef wall = Leaf("wall", {0, 0, 0, 1}, 0.5f, kStatic);
    const collNodeRef mover = Leaf("mover", c.start, 0.5f, c.moverKind);
    Move(mover, c.start, c.motion);
    Insert(wall);
    Insert(mover);
    tree_->options = c.options;
    const std::vector<Pair> pairs = All();
    EXPECT_EQ(pairs.size(), c.paired ? 1u : 0u);
    EXPECT_EQ((KindOf(mover) & kCollNodeSweptTest) != 0, c.sweptBit);
    EXPECT_EQ((KindOf(wall) & kCollNodeSweptTest) != 0, c.sweptBit);
}

// Reach about the middle: 0.866 + |motion| / 2 + 0.866.
INSTANTIATE_TEST_SUITE_P(
    Table, CollisionSweep,
    testing::Values(
        // Middle at the origin: touching though both end boxes miss the wall.
        SweepCase{"through_the_wall", {-10, 0, 0, 1}, {20, 0, 0, 0}, kDynamic | kSwept, 0, true, true},
        // Middle (0, 12, 0), reach 11.73: too far.
        SweepCase{"passing_above", {-10, 12, 0, 1}, {20, 0, 0, 0}, kDynamic | kSwept, 0, false, false},
        // Middle (0, 11, 0), reach 11.73: the loose sphere test pairs it.
        SweepCase{"near_enough_about_the_middle", {-10, 11, 0, 1}, {20, 0, 0, 0}, kDynamic | kSwept, 0, true, true},
        SweepCase{"not_swept_tests_the_end", {-10, 0, 0, 1}, {20, 0, 0, 0}, kDynamic, 0, false, false},
        SweepCase{"tree_without_sweeps", {-10, 0, 0, 1}, {20, 0, 0, 0}, kDynamic | kSwept, kCollTreeNoSweeps, false,
                  false},
        // Below the moving length: the boxes at the end decide.
        SweepCase{"too_short_to_move", {0.9f, 0, 0, 1}, {0.0001f, 0, 0, 0}, kDynamic | kSwept, 0, true, false}),
    test_support::CaseNameFrom(&SweepCase::name));

TEST_F(CollisionPairs, APlainTestAfterASweptOneClearsTheBitOnBoth)
{
    const collNodeRef wall = Leaf("wall", {0, 0, 0, 1}, 0.5f, kStatic);
    const collNodeRef mover = Leaf("mover", {-10, 0, 0, 1}, 0.5f, kDynamic | kSwept);
    Move(mover, {-10, 0, 0, 1}, {20, 0, 0, 0});
    Insert(wall);
    Insert(mover);
    ASSERT_EQ(All().size(), 1u);
    ASSERT_TRUE(KindOf(wall) & kCollNodeSweptTest);
    Move(mover, {0.8f, 0, 0, 1}, {0, 0, 0, 0});
    ASSERT_EQ(All().size(), 1u);
    EXPECT_FALSE(KindOf(wall) & kCollNodeSweptTest);
    EXPECT_FALSE(KindOf(mover) & kCollNodeSweptTest);
}

// A sphere against the plane y = 0 (solid below), the plane with or without a box.
struct PlaneCase {
    const char* name;
    Vector3 centre;
    Vector3 motion;
    bool planeBox;   // box [-5, 5] x [-1, 0] x [-5, 5]
    bool paired;
    bool sweptBit;
};
void PrintTo(const PlaneCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionPlane : public CollisionPairs, public testing::WithParamInterface<PlaneCase> {};

TEST_P(CollisionPlane, ASphereMeetsAPlaneWhenItReachesBehindIt)
{
    const PlaneCase& c = GetParam();
    CollPlane plane{};
    plane.normal[1] = 1;
    plane.d = 0;
    CollAABox planeBox{};
    planeBox.min = {-5, -1, -5, 1};
    planeBox.max = {5, 0, 5, 1};
    names_.push_back(std::make_unique<std::string>("floor"));
    collNodeRef floor = kCollNullNode;
    ASSERT_EQ(collNodeInit(&floor, kStatic, names_.back().get(), nullptr, "test"), 1);
    made_.push_back(floor);
    collNodeSetBounds(floor, kCollUnbounded, c.planeBox ? &planeBox : nullptr, &plane);
    collNodeSetMotion(floor, {0, 0, 0, 1}, {0, 0, 0, 0}, 0.0f);
    const collNodeRef ball = Leaf("ball", c.centre, 0.5f, kDynamic | kSwept);
    Move(ball, c.centre, c.motion);
    Insert(floor);
    Insert(ball);
    const std::vector<Pair> pairs = All();
    EXPECT_EQ(pairs.size(), c.paired ? 1u : 0u);
    EXPECT_EQ((KindOf(ball) & kCollNodeSweptTest) != 0, c.sweptBit);
    EXPECT_EQ((KindOf(floor) & kCollNodeSweptTest) != 0, c.sweptBit);
    // The pair is handed over as the ring holds it: the awake ball first.
    if (c.paired) {
        EXPECT_EQ(pairs[0], Pair("ball", "floor"));
    }
}

// The ball's radius is 0.866 (its cube's sphere).
INSTANTIATE_TEST_SUITE_P(
    Table, CollisionPlane,
    testing::Values(PlaneCase{"above_out_of_reach", {0, 2, 0, 1}, {0, 0, 0, 0}, false, false, false},
                    PlaneCase{"reaching_through", {0, 0.4f, 0, 1}, {0, 0, 0, 0}, false, true, false},
                    PlaneCase{"entirely_behind_a_boxless_plane", {0, -5, 0, 1}, {0, 0, 0, 0}, false, true, false},
                    PlaneCase{"entirely_behind_but_below_the_plane_box", {0, -5, 0, 1}, {0, 0, 0, 0}, true, false,
                              false},
                    PlaneCase{"reaching_through_beside_the_plane_box", {8, 0.4f, 0, 1}, {0, 0, 0, 0}, true, false,
                              false},
                    PlaneCase{"reaching_through_over_the_plane_box", {4, 0.4f, 0, 1}, {0, 0, 0, 0}, true, true, false},
                    PlaneCase{"sweeping_through_from_above", {0, 3, 0, 1}, {0, -6, 0, 0}, false, true, true},
                    PlaneCase{"sweeping_away_above", {0, 2, 0, 1}, {0, 3, 0, 0}, false, false, true}),
    test_support::CaseNameFrom(&PlaneCase::name));

TEST_F(CollisionPairs, MinusOneEndsEverySearchLevelAtOnceAndZeroOnlyThatPairsDescent)
{
    // p holds an object and has children of its own; q overlaps all of them.
    const collNodeRef p = Leaf("p", {0, 0, 0, 1}, 2.0f, kDynamic | 0x4);
    // The top ring reads p, q, r.
    Insert(Leaf("r", {0, -0.5f, 0, 1}, 1.0f, kStatic));
    Insert(Leaf("q", {0, 0.5f, 0, 1}, 1.0f, kStatic));
    Insert(p);
    Insert(Leaf("p1", {0, 0, 0, 1}, 0.5f, kDynamic), p);
    Insert(Leaf("p2", {0.5f, 0, 0, 1}, 0.5f, kDynamic), p);

    Visits going;
    ASSERT_EQ(collTreeForEachPair(tree_, Record, &going), 0);
    // p against q, then p's children against q; the same for r.
    ASSERT_EQ(going.pairs.size(), 6u);
    EXPECT_EQ(going.pairs[0], Pair("p", "q"));
    EXPECT_EQ(going.pairs[3], Pair("p", "r"));

    Visits zero;
    zero.zeroAt = {"p", "q"};
    ASSERT_EQ(collTreeForEachPair(tree_, Record, &zero), 0);
    EXPECT_EQ(zero.pairs.size(), 4u) << "only p's children against q are left out";
    EXPECT_EQ(zero.pairs[1], Pair("p", "r"));

    Visits stop;
    stop.stopAt = going.pairs[1];
    EXPECT_EQ(collTreeForEachPair(tree_, Record, &stop), -1);
    EXPECT_EQ(stop.pairs.size(), 2u);
}

TEST_F(CollisionPairs, ANodeOutsideTheTreeMeetsTheLeavesItOverlaps)
{
    const collNodeRef g = Group();
    Insert(g);
    Insert(Leaf("inside", {1, 0, 0, 1}, 0.5f, kStatic), g);
    Insert(Leaf("outside", {9, 0, 0, 1}, 0.5f, kStatic), g);
    Insert(Leaf("top", {0, 1, 0, 1}, 0.5f, kStatic));
    const collNodeRef probe = Leaf("probe", {0.5f, 0.5f, 0, 1}, 0.5f, kDynamic);
    Visits v;
    EXPECT_EQ(collTreePairsWithNode(tree_, probe, Record, &v), 0);
    std::sort(v.pairs.begin(), v.pairs.end());
    EXPECT_EQ(v.pairs, (std::vector<Pair>{{"probe", "inside"}, {"probe", "top"}}));

    // A static probe meets no static leaf; a -1 from the visit still answers 0.
    const collNodeRef still = Leaf("still", {0.5f, 0.5f, 0, 1}, 0.5f, kStatic);
    Visits none;
    EXPECT_EQ(collTreePairsWithNode(tree_, still, Record, &none), 0);
    EXPECT_TRUE(none.pairs.empty());
    Visits stop;
    stop.answer = -1;
    EXPECT_EQ(collTreePairsWithNode(tree_, probe, Record, &stop), 0);
    EXPECT_EQ(stop.pairs.size(), 1u);
}

TEST_F(CollisionPairs, ListMembersBarredFromListsAreSkippedOnlyWhenTakenFromARing)
{
    const collNodeRef g = Group(kGroupKind | 0x4);
    Insert(g);
    Insert(Leaf("barred", {0, 0, 0, 1}, 0.5f, kStatic | 0x200), g);
    Insert(Leaf("plain", {0.2f, 0, 0, 1}, 0.5f, kStatic), g);
    Insert(Leaf("mover", {0.5f, 0, 0, 1}, 0.5f, kDynamic));
    EXPECT_EQ(All(), (std::vector<Pair>{{"mover", "plain"}}));
    // The same barred node as a single-node list is paired.
    const collNodeRef probe = Leaf("probe", {0.5f, 0, 0, 1}, 0.5f, kDynamic | 0x200);
    Visits v;
    collTreePairsWithNode(tree_, probe, Record, &v);
    std::sort(v.pairs.begin(), v.pairs.end());
    EXPECT_EQ(v.pairs, (std::vector<Pair>{{"probe", "mover"}, {"probe", "plain"}}));
}



// Random scenes searched twice: walked pair by pair, and with every ring of two members or more
// sorted and swept. The visits, their order, the swept-test bits each visit sees and the bits
// left on every node must agree.
struct RandomScene {
    const char* name;
    unsigned seed;
    int leaves;         // at the top level
    int groups;         // groups of `perGroup` leaves each, at the top level too
    int perGroup;
    float span;         // centres within [-span, span] on every axis
    float movingShare;  // swept leaves that move
    float staticShare;
    float asleepShare;
    float oddShare;     // leaves with a barring kind bit or their own words
    uint32_t options;
    int stopAt;         // the visit that answers -1 (0: none)
    int zeroEvery;      // every this many visits answer 0 (0: none)
    float boxlessShare;  // leaves without a box: their spheres alone decide
};
void PrintTo(const RandomScene& c, std::ostream* os)
{
    *os << c.name;
}

struct Seen {
    std::string a, b;
    bool bitA, bitB;
    bool operator==(const Seen& o) const { return a == o.a && b == o.b && bitA == o.bitA && bitB == o.bitB; }
};
void PrintTo(const Seen& s, std::ostream* os)
{
    *os << s.a << "-" << s.b << (s.bitA ? " A swept" : "") << (s.bitB ? " B swept" : "");
}
Seen SeenOf(const collNodeRef& a, const collNodeRef& b)
{
    return {NameOf(a), NameOf(b), (KindOf(a) & kCollNodeSweptTest) != 0, (KindOf(b) & kCollNodeSweptTest) != 0};
}

struct SeenVisits {
    std::vector<Seen> seen;
    int stopAt = 0;
    int zeroEvery = 0;
};

int RecordSeen(CollTree*, const collNodeRef& a, const collNodeRef& b, void* user)
{
    auto* v = static_cast<SeenVisits*>(user);
    v->seen.push_back(SeenOf(a, b));
    const int n = int(v->seen.size());
    if (n == v->stopAt)
        return -1;
    if (v->zeroEvery && n % v->zeroEvery == 0)
        return 0;
    return 1;
}

// The visits of a search and the bits it left, entry by entry, as the walk's.
void ExpectSameAsWalk(const std::vector<Seen>& searched, const std::vector<Seen>& walked)
{
    ASSERT_EQ(searched.size(), walked.size());
    for (size_t i = 0; i < walked.size(); ++i)
        ASSERT_EQ(searched[i], walked[i]) << "entry " << i;
}

class CollisionSweptRings : public CollisionPairs, public testing::WithParamInterface<RandomScene> {
protected:
    CollisionSweptRings() { SortRingsFrom(32); }

    void Build(const RandomScene& c)
    {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto spot = [&] {
            return Vector3{(unit(random) * 2 - 1) * c.span, (unit(random) * 2 - 1) * c.span,
                           (unit(random) * 2 - 1) * c.span, 1};
        };
        const auto leaf = [&](const std::string& name, const collNodeRef& parent) {
            uint32_t kind = unit(random) < c.staticShare ? kStatic : kDynamic;
            const bool moves = unit(random) < c.movingShare;
            if (moves)
                kind |= kSwept;
            uint32_t category = 0, ignore = 0;
            if (unit(random) < c.oddShare) {
                const uint32_t odd[] = {0x80, 0x100, 0x200, 0x4000, 0x1000};
                kind |= odd[random() % 5];
                category = 0x100u << (random() % 3);
                ignore = 0x100u << (random() % 3);
            }
            const Vector3 at = spot();
            const collNodeRef n = Leaf(name, at, 0.2f + 0.7f * unit(random), kind);
            Vector3 motion = {0, 0, 0, 0};
            if (moves) {
                // Some too short to count as moving.
                const float reach = unit(random) < 0.2f ? 0.0001f : 3.0f;
                motion = {(unit(random) * 2 - 1) * reach, (unit(random) * 2 - 1) * reach,
                          (unit(random) * 2 - 1) * reach, 0};
                Move(n, at, motion);
            }
            leaves_.push_back({n, at, motion});
            if (c.boxlessShare > 0.0f && unit(random) < c.boxlessShare)
                collNodeSetBox(n, nullptr);
            Insert(n, parent);
            if (category || ignore)
                collNodeSetFlags(n, 0x700, category, 0x700, ignore, 1, 0);
            if (unit(random) < c.asleepShare)
                Sleep(n);
            nodes_.push_back(n);
        };
        for (int i = 0; i < c.leaves; ++i)
            leaf("n" + std::to_string(i), kCollNullNode);
        for (int g = 0; g < c.groups; ++g) {
            const collNodeRef group = Group();
            Insert(group);
            nodes_.push_back(group);
            for (int i = 0; i < c.perGroup; ++i)
                leaf("g" + std::to_string(g) + "n" + std::to_string(i), group);
        }
        tree_->options = c.options;
        for (size_t i = 0; i < nodes_.size(); ++i)
            startBits_.push_back(unit(random) < 0.5f);
    }
    // One search from the same starting bits; the bits left on every node come after the visits.
    std::vector<Seen> Search(const RandomScene& c, int minimum, int* result)
    {
        collSetPairSweepMinimum(minimum);
        for (size_t i = 0; i < nodes_.size(); ++i)
            KindOf(nodes_[i]) = startBits_[i] ? (KindOf(nodes_[i]) | kCollNodeSweptTest)
                                              : (KindOf(nodes_[i]) & ~kCollNodeSweptTest);
        SeenVisits v;
        v.stopAt = c.stopAt;
        v.zeroEvery = c.zeroEvery;
        *result = collTreeForEachPair(tree_, RecordSeen, &v);
        for (const collNodeRef& n : nodes_)
            v.seen.push_back({"bit left", "", (KindOf(n) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }

    // Every leaf carried `by` from where it was built, each keeping its own motion.
    void Shift(const Vector3& by)
    {
        for (const PlacedLeaf& l : leaves_) {
            const Vector3 at = {l.at.x + by.x, l.at.y + by.y, l.at.z + by.z, 1};
            if (collNodeGetBox(l.node)) {
                Move(l.node, at, l.motion);
            } else {
                const float length =
                    std::sqrt(l.motion.x * l.motion.x + l.motion.y * l.motion.y + l.motion.z * l.motion.z);
                collNodeSetMotion(l.node, at, l.motion, length);
            }
        }
        collTreeRefitAwake(tree_);
    }

    struct PlacedLeaf {
        collNodeRef node;
        Vector3 at;
        Vector3 motion;
    };
    std::vector<collNodeRef> nodes_;
    std::vector<PlacedLeaf> leaves_;
    std::vector<bool> startBits_;
};

TEST_P(CollisionSweptRings, SortedRingsVisitTheWalksPairsInItsOrderWithItsBits)
{
    const RandomScene& c = GetParam();
    Build(c);
    // Every pass carries the whole scene on, past the slack the sorted rings keep their
    // candidates with: the first passes keep candidates afresh, and once that has not paid for a
    // few passes the rings are swept exactly. Every other pass also gives a few leaves other
    // words, which decide which pairs are tested at all. Each pass must give the walk's visits.
    for (int pass = 0; pass < 8; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        Shift({0.7f * float(pass), -0.4f * float(pass), 0.3f * float(pass), 0});
        if (pass % 2 == 1)
            for (size_t i = size_t(pass); i < leaves_.size(); i += 9)
                collNodeSetFlags(leaves_[i].node, 0x700, 0x100u << (i % 3), 0x700, 0x100u << ((i + 1) % 3), 1, 0);
        int walked = 0, swept = 0;
        const std::vector<Seen> byWalk = Search(c, 1 << 30, &walked);
        const std::vector<Seen> bySweep = Search(c, 2, &swept);
        EXPECT_EQ(swept, walked);
        EXPECT_EQ(walked, c.stopAt ? -1 : 0);
        // Enough visits that the scene tests something: every one up to the stop, or many.
        EXPECT_GE(byWalk.size(), nodes_.size() + (c.stopAt ? size_t(c.stopAt) : 20));
        ASSERT_EQ(bySweep.size(), byWalk.size());
        for (size_t i = 0; i < byWalk.size(); ++i)
            ASSERT_EQ(bySweep[i], byWalk[i]) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, CollisionSweptRings,
    testing::Values(
        RandomScene{"awake_crowd", 1, 200, 0, 0, 6.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0, 0, 0, 0.0f},
        RandomScene{"movers_among_resting", 2, 200, 0, 0, 6.0f, 0.4f, 0.2f, 0.1f, 0.0f, 0, 0, 0, 0.0f},
        RandomScene{"mostly_movers", 3, 150, 0, 0, 8.0f, 0.9f, 0.1f, 0.0f, 0.0f, 0, 0, 0, 0.0f},
        RandomScene{"sleepers_and_statics", 4, 200, 0, 0, 6.0f, 0.3f, 0.3f, 0.4f, 0.0f, 0, 0, 0, 0.0f},
        RandomScene{"odd_kinds_and_words", 5, 200, 0, 0, 6.0f, 0.3f, 0.2f, 0.2f, 0.3f, 0, 0, 0, 0.0f},
        RandomScene{"tree_without_sweeps", 6, 200, 0, 0, 6.0f, 0.5f, 0.2f, 0.2f, 0.1f, kCollTreeNoSweeps, 0, 0, 0.0f},
        RandomScene{"groups_in_the_crowd", 7, 80, 4, 40, 7.0f, 0.3f, 0.2f, 0.2f, 0.1f, 0, 0, 0, 0.0f},
        RandomScene{"visits_answering_zero", 8, 80, 4, 40, 7.0f, 0.3f, 0.2f, 0.1f, 0.1f, 0, 0, 3, 0.0f},
        RandomScene{"stopped_midway", 9, 120, 3, 30, 6.0f, 0.3f, 0.2f, 0.1f, 0.1f, 0, 150, 0, 0.0f},
        RandomScene{"stopped_early", 11, 200, 0, 0, 6.0f, 0.2f, 0.2f, 0.1f, 0.1f, 0, 5, 0, 0.0f},
        RandomScene{"stopped_late_among_movers", 12, 200, 0, 0, 6.0f, 0.4f, 0.2f, 0.1f, 0.1f, 0, 300, 0, 0.0f},
        RandomScene{"stopped_inside_a_group", 13, 40, 3, 60, 6.0f, 0.3f, 0.2f, 0.1f, 0.1f, 0, 60, 0, 0.0f},
        RandomScene{"stopped_without_sweeps", 14, 200, 0, 0, 6.0f, 0.4f, 0.2f, 0.1f, 0.1f, kCollTreeNoSweeps, 40, 0, 0.0f},
        RandomScene{"sparse", 10, 300, 0, 0, 14.0f, 0.3f, 0.2f, 0.1f, 0.1f, 0, 0, 0, 0.0f},
        RandomScene{"boxless_among_boxes", 15, 120, 3, 40, 5.0f, 0.3f, 0.2f, 0.1f, 0.1f, 0, 0, 0, 0.4f}),
    test_support::CaseNameFrom(&RandomScene::name));

// ---- Sorted orders kept between passes ----
//
// A top-level ring and a group's ring, each sorted and swept, go through scripted changes; after
// every change the search, starting from the order kept by the passes before, must visit the
// walk's pairs in its order with its bits, and the kept orders must hold every member that may
// be paired and nothing else.

enum class Change { Nudge, Sweep, Teleport, Sleep, Wake, Insert, Remove, Regroup, Settle };
const char* ChangeName(Change c)
{
    switch (c) {
    case Change::Nudge: return "nudge";
    case Change::Sweep: return "sweep";
    case Change::Teleport: return "teleport";
    case Change::Sleep: return "sleep";
    case Change::Wake: return "wake";
    case Change::Insert: return "insert";
    case Change::Remove: return "remove";
    case Change::Regroup: return "regroup";
    case Change::Settle: return "settle";
    }
    return "?";
}

struct Step {
    Change change;
    int count;  // leaves it touches
};

struct KeptScript {
    const char* name;
    unsigned seed;
    std::vector<Step> steps;  // empty: `randomSteps` changes drawn from the seed
    int randomSteps;
};
void PrintTo(const KeptScript& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionKeptOrder : public CollisionPairs, public testing::WithParamInterface<KeptScript> {
protected:
    CollisionKeptOrder() { SortRingsFrom(8); }

    static constexpr int kPerRing = 40;
    static constexpr float kSpan = 4.0f;

    void SetUp() override
    {
        CollisionPairs::SetUp();
        random_.seed(GetParam().seed);
        group_ = Group();
        Insert(group_);
        for (int i = 0; i < kPerRing; ++i) {
            AddLeaf(kCollNullNode);
            AddLeaf(group_);
        }
        collTreeRefitAwake(tree_);
    }
    float Unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_); }
    Vector3 Spot()
    {
        return {(Unit() * 2 - 1) * kSpan, (Unit() * 2 - 1) * kSpan, (Unit() * 2 - 1) * kSpan, 1};
    }
    void AddLeaf(const collNodeRef& parent)
    {
        const Vector3 at = Spot();
        const uint32_t kind = (Unit() < 0.2f ? kStatic : kDynamic) | kSwept;
        const collNodeRef n = Leaf("n" + std::to_string(serial_++), at, 0.3f + 0.4f * Unit(), kind);
        Insert(n, parent);
        leaves_.push_back(n);
    }
    collNodeRef& AnyLeaf() { return leaves_[random_() % leaves_.size()]; }
    Vector3 CentreOf(const collNodeRef& n)
    {
        const CollAABox* b = collNodeGetBox(n);
        return {(b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2, (b->min.z + b->max.z) / 2, 1};
    }
    void Apply(const Step& step)
    {
        for (int k = 0; k < step.count && !leaves_.empty(); ++k) {
            collNodeRef& n = AnyLeaf();
            const Vector3 c = CentreOf(n);
            switch (step.change) {
            case Change::Nudge:  // a resting body settling: a few places in the order at most
                Move(n, {c.x + (Unit() - 0.5f) * 0.8f, c.y + (Unit() - 0.5f) * 0.8f, c.z + (Unit() - 0.5f) * 0.8f, 1},
                     {0, 0, 0, 0});
                break;
            case Change::Sweep:  // moving over the pass: tested about the middle of its sweep
                Move(n, c, {(Unit() - 0.5f) * 2.0f, (Unit() - 0.5f) * 2.0f, (Unit() - 0.5f) * 2.0f, 0});
                break;
            case Change::Teleport:
                Move(n, Spot(), {0, 0, 0, 0});
                break;
            case Change::Sleep:
                Sleep(n);
                break;
            case Change::Wake:
                collNodeSetFlags(n, 0x10, 0, 0x10, 0, 1, 0);
                break;
            case Change::Insert:
                AddLeaf(Unit() < 0.5f ? kCollNullNode : group_);
                break;
            case Change::Remove: {
                // Released, so that the next leaf made may take its handle.
                const collNodeRef gone = n;
                leaves_.erase(std::find_if(leaves_.begin(), leaves_.end(),
                                           [&](const collNodeRef& l) { return l.handle == gone.handle; }));
                made_.erase(std::find_if(made_.begin(), made_.end(),
                                         [&](const collNodeRef& m) { return m.handle == gone.handle; }));
                collNodeRef released = gone;
                collNodeRelease(&released, "test");
                break;
            }
            case Change::Regroup:
                collTreeUpdate(n, InGroup(n) ? kCollNullNode : group_, 1);
                break;
            case Change::Settle:  // a hair's breadth: far inside the slack the candidates are kept with
                Move(n,
                     {c.x + (Unit() - 0.5f) * 0.002f, c.y + (Unit() - 0.5f) * 0.002f,
                      c.z + (Unit() - 0.5f) * 0.002f, 1},
                     {0, 0, 0, 0});
                break;
            }
        }
        collTreeRefitAwake(tree_);
    }
    static bool Same(const collNodeRef& a, const collNodeRef& b) { return a.handle == b.handle; }
    bool InGroup(const collNodeRef& n) { return Same(n.block->parent[S(n)], group_); }
    // Members of the ring that may be paired: every leaf of it, and the group in the top ring.
    int Eligible(const collNodeRef& head)
    {
        int n = 0;
        for (collNodeRef at = head.block->nextSibling[S(head)]; !Same(at, head); at = at.block->nextSibling[S(at)]) {
            const uint32_t kind = KindOf(at);
            n += (kind & 0x8000) && !(kind & 0x180) ? 1 : 0;
        }
        return n;
    }
    std::vector<Seen> Search(int minimum, int* result)
    {
        collSetPairSweepMinimum(minimum);
        for (const collNodeRef& n : leaves_)
            KindOf(n) &= ~kCollNodeSweptTest;
        SeenVisits v;
        *result = collTreeForEachPair(tree_, RecordSeen, &v);
        for (const collNodeRef& n : leaves_)
            v.seen.push_back({"bit left", "", (KindOf(n) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }
    // After the change: the kept search agrees with the walk, and each ring's kept order holds
    // its members.
    void Check(const std::string& after)
    {
        SCOPED_TRACE("after " + after);
        int walked = 0, swept = 0;
        const std::vector<Seen> byWalk = Search(1 << 30, &walked);
        const std::vector<Seen> bySweep = Search(8, &swept);
        EXPECT_EQ(walked, 0);
        EXPECT_EQ(swept, 0);
        // Enough pairs that the scene tests something.
        EXPECT_GE(byWalk.size(), leaves_.size() + 20);
        ASSERT_EQ(bySweep.size(), byWalk.size());
        for (size_t i = 0; i < byWalk.size(); ++i)
            ASSERT_EQ(bySweep[i], byWalk[i]) << "entry " << i;
        for (const collNodeRef& head : {tree_->rings.root, group_.block->childHead[S(group_)]}) {
            const int members = Eligible(head);
            if (members >= 8) {
                EXPECT_EQ(collPairKeptOrderSize(tree_, head), members);
            }
        }
    }

    std::mt19937 random_;
    collNodeRef group_ = kCollNullNode;
    std::vector<collNodeRef> leaves_;
    int serial_ = 0;
};

TEST_P(CollisionKeptOrder, TheKeptOrderGivesTheWalksPairsAfterEveryChange)
{
    const KeptScript& c = GetParam();
    const CollPairSortCounts before = collPairSortCounts();
    Check("the first pass");
    std::vector<Step> steps = c.steps;
    const Change kinds[] = {Change::Nudge, Change::Sweep, Change::Teleport, Change::Sleep,
                            Change::Wake,  Change::Insert, Change::Remove,  Change::Regroup};
    for (int i = 0; i < c.randomSteps; ++i)
        steps.push_back({kinds[random_() % 8], 1 + int(random_() % 6)});
    for (size_t i = 0; i < steps.size(); ++i) {
        Apply(steps[i]);
        const long reusedBefore = collPairSortCounts().reused;
        Check(std::to_string(i) + ": " + ChangeName(steps[i].change) + " " + std::to_string(steps[i].count));
        if (HasFatalFailure())
            return;
        // Members settling in place leave both rings' candidate pairs standing.
        if (steps[i].change == Change::Settle) {
            EXPECT_EQ(collPairSortCounts().reused - reusedBefore, 2) << "after step " << i;
        }
    }
    // The passes after the first brought kept orders up to date, or took their pairs as they
    // stood, rather than sorting afresh.
    const CollPairSortCounts after = collPairSortCounts();
    EXPECT_GT(after.updated + after.reused - before.updated - before.reused, long(steps.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, CollisionKeptOrder,
    testing::Values(
        KeptScript{"settling", 1, {{Change::Nudge, 20}, {Change::Nudge, 80}, {Change::Nudge, 80}, {Change::Nudge, 80}}, 0},
        KeptScript{"sweeping_movers", 2, {{Change::Sweep, 10}, {Change::Sweep, 40}, {Change::Nudge, 10}, {Change::Sweep, 80}}, 0},
        KeptScript{"teleports", 3, {{Change::Teleport, 1}, {Change::Teleport, 5}, {Change::Teleport, 60}}, 0},
        KeptScript{"sleep_and_wake", 4,
                   {{Change::Sleep, 10}, {Change::Nudge, 10}, {Change::Sleep, 20}, {Change::Wake, 15},
                    {Change::Wake, 40}},
                   0},
        KeptScript{"inserts", 5, {{Change::Insert, 1}, {Change::Insert, 4}, {Change::Insert, 30}}, 0},
        KeptScript{"removals_and_handles_taken_again", 6,
                   {{Change::Remove, 3}, {Change::Insert, 3}, {Change::Remove, 10}, {Change::Insert, 10}}, 0},
        KeptScript{"moves_between_rings", 7, {{Change::Regroup, 1}, {Change::Regroup, 8}, {Change::Nudge, 20}}, 0},
        KeptScript{"settling_in_place_then_nudged", 8,
                   {{Change::Settle, 80}, {Change::Settle, 80}, {Change::Nudge, 3}, {Change::Settle, 80},
                    {Change::Sweep, 5}, {Change::Settle, 80}},
                   0},
        // Each pass a couple of members leave their slack, so the kept pairs are brought along
        // pass after pass.
        KeptScript{"few_nudged_every_pass", 9, std::vector<Step>(30, Step{Change::Nudge, 2}), 0},
        KeptScript{"fuzz_seed_11", 11, {}, 40},
        KeptScript{"fuzz_seed_12", 12, {}, 40},
        KeptScript{"fuzz_seed_13", 13, {}, 40}),
    test_support::CaseNameFrom(&KeptScript::name));

// ---- Kept candidates under slow changes ----
//
// A jittered lattice of leaves about as far apart as they reach, so that many pairs stand at the
// edge of meeting. Every other pass each leaf changes a little, at its own rate, staying within
// the slack its ring's candidates were kept with for a few passes and then leaving it; the passes
// between change nothing, so the rings keep taking their candidates rather than falling back to
// sweeping exactly. Every pass must give the walk's visits and bits.

enum class Creep { Drift, Grow, GrowBox, StartMoving };

struct CreepCase {
    const char* name;
    Creep creep;
    float rate;          // a change pass's step, as a share of the leaf's radius (or box)
    float radiusOverHalf;  // a leaf's radius against the half side of its box
    float boxlessShare;
    // Only two leaves in the middle of the lattice change, by turns, so that a pass changes one
    // leaf among many at rest.
    bool oneLeaf = false;
};
void PrintTo(const CreepCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionKeptCreep : public CollisionPairs, public testing::WithParamInterface<CreepCase> {
protected:
    CollisionKeptCreep() { SortRingsFrom(8); }

    static constexpr int kSide = 4;
    static constexpr int kChangePasses = 14;

    struct Creeper {
        collNodeRef node;
        Vector3 at;
        Vector3 way;  // a unit direction of its own
        float half;
        float radius;
        float pace;  // its own share of the case's rate
        bool boxed;
    };

    float Unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_); }
    void Build(const CreepCase& c)
    {
        random_.seed(7);
        for (int i = 0; i < kSide * kSide * kSide; ++i) {
            Creeper l;
            l.at = {float(i % kSide) + (Unit() - 0.5f) * 0.3f, float(i / kSide % kSide) + (Unit() - 0.5f) * 0.3f,
                    float(i / (kSide * kSide)) + (Unit() - 0.5f) * 0.3f, 1};
            Vector3 way = {Unit() - 0.5f, Unit() - 0.5f, Unit() - 0.5f, 0};
            const float length = std::sqrt(way.x * way.x + way.y * way.y + way.z * way.z);
            l.way = {way.x / length, way.y / length, way.z / length, 0};
            // Boxes of neighbours about as far apart as they reach.
            l.half = 0.42f + 0.12f * Unit();
            l.radius = l.half * c.radiusOverHalf;
            l.pace = 0.5f + Unit();
            l.node = Leaf("c" + std::to_string(i), l.at, l.half, kDynamic | kSwept);
            l.boxed = !(Unit() < c.boxlessShare);
            if (!l.boxed)
                collNodeSetBox(l.node, nullptr);
            Insert(l.node);
            leaves_.push_back(l);
            Place(l, {0, 0, 0, 0});
        }
        collTreeRefitAwake(tree_);
    }
    // The leaf's box and sphere about its place now, travelling `motion` over the pass.
    void Place(const Creeper& l, const Vector3& motion)
    {
        const Vector3 end = {l.at.x + motion.x, l.at.y + motion.y, l.at.z + motion.z, 1};
        if (l.boxed) {
            CollAABox* box = collNodeGetBox(l.node);
            box->min = {end.x - l.half, end.y - l.half, end.z - l.half, 1};
            box->max = {end.x + l.half, end.y + l.half, end.z + l.half, 1};
        }
        RadiusOf(l.node) = l.radius;
        collNodeSetMotion(l.node, l.at, motion, std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z));
    }
    void Change(const CreepCase& c, int pass)
    {
        const size_t middle = (pass / 2) % 2 == 0 ? 1 + kSide + kSide * kSide : 2 * (1 + kSide + kSide * kSide);
        for (size_t i = 0; i < leaves_.size(); ++i) {
            if (c.oneLeaf && i != middle)
                continue;
            Creeper& l = leaves_[i];
            const float step = c.rate * l.pace;
            Vector3 motion = {0, 0, 0, 0};
            switch (c.creep) {
            case Creep::Drift:
                l.at = {l.at.x + l.way.x * step * l.radius, l.at.y + l.way.y * step * l.radius,
                        l.at.z + l.way.z * step * l.radius, 1};
                break;
            case Creep::Grow:  // the sphere alone: the box stays
                l.radius *= 1.0f + step;
                break;
            case Creep::GrowBox:  // the box alone: the sphere stays
                l.half *= 1.0f + step;
                break;
            case Creep::StartMoving:  // a short sweep, inside the leaf's widened bounds; a few at a time
                if (c.oneLeaf ? (pass / 4) % 2 == 0 : (i + size_t(pass)) % 5 == 0)
                    motion = {l.way.x * step * l.radius, l.way.y * step * l.radius, l.way.z * step * l.radius, 0};
                break;
            }
            Place(l, motion);
        }
        collTreeRefitAwake(tree_);
    }
    std::vector<Seen> Search(int minimum)
    {
        collSetPairSweepMinimum(minimum);
        for (const Creeper& l : leaves_)
            KindOf(l.node) &= ~kCollNodeSweptTest;
        SeenVisits v;
        EXPECT_EQ(collTreeForEachPair(tree_, RecordSeen, &v), 0);
        for (const Creeper& l : leaves_)
            v.seen.push_back({"bit left", "", (KindOf(l.node) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }

    std::mt19937 random_;
    std::vector<Creeper> leaves_;
};

TEST_P(CollisionKeptCreep, KeptCandidatesHoldEveryPairThatComesToMeet)
{
    const CreepCase& c = GetParam();
    Build(c);
    const long reusedBefore = collPairSortCounts().reused;
    size_t fewest = ~size_t(0), most = 0;
    for (int pass = 0; pass < 2 * kChangePasses; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        if (pass % 2 == 1)
            Change(c, pass);
        const std::vector<Seen> byWalk = Search(1 << 30);
        const std::vector<Seen> bySweep = Search(8);
        ASSERT_EQ(bySweep.size(), byWalk.size());
        for (size_t i = 0; i < byWalk.size(); ++i)
            ASSERT_EQ(bySweep[i], byWalk[i]) << "entry " << i;
        fewest = std::min(fewest, byWalk.size());
        most = std::max(most, byWalk.size());
    }
    // The scene tests something: many pairs meet, and the changes bring new ones to meet.
    EXPECT_GE(fewest, leaves_.size() + 40);
    EXPECT_GT(most, fewest);
    // The passes that changed nothing, but the first, took the kept candidates as they stood.
    EXPECT_GE(collPairSortCounts().reused - reusedBefore, long(kChangePasses - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionKeptCreep,
    testing::Values(
        CreepCase{"drifting_slowly", Creep::Drift, 0.01f, 1.7320508f, 0.3f},
        CreepCase{"drifting_past_the_slack", Creep::Drift, 0.04f, 1.7320508f, 0.3f},
        CreepCase{"drifting_spheres_inside_boxes", Creep::Drift, 0.03f, 1.0f, 0.7f},
        CreepCase{"spheres_growing", Creep::Grow, 0.02f, 1.2f, 0.5f},
        CreepCase{"boxes_growing_out_of_their_spheres", Creep::GrowBox, 0.02f, 1.8f, 0.0f},
        CreepCase{"turning_into_movers", Creep::StartMoving, 0.2f, 1.7320508f, 0.3f},
        CreepCase{"spheres_inside_boxes_turning_into_movers", Creep::StartMoving, 0.2f, 1.0f, 0.7f},
        CreepCase{"one_leaf_drifting_among_leaves_at_rest", Creep::Drift, 0.3f, 1.7320508f, 0.3f, true},
        CreepCase{"one_leafs_sphere_growing_among_leaves_at_rest", Creep::Grow, 0.1f, 1.2f, 0.5f, true},
        CreepCase{"one_leafs_box_growing_among_leaves_at_rest", Creep::GrowBox, 0.1f, 1.8f, 0.0f, true},
        CreepCase{"one_leaf_moving_and_stopping_among_leaves_at_rest", Creep::StartMoving, 0.3f, 1.0f, 0.7f, true}),
    test_support::CaseNameFrom(&CreepCase::name));

// Pairs of spheres without boxes closing in along the diagonal, the one way their ends come
// nearest for how far they move on each axis: each pair starts a little further apart than the
// last, so that some come to meet on every pass, at the edge of the slack or just past it.
struct ApproachCase {
    const char* name;
    float stepPerAxis;  // each end's step toward the other on every axis, a change pass
    float sweep;        // the length of a sweep ending in place, on the first change pass
};
void PrintTo(const ApproachCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionKeptApproach : public CollisionPairs, public testing::WithParamInterface<ApproachCase> {
protected:
    CollisionKeptApproach() { SortRingsFrom(8); }

    std::vector<Seen> Search(int minimum)
    {
        collSetPairSweepMinimum(minimum);
        for (const collNodeRef& n : nodes_)
            KindOf(n) &= ~kCollNodeSweptTest;
        SeenVisits v;
        EXPECT_EQ(collTreeForEachPair(tree_, RecordSeen, &v), 0);
        for (const collNodeRef& n : nodes_)
            v.seen.push_back({"bit left", "", (KindOf(n) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }
    // Ends the pass where the leaf is, having travelled `motion`.
    void Place(size_t i, const Vector3& motion)
    {
        const Vector3 start = {at_[i].x - motion.x, at_[i].y - motion.y, at_[i].z - motion.z, 1};
        collNodeSetMotion(nodes_[i], start, motion,
                          std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z));
    }

    std::vector<collNodeRef> nodes_;
    std::vector<Vector3> at_;
};

TEST_P(CollisionKeptApproach, SpheresClosingInAlongTheDiagonalArePairedOnceTheyMeet)
{
    const ApproachCase& c = GetParam();
    constexpr int kPairs = 32;
    constexpr int kChangePasses = 16;
    constexpr float kRadius = 1.0f;
    const float diagonal = 1.0f / std::sqrt(3.0f);
    for (int k = 0; k < kPairs; ++k) {
        // Apart by twice the radius and from 1 % up to 25 % more.
        const float apart = 2.0f * kRadius * (1.01f + 0.24f * float(k) / float(kPairs - 1));
        const Vector3 base = {10.0f * float(k), 0, 0, 1};
        for (const Vector3& at : {base, Vector3{base.x + apart * diagonal, apart * diagonal, apart * diagonal, 1}}) {
            const collNodeRef n = Leaf("p" + std::to_string(k) + (nodes_.size() % 2 ? "b" : "a"), at, 0.5f,
                                       kDynamic | kSwept);
            collNodeSetBox(n, nullptr);
            RadiusOf(n) = kRadius;
            Insert(n);
            nodes_.push_back(n);
            at_.push_back(at);
            Place(nodes_.size() - 1, {0, 0, 0, 0});
        }
    }
    collTreeRefitAwake(tree_);
    size_t fewest = ~size_t(0), most = 0;
    for (int pass = 0; pass < 2 * kChangePasses; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        if (pass % 2 == 1) {
            for (size_t i = 0; i < nodes_.size(); ++i) {
                const float toward = i % 2 ? -1.0f : 1.0f;
                const float step = toward * c.stepPerAxis;
                at_[i] = {at_[i].x + step, at_[i].y + step, at_[i].z + step, 1};
                // From nearer the other to where it stood: the sweep's middle comes closer, the end stays.
                const float sweep = pass == 1 && i % 2 == 0 ? -c.sweep * diagonal : 0.0f;
                Place(i, {sweep, sweep, sweep, 0});
            }
            collTreeRefitAwake(tree_);
        }
        const std::vector<Seen> byWalk = Search(1 << 30);
        const std::vector<Seen> bySweep = Search(8);
        ASSERT_EQ(bySweep.size(), byWalk.size());
        for (size_t i = 0; i < byWalk.size(); ++i)
            ASSERT_EQ(bySweep[i], byWalk[i]) << "entry " << i;
        fewest = std::min(fewest, byWalk.size());
        most = std::max(most, byWalk.size());
    }
    // Pairs came to meet over the passes, and not all of them.
    EXPECT_GT(most, fewest);
    EXPECT_LT(most, nodes_.size() + kPairs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionKeptApproach,
    testing::Values(ApproachCase{"creeping_within_the_slack", 0.003f, 0.0f},
                    ApproachCase{"creeping_past_the_slack", 0.008f, 0.0f},
                    ApproachCase{"turning_into_movers_in_place", 0.0f, 0.3f}),
    test_support::CaseNameFrom(&ApproachCase::name));

TEST_F(CollisionPairs, ATreesKeptOrdersAreForgottenOnRequest)
{
    SortRingsFrom(4);
    for (int i = 0; i < 6; ++i)
        Insert(Leaf("k" + std::to_string(i), {float(i) * 0.5f, 0, 0, 1}, 0.4f, kDynamic));
    EXPECT_EQ(collPairKeptOrderSize(tree_, tree_->rings.root), -1);
    All();
    EXPECT_EQ(collPairKeptOrderSize(tree_, tree_->rings.root), 6);
    collPairForgetKeptOrders(tree_);
    EXPECT_EQ(collPairKeptOrderSize(tree_, tree_->rings.root), -1);
    EXPECT_EQ(tree_->keptOrders, nullptr);
}

// ---- Nodes changed by the visits ----
//
// Piles of leaves in groups among loose leaves, searched while the visits change movers the
// walk has still to reach: barred from pairing, made to ignore every category, or made to skip
// sleepers; or visits that search the whole tree again, growing the searches' scratch under the
// walk. The sorted rings read every node afresh as the walk does, so they must give its visits,
// bits and result, with the search stopped at visits all along the way.

enum class Recheck { None, Bar, IgnoreAll, SkipSleepers, SearchAgain };

struct RecheckCase {
    const char* name;
    unsigned seed;
    int groups;
    int perGroup;
    int loose;          // leaves at the top level, among the groups
    float movingShare;  // leaves that move
    float asleepShare;  // of the leaves at rest
    Recheck change;
    int changeEvery;  // every this many visits the next mover is changed (0: never)
    int stopStep;     // searches stopped at visit 1, 1 + this, ... (0: none)
};
void PrintTo(const RecheckCase& c, std::ostream* os)
{
    *os << c.name;
}

struct RecheckVisits {
    std::vector<Seen> seen;
    std::vector<collNodeRef> movers;
    Recheck change = Recheck::None;
    int changeEvery = 0;
    int stopAt = 0;
    size_t changed = 0;
};

int CountOnly(CollTree*, const collNodeRef&, const collNodeRef&, void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}

// A visit's change to the tree.
void Change(CollTree* tree, const collNodeRef& x, Recheck change)
{
    switch (change) {
    case Recheck::Bar: KindOf(x) |= kCollNodeNeverPaired; break;
    case Recheck::IgnoreAll: x.block->stateFlags[S(x)][1] |= kCollWordStatic | kCollWordDynamic; break;
    case Recheck::SkipSleepers: KindOf(x) |= kCollNodeSkipSleepers; break;
    case Recheck::SearchAgain: {
        int pairs = 0;
        collTreeForEachPair(tree, CountOnly, &pairs);
        break;
    }
    case Recheck::None: break;
    }
}

int RecordAndChange(CollTree* tree, const collNodeRef& a, const collNodeRef& b, void* user)
{
    auto* v = static_cast<RecheckVisits*>(user);
    v->seen.push_back(SeenOf(a, b));
    const int n = int(v->seen.size());
    if (v->changeEvery && n % v->changeEvery == 0 && !v->movers.empty())
        Change(tree, v->movers[v->changed++ % v->movers.size()], v->change);
    return n == v->stopAt ? -1 : 1;
}

class CollisionWalkRechecks : public CollisionPairs, public testing::WithParamInterface<RecheckCase> {
protected:
    CollisionWalkRechecks() { SortRingsFrom(32); }

    // Each group a jittered lattice of leaves a unit apart, so that neighbours overlap; the loose
    // leaves stand over the first groups.
    void Build(const RecheckCase& c)
    {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto leaf = [&](const std::string& name, int i, float x0, const collNodeRef& parent) {
            const Vector3 at = {x0 + float(i % 4) + 0.2f * unit(random), float((i / 4) % 4) + 0.2f * unit(random),
                                float(i / 16) + 0.2f * unit(random), 1};
            const bool moves = unit(random) < c.movingShare;
            const collNodeRef n = Leaf(name, at, 0.45f + 0.2f * unit(random), moves ? kDynamic | kSwept : kDynamic);
            if (moves)
                Move(n, at, {unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f, 0});
            Insert(n, parent);
            if (!moves && unit(random) < c.asleepShare)
                Sleep(n);
            nodes_.push_back(n);
        };
        for (int g = 0; g < c.groups; ++g) {
            const collNodeRef group = Group();
            Insert(group);
            nodes_.push_back(group);
            for (int i = 0; i < c.perGroup; ++i)
                leaf("g" + std::to_string(g) + "n" + std::to_string(i), i, 5.0f * float(g), group);
        }
        for (int i = 0; i < c.loose; ++i)
            leaf("n" + std::to_string(i), i, 2.5f, kCollNullNode);
        collTreeRefitAwake(tree_);
        for (const collNodeRef& n : nodes_) {
            kinds_.push_back(KindOf(n));
            words_.push_back({n.block->stateFlags[S(n)][0], n.block->stateFlags[S(n)][1]});
            if ((KindOf(n) & (kSwept | kCollNodeIsMoving)) == (kSwept | kCollNodeIsMoving))
                movers_.push_back(n);
        }
    }
    // One search from the nodes as built, a third of them with the swept-test bit set; the bits
    // left on every node come after the visits.
    std::vector<Seen> Search(const RecheckCase& c, int minimum, Recheck change, int stopAt, int* result)
    {
        collSetPairSweepMinimum(minimum);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            KindOf(nodes_[i]) = i % 3 == 0 ? kinds_[i] | kCollNodeSweptTest : kinds_[i] & ~kCollNodeSweptTest;
            nodes_[i].block->stateFlags[S(nodes_[i])][0] = words_[i].first;
            nodes_[i].block->stateFlags[S(nodes_[i])][1] = words_[i].second;
        }
        RecheckVisits v;
        v.movers = movers_;
        v.change = change;
        v.changeEvery = c.changeEvery;
        v.stopAt = stopAt;
        *result = collTreeForEachPair(tree_, RecordAndChange, &v);
        for (const collNodeRef& n : nodes_)
            v.seen.push_back({"bit left", "", (KindOf(n) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }

    std::vector<collNodeRef> nodes_;
    std::vector<uint32_t> kinds_;
    std::vector<std::pair<uint32_t, uint32_t>> words_;
    std::vector<collNodeRef> movers_;
};

TEST_P(CollisionWalkRechecks, SortedRingsFollowTheNodesTheVisitsChangeAsTheWalkDoes)
{
    const RecheckCase& c = GetParam();
    Build(c);
    int result = 0;
    const std::vector<Seen> unchanged = Search(c, 1 << 30, Recheck::None, 0, &result);
    const std::vector<Seen> changed = Search(c, 1 << 30, c.change, 0, &result);
    const int visits = int(changed.size() - nodes_.size());
    ASSERT_GT(visits, 40);
    // The changes bar pairs the walk would otherwise visit.
    if (c.change != Recheck::None && c.change != Recheck::SearchAgain) {
        EXPECT_LT(changed.size(), unchanged.size());
    }
    std::vector<int> stops = {0};
    for (int stopAt = 1; c.stopStep && stopAt <= visits; stopAt += c.stopStep)
        stops.push_back(stopAt);
    // The first search sorts the rings afresh; the later ones take the candidates kept.
    for (const int stopAt : stops) {
        SCOPED_TRACE("stopped at visit " + std::to_string(stopAt));
        int walked = 0, swept = 0;
        const std::vector<Seen> byWalk = Search(c, 1 << 30, c.change, stopAt, &walked);
        const std::vector<Seen> bySweep = Search(c, 2, c.change, stopAt, &swept);
        EXPECT_EQ(walked, stopAt ? -1 : 0);
        EXPECT_EQ(swept, walked);
        ASSERT_EQ(bySweep.size(), byWalk.size());
        for (size_t i = 0; i < byWalk.size(); ++i)
            ASSERT_EQ(bySweep[i], byWalk[i]) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionWalkRechecks,
    testing::Values(
        RecheckCase{"unchanged_stopped_all_along", 21, 3, 40, 24, 0.3f, 0.2f, Recheck::None, 0, 5},
        RecheckCase{"movers_barred_now_and_then", 22, 3, 40, 24, 0.4f, 0.2f, Recheck::Bar, 7, 0},
        RecheckCase{"movers_barred_often_stopped_all_along", 23, 3, 40, 24, 0.4f, 0.2f, Recheck::Bar, 2, 9},
        RecheckCase{"movers_ignoring_all", 24, 3, 40, 24, 0.4f, 0.2f, Recheck::IgnoreAll, 5, 0},
        RecheckCase{"movers_ignoring_all_stopped_all_along", 25, 2, 48, 32, 0.3f, 0.1f, Recheck::IgnoreAll, 3, 7},
        RecheckCase{"movers_skipping_sleepers", 26, 3, 40, 24, 0.4f, 0.5f, Recheck::SkipSleepers, 2, 0},
        RecheckCase{"movers_skipping_sleepers_stopped_all_along", 27, 3, 40, 24, 0.4f, 0.5f, Recheck::SkipSleepers, 3,
                    11},
        RecheckCase{"visits_searching_the_tree_again", 28, 3, 40, 24, 0.3f, 0.2f, Recheck::SearchAgain, 37, 0}),
    test_support::CaseNameFrom(&RecheckCase::name));

// ---- A single node against a ring ----
//
// collListPairs with one list a single node and the other a ring, in either order, against the
// walk of the two lists written out here, pair by pair through collPairTest. The visits may
// change the single node, a member or the ring itself; the visits, their order, the bits each
// visit sees, the bits left on every node and the answer must agree.

// The two lists walked as plainly as they read: every member of the first against every member
// of the second, the rules' skips, and the next member taken only after a visit returns.
int WalkListPairs(CollTree* tree, const CollPairList& list1, const CollPairList& list2, CollPairVisit visit,
                  void* user)
{
    const auto next = [](const collNodeRef& n) { return n.block->nextSibling[S(n)]; };
    const auto words = [](const collNodeRef& n) { return n.block->stateFlags[S(n)]; };
    const auto member = [](const collNodeRef& n, bool ring) {
        const uint32_t kind = KindOf(n);
        return (kind & kCollNodeHasObjects) && (!ring || !(kind & (kCollNodeNeverPaired | kCollNodeNoListPairs)));
    };
    collNodeRef x = list1.ring ? next(list1.node) : list1.node;
    while (!list1.ring || x.handle != list1.node.handle) {
        if (member(x, list1.ring)) {
            const bool xSkipsSleepers = (KindOf(x) & kCollNodeSkipSleepers) != 0;
            const bool xAsleepInEither = ((words(x)[0] | words(x)[1]) & kCollWordAsleep) != 0;
            collNodeRef y = list2.ring ? next(list2.node) : list2.node;
            while (!list2.ring || y.handle != list2.node.handle) {
                const bool yAsleep = (words(y)[0] & words(y)[1] & kCollWordAsleep) != 0;
                if (xAsleepInEither && yAsleep)
                    break;
                const bool compatible = (words(x)[0] & words(y)[1]) == 0 && (words(y)[0] & words(x)[1]) == 0;
                if (member(y, list2.ring) && compatible && (!xSkipsSleepers || !yAsleep)) {
                    if (collPairTest(tree, x, y, KindOf(x), KindOf(y), visit, user) == -1)
                        return -1;
                }
                if (!list2.ring)
                    break;
                y = next(y);
            }
        }
        if (!list1.ring)
            break;
        x = next(x);
    }
    return 0;
}

enum class Single { Cube, Boxless, Mover, Asleep, SkipsSleepers, Plane, BoxedPlane, Group, RingMember, Static };
enum class Midway { None, SingleWords, SingleSleeps, SingleSkipsBounds, SingleMoves, SingleStartsMoving,
                    SingleLosesObjects, MemberAheadBarred, VisitedMemberSleeps, PlaneTurnsToBox,
                    SingleTurnsDynamic };

struct ListCase {
    const char* name;
    unsigned seed;
    Single single;
    int members;
    float movingShare;
    float boxlessShare;
    float asleepShare;
    float oddShare;      // members with a barring or skipping kind bit, or words of their own
    bool planeMember;    // one member of the ring is a plane
    Midway midway;       // what the visit numbered `midwayAt` changes
    int midwayAt;
    int stopAt;          // the visit that answers -1 (0: none)
    int zeroEvery;       // every this many visits answer 0 (0: none)
    uint32_t options;
};
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

// One copy of a case's scene: the single node and the ring of a group, in a tree of their own.
struct ListScene {
    collNodeRef single;
    collNodeRef group;
    std::vector<collNodeRef> nodes;  // every node whose bits are compared, the single one first
    std::vector<collNodeRef> members;
};

struct ListVisits {
    std::vector<Seen> seen;
    const ListCase* c = nullptr;
    std::function<void(const collNodeRef& a, const collNodeRef& b)> midway;
};

int RecordListVisit(CollTree*, const collNodeRef& a, const collNodeRef& b, void* user)
{
    auto* v = static_cast<ListVisits*>(user);
    v->seen.push_back(SeenOf(a, b));
    const int n = int(v->seen.size());
    if (n == v->c->midwayAt && v->midway)
        v->midway(a, b);
    if (n == v->c->stopAt)
        return -1;
    if (v->c->zeroEvery && n % v->c->zeroEvery == 0)
        return 0;
    return 1;
}

class CollisionListPairs : public CollisionPairs, public testing::WithParamInterface<ListCase> {
protected:
    // The same scene each time from the case's seed; its names are the same in every copy.
    ListScene Build(const ListCase& c)
    {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto spot = [&](float span) {
            return Vector3{(unit(random) * 2 - 1) * span, (unit(random) * 2 - 1) * span,
                           (unit(random) * 2 - 1) * span, 1};
        };
        ListScene scene;
        scene.group = Group();
        Insert(scene.group);
        for (int i = 0; i < c.members; ++i) {
            const std::string name = "m" + std::to_string(i);
            if (c.planeMember && i == 1) {
                const collNodeRef plane = Plane(name, unit(random) < 0.5f);
                Insert(plane, scene.group);
                scene.members.push_back(plane);
                continue;
            }
            uint32_t kind = unit(random) < 0.2f ? kStatic : kDynamic;
            const bool moves = unit(random) < c.movingShare;
            if (moves)
                kind |= kSwept;
            uint32_t category = 0, ignore = 0;
            if (unit(random) < c.oddShare) {
                const uint32_t odd[] = {0x80, 0x200, 0x4000, kCollNodeSkipBounds, 0};
                kind |= odd[random() % 5];
                category = 0x100u << (random() % 3);
                ignore = 0x100u << (random() % 3);
            }
            const Vector3 at = spot(2.5f);
            const collNodeRef n = Leaf(name, at, 0.3f + 0.6f * unit(random), kind);
            if (moves)
                Move(n, at, {(unit(random) * 2 - 1) * 3, (unit(random) * 2 - 1) * 3, (unit(random) * 2 - 1) * 3, 0});
            if (unit(random) < c.boxlessShare)
                collNodeSetBox(n, nullptr);
            Insert(n, scene.group);
            if (category || ignore)
                collNodeSetFlags(n, 0x700, category, 0x700, ignore, 1, 0);
            if (unit(random) < c.asleepShare)
                Sleep(n);
            scene.members.push_back(n);
        }
        switch (c.single) {
        case Single::Plane:
        case Single::BoxedPlane:
            scene.single = Plane("s", c.single == Single::BoxedPlane);
            Insert(scene.single);
            break;
        case Single::Group: {
            scene.single = Group();
            Insert(scene.single);
            for (int i = 0; i < 4; ++i)
                Insert(Leaf("s" + std::to_string(i), spot(2.0f), 0.6f, kDynamic), scene.single);
            break;
        }
        case Single::RingMember:
            scene.single = scene.members[3];
            break;
        default: {
            const uint32_t kind = (c.single == Single::Static ? kStatic : kDynamic) |
                                  (c.single == Single::Mover ? kSwept : 0) |
                                  (c.single == Single::SkipsSleepers ? kCollNodeSkipSleepers : 0);
            scene.single = Leaf("s", {0.5f, 0, 0, 1}, 1.5f, kind);
            if (c.single == Single::Mover)
                Move(scene.single, {0.5f, 0, 0, 1}, {2, -1, 0.5f, 0});
            if (c.single == Single::Boxless)
                collNodeSetBox(scene.single, nullptr);
            Insert(scene.single);
            if (c.single == Single::Asleep)
                Sleep(scene.single);
        }
        }
        tree_->options = c.options;
        scene.nodes.push_back(scene.single);
        scene.nodes.insert(scene.nodes.end(), scene.members.begin(), scene.members.end());
        for (const collNodeRef& n : scene.nodes)
            KindOf(n) = unit(random) < 0.5f ? (KindOf(n) | kCollNodeSweptTest) : (KindOf(n) & ~kCollNodeSweptTest);
        return scene;
    }

    // What the visit numbered midwayAt does to this copy of the scene.
    std::function<void(const collNodeRef&, const collNodeRef&)> Midway(const ListCase& c, const ListScene& scene)
    {
        const collNodeRef single = scene.single;
        const collNodeRef ahead = scene.members[size_t(c.members) - 4];
        switch (c.midway) {
        case Midway::None:
            return nullptr;
        case Midway::SingleWords:
            return [single](const collNodeRef&, const collNodeRef&) {
                collNodeSetFlags(single, 0x700, 0x200, 0x700, 0x100, 1, 0);
            };
        case Midway::SingleSleeps:
            return [this, single](const collNodeRef&, const collNodeRef&) { Sleep(single); };
        case Midway::SingleSkipsBounds:
            return [single](const collNodeRef&, const collNodeRef&) {
                collNodeSetKindFlags(single, kCollNodeSkipBounds, kCollNodeSkipBounds);
            };
        case Midway::SingleMoves:
            return [this, single](const collNodeRef&, const collNodeRef&) {
                Move(single, {-1.5f, 1, -1, 1}, {0, 0, 0, 0});
                RadiusOf(single) = 1.0f;
            };
        case Midway::SingleStartsMoving:
            return [this, single](const collNodeRef&, const collNodeRef&) {
                collNodeSetKindFlags(single, kSwept, kSwept);
                Move(single, {-2, -2, -2, 1}, {4, 4, 4, 0});
            };
        case Midway::SingleLosesObjects:
            return [single](const collNodeRef&, const collNodeRef&) {
                collNodeSetKindFlags(single, kCollNodeHasObjects, 0);
            };
        case Midway::MemberAheadBarred:
            return [ahead](const collNodeRef&, const collNodeRef&) {
                collNodeSetKindFlags(ahead, kCollNodeNoListPairs, kCollNodeNoListPairs);
            };
        case Midway::VisitedMemberSleeps:
            // The member goes to the end of the ring, among the sleepers: the walk goes on from there.
            return [this, single](const collNodeRef& a, const collNodeRef& b) {
                Sleep(a.handle == single.handle ? b : a);
            };
        case Midway::SingleTurnsDynamic:
            // A static node ignores sleepers; from here on the sleepers after the awake members pair with it.
            return [single](const collNodeRef&, const collNodeRef&) {
                collNodeSetKindFlags(single, kDynamic, kDynamic);
            };
        case Midway::PlaneTurnsToBox:
            // Off the plane's kind: the single node is a plain box from here on.
            return [single](const collNodeRef&, const collNodeRef&) {
                collNodeSetBounds(single, 2.0f, collNodeGetBox(single), nullptr);
            };
        }
        return nullptr;
    }

    // One search of a fresh copy, by the walk or by collListPairs, the single node first or second.
    std::vector<Seen> Search(const ListCase& c, bool walk, bool singleFirst, int* result)
    {
        const ListScene scene = Build(c);
        ListVisits v;
        v.c = &c;
        v.midway = Midway(c, scene);
        const CollPairList single = {scene.single, false};
        const CollPairList ring = {scene.group.block->childHead[S(scene.group)], true};
        const CollPairList& first = singleFirst ? single : ring;
        const CollPairList& second = singleFirst ? ring : single;
        *result = walk ? WalkListPairs(tree_, first, second, RecordListVisit, &v)
                       : collListPairs(tree_, first, second, RecordListVisit, &v);
        for (const collNodeRef& n : scene.nodes)
            v.seen.push_back({"bit left", "", (KindOf(n) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }
};

TEST_P(CollisionListPairs, ASingleNodeAgainstARingVisitsTheWalksPairsWithItsBits)
{
    const ListCase& c = GetParam();
    for (const bool singleFirst : {true, false}) {
        SCOPED_TRACE(singleFirst ? "single node first" : "ring first");
        int walked = 0, listed = 0;
        const std::vector<Seen> byWalk = Search(c, true, singleFirst, &walked);
        const std::vector<Seen> byList = Search(c, false, singleFirst, &listed);
        EXPECT_EQ(listed, walked);
        EXPECT_EQ(walked, c.stopAt ? -1 : 0);
        // The scene tests something: visits up to the change or the stop (either may end the
        // walk there), or several.
        const size_t bits = size_t(c.members) + 1;
        const int least = (c.midwayAt || c.stopAt) ? std::max(c.midwayAt, c.stopAt) : 5;
        EXPECT_GE(byWalk.size(), bits + size_t(least));
        ExpectSameAsWalk(byList, byWalk);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionListPairs,
    testing::Values(
        ListCase{"resting_cubes", 21, Single::Cube, 40, 0.0f, 0.0f, 0.0f, 0.0f, false, Midway::None, 0, 0, 0, 0},
        ListCase{"movers_boxless_and_sleepers", 22, Single::Cube, 40, 0.4f, 0.3f, 0.3f, 0.0f, false, Midway::None, 0,
                 0, 0, 0},
        ListCase{"barring_kinds_and_words", 23, Single::Cube, 40, 0.3f, 0.1f, 0.2f, 0.5f, false, Midway::None, 0, 0, 0,
                 0},
        ListCase{"boxless_single", 24, Single::Boxless, 40, 0.3f, 0.3f, 0.2f, 0.2f, false, Midway::None, 0, 0, 0, 0},
        ListCase{"moving_single", 25, Single::Mover, 40, 0.3f, 0.1f, 0.2f, 0.2f, false, Midway::None, 0, 0, 0, 0},
        ListCase{"moving_single_without_sweeps", 26, Single::Mover, 40, 0.3f, 0.1f, 0.2f, 0.2f, false, Midway::None,
                 0, 0, 0, kCollTreeNoSweeps},
        ListCase{"sleeping_single", 27, Single::Asleep, 40, 0.2f, 0.1f, 0.4f, 0.1f, false, Midway::None, 0, 0, 0, 0},
        ListCase{"single_skipping_sleepers", 28, Single::SkipsSleepers, 40, 0.2f, 0.1f, 0.4f, 0.1f, false,
                 Midway::None, 0, 0, 0, 0},
        ListCase{"plane_single", 29, Single::Plane, 40, 0.4f, 0.2f, 0.2f, 0.2f, false, Midway::None, 0, 0, 0, 0},
        ListCase{"boxed_plane_single", 30, Single::BoxedPlane, 40, 0.4f, 0.2f, 0.2f, 0.2f, false, Midway::None, 0, 0,
                 0, 0},
        ListCase{"plane_in_the_ring", 31, Single::Cube, 40, 0.3f, 0.1f, 0.2f, 0.2f, true, Midway::None, 0, 0, 0, 0},
        ListCase{"group_single", 32, Single::Group, 40, 0.3f, 0.1f, 0.2f, 0.2f, false, Midway::None, 0, 0, 0, 0},
        ListCase{"single_taken_from_the_ring", 33, Single::RingMember, 40, 0.3f, 0.1f, 0.2f, 0.2f, false,
                 Midway::None, 0, 0, 0, 0},
        ListCase{"visits_answering_zero", 34, Single::Group, 40, 0.3f, 0.1f, 0.2f, 0.2f, false, Midway::None, 0, 0,
                 2, 0},
        ListCase{"stopped_midway", 35, Single::Cube, 40, 0.3f, 0.1f, 0.2f, 0.2f, false, Midway::None, 0, 6, 0, 0},
        ListCase{"stopped_inside_the_group", 36, Single::Group, 40, 0.3f, 0.1f, 0.2f, 0.2f, false, Midway::None, 0, 7,
                 0, 0},
        ListCase{"single_words_change", 37, Single::Cube, 40, 0.3f, 0.1f, 0.2f, 0.6f, false, Midway::SingleWords, 3, 0,
                 0, 0},
        ListCase{"single_falls_asleep", 38, Single::Cube, 40, 0.3f, 0.1f, 0.3f, 0.1f, false, Midway::SingleSleeps, 3,
                 0, 0, 0},
        ListCase{"single_skips_bounds", 39, Single::Cube, 40, 0.3f, 0.1f, 0.2f, 0.1f, false,
                 Midway::SingleSkipsBounds, 2, 0, 0, 0},
        ListCase{"single_moves", 40, Single::Cube, 40, 0.3f, 0.1f, 0.2f, 0.1f, false, Midway::SingleMoves, 3, 0, 0, 0},
        ListCase{"single_starts_moving", 41, Single::Cube, 40, 0.2f, 0.1f, 0.2f, 0.1f, false,
                 Midway::SingleStartsMoving, 2, 0, 0, 0},
        ListCase{"single_loses_its_objects", 42, Single::Cube, 40, 0.2f, 0.1f, 0.2f, 0.1f, false,
                 Midway::SingleLosesObjects, 3, 0, 0, 0},
        ListCase{"member_ahead_barred", 43, Single::Cube, 40, 0.2f, 0.1f, 0.1f, 0.1f, false,
                 Midway::MemberAheadBarred, 2, 0, 0, 0},
        ListCase{"visited_member_falls_asleep", 44, Single::Cube, 40, 0.2f, 0.1f, 0.1f, 0.1f, false,
                 Midway::VisitedMemberSleeps, 3, 0, 0, 0},
        ListCase{"plane_turns_into_a_box", 45, Single::BoxedPlane, 40, 0.2f, 0.1f, 0.1f, 0.1f, false,
                 Midway::PlaneTurnsToBox, 2, 0, 0, 0},
        ListCase{"static_single_among_sleepers", 46, Single::Static, 40, 0.3f, 0.1f, 0.4f, 0.1f, false, Midway::None,
                 0, 0, 0, 0},
        ListCase{"static_single_turns_dynamic", 47, Single::Static, 40, 0.2f, 0.1f, 0.4f, 0.0f, false,
                 Midway::SingleTurnsDynamic, 2, 0, 0, 0}),
    test_support::CaseNameFrom(&ListCase::name));

// ---- A ring against a ring ----
//
// collListPairs with both lists rings (the children of two groups whose bounds meet), sorted and
// swept, against the walk of the two lists above: the visits, their order, the bits each visit
// sees, the bits left on every node and the answer must agree, either ring first.

struct RingsCase {
    const char* name;
    unsigned seed;
    int members1, members2;
    float movingShare, boxlessShare, asleepShare, oddShare;
    float spread;  // of the second ring's members about the first's centre
    bool planeMember;
    int stopAt;     // the visit that answers -1 (0: none)
    int zeroEvery;  // every this many visits answer 0 (0: none)
    uint32_t options;
    bool apart;        // the second ring far off: no pair meets, and none is visited
    bool categorized;  // every member in a category, the odd ones ignoring every category
};
void PrintTo(const RingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollisionRingAgainstRing : public CollisionPairs, public testing::WithParamInterface<RingsCase> {
protected:
    // The same two groups each time from the case's seed, their leaves named the same.
    void Build(const RingsCase& c, collNodeRef* ring1, collNodeRef* ring2, std::vector<collNodeRef>* nodes)
    {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto fill = [&](const std::string& prefix, int members, float offset, float span) {
            const collNodeRef group = Group();
            Insert(group);
            for (int i = 0; i < members; ++i) {
                const std::string name = prefix + std::to_string(i);
                if (c.planeMember && i == 2) {
                    const collNodeRef plane = Plane(name, false);
                    Insert(plane, group);
                    nodes->push_back(plane);
                    continue;
                }
                uint32_t kind = unit(random) < 0.2f ? kStatic : kDynamic;
                const bool moves = unit(random) < c.movingShare;
                if (moves)
                    kind |= kSwept;
                uint32_t category = 0, ignore = 0;
                if (c.categorized) {
                    category = 0x100u << (random() % 3);
                    if (unit(random) < c.oddShare)
                        ignore = 0x700;
                } else if (unit(random) < c.oddShare) {
                    const uint32_t odd[] = {0x80, 0x200, 0x4000, 0, 0};
                    kind |= odd[random() % 5];
                    category = 0x100u << (random() % 3);
                    ignore = 0x100u << (random() % 3);
                }
                const Vector3 at = {offset + (unit(random) * 2 - 1) * span, (unit(random) * 2 - 1) * span,
                                    (unit(random) * 2 - 1) * span, 1};
                const collNodeRef n = Leaf(name, at, 0.3f + 0.5f * unit(random), kind);
                if (moves)
                    Move(n, at, {(unit(random) * 2 - 1) * 2, (unit(random) * 2 - 1) * 2, (unit(random) * 2 - 1) * 2, 0});
                if (unit(random) < c.boxlessShare)
                    collNodeSetBox(n, nullptr);
                Insert(n, group);
                if (category || ignore)
                    collNodeSetFlags(n, 0x700, category, 0x700, ignore, 1, 0);
                if (unit(random) < c.asleepShare)
                    Sleep(n);
                nodes->push_back(n);
            }
            return group;
        };
        const collNodeRef group1 = fill("a", c.members1, 0.0f, 3.0f);
        const collNodeRef group2 = fill("b", c.members2, c.apart ? 20.0f : 1.5f, c.spread);
        *ring1 = group1.block->childHead[S(group1)];
        *ring2 = group2.block->childHead[S(group2)];
        tree_->options = c.options;
        for (const collNodeRef& n : *nodes)
            KindOf(n) = unit(random) < 0.5f ? (KindOf(n) | kCollNodeSweptTest) : (KindOf(n) & ~kCollNodeSweptTest);
    }

    // One search of a fresh copy, by the walk or swept, the first group's ring first or second.
    std::vector<Seen> Search(const RingsCase& c, bool walk, bool firstRingFirst, int* result)
    {
        collNodeRef ring1, ring2;
        std::vector<collNodeRef> nodes;
        Build(c, &ring1, &ring2, &nodes);
        SeenVisits v;
        v.stopAt = c.stopAt;
        v.zeroEvery = c.zeroEvery;
        const CollPairList first = {firstRingFirst ? ring1 : ring2, true};
        const CollPairList second = {firstRingFirst ? ring2 : ring1, true};
        SortRingsFrom(walk ? 1 << 30 : 1);
        *result = walk ? WalkListPairs(tree_, first, second, RecordSeen, &v)
                       : collListPairs(tree_, first, second, RecordSeen, &v);
        for (const collNodeRef& n : nodes)
            v.seen.push_back({"bit left", NameOf(n), (KindOf(n) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }
};

TEST_P(CollisionRingAgainstRing, SweptVisitTheWalksPairsWithItsBits)
{
    const RingsCase& c = GetParam();
    for (const bool firstRingFirst : {true, false}) {
        SCOPED_TRACE(firstRingFirst ? "first ring first" : "second ring first");
        int walked = 0, swept = 0;
        const std::vector<Seen> byWalk = Search(c, true, firstRingFirst, &walked);
        const std::vector<Seen> bySweep = Search(c, false, firstRingFirst, &swept);
        EXPECT_EQ(swept, walked);
        EXPECT_EQ(walked, c.stopAt ? -1 : 0);
        // The scene tests something: several visits, or those up to the stop; apart, only the
        // bits the walk's tests leave.
        const size_t bits = size_t(c.members1 + c.members2);
        if (c.apart)
            EXPECT_EQ(byWalk.size(), bits);
        else
            EXPECT_GE(byWalk.size(), bits + size_t(c.stopAt ? c.stopAt : 5));
        ExpectSameAsWalk(bySweep, byWalk);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionRingAgainstRing,
    testing::Values(
        RingsCase{"resting_cubes", 51, 40, 40, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, false, 0, 0, 0, false, false},
        RingsCase{"movers_boxless_and_sleepers", 52, 40, 36, 0.4f, 0.3f, 0.3f, 0.0f, 3.0f, false, 0, 0, 0, false,
                  false},
        RingsCase{"mostly_asleep", 53, 50, 50, 0.2f, 0.1f, 0.8f, 0.1f, 3.0f, false, 0, 0, 0, false, false},
        RingsCase{"all_asleep_but_a_few_movers", 54, 40, 40, 0.3f, 0.0f, 0.95f, 0.0f, 3.0f, false, 0, 0, 0, false,
                  false},
        RingsCase{"barring_kinds_and_words", 55, 40, 40, 0.3f, 0.1f, 0.2f, 0.5f, 3.0f, false, 0, 0, 0, false, false},
        RingsCase{"without_sweeps", 56, 40, 40, 0.4f, 0.1f, 0.2f, 0.2f, 3.0f, false, 0, 0, kCollTreeNoSweeps, false,
                  false},
        RingsCase{"rings_of_unequal_sizes", 57, 60, 12, 0.3f, 0.1f, 0.3f, 0.2f, 1.5f, false, 0, 0, 0, false, false},
        RingsCase{"rings_barely_touching", 58, 40, 40, 0.3f, 0.1f, 0.2f, 0.1f, 0.8f, false, 0, 0, 0, false, false},
        RingsCase{"plane_in_a_ring", 59, 40, 40, 0.3f, 0.1f, 0.2f, 0.2f, 3.0f, true, 0, 0, 0, false, false},
        RingsCase{"visits_answering_zero", 60, 40, 40, 0.3f, 0.1f, 0.2f, 0.2f, 3.0f, false, 0, 2, 0, false, false},
        RingsCase{"stopped_early", 61, 40, 40, 0.3f, 0.1f, 0.3f, 0.2f, 3.0f, false, 3, 0, 0, false, false},
        RingsCase{"stopped_late", 62, 40, 40, 0.3f, 0.1f, 0.3f, 0.2f, 3.0f, false, 40, 0, 0, false, false},
        RingsCase{"stopped_among_sleepers", 63, 40, 40, 0.3f, 0.1f, 0.7f, 0.2f, 3.0f, false, 12, 0, 0, false, false},
        RingsCase{"apart_resting", 64, 40, 40, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, false, 0, 0, 0, true, false},
        RingsCase{"apart_movers_and_sleepers", 65, 40, 36, 0.3f, 0.1f, 0.4f, 0.0f, 3.0f, false, 0, 0, 0, true, false},
        RingsCase{"apart_barring_kinds_and_words", 66, 40, 40, 0.3f, 0.1f, 0.3f, 0.5f, 3.0f, false, 0, 0, 0, true,
                  false},
        RingsCase{"apart_asleep_but_for_movers", 67, 40, 40, 0.3f, 0.0f, 1.0f, 0.0f, 3.0f, false, 0, 0, 0, true, false},
        RingsCase{"apart_loners_ignoring_every_category", 68, 40, 40, 0.2f, 0.1f, 0.3f, 0.15f, 3.0f, false, 0, 0, 0,
                  true, true},
        RingsCase{"apart_one_ring_all_loners", 69, 30, 6, 0.1f, 0.0f, 0.2f, 1.0f, 3.0f, false, 0, 0, 0, true, true}),
    test_support::CaseNameFrom(&RingsCase::name));

// ---- Groups that meet, searched from the top ----
//
// Piles of leaves in groups, neighbours meeting at their edges, searched from the top by the
// walk and sorted while the visits change the tree: movers barred or made to ignore every
// category, the whole tree searched again inside a visit, or, with the piles' own rings walked,
// a visit of two leaves of one pile moving any leaf over to a neighbouring pile. A ring read for
// one pair of groups is used again for the next only while no visit can have changed it: each
// search must give the walk's visits, bits and answer, pass after pass as the piles drift.

struct MeetingCase {
    const char* name;
    unsigned seed;
    int groups;
    int perGroup;
    int sortFrom;  // the least eligible members of the rings sorted
    float movingShare;
    float asleepShare;  // of the leaves at rest
    float oddShare;     // leaves with barring kinds and words
    // Every leaf in its pile's category, and the odd ones ignoring it rather than barred at
    // random: they are tested only with other piles, whose pairs decide the bits they are left.
    bool pileCategories;
    Recheck change;   // made to a mover
    bool moveOver;    // rather: a leaf moved over to the next pile (the piles' rings walked)
    int changeEvery;  // every this many visits a leaf is changed (0: never)
    int stopAt;       // the visit that answers -1 (0: none)
    // The searches promise that their visits change no node (the visits above that change none),
    // and run twice a pass: the second shares the rings its first read as two rings' sweeps.
    bool keepsNodes = false;
    bool ringBars = false;  // barring kinds that keep leaves out of their own ring's pairs too
};
void PrintTo(const MeetingCase& c, std::ostream* os)
{
    *os << c.name;
}

struct PileLeaf {
    collNodeRef node;
    Vector3 at;
    Vector3 motion;
    float half;
};

// Places a leaf's box and sweep to start at `at` and travel its motion.
void PlaceLeaf(const PileLeaf& l, const Vector3& at)
{
    CollAABox* box = collNodeGetBox(l.node);
    const Vector3 end = {at.x + l.motion.x, at.y + l.motion.y, at.z + l.motion.z, 1};
    box->min = {end.x - l.half, end.y - l.half, end.z - l.half, 1};
    box->max = {end.x + l.half, end.y + l.half, end.z + l.half, 1};
    const float length = std::sqrt(l.motion.x * l.motion.x + l.motion.y * l.motion.y + l.motion.z * l.motion.z);
    collNodeSetMotion(l.node, at, l.motion, length);
}

struct DisturbingVisits {
    std::vector<Seen> seen;
    const std::vector<PileLeaf>* leaves = nullptr;
    const std::vector<PileLeaf>* movers = nullptr;
    Recheck change = Recheck::None;
    bool moveOver = false;
    int changeEvery = 0;
    int stopAt = 0;
    std::mt19937 random{7};
};

int RecordAndDisturb(CollTree* tree, const collNodeRef& a, const collNodeRef& b, void* user)
{
    auto* v = static_cast<DisturbingVisits*>(user);
    v->seen.push_back(SeenOf(a, b));
    const int n = int(v->seen.size());
    if (v->changeEvery && n % v->changeEvery == 0) {
        // A pile's own pairs: no pair of two piles is under way.
        const bool ofOnePile = NameOf(a).substr(0, NameOf(a).find('n')) == NameOf(b).substr(0, NameOf(b).find('n'));
        const std::vector<PileLeaf>& from = v->moveOver ? *v->leaves : *v->movers;
        const PileLeaf& l = from[v->random() % from.size()];
        if (!v->moveOver) {
            Change(tree, l.node, v->change);
        } else if (ofOnePile) {
            // Over the gap to the next pile along x, or back.
            const float by = (v->random() % 2 == 0 ? 1.0f : -1.0f) * 1.4f;
            PlaceLeaf(l, {l.at.x + by, l.at.y, l.at.z, 1});
        }
    }
    return n == v->stopAt ? -1 : 1;
}

class CollisionMeetingGroups : public CollisionPairs, public testing::WithParamInterface<MeetingCase> {
protected:
    // Piles of up to 4 x 4 x 3 leaves a unit apart, two rows of them: along x the piles' leaves
    // come within reach of the next pile's, across the rows barely.
    void Build(const MeetingCase& c)
    {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int g = 0; g < c.groups; ++g) {
            const collNodeRef group = Group();
            Insert(group);
            nodes_.push_back(group);
            const float x0 = 3.6f * float(g % 3) + 0.3f * unit(random), y0 = 3.9f * float(g / 3) + 0.3f * unit(random);
            for (int i = 0; i < c.perGroup; ++i) {
                // Without the columns at two opposite corners: piles corner to corner in the two
                // rows meet only by their groups' bounds.
                if ((i % 4 == 3 && (i / 4) % 4 == 3) || (i % 4 == 0 && (i / 4) % 4 == 0))
                    continue;
                PileLeaf l;
                l.at = {x0 + float(i % 4) + 0.2f * unit(random), y0 + float((i / 4) % 4) + 0.2f * unit(random),
                        float(i / 16) + 0.2f * unit(random), 1};
                l.half = 0.4f + 0.15f * unit(random);
                // Static leaves carry the sleep bit in one word only.
                uint32_t kind = unit(random) < 0.2f ? kStatic : kDynamic;
                uint32_t category = 0, ignore = 0;
                const bool odd = unit(random) < c.oddShare;
                if (c.pileCategories) {
                    category = 0x100u << (g % 3);
                    ignore = odd ? category : 0u;
                } else if (odd) {
                    const uint32_t barring[] = {0x80, 0x200, 0x4000, 0, 0};
                    const uint32_t ringBarring[] = {0x80, 0x100, 0x200, 0x4000, 0};
                    kind |= (c.ringBars ? ringBarring : barring)[random() % 5];
                    category = 0x100u << (random() % 3);
                    ignore = 0x100u << (random() % 3);
                }
                const bool moves = unit(random) < c.movingShare;
                l.motion = {0, 0, 0, 0};
                if (moves)
                    l.motion = {unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f, 0};
                l.node = Leaf("g" + std::to_string(g) + "n" + std::to_string(i), l.at, l.half,
                              moves ? kind | kSwept : kind);
                PlaceLeaf(l, l.at);
                Insert(l.node, group);
                if (category || ignore)
                    collNodeSetFlags(l.node, 0x700, category, 0x700, ignore, 1, 0);
                if (!moves && unit(random) < c.asleepShare)
                    Sleep(l.node);
                if (moves)
                    movers_.push_back(l);
                leaves_.push_back(l);
                nodes_.push_back(l.node);
            }
        }
        collTreeRefitAwake(tree_);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            kinds_.push_back(KindOf(nodes_[i]));
            const uint32_t* words = nodes_[i].block->stateFlags[S(nodes_[i])];
            words_.push_back({words[0], words[1]});
            startBits_.push_back(unit(random) < 0.5f);
        }
    }
    // Every pile carried on by its own drift for the pass; each search then starts from there.
    void Drift(int pass)
    {
        for (std::vector<PileLeaf>* list : {&leaves_, &movers_})
            for (PileLeaf& l : *list) {
                const float g = float(std::stoi(NameOf(l.node).substr(1)));
                l.at = {l.at.x + 0.05f * float(pass) * (g - 2.0f), l.at.y - 0.04f * float(pass) * g, l.at.z, 1};
                if (list == &leaves_)
                    PlaceLeaf(l, l.at);
            }
        collTreeRefitAwake(tree_);
    }
    // One search from the pass's start, the same changes made at the same visits.
    std::vector<Seen> Search(const MeetingCase& c, int minimum, int* result)
    {
        collSetPairSweepMinimum(minimum);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            KindOf(nodes_[i]) = startBits_[i] ? (kinds_[i] | kCollNodeSweptTest) : (kinds_[i] & ~kCollNodeSweptTest);
            nodes_[i].block->stateFlags[S(nodes_[i])][0] = words_[i].first;
            nodes_[i].block->stateFlags[S(nodes_[i])][1] = words_[i].second;
        }
        for (const PileLeaf& l : leaves_)
            PlaceLeaf(l, l.at);
        DisturbingVisits v;
        v.leaves = &leaves_;
        v.movers = &movers_;
        v.change = c.change;
        v.moveOver = c.moveOver;
        v.changeEvery = c.changeEvery;
        v.stopAt = c.stopAt;
        *result = collTreeForEachPair(tree_, RecordAndDisturb, &v, c.keepsNodes ? kCollSearchVisitsKeepNodes : 0);
        for (size_t i = 0; i < nodes_.size(); ++i)
            v.seen.push_back({"bit left", std::to_string(i), (KindOf(nodes_[i]) & kCollNodeSweptTest) != 0, false});
        return v.seen;
    }

    std::vector<PileLeaf> leaves_;
    std::vector<PileLeaf> movers_;  // copies of the leaves that move
    std::vector<collNodeRef> nodes_;
    std::vector<uint32_t> kinds_;
    std::vector<std::pair<uint32_t, uint32_t>> words_;
    std::vector<bool> startBits_;
};

TEST_P(CollisionMeetingGroups, SearchesFromTheTopVisitTheWalksPairsWhateverTheVisitsChange)
{
    const MeetingCase& c = GetParam();
    Build(c);
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        Drift(pass);
        int walked = 0, swept = 0;
        const std::vector<Seen> byWalk = Search(c, 1 << 30, &walked);
        const std::vector<Seen> bySweep = Search(c, c.sortFrom, &swept);
        EXPECT_EQ(walked, c.stopAt ? -1 : 0);
        EXPECT_EQ(swept, walked);
        EXPECT_GE(byWalk.size(), nodes_.size() + size_t(c.stopAt ? c.stopAt : 40));
        ExpectSameAsWalk(bySweep, byWalk);
        if (c.keepsNodes) {
            SCOPED_TRACE("again");
            int again = 0;
            const std::vector<Seen> byShared = Search(c, c.sortFrom, &again);
            EXPECT_EQ(again, walked);
            ExpectSameAsWalk(byShared, byWalk);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionMeetingGroups,
    testing::Values(
        MeetingCase{"resting_piles", 71, 6, 48, 2, 0.0f, 0.0f, 0.0f, false, Recheck::None, false, 0, 0},
        MeetingCase{"movers_and_sleepers", 72, 6, 48, 2, 0.3f, 0.3f, 0.0f, false, Recheck::None, false, 0, 0},
        MeetingCase{"barring_kinds_and_words", 79, 6, 48, 2, 0.2f, 0.3f, 0.4f, false, Recheck::None, false, 0, 0},
        MeetingCase{"a_few_barring_words", 80, 6, 48, 2, 0.2f, 0.3f, 0.05f, false, Recheck::None, false, 0, 0},
        MeetingCase{"piles_in_categories_and_loners", 81, 6, 48, 2, 0.2f, 0.3f, 0.2f, true, Recheck::None, false, 0, 0},
        MeetingCase{"movers_barred", 73, 6, 48, 2, 0.3f, 0.3f, 0.0f, false, Recheck::Bar, false, 4, 0},
        MeetingCase{"movers_ignoring_all", 74, 6, 48, 2, 0.3f, 0.3f, 0.1f, false, Recheck::IgnoreAll, false, 3, 0},
        MeetingCase{"visits_searching_the_tree_again", 75, 6, 48, 2, 0.2f, 0.3f, 0.1f, false, Recheck::SearchAgain,
                    false, 13, 0},
        MeetingCase{"leaves_moved_over", 76, 6, 24, 40, 0.2f, 0.3f, 0.0f, false, Recheck::None, true, 2, 0},
        MeetingCase{"mostly_asleep_leaves_moved_over", 77, 6, 24, 40, 0.1f, 0.8f, 0.0f, false, Recheck::None, true,
                    1, 0},
        MeetingCase{"moved_over_and_stopped", 78, 6, 24, 40, 0.2f, 0.3f, 0.1f, false, Recheck::None, true, 2, 45},
        MeetingCase{"keeping_nodes_resting", 82, 6, 48, 2, 0.0f, 0.3f, 0.0f, false, Recheck::None, false, 0, 0, true},
        MeetingCase{"keeping_nodes_movers_and_sleepers", 83, 6, 48, 2, 0.3f, 0.5f, 0.0f, false, Recheck::None, false,
                    0, 0, true},
        MeetingCase{"keeping_nodes_barred_from_either_pairs", 84, 6, 48, 2, 0.2f, 0.3f, 0.4f, false, Recheck::None,
                    false, 0, 0, true, true},
        MeetingCase{"keeping_nodes_a_few_barred", 85, 6, 48, 2, 0.2f, 0.3f, 0.04f, false, Recheck::None, false, 0, 0,
                    true, true},
        MeetingCase{"keeping_nodes_in_categories_and_loners", 86, 6, 48, 2, 0.2f, 0.3f, 0.2f, true, Recheck::None,
                    false, 0, 0, true},
        MeetingCase{"keeping_nodes_searching_the_tree_again", 87, 6, 48, 2, 0.2f, 0.3f, 0.1f, false,
                    Recheck::SearchAgain, false, 13, 0, true, true},
        MeetingCase{"keeping_nodes_stopped", 88, 6, 48, 2, 0.2f, 0.3f, 0.1f, false, Recheck::None, false, 0, 60, true,
                    true}),
    test_support::CaseNameFrom(&MeetingCase::name));

// Two groups that meet by their bounds while no member of one reaches one of the other: the
// walk's tests across them are plain ones that only clear bits. b1's last test in its own ring
// is with a mover, which sets its bit; the tests across clear it again. From the second sorted
// search on, b's ring is read once for its own pairs and the two groups' (it met c in the search
// before), so b1 was read with its bit clear before its own ring's pairs set it.
TEST_F(CollisionPairs, ABitSetAfterItsRingWasReadIsClearedByTheTestsWithAGroupOutOfReach)
{
    // Each inserted node stands first in its ring: b before c, and b3, b1, b2 in b.
    const collNodeRef c = Group();
    Insert(c);
    const collNodeRef b = Group();
    Insert(b);
    const collNodeRef b3 = Leaf("b3", {2, 2, 0, 1}, 0.4f, kDynamic);
    const collNodeRef b1 = Leaf("b1", {0, 0, 0, 1}, 0.4f, kDynamic);
    const collNodeRef b2 = Leaf("b2", {0, -2, 0, 1}, 0.4f, kDynamic | kSwept);
    Move(b2, {0, -2, 0, 1}, {0, 1.2f, 0, 0});
    const collNodeRef c1 = Leaf("c1", {2, 0, 0, 1}, 0.4f, kDynamic);
    const collNodeRef c2 = Leaf("c2", {0, 2, 0, 1}, 0.4f, kDynamic);
    for (const collNodeRef& n : {b2, b1, b3})
        Insert(n, b);
    for (const collNodeRef& n : {c1, c2})
        Insert(n, c);
    collTreeRefitAwake(tree_);
    const std::vector<collNodeRef> leaves = {b1, b2, b3, c1, c2};
    const auto search = [&](int minimum) {
        SortRingsFrom(minimum);
        for (const collNodeRef& n : leaves)
            KindOf(n) &= ~kCollNodeSweptTest;
        Visits v;
        EXPECT_EQ(collTreeForEachPair(tree_, Record, &v, kCollSearchVisitsKeepNodes), 0);
        for (const collNodeRef& n : leaves)
            v.pairs.emplace_back(NameOf(n), (KindOf(n) & kCollNodeSweptTest) ? "bit left" : "bit clear");
        return v.pairs;
    };
    const std::vector<Pair> walked = search(1 << 30);
    // The scene is what it is for: b1 paired with the mover, and its bit cleared in the end.
    ASSERT_EQ(walked.front(), Pair("b1", "b2"));
    EXPECT_NE(std::find(walked.begin(), walked.end(), Pair("b1", "bit clear")), walked.end());
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("sorted search " + std::to_string(pass));
        EXPECT_EQ(search(2), walked);
    }
}

// Two groups' sweep that finds c1 with b1, and members of both read with their bits clear; c's own
// pairs come before (b1 ignores b3), and c2's row of plain tests after, which clears the bits of
// c2 and b1 as the walk does. Either c1 moves, and its swept test sets b1's bit; or the visit of
// c1 and b1 tests c2 against a mover outside the tree, which sets c2's bit.
struct SetInTheWalkCase {
    const char* name;
    bool c1Moves;
    bool visitTests;
};
void PrintTo(const SetInTheWalkCase& c, std::ostream* os)
{
    *os << c.name;
}

struct TestingVisit {
    std::vector<Pair> pairs;
    CollTree* tree = nullptr;
    collNodeRef tested = kCollNullNode;  // none: the visit tests nothing
    collNodeRef mover = kCollNullNode;
    bool setByTheTest = false;
};

int RecordAndTest(CollTree*, const collNodeRef& a, const collNodeRef& b, void* user)
{
    auto* v = static_cast<TestingVisit*>(user);
    v->pairs.emplace_back(NameOf(a), NameOf(b));
    if (collNodeExists(v->tested) && v->pairs.back() == Pair("c1", "b1")) {
        collNodesOverlap(v->tree, v->tree->options, v->tested, v->mover, KindOf(v->tested), KindOf(v->mover));
        v->setByTheTest = (KindOf(v->tested) & kCollNodeSweptTest) != 0;
    }
    return 1;
}

class CollisionSetInTheWalk : public CollisionPairs, public testing::WithParamInterface<SetInTheWalkCase> {};

TEST_P(CollisionSetInTheWalk, ABitSetDuringTwoGroupsSweepIsClearedByItsLaterPlainTests)
{
    const SetInTheWalkCase& c = GetParam();
    // Each inserted node stands first in its ring: c before b, c1 before c2 and b1 before b3. b3
    // makes b too large to be kept whole against c.
    const collNodeRef b = Group();
    Insert(b);
    const collNodeRef g = Group();
    Insert(g);
    const collNodeRef b1 = Leaf("b1", {0, 0, 0, 1}, 0.4f, kDynamic);
    const collNodeRef b3 = Leaf("b3", {-2, 0, 0, 1}, 0.4f, kDynamic);
    const collNodeRef c1 = Leaf("c1", {0.6f, 0, 0, 1}, 0.4f, c.c1Moves ? kDynamic | kSwept : kDynamic);
    if (c.c1Moves)
        Move(c1, {0.6f, 0, 0, 1}, {-0.2f, 0, 0, 0});
    const collNodeRef c2 = Leaf("c2", {2, 3, 0, 1}, 0.4f, kDynamic);
    for (const collNodeRef& n : {b3, b1})
        Insert(n, b);
    for (const collNodeRef& n : {c2, c1})
        Insert(n, g);
    collNodeSetFlags(b3, 0x700, 0x100, 0x700, 0, 1, 0);
    collNodeSetFlags(b1, 0x700, 0, 0x700, 0x100, 1, 0);
    const collNodeRef mover = Leaf("m", {2, 4, 0, 1}, 0.4f, kDynamic | kSwept);
    Move(mover, {2, 4, 0, 1}, {0, -0.5f, 0, 0});
    collTreeRefitAwake(tree_);
    const std::vector<collNodeRef> leaves = {b1, b3, c1, c2};
    const auto search = [&](int minimum) {
        SortRingsFrom(minimum);
        for (const collNodeRef& n : leaves)
            KindOf(n) &= ~kCollNodeSweptTest;
        TestingVisit v;
        v.tree = tree_;
        if (c.visitTests) {
            v.tested = c2;
            v.mover = mover;
        }
        EXPECT_EQ(collTreeForEachPair(tree_, RecordAndTest, &v, kCollSearchVisitsKeepNodes), 0);
        EXPECT_EQ(v.setByTheTest, c.visitTests);
        for (const collNodeRef& n : leaves)
            v.pairs.emplace_back(NameOf(n), (KindOf(n) & kCollNodeSweptTest) ? "bit left" : "bit clear");
        return v.pairs;
    };
    const std::vector<Pair> walked = search(1 << 30);
    ASSERT_EQ(walked.front(), Pair("c1", "b1"));
    EXPECT_NE(std::find(walked.begin(), walked.end(), Pair("b1", "bit clear")), walked.end());
    EXPECT_NE(std::find(walked.begin(), walked.end(), Pair("c2", "bit clear")), walked.end());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("sorted search " + std::to_string(pass));
        EXPECT_EQ(search(2), walked);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CollisionSetInTheWalk,
                         testing::Values(SetInTheWalkCase{"swept_test_of_a_pair_found", true, false},
                                         SetInTheWalkCase{"test_inside_a_visit", false, true}),
                         test_support::CaseNameFrom(&SetInTheWalkCase::name));

} // namespace
