// One frame of a four-player arena's animation: 4 player actors (40 nodes, two blended
// loops and a cross-fade every second) and 30 props (5 nodes, one loop). Prints the workers'
// advance, sample and blend on the "Animation Task Pool" against the same work on one thread
// in the same run (target: at least 2 times faster with 4 workers), and the main thread's
// share of the 2 ms frame budget for event dispatch, morphs and draw submission (target: at
// most 10 %).

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actor_draw_submission.h"
#include "best_time.h"
#include "profile_window.h"
#include "display/device/display.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_runs.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_evaluation.h"
#include "engine/animation/anim_state_events.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/animation/morph_targets.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "platform/app/display_flags.h"
#include "support/actor_data_writer.h"
#include "support/display_session.h"
#include "support/memory_system.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kProps = 30;
constexpr int kWorkers = 4;
constexpr int kAnimationPool = 1;
constexpr int kFramesPerRun = 60;
constexpr double kBudgetSeconds = 2e-3;
constexpr double kSpeedTarget = 2.0;
constexpr double kMainShareTarget = 0.10;

// A chain keyed on every frame of two loops (frames 0-59 and 60-119), one deferred event a loop.
test_support::ActorDataDesc Keyed(int nodes)
{
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(nodes, 0);
    for (int a = 0; a < 2; ++a) {
        test_support::ActorAnimDesc anim;
        anim.name = a == 0 ? "walk" : "run";
        anim.firstFrame = KeyTimeOfFrame(60 * a);
        anim.lastFrame = KeyTimeOfFrame(60 * a + 59);
        anim.flags = kAnimHasEvents;
        for (int n = 0; n < nodes; ++n) {
            desc.nodes[size_t(n)].flags = kDataNodePositionKeys | kDataNodeOrientKeys;
            desc.nodes[size_t(n)].orientation.offset = {-1, -1, -1, -1};
            desc.nodes[size_t(n)].orientation.scale = {1.0f / 30000, 1.0f / 30000, 1.0f / 30000, 1.0f / 30000};
            test_support::ActorChannelDesc keys;
            for (int f = 60 * a; f < 60 * a + 60; ++f) {
                keys.positionTimes.push_back(uint16_t(f));
                keys.positions.push_back({uint16_t(f * 3 + n), uint16_t(f), uint16_t(n)});
                keys.orientTimes.push_back(uint16_t(f));
                keys.orients.push_back({30000, uint16_t(30000 + 50 * (f % 60)), 30000, 60000});
            }
            anim.channelNodes.push_back(n);
            anim.channels.push_back(keys);
        }
        desc.anims.push_back(anim);
    }
    desc.nodes[1].keys = {{20, kEventKeyAction, "", 0}, {80, kEventKeyAction, "", 0}};
    return desc;
}

ActorData* Fix(std::vector<uint8_t> bytes)
{
    bkResource* r = bFixupActor(nullptr, nullptr, 1, nullptr, bytes.data(), uint32_t(bytes.size()));
    return r != nullptr ? bActorDataOf(r) : nullptr;
}

struct Scene {
    std::vector<Actor*> actors;
    int frame = 0;
    AnimStatePreset preset{};
    AnimStateAnimationItem items[2]{};
};

Actor* MakeActor(ActorData* data, bool player)
{
    Actor* actor = bCreateActor(nullptr, data, 1, 0, 0, 0);
    if (actor == nullptr || bCreateActorAnimStates(actor, 16, 8) == nullptr)
        return nullptr;
    AnimStateTree* tree = bActorStateTree(actor);
    AnimStateNode* group = bCreateAnimState(tree, nullptr);
    bStartNodeGroup(tree, group, data, 0);
    for (int a = 0; a < (player ? 2 : 1); ++a) {
        AnimStateNode* node = bCreateAnimState(tree, group);
        bStartNodeAnimation(tree, node, &data->anims[a], 1.0f, 0.3f * float(a), 0, kLoopForEver);
        bSetNodeBlend(node, a == 0 ? 0.6f : 0.4f, 0.0f, -1.0f, 0);
    }
    actor->onScreen = 1;
    return actor;
}

void Evaluate(void* first, int count, int, uintptr_t, uintptr_t)
{
    auto** actors = static_cast<Actor**>(first);
    for (int i = 0; i < count; ++i) {
        bAdvanceActorAnimation(actors[i], 1.0f);
        bSampleActorAnimation(actors[i]);
        bBlendActorAnimation(actors[i], 1.0f);
    }
}

// Once a second each player cross-fades into the other loop.
void CrossFades(Scene& scene, ActorData* data)
{
    if (++scene.frame % 60 != 0)
        return;
    const int which = (scene.frame / 60) % 2;
    scene.items[0].animationKey = data->anims[which].nameKey;
    scene.items[0].weight = 1.0f;
    scene.items[0].speed = 1.0f;
    scene.items[0].loops = 255;
    scene.preset.animations = scene.items;
    scene.preset.animationCount = 1;
    for (int p = 0; p < kPlayers; ++p)
        bCrossFadeAnimation(bActorStateTree(scene.actors[size_t(p)]), data, &scene.preset, 0.25f);
}

// A run of actors one task evaluates: several actors a task, so each is worth its hand-off.
struct Chunk {
    Actor** actors;
    int count;
};

void EvaluateChunks(void* first, int count, int, uintptr_t, uintptr_t)
{
    auto* chunks = static_cast<Chunk*>(first);
    for (int i = 0; i < count; ++i)
        Evaluate(chunks[i].actors, chunks[i].count, sizeof(Actor*), 0, 0);
}

uint32_t NodesOf(const void* item)
{
    return uint32_t((*static_cast<Actor* const*>(item))->data->nodeCount);
}

// `parts` runs of about the same number of nodes (the actors' cost), in order.
std::vector<Chunk> ChunksOf(std::vector<Actor*>& actors, int parts)
{
    std::vector<ItemRun> runs(size_t(std::max(parts, 1)));
    const int made = bSplitIntoEvenRuns(actors.data(), int(actors.size()), int(sizeof(Actor*)), NodesOf, parts,
                                        runs.data());
    std::vector<Chunk> chunks;
    for (int r = 0; r < made; ++r)
        chunks.push_back({actors.data() + runs[size_t(r)].first, runs[size_t(r)].count});
    return chunks;
}

void Nothing(void*, int, int, uintptr_t, uintptr_t) {}

struct WorkerFigures {
    double single = 0.0;   // seconds a frame on one thread
    double perActor = 0.0;  // on the pool, the actors handed out as items (the pool cuts them into tasks)
    double chunked = 0.0;   // on the pool, one run of actors of about equal nodes a runner
    int chunks = 0;
};

// The workers' frame at a load of `props` props beside the players.
WorkerFigures MeasureWorkers(ActorData* player, ActorData* prop, int props)
{
    WorkerFigures out;
    Scene one;
    Scene pool;
    for (int i = 0; i < kPlayers + props; ++i) {
        one.actors.push_back(MakeActor(i < kPlayers ? player : prop, i < kPlayers));
        pool.actors.push_back(MakeActor(i < kPlayers ? player : prop, i < kPlayers));
        if (one.actors.back() == nullptr || pool.actors.back() == nullptr)
            return out;
    }
    const int count = kPlayers + props;
    // Only the pool's runs are sampled under tools/wine-profile --window: the one-thread run
    // and the scene's set-up stay out of the profile.
    std::optional<ProfileWindow> window;
    out.single = BestSecondsPerRun(5, 1, [&] {
        for (int f = 0; f < kFramesPerRun; ++f) {
            CrossFades(one, player);
            Evaluate(one.actors.data(), count, sizeof(Actor*), 0, 0);
        }
    }) / kFramesPerRun;
    window.emplace();
    out.perActor = BestSecondsPerRun(5, 1, [&] {
        for (int f = 0; f < kFramesPerRun; ++f) {
            CrossFades(pool, player);
            bkSubmitTask(kAnimationPool, pool.actors.data(), count, sizeof(Actor*), Evaluate, 0, 0, 1, nullptr);
        }
    }) / kFramesPerRun;
    std::vector<Chunk> chunks = ChunksOf(pool.actors, kWorkers + 1);
    out.chunks = int(chunks.size());
    out.chunked = BestSecondsPerRun(5, 1, [&] {
        for (int f = 0; f < kFramesPerRun; ++f) {
            CrossFades(pool, player);
            bkSubmitTask(kAnimationPool, chunks.data(), int(chunks.size()), sizeof(Chunk), EvaluateChunks, 0, 0, 1,
                         nullptr);
        }
    }) / kFramesPerRun;
    window.reset();
    for (size_t i = 0; i < one.actors.size(); ++i) {
        bDeleteActor(one.actors[i]);
        bDeleteActor(pool.actors[i]);
    }
    return out;
}

int g_handled = 0;
void Handle(Actor*, ActorNode*, const AnimEventKey*, const ActorAnim*, AnimStateNode*, int32_t, int32_t, int)
{
    ++g_handled;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    ActorData* player = Fix(test_support::WriteActorData(Keyed(40)));
    ActorData* prop = Fix(test_support::WriteActorData(Keyed(5)));
    if (player == nullptr || prop == nullptr) {
        std::printf("bench_actor_animation: the actor data did not fix up\n");
        return 1;
    }
    if (bkInitThreads() != 1 || bkInitTasks(256, 64, 7) != 1 || bkCreateTaskPool(kAnimationPool, 2) != 1) {
        std::printf("bench_actor_animation: no task pool\n");
        return 1;
    }
    bkSetWantedWorkers(bkGetWorkerManager(), kWorkers);
    bkUpdateWorkers(bkGetWorkerManager());
    bSetAnimStateEventHandler(Handle);
    Scene pool;
    for (int i = 0; i < kPlayers + kProps; ++i) {
        pool.actors.push_back(MakeActor(i < kPlayers ? player : prop, i < kPlayers));
        if (pool.actors.back() == nullptr) {
            std::printf("bench_actor_animation: an actor was not made\n");
            return 1;
        }
    }
    // The frame's actors driven once each on the pool, as the product does, then the evaluation
    // measured at this load and at four times the props.
    bkSubmitTask(kAnimationPool, pool.actors.data(), int(pool.actors.size()), sizeof(Actor*), Evaluate, 0, 0, 1,
                 nullptr);
    const WorkerFigures arena = MeasureWorkers(player, prop, kProps);
    const WorkerFigures heavy = MeasureWorkers(player, prop, 4 * kProps);
    // The pool's floor: a job of the same items whose function does nothing, handed out and
    // waited for (with the caller helping).
    std::vector<Actor*> items = pool.actors;
    const double handOff = BestSecondsPerRun(5, kFramesPerRun, [&] {
        bkSubmitTask(kAnimationPool, items.data(), int(items.size()), sizeof(Actor*), Nothing, 0, 0, 1, nullptr);
    });
    const double handOffOne = BestSecondsPerRun(5, kFramesPerRun, [&] {
        bkSubmitTask(kAnimationPool, items.data(), kWorkers + 1, sizeof(Actor*), Nothing, 0, 0, 1, nullptr);
    });
    const double single = arena.single;
    const double workers = std::min(arena.perActor, arena.chunked);
    // The main thread after the task: deferred events and morphs of every actor.
    const double main = BestSecondsPerRun(5, kFramesPerRun, [&] {
        for (Actor* actor : pool.actors) {
            bFlushAnimEvents(actor);
            bApplyActorMorphs(actor, 0);
        }
    });
    const double speed = single / workers;
    std::printf("bench_actor_animation: %d players (40 nodes) and %d props (5 nodes), %d workers wanted (%d running)\n",
                kPlayers, kProps, kWorkers, bkCountWorkers(bkGetWorkerManager()));
    std::printf("  advance, sample and blend: one thread %.1f us a frame, the animation pool %.1f us a frame: "
                "%.2f times faster (target at least %.0f): %s\n",
                single * 1e6, workers * 1e6, speed, kSpeedTarget, speed >= kSpeedTarget ? "met" : "MISSED");
    for (const auto& [label, w] : {std::pair{"this load", arena}, std::pair{"four times the props", heavy}})
        std::printf("    %s (%d props): one thread %.1f us; the pool, an actor an item %.1f us (%.2f x), "
                    "%d runs of actors %.1f us (%.2f x)\n",
                    label, label == std::string("this load") ? kProps : 4 * kProps, w.single * 1e6,
                    w.perActor * 1e6, w.single / w.perActor, w.chunks, w.chunked * 1e6, w.single / w.chunked);
    std::printf("  floor: an empty job's hand-off round trip on the pool %.1f us (%d items), %.1f us (%d items)\n",
                handOff * 1e6, int(items.size()), handOffOne * 1e6, kWorkers + 1);
    // Draw submission of the same frame's actors, on the device.
    actor_draw_bench::Submission draw;
    actor_draw_bench::Submission grouped;
    test_support::RunWithDisplay([&](HWND) {
        if (bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) != 1)
            return;
        test_support::DisplayResourceHandlers handlers;
        draw = actor_draw_bench::Submit(5, kFramesPerRun);
        grouped = actor_draw_bench::Submit(5, kFramesPerRun, true);
    });
    const double share = (main + draw.seconds) / kBudgetSeconds;
    std::printf("  main thread, event dispatch and morphs: %.2f us a frame; draw submission (%d batches): %.2f us a "
                "frame%s; together %.2f %% of the 2 ms budget (target at most %.0f %%): %s\n",
                main * 1e6, draw.draws, draw.seconds * 1e6, draw.draws == 0 ? " (no display)" : "", 100.0 * share,
                100.0 * kMainShareTarget, share <= kMainShareTarget ? "met" : "MISSED");
    actor_draw_bench::PrintCalls(draw);
    // The same frame when each group's batches share one palette and addressing (uploaded and
    // set once a group, the group's batches joined into one draw).
    std::printf("  draw submission with one palette and addressing a group: %.2f us a frame (%.2f %% of the budget)\n",
                grouped.seconds * 1e6, 100.0 * (main + grouped.seconds) / kBudgetSeconds);
    actor_draw_bench::PrintCalls(grouped);
    // The floor on this device: the frame's draws with nothing set between them, and with only
    // an object's matrices between them (what each prop node must send).
    std::printf("  floor: %d bare indexed draws %.2f us a frame (%.2f us a draw, %.2f %% of the budget)%s; "
                "each after 8 matrix registers %.2f us a frame (%.2f us a draw)\n",
                draw.draws, draw.bareSeconds * 1e6, draw.draws != 0 ? draw.bareSeconds * 1e6 / draw.draws : 0.0,
                100.0 * draw.bareSeconds / kBudgetSeconds, draw.bareFailed != 0 ? " (draws refused: no floor)" : "",
                draw.movedSeconds * 1e6, draw.draws != 0 ? draw.movedSeconds * 1e6 / draw.draws : 0.0);
    for (Actor* actor : pool.actors)
        bDeleteActor(actor);
    bSetAnimStateEventHandler(nullptr);
    bkShutdownTasks();
    bkShutdownThreads();
    return 0;
}
