#include "game/startup/game_hooks.h"

#include "engine/core/settings.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "game/ai/ai_registration.h"
#include "game/modes/game_mode_hooks.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_calls_stand_in.h"
#include "game/startup/game_features.h"
#include "game/startup/game_listeners.h"
#include "game/startup/game_modes.h"
#include "game/startup/game_project_settings.h"
#include "game/world/game_save_block.h"
#include "game/startup/game_type_module.h"
#include "game/startup/leaderboard_table.h"
#include "game/world/game_events.h"
#include "game/world/game_registration.h"
#include "game/world/level_player.h"
#include "maths/scalar.h"
#include "media/video/xiph_codecs.h"
#include "platform/kernel/base/timers.h"
#include "platform/save/save_game.h"

namespace {

// Appended: a package the command line named is found first and stays in force.
constexpr int kAppendSetting = 0;
constexpr int32_t kButtonBarsOn = 1;
// A missing save at start-up ends a quiet load without asking the player.
constexpr int kQuietMissingSave = 1;

} // namespace

void GamePreInit(CQSettings* settings)
{
    SetFrameworkDebugSettings(GetFrameworkDebugSettings(), nullptr);
    if (settings == nullptr)
        return;
    settings->Set(kFrontendPackageKey, kFrontendPackage, kAppendSetting);
    settings->Set(kMenuPackageKey, kMenuPackage, kAppendSetting);
    settings->Set(kGamePackageKey, kGamePackage, kAppendSetting);
}

void RegisterGameBehaviours()
{
    RegisterGameFeatureTables();
    RegisterFrameworkClasses();
    RegisterGameModes();
    RegisterGameTypeModule();
    RegisterGameClasses();
    RegisterAIClasses();
    GetGameCalls().SetButtonBarEnabled(kButtonBarsOn);
}

void GameInit()
{
    GameCalls& calls = GetGameCalls();
    InitFrameworkAllocTable(nullptr);
    calls.SetFrameworkOptionWord(kGameFrameworkOptionWord);
    bSaveGameSetQuietMissingSave(kQuietMissingSave);
    RegisterControllerAndCursorClasses();
    CreateGameListeners();
    RegisterGameEvents();
    calls.RegisterSaveData(kGameSaveBlockSize, kGameSaveVersion);
    InitGameSaveSlots();
    calls.RegisterStatsCallbacks(GameStatsCallbacks());
    RegisterGameLeaderboards();
    bkRandomSeed = uint32_t(bGetTicks());
    // The level objects find the running game's players by index.
    static WendralPlayerPort players;
    SetLevelPlayerPort(&players);
    InstallAIInput();
    InstallGameModeHooks();
    StartBootLoadMode();
}

void GamePreShutdown()
{
    PostFrameworkShutdownRequest();
}

void GameShutdown()
{
    SetLevelPlayerPort(nullptr);
    SetGameModeHooks(nullptr);
    DeleteGameListeners();
    bdClearXiphCodecs();
}

void GameStartupHooks::ProjectSettings(void* settings, void* companion)
{
    GameProjectSettings(settings, companion);
}

uint32_t GameStartupHooks::SupportedLanguages()
{
    return kGameSupportedLanguages;
}

int GameStartupHooks::DefaultLanguage()
{
    return kGameDefaultLanguage;
}
