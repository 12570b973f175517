// Times a frame of four player HUDs with full trick rings in the HUD tests' arena (two real
// players, each followed by two HUDs): each HUD's frame update (the frag and score overlays'
// alpha set, the oldest popup's check, the ring's times run down) against setting the same
// overlay values and running down the same times directly from a plain array; then twenty sound
// emitters on the real sound layer (eight managed: four time-limited, four kept playing) against
// the same handle calls made directly, and the in-game pause watcher's update; then the nine
// sound managers and the music manager with 30 emitters, a frame of their events against the
// same output calls made directly (game/objects/sound_managers_scene.h); then four players'
// markers, a make-score solo HUD and a gauge of the largest score (game/hud/hud_frame_scene.h),
// each part against applying the same node changes, text and value directly (the markers' direct
// frame runs the same panels' engine prop step after the node changes, and the gauge's posts the
// same score update with the gauge not listening before taking the largest score, as both
// happen with or without the markers and the gauge). Target: at most
// 1.5 times the direct work, for the HUDs, the emitters, the managers, the markers, the solo HUD
// and the gauge. The shares of the 2 ms budget are printed, with the blocks allocated by the
// HUD, manager and marker frames after the first. The best of several rounds counts; the
// machine may be loaded by other work.
//
// On demand, for a profile of one part of the markers' level under tools/wine-profile --window:
//   bench_game_hud.exe markers|solo|gauge|panels|post|managers [FRAMES]
// runs only that part's frames (panels: the markers' panels' prop step; post: the gauge's event
// posted to a subscriber that does nothing; managers: the sound managers' level's frame) inside
// one profile window.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/engine/profile_window.h"

#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "framework/base/framework_events.h"
#include "framework/modes/pause_watcher.h"
#include "game/hud/hud_frame_scene.h"
#include "game/hud/player_hud_rig.h"
#include "game/objects/sound_managers_scene.h"
#include "game/objects/sound_emitters.h"
#include "support/memory_system.h"
#include "support/sound_bank_scene.h"
#include "support/test_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace resource_tests::player_hud_rig;

constexpr int kRounds = 9;
constexpr int kFrames = 20000;
constexpr int kHuds = 4;
constexpr double kTarget = 1.5;
constexpr double kBudgetSeconds = 0.002;
constexpr int kEmitters = 20;
constexpr int kManaged = 8;
constexpr int kManagerFrames = 4000;

volatile float g_sink = 0.0f;

class BenchHudArena : public HudRig {
public:
    bool Begin()
    {
        SetUp();
        Open("", {HudNode("H0", 0), HudNode("H1", 1), HudNode("H2", 0), HudNode("H3", 1)});
        if (huds_[0] == nullptr || huds_[1] == nullptr)
            return false;
        huds[0] = huds_[0];
        huds[1] = huds_[1];
        for (int h = 2; h < kHuds; ++h) {
            CQWorldNode* node = Named(h == 2 ? "H2Hud" : "H3Hud");
            CQBehaviour* b = node != nullptr ? node->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
            if (b == nullptr || !b->IsA(CPlayerHud::GetTypeId()))
                return false;
            huds[h] = static_cast<CPlayerHud*>(b);
        }
        StartBoth();
        // The popups stay: the rings hold three live entries every frame.
        for (CPlayerHud* hud : huds)
            hud->data.trickDisplayTime = 1e30f;
        for (CWendralPlayer* player : {player_, other_})
            for (const TrickDefinition* d : {&TrickGetIt, &TrickRisky, &TrickShowOff})
                for (CTrick* t : TrickListOf(player)->slots)
                    if (t != nullptr && t->GetDefinition() == d)
                        t->OnPerformed();
        for (CPlayerHud* hud : huds)
            if (hud->ringCount != kHudTrickRows)
                return false;
        return true;
    }
    CPlayerHud* huds[kHuds] = {};
};


using resource_tests::hud_frame_scene::HudFrameScene;

// The best seconds per run of a part and of its direct counterpart, their rounds taken in turn, so
// that what else the machine or the program's own threads do in a stretch weighs on both alike.
// Under tools/wine-profile --window, the profile sees the part's rounds.
// `toDirect(true)` readies the scene for a direct round and `toDirect(false)` for the part's again;
// false when it could not.
template <class Part, class Direct, class ToDirect>
bool BestOfTurns(int rounds, int runs, Part part, Direct direct, ToDirect toDirect, double* partTime,
                 double* directTime)
{
    for (int round = 0; round < rounds; ++round) {
        double t = 0.0;
        {
            ProfileWindow window;
            t = BestSecondsPerRun(1, runs, part);
        }
        if (!toDirect(true))
            return false;
        const double d = BestSecondsPerRun(1, runs, direct);
        if (!toDirect(false))
            return false;
        *partTime = round == 0 ? t : std::min(*partTime, t);
        *directTime = round == 0 ? d : std::min(*directTime, d);
    }
    return true;
}

template <class Part, class Direct>
void BestOfTurns(int rounds, int runs, Part part, Direct direct, double* partTime, double* directTime)
{
    BestOfTurns(rounds, runs, part, direct, [](bool) { return true; }, partTime, directTime);
}

// One part of the markers' level, run for a profile; 2 for an unknown part.
int ProfileScenePart(const char* part, int frames)
{
    struct Named {
        const char* name;
        void (HudFrameScene::*frame)();
    };
    const Named parts[] = {{"markers", &HudFrameScene::MarkersFrame}, {"solo", &HudFrameScene::SoloHudFrame},
                           {"gauge", &HudFrameScene::GaugeFrame},     {"panels", &HudFrameScene::PanelStepFrame},
                           {"post", &HudFrameScene::BarePostFrame}};
    if (std::strcmp(part, "managers") == 0) {
        sound_managers_scene::SoundManagersScene managers;
        {
            ProfileWindow window;
            for (int i = 0; i < frames; ++i)
                managers.Frame();
        }
        std::printf("%d frames of managers\n", frames);
        return 0;
    }
    const Named* chosen = nullptr;
    for (const Named& p : parts)
        if (std::strcmp(p.name, part) == 0)
            chosen = &p;
    if (chosen == nullptr) {
        std::printf("unknown part '%s': markers, solo, gauge, panels, post or managers\n", part);
        return 2;
    }
    HudFrameScene scene;
    if (!scene.Open()) {
        std::printf("the markers' level did not load\n");
        scene.Close();
        return 1;
    }
    {
        ProfileWindow window;
        for (int i = 0; i < frames; ++i)
            (scene.*chosen->frame)();
    }
    std::printf("%d frames of %s\n", frames, chosen->name);
    scene.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    test_support::EnsureMemorySystem();
    if (argc > 1)
        return ProfileScenePart(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000000);
    BenchHudArena arena;
    if (!arena.Begin()) {
        std::printf("the arena did not load, or a HUD's ring is not full\n");
        return 1;
    }
    auto hudFrame = [&] {
        for (CPlayerHud* hud : arena.huds)
            hud->OnSectorUpdate();
    };
    // The direct work: the same four overlays of each HUD set to full alpha, and three times
    // run down and tested.
    std::vector<BehaviourOverlay*> overlays;
    std::vector<float> times;
    for (CPlayerHud* hud : arena.huds) {
        for (CQWorldNode* part : {hud->data.fragsPanel, hud->data.fragsText, hud->data.pickupCountText,
                                  hud->data.scoreText})
            overlays.push_back(CPlayerHud::OverlayAt(part));
        for (int i = 0; i < kHudTrickRows; ++i)
            times.push_back(1e30f);
    }
    auto directFrame = [&] {
        for (BehaviourOverlay* o : overlays)
            if (o != nullptr)
                o->AlterToAlpha(255.0f, 0.0f, 0, 0);
        for (float& t : times) {
            t = std::max(0.0f, t - timedelta);
            if (t == 0.0f)
                g_sink = g_sink + 1.0f;
        }
    };
    hudFrame();
    uint32_t blocks = 0, after = 0;
    {
        test_support::ScopedHeap heap(1 << 20, true);
        blocks = heap.get()->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int i = 0; i < 20; ++i)
                hudFrame();
        }
        after = heap.get()->blocksUsed;
    }
    const double hudTime = BestSecondsPerRun(kRounds, kFrames, hudFrame);
    const double directTime = BestSecondsPerRun(kRounds, kFrames, directFrame);
    const double ratio = hudTime / directTime;
    std::printf("frame of %d player HUDs with full trick rings: %.3f us, %.3f%% of the 2 ms budget; blocks allocated "
                "by 20 frames after the first: %u\n",
                kHuds, hudTime * 1e6, hudTime / kBudgetSeconds * 100.0, after - blocks);
    std::printf("the same overlay values and times set directly: %.3f us; ratio %.2f, target at most %.1f: %s\n",
                directTime * 1e6, ratio, kTarget, ratio <= kTarget ? "met" : "NOT met");
    arena.End();

    // The emitters and the pause watcher, in a level of their own on the sound layer.
    double emitterTime = 0.0, emitterDirect = 0.0, watcherTime = 0.0;
    {
        sound_bank_test::SoundBankScene scene;
        scene.Load({{"hum", sound_bank_test::SoundBankScene::Tone(22050 * 4)}}, {});
        test_support::BehaviourFixture fixture(64);
        test_support::TestWorld world("HudSounds");
        auto* context = new CQSoundContext;
        world.soundContext = context;  // the world deletes it
        CQSector* sector = world.MakeSector("Level", 2);
        CreateFrameworkEventSource(EventSourceSuspend);
        CreateFrameworkEventSource(EventSourceMenuSystems);
        RegisterGameEvents();
        InGameSoundManager* previous = SetInGameSoundManager(nullptr);
        std::vector<CQWorldNode*> nodes;
        auto place = [&] {
            CQWorldNode* n = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
            auto* t = new Transform(0);
            t->AddRef(0);
            t->SetPositionXYZ(300.0f, 200.0f, 0.0f);
            n->TransformField() = t;
            n->BaseTransform() = t;
            nodes.push_back(n);
            return n;
        };
        CQWorldNode* masterNode = place();
        auto* master = new CWendralMasterSoundManagerInGame(masterNode);
        masterNode->AddBehaviour(master);
        master->Notify(&world, 2);
        std::vector<CWendralSoundEmitter*> emitters;
        std::vector<SoundHandle*> handles;
        for (int i = 0; i < kEmitters; ++i) {
            CQWorldNode* n = place();
            auto* e = new CWendralSoundEmitter(n);
            n->AddBehaviour(e);
            e->data.managed = i < kManaged ? 1 : 0;
            e->data.sounds[0][0] = 1;
            e->data.sounds[0][1] = sound_bank_test::SampleHash("hum");
            e->volume = 255;
            e->repeatCount = i < kManaged / 2 ? 0 : -1;
            e->Notify(&world, 2);
            for (uint16_t h = 0; h < e->handleCount; ++h)
                e->handles[h]->Fixup(nullptr);
            if (i < kManaged) {
                // Half play under a limit far away, half are kept playing.
                master->PlayAt(e, Vector3{300.0f, 200.0f, 0.0f, 1.0f}, i < kManaged / 2 ? 1e6f : 0.0f);
                if (e->current != nullptr)
                    handles.push_back(e->current);
            }
            emitters.push_back(e);
        }
        sound_bank_test::g_ticks += 100;
        context->Update(0.02f);
        // Called as the sector calls them: those that still ask for the frame update.
        emitterTime = BestSecondsPerRun(kRounds, kFrames, [&] {
            for (CWendralSoundEmitter* e : emitters)
                if ((e->flags & kCallbackSectorUpdate) != 0)
                    e->OnSectorUpdate();
        });
        emitterDirect = BestSecondsPerRun(kRounds, kFrames, [&] {
            for (SoundHandle* h : handles) {
                if (h->IsStarted())
                    g_sink = g_sink + bkTicksToMs(bTickDelta(h->playStamp, bGetTicks()));
                if (!h->IsActive())
                    g_sink = g_sink + 1.0f;
            }
        });
        int32_t gameState = 1;
        InGamePauseWatcher watcher(&gameState);
        watcherTime = BestSecondsPerRun(kRounds, kFrames, [&] { watcher.Update(); });
        std::printf("%d sound emitters (%d managed, %zu handles playing): %.3f us; the same handle calls directly: "
                    "%.3f us; ratio %.2f, target at most %.1f: %s\n",
                    kEmitters, kManaged, handles.size(), emitterTime * 1e6, emitterDirect * 1e6,
                    emitterTime / emitterDirect, kTarget, emitterTime / emitterDirect <= kTarget ? "met" : "NOT met");
        std::printf("pause watcher update: %.3f us\n", watcherTime * 1e6);
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        SetInGameSoundManager(previous);
        ForgetNoInGameSoundManagerReports();
        UnregisterGameEvents();
        DestroyFrameworkEventSource(EventSourceMenuSystems);
        DestroyFrameworkEventSource(EventSourceSuspend);
    }
    // The nine sound managers and the music manager with 30 emitters on the sound layer: a
    // frame's events against the same output calls made directly, both with the emitters'
    // updates.
    double managerTime = 0.0, managerDirect = 0.0;
    uint32_t managerBlocks = 0;
    {
        sound_managers_scene::SoundManagersScene managers;
        managerBlocks = managers.BlocksOfFrames(20);
        // In turn: for about the first second of the level the sound layer's own start (Wine's
        // mixer thread shares the pinned core) slows whichever of the two runs then, by up to twice.
        BestOfTurns(
            kRounds, kManagerFrames, [&] { managers.Frame(); }, [&] { managers.DirectFrame(); }, &managerTime,
            &managerDirect);
        std::printf("9 sound managers and the music manager with %d emitters (%zu output calls a frame): %.3f us, "
                    "%.3f%% of the 2 ms budget; blocks allocated by 20 frames: %u\n",
                    sound_managers_scene::kSceneEmitters, managers.kept.calls.size(), managerTime * 1e6,
                    managerTime / kBudgetSeconds * 100.0, managerBlocks);
        std::printf("the same output calls made directly: %.3f us; ratio %.2f, target at most %.1f: %s\n",
                    managerDirect * 1e6, managerTime / managerDirect, kTarget,
                    managerTime / managerDirect <= kTarget ? "met" : "NOT met");
    }
    // Four players' markers, a solo HUD and a gauge, each part against its direct work.
    double markersTime = 0.0, soloTime = 0.0, gaugeTime = 0.0;
    {
        resource_tests::hud_frame_scene::HudFrameScene scene;
        if (!scene.Open()) {
            std::printf("the markers' level did not load\n");
            scene.Close();
            return 1;
        }
        const uint32_t sceneBlocks = scene.BlocksOfFrames(20);
        // Each part against its direct counterpart doing the same work beside the part's own:
        // the markers' 16 panels are props whose engine step (the model update) runs either
        // way, so the direct markers' frame runs the same step after setting the nodes; the
        // player posts its score update for its other listeners either way, so the direct
        // gauge frame posts it too, with the gauge not listening, and takes the largest score.
        double markersDirect = 0.0, soloDirect = 0.0, gaugeDirect = 0.0;
        BestOfTurns(
            kRounds, kFrames, [&] { scene.MarkersFrame(); },
            [&] {
                scene.DirectMarkersFrame();
                scene.PanelStepFrame();
            },
            &markersTime, &markersDirect);
        BestOfTurns(
            kRounds, kFrames, [&] { scene.SoloHudFrame(); }, [&] { scene.DirectSoloHudFrame(); }, &soloTime,
            &soloDirect);
        const int listeners = scene.ScoreUpdateListeners();
        // The direct rounds run with the gauge not listening, the gauge's with it listening.
        const bool moved = BestOfTurns(
            kRounds, kFrames, [&] { scene.GaugeFrame(); }, [&] { scene.ScoreUpdateThenDirectGaugeFrame(); },
            [&](bool direct) { return scene.ListenGauge(!direct) == 1; }, &gaugeTime, &gaugeDirect);
        // The post alone, with the gauge not listening: the part of both sides the gauge does
        // not add.
        const bool muted = moved && scene.ListenGauge(false) == 1;
        const double scorePost = BestSecondsPerRun(kRounds, kFrames, [&] {
            PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &scene.Player()->scoreBlock);
        });
        const bool restored = muted && scene.ListenGauge(true) == 1;
        if (!muted || !restored) {
            std::printf("the gauge's score subscription could not be moved between its lists\n");
            scene.Close();
            return 1;
        }
        struct Row {
            const char* name;
            double time;
            const char* directName;
            double direct;
        };
        const Row rows[] = {
            {"4 players' markers (rope cut, impact, off screen, triggered)", markersTime,
             "the same places, sizes and showing set directly, then the same 16 panels' prop step", markersDirect},
            {"make-score solo HUD with its mode, count changing every frame", soloTime,
             "the mode and the same text written directly", soloDirect},
            {"gauge of the 4 players' largest score, on a score update", gaugeTime,
             "the same score update posted with the gauge not listening, then the largest score taken directly",
             gaugeDirect},
        };
        for (const Row& row : rows)
            std::printf("%s: %.3f us, %.3f%% of the 2 ms budget; %s: %.3f us; ratio %.2f, target at most %.1f: %s\n",
                        row.name, row.time * 1e6, row.time / kBudgetSeconds * 100.0, row.directName,
                        row.direct * 1e6, row.time / row.direct, kTarget,
                        row.time / row.direct <= kTarget ? "met" : "NOT met");
        // What bounds the markers and the gauge: the panels' prop step, and the post; the parts'
        // own work beside them against the direct changes alone.
        const double panelStep = BestSecondsPerRun(kRounds, kFrames, [&] { scene.PanelStepFrame(); });
        const double changesOnly = BestSecondsPerRun(kRounds, kFrames, [&] { scene.DirectMarkersFrame(); });
        const double barePost = BestSecondsPerRun(kRounds, kFrames, [&] { scene.BarePostFrame(); });
        const double largestOnly = BestSecondsPerRun(kRounds, kFrames, [&] { scene.DirectGaugeFrame(); });
        std::printf("of the markers' frame, their 16 panels' own prop step (the engine's model update): %.3f us; the "
                    "markers' own work beside it %.3f us, %.2f times the node changes set directly (%.3f us)\n",
                    panelStep * 1e6, (markersTime - panelStep) * 1e6, (markersTime - panelStep) / changesOnly,
                    changesOnly * 1e6);
        std::printf("of the gauge's update (%.1f ns), the score update's post with the gauge not listening (%d "
                    "listeners with it): %.1f ns; the gauge's own work beside it %.1f ns, %.2f times the largest "
                    "score taken directly (%.1f ns); a post to one subscriber that does nothing: %.1f ns\n",
                    gaugeTime * 1e9, listeners, scorePost * 1e9, (gaugeTime - scorePost) * 1e9,
                    (gaugeTime - scorePost) / largestOnly, largestOnly * 1e9, barePost * 1e9);
        std::printf("blocks allocated by 20 frames of the markers, solo HUD and gauge: %u\n", sceneBlocks);
        scene.Close();
    }
    const double whole = hudTime + emitterTime + watcherTime + managerTime + markersTime + soloTime + gaugeTime;
    std::printf("whole frame (HUDs, emitters, pause watcher, sound managers, markers, solo HUD, gauge): %.3f us, "
                "%.3f%% of the 2 ms budget\n",
                whole * 1e6, whole / kBudgetSeconds * 100.0);
    return 0;
}
