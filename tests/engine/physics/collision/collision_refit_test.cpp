#include "engine/physics/collision/collision_refit.h"

#include "engine/physics/collision/collision_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/collision_node_fields.h"
#include "support/memory_system.h"
#include "support/node_pools.h"

namespace {

using test_support::IsNone;
using test_support::kGroupKind;
using test_support::KindOf;
using test_support::kRootThree;
using test_support::kSwept;
using test_support::Members;
using test_support::RingOf;
using test_support::S;
using test_support::TreeOfNode;
using test_support::WordOf;

constexpr uint32_t kLeafKind = 0x1;
constexpr uint32_t kSweptLeafKind = 0x3;
constexpr uint32_t kHasObjects = 0x8000;
constexpr uint32_t kRefitsBounds = 0x40;
constexpr uint32_t kMoving = 0x80000;
constexpr uint32_t kAsleepBit = 0x10;
constexpr uint32_t kMarkBit = 0x2000;  // a category bit of no meaning to the tree
constexpr float kPlaneRadius = 1e18f;

// Everything a refit may store for one node.
struct NodeState {
    bool hasBox = false;
    CollAABox box{};
    Vector3 centre{}, end{}, motion{};
    float radius = 0;
    uint32_t category = 0, ignore = 0, kind = 0;
};

NodeState StateOf(const collNodeRef& n)
{
    NodeState s;
    if (const CollAABox* b = collNodeGetBox(n)) {
        s.hasBox = true;
        s.box = *b;
    }
    s.centre = n.block->startPosition[S(n)];
    s.end = n.block->endPosition[S(n)];
    s.motion = n.block->displacement[S(n)];
    s.radius = n.block->radius[S(n)];
    s.category = WordOf(n, 0);
    s.ignore = WordOf(n, 1);
    s.kind = KindOf(n);
    return s;
}

bool SameVector(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

std::string Differences(const NodeState& got, const NodeState& want)
{
    std::ostringstream out;
    if (got.hasBox != want.hasBox || (got.hasBox && (!SameVector(got.box.min, want.box.min) ||
                                                     !SameVector(got.box.max, want.box.max))))
        out << "box (" << got.box.min.x << " " << got.box.min.y << " " << got.box.min.z << ")-(" << got.box.max.x
            << " " << got.box.max.y << " " << got.box.max.z << ") wanted (" << want.box.min.x << " "
            << want.box.min.y << " " << want.box.min.z << ")-(" << want.box.max.x << " " << want.box.max.y << " "
            << want.box.max.z << "); ";
    if (!SameVector(got.centre, want.centre))
        out << "centre; ";
    if (!SameVector(got.end, want.end))
        out << "sweep end; ";
    if (!SameVector(got.motion, want.motion))
        out << "motion; ";
    if (got.radius != want.radius)
        out << "radius " << got.radius << " wanted " << want.radius << "; ";
    if (got.category != want.category || got.ignore != want.ignore)
        out << std::hex << "words " << got.category << "/" << got.ignore << " wanted " << want.category << "/"
            << want.ignore << std::dec << "; ";
    if (got.kind != want.kind)
        out << std::hex << "kind " << got.kind << " wanted " << want.kind << std::dec << "; ";
    return out.str();
}

// The nodes of the scene. Groups: G1 and G2 on the top level, G3 under G1, the empty group E
// under G2. Leaves with boxes (some swept), a sphere without a box and a plane; New starts out of
// the tree.
enum NodeName { G1, G2, G3, E, L1, L2, L3, L4, L5, L6, Ball, Floor, New, kNodeCount };
const char* const kNodeNames[kNodeCount] = {"G1", "G2", "G3", "E",  "L1",   "L2",    "L3",
                                            "L4", "L5", "L6", "Ball", "Floor", "New"};

enum class Op { Move, Drift, Sleep, Wake, Mark, Doze, Insert, Remove, NoSweeps };

struct RefitStep {
    Op op;
    NodeName node;
    NodeName parent;  // Insert only
    Vector3 by;       // Move only
};

struct AwakeCase {
    const char* name;
    std::vector<RefitStep> steps;
    std::vector<NodeName> groupsAsleep;  // after the pass; the other groups with objects are awake
};
void PrintTo(const AwakeCase& c, std::ostream* os)
{
    *os << c.name;
}

RefitStep MoveBy(NodeName n, float x, float y, float z)
{
    return {Op::Move, n, G1, {x, y, z, 0}};
}
RefitStep Do(Op op, NodeName n, NodeName parent = G1)
{
    return {op, n, parent, {0, 0, 0, 0}};
}

class AwakeRefit : public testing::TestWithParam<AwakeCase> {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        pools_ = std::make_unique<test_support::ScopedNodePools>();
        tree_ = collTreeCreate(nullptr, 0, nullptr);
        ASSERT_NE(tree_, nullptr);
        for (NodeName g : {G1, G2, G3, E})
            ASSERT_EQ(collNodeInit(&nodes_[g], kGroupKind, nullptr, nullptr, "test"), 1);
        const struct {
            NodeName name;
            uint32_t kind;
            Vector3 lo, hi;
        } leaves[] = {
            {L1, kSweptLeafKind, {0, 0, 0, 1}, {1, 1, 1, 1}},   {L2, kLeafKind, {-3, 2, 1, 1}, {-2, 4, 2, 1}},
            {L3, kSweptLeafKind, {5, 5, 5, 1}, {6, 7, 6, 1}},   {L4, kLeafKind, {4, -1, 3, 1}, {5, 0, 8, 1}},
            {L5, kLeafKind, {10, 0, 0, 1}, {11, 1, 1, 1}},      {L6, kSweptLeafKind, {12, -2, 0, 1}, {13, -1, 2, 1}},
            {New, kSweptLeafKind, {-6, -6, -6, 1}, {-5, -4, -5, 1}},
        };
        for (const auto& leaf : leaves) {
            boxes_[leaf.name] = std::make_unique<CollAABox>();
            CollAABox* box = boxes_[leaf.name].get();
            box->min = leaf.lo;
            box->max = leaf.hi;
            ASSERT_EQ(collNodeInit(&nodes_[leaf.name], leaf.kind, &objects_[leaf.name], box, "test"), 1);
            collNodeSetBounds(nodes_[leaf.name], 1.0f, box, nullptr);
            Place(leaf.name, {0, 0, 0, 0});
        }
        ASSERT_EQ(collNodeInit(&nodes_[Ball], kLeafKind, &objects_[Ball], nullptr, "test"), 1);
        collNodeSetBounds(nodes_[Ball], 0.5f, nullptr, nullptr);
        collNodeSetMotion(nodes_[Ball], {14, 3, -1, 1}, {0, 0, 0, 0}, 0.0f);
        ASSERT_EQ(collNodeInit(&nodes_[Floor], 0, &objects_[Floor], nullptr, "test"), 1);
        collNodeSetBounds(nodes_[Floor], kPlaneRadius, nullptr, up_);

        const struct {
            NodeName node, parent;
            bool top;
        } links[] = {{G1, G1, true}, {G2, G2, true}, {G3, G1, false}, {E, G2, false},    {L1, G1, false},
                     {L2, G1, false}, {L3, G3, false}, {L4, G3, false}, {L5, G2, false}, {L6, G2, false},
                     {Ball, G2, false}, {Floor, G1, false}};
        for (const auto& link : links)
            collTreeInsert(tree_, nodes_[link.node], link.top ? kCollNullNode : nodes_[link.parent], 1);
    }

    void TearDown() override
    {
        collFlushRefits();
        collTreeDestroy(tree_);
        for (collNodeRef& n : nodes_)
            collNodeRelease(&n, "test");
        pools_.reset();
    }

    void Place(NodeName n, const Vector3& by)
    {
        CollAABox& b = *boxes_[n];
        b.min = {b.min.x + by.x, b.min.y + by.y, b.min.z + by.z, 1};
        b.max = {b.max.x + by.x, b.max.y + by.y, b.max.z + by.z, 1};
        const Vector3 centre = {(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2, (b.min.z + b.max.z) / 2, 1};
        const float length = std::max(std::abs(by.x), std::max(std::abs(by.y), std::abs(by.z)));
        collNodeSetMotion(nodes_[n], centre, by, length);
    }

    void Run(const RefitStep& step)
    {
        const collNodeRef& n = nodes_[step.node];
        switch (step.op) {
        case Op::Move:
            Place(step.node, step.by);
            break;
        case Op::Drift:
            // A group given motion of its own: the pass puts it back at rest on its new centre.
            collNodeSetMotion(n, {1, 2, 3, 1}, {0.5f, -0.5f, 0.25f, 0}, 1.0f);
            break;
        case Op::Sleep:
        case Op::Wake: {
            const uint32_t v = step.op == Op::Sleep ? kAsleepBit : 0;
            collNodeSetFlags(n, kAsleepBit, v, kAsleepBit, v, 1, 0);
            break;
        }
        case Op::Mark:
            // The node's own words only: its group's summary is left for the next pass.
            collNodeSetFlags(n, kMarkBit, kMarkBit, 0, 0, 0, 0);
            break;
        case Op::Doze:
            collNodeSetFlags(n, kAsleepBit, kAsleepBit, kAsleepBit, kAsleepBit, 0, 0);
            break;
        case Op::Insert:
            collTreeInsert(tree_, n, nodes_[step.parent], 1);
            break;
        case Op::Remove:
            collTreeRemove(tree_, n);
            break;
        case Op::NoSweeps:
            tree_->options |= kCollTreeNoSweeps;
            break;
        }
    }

    // The nodes the pass refits: awake by their category word, something below them, children
    // of their own, reached from the top level through refitted parents only.
    void Reached(const collNodeRef& head, std::vector<bool>* reached, bool top) const
    {
        for (const collNodeRef& m : Members(head)) {
            if (top && (WordOf(m, 0) & WordOf(m, 1) & kAsleepBit))
                break;
            if ((WordOf(m, 0) & kAsleepBit) || !(KindOf(m) & kHasObjects) || IsNone(RingOf(m)) ||
                m.handle == tree_->rings.excluded.handle)
                continue;
            const int i = IndexOf(m);
            if (i >= 0)
                (*reached)[size_t(i)] = true;
            Reached(RingOf(m), reached, false);
        }
    }

    int IndexOf(const collNodeRef& m) const
    {
        for (int i = 0; i < kNodeCount; ++i)
            if (nodes_[i].handle == m.handle)
                return i;
        return -1;
    }

    // What a refit of the group makes of it from its children as they stand now.
    NodeState Summary(const collNodeRef& group, const NodeState& before) const
    {
        NodeState want = before;
        want.category = 0xFFFFFFFF;
        want.ignore = 0xFFFFFFFF;
        bool any = false;
        Vector3 lo{}, hi{};
        const bool sweeps = !(tree_->options & kCollTreeNoSweeps);
        for (const collNodeRef& c : Members(RingOf(group))) {
            if (!(KindOf(c) & kHasObjects))
                continue;
            want.category &= WordOf(c, 0);
            want.ignore &= WordOf(c, 1);
            Vector3 cLo, cHi;
            if (const CollAABox* b = collNodeGetBox(c)) {
                cLo = b->min;
                cHi = b->max;
            } else {
                const float r = c.block->radius[S(c)];
                if (r == kPlaneRadius)
                    continue;
                const Vector3& m = c.block->startPosition[S(c)];
                cLo = {m.x - r, m.y - r, m.z - r, 1};
                cHi = {m.x + r, m.y + r, m.z + r, 1};
            }
            if (sweeps && (KindOf(c) & kSwept)) {
                const Vector3& m = c.block->displacement[S(c)];
                (m.x > 0 ? cHi.x : cLo.x) += m.x;
                (m.y > 0 ? cHi.y : cLo.y) += m.y;
                (m.z > 0 ? cHi.z : cLo.z) += m.z;
            }
            if (!any) {
                lo = cLo;
                hi = cHi;
                any = true;
                continue;
            }
            lo = {std::min(lo.x, cLo.x), std::min(lo.y, cLo.y), std::min(lo.z, cLo.z), 1};
            hi = {std::max(hi.x, cHi.x), std::max(hi.y, cHi.y), std::max(hi.z, cHi.z), 1};
        }
        if (!(want.kind & kRefitsBounds))
            return want;
        if (any) {
            want.box.min = {lo.x, lo.y, lo.z, before.box.min.w};
            want.box.max = {hi.x, hi.y, hi.z, before.box.max.w};
        }
        const Vector3 half = {(want.box.max.x - want.box.min.x) * 0.5f, (want.box.max.y - want.box.min.y) * 0.5f,
                              (want.box.max.z - want.box.min.z) * 0.5f, 0};
        want.centre = {want.box.min.x + half.x, want.box.min.y + half.y, want.box.min.z + half.z, before.centre.w};
        want.end = {want.centre.x, want.centre.y, want.centre.z, before.end.w};
        want.motion = {0, 0, 0, 0};
        want.kind &= ~kMoving;
        want.radius = std::max(half.x, std::max(half.y, half.z)) * kRootThree;
        return want;
    }

    std::unique_ptr<test_support::ScopedNodePools> pools_;
    CollTree* tree_ = nullptr;
    collNodeRef nodes_[kNodeCount] = {kCollNullNode, kCollNullNode, kCollNullNode, kCollNullNode, kCollNullNode,
                                      kCollNullNode, kCollNullNode, kCollNullNode, kCollNullNode, kCollNullNode,
                                      kCollNullNode, kCollNullNode, kCollNullNode};
    std::unique_ptr<CollAABox> boxes_[kNodeCount];
    int objects_[kNodeCount] = {};
    float up_[4] = {0, 1, 0, 0};
};

// After the steps, one awake pass: every group it reaches holds exactly the summary of its
// children (children refitted first, so their own summaries are already new), and every other
// node is left exactly as it was.
TEST_P(AwakeRefit, ReachedGroupsSummariseTheirChildrenAndTheRestIsUntouched)
{
    for (const RefitStep& step : GetParam().steps)
        Run(step);
    std::vector<bool> reached(kNodeCount, false);
    Reached(tree_->rings.root, &reached, true);
    NodeState before[kNodeCount];
    for (int i = 0; i < kNodeCount; ++i)
        before[i] = StateOf(nodes_[i]);

    collTreeRefitAwake(tree_);

    // Deepest first, so that a group's expectation reads its subgroups' new values.
    for (NodeName i : {G3, E, G1, G2, L1, L2, L3, L4, L5, L6, Ball, Floor, New}) {
        const NodeState got = StateOf(nodes_[i]);
        const NodeState want = reached[size_t(i)] ? Summary(nodes_[i], before[i]) : before[i];
        EXPECT_EQ(Differences(got, want), "") << kNodeNames[i] << (reached[size_t(i)] ? " (refitted)" : " (left)");
    }
    EXPECT_TRUE(reached[G1] || reached[G2]) << "the case reaches no group at all";
    for (NodeName g : {G1, G2, G3}) {
        const std::vector<NodeName>& asleep = GetParam().groupsAsleep;
        const bool wanted = std::find(asleep.begin(), asleep.end(), g) != asleep.end();
        if (TreeOfNode(nodes_[g])) {
            EXPECT_EQ(collNodeIsAsleep(nodes_[g]), wanted) << kNodeNames[g];
        }
    }
    // A group the pass put to sleep stands behind its awake siblings.
    for (const collNodeRef& head : {tree_->rings.root, RingOf(nodes_[G1]), RingOf(nodes_[G2])}) {
        bool sleeperSeen = false;
        for (const collNodeRef& m : Members(head)) {
            const bool asleep = (WordOf(m, 0) & WordOf(m, 1) & kAsleepBit) != 0;
            EXPECT_FALSE(sleeperSeen && !asleep) << "an awake node after a sleeper";
            sleeperSeen = sleeperSeen || asleep;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AwakeRefit,
    testing::Values(
        AwakeCase{"EveryLeafMovesSweptOnesWiden",
                  {MoveBy(L1, 2, -1, 0.5f), MoveBy(L2, -1, 0, 0), MoveBy(L3, 0, 3, -2), MoveBy(L4, 1, 1, 1),
                   MoveBy(L5, -4, 0, 0), MoveBy(L6, 0.25f, -3, 2)},
                  {}},
        AwakeCase{"WithoutSweepsOnlyBoxesCount",
                  {Do(Op::NoSweeps, L1), MoveBy(L1, 2, -1, 0.5f), MoveBy(L3, 0, 3, -2), MoveBy(L6, 0.25f, -3, 2)},
                  {}},
        AwakeCase{"ASleepingGroupKeepsItsOldBoxWhileItsLeavesMove",
                  {Do(Op::Sleep, L5), Do(Op::Sleep, L6), Do(Op::Sleep, Ball), MoveBy(L5, 5, 5, 5),
                   MoveBy(L6, -5, 0, 0), MoveBy(L1, 1, 0, 0)},
                  {G2}},
        AwakeCase{"AWokenLeafCountsAgain",
                  {Do(Op::Sleep, L3), Do(Op::Sleep, L4), MoveBy(L3, 0, 0, 4), Do(Op::Wake, L3), MoveBy(L4, -2, 0, 0)},
                  {}},
        AwakeCase{"InsertedLeafCountsRemovedOneDoesNot",
                  {Do(Op::Insert, New, G3), MoveBy(New, -1, -1, -1), Do(Op::Remove, L4), MoveBy(L4, 9, 9, 9),
                   MoveBy(L3, 1, 0, 0)},
                  {}},
        AwakeCase{"RemovedSubgroupHandsItsLeavesUp",
                  {Do(Op::Remove, G3), MoveBy(L3, 2, 2, 2), MoveBy(L4, -2, 0, 0)},
                  {}},
        AwakeCase{"ChangedChildWordsReachTheGroupInThePass",
                  {Do(Op::Mark, L5), Do(Op::Mark, L6), Do(Op::Mark, Ball), MoveBy(L5, 1, 0, 0), Do(Op::Drift, G2),
                   Do(Op::Drift, G3)},
                  {}},
        AwakeCase{"ASubgroupWhoseLeavesAllSleepFallsAsleepInThePass",
                  {MoveBy(L3, 3, 0, 0), Do(Op::Doze, L3), Do(Op::Doze, L4), MoveBy(L1, 0, 2, 0)},
                  {G3}}),
    test_support::CaseNameFrom(&AwakeCase::name));

} // namespace
