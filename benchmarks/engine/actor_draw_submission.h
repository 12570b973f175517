#pragma once
// The main thread's draw submission of an arena frame's actors, for bench_actor_animation: four
// player actors with skinned meshes (three batch sets, 24 batches with bone palettes, two draw
// layers) and thirty props whose rigid meshes hang on three nodes each (four batches a mesh),
// drawn through the actor draw services as the frame's render pass calls them. Runs inside an
// open display; the records are built here around real device buffers.

#include <cstdint>
#include <vector>

#include "best_time.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/indexed_draw.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/node_mesh_draw.h"
#include "platform/kernel/base/byte_order.h"

namespace actor_draw_bench {

constexpr int kPlayers = 4;
constexpr int kProps = 30;
constexpr int kPlayerGroups = 6;
constexpr int kBatchesPerGroup = 4;
constexpr int kPropNodes = 3;
constexpr int kPropBatches = 4;
constexpr int kBones = 40;
constexpr uint32_t kVertices = 2048;
constexpr uint32_t kIndices = 6144;

struct Mesh {
    std::vector<uint8_t> batches;
    std::vector<ActorMeshGroup> groups;
    ActorMeshPart part{};
};

// Batches name sliding 12-bone windows of the skeleton (each batch its own palette), or, with
// `groupPalettes`, one window per group (batches split by primitive run, not by bones).
inline void BuildMesh(Mesh& m, bool skinned, int groups, int batchesPerGroup, bdVertexBuffer* vb, bdIndexBuffer* ib,
                      bool groupPalettes = false)
{
    const size_t size = skinned ? kSkinBatchSize : kMeshBatchSize;
    const int count = groups * batchesPerGroup;
    m.batches.assign(size_t(count) * size, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* b = m.batches.data() + size_t(i) * size;
        b[0] = uint8_t(kDeviceTriangleList);
        b[1] = uint8_t(i & 3);
        bkWriteU16(b, 2, 64);
        if (skinned) {
            b[4] = 12;
            for (int bone = 0; bone < 12; ++bone)
                b[8 + bone] = uint8_t(((groupPalettes ? i / batchesPerGroup : i) + bone) % kBones);
            bkWriteU16(b, 6, 32);
            bkWriteU32(b, 68, uint32_t(i) * 96);
        } else {
            bkWriteU16(b, 4, 32);
            bkWriteU32(b, 8, uint32_t(i) * 96);
        }
    }
    m.groups.assign(size_t(groups), ActorMeshGroup{});
    for (int g = 0; g < groups; ++g) {
        m.groups[size_t(g)].batchCount = uint16_t(batchesPerGroup);
        m.groups[size_t(g)].batches = m.batches.data() + size_t(g * batchesPerGroup) * size;
    }
    m.part.skinned = skinned ? 1 : 0;
    m.part.groupCount = uint32_t(groups);
    m.part.groups = m.groups.data();
    m.part.batches = m.batches.data();
    m.part.batchCount = uint32_t(count);
    m.part.setCounts[0] = uint32_t(groups > 2 ? groups - 2 : groups);
    m.part.setCounts[1] = groups > 2 ? 1 : 0;
    m.part.setCounts[2] = groups > 2 ? 1 : 0;
    m.part.vertexBuffer = vb;
    m.part.indexBuffer = ib;
}

struct Player {
    Mesh mesh;
    ActorMeshPart* levels[1] = {nullptr};
    ActorSoftSkin skin{};
    ActorData data{};
    std::vector<float> palette = std::vector<float>(size_t(kBones) * 12, 0.5f);
    Actor actor{};
};

struct Prop {
    Mesh mesh;
    ActorMeshPart* table[1] = {nullptr};
    ActorNodeMesh nodeMesh{};
    ActorDataNode dataNodes[kPropNodes]{};
    ActorNode nodes[kPropNodes]{};
    ActorData data{};
    Actor actor{};
};

inline void Identity(Matrix44* m)
{
    *m = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// Seconds per frame of draw submission (best of the rounds); 0 when the buffers cannot be made.
inline double DrawSubmissionSeconds(int rounds, int runs, int* drawsPerFrame, bool groupPalettes = false)
{
    bdVertexBuffer* playerVertices = nullptr;
    bdVertexBuffer* propVertices = nullptr;
    bdIndexBuffer* indices = nullptr;
    if (bdCreateVertexBuffer(nullptr, &playerVertices, kVertices, 9, 0, nullptr, 0, 0) != 1 ||
        bdCreateVertexBuffer(nullptr, &propVertices, kVertices, 0, 0, nullptr, 0, 0) != 1 ||
        bdCreateIndexBuffer(nullptr, &indices, kIndices, 0, nullptr) != 1)
        return 0.0;
    std::vector<Player> players(kPlayers);
    for (Player& p : players) {
        BuildMesh(p.mesh, true, kPlayerGroups, kBatchesPerGroup, playerVertices, indices, groupPalettes);
        p.levels[0] = &p.mesh.part;
        p.skin.levelCount = 1;
        p.skin.levels = p.levels;
        p.data.flags = kActorDataSoftSkin;
        p.data.softSkin = &p.skin;
        p.actor.data = &p.data;
        p.actor.palette = p.palette.data();
        Identity(&p.actor.world);
        p.actor.drawMethods[0] = 1;
        p.actor.drawMethods[1] = 2;
    }
    std::vector<Prop> props(kProps);
    for (Prop& p : props) {
        BuildMesh(p.mesh, false, 1, kPropBatches, propVertices, indices);
        p.table[0] = &p.mesh.part;
        p.nodeMesh.levelCount = 1;
        p.nodeMesh.partsPerLevel = 1;
        p.nodeMesh.table = p.table;
        for (int n = 0; n < kPropNodes; ++n) {
            p.dataNodes[n].kind = kDrawKindMesh;
            p.dataNodes[n].mesh = &p.nodeMesh;
            p.nodes[n].dataNode = &p.dataNodes[n];
            Identity(&p.nodes[n].model);
            p.nodes[n].scale = {1, 1, 1, 1};
            if (n > 0)
                p.nodes[n].parent = &p.nodes[0];
        }
        p.nodes[0].firstChild = &p.nodes[1];
        p.nodes[1].nextSibling = &p.nodes[2];
        p.actor.data = &p.data;
        Identity(&p.actor.world);
        p.actor.drawMethods[0] = 1;
    }
    *drawsPerFrame = kPlayers * kPlayerGroups * kBatchesPerGroup * 2 + kProps * kPropNodes * kPropBatches;
    // Inside a scene, as the frame draws: the device takes the draws rather than refusing them.
    bdBeginScene();
    const double seconds = BestSecondsPerRun(rounds, runs, [&] {
        for (Player& p : players)
            bDrawActorSkinnedMesh(&p.actor, nullptr);
        for (Prop& p : props)
            bDrawActorNodeMeshes(p.nodes, &p.actor, nullptr);
    });
    bdEndScene();
    bdSetVertexBuffer(nullptr);
    bdSetIndexBuffer(nullptr);
    bkReleaseResource(&playerVertices->header);
    bkReleaseResource(&propVertices->header);
    bkReleaseResource(&indices->header);
    return seconds;
}

} // namespace actor_draw_bench
