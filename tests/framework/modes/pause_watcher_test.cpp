// The in-game pause watcher the game flow system makes, with real users and their controllers,
// the real flow systems and the flow's stage tracker: when the pause menu opens and closes,
// what each change posts, in order, and the automatic pause of a disconnected pad with and
// without a delay (time driven by hand).

#include "../users/user_session.h"

#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/input/controllers.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/screen_dialog.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/pause_watcher.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/registration/flow_user_ports.h"
#include "framework/users/user_profiles.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using PauseLines = std::vector<std::string>;

int g_pauseDialogBusy = 0;
int g_pauseMonitorBusy = 0;
int PauseDialogBusy()
{
    return g_pauseDialogBusy;
}
int PauseMonitorBusy()
{
    return g_pauseMonitorBusy;
}

// What a change posts to the menus, the router and the suspend source, as text.
class PauseHeard {
public:
    PauseHeard()
    {
        listener_.AddHandler(MoveToPageMessage::TypeId(), &OnPage, this);
        listener_.AddHandler(CloseMenusRequest::TypeId(), &OnClose, this);
        listener_.AddHandler(MenuInputFilterMessage::TypeId(), &OnFilter, this);
        listener_.AddHandler(PauseStateChanged::TypeId(), &OnState, this);
        for (int32_t source : {EventSourceMenuSystems, EventSourceSuspend})
            AddFrameworkEventListener(source, &listener_, 0);
    }
    ~PauseHeard()
    {
        for (int32_t source : {EventSourceMenuSystems, EventSourceSuspend})
            RemoveFrameworkEventListener(source, &listener_);
    }
    PauseHeard(const PauseHeard&) = delete;
    PauseHeard& operator=(const PauseHeard&) = delete;

    PauseLines lines;

private:
    static void OnPage(const Delegate* m, void* c)
    {
        const auto* page = static_cast<const MoveToPageMessage*>(m);
        static_cast<PauseHeard*>(c)->lines.push_back("page " + std::to_string(page->page) + " " +
                                                     user_tests::UserName(page->user) + " " +
                                                     std::to_string(page->word));
    }
    static void OnClose(const Delegate* m, void* c)
    {
        static_cast<PauseHeard*>(c)->lines.push_back("close " +
                                                     std::to_string(static_cast<const CloseMenusRequest*>(m)->closeAll));
    }
    static void OnFilter(const Delegate* m, void* c)
    {
        const auto* filter = static_cast<const MenuInputFilterMessage*>(m);
        static_cast<PauseHeard*>(c)->lines.push_back("filter " + std::to_string(filter->channel) + " " +
                                                     std::to_string(filter->ignore));
    }
    static void OnState(const Delegate* m, void* c)
    {
        static_cast<PauseHeard*>(c)->lines.push_back("paused " +
                                                     std::to_string(static_cast<const PauseStateChanged*>(m)->paused));
    }

    CMessageDispatcher listener_{8, nullptr, 10};
};

class PauseWatcherTest : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        user_tests::UserSessionTest::SetUp();
        InstallFlowUserHooks();
        test_support::g_testTicks = 0;
        bSetTickSource(&test_support::TestTicks, 1000);
        previousDialogTest_ = SetScreenDialogBusyTest(&PauseDialogBusy);
        previousMonitorTest_ = SetGlobalMonitorBusyTest(&PauseMonitorBusy);
        g_pauseDialogBusy = 0;
        g_pauseMonitorBusy = 0;
        EnterStage(kFrameworkStageInGame);
        CreateHeldSystem(kSystemModeChange, nullptr);
        Send(EventSourceUsers, SetUserActiveMessage(Local(0), 1));
        Send(EventSourceUsers, SetUserActiveMessage(Local(1), 1));
        for (uint32_t k = 0; k < 4; ++k)
            if (auto* controller = Controller(k))
                controller->SetConnected(true);
        game_ = dynamic_cast<GameFlowSystem*>(CreateHeldSystem(kSystemGame, nullptr));
        ASSERT_NE(game_, nullptr);
        game_->Initialise(nullptr, nullptr);
        ASSERT_EQ(game_->State(), GameFlowSystem::kStatePlaying) << "shown at once without a transition";
        ASSERT_NE(game_->PauseWatcher(), nullptr);
    }
    void TearDown() override
    {
        DeleteHeldSystem(kSystemGame);
        DeleteHeldSystem(kSystemModeChange);
        SetScreenDialogBusyTest(previousDialogTest_);
        SetGlobalMonitorBusyTest(previousMonitorTest_);
        g_pauseDialogBusy = 0;
        g_pauseMonitorBusy = 0;
        bSetTickSource(nullptr, 0);
        test_support::g_testTicks = 0;
        RemoveFlowUserHooks();
        user_tests::UserSessionTest::TearDown();
    }

    korvex::framework::controller::CController* Controller(uint32_t k) const
    {
        auto* local = AsLocalUser(Local(k));
        return local != nullptr ? local->controllerA : nullptr;
    }
    InGamePauseWatcher& Watcher() const { return *game_->PauseWatcher(); }
    bool Paused() const { return game_->GetPauseState().paused == 1 && game_->GetPauseState().valid == 1 &&
                                 (Watcher().Flags() & InGamePauseWatcher::kFlagPaused) != 0; }
    void Request(int32_t open, CUser* user, uint32_t flags)
    {
        Send(EventSourceSuspend, PauseMenuRequestMessage(open, user, InGamePauseWatcher::kPauseMenuPage, flags));
    }
    // Frames of the game flow, time moving on by the milliseconds after each.
    void Frames(int count, uint64_t msEach = 0)
    {
        for (int i = 0; i < count; ++i) {
            game_->Update();
            test_support::g_testTicks += msEach;
        }
    }

    GameFlowSystem* game_ = nullptr;
    ScreenDialogBusyTest previousDialogTest_ = nullptr;
    GlobalMonitorBusyTest previousMonitorTest_ = nullptr;
};

TEST_F(PauseWatcherTest, ARequestOpensForTheUserAndClosesWithTheirMessagesInOrder)
{
    PauseHeard heard;
    Request(1, Local(1), 0);
    EXPECT_EQ(heard.lines, (PauseLines{"page 19 u1 0", "filter 0 1", "paused 1"}));
    EXPECT_TRUE(Paused());
    EXPECT_TRUE(game_->IsPausePending()) << "the change has not settled";
    Request(1, Local(0), 0);
    EXPECT_EQ(heard.lines.size(), 3u) << "a second open while paused does nothing";
    Request(0, nullptr, 0);
    EXPECT_EQ(heard.lines.size(), 3u) << "nothing changes before the menus settle";
    Frames(1);
    EXPECT_FALSE(game_->IsPausePending());
    heard.lines.clear();
    Request(0, nullptr, 0);
    EXPECT_EQ(heard.lines, (PauseLines{"close 1", "filter 0 0", "paused 0"}));
    EXPECT_FALSE(Paused());
    EXPECT_EQ(game_->GetPauseState().paused, 1) << "settling counts as paused";
    EXPECT_EQ(game_->GetPauseState().valid, 1);
    Frames(1);
    EXPECT_EQ(game_->GetPauseState().paused, 0);
    EXPECT_EQ(game_->GetPauseState().valid, 0);
    heard.lines.clear();
    Request(0, nullptr, 0);
    EXPECT_TRUE(heard.lines.empty()) << "a close while not paused does nothing";
}

// What stops an open: the lock, suspended recording, the stage, the game state.
struct RefusalCase {
    const char* name;
    int kind;
};
constexpr RefusalCase kRefusalCases[] = {
    {"Locked", 0}, {"RecordingSuspended", 1}, {"NotInGameStage", 2}, {"GameLeaving", 3}, {"DialogBusyForTheBusyPause", 4},
};

class PauseRefusals : public PauseWatcherTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PauseRefusals, NothingOpensTheMenuUntilTheCauseGoes)
{
    const int kind = GetParam().kind;
    switch (kind) {
    case 0: Send(EventSourceSuspend, InGameMenuLockMessage(1)); break;
    case 1: Send(EventSourceSuspend, SuspendRecording(1)); break;
    case 2: EnterStage(kFrameworkStageInTransition); break;
    case 4: g_pauseDialogBusy = 1; break;
    }
    if (kind == 3) {
        // Leaving posts its own close; the game state goes to 3.
        game_->Leave(0);
        ASSERT_EQ(game_->State(), GameFlowSystem::kStateLeaving);
    }
    PauseHeard heard;
    if (kind == 4) {
        // A busy dialog pauses the game itself, but a close is turned down while it stays busy.
        Frames(1);
        EXPECT_TRUE(Paused()) << "the busy pause";
        Frames(1);
        heard.lines.clear();
        Request(0, nullptr, 0);
        EXPECT_TRUE(heard.lines.empty()) << "a close waits for the dialog";
        g_pauseDialogBusy = 0;
        Request(0, nullptr, 0);
        EXPECT_FALSE(Paused());
        return;
    }
    Request(1, Local(0), 0);
    Frames(2);
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_FALSE(Paused());
    switch (kind) {
    case 0: Send(EventSourceSuspend, InGameMenuLockMessage(0)); break;
    case 1: Send(EventSourceSuspend, SuspendRecording(0)); break;
    case 2: EnterStage(kFrameworkStageInGame); break;
    case 3: return;
    }
    Request(1, Local(0), 0);
    EXPECT_TRUE(Paused()) << "opens once the cause has gone";
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseRefusals, ::testing::ValuesIn(kRefusalCases),
                         test_support::CaseNameFrom(&RefusalCase::name));

// A level that ends while the transition into it still shows asks for its end page before the
// game may pause: the page must still open, or the finished game is left with nothing on screen.
struct HeldOpenCase {
    const char* name;
    uint32_t options;
    bool closedMeanwhile;
    bool opens;
};
constexpr HeldOpenCase kHeldOpenCases[] = {
    {"AnEndPageOpensOnceTheGameShows", InGamePauseWatcher::kChangeKeepOpen, false, true},
    {"APlainPauseIsNotHeld", 0, false, false},
    {"ACloseMeanwhileDropsTheHeldPage", InGamePauseWatcher::kChangeKeepOpen, true, false},
};

class PauseHeldOpens : public PauseWatcherTest, public ::testing::WithParamInterface<HeldOpenCase> {};

TEST_P(PauseHeldOpens, AnOpenAskedDuringTheTransitionIntoTheGame)
{
    const HeldOpenCase& c = GetParam();
    constexpr int32_t kEndPage = 61;
    EnterStage(kFrameworkStageInTransition);
    PauseHeard heard;
    Send(EventSourceSuspend, PauseMenuRequestMessage(1, nullptr, kEndPage, c.options));
    Frames(2);
    EXPECT_TRUE(heard.lines.empty()) << "nothing opens during the transition";
    if (c.closedMeanwhile)
        Request(0, nullptr, 0);
    EnterStage(kFrameworkStageInGame);
    Frames(1);
    EXPECT_EQ(Paused(), c.opens);
    EXPECT_EQ(heard.lines, c.opens ? (PauseLines{"page 61 u-1 0", "filter 0 1", "paused 1"}) : PauseLines{});
    EXPECT_FALSE(Watcher().HoldsRequest());
    Frames(3);
    EXPECT_EQ(heard.lines.size(), c.opens ? 3u : 0u) << "it opens once";
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseHeldOpens, ::testing::ValuesIn(kHeldOpenCases),
                         test_support::CaseNameFrom(&HeldOpenCase::name));

TEST_F(PauseWatcherTest, TheOverlayClosingAndABusyMonitorPauseWithNoUser)
{
    PauseHeard heard;
    Send(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayOpened));
    EXPECT_FALSE(Paused());
    Send(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayClosed));
    EXPECT_TRUE(Paused());
    EXPECT_EQ(heard.lines.front(), "page 19 u-1 0");
    Frames(1);
    Request(0, nullptr, 0);
    ASSERT_FALSE(Paused());
    Frames(1);
    heard.lines.clear();
    g_pauseMonitorBusy = 1;
    Frames(1);
    EXPECT_TRUE(Paused());
    EXPECT_EQ(heard.lines.front(), "page 19 u-1 0");
}

// An active player's pad disconnecting, with the delay, and what it does after the seconds.
struct PadCase {
    const char* name;
    float delay;
    uint64_t disconnectedMs;  // then connected again (0: stays disconnected)
    bool pauses;
};
constexpr PadCase kPadCases[] = {
    {"NoDelayPausesAtTheNextFrame", 0.0f, 0, true},
    {"ThreeSecondsStaysDisconnected", 3.0f, 0, true},
    {"ThreeSecondsBackAfterTwo", 3.0f, 2000, false},
};

class PausePads : public PauseWatcherTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(PausePads, ADisconnectedPadPausesForItsUserOnlyAfterTheDelay)
{
    const PadCase& c = GetParam();
    Send(EventSourceSuspend, AutoPauseDelayMessage(c.delay));
    ASSERT_NE(Controller(1), nullptr);
    Frames(2, 100);
    ASSERT_FALSE(Paused()) << "connected pads do not pause";
    PauseHeard heard;
    Controller(1)->SetConnected(false);
    if (c.delay == 0.0f) {
        Frames(1);
    } else {
        Frames(1, 500);
        EXPECT_FALSE(Paused()) << "not before the delay";
        if (c.disconnectedMs != 0) {
            test_support::g_testTicks += c.disconnectedMs - 500;
            Controller(1)->SetConnected(true);
        }
        // Frames at 100 ms until well past the delay.
        Frames(40, 100);
    }
    EXPECT_EQ(Paused(), c.pauses);
    if (c.pauses) {
        ASSERT_FALSE(heard.lines.empty());
        EXPECT_EQ(heard.lines.front(), "page 19 u1 0") << "opened for the pad's user";
        // The pad coming back closes the menu the watcher opened.
        Frames(1);
        Controller(1)->SetConnected(true);
        Frames(1);
        EXPECT_FALSE(Paused());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PausePads, ::testing::ValuesIn(kPadCases), test_support::CaseNameFrom(&PadCase::name));

TEST_F(PauseWatcherTest, APauseAskedToStayOpenIsNotClosedByAReconnectingPad)
{
    Request(1, Local(1), InGamePauseWatcher::kChangeKeepOpen);
    ASSERT_TRUE(Paused());
    Frames(1);
    Controller(1)->SetConnected(false);
    Frames(1);
    Controller(1)->SetConnected(true);
    Frames(1);
    EXPECT_TRUE(Paused()) << "kept open";
    Send(EventSourceSuspend, PauseCloseRightMessage(0));
    Controller(1)->SetConnected(false);
    Frames(1);
    EXPECT_FALSE(Paused()) << "a pad change closes it once the player may";
}

TEST_F(PauseWatcherTest, AHeldWatcherDoesNotPauseForAPadAndAnInactiveUsersPadIsNotWatched)
{
    Send(EventSourceSuspend, PauseHoldMessage(1));
    Controller(1)->SetConnected(false);
    Frames(2);
    EXPECT_FALSE(Paused());
    Send(EventSourceSuspend, PauseHoldMessage(0));
    Controller(1)->SetConnected(true);
    Frames(1);
    Controller(3)->SetConnected(false);
    Frames(2);
    EXPECT_FALSE(Paused()) << "user 3 is not active";
}

TEST_F(PauseWatcherTest, LeavingTheGameClosesThePauseMenuEvenWhileADialogIsBusy)
{
    Request(1, Local(0), 0);
    Frames(1);
    g_pauseDialogBusy = 1;
    PauseHeard heard;
    game_->Leave(0);
    EXPECT_FALSE(Paused()) << "the flow's close is forced";
    EXPECT_EQ(heard.lines, (PauseLines{"close 1", "filter 0 0", "paused 0"}));
}

} // namespace
