// The front-end and game flow systems with real users, the real mode-change system and the
// flow's stage tracker: what each start, exit, leave and return posts, in order, and the page
// the front end opens when it is entered again.

#include "../users/user_session.h"

#include "engine/designer/entity_class.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/flow_user_ports.h"
#include "support/case_names.h"
#include "framework/users/user_profiles.h"
#include "support/framework_data_record.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using Lines = std::vector<std::string>;

std::string Who(const CUser* user)
{
    return user_tests::UserName(user);
}

// What the flows post, as text, in order.
class FlowHeard {
public:
    FlowHeard()
    {
        Add<StartGameRejected>([](const StartGameRejected&) { return std::string("rejected"); });
        Add<ShowConfirmationRequest>(
            [](const ShowConfirmationRequest& m) { return "confirm " + Who(m.controller) + " " + std::to_string(m.key); });
        Add<StartGameNotice>([](const StartGameNotice& m) { return "start " + Who(m.user); });
        Add<GameStartingNotice>([](const GameStartingNotice& m) { return "starting " + Who(m.user); });
        Add<CloseMenusRequest>([](const CloseMenusRequest& m) { return "close " + std::to_string(m.closeAll); });
        Add<CancelScreenDialogMessage>(
            [](const CancelScreenDialogMessage& m) { return "cancel " + std::to_string(m.kind); });
        Add<MoveToPageMessage>([](const MoveToPageMessage& m) {
            return "page " + std::to_string(m.page) + " " + Who(m.user) + " " + std::to_string(m.word);
        });
        Add<FrameworkStageMessage>([](const FrameworkStageMessage& m) { return "stage " + std::to_string(m.stage); });
        Add<FrontEndStateChanged>([](const FrontEndStateChanged& m) { return "frontend " + std::to_string(m.state); });
        Add<ExitToSystemConfirmed>(
            [](const ExitToSystemConfirmed& m) { return "exit confirmed " + std::to_string(m.kind); });
        Add<ExitRequest>([](const ExitRequest& m) {
            return "exit " + std::to_string(m.immediate) + " " + std::to_string(m.kind);
        });
                Add<GameStateChanged>([](const GameStateChanged& m) { return "game " + std::to_string(m.state); });
        Add<LeaveGameNotice>([](const LeaveGameNotice& m) {
            return "leave " + std::to_string(m.nextLevel) + " " + std::to_string(m.flag);
        });
        Add<PauseMenuRequestMessage>([](const PauseMenuRequestMessage& m) {
            return "pause " + std::to_string(m.open) + " " + Who(m.user) + " " + std::to_string(m.menuCode) + " " +
                   std::to_string(m.options);
        });
        Add<SuspendRecording>([](const SuspendRecording& m) { return "recording " + std::to_string(m.flag); });
        Add<ExitGameMessage>([](const ExitGameMessage& m) { return "exit game " + std::to_string(m.value); });
        Add<MenuResetMessage>([](const MenuResetMessage& m) { return "reset " + std::to_string(m.pageId); });
        for (int32_t source : {EventSourceMenuPages, EventSourceDialogs, EventSourceMenuSystems, EventSourceFlow,
                               EventSourceSuspend, EventSourceTransitions})
            AddFrameworkEventListener(source, &listener_, 0);
    }
    ~FlowHeard()
    {
        for (int32_t source : {EventSourceMenuPages, EventSourceDialogs, EventSourceMenuSystems, EventSourceFlow,
                               EventSourceSuspend, EventSourceTransitions})
            RemoveFrameworkEventListener(source, &listener_);
    }
    FlowHeard(const FlowHeard&) = delete;
    FlowHeard& operator=(const FlowHeard&) = delete;

    Lines lines;

    // The mode changes asked for, "change <target> <transition kind>", from the mode-change
    // system's own words when no transition of the kind is there to cover it.
    Lines Changes() const
    {
        Lines out;
        for (const std::string& line : capture_.Messages()) {
            int kind = 0;
            int target = 0;
            if (sscanf(line.c_str(), "ModeChangeSystem::RequestChange: no transition of kind %d; change %d", &kind,
                       &target) == 2)
                out.push_back("change " + std::to_string(target) + " " + std::to_string(kind));
        }
        return out;
    }

private:
    using Format = std::function<std::string(const Delegate&)>;
    template <class M, class F>
    void Add(F format)
    {
        listener_.AddHandler(M::TypeId(), &Heard, this);
        formats_.push_back({M::TypeId(), [format](const Delegate& d) { return format(static_cast<const M&>(d)); }});
    }
    static void Heard(const Delegate* message, void* context)
    {
        auto* self = static_cast<FlowHeard*>(context);
        for (const auto& entry : self->formats_)
            if (entry.first == message->GetTypeId())
                self->lines.push_back(entry.second(*message));
    }

    // Heard before the flows act on a message, so lines come in the order of posting.
    CMessageDispatcher listener_{32, nullptr, 10};
    std::vector<std::pair<DelegateTypeId, Format>> formats_;
    test_support::MessageCapture capture_;
};

class FlowSystemsTest : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        user_tests::UserSessionTest::SetUp();
        InstallFlowUserHooks();
        EnterStage(kFrameworkStageFrontEnd);
        CreateHeldSystem(kSystemModeChange, nullptr);
        FlowReturnPage() = kReturnPageStart;
        FlowReturnUser() = nullptr;
    }
    void TearDown() override
    {
        DeleteHeldSystem(kSystemFrontEnd);
        DeleteHeldSystem(kSystemGame);
        DeleteHeldSystem(kSystemModeChange);
        for (CQEntityClass* record : records_)
            record->Release();
        records_.clear();
        FlowReturnPage() = kReturnPageStart;
        FlowReturnUser() = nullptr;
        RemoveFlowUserHooks();
        user_tests::UserSessionTest::TearDown();
    }

    // The settings record of the mode class with the Enum fields set.
    CQEntityClass* Settings(const char* className, std::initializer_list<std::pair<uint32_t, int32_t>> fields)
    {
        CQEntityClass* record = test_support::NewFrameworkDataRecord(className);
        if (record == nullptr)
            return nullptr;
        for (const auto& field : fields) {
            uint8_t* at = FindFrameworkField(record, field.first);
            if (at == nullptr) {
                ADD_FAILURE() << className << " has no field " << field.first;
                continue;
            }
            std::memcpy(at, &field.second, sizeof field.second);
        }
        records_.push_back(record);
        return record;
    }

    // A fresh front-end flow system, initialised with the targets 11, 12 and 13.
    FrontEndFlowSystem* MakeFrontEnd()
    {
        auto* system = dynamic_cast<FrontEndFlowSystem*>(CreateHeldSystem(kSystemFrontEnd, nullptr));
        EXPECT_NE(system, nullptr);
        FrameworkSectorList sectors;
        sectors.settings = Settings("Framework_FrontEnd_Mode", {{FrontEndFlowSystem::kSingleGameTargetKey, 11},
                                                                {FrontEndFlowSystem::kMultiGameTargetKey, 12},
                                                                {FrontEndFlowSystem::kOnlineGameTargetKey, 13}});
        if (system != nullptr)
            system->Initialise(nullptr, &sectors);
        return system;
    }

    // A fresh game flow system with the quit target 21 and the next-level target 22.
    GameFlowSystem* MakeGame()
    {
        auto* system = dynamic_cast<GameFlowSystem*>(CreateHeldSystem(kSystemGame, nullptr));
        EXPECT_NE(system, nullptr);
        FrameworkSectorList sectors;
        sectors.settings = Settings("Framework_Game_Mode", {{GameFlowSystem::kQuitTargetKey, 21},
                                                            {GameFlowSystem::kNextLevelTargetKey, 22}});
        if (system != nullptr)
            system->Initialise(nullptr, &sectors);
        return system;
    }

    ModeChangeSystem* Changes() const
    {
        return dynamic_cast<ModeChangeSystem*>(GetFrameworkSystem(kSystemModeChange));
    }
    // A new mode-change system, so that the next change is taken.
    void FreshChanges()
    {
        DeleteHeldSystem(kSystemModeChange);
        CreateHeldSystem(kSystemModeChange, nullptr);
    }

    void Activate(CUser* user, bool lead = false)
    {
        Send(EventSourceUsers, SetUserActiveMessage(user, 1));
        if (lead)
            Send(EventSourceUsers, SetUserControllingMessage(user, 1));
    }

    test_support::ScopedFrameworkTypes types_;
    std::vector<CQEntityClass*> records_;
};

// ---- Game starts from the front end ----

struct StartCase {
    const char* name;
    int32_t requester;        // local user index; -1 none, -2 an online user
    std::vector<int32_t> active;
    int32_t lead;             // local user with the lead mark, -1 none
    bool onlineSession;
    Lines expected;           // after the request, the front end already shown
    int32_t transitionKind;   // of the change into the game
    int32_t returnPage;       // after the game flow is made
    std::string returnUser;
};

class FlowStart : public FlowSystemsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FlowStart, TheStartGoesToItsTargetAndTheGameSetsTheReturnPage)
{
    const StartCase& c = GetParam();
    for (int32_t index : c.active)
        Activate(Local(uint32_t(index)), index == c.lead);
    if (c.onlineSession) {
        online.SetSession(5, 0);
        online.returnPage = 0;
    }
    FlowHeard heard;
    FrontEndFlowSystem* frontEnd = MakeFrontEnd();
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(frontEnd->SingleGameTarget(), 11);
    heard.lines.clear();
    CUser* requester = c.requester >= 0 ? Local(uint32_t(c.requester))
                       : c.requester == -2 ? Manager()->OnlineUsers()[0]
                                           : nullptr;
    Send(EventSourceMenuPages, StartGameRequest(requester, 0));
    EXPECT_EQ(heard.lines, c.expected);
    const bool started = !c.expected.empty() && c.expected[0] != "rejected";
    EXPECT_EQ(frontEnd->IsBusy(), started && !c.onlineSession);
    if (!started || c.onlineSession)
        return;
    EXPECT_EQ(frontEnd->State(), FrontEndFlowSystem::kStateStarting);
    EXPECT_EQ(Changes()->Target(), kChangeTargetGame);
    EXPECT_EQ(heard.Changes(), (Lines{"change 2 " + std::to_string(c.transitionKind)}));
    MakeGame();
    EXPECT_EQ(FlowReturnPage(), c.returnPage);
    EXPECT_EQ(Who(FlowReturnUser()), c.returnUser);
}

const StartCase kStartCases[] = {
    {"NoUser", -1, {}, -1, false, {"rejected"}, 0, 0, ""},
    {"OnlineUserIsNotValid", -2, {}, -1, false, {"rejected"}, 0, 0, ""},
    {"OneActiveUser", 1, {1}, -1, false, {"start u1", "starting u1", "close 1", "cancel 3"}, 11, kReturnPageSingle,
     "u1"},
    {"TwoActiveUsersGoToTheMultiTargetAndPageFourForTheLead", 0, {1, 2}, 2, false,
     {"start u0", "starting u0", "close 1", "cancel 3"}, 12, kReturnPageMulti, "u2"},
    {"TwoActiveUsersWithoutALeadKeepTheReturnUser", 0, {0, 3}, -1, false,
     {"start u0", "starting u0", "close 1", "cancel 3"}, 12, kReturnPageMulti, "u-1"},
    {"InASessionTheOnlineLayerStartsTheGame", 0, {0}, -1, true, {}, 0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlowStart, ::testing::ValuesIn(kStartCases), test_support::CaseNameFrom(&StartCase::name));

// The game start asks the lock monitor for the engaged users. A start that no lobby led up to
// (nobody engaged) engages the starter, so the filter keeps that user and no one is locked out
// or asked about as the game begins; a start after a lobby engaged its players engages no one
// more. Each case: the engaged users before, the starter, the engaged users after (bits by local
// index), the target.
struct FlowEngageCase {
    const char* name;
    std::vector<int32_t> engaged;
    int32_t starter;
    uint32_t engagedAfter;
    int32_t target;
};

void PrintTo(const FlowEngageCase& c, std::ostream* os) { *os << c.name; }

class FlowEngage : public FlowSystemsTest, public ::testing::WithParamInterface<FlowEngageCase> {};

TEST_P(FlowEngage, TheGameFilterKeepsTheEngagedUsersAndLocksNoOneOut)
{
    const FlowEngageCase& c = GetParam();
    for (int32_t index : c.engaged)
        Activate(Local(uint32_t(index)));
    FlowHeard heard;
    MakeFrontEnd();
    announced.clear();
    Send(EventSourceMenuPages, StartGameRequest(Local(uint32_t(c.starter)), 0));
    EXPECT_EQ(LocalsWith(CUser::kFlagEngaged), c.engagedAfter);
    EXPECT_EQ(announced, (Lines{"mode 7"})) << "the filter selects someone: no lock-out, kick or dialog";
    EXPECT_EQ(heard.Changes(), (Lines{"change 2 " + std::to_string(c.target)}));
}

const FlowEngageCase kFlowEngageCases[] = {
    {"NobodyEngagedTheStarterIs", {}, 2, 1u << 2, 11},
    {"ALobbysPlayerStaysTheOnlyOne", {1}, 0, 1u << 1, 11},
    {"ALobbysTwoPlayersGoToTheMultiTarget", {0, 3}, 0, (1u << 0) | (1u << 3), 12},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlowEngage, ::testing::ValuesIn(kFlowEngageCases),
                         test_support::CaseNameFrom(&FlowEngageCase::name));

TEST_F(FlowSystemsTest, InASessionTheStartGoesThroughTheOnlineLayerAndChoosesTheOnlineTarget)
{
    Activate(Local(0));
    online.SetSession(5, 0);
    FlowHeard heard;
    MakeFrontEnd();
    heard.lines.clear();
    Send(EventSourceMenuPages, StartGameRequest(Local(0), 0));
    EXPECT_EQ(online.calls.back(), "StartOnlineGame");
    EXPECT_TRUE(heard.lines.empty());
    // The online layer answers with the notice.
    Send(EventSourceMenuPages, StartGameNotice(Local(0)));
    EXPECT_EQ(heard.lines, (Lines{"start u0", "starting u0", "close 1", "cancel 3"}));
    // A closed session state is no session.
    online.SetSession(24, 0);
    FreshChanges();
    Send(EventSourceMenuPages, StartGameNotice(Local(0)));
    EXPECT_EQ(heard.Changes(), (Lines{"change 2 13", "change 2 11"}));
}

// ---- Confirmations ----

struct ConfirmCase {
    const char* name;
    std::vector<int32_t> active;
    std::vector<int32_t> signIn;   // the profiles' states, -1 no profile
    bool checks;
    bool disableSwitch;
    std::vector<int32_t> answers;  // answered in turn
    Lines expected;
    bool boards = false;           // online statistics boards are offered
};

class FlowConfirmations : public FlowSystemsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(FlowConfirmations, EachKeyIsAskedInTurnAndADeclineEndsTheWait)
{
    const ConfirmCase& c = GetParam();
    for (int32_t index : c.active)
        Activate(Local(uint32_t(index)));
    SetSignInStates(c.signIn);
    for (uint32_t i = 0; i < c.signIn.size(); ++i)
        if (Local(i)->profile != nullptr)
            Local(i)->profile->signedIn = c.signIn[i] > 0;
    if (c.disableSwitch)
        GetFrameworkDebugSettings()->switches |= kDebugSwitchDisableSignInRequests;
    online.SetLeaderboardsEnabled(c.boards);
    FlowHeard heard;
    FrontEndFlowSystem* frontEnd = MakeFrontEnd();
    Send(EventSourceMenuPages, RequireSignInChecks(c.checks ? 1 : 0));
    heard.lines.clear();
    Send(EventSourceMenuPages, StartGameRequest(Local(uint32_t(c.active[0])), 0));
    for (int32_t answer : c.answers)
        Send(EventSourceDialogs, ConfirmationAnsweredNotice(Local(0), 0, answer));
    EXPECT_EQ(heard.lines, c.expected);
    EXPECT_EQ(frontEnd->PendingCount(), 0u) << "the keys go when the wait ends";
    EXPECT_EQ(frontEnd->Flags() & (FrontEndFlowSystem::kFlagWaitStart | FrontEndFlowSystem::kFlagWaitExit), 0);
}

const ConfirmCase kConfirmCases[] = {
    {"ChecksOffAskNothing", {0}, {0, 1, 1, 1}, false, false, {}, {"start u0", "starting u0", "close 1", "cancel 3"}},
    {"OneUserNotSignedInIsAskedKeySix", {0}, {0, 1, 1, 1}, true, false, {0},
     {"confirm u0 6", "start u0", "starting u0", "close 1", "cancel 3"}},
    {"SeveralUsersOneNotSignedInAreAskedKeySeven", {0, 1}, {1, 0, 1, 1}, true, false, {0},
     {"confirm u0 7", "start u0", "starting u0", "close 1", "cancel 3"}},
    {"ADeclineRejectsTheStart", {0}, {0, 1, 1, 1}, true, false, {1}, {"confirm u0 6", "rejected"}},
    {"TheDebugSwitchSkipsTheChecks", {0}, {0, 1, 1, 1}, true, true, {}, {"start u0", "starting u0", "close 1",
                                                                        "cancel 3"}},
    {"WithBoardsAUserWithoutAProfileIsAskedSixThenEight", {0}, {-1, 1, 1, 1}, true, false, {0, 0},
     {"confirm u0 6", "confirm u0 8", "start u0", "starting u0", "close 1", "cancel 3"}, true},
    {"WithBoardsSeveralUsersAreAskedSevenThenNineAndTheSecondDeclineRejects", {0, 2}, {1, 1, -1, 1}, true, false,
     {0, 1}, {"confirm u0 7", "confirm u0 9", "rejected"}, true},
    {"AnAnswerWithoutAWaitIsIgnored", {0}, {1, 1, 1, 1}, true, false, {0, 1},
     {"start u0", "starting u0", "close 1", "cancel 3"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlowConfirmations, ::testing::ValuesIn(kConfirmCases),
                         test_support::CaseNameFrom(&ConfirmCase::name));

TEST_F(FlowSystemsTest, TheExitIsConfirmedFirstAndADeclineLeavesTheFrontEndAsItWas)
{
    FlowHeard heard;
    FrontEndFlowSystem* frontEnd = MakeFrontEnd();
    const int32_t state = frontEnd->State();
    heard.lines.clear();
    Send(EventSourceMenuPages, ExitToSystemRequest(4, Local(2), 0));
    EXPECT_EQ(frontEnd->PendingCount(), 1u);
    EXPECT_EQ(frontEnd->PendingKey(0), kConfirmExit);
    Send(EventSourceDialogs, ConfirmationAnsweredNotice(Local(2), kConfirmExit, 1));
    EXPECT_EQ(heard.lines, (Lines{"confirm u2 12", "rejected"}));
    EXPECT_EQ(frontEnd->PendingCount(), 0u);
    EXPECT_EQ(frontEnd->State(), state);
    EXPECT_FALSE(frontEnd->IsBusy());
    heard.lines.clear();
    Send(EventSourceMenuPages, ExitToSystemRequest(4, Local(2), 0));
    Send(EventSourceDialogs, ConfirmationAnsweredNotice(Local(2), kConfirmExit, 0));
    EXPECT_EQ(heard.lines, (Lines{"confirm u2 12", "exit confirmed 4", "exit 0 4"}));
    EXPECT_TRUE(frontEnd->IsBusy());
}

// ---- The front end shown ----

TEST_F(FlowSystemsTest, TheFrontEndOpensTheRememberedThenTheReturnPageOnce)
{
    FlowHeard heard;
    MakeFrontEnd();
    EXPECT_EQ(heard.lines, (Lines{"stage 1", "frontend 2", "page 2 u-1 0"})) << "after start-up: page 2";
    EXPECT_EQ(FlowReturnPage(), kReturnPageStart);
    // A one-user game was played: page 3 for its user, once.
    FlowReturnPage() = kReturnPageSingle;
    FlowReturnUser() = Local(3);
    heard.lines.clear();
    MakeFrontEnd();
    EXPECT_EQ(heard.lines, (Lines{"stage 1", "frontend 2", "page 3 u3 0"}));
    EXPECT_EQ(FlowReturnPage(), kReturnPageStart);
    // Reset away from the front end: page 2 is remembered for the next entry.
    EnterStage(kFrameworkStageInGame);
    FrontEndFlowSystem* frontEnd = dynamic_cast<FrontEndFlowSystem*>(GetFrameworkSystem(kSystemFrontEnd));
    Send(EventSourceUsers, ResetToStartNotice());
    EXPECT_EQ(frontEnd->RememberedPage(), kReturnPageStart);
    // In the front end a reset resets the menus.
    EnterStage(kFrameworkStageFrontEnd);
    heard.lines.clear();
    Send(EventSourceUsers, ResetToStartNotice());
    EXPECT_EQ(heard.lines, (Lines{"reset 2"}));
    // In a session the online layer names the page.
    online.SetSession(5, 0);
    online.returnPage = 15;
    online.returnUser = Local(1);
    heard.lines.clear();
    MakeFrontEnd();
    EXPECT_EQ(heard.lines, (Lines{"stage 1", "frontend 2", "page 15 u1 0"}));
}

// ---- Leaving the game ----

TEST_F(FlowSystemsTest, LeavingTheGameClosesThePauseMenuAndGoesToTheQuitTargetOnce)
{
    Activate(Local(0));
    EnterStage(kFrameworkStageInGame);
    FlowHeard heard;
    GameFlowSystem* game = MakeGame();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->Demo(), nullptr) << "a user is active";
    EXPECT_EQ(heard.lines, (Lines{"stage 2", "game 2"}));
    heard.lines.clear();
    Send(EventSourceSuspend, ExitGameMessage(1));
    EXPECT_EQ(heard.lines, (Lines{"exit game 1", "pause 0 u-1 19 2", "leave 0 1", "game 3", "cancel 3"}));
    EXPECT_EQ(heard.Changes(), (Lines{"change 1 21"}));
    EXPECT_TRUE(game->IsLeavingGame());
    EXPECT_EQ(Changes()->Target(), kChangeTargetFrontEnd);
    EXPECT_EQ(game->Leave(0), GameFlowSystem::kAlreadyLeaving);
    heard.lines.clear();
    Send(EventSourceSuspend, ExitGameMessage(0));
    Send(EventSourceSuspend, NextLevelRequest());
    EXPECT_EQ(heard.lines, (Lines{"exit game 0"})) << "one leave only";
    EXPECT_EQ(heard.Changes().size(), 1u);
}

TEST_F(FlowSystemsTest, TheNextLevelTakesEffectOnlyWithTheSeparateLevelOption)
{
    Activate(Local(0));
    EnterStage(kFrameworkStageInGame);
    FlowHeard heard;
    GameFlowSystem* game = MakeGame();
    heard.lines.clear();
    Send(EventSourceSuspend, NextLevelRequest());
    EXPECT_TRUE(heard.lines.empty());
    GetFrameworkProjectValues().flags |= kProjectFlagSeparateGameLevel;
    Send(EventSourceSuspend, NextLevelRequest());
    EXPECT_EQ(heard.lines, (Lines{"pause 0 u-1 19 2", "leave 1 0", "game 3", "cancel 3"}));
    EXPECT_EQ(heard.Changes(), (Lines{"change 3 22"}));
    EXPECT_EQ(Changes()->Target(), kChangeTargetGameLevel);
    EXPECT_EQ(game->Leave(1), GameFlowSystem::kAlreadyNextLevel);
    EXPECT_FALSE(game->IsLeavingGame());
}

TEST_F(FlowSystemsTest, AResetLeavesTheGameAndTheSessionAndForgetsTheReturnPage)
{
    Activate(Local(0));
    EnterStage(kFrameworkStageInGame);
    FlowHeard heard;
    GameFlowSystem* game = MakeGame();
    EXPECT_EQ(FlowReturnPage(), kReturnPageSingle);
    heard.lines.clear();
    Send(EventSourceUsers, ResetToStartNotice());
    EXPECT_EQ(heard.lines, (Lines{"pause 0 u-1 19 2", "leave 0 0", "game 3", "cancel 3"}));
    EXPECT_NE(game->Flags() & GameFlowSystem::kFlagReset, 0);
    EXPECT_EQ(FlowReturnPage(), 0);
    EXPECT_EQ(online.calls, (Lines{"LeaveSession", "ResetSessionState"}));
}

TEST_F(FlowSystemsTest, TheGameGoesBackToIdleWhenTheLeavingTransitionEnds)
{
    Activate(Local(0));
    EnterStage(kFrameworkStageInGame);
    FlowHeard heard;
    GameFlowSystem* game = MakeGame();
    EXPECT_EQ(game->State(), GameFlowSystem::kStatePlaying);
    heard.lines.clear();
    Send(EventSourceTransitions, TransitionEndedMessage(nullptr));
    EXPECT_EQ(game->State(), GameFlowSystem::kStatePlaying) << "only a leaving game goes idle";
    game->Leave(0);
    EXPECT_EQ(game->State(), GameFlowSystem::kStateLeaving);
    EXPECT_TRUE(game->IsBusy());
    heard.lines.clear();
    Send(EventSourceTransitions, TransitionEndedMessage(nullptr));
    EXPECT_EQ(game->State(), GameFlowSystem::kStateIdle);
    EXPECT_EQ(heard.lines, (Lines{"game 0"}));
}

TEST_F(FlowSystemsTest, ADemoGameKeepsRecordingSuspendedWhileShownAndSoIsNeverPaused)
{
    EnterStage(kFrameworkStageInGame);
    FlowHeard heard;
    GameFlowSystem* game = MakeGame();
    ASSERT_NE(game->Demo(), nullptr) << "no user is active";
    EXPECT_EQ(heard.lines, (Lines{"stage 2", "game 2", "recording 1"}));
    EXPECT_EQ(FlowReturnPage(), kReturnPageSingle);
    EXPECT_EQ(FlowReturnUser(), nullptr) << "changed only when a user is found";
    Send(EventSourceSuspend, PauseMenuRequestMessage(1, Local(0), 19, 0));
    EXPECT_FALSE(game->IsPausePending()) << "suspended recording turns the pause down";
    EXPECT_EQ(game->GetPauseState().paused, 0);
    EXPECT_EQ(game->GetPauseState().valid, 0);
    game->Update();
    EXPECT_EQ(game->GetPauseState().paused, 0);
    heard.lines.clear();
    Send(EventSourceSuspend, ExitGameMessage(0));
    EXPECT_EQ(heard.lines, (Lines{"exit game 0", "pause 0 u-1 19 2", "leave 0 0", "game 3", "cancel 3",
                                  "recording 0"}));
    EXPECT_EQ(game->GetPauseState().paused, 0);
}

} // namespace
