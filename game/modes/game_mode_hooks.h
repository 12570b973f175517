#pragma once
// What the game's modes ask of the online layer, which the start-up reaches through its table
// of calls: whether an online game lets the game start, and the end of an online game. Until
// the start-up fills the hooks every game is offline.

#include "engine/core/port_slot.h"
#include "game/modes/game_start.h"

#include <cstdint>

class GameModeHooks {
public:
    virtual ~GameModeHooks() = default;
    virtual OnlineStartState OnlineStart() { return OnlineStartState::kOffline; }
    // The online layer's end of the game (flag as it takes it); answers its result.
    virtual int32_t RequestOnlineEndGame(int32_t /*flag*/) { return 0; }
};

GameModeHooks& GetGameModeHooks();
// Installs the hooks (null puts the offline ones back); answers the previous ones.
GameModeHooks* SetGameModeHooks(GameModeHooks* hooks);

// The end of a game: in an online game, the online layer's end with flag 0. True when the game
// was online and the layer took the request.
bool EndOnlineGame();
