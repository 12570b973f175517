// The profiles answer a user request at once: the requesting user's profile is bound as signed
// in on the user's pad (an online profile without a pad), the record is marked answered, and
// a request without a user is answered with nothing bound. Through the menu ports' hooks the
// press-start page then lets the flow go on for the controller it asked for.

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "framework/base/title_messages.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/title_page.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "framework/input/controllers.h"
#include "framework/users/user_manager.h"
#include "platform/input/input_map.h"
#include "support/menu_fixture.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvex::framework::user::CUserLocal;

class ProfileRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateFrameworkEventSources();
        profiles_ = new ProfileManager(6);
        for (uint32_t k = 0; k < 6; ++k) {
            users_[k].index = int32_t(k);
            users_[k].profile = profiles_->Profile(k);
        }
    }
    void TearDown() override
    {
        delete profiles_;
        DestroyFrameworkEventSources();
    }
    static UserRequestRecord Ask(CUser** slot)
    {
        UserRequestRecord record;
        record.controllerSlot = slot;
        SendFrameworkEvent(EventSourceSignIn, UserRequestMessage(0, &record, -1));
        return record;
    }

    ProfileManager* profiles_ = nullptr;
    CUserLocal users_[6];
};

TEST_F(ProfileRequests, TheRequestingUserIsSignedInOnItsPadAndTheRecordAnswered)
{
    const struct {
        uint32_t user;
        int32_t pad;
    } cases[] = {{0, 0}, {2, 2}, {5, UserProfile::kNoPadKey}};
    for (const auto& c : cases) {
        CUser* asking = &users_[c.user];
        const UserRequestRecord record = Ask(&asking);
        EXPECT_NE(record.answer, nullptr) << c.user;
        const UserProfile* profile = profiles_->Profile(c.user);
        EXPECT_TRUE(profile->IsSignedIn()) << c.user;
        EXPECT_EQ(profile->SignInState(), 1) << c.user;
        EXPECT_EQ(profile->PadKey(), c.pad) << c.user;
    }
    EXPECT_FALSE(profiles_->Profile(1)->IsSignedIn()) << "only the asking users";
    EXPECT_FALSE(profiles_->Profile(3)->IsSignedIn());
}

TEST_F(ProfileRequests, ARequestWithoutAUserIsAnsweredWithNothingBound)
{
    CUser* nobody = nullptr;
    EXPECT_NE(Ask(&nobody).answer, nullptr);
    EXPECT_NE(Ask(nullptr).answer, nullptr);
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_FALSE(profiles_->Profile(k)->IsSignedIn()) << k;
    SendFrameworkEvent(EventSourceSignIn, UserRequestMessage(0, nullptr, -1));
    delete profiles_;
    profiles_ = nullptr;
    UserRequestRecord late;
    CUser* asking = &users_[0];
    late.controllerSlot = &asking;
    SendFrameworkEvent(EventSourceSignIn, UserRequestMessage(0, &late, -1));
    EXPECT_EQ(late.answer, nullptr) << "no one answers once the profiles are gone";
}

TEST_F(ProfileRequests, ThePressStartPageGoesOnForTheControllerOnceAnswered)
{
    using namespace korvex::framework::menu;
    InstallMenuPorts();
    const FrameworkDebugSettings savedDebug = *GetFrameworkDebugSettings();
    GetFrameworkDebugSettings()->switches &= uint16_t(~kDebugSwitchDisableSignInRequests);
    {
        test_support::MenuScene scene;
        std::vector<int32_t> inputs;
        CMessageDispatcher listener(2, nullptr, 0);
        listener.AddHandler(
            MenuInputMessage::TypeId(),
            [](const Delegate* m, void* c) {
                const auto* in = static_cast<const MenuInputMessage*>(m);
                static_cast<std::vector<int32_t>*>(c)->push_back(in->channel * 10 + in->mode);
            },
            &inputs);
        scene.eventSource.AddListener(&listener, 0);
        CQWorldNode* pageNode = scene.Node(nullptr, "Title", 0.0f, 0.0f, "Framework_MenuPage_TitlePage");
        auto* page = new MenuPage_TitlePage(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        page->ApplyDefaults(nullptr);
        page->RegisterEventListener();
        page->Enter(0);
        page->MakeCurrent(0);
        EXPECT_EQ(page->HandleInput(&users_[2], kTitleInputAccept, 1.0f), 1) << "the page asks for a user";
        EXPECT_TRUE(profiles_->Profile(2)->IsSignedIn());
        page->OnSectorUpdate();
        EXPECT_EQ(inputs, std::vector<int32_t>{0 * 10 + 2}) << "channel 0 pressed for the controller, mode 2";
        EXPECT_EQ(page->TitleFlags() & MenuPage_TitlePage::kWaitingForUser, 0);
        page->Shutdown();
        scene.eventSource.RemoveListener(&listener);
    }
    *GetFrameworkDebugSettings() = savedDebug;
    RemoveMenuPorts();
}

} // namespace

namespace {

using korvex::framework::controller::CController;

// A controller whose start channel shows the edge the test sets, for one read pass.
class StartPressController : public CController {
public:
    int32_t GetChannelDigital(int channel, int pass) const override
    {
        reads.push_back(channel * 10 + pass);
        return channel == UserManager::kStartChannel ? edge : kEdgeNone;
    }
    int32_t edge = kEdgeNone;
    mutable std::vector<int32_t> reads;
};

class StartPresses : public user_tests::UserSessionTest {
protected:
    static void OnStart(const Delegate* m, void* c)
    {
        const auto* start = static_cast<const ControllerStartMessage*>(m);
        static_cast<StartPresses*>(c)->starts.push_back(user_tests::UserName(start->controller) + " " +
                                                         std::to_string(start->pressed));
    }
    std::vector<std::string> starts;
};

// Each local user whose controller (either of its two) pressed start this frame is announced
// once, whether or not the user is active; a held or repeated start is not a press.
TEST_F(StartPresses, TheUserSystemsUpdateAnnouncesEachLocalUsersStartPress)
{
    MakeSystem(2);
    CMessageDispatcher listener(2, nullptr, 0);
    listener.AddHandler(ControllerStartMessage::TypeId(), &OnStart, this);
    AddFrameworkEventListener(EventSourceOnline, &listener, 0);
    StartPressController pads[4][2];
    CController* saved[4][2];
    for (uint32_t i = 0; i < 4; ++i) {
        auto* user = AsLocalUser(Local(i));
        saved[i][0] = user->controllerA;
        saved[i][1] = user->controllerB;
        user->controllerA = &pads[i][0];
        user->controllerB = &pads[i][1];
    }
    pads[1][0].edge = kEdgePress;
    pads[3][1].edge = kEdgePress;
    pads[2][0].edge = kEdgeRepeat;
    System()->Update();
    EXPECT_EQ(starts, (std::vector<std::string>{"u1 1", "u3 1"}));
    EXPECT_EQ(pads[0][0].reads.front(), UserManager::kStartChannel * 10 + CController::kPassInactiveUser)
        << "read while the user is not active";
    pads[1][1].edge = kEdgePress;
    starts.clear();
    System()->Update();
    EXPECT_EQ(starts, (std::vector<std::string>{"u1 1", "u3 1"})) << "one announcement a user and frame";
    for (auto& user : pads)
        for (StartPressController& pad : user)
            pad.edge = kEdgeNone;
    starts.clear();
    System()->Update();
    EXPECT_TRUE(starts.empty());
    for (uint32_t i = 0; i < 4; ++i) {
        auto* user = AsLocalUser(Local(i));
        user->controllerA = saved[i][0];
        user->controllerB = saved[i][1];
    }
    RemoveFrameworkEventListener(EventSourceOnline, &listener);
}

} // namespace
