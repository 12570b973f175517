#pragma once
// The game's modes: its own classes of the framework's Global, FrontEnd, GameLevel and Game
// modes, registered under the framework's names so that the mode stack makes the game's
// classes wherever the framework asks for those modes by name. They add nothing to the
// framework's modes yet; the game's systems join them as they are built.

#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"

class WendralGlobalMode : public korvex::framework::mode::Global {
public:
    static constexpr const char* kBuiltClass = "WendralGlobalMode";
};

class WendralFrontEndMode : public korvex::framework::mode::FrontEnd {
public:
    static constexpr const char* kBuiltClass = "WendralFrontEndMode";
};

class WendralGameLevelMode : public korvex::framework::mode::GameLevel {
public:
    static constexpr const char* kBuiltClass = "WendralGameLevelMode";
};

class WendralGameMode : public korvex::framework::mode::Game {
public:
    static constexpr const char* kBuiltClass = "WendralGameMode";
};

// GameLevel, Game, FrontEnd, Global, in registration order.
ClassRows<ModeClassRow> GameModeRows();
void RegisterGameModes();
