// Times the rendering behaviours' share of a frame on Wine's device:
//  - decal ageing: a system of 1000 quads aged once a frame, against a plain loop over 1000
//    lifetimes doing the same countdown, removal test and least-lifetime search. Target: at
//    most 2x.
//  - facing: the same system with 100 of its decals facing the camera at rate 10 (one turn
//    every six frames, spread over the frames); its work beyond the ageing against turning
//    every facing decal each frame. Target: at most 0.25x.
//  - eight sprite batches of 60 sprites each drawn into the world's sprite vertex array, a sky
//    box with its six faces, sun, glow and ghosts (its two occlusion queries each frame), and
//    six layered reflection planes in two groups, culled and drawn by their groups.
//  - the frame: all of the above, as a share of the 2 ms budget.
// Best of several rounds. The heap's free bytes are printed before and after the timed frames:
// nothing allocates once the first frame is done.

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/behaviours/decal_system.h"
#include "engine/behaviours/reflection_plane.h"
#include "engine/behaviours/sky_box.h"
#include "engine/behaviours/sprite_batches.h"
#include "engine/designer/engine_type_module.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "maths/matrix.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/loader_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

constexpr int kDecals = 1000;
constexpr int kFacing = 100;
constexpr int kFacingRate = 10;
constexpr double kBudgetSeconds = 0.002;
constexpr double kAgeingTarget = 2.0;
constexpr double kFacingTarget = 0.25;
constexpr int kSpriteBatches = 8;
constexpr int kSpritesPerBatch = 60;
constexpr int kPlanes = 6;
constexpr uint32_t kPlaneTexture = 0xae276118;       // BaseTexture
constexpr uint32_t kPlaneOverlayAsset = 0x5fbf1999;  // OverlayAsset
constexpr uint32_t kPlaneTintMode = 0x5393aa0d;      // TintMode
constexpr uint32_t kPlaneTintColour = 0x24cef41f;    // TintColour
constexpr uint32_t kPlaneTwoSided = 0x4a956024;      // TwoSided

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

// Eight batches of 60 small sprites across the view, alternating two blend codes so each
// batch sets its states.
struct SpriteScene {
    std::vector<SpriteRecord> sprites;
    std::vector<SpriteBatchRecord> batches;
    CQBehaviourSpriteBatches* behaviour = nullptr;
};

void MakeSprites(CQSector* sector, CQResource* texture, SpriteScene* scene)
{
    scene->sprites.resize(size_t(kSpriteBatches * kSpritesPerBatch));
    for (int i = 0; i < kSpriteBatches * kSpritesPerBatch; ++i) {
        SpriteRecord& sprite = scene->sprites[size_t(i)];
        sprite = SpriteRecord{};
        sprite.position[0] = float(i % 30) * 0.4f - 6.0f;
        sprite.position[1] = float(i / 30) * 0.4f - 3.0f;
        sprite.position[2] = 5.0f;
        sprite.position[3] = 1.0f;
        sprite.width = 0.2f;
        sprite.height = 0.2f;
        for (int c = 0; c < 4; ++c)
            sprite.colour[c] = uint8_t(64 + c * 16);
    }
    for (int b = 0; b < kSpriteBatches; ++b)
        scene->batches.push_back({&scene->sprites[size_t(b * kSpritesPerBatch)], kSpritesPerBatch, texture, 0, 0,
                                  b % 2 == 0 ? CQBehaviourSpriteBatches::kBlendOpaque : 2});
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    scene->behaviour = new CQBehaviourSpriteBatches(node);
    node->AddBehaviour(scene->behaviour);
    scene->behaviour->batches = scene->batches.data();
    scene->behaviour->batchCount = kSpriteBatches;
}

CQBehaviourSkyBox* MakeSky(CQSector* sector, CQMode_World* world)
{
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    auto* sky = new CQBehaviourSkyBox(node);
    node->AddBehaviour(sky);
    SkyBoxCreationRecord record;
    // The sun a little to the right of the view's centre, so the disc, glow and ghosts draw.
    record.settings.elevation = 0.0f;
    record.settings.azimuth = 10.0f;
    record.settings.turnPeriod = 1.0f;
    record.settings.flags = kSkySunDisc | kSkyGlow | kSkyLensGhosts;
    sky->ReadEntityData(&record, 0);
    sky->Activate(world, 0, 0);
    return sky;
}

// Six layered planes facing the camera: three side by side at z = 0 and three at z = 45, which
// the staging makes two groups.
bool MakePlanes(CQSector* sector, std::vector<CQBehaviourCrossGenReflectionPlane*>* planes)
{
    for (int i = 0; i < kPlanes; ++i) {
        CQEntityClass* data = test_support::NewRegisteredInstance("CrossGenReflectionPlane");
        if (data == nullptr)
            return false;
        test_support::PutCatalogueValue(data, kPlaneTexture, AssetValue{0, nullptr, 0});
        test_support::PutCatalogueValue(data, kPlaneOverlayAsset, AssetValue{0, nullptr, 0});
        const uint8_t red[4] = {255, 0, 0, 255};
        test_support::PutCatalogueValue(data, kPlaneTintMode, int32_t(2));
        test_support::PutCatalogueValue(data, kPlaneTintColour, red);
        // Seen from behind by this camera: two-sided, so the cull test keeps them.
        test_support::PutCatalogueValue(data, kPlaneTwoSided, uint8_t(1));
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        node->EntityInstance() = data;
        node->TransformField()->position = Vector3{float(i % 3) * 3.0f - 3.0f, 0.0f, i < 3 ? 0.0f : 45.0f, 1.0f};
        auto* plane = new CQBehaviourCrossGenReflectionPlane(node);
        node->AddBehaviour(plane);
        plane->width = 2.0f;
        plane->height = 2.0f;
        plane->axis = 1;
        planes->push_back(plane);
    }
    for (int stage = 0; stage <= 6; ++stage)
        sector->SetStage(stage);
    return true;
}

// The scene and its measures, on an open display with the engine's classes registered.
void MeasureFrame()
{
    {
        test_support::BehaviourFixture fixture(16);
        test_support::TestWorld world{"RenderBehavioursBench"};
        CQSector* sector = world.MakeSector("Decals", 1);
        CQCamera camera;
        camera.position = {3.0f, 2.0f, -10.0f, 1.0f};
        camera.farClip = 100.0f;
        CQCamera* savedCamera = g_currentCamera;
        g_currentCamera = &camera;
        const float savedStep = timedelta;
        timedelta = 1.0f / 60.0f;
        // The view from z = -10 along +z.
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(1.0f, 1.0f);
        bdSetRenderMode(kRenderMode3D, 1);

        auto* white = new CQTextureResource(0, 0);
        white->texture = bdGetWhiteTexture();
        // Every batch's strip in one frame, with room for the alignment after each.
        world.vertexArrays[0].Init(
            1, uint32_t(kSpriteBatches * (kSpritesPerBatch * CQBehaviourSpriteBatches::kVerticesPerSprite + 16)));
        world.vertexArrays[1].Init(0, 256);
        SpriteScene sprites;
        MakeSprites(sector, white, &sprites);
        CQBehaviourSkyBox* sky = MakeSky(sector, &world);
        CQSector* hall = world.MakeSector("Hall", 2);
        std::vector<CQBehaviourCrossGenReflectionPlane*> planes;
        if (!MakePlanes(hall, &planes)) {
            std::printf("render behaviours: no plane class\n");
            return;
        }
        std::vector<CQBehaviourReflectionPlane*> representatives;
        for (CQBehaviourCrossGenReflectionPlane* plane : planes) {
            ReflectionPlaneRenderer* record = plane->Record();
            if (record == nullptr || record->Representative() == nullptr)
                continue;
            auto* representative = static_cast<CQBehaviourReflectionPlane*>(record->Representative()->behaviour);
            if (std::find(representatives.begin(), representatives.end(), representative) == representatives.end())
                representatives.push_back(representative);
        }
        std::printf("planes: %d in %zu groups (%d records)\n", kPlanes, representatives.size(), hall->reflectionCount);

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
        const auto drawSprites = [&] {
            world.vertexArrays[0].Reset();
            sprites.behaviour->DrawStage2(nullptr);
        };
        const auto drawSky = [&] {
            world.vertexArrays[1].Reset();
            sky->SubmitRender();
            sky->DrawStage1(nullptr);
            sky->DrawStage2(nullptr);
        };
        const auto drawPlanes = [&] {
            bdUnlockRenderState(kRsColourWrite);
            bdSetRenderState(kRsColourWrite, kColourWriteAll, 0);
            bdLockRenderState(kRsColourWrite);
            for (CQBehaviourReflectionPlane* representative : representatives)
                if (representative->CullTest(nullptr, 0, 0) != 3)
                    representative->DrawStage1(nullptr);
            bdSetProjectionOffset(0.0f);
        };

        // The first frame of each.
        baseline();
        ageing();
        facingFrame();
        turnAll();
        bdBeginFrame();
        draw();
        drawSprites();
        drawSky();
        drawPlanes();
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
        const double spritesDrawn = BestSecondsPerRun(7, 200, drawSprites);
        const double skyDrawn = BestSecondsPerRun(7, 200, drawSky);
        const double planesDrawn = BestSecondsPerRun(7, 200, drawPlanes);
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
        std::printf("  decals (ageing, facing, draw)  %8.3f us, %.2f%% of the 2 ms budget\n", (faced + drawn) * 1e6,
                    (faced + drawn) / kBudgetSeconds * 100.0);
        std::printf("  %d sprite batches of %d (%d strips, %d vertices) %8.3f us\n", kSpriteBatches, kSpritesPerBatch,
                    sprites.behaviour->drawnStrips, sprites.behaviour->drawnVertices, spritesDrawn * 1e6);
        std::printf("  sky box (faces, sun, glow, ghosts, queries) %8.3f us\n", skyDrawn * 1e6);
        int culled = 0;
        for (CQBehaviourReflectionPlane* representative : representatives)
            culled += representative->CullTest(nullptr, 0, 0) == 3 ? 1 : 0;
        std::printf("  six layered planes, culled and drawn by group (%d of %zu groups culled) %8.3f us\n", culled,
                    representatives.size(), planesDrawn * 1e6);
        const double frame = faced + drawn + spritesDrawn + skyDrawn + planesDrawn;
        std::printf("  frame (all of the above)      %8.3f us, %.2f%% of the 2 ms budget\n", frame * 1e6,
                    frame / kBudgetSeconds * 100.0);
        std::printf("  heap free bytes before and after: %u, %u%s\n", freeBefore, freeAfter,
                    freeBefore == freeAfter ? " (nothing allocated)" : " (ALLOCATED)");
        std::printf("  (baseline removed %d, least at %p)\n", removed, static_cast<const void*>(least));

        plain->node->RemoveBehaviour(plain, 0, 1);
        facing->node->RemoveBehaviour(facing, 0, 1);
        sprites.behaviour->node->Release();
        sky->node->Release();
        for (CQBehaviourCrossGenReflectionPlane* plane : planes)
            plane->node->Release();
        world.vertexArrays[0].Release();
        world.vertexArrays[1].Release();
        white->texture = nullptr;
        white->Release();
        timedelta = savedStep;
        g_currentCamera = savedCamera;
    }
}

void RunFrame()
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        if (bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed) != 1) {
            std::printf("render behaviours: no display\n");
            return;
        }
        if (bdGetWhiteTexture() == nullptr)
            bdCreateWhiteTexture();
        test_support::LoaderSession loader;
        if (!loader.Started()) {
            std::printf("render behaviours: no loader\n");
            return;
        }
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        MeasureFrame();
        ClearTypeModules();
    });
}

}  // namespace

int main()
{
    RunFrame();
    return 0;
}
