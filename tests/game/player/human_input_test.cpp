// The human input in the arena (player_arena.h) with real physics: a fake controller's two
// buttons become the action states the movement reads, a busy menu or dialog holds them, the
// rumble requests reach the controller, and a computer player's input replaces the human one.

#include "player_arena.h"
#include "framework/menu/screen_dialog.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "game/player/human_input.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

class HumanInputArena : public PlayerArenaTest {
protected:
    // The arena with the human input in charge: the scripted one leaves the list and the
    // player's user plays with the fake controller.
    void OpenWithController()
    {
        OpenArena();
        if (HasFatalFailure())
            return;
        ASSERT_NE(input_, nullptr);
        player_->components.Remove(input_);
        input_->Detach();
        delete input_;
        input_ = nullptr;
        human_ = static_cast<HumanInputComponent*>(player_->components.FindById(player_component_ids::kHumanInput));
        ASSERT_NE(human_, nullptr);
        user_.controllerA = &controller_;
        user_.SetFlag(CUser::kFlagActive, true);
        savedUser_ = player_->localUser;
        player_->localUser = &user_;
        boundUser_ = true;
    }
    void TearDown() override
    {
        if (boundUser_)
            player_->localUser = savedUser_;
        PlayerArenaTest::TearDown();
    }
    uint8_t Attach() const { return human_->actions[kActionAttach]; }
    uint8_t Reverse() const { return human_->actions[kActionReverse]; }

    test_support::FakeController controller_;
    korvex::framework::user::CUserLocal user_;
    CUser* savedUser_ = nullptr;
    bool boundUser_ = false;
    HumanInputComponent* human_ = nullptr;
};

TEST_F(HumanInputArena, ButtonsBecomeTheActionStatesAndThePlayerAttachesAndReverses)
{
    OpenWithController();
    if (HasFatalFailure())
        return;
    StartGame();
    Step();  // the spawn point spawns
    Step();  // the skipped update
    EXPECT_EQ(Attach(), kActionWentUp) << "a button not held writes up";
    controller_.Hold(0, true);
    const uint8_t held[] = {0x05, 0x04, 0x04};
    for (int frame = 0; frame < 3; ++frame) {
        Step();
        EXPECT_EQ(Attach(), held[frame]) << "frame " << frame << " held";
        EXPECT_EQ(Reverse(), 0x02) << "frame " << frame;
    }
    ASSERT_EQ(player_->attachPoint, Named("PointA")) << "button 0 hooked the player on";
    const float turn = player_->turnSpeed;
    controller_.Hold(1, true);
    Step();
    EXPECT_EQ(Reverse(), 0x05);
    EXPECT_LT(player_->turnSpeed * turn, 0.0f) << "button 1 reversed the turn";
    controller_.Hold(1, false);
    controller_.Hold(0, false);
    for (int frame = 0; frame < 3; ++frame) {
        Step();
        EXPECT_EQ(Attach(), 0x02) << "released, frame " << frame;
        EXPECT_EQ(Reverse(), 0x02) << "released, frame " << frame;
    }
    EXPECT_EQ(player_->attachPoint, nullptr) << "releasing button 0 let go";
}

TEST_F(HumanInputArena, TheBindingsReadActionOneFirstAndQueryTheButtonWithPassZero)
{
    OpenWithController();
    if (HasFatalFailure())
        return;
    const HumanInputComponent::InputBinding* first = human_->FirstBinding();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->action, 1);
    EXPECT_EQ(first->button, 1);
    EXPECT_EQ(first->previous, nullptr);
    const HumanInputComponent::InputBinding* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->action, 0);
    EXPECT_EQ(second->button, 0);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(second->next, nullptr);
    controller_.queries.clear();
    human_->Update();
    ASSERT_EQ(controller_.queries.size(), 2u);
    EXPECT_EQ(controller_.queries[0].channel, 1);
    EXPECT_EQ(controller_.queries[1].channel, 0);
    EXPECT_EQ(controller_.queries[0].pass, 0);
    EXPECT_EQ(controller_.queries[1].pass, 0);
}

int BusyMonitor() { return 1; }

// While the global monitor or the screen dialog is busy no action is written: the held bits
// stay as last written and the edges are cleared, whatever the buttons do.
TEST_F(HumanInputArena, ABusyMonitorOrDialogKeepsTheHeldBitsWithTheEdgesCleared)
{
    OpenWithController();
    if (HasFatalFailure())
        return;
    for (int busy = 0; busy < 2; ++busy) {
        SCOPED_TRACE(busy == 0 ? "global monitor" : "screen dialog");
        controller_.Hold(0, true);
        controller_.Hold(1, false);
        human_->Update();
        human_->Update();
        ASSERT_EQ(Attach(), 0x04);
        human_->actions[kActionReverse] = 0x06;  // an up edge left from a write
        GlobalMonitorBusyTest savedTest = nullptr;
        korvex::framework::menu::ScreenDialogBusyTest savedDialogTest = nullptr;
        if (busy == 0)
            savedTest = SetGlobalMonitorBusyTest(&BusyMonitor);
        else
            savedDialogTest = korvex::framework::menu::SetScreenDialogBusyTest(&BusyMonitor);
        controller_.Hold(0, false);
        controller_.Hold(1, true);
        controller_.queries.clear();
        for (int frame = 0; frame < 2; ++frame) {
            human_->Update();
            EXPECT_EQ(Attach(), 0x04) << frame;
            EXPECT_EQ(Reverse(), 0x04) << frame;
        }
        EXPECT_TRUE(controller_.queries.empty()) << "no button is read";
        if (busy == 0)
            SetGlobalMonitorBusyTest(savedTest);
        else
            korvex::framework::menu::SetScreenDialogBusyTest(savedDialogTest);
        human_->Update();
        EXPECT_EQ(Attach(), 0x02);
        EXPECT_EQ(Reverse(), 0x04) << "held already when the dialog went: no down edge";
        controller_.Hold(1, false);
        human_->Update();
    }
}

// Without an active user the player's own controller is read: here no local user exists, so
// every action is up.
TEST_F(HumanInputArena, AnInactiveUserIsNotReadAndWithoutAnyControllerEveryActionIsUp)
{
    OpenWithController();
    if (HasFatalFailure())
        return;
    controller_.Hold(0, true);
    human_->Update();
    EXPECT_EQ(human_->device, &controller_);
    EXPECT_EQ(Attach(), 0x05);
    user_.SetFlag(CUser::kFlagActive, false);
    controller_.queries.clear();
    human_->Update();
    EXPECT_EQ(human_->device, nullptr);
    EXPECT_TRUE(controller_.queries.empty());
    EXPECT_EQ(Attach(), 0x02);
}

struct RumbleCase {
    const char* name;
    bool withDescriptor;
    uint32_t strength;
    uint32_t mode;
    uint32_t durationMs;
    uint32_t expectedStrength;
    uint32_t expectedMode;
};

void PrintTo(const RumbleCase& c, std::ostream* os)
{
    *os << c.name;
}

class HumanInputRumble : public HumanInputArena, public ::testing::WithParamInterface<RumbleCase> {};

TEST_P(HumanInputRumble, ARumbleMessageSendsOneRequestAndStopStopsTheController)
{
    const RumbleCase& c = GetParam();
    OpenWithController();
    if (HasFatalFailure())
        return;
    human_->Update();
    PlayerRumbleDescriptor descriptor;
    descriptor.strength = c.strength;
    descriptor.mode = c.mode;
    PlayerMessage_Rumble rumble;
    rumble.descriptor = c.withDescriptor ? &descriptor : nullptr;
    rumble.unused = 77;
    rumble.durationMs = c.durationMs;
    player_->Post(&rumble);
    ASSERT_EQ(controller_.rumbles.size(), 1u);
    ASSERT_EQ(controller_.rumbleCounts.size(), 1u);
    EXPECT_EQ(controller_.rumbleCounts[0], 1);
    const VibrationRequest& r = controller_.rumbles[0];
    EXPECT_EQ(r.selector, 0);
    EXPECT_EQ(r.strength, c.expectedStrength);
    EXPECT_EQ(r.firstTimeMs, c.durationMs);
    EXPECT_EQ(r.firstShare, 20);
    EXPECT_EQ(r.secondShare, 60);
    EXPECT_EQ(r.secondTimeMs, 0u);
    EXPECT_EQ(r.userValue, c.expectedMode);
    EXPECT_EQ(controller_.stops, 0);
    PlayerMessage_StopRumble stop;
    player_->Post(&stop);
    EXPECT_EQ(controller_.stops, 1);
}

INSTANTIATE_TEST_SUITE_P(Requests, HumanInputRumble,
                         ::testing::Values(RumbleCase{"WallImpact", true, 32767, 3, 500, 32767, 3},
                                           RumbleCase{"NoDescriptor", false, 32767, 3, 250, 8191, 0},
                                           RumbleCase{"WeakModeZero", true, 100, 0, 1, 100, 0}),
                         [](const ::testing::TestParamInfo<RumbleCase>& info) { return std::string(info.param.name); });

// The computer's input takes the control component's place: the human one is detached (it
// hears no more messages) and deleted, and however often it is made only one control remains.
TEST_F(HumanInputArena, TheComputerInputReplacesTheControlComponentOnce)
{
    OpenWithController();
    if (HasFatalFailure())
        return;
    const int32_t before = player_->components.Count();
    ASSERT_TRUE(CreateAIInputComponent(player_));
    ASSERT_TRUE(CreateAIInputComponent(player_));
    int controls = 0;
    PlayerComponent* control = nullptr;
    for (int32_t i = 0; i < player_->components.Count(); ++i)
        if (PlayerComponentTypeIsKind(player_->components.At(i)->GetTypeRecord(), player_component_ids::kControl)) {
            ++controls;
            control = player_->components.At(i);
        }
    EXPECT_EQ(controls, 1);
    EXPECT_EQ(player_->components.Count(), before);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetTypeRecord()->id, player_component_ids::kAIInput);
    EXPECT_EQ(control, player_->components.At(player_->components.Count() - 1)) << "appended";
    EXPECT_EQ(control->player, player_);
    EXPECT_EQ(player_->components.FindById(player_component_ids::kHumanInput), nullptr);
    human_ = nullptr;
    PlayerMessage_StopRumble stop;
    player_->Post(&stop);
    EXPECT_EQ(controller_.stops, 0) << "the human input left the hub";
    const auto* ai = static_cast<PlayerInputComponent*>(control);
    for (uint8_t state : ai->actions)
        EXPECT_EQ(state, 0);
    // The player keeps running with it.
    StartGame();
    for (int frame = 0; frame < 4; ++frame)
        Step();
    EXPECT_EQ(player_->attachPoint, nullptr);
}

} // namespace
} // namespace resource_tests
