// Achievements over real users and a recording online layer: the count and the unlocked test,
// the listener's decision (suspension, locked-out and signed-out users, already unlocked), the
// boot hook, the handler's online events, the confirmation dialog and its closing, and the
// exit-on-input watcher that suspends the listener.

#include "framework/users/achievements.h"

#include "../base/heard_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controllers.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/exit_watcher.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/online_layer_recorder.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using framework_tests::Heard;
using korvex::framework::user::CUserLocal;

std::vector<int32_t> g_bootSteps;
std::vector<AchievementHandler*> g_released;

void BootHook(const ModeStepMessage* message)
{
    g_bootSteps.push_back(message->step);
}
void ReleaseHook(AchievementHandler* handler)
{
    g_released.push_back(handler);
}

// Unlocks as "pad:index", in call order.
std::vector<std::string> Unlocks(const test_support::OnlineLayerRecorder& online)
{
    std::vector<std::string> lines;
    for (const auto& [pad, index] : online.unlocks)
        lines.push_back(std::to_string(pad) + ":" + std::to_string(index));
    return lines;
}

class AchievementsTest : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        UserSessionTest::SetUp();
        g_bootSteps.clear();
        g_released.clear();
        SetAchievementCount(12);
        SetAchievementHooks(&BootHook, &ReleaseHook);
        users_ = System();
        companions_ = new CMessageDispatcher(20, GetFrameworkAllocParams(kFrameworkAllocFlow), 0);
        for (int k = 0; k < 4; ++k)
            User(k)->profile->SetSignIn(kSignInLocal, k);
    }
    void TearDown() override
    {
        delete handler_;
        handler_ = nullptr;
        delete companions_;
        companions_ = nullptr;
        SetAchievementHooks(nullptr, nullptr);
        SetAchievementCount(0);
        SetFrameworkGameExitState(0);
        UserSessionTest::TearDown();
    }

    CUserLocal* User(int k) { return AsLocalUser(Local(uint32_t(k))); }
    void MakeHandler() { handler_ = new AchievementHandler(companions_); }
    void Earn(int32_t index, CUser* user)
    {
        SendFrameworkEvent(EventSourceOnline, AchievementEventMessage(index, user));
    }
    void Close(int32_t kind, int32_t result)
    {
        SendFrameworkEvent(EventSourceDialogs, ScreenDialogClosedMessage(kind, nullptr, result, nullptr, 0));
    }

    test_support::OnlineLayerRecorder& online_ = online;
    UserSystem* users_ = nullptr;
    CMessageDispatcher* companions_ = nullptr;
    AchievementHandler* handler_ = nullptr;
};

TEST_F(AchievementsTest, TheCountAndTheListFollowWhetherAchievementsAreOffered)
{
    EXPECT_EQ(GetAchievementCount(), 12);
    MakeHandler();
    ASSERT_EQ(handler_->List()->Entries().Count(), 12u);
    const CQArray<AchievementList::Entry>& entries = handler_->List()->Entries();
    for (uint32_t k = 0; k < entries.Count(); ++k)
        EXPECT_EQ(entries[k].words[0] | entries[k].words[1], 0u) << "entry " << k;
    delete handler_;
    handler_ = nullptr;

    online_.SetAchievementsEnabled(false);
    EXPECT_EQ(GetAchievementCount(), 0);
    MakeHandler();
    EXPECT_EQ(handler_->List()->Entries().Count(), 0u);
}

struct UnlockedCase {
    const char* name;
    bool enabled;
    bool record;
    bool available;
    int32_t index;
    bool unlockedOnline;
    bool expected;
};

void PrintTo(const UnlockedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AchievementUnlocked : public AchievementsTest, public ::testing::WithParamInterface<UnlockedCase> {};

TEST_P(AchievementUnlocked, AnswersTrueOnlyWhenEveryTestHolds)
{
    const UnlockedCase& c = GetParam();
    OnlinePlayerRecord record;
    record.id = 77;
    online_.SetAchievementsEnabled(c.enabled);
    if (c.record)
        SendFrameworkEvent(EventSourceUsers, BindUserSessionMessage(User(1), &record));
    if (c.available)
        online_.availablePlayers.insert(77);
    if (c.unlockedOnline)
        online_.achievementStates[{77u, c.index}] = 1;
    EXPECT_EQ(IsAchievementUnlocked(c.index, User(1)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AchievementUnlocked,
    ::testing::Values(UnlockedCase{"AllHold", true, true, true, 3, true, true},
                      UnlockedCase{"NotUnlocked", true, true, true, 3, false, false},
                      UnlockedCase{"Disabled", false, true, true, 3, true, false},
                      UnlockedCase{"NoRecord", true, false, true, 3, true, false},
                      UnlockedCase{"PlayerUnavailable", true, true, false, 3, true, false},
                      UnlockedCase{"UnknownAchievement", true, true, true, 12, true, false}),
    test_support::CaseNameFrom(&UnlockedCase::name));

struct EventCase {
    const char* name;
    bool suspend;
    bool lockedOut;
    int32_t signIn;
    bool online;  // an online user rather than local user 2
    bool alreadyUnlocked;
    std::vector<std::string> unlocks;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class AchievementEvents : public AchievementsTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(AchievementEvents, DueAchievementsAreUnlockedForTheUsersPad)
{
    const EventCase& c = GetParam();
    MakeHandler();
    OnlinePlayerRecord record;
    record.id = 5;
    SendFrameworkEvent(EventSourceUsers, BindUserSessionMessage(User(2), &record));
    online_.availablePlayers.insert(5);
    if (c.alreadyUnlocked)
        online_.achievementStates[{5u, 4}] = 1;
    User(2)->profile->SetSignIn(c.signIn, 2);
    User(2)->SetFlag(CUser::kFlagLockedOut, c.lockedOut);
    if (c.suspend)
        SendFrameworkEvent(EventSourceSuspend, SuspendMessage(1));
    CUser* user = User(2);
    if (c.online)
        user = (*UserManager::GetOnlineUsers(users_))[0];
    Earn(4, user);
    EXPECT_EQ(Unlocks(online_), c.unlocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AchievementEvents,
    ::testing::Values(EventCase{"SignedInLocal", false, false, kSignInLocal, false, false, {"2:4"}},
                      EventCase{"SignedInOnline", false, false, kSignInOnline, false, false, {"2:4"}},
                      EventCase{"Suspended", true, false, kSignInLocal, false, false, {}},
                      EventCase{"LockedOut", false, true, kSignInLocal, false, false, {}},
                      EventCase{"NotSignedIn", false, false, kSignInNone, false, false, {}},
                      EventCase{"OnlineUser", false, false, kSignInLocal, true, false, {}},
                      EventCase{"AlreadyUnlocked", false, false, kSignInLocal, false, true, {}}),
    test_support::CaseNameFrom(&EventCase::name));

TEST_F(AchievementsTest, SuspensionEndsWithTheSuspendZeroAndNullUsersAreIgnored)
{
    MakeHandler();
    SendFrameworkEvent(EventSourceSuspend, SuspendMessage(1));
    EXPECT_TRUE(handler_->IsSuspended());
    Earn(1, User(0));
    SendFrameworkEvent(EventSourceSuspend, SuspendMessage(0));
    EXPECT_FALSE(handler_->IsSuspended());
    Earn(2, User(0));
    Earn(3, nullptr);
    EXPECT_EQ(Unlocks(online_), std::vector<std::string>{"0:2"});
}

TEST_F(AchievementsTest, TheBootHookHearsOnlyTheBootsThirdStep)
{
    MakeHandler();
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(kChangeTargetBoot, 2));
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(kChangeTargetFrontEnd, 3));
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(kChangeTargetBoot, 3));
    EXPECT_EQ(g_bootSteps, std::vector<int32_t>{3});
}

TEST_F(AchievementsTest, AReportedAchievementIsAnnouncedOnceAndQueuesNothing)
{
    MakeHandler();
    Heard<AchievementNoticeMessage> notices(EventSourceOnline);
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    online_.RaiseAchievementEvent(1, 9, kAchievementEventReported);
    ASSERT_EQ(notices.messages.size(), 1u);
    EXPECT_EQ(notices.messages[0].index, 9);
    EXPECT_EQ(notices.messages[0].user, User(1));
    EXPECT_EQ(handler_->PendingAchievements().count, 0u);
    EXPECT_TRUE(requests.messages.empty());
    for (int32_t kind : {1, 2, 3, 6})
        online_.RaiseAchievementEvent(1, 9, kind);
    EXPECT_EQ(notices.messages.size(), 1u) << "other kinds do nothing";
    EXPECT_EQ(handler_->PendingAchievements().count, 0u);
}

TEST_F(AchievementsTest, TwoHeldBackAchievementsAreConfirmedTogetherInQueueOrder)
{
    MakeHandler();
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    Heard<CancelScreenDialogMessage> cancels(EventSourceDialogs);
    online_.RaiseAchievementEvent(3, 7, kAchievementEventPending);
    online_.RaiseAchievementEvent(0, 2, kAchievementEventPending);
    ASSERT_EQ(requests.messages.size(), 2u);
    EXPECT_EQ(requests.messages[0].user, User(3));
    EXPECT_EQ(requests.messages[0].kind, 32);
    EXPECT_EQ(requests.messages[0].textProvider, &AchievementHandler::DialogText);
    EXPECT_EQ(requests.messages[0].textUser, static_cast<void*>(User(3)));
    EXPECT_EQ(requests.messages[0].sender, nullptr);
    EXPECT_EQ(requests.messages[1].user, User(0));
    EXPECT_EQ(handler_->PendingAchievements().count, 2u);
    EXPECT_EQ(handler_->Flags() & AchievementHandler::kFlagDialogRequested, AchievementHandler::kFlagDialogRequested);

    Close(32, kDialogResultConfirmed);
    EXPECT_EQ(Unlocks(online_), (std::vector<std::string>{"3:7", "0:2"}));
    EXPECT_EQ(handler_->PendingAchievements().count, 0u);
    ASSERT_EQ(cancels.messages.size(), 1u);
    EXPECT_EQ(cancels.messages[0].kind, 32);

    Close(32, kDialogResultConfirmed);
    EXPECT_EQ(online_.unlocks.size(), 2u) << "an empty list ends later closings";
    EXPECT_EQ(cancels.messages.size(), 1u);
}

struct ClosingCase {
    const char* name;
    int32_t kind;
    int32_t result;
    size_t unlocks;
    uint32_t pendingAfter;
};

void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

class AchievementClosing : public AchievementsTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(AchievementClosing, OnlyKinds7And32SettleThePendingList)
{
    const ClosingCase& c = GetParam();
    MakeHandler();
    online_.RaiseAchievementEvent(1, 4, kAchievementEventPending);
    Close(c.kind, c.result);
    EXPECT_EQ(online_.unlocks.size(), c.unlocks);
    EXPECT_EQ(handler_->PendingAchievements().count, c.pendingAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, AchievementClosing,
                         ::testing::Values(ClosingCase{"Kind32Confirmed", 32, 8, 1, 0},
                                           ClosingCase{"Kind32Declined", 32, 1, 0, 0},
                                           ClosingCase{"Kind7Confirmed", 7, 8, 1, 0},
                                           ClosingCase{"Kind5Ignored", 5, 8, 0, 1},
                                           ClosingCase{"Kind6Ignored", 6, 8, 0, 1}),
                         test_support::CaseNameFrom(&ClosingCase::name));

TEST_F(AchievementsTest, APendingPairWithoutAUserOrPadIsSkippedWithAMessage)
{
    MakeHandler();
    test_support::MessageCapture capture;
    online_.RaiseAchievementEvent(9, 5, kAchievementEventPending);  // no local user has pad 9
    User(1)->profile->SetSignIn(kSignInLocal, UserProfile::kNoPadKey);
    online_.RaiseAchievementEvent(1, 6, kAchievementEventPending);
    online_.RaiseAchievementEvent(2, 7, kAchievementEventPending);
    EXPECT_EQ(handler_->PendingAchievements().count, 3u);
    Close(32, kDialogResultConfirmed);
    EXPECT_EQ(Unlocks(online_), std::vector<std::string>{"2:7"});
    EXPECT_EQ(capture.CountStartingWith("AchievementHandler::Unlock:"), 2);
}

TEST_F(AchievementsTest, TheEleventhHeldBackAchievementIsDropped)
{
    MakeHandler();
    for (int32_t k = 0; k < 11; ++k)
        online_.RaiseAchievementEvent(0, k, kAchievementEventPending);
    EXPECT_EQ(handler_->PendingAchievements().count, 10u);
    Close(32, kDialogResultConfirmed);
    ASSERT_EQ(online_.unlocks.size(), 10u);
    EXPECT_EQ(Unlocks(online_).back(), "0:9");
}

TEST_F(AchievementsTest, TheDialogTextCarriesTheProfileNameWithinTheBuffer)
{
    const char16_t name[] = u"Verity";
    std::copy(std::begin(name), std::end(name), User(2)->profile->name);
    char16_t out[32];
    EXPECT_EQ(AchievementHandler::DialogText(out, 32, 0, u"%s earned it", User(2)), 16u);
    EXPECT_EQ(std::u16string(out), u"Verity earned it");
    EXPECT_EQ(AchievementHandler::DialogText(out, 4, 0, u"%s earned it", User(2)), 3u);
    EXPECT_EQ(std::u16string(out), u"Ver");
    EXPECT_EQ(AchievementHandler::DialogText(out, 32, 0, u"[%s]", nullptr), 2u);
    EXPECT_EQ(std::u16string(out), u"[]");
    // A name that fills the profile without an end is still cut safely.
    for (char16_t& c : User(2)->profile->name)
        c = u'x';
    EXPECT_LE(AchievementHandler::DialogText(out, 32, 0, u"%s", User(2)), 31u);
}

TEST_F(AchievementsTest, GoingReleasesLeavesTheSourcesAndTheOnlineCallback)
{
    const uint32_t before = GetFrameworkEventSource(EventSourceOnline)->GetListenerCount();
    MakeHandler();
    EXPECT_EQ(GetFrameworkEventSource(EventSourceOnline)->GetListenerCount(), before + 1);
    EXPECT_EQ(online_.callbackContext, static_cast<void*>(handler_));
    AchievementHandler* gone = handler_;
    delete handler_;
    handler_ = nullptr;
    EXPECT_EQ(g_released, std::vector<AchievementHandler*>{gone});
    EXPECT_EQ(GetFrameworkEventSource(EventSourceOnline)->GetListenerCount(), before);
    EXPECT_EQ(online_.callback, nullptr);
    // The companions' dispatcher stays with the flow; a message on it reaches nothing now.
    companions_->Dispatch(&static_cast<const Delegate&>(AchievementEventMessage(1, User(0))));
    companions_->Dispatch(&static_cast<const Delegate&>(ScreenDialogClosedMessage(32, nullptr, 8, nullptr, 0)));
    EXPECT_TRUE(online_.unlocks.empty());
}

// ---- Exit on input ----

TEST_F(AchievementsTest, StartingTheExitWatchSuspendsAchievementsAndEndingItSetsTheExitState)
{
    MakeHandler();
    FrameworkTaskList tasks;
    ExitOnInputWatcher* watcher = new ExitOnInputWatcher();
    EXPECT_EQ(watcher->Watched().Count(), 4u);
    StartExitOnInputWatch(watcher);
    EXPECT_TRUE(handler_->IsSuspended());
    EXPECT_EQ(tasks.Count(), 1u);
    Heard<ExitGameMessage> exits(EventSourceSuspend);
    tasks.Update();
    tasks.Update();
    EXPECT_TRUE(exits.messages.empty()) << "no channel of a watched controller is active";
    EndSuspension();
    EXPECT_FALSE(handler_->IsSuspended());
    EXPECT_EQ(GetFrameworkGameExitState(), 2);
    delete watcher;
    EXPECT_EQ(tasks.Count(), 0u);
}

// A controller whose one active channel the test names, read past the inactive-user block only.
class PressedController : public korvex::framework::controller::CController {
public:
    bool IsChannelActive(int channel, int pass) const override
    {
        return pass == kPassInactiveUser && channel == active;
    }
    int active = -1;
};

TEST_F(AchievementsTest, TheWatchedChannelsAskTheGameToEndOncePerUserAndTheWatchStops)
{
    struct Case {
        int channel;
        bool exits;
    };
    const Case cases[] = {{0, true}, {4, true}, {5, true}, {6, true}, {7, true},
                          {1, false}, {2, false}, {3, false}, {8, false}};
    for (const Case& c : cases) {
        FrameworkTaskList tasks;
        PressedController first;
        PressedController second;
        first.active = c.channel;
        second.active = c.channel;
        CUser::CController* savedA[2] = {User(1)->controllerA, User(3)->controllerA};
        User(1)->controllerA = &first;
        User(3)->controllerA = &second;
        ExitOnInputWatcher* watcher = new ExitOnInputWatcher();
        StartExitOnInputWatch(watcher);
        Heard<ExitGameMessage> exits(EventSourceSuspend);
        tasks.Update();
        EXPECT_EQ(exits.messages.size(), c.exits ? 2u : 0u) << "channel " << c.channel;
        for (const ExitGameMessage& m : exits.messages)
            EXPECT_EQ(m.value, 0);
        EXPECT_EQ(tasks.Count(), c.exits ? 0u : 1u) << "channel " << c.channel;
        delete watcher;
        User(1)->controllerA = savedA[0];
        User(3)->controllerA = savedA[1];
        SendFrameworkEvent(EventSourceSuspend, SuspendMessage(0));
    }
}

// ---- The answer to an achievement display ----

class AchievementListHeard {
public:
    AchievementListHeard()
    {
        listener_.AddHandler(korvex::framework::menu::AchievementsMessage::TypeId(), &OnList, this);
        AddFrameworkEventListener(EventSourceOnline, &listener_, 0);
    }
    ~AchievementListHeard() { RemoveFrameworkEventListener(EventSourceOnline, &listener_); }
    AchievementListHeard(const AchievementListHeard&) = delete;
    AchievementListHeard& operator=(const AchievementListHeard&) = delete;

    // Each record as "flags title|body" ("-" for a missing text), in list order.
    std::vector<std::string> lines;
    int lists = 0;

private:
    static std::string Text(const char16_t* text)
    {
        if (text == nullptr)
            return "-";
        std::string out;
        for (; *text != 0; ++text)
            out.push_back(char(*text));
        return out;
    }
    static void OnList(const Delegate* message, void* context)
    {
        auto* self = static_cast<AchievementListHeard*>(context);
        const auto* list = static_cast<const korvex::framework::menu::AchievementsMessage*>(message);
        ++self->lists;
        self->lines.clear();
        for (uint32_t i = 0; i < list->count; ++i) {
            const korvex::framework::menu::AchievementDisplayRecord& r = list->records[i];
            self->lines.push_back(std::to_string(r.flags) + " " + Text(r.title) + "|" + Text(r.body));
        }
    }
    CMessageDispatcher listener_{4, nullptr, 0};
};

TEST_F(AchievementsTest, ADisplaysRequestIsAnsweredWithTheGamesAchievementsForTheActiveUser)
{
    MakeHandler();
    OnlinePlayerRecord record;
    record.id = 77;
    SendFrameworkEvent(EventSourceUsers, BindUserSessionMessage(User(1), &record));
    SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(User(1), 1));
    online_.availablePlayers.insert(77);
    online_.achievementStates[{77u, 2}] = 1;
    online_.achievementStates[{77u, 11}] = 1;
    online_.achievementTexts[{0, 0}] = u"First swing";
    online_.achievementTexts[{0, 1}] = u"Swing once";
    online_.achievementTexts[{3, 1}] = std::u16string(100, u'b');
    AchievementListHeard heard;
    SendFrameworkEvent(EventSourceOnline, korvex::framework::menu::AchievementsRequestMessage());
    ASSERT_EQ(heard.lists, 1);
    std::vector<std::string> expected(12, "0 -|-");
    expected[0] = "0 First swing|Swing once";
    expected[2] = "2 -|-";
    expected[3] = "0 -|" + std::string(AchievementHandler::kTextLength, 'b');
    expected[11] = "2 -|-";
    EXPECT_EQ(heard.lines, expected);

    SendFrameworkEvent(EventSourceOnline, korvex::framework::menu::AchievementsClosedMessage());
    EXPECT_EQ(heard.lists, 1) << "the closed message needs no answer";
    online_.SetAchievementsEnabled(false);
    SendFrameworkEvent(EventSourceOnline, korvex::framework::menu::AchievementsRequestMessage());
    EXPECT_EQ(heard.lists, 2);
    EXPECT_TRUE(heard.lines.empty()) << "no achievements while they are not offered";
}

TEST_F(AchievementsTest, WithoutAnActiveUserEveryAchievementIsAnsweredLocked)
{
    MakeHandler();
    online_.availablePlayers.insert(77);
    online_.achievementStates[{77u, 2}] = 1;
    AchievementListHeard heard;
    SendFrameworkEvent(EventSourceOnline, korvex::framework::menu::AchievementsRequestMessage());
    EXPECT_EQ(heard.lines, std::vector<std::string>(12, "0 -|-"));
}

} // namespace
