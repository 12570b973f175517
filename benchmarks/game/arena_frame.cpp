// Times the reference four-player frame: the default arena as the build writes it, its round
// started with player 0 left idle and players 1 to 3 computer players, its HUD and its sound
// emitters in the world. Each frame's update is timed on its own; the median of the frames of
// the round counts (the machine may be loaded by other work), printed with its share of a 2 ms
// frame budget, beside the thread's CPU time over the whole round. Target: the median frame at
// most 1.0 of the budget.

#include "game/world/default_arena.h"

#include "support/memory_system.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWarmFrames = 30;
constexpr int kFrames = 900;
constexpr double kBudget = 0.002;
constexpr double kTarget = 1.0;

double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    resource_tests::default_arena::DrivenDefaultArena arena;
    if (!arena.Begin()) {
        std::printf("the built arena did not load (is bin/packages/w_defaultarena_*.pc written?)\n");
        return 1;
    }
    for (int i = 0; i < resource_tests::default_arena::kArenaPlayers; ++i) {
        if (!arena.ArenaPlayer(i)->built) {
            std::printf("player %d was not built\n", i);
            return 1;
        }
    }
    arena.StartRound();
    for (int frame = 0; frame < kWarmFrames; ++frame)
        arena.StepArena();
    std::vector<double> frames;
    frames.reserve(kFrames);
    int deaths = 0;
    int32_t lives = arena.ArenaPlayer(0)->lives;
    int inPlay = 0;
    int hooks = 0;
    const CQWorldNode* hooked[resource_tests::default_arena::kArenaPlayers] = {};
    const double cpuStart = ThreadSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        arena.StepArena();
        frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (arena.ArenaPlayer(0)->lives < lives) {
            ++deaths;
            lives = arena.ArenaPlayer(0)->lives;
        }
        // The computer players' play in the timed frames: frames in play and hooks on.
        for (int i = 1; i < resource_tests::default_arena::kArenaPlayers; ++i) {
            const CWendralPlayer* p = arena.ArenaPlayer(i);
            inPlay += p->waitingForRespawn == 0 ? 1 : 0;
            hooks += hooked[i] == nullptr && p->attachPoint != nullptr ? 1 : 0;
            hooked[i] = p->attachPoint;
        }
    }
    const double cpu = (ThreadSeconds() - cpuStart) / kFrames;
    arena.End();
    std::sort(frames.begin(), frames.end());
    const double median = frames[frames.size() / 2];
    const double slowest = frames.back();
    std::printf("arena frame: 4 players (player 0 idle, 3 computer players), %d frames timed, player 0 died %d "
                "times\n",
                kFrames, deaths);
    std::printf("computer players: in play %.1f%% of their timed frames, %d hooks on\n",
                100.0 * inPlay / (kFrames * (resource_tests::default_arena::kArenaPlayers - 1)), hooks);
    std::printf("update per frame: median %.3f us, slowest %.3f us; thread CPU time %.3f us a frame\n",
                median * 1e6, slowest * 1e6, cpu * 1e6);
    std::printf("share of the 2 ms frame budget (median): %.3f (target at most %.1f) %s\n", median / kBudget, kTarget,
                median / kBudget <= kTarget ? "met" : "MISSED");
    return 0;
}
