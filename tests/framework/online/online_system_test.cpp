// The online session system with real users, the flow systems and the online layer recorder:
// what it hands the online layer, the session's end waiting for the front end or the game, the
// user tests with their dialogs, the online menu pages, the players who join and leave with
// their names, and the online layer's events.

#include "../users/user_session.h"

#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"
#include "framework/registration/flow_user_ports.h"
#include "framework/users/user_profiles.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvex::framework::menu::MenuLeaveOnlinePagesMessage;
using korvex::framework::menu::MenuStartedNotice;
using Lines = std::vector<std::string>;

std::string Who(const CUser* user)
{
    return user_tests::UserName(user);
}

// What the online system posts, as text, in order.
class OnlineHeard {
public:
    OnlineHeard()
    {
        Add<ExitGameMessage>([](const ExitGameMessage& m) { return "exit game " + std::to_string(m.value); });
        Add<OnlinePlayerPresenceMessage>([](const OnlinePlayerPresenceMessage& m) {
            return "presence " + Who(m.user) + " " + std::to_string(m.flag);
        });
        Add<OnlinePlayerScreenMessage>([](const OnlinePlayerScreenMessage& m) {
            char id[16];
            snprintf(id, sizeof id, "%08x", unsigned(m.textId));
            return std::string("screen ") + id + " " + (m.name != nullptr ? m.name : "(none)");
        });
        Add<MoveToPageMessage>([](const MoveToPageMessage& m) {
            return "page " + std::to_string(m.page) + " " + Who(m.user) + " " + std::to_string(m.word);
        });
        Add<OnlineSessionStartedMessage>([](const OnlineSessionStartedMessage&) { return std::string("started"); });
        Add<OnlineSessionEndedMessage>([](const OnlineSessionEndedMessage&) { return std::string("ended"); });
        Add<StartGameNotice>([](const StartGameNotice& m) { return "start " + Who(m.user); });
        Add<OnlineSignInChangedMessage>([](const OnlineSignInChangedMessage& m) {
            return "sign-in " + std::to_string(m.controller) + " " + std::to_string(m.flag);
        });
        Add<OnlineUserEvent1Message>([](const OnlineUserEvent1Message& m) { return "user event 1 " + Who(m.user); });
        Add<OnlineUserEvent2Message>([](const OnlineUserEvent2Message& m) { return "user event 2 " + Who(m.user); });
        Add<OnlineUserEvent3Message>([](const OnlineUserEvent3Message&) { return std::string("user event 3"); });
        Add<OnlineMenuEventMessage>(
            [](const OnlineMenuEventMessage& m) { return "menu event " + std::to_string(m.value); });
        Add<MenuLeaveOnlinePagesMessage>(
            [](const MenuLeaveOnlinePagesMessage&) { return std::string("leave online pages"); });
        Add<OnlineHostDataMessage>([](const OnlineHostDataMessage& m) {
            return "host data " + std::to_string(m.type) + " " + std::to_string(m.argument);
        });
        for (int32_t source : kSources)
            AddFrameworkEventListener(source, &listener_, 0);
    }
    ~OnlineHeard()
    {
        for (int32_t source : kSources)
            RemoveFrameworkEventListener(source, &listener_);
    }
    OnlineHeard(const OnlineHeard&) = delete;
    OnlineHeard& operator=(const OnlineHeard&) = delete;

    Lines lines;

private:
    static constexpr int32_t kSources[] = {EventSourceSuspend, EventSourceSpare, EventSourceDialogs,
                                           EventSourceMenuSystems, EventSourceMenuPages, EventSourceSignIn};
    using Format = std::function<std::string(const Delegate&)>;
    template <class M, class F>
    void Add(F format)
    {
        listener_.AddHandler(M::TypeId(), &Heard, this);
        formats_.push_back({M::TypeId(), [format](const Delegate& d) { return format(static_cast<const M&>(d)); }});
    }
    static void Heard(const Delegate* message, void* context)
    {
        auto* self = static_cast<OnlineHeard*>(context);
        for (const auto& entry : self->formats_)
            if (entry.first == message->GetTypeId())
                self->lines.push_back(entry.second(*message));
    }

    CMessageDispatcher listener_{32, nullptr, 0};
    std::vector<std::pair<DelegateTypeId, Format>> formats_;
};

float g_nameAge = 0.0f;
float FakeNameAge(const CStopwatch&)
{
    return g_nameAge;
}

class OnlineSessionTest : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        user_tests::UserSessionTest::SetUp();
        InstallFlowUserHooks();
        savedDisable_ = OnlineFeatureDisable;
        online.SetOnlinePlayEnabled(true);
        online.SetLeaderboardsEnabled(true);
        g_nameAge = 0.0f;
    }
    void TearDown() override
    {
        DeleteHeldSystem(kSystemOnline);
        DeleteHeldSystem(kSystemFrontEnd);
        DeleteHeldSystem(kSystemGame);
        CurrentOnlineUser() = nullptr;
        LastOnlinePageId() = 0;
        OnlineMenusPageId() = 0;
        FlowReturnPage() = kReturnPageStart;
        FlowReturnUser() = nullptr;
        OnlineFeatureDisable = savedDisable_;
        RemoveFlowUserHooks();
        user_tests::UserSessionTest::TearDown();
    }

    OnlineSystem* MakeOnline()
    {
        auto* system = dynamic_cast<OnlineSystem*>(CreateHeldSystem(kSystemOnline, nullptr));
        EXPECT_NE(system, nullptr);
        if (system != nullptr)
            system->Initialise(nullptr, nullptr);
        return system;
    }

    // A signed-in profile for local user i, online (state 2) unless told.
    void SignIn(uint32_t i, bool signedIn = true, int32_t state = 2)
    {
        std::vector<int32_t> states(kLocalUserCount, -2);
        for (uint32_t u = 0; u < kLocalUserCount; ++u)
            states[u] = Local(u)->profile != nullptr ? Local(u)->profile->signInState : -1;
        states[i] = state;
        SetSignInStates(states);
        Local(i)->profile->signedIn = signedIn;
    }

    uint32_t savedDisable_ = 0;
};

// ---- Set-up and end ----

TEST_F(OnlineSessionTest, InitialiseHandsTheLayerTheRecordWithOnlyTheFrameworkFieldsWritten)
{
    GetFrameworkProjectValues().count = 40;
    OnlineSystem* system = MakeOnline();
    ASSERT_NE(system->Record(), nullptr);
    EXPECT_EQ(online.calls, (Lines{"SetEventCallback", "SetTransportRetries(3000.0,5)", "SetNoticeHandling(1)",
                                   "SetStateBlock"}))
        << "the notice component switches the layer's notices on as it is made";
    EXPECT_EQ(online.stateBlock, system->Record());
    EXPECT_EQ(online.eventUser, system);
    const OnlineSessionRecord* record = system->Record();
    EXPECT_EQ(record->callbackArgument, reinterpret_cast<uintptr_t>(system));
    EXPECT_NE(record->OnlineStartCallback, nullptr);
    EXPECT_EQ(record->OnlineShutdownCallback, record->OnlineEndCallback) << "leaving ends the session the same way";
    EXPECT_NE(record->hostPacketCallback, nullptr);
    EXPECT_EQ(record->relevanceCallback, nullptr) << "the mode's own";
    EXPECT_EQ(record->leaderboardRowsPerPage, 40);
    EXPECT_EQ(record->playerMasks[kOnlineMaskPresent], 0u);
    EXPECT_EQ(record->matchCount, 0);
    EXPECT_EQ(record->maximumPlayerCount, 0);
    EXPECT_NE(system->MenuWatcher(), nullptr);
    EXPECT_NE(system->PlayerWatcher(), nullptr);
    EXPECT_EQ(system->MatchList()->Record(), record);
    EXPECT_NE(system->Availability(), nullptr);
    EXPECT_NE(system->NoticeComponent(), nullptr);
    EXPECT_NE(system->StartListener(), nullptr);
    online.calls.clear();
    DeleteHeldSystem(kSystemOnline);
    EXPECT_EQ(online.calls, (Lines{"ClearEventCallback", "DetachStateBlock"})) << "events stop first";
    EXPECT_EQ(online.stateBlock, nullptr);
}

TEST_F(OnlineSessionTest, WithOnlinePlayOffOnlyTheRecordAndTheListenerExist)
{
    online.SetOnlinePlayEnabled(false);
    OnlineSystem* system = MakeOnline();
    EXPECT_NE(system->Record(), nullptr);
    EXPECT_NE(system->Listener(), nullptr);
    EXPECT_EQ(system->MenuWatcher(), nullptr);
    EXPECT_EQ(system->PlayerWatcher(), nullptr);
    EXPECT_EQ(system->Availability(), nullptr);
    EXPECT_EQ(system->NoticeComponent(), nullptr);
    EXPECT_EQ(system->StartListener(), nullptr);
    EXPECT_EQ(system->Record()->OnlineStartCallback, nullptr);
    EXPECT_EQ(online.calls, (Lines{"SetEventCallback", "SetTransportRetries(3000.0,5)"})) << "no record handed on";
    system->Update();
    EXPECT_EQ(system->StartOnlineMenus(Local(0)), 0);
}

TEST_F(OnlineSessionTest, TheRetriesTheGameSetAreHandedToTheTransport)
{
    SetTransportRetries(2500.0f, 7);
    MakeOnline();
    SetTransportRetries(3000.0f, 5);
    EXPECT_EQ(online.calls[1], "SetTransportRetries(2500.0,7)");
}

TEST_F(OnlineSessionTest, ASessionEndingInTheFrontEndWaitsWhileTheFrontEndIsBusy)
{
    EnterStage(kFrameworkStageFrontEnd);
    auto* frontEnd = dynamic_cast<FrontEndFlowSystem*>(CreateHeldSystem(kSystemFrontEnd, nullptr));
    frontEnd->FlowFlags() |= FrontEndFlowSystem::kFlagBusy;
    OnlineSystem* system = MakeOnline();
    OnlineHeard heard;
    system->Record()->OnlineStartCallback(system->Record()->callbackArgument);
    EXPECT_TRUE(system->Availability()->IsInSession());
    system->Record()->OnlineEndCallback(system->Record()->callbackArgument);
    EXPECT_EQ(heard.lines, (Lines{"started", "ended"}));
    for (int frame = 0; frame < 3; ++frame)
        system->Update();
    EXPECT_NE(system->SessionFlags() & OnlineSystem::kFlagEndPending, 0);
    EXPECT_TRUE(system->Availability()->IsInSession()) << "until the front end can take the return";
    frontEnd->FlowFlags() &= uint8_t(~FrontEndFlowSystem::kFlagBusy);
    system->Update();
    EXPECT_EQ(system->SessionFlags(), 0);
    EXPECT_FALSE(system->Availability()->IsInSession());
    EXPECT_EQ(heard.lines, (Lines{"started", "ended"})) << "no exit from the front end";
}

TEST_F(OnlineSessionTest, ASessionEndingInGamePostsOneExitOnceThePauseHasSettled)
{
    EnterStage(kFrameworkStageInGame);
    Send(EventSourceUsers, SetUserActiveMessage(Local(0), 1));
    auto* game = dynamic_cast<GameFlowSystem*>(CreateHeldSystem(kSystemGame, nullptr));
    game->Initialise(nullptr, nullptr);
    OnlineSystem* system = MakeOnline();
    system->Record()->OnlineStartCallback(system->Record()->callbackArgument);
    Send(EventSourceSuspend, PauseMenuRequestMessage(1, Local(0), 19, 0));
    OnlineHeard heard;
    system->Record()->OnlineEndCallback(system->Record()->callbackArgument);
    system->Update();
    system->Update();
    EXPECT_EQ(heard.lines, (Lines{"ended"})) << "the pause request has not settled";
    game->Update();
    system->Update();
    system->Update();
    EXPECT_EQ(heard.lines, (Lines{"ended", "exit game 1"}));
    EXPECT_TRUE(game->IsLeavingGame());
    EXPECT_FALSE(system->Availability()->IsInSession());
}

TEST_F(OnlineSessionTest, TheLeaveHandlerPassesThePauseOnlyForALeaveInASession)
{
    OnlineSystem* system = MakeOnline();
    online.calls.clear();
    Send(EventSourceSuspend, LeaveGameNotice(0, 1));
    EXPECT_TRUE(online.calls.empty()) << "no session";
    system->SetInSession(1);
    Send(EventSourceSuspend, LeaveGameNotice(1, 1));
    EXPECT_TRUE(online.calls.empty()) << "the next level";
    Send(EventSourceSuspend, LeaveGameNotice(0, 1));
    EXPECT_EQ(online.calls, (Lines{"SessionPause(1)"}));
    EXPECT_NE(system->SessionFlags() & OnlineSystem::kFlagPausePassed, 0);
}

TEST_F(OnlineSessionTest, SessionStartWithTheStartActionsOptionStartsTheGameForTheFirstActiveLocalUser)
{
    GetFrameworkProjectValues().flags |= kProjectFlagLocalGameStartActions;
    SetSignInStates({-1, -1, 2, -1});
    Send(EventSourceUsers, SetUserActiveMessage(Local(1), 1));
    Send(EventSourceUsers, SetUserActiveMessage(Local(2), 1));
    OnlineSystem* system = MakeOnline();
    OnlineHeard heard;
    system->Record()->OnlineStartCallback(system->Record()->callbackArgument);
    EXPECT_EQ(heard.lines, (Lines{"start u2", "started"})) << "u1 has no profile";
    uint8_t packet[4] = {};
    system->Record()->hostPacketCallback(nullptr, 9, packet, 77);
    EXPECT_EQ(heard.lines.back(), "host data 9 77");
}

// ---- The user tests ----

struct AccessCase {
    const char* name;
    int32_t user;  // local index; -1 none, -2 an online user
    bool hasProfile;
    bool signedIn;
    int32_t boundState;
    bool featureOff;
    bool playOk;
    int32_t playDialog;  // 0 none
    bool boardsOk;
    int32_t boardsDialog;
};

class OnlineAccess : public OnlineSessionTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(OnlineAccess, TheFirstFailingTestNamesTheDialog)
{
    const AccessCase& c = GetParam();
    CUser* user = c.user >= 0 ? Local(uint32_t(c.user)) : c.user == -2 ? Manager()->OnlineUsers()[0] : nullptr;
    if (c.user >= 0) {
        if (c.hasProfile)
            SignIn(uint32_t(c.user), c.signedIn, c.boundState);
        else
            Local(uint32_t(c.user))->profile = nullptr;
    }
    if (c.featureOff) {
        online.SetOnlinePlayEnabled(false);
        online.SetLeaderboardsEnabled(false);
    }
    announced.clear();
    EXPECT_EQ(CanUserPlayOnline(user, 0), c.playOk);
    EXPECT_EQ(CanUserAccessLeaderboards(user, 0), c.boardsOk);
    EXPECT_TRUE(announced.empty()) << "show 0 asks for no dialog";
    EXPECT_EQ(CanUserPlayOnline(user, 1), c.playOk);
    EXPECT_EQ(CanUserAccessLeaderboards(user, 1), c.boardsOk);
    Lines expected;
    if (c.playDialog != 0)
        expected.push_back("dialog " + Who(user) + " " + std::to_string(c.playDialog));
    if (c.boardsDialog != 0)
        expected.push_back("dialog " + Who(user) + " " + std::to_string(c.boardsDialog));
    EXPECT_EQ(announced, expected);
}

const AccessCase kAccessCases[] = {
    {"Allowed", 0, true, true, 2, false, true, 0, true, 0},
    {"NotSignedIn", 0, true, false, 2, false, false, 22, false, 23},
    {"SignedInButNotOnline", 0, true, true, 1, false, false, 16, false, 18},
    {"NoProfile", 1, false, false, 0, false, false, 0, false, 0},
    {"NoUser", -1, false, false, 0, false, false, 0, false, 0},
    {"AnOnlineUserAtOnce", -2, false, false, 0, false, true, 0, true, 0},
    {"FeaturesOff", 0, true, true, 2, true, false, 0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, OnlineAccess, ::testing::ValuesIn(kAccessCases),
                         test_support::CaseNameFrom(&AccessCase::name));

TEST_F(OnlineSessionTest, StartOnlineMenusOpensThemForTheUsersPadAfterTheTests)
{
    OnlineSystem* system = MakeOnline();
    online.calls.clear();
    Local(1)->profile = nullptr;
    EXPECT_EQ(system->StartOnlineMenus(Local(1)), 0) << "no profile";
    EXPECT_EQ(CurrentOnlineUser(), nullptr);
    SignIn(1);
    Local(1)->profile->padKey = 3;
    EXPECT_EQ(system->StartOnlineMenus(Local(1)), 1);
    EXPECT_EQ(CurrentOnlineUser(), Local(1));
    EXPECT_EQ(online.calls, (Lines{"OpenOnlineMenus(3)"}));
    EXPECT_EQ(system->Availability()->Active(), 1);
}

// ---- Availability ----

TEST_F(OnlineSessionTest, TheAvailabilityIsUsableOnlyWithAnOpenSessionStateAndFollowsItWithItsActiveWord)
{
    OnlineSystem* system = MakeOnline();
    OnlineAvailability* availability = system->Availability();
    const struct {
        bool session;
        int32_t state;
        int32_t subState;
        bool usable;
    } cases[] = {{false, 0, 0, false}, {true, 24, 0, false}, {true, 5, 220, false}, {true, 5, 0, true},
                 {true, 220, 24, true}, {true, 0, 0, true}};
    for (const auto& c : cases) {
        if (c.session)
            online.SetSession(c.state, c.subState);
        else
            online.ClearSession();
        availability->Update();
        EXPECT_EQ(availability->IsUsable(), c.usable) << c.state << " " << c.subState;
        EXPECT_EQ(availability->Active(), c.usable ? 1 : 0) << c.state << " " << c.subState;
        EXPECT_EQ(availability->GetSessionState(), c.session ? c.state : 0);
        EXPECT_EQ(availability->GetSessionSubState(), c.session ? c.subState : 0);
    }
    availability->SetInSession(2);
    EXPECT_FALSE(availability->IsInSession()) << "only 1 is in a session";
}

// ---- Online menus ----

TEST(OnlinePageIds, EachOnlineMenuIndexHasItsPageAndTheOthersNone)
{
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {0, 0},   {1, 8},   {2, 12},  {3, 11},  {4, 15},  {6, 13},  {8, 14},  {11, 9},  {12, 10}, {5, 42},
        {7, 42},  {9, 42},  {10, 42}, {13, 42}, {22, 42}, {-1, 42}, {1000, 42}};
    for (const auto& row : rows)
        EXPECT_EQ(OnlinePageIdForMenu(row.first), row.second) << row.first;
}

TEST_F(OnlineSessionTest, AnOpenedOnlineMenuMovesThePageOnlyOnceTheFrontEndIsShown)
{
    MakeOnline();
    SignIn(0);
    CurrentOnlineUser() = Local(0);
    OnlineHeard heard;
    Send(EventSourceSpare, OnlineMenuOpenedMessage(1));
    EXPECT_TRUE(heard.lines.empty()) << "nothing is ready yet";
    EXPECT_EQ(LastOnlinePageId(), 8);
    Send(EventSourceFlow, FrameworkStageMessage(kFrameworkStageFrontEnd));
    Send(EventSourceSpare, OnlineMenuOpenedMessage(2));
    EXPECT_TRUE(heard.lines.empty()) << "the front end is not shown";
    Send(EventSourceMenuPages, FrontEndStateChanged(2));
    Send(EventSourceSpare, OnlineMenuOpenedMessage(4));
    Send(EventSourceSpare, OnlineMenuOpenedMessage(5));
    EXPECT_EQ(heard.lines, (Lines{"page 15 u0 1"}));
    EXPECT_EQ(LastOnlinePageId(), kNoOnlinePage) << "an index without a page still records 42";
}

// ---- The menu watcher's frame ----

// The main menus' menu system over a menu scene: a plain page (10) with an online page (11)
// that can be opened over it, the menus made by the real menu system through the port.
class WatchedMenus : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectors, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        return new MenuSystem(owner, sectors, events, allocId, setName, priority);
    }
    void Update(MenuSystem* menus) override { menus->Update(&inputs_, 1); }
    void Destroy(MenuSystem* menus) override { delete menus; }

private:
    korvex::framework::menu::MenuInputSet inputs_;
};

struct WatcherCase {
    const char* name;
    bool mainMenus;
    bool onOnlinePage;
    bool announcedBefore;  // one update already asked
    bool menuStarted;      // then a menu system started
    bool modeBusy;
    int32_t menuEvent;  // the record's online-menu event flag
    int asked;          // leave requests heard in the update
    bool announced;     // the watcher's flag after it
};

void PrintTo(const WatcherCase& c, std::ostream* os)
{
    *os << c.name;
}

const WatcherCase kWatcherCases[] = {
    {"APlainPageAsksNothing", true, false, false, false, false, 0, 0, false},
    {"AnOnlinePageAsksToLeaveIt", true, true, false, false, false, 0, 1, true},
    {"OnceAskedItAsksNoMore", true, true, true, false, false, 0, 0, true},
    {"AMenuStartingMakesItAskAgain", true, true, true, true, false, 0, 1, true},
    {"NotWhileTheOnlineModeHandlesAMenuEvent", true, true, false, false, true, 1, 0, false},
    {"ABusyOnlineModeWithoutAMenuEventStillLetsItAsk", true, true, false, false, true, 0, 1, true},
    {"AMenuEventOfAnIdleOnlineModeDoesNotStopIt", true, true, false, false, false, 1, 1, true},
    {"WithoutTheMainMenusNothingIsAsked", false, true, false, false, false, 0, 0, false},
};

class OnlineMenuScene : public OnlineSessionTest {
protected:
    void SetUp() override
    {
        OnlineSessionTest::SetUp();
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        scene_ = std::make_unique<test_support::MenuScene>();
        sectorRecord_ = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene_->Sector()->entityInstance = sectorRecord_;
        scene_->Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        Page("Plain", 10, "Framework_MenuPage");
        Page("Lobby", 11, "Framework_MenuPage_OnlinePage");
        sectors_.sectors[sectors_.count++] = scene_->Sector();
        previousPort_ = SetMenuSystemPort(&port_);
    }
    void TearDown() override
    {
        if (mainMenus_ != nullptr) {
            mainMenus_->DestroyMenus();
            delete mainMenus_;
        }
        SetMenuSystemPort(previousPort_);
        scene_->Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        scene_.reset();
        bSetTickSource(nullptr, 0);
        OnlineSessionTest::TearDown();
    }
    void Page(const char* name, uint32_t id, const char* designerClass)
    {
        CQWorldNode* node = scene_->Node(nullptr, name, 0.0f, 0.0f, designerClass);
        auto* page = new korvex::framework::menu::MenuPage(node);
        node->AddBehaviour(page);
        test_support::MenuScene::Set<uint32_t>(node->EntityInstance(), korvex::framework::menu::kPageIdKey, id);
        page->Notify(nullptr, 0);
    }
    void MakeMainMenus()
    {
        mainMenus_ = new (kFrameworkAllocMainMenu) MainMenuSystem(nullptr);
        mainMenus_->Initialise(nullptr, &sectors_);
        ASSERT_NE(mainMenus_->Menus(), nullptr);
    }
    // Frames of the main menus until their top page is current and they can move again.
    void Settle()
    {
        MenuSystem* menus = mainMenus_->Menus();
        for (int i = 0; i < 40; ++i) {
            korvex::framework::menu::MenuPage* top = menus->GetCurrentPage();
            if (top != nullptr && top->State() == korvex::framework::menu::MenuPage::kStateCurrent &&
                menus->CanNavigate())
                return;
            test_support::g_testTicks += 50;
            mainMenus_->Update();
        }
        ADD_FAILURE() << "the main menus did not settle";
    }
    uint32_t CurrentPageId() const
    {
        const korvex::framework::menu::MenuPage* top = mainMenus_->Menus()->GetCurrentPage();
        return top != nullptr ? top->PageId() : 0u;
    }
    int Asked(const OnlineHeard& heard) const
    {
        return int(std::count(heard.lines.begin(), heard.lines.end(), "leave online pages"));
    }

    std::unique_ptr<test_support::MenuScene> scene_;
    CQEntityClass* sectorRecord_ = nullptr;
    FrameworkSectorList sectors_{};
    WatchedMenus port_;
    MenuSystemPort* previousPort_ = nullptr;
    MainMenuSystem* mainMenus_ = nullptr;
};

class OnlineMenuWatching : public OnlineMenuScene, public ::testing::WithParamInterface<WatcherCase> {};

TEST_P(OnlineMenuWatching, AsksTheMenusToLeaveAnOnlinePageOnce)
{
    const WatcherCase& c = GetParam();
    OnlineSystem* system = MakeOnline();
    ASSERT_NE(system, nullptr);
    OnlineMenuWatcher* watcher = system->MenuWatcher();
    ASSERT_NE(watcher, nullptr);
    // Started at the online page, the menus have nothing below it to go back to: the requests
    // move nothing, and the page stays.
    const uint32_t pageId = c.onOnlinePage ? 11u : 10u;
    if (c.mainMenus) {
        MakeMainMenus();
        mainMenus_->Menus()->StartAtPage(int32_t(pageId), Local(0));
        Settle();
        ASSERT_EQ(CurrentPageId(), pageId);
    }
    if (c.announcedBefore) {
        watcher->Update();
        ASSERT_NE(watcher->Flags() & OnlineMenuWatcher::kFlagAnnounced, 0);
    }
    if (c.menuStarted)
        Send(EventSourceMenuSystems, MenuStartedNotice());
    online.onlineModeBusy = c.modeBusy;
    system->Record()->refresh = c.menuEvent;
    OnlineHeard heard;
    watcher->Update();
    watcher->Update();  // a second frame at once asks nothing new
    EXPECT_EQ(Asked(heard), c.asked);
    EXPECT_EQ((watcher->Flags() & OnlineMenuWatcher::kFlagAnnounced) != 0, c.announced);
    if (c.mainMenus) {
        EXPECT_EQ(CurrentPageId(), pageId);
    }
    online.onlineModeBusy = false;
    system->Record()->refresh = 0;
}

INSTANTIATE_TEST_SUITE_P(Frames, OnlineMenuWatching, ::testing::ValuesIn(kWatcherCases),
                         test_support::CaseNameFrom(&WatcherCase::name));

// The whole way: asked to leave, the menus go back below the online pages, and the watcher,
// on a plain page again, forgets that it asked.
TEST_F(OnlineMenuScene, TheMenusLeaveTheOnlinePageAndTheWatcherForgetsItAsked)
{
    OnlineSystem* system = MakeOnline();
    ASSERT_NE(system, nullptr);
    OnlineMenuWatcher* watcher = system->MenuWatcher();
    MakeMainMenus();
    mainMenus_->Menus()->StartAtPage(10, Local(0));
    Settle();
    Send(EventSourceMenuSystems, MoveToPageMessage(11, Local(0), 0));
    Settle();
    ASSERT_EQ(CurrentPageId(), 11u);
    OnlineHeard heard;
    system->Update();
    EXPECT_EQ(Asked(heard), 1);
    Settle();
    EXPECT_EQ(CurrentPageId(), 10u) << "back below the online page";
    system->Update();
    EXPECT_EQ(watcher->Flags() & OnlineMenuWatcher::kFlagAnnounced, 0);
    EXPECT_EQ(Asked(heard), 1);
}

// The online menus draw over the front end's page they were started from: while the online mode
// is busy with them (a lobby, or its page after a game), the port names that page and the user
// who started them, so that a front end entered again during the session shows it under them.
TEST_F(OnlineMenuScene, TheMenusNameThePageTheyWereStartedOverWhileTheModeIsBusy)
{
    OnlineSystem* system = MakeOnline();
    ASSERT_NE(system, nullptr);
    MakeMainMenus();
    mainMenus_->Menus()->StartAtPage(10, Local(0));
    Settle();
    SignIn(0);
    struct Named {
        int32_t page;
        CUser* user;
    };
    // The port's own answer, not the recorder's.
    auto named = [this]() {
        CUser* user = Local(3);
        const int32_t page = online.OnlineLayerPort::ReturnPage(&user);
        return Named{page, user};
    };
    online.onlineModeBusy = true;
    EXPECT_EQ(named().page, 0) << "no menus were started yet";
    EXPECT_EQ(named().user, nullptr);

    ASSERT_EQ(system->StartOnlineMenus(Local(0)), 1);
    EXPECT_EQ(named().page, 10);
    EXPECT_EQ(named().user, Local(0));
    // A page moved to under the running menus is not the one they were started over.
    Send(EventSourceMenuSystems, MoveToPageMessage(11, Local(0), 0));
    Settle();
    ASSERT_EQ(CurrentPageId(), 11u);
    EXPECT_EQ(named().page, 10);
    // Once the mode has put its menus away, no page is named.
    online.onlineModeBusy = false;
    EXPECT_EQ(named().page, 0);
    EXPECT_EQ(named().user, nullptr);
}

// ---- Online events ----

TEST_F(OnlineSessionTest, OnlineEventsBecomeMessagesForTheirUsers)
{
    MakeOnline();
    OnlineHeard heard;
    ASSERT_TRUE(online.RaiseOnlineEvent(0, 2, 0));
    online.RaiseOnlineEvent(1, 1, 0);
    online.RaiseOnlineEvent(1, 9, 0);
    online.RaiseOnlineEvent(2, 3, 0);
    online.RaiseOnlineEvent(3, 0, 0);
    online.RaiseOnlineEvent(4, 0, 77);
    online.RaiseOnlineEvent(6, 0, 0);
    EXPECT_EQ(heard.lines, (Lines{"sign-in 2 0", "user event 1 u1", "user event 2 u3", "user event 3",
                                  "menu event 77"}));
}

// ---- Players ----

class OnlinePlayers : public OnlineSessionTest {
protected:
    void SetUp() override
    {
        OnlineSessionTest::SetUp();
        MakeSystem(4);
        system_ = MakeOnline();
        system_->PlayerWatcher()->SetSlotAge(&FakeNameAge);
        online.transportIndex = 3;
        system_->Record()->maximumPlayerCount = 4;
        // Slot 0 is this machine's; slots 1 to 3 come from the other machines.
        online.UserRecord(0).transportIndex = 3;
        for (int32_t slot = 1; slot < 4; ++slot)
            Name(slot, u"Remote");
        static_cast<korvex::framework::user::CUserLocal*>(Local(1))->SetActive(1);
    }
    void Name(int32_t slot, const std::u16string& name)
    {
        OnlineUserRecord& record = online.UserRecord(slot);
        record.transportIndex = uint8_t(10 + slot);
        std::fill(std::begin(record.wideName), std::end(record.wideName), uint16_t(0));
        for (size_t i = 0; i < name.size() && i < std::size(record.wideName); ++i)
            record.wideName[i] = uint16_t(name[i]);
    }
    void Mask(uint32_t mask)
    {
        system_->Record()->playerMasks[kOnlineMaskPresent] = mask;
        system_->Record()->playerMasks[kOnlineMaskPresentChanged] = 1;
        system_->Update();
    }

    OnlineSystem* system_ = nullptr;
};

TEST_F(OnlinePlayers, SlotsMapToTheLocalUserAndToOnlineUsersByPosition)
{
    EnterStage(kFrameworkStageFrontEnd);
    OnlineHeard heard;
    Mask(0b0101);
    EXPECT_EQ(heard.lines, (Lines{"presence u1 1", "presence u5 1", "screen 640fbd98 Remote"}))
        << "slot 0 is the local user with its set-active bit; slot 2 the second online user";
    EXPECT_EQ(system_->Record()->playerMasks[kOnlineMaskPresentChanged], 0u);
    EXPECT_EQ(system_->PlayerWatcher()->LastMask(), 0b0101u);
    EXPECT_NE(Manager()->OnlineUsers()[1]->flags & CUser::kFlagEngaged, 0) << "made active";
    heard.lines.clear();
    EnterStage(kFrameworkStageInGame);
    Mask(0b0001);
    EXPECT_EQ(heard.lines, (Lines{"presence u5 0", "screen a4e2cc59 Remote"}));
    EXPECT_EQ(Manager()->OnlineUsers()[1]->flags & CUser::kFlagEngaged, 0);
}

TEST_F(OnlinePlayers, WhileUsableUsersWithAProfileBecomeActiveAndOnlineUsersWithoutOneStopBeing)
{
    SetSignInStates({2, -1, 2, -1});
    CUser* remote = Manager()->OnlineUsers()[0];
    remote->profile = nullptr;
    Send(EventSourceUsers, SetUserActiveMessage(remote, 1));
    ASSERT_NE(remote->flags & CUser::kFlagEngaged, 0);
    system_->Update();
    EXPECT_EQ(Local(0)->flags & CUser::kFlagEngaged, 0) << "not usable without a session";
    online.SetSession(5, 0);
    system_->Update();
    EXPECT_NE(Local(0)->flags & CUser::kFlagEngaged, 0);
    EXPECT_EQ(Local(1)->flags & CUser::kFlagEngaged, 0) << "no profile";
    EXPECT_NE(Local(2)->flags & CUser::kFlagEngaged, 0);
    EXPECT_EQ(remote->flags & CUser::kFlagEngaged, 0);
}

TEST_F(OnlinePlayers, ARemotePlayerBeyondTheOnlineUsersAndSlotsBeyondTheCountAreIgnoredWithAMessage)
{
    MakeSystem(1);
    system_->Record()->maximumPlayerCount = 4;
    test_support::MessageCapture messages;
    OnlineHeard heard;
    Mask(0b11110);
    EXPECT_EQ(heard.lines, (Lines{"presence u4 1", "screen 20a1abe8 Remote"}))
        << "slot 1 is the only online user; slots 2 and 3 are beyond the list";
    Lines said;
    for (const std::string& line : messages.Messages())
        if (line.rfind("OnlinePlayerWatcher", 0) == 0)
            said.push_back(line);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("slot bits 0x10 lie beyond the 4 slots"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("slot 2 is online user 1, beyond the 1 online users"), std::string::npos) << said[1];
}

TEST_F(OnlinePlayers, AMaskDroppingToNothingMakesEveryUserWithAProfileLeave)
{
    SetSignInStates({2, -1, -1, 2});
    Mask(0b0001);
    Lines expected;
    for (uint32_t i = 0; i < Manager()->AllUsers().Count(); ++i)
        if (Manager()->AllUsers()[i]->profile != nullptr)
            expected.push_back("presence " + Who(Manager()->AllUsers()[i]) + " 0");
    ASSERT_GE(expected.size(), 2u);
    OnlineHeard heard;
    online.RemoveUserRecord(0);
    system_->Update();
    EXPECT_EQ(system_->Record()->playerMasks[kOnlineMaskPresent], 0u) << "no first record: everyone left";
    EXPECT_EQ(heard.lines, expected) << "u3 never was in a slot";
}

TEST_F(OnlinePlayers, NamesAreBoundedAndWideCharactersBecomeQuestionMarks)
{
    std::u16string longName(100, u'a');
    longName[0] = u'\u0416';
    longName[1] = u'\u00e9';
    Name(1, longName);
    Mask(0b0011);
    const OnlinePlayerWatcher::NameSlot& slot = system_->PlayerWatcher()->Slot(0);
    ASSERT_TRUE(slot.inUse);
    EXPECT_EQ(std::string(slot.name).size(), 63u);
    EXPECT_EQ(uint8_t(slot.name[0]), uint8_t('?'));
    EXPECT_EQ(uint8_t(slot.name[1]), 0xe9);
    EXPECT_EQ(slot.name[62], 'a');
}

TEST_F(OnlinePlayers, AnEleventhNameWithinEightSecondsCarriesNoneAndAnOldSlotIsTakenAgain)
{
    OnlineHeard heard;
    for (int round = 0; round < 6; ++round) {
        Mask(0b0011);
        Mask(0b0001);
    }
    // Twelve messages with a name each would need twelve slots: the eleventh and twelfth go without.
    Lines names;
    for (const std::string& line : heard.lines)
        if (line.rfind("screen", 0) == 0)
            names.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_EQ(names.size(), 12u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(names[i], "Remote") << i;
    EXPECT_EQ(names[10], "(none)");
    EXPECT_EQ(names[11], "(none)");
    g_nameAge = 8.0f;
    heard.lines.clear();
    Mask(0b0011);
    EXPECT_EQ(heard.lines.back(), "screen 20a1abe8 Remote");
}

} // namespace
