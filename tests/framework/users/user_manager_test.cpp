// The users and the user manager over a real user system: numbering of local and online users,
// their controllers and profiles, the active-users list and the seven messages that change it
// (on each of the manager's four sources), the skipped front end, session binding, the user
// lookup by pad, the order of the system's update and what the manager leaves behind.

#include "user_session.h"

#include "engine/registry/class_registry.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/input/controller_system.h"
#include "framework/input/controllers.h"
#include "framework/modes/mode_systems.h"
#include "framework/users/user_profiles.h"
#include "support/case_names.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace {

using korvex::framework::controller::CController;
using korvex::framework::user::CUserLocal;
using user_tests::UserSessionTest;

class UserManagerTest : public UserSessionTest {};

struct NumberingCase {
    const char* name;
    uint8_t onlineCount;
};

void PrintTo(const NumberingCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserNumbering : public UserSessionTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(UserNumbering, LocalUsersComeFirstAndEveryUserIsNumberedByItsPlace)
{
    const uint8_t online = GetParam().onlineCount;
    MakeSystem(online);
    UserList& all = Manager()->AllUsers();
    ASSERT_EQ(all.Count(), 4u + online);
    EXPECT_EQ(Manager()->OnlineUsers().Count(), uint32_t(online));
    EXPECT_EQ(Manager()->ActiveUsers().Count(), 0u);
    for (uint32_t i = 0; i < all.Count(); ++i) {
        CUser* user = all[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(user->index, int32_t(i));
        EXPECT_EQ(user->type, i < 4 ? kUserTypeLocal : kUserTypeOnline);
        EXPECT_EQ(user == AsLocalUser(user), i < 4);
        EXPECT_EQ(user->profile, System()->Profiles()->Profile(i)) << "profile k belongs to user k";
        EXPECT_EQ(user->flags, 0);
        EXPECT_EQ(user->sessionRecord, nullptr);
        EXPECT_EQ(user->sessionId, 0);
        if (i < 4)
            EXPECT_EQ(Manager()->LocalUsers()[i], user);
        else
            EXPECT_EQ(Manager()->OnlineUsers()[i - 4], user);
    }
    EXPECT_EQ(System()->Profiles()->ProfileCount(), 4u + online);
}

INSTANTIATE_TEST_SUITE_P(OnlineCounts, UserNumbering,
                         ::testing::Values(NumberingCase{"none_online", 0}, NumberingCase{"two_online", 2},
                                           NumberingCase{"four_online", 4}),
                         test_support::CaseNameFrom(&NumberingCase::name));

TEST_F(UserManagerTest, EachLocalUserHoldsItsOwnPadsControllers)
{
    ControllerSystem* controllers = System()->Controllers();
    ASSERT_NE(controllers, nullptr);
    std::set<CController*> seen;
    for (uint32_t pad = 0; pad < 4; ++pad) {
        CController* a = nullptr;
        CController* b = nullptr;
        controllers->GetControllerPair(int32_t(pad), &a, &b);
        CUserLocal* user = AsLocalUser(Local(pad));
        ASSERT_NE(user, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(user->controllerA, a);
        EXPECT_EQ(user->controllerB, b);
        EXPECT_EQ(user->cursors.count, 0) << "no cursor manager without the cursor switch";
        seen.insert(a);
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 8u);
}

struct ActiveFlagCase {
    const char* name;
    int32_t flag;
    bool active;
};

void PrintTo(const ActiveFlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class LocalUserSetActive : public UserSessionTest, public ::testing::WithParamInterface<ActiveFlagCase> {};

TEST_P(LocalUserSetActive, ActivatingALocalUserUnblocksBothOfItsControllers)
{
    CUserLocal* user = AsLocalUser(Local(2));
    user->SetActive(1);
    user->SetActive(GetParam().flag);
    EXPECT_EQ(user->HasFlag(CUser::kFlagActive), GetParam().active);
    const bool blocked = !GetParam().active;
    EXPECT_EQ((user->controllerA->flags & CController::kFlagUserInactive) != 0, blocked);
    EXPECT_EQ((user->controllerB->flags & CController::kFlagUserInactive) != 0, blocked);
    CUserLocal* other = AsLocalUser(Local(1));
    EXPECT_EQ(other->controllerA->flags & CController::kFlagUserInactive, 0) << "another user's pad is untouched";
}

INSTANTIATE_TEST_SUITE_P(Flags, LocalUserSetActive,
                         ::testing::Values(ActiveFlagCase{"one", 1, true}, ActiveFlagCase{"zero", 0, false},
                                           ActiveFlagCase{"two", 2, false}, ActiveFlagCase{"minus_one", -1, false}),
                         test_support::CaseNameFrom(&ActiveFlagCase::name));

TEST_F(UserManagerTest, TheManagerHearsItsMessagesOnEachOfItsFourSources)
{
    for (int32_t source : {EventSourceUsers, EventSourceMenuPages, EventSourceModeChanges, EventSourceOnline}) {
        SCOPED_TRACE(source);
        Send(source, ResetActiveUsersMessage());
        ASSERT_TRUE(Send(source, AddActiveUserMessage(Local(1))));
        EXPECT_EQ(ActiveIndices(), std::vector<int32_t>{1});
    }
    Send(EventSourceUsers, ResetActiveUsersMessage());
    Send(EventSourceFades, AddActiveUserMessage(Local(1)));
    EXPECT_TRUE(ActiveIndices().empty()) << "not on other sources";
}

TEST_F(UserManagerTest, AddedUsersStaySortedOnceEachAndOnlineUsersAreIgnored)
{
    for (uint32_t i : {2u, 0u, 3u, 0u})
        Send(EventSourceUsers, AddActiveUserMessage(Local(i)));
    EXPECT_EQ(ActiveIndices(), (std::vector<int32_t>{0, 2, 3}));
    Send(EventSourceUsers, AddActiveUserMessage(Manager()->OnlineUsers()[0]));
    Send(EventSourceUsers, AddActiveUserMessage(nullptr));
    EXPECT_EQ(ActiveIndices(), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_FALSE(Manager()->OnlineUsers()[0]->HasFlag(CUser::kFlagEngaged));
    EXPECT_EQ(LocalsWith(CUser::kFlagEngaged), 0b1101u);
}

TEST_F(UserManagerTest, ResettingClearsEngagedControllingAndMarkedButKeepsActiveAndLockedOut)
{
    CUser* user = Local(1);
    Send(EventSourceUsers, AddActiveUserMessage(user));
    user->flags = 0x1f;
    CUser* idle = Local(3);
    idle->flags = CUser::kFlagControlling;
    Send(EventSourceUsers, ResetActiveUsersMessage());
    EXPECT_TRUE(ActiveIndices().empty());
    EXPECT_EQ(user->flags, CUser::kFlagActive | CUser::kFlagLockedOut);
    EXPECT_EQ(idle->flags, CUser::kFlagControlling) << "only the active users are reset";
}

struct SetActiveCase {
    const char* name;
    std::vector<uint32_t> before;  // local users engaged first, in order
    uint32_t user;
    int32_t flag;
    std::vector<int32_t> after;
    bool engaged;
};

void PrintTo(const SetActiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetUserActive : public UserSessionTest, public ::testing::WithParamInterface<SetActiveCase> {};

TEST_P(SetUserActive, TheListAndTheEngagedBitFollowTheFlag)
{
    const SetActiveCase& c = GetParam();
    for (uint32_t i : c.before)
        Send(EventSourceUsers, AddActiveUserMessage(Local(i)));
    Local(c.user)->SetFlag(CUser::kFlagEngaged, !c.engaged);
    Send(EventSourceUsers, SetUserActiveMessage(Local(c.user), c.flag));
    EXPECT_EQ(ActiveIndices(), c.after);
    EXPECT_EQ(Local(c.user)->HasFlag(CUser::kFlagEngaged), c.engaged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUserActive,
    ::testing::Values(SetActiveCase{"joins_in_order", {0, 3}, 2, 1, {0, 2, 3}, true},
                      SetActiveCase{"already_there_stays_once", {1, 2}, 2, 1, {1, 2}, true},
                      SetActiveCase{"leaves", {0, 1, 2}, 1, 0, {0, 2}, false},
                      SetActiveCase{"other_flags_leave_too", {0, 1}, 0, 5, {1}, false},
                      SetActiveCase{"leaving_an_empty_list_only_clears_the_bit", {}, 3, 0, {}, false},
                      SetActiveCase{"leaving_when_absent_keeps_the_others", {0, 2}, 3, 0, {0, 2}, false}),
    test_support::CaseNameFrom(&SetActiveCase::name));

TEST_F(UserManagerTest, MessagesNamingNoUserAreIgnored)
{
    Send(EventSourceUsers, AddActiveUserMessage(Local(0)));
    const uint8_t before = Local(0)->flags;
    Send(EventSourceUsers, SetUserActiveMessage(nullptr, 1));
    Send(EventSourceUsers, SetUserActiveMessage(nullptr, 0));
    Send(EventSourceUsers, SetUserControllingMessage(nullptr, 1));
    Send(EventSourceUsers, BindUserSessionMessage(nullptr, nullptr));
    Send(EventSourceUsers, SetUserMarkMessage(nullptr, 1));
    EXPECT_EQ(ActiveIndices(), std::vector<int32_t>{0});
    EXPECT_EQ(Local(0)->flags, before);
}

TEST_F(UserManagerTest, ControllingAndMarkBitsFollowTheirFlagsAndOnlineUsersAreNeverMarked)
{
    CUser* user = Local(2);
    Send(EventSourceUsers, SetUserControllingMessage(user, 1));
    EXPECT_EQ(user->flags, CUser::kFlagControlling);
    Send(EventSourceUsers, SetUserMarkMessage(user, 1));
    EXPECT_EQ(user->flags, CUser::kFlagControlling | CUser::kFlagMarked);
    Send(EventSourceUsers, SetUserControllingMessage(user, 2));
    Send(EventSourceUsers, SetUserMarkMessage(user, 0));
    EXPECT_EQ(user->flags, 0);
    CUser* remote = Manager()->OnlineUsers()[1];
    Send(EventSourceUsers, SetUserMarkMessage(remote, 1));
    EXPECT_EQ(remote->flags, 0);
    Send(EventSourceUsers, SetUserControllingMessage(remote, 1));
    EXPECT_EQ(remote->flags, CUser::kFlagControlling) << "controlling takes any user";
}

TEST_F(UserManagerTest, BindingASessionCopiesTheRecordsIdAndTellsTheProfile)
{
    auto* onlineSystem = static_cast<OnlineSystem*>(CreateHeldSystem(kSystemOnline, nullptr));
    onlineSystem->Initialise(nullptr, nullptr);
    ASSERT_NE(onlineSystem->Record(), nullptr);
    onlineSystem->Record()->sessionKey = 0x5150aa01;
    OnlinePlayerRecord record;
    record.id = 77;
    CUser* user = Manager()->OnlineUsers()[2];
    Send(EventSourceUsers, BindUserSessionMessage(user, &record));
    EXPECT_EQ(user->sessionRecord, &record);
    EXPECT_EQ(user->sessionId, 77);
    EXPECT_EQ(user->profile->sessionRecord, &record);
    EXPECT_EQ(user->profile->sessionIdentity, 0x5150aa01u);
    EXPECT_EQ(user->profile->sessionId, 77);
    Send(EventSourceUsers, BindUserSessionMessage(user, nullptr));
    EXPECT_EQ(user->sessionRecord, nullptr);
    EXPECT_EQ(user->sessionId, -1);
    EXPECT_EQ(user->profile->sessionRecord, nullptr);
    EXPECT_EQ(user->profile->sessionId, -1);
}

TEST_F(UserManagerTest, AUserWithoutAProfileStillBindsItsSession)
{
    OnlinePlayerRecord record;
    record.id = 5;
    CUser* user = Local(0);
    user->profile = nullptr;
    user->BindSession(&record);
    EXPECT_EQ(user->sessionId, 5);
}

struct UserSkipCase {
    const char* name;
    uint16_t switches;
    int32_t target;
    int32_t step;
    int32_t playerCount;
    std::vector<uint32_t> engagedBefore;
    std::vector<int32_t> active;
    bool applied;
};

void PrintTo(const UserSkipCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsersSkipFrontEnd : public UserSessionTest, public ::testing::WithParamInterface<UserSkipCase> {};

TEST_P(UsersSkipFrontEnd, TheFirstUsersAreEngagedOnceAndTheEngagedUsersAreSelected)
{
    const UserSkipCase& c = GetParam();
    GetFrameworkDebugSettings()->switches = c.switches;
    GetFrameworkDebugSettings()->skipPlayerCount = c.playerCount;
    for (uint32_t i : c.engagedBefore)
        Send(EventSourceUsers, AddActiveUserMessage(Local(i)));
    Send(EventSourceModeChanges, ModeStepMessage(c.target, c.step));
    EXPECT_EQ(ActiveIndices(), c.active);
    uint32_t engaged = 0;
    for (int32_t i : c.active)
        engaged |= 1u << i;
    EXPECT_EQ(LocalsWith(CUser::kFlagEngaged), engaged);
    if (c.applied) {
        ASSERT_EQ(Monitor()->Requests().count, 1u);
        EXPECT_EQ(Monitor()->Requests().items[0].key, 0);
        EXPECT_EQ(Monitor()->Requests().items[0].mode, kUserModeEngaged);
        EXPECT_EQ(Monitor()->CurrentMode(), kUserModeEngaged);
        EXPECT_EQ(LocalsWith(CUser::kFlagActive), engaged) << "exactly the engaged users are active";
    } else {
        EXPECT_EQ(Monitor()->Requests().count, 0u);
        EXPECT_TRUE(announced.empty());
    }
}

constexpr uint16_t kSkip = kDebugSwitchSkipFrontEnd;

INSTANTIATE_TEST_SUITE_P(
    Cases, UsersSkipFrontEnd,
    ::testing::Values(UserSkipCase{"one_player", kSkip, 4, 6, 1, {}, {0}, true},
                      UserSkipCase{"three_players", kSkip, 4, 6, 3, {}, {0, 1, 2}, true},
                      UserSkipCase{"nine_players_are_four", kSkip, 4, 6, 9, {}, {0, 1, 2, 3}, true},
                      UserSkipCase{"already_engaged_users_stay_once", kSkip, 4, 6, 2, {3, 1}, {0, 1, 3}, true},
                      UserSkipCase{"negative_count_engages_nobody", kSkip, 4, 6, -3, {}, {}, true},
                      UserSkipCase{"without_the_switch", 0, 4, 6, 2, {}, {}, false},
                      UserSkipCase{"another_step", kSkip, 4, 5, 2, {}, {}, false},
                      UserSkipCase{"another_target", kSkip, 1, 6, 2, {}, {}, false}),
    test_support::CaseNameFrom(&UserSkipCase::name));

TEST_F(UserManagerTest, ASkippedFrontEndWithNobodyToEngageLocksOutInTheFrontEnd)
{
    EnterStage(1);
    GetFrameworkDebugSettings()->switches = kSkip;
    GetFrameworkDebugSettings()->skipPlayerCount = 0;
    Send(EventSourceModeChanges, ModeStepMessage(4, 6));
    EXPECT_EQ(announced, (std::vector<std::string>{"lock 1", "kick u-1", "dialog u-1 3"}));
}

TEST_F(UserManagerTest, TheLocalUserOfAPadIsFoundOnlyWhileTheSystemLives)
{
    for (int32_t pad = 0; pad < 4; ++pad)
        EXPECT_EQ(UserManager::FindLocalUserForController(pad), AsLocalUser(Local(uint32_t(pad))));
    for (int32_t outside : {-1, 4, 1000})
        EXPECT_EQ(UserManager::FindLocalUserForController(outside), nullptr) << outside;
    EXPECT_EQ(UserManager::GetAllUsers(GetUserSystem()), &Manager()->AllUsers());
    EXPECT_EQ(UserManager::GetActiveUsers(GetUserSystem()), &Manager()->ActiveUsers());
    EXPECT_EQ(UserManager::GetOnlineUsers(GetUserSystem()), &Manager()->OnlineUsers());
    DestroySystem();
    EXPECT_EQ(GetUserSystem(), nullptr);
    EXPECT_EQ(UserManager::FindLocalUserForController(0), nullptr);
    EXPECT_EQ(UserManager::GetLocalUsers(nullptr), nullptr);
}

TEST_F(UserManagerTest, TheUsersGoWithTheirListenersAndTheDialogsRememberedUser)
{
    DestroySystem();
    std::vector<uint32_t> before;
    for (int32_t n = 1; n <= kFrameworkEventSourceCount; ++n)
        before.push_back(GetFrameworkEventSource(n)->GetListenerCount());
    MakeSystem(3);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceMenuPages)->GetListenerCount(), before[5] + 1);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceSignIn)->GetListenerCount(), before[12] + 3)
        << "the lock monitor, the profiles, which answer user requests, and their sign-in request relay";
    ScreenDialogRememberedUser() = Local(1);
    DestroySystem();
    EXPECT_EQ(ScreenDialogRememberedUser(), nullptr);
    for (int32_t n = 1; n <= kFrameworkEventSourceCount; ++n)
        EXPECT_EQ(GetFrameworkEventSource(n)->GetListenerCount(), before[uint32_t(n - 1)]) << "EventSource" << n;
}

TEST_F(UserManagerTest, WithoutTheUserClassesThereAreNoUsersAndTheFailureIsReported)
{
    DestroySystem();
    const ClassFactoryTable saved = g_refCountedFactories;
    g_refCountedFactories = ClassFactoryTable{};
    AllocRefCountedFactoryTable(4);
    {
        test_support::MessageCapture messages;
        MakeSystemWithoutChecks(2);
        EXPECT_EQ(messages.CountStartingWith("UserManager::UserManager:"), 6);
    }
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->AllUsers().Count(), 0u);
    EXPECT_EQ(UserManager::FindLocalUserForController(0), nullptr);
    Send(EventSourceUsers, AddActiveUserMessage(nullptr));
    Send(EventSourceUsers, PushUserFilterMessage(1));
    Send(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeAll, 1));
    EXPECT_EQ(announced, std::vector<std::string>{"mode 2"}) << "the monitor still answers, for nobody";
    System()->Update();
    DestroySystem();
    FreeRefCountedFactoryTable();
    g_refCountedFactories = saved;
}

// Records the pad monitor's polls beside the announcements: it reads pad 0's kind first.
std::vector<std::string>* g_pollSink = nullptr;
int RecordPadPoll(int pad)
{
    if (pad == 0 && g_pollSink != nullptr)
        g_pollSink->push_back("pads");
    return 0;
}

TEST_F(UserManagerTest, EachFrameTheLockMonitorRunsBeforeTheControllers)
{
    g_pollSink = &announced;
    const PadKindReader previous = SetPadKindReader(&RecordPadPoll);
    MakeSystem(4);
    EnterStage(1);
    SetSignInStates({1, 0, 0, 0});
    Send(EventSourceUsers, PushUserFilterMessage(3));
    Send(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeSignedIn, 3));
    System()->Update();
    SetSignInStates({0, 0, 0, 0});
    System()->Update();
    DestroySystem();
    SetPadKindReader(previous);
    g_pollSink = nullptr;
    EXPECT_EQ(announced, (std::vector<std::string>{"mode 3", "pads", "lock 1", "kick u-1", "dialog u-1 3", "pads"}));
}

} // namespace
