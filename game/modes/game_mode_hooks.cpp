#include "game/modes/game_mode_hooks.h"

namespace {

constinit HookSlot<GameModeHooks> g_hooks;

} // namespace

GameModeHooks& GetGameModeHooks()
{
    return g_hooks.Get();
}

GameModeHooks* SetGameModeHooks(GameModeHooks* hooks)
{
    return g_hooks.Set(hooks);
}

bool EndOnlineGame()
{
    GameModeHooks& hooks = GetGameModeHooks();
    if (hooks.OnlineStart() == OnlineStartState::kOffline)
        return false;
    return hooks.RequestOnlineEndGame(0) != 0;
}
