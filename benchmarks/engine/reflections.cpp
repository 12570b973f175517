// Times the world's reflection and reference-placement code on its per-frame paths, each
// section on its own (best of several rounds).
//
// Drawing: a record of 300 simple reflecting planes in texture groups of ten drawn pass by
// pass (each pass writes at most 113 planes into the scratch buffer and batches them by
// group), against the least any pass must do: the same vertices written in a plain loop.
// Without a display the draws themselves do nothing, so this measures what the reflection
// code adds. Target: drawing at most 2x the plain loop.
//
// Placement acceptance: a referencing behaviour's records spread round the camera, every one
// tested with the default acceptance test for a node with a render range, against a plain
// squared-distance test of the same positions (target: at most 2x).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_referencing.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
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

// ---------------------------------------------------------------------------------------------
// Placement acceptance.

constexpr int kPlacementRecords = 4096;
constexpr int kPlacementRuns = 200;
constexpr float kPlacementRange = 120.0f;
volatile float g_sink = 0.0f;

// Records on a spiral out to twice the range, so about a quarter are accepted.
void SpreadRecords(CQNodeReferencing& referencing, CQSector* sector)
{
    for (int i = 0; i < kPlacementRecords; ++i) {
        ReferenceRecord* record = referencing.Record(uint32_t(i));
        const float share = float(i) / float(kPlacementRecords);
        record->position[0] = 2.0f * kPlacementRange * share * float((i * 37) % 17 - 8) / 8.0f;
        record->position[1] = float(i % 13);
        record->position[2] = 2.0f * kPlacementRange * share * float((i * 11) % 19 - 9) / 9.0f;
        record->sector = sector;
        record->flags = 0x1;
    }
}

void PlacementAcceptance()
{
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    sector->sectorFlags |= kSectorVisible;
    world.cameraPosition = {3.0f, 1.0f, -2.0f, 1.0f};
    CQWorldNode* node = AllocWorldNode(1);
    node->Flags() |= kNodeEnabled | kNodeShown;
    sector->AddNode(node, nullptr);
    node->GetOrCreateRenderInfo()->maxDistance = kPlacementRange * kPlacementRange;
    auto* referencing = new CQNodeReferencing(node, kPlacementRecords);
    node->AddBehaviour(referencing);
    SpreadRecords(*referencing, sector);

    // Every record counts as placed already, so acceptance is the test alone.
    PlacementContext ctx = referencing->context;
    ctx.node = node;
    int accepted = 0;
    const double engine = BestSecondsPerRun(kRounds, kPlacementRuns, [&] {
        int count = 0;
        for (int i = 0; i < kPlacementRecords; ++i) {
            ReferenceRecord* record = referencing->Record(uint32_t(i));
            record->user = node;
            ctx.record = record;
            count += CQNodeReferencing::AcceptReference(&ctx) > 0.0f ? 1 : 0;
        }
        accepted = count;
    });
    const float range2 = kPlacementRange * kPlacementRange;
    int plainAccepted = 0;
    const double plain = BestSecondsPerRun(kRounds, kPlacementRuns, [&] {
        int count = 0;
        const Vector3 eye = world.cameraPosition;
        for (int i = 0; i < kPlacementRecords; ++i) {
            const ReferenceRecord* record = referencing->Record(uint32_t(i));
            const float dx = record->position[0] - eye.x;
            const float dy = record->position[1] - eye.y;
            const float dz = record->position[2] - eye.z;
            count += dx * dx + dy * dy + dz * dz <= range2 ? 1 : 0;
        }
        plainAccepted = count;
        g_sink = g_sink + float(count);
    });
    const double n = double(kPlacementRecords);
    std::printf("placement: %d records, %d accepted (plain test: %d)\n", kPlacementRecords, accepted, plainAccepted);
    std::printf("acceptance test      %7.2f ns/record\n", engine * 1e9 / n);
    std::printf("plain squared test   %7.2f ns/record\n", plain * 1e9 / n);
    std::printf("ratio %.2fx (target 2x)\n", engine / plain);
    for (int i = 0; i < kPlacementRecords; ++i)
        referencing->Record(uint32_t(i))->user = nullptr;
    node->Release();
    world.RemoveSector(sector);
    delete sector;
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
    GetNodeDataPools().Configure(16, 64, 0, 0, nullptr);
    PlacementAcceptance();
    bkStopBackgroundLoader();
    bkShutdownFiles();
    bkShutdownResources();
    return 0;
}
