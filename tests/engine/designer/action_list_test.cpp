// Action lists: stepping frame by frame (delays, intervals, repeats, catch-up, waits, hooks),
// one-pass runs, binding, cloning, destruction, and lists read from designer data.

#include "engine/designer/action_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/core/frame_loop.h"
#include "engine/core/world_hooks.h"
#include "engine/registry/data_reader.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"

namespace {

using namespace feature_test;
using test_support::DesignerDataWriter;
using test_support::ScopedTimeDelta;

size_t Fired()
{
    return TheLog().calls.size();
}

// One step's timing and what each call of the runner does with it.
struct StepCase {
    const char* name;
    bool delayInFrames;
    float delaySeconds;
    uint32_t delayFrames;
    bool intervalInFrames;
    float intervalSeconds;
    uint32_t intervalFrames;
    uint16_t repeatCount;
    bool forever;
    float frameTime;
    std::vector<int> firings;   // per call
    std::vector<int> finished;  // the runner's answer per call
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActionListStepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(ActionListStepping, FiresAsTheTimingSays)
{
    const StepCase& c = GetParam();
    ScopedTestFeatures features;
    ScopedTimeDelta step(c.frameTime);
    CQActionListEntry* list = MakeRecordList({1});
    list->flags = (c.delayInFrames ? kActionDelayInFrames : 0) | (c.intervalInFrames ? kActionIntervalInFrames : 0) |
                  (c.forever ? kActionRepeatForever : 0);
    if (c.delayInFrames)
        list->startDelay.frames = c.delayFrames;
    else
        list->startDelay.seconds = c.delaySeconds;
    if (c.intervalInFrames)
        list->repeatInterval.frames = c.intervalFrames;
    else
        list->repeatInterval.seconds = c.intervalSeconds;
    list->repeatCount = c.repeatCount;
    ResetActionList(list);
    CQActionContext context;

    for (size_t call = 0; call < c.firings.size(); ++call) {
        const size_t before = Fired();
        const int answer = RunActionListFrom(list, &context);
        EXPECT_EQ(int(Fired() - before), c.firings[call]) << "call " << call + 1;
        EXPECT_EQ(answer, c.finished[call]) << "call " << call + 1;
    }
    DestroyActionList(list);
    EXPECT_EQ(TheLog().live, 0);
}

// Expected firings worked out by hand from the stepping rules: seconds are subtracted and
// overshoot carried, frames count down one a call.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionListStepping,
    ::testing::Values(
        StepCase{"NoDelayOnceFiresAtTheFirstCall", false, 0.0f, 0, false, 0.0f, 0, 1, false, 0.25f, {1, 0}, {1, 1}},
        StepCase{"CatchUpFiresTwiceInTheThirdFrame", false, 0.5f, 0, false, 0.1f, 0, 3, false, 0.25f, {0, 1, 2},
                 {0, 0, 1}},
        StepCase{"CatchUpCarriesTheOvershoot", false, 0.0f, 0, false, 0.125f, 0, 5, false, 0.375f, {4, 1}, {0, 1}},
        StepCase{"IntervalInSecondsSpansFrames", false, 0.0f, 0, false, 0.5f, 0, 2, false, 0.25f, {1, 1}, {0, 1}},
        StepCase{"ForeverCatchesUpEveryFrame", false, 0.0f, 0, false, 0.125f, 0, 1, true, 0.25f, {3, 2, 2},
                 {0, 0, 0}},
        StepCase{"DelayOfTwoFramesThenEveryFrameForever", true, 0.0f, 2, true, 0.0f, 1, 1, true, 0.25f,
                 {0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        StepCase{"IntervalOfThreeFrames", true, 0.0f, 0, true, 0.0f, 3, 3, false, 0.25f, {1, 0, 0, 1, 0, 0, 1},
                 {0, 0, 0, 0, 0, 0, 1}},
        StepCase{"DelayOfOneFrameFiresAtTheSecondCall", true, 0.0f, 1, false, 0.0f, 0, 1, false, 0.25f, {0, 1},
                 {0, 1}},
        StepCase{"ZeroIntervalWithRepeatsFiresThemAllAtOnce", false, 0.0f, 0, false, 0.0f, 0, 3, false, 0.25f, {3},
                 {1}},
        StepCase{"ForeverWithZeroIntervalFiresOncePerCall", false, 0.0f, 0, false, 0.0f, 0, 1, true, 0.25f,
                 {1, 1, 1}, {0, 0, 0}},
        StepCase{"ForeverWithNegativeIntervalFiresOncePerCall", false, 0.0f, 0, false, -1.0f, 0, 1, true, 0.25f,
                 {1, 1, 1}, {0, 0, 0}},
        StepCase{"ForeverWithAnIntervalTooSmallToCountFiresOncePerCall", false, 0.0f, 0, false, 1e-12f, 0, 1, true,
                 4096.0f, {1, 1}, {0, 0}},
        StepCase{"ZeroFrameIntervalFiresEveryCall", true, 0.0f, 0, true, 0.0f, 0, 3, false, 0.25f, {1, 1, 1, 0},
                 {0, 0, 1, 1}},
        StepCase{"NoRepeatsStoredFiresOnce", false, 0.0f, 0, false, 0.0f, 0, 0, false, 0.25f, {1, 0}, {1, 1}},
        StepCase{"ZeroFrameTimeStillFiresADueStep", false, 0.0f, 0, false, 1.0f, 0, 2, false, 0.0f, {1, 0, 0},
                 {0, 0, 0}}),
    test_support::CaseNameFrom(&StepCase::name));

class ActionListTest : public ::testing::Test {
protected:
    ScopedTestFeatures features_;
    ScopedTimeDelta step_{0.25f};
    CQActionContext context_;
};

// Steps of a list with their wait-for positions; all without delay and firing once.
struct WaitCase {
    const char* name;
    std::vector<int32_t> waitFor;         // per step, -1 for none
    std::vector<std::string> firstCall;   // what fires in the first call
    std::vector<std::string> secondCall;
    std::vector<int> finished;
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActionListWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ActionListWaits, StepsWaitForTheirStepInRingOrder)
{
    const WaitCase& c = GetParam();
    ScopedTestFeatures features;
    ScopedTimeDelta step(0.25f);
    std::vector<int32_t> tags;
    for (size_t i = 0; i < c.waitFor.size(); ++i)
        tags.push_back(int32_t(i));
    CQActionListEntry* list = MakeRecordList(tags);
    CQActionListEntry* entry = list;
    for (int32_t index : c.waitFor) {
        entry->waitForIndex = index;
        entry = entry->next;
    }
    BindActionList(list, nullptr, nullptr);
    TheLog().calls.clear();
    CQActionContext context;
    std::vector<int> finished;
    finished.push_back(RunActionListFrom(list, &context));
    EXPECT_EQ(TheLog().calls, c.firstCall);
    TheLog().calls.clear();
    finished.push_back(RunActionListFrom(list, &context));
    EXPECT_EQ(TheLog().calls, c.secondCall);
    EXPECT_EQ(finished, c.finished);
    DestroyActionList(list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionListWaits,
    ::testing::Values(
        WaitCase{"WaitingForAnEarlierStepStartsInTheSameCall", {-1, 0}, {"fire 0", "fire 1"}, {}, {1, 1}},
        WaitCase{"WaitingForALaterStepStartsACallLater", {1, -1}, {"fire 1"}, {"fire 0"}, {0, 1}},
        WaitCase{"AChainRunsInOneCallWhenInRingOrder", {-1, 0, 1}, {"fire 0", "fire 1", "fire 2"}, {}, {1, 1}},
        WaitCase{"AnIndexBeyondTheListMeansNoWait", {5, -1}, {"fire 0", "fire 1"}, {}, {1, 1}},
        WaitCase{"AStepCannotWaitForItself", {-1, 1}, {"fire 0", "fire 1"}, {}, {1, 1}}),
    test_support::CaseNameFrom(&WaitCase::name));

TEST_F(ActionListTest, AStepWaitingForAStepThatNeverEndsNeverFires)
{
    CQActionListEntry* list = MakeRecordList({0, 1});
    list->flags |= kActionRepeatForever;
    list->repeatInterval.seconds = 1.0f;
    list->next->waitForIndex = 0;
    BindActionList(list, nullptr, nullptr);
    TheLog().calls.clear();
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(RunActionListFrom(list, &context_), 0);
    for (const std::string& call : TheLog().calls)
        EXPECT_EQ(call, "fire 0");
    DestroyActionList(list);
}

TEST_F(ActionListTest, EachFiringGetsTheCallersContext)
{
    CQActionListEntry* list = MakeRecordList({0, 1});
    RunActionListFrom(list, &context_);
    ASSERT_EQ(TheLog().contexts.size(), 2u);
    EXPECT_EQ(TheLog().contexts[0], &context_);
    EXPECT_EQ(TheLog().contexts[1], &context_);
    EXPECT_EQ(list->next->context, &context_);
    DestroyActionList(list);
}

TEST_F(ActionListTest, OnePassHeadsExecuteEveryStepOnceIgnoringTiming)
{
    for (uint32_t headFlag : {kActionListOnePass, kActionListStateOnePass}) {
        CQActionListEntry* list = MakeRecordList({0, 1, 2});
        list->next->startDelay.seconds = 5.0f;
        list->next->waitForIndex = 2;
        list->next->next->flags |= kActionDelayInFrames;
        list->next->next->startDelay.frames = 3;
        ResetActionList(list);
        BindActionList(list, nullptr, nullptr);
        list->flags |= headFlag;
        TheLog().calls.clear();
        EXPECT_EQ(RunActionListFrom(list, &context_), 1);
        EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"fire 0", "fire 1", "fire 2"}));
        EXPECT_EQ(RunActionListFrom(list, &context_), 1);
        EXPECT_EQ(TheLog().calls.size(), 6u) << "a later call runs it again";
        list->flags |= kActionDone;
        EXPECT_EQ(RunActionListFrom(list, &context_), 1);
        EXPECT_EQ(TheLog().calls.size(), 6u) << "not once the head is done";
        DestroyActionList(list);
    }
}

// The hook's answers per call, and what the step then does: answer 2 keeps the repeat and
// re-arms the interval; 1 finishes the step at once, without the completion hook.
struct HookScript {
    std::vector<int> answers;
    size_t next = 0;
    int completions = 0;
};

int ScriptedHook(CQActionListEntry*, void* argument)
{
    auto* script = static_cast<HookScript*>(argument);
    return script->next < script->answers.size() ? script->answers[script->next++] : 0;
}

void CountCompletion(CQActionListEntry*, void* argument)
{
    ++static_cast<HookScript*>(argument)->completions;
}

TEST_F(ActionListTest, ConditionHookFiresSkipsOrFinishes)
{
    struct Case {
        std::vector<int> answers;
        std::vector<int> firings;
        std::vector<int> finished;
        int completions;
    };
    const Case cases[] = {
        {{2, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, 1},  // skipped firings keep their repeats
        {{0, 1}, {1, 0}, {0, 1}, 0},                    // finishing early is not a completion
        {{7, 0, 0}, {0, 1, 1}, {0, 0, 1}, 1},           // any other answer skips too
    };
    for (const Case& c : cases) {
        HookScript script{c.answers};
        CQActionListEntry* list = MakeRecordList({0});
        list->flags |= kActionIntervalInFrames;
        list->repeatInterval.frames = 1;
        list->repeatCount = 2;
        list->conditionHook = ScriptedHook;
        list->conditionArgument = &script;
        list->completionHook = CountCompletion;
        list->completionArgument = &script;
        ResetActionList(list);
        for (size_t call = 0; call < c.firings.size(); ++call) {
            const size_t before = Fired();
            EXPECT_EQ(RunActionListFrom(list, &context_), c.finished[call]) << call;
            EXPECT_EQ(int(Fired() - before), c.firings[call]) << call;
        }
        EXPECT_EQ(script.completions, c.completions);
        DestroyActionList(list);
    }
}

// Looks at the step's flags while it executes.
uint32_t g_flagsSeen = 0;
void SeeFlags(CQActionListEntry* entry, void*)
{
    g_flagsSeen = entry->flags;
}

TEST_F(ActionListTest, ExecuteRunsEveryStepNotDoneOnceAndChangesNoDoneFlag)
{
    CQActionListEntry* list = MakeRecordList({0, 1, 2});
    list->next->flags |= kActionDone;
    list->next->next->startDelay.seconds = 10.0f;
    list->next->next->completionHook = SeeFlags;
    for (uint32_t mode : {0u, kExecuteMarkOnePass}) {
        TheLog().calls.clear();
        g_flagsSeen = 0;
        ExecuteActionList(list, &context_, mode);
        EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"fire 0", "fire 2"}));
        EXPECT_NE(g_flagsSeen & kActionExecuting, 0u);
        EXPECT_EQ((g_flagsSeen & kActionExecutingOnePass) != 0, mode == kExecuteMarkOnePass);
        EXPECT_EQ(list->next->next->flags & (kActionExecuting | kActionExecutingOnePass | kActionDone), 0u);
        EXPECT_EQ(list->flags & kActionDone, 0u);
        EXPECT_EQ(list->repeatsLeft, 1);
    }
    ExecuteActionList(nullptr, &context_, 0);
    DestroyActionList(list);
}

TEST_F(ActionListTest, SteppingMarksTheHeadUntilTheListFinishes)
{
    EXPECT_EQ(RunActionListStep(nullptr, &context_), 1);
    CQActionListEntry* list = MakeRecordList({0});
    list->startDelay.seconds = 0.4f;
    ResetActionList(list);
    EXPECT_EQ(RunActionListStep(list, &context_), 0);
    EXPECT_NE(list->flags & kActionListStepping, 0u);
    EXPECT_EQ(RunActionListStep(list, &context_), 1);
    EXPECT_EQ(list->flags & kActionListStepping, 0u);
    DestroyActionList(list);
}

TEST_F(ActionListTest, ResetRestartsEveryStepIncludingDisabledOnes)
{
    CQActionListEntry* list = MakeRecordList({0, 1});
    CQActionListEntry* second = list->next;
    second->flags |= kActionDone | kActionDelayInFrames;
    second->startDelay.frames = 1;
    second->repeatCount = 4;
    second->countdown.frames = 99;
    ResetActionList(list);
    EXPECT_EQ(second->flags & kActionDone, 0u);
    EXPECT_NE(second->flags & kActionCountdownInFrames, 0u);
    EXPECT_EQ(second->countdown.frames, 1u);
    EXPECT_EQ(second->repeatsLeft, 4);
    DestroyActionList(list);
}

TEST_F(ActionListTest, ResolveActionTargetCountsFromTheHead)
{
    CQActionListEntry* list = MakeRecordList({0, 1, 2});
    CQActionListEntry* second = list->next;
    CQActionListEntry* third = second->next;
    struct Case {
        CQActionListEntry* entry;
        int32_t index;
        CQActionListEntry* expected;
    } cases[] = {
        {third, -1, nullptr}, {third, 3, nullptr},  {third, 2, nullptr},  {third, 0, list},
        {third, 1, second},   {list, 2, third},     {list, 0, nullptr},   {second, -7, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveActionTarget(c.entry, list, c.index), c.expected) << c.index;
    DestroyActionList(list);
}

// A world that resolves every node reference to a fixed handle and counts the refreshes.
class ResolvingWorld : public WorldPort {
public:
    int refreshes = 0;
    void RefreshNodeReference(CQNodeReference* reference, CQWorldNode*) override
    {
        ++refreshes;
        reference->handle = CQCheckedNodeHandle{4, 5, 6};
    }
};

TEST_F(ActionListTest, BindingActivatesFeatureStepsAndResolvesNearNodeReferences)
{
    ResolvingWorld world;
    WorldPort* previous = SetWorldPort(&world);
    CQActionListEntry* list = MakeRecordList({0, 1});
    auto* first = static_cast<faTestRecord*>(list);
    auto* second = static_cast<faTestRecord*>(list->next);
    first->params.target = NodeValue{0x55, 2, nullptr};
    second->params.target = NodeValue{0x66, 6, nullptr};  // scope 6: resolved when used
    CQActionListEntry* bare = CQActionListEntry::CreateBare(nullptr);
    list->LinkBefore(bare);
    bare->waitForIndex = 1;
    BindActionList(list, nullptr, nullptr);
    SetWorldPort(previous);

    EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"activate 0", "activate 1"}));
    EXPECT_EQ(world.refreshes, 1);
    CQCheckedNodeHandle handle;
    std::memcpy(&handle, &first->params.target.handle, sizeof handle);
    EXPECT_EQ(handle.serial, 6);
    EXPECT_EQ(second->params.target.handle, nullptr);
    EXPECT_EQ(bare->waitFor, second);
    DestroyActionList(list);
    EXPECT_EQ(TheLog().live, 0);
}

// Clones the list it belongs to from inside its own firing.
CQActionListEntry* g_cloneSource = nullptr;
CQActionListEntry* g_clone = nullptr;
void CloneWhileFiring(CQActionListEntry*, void*)
{
    if (g_clone == nullptr)
        g_clone = CloneActionList(g_cloneSource, nullptr, nullptr, nullptr);
}
int CloneFromHook(CQActionListEntry* entry, void* argument)
{
    CloneWhileFiring(entry, argument);
    return 0;
}

TEST_F(ActionListTest, AListClonedDuringAFiringHasThatFiringSpent)
{
    for (uint16_t repeats : {uint16_t(1), uint16_t(3)}) {
        CQActionListEntry* list = MakeRecordList({0, 1});
        CQActionListEntry* second = list->next;
        second->repeatCount = repeats;
        second->waitForIndex = 0;
        second->conditionHook = CloneFromHook;
        list->flags |= kActionListStepping;
        ResetActionList(list);
        BindActionList(list, nullptr, nullptr);
        g_cloneSource = list;
        g_clone = nullptr;
        RunActionListFrom(list, &context_);
        ASSERT_NE(g_clone, nullptr);
        CQActionListEntry* copiedSecond = g_clone->next;
        EXPECT_EQ(copiedSecond->repeatsLeft, repeats - 1);
        EXPECT_EQ((copiedSecond->flags & kActionDone) != 0, repeats == 1);
        EXPECT_EQ(copiedSecond->flags & kActionExecuting, 0u);
        EXPECT_EQ(copiedSecond->waitFor, g_clone);
        EXPECT_EQ(copiedSecond->feature, second->feature);
        EXPECT_EQ(static_cast<faTestRecord*>(copiedSecond)->params.tag, 1);
        EXPECT_NE(g_clone->flags & kActionListStepping, 0u);
        EXPECT_EQ(g_clone->next->next, g_clone);
        DestroyActionList(g_clone);
        DestroyActionList(list);
    }
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ActionListTest, CloneCopiesTimingParametersAndBareSteps)
{
    CQActionListEntry* list = MakeRecordList({4});
    list->flags |= kActionDelayInFrames | kActionRepeatForever;
    list->startDelay.frames = 2;
    list->repeatInterval.seconds = 0.75f;
    static_cast<faTestRecord*>(list)->params.amount = 2.5f;
    ResetActionList(list);
    list->LinkBefore(CQActionListEntry::CreateBare(nullptr));
    CQActionListEntry* copy = CloneActionList(list, nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, list);
    EXPECT_EQ(copy->flags, list->flags);
    EXPECT_EQ(copy->startDelay.frames, 2u);
    EXPECT_EQ(copy->countdown.frames, 2u);
    EXPECT_EQ(copy->repeatInterval.seconds, 0.75f);
    EXPECT_EQ(static_cast<faTestRecord*>(copy)->params.amount, 2.5f);
    EXPECT_EQ(static_cast<faTestRecord*>(copy)->params.tag, 4);
    EXPECT_EQ(copy->next->feature, nullptr);
    EXPECT_STREQ(copy->next->GetName(), "CQActionListEntry");
    EXPECT_EQ(CloneActionList(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CloneActionListForNode(list, nullptr, nullptr, nullptr), nullptr);
    DestroyActionList(copy);
    DestroyActionList(list);
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ActionListTest, DestroyReleasesEveryStepAndWhatItOwns)
{
    CQActionListEntry* list = MakeRecordList({1, 2});
    auto* owner = static_cast<faTestOwner*>(faTestOwner::Create(nullptr));
    owner->ResetParams();
    owner->params.list = MakeRecordList({8, 9});
    list->LinkBefore(owner);
    EXPECT_EQ(TheLog().live, 5);
    DestroyActionList(list);
    // The steps after the head go first, then the head.
    EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"release 2", "release 9", "release 8", "release 1"}));
    EXPECT_EQ(TheLog().live, 0);
    DestroyActionList(nullptr);
}

// --- Lists read from designer data ---

struct ReadOutcome {
    std::vector<std::string> calls;  // of one pass over the list
    uint16_t skipped;
};

ReadOutcome ReadAndExecute(const std::vector<uint8_t>& bytes, bool oldFormat, CQActionListEntry** out)
{
    CQDataReader reader = ReaderOver(bytes, oldFormat);
    const int32_t count = reader.ReadInt();
    CQActionListEntry* list = ReadActionList(&reader, "test", count, nullptr);
    TheLog().calls.clear();
    ExecuteActionList(list, nullptr, 0);
    *out = list;
    return ReadOutcome{TheLog().calls, reader.skippedFeatures};
}

TEST_F(ActionListTest, ReadingMakesTheKnownStepsInOrderInBothEncodingsAndFormats)
{
    for (bool binary : {true, false}) {
        for (bool oldFormat : {false, true}) {
            DesignerDataWriter data(binary);
            StoredEntry first;
            first.tag = 11;
            first.amount = 1.5f;
            first.delay = 250;  // milliseconds
            first.repeatCount = 3;
            StoredEntry unknown;
            unknown.nameHash = 0x0BAD0BAD;
            StoredEntry otherModule;
            otherModule.moduleKey = 0x11111111;
            StoredEntry second;
            second.tag = 12;
            second.waitFor = 0;
            second.delayUnit = 1;
            second.delay = 4;
            second.intervalUnit = 1;
            second.interval = 2;
            second.forever = 1;
            StoredEntry plain;
            plain.nameHash = kPlainHash;
            plain.layoutId = 0;
            WriteList(data, {first, unknown, otherModule, second, plain}, 0, oldFormat);
            data.String("after");
            CQActionListEntry* list = nullptr;
            const ReadOutcome outcome = ReadAndExecute(data.Bytes(), oldFormat, &list);
            EXPECT_EQ(outcome.calls, (std::vector<std::string>{"fire 11", "fire 12", "plain"}));
            EXPECT_EQ(outcome.skipped, 2);
            ASSERT_NE(list, nullptr);
            auto* a = static_cast<faTestRecord*>(list);
            EXPECT_EQ(a->params.amount, 1.5f);
            EXPECT_FLOAT_EQ(a->startDelay.seconds, 0.25f);
            EXPECT_FLOAT_EQ(a->countdown.seconds, 0.25f) << "reset after reading";
            EXPECT_EQ(a->repeatsLeft, 3);
            EXPECT_EQ(a->flags & kActionListOnePass, 0u);
            CQActionListEntry* b = list->next;
            EXPECT_EQ(b->flags & (kActionDelayInFrames | kActionIntervalInFrames | kActionRepeatForever),
                      kActionDelayInFrames | kActionIntervalInFrames | kActionRepeatForever);
            EXPECT_EQ(b->startDelay.frames, 4u);
            EXPECT_EQ(b->repeatInterval.frames, 2u);
            EXPECT_EQ(b->waitForIndex, 0);
            EXPECT_EQ(list->next->next->next, list);
            DestroyActionList(list);
        }
    }
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ActionListTest, AStoredOnePassFlagMarksTheHead)
{
    DesignerDataWriter data(true);
    WriteList(data, {StoredEntry{}, StoredEntry{}}, 1);
    CQActionListEntry* list = nullptr;
    ReadAndExecute(data.Bytes(), false, &list);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->flags & kActionListOnePass, 0u);
    EXPECT_EQ(list->next->flags & kActionListOnePass, 0u);
    DestroyActionList(list);
}

TEST_F(ActionListTest, AWrongLayoutDisablesItsStepUntilResetWhichRunsItWithItsDefaults)
{
    DesignerDataWriter data(true);
    StoredEntry wrong;
    wrong.layoutId = 0x999;
    wrong.tag = 55;
    StoredEntry right;
    right.tag = 1;
    WriteList(data, {wrong, right});
    CQActionListEntry* list = nullptr;
    const ReadOutcome outcome = ReadAndExecute(data.Bytes(), false, &list);
    EXPECT_EQ(outcome.calls, std::vector<std::string>{"fire 1"});
    EXPECT_EQ(outcome.skipped, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->flags & kActionDone, 0u);
    ResetActionList(list);
    TheLog().calls.clear();
    ExecuteActionList(list, nullptr, 0);
    EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"fire 7", "fire 1"}));
    EXPECT_EQ(static_cast<faTestRecord*>(list)->params.amount, 0.5f);
    DestroyActionList(list);
}

TEST_F(ActionListTest, UnknownFeaturesAloneMakeNoList)
{
    DesignerDataWriter data(true);
    StoredEntry unknown;
    unknown.nameHash = 0x0BAD0BAD;
    StoredEntry noModule;
    noModule.moduleKey = 0;  // any module: still not an action
    noModule.nameHash = kAnswerHash;
    WriteList(data, {unknown, noModule});
    data.String("after");
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = ReaderOver(bytes);
    EXPECT_EQ(ReadActionList(&reader, "test", reader.ReadInt(), nullptr), nullptr);
    EXPECT_EQ(reader.skippedFeatures, 2);
    char next[8];
    reader.ReadString(next, sizeof next);
    EXPECT_STREQ(next, "after");
}

TEST_F(ActionListTest, ModuleKeyZeroFindsAStepInAnyTable)
{
    DesignerDataWriter data(true);
    StoredEntry any;
    any.moduleKey = 0;
    any.tag = 21;
    WriteList(data, {any});
    CQActionListEntry* list = nullptr;
    EXPECT_EQ(ReadAndExecute(data.Bytes(), false, &list).calls, std::vector<std::string>{"fire 21"});
    DestroyActionList(list);
}

TEST_F(ActionListTest, TruncatedDataEndsTheListWithoutLeaksOrOverruns)
{
    DesignerDataWriter full(true);
    StoredEntry a;
    a.tag = 1;
    StoredEntry b;
    b.nameHash = 0x0BAD0BAD;
    StoredEntry c;
    c.layoutId = 0x999;
    WriteList(full, {a, b, c, a});
    const std::vector<uint8_t> bytes = full.Bytes();
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // A copy of exactly `length` bytes, so that reading past it is an overrun.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        CQDataReader reader = ReaderOver(cut);
        CQActionListEntry* list = ReadActionList(&reader, "cut", reader.ReadInt(), nullptr);
        EXPECT_TRUE(reader.cursor <= reader.end);
        ExecuteActionList(list, nullptr, 0);
        DestroyActionList(list);
        EXPECT_EQ(TheLog().live, 0) << length;
    }
}

// A record entry whose block declares `declared` values and holds `values` (the layout word
// first), written by hand, so that the block can be shorter or longer than the parameters.
struct DeclaredBlockCase {
    const char* name;
    int32_t declared;
    std::vector<int32_t> held;  // after the layout word: tag, amount (as its bits), target hash, scope, extras
    int32_t tag;                // what the entry then holds
    float amount;
    uint32_t targetHash;
    int32_t targetScope;
};

void PrintTo(const DeclaredBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActionListDeclaredBlocks : public ::testing::TestWithParam<DeclaredBlockCase> {
protected:
    ScopedTestFeatures features_;
};

TEST_P(ActionListDeclaredBlocks, AnEntryReadsOnlyItsDeclaredValuesAndTheNextEntryStaysWhole)
{
    const DeclaredBlockCase& c = GetParam();
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        DesignerDataWriter data(binary);
        data.Int(2).Int(0);
        StoredEntry header;
        data.Hash(header.nameHash).Hash(header.moduleKey);
        data.Int(header.waitFor).Int(0).Int(0).Int(0).Int(0).Int(1).Int(0);
        data.Int(c.declared).Hash(kRecordLayout);
        for (size_t i = 0; i < c.held.size(); ++i) {
            if (i == 1)
                data.Float(3.75f);
            else if (i == 2)
                data.Hash(uint32_t(c.held[i]));
            else
                data.Int(c.held[i]);
        }
        StoredEntry whole;
        whole.tag = 44;
        whole.amount = 2.25f;
        whole.targetHash = 0x4444;
        whole.targetScope = 5;
        WriteEntry(data, whole);
        data.String("after");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOver(bytes);
        CQActionListEntry* list = ReadActionList(&reader, "declared", reader.ReadInt(), nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->next, list) << "both entries made";
        auto* first = static_cast<faTestRecord*>(list);
        auto* second = static_cast<faTestRecord*>(list->next);
        EXPECT_EQ(first->params.tag, c.tag);
        EXPECT_EQ(first->params.amount, c.amount);
        EXPECT_EQ(first->params.target.nameHash, c.targetHash);
        EXPECT_EQ(first->params.target.scope, c.targetScope);
        EXPECT_EQ(first->flags & kActionDone, 0u) << "a short block still runs";
        EXPECT_EQ(second->params.tag, 44);
        EXPECT_EQ(second->params.amount, 2.25f);
        EXPECT_EQ(second->params.target.nameHash, 0x4444u);
        EXPECT_EQ(second->params.target.scope, 5);
        EXPECT_EQ(second->repeatCount, 1);
        EXPECT_EQ(list->next->next, list);
        EXPECT_FALSE(reader.RanOut());
        EXPECT_EQ(reader.flags & CQDataReader::kFlagTypeError, 0);
        char next[8];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after") << "the reader ends in step with the data";
        DestroyActionList(list);
    }
    EXPECT_EQ(TheLog().live, 0);
}

// The defaults are tag 7, amount 0.5 and no target.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ActionListDeclaredBlocks,
    ::testing::Values(DeclaredBlockCase{"LayoutWordOnly", 1, {}, 7, 0.5f, 0, 0},
                      DeclaredBlockCase{"TagOnly", 2, {33}, 33, 0.5f, 0, 0},
                      DeclaredBlockCase{"TagAndAmount", 3, {33, 0}, 33, 3.75f, 0, 0},
                      DeclaredBlockCase{"TargetCutInHalfKeepsItsDefault", 4, {33, 0, 0x2222}, 33, 3.75f, 0, 0},
                      DeclaredBlockCase{"Whole", 5, {33, 0, 0x2222, 6}, 33, 3.75f, 0x2222, 6},
                      DeclaredBlockCase{"ExtraValuesArePassedOver", 7, {33, 0, 0x2222, 6, 91, 92}, 33, 3.75f, 0x2222,
                                        6}),
    test_support::CaseNameFrom(&DeclaredBlockCase::name));


} // namespace
