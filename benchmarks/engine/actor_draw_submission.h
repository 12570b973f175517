#pragma once
// The main thread's draw submission of an arena frame's actors, for bench_actor_animation: four
// player actors with skinned meshes (three batch sets, 24 batches with bone palettes, two draw
// layers) and thirty props whose rigid meshes hang on three nodes each (four batches a mesh),
// drawn through the actor draw services as the frame's render pass calls them. Runs inside an
// open display; the records are built here around real device buffers.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "best_time.h"
#include "display/device/device_seam.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/indexed_draw.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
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

// Batches name sliding 12-bone windows of the skeleton (each batch its own palette and stage-0
// addressing), or, with `groupPalettes`, one window and one addressing per group (batches split
// by primitive run, not by bones or material: their indices follow on, so a group can draw as one).
inline void BuildMesh(Mesh& m, bool skinned, int groups, int batchesPerGroup, bdVertexBuffer* vb, bdIndexBuffer* ib,
                      bool groupPalettes = false)
{
    const size_t size = skinned ? kSkinBatchSize : kMeshBatchSize;
    const int count = groups * batchesPerGroup;
    m.batches.assign(size_t(count) * size, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* b = m.batches.data() + size_t(i) * size;
        b[0] = uint8_t(kDeviceTriangleList);
        b[1] = uint8_t((groupPalettes ? i / batchesPerGroup : i) & 3);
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

// Where the main thread's submission time goes: each device call the drawing makes, counted
// and timed through the device seam around the real call.
enum CallKind { kCallVertexConstants, kCallPixelConstants, kCallDraw, kCallVertexShader, kCallPixelShader,
                kCallTexture, kCallSampler, kCallRenderState, kCallStream, kCallIndices, kCallDeclaration,
                kCallKinds };
constexpr const char* kCallNames[kCallKinds] = {
    "vertex constants", "pixel constants", "indexed draws", "vertex shader", "pixel shader", "textures",
    "sampler states", "render states", "stream sources", "index buffers", "declarations"};

struct CallTimes {
    int count[kCallKinds] = {};
    double seconds[kCallKinds] = {};
    int vertexRegisters = 0;
    int failed = 0;
};
inline CallTimes g_callTimes;
inline bdDeviceSeam g_realSeam;

template <class Call>
HRESULT Timed(CallKind kind, Call call)
{
    const auto start = std::chrono::steady_clock::now();
    const HRESULT result = call();
    g_callTimes.seconds[kind] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_callTimes.count[kind];
    return result;
}

inline bdDeviceSeam TimedSeam()
{
    g_realSeam = bdGetDeviceSeam();
    bdDeviceSeam seam = g_realSeam;
    seam.setVertexShaderConstantF = [](IDirect3DDevice9* d, UINT first, const float* data, UINT count) {
        g_callTimes.vertexRegisters += int(count);
        return Timed(kCallVertexConstants, [&] { return g_realSeam.setVertexShaderConstantF(d, first, data, count); });
    };
    seam.setPixelShaderConstantF = [](IDirect3DDevice9* d, UINT first, const float* data, UINT count) {
        return Timed(kCallPixelConstants, [&] { return g_realSeam.setPixelShaderConstantF(d, first, data, count); });
    };
    seam.drawIndexedPrimitive = [](IDirect3DDevice9* d, D3DPRIMITIVETYPE type, INT base, UINT lowest, UINT vertices,
                                   UINT start, UINT count) {
        const HRESULT r = Timed(kCallDraw, [&] {
            return g_realSeam.drawIndexedPrimitive(d, type, base, lowest, vertices, start, count);
        });
        g_callTimes.failed += r != D3D_OK ? 1 : 0;
        return r;
    };
    seam.setVertexShader = [](IDirect3DDevice9* d, IDirect3DVertexShader9* s) {
        return Timed(kCallVertexShader, [&] { return g_realSeam.setVertexShader(d, s); });
    };
    seam.setPixelShader = [](IDirect3DDevice9* d, IDirect3DPixelShader9* s) {
        return Timed(kCallPixelShader, [&] { return g_realSeam.setPixelShader(d, s); });
    };
    seam.setTexture = [](IDirect3DDevice9* d, DWORD stage, IDirect3DBaseTexture9* t) {
        return Timed(kCallTexture, [&] { return g_realSeam.setTexture(d, stage, t); });
    };
    seam.setSamplerState = [](IDirect3DDevice9* d, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
        return Timed(kCallSampler, [&] { return g_realSeam.setSamplerState(d, sampler, type, value); });
    };
    seam.setRenderState = [](IDirect3DDevice9* d, D3DRENDERSTATETYPE state, DWORD value) {
        return Timed(kCallRenderState, [&] { return g_realSeam.setRenderState(d, state, value); });
    };
    seam.setStreamSource = [](IDirect3DDevice9* d, UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) {
        return Timed(kCallStream, [&] { return g_realSeam.setStreamSource(d, stream, b, offset, stride); });
    };
    seam.setIndices = [](IDirect3DDevice9* d, IDirect3DIndexBuffer9* b) {
        return Timed(kCallIndices, [&] { return g_realSeam.setIndices(d, b); });
    };
    seam.setVertexDeclaration = [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9* v) {
        return Timed(kCallDeclaration, [&] { return g_realSeam.setVertexDeclaration(d, v); });
    };
    return seam;
}

struct Submission {
    double seconds = 0.0;     // per frame, best of the rounds; 0 when the buffers cannot be made
    int draws = 0;            // batches a frame (the draws before joins; the call table counts the draws)
    CallTimes calls;          // per frame, from one timed pass of `runs` frames
    double timedSeconds = 0.0;  // per frame, the timed pass itself (its clock reads included)
    double bareSeconds = 0.0;   // per frame, as many bare indexed draws with no state change between
    double movedSeconds = 0.0;  // the same, each after an object's eight matrix registers
    int bareFailed = 0;         // bare draws the device refused (the floor is void when not 0)
};

inline Submission Submit(int rounds, int runs, bool groupPalettes = false)
{
    Submission out;
    bdVertexBuffer* playerVertices = nullptr;
    bdVertexBuffer* propVertices = nullptr;
    bdIndexBuffer* indices = nullptr;
    if (bdCreateVertexBuffer(nullptr, &playerVertices, kVertices, 9, 0, nullptr, 0, 0) != 1 ||
        bdCreateVertexBuffer(nullptr, &propVertices, kVertices, 0, 0, nullptr, 0, 0) != 1 ||
        bdCreateIndexBuffer(nullptr, &indices, kIndices, 0, nullptr) != 1)
        return out;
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
    out.draws = kPlayers * kPlayerGroups * kBatchesPerGroup * 2 + kProps * kPropNodes * kPropBatches;
    // Inside a scene, as the frame draws: the device takes the draws rather than refusing them.
    bdBeginScene();
    auto frame = [&] {
        for (Player& p : players)
            bDrawActorSkinnedMesh(&p.actor, nullptr);
        for (Prop& p : props)
            bDrawActorNodeMeshes(p.nodes, &p.actor, nullptr);
    };
    out.seconds = BestSecondsPerRun(rounds, runs, frame);
    // One pass with every device call timed.
    g_callTimes = CallTimes{};
    const bdDeviceSeam timed = TimedSeam();
    bdSetDeviceSeam(&timed);
    out.timedSeconds = BestSecondsPerRun(1, runs, frame);
    bdSetDeviceSeam(&g_realSeam);
    out.calls = g_callTimes;
    for (int k = 0; k < kCallKinds; ++k) {
        out.calls.count[k] /= runs;
        out.calls.seconds[k] /= runs;
    }
    out.calls.vertexRegisters /= runs;
    // The floor: the frame's number of indexed draws of one prop batch with the prop's shaders
    // and buffers bound once, nothing set between them.
    const uint8_t* batch = props[0].mesh.batches.data();
    bdSetVertexShaderRef(bdGetBuiltInVertexShader(0), 0, 1);
    bdSetPixelShaderRef(bdGetBuiltInPixelShader(0), 0, 1);
    bdSetVertexBuffer(propVertices);
    bdSetIndexBuffer(indices);
    bdCommitCurrentShaderConstants(nullptr);
    int bare = 0;
    auto bareDraws = [&] {
        for (int d = 0; d < out.draws; ++d)
            bare += bdDrawIndexedDevicePrimitive(batch[0], 0, 0, bkReadU16(batch, 2), bkReadU32(batch, 8),
                                                 bkReadU16(batch, 4));
    };
    out.bareSeconds = BestSecondsPerRun(rounds, runs, bareDraws);
    out.bareFailed = out.draws * runs * rounds - bare;
    // The same with an object's matrices (eight registers) sent before each draw.
    float matrices[8][4] = {};
    out.movedSeconds = BestSecondsPerRun(rounds, runs, [&] {
        for (int d = 0; d < out.draws; ++d) {
            matrices[0][0] += 1.0f;
            bdGetDeviceSeam().setVertexShaderConstantF(bdDisplay().device, 0, matrices[0], 8);
            bdDrawIndexedDevicePrimitive(batch[0], 0, 0, bkReadU16(batch, 2), bkReadU32(batch, 8), bkReadU16(batch, 4));
        }
    });
    bdSetVertexShaderRef(nullptr, 0, 1);
    bdSetPixelShaderRef(nullptr, 0, 1);
    bdEndScene();
    bdSetVertexBuffer(nullptr);
    bdSetIndexBuffer(nullptr);
    bkReleaseResource(&playerVertices->header);
    bkReleaseResource(&propVertices->header);
    bkReleaseResource(&indices->header);
    return out;
}

inline void PrintCalls(const Submission& s)
{
    double device = 0.0;
    for (int k = 0; k < kCallKinds; ++k)
        device += s.calls.seconds[k];
    std::printf("    device calls a frame (timed pass %.1f us, %.1f us inside the device):\n", s.timedSeconds * 1e6,
                device * 1e6);
    for (int k = 0; k < kCallKinds; ++k)
        if (s.calls.count[k] != 0)
            std::printf("      %-17s %5d calls %8.1f us (%.2f us each)%s\n", kCallNames[k], s.calls.count[k],
                        s.calls.seconds[k] * 1e6, s.calls.seconds[k] * 1e6 / s.calls.count[k], "");
    std::printf("      vertex registers sent: %d a frame%s\n", s.calls.vertexRegisters,
                s.calls.failed != 0 ? " (some draws refused)" : "");
}

} // namespace actor_draw_bench
