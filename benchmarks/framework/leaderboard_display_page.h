#pragma once
// The menu frame's leaderboard display: a fade display of two boards of ten cloned entries (a
// rank, a name and a score column and a picture each) shown on a ready page of ten rows, then
// polled idle each frame as the page's sector update polls it (no request pending, no label or
// row refresh left). Timed: one idle poll, against the engine's paced frame.

#include "benchmarks/engine/best_time.h"

#include "framework/users/leaderboard_display.h"
#include "support/leaderboard_display_scene.h"

namespace leaderboard_bench {

struct Times {
    double idlePoll = 0.0;
    bool rowsShown = false;
};

inline Times TimeLeaderboardDisplay(int rounds, int frames)
{
    using namespace korvex::framework::menu;
    Times times;
    test_support::LeaderboardDisplayScene s(10);
    MenuComponent_LeaderboardDisplay_FadeDisplay* display = s.Build(0x61, {0x61, 0x62}, {0x61, 0x62});
    display->Activate(0);
    s.Script(1, 10, 40, 10);
    const bool settled = s.Settle();
    times.rowsShown = settled && display->CurrentBoard() != nullptr && display->CurrentBoard()->entryCount == 10 &&
                      display->CurrentBoard()->entries[9].row.used == 1;
    times.idlePoll = BestSecondsPerRun(rounds, frames, [display] { display->OnSectorUpdate(); });
    return times;
}

} // namespace leaderboard_bench
