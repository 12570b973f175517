// The effect base on an injected frame step: the timer's phases, events and loops with the
// switches, the designer stream, the load stages, prewarming with the engine's steps put back,
// designer-data keyframes (a key of no length among them), references taken and dropped, copies
// and the flags the node pools read.

#include "engine/effects/effect_behaviour.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/world/node_pools.h"
#include "engine/world/world_node.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr float kEffectStep = 0.25f;

// An instance that keeps every blend it is asked for.
struct BlendCall {
    CQEntityClass* from;
    CQEntityClass* to;
    float weight;
};
std::vector<BlendCall>& Blends()
{
    static std::vector<BlendCall> calls;
    return calls;
}

class BlendingData : public CQEntityClass {
public:
    static BlendingData* Make()
    {
        auto* made = static_cast<BlendingData*>(CreateEntityClassOf<BlendingData>(nullptr, 8, sizeof(BlendingData)));
        made->className = "BlendingData";
        made->typeHash = 0x7e5710a1;
        return made;
    }
    int CanInterpolate() const override { return 1; }
    void Interpolate(CQEntityClass* a, CQEntityClass* b, float t) override { Blends().push_back({a, b, t}); }
};

// An effect that logs its updates and prewarm requests, and the frame steps each update saw.
class ProbeEffect : public CQBehaviourEffect {
public:
    explicit ProbeEffect(CQWorldNode* node) : CQBehaviourEffect(node) {}
    void OnSectorUpdate() override
    {
        steps.push_back(timedelta);
        sixtieths.push_back(g_frameStepSixtieths);
        actionListsDuring.push_back((node->Flags() & kEffectNodeActionLists) != 0);
        CQBehaviourEffect::OnSectorUpdate();
    }
    void ApplyPrewarm() override
    {
        ++prewarmRequests;
        if (prewarmReady)
            Prewarm();
    }
    std::vector<float> steps;
    std::vector<float> sixtieths;
    std::vector<bool> actionListsDuring;
    int prewarmRequests = 0;
    bool prewarmReady = false;
};

// Each event appends its code to the effect's log.
int LogEvent(CQBehaviourEffect*, uintptr_t userValue, int event)
{
    reinterpret_cast<std::string*>(userValue)->append(std::to_string(event));
    return 0;
}

class EffectBase : public testing::Test {
protected:
    EffectBase() { Blends().clear(); }
    ~EffectBase() override
    {
        for (ProbeEffect* effect : effects_)
            effect->OnStageReset(0);
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        Blends().clear();
    }
    ProbeEffect* Effect(CQEntityClass* data = nullptr)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_);
        node->EntityInstance() = data;  // the node holds the caller's reference
        nodes_.push_back(node);
        auto* effect = new ProbeEffect(node);
        node->AddBehaviour(effect);
        effect->EventCallback = &LogEvent;
        effect->EventUserValue = reinterpret_cast<uintptr_t>(&events_);
        effects_.push_back(effect);
        return effect;
    }
    bool Shown(const CQBehaviourEffect* effect) const { return (effect->node->Flags() & kNodeShown) != 0; }
    bool Enabled(const CQBehaviourEffect* effect) const { return (effect->node->Flags() & kNodeEnabled) != 0; }

    test_support::BehaviourFixture fixture_{32};
    test_support::TestWorld world_{"EffectBase"};
    CQSector* sector_ = world_.MakeSector("World", 3);
    test_support::ScopedTimeDelta step_{kEffectStep};
    std::vector<CQWorldNode*> nodes_;
    std::vector<ProbeEffect*> effects_;
    std::string events_;
};

// --- the timer ---------------------------------------------------------------------------------

// A script of updates ('.'), switch-offs ('F'), switch-ons ('N') and restarts ('R'); the log
// shows the same letters with each event's code where it was raised.
struct TimerCase {
    const char* name;
    uint32_t flags;
    float activeTime;
    float loopTime;
    float timerStart;
    const char* script;
    const char* log;
    uint32_t stateAfter;  // Stopping, Finished and AwaitingLoop at the end
    bool shownAfter;
};
void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class EffectTimer : public EffectBase, public testing::WithParamInterface<TimerCase> {};

TEST_P(EffectTimer, RunsItsPhasesAndRaisesItsEvents)
{
    const TimerCase& c = GetParam();
    ProbeEffect* effect = Effect();
    effect->EffectFlags = c.flags;
    effect->ActiveTime = c.activeTime;
    effect->LoopTime = c.loopTime;
    effect->TimerStart = c.timerStart;
    effect->Reset();
    for (const char* at = c.script; *at != '\0'; ++at) {
        events_ += *at;
        switch (*at) {
        case '.': effect->OnSectorUpdate(); break;
        case 'F': effect->SwitchOffEffect(); break;
        case 'N': effect->SwitchOnEffect(); break;
        case 'R': effect->RestartEffect(); break;
        }
    }
    EXPECT_EQ(events_, c.log);
    EXPECT_EQ(effect->EffectFlags & (kEffectStopping | kEffectFinished | kEffectAwaitingLoop), c.stateAfter);
    EXPECT_EQ(Shown(effect), c.shownAfter);
}

const TimerCase kTimerCases[] = {
    // Active time 0: the first update after a reset ends the phase and, without a run-down,
    // finishes the effect in the same update.
    {"ActiveTimeZeroEndsAtTheFirstUpdate", 0, 0.0f, 0.0f, 0.0f, "..", ".12.2", kEffectFinished, false},
    // Strict comparisons: 0.5 s is not past 0.5 s.
    {"RunDownStaysStopping", kEffectRunsDown, 0.5f, 0.0f, 0.0f, "....", "...1.", kEffectStopping, true},
    {"EndlessNeverEndsByTime", kEffectEndless, 0.25f, 0.0f, 0.0f, "......", "......", 0, true},
    // Finished at the third update, waiting until the timer passes the loop time, restarted
    // with event 0 (it was awaiting the loop) and finished again three updates later.
    {"LoopRestartsAfterItsLoopTime", kEffectLoop, 0.5f, 0.25f, 0.0f, "........", "...12..0...12",
     kEffectFinished | kEffectAwaitingLoop, false},
    // The loop time running out during the run-down restarts the effect; it was not awaiting
    // the loop, so no event 0.
    {"LoopCutsTheRunDownShort", kEffectLoop | kEffectRunsDown, 0.25f, 0.5f, 0.0f, ".......", "..1.....1",
     kEffectStopping, true},
    // A negative start lengthens the phase by its size.
    {"NegativeStartLengthensThePhase", 0, 0.25f, 0.0f, -0.5f, "....", "....12", kEffectFinished, false},
    {"StartPastTheActiveTimeEndsAtOnce", 0, 0.25f, 0.0f, 0.5f, ".", ".12", kEffectFinished, false},
    {"SwitchOffRunsDownSwitchOnResumes", kEffectRunsDown, 10.0f, 0.0f, 0.0f, ".F.N.", ".F1.N.", 0, true},
    // Without a run-down the stop finishes the effect at the next update.
    {"SwitchOffWithoutRunDownFinishes", 0, 10.0f, 0.0f, 0.0f, "F.", "F1.2", kEffectStopping | kEffectFinished,
     false},
    // Off on a finished effect raises nothing; on resets it with event 0.
    {"SwitchOffWhenFinishedIsSilent", 0, 0.0f, 0.0f, 0.0f, ".FN", ".12FN0", 0, true},
    {"SwitchOnWhenActiveOnlyRewinds", 0, 0.5f, 0.0f, 0.0f, ".N..N..", ".N..N..", 0, true},
    // The restart of an effect awaiting its loop counts as switching it on.
    {"RestartAwaitingLoopRaisesZero", kEffectLoop, 0.0f, 10.0f, 0.0f, ".R.", ".12R0.12",
     kEffectFinished | kEffectAwaitingLoop, false},
    {"RestartOfARunningEffectIsSilent", 0, 1.0f, 0.0f, 0.0f, ".R", ".R", 0, true},
};
INSTANTIATE_TEST_SUITE_P(Effects, EffectTimer, testing::ValuesIn(kTimerCases),
                         test_support::CaseNameFrom(&TimerCase::name));

TEST_F(EffectBase, RestartEnablesAndShowsAnOffNodeWithEventZero)
{
    ProbeEffect* effect = Effect();
    effect->ActiveTime = 1.0f;
    effect->node->Enable(0, 0);
    effect->node->Show(0, 0);
    effect->Timer = 0.75f;
    effect->EffectFlags |= kEffectResetPending | kEffectStopping;
    effect->RestartEffect();
    EXPECT_EQ(events_, "0");
    EXPECT_TRUE(Enabled(effect));
    EXPECT_TRUE(Shown(effect));
    EXPECT_EQ(effect->Timer, 0.0f);
    EXPECT_EQ(effect->EffectFlags & (kEffectResetPending | kEffectStopping), 0u);
}

TEST_F(EffectBase, NoCallbackNoEventAndNothingBreaks)
{
    ProbeEffect* effect = Effect();
    effect->EventCallback = nullptr;
    effect->OnSectorUpdate();
    effect->SwitchOffEffect();
    effect->OnStageReset(0);
    EXPECT_EQ(events_, "");
    EXPECT_NE(effect->EffectFlags & kEffectFinished, 0u);
}

// --- the designer stream and the load stages ----------------------------------------------------

struct StreamCase {
    const char* name;
    std::vector<int32_t> ints;  // endless, loop, prewarm, steps, prewarm on place
    std::vector<float> floats;  // active, start, loop, prewarm time
    uint32_t flags;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class EffectStream : public EffectBase, public testing::WithParamInterface<StreamCase> {};

TEST_P(EffectStream, ReadsItsNineValuesAndTakesTheNodesData)
{
    const StreamCase& c = GetParam();
    BlendingData* data = BlendingData::Make();
    ProbeEffect* effect = Effect(data);
    test_support::DesignerDataWriter w(true);
    w.Int(c.ints[0]).Int(c.ints[1]).Float(c.floats[0]).Float(c.floats[1]).Float(c.floats[2]);
    w.Int(c.ints[2]).Float(c.floats[3]).Int(c.ints[3]).Int(c.ints[4]);
    const std::vector<uint8_t> bytes = w.Bytes();
    world_.reader.StartStream(bytes.data(), bytes.size());
    effect->ReadData(&world_);
    EXPECT_EQ(effect->EffectFlags, c.flags);
    EXPECT_EQ(effect->ActiveTime, c.floats[0]);
    EXPECT_EQ(effect->TimerStart, c.floats[1]);
    EXPECT_EQ(effect->Timer, c.floats[1]);
    EXPECT_EQ(effect->LoopTime, c.floats[2]);
    EXPECT_EQ(effect->PrewarmTime, c.floats[3]);
    EXPECT_EQ(effect->PrewarmSteps, c.ints[3]);
    EXPECT_EQ(effect->DataKeyCount, 1);
    EXPECT_EQ(effect->CurrentData, data);
    EXPECT_EQ(data->refCount, 2) << "the effect holds a reference of its own";
    world_.reader.StartStream(bytes.data(), bytes.size());
    effect->ReadData(&world_);
    EXPECT_EQ(data->refCount, 2) << "a second read keeps one reference";
}

const StreamCase kStreams[] = {
    {"Nothing", {0, 0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}, 0},
    {"EndlessAndLoop", {1, 1, 0, 0, 0}, {2.0f, -0.5f, 3.0f, 0.0f}, kEffectEndless | kEffectLoop},
    // Only bit 0 of a flag counts.
    {"OnlyBitZeroCounts", {2, 3, 2, 4, 1}, {1.0f, 0.0f, 0.0f, 1.5f}, kEffectLoop},
    {"PrewarmIsDueAtOnce", {0, 0, 1, 10, 0}, {1.0f, 0.0f, 0.0f, 1.0f}, kEffectPrewarm | kEffectPrewarmPending},
    {"PlaceOptionWithPrewarm", {0, 0, 1, 5, 1}, {1.0f, 0.0f, 0.0f, 1.0f},
     kEffectPrewarm | kEffectPrewarmPending | kEffectPrewarmOnPlace},
};
INSTANTIATE_TEST_SUITE_P(Effects, EffectStream, testing::ValuesIn(kStreams),
                         test_support::CaseNameFrom(&StreamCase::name));

TEST_F(EffectBase, AStreamThatRunsOutLeavesTheDataAlone)
{
    BlendingData* data = BlendingData::Make();
    ProbeEffect* effect = Effect(data);
    test_support::DesignerDataWriter w(true);
    w.Int(1).Int(0).Float(4.0f);  // cut short after the active time
    const std::vector<uint8_t> bytes = w.Bytes();
    world_.reader.StartStream(bytes.data(), bytes.size());
    effect->ReadData(&world_);
    EXPECT_TRUE(world_.reader.RanOut());
    EXPECT_EQ(effect->ActiveTime, 4.0f);
    EXPECT_EQ(effect->CurrentData, nullptr);
    EXPECT_EQ(effect->DataKeyCount, 0);
    EXPECT_EQ(data->refCount, 1);
}

TEST_F(EffectBase, WithoutNodeDataTheBehavioursOwnInstanceIsTaken)
{
    ProbeEffect* effect = Effect();
    BlendingData* own = BlendingData::Make();
    effect->instance = own;
    test_support::DesignerDataWriter w(true);
    w.Int(0).Int(0).Float(1.0f).Float(0.0f).Float(0.0f).Int(0).Float(0.0f).Int(0).Int(0);
    const std::vector<uint8_t> bytes = w.Bytes();
    world_.reader.StartStream(bytes.data(), bytes.size());
    effect->ReadData(&world_);
    EXPECT_EQ(effect->CurrentData, own);
    EXPECT_EQ(own->refCount, 2);
    effect->OnStageReset(0);
    EXPECT_EQ(own->refCount, 1);
    effect->instance = nullptr;
    own->Release();
}

TEST_F(EffectBase, StageTwoRestartsEveryEnabledEffectAndStageFourPrewarmsWhenDue)
{
    ProbeEffect* enabled = Effect();
    ProbeEffect* disabled = Effect();
    disabled->node->Enable(0, 0);
    enabled->EffectFlags |= kEffectFinished;
    enabled->Notify(&world_, 2);
    disabled->Notify(&world_, 2);
    EXPECT_EQ(events_, "0") << "only the enabled effect restarts";
    EXPECT_TRUE(Enabled(enabled));
    EXPECT_FALSE(Enabled(disabled));
    EXPECT_EQ(enabled->EffectFlags & kEffectFinished, 0u);

    enabled->Notify(&world_, 4);
    EXPECT_EQ(enabled->prewarmRequests, 0) << "no prewarm is due";
    enabled->EffectFlags |= kEffectPrewarmPending;
    disabled->EffectFlags |= kEffectPrewarmPending;
    enabled->Notify(&world_, 4);
    disabled->Notify(&world_, 4);
    EXPECT_EQ(enabled->prewarmRequests, 1);
    EXPECT_EQ(disabled->prewarmRequests, 0);
    EXPECT_NE(enabled->EffectFlags & kEffectPrewarmPending, 0u) << "a base that cannot prewarm keeps it due";
}

TEST_F(EffectBase, PlacingPrewarmsOnlyWithTheOptionAndAShownNode)
{
    ProbeEffect* effect = Effect();
    effect->prewarmReady = true;
    effect->PrewarmSteps = 2;
    effect->PrewarmTime = 1.0f;
    effect->ActiveTime = 10.0f;
    effect->OnNodeMoved();
    EXPECT_EQ(effect->prewarmRequests, 0);
    effect->EffectFlags |= kEffectPrewarmOnPlace | kEffectFinished;
    effect->node->Show(0, 0);
    effect->OnNodeMoved();
    EXPECT_EQ(effect->prewarmRequests, 0);
    effect->node->Show(1, 0);
    effect->OnNodeMoved();
    EXPECT_EQ(effect->prewarmRequests, 1);
    EXPECT_EQ(effect->steps, (std::vector<float>{0.5f, 0.5f})) << "restarted, then prewarmed";
    EXPECT_EQ(effect->Timer, 1.0f);
    EXPECT_EQ(effect->EffectFlags & (kEffectFinished | kEffectPrewarmPending), 0u);
}

// --- prewarm -----------------------------------------------------------------------------------

struct PrewarmCase {
    const char* name;
    float time;
    int32_t steps;
    std::vector<float> stepsSeen;
};
void PrintTo(const PrewarmCase& c, std::ostream* os) { *os << c.name; }

class EffectPrewarm : public EffectBase, public testing::WithParamInterface<PrewarmCase> {};

TEST_P(EffectPrewarm, RunsItsStepsWithTheActionListsHeldOffAndPutsTheStepsBack)
{
    const PrewarmCase& c = GetParam();
    ProbeEffect* effect = Effect();
    effect->ActiveTime = 100.0f;
    effect->PrewarmTime = c.time;
    effect->PrewarmSteps = c.steps;
    effect->EffectFlags |= kEffectPrewarmPending;
    effect->node->Flags() |= kEffectNodeActionLists;
    const float savedSixtieths = g_frameStepSixtieths;
    g_frameStepSixtieths = 15.0f;
    effect->Prewarm();
    EXPECT_EQ(effect->steps, c.stepsSeen);
    std::vector<float> sixtieths;
    for (float s : c.stepsSeen)
        sixtieths.push_back(s * 60.0f);
    EXPECT_EQ(effect->sixtieths, sixtieths);
    EXPECT_EQ(effect->actionListsDuring, std::vector<bool>(c.stepsSeen.size(), false));
    float timer = 0.0f;
    for (float s : c.stepsSeen)
        timer += s;
    EXPECT_EQ(effect->Timer, timer);
    EXPECT_EQ(effect->EffectFlags & kEffectPrewarmPending, 0u);
    EXPECT_NE(effect->node->Flags() & kEffectNodeActionLists, 0u);
    EXPECT_EQ(timedelta, kEffectStep);
    EXPECT_EQ(g_frameStepSixtieths, 15.0f);
    g_frameStepSixtieths = savedSixtieths;
}

const PrewarmCase kPrewarms[] = {
    {"TenStepsOverOneSecond", 1.0f, 10, std::vector<float>(10, 1.0f / 10.0f)},
    {"FourStepsOverTwoSeconds", 2.0f, 4, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"NoStepsOnlyClearsTheRequest", 1.0f, 0, {}},
    {"NegativeStepsOnlyClearTheRequest", 1.0f, -3, {}},
};
INSTANTIATE_TEST_SUITE_P(Effects, EffectPrewarm, testing::ValuesIn(kPrewarms),
                         test_support::CaseNameFrom(&PrewarmCase::name));

TEST_F(EffectBase, AnUpdateRunsADuePrewarmFirst)
{
    ProbeEffect* effect = Effect();
    effect->prewarmReady = true;
    effect->ActiveTime = 100.0f;
    effect->PrewarmTime = 1.0f;
    effect->PrewarmSteps = 2;
    effect->EffectFlags |= kEffectPrewarmPending;
    effect->OnSectorUpdate();
    EXPECT_EQ(effect->steps, (std::vector<float>{kEffectStep, 0.5f, 0.5f}));
    EXPECT_EQ(effect->Timer, 1.0f + kEffectStep);
    EXPECT_EQ(effect->prewarmRequests, 1);
}

// --- keyframes, references and copies -------------------------------------------------------------

TEST_F(EffectBase, KeyframesBlendTowardsTheNextKeyAndAKeyOfNoLengthIsPassedAtOnce)
{
    BlendingData* current = BlendingData::Make();
    BlendingData* key[3] = {BlendingData::Make(), BlendingData::Make(), BlendingData::Make()};
    ProbeEffect* effect = Effect(key[0]);
    effect->EffectFlags |= kEffectEndless;
    effect->CurrentData = current;
    effect->DataKeyCount = 3;
    effect->DataKeys = new EffectDataKey[3]{{key[0], 0.5f}, {key[1], 0.0f}, {key[2], 1.0f}};
    for (int i = 0; i < 5; ++i)
        effect->OnSectorUpdate();
    ASSERT_EQ(Blends().size(), 5u);
    const BlendCall expected[] = {
        {key[0], key[1], 0.5f}, {key[0], key[1], 1.0f}, {key[1], key[2], 1.0f}, {key[2], key[0], 0.0f},
        {key[2], key[0], 0.25f},
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Blends()[i].from, expected[i].from) << i;
        EXPECT_EQ(Blends()[i].to, expected[i].to) << i;
        EXPECT_EQ(Blends()[i].weight, expected[i].weight) << i;
    }
    key[0]->AddRef();
    key[1]->AddRef();
    effect->OnStageReset(0);
    EXPECT_EQ(key[0]->refCount, 2) << "entry 0 is the node's and is not released";
    EXPECT_EQ(key[1]->refCount, 1) << "the other entries are the effect's";
    EXPECT_EQ(effect->DataKeys, nullptr);
    EXPECT_EQ(effect->CurrentData, nullptr);
    key[0]->Release();
    key[1]->Release();
}

TEST_F(EffectBase, ReleaseRaisesEventThreeEachTimeAndReleasesOnce)
{
    BlendingData* data = BlendingData::Make();
    ProbeEffect* effect = Effect(data);
    effect->ReadEntityData(nullptr, 0);
    EXPECT_EQ(data->refCount, 2);
    effect->OnStageReset(1);
    EXPECT_EQ(events_, "");
    effect->OnStageReset(0);
    effect->OnStageReset(0);
    EXPECT_EQ(events_, "33");
    EXPECT_EQ(data->refCount, 1);
}

TEST_F(EffectBase, EntityDataTakesTheNodesDataAndKeepsTheInitialSettings)
{
    BlendingData* data = BlendingData::Make();
    ProbeEffect* effect = Effect(data);
    effect->ReadEntityData(nullptr, 0);
    EXPECT_EQ(effect->CurrentData, data);
    EXPECT_EQ(effect->DataKeyCount, 1);
    EXPECT_EQ(effect->EffectFlags, 0u);
    EXPECT_EQ(effect->ActiveTime, 0.0f);
    EXPECT_EQ(effect->PrewarmSteps, 0);
}

TEST_F(EffectBase, ANewEffectResourceIsReferencedAndTheOldOneReleased)
{
    BlendingData* first = BlendingData::Make();
    BlendingData* second = BlendingData::Make();
    ProbeEffect* effect = Effect(first);
    effect->ReadEntityData(nullptr, 0);
    effect->SetEffectResource(first);
    EXPECT_EQ(first->refCount, 2) << "the current one again changes nothing";
    effect->SetEffectResource(second);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);
    EXPECT_EQ(effect->CurrentData, second);
    effect->SetEffectResource(nullptr);
    EXPECT_EQ(second->refCount, 1);
    effect->SetEffectResource(nullptr);
    second->Release();
}

TEST_F(EffectBase, ACopyTakesTheSettingsAndItsNodesDataAndStartsAfresh)
{
    BlendingData* sourceData = BlendingData::Make();
    BlendingData* targetData = BlendingData::Make();
    ProbeEffect* source = Effect(sourceData);
    source->ReadEntityData(nullptr, 0);
    source->EffectFlags = kEffectLoop | kEffectStopping | kEffectFinished | kEffectPrewarm;
    source->ActiveTime = 3.0f;
    source->LoopTime = 1.5f;
    source->TimerStart = 0.25f;
    source->Timer = 2.75f;
    source->PrewarmTime = 2.0f;
    source->PrewarmSteps = 8;
    source->DataKeyTime = 0.5f;
    ProbeEffect* target = Effect(targetData);
    source->CopyTo(target, sector_, target->node, nullptr);
    EXPECT_EQ(target->EffectFlags, kEffectLoop | kEffectPrewarm);
    EXPECT_EQ(target->ActiveTime, 3.0f);
    EXPECT_EQ(target->LoopTime, 1.5f);
    EXPECT_EQ(target->TimerStart, 0.25f);
    EXPECT_EQ(target->Timer, 0.25f);
    EXPECT_EQ(target->PrewarmTime, 2.0f);
    EXPECT_EQ(target->PrewarmSteps, 8);
    EXPECT_EQ(target->DataKeyCount, 1);
    EXPECT_EQ(target->DataKeyTime, 0.5f);
    EXPECT_EQ(target->CurrentData, targetData);
    EXPECT_EQ(targetData->refCount, 2);
    EXPECT_EQ(sourceData->refCount, 2);

    ProbeEffect* settings = Effect();
    settings->EffectFlags = kEffectLoop;
    settings->CopySettings(source);
    EXPECT_EQ(settings->ActiveTime, 3.0f);
    EXPECT_EQ(settings->EffectFlags, kEffectLoop) << "only the endless bit and the active time";
    source->EffectFlags |= kEffectEndless;
    settings->CopySettings(source);
    EXPECT_EQ(settings->EffectFlags, kEffectLoop | kEffectEndless);
}

TEST_F(EffectBase, ThePoolsReadAnEffectsFlagsAndNothingOfOtherBehaviours)
{
    ProbeEffect* effect = Effect();
    effect->EffectFlags = kEffectEndless | kEffectLoop;
    test_support::LoggingBehaviour other(effect->node, kBehaviourKindEffect, "other");
    EXPECT_EQ(ReadEffectBehaviourFlags(effect), kEffectEndless | kEffectLoop);
    EXPECT_EQ(ReadEffectBehaviourFlags(&other), 0u);
    EXPECT_EQ(ReadEffectBehaviourFlags(nullptr), 0u);
    EXPECT_TRUE(effect->IsA(CQBehaviourEffect::GetTypeId()));
    EXPECT_TRUE(effect->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(other.IsA(CQBehaviourEffect::GetTypeId()));
}

} // namespace
