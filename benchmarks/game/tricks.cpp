// Times one frame of four players' fifteen real trick detectors and their statistics in the
// player tests' arena, on the worst path: every player in flight with each of its Big0,
// Triangle, Square and Sponge detectors holding a loop one corner short of closing, so that
// each walks a full 600-sample stretch of history against its closing side every frame. The
// baseline, in the same run, is the same side tests over the same samples in a plain loop.
// Target: at most 2 times the baseline; the share of the 2 ms frame budget is printed. The
// best of several rounds counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "game/player/player_arena.h"

#include "engine/core/frame_loop.h"
#include "game/player/player_statistics.h"
#include "game/player/trick.h"
#include "game/player/trick_detectors.h"
#include "game/player/wendral_player.h"
#include "maths/transform.h"
#include "support/memory_system.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 2000;
constexpr int kPlayers = 4;
constexpr double kTarget = 2.0;
constexpr double kBudgetSeconds = 0.002;

volatile int32_t g_crossings = 0;

class TricksArena : public resource_tests::player_arena::DrivenArena {
public:
    bool Begin()
    {
        SetUp();
        resource_tests::player_arena::ArenaRecords records;
        records.extraPlayers = kPlayers - 1;
        records.extraPoints = 30;
        OpenArena(records);
        return player_ != nullptr && player_->built;
    }
};

struct LoopSetup {
    int32_t detectorId;
    std::vector<int32_t> corners;
};

// Corners on the rows above y = 300; every sample lies at (960, 50), below all of them, so
// no side is crossed and no loop closes.
const LoopSetup kLoops[] = {
    {0, {12, 15}},             // Big0
    {12, {2, 4, 23}},          // Triangle
    {11, {2, 4, 24, 22}},      // Square
    {10, {2, 4, 25, 21}},      // Sponge
};

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    TricksArena arena;
    if (!arena.Begin()) {
        std::printf("the arena did not load\n");
        return 1;
    }
    timedelta = 1.0f / 60.0f;
    std::vector<CWendralPlayer*> players;
    std::vector<CTrickList*> lists;
    std::vector<PlayerStatistics*> statistics;
    std::vector<CTrickBig0*> loops;
    for (int i = 0; i < kPlayers; ++i) {
        CWendralPlayer* player = arena.PlayerOf(i == 0 ? "Hero" : "Hero" + std::to_string(i));
        CTrickList* list = TrickListOf(player);
        PlayerStatistics* stats = StatisticsOf(player);
        if (list == nullptr || list->count != kTrickDetectorCount || stats == nullptr) {
            std::printf("player %d has no trick list of %d detectors or no statistics\n", i, int(kTrickDetectorCount));
            return 1;
        }
        player->attachPoint = nullptr;
        player->lastAttachPoint = nullptr;
        player->velocity = {200.0f, 50.0f, 0.0f, 0.0f};
        player->node->TransformField()->position = {960.0f, 1000.0f, 0.0f, 1.0f};
        for (PlayerTrailSample& sample : player->trail)
            sample = {960, 50};
        player->trailWrite = 0;
        player->trailCount = kPlayerTrailSamples;
        for (const LoopSetup& setup : kLoops) {
            auto* loop = static_cast<CTrickBig0*>(list->FindById(setup.detectorId));
            if (loop == nullptr || int32_t(setup.corners.size()) != loop->corners) {
                std::printf("player %d lacks loop detector %d\n", i, int(setup.detectorId));
                return 1;
            }
            for (size_t c = 0; c < setup.corners.size(); ++c) {
                loop->corner[c] = arena.NodeNamed("Point" + std::to_string(setup.corners[c]));
                loop->cornerHistory[c] = 0;
            }
            // The stretch runs from the sample before corner 0's to the newest (599): all 600.
            loop->cornerHistory[0] = 1;
            loop->last = loop->corners - 1;
            loops.push_back(loop);
        }
        players.push_back(player);
        lists.push_back(list);
        statistics.push_back(stats);
    }
    const double trickTime = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (int i = 0; i < kPlayers; ++i) {
            lists[size_t(i)]->Update();
            statistics[size_t(i)]->Update(timedelta);
        }
    });
    for (CTrickBig0* loop : loops)
        if (loop->last != loop->corners - 1) {
            std::printf("a loop detector was reset: the path is not the worst one\n");
            return 1;
        }
    // The same side tests, plainly: each loop's closing side against the 600 samples.
    std::vector<Vector4> sides;
    for (CTrickBig0* loop : loops) {
        const Vector4 p = loop->corner[0]->TransformField()->position;
        const Vector4 q = loop->corner[loop->corners - 1]->TransformField()->position;
        sides.push_back(p);
        sides.push_back({p.x - q.x, p.y - q.y, 0.0f, 0.0f});
    }
    const double baseTime = BestSecondsPerRun(kRounds, kFrames, [&] {
        int32_t crossings = 0;
        for (size_t l = 0; l < loops.size(); ++l) {
            const PlayerTrailSample* trail = loops[l]->player->trail;
            const Vector4& p = sides[2 * l];
            const Vector4& d = sides[2 * l + 1];
            float previous = 0.0f;
            for (int32_t i = kPlayerTrailSamples - 1; i >= 0; --i) {
                const float side = (float(trail[i].x) - p.x) * d.y - (float(trail[i].y) - p.y) * d.x;
                crossings += (side > 0.0f && previous < 0.0f) || (side < 0.0f && previous > 0.0f) ? 1 : 0;
                previous = side;
            }
        }
        g_crossings = g_crossings + crossings;
    });
    const double ratio = trickTime / baseTime;
    std::printf("frame: %d players, %d detectors each, %d loop detectors walking %d samples\n", kPlayers,
                int(kTrickDetectorCount), int(loops.size()), int(kPlayerTrailSamples));
    std::printf("detectors and statistics: %.3f us per frame (%.2f %% of the 2 ms budget); plain side tests: %.3f us; "
                "ratio %.3f, target at most %.1f: %s\n",
                trickTime * 1e6, 100.0 * trickTime / kBudgetSeconds, baseTime * 1e6, ratio, kTarget,
                ratio <= kTarget ? "met" : "not met");
    arena.End();
    return 0;
}
