// The controller disconnect monitor over real users, their controllers and the pad monitor the
// user system's controller system makes: who is warned when a pad goes, one warning at a time,
// the pause for a user outside a session, and the text that names the pad.

#include "framework/users/disconnect_monitor.h"

#include "../base/heard_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/input/controller_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/input/device_block.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/fake_input.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using framework_tests::Heard;

// An Xbox 360 pad: a special pad (kind 18), counted at once.
constexpr uint32_t kSpecialPadProduct = 0x028E045E;

using korvex::framework::user::CUserLocal;

class DisconnectTest : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        UserSessionTest::SetUp();
        users_ = System();
        ASSERT_NE(users_->Controllers(), nullptr);
        monitor = users_->Controllers()->Monitor();
        ASSERT_NE(monitor, nullptr);
        disconnect = dynamic_cast<ControllerDisconnectMonitor*>(monitor->Watcher());
        ASSERT_NE(disconnect, nullptr);
    }
    void TearDown() override
    {
        UserSessionTest::TearDown();
        biResetPad(-1);
    }

    // Takes the pad away as enumeration would; the last one frees its slot for the next.
    void Unplug(int pad)
    {
        biDeviceBlock().pads[pad] = PadDevice{};
        if (biDeviceBlock().padCount == pad + 1)
            biDeviceBlock().padCount = pad;
    }

    CUserLocal* User(int k) { return AsLocalUser(Local(uint32_t(k))); }

    // Active and engaged (in the active users), with a pad that counts at once.
    void Join(int k)
    {
        User(k)->SetActive(1);
        SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(User(k), 1));
    }
    void PlugAll(int count)
    {
        test_support::FakePad pad;
        pad.productId = kSpecialPadProduct;
        for (int k = 0; k < count; ++k)
            devices_.AttachPad(pad);
        users_->Update();
    }
    void Replug()
    {
        test_support::FakePad pad;
        pad.productId = kSpecialPadProduct;
        devices_.AttachPad(pad);
    }
    void CloseDialog(CUser* user, void* sender)
    {
        SendFrameworkEvent(EventSourceDialogs,
                           ScreenDialogClosedMessage(kDialogControllerDisconnected, user, 0, sender, 0));
    }
    // The disconnect warnings asked for (the lock monitor may ask for dialogs of its own).
    static std::vector<ScreenDialogRequestMessage> Warnings(const Heard<ScreenDialogRequestMessage>& requests)
    {
        std::vector<ScreenDialogRequestMessage> warnings;
        for (const ScreenDialogRequestMessage& m : requests.messages) {
            if (m.kind == kDialogControllerDisconnected)
                warnings.push_back(m);
        }
        return warnings;
    }
    // Warned users in request order, as user indices.
    static std::vector<int> Warned(const Heard<ScreenDialogRequestMessage>& requests)
    {
        std::vector<int> indices;
        for (const ScreenDialogRequestMessage& m : Warnings(requests))
            indices.push_back(m.user != nullptr ? m.user->index : -1);
        return indices;
    }

    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    UserSystem* users_ = nullptr;
    PadMonitor* monitor = nullptr;
    ControllerDisconnectMonitor* disconnect = nullptr;
};

TEST_F(DisconnectTest, TwoUsersLosingTheirPadsInOneFrameAreWarnedOneAtATimeInOrder)
{
    Join(0);
    Join(1);
    PlugAll(2);
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    Heard<PauseMenuRequestMessage> pauses(EventSourceSuspend);

    Unplug(1);
    Unplug(0);
    users_->Update();
    EXPECT_EQ(Warned(requests), std::vector<int>{0});
    ASSERT_EQ(Warnings(requests).size(), 1u);
    const ScreenDialogRequestMessage request = Warnings(requests)[0];
    EXPECT_EQ(request.kind, 6);
    EXPECT_EQ(request.textProvider, &ControllerNumberText);
    EXPECT_EQ(request.textUser, static_cast<void*>(User(0)));
    EXPECT_EQ(request.sender, static_cast<void*>(disconnect));
    ASSERT_EQ(pauses.messages.size(), 1u);
    EXPECT_EQ(pauses.messages[0].open, 1);
    EXPECT_EQ(pauses.messages[0].user, nullptr);
    EXPECT_EQ(pauses.messages[0].menuCode, 19);
    EXPECT_EQ(pauses.messages[0].options, 0u);
    EXPECT_EQ(disconnect->UserFlags(0), 0x3) << "lost and warned";
    EXPECT_EQ(disconnect->UserFlags(1), 0x1) << "lost, waiting its turn";

    users_->Update();
    EXPECT_EQ(Warned(requests).size(), 1u) << "one warning at a time";

    CloseDialog(User(0), disconnect);
    EXPECT_EQ(Warned(requests), (std::vector<int>{0, 0})) << "user 0's pad is still missing";

    Replug();  // pad 0 comes back first
    users_->Update();
    EXPECT_EQ(disconnect->UserFlags(0) & ControllerDisconnectMonitor::kUserPadLost, 0);
    EXPECT_EQ(Warned(requests).size(), 2u) << "the open dialog stays the only one";
    CloseDialog(User(0), disconnect);
    EXPECT_EQ(Warned(requests), (std::vector<int>{0, 0, 1}));
    EXPECT_TRUE(disconnect->WarningActive());
    EXPECT_EQ(disconnect->WarnedUser(), User(1));
}

TEST_F(DisconnectTest, AUserBoundToASessionGetsTheDialogButNoPause)
{
    OnlinePlayerRecord record;
    Join(2);
    PlugAll(3);
    SendFrameworkEvent(EventSourceUsers, BindUserSessionMessage(User(2), &record));
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    Heard<PauseMenuRequestMessage> pauses(EventSourceSuspend);
    Unplug(2);
    users_->Update();
    EXPECT_EQ(Warned(requests), std::vector<int>{2});
    EXPECT_TRUE(pauses.messages.empty());
}

TEST_F(DisconnectTest, AClosingThatIsNotTheWarningsChangesNothing)
{
    Join(0);
    PlugAll(1);
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    Unplug(0);
    users_->Update();
    ASSERT_EQ(Warned(requests).size(), 1u);
    int other = 0;
    CloseDialog(User(0), &other);
    EXPECT_TRUE(disconnect->WarningActive());
    EXPECT_EQ(Warned(requests).size(), 1u);
}

struct WhoCase {
    const char* name;
    bool active;
    bool engaged;
    int32_t userMode;  // sent before the pad goes; 0 sends nothing
    bool warned;
};

void PrintTo(const WhoCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisconnectWho : public DisconnectTest, public ::testing::WithParamInterface<WhoCase> {};

TEST_P(DisconnectWho, OnlyUsersInPlayAreWarned)
{
    const WhoCase& c = GetParam();
    PlugAll(1);
    User(0)->SetActive(c.active ? 1 : 0);
    if (c.engaged)
        SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(User(0), 1));
    if (c.userMode != 0)
        SendFrameworkEvent(EventSourceUsers, UserModeMessage(c.userMode));
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    Unplug(0);
    users_->Update();
    EXPECT_EQ(Warned(requests).size(), c.warned ? 1u : 0u);
    EXPECT_EQ(disconnect->UserFlags(0) & ControllerDisconnectMonitor::kUserPadLost,
              ControllerDisconnectMonitor::kUserPadLost)
        << "the loss is kept either way";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisconnectWho,
    ::testing::Values(WhoCase{"ActiveOnly", true, false, 0, true}, WhoCase{"EngagedOnly", false, true, 0, true},
                      WhoCase{"Neither", false, false, 0, false},
                      WhoCase{"ActiveNotEngagedInMode1", true, false, 1, false},
                      WhoCase{"ActiveNotEngagedInMode2", true, false, 2, false},
                      WhoCase{"ActiveEngagedInMode2", true, true, 2, true},
                      WhoCase{"ActiveNotEngagedInMode3", true, false, 3, true}),
    test_support::CaseNameFrom(&WhoCase::name));

TEST_F(DisconnectTest, NoWarningUntilTheUserSystemIsReadyThenAtTheNextFrame)
{
    Join(0);
    PlugAll(1);
    Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
    users_->flags &= uint8_t(~FrameworkSystem::kFlagReady);
    Unplug(0);
    users_->Update();
    users_->Update();
    EXPECT_TRUE(Warned(requests).empty());
    users_->flags |= FrameworkSystem::kFlagReady;
    users_->Update();
    EXPECT_EQ(Warned(requests), std::vector<int>{0});
}

TEST_F(DisconnectTest, ControllerNumberTextNamesThePadOfTheTextUser)
{
    const uint32_t property = HashName("controllerNumber");
    char16_t out[32];
    EXPECT_EQ(ControllerNumberText(out, 32, property, u"Controller %d", User(2)), 12u);
    EXPECT_EQ(std::u16string(out), u"Controller 3");
    EXPECT_EQ(ControllerNumberText(out, 32, property + 1, u"Controller %d", User(2)), 0u);
    EXPECT_EQ(std::u16string(out), u"");
    EXPECT_EQ(ControllerNumberText(out, 32, property, u"Controller %d", nullptr), 0u);
    EXPECT_EQ(std::u16string(out), u"");
    EXPECT_EQ(ControllerNumberText(out, 5, property, u"Controller %d", User(0)), 4u);
    EXPECT_EQ(std::u16string(out), u"Cont");
    EXPECT_EQ(ControllerNumberText(out, 32, property, u"%d%d%d%d%d%s%s", User(3)), 5u) << "conversions past the two arguments read nothing more";
    EXPECT_EQ(std::u16string(out), u"44444");
}

} // namespace

namespace {

// Random pads, users (none, online, local), user modes and dialog closings from fixed seeds: no
// crash, and never a second warning on screen.
TEST_F(DisconnectTest, RandomSequencesNeverShowTwoWarnings)
{
    for (uint32_t seed : {1u, 7u, 42u, 2024u}) {
        uint32_t state = seed;
        auto next = [&state](uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        UserList* online = UserManager::GetOnlineUsers(users_);
        Heard<ScreenDialogRequestMessage> requests(EventSourceDialogs);
        int other = 0;
        for (int step = 0; step < 300; ++step) {
            const size_t before = Warnings(requests).size();
            const bool upBefore = disconnect->WarningActive();
            int closings = 0;
            CUser* someone = nullptr;
            switch (next(4)) {
            case 0: someone = nullptr; break;
            case 1: someone = online != nullptr && online->Count() > 0 ? (*online)[0] : nullptr; break;
            default: someone = User(int(next(4))); break;
            }
            switch (next(7)) {
            case 0: {
                const int pad = int(next(4));
                if (biDeviceBlock().pads[pad].flags != 0)
                    Unplug(pad);
                else if (biDeviceBlock().padCount == pad)
                    Replug();
                break;
            }
            case 1: SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(someone, int32_t(next(3)))); break;
            case 2:
                if (CUserLocal* local = AsLocalUser(someone))
                    local->SetActive(int32_t(next(2)));
                break;
            case 3: SendFrameworkEvent(EventSourceUsers, UserModeMessage(int32_t(next(9)) - 1)); break;
            case 4:
                closings = disconnect->WarningActive() ? 1 : 0;
                CloseDialog(someone, disconnect);
                break;
            case 5: CloseDialog(someone, &other); break;
            default: break;
            }
            users_->Update();
            const size_t added = Warnings(requests).size() - before;
            EXPECT_LE(added, size_t(upBefore ? closings : 1)) << "seed " << seed << " step " << step;
            if (added > 0) {
                EXPECT_TRUE(disconnect->WarningActive());
            }
        }
        // Back to no pads and nobody in play for the next seed.
        for (int pad = 3; pad >= 0; --pad)
            Unplug(pad);
        SendFrameworkEvent(EventSourceUsers, ResetActiveUsersMessage());
        for (int k = 0; k < 4; ++k)
            User(k)->SetActive(0);
        if (disconnect->WarningActive())
            CloseDialog(disconnect->WarnedUser(), disconnect);
        users_->Update();
    }
}

} // namespace
