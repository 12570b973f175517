// The user lock monitor over a real user system: what each request mode selects for each mix of
// sign-in states, the request list (pushes, sets and pops by key), the decision by framework
// stage, lock-outs carried out or left waiting, reports and dialogs, sign-outs, the queries,
// the sign-in watcher, and random message sequences that must keep the users' lists sound.

#include "user_session.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_system.h"
#include "framework/users/user_profiles.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>

namespace {

using user_tests::UserSessionTest;

using Texts = std::vector<std::string>;

class LockMonitorTest : public UserSessionTest {
protected:
    // Sets local user i's active bit from bit i of the mask.
    void SetActiveBits(uint32_t mask)
    {
        for (uint32_t i = 0; i < 4; ++i)
            Local(i)->SetFlag(CUser::kFlagActive, (mask >> i & 1) != 0);
    }
    uint32_t SelectionMask() const
    {
        uint32_t mask = 0;
        for (CUser* user : Monitor()->Selection())
            mask |= 1u << user->index;
        return mask;
    }
    CUser* UserOrNone(int32_t i) const { return i < 0 ? nullptr : Local(uint32_t(i)); }
    std::vector<int> Keys() const
    {
        std::vector<int> keys;
        for (const UserLockMonitor::Request& r : Monitor()->Requests())
            keys.push_back(r.key);
        return keys;
    }
};

// ---- Modes by sign-in states ----

struct LockModeCase {
    const char* name;
    int32_t mode;
    std::vector<int32_t> states;  // per local user; -1: no profile
    int32_t requestUser;          // -1: none
    uint32_t engaged;
    bool signedInOnly;            // the project flag 0x008
    uint32_t selected;
    uint32_t active;              // from 0b1001 before
    int32_t result;
    Texts announced;
};

void PrintTo(const LockModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApplyModes : public LockMonitorTest, public ::testing::WithParamInterface<LockModeCase> {};

TEST_P(ApplyModes, EachModeActivatesExactlyTheUsersItSelects)
{
    const LockModeCase& c = GetParam();
    EnterStage(kFrameworkStageFrontEnd);
    if (c.signedInOnly)
        GetFrameworkProjectValues().flags = kProjectFlagSignedInUsersOnly;
    SetSignInStates(c.states);
    for (uint32_t i = 0; i < 4; ++i)
        Local(i)->SetFlag(CUser::kFlagEngaged, (c.engaged >> i & 1) != 0);
    SetActiveBits(0b1001);
    EXPECT_EQ(Monitor()->Apply(UserOrNone(c.requestUser), c.mode, false), c.result);
    EXPECT_EQ(SelectionMask(), c.selected);
    EXPECT_EQ(LocalsWith(CUser::kFlagActive), c.active);
    EXPECT_EQ(announced, c.announced);
    if (c.mode != kUserModeNone) {
        EXPECT_EQ(Monitor()->CurrentMode(), c.mode);
        EXPECT_EQ(Monitor()->CurrentUser(), UserOrNone(c.requestUser));
        EXPECT_EQ((Monitor()->Flags() & UserLockMonitor::kFlagSingleUser) != 0, c.mode >= kUserModeOne);
        EXPECT_EQ((Monitor()->Flags() & UserLockMonitor::kFlagLockedOut) != 0, c.result == 0);
    }
}

const Texts kLockNone = {"lock 1", "kick u-1", "dialog u-1 3"};

INSTANTIATE_TEST_SUITE_P(
    Modes, ApplyModes,
    ::testing::Values(
        LockModeCase{"m0_applies_nothing", 0, {0, 0, 0, 0}, -1, 0, false, 0, 0b1001, 1, {}},
        LockModeCase{"m1_everyone", 1, {0, 1, 2, -1}, -1, 0, false, 0b1111, 0b1111, 4, {"mode 1"}},
        LockModeCase{"m1_signed_in_only", 1, {0, 1, 2, -1}, -1, 0, true, 0b0110, 0b0110, 2, {"mode 1"}},
        LockModeCase{"m1_signed_in_only_nobody", 1, {0, 0, 0, 0}, -1, 0, true, 0, 0, 0, kLockNone},
        LockModeCase{"m2_everyone_whatever_their_state", 2, {0, 0, 0, -1}, -1, 0, false, 0b1111, 0b1111, 1, {"mode 2"}},
        LockModeCase{"m3_signed_in_without_profile_kept", 3, {0, 1, 2, -1}, -1, 0, false, 0b0110, 0b1110, 1, {"mode 3"}},
        LockModeCase{"m3_nobody_signed_in", 3, {0, 0, 0, 0}, -1, 0, false, 0, 0, 0, kLockNone},
        LockModeCase{"m4_online_only", 4, {2, 1, 2, -1}, -1, 0, false, 0b0101, 0b1101, 1, {"mode 4"}},
        LockModeCase{"m4_nobody_online", 4, {1, 1, 0, -1}, 1, 0, false, 0, 0b1000, 0,
                 {"lock 1", "kick u1", "dialog u1 3"}},
        LockModeCase{"m5_one_user", 5, {0, 0, 0, 0}, 2, 0, false, 0b0100, 0b0100, 1, {"owner u2", "mode 5"}},
        LockModeCase{"m5_no_user", 5, {1, 1, 1, 1}, -1, 0, false, 0, 0, 0, kLockNone},
        LockModeCase{"m6_user_not_online", 6, {2, 1, 2, 2}, 1, 0, false, 0, 0, 0, {"lock 1", "kick u1", "dialog u1 3"}},
        LockModeCase{"m6_user_online", 6, {0, 0, 0, 2}, 3, 0, false, 0b1000, 0b1000, 1, {"owner u3", "mode 6"}},
        LockModeCase{"m7_engaged_users", 7, {0, 0, 0, 0}, -1, 0b1010, false, 0b1010, 0b1010, 1, {"mode 7"}},
        LockModeCase{"m7_nobody_engaged", 7, {2, 2, 2, 2}, -1, 0, false, 0, 0, 0, kLockNone}),
    test_support::CaseNameFrom(&LockModeCase::name));

TEST_F(LockMonitorTest, ADryRunChangesNoUserAndNoStateButStillNamesTheCursorOwner)
{
    SetActiveBits(0b0011);
    EXPECT_EQ(Monitor()->Apply(Local(2), kUserModeOne, true), 1);
    EXPECT_EQ(SelectionMask(), 0b0100u);
    EXPECT_EQ(LocalsWith(CUser::kFlagActive), 0b0011u);
    EXPECT_EQ(Monitor()->CurrentMode(), kUserModeAll);
    EXPECT_EQ(Monitor()->Flags(), UserLockMonitor::kFlagEnabled);
    EXPECT_EQ(announced, Texts{"owner u2"});
    EXPECT_EQ(Monitor()->Apply(nullptr, kUserModeOne, true), 0);
    EXPECT_EQ(Monitor()->Flags(), UserLockMonitor::kFlagEnabled) << "no lock-out from a dry run";
}

TEST_F(LockMonitorTest, AcceptedStatesFollowTheMode)
{
    const uint8_t expected[kUserModeCount] = {0, 0b111, 0b111, 0b110, 0b100, 0b110, 0b100, 0b110};
    SetSignInStates({2, 2, 2, 2});
    for (int32_t mode = 1; mode < kUserModeCount; ++mode) {
        Monitor()->Apply(Local(0), mode, true);
        EXPECT_EQ(Monitor()->AcceptedStates(), expected[mode]) << "mode " << mode;
    }
}

// ---- Requests by key ----

TEST_F(LockMonitorTest, KeysFiveTwoNineAreKeptInOrderAndOnlyTheHighestApplies)
{
    for (uint8_t key : {5, 2, 9})
        Send(EventSourceUsers, PushUserFilterMessage(key));
    EXPECT_EQ(Keys(), (std::vector<int>{2, 5, 9}));
    for (const UserLockMonitor::Request& r : Monitor()->Requests()) {
        EXPECT_EQ(r.user, nullptr);
        EXPECT_EQ(r.mode, kUserModeAll);
    }
    EXPECT_TRUE(announced.empty()) << "pushing applies nothing";

    Send(EventSourceSignIn, SetUserFilterMessage(Local(1), kUserModeOne, 5));
    EXPECT_EQ(Monitor()->Requests().items[1].user, Local(1));
    EXPECT_EQ(Monitor()->Requests().items[1].mode, kUserModeOne);
    EXPECT_TRUE(announced.empty()) << "key 5 is not in force";

    Send(EventSourceDialogs, SetUserFilterMessage(Local(2), kUserModeOne, 9));
    EXPECT_EQ(announced, (Texts{"owner u2", "mode 5"}));
    EXPECT_EQ(LocalsWith(CUser::kFlagActive), 0b0100u);

    announced.clear();
    Send(EventSourceUsers, PopUserFilterMessage(9));
    EXPECT_EQ(announced, (Texts{"owner u1", "mode 5"})) << "key 5 is in force now";
    EXPECT_EQ(LocalsWith(CUser::kFlagActive), 0b0010u);

    announced.clear();
    Send(EventSourceUsers, PopUserFilterMessage(2));
    EXPECT_TRUE(announced.empty()) << "the request in force did not change";
    Send(EventSourceUsers, PopUserFilterMessage(5));
    EXPECT_TRUE(announced.empty()) << "the last one goes without applying anything";
    EXPECT_EQ(Monitor()->CurrentUser(), Local(1));
    EXPECT_EQ(Monitor()->CurrentMode(), kUserModeOne);
    Send(EventSourceUsers, SetUserFilterMessage(Local(3), kUserModeOne, 5));
    Send(EventSourceUsers, PopUserFilterMessage(5));
    EXPECT_TRUE(announced.empty()) << "keys nobody holds change nothing";
    EXPECT_TRUE(Keys().empty());
}

TEST_F(LockMonitorTest, ModeZeroOnTheTopRequestKeepsItsModeAndAppliesNothing)
{
    SetSignInStates({1, 0, 1, 0});
    Send(EventSourceUsers, PushUserFilterMessage(4));
    Send(EventSourceUsers, SetUserFilterMessage(Local(0), kUserModeSignedIn, 4));
    EXPECT_EQ(announced, Texts{"mode 3"});
    Send(EventSourceUsers, SetUserFilterMessage(Local(1), kUserModeNone, 4));
    EXPECT_EQ(announced, Texts{"mode 3"});
    EXPECT_EQ(Monitor()->Requests().items[0].mode, kUserModeSignedIn);
    EXPECT_EQ(Monitor()->Requests().items[0].user, Local(1));
    EXPECT_EQ(LocalsWith(CUser::kFlagActive), 0b0101u);
}

TEST_F(LockMonitorTest, TheRequestListHoldsTenUniqueKeysAndOnlyLocalUsers)
{
    for (int key = 19; key >= 0; key -= 2)
        Send(EventSourceUsers, PushUserFilterMessage(uint8_t(key)));
    Send(EventSourceUsers, PushUserFilterMessage(200));
    Send(EventSourceUsers, PushUserFilterMessage(3));
    EXPECT_EQ(Keys(), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    Send(EventSourceUsers, PopUserFilterMessage(1));
    Send(EventSourceUsers, PushUserFilterMessage(200));
    Send(EventSourceUsers, PushUserFilterMessage(200));
    EXPECT_EQ(Keys(), (std::vector<int>{3, 5, 7, 9, 11, 13, 15, 17, 19, 200})) << "keys sort as unsigned";
    Send(EventSourceUsers, SetUserFilterMessage(Manager()->OnlineUsers()[0], kUserModeEngaged, 3));
    EXPECT_EQ(Monitor()->Requests().items[0].user, nullptr) << "an online user is stored as none";
}

TEST_F(LockMonitorTest, AModeTheMonitorDoesNotKnowIsIgnored)
{
    Send(EventSourceUsers, PushUserFilterMessage(1));
    for (int32_t mode : {8, -1, 1000}) {
        Send(EventSourceUsers, SetUserFilterMessage(Local(0), mode, 1));
        EXPECT_EQ(Monitor()->Requests().items[0].mode, kUserModeAll) << mode;
        EXPECT_EQ(Monitor()->Requests().items[0].user, nullptr) << mode;
    }
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(Monitor()->Apply(Local(0), 8, false), 1);
    EXPECT_EQ(Monitor()->CurrentMode(), kUserModeAll);
}

// ---- Decision by stage ----

enum SystemState { kAbsent, kReadyIdle, kBusy, kNotReady };

struct LockStageCase {
    const char* name;
    int32_t stage;  // -1: no flow system
    bool inSession;
    SystemState game;
    SystemState frontEnd;
    bool globalBusy;
    bool allowed;
};

void PrintTo(const LockStageCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockOutByStage : public LockMonitorTest, public ::testing::WithParamInterface<LockStageCase> {
protected:
    template <class System>
    void Make(FrameworkSystemKind kind, SystemState state)
    {
        if (state == kAbsent)
            return;
        auto* system = dynamic_cast<System*>(CreateHeldSystem(kind, nullptr));
        ASSERT_NE(system, nullptr);
        if (state != kNotReady)
            system->flags |= FrameworkSystem::kFlagReady;
        if (state == kBusy)
            system->FlowFlags() |= System::kFlagBusy;
    }
};

TEST_P(LockOutByStage, ALockOutIsCarriedOutOnlyWhereTheStageAllowsIt)
{
    const LockStageCase& c = GetParam();
    Make<GameFlowSystem>(kSystemGame, c.game);
    Make<FrontEndFlowSystem>(kSystemFrontEnd, c.frontEnd);
    if (c.inSession) {
        online.SetSession(1, 0);
        CreateHeldSystem(kSystemOnline, nullptr);
    }
    if (c.globalBusy)
        SetGlobalMonitorBusyTest([] { return 1; });
    if (c.stage >= 0)
        EnterStage(c.stage);
    Monitor()->StartLockOut(Local(2), UserLockMonitor::kLostUser);
    const uint8_t flags = Monitor()->Flags();
    EXPECT_EQ((flags & UserLockMonitor::kFlagAllowed) != 0, c.allowed);
    if (c.allowed) {
        EXPECT_EQ(flags & (UserLockMonitor::kFlagLockedOut | UserLockMonitor::kFlagPending), UserLockMonitor::kFlagLockedOut);
        EXPECT_EQ(announced, (Texts{"lock 1", "kick u2", "dialog u2 3"}));
        EXPECT_EQ(LocalsWith(CUser::kFlagLockedOut), 0u);
    } else {
        EXPECT_EQ(flags & (UserLockMonitor::kFlagLockedOut | UserLockMonitor::kFlagPending), UserLockMonitor::kFlagPending);
        EXPECT_TRUE(announced.empty());
        EXPECT_EQ(LocalsWith(CUser::kFlagLockedOut), 0b1111u);
        EXPECT_EQ(Monitor()->PendingUser(), Local(2));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, LockOutByStage,
    ::testing::Values(LockStageCase{"no_flow_is_boot", -1, false, kAbsent, kAbsent, false, false},
                      LockStageCase{"boot", 0, false, kReadyIdle, kReadyIdle, false, false},
                      LockStageCase{"front_end", 1, false, kAbsent, kAbsent, false, true},
                      LockStageCase{"front_end_global_monitor_busy", 1, false, kAbsent, kAbsent, true, false},
                      LockStageCase{"game", 2, false, kBusy, kAbsent, false, true},
                      LockStageCase{"game_in_an_online_session", 2, true, kReadyIdle, kAbsent, false, false},
                      LockStageCase{"transition_game_ready", 3, false, kReadyIdle, kAbsent, false, true},
                      LockStageCase{"transition_game_leaving", 3, false, kBusy, kReadyIdle, false, false},
                      LockStageCase{"transition_game_not_ready", 3, false, kNotReady, kAbsent, false, false},
                      LockStageCase{"transition_front_end_ready", 3, false, kAbsent, kReadyIdle, false, true},
                      LockStageCase{"transition_front_end_busy", 3, false, kAbsent, kBusy, false, false},
                      LockStageCase{"transition_neither_system", 3, false, kAbsent, kAbsent, false, false},
                      LockStageCase{"transition_in_an_online_session", 3, true, kReadyIdle, kAbsent, false, false}),
    test_support::CaseNameFrom(&LockStageCase::name));

TEST_F(LockMonitorTest, AWaitingLockOutIsCarriedOutOnceTheFrontEndIsReached)
{
    Monitor()->StartLockOut(Local(1), UserLockMonitor::kLostControllingUser);
    Monitor()->Update();
    EXPECT_EQ(Monitor()->Flags() & UserLockMonitor::kFlagPending, UserLockMonitor::kFlagPending);
    EXPECT_EQ(LocalsWith(CUser::kFlagLockedOut), 0b1111u);
    EXPECT_TRUE(announced.empty());
    EnterStage(kFrameworkStageFrontEnd);
    Monitor()->Update();
    EXPECT_EQ(Monitor()->Flags() & (UserLockMonitor::kFlagPending | UserLockMonitor::kFlagLockedOut),
              UserLockMonitor::kFlagLockedOut);
    EXPECT_EQ(LocalsWith(CUser::kFlagLockedOut), 0u);
    EXPECT_EQ(announced, (Texts{"lock 1", "kick u1", "dialog u1 3"})) << "carried out as an ordinary lost user";
}

TEST_F(LockMonitorTest, ALockOutInForceIgnoresAnotherUntilReset)
{
    EnterStage(kFrameworkStageInGame);
    Monitor()->StartLockOut(Local(0), UserLockMonitor::kLostControllingUser);
    Monitor()->StartLockOut(Local(3), UserLockMonitor::kLostUser);
    EXPECT_EQ(announced, (Texts{"lock 1", "kick u0", "dialog u0 4"}));
    for (int32_t source : {EventSourceUsers, EventSourceSignIn, EventSourceDialogs}) {
        announced.clear();
        Send(source, ResetUserLockMessage());
        EXPECT_EQ(Monitor()->Flags() & UserLockMonitor::kFlagLockedOut, 0) << source;
        Monitor()->StartLockOut(Local(1), UserLockMonitor::kLostUser);
        EXPECT_EQ(announced, (Texts{"lock 0", "lock 1", "kick u1", "dialog u1 3"})) << source;
    }
}

TEST_F(LockMonitorTest, WithDisableKickTheLockIsAnnouncedButNobodyIsReported)
{
    GetFrameworkDebugSettings()->switches = kDebugSwitchDisableKick;
    EnterStage(kFrameworkStageFrontEnd);
    Monitor()->StartLockOut(Local(2), UserLockMonitor::kLostControllingUser);
    EXPECT_EQ(announced, Texts{"lock 1"});
    EXPECT_NE(Monitor()->Flags() & UserLockMonitor::kFlagLockedOut, 0);
}

// ---- The per-frame check ----

TEST_F(LockMonitorTest, WithoutRequestsTheFrameCheckNeverLocksOut)
{
    EnterStage(kFrameworkStageFrontEnd);
    SetSignInStates({0, 0, -1, 0});
    for (int frame = 0; frame < 3; ++frame)
        Monitor()->Update();
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(Monitor()->Flags(), UserLockMonitor::kFlagEnabled);
}

TEST_F(LockMonitorTest, TheFrameCheckJudgesTheRequestInForceNotAnOverriddenOne)
{
    EnterStage(kFrameworkStageFrontEnd);
    SetSignInStates({1, 1, 0, 0});
    Send(EventSourceUsers, PushUserFilterMessage(9));
    Send(EventSourceUsers, PushUserFilterMessage(2));
    Send(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeOnline, 2));
    Send(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeSignedIn, 9));
    Monitor()->Update();
    EXPECT_EQ(announced, Texts{"mode 3"}) << "nobody is online, but key 2 is not in force";
    EXPECT_EQ(SelectionMask(), 0b0011u);
    SetSignInStates({0, 0, 0, 0});
    Monitor()->Update();
    EXPECT_EQ(announced, (Texts{"mode 3", "lock 1", "kick u-1", "dialog u-1 3"}));
    announced.clear();
    Monitor()->Update();
    EXPECT_TRUE(announced.empty()) << "locked out: no check";
}

TEST_F(LockMonitorTest, InSingleUserModeTheFrameCheckIsSkipped)
{
    EnterStage(kFrameworkStageFrontEnd);
    SetSignInStates({1, 1, 1, 1});
    Send(EventSourceUsers, PushUserFilterMessage(1));
    Send(EventSourceUsers, SetUserFilterMessage(Local(1), kUserModeOne, 1));
    SetSignInStates({0, 0, 0, 0});
    announced.clear();
    Monitor()->Update();
    EXPECT_TRUE(announced.empty());
}

// ---- Sign-outs ----

// A list of signed-out entries {local user or -1, ignore}.
SignedOutList SignedOut(const std::vector<CUser*>& users, const std::vector<bool>& ignore)
{
    SignedOutList list;
    for (size_t i = 0; i < users.size(); ++i) {
        SignedOutEntry entry;
        entry.user = users[i];
        entry.flags = ignore[i] ? SignedOutEntry::kIgnore : 0;
        entry.index = users[i] != nullptr ? users[i]->index : -1;
        list.PushBack(entry);
    }
    return list;
}

TEST_F(LockMonitorTest, ASignedOutControllingUserIsLockedOutWithTheControllingDialog)
{
    EnterStage(kFrameworkStageFrontEnd);
    Local(0)->SetFlag(CUser::kFlagControlling, true);
    Local(2)->SetFlag(CUser::kFlagControlling, true);
    const SignedOutList list = SignedOut({Local(0), Local(1), Local(2)}, {true, false, false});
    Send(EventSourceSignIn, UsersSignedOutMessage(&list));
    EXPECT_EQ(announced, (Texts{"lock 1", "kick u2", "dialog u2 4"}));
    EXPECT_EQ(Monitor()->LostUserKind(), UserLockMonitor::kLostControllingUser);
}

TEST_F(LockMonitorTest, WithoutAControllingUserASignOutReappliesTheCurrentRequest)
{
    EnterStage(kFrameworkStageFrontEnd);
    SetSignInStates({2, 1, 0, 0});
    Send(EventSourceUsers, PushUserFilterMessage(1));
    Send(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeSignedIn, 1));
    SetSignInStates({2, 0, 0, 0});
    const SignedOutList list = SignedOut({Local(1), nullptr}, {false, false});
    Send(EventSourceSignIn, UsersSignedOutMessage(&list));
    EXPECT_EQ(announced, (Texts{"mode 3", "mode 3"}));
    EXPECT_EQ(LocalsWith(CUser::kFlagActive), 0b0001u);
    Send(EventSourceSignIn, UsersSignedOutMessage(nullptr));
    EXPECT_EQ(announced.size(), 2u) << "no list, nothing done";
}

struct SingleUserCase {
    const char* name;
    int32_t lowKeyUser;   // key 2: mode 5 for this user
    int32_t topKeyUser;   // key 9: mode 5 for this user (in force)
    uint32_t engaged;
    std::vector<int32_t> signedOut;  // users, in order; -1 none
    std::vector<bool> ignored;
    Texts announced;                 // after the apply's own announcements
};

void PrintTo(const SingleUserCase& c, std::ostream* os)
{
    *os << c.name;
}

class SingleUserSignOut : public LockMonitorTest, public ::testing::WithParamInterface<SingleUserCase> {};

TEST_P(SingleUserSignOut, OnlyTheSelectedOrAnEngagedUserLocksOut)
{
    const SingleUserCase& c = GetParam();
    EnterStage(kFrameworkStageFrontEnd);
    Send(EventSourceUsers, PushUserFilterMessage(2));
    Send(EventSourceUsers, PushUserFilterMessage(9));
    Send(EventSourceUsers, SetUserFilterMessage(Local(uint32_t(c.lowKeyUser)), kUserModeOne, 2));
    Send(EventSourceUsers, SetUserFilterMessage(Local(uint32_t(c.topKeyUser)), kUserModeOne, 9));
    for (uint32_t i = 0; i < 4; ++i)
        Local(i)->SetFlag(CUser::kFlagEngaged, (c.engaged >> i & 1) != 0);
    std::vector<CUser*> users;
    for (int32_t u : c.signedOut)
        users.push_back(UserOrNone(u));
    const SignedOutList list = SignedOut(users, c.ignored);
    announced.clear();
    Send(EventSourceSignIn, UsersSignedOutMessage(&list));
    // The dry run of the request in force names its user as the cursor's owner first.
    Texts expected = {"owner u" + std::to_string(c.topKeyUser)};
    expected.insert(expected.end(), c.announced.begin(), c.announced.end());
    EXPECT_EQ(announced, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleUserSignOut,
    ::testing::Values(SingleUserCase{"the_selected_user", 1, 2, 0, {2}, {false}, {"lock 1", "kick u2", "dialog u2 3"}},
                      SingleUserCase{"a_user_of_a_request_not_in_force", 1, 2, 0, {1}, {false}, {}},
                      SingleUserCase{"an_engaged_user", 1, 2, 0b1000, {0, 3}, {false, false},
                                     {"lock 1", "kick u3", "dialog u3 3"}},
                      SingleUserCase{"the_first_that_counts", 0, 2, 0b0001, {0, 2}, {false, false},
                                     {"lock 1", "kick u0", "dialog u0 3"}},
                      SingleUserCase{"ignored_and_unknown_entries", 1, 2, 0, {2, -1}, {true, false}, {}}),
    test_support::CaseNameFrom(&SingleUserCase::name));

// ---- Queries ----

TEST_F(LockMonitorTest, TheQueriesAnswerTheSelectionAndTheModeInForce)
{
    SetSignInStates({0, 1, 2, -1});
    Monitor()->Apply(nullptr, kUserModeSignedIn, false);
    SelectedUsers selected;
    selected.PushBack(Local(0));
    Send(EventSourceDialogs, QuerySelectedUsersMessage(&selected));
    ASSERT_EQ(selected.count, 2u);
    EXPECT_EQ(selected.items[0], Local(1));
    EXPECT_EQ(selected.items[1], Local(2));
    QueryUserFilterModeMessage query;
    Send(EventSourceUsers, query);
    EXPECT_EQ(query.mode, kUserModeSignedIn);
    Send(EventSourceUsers, QuerySelectedUsersMessage(nullptr));
}

// ---- The sign-in watcher ----

// Copies every UsersSignedOutMessage on EventSourceSignIn.
class SignOutCopies {
public:
    SignOutCopies() : listener_(1, nullptr, 0)
    {
        listener_.AddHandler(UsersSignedOutMessage::TypeId(), &On, this);
        AddFrameworkEventListener(EventSourceSignIn, &listener_, 0);
    }
    ~SignOutCopies() { RemoveFrameworkEventListener(EventSourceSignIn, &listener_); }
    std::vector<std::vector<SignedOutEntry>> lists;

private:
    static void On(const Delegate* m, void* c)
    {
        const SignedOutList* list = static_cast<const UsersSignedOutMessage*>(m)->list;
        static_cast<SignOutCopies*>(c)->lists.emplace_back(list->begin(), list->end());
    }
    CMessageDispatcher listener_;
};

TEST_F(LockMonitorTest, AtBootStepThreeEveryUserWithoutAPadKeyIsReportedSignedOut)
{
    SignOutCopies copies;
    Send(EventSourceModeChanges, ModeStepMessage(kChangeTargetBoot, 2));
    Send(EventSourceModeChanges, ModeStepMessage(kChangeTargetFrontEnd, 3));
    EXPECT_TRUE(copies.lists.empty());
    Send(EventSourceModeChanges, ModeStepMessage(kChangeTargetBoot, 3));
    ASSERT_EQ(copies.lists.size(), 1u);
    ASSERT_EQ(copies.lists[0].size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const SignedOutEntry& entry = copies.lists[0][i];
        EXPECT_EQ(entry.user, Local(i));
        EXPECT_EQ(entry.reason, 2);
        EXPECT_EQ(entry.flags, 0);
        EXPECT_EQ(entry.index, int32_t(i));
    }
    EXPECT_EQ(announced, Texts{"mode 2"}) << "nobody controls: the current request is applied again";
}

struct SignInCase {
    const char* name;
    int32_t online;
    int32_t profile;
    bool consistent;
};

void PrintTo(const SignInCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserSignInTest : public LockMonitorTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(UserSignInTest, AUserPassesWhenTheOnlineStateAgreesWithItsProfile)
{
    const SignInCase& c = GetParam();
    SignOutCopies copies;
    online.signInState = c.online;
    UserProfile* profile = Local(1)->profile;
    profile->SetSignIn(c.profile, 1);
    System()->Profiles()->Watcher()->Check();
    ASSERT_EQ(copies.lists.size(), 1u);
    std::vector<int32_t> reported;
    for (const SignedOutEntry& entry : copies.lists[0])
        reported.push_back(entry.index);
    EXPECT_EQ(reported, c.consistent ? (std::vector<int32_t>{0, 2, 3}) : (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(profile->SignInState(), c.consistent ? c.online : c.profile);
    EXPECT_EQ(profile->PadKey(), 1);
}

INSTANTIATE_TEST_SUITE_P(States, UserSignInTest,
                         ::testing::Values(SignInCase{"both_out", 0, 0, false}, SignInCase{"both_in", 1, 1, true},
                                           SignInCase{"online_over_in", 2, 1, true},
                                           SignInCase{"in_under_online", 1, 2, true},
                                           SignInCase{"both_online", 2, 2, true},
                                           SignInCase{"layer_out_profile_online", 0, 2, false},
                                           SignInCase{"layer_in_profile_out", 1, 0, false},
                                           SignInCase{"layer_online_profile_out", 2, 0, false}),
                         test_support::CaseNameFrom(&SignInCase::name));

TEST_F(LockMonitorTest, APadKeyOfAnotherUsersPadIsJudgedByThatUser)
{
    SignOutCopies copies;
    online.signInState = kSignInLocal;
    Local(0)->profile->SetSignIn(kSignInLocal, 3);   // the pad of local user 3
    Local(3)->profile->SetSignIn(kSignInNone, -1);
    System()->Profiles()->Watcher()->Check();
    ASSERT_EQ(copies.lists.size(), 1u);
    ASSERT_EQ(copies.lists[0].size(), 4u) << "user 3's own profile says signed out";
    Local(3)->profile->signInState = kSignInLocal;
    System()->Profiles()->Watcher()->Check();
    ASSERT_EQ(copies.lists.size(), 2u);
    // User 0's pass hands pad 3 to user 3's profile, so user 3 passes too.
    ASSERT_EQ(copies.lists[1].size(), 2u);
    EXPECT_EQ(copies.lists[1][0].index, 1);
    EXPECT_EQ(copies.lists[1][1].index, 2);
    EXPECT_EQ(Local(3)->profile->PadKey(), 3);
}

// ---- Random messages ----

TEST_F(LockMonitorTest, RandomMessagesKeepTheListsSound)
{
    for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        MakeSystem(4);
        std::mt19937 random(seed);
        auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        std::vector<CUser*> users = {nullptr};
        for (uint32_t i = 0; i < Manager()->AllUsers().Count(); ++i)
            users.push_back(Manager()->AllUsers()[i]);
        OnlinePlayerRecord record;
        SignedOutList list;
        for (int step = 0; step < 600; ++step) {
            CUser* user = users[size_t(pick(int(users.size())))];
            const int32_t flag = pick(4) - 1;
            const uint8_t key = uint8_t(pick(3) == 0 ? pick(256) : pick(14));
            const int32_t source = std::array<int32_t, 4>{EventSourceUsers, EventSourceSignIn, EventSourceDialogs,
                                                          EventSourceMenuPages}[size_t(pick(4))];
            switch (pick(17)) {
            case 0: Send(source, AddActiveUserMessage(user)); break;
            case 1: Send(source, ResetActiveUsersMessage()); break;
            case 2: Send(source, SetUserActiveMessage(user, flag)); break;
            case 3: Send(source, SetUserControllingMessage(user, flag)); break;
            case 4: Send(source, SetUserMarkMessage(user, flag)); break;
            case 5: Send(source, BindUserSessionMessage(user, pick(2) ? &record : nullptr)); break;
            case 6:
                GetFrameworkDebugSettings()->switches = pick(2) ? kDebugSwitchSkipFrontEnd : 0;
                GetFrameworkDebugSettings()->skipPlayerCount = pick(12) - 3;
                Send(EventSourceModeChanges, ModeStepMessage(pick(6), pick(8)));
                break;
            case 7: Send(source, PushUserFilterMessage(key)); break;
            case 8: Send(source, SetUserFilterMessage(user, pick(11) - 1, key)); break;
            case 9: Send(source, PopUserFilterMessage(key)); break;
            case 10: Send(source, ResetUserLockMessage()); break;
            case 11: {
                list.Clear();
                const int n = pick(5);
                for (int i = 0; i < n; ++i) {
                    SignedOutEntry entry;
                    entry.user = users[size_t(pick(int(users.size())))];
                    entry.flags = uint8_t(pick(4));
                    entry.index = pick(20) - 5;
                    list.PushBack(entry);
                }
                Send(source, UsersSignedOutMessage(pick(8) == 0 ? nullptr : &list));
                break;
            }
            case 12: {
                SelectedUsers out;
                Send(source, QuerySelectedUsersMessage(&out));
                ASSERT_LE(out.count, 4u);
                break;
            }
            case 13: EnterStage(pick(5)); break;
            case 14: SetSignInStates({pick(4) - 1, pick(3), pick(3), pick(3)}); break;
            case 15: {
                online.signInState = pick(3);
                CUser* local = Local(uint32_t(pick(4)));
                local->profile = System()->Profiles()->Profile(uint32_t(pick(8)));
                local->profile->padKey = pick(9) - 3;
                const int32_t pad = pick(9) - 3;
                CUser* found = UserManager::FindLocalUserForController(pad);
                ASSERT_EQ(found, pad >= 0 && pad < 4 ? Local(uint32_t(pad)) : nullptr);
                System()->Profiles()->Watcher()->SignInTest(pad);
                if (pick(4) == 0)
                    System()->Profiles()->Watcher()->Check();
                break;
            }
            default: System()->Update(); break;
            }

            UserList& active = Manager()->ActiveUsers();
            for (uint32_t i = 1; i < active.Count(); ++i)
                ASSERT_LT(active[i - 1]->index, active[i]->index) << "step " << step;
            UserList& all = Manager()->AllUsers();
            for (uint32_t i = 0; i < all.Count(); ++i) {
                const bool member = std::find(active.Begin(), active.End(), all[i]) != active.End();
                ASSERT_EQ(all[i]->HasFlag(CUser::kFlagEngaged), member) << "step " << step << " user " << i;
            }
            const auto& requests = Monitor()->Requests();
            ASSERT_LE(requests.count, 10u);
            for (uint32_t i = 1; i < requests.count; ++i)
                ASSERT_LT(requests.items[i - 1].key, requests.items[i].key) << "step " << step;
            for (const UserLockMonitor::Request& r : requests)
                ASSERT_TRUE(r.user == nullptr || r.user->IsLocal());
            ASSERT_LE(Monitor()->Selection().count, 4u);
        }
    }
}

} // namespace
