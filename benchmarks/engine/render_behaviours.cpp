// Times the rendering behaviours' share of a frame on Wine's device:
//  - decal ageing: a system of 1000 quads aged once a frame, against a plain loop over 1000
//    lifetimes doing the same countdown, removal test and least-lifetime search. Target: at
//    most 2x.
//  - facing: the same system with 100 of its decals facing the camera at rate 10 (one turn
//    every six frames, spread over the frames); its work beyond the ageing against turning
//    every facing decal each frame. Target: at most 0.25x.
//  - the frame: ageing, facing and the one strip drawn, as a share of the 2 ms budget.
// Best of several rounds. The heap's free bytes are printed before and after the timed frames:
// nothing allocates once the first frame is done.

#include <cfloat>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "engine/behaviours/decal_system.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

constexpr int kDecals = 1000;
constexpr int kFacing = 100;
constexpr int kFacingRate = 10;
constexpr double kBudgetSeconds = 0.002;
constexpr double kAgeingTarget = 2.0;
constexpr double kFacingTarget = 0.25;

uint32_t HeapFree()
{
    uint32_t largest = 0;
    return bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
}

CQBehaviourDecalSystem* MakeSystem(CQSector* sector, int facing)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
    auto* system = new CQBehaviourDecalSystem(node);
    node->AddBehaviour(system);
    DecalSystemCreationRecord record;
    record.settings.vertexCapacity = kDecals * 6;
    record.settings.decalCapacity = kDecals;
    record.settings.facingCapacity = facing;
    record.settings.verticesPerDecal = 6;
    record.settings.secondCount = 5;
    record.settings.facingInterval = 60 / kFacingRate;
    record.settings.vertexFormat = 0;
    system->ReadEntityData(&record, 0);
    for (int i = 0; i < kDecals; ++i) {
        const Vector3 at = {float(i % 40) * 2.0f, float(i / 40) * 2.0f, 50.0f, 1.0f};
        // Lifetimes that outlast the timed frames, so every frame ages all of them.
        DecalRecord* decal = system->AddQuad(at, {0.0f, 0.0f, -1.0f, 0.0f}, 1.5f, 127, 127, 127, 127,
                                             1.0e6f + float(i), 1, 1, 0, 0, nullptr);
        // A cone of cosine 1 turns the decal at every turn it is given.
        if (decal != nullptr && i < facing)
            system->MakeFacing(decal, 1.0f, 0.0f);
    }
    return system;
}

void RunDecals()
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        if (bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed) != 1) {
            std::printf("decals: no display\n");
            return;
        }
        if (bdGetWhiteTexture() == nullptr)
            bdCreateWhiteTexture();
        test_support::BehaviourFixture fixture(8);
        test_support::TestWorld world{"RenderBehavioursBench"};
        CQSector* sector = world.MakeSector("Decals", 1);
        CQCamera camera;
        camera.position = {3.0f, 2.0f, -10.0f, 1.0f};
        CQCamera* savedCamera = g_currentCamera;
        g_currentCamera = &camera;
        const float savedStep = timedelta;
        timedelta = 1.0f / 60.0f;

        CQBehaviourDecalSystem* plain = MakeSystem(sector, 0);
        CQBehaviourDecalSystem* facing = MakeSystem(sector, kFacing);
        std::printf("decals: %d quads a system, %d facing at rate %d (every %d frames)\n", plain->decalCount,
                    facing->facingCount, kFacingRate, facing->facingInterval);

        std::vector<float> lifetimes(kDecals);
        for (int i = 0; i < kDecals; ++i)
            lifetimes[size_t(i)] = 1.0e6f + float(i);
        int removed = 0;
        const float* least = nullptr;
        const auto baseline = [&] {
            float smallest = FLT_MAX;
            for (float& l : lifetimes) {
                const float before = l;
                l -= timedelta;
                if (before > 0.0f && l <= 0.0f)
                    ++removed;
                if (l < smallest) {
                    smallest = l;
                    least = &l;
                }
            }
        };
        const auto ageing = [&] {
            ++g_frameCounter;
            plain->OnSectorUpdate();
        };
        const auto facingFrame = [&] {
            ++g_frameCounter;
            facing->OnSectorUpdate();
        };
        std::vector<DecalRecord*> facingDecals;
        for (int i = 0; i < facing->tableSize; ++i)
            if ((facing->decals[i].flags & kDecalFacing) != 0)
                facingDecals.push_back(&facing->decals[i]);
        const auto turnAll = [&] {
            facing->LockVertices();
            for (DecalRecord* d : facingDecals)
                facing->TurnTowards(d, camera.position);
            facing->UnlockVertices();
        };
        const auto draw = [&] { facing->DrawStage2(nullptr); };

        // The first frame of each.
        baseline();
        ageing();
        facingFrame();
        turnAll();
        bdBeginFrame();
        draw();
        bdEndFrame();

        const uint32_t freeBefore = HeapFree();
        const double base = BestSecondsPerRun(7, 3000, baseline);
        const double aged = BestSecondsPerRun(7, 3000, ageing);
        // Six frames a run: one whole round of the facing countdown.
        const double faced = BestSecondsPerRun(7, 500, [&] {
                                 for (int f = 0; f < 6; ++f)
                                     facingFrame();
                             }) /
                             6.0;
        const double turned = BestSecondsPerRun(7, 1000, turnAll);
        bdBeginFrame();
        const double drawn = BestSecondsPerRun(7, 200, draw);
        bdEndFrame();
        const uint32_t freeAfter = HeapFree();

        const double facingWork = faced - aged;
        std::printf("  plain loop over the lifetimes  %8.3f us a frame\n", base * 1e6);
        std::printf("  ageing 1000 decals             %8.3f us a frame, %.2f times the loop (target at most %.2f)%s\n",
                    aged * 1e6, aged / base, kAgeingTarget, aged / base <= kAgeingTarget ? "" : " NOT MET");
        std::printf("  with 100 facing at rate 10     %8.3f us a frame: facing work %.3f us\n", faced * 1e6,
                    facingWork * 1e6);
        std::printf("  turning all 100 each frame     %8.3f us a frame\n", turned * 1e6);
        std::printf("  facing work %.3f times turning every facing decal each frame (target at most %.2f)%s\n",
                    facingWork / turned, kFacingTarget, facingWork / turned <= kFacingTarget ? "" : " NOT MET");
        std::printf("  the strip drawn (one call)     %8.3f us\n", drawn * 1e6);
        std::printf("  frame (ageing, facing, draw)   %8.3f us, %.2f%% of the 2 ms budget\n", (faced + drawn) * 1e6,
                    (faced + drawn) / kBudgetSeconds * 100.0);
        std::printf("  heap free bytes before and after: %u, %u%s\n", freeBefore, freeAfter,
                    freeBefore == freeAfter ? " (nothing allocated)" : " (ALLOCATED)");
        std::printf("  (baseline removed %d, least at %p)\n", removed, static_cast<const void*>(least));

        plain->node->RemoveBehaviour(plain, 0, 1);
        facing->node->RemoveBehaviour(facing, 0, 1);
        timedelta = savedStep;
        g_currentCamera = savedCamera;
    });
}

}  // namespace

int main()
{
    RunDecals();
    return 0;
}
