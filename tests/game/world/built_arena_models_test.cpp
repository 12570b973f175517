// The default arena's players as the program loads them: the Global, common game and arena
// worlds from the built packages through the real mode stack, with the characters' package the
// arena names and the actor type's fix-up registered. Each player's model can play, is bound
// from whichever loaded package holds its actor, and the animation its manager asks for links
// that character's animation data the same way. (The actor records fix up only with a device,
// which this harness does not open.)

#include "default_arena.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/registration/framework_registration.h"
#include "game/hud/player_hud.h"
#include "game/modes/game_start.h"
#include "game/player/player_anim.h"
#include "game/player/player_messages.h"
#include "game/world/game_globals.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/message_capture.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace resource_tests {
namespace default_arena {
namespace {

constexpr const char* kArenaCharacterActors[4] = {"Characters\\WendralPlayer", "Characters\\WendralPlayerTeal",
                                                  "Characters\\WendralPlayerViolet",
                                                  "Characters\\WendralPlayerLime"};

// The arena's worlds as the program loads them.
class BuiltArenaModels : public ProgramOrderArenaTest {};

TEST_F(BuiltArenaModels, EachPlayersModelCanPlayAndLinksItsCharactersAnimationDataFromTheLoadedPackages)
{
    LoadArena();
    if (HasFatalFailure())
        return;
    GameStartRecord start;
    ASSERT_TRUE(FillGameStartRecord(world_, &start));
    PostGameEvent("OnGameStart", nullptr, &start);
    for (int i = 0; i < kArenaPlayers; ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        CWendralPlayer* player = ArenaPlayer(i);
        CQActorInstance* model = player->model;
        ASSERT_NE(model, nullptr);
        // A static model would take the animation's actor and never play it.
        ASSERT_NE(model->options & kOptAnimated, 0u) << "the model can play animations";
        EXPECT_EQ(model->kind, kInstanceKindAnimTree);
        EXPECT_GT(model->slotCount, 0);
        // The actor is in the characters' package and the world has no sector package: the
        // model is found in whichever loaded package holds it.
        EXPECT_NE(model->flags & kResAnyPackage, 0u);

        CQWorldNode* animsNode = Named(("Player" + std::to_string(i) + "Anims").c_str());
        CQBehaviour* first = animsNode != nullptr ? animsNode->GetBehaviourAt(0) : nullptr;
        auto* anims = first != nullptr && first->IsA(CPlayerAnimManager::GetTypeId())
                          ? static_cast<CPlayerAnimManager*>(first)
                          : nullptr;
        ASSERT_NE(anims, nullptr);
        PlayerMessage_Detached detached;
        player->hub->Post(&detached);
        const uint32_t actor = anims != nullptr && anims->current != nullptr ? anims->current->actorHash : 0;
        EXPECT_TRUE(actor == HashName(kArenaCharacterActors[0]) || actor == HashName(kArenaCharacterActors[1]) ||
                    actor == HashName(kArenaCharacterActors[2]) || actor == HashName(kArenaCharacterActors[3]))
            << "the flight names a character's actor";
        auto* animated = static_cast<CQAnimatedActorInstance*>(model);
        ASSERT_NE(animated->animData, nullptr) << "letting go linked animation data";
        EXPECT_EQ(animated->animData->nameHash, actor) << "the character's own";
        EXPECT_TRUE(animated->animData->GetPackageId() == kAnyPackage ||
                    (animated->animData->flags & kResAnyPackage) != 0)
            << "found in whichever loaded package holds the actor";
    }
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
