// Times one frame of four players' visuals: each a 512-sample trail rebuilt, its rope and both
// beams placed along the line, a 32-particle beam effect stepped and staged, and a 200-point
// trick effect stepped and written in its two passes. Baselines in the same run: a plain loop
// writing the same trail vertices and indices, and a forced rebuild against a frame whose ends
// barely moved. Targets: a trail rebuild at most 2 times the plain loop; a frame whose ends
// barely moved at most 0.2 times a forced-rebuild frame; the share of the 2 ms budget is
// printed, with the blocks allocated by the frames after the first. The best of several rounds
// counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/beam_effect.h"
#include "game/player/rope.h"
#include "game/player/trail.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "game/world/message_hub.h"
#include "maths/transform.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kRuns = 200;
constexpr int kPlayers = 4;
constexpr double kRebuildTarget = 2.0;
constexpr double kStillTarget = 0.2;
constexpr double kBudgetSeconds = 0.002;

volatile float g_sink = 0.0f;

// A zig-zag of 512 samples a unit apart, built into the ribbon by its own sampling.
void FillRibbon(TrailRibbon& ribbon, const TrailFields& f, float offset)
{
    float now = 0.0f;
    for (int i = 0; i < 700 && ribbon.count < kTrailSamples; ++i) {
        const Vector3 p{float(i) * 0.5f, offset + ((i / 8) % 2 == 0 ? float(i % 8) : float(8 - i % 8)) * 0.5f, 0.0f,
                        1.0f};
        ribbon.Sample(p, now, f);
        now += 0.001f;
    }
}

// The baseline: the same two vertices a sample and six indices a joined pair, written from the
// samples with the simplest arithmetic.
void PlainRibbon(const TrailRibbon& ribbon, TrailVertex* vertices, uint16_t* indices)
{
    const uint32_t colour = bdPackColour7(0, 127, 0, 127);
    int32_t v = 0, n = 0;
    for (int32_t k = 0; k < ribbon.count; ++k) {
        const Vector3& p = ribbon.samples[(ribbon.head - ribbon.count + k + kTrailSamples) % kTrailSamples].position;
        vertices[v++] = TrailVertex{p.x, p.y + 0.5f, p.z, 0.0f, 0.0f, 0.0f, colour, float(k), 0.0f};
        vertices[v++] = TrailVertex{p.x, p.y - 0.5f, p.z, 0.0f, 0.0f, 0.0f, colour, float(k), 1.0f};
        if (k > 0) {
            const uint16_t b = uint16_t(2 * k);
            indices[n++] = uint16_t(b - 2);
            indices[n++] = uint16_t(b - 1);
            indices[n++] = b;
            indices[n++] = uint16_t(b + 1);
            indices[n++] = b;
            indices[n++] = uint16_t(b - 1);
        }
    }
    g_sink = g_sink + vertices[v - 1].x + float(indices[n - 1]);
}

struct PlayerVisuals {
    CQWorldNode* playerNode = nullptr;
    CQWorldNode* pointNode = nullptr;
    CQWorldNode* trailNode = nullptr;
    CQWorldNode* ropeNode = nullptr;
    CQWorldNode* beamNodes[2] = {};
    std::unique_ptr<CWendralPlayer> player;
    MessageHub hub;
    CTrail* trail = nullptr;
    std::unique_ptr<CWendralRope> rope;
    std::unique_ptr<CWendralRopeBeam> beam;
    std::unique_ptr<CWendralRopeUberBeam> uberBeam;
    BeamParticle particles[kBeamParticleRoom] = {};
    TrickEffectPoint points[kTrickEffectPoints] = {};
};

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    test_support::BehaviourFixture fixture(64);
    test_support::TestWorld world("PlayerVisuals");
    CQSector* sector = world.MakeSector("World", 7);
    sector->sectorFlags |= kSectorActive;
    CQCamera camera;
    camera.position = Vector3{0.0f, 0.0f, -300.0f, 1.0f};
    camera.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    CQCamera* savedCamera = g_currentCamera;
    g_currentCamera = &camera;
    const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -300.0f, 1}}};
    bdSetCameraMatrix(view);
    bdSetNearFarPlanes(1.0f, 1000.0f);
    bdSetFieldOfView(1.0f, 1.0f);
    PushCurrentWorld(&world);
    const float savedStep = timedelta;
    timedelta = 1.0f / 60.0f;

    std::vector<std::unique_ptr<PlayerVisuals>> players;
    for (int i = 0; i < kPlayers; ++i) {
        auto pv = std::make_unique<PlayerVisuals>();
        pv->playerNode = test_support::AddPlacedNode(sector);
        pv->pointNode = test_support::AddPlacedNode(sector);
        pv->trailNode = test_support::AddPlacedNode(sector);
        pv->ropeNode = test_support::AddPlacedNode(sector);
        pv->beamNodes[0] = test_support::AddPlacedNode(sector);
        pv->beamNodes[1] = test_support::AddPlacedNode(sector);
        pv->playerNode->TransformField()->position = Vector3{100.0f * float(i), 50.0f, 0.0f, 1.0f};
        pv->pointNode->TransformField()->position = Vector3{100.0f * float(i) + 60.0f, 300.0f, 0.0f, 1.0f};
        pv->player = std::make_unique<CWendralPlayer>(pv->playerNode);
        pv->player->hub = &pv->hub;
        pv->player->attachPoint = pv->pointNode;
        pv->player->nearestAttachPoint = pv->pointNode;
        pv->trail = new CTrail(pv->trailNode);
        pv->trailNode->AddBehaviour(pv->trail);
        pv->trail->Notify(&world, 2);
        TrailSpareFields& s = pv->trail->spare;
        s.colourCount = 2;
        s.colours[1][1] = 127;
        s.sizeCount = 2;
        s.sizes[0] = 4.0f;
        s.sizes[1] = 1.0f;
        s.minDistance = 0.1f;
        s.maxDistance = 0.4f;
        s.lifeTime = 1000.0f;
        s.rebuildDistance = 4;
        s.rebuildTime = 1000.0f;
        s.emit = 1;
        if (pv->trail->ribbon != nullptr)
            FillRibbon(*pv->trail->ribbon, pv->trail->fields, 20.0f * float(i));
        pv->rope = std::make_unique<CWendralRope>(pv->ropeNode);
        pv->rope->JoinPlayer(pv->player.get());
        pv->beam = std::make_unique<CWendralRopeBeam>(pv->beamNodes[0]);
        pv->beam->JoinPlayer(pv->player.get());
        pv->uberBeam = std::make_unique<CWendralRopeUberBeam>(pv->beamNodes[1]);
        pv->uberBeam->JoinPlayer(pv->player.get());
        FillBeamParticles(2, 100.0f * float(i), 50.0f, pv->particles);
        for (int k = 0; k < kTrickEffectPoints; ++k)
            pv->points[k] = TrickEffectPoint{float(k) * 3.0f, 10.0f, float(k) * 3.0f, 10.0f, 1, 0.0f,
                                             (float(kTrickEffectPoints) - float(k) - 0.5f) / float(kTrickEffectPoints),
                                             0.75f};
        players.push_back(std::move(pv));
    }
    if (players[0]->trail->ribbon == nullptr || players[0]->trail->ribbon->count != kTrailSamples) {
        std::printf("player visuals: the trails were not filled (%d samples)\n",
                    players[0]->trail->ribbon != nullptr ? players[0]->trail->ribbon->count : -1);
        return 1;
    }

    // 1. A trail rebuild against the plain loop over the same samples.
    TrailRibbon& ribbon = *players[0]->trail->ribbon;
    const Vector3 forward{0.0f, 0.0f, 1.0f, 0.0f};
    const double rebuild =
        BestSecondsPerRun(kRounds, kRuns, [&] { ribbon.Rebuild(1.0f, forward, players[0]->trail->fields); });
    std::vector<TrailVertex> plainVertices(kTrailVertices);
    std::vector<uint16_t> plainIndices(kTrailIndices);
    const double plain =
        BestSecondsPerRun(kRounds, kRuns, [&] { PlainRibbon(ribbon, plainVertices.data(), plainIndices.data()); });

    // 2. A frame whose ends barely moved against a forced rebuild: the node creeps a thousandth
    // of a unit a frame, which moves the newest sample but not the ends on screen.
    float now = 1.0f;
    float creep = 0.0f;
    CTrail& trail = *players[0]->trail;
    Transform* trailAt = players[0]->trailNode->TransformField();
    const Vector3 newest = trail.ribbon->Newest().position;
    auto trailFrame = [&](bool forced) {
        creep += 0.001f;
        if (creep > 0.05f)
            creep = 0.0f;
        trailAt->position = Vector3{newest.x + creep, newest.y, newest.z, 1.0f};
        trail.forceRebuild = forced ? 1 : 0;
        trail.Update(now, 1.0f / 60.0f);
        now += 1e-6f;
    };
    trailFrame(true);
    const double forcedFrame = BestSecondsPerRun(kRounds, kRuns, [&] { trailFrame(true); });
    const double stillFrame = BestSecondsPerRun(kRounds, kRuns, [&] { trailFrame(false); });

    // 3. The whole frame of four players.
    std::vector<TrailVertex> staging(6 * kTrickEffectPoints);
    auto frame = [&] {
        for (auto& pv : players) {
            pv->trail->ribbon->Rebuild(now, forward, pv->trail->fields);
            pv->rope->PlaceAlongLine();
            pv->beam->PlaceAlongLine();
            pv->uberBeam->PlaceAlongLine();
            StepFlightParticles(pv->particles, kBeamParticleRoom, timedelta, 0.0f, 0.0f, 60.0f, 300.0f);
            // Keep the particles flying: a spent one starts its flight again.
            for (BeamParticle& p : pv->particles)
                if (!p.active) {
                    p.active = 1;
                    p.clock = -1.0f;
                }
            WriteBeamQuads(2, pv->particles, kBeamParticleRoom, staging.data(), kBeamStagingVertices);
            StepTrickPoints(pv->points, kTrickEffectPoints, timedelta, 1.0f);
            for (TrickEffectPoint& p : pv->points)
                if (!p.alive) {
                    p.alive = 1;
                    p.age = 0.0f;
                }
            for (int pass = 0; pass < 2; ++pass)
                WriteTrickSquares(pv->points, kTrickEffectPoints, pass, now, 8.0f, staging.data(),
                                  uint32_t(staging.size()));
        }
        g_sink = g_sink + staging[0].x;
    };
    frame();
    uint32_t blocks = 0, after = 0;
    {
        test_support::ScopedHeap heap(1 << 20, true);
        blocks = heap.get()->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int i = 0; i < 20; ++i)
                frame();
        }
        after = heap.get()->blocksUsed;
    }
    const double whole = BestSecondsPerRun(kRounds, 50, frame);

    const double rebuildRatio = rebuild / plain;
    const double stillRatio = stillFrame / forcedFrame;
    std::printf("trail rebuild (512 samples): %.2f us, plain loop %.2f us: %.2f times, target at most %.1f: %s\n",
                rebuild * 1e6, plain * 1e6, rebuildRatio, kRebuildTarget,
                rebuildRatio <= kRebuildTarget ? "met" : "NOT met");
    std::printf("trail frame with its ends barely moved: %.2f us, forced rebuild %.2f us: %.3f times, target at most "
                "%.1f: %s\n",
                stillFrame * 1e6, forcedFrame * 1e6, stillRatio, kStillTarget,
                stillRatio <= kStillTarget ? "met" : "NOT met");
    std::printf("frame of four players (trail, rope, two beams, beam effect, 200-point trick effect): %.1f us, %.1f%% of "
                "the 2 ms budget; blocks allocated by 20 frames after the first: %u\n",
                whole * 1e6, whole / kBudgetSeconds * 100.0, after - blocks);

    for (auto& pv : players) {
        pv->uberBeam->LeavePlayer();
        pv->beam->LeavePlayer();
        pv->rope->LeavePlayer();
        pv->player->attachPoint = nullptr;
        pv->player->nearestAttachPoint = nullptr;
        pv->uberBeam.reset();
        pv->beam.reset();
        pv->rope.reset();
        pv->trail->OnStageReset(0);
        pv->player.reset();
        for (CQWorldNode* n : {pv->beamNodes[1], pv->beamNodes[0], pv->ropeNode, pv->trailNode, pv->pointNode,
                               pv->playerNode})
            n->Release();
    }
    timedelta = savedStep;
    PopCurrentWorld();
    g_currentCamera = savedCamera;
    return 0;
}
