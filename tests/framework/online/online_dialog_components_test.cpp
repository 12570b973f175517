// The online dialog components with real users, the flow systems and the online layer recorder:
// the notice component's dialogs and leave confirmations and its leaving of online play in the
// front end and in the game, the start listener's wait for the peers, the request relay with
// the picture cache, and the player entry's mask tests.

#include "../users/user_session.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/game_flow_requests.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_dialog_components.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"
#include "framework/registration/flow_user_ports.h"
#include "framework/users/user_profiles.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvex::framework::menu::CloseMenusRequest;
using korvex::framework::menu::ConfirmationAnsweredNotice;
using korvex::framework::menu::ShowConfirmationRequest;
using Lines = std::vector<std::string>;
using Notices = OnlineNoticeComponent;

// What the components post, as text, in order.
class ComponentsHeard {
public:
    ComponentsHeard()
    {
        Add<ScreenDialogRequestMessage>([](const ScreenDialogRequestMessage& m) {
            return "dialog " + user_tests::UserName(m.user) + " " + std::to_string(m.kind);
        });
        Add<ShowConfirmationRequest>([](const ShowConfirmationRequest& m) {
            return "confirm " + user_tests::UserName(m.controller) + " " + std::to_string(m.key);
        });
        Add<CloseMenusRequest>([](const CloseMenusRequest& m) { return "close menus " + std::to_string(m.closeAll); });
        Add<ExitGameMessage>([](const ExitGameMessage& m) { return "exit game " + std::to_string(m.value); });
        Add<TransitionExitMessage>([](const TransitionExitMessage&) { return std::string("transition exit"); });
        Add<UserPictureRequestMessage>([](const UserPictureRequestMessage& m) {
            return "picture " + std::to_string(m.index) + " " + std::to_string(m.serial);
        });
        for (int32_t source : kSources)
            AddFrameworkEventListener(source, &listener_, 0);
    }
    ~ComponentsHeard()
    {
        for (int32_t source : kSources)
            RemoveFrameworkEventListener(source, &listener_);
    }
    ComponentsHeard(const ComponentsHeard&) = delete;
    ComponentsHeard& operator=(const ComponentsHeard&) = delete;

    Lines lines;

private:
    static constexpr int32_t kSources[] = {EventSourceDialogs, EventSourceMenuSystems, EventSourceSuspend,
                                           EventSourceTransitions, EventSourceSignIn};
    using Format = std::function<std::string(const Delegate&)>;
    template <class M, class F>
    void Add(F format)
    {
        listener_.AddHandler(M::TypeId(), &Heard, this);
        formats_.push_back({M::TypeId(), [format](const Delegate& d) { return format(static_cast<const M&>(d)); }});
    }
    static void Heard(const Delegate* message, void* context)
    {
        auto* self = static_cast<ComponentsHeard*>(context);
        for (const auto& entry : self->formats_)
            if (entry.first == message->GetTypeId())
                self->lines.push_back(entry.second(*message));
    }

    CMessageDispatcher listener_{16, nullptr, 0};
    std::vector<std::pair<DelegateTypeId, Format>> formats_;
};

class DialogComponentsTest : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        user_tests::UserSessionTest::SetUp();
        InstallFlowUserHooks();
        savedDisable_ = OnlineFeatureDisable;
        online.SetOnlinePlayEnabled(true);
    }
    void TearDown() override
    {
        notices_.reset();
        DeleteHeldSystem(kSystemOnline);
        DeleteHeldSystem(kSystemFrontEnd);
        DeleteHeldSystem(kSystemGame);
        OnlineFeatureDisable = savedDisable_;
        RemoveFlowUserHooks();
        user_tests::UserSessionTest::TearDown();
    }

    // A notice component of its own, for the user of pad 0, at the stage.
    Notices& MakeNotices(int32_t stage)
    {
        EnterStage(stage);
        notices_ = std::make_unique<Notices>();
        notices_->SetController(0);
        return *notices_;
    }
    GameFlowSystem* MakeGame()
    {
        auto* game = dynamic_cast<GameFlowSystem*>(CreateHeldSystem(kSystemGame, nullptr));
        EXPECT_NE(game, nullptr);
        if (game != nullptr)
            game->Initialise(nullptr, nullptr);
        return game;
    }
    void Answer(int32_t key, int32_t answer)
    {
        Send(EventSourceDialogs, ConfirmationAnsweredNotice(Local(0), key, answer, 0, nullptr));
    }

    std::unique_ptr<Notices> notices_;
    uint32_t savedDisable_ = 0;
};

// ---- Notice component: dialogs ----

struct DialogCase {
    const char* name;
    uint16_t flags;      // set before the update, with the pending bit
    bool profilesChange;  // BlockSaving {1} heard first
    int32_t dialog;       // 0: none
};

const DialogCase kDialogCases[] = {
    {"first error", Notices::kFlagErrorPending | Notices::kFlagError1, false, 28},
    {"second error", Notices::kFlagErrorPending | Notices::kFlagError2, false, 27},
    {"third error", Notices::kFlagErrorPending | Notices::kFlagError3, false, 29},
    {"first and third errors show the first",
     Notices::kFlagErrorPending | Notices::kFlagError1 | Notices::kFlagError3, false, 28},
    {"profiles changing over the second error", Notices::kFlagErrorPending | Notices::kFlagError2, true, 31},
    {"profiles changing without an error", 0, true, 31},
    {"an error without its kind shows nothing", Notices::kFlagErrorPending, false, 0},
};

class NoticeDialogs : public DialogComponentsTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(NoticeDialogs, APendingErrorShowsItsDialogOnceAndClearsTheErrorBits)
{
    const DialogCase& c = GetParam();
    Notices& notices = MakeNotices(kFrameworkStageInGame);
    if (c.profilesChange)
        Send(EventSourceUsers, BlockSaving(1));
    notices.SetFlags(uint16_t(Notices::kFlagNoticePending | c.flags));
    ComponentsHeard heard;
    notices.Update();
    notices.Update();
    const Lines expected = c.dialog != 0 ? Lines{"dialog u0 " + std::to_string(c.dialog)} : Lines{};
    EXPECT_EQ(heard.lines, expected);
    EXPECT_EQ(notices.Flags() & (Notices::kErrorBits | Notices::kFlagNoticePending), 0);
    EXPECT_EQ(notices.Flags() & (Notices::kFlagLeave | Notices::kFlagLeaveNow | Notices::kFlagConfirming), 0)
        << "an error neither leaves nor asks";
    EXPECT_EQ((notices.Flags() & Notices::kFlagProfilesChanging) != 0, c.profilesChange);
    Send(EventSourceUsers, BlockSaving(0));
    EXPECT_EQ(notices.Flags() & Notices::kFlagProfilesChanging, 0) << "the bit follows the block";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeDialogs, ::testing::ValuesIn(kDialogCases),
                         test_support::CaseNameFrom(&DialogCase::name));

struct WaitCase {
    const char* name;
    bool flowSystem;
    bool userSystem;
    int32_t controller;
};

const WaitCase kWaitCases[] = {
    {"no flow system", false, true, 0},
    {"no user system", true, false, 0},
    {"no controller", true, true, -1},
    {"a pad without a user", true, true, 9},
};

class NoticeWaits : public DialogComponentsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(NoticeWaits, ANoticeStaysPendingUntilTheFlowTheUsersAndItsUserAreThere)
{
    const WaitCase& c = GetParam();
    if (c.flowSystem)
        EnterStage(kFrameworkStageInGame);
    if (!c.userSystem)
        DestroySystem();
    Notices notices;
    notices.SetController(c.controller);
    notices.SetFlags(Notices::kFlagNoticePending | Notices::kFlagErrorPending | Notices::kFlagError2);
    ComponentsHeard heard;
    for (int frame = 0; frame < 3; ++frame)
        notices.Update();
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_EQ(notices.Flags(), Notices::kFlagNoticePending | Notices::kFlagErrorPending | Notices::kFlagError2);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeWaits, ::testing::ValuesIn(kWaitCases),
                         test_support::CaseNameFrom(&WaitCase::name));

// ---- Notice component: leaving ----

struct ConfirmCase {
    const char* name;
    bool alternative;
    int32_t answer;     // 0 confirms
    bool otherKeyFirst;  // another confirmation is answered before this one
    Lines afterAnswer;   // what three more updates post
};

const ConfirmCase kConfirmCases[] = {
    {"accepted leaves the game", false, 0, false, {"exit game 0"}},
    {"the alternative confirmation accepted", true, 0, false, {"exit game 0"}},
    {"declined stays online", false, 1, false, {}},
    {"another confirmation's answer is not taken", false, 0, true, {"exit game 0"}},
};

class NoticeConfirmations : public DialogComponentsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(NoticeConfirmations, InTheGameTheLeaveIsConfirmedFirst)
{
    const ConfirmCase& c = GetParam();
    MakeGame();
    Notices& notices = MakeNotices(kFrameworkStageInGame);
    notices.SetFlags(uint16_t(Notices::kFlagNoticePending | (c.alternative ? Notices::kFlagAlternative : 0)));
    ComponentsHeard heard;
    notices.Update();
    const int32_t key = c.alternative ? 4 : 5;
    EXPECT_EQ(heard.lines, (Lines{"confirm u0 " + std::to_string(key)}));
    EXPECT_NE(notices.Flags() & Notices::kFlagConfirming, 0);
    EXPECT_EQ(notices.Flags() & Notices::kFlagNoticePending, 0);
    notices.Update();
    EXPECT_EQ(heard.lines.size(), 1u) << "nothing more while the confirmation is on screen";
    if (c.otherKeyFirst) {
        Answer(12, 1);
        EXPECT_NE(notices.Flags() & Notices::kFlagConfirming, 0) << "still waiting for its own answer";
    }
    Answer(key, c.answer);
    EXPECT_EQ(notices.Flags() & Notices::kFlagConfirming, 0);
    EXPECT_EQ((notices.Flags() & Notices::kFlagChoseLeave) != 0, c.answer == 0);
    heard.lines.clear();
    for (int frame = 0; frame < 3; ++frame)
        notices.Update();
    EXPECT_EQ(heard.lines, c.afterAnswer);
    if (c.answer == 0)
        EXPECT_EQ(notices.Flags() & Notices::kFlagLeaveNow, 0) << "the exit is asked for once";
    else
        EXPECT_EQ(notices.Flags() & (Notices::kFlagLeave | Notices::kFlagLeaveNow), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeConfirmations, ::testing::ValuesIn(kConfirmCases),
                         test_support::CaseNameFrom(&ConfirmCase::name));

TEST_F(DialogComponentsTest, AnAnswerWithNoConfirmationOnScreenChangesNothing)
{
    Notices& notices = MakeNotices(kFrameworkStageInGame);
    Answer(5, 0);
    Answer(4, 0);
    EXPECT_EQ(notices.Flags(), 0);
}

struct GameLeaveCase {
    const char* name;
    int32_t stage;
    bool game;
    bool leaving;
    bool exits;
};

const GameLeaveCase kGameLeaveCases[] = {
    {"in game", kFrameworkStageInGame, true, false, true},
    {"in game already leaving", kFrameworkStageInGame, true, true, false},
    {"in game without the game flow", kFrameworkStageInGame, false, false, false},
    {"in a transition", kFrameworkStageInTransition, true, false, true},
    {"in a transition without the game flow", kFrameworkStageInTransition, false, false, false},
};

class NoticeGameLeave : public DialogComponentsTest, public ::testing::WithParamInterface<GameLeaveCase> {};

TEST_P(NoticeGameLeave, TheGameIsLeftOnceWhenItsFlowCanLeave)
{
    const GameLeaveCase& c = GetParam();
    GameFlowSystem* game = c.game ? MakeGame() : nullptr;
    if (game != nullptr && c.leaving)
        game->FlowFlags() |= GameFlowSystem::kFlagLeaving;
    Notices& notices = MakeNotices(c.stage);
    notices.SetFlags(Notices::kFlagLeave | Notices::kFlagLeaveNow);
    ComponentsHeard heard;
    for (int frame = 0; frame < 3; ++frame)
        notices.Update();
    EXPECT_EQ(heard.lines, c.exits ? Lines{"exit game 0"} : Lines{});
    EXPECT_EQ((notices.Flags() & Notices::kFlagLeaveNow) != 0, !c.exits);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeGameLeave, ::testing::ValuesIn(kGameLeaveCases),
                         test_support::CaseNameFrom(&GameLeaveCase::name));

TEST_F(DialogComponentsTest, InTheFrontEndTheLeaveClosesTheMenusOnceWithoutAConfirmation)
{
    CreateHeldSystem(kSystemFrontEnd, nullptr);
    Notices& notices = MakeNotices(kFrameworkStageFrontEnd);
    notices.SetFlags(Notices::kFlagNoticePending);
    ComponentsHeard heard;
    notices.Update();
    EXPECT_TRUE(heard.lines.empty()) << "no confirmation outside the game";
    EXPECT_EQ(notices.Flags(), Notices::kFlagLeave | Notices::kFlagLeaveNow);
    notices.Update();
    EXPECT_EQ(heard.lines, (Lines{"close menus 1"}));
    EXPECT_NE(notices.Flags() & Notices::kFlagClosingMenus, 0);
    for (int frame = 0; frame < 4; ++frame)
        notices.Update();
    EXPECT_EQ(heard.lines, (Lines{"close menus 1"})) << "the menus are closed once, not each time they open";
    EXPECT_EQ(notices.Flags(), 0);
}

TEST_F(DialogComponentsTest, InTheFrontEndTheLeaveWaitsWhileTheFrontEndIsLeaving)
{
    auto* frontEnd = dynamic_cast<FrontEndFlowSystem*>(CreateHeldSystem(kSystemFrontEnd, nullptr));
    frontEnd->FlowFlags() |= FrontEndFlowSystem::kFlagLeaving;
    Notices& notices = MakeNotices(kFrameworkStageFrontEnd);
    notices.SetFlags(Notices::kFlagLeave | Notices::kFlagLeaveNow);
    ComponentsHeard heard;
    notices.Update();
    EXPECT_TRUE(heard.lines.empty());
    frontEnd->FlowFlags() &= uint8_t(~FrontEndFlowSystem::kFlagLeaving);
    notices.Update();
    EXPECT_EQ(heard.lines, (Lines{"close menus 1"}));
}

TEST_F(DialogComponentsTest, TheOnlineSystemsNoticesAreUpdatedAndTheFrontEndShownEndsTheirLeave)
{
    auto* system = dynamic_cast<OnlineSystem*>(CreateHeldSystem(kSystemOnline, nullptr));
    system->Initialise(nullptr, nullptr);
    auto* frontEnd = dynamic_cast<FrontEndFlowSystem*>(CreateHeldSystem(kSystemFrontEnd, nullptr));
    frontEnd->Initialise(nullptr, nullptr);
    EnterStage(kFrameworkStageInGame);
    OnlineNoticeComponent* notices = system->NoticeComponent();
    ASSERT_NE(notices, nullptr);
    notices->SetController(0);
    notices->SetFlags(Notices::kFlagNoticePending | Notices::kFlagErrorPending | Notices::kFlagError3);
    ComponentsHeard heard;
    system->Update();
    EXPECT_EQ(heard.lines, (Lines{"dialog u0 29"})) << "the system's update runs the component";
    notices->SetFlags(Notices::kFlagLeave);
    Send(EventSourceTransitions, TransitionIdleMessage());
    EXPECT_EQ(notices->Flags() & Notices::kFlagLeave, 0);
}

// ---- Start listener ----

struct StartCase {
    const char* name;
    bool session;
    bool peersLoadingAtFirst;
    bool waits;
};

const StartCase kStartCases[] = {
    {"online with peers loading", true, true, true},
    {"online with every peer loaded", true, false, true},
    {"without a session", false, true, false},
};

class StartListenerCases : public DialogComponentsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartListenerCases, AnOnlineStartGoesOnOnlyOnceNoPeerIsLoading)
{
    const StartCase& c = GetParam();
    if (c.session)
        online.SetSession(3, 0);
    online.peerLoading = c.peersLoadingAtFirst;
    OnlineStartListener listener;
    ComponentsHeard heard;
    online.calls.clear();
    Send(EventSourceMenuPages, GameStartingNotice(Local(0)));
    listener.Update();
    EXPECT_TRUE(heard.lines.empty()) << "nothing before this peer has loaded";
    Send(EventSourceModeChanges, ModeChangeFinishedMessage(2));
    EXPECT_EQ(online.calls, c.waits ? Lines{"MarkPeerLoaded"} : Lines{});
    EXPECT_EQ(listener.Flags(), c.waits ? OnlineStartListener::kFlagWaitingForPeers : 0);
    listener.Update();
    listener.Update();
    const bool goneOn = c.waits && !c.peersLoadingAtFirst;
    EXPECT_EQ(heard.lines, goneOn ? Lines{"transition exit"} : Lines{});
    online.peerLoading = false;
    listener.Update();
    listener.Update();
    EXPECT_EQ(heard.lines, c.waits ? Lines{"transition exit"} : Lines{}) << "the transition is let go once";
    Send(EventSourceModeChanges, ModeChangeFinishedMessage(2));
    EXPECT_EQ(online.calls.size(), c.waits ? 1u : 0u) << "one load per start";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartListenerCases, ::testing::ValuesIn(kStartCases),
                         test_support::CaseNameFrom(&StartCase::name));

TEST_F(DialogComponentsTest, TheTransitionsRevealForgetsAStartThatWasNotFinished)
{
    online.SetSession(3, 0);
    online.peerLoading = true;
    OnlineStartListener listener;
    Send(EventSourceMenuPages, GameStartingNotice(Local(0)));
    Send(EventSourceModeChanges, ModeChangeFinishedMessage(2));
    Send(EventSourceTransitions, TransitionIdleMessage());
    EXPECT_EQ(listener.Flags(), 0);
    online.peerLoading = false;
    ComponentsHeard heard;
    listener.Update();
    EXPECT_TRUE(heard.lines.empty());
}

// A quick transition, or any on a slow machine, reveals while the game still loads: the start
// must outlive that reveal, or this peer never reports itself loaded and every peer's game
// waits for it for good.
TEST_F(DialogComponentsTest, AStartWhoseTransitionRevealsBeforeTheLoadEndsStillReportsThisPeerLoaded)
{
    online.SetSession(3, 0);
    online.peerLoading = true;
    OnlineStartListener listener;
    online.calls.clear();
    Send(EventSourceMenuPages, GameStartingNotice(Local(0)));
    Send(EventSourceTransitions, TransitionCoveredMessage(nullptr));
    Send(EventSourceTransitions, TransitionIdleMessage());
    EXPECT_EQ(online.calls, Lines{}) << "not loaded yet";
    Send(EventSourceModeChanges, ModeChangeFinishedMessage(2));
    EXPECT_EQ(online.calls, Lines{"MarkPeerLoaded"});
    EXPECT_EQ(listener.Flags(), OnlineStartListener::kFlagWaitingForPeers);
    Send(EventSourceModeChanges, ModeChangeFinishedMessage(1));
    EXPECT_EQ(online.calls.size(), 1u) << "the next change is no start";
}

TEST_F(DialogComponentsTest, AStartThatNeverCoveredTheScreenIsForgottenAtTheReveal)
{
    online.SetSession(3, 0);
    OnlineStartListener listener;
    online.calls.clear();
    Send(EventSourceMenuPages, GameStartingNotice(Local(0)));
    Send(EventSourceTransitions, TransitionIdleMessage());
    EXPECT_EQ(listener.Flags(), 0);
    Send(EventSourceModeChanges, ModeChangeFinishedMessage(1));
    EXPECT_EQ(online.calls, Lines{});
}

// ---- Request relay and picture cache ----

// A relay whose picture operation answers from a table of the test, and that counts the
// leaderboards' notices.
class AnsweringPictureRelay : public OnlineRequestRelay {
public:
    bdTexture* answer = nullptr;
    Lines asked;
    int leaderboardNotices = 0;

protected:
    void RequestPicture(UserPictureCache* cache, int32_t index, uint32_t serial) override
    {
        asked.push_back(std::to_string(index) + " " + std::to_string(serial));
        if (answer != nullptr)
            cache->Store(index, answer, serial);
    }
    void LeaderboardRequest() override { ++leaderboardNotices; }
};

bdTexture* PictureNumber(int n)
{
    static int pictures[4];
    return reinterpret_cast<bdTexture*>(&pictures[n]);
}

TEST_F(DialogComponentsTest, AMissingPictureIsAskedForOnceAndTheFallbackAnsweredMeanwhile)
{
    UserPictureCache cache;
    ComponentsHeard heard;
    for (int ask = 0; ask < 3; ++ask)
        EXPECT_EQ(cache.Picture(1, 7, PictureNumber(0)), PictureNumber(0));
    EXPECT_EQ(heard.lines, (Lines{"picture 1 7"}));
    EXPECT_TRUE(cache.IsRequested(1));
    EXPECT_FALSE(cache.IsRequested(0));
    cache.Store(1, PictureNumber(2), 6);
    EXPECT_EQ(cache.Picture(1, 7, PictureNumber(0)), PictureNumber(0)) << "an answer for another session is dropped";
    cache.Store(1, PictureNumber(2), 7);
    EXPECT_EQ(cache.Picture(1, 7, PictureNumber(0)), PictureNumber(2));
    EXPECT_FALSE(cache.IsRequested(1));
    EXPECT_EQ(cache.Picture(1, 8, PictureNumber(0)), PictureNumber(0)) << "a new session asks again";
    EXPECT_EQ(heard.lines, (Lines{"picture 1 7", "picture 1 8"}));
    for (int32_t index : {-1, 2, 1000})
        EXPECT_EQ(cache.Picture(index, 8, PictureNumber(3)), PictureNumber(3)) << index;
    EXPECT_EQ(heard.lines.size(), 2u) << "no entry beyond the two is asked for";
}

TEST_F(DialogComponentsTest, TheRelayPassesThePictureAndLeaderboardRequestsToItsOperations)
{
    AnsweringPictureRelay relay;
    UserPictureCache cache;
    EXPECT_EQ(cache.Picture(0, 3, nullptr), nullptr);
    EXPECT_EQ(relay.asked, (Lines{"0 3"}));
    relay.answer = PictureNumber(1);
    EXPECT_EQ(cache.Picture(1, 3, nullptr), PictureNumber(1)) << "answered at once";
    EXPECT_EQ(relay.asked, (Lines{"0 3", "1 3"}));
    Send(EventSourceSignIn, LeaderboardRequestNotice());
    EXPECT_EQ(relay.leaderboardNotices, 1);
}

TEST_F(DialogComponentsTest, AProfilesPictureComesFromItsCacheAndBindingForgetsIt)
{
    UserProfile* profile = Local(0)->profile;
    ASSERT_NE(profile, nullptr);
    AnsweringPictureRelay relay;
    relay.answer = PictureNumber(2);
    bdTexture* const savedDefault = DefaultPlayerPicture();
    DefaultPlayerPicture() = PictureNumber(0);
    profile->pictureCache.Reset();
    EXPECT_EQ(profile->GetPicture(UserProfile::kPictureActive), PictureNumber(2));
    relay.answer = nullptr;
    profile->Bind(1, 0);
    EXPECT_EQ(profile->GetPicture(UserProfile::kPictureActive), PictureNumber(0)) << "asked again, not yet answered";
    DefaultPlayerPicture() = savedDefault;
    profile->pictureCache.Reset();
}

// ---- Session record utilities ----

TEST_F(DialogComponentsTest, AnEntrysPlayerBitIsReadFromTheRecordsFirstAndSecondMasks)
{
    OnlineStateBlock record{};
    record.playerMasks[0] = 0x80000004u;
    record.playerMasks[1] = 0x00000009u;
    const struct {
        bool player;
        int32_t id;
        bool first;
        bool second;
    } cases[] = {{true, 2, true, false},  {true, 0, false, true}, {true, 3, false, true}, {true, 31, true, false},
                 {true, 32, false, false}, {true, -1, false, false}, {false, 2, false, false}};
    for (const auto& c : cases) {
        OnlinePlayerRecord player;
        player.id = c.id;
        OnlinePlayerEntry entry;
        entry.Set(5, c.player ? &player : nullptr);
        EXPECT_EQ(entry.InFirstMask(&record), c.first) << c.id << " " << c.player;
        EXPECT_EQ(entry.InSecondMask(&record), c.second) << c.id << " " << c.player;
        EXPECT_FALSE(entry.InFirstMask(nullptr));
        EXPECT_EQ(entry.serial, 5u);
    }
}

void FirstCallback(uintptr_t) {}
void SecondCallback(uintptr_t) {}

TEST_F(DialogComponentsTest, TheCallbackSetterKeepsTheFirstCallbackGiven)
{
    OnlineSessionCallback slot = nullptr;
    KeepFirstCallback<OnlineSessionCallback>(slot, &FirstCallback);
    KeepFirstCallback<OnlineSessionCallback>(slot, &SecondCallback);
    EXPECT_EQ(slot, &FirstCallback);
}

} // namespace
