// The condition behaviour: its designer data, triggers (frames, time, kernel events), watched
// nodes, the true and false lists, the after-modes with repeats and intervals, the edge set-up
// at load, copies, and designer data it must cut or reject.

#include "engine/behaviours/behaviour_condition.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/log/events.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using namespace feature_test;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::ScopedTimeDelta;
using test_support::TestWorld;

// A condition's designer data. Its tree is one test leaf whose answer the test changes.
struct ConditionPlan {
    int32_t passKey = 0;
    int32_t priority = 0;
    int32_t triggerMode = 0;
    int32_t triggerValue = 0;  // frames or milliseconds
    std::string eventName;
    int32_t afterMode = 0;
    int32_t repeatCount = 0;
    int32_t intervalUnit = 1;
    int32_t interval = 0;
    int32_t restartAfterRepeats = 0;
    int32_t answer = 1;
    std::vector<int32_t> trueTags{1};  // record steps without delay
    std::vector<int32_t> falseTags{2};
    std::vector<std::pair<uint32_t, int32_t>> watches;
    int32_t initialEdge = 2;
};

void WriteSteps(DesignerDataWriter& data, const std::vector<int32_t>& tags)
{
    std::vector<StoredEntry> entries;
    for (int32_t tag : tags) {
        StoredEntry entry;
        entry.tag = tag;
        entries.push_back(entry);
    }
    WriteList(data, entries);
}

std::vector<uint8_t> Write(const ConditionPlan& p, int32_t watchCountOverride = -1)
{
    DesignerDataWriter data(true);
    data.Int(p.passKey).Int(p.priority).Int(p.triggerMode);
    if (p.triggerMode == kConditionTriggerFrames || p.triggerMode == kConditionTriggerTime)
        data.Int(p.triggerValue);
    else if (p.triggerMode == kConditionTriggerEvent)
        data.String(p.eventName);
    data.Int(p.afterMode);
    if (p.afterMode == kConditionAfterRepeat)
        data.Int(p.repeatCount).Int(p.intervalUnit).Int(p.interval).Int(p.restartAfterRepeats);
    // Tree: all of one leaf answering p.answer.
    data.Int(kCombineAll).Int(kResultValue).Int(1);
    data.Int(kConditionLeaf).Hash(kAnswerHash).Hash(kTestModule);
    data.Int(4).Hash(kAnswerLayout).Int(p.answer).Hash(0).Int(0);
    data.Int(kResultValueNoMemory);
    WriteSteps(data, p.trueTags);
    WriteSteps(data, p.falseTags);
    data.Int(watchCountOverride >= 0 ? watchCountOverride : int32_t(p.watches.size()));
    for (const auto& [hash, expected] : p.watches)
        data.Hash(hash).Int(expected);
    data.Int(p.initialEdge);
    return data.Bytes();
}

class ConditionTest : public testing::Test {
protected:
    ConditionTest() : fixture_(128) { RegisterLogicBehaviours(); }

    // A condition read from the plan on an enabled node, bound at stages 0 and 2.
    CQBehaviourCondition* Make(const ConditionPlan& plan, CQWorldNode** outNode = nullptr)
    {
        bytes_.push_back(Write(plan));
        return MakeFrom(bytes_.back(), outNode);
    }
    CQBehaviourCondition* MakeFrom(const std::vector<uint8_t>& bytes, CQWorldNode** outNode = nullptr)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        auto* condition = static_cast<CQBehaviourCondition*>(
            CQBehaviour::Create(CQBehaviourCondition::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(condition, nullptr);
        world_.reader = ReaderOver(bytes);
        condition->ReadData(&world_);
        node->AddBehaviour(condition);
        condition->Notify(&world_, 0);
        condition->Notify(&world_, 2);
        if (outNode != nullptr)
            *outNode = node;
        return condition;
    }
    static void SetAnswer(CQBehaviourCondition* condition, int32_t answer)
    {
        ASSERT_EQ(condition->tree.childCount, 1);
        auto* leaf = static_cast<ffTestAnswer*>(ConditionChildren(&condition->tree)[0].leaf.instance);
        ASSERT_NE(leaf, nullptr);
        leaf->params.answer = answer;
    }
    void TearDown() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        nodes_.clear();
        EXPECT_EQ(TheLog().live, 0);
    }
    // Fired steps of one pass.
    std::vector<std::string> Fired(const std::vector<std::string>& calls)
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("fire", 0) == 0)
                out.push_back(call);
        return out;
    }

    ScopedTestFeatures features_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

// A plan and, pass by pass, the step's answer, the steps fired and whether the node is
// still enabled afterwards.
struct Pass {
    int32_t answer;
    std::vector<std::string> fired;
    bool enabled = true;
};
struct RunCase {
    const char* name;
    ConditionPlan plan;
    float frameTime;
    std::vector<Pass> passes;
};
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConditionRuns : public ConditionTest, public testing::WithParamInterface<RunCase> {};

TEST_P(ConditionRuns, AnswersPassByPassAsItsModesSay)
{
    const RunCase& c = GetParam();
    ScopedTimeDelta step(c.frameTime);
    CQWorldNode* node = nullptr;
    CQBehaviourCondition* condition = Make(c.plan, &node);
    for (size_t i = 0; i < c.passes.size(); ++i) {
        TheLog().calls.clear();
        const int32_t answer = condition->UpdateCondition();
        EXPECT_EQ(answer, c.passes[i].answer) << "pass " << i + 1;
        EXPECT_EQ(Fired(TheLog().calls), c.passes[i].fired) << "pass " << i + 1;
        EXPECT_EQ((node->Flags() & kNodeEnabled) != 0, c.passes[i].enabled) << "pass " << i + 1;
    }
}

ConditionPlan Frames(int32_t frames, int32_t afterMode)
{
    ConditionPlan p;
    p.triggerMode = kConditionTriggerFrames;
    p.triggerValue = frames;
    p.afterMode = afterMode;
    return p;
}
ConditionPlan Repeat(int32_t count, int32_t interval, int32_t restart)
{
    ConditionPlan p;
    p.afterMode = kConditionAfterRepeat;
    p.repeatCount = count;
    p.interval = interval;
    p.restartAfterRepeats = restart;
    return p;
}
ConditionPlan Timed(int32_t milliseconds)
{
    ConditionPlan p;
    p.triggerMode = kConditionTriggerTime;
    p.triggerValue = milliseconds;
    return p;
}
ConditionPlan Answering(ConditionPlan p, int32_t answer)
{
    p.answer = answer;
    return p;
}

const std::vector<std::string> kTrue = {"fire 1"};
const std::vector<std::string> kFalse = {"fire 2"};
const float kSixtieth = 1.0f / 60.0f;

INSTANTIATE_TEST_SUITE_P(
    Modes, ConditionRuns,
    testing::Values(
        RunCase{"EveryThirdFrame", Frames(3, kConditionAfterWait), kSixtieth,
                {{0, {}}, {0, {}}, {6, kTrue}, {0, {}}, {0, {}}, {6, kTrue}}},
        RunCase{"TimeReachedWhenTheSumEqualsTheLimit", Timed(500), 0.25f, {{0, {}}, {6, kTrue}, {0, {}}, {6, kTrue}}},
        RunCase{"NoTriggerEvaluatesEveryPass", ConditionPlan{}, kSixtieth, {{6, kTrue}, {6, kTrue}}},
        RunCase{"TrueThenDisable", Frames(1, kConditionAfterDisable), kSixtieth, {{5, kTrue, false}, {0, {}, false}}},
        RunCase{"FalseNeverDisables", Answering(Frames(1, kConditionAfterDisable), 0), kSixtieth,
                {{6, kFalse}, {6, kFalse}}},
        RunCase{"RepeatOnceDisables", Repeat(1, 2, 0), kSixtieth, {{5, kTrue, false}}},
        RunCase{"RepeatThreeTimesThenDisable", Repeat(3, 2, 0), kSixtieth,
                {{1, kTrue}, {0, {}}, {2, {}}, {3, {}}, {0, {}}, {2, {}}, {5, {}, false}}},
        RunCase{"RepeatWithoutEnd", Repeat(0, 1, 0), kSixtieth,
                {{1, kTrue}, {2, {}}, {3, {}}, {2, {}}, {3, {}}, {2, {}}, {3, {}}}},
        RunCase{"RepeatsUsedUpGoBackToWaiting", Repeat(2, 1, 1), kSixtieth, {{1, kTrue}, {2, {}}, {6, {}}, {1, kTrue}, {2, {}}, {6, {}}}},
        RunCase{"OtherAfterModeKeepsExecuting", Frames(1, 7), kSixtieth, {{3, kTrue}, {3, {}}, {3, {}}}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(ConditionTest, AWatchedNodeInTheWrongStateCostsAWholeTriggerPeriod)
{
    CQWorldNode* watched = AddTopLevelNode(sector_, kNodeShown);
    nodes_.push_back(watched);
    world_.Name(watched, 0x5151);
    ConditionPlan plan = Frames(2, kConditionAfterWait);
    plan.watches = {{0x5151, 1}};
    CQBehaviourCondition* condition = Make(plan);
    ASSERT_EQ(condition->watchCount, 1);
    EXPECT_EQ(condition->watches[0].node, watched);
    EXPECT_EQ(condition->UpdateCondition(), 0);
    EXPECT_EQ(condition->UpdateCondition(), 0);  // trigger passed, watch failed
    watched->Flags() |= kNodeEnabled;
    EXPECT_EQ(condition->UpdateCondition(), 0);  // a new period starts
    EXPECT_EQ(condition->UpdateCondition(), 6);
}

TEST_F(ConditionTest, AWatchedNodeTheWorldDoesNotHoldNeverMatches)
{
    ConditionPlan plan;
    plan.watches = {{0x7777, 0}, {0x7778, 1}};
    CQBehaviourCondition* condition = Make(plan);
    ASSERT_EQ(condition->watchCount, 2);
    EXPECT_EQ(condition->watches[0].node, nullptr);
    EXPECT_EQ(condition->watches[0].nameHash, 0x7777u);
    for (int i = 0; i < 3; ++i) {
        TheLog().calls.clear();
        EXPECT_EQ(condition->UpdateCondition(), 0);
        EXPECT_TRUE(TheLog().calls.empty());
    }
}

TEST_F(ConditionTest, ADisabledNodeFreezesTheCondition)
{
    CQWorldNode* node = nullptr;
    CQBehaviourCondition* condition = Make(Frames(2, kConditionAfterWait), &node);
    EXPECT_EQ(condition->UpdateCondition(), 0);
    node->Flags() &= ~kNodeEnabled;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(condition->UpdateCondition(), 0);
    EXPECT_EQ(condition->accumulator.frames, 1u);
    node->Flags() |= kNodeEnabled;
    EXPECT_EQ(condition->UpdateCondition(), 6);
}

TEST_F(ConditionTest, TheResultPicksTheListAtEachEvaluation)
{
    CQBehaviourCondition* condition = Make(ConditionPlan{});
    std::vector<std::string> all;
    for (int32_t answer : {1, 0, 0, 1}) {
        SetAnswer(condition, answer);
        TheLog().calls.clear();
        condition->UpdateCondition();
        for (const std::string& call : Fired(TheLog().calls))
            all.push_back(call);
    }
    EXPECT_EQ(all, (std::vector<std::string>{"fire 1", "fire 2", "fire 2", "fire 1"}));
}

TEST_F(ConditionTest, TheSectorPassStepsOnlyEnabledConditionsOfItsKey)
{
    ConditionPlan one;
    one.passKey = 1;
    one.trueTags = {11};
    ConditionPlan zero;
    zero.trueTags = {10};
    CQBehaviourCondition* a = Make(one);
    CQBehaviourCondition* b = Make(zero);
    ConditionPlan off = zero;
    off.trueTags = {12};
    CQBehaviourCondition* c = Make(off);
    c->enabled = 0;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    TheLog().calls.clear();
    sector_->UpdateConditions(1);
    EXPECT_EQ(Fired(TheLog().calls), (std::vector<std::string>{"fire 11"}));
    TheLog().calls.clear();
    sector_->UpdateConditions(0);
    EXPECT_EQ(Fired(TheLog().calls), (std::vector<std::string>{"fire 10"}));
}

TEST_F(ConditionTest, ANamedEventTriggersOnceAndNotAfterTheStageReset)
{
    ASSERT_EQ(bkInitEvents(), 1);
    ConditionPlan plan;
    plan.triggerMode = kConditionTriggerEvent;
    plan.eventName = "conditiontest_go";
    CQBehaviourCondition* condition = Make(plan);
    ASSERT_NE(condition->eventClient, nullptr);
    EXPECT_EQ(condition->UpdateCondition(), 0);
    EXPECT_EQ(bkGenerateEvent("conditiontest_go", "", nullptr, 1), 1);
    EXPECT_EQ(condition->UpdateCondition(), 6);
    EXPECT_EQ(condition->UpdateCondition(), 0);
    // A disabled condition ignores the event.
    condition->enabled = 0;
    bkGenerateEvent("conditiontest_go", "", nullptr, 1);
    condition->enabled = 1;
    EXPECT_EQ(condition->UpdateCondition(), 0);

    condition->OnStageReset(0);
    EXPECT_EQ(condition->eventClient, nullptr);
    EXPECT_EQ(condition->eventName[0], '\0');
    // The event went with its last reference.
    EXPECT_EQ(bkGenerateEvent("conditiontest_go", "", nullptr, 1), 0);
    condition->Notify(&world_, 0);
    EXPECT_EQ(condition->eventClient, nullptr);
    bkGenerateEvent("conditiontest_go", "", nullptr, 1);
    EXPECT_EQ(condition->UpdateCondition(), 0);
    bkShutdownEvents();
}

struct EdgeCase {
    const char* name;
    int32_t initialEdge;
    uint32_t stateAfterLoad;  // tree flag bits
};
void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << c.name;
}
class ConditionEdges : public ConditionTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(ConditionEdges, StageTwoSetsTheTreesPreviousResult)
{
    ConditionPlan plan;
    plan.initialEdge = GetParam().initialEdge;
    TheLog().calls.clear();
    CQBehaviourCondition* condition = Make(plan);
    EXPECT_EQ(condition->tree.state & (kConditionEvaluated | kConditionPrevious), GetParam().stateAfterLoad);
    // Only an evaluation at load asks the leaf.
    bool asked = false;
    for (const std::string& call : TheLog().calls)
        asked = asked || call.rfind("answer", 0) == 0;
    EXPECT_EQ(asked, GetParam().initialEdge == 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, ConditionEdges,
                         testing::Values(EdgeCase{"EvaluateOnce", 0, kConditionEvaluated | kConditionPrevious},
                                         EdgeCase{"AssumeTrue", 1, kConditionPrevious},
                                         EdgeCase{"Forget", 2, 0}),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST_F(ConditionTest, ACopyHasItsOwnListsAndStartsEnabledWithEdgeZero)
{
    ConditionPlan plan = Frames(2, kConditionAfterWait);
    plan.initialEdge = 1;
    plan.priority = 9;
    plan.watches = {{0x4242, 1}};
    CQBehaviourCondition* source = Make(plan);
    source->enabled = 0;
    source->UpdateCondition();
    CQWorldNode* target = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
    nodes_.push_back(target);
    auto* copy = static_cast<CQBehaviourCondition*>(source->Clone(sector_, target, true, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->enabled, 1);
    EXPECT_EQ(copy->initialEdge, 0);
    EXPECT_EQ(copy->priority, 9);
    EXPECT_EQ(copy->triggerLimit.frames, 2u);
    EXPECT_NE(copy->trueList, source->trueList);
    EXPECT_NE(copy->falseList, source->falseList);
    ASSERT_EQ(copy->watchCount, 1);
    EXPECT_NE(copy->watches, source->watches);
    EXPECT_EQ(copy->watches[0].nameHash, 0x4242u);
    EXPECT_EQ(copy->tree.childCount, 1);
}

TEST_F(ConditionTest, AResetGoesBackToWaitingWithBothListsReset)
{
    ConditionPlan plan = Frames(1, 7);
    CQBehaviourCondition* condition = Make(plan);
    TheLog().calls.clear();
    EXPECT_EQ(condition->UpdateCondition(), 3);
    EXPECT_EQ(condition->state, kConditionExecuting);
    condition->Reset();
    EXPECT_EQ(condition->state, kConditionWaiting);
    TheLog().calls.clear();
    EXPECT_EQ(condition->UpdateCondition(), 3);
    EXPECT_EQ(Fired(TheLog().calls), kTrue);
}

TEST_F(ConditionTest, AWatchCountTheDataCannotHoldIsCut)
{
    ConditionPlan plan;
    plan.watches = {{0x1, 1}};
    bytes_.push_back(Write(plan, 0x7fffffff));
    CQBehaviourCondition* condition = MakeFrom(bytes_.back());
    // Cut to what the bytes can hold, not allocated for the stored count.
    EXPECT_GE(condition->watchCount, 1);
    EXPECT_LE(condition->watchCount, int32_t(bytes_.back().size()));
    EXPECT_EQ(condition->watches[0].nameHash, 0x1u);
    EXPECT_TRUE(world_.reader.RanOut());
}

} // namespace
