#pragma once
// The built worlds of a game beside each other, as the program loads them: the Global world
// (under the name the framework's mode gives it), the common game world and the default
// arena, with the classes their nodes are made of registered; for the tests of what the
// three hold together.

#include "default_arena.h"

#include "engine/animation/actor_asset_creators.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_settings.h"
#include "framework/registration/framework_registration.h"
#include "game/hud/player_hud.h"
#include "game/modes/game_start.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/world/game_globals.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace resource_tests {
namespace default_arena {

class BuiltWorldsTest : public DefaultArenaTest {
protected:
    void SetUp() override
    {
        DefaultArenaTest::SetUp();
        // The creators make the handles the worlds' assets name (the tricks' pictures), as the
        // world system's start makes them in the program.
        CreateAssetCreatorRegistry();
        RegisterEngineAssetCreators();
        RegisterBehaviourClass<CWendralSoundEmitter>(CWendralSoundEmitter::kClassName, 0);
        RegisterBehaviourClass<CWendralMasterSoundManagerInGame>(CWendralMasterSoundManagerInGame::kClassName, 0);
        RegisterBehaviourClass<CWendralGuiSoundManager>(CWendralGuiSoundManager::kClassName, 0);
        RegisterBehaviourClass<CWendralSoundContextController>(CWendralSoundContextController::kClassName, 0);
        RegisterBehaviourClass<CPlayerHud>(CPlayerHud::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourTextureOverlay>(
            korvex::overlay::BehaviourTextureOverlay::kClassName, 0);
        // What the Global world's controllers, data tables, menu set and dialog page are made of,
        // where the arena's fixture has not registered its own.
        for (const ClassRows<BehaviourClassRow>& rows :
             {EngineBehaviourRows(), FrameworkMenuRows(), FrameworkOverlayRows()})
            for (size_t i = 0; i < rows.count; ++i) {
                const BehaviourClassRow& row = rows.rows[i];
                if (row.create != nullptr && FindBehaviourType(HashName(row.name)) == nullptr)
                    RegisterBehaviourType(row.name, row.alignment, 1, row.flags, row.size, row.create, row.construct);
            }
        HashBehaviourKindTable();
        savedSwitches_ = GetFrameworkDebugSettings()->switches;
        savedGameType_ = GameType;
        savedSetup_ = GameSetup;
        savedFromLevelSelection_ = StartedFromLevelSelection;
    }
    void TearDown() override
    {
        SetInGameSoundManager(nullptr);
        ForgetNoInGameSoundManagerReports();
        GetFrameworkDebugSettings()->switches = savedSwitches_;
        GameType = savedGameType_;
        GameSetup = savedSetup_;
        StartedFromLevelSelection = savedFromLevelSelection_;
        DefaultArenaTest::TearDown();
        DeleteAssetCreatorRegistry();
    }
    // The three worlds as a game holds them: the Global world (which the framework's mode of
    // that name holds), the Game mode's and the level.
    void OpenAll()
    {
        global_ = OpenBuiltWorld("w_Global");
        ASSERT_NE(global_, nullptr);
        global_->SetWorldName("Global", "", 0);
        game_ = OpenBuiltWorld("w_GameCommonWendral");
        ASSERT_NE(game_, nullptr);
        OpenBuiltArena();
    }
    static CQWorldNode* NodeIn(CQMode_World* world, const std::string& name)
    {
        return world->FindNodeByHash(HashName(name.c_str()));
    }
    template <typename T>
    T* FirstBehaviour(CQMode_World* world, const std::string& name) const
    {
        CQWorldNode* node = NodeIn(world, name);
        CQBehaviour* first = node != nullptr ? node->GetBehaviourAt(0) : nullptr;
        return first != nullptr && first->IsA(T::GetTypeId()) ? static_cast<T*>(first) : nullptr;
    }

    CQMode_World* global_ = nullptr;
    CQMode_World* game_ = nullptr;
    uint16_t savedSwitches_ = 0;
    int32_t savedGameType_ = 0;
    GameSetupTables savedSetup_{};
    bool savedFromLevelSelection_ = false;
};

} // namespace default_arena
} // namespace resource_tests
