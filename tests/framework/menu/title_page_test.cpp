// The title page in a menu scene: start and accept of a controller with a signed-in user let the
// flow go on at once; without one the page asks the user system, then, once it has answered,
// injects the press or confirms with the player (or shows screen message 19 where the option
// word asks for it); input is swallowed while it waits; a start press of the user manager is
// injected as a pointer-mode press where there are cursors, else as a pad press; entering the page announces itself and forbids sign-in.

#include "framework/menu/title_page.h"

#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/title_messages.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using test_support::MenuScene;
using TitleLines = std::vector<std::string>;

class TitleSignInHooks : public MenuUserHooks {
public:
    bool IsSignedIn(CUser* user) override { return signedIn.count(user) != 0; }
    std::set<CUser*> signedIn;
};

class TitlePageScene {
public:
    TitlePageScene()
    {
        CreateFrameworkEventSources();
        savedDebug_ = *GetFrameworkDebugSettings();
        savedOptions_ = FrameworkOptionWord();
        GetFrameworkDebugSettings()->switches &= uint16_t(~kDebugSwitchDisableSignInRequests);
        FrameworkOptionWord() = 0;
        previousHooks_ = SetMenuUserHooks(&hooks);
        CQWorldNode* pageNode = scene.Node(nullptr, "Title", 0.0f, 0.0f, "Framework_MenuPage_TitlePage");
        page = new MenuPage_TitlePage(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        page->ApplyDefaults(nullptr);
        page->Enter(0);
        page->MakeCurrent(0);
        listener_.AddHandler(MenuInputMessage::TypeId(), &OnInput, this);
        listener_.AddHandler(ShowConfirmationRequest::TypeId(), &OnConfirm, this);
        listener_.AddHandler(ScreenDialogRequestMessage::TypeId(), &OnDialog, this);
        listener_.AddHandler(UserRequestMessage::TypeId(), &OnUserRequest, this);
        listener_.AddHandler(SignInAllowedMessage::TypeId(), &OnSignIn, this);
        listener_.AddHandler(TitlePageEnteredMessage::TypeId(), &OnEntered, this);
        scene.eventSource.AddListener(&listener_, 0);
        for (int32_t source : kSources)
            AddFrameworkEventListener(source, &listener_, 0);
    }
    ~TitlePageScene()
    {
        for (int32_t source : kSources)
            RemoveFrameworkEventListener(source, &listener_);
        scene.eventSource.RemoveListener(&listener_);
        page->Shutdown();
        SetMenuUserHooks(previousHooks_);
        *GetFrameworkDebugSettings() = savedDebug_;
        FrameworkOptionWord() = savedOptions_;
        DestroyFrameworkEventSources();
    }
    TitlePageScene(const TitlePageScene&) = delete;
    TitlePageScene& operator=(const TitlePageScene&) = delete;

    std::string Name(const CUser* user) const
    {
        return user == &a ? "a" : user == &b ? "b" : user == nullptr ? "none" : "?";
    }
    // The user system answers the request the page made.
    void Answer()
    {
        ASSERT_NE(lastRequest, nullptr);
        lastRequest->answer = lastRequest;
    }

    MenuScene scene;
    TitleSignInHooks hooks;
    korvex::framework::user::CUserLocal a;
    korvex::framework::user::CUserLocal b;
    MenuPage_TitlePage* page = nullptr;
    TitleLines lines;
    UserRequestRecord* lastRequest = nullptr;

private:
    static constexpr int32_t kSources[] = {EventSourceDialogs, EventSourceOnline, EventSourceSignIn, EventSourceUsers};
    static void OnInput(const Delegate* m, void* c)
    {
        auto* self = static_cast<TitlePageScene*>(c);
        const auto* in = static_cast<const MenuInputMessage*>(m);
        char value[16];
        std::snprintf(value, sizeof value, "%.1f", double(in->value));
        self->lines.push_back("input " + self->Name(in->controller) + " " + std::to_string(in->channel) + " " + value +
                              " " + std::to_string(in->mode));
    }
    static void OnConfirm(const Delegate* m, void* c)
    {
        auto* self = static_cast<TitlePageScene*>(c);
        const auto* ask = static_cast<const ShowConfirmationRequest*>(m);
        self->lines.push_back("confirm " + self->Name(ask->controller) + " " + std::to_string(ask->key));
    }
    static void OnDialog(const Delegate* m, void* c)
    {
        auto* self = static_cast<TitlePageScene*>(c);
        const auto* ask = static_cast<const ScreenDialogRequestMessage*>(m);
        self->lines.push_back("dialog " + self->Name(ask->user) + " " + std::to_string(ask->kind));
    }
    static void OnUserRequest(const Delegate* m, void* c)
    {
        auto* self = static_cast<TitlePageScene*>(c);
        const auto* ask = static_cast<const UserRequestMessage*>(m);
        self->lastRequest = ask->record;
        const CUser* stored = ask->record != nullptr && ask->record->controllerSlot != nullptr
                                  ? *ask->record->controllerSlot
                                  : nullptr;
        self->lines.push_back("user request " + std::to_string(ask->kind) + " " + self->Name(stored) + " " +
                              std::to_string(ask->pad));
    }
    static void OnSignIn(const Delegate* m, void* c)
    {
        static_cast<TitlePageScene*>(c)->lines.push_back(
            "sign-in " + std::to_string(static_cast<const SignInAllowedMessage*>(m)->flag));
    }
    static void OnEntered(const Delegate*, void* c) { static_cast<TitlePageScene*>(c)->lines.push_back("entered"); }

    CMessageDispatcher listener_{8, nullptr, 10};
    MenuUserHooks* previousHooks_ = nullptr;
    FrameworkDebugSettings savedDebug_{};
    uint16_t savedOptions_ = 0;
};

TEST(TitlePageInput, ASignedInControllerGoesOnAtOnceAndOtherKindsGoToThePage)
{
    TitlePageScene s;
    EXPECT_TRUE(s.page->IsA(MenuPage_TitlePage::GetTypeId()));
    s.hooks.signedIn.insert(&s.a);
    s.lines.clear();
    for (int32_t kind : {kTitleInputStart, kTitleInputAccept})
        EXPECT_EQ(s.page->HandleInput(&s.a, kind, 1.0f), 0) << kind;
    EXPECT_EQ(s.page->HandleInput(&s.b, 2, 1.0f), 0) << "a move goes to the page, which has no items";
    EXPECT_TRUE(s.lines.empty());
    EXPECT_EQ(s.page->TitleFlags(), 0);
}

// What follows a press of a controller without a signed-in user, once the user system answers.
struct TitleAnswerCase {
    const char* name;
    bool signedInByThen;
    uint16_t options;
    int32_t confirmationAnswer;  // -1: none
    TitleLines after;            // after the answer and one update
    TitleLines closing;          // after the confirmation or screen message goes
    bool readyAtEnd;
};
const TitleAnswerCase kTitleAnswerCases[] = {
    {"SignedInByTheAnswer", true, 0, -1, {"input a 0 1.0 2"}, {}, true},
    {"ConfirmedWithoutUser", false, 0, 0, {"confirm a 6"}, {"input a 0 1.0 2"}, true},
    {"ConfirmationDeclined", false, 0, 1, {"confirm a 6"}, {}, false},
    {"ScreenMessageByOption", false, kTitleOptionScreenMessage, -1, {"dialog a 19"}, {}, false},
};

class TitleAnswers : public ::testing::TestWithParam<TitleAnswerCase> {};

TEST_P(TitleAnswers, TheRequestWaitsForTheUserSystemThenGoesOnOrAsks)
{
    const TitleAnswerCase& c = GetParam();
    TitlePageScene s;
    FrameworkOptionWord() = c.options;
    s.lines.clear();
    EXPECT_EQ(s.page->HandleInput(&s.a, kTitleInputAccept, 1.0f), 1);
    EXPECT_EQ(s.lines, (TitleLines{"user request 0 a -1"}));
    EXPECT_EQ(s.page->TitleFlags() & MenuPage_TitlePage::kWaitingForUser, MenuPage_TitlePage::kWaitingForUser);
    s.lines.clear();
    EXPECT_EQ(s.page->HandleInput(&s.b, kTitleInputStart, 1.0f), 1) << "a second controller is swallowed";
    s.page->OnSectorUpdate();
    EXPECT_TRUE(s.lines.empty()) << "nothing before the answer";
    if (c.signedInByThen)
        s.hooks.signedIn.insert(&s.a);
    s.Answer();
    s.page->OnSectorUpdate();
    EXPECT_EQ(s.lines, c.after);
    s.lines.clear();
    if (c.confirmationAnswer >= 0) {
        EXPECT_EQ(s.page->HandleInput(&s.a, kTitleInputAccept, 1.0f), 1) << "swallowed while the dialog is up";
        SendFrameworkEvent(EventSourceDialogs, ConfirmationAnsweredNotice(&s.a, kTitleConfirmNoUser,
                                                                          c.confirmationAnswer, 0, nullptr));
    } else if (c.options != 0) {
        SendFrameworkEvent(EventSourceDialogs, ScreenDialogClosedMessage(kTitleScreenMessageNoUser, &s.a, 0, nullptr, 0));
    }
    EXPECT_EQ(s.lines, c.closing);
    EXPECT_EQ(s.page->TitleFlags() & (MenuPage_TitlePage::kWaitingForUser | MenuPage_TitlePage::kWaitingForDialog), 0);
    EXPECT_EQ(s.page->IsReady(&s.a), c.readyAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleAnswers, ::testing::ValuesIn(kTitleAnswerCases),
                         [](const ::testing::TestParamInfo<TitleAnswerCase>& info) { return info.param.name; });

// A start press becomes the pointer's only while there are cursors to point with; else the
// highlight stays the pad's (a dialog raised next highlights its default button for the user).
struct TitleStartModeCase {
    const char* name;
    bool cursors;
    const char* injected;
};

const TitleStartModeCase kTitleStartModeCases[] = {
    {"WithCursors", true, "input b 0 1.0 1"},
    {"WithoutCursors", false, "input b 0 1.0 0"},
};

class TitleStartMode : public ::testing::TestWithParam<TitleStartModeCase> {
protected:
    void SetUp() override
    {
        savedCursors_ = IsCursorSystemActive();
        SetCursorSystemActive(GetParam().cursors);
    }
    void TearDown() override { SetCursorSystemActive(savedCursors_); }

private:
    bool savedCursors_ = false;
};

TEST_P(TitleStartMode, AStartPressIsInjectedThenItsAcceptConfirmsWithoutAskingTheUserSystem)
{
    TitlePageScene s;
    s.lines.clear();
    SendFrameworkEvent(EventSourceDialogs, ControllerStartMessage(&s.b, 0));
    SendFrameworkEvent(EventSourceDialogs, ControllerStartMessage(nullptr, 1));
    EXPECT_TRUE(s.lines.empty()) << "a release and a press of nobody do nothing";
    SendFrameworkEvent(EventSourceDialogs, ControllerStartMessage(&s.b, 1));
    EXPECT_EQ(s.lines, (TitleLines{GetParam().injected}));
    s.lines.clear();
    EXPECT_EQ(s.page->HandleInput(&s.b, kTitleInputAccept, 1.0f), 1);
    EXPECT_EQ(s.lines, (TitleLines{"sign-in 1", "confirm b 6"}));
    EXPECT_EQ(s.page->TitleFlags() & MenuPage_TitlePage::kAcceptAfterStart, MenuPage_TitlePage::kAcceptAfterStart);
    s.lines.clear();
    s.page->MutableTitleFlags() = MenuPage_TitlePage::kIgnoreStart;
    SendFrameworkEvent(EventSourceDialogs, ControllerStartMessage(&s.b, 1));
    EXPECT_TRUE(s.lines.empty()) << "start presses ignored";
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleStartMode, ::testing::ValuesIn(kTitleStartModeCases),
                         [](const ::testing::TestParamInfo<TitleStartModeCase>& info) { return info.param.name; });

TEST(TitlePageInput, TheDebugSwitchMakesEveryControllerReadyAndEnteringForgetsAnAcceptance)
{
    TitlePageScene s;
    GetFrameworkDebugSettings()->switches |= kDebugSwitchDisableSignInRequests;
    EXPECT_EQ(s.page->HandleInput(&s.a, kTitleInputStart, 1.0f), 0);
    GetFrameworkDebugSettings()->switches &= uint16_t(~kDebugSwitchDisableSignInRequests);
    s.page->MutableTitleFlags() = MenuPage_TitlePage::kAcceptedWithoutUser;
    EXPECT_TRUE(s.page->IsReady(&s.a));
    s.lines.clear();
    s.page->Enter(0);
    EXPECT_EQ(s.lines, (TitleLines{"entered", "sign-in 0"}));
    EXPECT_FALSE(s.page->IsReady(&s.a));
}

} // namespace
