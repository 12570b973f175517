#pragma once
// The game's modes: its own classes of the framework's Global, FrontEnd, GameLevel and Game
// modes, registered under the framework's names so that the mode stack makes the game's
// classes wherever the framework asks for those modes by name. The Global mode answers the save
// system's questions for the whole run (boot and front end included); the GameLevel mode is
// the game manager that starts the game once its world runs. FrontEnd and Game add nothing to
// the framework's modes yet.

#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "game/modes/game_start.h"
#include "game/startup/progress_hooks.h"

class CMessageDispatcher;

// The save slot the save system's questions are answered for: the first active local user's
// (0 when none, as at boot before anyone has signed in).
int32_t SaveAnswerSlot();
// The game modes' online questions go to the start-up's calls from now on.
void InstallGameModeHooks();

class WendralGlobalMode : public korvex::framework::mode::Global {
public:
    static constexpr const char* kBuiltClass = "WendralGlobalMode";

    WendralGlobalMode() = default;
    // Takes the save answers off the main-menus source before the base destroys the sources.
    ~WendralGlobalMode() override;

    // The base's stage, then, once the sources exist, the save answers.
    int SetSectorStage(int stage, CQSector* sector) override;
    // The progress record's two handlers on a listener of the main-menus source, where the save
    // system asks; once. False while the source does not exist.
    bool AttachSaveAnswers();
    CMessageDispatcher* SaveAnswers() const { return saveAnswers_; }

private:
    CMessageDispatcher* saveAnswers_ = nullptr;
    ProgressHookState progress_;
};

class WendralFrontEndMode : public korvex::framework::mode::FrontEnd {
public:
    static constexpr const char* kBuiltClass = "WendralFrontEndMode";
};

class WendralGameLevelMode : public korvex::framework::mode::GameLevel {
public:
    static constexpr const char* kBuiltClass = "WendralGameLevelMode";

    // The base's update, then the game start: once the world runs (online: once replication
    // has started and no machine still loads), the local-user slots are rebuilt, the start
    // record filled and "OnGameStart" posted, once for the level.
    void Update() override;
    const GameStartWatch& GameStart() const { return start_; }

private:
    GameStartWatch start_;
};

class WendralGameMode : public korvex::framework::mode::Game {
public:
    static constexpr const char* kBuiltClass = "WendralGameMode";
};

// GameLevel, Game, FrontEnd, Global, in registration order.
ClassRows<ModeClassRow> GameModeRows();
void RegisterGameModes();
