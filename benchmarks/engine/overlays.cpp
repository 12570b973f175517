// Overlays a frame: four heads-up displays of 50 texture overlays and a menu page of 100, of
// which 100 tween (a looping position), refreshed by their sets and drawn through the device
// calls' recorder (recorded, not sent: the time is our code's alone). Prints the frame's time
// and its share of the 2 ms budget, and two ratios against their targets:
//   refresh per tweening channel against the animated-float pool's own advance of a channel in
//   a record of the same shape (target: at most 1.5x; the refresh also rebuilds the matrix of
//   each overlay whose channel moved and tests the visibility of all 300);
//   a texture overlay's draw against writing its four vertices and one draw call in a plain
//   loop (target: at most 2x);
//   four mesh overlays' draw (rectangle, viewport, their camera, placement, lighting, states,
//   the model's draw sets and the view put back) against drawing the same four models directly
//   with their matrices updated (target: at most 1.1x).
// It also prints the world mode's draw of all its shown sets as one list ordered by layer and
// priority, against the same world drawing each set whole in set order (the overlay-set draw
// port's fallback): here the sets' priorities interleave, so the list is sorted every frame.
//
//   tools/wine-run build/bin/bench_overlays.exe
//   tools/wine-profile --window build/bin/bench_overlays.exe mesh   (the mesh overlays' draw alone)

#include "best_time.h"
#include "overlay_display.h"
#include "profile_window.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/frame_loop.h"
#include "engine/overlays/mesh_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/overlay_set_draw_hooks.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/rigid_model_scope.h"
#include "support/state_cache_calls.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;

constexpr double kFrameBudgetMs = 2.0;
constexpr int kRounds = 7;
constexpr int kFrames = 200;
constexpr int kHuds = 4;
constexpr int kPerHud = 50;
constexpr int kMenuOverlays = 100;
constexpr int kTweening = 100;
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr double kRefreshTarget = 1.5;
constexpr double kDrawTarget = 2.0;
constexpr int kMeshOverlays = 4;
constexpr double kMeshTarget = 1.1;
constexpr uint32_t kBenchBoxHash = 0x5EED0F31;

struct RawChannels {
    AnimatedFloat channel[kOverlayChannelCount];
    uint32_t mask;
};

struct Scene {
    test_support::BehaviourFixture fixture{512};
    test_support::TestWorld world{"BenchOverlays"};
    CQSector* sector = world.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes;
    std::vector<BehaviourOverlaySet*> sets;
    std::vector<BehaviourTextureOverlay*> quads;
    BehaviourOverlaySet* meshSet = nullptr;
    std::vector<korvex::overlay::BehaviourMeshOverlay*> meshes;

    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector, parent);
        nodes.push_back(node);
        return node;
    }
    ~Scene()
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
    }
};

void Build(Scene& scene, bdTexture* texture)
{
    int made = 0;
    for (int s = 0; s < kHuds + 1; ++s) {
        CQWorldNode* setNode = scene.Node(nullptr);
        auto* set = new BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
        scene.sets.push_back(set);
        const int count = s < kHuds ? kPerHud : kMenuOverlays;
        for (int i = 0; i < count; ++i, ++made) {
            auto* q = new BehaviourTextureOverlay(scene.Node(setNode));
            q->node->AddBehaviour(q);
            q->SetDisplayFlags(0xffffffffu, 0);
            q->SetSize(24.0f, 12.0f);
            q->SetPivot(4, nullptr);
            q->renderPriority = int8_t(i % 7);
            q->SetDisplayTexture(texture);
            q->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            SetAnimatedFloat(&q->channels.channel[kOverlayPositionX], float((made * 13) % 600 - 300), 0);
            SetAnimatedFloat(&q->channels.channel[kOverlayPositionY], float((made * 7) % 400 - 200), 0);
            q->Notify(&scene.world, 9);
            if (made % 3 == 0 && int(scene.quads.size()) / 3 < kTweening)
                q->AlterPosition_X(-200.0f, 200.0f, 0.8f + 0.004f * float(made % 300), 0.0f, made % 4, 1, 0);
            scene.quads.push_back(q);
        }
        set->Notify(&scene.world, 0);
        set->Notify(&scene.world, 2);
    }
}

// Four mesh overlays of one box model, side by side in a set of their own.
void BuildMeshes(Scene& scene, CQActorInstance* model)
{
    CQWorldNode* setNode = scene.Node(nullptr);
    scene.meshSet = new BehaviourOverlaySet(setNode);
    setNode->AddBehaviour(scene.meshSet);
    for (int i = 0; i < kMeshOverlays; ++i) {
        auto* m = new korvex::overlay::BehaviourMeshOverlay(scene.Node(setNode));
        m->node->AddBehaviour(m);
        m->SetDisplayFlags(0xffffffffu, 0);
        m->SetSize(80.0f, 60.0f);
        m->SetPivot(4, nullptr);
        m->cameraMode = korvex::overlay::kMeshCameraFit;
        SetAnimatedFloat(&m->channels.channel[kOverlayPositionX], float(i * 100 - 150), 0);
        m->Notify(&scene.world, 9);
        m->SetModel(model);
        scene.meshes.push_back(m);
    }
    scene.meshSet->Notify(&scene.world, 0);
    scene.meshSet->Notify(&scene.world, 2);
    scene.meshSet->OnSectorRefresh();
}

// A bound box model of one node, drawn without an actor; shared, so the overlays hold it.
CQActorInstance* BoxInstance(const test_support::RigidModelScope& scope)
{
    auto* instance = new CQActorInstance(0, kBenchBoxHash, 0, korvex::overlay::kMeshOverlayPlainModelFlags,
                                         kOptMeshesSupplied | kOptNoActor);
    instance->meshes[0] = scope.data();
    instance->levelCount = 1;
    instance->currentLevel = 0;
    instance->BindModel();
    instance->flags |= kResBound | kResShared;
    return instance;
}

} // namespace

int main(int argc, char** argv)
{
    const bool meshOnly = argc > 1 && std::strcmp(argv[1], "mesh") == 0;
    return RunOnOverlayDisplay("bench_overlays", 4096, kFrameStep, [meshOnly] {
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        bdTexture* texture = test_support::MakeTexture2x2(white);
        if (bInitActors() != 1) {
            std::printf("bench_overlays: the actor library did not start\n");
            return 1;
        }
        test_support::ActorMeshDesc boxMeshes;
        test_support::NodeMeshDesc boxMesh;
        boxMesh.parts = {test_support::BoxMeshPart({-40, -40, -40}, {40, 40, 40}, 0xFFE04020)};
        boxMeshes.meshes = {boxMesh};
        test_support::RigidModelScope box(test_support::SingleMeshActor({-40, 40, -40, 40, -40, 40}), boxMeshes);
        CQActorInstance* boxModel = box.data() != nullptr ? BoxInstance(box) : nullptr;
        {
            Scene scene;
            scene.sector->sectorFlags |= kSectorActive;
            Build(scene, texture);
            if (boxModel != nullptr)
                BuildMeshes(scene, boxModel);
            int tweening = 0;
            for (const BehaviourTextureOverlay* q : scene.quads)
                tweening += q->channels.channel[kOverlayPositionX].interpolator != kNoInterpolator ? 1 : 0;

            // The pool's own advance of the same running channels, in records of the same shape.
            std::vector<RawChannels> raw(static_cast<size_t>(tweening));
            for (int i = 0; i < tweening; ++i) {
                InitAnimatedFloats(raw[size_t(i)].channel, kOverlayChannelCount);
                AnimateFloatFromTo(&raw[size_t(i)].channel[kOverlayPositionX], -200.0f, 200.0f,
                                   0.8f + 0.004f * float(i % 300), 0.0f, uint8_t(i % 4), 1, 0);
                raw[size_t(i)].mask = 1u << kOverlayPositionX;
            }

            test_support::DeviceCallRecorder recorder;
            recorder.forward = false;
            if (meshOnly && scene.meshSet != nullptr) {
                constexpr int kProfiledFrames = 200000;
                bdBeginFrame();
                {
                    ProfileWindow window;
                    for (int frame = 0; frame < kProfiledFrames; ++frame) {
                        scene.meshSet->Render2D();
                        recorder.Clear();
                    }
                }
                bdEndFrame();
            }
            std::vector<BehaviourTextureOverlay*> moving;
            for (BehaviourTextureOverlay* q : scene.quads)
                if (q->channels.channel[kOverlayPositionX].interpolator != kNoInterpolator)
                    moving.push_back(q);
            double refresh = 1e30, pool = 1e30, draw = 1e30, plain = 1e30;
            // The refresh's sections, timed apart: the tweening overlays' channel advance and
            // their node-transform rebuilds; the rest is the walk and the visibility tests.
            double advance = 1e30, transforms = 1e30;
            double meshDraw = 1e30, meshDirect = 1e30;
            double worldDraw = 1e30, setByset = 1e30;
            std::vector<OverlayVertex> vertices(4);
            for (int round = 0; round < kRounds; ++round) {
                refresh = std::min(refresh, BestSecondsPerRun(1, kFrames, [&] {
                                       for (BehaviourOverlaySet* set : scene.sets)
                                           set->OnSectorRefresh();
                                   }));
                advance = std::min(advance, BestSecondsPerRun(1, kFrames, [&] {
                                       for (BehaviourTextureOverlay* q : moving)
                                           AdvanceOverlayChannels(&q->channels, kFrameStep);
                                   }));
                transforms = std::min(transforms, BestSecondsPerRun(1, kFrames, [&] {
                                          for (BehaviourTextureOverlay* q : moving)
                                              q->UpdateNodeTransform();
                                      }));
                pool = std::min(pool, BestSecondsPerRun(1, kFrames, [&] {
                                    for (RawChannels& r : raw)
                                        CollectChangedAnimatedFloats(r.channel, kOverlayChannelCount, kFrameStep,
                                                                     &r.mask);
                                }));
                recorder.Clear();
                bdBeginFrame();
                draw = std::min(draw, BestSecondsPerRun(1, kFrames / 10, [&] {
                                    for (BehaviourOverlaySet* set : scene.sets)
                                        set->Render2D();
                                    recorder.Clear();
                                }));
                plain = std::min(plain, BestSecondsPerRun(1, kFrames / 10, [&] {
                                     for (const BehaviourTextureOverlay* q : scene.quads) {
                                         for (int v = 0; v < 4; ++v)
                                             vertices[size_t(v)] = q->quad[v];
                                         bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, vertices.data(), 4);
                                     }
                                     recorder.Clear();
                                 }));
                worldDraw = std::min(worldDraw, BestSecondsPerRun(1, kFrames / 10, [&] {
                                         scene.world.DrawOverlaySets();
                                         recorder.Clear();
                                     }));
                OverlaySetDrawPort* ordered = SetOverlaySetDrawPort(nullptr);
                setByset = std::min(setByset, BestSecondsPerRun(1, kFrames / 10, [&] {
                                        scene.world.DrawOverlaySets();
                                        recorder.Clear();
                                    }));
                SetOverlaySetDrawPort(ordered);
                if (scene.meshSet != nullptr) {
                    meshDraw = std::min(meshDraw, BestSecondsPerRun(1, kFrames / 10, [&] {
                                            scene.meshSet->Render2D();
                                            recorder.Clear();
                                        }));
                    meshDirect = std::min(meshDirect, BestSecondsPerRun(1, kFrames / 10, [&] {
                                              for (int i = 0; i < kMeshOverlays; ++i) {
                                                  boxModel->SyncTransform(1, 1);
                                                  boxModel->RenderPrimary(0.0f, 0);
                                                  boxModel->RenderSecondary(0.0f, 0);
                                              }
                                              recorder.Clear();
                                          }));
                }
                bdEndFrame();
            }
            const double quads = double(scene.quads.size());
            const double refreshRatio = (refresh / tweening) / (pool / tweening);
            const double drawRatio = (draw / quads) / (plain / quads);
            const double frameMs = (refresh + draw) * 1000.0;
            std::printf("overlays: %d in %zu sets, %d tweening\n", int(quads), scene.sets.size(), tweening);
            std::printf("refresh: %.1f us a frame, %.1f ns per tweening channel; pool's own advance %.1f ns: "
                        "%.2fx (target <= %.1fx) %s\n",
                        refresh * 1e6, refresh * 1e9 / tweening, pool * 1e9 / tweening, refreshRatio, kRefreshTarget,
                        refreshRatio <= kRefreshTarget ? "met" : "NOT met");
            std::printf("refresh sections: advance %.1f us, node transforms %.1f us, walk and visibility %.1f us\n",
                        advance * 1e6, transforms * 1e6, (refresh - advance - transforms) * 1e6);
            std::printf("draw: %.1f us a frame, %.1f ns per texture overlay; four vertices and a draw %.1f ns: "
                        "%.2fx (target <= %.1fx) %s\n",
                        draw * 1e6, draw * 1e9 / quads, plain * 1e9 / quads, drawRatio, kDrawTarget,
                        drawRatio <= kDrawTarget ? "met" : "NOT met");
            if (scene.meshSet != nullptr) {
                const double meshRatio = meshDraw / meshDirect;
                std::printf("mesh overlays: %.2f us for %d, %.2f us drawing the models directly: %.2fx (target <= "
                            "%.1fx) %s\n",
                            meshDraw * 1e6, kMeshOverlays, meshDirect * 1e6, meshRatio, kMeshTarget,
                            meshRatio <= kMeshTarget ? "met" : "NOT met");
            } else {
                std::printf("mesh overlays: the box model was not made\n");
            }
            std::printf("world draw of its %zu sets as one list: %.1f us; each set whole in set order: %.1f us: "
                        "%.2fx\n",
                        scene.sets.size() + (scene.meshSet != nullptr ? 1 : 0), worldDraw * 1e6, setByset * 1e6,
                        worldDraw / setByset);
            std::printf("frame: %.3f ms, %.1f%% of the %.0f ms budget\n", frameMs, 100.0 * frameMs / kFrameBudgetMs,
                        kFrameBudgetMs);
            for (RawChannels& r : raw)
                StopAnimatedFloats(r.channel, kOverlayChannelCount);
        }
        if (boxModel != nullptr)
            boxModel->Release();
        bShutdownActors();
        test_support::ReleaseTexture(texture);
        return 0;
    });
}
