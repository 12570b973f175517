// The game's built worlds as a level holds them (the Global world, the Game mode's and the
// default arena): the nodes whose behaviours do their work in the frame's sector update (the
// HUDs, the players' animation managers, the master sound manager) are enabled, so that they
// get it. A node the world text writes as "dummy" carries no node record and is
// never enabled: a HUD there never showed its score again after the load's blink, a player's
// animation manager never stepped its animations, and the master sound manager never ran.

#include "built_worlds.h"

#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/objects/sound_emitters.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace default_arena {
namespace {

// The names of the world's nodes that carry a behaviour asking for the sector update while the
// node is not enabled.
std::vector<std::string> NodesThatNeverUpdate(CQMode_World* world, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const std::string& name : names) {
        CQWorldNode* node = world->FindNodeByHash(HashName(name.c_str()));
        if (node == nullptr) {
            found.push_back(name + " (not in the world)");
            continue;
        }
        bool asks = false;
        EachBehaviour(node, [&](CQBehaviour* behaviour) { asks = asks || (behaviour->flags & kCallbackSectorUpdate) != 0; });
        if (!asks)
            found.push_back(name + " (asks for no update)");
        else if ((node->Flags() & kNodeEnabled) == 0)
            found.push_back(name);
    }
    return found;
}

using BuiltUpdatingNodes = BuiltWorldsTest;

// The nodes whose behaviours do their work in the frame update, by name.
TEST_F(BuiltUpdatingNodes, TheHudsManagersAndSoundManagersAreEnabledToTakeTheirUpdates)
{
    OpenAll();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> level = {"Hud0", "Hud1", "Hud2", "Hud3",
                                            "Player0Anims", "Player1Anims", "Player2Anims", "Player3Anims"};
    EXPECT_EQ(NodesThatNeverUpdate(world_, level), std::vector<std::string>{});
    EXPECT_EQ(NodesThatNeverUpdate(game_, {"MasterSound"}), std::vector<std::string>{});
}

// The level holds its sounds under the pause menu through a sound context controller of its
// own world (not the Game mode's, whose menu sounds play on the pause menu), set up to hear the
// menus once its world has loaded.
TEST_F(BuiltUpdatingNodes, TheArenaHoldsOneSoundContextControllerListeningToTheMenus)
{
    OpenAll();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<CWendralSoundContextController*> level;
    if (CQWorldNode* node = world_->FindNodeByHash(HashName("SoundContext")))
        EachBehaviour(node, [&](CQBehaviour* behaviour) {
            if (behaviour->IsA(CWendralSoundContextController::GetTypeId()))
                level.push_back(static_cast<CWendralSoundContextController*>(behaviour));
        });
    ASSERT_EQ(level.size(), 1u) << "the arena's SoundContext node carries no sound context controller";
    EXPECT_NE(level[0]->dispatcher, nullptr) << "the controller was never set up to hear the menus";
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
