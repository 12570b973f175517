// The node pool actions: their table records and defaults, member indices checked against
// the pool, locks, the reserve, placement at up to nine points, and the pool's own switching
// of members in and out of use with recycling.

#include "engine/features/pools/pool_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/features/feature_nodes.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/node_referencing.h"
#include "engine_feature_fixture.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;
using korvex::engine::BehaviourPoolInfo;

constexpr uint32_t kSource = 0x50000001;
constexpr uint32_t kRoot = 0x50000002;

struct RecordCase {
    const char* name;
    uint32_t hash;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class PoolActionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(PoolActionRecord, IsFoundByTheHashOfItsNameAndMakesItsOwnBlock)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->NeedsActivate(), 1) << "every pool action names nodes";
    EXPECT_EQ(block->NeedsBind(), 0);
}

const RecordCase kRecords[] = {
    {"faLockNodeRefAssignment", 0xef09fa52}, {"faTransferNodeRefs", 0xcc447c39},
    {"faDeactivatePoolNode", 0xf590cdcd},    {"faLockPoolNode", 0xc7996d00},
    {"faPlacePoolNodes", 0xf672f982},        {"faSetPoolReserveSize", 0xe03d6c90},
};
INSTANTIATE_TEST_SUITE_P(Engine, PoolActionRecord, testing::ValuesIn(kRecords),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(PoolActionDefaults, ResetGivesLocksOnSelfSourceAndZeroIndexAndReserve)
{
    std::unique_ptr<faLockPoolNode> lock(MakeEngineFeature<faLockPoolNode>(EngineAction(kLockPoolNodeHash)));
    EXPECT_EQ(lock->params.index, 0);
    EXPECT_EQ(lock->params.lock, 1);
    std::unique_ptr<faLockNodeRefAssignment> assign(
        MakeEngineFeature<faLockNodeRefAssignment>(EngineAction(kLockNodeRefAssignmentHash)));
    EXPECT_EQ(assign->params.lock, 1);
    std::unique_ptr<faPlacePoolNodes> place(MakeEngineFeature<faPlacePoolNodes>(EngineAction(kPlacePoolNodesHash)));
    EXPECT_EQ(place->params.source.nameHash, HashName("$self"));
    EXPECT_EQ(place->params.source.scope, 1);
    EXPECT_EQ(place->params.root.nameHash, 0u);
    EXPECT_EQ(place->params.placed.nameHash, 0u);
    std::unique_ptr<faSetPoolReserveSize> reserve(
        MakeEngineFeature<faSetPoolReserveSize>(EngineAction(kSetPoolReserveSizeHash)));
    EXPECT_EQ(reserve->params.reserve, 0u);
}

// A source node with a started pool of itself and `extra` hidden members.
class PoolActionTest : public testing::Test {
protected:
    NodePool* MakePool(int extra, uint32_t sourceFlags = kNodeEnabled | kNodeShown | kNodeRenderable)
    {
        source_ = w_.Node(kSource, {0, 0, 0, 1}, sourceFlags);
        auto* info = static_cast<BehaviourPoolInfo*>(source_->GetPoolInfo());
        auto* pool = new NodePool(source_);
        info->EnsureObjects()->nodePool = pool;
        for (int i = 0; i < extra; ++i)
            pool->AddMember(w_.Node(0x5100u + uint32_t(i), {0, 0, 0, 1}, kNodeRenderable));
        source_->RunStage(&w_.world, kNodePoolStage);
        return pool;
    }

    FeatureWorld w_;
    CQWorldNode* source_ = nullptr;
};

struct IndexCase {
    const char* name;
    int32_t index;
    bool acts;
};
void PrintTo(const IndexCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.index << ")";
}
const IndexCase kIndices[] = {
    {"Source", 0, true}, {"Member1", 1, true},        {"LastMember", 2, true},
    {"Count", 3, false}, {"Negative", -1, false},     {"FarBeyond", 100000, false},
};

class PoolMemberIndex : public PoolActionTest, public testing::WithParamInterface<IndexCase> {};

TEST_P(PoolMemberIndex, DeactivateSwitchesOffOnlyAMemberOfThePool)
{
    const IndexCase& c = GetParam();
    NodePool* pool = MakePool(2);
    for (int i = 0; i < 3; ++i)
        pool->members[i]->Flags() |= kNodeEnabled | kNodeShown;
    std::unique_ptr<faDeactivatePoolNode> action(
        MakeEngineFeature<faDeactivatePoolNode>(EngineAction(kDeactivatePoolNodeHash)));
    action->params.source = NodeRef(kSource);
    action->params.index = c.index;
    w_.Fire(action.get(), source_);
    for (int i = 0; i < 3; ++i) {
        const bool off = c.acts && i == c.index;
        EXPECT_EQ((pool->members[i]->Flags() & kNodeEnabled) == 0, off) << i;
        EXPECT_EQ((pool->members[i]->Flags() & kNodeShown) == 0, off) << i;
        EXPECT_FALSE(pool->locked[i]) << "deactivation leaves the slot's lock alone";
    }
}

TEST_P(PoolMemberIndex, LockLocksOnlyTheSlotOfAMemberOfThePool)
{
    const IndexCase& c = GetParam();
    NodePool* pool = MakePool(2);
    std::unique_ptr<faLockPoolNode> action(MakeEngineFeature<faLockPoolNode>(EngineAction(kLockPoolNodeHash)));
    action->params.source = NodeRef(kSource);
    action->params.index = c.index;
    w_.Fire(action.get(), source_);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pool->locked[i], c.acts && i == c.index) << i;
    // Unlocking gives the slot back.
    action->params.lock = 0;
    w_.Fire(action.get(), source_);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pool->locked[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Engine, PoolMemberIndex, testing::ValuesIn(kIndices),
                         [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST_F(PoolActionTest, ASourceTheWorldDoesNotMarkRenderableIsLeftAlone)
{
    NodePool* pool = MakePool(1, kNodeEnabled | kNodeShown);
    std::unique_ptr<faDeactivatePoolNode> off(
        MakeEngineFeature<faDeactivatePoolNode>(EngineAction(kDeactivatePoolNodeHash)));
    off->params.source = NodeRef(kSource);
    w_.Fire(off.get(), source_);
    EXPECT_NE(source_->Flags() & kNodeShown, 0u);
    std::unique_ptr<faLockPoolNode> lock(MakeEngineFeature<faLockPoolNode>(EngineAction(kLockPoolNodeHash)));
    lock->params.source = NodeRef(kSource);
    w_.Fire(lock.get(), source_);
    EXPECT_FALSE(pool->locked[0]);
}

TEST_F(PoolActionTest, LockingAMemberThatDrawsFromATemplateMarksItsTemplateReleased)
{
    NodePool* pool = MakePool(1);
    CQWorldNode* member = pool->members[1];
    member->SetPoolReference(nullptr, 0x77);
    auto* reference = FindPoolInfo(member)->PoolReference();
    ASSERT_NE(reference, nullptr);
    std::unique_ptr<faLockPoolNode> lock(MakeEngineFeature<faLockPoolNode>(EngineAction(kLockPoolNodeHash)));
    lock->params.source = NodeRef(kSource);
    lock->params.index = 1;
    w_.Fire(lock.get(), source_);
    EXPECT_NE(reference->poolFlags & 0x10u, 0u);
    EXPECT_FALSE(pool->locked[1]) << "the template holds the lock, not the slot";
}

struct ReserveCase {
    const char* name;
    uint32_t size;
    uint16_t expected;
};
void PrintTo(const ReserveCase& c, std::ostream* os)
{
    *os << c.name;
}
class PoolReserve : public PoolActionTest, public testing::WithParamInterface<ReserveCase> {};

// A pool of four members that starts with a reserve of 2.
TEST_P(PoolReserve, TakesASizeBelowThePoolsCountOnly)
{
    const ReserveCase& c = GetParam();
    NodePool* pool = MakePool(3);
    pool->reserve = 2;
    std::unique_ptr<faSetPoolReserveSize> action(
        MakeEngineFeature<faSetPoolReserveSize>(EngineAction(kSetPoolReserveSizeHash)));
    action->params.source = NodeRef(kSource);
    action->params.reserve = c.size;
    w_.Fire(action.get(), source_);
    EXPECT_EQ(pool->reserve, c.expected);
}
const ReserveCase kReserves[] = {
    {"Zero", 0, 0}, {"One", 1, 1}, {"CountLessOne", 3, 3}, {"EqualToCount", 4, 2}, {"AboveCount", 9, 2},
};
INSTANTIATE_TEST_SUITE_P(Engine, PoolReserve, testing::ValuesIn(kReserves),
                         [](const testing::TestParamInfo<ReserveCase>& info) { return std::string(info.param.name); });

// --- placement ------------------------------------------------------------------------------

class PlacePoolNodesTest : public PoolActionTest {
protected:
    std::unique_ptr<faPlacePoolNodes> Action()
    {
        std::unique_ptr<faPlacePoolNodes> action(
            MakeEngineFeature<faPlacePoolNodes>(EngineAction(kPlacePoolNodesHash)));
        action->params.source = NodeRef(kSource);
        action->params.root = NodeRef(kRoot);
        return action;
    }
    static Vector3 PositionOf(const CQWorldNode* node) { return node->TransformField()->position; }
};

TEST_F(PlacePoolNodesTest, ARootWithoutPointsTakesOneNodeToTheRoot)
{
    NodePool* pool = MakePool(2);
    source_->Flags() &= ~kNodeShown;
    CQWorldNode* root = w_.Node(kRoot, {10, 20, 30, 1});
    w_.Node(0x5300, {1, 1, 1, 1}, kNodeEnabled, root);  // a child that is no placement point
    auto action = Action();
    w_.Fire(action.get(), source_);

    int shown = 0;
    CQWorldNode* placed = nullptr;
    for (int i = 0; i < pool->count; ++i) {
        if (pool->members[i]->Flags() & kNodeShown) {
            ++shown;
            placed = pool->members[i];
        }
    }
    ASSERT_EQ(shown, 1);
    EXPECT_NE(placed->Flags() & kNodeEnabled, 0u);
    const Vector3 at = PositionOf(placed);
    EXPECT_EQ(at.x, 10.0f);
    EXPECT_EQ(at.y, 20.0f);
    EXPECT_EQ(at.z, 30.0f);
    EXPECT_EQ(ResolveNodeValue(&action->params.placed, source_), placed);
}

// Twelve points below the root, in a nest: the root and the first eight found depth first
// take a node each, nine in all.
TEST_F(PlacePoolNodesTest, AtMostNinePointsDepthFirstInChildOrderTakeANode)
{
    NodePool* pool = MakePool(11);
    source_->Flags() &= ~kNodeShown;
    CQWorldNode* root = w_.Node(kRoot, {0, 0, 0, 1});
    // Point p sits at x = p. Points 1..3 under the root, 4..5 under point 2 (after it in the
    // walk), the rest under point 3.
    std::vector<CQWorldNode*> points(12, nullptr);
    auto point = [&](int p, CQWorldNode* parent) {
        points[size_t(p)] = w_.Node(0x5400u + uint32_t(p), {float(p), 0, 0, 1}, kNodeEnabled, parent);
        w_.Behaviour(points[size_t(p)], kBehaviourKindRefPoint, "point");
    };
    point(1, root);
    point(2, root);
    point(4, points[2]);
    point(5, points[2]);
    point(3, root);
    for (int p = 6; p < 12; ++p)
        point(p, points[3]);
    auto action = Action();
    w_.Fire(action.get(), source_);

    // Depth-first order: root(0), 1, 2, 4, 5, 3, 6, 7, 8 - the ninth is point 8.
    std::vector<float> placedAt;
    for (int i = 0; i < pool->count; ++i)
        if (pool->members[i]->Flags() & kNodeShown)
            placedAt.push_back(PositionOf(pool->members[i]).x);
    std::sort(placedAt.begin(), placedAt.end());
    EXPECT_EQ(placedAt, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PlacePoolNodesTest, ASourceWithoutPoolInfoPlacesNothing)
{
    CQWorldNode* lone = w_.Node(kSource, {0, 0, 0, 1}, kNodeEnabled | kNodeRenderable);
    w_.Node(kRoot, {5, 5, 5, 1});
    auto action = Action();
    w_.Fire(action.get(), lone);
    EXPECT_EQ(PositionOf(lone).x, 0.0f);
    EXPECT_EQ(action->params.placed.nameHash, 0u);
}

// --- the pool's members in and out of use ---------------------------------------------------

class SwitchProbe : public test_support::LoggingBehaviour {
public:
    SwitchProbe(CQWorldNode* node, const char* name) : LoggingBehaviour(node, kBehaviourKindUser, name) {}
    void Reset() override { test_support::BehaviourLog().push_back(name + ":Reset"); }
    void SwitchOffEffect() override { test_support::BehaviourLog().push_back(name + ":SwitchOff"); }
};

std::vector<std::string> Calls(const std::string& suffix)
{
    std::vector<std::string> out;
    for (const std::string& line : test_support::BehaviourLog())
        if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(line);
    return out;
}

TEST_F(PoolActionTest, SwitchingAMemberOutOfUseMakesEveryHeldHandleFail)
{
    NodePool* pool = MakePool(2);
    CQWorldNode* member = pool->members[1];
    member->AddBehaviour(new SwitchProbe(member, "m1"));
    ASSERT_EQ(pool->SetMemberActive(1, 1), 1);
    EXPECT_NE(member->Flags() & kNodeShown, 0u);
    EXPECT_EQ(pool->SetMemberActive(1, 1), 0) << "a slot in use is not taken twice";
    CQCheckedNodeHandle held = member->CheckedHandle();
    NodeValue reference{};
    PointNodeValueAt(&reference, member);
    test_support::BehaviourLog().clear();

    ASSERT_EQ(pool->SetMemberActive(1, 0), 1);
    EXPECT_EQ(held.GetNode(), nullptr);
    EXPECT_EQ((member->Flags() & (kNodeShown | kNodeEnabled)), 0u);
    EXPECT_EQ(Calls(":Reset"), std::vector<std::string>{"m1:Reset"});
    EXPECT_EQ(pool->SetMemberActive(1, 0), 0) << "a free slot is not freed twice";
    EXPECT_EQ(pool->SetMemberActive(3, 1), 0);
    EXPECT_EQ(pool->SetMemberActive(-1, 1), 0);
}

// Three members, reserve 1: once two are in use, taking the third frees the oldest first.
TEST_F(PoolActionTest, TakingASlotPastTheReserveRecyclesTheOldest)
{
    NodePool* pool = MakePool(2);
    pool->reserve = 1;
    for (int i = 0; i < 3; ++i)
        pool->members[i]->AddBehaviour(new SwitchProbe(pool->members[i], ("m" + std::to_string(i)).c_str()));
    ASSERT_EQ(pool->SetMemberActive(2, 1), 1);
    ASSERT_EQ(pool->SetMemberActive(0, 1), 1);
    EXPECT_TRUE(Calls(":SwitchOff").empty()) << "one used of three: below the mark";
    ASSERT_EQ(pool->SetMemberActive(1, 1), 1);
    EXPECT_EQ(Calls(":SwitchOff"), std::vector<std::string>{"m2:SwitchOff"});
    EXPECT_EQ(pool->UsedCount(), 2);
    // Slot 2 is free again: taking it recycles slot 0, now the oldest.
    ASSERT_EQ(pool->SetMemberActive(2, 1), 1);
    EXPECT_EQ(Calls(":SwitchOff"), (std::vector<std::string>{"m2:SwitchOff", "m0:SwitchOff"}));
}

TEST_F(PoolActionTest, APoolWithoutReserveNeverRecycles)
{
    NodePool* pool = MakePool(1);
    pool->members[0]->AddBehaviour(new SwitchProbe(pool->members[0], "m0"));
    ASSERT_EQ(pool->SetMemberActive(0, 1), 1);
    ASSERT_EQ(pool->SetMemberActive(1, 1), 1);
    EXPECT_TRUE(Calls(":SwitchOff").empty());
    EXPECT_EQ(pool->UsedCount(), 2);
}

// --- locks through node references ----------------------------------------------------------

TEST_F(PoolActionTest, AssignmentLockTakesThePooledNodeOnlyWhenItAloneResolves)
{
    NodePool* pool = MakePool(1);
    CQWorldNode* member = pool->members[1];
    member->NameHashField() = 0x5200;
    w_.Node(0x5201, {0, 0, 0, 1});  // a node without a node-reference behaviour
    std::unique_ptr<faLockNodeRefAssignment> action(
        MakeEngineFeature<faLockNodeRefAssignment>(EngineAction(kLockNodeRefAssignmentHash)));
    action->params.pooledNode = NodeRef(0x5200);
    action->params.referenceNode = NodeRef(0x5201);
    w_.Fire(action.get(), source_);
    EXPECT_TRUE(pool->locked[1]) << "a node without a node-reference behaviour does not count as resolved";
    EXPECT_NE(member->Flags() & kNodeLockedInPool, 0u);

    action->params.lock = 0;
    w_.Fire(action.get(), source_);
    EXPECT_FALSE(pool->locked[1]);
    EXPECT_EQ(member->Flags() & kNodeLockedInPool, 0u);
}

// --- moving node references -----------------------------------------------------------------

// Logs the release and re-reference a transfer asks of it, with the node it is on.
class ReferencingProbe : public CQNodeReferencing {
public:
    ReferencingProbe(CQWorldNode* node, std::string name) : CQNodeReferencing(node), name_(std::move(name)) {}
    void ReleaseAllNodes() override { Log("release"); }
    void AdoptPoolNodes() override { Log("adopt"); }

private:
    void Log(const char* what)
    {
        test_support::BehaviourLog().push_back(name_ + ":" + what + " on " +
                                               std::to_string(node != nullptr ? node->NameHash() : 0));
    }
    std::string name_;
};

TEST_F(PoolActionTest, TransferReleasesEachReferencingBehaviourMovesItAndReferencesAgain)
{
    CQWorldNode* from = w_.Node(0x5501, {0, 0, 0, 1});
    CQWorldNode* to = w_.Node(0x5502, {0, 0, 0, 1});
    from->AddBehaviour(new ReferencingProbe(from, "r1"));
    from->AddBehaviour(new ReferencingProbe(from, "r2"));
    std::unique_ptr<faTransferNodeRefs> action(
        MakeEngineFeature<faTransferNodeRefs>(EngineAction(kTransferNodeRefsHash)));
    action->params.from = NodeRef(0x5501);
    action->params.to = NodeRef(0x5502);
    test_support::BehaviourLog().clear();
    w_.Fire(action.get(), from);
    const std::vector<std::string> expected = {
        "r1:release on " + std::to_string(0x5501), "r1:adopt on " + std::to_string(0x5502),
        "r2:release on " + std::to_string(0x5501), "r2:adopt on " + std::to_string(0x5502),
    };
    std::vector<std::string> calls;
    for (const std::string& line : test_support::BehaviourLog())
        if (line.find("release") != std::string::npos || line.find("adopt") != std::string::npos)
            calls.push_back(line);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(from->GetBehaviour(kBehaviourKindNodeReferencing), nullptr);
    EXPECT_NE(to->GetBehaviour(kBehaviourKindNodeReferencing), nullptr);
}

TEST_F(PoolActionTest, TransferToANodeTheWorldDoesNotMarkRenderableMovesNothing)
{
    CQWorldNode* from = w_.Node(0x5501, {0, 0, 0, 1});
    w_.Node(0x5502, {0, 0, 0, 1}, kNodeEnabled | kNodeShown);
    from->AddBehaviour(new ReferencingProbe(from, "r1"));
    std::unique_ptr<faTransferNodeRefs> action(
        MakeEngineFeature<faTransferNodeRefs>(EngineAction(kTransferNodeRefsHash)));
    action->params.from = NodeRef(0x5501);
    action->params.to = NodeRef(0x5502);
    w_.Fire(action.get(), from);
    EXPECT_NE(from->GetBehaviour(kBehaviourKindNodeReferencing), nullptr);
}

} // namespace
