// Mesh batches added to a render context for one instance and played by a render view against
// the recording device: each run becomes a group whose draws carry the built-in pair, the
// part's texture, the addressing of the run's texture states and the entry's index range, in
// entry order; a material batch's runs draw with their materials' shaders.

#include "render_fixture.h"

#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "engine/render/mesh_batch.h"
#include "material_fixture.h"
#include "maths/matrix.h"
#include "support/mesh_record_builder.h"

#include <vector>

namespace {

using namespace material_fixture;
using test_support::CallKind;
using test_support::DeviceCall;
using test_support::MeshRecordBuilder;
using test_support::MeshRecordGroup;
using test_support::MeshRecordPart;

struct DrawSeen {
    uintptr_t vertexShader = 0;
    uintptr_t pixelShader = 0;
    uintptr_t texture = 0;
    uint32_t addressU = 0;  // the last ADDRESSU sent for stage 0 before the draw, 0 none
    uint32_t addressV = 0;
    uint32_t startIndex = 0;
    uint32_t primitives = 0;
};

// A set of one part playing the first runs of a batch group, drawn at the origin.
struct FirstGroupPart {
    explicit FirstGroupPart(const MeshBatchGroup& group)
    {
        part.passMask = group.slotMask;
        part.entryCounts[0] = group.runCounts[0];
        part.entries[0] = group.runs[0];
        set.partCount = 1;
        set.columns = 1;
        set.parts = &part;
        instance.objectMatrix = &kMatrixIdentity;
    }
    FirstGroupPart(const FirstGroupPart&) = delete;
    FirstGroupPart& operator=(const FirstGroupPart&) = delete;

    MeshPart part{};
    MeshPartSet set{};
    MeshInstance instance{};
};

class MeshBatchPlayback : public render_test::RenderFixture {};

TEST_F(MeshBatchPlayback, RunsPlayAsGroupsWithTheirShadersTexturesAddressingAndRanges)
{
    WithShaders([&](const Shaders&) {
        bdTexture texture{};
        texture.current = reinterpret_cast<IDirect3DBaseTexture9*>(uintptr_t(0x7100));
        MeshRecordBuilder b;
        MeshRecordGroup g;
        g.vertexKind = 0;
        // Entries 0 and 1 wrap on both axes, entry 2 clamps U and V, entry 3 clamps V only.
        g.streams = {{4, kStreamEntryWrapU | kStreamEntryWrapV, 2, 6},
                     {4, kStreamEntryWrapU | kStreamEntryWrapV, 3, 9},
                     {4, 0, 1, 3},
                     {4, kStreamEntryWrapU, 4, 12}};
        g.parts = {MeshRecordPart{0, 0, 4, nullptr, {&texture}}};
        bdMesh* mesh = b.EntryMesh({{g}}, 0);
        RenderCommand* batch = GetMeshBatch(mesh, nullptr, 0, 0, nullptr);
        ASSERT_NE(batch, nullptr);
        const MeshBatchGroup& group = MeshBatch::Groups(batch)[0];
        ASSERT_EQ(group.runCounts[0], 3u);
        const FirstGroupPart scene(group);
        Begin(8192, 4096);
        RenderContext& ctx = Context();
        ctx.device = nullptr;
        ctx.AddMeshPart(&scene.set, &scene.instance, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(ctx.groupCount, 3u);
        test_support::DeviceCallRecorder& calls = Calls();
        std::vector<DrawSeen> draws;
        calls.onDraw = [&](IDirect3DDevice9*) {
            DrawSeen d;
            for (const DeviceCall& call : calls.calls) {
                if (call.kind == CallKind::VertexShader)
                    d.vertexShader = call.value;
                else if (call.kind == CallKind::PixelShader)
                    d.pixelShader = call.value;
                else if (call.kind == CallKind::Texture && call.index == 0)
                    d.texture = call.value;
                else if (call.kind == CallKind::Sampler && call.index == 0 && call.type == D3DSAMP_ADDRESSU)
                    d.addressU = uint32_t(call.value);
                else if (call.kind == CallKind::Sampler && call.index == 0 && call.type == D3DSAMP_ADDRESSV)
                    d.addressV = uint32_t(call.value);
            }
            draws.push_back(d);
        };
        view->Render();
        calls.onDraw = nullptr;
        std::vector<DeviceCall> indexed;
        for (const DeviceCall& call : calls.calls)
            if (call.kind == CallKind::DrawIndexed)
                indexed.push_back(call);
        ASSERT_EQ(draws.size(), 4u);
        ASSERT_EQ(indexed.size(), 4u);
        // Groups play in key order: the addresses of the runs' texture states, which ascend as
        // they were written, so the draws come in entry order.
        const uint32_t starts[4] = {0, 6, 15, 18};
        const uint32_t primitives[4] = {2, 3, 1, 4};
        const uint32_t clampU[4] = {0, 0, 1, 0};
        const uint32_t clampV[4] = {0, 0, 1, 1};
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("draw " + std::to_string(i));
            EXPECT_EQ(indexed[i].value, starts[i]);
            EXPECT_EQ(indexed[i].type, primitives[i]);
            EXPECT_EQ(indexed[i].index, uint32_t(D3DPT_TRIANGLELIST));
            EXPECT_EQ(draws[i].vertexShader,
                      reinterpret_cast<uintptr_t>(bdGetDeviceVertexShader(bdGetBuiltInVertexShader(0))));
            EXPECT_EQ(draws[i].pixelShader,
                      reinterpret_cast<uintptr_t>(bdGetDevicePixelShader(bdGetBuiltInPixelShader(0))));
            EXPECT_EQ(draws[i].texture, reinterpret_cast<uintptr_t>(texture.current));
            // Sampler states reach the device only when they change from what it holds.
            const uint32_t u = clampU[i] != 0 ? uint32_t(D3DTADDRESS_CLAMP) : uint32_t(D3DTADDRESS_WRAP);
            const uint32_t v = clampV[i] != 0 ? uint32_t(D3DTADDRESS_CLAMP) : uint32_t(D3DTADDRESS_WRAP);
            if (draws[i].addressU != 0) {
                EXPECT_EQ(draws[i].addressU, u);
            }
            if (draws[i].addressV != 0) {
                EXPECT_EQ(draws[i].addressV, v);
            }
        }
        EXPECT_EQ(draws[2].addressU, uint32_t(D3DTADDRESS_CLAMP)) << "the clamped entry's states were sent";
        EXPECT_EQ(draws[3].addressU, uint32_t(D3DTADDRESS_WRAP)) << "and wrapping again for the last";
        ReleaseMeshBatch(batch);
    });
}

TEST_F(MeshBatchPlayback, MaterialRunsDrawWithTheirMaterialsShaders)
{
    WithShaders([&](const Shaders& s) {
        // Two materials of their own shader pairs: one plain (taken as its compiled material),
        // one with a caller texture (a slot item binding the part's texture).
        PassShape plainPass{s.plainVertex, s.repeatPixel, 0};
        PassShape texturedPass{s.vertex, s.pixel, 0};
        texturedPass.slots = {test_support::StoredMaterialSlot{}};
        texturedPass.slots[0].stage = 0;
        texturedPass.slots[0].flags = kSlotCallerTexture;
        texturedPass.slots[0].filter = 5;
        MaterialFixture plain(Techniques{{plainPass}});
        MaterialFixture textured(Techniques{{texturedPass}});
        bdTexture texture{};
        texture.current = reinterpret_cast<IDirect3DBaseTexture9*>(uintptr_t(0x7200));
        MeshRecordBuilder b;
        MeshRecordGroup g;
        g.streams = {{4, 0, 2, 6}, {4, 0, 3, 9}, {4, 0, 1, 3}};
        g.parts = {MeshRecordPart{0, 0, 2, &plain.material, {}}, MeshRecordPart{0, 2, 1, &textured.material, {&texture}}};
        bdMesh* mesh = b.EntryMesh({{g}}, kMeshResourceMaterialShaders);
        RenderCommand* batch = GetMeshBatch(mesh, nullptr, 0, 0, nullptr);
        ASSERT_NE(batch, nullptr);
        const MeshBatchGroup& group = MeshBatch::Groups(batch)[0];
        ASSERT_EQ(group.runCounts[0], 2u);
        const FirstGroupPart scene(group);
        Begin(8192, 4096);
        RenderContext& ctx = Context();
        ctx.device = nullptr;
        ctx.AddMeshPart(&scene.set, &scene.instance, nullptr, 0, 0, 0, 0);
        test_support::DeviceCallRecorder& calls = Calls();
        struct Seen {
            uintptr_t vertexShader = 0;
            uintptr_t texture = 0;
            uint32_t startIndex = 0;
        };
        std::vector<Seen> draws;
        calls.onDraw = [&](IDirect3DDevice9*) {
            Seen d;
            for (const DeviceCall& call : calls.calls) {
                if (call.kind == CallKind::VertexShader)
                    d.vertexShader = call.value;
                else if (call.kind == CallKind::Texture && call.index == 0)
                    d.texture = call.value;
            }
            draws.push_back(d);
        };
        view->Render();
        calls.onDraw = nullptr;
        std::vector<uint32_t> starts;
        for (const DeviceCall& call : calls.calls)
            if (call.kind == CallKind::DrawIndexed)
                starts.push_back(uint32_t(call.value));
        ASSERT_EQ(draws.size(), 3u);
        // Groups play in key order, the addresses of their material records: find each draw's
        // material by its index range.
        const uintptr_t plainShader = reinterpret_cast<uintptr_t>(bdGetDeviceVertexShader(s.plainVertex));
        const uintptr_t texturedShader = reinterpret_cast<uintptr_t>(bdGetDeviceVertexShader(s.vertex));
        ASSERT_EQ(starts.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("draw from index " + std::to_string(starts[i]));
            if (starts[i] == 15) {
                EXPECT_EQ(draws[i].vertexShader, texturedShader);
                EXPECT_EQ(draws[i].texture, reinterpret_cast<uintptr_t>(texture.current));
            } else {
                EXPECT_TRUE(starts[i] == 0 || starts[i] == 6);
                EXPECT_EQ(draws[i].vertexShader, plainShader);
            }
        }
        ReleaseMeshBatch(batch);
        EXPECT_EQ(plain.material.compiled, nullptr);
        EXPECT_EQ(textured.material.compiled, nullptr);
    });
}

} // namespace
