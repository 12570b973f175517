// The framework's main road under real transitions: the whole boot on the real mode stack ends
// under a test-kind transition, and later mode changes run under one, with the Transition
// mode's masks followed frame by frame. Time comes from an injected tick source, a quarter of a
// second a frame.

#include "../modes/framework_world_session.h"

#include "engine/core/mode_stack.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/state_reporter.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_system.h"
#include "platform/kernel/base/timers.h"
#include "support/logging_behaviour.h"
#include "support/overlay_calls_recorder.h"
#include "support/test_ticks.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::transition::CTransition;
using test_support::g_testTicks;
using test_support::TestTicks;
using Lines = std::vector<std::string>;
namespace mode = korvex::framework::mode;

constexpr uint64_t kBootTicksPerFrame = 250;

// The boot's transition (the BootLoad settings' default kind) and the changes'.
constexpr int32_t kBootKind = 3;
constexpr int32_t kChangeKind = 1;
constexpr uint32_t kRunning = 2 | 8;
constexpr uint32_t kModeMask = 138;

class ScreenOverlay : public CQBehaviour {
public:
    explicit ScreenOverlay(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindOverlay) {}
};

class ScreenFade : public CQBehaviour {
public:
    explicit ScreenFade(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindOverlaySet) {}
};

class TransitionBootTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedDebug_ = *GetFrameworkDebugSettings();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        savedProject_ = GetFrameworkProjectValues();
        g_testTicks = 5000000;
        bSetTickSource(&TestTicks, 1000);
        HashBehaviourKindTable();
        test_support::RegisterTestTransitionKind();
        RegisterModeRows(FrameworkModeRows(), "TransitionBootTest");
        // The overlays and the fade of the Global world's screen nodes (kinds 23 and 24).
        RegisterBehaviourClass<ScreenOverlay>("korvex::overlay::BehaviourStringOverlay", 0);
        RegisterBehaviourClass<ScreenOverlay>("korvex::overlay::BehaviourOverlay", 0);
        RegisterBehaviourClass<ScreenFade>("korvex::overlay::BehaviourOverlaySet", 1);
        RegisterBehaviourClass<korvex::framework::overlays::CStateReporter>(
            korvex::framework::overlays::CStateReporter::kClassName, 0);
    }

    // The standard worlds with two transitions in w_Transition; with the screen fade, the
    // Global world carries the screen nodes and the transitions fade through the service.
    void AddTransitionWorlds(bool screenFade)
    {
        // Shown for at least 1 s; the boot's stops by itself then, the changes' on the done
        // message.
        test_support::TransitionData boot;
        boot.type = kBootKind;
        boot.minimumDisplayTime = 1.0f;
        boot.stopAtMinimumDisplayTime = true;
        boot.fadeTransition = screenFade;
        test_support::TransitionData change = boot;
        change.type = kChangeKind;
        change.stopAtMinimumDisplayTime = false;
        std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
        for (test_support::FrameworkWorldRecord& world : worlds) {
            if (world.name == "w_Transition")
                world = test_support::TransitionWorldWith(
                    {test_support::TransitionNode("Boot", boot), test_support::TransitionNode("Change", change)});
            if (screenFade && world.name == "w_Global")
                world = test_support::GlobalWorldWithScreen();
        }
        AddWorlds(worlds);
    }
    void TearDown() override
    {
        log_.Detach();
        FrameworkWorldsTest::TearDown();
        bSetTickSource(nullptr, 0);
        *GetFrameworkDebugSettings() = savedDebug_;
        GetFrameworkProjectValues() = savedProject_;
    }

    void Step()
    {
        overlays_.Tick(float(kBootTicksPerFrame) / 1000.0f);
        g_testTicks += kBootTicksPerFrame;
        ++log_.frame;
        Frame();
        // The log joins as soon as the sources and the transition system are there.
        if (!attached_ && GetFrameworkEventSource(EventSourceTransitions) != nullptr &&
            GetTransitionSystem() != nullptr && GetTransitionSystem()->MenuEvents() != nullptr)
            attached_ = log_.Attach();
    }

    bool StepUntil(const std::function<bool()>& test, int frames = 400)
    {
        for (int i = 0; i < frames; ++i) {
            if (test())
                return true;
            Step();
        }
        return test();
    }

    // Boots into the front end; the boot's transition has ended.
    void Boot()
    {
        ASSERT_NE(StartBootLoadMode(), nullptr);
        ASSERT_TRUE(StepUntil([&] { return log_.Count("Ended T0") == 1; })) << ::testing::PrintToString(StackNames());
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::RecordingOverlayCalls overlays_;
    test_support::TransitionMessageLog log_;
    bool attached_ = false;
    FrameworkDebugSettings savedDebug_{};
    FrameworkProjectValues savedProject_{};
};

TEST_F(TransitionBootTest, TheBootEndsUnderATransitionThatStopsAtItsMinimumTimeAndRevealsTheFrontEnd)
{
    AddTransitionWorlds(false);
    int64_t bootLoadGone = -1;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(StepUntil([&] {
        if (bootLoadGone == -1 && mode::BootLoad::Live() == nullptr)
            bootLoadGone = log_.frame;
        return log_.Count("Ended T0") == 1;
    })) << ::testing::PrintToString(StackNames());

    const int64_t covered = log_.FrameOf("Covered T0");
    ASSERT_NE(covered, -1);
    EXPECT_EQ(log_.FrameOf("Request 3"), log_.FrameOf("Began T0"));
    EXPECT_EQ(covered - log_.FrameOf("Began T0"), 1) << "cover fade asked for in the request's frame";
    // BootLoad is queued for removal under the cover and goes in the next update of the stack.
    EXPECT_GE(bootLoadGone, covered);
    EXPECT_LE(bootLoadGone, covered + 1);
    // Shown from the cover frame, 1 s is four frames.
    EXPECT_EQ(log_.FrameOf("Stopped T0"), covered + 4);
    EXPECT_EQ(log_.FrameOf("Exiting T0"), covered + 4);
    EXPECT_EQ(log_.FrameOf("Finishing T0"), covered + 5);
    EXPECT_EQ(log_.FrameOf("Ended T0"), covered + 6);
    EXPECT_EQ(log_.Count("Idle"), 1);
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
    FrameworkMode* transitionMode = mode::Transition::Live();
    EXPECT_EQ(transitionMode->callbackKinds, kModeMask & ~kRunning) << "idle: neither updated nor rendered";
    EXPECT_EQ(transitionMode->exclusiveKinds, 0u) << "the front end is drawn again";
    EXPECT_EQ(GetTransitionSystem()->Current(), nullptr);
}

TEST_F(TransitionBootTest, AChangeToTheFrontEndRunsUnderATransitionWithTheMasksFollowedFrameByFrame)
{
    AddTransitionWorlds(false);
    Boot();
    auto* change = dynamic_cast<ModeChangeSystem*>(GetFrameworkSystem(kSystemModeChange));
    ASSERT_NE(change, nullptr);
    // First into the game, then back to the front end (target 1), which is followed.
    ASSERT_EQ(change->RequestChange(kChangeTargetGame, kChangeKind), 1);
    ASSERT_TRUE(StepUntil([&] { return log_.Count("Ended T1") == 1; })) << ::testing::PrintToString(StackNames());
    ASSERT_NE(mode::Game::Live(), nullptr);
    log_.lines.clear();

    FrameworkMode* transitionMode = mode::Transition::Live();
    const int64_t requested = log_.frame;
    ASSERT_EQ(change->RequestChange(kChangeTargetFrontEnd, kChangeKind), 1);
    EXPECT_EQ(transitionMode->callbackKinds, kModeMask) << "the starting message turns update and render on";
    struct Frame {
        int64_t frame;
        uint32_t callbacks;
        uint32_t withheld;
        bool game;
    };
    std::vector<Frame> frames;
    ASSERT_TRUE(StepUntil([&] {
        frames.push_back({log_.frame, transitionMode->callbackKinds, transitionMode->exclusiveKinds,
                          mode::Game::Live() != nullptr});
        return log_.Count("Ended T1") == 1;
    })) << ::testing::PrintToString(StackNames());

    const int64_t covered = log_.FrameOf("Covered T1");
    const int64_t done = log_.FrameOf("ChangeDone");
    const int64_t finishing = log_.FrameOf("Finishing T1");
    ASSERT_NE(covered, -1);
    ASSERT_NE(done, -1);
    ASSERT_NE(finishing, -1);
    EXPECT_LT(requested, covered);
    EXPECT_LT(covered, done);
    EXPECT_LE(done, finishing);
    EXPECT_EQ(log_.FrameOf("Exiting T1"), done) << "shown far longer than 1 s: the stop exits at once";
    int64_t gameGone = -1;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f.frame));
        if (f.frame < covered) {
            EXPECT_EQ(f.callbacks, kModeMask);
            EXPECT_EQ(f.withheld, 0u);
        } else if (f.frame < finishing) {
            EXPECT_EQ(f.callbacks, kModeMask);
            EXPECT_EQ(f.withheld, 8u) << "rendering withheld while the screen is covered";
        } else {
            EXPECT_EQ(f.withheld, 0u);
            EXPECT_EQ(f.callbacks, kModeMask & ~kRunning) << "idle from the final reveal";
        }
        if (!f.game && gameGone == -1)
            gameGone = f.frame;
    }
    EXPECT_GT(gameGone, covered) << "the game goes only under the cover";
    EXPECT_LT(gameGone, finishing);
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
    EXPECT_EQ(log_.Count("Starting"), 1);
    EXPECT_EQ(log_.Count("Idle"), 1);
}

TEST_F(TransitionBootTest, TheBootsTransitionFadesThroughTheScreenFadeServiceForEachFadesDuration)
{
    AddTransitionWorlds(true);
    int64_t bootLoadGone = -1;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(StepUntil([&] {
        if (bootLoadGone == -1 && mode::BootLoad::Live() == nullptr)
            bootLoadGone = log_.frame;
        return log_.Count("Ended T0") == 1;
    })) << ::testing::PrintToString(StackNames());
    std::vector<std::string> fades;
    for (const std::string& line : overlays_.log)
        if (line.rfind("BeginFade", 0) == 0)
            fades.push_back(line.substr(0, std::string("BeginFade 1 0.50").size()));
    // Cover, reveal on the transition screen, cover, reveal the front end: half a second each.
    EXPECT_EQ(fades, (Lines{"BeginFade 1 0.50", "BeginFade 0 0.50", "BeginFade 1 0.50", "BeginFade 0 0.50"}));
    // Each fade of half a second takes two frames before the service answers.
    const int64_t began = log_.FrameOf("Began T0");
    const int64_t covered = log_.FrameOf("Covered T0");
    EXPECT_GE(covered - began, 2);
    EXPECT_GE(bootLoadGone, covered);
    EXPECT_GE(log_.FrameOf("Ended T0") - log_.FrameOf("Finishing T0"), 2);
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
}

} // namespace
} // namespace resource_tests
