// Times the reflection code's per-frame paths.
//
// Drawing: a record of 300 simple reflecting planes in texture groups of ten drawn pass by
// pass (each pass writes at most 113 planes into the scratch buffer and batches them by
// group), against the least any pass must do: the same vertices written in a plain loop.
// Without a display the draws themselves do nothing, so this measures what the reflection
// code adds. Target: drawing at most 2x the plain loop.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/world/reflection_planes.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr int kRounds = 7;

// ---------------------------------------------------------------------------------------------
// Drawing the surfaces.

constexpr int kDrawPlanes = 300;
constexpr int kDrawGroupSize = 10;
constexpr int kDrawRuns = 2000;
constexpr int kDrawPass = 1;

struct DrawFixture {
    ReflectionPlaneSettings settings{};
    std::vector<std::unique_ptr<ReflectionPlane>> planes;
    ReflectionPlaneRenderer record;

    DrawFixture()
    {
        for (int i = 0; i < kDrawPlanes; ++i) {
            auto plane = std::make_unique<ReflectionPlane>();
            const float x = float(i % 20), z = float(i / 20);
            const Vector3 corners[4] = {{x, 0, z, 1}, {x + 1, 0, z, 1}, {x + 1, 0, z + 1, 1}, {x, 0, z + 1, 1}};
            for (int k = 0; k < 4; ++k)
                plane->corners[k] = corners[k];
            plane->settings = &settings;
            plane->flags = kPlanePrimary;
            plane->passFlags = 1u << kDrawPass;
            plane->passGroup[kDrawPass] = uint32_t(i / kDrawGroupSize);
            plane->passColour[kDrawPass] = 0xFF808080u | uint32_t(i);
            record.AddPlane(plane.get());
            planes.push_back(std::move(plane));
        }
    }
};

// The same vertices the pass writes, from the last plane, in a plain loop.
void WritePlainly(const DrawFixture& f, ReflectionSimpleVertex* out)
{
    int written = 0;
    for (int i = kDrawPlanes - 1; i >= 0 && written + 4 <= kSimpleBatchVertices; --i) {
        const ReflectionPlane& p = *f.planes[size_t(i)];
        const float us[4] = {p.uStart, p.uEnd, p.uEnd, p.uStart};
        const float vs[4] = {p.vStart, p.vStart, p.vEnd, p.vEnd};
        for (int k = 0; k < 4; ++k) {
            ReflectionSimpleVertex& v = out[written++];
            v.x = p.corners[k].x;
            v.y = p.corners[k].y;
            v.z = p.corners[k].z;
            v.nx = p.normal.x;
            v.ny = p.normal.y;
            v.nz = p.normal.z;
            v.colour = p.passColour[kDrawPass];
            v.u = us[k];
            v.v = vs[k];
        }
    }
}

void BenchDrawing()
{
    DrawFixture fixture;
    std::vector<ReflectionSimpleVertex> plain(kSimpleBatchVertices);
    volatile uint32_t sink = 0;
    const double loop = BestSecondsPerRun(kRounds, kDrawRuns, [&] {
        WritePlainly(fixture, plain.data());
        sink = sink + plain[4].colour;
    });
    const auto* scratch = static_cast<const ReflectionSimpleVertex*>(bkGetScratchBuffer());
    const double drawing = BestSecondsPerRun(kRounds, kDrawRuns, [&] {
        fixture.record.DrawPlanes(kDrawPass);
        sink = sink + scratch[4].colour;
    });
    const int planes = kSimpleBatchVertices / 4;
    std::printf("drawing: %d planes in groups of %d, %d written per pass (checksum %u)\n", kDrawPlanes,
                kDrawGroupSize, planes, unsigned(sink));
    std::printf("plain vertex loop:   %8.1f ns/plane\n", loop * 1e9 / planes);
    std::printf("DrawPlanes:          %8.1f ns/plane  %.2fx (target 2x)\n", drawing * 1e9 / planes, drawing / loop);
}

} // namespace

int main()
{
    // The pass writes into the loader's scratch buffer.
    bkInitThreads();
    bkInitResources();
    bkInitFiles();
    if (bkStartBackgroundLoader() != 1 || bkGetScratchBuffer() == nullptr) {
        std::printf("bench_reflections: the background loader did not start\n");
        return 1;
    }
    BenchDrawing();
    bkStopBackgroundLoader();
    bkShutdownFiles();
    bkShutdownResources();
    return 0;
}
