// Times 200 halos and 20 smoke halos drawn as a frame draws them on Wine's Direct3D 9, printed
// as a share of the 2 ms budget, against two yardsticks over the same halos: a halo's whole
// draw against a plain loop writing its six vertices and drawing them (target at most 3x), and
// the halo's writer against the plain writing alone; and whether a frame allocates.

#include <cstdio>

#include "benchmarks/engine/halo_frame.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/views/views.h"
#include "engine/designer/engine_type_module.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

namespace {

constexpr double kBudgetSeconds = 0.002;

uint32_t HeapFree()
{
    uint32_t largest = 0;
    return bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
}

} // namespace

int main()
{
    int status = 1;
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        if (bdOpenDisplay(320, 240, 32, 24, kDisplayFlagWindowed) != 1)
            return;
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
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
                    f.frameSeconds / kBudgetSeconds * 100.0, before == after ? " (nothing allocated)" : " (ALLOCATED)");
        std::printf("halo draw: %.3f us, a plain write and draw %.3f us: %.2fx (target at most 3x): %s\n",
                    f.haloSeconds * 1e6, f.plainDrawSeconds * 1e6, f.haloSeconds / f.plainDrawSeconds,
                    f.haloSeconds <= 3.0 * f.plainDrawSeconds ? "met" : "NOT met");
        std::printf("halo writer: %.3f us, a plain write %.3f us: %.2fx\n", f.writerSeconds * 1e6,
                    f.plainWriteSeconds * 1e6, f.writerSeconds / f.plainWriteSeconds);
        halo_bench::ReleaseHalos(scene);
        ClearTypeModules();
        status = 0;
    });
    return status;
}
