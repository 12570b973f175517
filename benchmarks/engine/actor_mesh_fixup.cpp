// The mesh step of actor data at load time, on Wine's Direct3D 9: an actor with skinned parts
// and node meshes (vertices, indices, shadow volumes, patches) written by the tests' mesh
// writer, fixed up and released again. Prints the time per megabyte of block; there is no
// target (the step runs once per load).
//
//   tools/wine-run build/bin/bench_actor_mesh_fixup.exe

#include "best_time.h"

#include "display/device/display.h"
#include "display/vertex/vertex_format.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_mesh_writer.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kFormatHash = 0x5EED0002;
constexpr size_t kVertexSize = 36;  // built-in kind 0
constexpr uint32_t kVertices = 4000;
constexpr int kSkinParts = 4;
constexpr int kMeshNodes = 8;
constexpr int kRounds = 5;
constexpr int kRuns = 4;

test_support::MeshPartDesc Part(uint8_t seed)
{
    test_support::MeshPartDesc part;
    part.formatHash = kFormatHash;
    part.vertexCount = kVertices;
    part.vertices = test_support::PatternBytes(kVertices, kVertexSize, seed);
    for (uint32_t i = 0; i < kVertices * 3; ++i)
        part.indices.push_back(uint16_t(i % kVertices));
    part.groups.resize(4);
    for (auto& group : part.groups) {
        group.textures = {HashName("bench texture")};
        group.batches.resize(8);
        for (auto& batch : group.batches)
            batch.bones = {1, 2, 3, 4};
    }
    part.setCounts = {2, 1, 1};
    part.hasShadow = true;
    part.shadow = {kVertices / 2, kVertices, 4};
    return part;
}

std::vector<uint8_t> Block()
{
    test_support::ActorDataDesc actor = test_support::ChainActorDesc(kMeshNodes + 1, 0);
    test_support::ActorMeshDesc meshes;
    for (int p = 0; p < kSkinParts; ++p)
        meshes.skinParts.push_back(Part(uint8_t(p)));
    for (int n = 1; n <= kMeshNodes; ++n) {
        actor.nodes[size_t(n)].kind = 2;
        test_support::NodeMeshDesc mesh;
        mesh.node = n;
        mesh.parts = {Part(uint8_t(16 + n))};
        mesh.parts[0].shadow.batchCount = 0;
        meshes.meshes.push_back(mesh);
    }
    return test_support::WriteActorMeshData(actor, meshes);
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    bInstallActorMeshFixup();
    test_support::RunWithDisplay([](HWND) {
        if (bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) != 1) {
            std::printf("bench_actor_mesh_fixup: the display does not open\n");
            return;
        }
        test_support::DisplayPackages packages;
        bdVertexFormat* format = bdCreateVertexFormatResource(bdGetBuiltInVertexDesc(0), 0, 0, nullptr);
        if (format == nullptr) {
            std::printf("bench_actor_mesh_fixup: no vertex format\n");
            return;
        }
        format->header.nameHash = kFormatHash;
        format->header.typeIndex = kResourceVTXD;
        bkAddResource(&format->header);
        std::vector<uint8_t> bytes = Block();
        // The package categories on a heap of their own, so that what a fix-up leaves shows.
        test_support::PackageTestHeap heap;
        const uint32_t live = heap.LiveBlocks();
        {
            // One fix-up first: the measure means nothing when the block is refused.
            test_support::MessageCapture messages;
            bkResource* r = bFixupActor(nullptr, nullptr, 1, nullptr, bytes.data(), uint32_t(bytes.size()));
            if (r == nullptr) {
                std::printf("bench_actor_mesh_fixup: the block is refused: %s\n",
                            messages.Messages().empty() ? "no message" : messages.Messages()[0].c_str());
                bkReleaseResource(&format->header);
                return;
            }
            bReleaseActor(r);
            bkFreeResource(r);
        }
        int failed = 0;
        test_support::MessageCapture messages;
        const double seconds = BestSecondsPerRun(kRounds, kRuns, [&] {
            bkResource* r = bFixupActor(nullptr, nullptr, 1, nullptr, bytes.data(), uint32_t(bytes.size()));
            if (r == nullptr) {
                if (failed++ == 0)
                    std::printf("bench_actor_mesh_fixup: a fix-up failed: %s\n",
                                messages.Messages().empty() ? "no message" : messages.Messages().back().c_str());
                return;
            }
            bReleaseActor(r);
            bkFreeResource(r);
        });
        if (heap.LiveBlocks() != live)
            std::printf("bench_actor_mesh_fixup: %u blocks were left\n", heap.LiveBlocks() - live);
        const double megabytes = double(bytes.size()) / (1024.0 * 1024.0);
        std::printf("bench_actor_mesh_fixup: %.2f MB block (%d skinned parts, %d node meshes), fix-up and release "
                    "%.3f ms, %.2f ms per MB%s\n",
                    megabytes, kSkinParts, kMeshNodes, seconds * 1e3, seconds * 1e3 / megabytes,
                    failed != 0 ? " (some fix-ups failed)" : "");
        bkReleaseResource(&format->header);
    });
    bRemoveActorMeshFixup();
    return 0;
}
