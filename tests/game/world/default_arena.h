#pragma once
// The default arena as the build writes it: the world's two packages read from the program
// folder's packages folder and opened through the real mode stack, with the game's classes the
// arena names registered; for the arena tests and the arena frame benchmark.

#include "../player/player_arena.h"

#include "engine/animation/actor_data.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/world_mode.h"
#include "framework/base/framework_schema.h"
#include "framework/registration/framework_registration.h"
#include "game/ai/ai_player_controller.h"
#include "game/ai/ai_registration.h"
#include "game/hud/solo_mode_huds.h"
#include "game/hud/player_hud.h"
#include "game/hud/player_markers.h"
#include "game/player/human_input.h"
#include "game/objects/level_interactives.h"
#include "game/objects/player_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/player/player_anim.h"
#include "game/modes/solo_modes.h"
#include "game/objects/wendral_camera.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_globals.h"
#include "game/world/level_objects.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/message_capture.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <cctype>
#include <string>
#include <vector>

namespace resource_tests {
namespace default_arena {

inline constexpr char kArenaWorld[] = "w_DefaultArena";
inline constexpr int kArenaPlayers = 4;

// The built package of that file name (without ".pc"); empty when the build wrote none.
inline std::vector<uint8_t> BuiltArenaPackage(const std::string& name)
{
    const std::string text =
        test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
    return std::vector<uint8_t>(text.begin(), text.end());
}

class DefaultArenaTest : public player_arena::PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterFrameworkTypeModule();
        RegisterGameTypeModule();
        RegisterBehaviourClass<CWendralCamera>(CWendralCamera::kClassName, 1);
        RegisterBehaviourClass<CWendralGameModeSoloMakeFrag>(CWendralGameModeSoloMakeFrag::kClassName, 1);
        RegisterBehaviourClass<CGameModeSoloMakeFragHud>(CGameModeSoloMakeFragHud::kClassName, 1);
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 1);
        RegisterBehaviourClass<CGravityVortex>(CGravityVortex::kClassName, 1);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourSoundEmitter>(CQBehaviourSoundEmitter::kClassName, 0);
        // The level's player HUDs and their portraits and icons.
        RegisterBehaviourClass<CPlayerHud>(CPlayerHud::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourTextureOverlay>(
            korvex::overlay::BehaviourTextureOverlay::kClassName, 0);
        // The computer players' models, evaluators, world view and controllers, and the groups
        // that list a model's variables and rule tables.
        RegisterBehaviourClass<CQBehaviourGroup>(CQBehaviourGroup::kClassName, 0);
        RegisterBehaviourClass<DynamicLight>(DynamicLight::kClassName, 0);
        RegisterAIClasses();
        // The characters' animation and sound resources and each player's managers.
        RegisterBehaviourClass<CPlayerAnimResource>(CPlayerAnimResource::kClassName, 0);
        RegisterBehaviourClass<CPlayerAnimManager>(CPlayerAnimManager::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerSoundEmitter>(CWendralPlayerSoundEmitter::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerSoundResource>(CWendralPlayerSoundResource::kClassName, 0);
        RegisterBehaviourClass<CWendralPlayerSoundManager>(CWendralPlayerSoundManager::kClassName, 0);
        // Player 0's lead marker.
        RegisterBehaviourClass<CPlayerInGameGuiTriggered>(CPlayerInGameGuiTriggered::kClassName, 1);
        HashBehaviourKindTable();
        for (int32_t i = 0; i < kGamePlayerCount; ++i) {
            savedComputer_[i] = IsComputerPlayer(i);
            SetComputerPlayer(i, i != 0);
        }
        // Computer players get the AI's input, as the game's start-up gives it them.
        previousMaker_ = SetAIInputComponentMaker(&MakeAIInputComponent);
    }
    void TearDown() override
    {
        for (CQMode_World* world : others_)
            Remove(world);
        others_.clear();
        PlayerArenaTest::TearDown();
        SetAIInputComponentMaker(previousMaker_);
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            SetComputerPlayer(i, savedComputer_[i]);
    }

public:
    // Opens the built arena until it runs; the four players by index.
    void OpenBuiltArena()
    {
        const std::vector<uint8_t> world = BuiltArenaPackage(test_support::WorldPackageName("", kArenaWorld));
        const std::vector<uint8_t> references =
            BuiltArenaPackage(test_support::WorldReferencePackageName("", kArenaWorld));
        ASSERT_FALSE(world.empty()) << "the build wrote no arena";
        ASSERT_FALSE(references.empty()) << "the build wrote no arena references";
        loader_->files[test_support::WorldPackageName("", kArenaWorld)] = world;
        loader_->files[test_support::WorldReferencePackageName("", kArenaWorld)] = references;
        test_support::MessageCapture messages;
        world_ = OpenWorld(nullptr, 0, kArenaWorld, nullptr, kWorldOpenBootSetting);
        ASSERT_NE(world_, nullptr);
        const bool running = RunUntil([&] { return world_->LoadState() == kWorldLoadRunning; });
        loadMessages_ = messages.Messages();
        if (!running)
            for (const std::string& message : loadMessages_)
                ADD_FAILURE() << message;
        ASSERT_TRUE(running);
        GatherArenaPlayers();
    }
    // The arena's four players, by their nodes' names; player 0 is the fixture's player.
    void GatherArenaPlayers()
    {
        for (int i = 0; i < kArenaPlayers; ++i) {
            CQWorldNode* node = Named(("Player" + std::to_string(i)).c_str());
            CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
            ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId())) << "player " << i;
            players_[i] = static_cast<CWendralPlayer*>(prop);
        }
        player_ = players_[0];
    }
    // A built world other than the arena, from its two packages, run until it runs; removed at
    // the test's end.
    CQMode_World* OpenBuiltWorld(const std::string& name)
    {
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& package :
             {test_support::WorldPackageName("", lower), test_support::WorldReferencePackageName("", lower)}) {
            std::vector<uint8_t> bytes = BuiltArenaPackage(package);
            EXPECT_FALSE(bytes.empty()) << package << " was not built";
            loader_->files[package] = bytes;
        }
        test_support::MessageCapture messages;
        CQMode_World* opened = OpenWorld(nullptr, 0, lower.c_str(), nullptr, kWorldOpenBootSetting);
        if (opened == nullptr)
            return nullptr;
        others_.push_back(opened);
        if (!RunUntil([&] { return opened->LoadState() == kWorldLoadRunning; })) {
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << name << ": " << message;
            return nullptr;
        }
        return opened;
    }
    // The solo game's start with the four players taking part.
    void StartRound()
    {
        GameStartRecord record;
        record.playerCount = kArenaPlayers;
        record.playerNodeCount = kArenaPlayers;
        for (int i = 0; i < kArenaPlayers; ++i)
            record.playerNodes[i] = players_[i]->node;
        PostGameEvent("OnGameStart", nullptr, &record);
    }
    template <typename T>
    T* BehaviourOf(const char* name, uint8_t kind) const
    {
        CQWorldNode* node = Named(name);
        CQBehaviour* b = node != nullptr ? node->GetBehaviour(kind) : nullptr;
        return b != nullptr && b->IsA(T::GetTypeId()) ? static_cast<T*>(b) : nullptr;
    }
    void StepArena() { Step(); }
    CWendralPlayer* ArenaPlayer(int i) const { return players_[i]; }

protected:
    CWendralPlayer* players_[kArenaPlayers] = {};
    std::vector<CQMode_World*> others_;

private:
    bool savedComputer_[kGamePlayerCount] = {};
    AIInputComponentMaker previousMaker_ = nullptr;
};

// The arena as the program loads it: the Global world at boot (the characters' resource group,
// which gives each player its look), the Game mode's world, then the level with the characters'
// package it names, and the actor type's fix-up registered as the program registers it.
class ProgramOrderArenaTest : public DefaultArenaTest {
protected:
    void SetUp() override
    {
        DefaultArenaTest::SetUp();
        for (const ClassRows<BehaviourClassRow>& rows :
             {EngineBehaviourRows(), FrameworkMenuRows(), FrameworkOverlayRows(), FrameworkScreenFadeRows()})
            for (size_t i = 0; i < rows.count; ++i) {
                const BehaviourClassRow& row = rows.rows[i];
                if (row.create != nullptr && FindBehaviourType(HashName(row.name)) == nullptr)
                    RegisterBehaviourType(row.name, row.alignment, 1, row.flags, row.size, row.create, row.construct);
            }
        HashBehaviourKindTable();
        savedGameType_ = GameType;
        savedSetup_ = GameSetup;
    }
    void TearDown() override
    {
        for (CQMode_World* world : others_)
            Remove(world);
        others_.clear();
        GameType = savedGameType_;
        GameSetup = savedSetup_;
        DefaultArenaTest::TearDown();
        if (actorTypeRegistered_) {
            bkSetResourceFixup(kActrResourceType, nullptr);
            bkSetResourceRelease(kActrResourceType, nullptr);
        }
    }
    // The three worlds' built packages and the characters' under the names the worlds ask for.
    void AddBuiltPackages()
    {
        for (const char* world : {"w_global", "w_gamecommonwendral", "w_defaultarena"})
            for (const std::string& package :
                 {test_support::WorldPackageName("", world), test_support::WorldReferencePackageName("", world)}) {
                std::vector<uint8_t> bytes = BuiltArenaPackage(package);
                EXPECT_FALSE(bytes.empty()) << package << " was not built";
                loader_->files[package] = bytes;
            }
        std::vector<uint8_t> characters = BuiltArenaPackage("WendralCharacters");
        EXPECT_FALSE(characters.empty()) << "WendralCharacters was not built";
        loader_->files["wendralcharacters"] = characters;
    }
    // A world whose packages are served, run until it runs; kept for removal at the end.
    CQMode_World* OpenBuilt(const std::string& name)
    {
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        test_support::MessageCapture messages;
        CQMode_World* opened = OpenWorld(nullptr, 0, lower.c_str(), nullptr, kWorldOpenBootSetting);
        if (opened == nullptr || !RunUntil([&] { return opened->LoadState() == kWorldLoadRunning; })) {
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << name << ": " << message;
            return nullptr;
        }
        others_.push_back(opened);
        return opened;
    }
    // The worlds in the program's order; the arena is the fixture's world.
    void LoadArena()
    {
        AddBuiltPackages();
        bRegisterActorResourceType();
        actorTypeRegistered_ = true;
        GameType = kGameTypeSolo;
        ResetGameSetup();
        CQMode_World* global = OpenBuilt("w_Global");
        ASSERT_NE(global, nullptr);
        global->SetWorldName("Global", "", 0);
        ASSERT_NE(OpenBuilt("w_GameCommonWendral"), nullptr);
        world_ = OpenBuilt(kArenaWorld);
        ASSERT_NE(world_, nullptr);
        others_.pop_back();
        GatherArenaPlayers();
    }

private:
    bool actorTypeRegistered_ = false;
    int32_t savedGameType_ = 0;
    GameSetupTables savedSetup_{};
};

// The arena driven outside GoogleTest (the benchmark).
class DrivenDefaultArena : public DefaultArenaTest {
public:
    void TestBody() override {}
    bool Begin()
    {
        SetUp();
        OpenBuiltArena();
        return !::testing::Test::HasFatalFailure() && players_[0] != nullptr;
    }
    void End() { TearDown(); }
};

} // namespace default_arena
} // namespace resource_tests
