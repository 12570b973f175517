#include "game/world/level_player.h"

namespace {

LevelPlayerPort* g_levelPlayers = nullptr;

} // namespace

LevelPlayerPort* SetLevelPlayerPort(LevelPlayerPort* port)
{
    LevelPlayerPort* previous = g_levelPlayers;
    g_levelPlayers = port;
    return previous;
}

LevelPlayerPort* GetLevelPlayerPort()
{
    return g_levelPlayers;
}
