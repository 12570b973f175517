// State machines read from designer data and run on a node: entry, during and exit lists,
// transitions through conditions (every time, every N, after an event, by key), machines that
// end, restarts, running to completion, copies, and streams that must be rejected.

#include "engine/world/state_machine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "../features/state_machine_writer.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/designer/action_list.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using namespace feature_test;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::TestWorld;

constexpr uint32_t kA = 0x100;
constexpr uint32_t kB = 0x200;
constexpr uint32_t kC = 0x300;
constexpr uint32_t kD = 0x400;
constexpr uint32_t kMissing = 0xDEAD;
constexpr uint32_t kUnknownClass = 0x0BADC1A5;

class StateMachineTest : public testing::Test {
protected:
    StateMachineTest() : fixture_(128)
    {
        if (g_refCountedFactories.records == nullptr || g_refCountedFactories.capacity - g_refCountedFactories.count < 4)
            AllocRefCountedFactoryTable(uint32_t(g_refCountedFactories.count + 16));
        RegisterLogicBehaviours();
    }
    ~StateMachineTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        for (CQStateMachine* machine : detached_)
            delete machine;
        detached_.clear();
        EXPECT_EQ(TheLog().live, 0);
    }

    // A machine read from the elements onto a new enabled node, taken through the load
    // stages to running.
    CQStateMachine* Make(const std::vector<Element>& elements, bool attach = true)
    {
        bytes_.push_back(WriteMachine(elements));
        world_.reader = ReaderOver(bytes_.back());
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        auto* machine = static_cast<CQStateMachine*>(
            CQBehaviour::Create(HashName("CQStateMachine"), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(machine, nullptr);
        machine->ReadStates(&world_.reader, int(elements.size()));
        if (attach)
            node->AddBehaviour(machine);
        else
            detached_.push_back(machine);
        for (int stage = 0; stage <= kStateMachineStartStage; ++stage)
            machine->Notify(&world_, stage);
        return machine;
    }
    std::vector<std::string> Update(CQStateMachine* machine)
    {
        TheLog().calls.clear();
        machine->OnSectorUpdate();
        std::vector<std::string> out;
        for (const std::string& call : TheLog().calls)
            if (call.rfind("fire", 0) == 0 || call.rfind("answer", 0) == 0)
                out.push_back(call);
        return out;
    }

    ScopedTestFeatures features_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
    std::vector<CQStateMachine*> detached_;
};

using Calls = std::vector<std::string>;

TEST_F(StateMachineTest, AStateWithoutTargetRunsItsEntryOnceThenLoopsItsDuringList)
{
    CQStateMachine* m = Make({State(kA, 0, {{{1}}, {{2}}})});
    EXPECT_EQ(world_.reader.RanOut(), false);
    EXPECT_EQ(m->elementCount, 1);
    EXPECT_EQ(Update(m), (Calls{"fire 1", "fire 2"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Update(m), (Calls{"fire 2"})) << "update " << i + 2;
    EXPECT_EQ(m->machineFlags & kStateMachineFinished, 0u);
    EXPECT_EQ(m->currentState, m->FindElement(kA));
    EXPECT_EQ(static_cast<CQStateMachineState*>(m->currentState)->loops, 6u);
}

struct KeyCase {
    const char* name;
    int32_t answer;
    Calls second;
};
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}
class StateMachineKeys : public StateMachineTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(StateMachineKeys, AConditionReachedIsEvaluatedAtOnceAndPicksTheStateOfItsKey)
{
    CQStateMachine* m = Make({State(kA, kC, {{{1}}}), Condition(kC, {kB, kD}, {0, 1}, GetParam().answer),
                              State(kB, 0, {{{10}}}), State(kD, 0, {{{11}}})});
    EXPECT_EQ(Update(m), (Calls{"fire 1", "answer " + std::to_string(GetParam().answer)}));
    EXPECT_EQ(Update(m), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Keys, StateMachineKeys,
                         testing::Values(KeyCase{"KeyZero", 0, {"fire 10"}}, KeyCase{"KeyOne", 1, {"fire 11"}}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(StateMachineTest, AValueNoKeyNamesMakesNoTransition)
{
    CQStateMachine* m = Make({State(kA, kC, {{{1}}}), Condition(kC, {kB, kD}, {5, 6}, 1), State(kB, 0, {{{10}}}),
                              State(kD, 0, {{{11}}})});
    EXPECT_EQ(Update(m), (Calls{"fire 1", "answer 1"}));
    EXPECT_EQ(m->currentState, m->FindElement(kA));
    EXPECT_EQ(Update(m), (Calls{"answer 1"}));
    EXPECT_EQ(m->currentState, m->FindElement(kA));
}

TEST_F(StateMachineTest, AConditionCountingThreeIsEvaluatedEveryThirdTimeItIsReached)
{
    Element c = Condition(kC, {kB}, {1}, 1);
    c.trigger = 1;
    c.every = 3;
    CQStateMachine* m = Make({State(kA, kC), c, State(kB, 0, {{{20}}})});
    EXPECT_EQ(Update(m), Calls{});
    EXPECT_EQ(Update(m), Calls{});
    EXPECT_EQ(m->currentState, m->FindElement(kA));
    EXPECT_EQ(Update(m), (Calls{"answer 1"}));
    EXPECT_EQ(m->currentState, m->FindElement(kB));
    EXPECT_EQ(Update(m), (Calls{"fire 20"}));
}

TEST_F(StateMachineTest, AConditionWaitingForAnEventMovesOnlyAfterIt)
{
    ASSERT_EQ(bkInitEvents(), 1);
    Element c = Condition(kC, {kB}, {1}, 1);
    c.trigger = 3;
    c.event = "smtest_go";
    CQStateMachine* m = Make({State(kA, kC), c, State(kB, 0, {{{20}}})});
    EXPECT_EQ(Update(m), Calls{});
    EXPECT_EQ(Update(m), Calls{});
    EXPECT_EQ(bkGenerateEvent("smtest_go", "", nullptr, 1), 1);
    EXPECT_EQ(Update(m), (Calls{"answer 1"}));
    EXPECT_EQ(Update(m), (Calls{"fire 20"}));
    for (CQWorldNode* node : nodes_)
        node->Release();
    nodes_.clear();
    // The machine's conditions let the event go with them.
    EXPECT_EQ(bkGenerateEvent("smtest_go", "", nullptr, 1), 0);
    bkShutdownEvents();
}

struct EndCase {
    const char* name;
    Steps exit;
    int finishedAfter;  // updates
};
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}
class StateMachineEnds : public StateMachineTest, public testing::WithParamInterface<EndCase> {};

TEST_P(StateMachineEnds, AnUnresolvedTargetEndsTheMachineOnceItsExitListIsDone)
{
    const EndCase& c = GetParam();
    CQStateMachine* m = Make({State(kA, kMissing, {{{1}}, {}, c.exit})});
    ASSERT_EQ(static_cast<CQStateMachineState*>(m->FindElement(kA))->target.unresolved, 1u);
    Calls all;
    int finishedAt = 0;
    for (int i = 1; i <= 6 && finishedAt == 0; ++i) {
        for (const std::string& call : Update(m))
            all.push_back(call);
        EXPECT_NE(m->machineFlags & (kStateMachineEnded | kStateMachineFinished), 0u);
        if (m->machineFlags & kStateMachineFinished)
            finishedAt = i;
    }
    EXPECT_EQ(finishedAt, c.finishedAfter);
    Calls expected{"fire 1"};
    for (const Step& s : c.exit)
        expected.push_back("fire " + std::to_string(s.tag));
    EXPECT_EQ(all, expected);
    EXPECT_EQ(m->currentState, nullptr);
    // A finished machine stays quiet.
    EXPECT_EQ(Update(m), Calls{});
}

INSTANTIATE_TEST_SUITE_P(Ends, StateMachineEnds,
                         testing::Values(EndCase{"WithoutExitList", {}, 1}, EndCase{"ExitListAtOnce", {{5}}, 1},
                                         EndCase{"ExitListWaitingTwoFrames", {{5, 2}}, 3}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(StateMachineTest, ResetNowRestartsAFinishedMachineWithinTheCall)
{
    CQStateMachine* m = Make({State(kA, kMissing, {{{1}}})});
    Update(m);
    ASSERT_NE(m->machineFlags & kStateMachineFinished, 0u);
    m->ResetNow();
    EXPECT_EQ(m->machineFlags & kStateMachineFinished, 0u);
    EXPECT_NE(m->machineFlags & kStateMachineRunning, 0u);
    ASSERT_EQ(m->currentState, m->FindElement(kA));
    EXPECT_EQ(m->currentState->entryRunning, 1u);
    EXPECT_EQ(Update(m), (Calls{"fire 1"}));
}

TEST_F(StateMachineTest, DisablingPausesAndEnablingResumes)
{
    CQStateMachine* m = Make({State(kA, 0, {{}, {{2}}})});
    EXPECT_EQ(Update(m), (Calls{"fire 2"}));
    m->SetEnabled(false, false);
    EXPECT_EQ(Update(m), Calls{});
    m->SetEnabled(true, false);
    EXPECT_EQ(Update(m), (Calls{"fire 2"}));
}

TEST_F(StateMachineTest, ParallelStartsTheDuringListWithTheEntryList)
{
    for (int parallel : {1, 0}) {
        Element a = State(kA, 0, {{{1, 2}}, {{2}}});
        a.parallel = parallel;
        CQStateMachine* m = Make({a});
        std::vector<Calls> updates;
        for (int i = 0; i < 4; ++i)
            updates.push_back(Update(m));
        // The entry list waits two frames: it fires in the third update.
        size_t entryAt = 0;
        size_t firstDuring = 99;
        for (size_t i = 0; i < updates.size(); ++i)
            for (const std::string& call : updates[i]) {
                if (call == "fire 1")
                    entryAt = i;
                if (call == "fire 2" && firstDuring == 99)
                    firstDuring = i;
            }
        EXPECT_GT(entryAt, 0u) << "parallel " << parallel;
        if (parallel == 1)
            EXPECT_EQ(firstDuring, 0u);
        else
            EXPECT_EQ(firstDuring, entryAt);
    }
}

TEST_F(StateMachineTest, RunToCompletionLeavesAnEnabledNodesMachineToItsSector)
{
    CQStateMachine* m = Make({State(kA, kMissing, {{{1}}})});
    TheLog().calls.clear();
    EXPECT_EQ(m->RunToCompletion(false), 1);
    EXPECT_TRUE(TheLog().calls.empty());
    EXPECT_EQ(m->machineFlags & kStateMachineFinished, 0u);
}

TEST_F(StateMachineTest, RunToCompletionRunsADetachedMachineToItsEnd)
{
    CQStateMachine* m = Make({State(kA, kB, {{{1, 3}}}), State(kB, kMissing, {{{2, 2}}, {}, {{3, 4}}})}, false);
    TheLog().calls.clear();
    EXPECT_EQ(m->RunToCompletion(false), 1);
    Calls fired;
    for (const std::string& call : TheLog().calls)
        if (call.rfind("fire", 0) == 0)
            fired.push_back(call);
    EXPECT_EQ(fired, (Calls{"fire 1", "fire 2", "fire 3"}));
    EXPECT_NE(m->machineFlags & kStateMachineFinished, 0u);
}

TEST_F(StateMachineTest, RunToCompletionGivesUpOnAMachineThatNeverEnds)
{
    CQStateMachine* m = Make({State(kA, 0)}, false);
    EXPECT_EQ(m->RunToCompletion(true), 0);
    EXPECT_EQ(m->machineFlags & kStateMachineFinished, 0u);
}

TEST_F(StateMachineTest, ACopyRunsItsOwnElements)
{
    CQStateMachine* source = Make({State(kA, kC, {{{1}}}), Condition(kC, {kB}, {1}, 1), State(kB, 0, {{}, {{2}}})});
    CQWorldNode* target = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
    nodes_.push_back(target);
    auto* copy = static_cast<CQStateMachine*>(source->Clone(sector_, target, true, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->elementCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(copy->elements[i], source->elements[i]);
        EXPECT_EQ(copy->elements[i]->machine, copy);
    }
    auto* copiedA = static_cast<CQStateMachineState*>(copy->FindElement(kA));
    EXPECT_EQ(copiedA->target.element, copy->FindElement(kC));
    EXPECT_NE(copiedA->lists[0], static_cast<CQStateMachineState*>(source->FindElement(kA))->lists[0]);
    EXPECT_NE(copy->flags & kCallbackSectorUpdate, 0);
    EXPECT_EQ(Update(copy), (Calls{"fire 1", "answer 1"}));
    EXPECT_EQ(copy->currentState, copy->FindElement(kB));
    EXPECT_EQ(source->currentState, nullptr);
    EXPECT_EQ(Update(source), (Calls{"fire 1", "answer 1"}));
}

TEST_F(StateMachineTest, AdoptedStatesKeepTheRunStateOfTheMachineThatTakesThem)
{
    const std::vector<Element> elements = {State(kA, kB, {{{1}}}), State(kB, 0, {{{2}}, {{3}}})};
    CQStateMachine* running = Make(elements);
    CQStateMachine* fresh = Make(elements);
    Update(running);  // A's entry, then B entered
    ASSERT_EQ(running->currentState, running->FindElement(kB));
    CQStateMachineElement* freshB = fresh->FindElement(kB);
    running->AdoptStates(fresh);
    EXPECT_EQ(fresh->elementCount, 0);
    EXPECT_EQ(fresh->elements, nullptr);
    ASSERT_EQ(running->elementCount, 2);
    EXPECT_EQ(running->currentState, freshB);
    for (int i = 0; i < running->elementCount; ++i)
        EXPECT_EQ(running->elements[i]->machine, running);
    // B's entry list was still to run: the adopted twin goes on from there.
    EXPECT_EQ(Update(running), (Calls{"fire 2", "fire 3"}));
    EXPECT_EQ(Update(running), (Calls{"fire 3"}));
    EXPECT_EQ(Update(fresh), Calls{});
}

struct RejectCase {
    const char* name;
    std::vector<Element> elements;
};
void PrintTo(const RejectCase& c, std::ostream* os)
{
    *os << c.name;
}
class StateMachineRejects : public StateMachineTest, public testing::WithParamInterface<RejectCase> {};

TEST_P(StateMachineRejects, AStreamItCannotReadWholeLeavesAnEmptyMachineAndAStoppedReader)
{
    CQStateMachine* m = Make(GetParam().elements);
    EXPECT_TRUE(world_.reader.RanOut());
    EXPECT_EQ(m->elementCount, 0);
    EXPECT_EQ(m->elements, nullptr);
    EXPECT_EQ(Update(m), Calls{});
}

Element Unmakeable()
{
    Element e = State(kB, 0, {{{9}}});
    e.classHash = kUnknownClass;
    e.fallbackHash = kUnknownClass + 1;
    return e;
}
Element FourLists()
{
    return State(kB, 0, {{{1}}, {{2}}, {{3}}, {{4}}});
}

INSTANTIATE_TEST_SUITE_P(Streams, StateMachineRejects,
                         testing::Values(RejectCase{"NoClassForAnElement", {State(kA, kB, {{{1}}}), Unmakeable()}},
                                         RejectCase{"MoreThanThreeLists", {State(kA, kB, {{{1}}}), FourLists()}}),
                         [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST_F(StateMachineTest, AnUnknownClassFallsBackToItsSecondClass)
{
    Element a = State(kA, 0, {{{1}}});
    a.classHash = kUnknownClass;
    a.fallbackHash = HashName(kStateMachineStateClass);
    CQStateMachine* m = Make({a});
    EXPECT_FALSE(world_.reader.RanOut());
    ASSERT_EQ(m->elementCount, 1);
    EXPECT_EQ(Update(m), (Calls{"fire 1"}));
}

} // namespace
