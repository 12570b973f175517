// The game flow system on the real framework: the Global and Transition modes load their worlds,
// the Game mode makes its flow system, and real transitions run on an injected tick source. An
// exit asked for while a transition covers the game waits and is carried out once; asked for
// while the game is shown, it is carried out at once.

#include "framework_world_session.h"

#include "engine/core/mode_stack.h"
#include "engine/registry/behaviour_kind_table.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_system.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_ticks.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

namespace mode = korvex::framework::mode;
using test_support::g_testTicks;
using test_support::TestTicks;

constexpr int32_t kFlowWorldCoverType = 4;

// The game's leave notices, and the stage, as the flows post them.
class FlowWorldLeaveLog {
public:
    FlowWorldLeaveLog()
    {
        listener_.AddHandler(LeaveGameNotice::TypeId(), &OnLeave, this);
        listener_.AddHandler(FrameworkStageMessage::TypeId(), &OnStage, this);
        AddFrameworkEventListener(EventSourceSuspend, &listener_, 0);
        AddFrameworkEventListener(EventSourceFlow, &listener_, 0);
    }
    ~FlowWorldLeaveLog()
    {
        RemoveFrameworkEventListener(EventSourceSuspend, &listener_);
        RemoveFrameworkEventListener(EventSourceFlow, &listener_);
    }
    FlowWorldLeaveLog(const FlowWorldLeaveLog&) = delete;
    FlowWorldLeaveLog& operator=(const FlowWorldLeaveLog&) = delete;

    std::vector<std::string> lines;
    int frame = 0;

private:
    static void OnLeave(const Delegate* m, void* c)
    {
        auto* self = static_cast<FlowWorldLeaveLog*>(c);
        const auto* leave = static_cast<const LeaveGameNotice*>(m);
        self->lines.push_back("leave " + std::to_string(leave->nextLevel) + " " + std::to_string(leave->flag) +
                              " at " + std::to_string(self->frame));
    }
    static void OnStage(const Delegate* m, void* c)
    {
        auto* self = static_cast<FlowWorldLeaveLog*>(c);
        self->lines.push_back("stage " + std::to_string(static_cast<const FrameworkStageMessage*>(m)->stage));
    }

    CMessageDispatcher listener_{4, nullptr, 0};
};

struct DeferredExitCase {
    const char* name;
    bool duringTransition;
};

class GameFlowWorld : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        g_testTicks = 1000000;
        bSetTickSource(&TestTicks, 1000);
        HashBehaviourKindTable();
        test_support::RegisterTestTransitionKind();
        RegisterModeRows(FrameworkModeRows(), "GameFlowOnTheFramework");
        test_support::TestTransitionLog().clear();
        test_support::TransitionData cover;
        cover.type = kFlowWorldCoverType;
        cover.minimumDisplayTime = 1.0f;
        // Each fade takes its time, so a frame that does not move time on finds it where it was.
        cover.transitionDelay = 0.5f;
        std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
        for (test_support::FrameworkWorldRecord& world : worlds)
            if (world.name == "w_Transition")
                world = test_support::TransitionWorldWith({test_support::TransitionNode("Cover", cover)});
        AddWorlds(worlds);
        g_modeStack->PushMode(nullptr, mode::Global::kClassName, kModePushAbove, 0);
        ASSERT_TRUE(RunUntil([] { return mode::Global::Live() != nullptr && mode::Global::Live()->IsActivated(); }));
        g_modeStack->PushMode(mode::Global::Live(), mode::Transition::kClassName, kModePushBelow, 0);
        ASSERT_TRUE(RunUntil([] { return mode::Transition::Live() != nullptr && mode::Transition::Live()->IsReady(); }));
        ASSERT_NE(GetTransitionSystem(), nullptr);
        logged_ = std::make_unique<FlowWorldLeaveLog>();
    }
    void TearDown() override
    {
        logged_.reset();
        FrameworkWorldsTest::TearDown();
        bSetTickSource(nullptr, 0);
        test_support::TestTransitionLog().clear();
        FlowReturnPage() = kReturnPageStart;
        FlowReturnUser() = nullptr;
    }
    void Step()
    {
        g_testTicks += 250;
        ++logged_->frame;
        Frame();
    }
    GameFlowSystem* Game() const { return dynamic_cast<GameFlowSystem*>(GetFrameworkSystem(kSystemGame)); }

    test_support::OwnBehaviourTable behaviours_{64};
    // Made once the Global mode has made the event sources.
    std::unique_ptr<FlowWorldLeaveLog> logged_;
};

class GameFlowOnTheFramework : public GameFlowWorld, public ::testing::WithParamInterface<DeferredExitCase> {};

TEST_P(GameFlowOnTheFramework, AnExitIsCarriedOutOnceAndDuringATransitionOnlyWhenItHasRun)
{
    const DeferredExitCase& c = GetParam();
    FlowWorldLeaveLog& log_ = *logged_;
    g_modeStack->PushMode(mode::Transition::Live(), mode::Game::kClassName, kModePushBelow, 0);
    ASSERT_TRUE(RunUntil([] { return mode::Game::Live() != nullptr && mode::Game::Live()->IsReady(); }));
    ASSERT_NE(Game(), nullptr);
    EXPECT_EQ(Game()->State(), GameFlowSystem::kStatePlaying) << "made with no transition running: shown";
    CQMode* gameMode = mode::Game::Live();
    CQMode* transitionMode = mode::Transition::Live();
    EXPECT_EQ(gameMode->modeFlags & kModeFlagGameIdle, 0u) << "playing";
    if (c.duringTransition) {
        transitionMode->modeFlags |= kModeFlagGameIdle;
        SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(kFlowWorldCoverType, nullptr, 0));
        ASSERT_NE(GetTransitionSystem()->Current(), nullptr);
        EXPECT_EQ(Game()->State(), GameFlowSystem::kStateTransition);
        EXPECT_EQ(gameMode->modeFlags & kModeFlagGameIdle, 0u);
        EXPECT_EQ(transitionMode->modeFlags & kModeFlagGameIdle, 0u) << "the transition's mode follows the game";
    }
    log_.lines.clear();
    log_.frame = 1;
    SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1));
    if (!c.duringTransition) {
        EXPECT_EQ(log_.lines, (std::vector<std::string>{"leave 0 1 at 1"}));
        EXPECT_TRUE(Game()->IsLeavingGame());
        EXPECT_NE(gameMode->modeFlags & kModeFlagGameIdle, 0u) << "leaving";
        return;
    }
    EXPECT_TRUE(log_.lines.empty()) << "the stage is the transition's and a transition runs";
    EXPECT_FALSE(Game()->IsLeavingGame());
    // The exit ends the covering transition's work; when it reveals the game the exit is made.
    for (int i = 0; i < 60 && GetTransitionSystem()->Current() != nullptr && Game() != nullptr &&
                    !Game()->IsLeavingGame();
         ++i)
        Step();
    ASSERT_NE(Game(), nullptr);
    EXPECT_TRUE(Game()->IsLeavingGame());
    EXPECT_NE(gameMode->modeFlags & kModeFlagGameIdle, 0u) << "leaving";
    ASSERT_EQ(log_.lines.size(), 1u) << ::testing::PrintToString(log_.lines);
    EXPECT_EQ(log_.lines[0].rfind("leave 0 1 at ", 0), 0u) << log_.lines[0];
    EXPECT_GT(log_.frame, 1) << "not at once";
    SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1));
    EXPECT_EQ(log_.lines.size(), 1u) << "once";
}

const DeferredExitCase kDeferredExitCases[] = {
    {"WhileTheGameIsShown", false},
    {"DuringATransition", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, GameFlowOnTheFramework, ::testing::ValuesIn(kDeferredExitCases),
                         test_support::CaseNameFrom(&DeferredExitCase::name));


// The game made under a transition is shown by the transition's reveal. On a slow machine the
// reveal may begin before the change under it has made the game: the game is shown at once then,
// not left waiting for a reveal notice that has gone.
struct MadeUnderCase {
    const char* name;
    bool revealBegun;
};

class GameFlowMadeUnderATransition : public GameFlowWorld, public ::testing::WithParamInterface<MadeUnderCase> {};

TEST_P(GameFlowMadeUnderATransition, TheGameIsShownByTheRevealEvenOneThatBeganBeforeItWasMade)
{
    const MadeUnderCase& c = GetParam();
    using korvex::framework::transition::CTransition;
    SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(kFlowWorldCoverType, nullptr, 0));
    TransitionSystem* transitions = GetTransitionSystem();
    ASSERT_NE(transitions->Current(), nullptr);
    for (int i = 0; i < 40 && transitions->Current()->state != CTransition::kStateCovered; ++i)
        Step();
    ASSERT_EQ(transitions->Current()->state, CTransition::kStateCovered);
    if (c.revealBegun) {
        for (int i = 0; i < 8; ++i)
            Step();
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
        for (int i = 0; i < 40 && transitions->Current()->state != CTransition::kStateFinishing; ++i)
            Step();
        ASSERT_EQ(transitions->Current()->state, CTransition::kStateFinishing) << "its reveal has begun";
    }
    logged_->lines.clear();
    // The frames that make the game do not move time on: the transition stays where it is.
    g_modeStack->PushMode(mode::Transition::Live(), mode::Game::kClassName, kModePushBelow, 0);
    ASSERT_TRUE(RunUntil([] { return mode::Game::Live() != nullptr && mode::Game::Live()->IsReady(); }));
    ASSERT_NE(Game(), nullptr);
    ASSERT_NE(transitions->Current(), nullptr) << "made while the transition still runs";
    if (c.revealBegun) {
        EXPECT_EQ(Game()->State(), GameFlowSystem::kStatePlaying);
        EXPECT_EQ(logged_->lines, (std::vector<std::string>{"stage 2"}));
        return;
    }
    EXPECT_EQ(Game()->State(), GameFlowSystem::kStateIdle) << "covered: not shown yet";
    EXPECT_TRUE(logged_->lines.empty());
    for (int i = 0; i < 8; ++i)
        Step();
    SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
    for (int i = 0; i < 40 && Game()->State() != GameFlowSystem::kStatePlaying; ++i)
        Step();
    EXPECT_EQ(Game()->State(), GameFlowSystem::kStatePlaying) << "shown by the reveal";
    EXPECT_EQ(logged_->lines, (std::vector<std::string>{"stage 2"}));
}

const MadeUnderCase kMadeUnderCases[] = {
    {"WhileTheTransitionCovers", false},
    {"AfterItsRevealBegan", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, GameFlowMadeUnderATransition, ::testing::ValuesIn(kMadeUnderCases),
                         test_support::CaseNameFrom(&MadeUnderCase::name));

} // namespace
} // namespace resource_tests
