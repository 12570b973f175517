// Times the CPU side of the GPU particles and the halos, printed as shares of the 2 ms budget.
// GPU particles: four systems' simulation passes issued on the real device, and the collision
// gathering over 60 bodies and a mesh; yardstick, gathering a body against a plain loop that
// only tests the same bodies' boxes against the region (target at most 2x). Halos: 200 halos
// and 20 smoke halos drawn as a frame draws them; yardsticks, a halo's whole draw against a
// plain loop writing its six vertices and drawing them (target at most 3x), and the halo's
// writer against the plain writing alone. The frames after the first must allocate nothing.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/engine/halo_frame.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/gpu_particles.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/views/views.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/designer/engine_type_module.h"
#include "engine/effects/gpu_particle_collision.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/memory.h"
#include "support/collision_mesh_writer.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"
#include "support/sim_test_world.h"
#include "support/test_world.h"

#include <d3dx9shader.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr int kGatherRuns = 2000;
constexpr int kPassRuns = 20;
constexpr int kGpuSystems = 4;
constexpr int kPassesPerStep = 5;
constexpr int kBodies = 60;
constexpr double kBudgetSeconds = 0.002;
constexpr double kGatherTarget = 2.0;

// ---- GPU particles ---------------------------------------------------------------------------

struct GatherScene {
    GatherScene()
    {
        test_support::EnsureMemorySystem();
        collDestroyNodePools();
        collCreateNodePools(8, 64, 0, 1, nullptr);
        world = std::make_unique<test_support::SimTestWorld>();
        // Spheres, capsules, boxes and planes scattered around the emitter, a few out of reach.
        for (int i = 0; i < kBodies; ++i) {
            const float x = float(i % 8) * 6.0f - 24.0f, z = float(i / 8) * 6.0f - 24.0f;
            const int kind = i % 5;
            CollShape* shape = nullptr;
            if (kind == 0 || kind == 1) {
                const CollSphere sphere{{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f};
                shape = collShapeSetup(nullptr, kCollKindSphere, const_cast<CollSphere*>(&sphere), 1.0f, nullptr,
                                       kCollShapeCopiedData, nullptr);
            } else if (kind == 2) {
                const CollCapsule capsule{{0.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 2.0f};
                shape = collShapeSetup(nullptr, kCollKindCapsule, const_cast<CollCapsule*>(&capsule), 1.0f, nullptr,
                                       kCollShapeCopiedData, nullptr);
            } else if (kind == 3) {
                const CollAABox box{{-1.0f, -1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
                shape = collShapeSetup(nullptr, kCollKindAABox, const_cast<CollAABox*>(&box), 0.0f, nullptr,
                                       kCollShapeCopiedData, nullptr);
            } else {
                const CollOrientedBox box{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
                shape = collShapeSetup(nullptr, kCollKindOrientedBox, const_cast<CollOrientedBox*>(&box), 1.0f,
                                       nullptr, kCollShapeCopiedData, nullptr);
            }
            shapes.push_back(shape);
            const Vector3 at{x, 0.0f, z, 1.0f};
            SimActor* body = simCreateActor(nullptr, shape, &at, nullptr, 0, 0, nullptr, nullptr);
            if (body != nullptr) {
                world->Add(body);
                bodies.push_back(body);
            }
        }
        // A mesh of 200 triangles under them.
        std::vector<Vector3> corners;
        std::vector<std::vector<uint16_t>> triangles;
        for (int i = 0; i <= 100; ++i) {
            corners.push_back({float(i) - 50.0f, -2.0f, -1.0f, 1.0f});
            corners.push_back({float(i) - 50.0f, -2.0f, 1.0f, 1.0f});
        }
        for (int i = 0; i < 100; ++i) {
            const uint16_t a = uint16_t(2 * i);
            triangles.push_back({a, uint16_t(a + 1), uint16_t(a + 3)});
            triangles.push_back({a, uint16_t(a + 3), uint16_t(a + 2)});
        }
        test_support::CollisionMeshDesc desc = test_support::MakeTriangleMesh(corners, triangles);
        desc.form = 1;
        mesh = std::make_unique<test_support::LoadedMesh>(desc);
        CollShape* meshShape = collShapeSetup(nullptr, kCollKindMesh, mesh->get(), 0.0f, nullptr, 0, nullptr);
        shapes.push_back(meshShape);
        const Vector3 origin{0.0f, 0.0f, 0.0f, 1.0f};
        if (SimActor* body = simCreateActor(nullptr, meshShape, &origin, nullptr, 0, 0, nullptr, nullptr)) {
            world->Add(body);
            bodies.push_back(body);
        }
        space.position = {0.0f, 0.0f, 0.0f, 1.0f};
        space.inverse = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        space.region = {{-20.0f, -10.0f, -20.0f, 1.0f}, {20.0f, 10.0f, 20.0f, 1.0f}};
    }
    ~GatherScene()
    {
        for (auto it = bodies.rbegin(); it != bodies.rend(); ++it)
            simDestroyActor(*it);
        for (CollShape* shape : shapes)
            if (shape != nullptr && shape->useCount == 0)
                collShapeRelease(shape);
        world.reset();
        collDestroyNodePools();
    }

    std::unique_ptr<test_support::SimTestWorld> world;
    std::unique_ptr<test_support::LoadedMesh> mesh;
    std::vector<CollShape*> shapes;
    std::vector<SimActor*> bodies;
    GpuCollisionSpace space{};
    std::vector<CollTriangle> triangles = std::vector<CollTriangle>(kGpuTriangleBufferRecords);
    std::vector<uint16_t> scratch = std::vector<uint16_t>(kGpuTriangleBufferRecords);
    std::vector<uint8_t> texels = std::vector<uint8_t>(64 * 64 * 8);
};

// The yardstick: each body's box against the region, five times (once per block), as the
// gathering walks them.
int PlainOverlapLoop(const SimWorld* world, const AABox& region)
{
    int overlapping = 0;
    for (int block = 0; block < 5; ++block) {
        const SimActor* sentinel = world->allBodies;
        for (const SimActor* body = sentinel->nextInWorld; body != sentinel; body = body->nextInWorld) {
            const AABox box{body->boundsMin, body->boundsMax};
            overlapping += bAABoxOverlap(box, region);
        }
    }
    return overlapping;
}

constexpr char kBenchPass[] = R"asm(
ps_3_0
dcl_texcoord0 v0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, v0, s0
texld r1, v0, s1
texld r2, v0, s2
texld r3, v0, s3
mad r0.xyz, r1, c0.x, r0
mov oC0, r0
mov oC1, r1
mov oC2, r2
mov oC3, r3
)asm";

bdShader* BenchPassShader()
{
    ID3DXBuffer* code = nullptr;
    if (D3DXAssembleShader(kBenchPass, UINT(std::strlen(kBenchPass)), nullptr, nullptr, 0, &code, nullptr) != D3D_OK)
        return nullptr;
    bdConstantDescriptor descriptor;
    int next = 0;
    bdAddPixelConstantDescriptor(&descriptor, "cDeltaTSeconds", kConstFloat, &next);
    bdShader* shader =
        bdCreatePixelShader(code->GetBufferPointer(), uint32_t(code->GetBufferSize()), "BenchPass", &descriptor, 1);
    code->Release();
    return shader;
}

void RunGpuParticleHalf()
{
    GatherScene scene;
    GpuTexelTarget target{scene.texels.data(), 64, 64, 64 * 8};
    const GpuMeshQuery meshes{true, 300, scene.triangles.data(), scene.scratch.data()};
    GpuCollisionCounts counts{};
    auto gather = [&] { counts = GpuGatherCollisions(&scene.world->world, scene.space, meshes, &target); };
    int sink = 0;
    auto plain = [&] { sink += PlainOverlapLoop(&scene.world->world, scene.space.region); };
    gather();
    const double gatherSeconds = BestSecondsPerRun(kRounds, kGatherRuns, gather);
    const double plainSeconds = BestSecondsPerRun(kRounds, kGatherRuns, plain);
    const double bodies = double(scene.bodies.size());
    std::printf("gathering: %d spheres, %d boxes, %d oriented boxes, %d planes, %d triangles from %d bodies\n",
                counts.spheres, counts.aaBoxes, counts.boxes, counts.planes, counts.triangles, int(bodies));
    const double ratio = gatherSeconds / plainSeconds;
    std::printf("gathering: %.3f us a body, plain overlap loop %.3f us a body: %.2fx, target at most %.1fx: %s "
                "(%d)\n",
                gatherSeconds / bodies * 1e6, plainSeconds / bodies * 1e6, ratio, kGatherTarget,
                ratio <= kGatherTarget ? "met" : "not met", sink & 1);

    uint32_t blocksBefore = 0, blocksAfter = 0;
    {
        test_support::ScopedHeap heap(1 << 20, true);
        blocksBefore = heap->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int i = 0; i < 20; ++i)
                gather();
        }
        blocksAfter = heap->blocksUsed;
    }
    std::printf("gathering frames after the first allocated %u blocks\n", blocksAfter - blocksBefore);
    const GpuMeshQuery noMeshes{false, 0, nullptr, nullptr};
    const double withoutMeshes = BestSecondsPerRun(kRounds, kGatherRuns, [&] {
        counts = GpuGatherCollisions(&scene.world->world, scene.space, noMeshes, &target);
    });
    std::printf("gathering without the mesh: %.3f us a body (%.2fx the plain loop)\n", withoutMeshes / bodies * 1e6,
                withoutMeshes / plainSeconds);

    // Four systems' passes on the device: five passes a step each, the CPU time of issuing them.
    test_support::RunWithDisplay([&](HWND) {
        if (bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed) != 1) {
            std::printf("passes: no display\n");
            return;
        }
        bdShader* pass = BenchPassShader();
        bdGpuParticles* sets[kGpuSystems] = {};
        for (bdGpuParticles*& set : sets)
            set = bdCreateGpuParticles(2048, 1);
        if (pass == nullptr || sets[0] == nullptr) {
            std::printf("passes: the device takes no float targets or the pass does not assemble\n");
        } else {
            auto step = [&] {
                for (bdGpuParticles* set : sets) {
                    for (int p = 0; p < kPassesPerStep; ++p) {
                        bdSetPixelShaderRef(pass, 0, 0);
                        bdRunGpuParticlePass(set, 0, 1);
                    }
                    bdEndGpuParticlePasses(set);
                }
            };
            step();
            const double stepSeconds = BestSecondsPerRun(kRounds, kPassRuns, step);
            const double frame = stepSeconds + gatherSeconds * kGpuSystems;
            std::printf("four systems: %.1f us issuing %d passes, %.1f us gathering; %.1f%% of the 2 ms budget\n",
                        stepSeconds * 1e6, kGpuSystems * kPassesPerStep, gatherSeconds * kGpuSystems * 1e6,
                        frame / kBudgetSeconds * 100.0);
        }
        for (bdGpuParticles* set : sets)
            bdDestroyGpuParticles(set);
        if (pass != nullptr)
            bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(pass));
        bdCloseDisplay(1);
    });
}

uint32_t HeapFree()
{
    uint32_t largest = 0;
    return bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
}

void RunHaloHalf()
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        if (bdOpenDisplay(320, 240, 32, 24, kDisplayFlagWindowed) != 1) {
            std::printf("halos: no display\n");
            return;
        }
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::BehaviourFixture fixture(300);
            test_support::TestWorld world{"HalosBench"};
            CQSector* sector = world.MakeSector("World", 4);
            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -100, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 1000.0f);
            bdSetFieldOfView(1.2f, 0.9f);
            halo_bench::HaloScene scene;
            halo_bench::BuildHalos(scene, world, sector);
            bdBeginFrame();
            halo_bench::DrawHalos(scene);
            const uint32_t before = HeapFree();
            for (int i = 0; i < 20; ++i)
                halo_bench::DrawHalos(scene);
            const uint32_t after = HeapFree();
            const halo_bench::HaloFigures f = halo_bench::MeasureHalos(scene, 7, 50);
            bdEndFrame();
            std::printf("halos: %d halos and %d smoke halos drawn: %.1f us a frame, %.1f%% of the 2 ms budget%s\n",
                        halo_bench::kHalos, halo_bench::kSmokeHalos, f.frameSeconds * 1e6,
                        f.frameSeconds / kBudgetSeconds * 100.0,
                        before == after ? " (nothing allocated)" : " (ALLOCATED)");
            std::printf("halo draw: %.3f us, a plain write and draw %.3f us: %.2fx (target at most 3x): %s\n",
                        f.haloSeconds * 1e6, f.plainDrawSeconds * 1e6, f.haloSeconds / f.plainDrawSeconds,
                        f.haloSeconds <= 3.0 * f.plainDrawSeconds ? "met" : "NOT met");
            std::printf("halo writer: %.3f us, a plain write %.3f us: %.2fx\n", f.writerSeconds * 1e6,
                        f.plainWriteSeconds * 1e6, f.writerSeconds / f.plainWriteSeconds);
            halo_bench::ReleaseHalos(scene);
        }
        ClearTypeModules();
    });
}

} // namespace

int main()
{
    RunGpuParticleHalf();
    RunHaloHalf();
    return 0;
}
