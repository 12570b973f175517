#pragma once
// The online layer as the game's modes reach it through their hooks, recording each end
// request (the flag it was asked with) and answering 1; online or offline as a test sets it.

#include "game/modes/game_mode_hooks.h"

#include <cstdint>
#include <vector>

namespace resource_tests {

struct OnlineEndHooks : GameModeHooks {
    OnlineStartState OnlineStart() override { return online; }
    int32_t RequestOnlineEndGame(int32_t flag) override
    {
        flags.push_back(flag);
        return 1;
    }
    OnlineStartState online = OnlineStartState::kOffline;
    std::vector<int32_t> flags;
};

} // namespace resource_tests
