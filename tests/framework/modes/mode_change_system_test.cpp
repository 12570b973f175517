// Mode changes on the real mode stack with the framework's modes loading their worlds: the
// three removal phases of 15 counted frames, the outgoing modes queued for removal once they
// can take input, the incoming modes pushed directly below the live Transition mode and
// waited for, the step messages of each target, and the change under a transition that
// waits for the cover and ends with the change-done message.

#include "framework_world_session.h"

#include "change_message_recorder.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_mode.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/pending_modes.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_system.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using framework_tests::ChangeMessageRecorder;
using Lines = std::vector<std::string>;
namespace mode = korvex::framework::mode;

constexpr int kChangeFrames = 300;

class ModeChangeTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedProject_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().flags = 0;
        RegisterModeRows(FrameworkModeRows(), "ModeChangeTest");
        HashBehaviourKindTable();
        test_support::RegisterTestTransitionKind();
        // Transitions of the kinds the changes ask for: shown without a minimum time.
        test_support::TransitionData three;
        three.type = 3;
        three.minimumDisplayTime = 0.0f;
        test_support::TransitionData four = three;
        four.type = 4;
        std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
        for (test_support::FrameworkWorldRecord& world : worlds)
            if (world.name == "w_Transition")
                world = test_support::TransitionWorldWith(
                    {test_support::TransitionNode("Three", three), test_support::TransitionNode("Four", four)});
        AddWorlds(worlds);
        CreateFrameworkEventSources();
        ASSERT_TRUE(recorder_.Attach());
    }
    void TearDown() override
    {
        recorder_.Detach();
        delete change_;
        change_ = nullptr;
        FrameworkWorldsTest::TearDown();
        GetFrameworkProjectValues() = savedProject_;
    }

    // Pushes the modes by class name, bottom first, and loads them until each is activated.
    void Start(const std::vector<const char*>& classes)
    {
        std::vector<FrameworkMode*> pushed;
        for (const char* name : classes)
            pushed.push_back(dynamic_cast<FrameworkMode*>(g_modeStack->PushMode(nullptr, name, kModePushAbove, 0)));
        ASSERT_TRUE(RunUntil([&] {
            for (FrameworkMode* m : pushed)
                if (m == nullptr || !m->IsActivated())
                    return false;
            return true;
        }));
        // The transitions come with the Transition mode's main sector, after its activation.
        ASSERT_TRUE(RunUntil([] { return mode::Transition::Live() == nullptr || mode::Transition::Live()->IsReady(); }));
        change_ = new (kFrameworkAllocModeChange) ModeChangeSystem(nullptr);
        ASSERT_NE(change_, nullptr);
    }

    // One frame of the change: its update, then the stack's frame; the recorder is stamped
    // with the frame's number, counted from 1 after the request.
    // No Global mode here: the transition system is updated by the step, before the change.
    void Step()
    {
        ++recorder_.frame;
        if (TransitionSystem* transitions = GetTransitionSystem())
            transitions->Update();
        change_->Update();
        Frame();
        const Lines names = StackNames();
        for (const std::string& name : names)
            if (firstSeen_.count(name) == 0)
                firstSeen_[name] = recorder_.frame;
        for (const std::string& name : previous_) {
            bool still = false;
            for (const std::string& n : names)
                still = still || n == name;
            if (!still && gone_.count(name) == 0)
                gone_[name] = recorder_.frame;
        }
        previous_ = names;
    }

    bool RunChange(const std::function<bool()>& done, int frames = kChangeFrames)
    {
        previous_ = StackNames();
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            Step();
        }
        return done();
    }

    bool Finished(int32_t target) const
    {
        return recorder_.FrameOf("Finished " + std::to_string(target)) != -1;
    }

    test_support::OwnBehaviourTable behaviours_{64};
    ChangeMessageRecorder recorder_;
    ModeChangeSystem* change_ = nullptr;
    FrameworkProjectValues savedProject_{};
    Lines previous_;
    std::map<std::string, int64_t> firstSeen_;
    std::map<std::string, int64_t> gone_;  // the frame at whose end a mode had left the stack
};

struct TargetCase {
    const char* name;
    int32_t target;
    std::vector<const char*> before;  // classes pushed bottom first before the change
    Lines lines;                      // the target's messages in order
    Lines stack;                      // bottom to top once the change is done
    Lines removed;                    // modes that leave at the first update of phase 2
    uint16_t projectFlags = 0;
};

void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}

const Lines kLinesWithModes(int32_t t)
{
    const std::string n = std::to_string(t);
    return {"List " + n + " 0", "Step " + n + " 0", "List " + n + " 2", "Step " + n + " 2", "Step " + n + " 3",
            "List " + n + " 4", "Step " + n + " 4", "List " + n + " 6", "Step " + n + " 6", "Finished " + n};
}

const TargetCase kTargetCases[] = {
    {"FrontEndFromTheGame",
     1,
     {mode::Game::kClassName, mode::GameLevel::kClassName, mode::Transition::kClassName},
     kLinesWithModes(1),
     {"FrontEnd", "Transition"},
     {"Game", "GameLevel"}},
    {"GameFromTheFrontEnd",
     2,
     {mode::FrontEnd::kClassName, mode::Transition::kClassName},
     kLinesWithModes(2),
     {"Game", "Transition"},
     {"FrontEnd"}},
    // The new level takes the old one's place below the Transition mode.
    {"GameLevelReloaded",
     3,
     {mode::Game::kClassName, mode::GameLevel::kClassName, mode::Transition::kClassName},
     kLinesWithModes(3),
     {"Game", "GameLevel", "Transition"},
     {"GameLevel"}},
    // With a separate game level both are pushed, each directly below the Transition mode.
    {"GameWithSeparateLevel",
     2,
     {mode::FrontEnd::kClassName, mode::Transition::kClassName},
     kLinesWithModes(2),
     {"Game", "GameLevel", "Transition"},
     {"FrontEnd"},
     kProjectFlagSeparateGameLevel},
    {"NoModes",
     5,
     {mode::FrontEnd::kClassName, mode::Transition::kClassName},
     {"List 5 0", "Step 5 0", "List 5 6", "Step 5 6", "Finished 5"},
     {"FrontEnd", "Transition"},
     {}},
};

class ChangeTargets : public ModeChangeTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ChangeTargets, RemoveAfterTwoPhasesPushBelowTransitionAndAnnounceEachStep)
{
    const TargetCase& c = GetParam();
    Start(c.before);
    GetFrameworkProjectValues().flags = c.projectFlags;
    ASSERT_EQ(change_->RequestChange(c.target, 0), 1);
    ASSERT_TRUE(RunChange([&] { return Finished(c.target); })) << ::testing::PrintToString(recorder_.lines);
    Frame();

    EXPECT_EQ(recorder_.LinesOf(c.target), c.lines);
    // Each removal phase counts 15 frames: the first ends on frame 15, the third on frame 45,
    // and the steps begin on the next.
    EXPECT_EQ(recorder_.FrameOf("List " + std::to_string(c.target) + " 0"), 15);
    EXPECT_EQ(recorder_.FrameOf("Step " + std::to_string(c.target) + " 0"), 46);
    for (const std::string& name : c.removed) {
        ASSERT_EQ(gone_.count(name), 1u) << name;
        EXPECT_EQ(gone_[name], 31) << name << " goes at the first update of the second phase";
    }
    EXPECT_EQ(StackNames(), c.stack);
    EXPECT_EQ(change_->Target(), kNoChangeTarget);
    EXPECT_EQ(change_->Step(), kChangeStepDone);
    EXPECT_EQ(recorder_.FrameOf("Done"), -1) << "no transition, no change-done message";
}

INSTANTIATE_TEST_SUITE_P(Targets, ChangeTargets, ::testing::ValuesIn(kTargetCases),
                         test_support::CaseNameFrom(&TargetCase::name));

TEST_F(ModeChangeTest, NoModesFinishesOnTheSecondFrameAfterThePhases)
{
    Start({mode::Transition::kClassName});
    ASSERT_EQ(change_->RequestChange(kChangeTargetNone, 0), 1);
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetNone); }));
    // 3 x 15 phase frames, then step 0 and step 6 on one frame each.
    EXPECT_EQ(recorder_.FrameOf("Finished 5"), 47);
    EXPECT_EQ(recorder_.FrameOf("List 5 6"), 46);
}

TEST_F(ModeChangeTest, ASecondRequestDuringAChangeIsRefusedAndChangesNothing)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    ASSERT_EQ(change_->RequestChange(kChangeTargetNone, 0), 1);
    for (int i = 0; i < 20; ++i)
        Step();
    const int32_t phase = change_->Phase();
    EXPECT_EQ(change_->RequestChange(kChangeTargetGame, 3), 0);
    EXPECT_EQ(change_->Target(), kChangeTargetNone);
    EXPECT_EQ(change_->Phase(), phase);
    EXPECT_EQ(change_->ChangeFlags(), 0);
    EXPECT_EQ(recorder_.FrameOf("Request 3 0 0"), -1) << "a refused request asks for no transition";
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetNone); }));
    EXPECT_EQ(recorder_.FrameOf("Finished 5"), 47) << "the refused request did not restart the phases";
    // Once the change is over a new one is taken.
    EXPECT_EQ(change_->RequestChange(kChangeTargetNone, 0), 1);
}

TEST_F(ModeChangeTest, AHoldOfOneStopsTheChangeWhereItStandsAndAnyOtherValueLetsItGoOn)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    // A hold asked before the request stays: the request leaves it alone.
    SendFrameworkEvent(EventSourceModeChanges, ModeChangeHoldRequest(1));
    ASSERT_EQ(change_->RequestChange(kChangeTargetNone, 0), 1);
    EXPECT_NE(change_->ChangeFlags() & ModeChangeSystem::kChangeHeld, 0);
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(change_->Phase(), 0);
    EXPECT_EQ(change_->PhaseCounter(), 0);
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition"}));

    SendFrameworkEvent(EventSourceModeChanges, ModeChangeHoldRequest(2));
    EXPECT_EQ(change_->ChangeFlags() & ModeChangeSystem::kChangeHeld, 0) << "2 releases as 0 does";
    for (int i = 0; i < 20; ++i)
        Step();
    const int32_t phase = change_->Phase();
    const int32_t counter = change_->PhaseCounter();
    ASSERT_EQ(phase, 1);
    // Held from the transitions' source as well, in the middle of the removal phases.
    SendFrameworkEvent(EventSourceTransitions, ModeChangeHoldRequest(1));
    for (int i = 0; i < 30; ++i)
        Step();
    EXPECT_EQ(change_->Phase(), phase);
    EXPECT_EQ(change_->PhaseCounter(), counter);
    EXPECT_FALSE(Finished(kChangeTargetNone));

    SendFrameworkEvent(EventSourceTransitions, ModeChangeHoldRequest(0));
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetNone); }));
    // The 47 frames of a free change, after 10 and 30 held ones.
    EXPECT_EQ(recorder_.FrameOf("Finished 5"), 87);
    EXPECT_EQ(recorder_.FrameOf("Done"), -1);
}

TEST_F(ModeChangeTest, ATargetThatIsNoChangeIsRefusedWithAMessage)
{
    Start({mode::Transition::kClassName});
    test_support::MessageCapture messages;
    for (int32_t target : {0, kChangeTargetBoot, 6, -1}) {
        EXPECT_EQ(change_->RequestChange(target, 0), 0) << target;
        EXPECT_EQ(change_->Target(), kNoChangeTarget) << target;
    }
    EXPECT_EQ(messages.CountStartingWith("ModeChangeSystem::RequestChange:"), 4);
    EXPECT_EQ(change_->RequestChange(kChangeTargetFrontEnd, 0), 1) << "a real target is still taken";
}

TEST_F(ModeChangeTest, UnderATransitionNothingMovesUntilTheCoverThenTheChangeEndsWithDone)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    ASSERT_NE(GetTransitionSystem(), nullptr);
    auto* transition = dynamic_cast<test_support::TestTransition*>(GetTransitionSystem()->TransitionAt(0));
    ASSERT_NE(transition, nullptr);
    // The transition holds its cover until the test lets it show its screen.
    transition->readyToShow = 0;
    ASSERT_EQ(change_->RequestChange(kChangeTargetGame, 3), 1);
    EXPECT_EQ(recorder_.lines, (Lines{"Request 3 0 0"}));
    EXPECT_EQ(change_->ChangeFlags() & ModeChangeSystem::kChangeUnderTransition, 1);
    EXPECT_NE(transition->transitionFlags & korvex::framework::transition::CTransition::kFlagModeChange, 0)
        << "the transition carries the change";
    for (int i = 0; i < 30; ++i)
        Step();
    EXPECT_EQ(change_->Step(), kChangeStepDone) << "waiting for the cover";
    EXPECT_EQ(recorder_.lines.size(), 1u);
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition"}));

    // Covered in the transition's update of the next frame, before the change's update: the
    // change counts that frame as its first.
    recorder_.frame = 0;
    transition->readyToShow = 1;
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetGame); }));
    EXPECT_EQ(recorder_.FrameOf("List 2 0"), 15);
    EXPECT_EQ(recorder_.FrameOf("Step 2 0"), 46);
    ASSERT_FALSE(recorder_.lines.empty());
    EXPECT_EQ(recorder_.lines.back(), "Done") << "after the finished message";
    EXPECT_EQ(recorder_.FrameOf("Done"), recorder_.FrameOf("Finished 2"));
    EXPECT_EQ(change_->ChangeFlags() & ModeChangeSystem::kChangeUnderTransition, 0);
    // The done message stops the transition, which has no minimum time: it leaves at once.
    EXPECT_NE(transition->transitionFlags & korvex::framework::transition::CTransition::kFlagExiting, 0);
}

TEST_F(ModeChangeTest, ACoverInTheMiddleOfAChangeDoesNotStartItAgain)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    ASSERT_EQ(change_->RequestChange(kChangeTargetNone, 4), 1);
    EXPECT_EQ(recorder_.lines, (Lines{"Request 4 0 0"}));
    // The transition of kind 4 covers in the update of frame 2 (the cover fade is asked for in
    // frame 1); the change counts from that frame.
    for (int i = 0; i < 20; ++i)
        Step();
    ASSERT_EQ(change_->Phase(), 1);
    SendFrameworkEvent(EventSourceTransitions, TransitionCoveredMessage(nullptr));
    EXPECT_EQ(change_->Phase(), 1) << "another transition's cover leaves the change where it is";
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetNone); }));
    EXPECT_EQ(recorder_.FrameOf("Finished 5"), 48);
}

TEST_F(ModeChangeTest, AKindNoTransitionHasChangesWithoutATransitionAndSaysSo)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    test_support::MessageCapture messages;
    ASSERT_EQ(change_->RequestChange(kChangeTargetNone, 9), 1);
    EXPECT_EQ(messages.CountStartingWith("ModeChangeSystem::RequestChange: no transition"), 1);
    EXPECT_TRUE(recorder_.lines.empty()) << "no request nobody would answer";
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetNone); }));
    EXPECT_EQ(recorder_.FrameOf("Finished 5"), 47) << "as a change without a transition";
    EXPECT_EQ(recorder_.FrameOf("Done"), -1);
}

TEST_F(ModeChangeTest, ListenersAddModesToRemoveInTheFirstPhaseAndToWaitForInTheSteps)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    FrameworkMode* frontEnd = mode::FrontEnd::Live();
    ASSERT_NE(frontEnd, nullptr);
    FrameworkMode* extra = nullptr;
    recorder_.onList = [&](const ModeListMessage& list) {
        if (list.step == 0)
            list.list->PushBack(frontEnd);
        if (list.step == 6) {
            extra = dynamic_cast<FrameworkMode*>(
                g_modeStack->PushMode(nullptr, mode::GameLevel::kClassName, kModePushAbove, 0));
            list.list->PushBack(extra);
        }
    };
    ASSERT_EQ(change_->RequestChange(kChangeTargetNone, 0), 1);
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetNone); }));
    Frame();
    // Added at the end of phase 0 (frame 15), removed at the first update of phase 1.
    ASSERT_EQ(gone_.count("FrontEnd"), 1u);
    EXPECT_EQ(gone_["FrontEnd"], 16);
    // Step 6 waits until the added mode is activated, which takes its world some frames.
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(extra->IsActivated());
    EXPECT_GT(recorder_.FrameOf("Step 5 6"), 47);
    EXPECT_EQ(StackNames(), (Lines{"Transition", "GameLevel"}));
}

TEST_F(ModeChangeTest, AWaitedForModeThatLeavesTheStackIsNoLongerAskedAbout)
{
    Start({mode::Game::kClassName, mode::Transition::kClassName});
    ASSERT_EQ(change_->RequestChange(kChangeTargetFrontEnd, 0), 1);
    ASSERT_TRUE(RunChange([&] {
        return mode::FrontEnd::Live() != nullptr && OnStack(mode::FrontEnd::Live()) &&
               !mode::FrontEnd::Live()->IsActivated();
    }));
    ASSERT_EQ(change_->Modes().Count(), 1u);
    // Taken away by someone else before it is activated: the list lets go of it.
    Remove(mode::FrontEnd::Live());
    EXPECT_EQ(mode::FrontEnd::Live(), nullptr);
    EXPECT_EQ(change_->Modes().Count(), 0u);
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetFrontEnd); }, 10));
    EXPECT_EQ(StackNames(), (Lines{"Transition"}));
}

TEST(PendingModes, StoppedWorldsAreDroppedOnceAndTheOthersStillCount)
{
    struct ListedMode : FrameworkMode {
        explicit ListedMode(const char* name) : FrameworkMode(0, name) {}
    };
    ListedMode loading("Loading"), stopped("Stopped"), activated("Activated"), alsoStopped("AlsoStopped");
    stopped.SetLoadState(kWorldLoadStopped);
    alsoStopped.SetLoadState(kWorldLoadStopped);
    activated.frameworkFlags = FrameworkMode::kFlagActivated;
    FrameworkModeList list;
    for (FrameworkMode* m : {static_cast<FrameworkMode*>(&stopped), static_cast<FrameworkMode*>(&loading),
                             static_cast<FrameworkMode*>(&alsoStopped), static_cast<FrameworkMode*>(&activated)})
        list.PushBack(m);
    test_support::MessageCapture messages;
    EXPECT_FALSE(PendingModesActivated(list, "Caller")) << "the loading mode is not activated";
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], &loading);
    EXPECT_EQ(list[1], &activated);
    EXPECT_EQ(messages.CountStartingWith("Caller: mode Stopped stopped loading"), 1);
    EXPECT_EQ(messages.CountStartingWith("Caller: mode AlsoStopped stopped loading"), 1);
    loading.frameworkFlags = FrameworkMode::kFlagActivated;
    EXPECT_TRUE(PendingModesActivated(list, "Caller"));
    EXPECT_EQ(messages.CountStartingWith("Caller:"), 2) << "each stopped mode is named once";
    FrameworkModeList empty;
    EXPECT_TRUE(PendingModesActivated(empty, "Caller")) << "an empty list counts as all activated";
}

TEST_F(ModeChangeTest, AModeWhoseWorldStoppedLoadingIsDroppedFromTheWaitOnce)
{
    Start({mode::FrontEnd::kClassName, mode::Transition::kClassName});
    test_support::MessageCapture messages;
    ASSERT_EQ(change_->RequestChange(kChangeTargetGame, 0), 1);
    ASSERT_TRUE(RunChange([&] {
        return mode::Game::Live() != nullptr && OnStack(mode::Game::Live()) &&
               mode::Game::Live()->LoadState() == kWorldLoadLoading;
    }));
    // The pushed game's world stops while it loads, as a broken world file stops it: the
    // change must not wait for ever.
    mode::Game::Live()->StopLoad("ModeChangeTest", 0);
    ASSERT_TRUE(RunChange([&] { return Finished(kChangeTargetGame); }, 10));
    EXPECT_EQ(messages.CountStartingWith("ModeChangeSystem::Update: change 2 finished"), 1);
    EXPECT_EQ(messages.CountStartingWith("ModeChangeSystem::Update: mode Game stopped loading"), 1);
}

} // namespace
} // namespace resource_tests
