#pragma once
// The game's start-up and shutdown as the engine calls them through its game hooks: the
// project settings before the platform starts, the package names once the settings store
// exists, the registration of the game's features, modes, types and classes (with the
// framework's), the game's start at the end of engine start-up, and its two shutdown steps.

#include "engine/core/game_hooks.h"

#include <cstdint>

class CQSettings;

constexpr char kFrontendPackageKey[] = "frontendPackage";
constexpr char kFrontendPackage[] = "w_FrontEndWend";
constexpr char kMenuPackageKey[] = "menuPackage";
constexpr char kMenuPackage[] = "w_MenuWendral";
constexpr char kGamePackageKey[] = "gamePackage";
constexpr char kGamePackage[] = "w_GameCommonWendral";

// The word the game gives the front end's option word.
constexpr uint16_t kGameFrameworkOptionWord = 1;

// The framework's pre-initialisation (the command line's debug switches, so that they hold
// when the framework's classes register), then the three package names; a name the command
// line gave is kept.
void GamePreInit(CQSettings* settings);
// The game's feature tables, the framework's classes, the game's modes under the framework's
// names, the game's type module and behaviour classes; then the menus' button bars are on.
void RegisterGameBehaviours();
// The framework's allocation table and the game's two words, the controller and cursor
// classes, the system-event listeners, the game's events, the save data and its four slots,
// the statistics callbacks, the leaderboards, the random seed, and last the boot mode.
void GameInit();
// Asks the framework to shut down.
void GamePreShutdown();
// Deletes the system-event listeners and clears the codec table.
void GameShutdown();

class GameStartupHooks final : public GameHooks {
public:
    void ProjectSettings(void* settings, void* companion) override;
    uint32_t SupportedLanguages() override;
    int DefaultLanguage() override;
    void PreInit(CQSettings* settings) override { GamePreInit(settings); }
    void RegisterClasses() override { RegisterGameBehaviours(); }
    void Init() override { GameInit(); }
    void PreShutdown() override { GamePreShutdown(); }
    void Shutdown() override { GameShutdown(); }
};
