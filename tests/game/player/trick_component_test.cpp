// The trick component's hold on its list over the component's life: built for the player when
// attached, cleared and off the hub when detached, built again on a new attach.

#include "player_arena.h"
#include "game/player/trick_component.h"
#include "game/player/wendral_player.h"

#include <gtest/gtest.h>

namespace resource_tests {
namespace {

using namespace player_arena;

class TrickComponentLife : public PlayerArenaTest {};

TEST_F(TrickComponentLife, AttachBuildsTheListAndDetachClearsItAndLeavesTheHub)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    auto* tricks = static_cast<PlayerTrickComponent*>(player_->components.FindById(player_component_ids::kTrick));
    ASSERT_NE(tricks, nullptr);
    EXPECT_EQ(tricks->enabled, 1u);
    EXPECT_EQ(tricks->list.player, player_) << "built for its player when attached";
    EXPECT_EQ(tricks->dispatcher.RegistrationCount(), 1u) << "on the hub";
    tricks->Detach();
    EXPECT_EQ(tricks->enabled, 0u);
    EXPECT_EQ(tricks->list.player, nullptr) << "cleared when detached";
    EXPECT_EQ(tricks->player, nullptr);
    EXPECT_EQ(tricks->dispatcher.RegistrationCount(), 0u) << "off the hub";
    tricks->Attach(player_);
    EXPECT_EQ(tricks->enabled, 1u);
    EXPECT_EQ(tricks->dispatcher.RegistrationCount(), 1u);
    EXPECT_EQ(tricks->list.player, player_) << "built again";
    for (int frame = 0; frame < 3; ++frame)
        StepFrame();
}

} // namespace
} // namespace resource_tests
