// The features that steer designer logic: their table records and blocks, attaching,
// enabling, resetting, nesting and retiming action lists, resetting and asking conditions,
// evaluating expressions and driving state machines, on nodes of a test world.

#include "engine/features/logic/logic_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "../feature_fixture.h"
#include "../state_machine_writer.h"
#include "engine/behaviours/behaviour_condition.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/features/engine_features.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/data_reader.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/state_machine.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using namespace feature_test;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestWorld;

constexpr uint32_t kTarget = 0x7A001;
constexpr uint32_t kSource = 0x7A002;
constexpr uint32_t kOther = 0x7A003;
constexpr uint32_t kMissing = 0x7A0FF;
constexpr uint32_t kStateA = 0x100;
constexpr uint32_t kStateB = 0x200;
constexpr uint32_t kNowhere = 0xDEAD;

std::vector<int32_t> Tags(CQActionListEntry* head)
{
    std::vector<int32_t> tags;
    if (head == nullptr)
        return tags;
    CQActionListEntry* at = head;
    do {
        tags.push_back(static_cast<faTestRecord*>(at)->params.tag);
        EXPECT_EQ(at->next->previous, at) << "the ring's links agree";
        at = at->next;
    } while (at != head && tags.size() < 100);
    return tags;
}

class LogicFeatureTest : public EngineFeatureTest {
protected:
    // A condition behaviour on the node, with lists of record steps.
    CQBehaviourCondition* AddCondition(CQWorldNode* node, const std::vector<int32_t>& trueTags,
                                       const std::vector<int32_t>& falseTags)
    {
        auto* condition = new CQBehaviourCondition(node);
        condition->trueList = trueTags.empty() ? nullptr : MakeRecordList(trueTags);
        condition->falseList = falseTags.empty() ? nullptr : MakeRecordList(falseTags);
        node->AddBehaviour(condition);
        return condition;
    }

    // A machine read from the elements onto the node, taken through the load stages.
    CQStateMachine* AddMachine(CQWorldNode* node, const std::vector<Element>& elements)
    {
        bytes_.push_back(WriteMachine(elements));
        world_.reader = ReaderOver(bytes_.back());
        auto* machine = static_cast<CQStateMachine*>(
            CQBehaviour::Create(HashName("CQStateMachine"), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(machine, nullptr);
        machine->ReadStates(&world_.reader, int(elements.size()));
        node->AddBehaviour(machine);
        for (int stage = 0; stage <= kStateMachineStartStage; ++stage)
            machine->Notify(&world_, stage);
        return machine;
    }

    std::vector<std::string> Fired()
    {
        std::vector<std::string> fired;
        for (const std::string& call : TheLog().calls)
            if (call.rfind("fire", 0) == 0)
                fired.push_back(call);
        TheLog().calls.clear();
        return fired;
    }

    std::vector<std::vector<uint8_t>> bytes_;
};

using Fires = std::vector<std::string>;

// ---- table records and blocks ----

struct RecordCase {
    const char* name;
    bool function;
    uint32_t layoutId;
    std::vector<uint32_t> types;  // parameter types in block order
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class LogicFeatureRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(LogicFeatureRecords, AreFoundByTheirNameHashWithTheirLayoutAndParameters)
{
    const RecordCase& c = GetParam();
    // A firing step calls an action's execute function unasked; a test may have none yet.
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, c.function, !c.function);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->layoutId, c.layoutId);
    EXPECT_EQ(ParameterTypes(block.get()), c.types);
}

constexpr uint32_t N = kTypeNode;
constexpr uint32_t B = kTypeByteBool;
constexpr uint32_t I = kTypeInt32;
constexpr uint32_t E = kTypeEnum;
constexpr uint32_t F = kTypeFloat;
constexpr uint32_t S = kTypeString;

INSTANTIATE_TEST_SUITE_P(
    Family, LogicFeatureRecords,
    testing::Values(
        RecordCase{"faAttachActionList", false, 0x7EEB309C, {N, N, B}},
        RecordCase{"faEnableActionList", false, 0x597147B2, {N, B}},
        RecordCase{"faResetActionList", false, 0x59724EB8, {N}},
        RecordCase{"faExecuteActionList", false, 0x439B9C17,
                   {kTypeActionList, kTypeBitfield, kTypeBitfieldEntry, kTypeBitfieldEntry}},
        RecordCase{"FaSetActionListProperties", false, 0x3C04A027, {E, N, N, B, I, B, B, B, B, E, F, I, E, F, I, B, I}},
        RecordCase{"faResetCondition", false, 0x597147B2, {N, B}},
        RecordCase{"ffConditionIsExecuting", true, 0x59724EB8, {N}},
        RecordCase{"ffEvaluateExpression", true, 0xEAE946F1, {kTypeExpression}},
        RecordCase{"FaEnableStateMachine", false, 0x2CC3E663, {N, B, B}},
        RecordCase{"faExecCompleteStateMachine", false, 0x597147B2, {N, B}},
        RecordCase{"faResetStateMachine", false, 0x59724EB8, {N}},
        RecordCase{"ffTestCurrentStateCompletedUpdates", true, 0x492BDB5A, {N, N, I, E}},
        RecordCase{"ffTransitionConditionStringMatch", true, 0x258702BD, {S}},
        RecordCase{"faTransitionPoint", false, 0x258702BD, {S}},
        RecordCase{"faWait", false, 0, {}},
        RecordCase{"faDebugEcho", false, 0xDFD54C73, {S, B}}),
    test_support::CaseNameFrom(&RecordCase::name));

TEST(LogicFeatureBlocks, ResetGivesTheDefaults)
{
    FaSetActionListProperties retime;
    std::memset(&retime.params, 0x5A, sizeof retime.params);
    retime.ResetParams();
    const SetActionListPropertiesParams& p = retime.params;
    EXPECT_EQ(p.which, 2);
    EXPECT_EQ(p.conditionNode.nameHash, 0u);
    EXPECT_EQ(p.listNode.handle, nullptr);
    EXPECT_EQ(p.setRepeatCount, 0);
    EXPECT_EQ(p.repeatCount, 1);
    EXPECT_EQ(p.setRepeatForever, 0);
    EXPECT_EQ(p.pendingSource, 2);
    EXPECT_EQ(p.pendingSeconds, 0.0f);
    EXPECT_EQ(p.doneSource, 2);
    EXPECT_EQ(p.allSteps, 1);
    EXPECT_EQ(p.stepIndex, 0);

    ffTestCurrentStateCompletedUpdates updates;
    std::memset(&updates.params, 0x5A, sizeof updates.params);
    updates.ResetParams();
    EXPECT_EQ(updates.params.reference, 0);
    EXPECT_EQ(updates.params.comparison, 4);
    EXPECT_EQ(updates.params.addNode.nameHash, 0u);

    ffEvaluateExpression expression;
    EXPECT_EQ(expression.NeedsActivate(), 1);
    EXPECT_EQ(expression.NeedsBind(), 1);
    EXPECT_EQ(expression.NeedsRelease(), 1);
}

// The nested list's option bits are read from designer data as two flags of one word.
TEST(LogicFeatureBlocks, NestedListOptionsAreReadAsTwoBitsOfOneWord)
{
    test_support::DesignerDataWriter data(true);
    data.Int(0).Int(1).Int(1);  // no nested list, then the two bits: restart, finished
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = ReaderOver(bytes);
    faExecuteActionList step;
    step.ResetParams();
    step.params.options = 0xF0;
    step.ReadDesignerData(&reader);
    EXPECT_EQ(step.params.list, nullptr);
    EXPECT_EQ(step.params.options, kNestedListRestart | kNestedListFinished);
}

// ---- attaching, enabling and resetting lists ----

TEST_F(LogicFeatureTest, AttachingACopyAppendsAnIndependentCopyAndLeavesTheSource)
{
    CQWorldNode* target = Node(kTarget);
    CQWorldNode* source = Node(kSource);
    target->SetActionList(MakeRecordList({1, 2}));
    source->SetActionList(MakeRecordList({3, 4}));
    auto* attach = Make<faAttachActionList>();
    attach->params.target = NodeRef(kTarget);
    attach->params.source = NodeRef(kSource);
    attach->params.copy = 1;
    RunAction(attach);
    EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Tags(source->GetActionList()), (std::vector<int32_t>{3, 4}));
    // The copy is the target's own: changing the source's steps leaves it alone.
    static_cast<faTestRecord*>(source->GetActionList())->params.tag = 30;
    EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2, 3, 4}));
    // A second attachment goes after the first.
    RunAction(attach);
    EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2, 3, 4, 30, 4}));
    delete attach;
}

TEST_F(LogicFeatureTest, AttachingWithoutCopyMovesTheSourcesRing)
{
    CQWorldNode* target = Node(kTarget);
    CQWorldNode* source = Node(kSource);
    CQWorldNode* other = Node(kOther);
    target->SetActionList(MakeRecordList({1}));
    source->SetActionList(MakeRecordList({2, 3}));
    other->SetActionList(MakeRecordList({4}));
    auto* attach = Make<faAttachActionList>();
    attach->params.target = NodeRef(kTarget);
    attach->params.source = NodeRef(kSource);
    RunAction(attach);
    EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(source->GetActionList(), nullptr);
    // The source has nothing left to give.
    RunAction(attach);
    EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2, 3}));
    attach->params.source = NodeRef(kOther);
    RunAction(attach);
    EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2, 3, 4}));
    delete attach;
}

TEST_F(LogicFeatureTest, AttachingNeedsBothNodesWithListsAndNeverMovesARingIntoItself)
{
    CQWorldNode* target = Node(kTarget);
    CQWorldNode* bare = Node(kOther);
    target->SetActionList(MakeRecordList({1, 2}));
    auto* attach = Make<faAttachActionList>();
    struct Case {
        uint32_t target;
        uint32_t source;
        uint8_t copy;
    };
    for (const Case c : {Case{kTarget, kMissing, 0}, Case{kMissing, kTarget, 1}, Case{kTarget, kOther, 1},
                         Case{kOther, kTarget, 0}, Case{kTarget, kTarget, 0}}) {
        attach->params.target = NodeRef(c.target);
        attach->params.source = NodeRef(c.source);
        attach->params.copy = c.copy;
        RunAction(attach);
        EXPECT_EQ(Tags(target->GetActionList()), (std::vector<int32_t>{1, 2})) << c.target << " " << c.source;
        EXPECT_EQ(bare->GetActionList(), nullptr);
    }
    delete attach;
}

TEST_F(LogicFeatureTest, EnablingAndResettingTheNodesListDriveItsRunningFlag)
{
    CQWorldNode* node = Node(kTarget);
    CQActionListEntry* list = MakeRecordList({1});
    node->SetActionList(list);
    auto* enable = Make<faEnableActionList>();
    enable->params.node = NodeRef(kTarget);
    enable->params.on = 1;
    RunAction(enable);
    EXPECT_NE(node->Flags() & 0x100000u, 0u);
    enable->params.on = 0;
    RunAction(enable);
    EXPECT_EQ(node->Flags() & 0x100000u, 0u);

    list->flags |= kActionDone;
    list->repeatsLeft = 0;
    auto* reset = Make<faResetActionList>();
    reset->params.node = NodeRef(kTarget);
    RunAction(reset);
    EXPECT_EQ(list->flags & kActionDone, 0u);
    EXPECT_EQ(list->repeatsLeft, 1);
    EXPECT_NE(node->Flags() & 0x100000u, 0u) << "the list starts again";

    // A node without a list is not set running.
    CQWorldNode* bare = Node(kOther);
    reset->params.node = NodeRef(kOther);
    RunAction(reset);
    EXPECT_EQ(bare->Flags() & 0x100000u, 0u);
    delete enable;
    delete reset;
}

// ---- nested lists ----

class NestedListTest : public LogicFeatureTest {
protected:
    // An outer list of one step running the nested list every frame, for ever.
    faExecuteActionList* MakeRunner(std::vector<int32_t> tags, uint32_t options)
    {
        auto* step = Make<faExecuteActionList>();
        step->feature = EngineRecord("faExecuteActionList", false);
        step->flags = kActionDelayInFrames | kActionIntervalInFrames | kActionRepeatForever;
        step->repeatInterval.frames = 1;
        step->params.options = options;
        CQActionListEntry* nested = MakeRecordList(tags);
        // Each nested step waits one frame.
        CQActionListEntry* at = nested;
        do {
            at->flags |= kActionDelayInFrames;
            at->startDelay.frames = 1;
            at = at->next;
        } while (at != nested);
        ResetActionList(nested);
        step->params.list = nested;
        ResetActionList(step);
        return step;
    }
    void Destroy(faExecuteActionList* step) { DestroyActionList(step); }
    test_support::ScopedTimeDelta frame_{1.0f / 60.0f};
};

TEST_F(NestedListTest, TheStepIsDoneWhenItsNestedListFinishes)
{
    faExecuteActionList* step = MakeRunner({1, 2}, 0);
    CQActionContext context(nullptr, nullptr, nullptr);
    EXPECT_EQ(RunActionListStep(step, &context), 0);
    EXPECT_EQ(Fired(), Fires{}) << "the nested steps wait their frame";
    EXPECT_EQ(step->flags & kActionDone, 0u);
    EXPECT_EQ(step->params.options & kNestedListFinished, 0u);
    EXPECT_EQ(RunActionListStep(step, &context), 1) << "the outer list ends with the nested one";
    EXPECT_EQ(Fired(), (Fires{"fire 1", "fire 2"}));
    EXPECT_NE(step->flags & kActionDone, 0u);
    EXPECT_NE(step->params.options & kNestedListFinished, 0u);
    Destroy(step);
}

TEST_F(NestedListTest, OnlyTheRestartOptionRunsAFinishedNestedListAgain)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "no restart");
        faExecuteActionList* step = MakeRunner({5}, restart ? kNestedListRestart : 0);
        CQActionContext context(nullptr, nullptr, nullptr);
        RunActionListStep(step, &context);
        RunActionListStep(step, &context);
        ASSERT_EQ(Fired(), Fires{"fire 5"});
        // The outer list starts over; the nested one had finished.
        ResetActionList(step);
        const int first = RunActionListStep(step, &context);
        if (restart) {
            EXPECT_EQ(first, 0) << "the nested list waits its frame again";
            EXPECT_EQ(step->params.options & kNestedListFinished, 0u);
            EXPECT_EQ(RunActionListStep(step, &context), 1);
            EXPECT_EQ(Fired(), Fires{"fire 5"});
        } else {
            EXPECT_EQ(first, 1) << "a finished nested list reports finished at once";
            EXPECT_EQ(Fired(), Fires{});
        }
        Destroy(step);
    }
}

TEST_F(NestedListTest, AMissingNestedListCountsAsFinished)
{
    auto* step = Make<faExecuteActionList>();
    RunAction(step);
    EXPECT_NE(step->flags & kActionDone, 0u);
    EXPECT_NE(step->params.options & kNestedListFinished, 0u);
    delete step;
}

// ---- retiming ----

// Three steps: 0 counts seconds, 1 counts frames, 2 is done (its start delay 4 frames).
struct StepState {
    bool frames;
    float seconds;
    uint32_t count;
    uint16_t repeats;
    bool forever;
};
struct RetimeCase {
    const char* name;
    void (*set)(SetActionListPropertiesParams*);
    StepState expected[3];
};
void PrintTo(const RetimeCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr StepState kStep0 = {false, 9.0f, 0, 1, false};
constexpr StepState kStep1 = {true, 0.0f, 9, 1, false};
constexpr StepState kStep2 = {true, 0.0f, 0, 1, false};

class RetimeTest : public LogicFeatureTest, public testing::WithParamInterface<RetimeCase> {
protected:
    void SetUpList(CQWorldNode* node)
    {
        CQActionListEntry* list = MakeRecordList({0, 1, 2});
        steps_[0] = list;
        steps_[1] = list->next;
        steps_[2] = list->next->next;
        steps_[0]->countdown.seconds = 9.0f;
        steps_[0]->repeatInterval.seconds = 0.5f;
        steps_[1]->flags |= kActionCountdownInFrames | kActionIntervalInFrames;
        steps_[1]->countdown.frames = 9;
        steps_[1]->repeatInterval.frames = 6;
        steps_[2]->flags |= kActionDone | kActionCountdownInFrames | kActionDelayInFrames;
        steps_[2]->startDelay.frames = 4;
        steps_[2]->countdown.frames = 0;
        node->SetActionList(list);
    }
    StepState State(int i) const
    {
        const CQActionListEntry* s = steps_[i];
        const bool frames = (s->flags & kActionCountdownInFrames) != 0;
        return StepState{frames, frames ? 0.0f : s->countdown.seconds, frames ? s->countdown.frames : 0u,
                         s->repeatCount, (s->flags & kActionRepeatForever) != 0};
    }
    CQActionListEntry* steps_[3] = {};
};

TEST_P(RetimeTest, ChangesTheChosenStepsInTheirOwnUnits)
{
    const RetimeCase& c = GetParam();
    CQWorldNode* node = Node(kTarget);
    SetUpList(node);
    auto* retime = Make<FaSetActionListProperties>();
    retime->params.listNode = NodeRef(kTarget);
    c.set(&retime->params);
    RunAction(retime);
    for (int i = 0; i < 3; ++i) {
        const StepState got = State(i);
        const StepState& want = c.expected[i];
        EXPECT_EQ(got.frames, want.frames) << "step " << i;
        EXPECT_EQ(got.seconds, want.seconds) << "step " << i;
        EXPECT_EQ(got.count, want.count) << "step " << i;
        EXPECT_EQ(got.repeats, want.repeats) << "step " << i;
        EXPECT_EQ(got.forever, want.forever) << "step " << i;
    }
    delete retime;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetimeTest,
    testing::Values(
        // Defaults: every step from its own interval (pending) or start delay (done).
        RetimeCase{"DefaultsTakeEachStepsOwnTimes",
                   [](SetActionListPropertiesParams*) {},
                   {{false, 0.5f, 0, 1, false}, {true, 0.0f, 6, 1, false}, {true, 0.0f, 4, 1, false}}},
        RetimeCase{"SecondsForEveryPendingStepAFrameStepTakesTheirValue",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 0;
                       p->pendingSeconds = 3.75f;
                       p->doneSource = 9;
                   },
                   {{false, 3.75f, 0, 1, false}, {true, 0.0f, 3, 1, false}, kStep2}},
        RetimeCase{"FramesForEveryPendingStepASecondsStepTakesTheirValue",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 1;
                       p->pendingFrames = 12;
                       p->doneSource = 1;
                       p->doneFrames = 7;
                   },
                   {{false, 12.0f, 0, 1, false}, {true, 0.0f, 12, 1, false}, {true, 0.0f, 7, 1, false}}},
        RetimeCase{"NegativeCountsAreNoFrames",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 0;
                       p->pendingSeconds = -2.0f;
                       p->doneSource = 1;
                       p->doneFrames = -5;
                   },
                   {{false, -2.0f, 0, 1, false}, {true, 0.0f, 0, 1, false}, {true, 0.0f, 0, 1, false}}},
        RetimeCase{"IndexZeroChangesOnlyTheHead",
                   [](SetActionListPropertiesParams* p) {
                       p->allSteps = 0;
                       p->pendingSource = 0;
                       p->pendingSeconds = 1.5f;
                   },
                   {{false, 1.5f, 0, 1, false}, kStep1, kStep2}},
        RetimeCase{"IndexOneChangesOnlyTheSecond",
                   [](SetActionListPropertiesParams* p) {
                       p->allSteps = 0;
                       p->stepIndex = 1;
                       p->pendingSource = 1;
                       p->pendingFrames = 2;
                   },
                   {kStep0, {true, 0.0f, 2, 1, false}, kStep2}},
        RetimeCase{"IndexEqualToTheLengthChangesNothing",
                   [](SetActionListPropertiesParams* p) {
                       p->allSteps = 0;
                       p->stepIndex = 3;
                       p->pendingSource = 1;
                   },
                   {kStep0, kStep1, kStep2}},
        RetimeCase{"NegativeIndexChangesNothing",
                   [](SetActionListPropertiesParams* p) {
                       p->allSteps = 0;
                       p->stepIndex = -1;
                       p->pendingSource = 1;
                   },
                   {kStep0, kStep1, kStep2}},
        RetimeCase{"OtherSourcesLeaveTheCountdowns",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 3;
                       p->doneSource = -1;
                   },
                   {kStep0, kStep1, kStep2}},
        RetimeCase{"RepeatCountKeepsItsLowSixteenBits",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 3;
                       p->doneSource = 3;
                       p->setRepeatCount = 1;
                       p->repeatCount = 0x12345;
                   },
                   {{false, 9.0f, 0, 0x2345, false}, {true, 0.0f, 9, 0x2345, false}, {true, 0.0f, 0, 0x2345, false}}},
        RetimeCase{"RepeatCountIgnoredUnlessAsked",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 3;
                       p->doneSource = 3;
                       p->repeatCount = 7;
                       p->repeatForever = 1;
                   },
                   {kStep0, kStep1, kStep2}},
        RetimeCase{"RepeatForeverSet",
                   [](SetActionListPropertiesParams* p) {
                       p->pendingSource = 3;
                       p->doneSource = 3;
                       p->setRepeatForever = 1;
                       p->repeatForever = 1;
                   },
                   {{false, 9.0f, 0, 1, true}, {true, 0.0f, 9, 1, true}, {true, 0.0f, 0, 1, true}}}),
    test_support::CaseNameFrom(&RetimeCase::name));

TEST_F(LogicFeatureTest, RetimingAConditionsListsChoosesByTheEnum)
{
    CQWorldNode* node = Node(kTarget);
    CQBehaviourCondition* condition = AddCondition(node, {1}, {2});
    auto* retime = Make<FaSetActionListProperties>();
    retime->params.conditionNode = NodeRef(kTarget);
    retime->params.pendingSource = 0;
    for (const int32_t which : {0, 1, 2, 3}) {
        condition->trueList->countdown.seconds = 0.0f;
        condition->falseList->countdown.seconds = 0.0f;
        retime->params.which = which;
        retime->params.pendingSeconds = 4.0f;
        RunAction(retime);
        EXPECT_EQ(condition->trueList->countdown.seconds, which == 0 ? 4.0f : 0.0f) << which;
        EXPECT_EQ(condition->falseList->countdown.seconds, which == 1 ? 4.0f : 0.0f) << which;
    }
    delete retime;
}

// ---- conditions ----

TEST_F(LogicFeatureTest, ResettingAConditionRestartsItsTestAndCanEnableItsNode)
{
    for (const uint8_t enableFirst : {0, 1}) {
        CQWorldNode* node = Node(kTarget + enableFirst, kNodeShown);
        CQBehaviourCondition* condition = AddCondition(node, {1}, {});
        condition->state = kConditionExecuting;
        condition->trueList->flags |= kActionDone;
        auto* reset = Make<faResetCondition>();
        reset->params.node = NodeRef(kTarget + enableFirst);
        reset->params.on = enableFirst;
        RunAction(reset);
        EXPECT_EQ(condition->state, kConditionWaiting);
        EXPECT_EQ(condition->trueList->flags & kActionDone, 0u);
        EXPECT_EQ((node->Flags() & kNodeEnabled) != 0, enableFirst != 0);
        delete reset;
    }
}

TEST_F(LogicFeatureTest, AConditionIsExecutingOnlyInRunStateOne)
{
    CQWorldNode* node = Node(kTarget);
    CQBehaviourCondition* condition = AddCondition(node, {}, {});
    Node(kOther);
    auto* test = Make<ffConditionIsExecuting>();
    test->params.node = NodeRef(kTarget);
    const int32_t states[] = {0, 1, 2};
    const int expected[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        condition->state = states[i];
        EXPECT_EQ(RunTest(test), expected[i]) << "state " << states[i];
    }
    test->params.node = NodeRef(kOther);
    EXPECT_EQ(RunTest(test), 0) << "a node without a condition";
    test->params.node = NodeRef(kMissing);
    EXPECT_EQ(RunTest(test), 0);
    delete test;
}

TEST_F(LogicFeatureTest, AnExpressionAnswersItsTreeWithTheCallersContext)
{
    for (const int32_t answer : {0, 1, 7}) {
        test_support::DesignerDataWriter data(true);
        data.Int(kCombineAll).Int(kResultValue).Int(1);
        data.Int(kConditionLeaf).Hash(kAnswerHash).Hash(kTestModule);
        data.Int(4).Hash(kAnswerLayout).Int(answer).Hash(0).Int(0);
        data.Int(kResultValueNoMemory);
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOver(bytes);
        auto* expression = Make<ffEvaluateExpression>();
        ReadConditionTree(&reader, &expression->params.expression);
        TheLog().contexts.clear();
        CQActionContext context(nullptr, nullptr, nullptr);
        expression->context = &context;
        const int got = EngineRecord("ffEvaluateExpression", true)->execute(expression);
        EXPECT_EQ(got, answer != 0 ? 1 : 0) << answer;
        ASSERT_EQ(TheLog().contexts.size(), 1u);
        EXPECT_EQ(TheLog().contexts[0], &context);
        expression->ReleaseResources();
        delete expression;
    }
}

// ---- state machines ----

TEST_F(LogicFeatureTest, EnablingAMachinePausesOrRestartsItAsAsked)
{
    CQWorldNode* node = Node(kTarget);
    CQStateMachine* machine = AddMachine(node, {State(kStateA, 0, {{}, {{2}}})});
    auto* enable = Make<FaEnableStateMachine>();
    enable->params.node = NodeRef(kTarget);
    RunAction(enable);
    EXPECT_EQ(machine->machineFlags & kStateMachineRunning, 0u);
    enable->params.enable = 1;
    RunAction(enable);
    EXPECT_NE(machine->machineFlags & kStateMachineRunning, 0u);

    // A finished machine: only both flags restart it.
    machine->machineFlags = (machine->machineFlags & ~kStateMachineRunning) | kStateMachineFinished;
    enable->params.restartFinished = 0;
    RunAction(enable);
    EXPECT_NE(machine->machineFlags & kStateMachineFinished, 0u);
    enable->params.restartFinished = 1;
    RunAction(enable);
    EXPECT_EQ(machine->machineFlags & kStateMachineFinished, 0u);
    EXPECT_NE(machine->machineFlags & kStateMachineRunning, 0u);
    delete enable;
}

TEST_F(LogicFeatureTest, ResettingAFinishedMachineStartsItAgainAtOnce)
{
    CQWorldNode* node = Node(kTarget);
    CQStateMachine* machine = AddMachine(node, {State(kStateA, kNowhere, {{{1}}})});
    machine->OnSectorUpdate();
    ASSERT_NE(machine->machineFlags & kStateMachineFinished, 0u);
    Fired();
    auto* reset = Make<faResetStateMachine>();
    reset->params.node = NodeRef(kTarget);
    RunAction(reset);
    EXPECT_EQ(machine->machineFlags & kStateMachineFinished, 0u);
    EXPECT_EQ(machine->machineFlags & kStateMachineRestartNow, 0u) << "the resetting flag is held only meanwhile";
    EXPECT_EQ(machine->currentState, machine->FindElement(kStateA));
    machine->OnSectorUpdate();
    EXPECT_EQ(Fired(), Fires{"fire 1"});
    delete reset;
}

TEST_F(LogicFeatureTest, CompletingAMachineRunsItToItsEndInTheCurrentWorld)
{
    CQWorldNode* node = Node(kTarget, kNodeShown);  // a disabled node's machine is not run by its sector
    CQStateMachine* machine =
        AddMachine(node, {State(kStateA, kStateB, {{{1, 3}}}), State(kStateB, kNowhere, {{{2, 2}}})});
    Fired();
    auto* complete = Make<faExecCompleteStateMachine>();
    complete->params.node = NodeRef(kTarget);
    PushCurrentWorld(&world_);
    RunAction(complete);
    PopCurrentWorld();
    EXPECT_NE(machine->machineFlags & kStateMachineFinished, 0u);
    EXPECT_EQ(Fired(), (Fires{"fire 1", "fire 2"}));

    // Without a current world the node is not found.
    machine->ResetNow();
    Fired();
    RunAction(complete);
    EXPECT_EQ(machine->machineFlags & kStateMachineFinished, 0u);
    delete complete;
}

int CountListRuns(void*, CQStateMachine*, void* user)
{
    ++*static_cast<int*>(user);
    return 0;  // run the list as usual
}

// Steps that wait frames take that many updates of the machine, unless its lists are run in
// one pass while it completes.
TEST_F(LogicFeatureTest, CompletingInOnePassRunsEachListWithoutItsWaits)
{
    int runs[2] = {};
    for (const uint8_t onePass : {0, 1}) {
        const uint32_t hash = kTarget + onePass;
        CQWorldNode* node = Node(hash, kNodeShown);
        CQStateMachine* machine =
            AddMachine(node, {State(kStateA, kStateB, {{{1, 3}}}), State(kStateB, kNowhere, {{{2, 2}}})});
        machine->hooks[kHookBeforeRunList] = StateMachineHook{CountListRuns, &runs[onePass]};
        Fired();
        auto* complete = Make<faExecCompleteStateMachine>();
        complete->params.node = NodeRef(hash);
        complete->params.on = onePass;
        PushCurrentWorld(&world_);
        RunAction(complete);
        PopCurrentWorld();
        EXPECT_NE(machine->machineFlags & kStateMachineFinished, 0u) << int(onePass);
        EXPECT_EQ(Fired(), (Fires{"fire 1", "fire 2"})) << int(onePass);
        CQActionListEntry* entry = static_cast<CQStateMachineState*>(machine->FindElement(kStateA))->lists[0];
        EXPECT_EQ(entry->flags & kActionListStateOnePass, 0u) << "the one-pass mark is taken off again";
        delete complete;
    }
    // Waiting 3 and 2 frames costs runs of the lists that one pass does not.
    EXPECT_GE(runs[0], runs[1] + 5);
}

struct UpdatesCase {
    const char* name;
    // Sector updates of a state whose entry list waits one frame, then whose during list
    // completes every update: n updates leave n - 1 completed.
    int updates;
    int32_t reference;
    int32_t added;      // the second node's counter; 0: no second node
    int32_t comparison;
    int expected;
};
void PrintTo(const UpdatesCase& c, std::ostream* os)
{
    *os << c.name;
}
class StateUpdatesTest : public LogicFeatureTest, public testing::WithParamInterface<UpdatesCase> {};

TEST_P(StateUpdatesTest, ComparesTheCurrentStatesCompletedUpdates)
{
    const UpdatesCase& c = GetParam();
    CQWorldNode* node = Node(kTarget);
    CQStateMachine* machine = AddMachine(node, {State(kStateA, 0, {{{1, 1}}, {{2}}})});
    for (int i = 0; i < c.updates; ++i)
        machine->OnSectorUpdate();
    if (c.added != 0)
        Node(kOther)->SetCounter(c.added);
    auto* test = Make<ffTestCurrentStateCompletedUpdates>();
    test->params.node = NodeRef(kTarget);
    test->params.addNode = NodeRef(kOther);
    test->params.reference = c.reference;
    test->params.comparison = c.comparison;
    EXPECT_EQ(RunTest(test), c.expected);
    delete test;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateUpdatesTest,
    testing::Values(UpdatesCase{"NoStateBeforeTheFirstUpdateAnswersZero", 0, 0, 0, 4, 0},
                    UpdatesCase{"NoCompletedUpdateEqualsZero", 1, 0, 0, 4, 1},
                    UpdatesCase{"ThreeCompletedEqualThree", 4, 3, 0, 4, 1},
                    UpdatesCase{"ThreeCompletedAreNotTwo", 4, 2, 0, 4, 0},
                    UpdatesCase{"ThreeAtMostThree", 4, 3, 0, 0, 1},
                    UpdatesCase{"ThreeNotBelowThree", 4, 3, 0, 1, 0},
                    UpdatesCase{"ThreeAtLeastOnePlusCounterTwo", 4, 1, 2, 2, 1},
                    UpdatesCase{"ThreeNotAboveOnePlusCounterTwo", 4, 1, 2, 3, 0},
                    UpdatesCase{"ThreeDiffersFromOnePlusCounterFive", 4, 1, 5, 5, 1},
                    UpdatesCase{"CodeSixAnswersZero", 4, 3, 0, 6, 0},
                    UpdatesCase{"NegativeCodeAnswersZero", 1, 0, 0, -1, 0}),
    test_support::CaseNameFrom(&UpdatesCase::name));

TEST_F(LogicFeatureTest, MachineTestsAndActionsWithoutAMachineDoNothing)
{
    CQWorldNode* node = Node(kTarget);
    auto* test = Make<ffTestCurrentStateCompletedUpdates>();
    test->params.node = NodeRef(kTarget);
    EXPECT_EQ(RunTest(test), 0);
    test->params.node = NodeRef(kMissing);
    EXPECT_EQ(RunTest(test), 0);
    auto* enable = Make<FaEnableStateMachine>();
    enable->params.node = NodeRef(kTarget);
    enable->params.enable = 1;
    RunAction(enable);
    auto* reset = Make<faResetStateMachine>();
    reset->params.node = NodeRef(kMissing);
    RunAction(reset);
    EXPECT_EQ(node->GetBehaviour(kBehaviourKindStateMachine), nullptr);
    delete test;
    delete enable;
    delete reset;
}

TEST_F(LogicFeatureTest, StepsThatOnlyWaitOrCarryDataFireAndChangeNothing)
{
    CQWorldNode* node = Node(kTarget);
    const uint32_t before = node->Flags();
    for (const char* name : {"faWait", "faTransitionPoint", "faDebugEcho"}) {
        const FeatureTableEntry* record = EngineRecord(name, false);
        ASSERT_NE(record, nullptr) << name;
        auto* step = static_cast<CQActionListEntry*>(record->create(nullptr));
        step->feature = record;
        step->ResetParams();
        ResetActionList(step);
        CQActionContext context(node, nullptr, nullptr);
        EXPECT_EQ(RunActionListStep(step, &context), 1) << name;
        EXPECT_EQ(node->Flags(), before) << name;
        DestroyActionList(step);
    }
}

} // namespace
