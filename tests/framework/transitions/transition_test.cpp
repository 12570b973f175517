// Transitions on the real framework: the Global and Transition modes load their worlds, the
// transition system collects the test kind's transitions from the Transition world, and time
// comes from an injected tick source, a quarter of a second a frame. Runs are tables of
// (settings, requests and their frames) against the frames at which the progress messages
// come; the expected frames are worked out by hand from the per-frame update.

#include "../modes/framework_world_session.h"

#include "engine/core/mode_stack.h"
#include "engine/registry/behaviour_kind_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_system.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::transition::CTransition;
using test_support::g_testTicks;
using test_support::TestTicks;
using test_support::TransitionData;
using Lines = std::vector<std::string>;
namespace mode = korvex::framework::mode;

constexpr uint64_t kTickFrequency = 1000;
constexpr uint64_t kTicksPerFrame = 250;  // a quarter of a second

// A type no test transition has unless a case gives it.
constexpr int32_t kQuick = 3;
constexpr int32_t kOther = 4;
constexpr int32_t kPage = 7;

class TransitionTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        g_testTicks = 1000000;
        bSetTickSource(&TestTicks, kTickFrequency);
        HashBehaviourKindTable();
        test_support::RegisterTestTransitionKind();
        RegisterModeRows(FrameworkModeRows(), "TransitionTest");
        test_support::TestTransitionLog().clear();
        // The stand-in is the only fade service: the Global mode's state reporter system would
        // answer every request at its next update.
        previousReporter_ = SetFrameworkSystemCreator(kSystemStateReporter, [](FrameworkMode* owner) {
            return CreatePlainFrameworkSystem(kSystemStateReporter, owner);
        });
    }
    void TearDown() override
    {
        log_.Detach();
        fades_.Detach();
        FrameworkWorldsTest::TearDown();
        SetFrameworkSystemCreator(kSystemStateReporter, previousReporter_);
        bSetTickSource(nullptr, 0);
        test_support::TestTransitionLog().clear();
    }

    // Global, then the Transition mode with the transitions, each loaded until ready.
    void Start(const std::vector<TransitionData>& transitions)
    {
        std::vector<test_support::FrameworkNodeRecord> nodes;
        for (size_t i = 0; i < transitions.size(); ++i)
            nodes.push_back(test_support::TransitionNode("Transition" + std::to_string(i), transitions[i]));
        StartWithNodes(nodes);
        ASSERT_EQ(System()->TransitionCount(), transitions.size());
    }

    void StartWithNodes(const std::vector<test_support::FrameworkNodeRecord>& nodes)
    {
        std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
        for (test_support::FrameworkWorldRecord& world : worlds)
            if (world.name == "w_Transition")
                world = test_support::TransitionWorldWith(nodes);
        AddWorlds(worlds);
        g_modeStack->PushMode(nullptr, mode::Global::kClassName, kModePushAbove, 0);
        ASSERT_TRUE(RunUntil([] { return mode::Global::Live() != nullptr && mode::Global::Live()->IsActivated(); }));
        g_modeStack->PushMode(mode::Global::Live(), mode::Transition::kClassName, kModePushBelow, 0);
        ASSERT_TRUE(RunUntil([] { return mode::Transition::Live() != nullptr && mode::Transition::Live()->IsReady(); }));
        ASSERT_NE(System(), nullptr);
        ASSERT_TRUE(log_.Attach());
        ASSERT_TRUE(fades_.Attach());
    }

    TransitionSystem* System() const { return GetTransitionSystem(); }
    CTransition* At(uint32_t i) const { return System()->TransitionAt(i); }

    // One frame a quarter of a second after the last; what the test sends for the frame goes
    // before its update.
    void Step(const std::function<void()>& before = {})
    {
        g_testTicks += kTicksPerFrame;
        ++log_.frame;
        if (before)
            before();
        if (answerFades_)
            fades_.AnswerPending();
        Frame();
    }

    void Request(int32_t type)
    {
        SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(type, nullptr, 0));
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::TransitionMessageLog log_;
    test_support::FadeServiceStandIn fades_;
    bool answerFades_ = true;
    FrameworkSystemCreator previousReporter_ = nullptr;
};

enum class Event { Request, Stop, Exit, Kick, ModeChange, ExitGame };

struct Scheduled {
    int frame;
    Event event;
};

struct RunCase {
    const char* name;
    TransitionData data;
    std::vector<Scheduled> events;
    // The frame of each progress message of T0, -1 for one that never comes.
    int covered, page, stopped, exiting, finishing, ended;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

TransitionData Data(float minimum, bool stopAtMinimum, bool exitWhenStopped, float delay = 0.0f)
{
    TransitionData d;
    d.type = kQuick;
    d.minimumDisplayTime = minimum;
    d.stopAtMinimumDisplayTime = stopAtMinimum;
    d.exitWhenStopped = exitWhenStopped;
    d.menuPage = kPage;
    d.transitionDelay = delay;
    return d;
}

// The request comes at frame 1: the cover fade is asked for in that frame's update (state 1),
// the screen is covered in frame 2 (the shown stopwatch starts at 0.5 s), and Shown is set in
// frame 4, once the reveal fade has ended in frame 3: the shown time at frame k is
// (k - 2) / 4 seconds. An exit moves to state 3 and asks for the cover fade in the same
// update; the final reveal starts one frame later and the transition ends one frame after.
const RunCase kRunCases[] = {
    // Shown for 3 s at frame 14.
    {"StopsByItselfAtTheMinimumTime", Data(3.0f, true, true), {{1, Event::Request}}, 2, 2, 14, 14, 15, 16},
    // A stop 1 s after the screen was shown (frame 6) is held until 3 s (frame 14); the exit
    // follows in the same update.
    {"StopAtOneSecondHeldUntilThree", Data(3.0f, false, true), {{1, Event::Request}, {6, Event::Stop}}, 2, 2, 14,
     14, 15, 16},
    // Stopped at 1 s (frame 6) without the exit; the exit request at frame 10 acts at once.
    {"StopWithoutExitWaitsForTheExitRequest", Data(1.0f, false, false),
     {{1, Event::Request}, {4, Event::Stop}, {10, Event::Exit}}, 2, 2, 6, 10, 11, 12},
    // An exit asked for before the screen is up waits for Shown and 0.5 s (frame 4).
    {"ExitBeforeShownIsHeld", Data(0.5f, false, true), {{1, Event::Request}, {1, Event::Exit}}, 2, 2, -1, 4, 5, 6},
    {"ExitAfterTheMinimumActsAtOnce", Data(1.0f, false, true), {{1, Event::Request}, {8, Event::Exit}}, 2, 2, -1, 8,
     9, 10},
    // With minimum time 0 the automatic stop never applies.
    {"StopAtMinimumWithZeroNeverStops", Data(0.0f, true, true), {{1, Event::Request}}, 2, 2, -1, -1, -1, -1},
    // Each fade step waits 1 s (4 frames) on its own timer: covered at frame 5, shown at
    // frame 10 (the reveal ends at frame 9, after the shown check), exit then.
    {"OwnTimerFadesLastTheDelay", Data(0.0f, false, true, 1.0f), {{1, Event::Request}, {1, Event::Exit}}, 5, 5, -1,
     10, 14, 18},
    // A kick in state 1 only marks the work done: no page, the exit is held for the 3 s.
    {"KickWhileCoveringHoldsTheExitUntilTheMinimum", Data(3.0f, false, true),
     {{1, Event::Request}, {2, Event::Kick}}, 2, -1, -1, 14, 15, 16},
    // A kick once shown exits at once, whatever the minimum time.
    {"KickWhenShownExitsAtOnce", Data(3.0f, false, true), {{1, Event::Request}, {5, Event::Kick}}, 2, 2, -1, 5, 6,
     7},
    // A kick in state 2 before Shown only marks the work done; the exit at frame 5 then acts
    // without waiting for the minimum time.
    {"KickBeforeShownLetsALaterExitGoAtOnce", Data(3.0f, false, true),
     {{1, Event::Request}, {3, Event::Kick}, {5, Event::Exit}}, 2, 2, -1, 5, 6, 7},
    // Carrying a mode change, the work done alone does not let it go; the change's done
    // message does, once the minimum time has passed.
    {"WorkDoneAloneDoesNotEndAModeChange", Data(1.0f, false, true),
     {{1, Event::Request}, {1, Event::ModeChange}, {5, Event::Kick}, {10, Event::Stop}}, 2, 2, 10, 10, 11, 12},
    // Without a live Game mode the exit-game message does nothing.
    {"ExitGameWithoutAGameDoesNothing", Data(3.0f, false, true), {{1, Event::Request}, {5, Event::ExitGame}}, 2, 2,
     -1, -1, -1, -1},
};

class TransitionRuns : public TransitionTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(TransitionRuns, ProgressMessagesComeAtTheFramesTheTimesGive)
{
    const RunCase& c = GetParam();
    Start({c.data});
    for (int frame = 1; frame <= 30; ++frame) {
        Step([&] {
            for (const Scheduled& s : c.events) {
                if (s.frame != frame)
                    continue;
                switch (s.event) {
                case Event::Request: Request(kQuick); break;
                case Event::Stop: SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage()); break;
                case Event::Exit: SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage()); break;
                case Event::Kick: SendFrameworkEvent(EventSourceUsers, UserKickedMessage(nullptr)); break;
                case Event::ModeChange: MarkModeChange(); break;
                case Event::ExitGame: SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1)); break;
                }
            }
        });
    }
    EXPECT_EQ(log_.FrameOf("Began T0"), 1);
    EXPECT_EQ(log_.FrameOf("Covered T0"), c.covered);
    EXPECT_EQ(log_.FrameOf("Page " + std::to_string(kPage)), c.page);
    EXPECT_EQ(log_.FrameOf("Stopped T0"), c.stopped);
    EXPECT_EQ(log_.FrameOf("Exiting T0"), c.exiting);
    EXPECT_EQ(log_.FrameOf("StopMenus"), c.exiting) << "the menu set leaves its page with the exit";
    EXPECT_EQ(log_.FrameOf("Finishing T0"), c.finishing);
    EXPECT_EQ(log_.FrameOf("Idle"), c.finishing) << "nothing queued: idle as the final reveal starts";
    EXPECT_EQ(log_.Count("Idle"), c.finishing == -1 ? 0 : 1);
    EXPECT_EQ(log_.FrameOf("Ended T0"), c.ended);
    EXPECT_EQ(log_.Count("Starting"), 1);
    EXPECT_EQ(log_.Count("Stage 3"), 1);
    EXPECT_EQ(At(0)->state, c.ended == -1 ? At(0)->state : CTransition::kStateIdle);
    if (c.ended != -1) {
        EXPECT_EQ(At(0)->transitionFlags, 0) << "flags are cleared at the end";
        EXPECT_EQ(System()->Current(), nullptr);
    } else {
        EXPECT_EQ(System()->Current(), At(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransitionRuns, ::testing::ValuesIn(kRunCases),
                         test_support::CaseNameFrom(&RunCase::name));

TEST_F(TransitionTest, TheScreenFadeServiceTimesTheFourFadesAndEachWaitsForItsAnswer)
{
    TransitionData data = Data(0.0f, false, true);
    data.fadeTransition = true;
    data.fadeSpeed = 0.75f;
    Start({data});
    answerFades_ = false;
    Step([&] { Request(kQuick); });
    ASSERT_EQ(fades_.requests.size(), 1u);
    EXPECT_EQ(fades_.requests[0].direction, 1);
    EXPECT_FLOAT_EQ(fades_.requests[0].duration, 0.75f);
    EXPECT_EQ(fades_.requests[0].selector, 0);
    for (int i = 0; i < 8; ++i)
        Step();
    EXPECT_EQ(At(0)->state, CTransition::kStateCovering) << "no answer, no cover";
    EXPECT_EQ(fades_.requests.size(), 1u);
    // Answered: covered in the next update, with the reveal asked for.
    answerFades_ = true;
    SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
    for (int i = 0; i < 10; ++i)
        Step();
    ASSERT_EQ(fades_.requests.size(), 4u);
    EXPECT_EQ(fades_.requests[1].direction, 0);
    EXPECT_EQ(fades_.requests[2].direction, 1);
    EXPECT_EQ(fades_.requests[3].direction, 0);
    EXPECT_EQ(At(0)->state, CTransition::kStateIdle);
    EXPECT_EQ(log_.Count("Ended T0"), 1);
}

TEST_F(TransitionTest, AFadeServiceThatAnswersAtOnceIsNotLost)
{
    TransitionData data = Data(0.0f, false, true);
    data.fadeTransition = true;
    Start({data});
    // The stand-in answers from inside the request itself.
    CMessageDispatcher answering(1, nullptr, 0);
    answering.AddHandler(
        ScreenFadeRequestMessage::TypeId(),
        [](const Delegate*, void*) { SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage()); }, nullptr);
    AddFrameworkEventListener(EventSourceFades, &answering, 0);
    answerFades_ = false;
    Step([&] {
        Request(kQuick);
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
    });
    for (int i = 0; i < 8; ++i)
        Step();
    RemoveFrameworkEventListener(EventSourceFades, &answering);
    EXPECT_EQ(log_.Count("Ended T0"), 1);
}

// Times and speeds that are no finite number keep the class's defaults, each said once: a
// minimum display time of NaN would hold every exit back for ever.
TEST_F(TransitionTest, TimesThatAreNoFiniteNumberKeepTheirDefaults)
{
    TransitionData data = Data(std::numeric_limits<float>::quiet_NaN(), true, true);
    data.fadeSpeed = std::numeric_limits<float>::infinity();
    data.transitionDelay = -std::numeric_limits<float>::infinity();
    test_support::MessageCapture messages;
    Start({data});
    ASSERT_EQ(System()->TransitionCount(), 1u);
    const korvex::framework::transition::TransitionSettings defaults;
    EXPECT_EQ(At(0)->Settings().minimumDisplayTime, defaults.minimumDisplayTime);
    EXPECT_EQ(At(0)->Settings().fadeSpeed, defaults.fadeSpeed);
    EXPECT_EQ(At(0)->Settings().transitionDelay, defaults.transitionDelay);
    EXPECT_EQ(messages.CountStartingWith("ReadTransitionSettings:"), 3);
    // The transition runs to its end on the default minimum time.
    Request(kQuick);
    for (int frame = 0; frame < 40 && System()->Current() == nullptr; ++frame)
        Step();
    ASSERT_NE(System()->Current(), nullptr);
    for (int frame = 0; frame < 200 && System()->Current() != nullptr; ++frame)
        Step([&] { SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage()); });
    EXPECT_EQ(System()->Current(), nullptr);
}

TEST_F(TransitionTest, ASecondRequestWhileCoveredStartsWithoutStartingAsTheFirstFinishes)
{
    TransitionData first = Data(1.0f, true, true);
    TransitionData second = Data(1.0f, true, true);
    second.type = kOther;
    Start({first, second});
    Step([&] { Request(kQuick); });
    Step();
    Step([&] { Request(kOther); });
    EXPECT_EQ(System()->QueuedCount(), 1u);
    for (int i = 0; i < 20; ++i)
        Step();
    // T0: shown at 0.5 s, stops at frame 6, finishes at frame 7 where T1 takes over.
    EXPECT_EQ(log_.FrameOf("Finishing T0"), 7);
    EXPECT_EQ(log_.FrameOf("Ended T0"), 7) << "ended at once by the queued request";
    EXPECT_EQ(log_.FrameOf("Began T1"), 7);
    EXPECT_EQ(log_.FrameOf("Covered T1"), 9);
    EXPECT_EQ(log_.FrameOf("Finishing T1"), 14);
    EXPECT_EQ(log_.FrameOf("Ended T1"), 15);
    EXPECT_EQ(log_.Count("Starting"), 1) << "a queued request starts without the starting message";
    EXPECT_EQ(log_.Count("Stage 3"), 1);
    EXPECT_EQ(log_.Count("Idle"), 1);
    EXPECT_EQ(log_.FrameOf("Idle"), 14) << "only once nothing is queued";
    EXPECT_EQ(System()->QueuedCount(), 0u);
}

TEST_F(TransitionTest, ASecondRequestWhileFinishingEndsTheFirstAndStartsAtOnce)
{
    TransitionData first = Data(1.0f, true, true);
    TransitionData second = Data(1.0f, true, true);
    second.type = kOther;
    Start({first, second});
    Step([&] { Request(kQuick); });
    for (int frame = 2; frame <= 7; ++frame)
        Step();
    ASSERT_EQ(At(0)->state, CTransition::kStateFinishing);
    Step([&] { Request(kOther); });
    EXPECT_EQ(log_.FrameOf("Ended T0"), 8);
    EXPECT_EQ(log_.FrameOf("Began T1"), 8);
    EXPECT_EQ(log_.Count("Starting"), 2);
    EXPECT_EQ(log_.Count("Stage 3"), 2);
    EXPECT_EQ(System()->Current(), At(1));
    EXPECT_EQ(System()->QueuedCount(), 0u);
}

TEST_F(TransitionTest, EqualTypesUseTheLaterTransition)
{
    Start({Data(0.0f, false, true), Data(0.0f, false, true)});
    Step([&] { Request(kQuick); });
    EXPECT_EQ(log_.FrameOf("Began T1"), 1);
    EXPECT_EQ(log_.FrameOf("Began T0"), -1);
}

TEST_F(TransitionTest, AnUnknownTypeStartsNothingAndSaysSo)
{
    Start({Data(0.0f, false, true)});
    test_support::MessageCapture messages;
    Step([&] { Request(9); });
    EXPECT_EQ(messages.CountStartingWith("TransitionSystem::Start:"), 1);
    EXPECT_EQ(log_.Count("Starting"), 0);
    EXPECT_EQ(System()->Current(), nullptr);
}

TEST_F(TransitionTest, TheQueueHoldsTenAndAKickEmptiesIt)
{
    Start({Data(3.0f, false, true), [] {
               TransitionData d = Data(3.0f, false, true);
               d.type = kOther;
               return d;
           }()});
    Step([&] { Request(kQuick); });
    Step([&] {
        for (int i = 0; i < 12; ++i)
            Request(kOther);
    });
    EXPECT_EQ(System()->QueuedCount(), TransitionSystem::kQueueCapacity);
    Step([&] { SendFrameworkEvent(EventSourceUsers, UserKickedMessage(nullptr)); });
    EXPECT_EQ(System()->QueuedCount(), 0u);
    EXPECT_NE(At(0)->transitionFlags & CTransition::kFlagWorkDone, 0);
}

TEST_F(TransitionTest, TheTransitionModesMasksFollowTheTransitionFrameByFrame)
{
    Start({Data(1.0f, true, true)});
    FrameworkMode* transitionMode = mode::Transition::Live();
    constexpr uint32_t kRunning = 2 | 8;
    // Before any transition the mode is updated and rendered (138 from construction).
    EXPECT_EQ(transitionMode->callbackKinds, 138u);
    EXPECT_EQ(transitionMode->exclusiveKinds, 0u);
    struct Expected {
        int frame;
        uint32_t callbacks;
        uint32_t withheld;
    };
    // Covered at frame 2, stopped at frame 6 (1 s shown), finishing at frame 7, ended at 8.
    const Expected expected[] = {{1, 138, 0}, {2, 138, 8}, {6, 138, 8}, {7, 138 & ~kRunning, 0}, {8, 138 & ~kRunning, 0},
                                 {9, 138 & ~kRunning, 0}};
    int next = 0;
    for (int frame = 1; frame <= 9; ++frame) {
        Step([&] {
            if (frame == 1)
                Request(kQuick);
        });
        if (next < int(std::size(expected)) && expected[next].frame == frame) {
            EXPECT_EQ(transitionMode->callbackKinds, expected[next].callbacks) << "frame " << frame;
            EXPECT_EQ(transitionMode->exclusiveKinds, expected[next].withheld) << "frame " << frame;
            ++next;
        }
    }
    // The next request turns update and render on again.
    Step([&] { Request(kQuick); });
    EXPECT_EQ(transitionMode->callbackKinds, 138u);
}

TEST_F(TransitionTest, AMainSectorLoadedAgainGetsItsNewSystemInitialisedAndBound)
{
    Start({Data(0.0f, false, true)});
    TransitionSystem* before = System();
    mode::Transition* transitionMode = mode::Transition::Live();
    transitionMode->SetSectorStage(kWorldFirstStage, transitionMode->MainSector());
    TransitionSystem* after = System();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->IsReady(), 1);
    EXPECT_EQ(after->TransitionCount(), 1u);
    EXPECT_NE(after->Listener(), nullptr);
    EXPECT_TRUE(after->IsBound());
    EXPECT_EQ(At(0)->menuEvents, after->MenuEvents()) << "rebound to the new private source";
    log_.Detach();
    ASSERT_TRUE(log_.Attach());
    Step([&] {
        Request(kQuick);
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
    });
    for (int i = 0; i < 8; ++i)
        Step();
    EXPECT_EQ(log_.Count("Ended T0"), 1) << "the new system answers requests";
}

TEST_F(TransitionTest, TransitionsAreCollectedFromTheRingAndInitialisedOnceInOrder)
{
    Start({Data(0.0f, false, true), Data(0.0f, false, true), Data(0.0f, false, true)});
    EXPECT_EQ(test_support::TestTransitionLog(), (Lines{"T0:Initialise", "T1:Initialise", "T2:Initialise"}));
    EXPECT_EQ(At(0)->Settings().menuPage, kPage);
    EXPECT_EQ(At(0)->GetTransitionType(), kQuick);
}

TEST_F(TransitionTest, AChangeWithAKindNoTransitionHasRunsWithoutOneAndSaysSo)
{
    Start({Data(0.0f, false, true)});
    ModeChangeSystem* change = new (kFrameworkAllocModeChange) ModeChangeSystem(nullptr);
    test_support::MessageCapture messages;
    ASSERT_EQ(change->RequestChange(kChangeTargetNone, kOther), 1);
    EXPECT_EQ(messages.CountStartingWith("ModeChangeSystem::RequestChange:"), 1);
    EXPECT_EQ(change->ChangeFlags() & ModeChangeSystem::kChangeUnderTransition, 0);
    EXPECT_EQ(change->Step(), kChangeStepRemove) << "the change goes on without waiting for a cover";
    EXPECT_EQ(log_.Count("Request 4"), 0);
    delete change;
}

TEST_F(TransitionTest, AChangeUnderATransitionMarksItAndEndsItWithTheDoneMessage)
{
    Start({Data(1.0f, false, true)});
    ModeChangeSystem* change = new (kFrameworkAllocModeChange) ModeChangeSystem(nullptr);
    Step([&] { ASSERT_EQ(change->RequestChange(kChangeTargetNone, kQuick), 1); });
    EXPECT_NE(At(0)->transitionFlags & CTransition::kFlagModeChange, 0);
    for (int i = 0; i < 80 && log_.Count("Ended T0") == 0; ++i)
        Step([&] { change->Update(); });
    EXPECT_EQ(log_.Count("Ended T0"), 1);
    EXPECT_LT(log_.FrameOf("Covered T0"), log_.FrameOf("ChangeDone"));
    EXPECT_EQ(log_.FrameOf("Exiting T0"), log_.FrameOf("ChangeDone")) << "shown long enough: the stop exits at once";
    delete change;
}

// Stands in for the menu core: records the menu system the transition system asks for, its
// updates and its end. The other sets the modes make (the screen dialogs') get none.
class RecordingMenuPort : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectorList, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        if (std::string(setName) != "Transition Menus")
            return nullptr;
        ++created;
        this->owner = owner;
        sectors = sectorList != nullptr ? sectorList->count : 0;
        this->events = events;
        this->allocId = allocId;
        name = setName;
        this->priority = priority;
        return reinterpret_cast<MenuSystem*>(&token);
    }
    void Update(MenuSystem* menus) override { updates += menus == reinterpret_cast<MenuSystem*>(&token) ? 1 : 0; }
    void Destroy(MenuSystem* menus) override { destroyed += menus == reinterpret_cast<MenuSystem*>(&token) ? 1 : 0; }

    int token = 0;
    int created = 0;
    int updates = 0;
    int destroyed = 0;
    FrameworkMode* owner = nullptr;
    uint32_t sectors = 0;
    FrameworkEventSource* events = nullptr;
    int32_t allocId = 0;
    std::string name;
    int32_t priority = 0;
};

TEST_F(TransitionTest, TheTransitionMenusAreMadeOnThePrivateSourceUpdatedEachFrameAndGoWithTheShutdownNotice)
{
    RecordingMenuPort port;
    MenuSystemPort* previous = SetMenuSystemPort(&port);
    Start({Data(0.0f, false, true)});
    EXPECT_EQ(port.created, 1);
    EXPECT_EQ(port.owner, mode::Transition::Live());
    EXPECT_EQ(port.sectors, 1u);
    EXPECT_EQ(port.events, System()->MenuEvents());
    EXPECT_EQ(port.allocId, 13);
    EXPECT_EQ(port.name, "Transition Menus");
    EXPECT_EQ(port.priority, 75);
    const int before = port.updates;
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(port.updates - before, 3);
    SendFrameworkEvent(EventSourceFlow, FrameworkShutdownMessage());
    EXPECT_EQ(port.destroyed, 1);
    EXPECT_EQ(System()->Menus(), nullptr);
    Step();
    EXPECT_EQ(port.updates - before, 3) << "no menu system, no update";
    SetMenuSystemPort(previous);
}

TEST_F(TransitionTest, PackageEventsOfTheTransitionModeReachEveryTransition)
{
    Start({Data(0.0f, false, true), Data(0.0f, false, true)});
    auto* first = dynamic_cast<test_support::TestTransition*>(At(0));
    auto* second = dynamic_cast<test_support::TestTransition*>(At(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const int before = first->packageEvents;
    ModePackageEventData data{};
    mode::Transition::Live()->PackageCallback(1, &data);
    mode::Transition::Live()->PackageCallback(11, &data);
    EXPECT_EQ(first->packageEvents - before, 2);
    EXPECT_EQ(second->packageEvents, first->packageEvents);
}

struct ExitGameCase {
    const char* name;
    bool leaving;  // the game system has asked for the change to the front end already
    int exiting;   // the frame of the exit, -1 for none
};

void PrintTo(const ExitGameCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExitGameDuringATransition : public TransitionTest, public ::testing::WithParamInterface<ExitGameCase> {};

// Shown from frame 4; the exit-game message at frame 5 marks the work done, which (without a
// mode change) exits at once, whatever the 3 s minimum; a game already leaving is left alone.
TEST_P(ExitGameDuringATransition, MarksTheWorkDoneUnlessTheGameIsLeavingAlready)
{
    const ExitGameCase& c = GetParam();
    Start({Data(3.0f, false, true), [] {
               TransitionData d = Data(3.0f, false, true);
               d.type = kOther;
               return d;
           }()});
    g_modeStack->PushMode(mode::Transition::Live(), mode::Game::kClassName, kModePushBelow, 0);
    ASSERT_TRUE(RunUntil([] { return mode::Game::Live() != nullptr && mode::Game::Live()->IsReady(); }));
    auto* game = dynamic_cast<GameFlowSystem*>(GetFrameworkSystem(kSystemGame));
    ASSERT_NE(game, nullptr);
    if (c.leaving)
        game->FlowFlags() |= GameFlowSystem::kFlagLeaveAsked;
    Step([&] { Request(kQuick); });
    Step([&] { Request(kOther); });
    for (int frame = 3; frame <= 10; ++frame)
        Step([&] {
            if (frame == 5)
                SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1));
        });
    EXPECT_EQ(log_.FrameOf("Exiting T0"), c.exiting);
    EXPECT_EQ(System()->QueuedCount(), c.leaving ? 1u : 0u) << "the queue is discarded with the work done";
}

const ExitGameCase kExitGameCases[] = {
    {"GameStaying", false, 5},
    {"GameLeavingAlready", true, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExitGameDuringATransition, ::testing::ValuesIn(kExitGameCases),
                         test_support::CaseNameFrom(&ExitGameCase::name));

TEST_F(TransitionTest, ATransitionIsATransitionAReferencePointAndABehaviour)
{
    Start({Data(0.0f, false, true)});
    EXPECT_TRUE(At(0)->IsA(CTransition::GetTypeId()));
    EXPECT_TRUE(At(0)->IsA(CQBehaviourRefPoint::GetTypeId()));
    EXPECT_TRUE(At(0)->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(At(0)->IsA(0x12345678u));
    EXPECT_FALSE(At(0)->AllowsKindBehaviour());
    EXPECT_EQ(At(0)->state, CTransition::kStateIdle);
    EXPECT_EQ(At(0)->kind, 31);
}

TEST_F(TransitionTest, AnotherActivationCallDoesNotInitialiseTheSystemAgain)
{
    Start({Data(0.0f, false, true)});
    // A mode set up without waiting is activated by both loading calls; any further call must
    // not collect, subscribe and make the menus a second time.
    mode::Transition::Live()->frameworkFlags |= FrameworkMode::kFlagActivateWithoutWaiting;
    EXPECT_TRUE(mode::Transition::Live()->Activate(false));
    EXPECT_EQ(System()->TransitionCount(), 1u);
    EXPECT_EQ(test_support::TestTransitionLog(), (Lines{"T0:Initialise"}));
    Step([&] {
        Request(kQuick);
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
    });
    EXPECT_EQ(log_.Count("Began T0"), 1) << "one listener answers the request";
}

// Transition worlds mutated from fixed seeds: unknown and repeated types, fields missing, odd
// times, pages out of range, nodes whose data is a transition's but carry no transition, and
// plain nodes; then requests of known and unknown types, stops, exits and kicks at random
// frames. Nothing may crash, and once exits keep coming every started transition ends.
class TransitionFuzz : public TransitionTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TransitionFuzz, EveryStartedTransitionEndsOnceExitsKeepComing)
{
    std::mt19937 rng(GetParam() * 2654435761u + 68u);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const int32_t types[] = {0, 1, 2, 3, 4, 5, -1, 1000};
    const float times[] = {0.0f, 0.25f, 1.0f, 2.0f, -1.0f};
    const int32_t pages[] = {0, 7, -5, 1 << 30};
    std::vector<test_support::FrameworkNodeRecord> nodes;
    const int count = pick(6);
    // The world's records all set the same fields (the reference package names one set for
    // the class): the fields after `kept` are left to the class defaults in every record.
    const size_t kept = pick(3) == 0 ? size_t(pick(8)) : 8u;
    int transitions = 0;
    for (int i = 0; i < count; ++i) {
        TransitionData d;
        d.type = types[pick(8)];
        d.minimumDisplayTime = times[pick(5)];
        d.stopAtMinimumDisplayTime = pick(2) == 1;
        d.exitWhenStopped = pick(2) == 1;
        d.menuPage = pages[pick(4)];
        d.fadeTransition = pick(2) == 1;
        d.fadeSpeed = times[pick(5)];
        d.transitionDelay = pick(3) == 0 ? -1.0f : times[pick(3)];
        test_support::FrameworkNodeRecord node = test_support::TransitionNode("T" + std::to_string(i), d);
        node.data.values.resize(kept);
        const int damage = pick(5);
        if (damage == 2)
            node.className.clear();  // transition data, no transition behaviour
        else if (damage == 3)
            node.data.className.clear();  // a plain node
        transitions += damage == 2 || damage == 3 ? 0 : 1;
        nodes.push_back(node);
    }
    StartWithNodes(nodes);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(System()->TransitionCount(), uint32_t(transitions));
    for (int frame = 1; frame <= 60; ++frame) {
        Step([&] {
            switch (pick(10)) {
            case 0: Request(types[pick(8)]); break;
            case 1: SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage()); break;
            case 2: SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage()); break;
            case 3: SendFrameworkEvent(EventSourceUsers, UserKickedMessage(nullptr)); break;
            case 4: MarkModeChange(); break;
            default: break;
            }
        });
    }
    // Exits keep coming: every transition started, queued ones too, comes to its end.
    for (int round = 0; round < 40 && System()->Current() != nullptr; ++round) {
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
        SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage());
        for (int i = 0; i < 12; ++i)
            Step();
    }
    EXPECT_EQ(System()->Current(), nullptr);
    EXPECT_EQ(System()->QueuedCount(), 0u);
    int began = 0;
    int ended = 0;
    for (const auto& line : log_.lines) {
        began += line.text.rfind("Began", 0) == 0 ? 1 : 0;
        ended += line.text.rfind("Ended", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(began, ended);
    for (uint32_t i = 0; i < System()->TransitionCount(); ++i)
        EXPECT_EQ(At(i)->active, 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TransitionFuzz, ::testing::Range(1u, 25u));

} // namespace
} // namespace resource_tests
