// Mesh batches added for a few hundred instances a frame: each instance takes its mesh's cached
// batch (one reference more) and adds the batch's runs to a render context as ready-made item
// groups, against building the batch from its mesh records. The meshes draw with the built-in
// shaders of Wine's Direct3D 9 device; nothing is played, so the time is our code's alone.
// Prints the time a frame, the share of the 2 ms budget and the ratio of building a batch to
// adding one batch's runs against the target of 20.
//
//   tools/wine-run build/bin/bench_batches_text.exe

#include "best_time.h"

#include "display/device/display.h"
#include "display/resources/texture.h"
#include "engine/render/mesh_batch.h"
#include "engine/render/mesh_record.h"
#include "engine/render/render_view.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/mesh_record_builder.h"

#include <cstdio>
#include <vector>

namespace {

constexpr double kFrameBudgetMs = 2.0;
constexpr int kMeshes = 8;
constexpr int kInstancesPerMesh = 40;
constexpr int kInstances = kMeshes * kInstancesPerMesh;
constexpr double kBatchTarget = 20.0;

using test_support::MeshRecordBuilder;
using test_support::MeshRecordGroup;
using test_support::MeshRecordPart;
using test_support::MeshRecordStream;

// Two groups a mesh (one and two texture stages), four parts over two slots, twelve stream
// entries with the addressing changing every third.
bdMesh* MakeMesh(MeshRecordBuilder& builder, bdTexture* const* textures, int index)
{
    std::vector<MeshRecordGroup> groups;
    for (int8_t kind : {int8_t(0), int8_t(3)}) {
        MeshRecordGroup g;
        g.vertexKind = kind;
        for (int e = 0; e < 12; ++e)
            g.streams.push_back(MeshRecordStream{4, uint8_t((e / 3) % 2 != 0 ? kStreamEntryWrapU : 0),
                                                 uint16_t(20 + e + index), 3u * (20 + e + index)});
        g.parts = {MeshRecordPart{0, 0, 3, nullptr, {textures[0], textures[1]}},
                   MeshRecordPart{0, 3, 3, nullptr, {textures[1], textures[0]}},
                   MeshRecordPart{0, 6, 3, nullptr, {textures[0], textures[1]}},
                   MeshRecordPart{1, 9, 3, nullptr, {textures[1], textures[1]}}};
        groups.push_back(g);
    }
    return builder.EntryMesh({groups}, 0, "bench mesh");
}

// The batch's groups as the part set a render prop would hand the context.
struct BatchParts {
    std::vector<MeshPart> parts;
    MeshPartSet set{};

    explicit BatchParts(RenderCommand* batch)
    {
        const MeshBatchGroup* groups = MeshBatch::Groups(batch);
        for (uint32_t g = 0; g < MeshBatch::TotalGroups(batch); ++g) {
            MeshPart part{};
            part.passMask = groups[g].slotMask;
            for (int s = 0; s < 3; ++s) {
                part.entryCounts[s] = groups[g].runCounts[s];
                part.entries[s] = groups[g].runs[s];
            }
            parts.push_back(part);
        }
        set.kind = 0;
        set.partCount = uint16_t(parts.size());
        set.columns = uint16_t(parts.size());
        set.parts = parts.data();
    }
};

bool RunMeshBatches()
{
    bdTexture textureRecords[2] = {};
    bdTexture* textures[2] = {&textureRecords[0], &textureRecords[1]};
    for (int i = 0; i < 2; ++i)
        textureRecords[i].current = reinterpret_cast<IDirect3DBaseTexture9*>(0x6100 + 0x100 * i);
    MeshRecordBuilder builder;
    std::vector<bdMesh*> meshes;
    for (int m = 0; m < kMeshes; ++m)
        meshes.push_back(MakeMesh(builder, textures, m));

    // Building: each mesh's batch from its records, then freed again.
    const double buildSeconds = BestSecondsPerRun(5, 20, [&] {
        for (bdMesh* mesh : meshes)
            ReleaseMeshBatch(GetMeshBatch(mesh, nullptr, 0, 0, nullptr));
    }) / kMeshes;

    // The cache kept warm by one holder a mesh, as the render props hold their command sets.
    std::vector<RenderCommand*> held;
    std::vector<BatchParts> parts;
    uint32_t runsPerBatch = 0;
    for (bdMesh* mesh : meshes) {
        held.push_back(GetMeshBatch(mesh, nullptr, 0, 0, nullptr));
        if (held.back() == nullptr) {
            std::printf("bench_batches_text: a mesh gave no batch\n");
            return false;
        }
        parts.emplace_back(held.back());
    }
    for (const MeshPart& p : parts[0].parts)
        for (int s = 0; s < 3; ++s)
            runsPerBatch += p.entryCounts[s];
    std::vector<Matrix44> matrices(kInstances, kMatrixIdentity);
    std::vector<MeshInstance> instances(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        instances[size_t(i)] = MeshInstance{};
        matrices[size_t(i)].m[3][0] = float(i);
        instances[size_t(i)].objectMatrix = &matrices[size_t(i)];
    }
    RenderView view;
    if (view.SetContextCount(1, nullptr) == 0)
        return false;
    RenderContext& ctx = view.contexts[0];
    ctx.requestedCapacity = 4u << 20;
    ctx.requestedFrameSize = 1u << 20;
    ctx.Reset();
    uint32_t groupsAdded = 0;
    const double frameSeconds = BestSecondsPerRun(5, 20, [&] {
        ctx.Reset();
        for (int i = 0; i < kInstances; ++i) {
            const int m = i % kMeshes;
            RenderCommand* batch = GetMeshBatch(meshes[size_t(m)], nullptr, 0, 0, nullptr);
            const MeshPartSet& set = parts[size_t(m)].set;
            for (uint32_t g = 0; g < set.partCount; ++g)
                ctx.AddMeshPart(&set, &instances[size_t(i)], nullptr, 0, g, 0, 0);
            ReleaseMeshBatch(batch);
        }
        groupsAdded = ctx.groupCount;
    });
    for (RenderCommand* batch : held)
        ReleaseMeshBatch(batch);

    const double addSeconds = frameSeconds / kInstances;
    const double ratio = buildSeconds / addSeconds;
    std::printf("bench_batches_text: mesh batches, %d instances of %d meshes (%u runs a batch)\n", kInstances,
                kMeshes, runsPerBatch);
    std::printf("  building a batch: %.2f us\n", 1e6 * buildSeconds);
    std::printf("  adding a cached batch's runs: %.3f us an instance; %.3f ms a frame (%u groups), %.1f%% of the "
                "%.1f ms budget\n",
                1e6 * addSeconds, 1e3 * frameSeconds, groupsAdded, 100.0 * 1e3 * frameSeconds / kFrameBudgetMs,
                kFrameBudgetMs);
    std::printf("  building / adding: %.1fx (target >= %.0fx): %s\n", ratio, kBatchTarget,
                ratio >= kBatchTarget ? "met" : "missed");
    return true;
}

} // namespace

int main()
{
    int status = 1;
    test_support::RunWithDisplay([&](HWND) {
        if (bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed) != 1)
            return;
        if (RunMeshBatches())
            status = 0;
    });
    return status;
}
