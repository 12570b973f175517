// The small behaviours a node makes on demand or links with: the timer and counter, the node
// reference, the observe node and the pool info.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/frame_loop.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_referencing.h"
#include "engine/world/sector.h"
#include "engine/world/timer_counter.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using korvex::engine::BehaviourObserveNode;
using korvex::engine::BehaviourPoolInfo;
using korvex::engine::BehaviourTimerCounter;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::ScopedTimeDelta;
using test_support::TestWorld;

class NodeHelperTest : public testing::Test {
protected:
    NodeHelperTest() : fixture_(128) { RegisterLogicBehaviours(); }
    ~NodeHelperTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
    }
    CQWorldNode* Node(uint32_t flags = kNodeEnabled | kNodeShown)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, flags);
        nodes_.push_back(node);
        return node;
    }
    void Update()
    {
        sector_->Refresh();
        sector_->UpdateNodes();
    }
    static BehaviourTimerCounter* TimerOf(CQWorldNode* node)
    {
        return static_cast<BehaviourTimerCounter*>(node->GetBehaviour(kBehaviourKindTimerCounter));
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
};

// One node operation on a fresh node and what it leaves.
struct TimerCase {
    const char* name;
    void (*operation)(CQWorldNode*);
    bool made;
    float timer;
    float lastStep;
    int32_t counter;
};
void PrintTo(const TimerCase& c, std::ostream* os)
{
    *os << c.name;
}
class TimerOperations : public NodeHelperTest, public testing::WithParamInterface<TimerCase> {};

TEST_P(TimerOperations, MakeTheBehaviourOnlyForAValue)
{
    const TimerCase& c = GetParam();
    CQWorldNode* node = Node();
    c.operation(node);
    BehaviourTimerCounter* timer = TimerOf(node);
    EXPECT_EQ(timer != nullptr, c.made);
    EXPECT_EQ(node->GetTimerValue(), c.timer);
    EXPECT_EQ(node->GetCounterValue(), c.counter);
    if (timer != nullptr) {
        EXPECT_EQ(timer->lastStep, c.lastStep);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TimerOperations,
    testing::Values(TimerCase{"SetTimerZero", [](CQWorldNode* n) { n->SetTimer(0.0f); }, false, 0, 0, 0},
                    TimerCase{"SetCounterZero", [](CQWorldNode* n) { n->SetCounter(0); }, false, 0, 0, 0},
                    TimerCase{"AdvanceByZero", [](CQWorldNode* n) { n->AdvanceTimer(0.0f); }, false, 0, 0, 0},
                    TimerCase{"AddZero", [](CQWorldNode* n) { n->AddToCounter(0); }, false, 0, 0, 0},
                    TimerCase{"StopWithout", [](CQWorldNode* n) { n->SetTimerRunning(false); }, false, 0, 0, 0},
                    TimerCase{"AddMinusTwo", [](CQWorldNode* n) { n->AddToCounter(-2); }, true, 0, 0, -2},
                    TimerCase{"SetFiveAfterThree",
                              [](CQWorldNode* n) {
                                  n->SetTimer(3.0f);
                                  n->SetTimer(5.0f);
                              },
                              true, 5, 2, 0},
                    TimerCase{"AdvanceTwice",
                              [](CQWorldNode* n) {
                                  n->AdvanceTimer(1.5f);
                                  n->AdvanceTimer(0.25f);
                              },
                              true, 1.75f, 0.25f, 0},
                    TimerCase{"CounterSetThenAdded",
                              [](CQWorldNode* n) {
                                  n->SetCounter(4);
                                  n->AddToCounter(3);
                              },
                              true, 0, 0, 7},
                    TimerCase{"StartMakesIt", [](CQWorldNode* n) { n->SetTimerRunning(true); }, true, 0, 0, 0}),
    [](const testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST_F(NodeHelperTest, ARunningTimerGainsTheFrameStepAndAStoppedOneDisarmsItself)
{
    ScopedTimeDelta step(1.0f / 60.0f);
    CQWorldNode* node = Node();
    node->SetTimerRunning(true);
    EXPECT_NE(node->Flags() & kNodeTimerRunning, 0u);
    for (int i = 0; i < 60; ++i)
        Update();
    EXPECT_NEAR(node->GetTimerValue(), 1.0f, 1e-5f);
    EXPECT_EQ(TimerOf(node)->lastStep, 1.0f / 60.0f);
    node->SetTimerRunning(false);
    const float kept = node->GetTimerValue();
    Update();
    EXPECT_EQ(node->GetTimerValue(), kept);
    EXPECT_EQ(TimerOf(node)->flags & kCallbackSectorUpdate, 0);
    EXPECT_NE(node->StateFlags() & kNodeStateSectorUpdate, 0u);
    // Resuming goes on from the kept value.
    node->SetTimerRunning(true);
    Update();
    EXPECT_NEAR(node->GetTimerValue(), kept + 1.0f / 60.0f, 1e-6f);
}

TEST_F(NodeHelperTest, TimerValuesComeFromTheCreationRecordAndGoWithACopy)
{
    CQWorldNode* node = Node();
    auto* timer = static_cast<BehaviourTimerCounter*>(
        CQBehaviour::Create(BehaviourTimerCounter::GetTypeId(), node, "Unknown", nullptr, nullptr));
    ASSERT_NE(timer, nullptr);
    TimerCounterCreationRecord record;
    record.timerValue = 2.5f;
    record.lastStep = 0.5f;
    record.counterValue = 9;
    timer->ReadEntityData(&record, 0);
    node->AddBehaviour(timer);
    CQWorldNode* clone = Node();
    ASSERT_NE(timer->Clone(sector_, clone, true, nullptr), nullptr);
    EXPECT_EQ(clone->GetTimerValue(), 2.5f);
    EXPECT_EQ(clone->GetCounterValue(), 9);
    EXPECT_EQ(TimerOf(clone)->lastStep, 0.5f);
}

class RecordingOwner : public NodeReferenceOwner {
public:
    int ReleaseNode(CQWorldNode* node) override
    {
        released.push_back(node);
        return 1;
    }
    std::vector<CQWorldNode*> released;
};

TEST_F(NodeHelperTest, ANodeReferenceNamesItsRecordsTargetAndReleasesItWhenRemoved)
{
    CQWorldNode* placeholder = Node();
    placeholder->SetFlags(0x3, 0x3, 0, 1);
    auto* reference = static_cast<CQBehaviourNodeRef*>(
        CQBehaviour::Create(CQBehaviourNodeRef::GetTypeId(), placeholder, "Unknown", nullptr, nullptr));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(placeholder->StateFlags() & 0x3u, 0u);
    placeholder->AddBehaviour(reference);
    EXPECT_EQ(reference->GetTarget(), nullptr);
    reference->OnRemoveFromWorld(&world_);  // nothing to release

    RecordingOwner owner;
    ReferenceRecord record;
    CQWorldNode* designated = Node();
    reference->referencing = &owner;
    reference->record = &record;
    EXPECT_EQ(reference->GetTarget(), nullptr);
    reference->OnRemoveFromWorld(&world_);
    EXPECT_TRUE(owner.released.empty());
    record.user = designated;
    EXPECT_EQ(reference->GetTarget(), designated);
    reference->OnRemoveFromWorld(&world_);
    EXPECT_EQ(owner.released, (std::vector<CQWorldNode*>{designated}));
}

struct ObserveCase {
    const char* name;
    uint32_t hash;
    bool named;
    bool turns;
};
void PrintTo(const ObserveCase& c, std::ostream* os)
{
    *os << c.name;
}
class ObserveNode : public NodeHelperTest, public testing::WithParamInterface<ObserveCase> {};

TEST_P(ObserveNode, TurnsOnlyTowardsANodeFoundAtStageZero)
{
    const ObserveCase& c = GetParam();
    CQWorldNode* watcher = Node();
    CQWorldNode* watched = Node();
    auto* own = new Transform(0);
    own->SetPosition(Vector3{1.0f, 2.0f, 3.0f, 1.0f});
    watcher->BaseTransform() = own;
    auto* other = new Transform(0);
    other->SetPosition(Vector3{4.0f, 6.0f, -9.0f, 1.0f});
    watched->BaseTransform() = other;
    if (c.named)
        world_.Name(watched, 0xC0FFEE);
    auto* observe = static_cast<BehaviourObserveNode*>(
        CQBehaviour::Create(BehaviourObserveNode::GetTypeId(), watcher, "Unknown", nullptr, nullptr));
    ASSERT_NE(observe, nullptr);
    ObserveNodeCreationRecord record;
    record.observedHash = c.hash;
    observe->ReadEntityData(&record, 0);
    watcher->AddBehaviour(observe);
    observe->Notify(&world_, 0);
    EXPECT_EQ(watcher->GetObservedNode(), c.turns ? watched : nullptr);
    EXPECT_EQ((observe->flags & kCallbackSectorUpdate) != 0, c.turns);
    own->flags &= ~kTransformChanged;
    Update();
    if (!c.turns) {
        EXPECT_EQ(own->rotation.w, 1.0f);
        return;
    }
    // Row 2 of the node's matrix points at the watched node; the position stays.
    Matrix44 m;
    own->GetMatrix(&m);
    const float d[3] = {3.0f, 4.0f, -12.0f};
    const float length = 13.0f;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(m.m[2][axis], d[axis] / length, 1e-5f) << "axis " << axis;
    EXPECT_EQ(own->position.x, 1.0f);
    EXPECT_EQ(own->position.z, 3.0f);
    EXPECT_NE(own->flags & kTransformChanged, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, ObserveNode,
                         testing::Values(ObserveCase{"NoName", 0, true, false},
                                         ObserveCase{"NameNotInTheWorld", 0xBEEF, true, false},
                                         ObserveCase{"Found", 0xC0FFEE, true, true}),
                         [](const testing::TestParamInfo<ObserveCase>& info) { return std::string(info.param.name); });

int g_poolObjectsAlive = 0;
class CountedPool : public NodePoolObject {
public:
    CountedPool() { ++g_poolObjectsAlive; }
    ~CountedPool() override { --g_poolObjectsAlive; }
};
class CountedReference : public NodePoolReferenceObject {
public:
    CountedReference() { ++g_poolObjectsAlive; }
    ~CountedReference() override { --g_poolObjectsAlive; }
};

TEST_F(NodeHelperTest, PoolObjectsSharedByCopiesAreDestroyedOnceWithTheLastHolder)
{
    g_poolObjectsAlive = 0;
    CQWorldNode* source = Node();
    auto* info = static_cast<BehaviourPoolInfo*>(source->GetPoolInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(source->GetPoolInfo(), info);
    EXPECT_NE(source->StateFlags() & kNodeStatePoolInfo, 0u);
    PoolInfoCreationRecord record;
    record.nodePool = new CountedPool;
    record.poolReference = new CountedReference;
    record.membership = new PoolMembershipRecord;
    record.entity = new PoolEntityRecord;
    info->ReadEntityData(&record, 0);
    EXPECT_EQ(info->NodePool(), record.nodePool);
    CQWorldNode* first = Node();
    CQWorldNode* second = Node();
    auto* copyA = static_cast<BehaviourPoolInfo*>(info->Clone(sector_, first, true, nullptr));
    auto* copyB = static_cast<BehaviourPoolInfo*>(copyA->Clone(sector_, second, true, nullptr));
    ASSERT_NE(copyB, nullptr);
    EXPECT_EQ(copyB->PoolReference(), record.poolReference);
    EXPECT_EQ(g_poolObjectsAlive, 2);
    source->Release();
    first->Release();
    nodes_.erase(nodes_.begin(), nodes_.begin() + 2);
    EXPECT_EQ(g_poolObjectsAlive, 2);
    second->Release();
    nodes_.clear();
    EXPECT_EQ(g_poolObjectsAlive, 0);
}

} // namespace
