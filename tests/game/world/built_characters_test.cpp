// The characters as the build writes them, loaded through the real mode stack beside each other
// as the program loads them: the Global world's resource group and character resources, and
// the default arena's HUD looks, animation resources, sound resource and per-player managers. Each of the arena's players takes the character its look group
// names; the game start hands that character to its HUD (the character's colour), its
// animation manager (slots naming the character's actor and animations, played on the
// player's messages) and its sound manager (an emitter of the world's tones for each id given).

#include "built_worlds.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_settings.h"
#include "framework/registration/framework_registration.h"
#include "game/hud/player_hud.h"
#include "game/modes/game_start.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/player_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/player/player_anim.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/world/game_globals.h"
#include "platform/kernel/base/name_hash.h"
#include "support/message_capture.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace default_arena {
namespace {

constexpr int kCharacterCount = 4;
constexpr const char* kCharacterActors[kCharacterCount] = {
    "Characters\\WendralPlayer", "Characters\\WendralPlayerTeal", "Characters\\WendralPlayerViolet",
    "Characters\\WendralPlayerLime"};
// Each character's HUD colour as the arena's HUD looks give it (0-127 scale).
constexpr uint8_t kCharacterHudColours[kCharacterCount][4] = {
    {127, 24, 24, 127}, {24, 48, 127, 127}, {24, 110, 32, 127}, {127, 110, 16, 127}};

// The animation manager's slots the characters fill, with the animation each names and how it plays.
struct CharacterSlot {
    int32_t slot;
    const char* animation;
    uint32_t type;
};
constexpr CharacterSlot kCharacterSlots[] = {{3, "Fly", kAnimDefault},     {0, "Attach", kAnimTemporary},
                                             {1, "Bounce", kAnimTemporary}, {8, "Stunned", kAnimTemporary},
                                             {4, "Killed", kAnimTemporary}, {15, "Spawn", kAnimTemporary}};

// The player sound ids the arena gives a tone, and the tone.
struct CharacterTone {
    int32_t id;
    const char* emitter;
    const char* sample;
};
constexpr CharacterTone kCharacterTones[] = {{kPlayerSoundAttach, "SoundAttach", "player_attach"},
                                             {kPlayerSoundBounce, "SoundBounce", "player_bounce"},
                                             {kPlayerSoundKill, "SoundKilled", "player_killed"},
                                             {kPlayerSoundDetach, "SoundDetach", "player_detach"}};

struct LookCase {
    const char* name;
    bool skipFrontEnd;
    int32_t firstLookGroup;  // the human player's look group, from the menus
    int characterOf[kArenaPlayers];
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class BuiltCharacters : public BuiltWorldsTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(BuiltCharacters, EachPlayerTakesItsCharactersLooksAnimationsAndSounds)
{
    const LookCase& c = GetParam();
    uint16_t& switches = GetFrameworkDebugSettings()->switches;
    switches = c.skipFrontEnd ? uint16_t(switches | kDebugSwitchSkipFrontEnd) : uint16_t(switches & ~kDebugSwitchSkipFrontEnd);
    GameType = kGameTypeSolo;
    // A solo game the menus start comes from the level selection.
    StartedFromLevelSelection = !c.skipFrontEnd;
    ResetGameSetup();
    GameSetup.lookGroup[0] = c.firstLookGroup;
    GameSetup.lookVariant[0] = 0;
    OpenAll();
    if (HasFatalFailure())
        return;

    GameStartRecord start;
    ASSERT_TRUE(FillGameStartRecord(world_, &start));
    ASSERT_EQ(start.playerNodeCount, kArenaPlayers);
    PostGameEvent("OnGameStart", nullptr, &start);

    for (int i = 0; i < kArenaPlayers; ++i) {
        const int character = c.characterOf[i];
        SCOPED_TRACE("player " + std::to_string(i) + ", character " + std::to_string(character));
        CWendralPlayer* player = ArenaPlayer(i);
        CQWorldNode* resources = NodeIn(global_, "Character" + std::to_string(character));
        ASSERT_NE(resources, nullptr);
        ASSERT_NE(player->look, nullptr) << "the player found no resources";
        EXPECT_EQ(player->look, resources->EntityInstance());
        EXPECT_EQ(start.playerResources[i], player->look);

        // The HUD of the player's index takes the character's looks.
        CPlayerHud* hud = FirstBehaviour<CPlayerHud>(world_, "Hud" + std::to_string(i));
        ASSERT_NE(hud, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(hud->looks.colour[k], kCharacterHudColours[character][k]) << "colour byte " << k;

        // The animation manager under the player holds the character's animation resource.
        auto* anims = FirstBehaviour<CPlayerAnimManager>(world_, "Player" + std::to_string(i) + "Anims");
        ASSERT_NE(anims, nullptr);
        ASSERT_EQ(anims->player, player);
        ASSERT_NE(anims->resource, nullptr) << "no animation resource from the character";
        EXPECT_EQ(anims->resource->node, NodeIn(world_, "CharacterAnims" + std::to_string(character)));
        const uint32_t actor = HashName(kCharacterActors[character]);
        for (const CharacterSlot& slot : kCharacterSlots) {
            PlayerAnimDefinition definition;
            ASSERT_TRUE(ReadPlayerAnimDefinition(anims->resource->GetDefinition(slot.slot), &definition))
                << "slot " << slot.slot;
            EXPECT_EQ(definition.actorHash, actor) << "slot " << slot.slot;
            EXPECT_EQ(definition.animHash, HashName(slot.animation)) << "slot " << slot.slot;
            EXPECT_EQ(definition.type, slot.type) << "slot " << slot.slot;
        }
        // Letting go plays the flight as the default, a wall bounce plays over it.
        PlayerMessage_Detached detached;
        player->hub->Post(&detached);
        ASSERT_NE(anims->current, nullptr);
        EXPECT_EQ(anims->current->actorHash, actor);
        EXPECT_EQ(anims->current->animHash, HashName("Fly"));
        PlayerMessage_WallBounce bounce;
        player->hub->Post(&bounce);
        ASSERT_NE(anims->current, nullptr);
        EXPECT_EQ(anims->current->animHash, HashName("Bounce"));
        EXPECT_EQ(anims->current->type, kAnimTemporary);

        // The sound manager under the player holds the character's sound resource.
        auto* sounds = FirstBehaviour<CWendralPlayerSoundManager>(world_, "Player" + std::to_string(i) + "Sounds");
        ASSERT_NE(sounds, nullptr);
        EXPECT_EQ(sounds->player, player);
        ASSERT_NE(sounds->resource, nullptr) << "no sound resource from the character";
        for (const CharacterTone& tone : kCharacterTones) {
            CQBehaviour* emitter = sounds->resource->GetEmitter(tone.id);
            ASSERT_NE(emitter, nullptr) << tone.emitter;
            EXPECT_EQ(emitter->node, NodeIn(world_, tone.emitter));
            EXPECT_EQ(static_cast<CWendralSoundEmitter*>(emitter)->data.sounds[0][1], HashNameExact(tone.sample))
                << tone.emitter;
        }
        EXPECT_EQ(sounds->resource->GetEmitter(kPlayerSoundCut), nullptr) << "no tone is given for a cut rope";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, BuiltCharacters,
    ::testing::Values(LookCase{"FrontEndSkippedEachAvatarsOwn", true, 0, {0, 1, 2, 3}},
                      LookCase{"SoloFirstLookGroup", false, 0, {0, 1, 2, 3}},
                      LookCase{"SoloThirdLookGroupTurnsTheOthersRound", false, 2, {2, 3, 0, 1}}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace default_arena
} // namespace resource_tests
