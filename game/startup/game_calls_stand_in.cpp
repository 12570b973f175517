#include "game/startup/game_calls_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<GameCalls> g_calls;

} // namespace

GameCalls& GetGameCalls()
{
    return g_calls.Get();
}

GameCalls* SetGameCalls(GameCalls* calls)
{
    return g_calls.Set(calls);
}
