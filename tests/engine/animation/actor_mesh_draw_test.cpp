// Actor, node and indexed drawing on Wine's Direct3D 9, seen through the display's device-call
// seam: each batch's indexed draw with the batch's own numbers, layers selecting textures and
// skipping marked batches, stage-0 addressing sent only when it changes, hidden nodes skipped
// with their children still drawn, the stencil pass handing the actor to the shadow volumes,
// and the indexed draws by primitive kind with their format and range checks. The tables of
// shader kinds and batch loops are checked against the values worked out by hand.

#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/node_mesh_draw.h"

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/views/views.h"
#include "display/views/object_fade.h"
#include "display/materials/material.h"
#include "platform/kernel/files/resource_registry.h"
#include "display/resources/buffers.h"
#include "display/states/render_states.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/resources/texture.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_writer.h"
#include "support/package_writer.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::CallKind;
using test_support::DeviceCall;
using test_support::DeviceCallRecorder;
using test_support::RunWithDisplay;

constexpr uint32_t kVertices = 64;
constexpr uint32_t kIndices = 100;

// What one batch asks of the device: type, lowest index, vertex count, start, primitives.
struct BatchNumbers {
    uint8_t type;
    uint8_t flags;
    uint16_t lowest;
    uint16_t vertexCount;
    uint32_t start;
    uint16_t primitives;
};

std::vector<uint8_t> SkinBatches(const std::vector<BatchNumbers>& batches)
{
    std::vector<uint8_t> bytes(batches.size() * kSkinBatchSize, 0);
    for (size_t i = 0; i < batches.size(); ++i) {
        uint8_t* b = bytes.data() + i * kSkinBatchSize;
        const BatchNumbers& n = batches[i];
        b[0] = n.type;
        b[1] = n.flags;
        bkWriteU16(b, 2, n.vertexCount);
        bkWriteU16(b, 6, n.primitives);
        bkWriteU32(b, 68, n.start);
        bkWriteU16(b, 72, n.lowest);
        bkWriteU16(b, 74, uint16_t(n.primitives * 3));
    }
    return bytes;
}

std::vector<uint8_t> RigidBatches(const std::vector<BatchNumbers>& batches)
{
    std::vector<uint8_t> bytes(batches.size() * kMeshBatchSize, 0);
    for (size_t i = 0; i < batches.size(); ++i) {
        uint8_t* b = bytes.data() + i * kMeshBatchSize;
        const BatchNumbers& n = batches[i];
        b[0] = n.type;
        b[1] = n.flags;
        bkWriteU16(b, 2, n.vertexCount);
        bkWriteU16(b, 4, n.primitives);
        bkWriteU32(b, 8, n.start);
        bkWriteU16(b, 12, n.lowest);
    }
    return bytes;
}

// A part with one group per set, its batches in `bytes`.
struct PartFixture {
    std::vector<uint8_t> bytes;
    std::vector<ActorMeshGroup> groups;
    bdTexture* textures[2] = {nullptr, nullptr};
    ActorMeshPart part{};

    void Build(bool skinned, const std::vector<std::vector<BatchNumbers>>& sets, bdVertexBuffer* vb,
               bdIndexBuffer* ib)
    {
        const size_t size = skinned ? kSkinBatchSize : kMeshBatchSize;
        std::vector<BatchNumbers> all;
        for (const auto& set : sets)
            all.insert(all.end(), set.begin(), set.end());
        bytes = skinned ? SkinBatches(all) : RigidBatches(all);
        groups.assign(sets.size(), ActorMeshGroup{});
        size_t at = 0;
        for (size_t s = 0; s < sets.size(); ++s) {
            ActorMeshGroup& g = groups[s];
            g.batchCount = uint16_t(sets[s].size());
            g.batches = sets[s].empty() ? nullptr : bytes.data() + at * size;
            g.textureCount = 2;
            g.textures = textures;
            at += sets[s].size();
            part.setCounts[s] = 1;
        }
        part.skinned = skinned ? 1 : 0;
        part.groupCount = uint32_t(groups.size());
        part.groups = groups.data();
        part.batches = bytes.data();
        part.batchCount = uint32_t(all.size());
        part.vertexBuffer = vb;
        part.indexBuffer = ib;
    }
};

// The registry with the display's handlers and the packages a test loads, for the life of
// the device. The buffers are released inside its scope: released after it, they would be
// freed without leaving the display's buffer lists.
test_support::DisplayPackages* g_packages = nullptr;

// The device with a format-0 vertex buffer and an index buffer; drawing switches, hooks and
// the CPU-skinning buffer as found.
void OnDevice(const std::function<void(bdVertexBuffer* vb, bdIndexBuffer* ib)>& body)
{
    const ActorDrawSwitches switches = bSetActorDrawSwitches(nullptr);
    const ActorMeshDrawHooks hooks = bSetActorMeshDrawHooks(nullptr);
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        g_packages = &packages;
        bdVertexBuffer* vb = nullptr;
        bdIndexBuffer* ib = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &vb, kVertices, 0, 0, nullptr, 0, 0), 1);
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &ib, kIndices, 0, nullptr), 1);
        body(vb, ib);
        bdSetVertexBuffer(nullptr);
        bdSetIndexBuffer(nullptr);
        bkReleaseResource(&vb->header);
        bkReleaseResource(&ib->header);
        g_packages = nullptr;
    });
    bSetActorMeshDrawHooks(&hooks);
    bSetActorDrawSwitches(&switches);
}

std::vector<DeviceCall> Draws(const DeviceCallRecorder& recorder)
{
    std::vector<DeviceCall> out;
    for (const DeviceCall& c : recorder.calls)
        if (c.kind == CallKind::DrawIndexed)
            out.push_back(c);
    return out;
}

DeviceCall Indexed(int type, uint32_t lowest, uint32_t vertexCount, uint32_t start, uint32_t primitives)
{
    DeviceCall c{CallKind::DrawIndexed, uint32_t(type), primitives, start};
    c.rect[0] = 0;
    c.rect[1] = int32_t(lowest);
    c.rect[2] = int32_t(vertexCount);
    return c;
}

size_t AddressSets(const DeviceCallRecorder& recorder)
{
    size_t n = 0;
    for (const DeviceCall& c : recorder.calls)
        n += c.kind == CallKind::Sampler && c.index == 0 && c.type == D3DSAMP_ADDRESSU ? 1 : 0;
    return n;
}

// An actor of data flags `dataFlags` whose soft skin's first level is `part`.
struct ActorFixture {
    ActorData data{};
    ActorSoftSkin skin{};
    ActorMeshPart* levels[1] = {nullptr};
    Actor actor{};

    ActorFixture(ActorMeshPart* part, uint32_t dataFlags, int layer0, int layer1 = 0, int layer2 = 0)
    {
        levels[0] = part;
        skin.levelCount = 1;
        skin.levels = levels;
        data.flags = dataFlags | kActorDataSoftSkin;
        data.softSkin = &skin;
        actor.data = &data;
        actor.world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        actor.drawMethods[0] = layer0;
        actor.drawMethods[1] = layer1;
        actor.drawMethods[2] = layer2;
    }
};

const std::vector<std::vector<BatchNumbers>> kThreeSets = {
    {{D3DPT_TRIANGLELIST, 0x3, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x4, 2, 8, 9, 2}},
    {{D3DPT_TRIANGLESTRIP, 0x3, 4, 6, 30, 4}},
    {{D3DPT_TRIANGLELIST, 0x1, 1, 5, 60, 1}},
};

TEST(ActorMeshDraw, LayerOneDrawsEveryBatchOfTheThreeSetsOnceWithBothStages)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.textures[0] = bdGetWhiteTexture();
        p.textures[1] = bdGetWhiteTexture();
        p.Build(true, kThreeSets, vb, ib);
        ActorFixture a(&p.part, kDrawDataBonesOnce, 1);
        ActorDrawRequest request = kDefaultDrawRequest;
        DeviceCallRecorder recorder;
        ASSERT_EQ(bDrawActorSkinnedMesh(&a.actor, &request), 1);
        const std::vector<DeviceCall> expected = {
            Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 2, 8, 9, 2),
            Indexed(D3DPT_TRIANGLESTRIP, 4, 6, 30, 4), Indexed(D3DPT_TRIANGLELIST, 1, 5, 60, 1)};
        EXPECT_EQ(Draws(recorder), expected);
        EXPECT_EQ(bdGetStageTexture(0), bdGetWhiteTexture());
        EXPECT_NE(request.lastWord & kDrawResultDrew, 0u);
    });
}

// The request's remapping table draws a group in place of another, found by the stored
// group's package record; groups the table does not name draw as they are.
TEST(ActorMeshDraw, TheRemappingTableDrawsAGroupInPlaceOfAnother)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.Build(true, kThreeSets, vb, ib);
        // Stand-ins for the groups' package records, in address order.
        uint8_t records[3][48] = {};
        for (size_t g = 0; g < p.groups.size(); ++g)
            p.groups[g].bytes = records[g];
        ActorMeshGroup replacement = p.groups[2];  // the blended group's batch
        ActorFixture a(&p.part, kDrawDataBonesOnce, 1);
        SortedPointerEntry entries[2] = {{records[0], reinterpret_cast<uintptr_t>(&replacement)},
                                         {records[1], 0}};  // no replacement: drawn as stored
        SortedPointerTable table{};
        table.count = 2;
        table.entries = entries;
        ActorDrawRequest request = kDefaultDrawRequest;
        request.groupMask = kGroupSolid | kGroupColourKey;
        request.groupRemap = &table;
        DeviceCallRecorder recorder;
        ASSERT_EQ(bDrawActorSkinnedMesh(&a.actor, &request), 1);
        const std::vector<DeviceCall> expected = {Indexed(D3DPT_TRIANGLELIST, 1, 5, 60, 1),
                                                  Indexed(D3DPT_TRIANGLESTRIP, 4, 6, 30, 4)};
        EXPECT_EQ(Draws(recorder), expected);
        // Without the table the stored groups draw.
        request.groupRemap = nullptr;
        recorder.Clear();
        ASSERT_EQ(bDrawActorSkinnedMesh(&a.actor, &request), 1);
        const std::vector<DeviceCall> stored = {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3),
                                                Indexed(D3DPT_TRIANGLELIST, 2, 8, 9, 2),
                                                Indexed(D3DPT_TRIANGLESTRIP, 4, 6, 30, 4)};
        EXPECT_EQ(Draws(recorder), stored);
    });
}

TEST(ActorMeshDraw, LayerFourSkipsMarkedBatchesAndBindsNoTextures)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.textures[0] = bdGetWhiteTexture();
        p.textures[1] = bdGetWhiteTexture();
        p.Build(true, kThreeSets, vb, ib);
        ActorFixture a(&p.part, kDrawDataBonesOnce, 4);
        bdSetTexture(0, nullptr);
        bdSetTexture(1, nullptr);
        ActorDrawRequest request = kDefaultDrawRequest;
        DeviceCallRecorder recorder;
        bDrawActorSkinnedMesh(&a.actor, &request);
        const std::vector<DeviceCall> expected = {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3),
                                                  Indexed(D3DPT_TRIANGLESTRIP, 4, 6, 30, 4),
                                                  Indexed(D3DPT_TRIANGLELIST, 1, 5, 60, 1)};
        EXPECT_EQ(Draws(recorder), expected);
        EXPECT_EQ(bdGetStageTexture(0), nullptr);
        EXPECT_EQ(bdGetStageTexture(1), nullptr);
        EXPECT_EQ(AddressSets(recorder), 0u) << "a layer without textures leaves the addressing";
    });
}

TEST(ActorMeshDraw, EveryNonZeroLayerWordDrawsTheSetsAgain)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.Build(true, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}}, vb, ib);
        ActorFixture a(&p.part, kDrawDataBonesOnce, 1, 0, 2);
        DeviceCallRecorder recorder;
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        EXPECT_EQ(Draws(recorder).size(), 2u);
        a.actor.drawMethods[0] = a.actor.drawMethods[2] = 0;
        recorder.Clear();
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        EXPECT_EQ(Draws(recorder).size(), 0u);
    });
}

TEST(ActorMeshDraw, AddressingReachesTheDeviceOnlyWhenTheBatchFlagsChange)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        // wrap both, wrap both, wrap U only, wrap U only, clamp both: three changes.
        p.Build(true,
                {{{D3DPT_TRIANGLELIST, 0x3, 0, 3, 0, 1},
                  {D3DPT_TRIANGLELIST, 0x3, 0, 3, 3, 1},
                  {D3DPT_TRIANGLELIST, 0x1, 0, 3, 6, 1},
                  {D3DPT_TRIANGLELIST, 0x1, 0, 3, 9, 1},
                  {D3DPT_TRIANGLELIST, 0x0, 0, 3, 12, 1}}},
                vb, ib);
        ActorFixture a(&p.part, kDrawDataBonesOnce, 2);
        DeviceCallRecorder recorder;
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        // Batches whose indices follow on under the same addressing draw as one.
        const std::vector<DeviceCall> draws = {Indexed(D3DPT_TRIANGLELIST, 0, 3, 0, 2),
                                               Indexed(D3DPT_TRIANGLELIST, 0, 3, 6, 2),
                                               Indexed(D3DPT_TRIANGLELIST, 0, 3, 12, 1)};
        EXPECT_EQ(Draws(recorder), draws);
        std::vector<uint32_t> u;
        std::vector<uint32_t> v;
        for (const DeviceCall& c : recorder.calls) {
            if (c.kind == CallKind::Sampler && c.index == 0 && c.type == D3DSAMP_ADDRESSU)
                u.push_back(uint32_t(c.value));
            if (c.kind == CallKind::Sampler && c.index == 0 && c.type == D3DSAMP_ADDRESSV)
                v.push_back(uint32_t(c.value));
        }
        const std::vector<uint32_t> expectedU = {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP};
        const std::vector<uint32_t> expectedV = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};
        EXPECT_EQ(u, expectedU);
        EXPECT_EQ(v, expectedV);

        // The override leaves the stage's addressing to its owner.
        ActorDrawSwitches sw = bActorDrawSwitches();
        sw.addressingOverride = 1;
        bSetActorDrawSwitches(&sw);
        recorder.Clear();
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        EXPECT_EQ(AddressSets(recorder), 0u);
    });
}

struct DrawHookLog {
    static DrawHookLog* current;
    int actorVolumes = 0;
    int nodeVolumes = 0;
    int cpuSkins = 0;
};
DrawHookLog* DrawHookLog::current = nullptr;

int CountActorVolume(Actor*, ActorDrawRequest*)
{
    return ++DrawHookLog::current->actorVolumes;
}
int CountNodeVolume(ActorMeshPart*, Actor*, ActorNode*, ActorDrawRequest*)
{
    return ++DrawHookLog::current->nodeVolumes;
}
void CountCpuSkin(Actor*)
{
    ++DrawHookLog::current->cpuSkins;
}

TEST(ActorMeshDraw, TheStencilPassDrawsVolumesInsteadOfMeshes)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        DrawHookLog log;
        DrawHookLog::current = &log;
        const ActorMeshDrawHooks hooks = {CountActorVolume, CountNodeVolume, CountCpuSkin};
        bSetActorMeshDrawHooks(&hooks);
        PartFixture p;
        p.Build(true, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}}, vb, ib);
        ActorFixture a(&p.part, kDrawDataBonesOnce, 1);
        PartFixture rigid;
        rigid.Build(false, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}}, vb, ib);

        DeviceCallRecorder recorder;
        bBeginStencilShadows();
        EXPECT_EQ(bDrawActorSkinnedMesh(&a.actor, nullptr), 1);
        EXPECT_EQ(bDrawNodeMesh(&rigid.part, &a.actor, nullptr, nullptr), 1);
        bEndStencilShadows();
        EXPECT_EQ(log.actorVolumes, 1);
        EXPECT_EQ(log.nodeVolumes, 1);
        EXPECT_EQ(Draws(recorder).size(), 0u);
        EXPECT_EQ(log.cpuSkins, 0) << "no CPU-skinning buffer";
        DrawHookLog::current = nullptr;
    });
}

// A root (no mesh) whose child is hidden on all three layers and carries a mesh; the hidden
// node's child carries a mesh too.
struct NodeTree {
    ActorNode nodes[3]{};
    ActorDataNode dataNodes[3]{};
    ActorNodeMesh meshes[2]{};
    ActorMeshPart* tables[2] = {nullptr, nullptr};

    NodeTree(ActorMeshPart* hiddenPart, ActorMeshPart* visiblePart)
    {
        const Matrix44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        for (int i = 0; i < 3; ++i) {
            nodes[i].dataNode = &dataNodes[i];
            nodes[i].model = identity;
            nodes[i].scale = {1, 1, 1, 1};
        }
        tables[0] = hiddenPart;
        tables[1] = visiblePart;
        for (int m = 0; m < 2; ++m) {
            meshes[m].levelCount = 1;
            meshes[m].partsPerLevel = 1;
            meshes[m].table = &tables[m];
            dataNodes[m + 1].kind = kDrawKindMesh;
            dataNodes[m + 1].mesh = &meshes[m];
        }
        nodes[0].firstChild = &nodes[1];
        nodes[1].parent = &nodes[0];
        nodes[1].firstChild = &nodes[2];
        nodes[2].parent = &nodes[1];
        nodes[1].flags = kNodeHidden;
    }
};

TEST(NodeMeshDraw, AHiddenNodeDrawsNothingButItsChildrenAreVisited)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture hidden;
        hidden.Build(false, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}}, vb, ib);
        PartFixture visible;
        visible.Build(false, {{{D3DPT_TRIANGLESTRIP, 0, 5, 7, 12, 5}}}, vb, ib);
        NodeTree tree(&hidden.part, &visible.part);
        ActorFixture a(nullptr, 0, 1);
        ActorDrawRequest request = kDefaultDrawRequest;
        DeviceCallRecorder recorder;
        EXPECT_EQ(bDrawActorNodeMeshes(&tree.nodes[0], &a.actor, &request), 1);
        const std::vector<DeviceCall> expected = {Indexed(D3DPT_TRIANGLESTRIP, 5, 7, 12, 5)};
        EXPECT_EQ(Draws(recorder), expected);
        EXPECT_NE(request.lastWord & kDrawResultDrew, 0u);

        // Hidden on one layer only: that layer is skipped, the others draw.
        tree.nodes[1].flags = kNodeLayerHidden << 1;
        a.actor.drawMethods[1] = 1;
        recorder.Clear();
        EXPECT_EQ(bDrawActorNodeMeshes(&tree.nodes[0], &a.actor, &request), 2);
        EXPECT_EQ(Draws(recorder).size(), 1u + 2u) << "hidden node: layer 0; visible node: layers 0 and 1";
    });
}

TEST(NodeMeshDraw, BatchesWithoutVerticesAreNotDrawn)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.Build(false, {{{D3DPT_TRIANGLELIST, 0, 0, 0, 0, 1}, {D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1}}}, vb, ib);
        ActorFixture a(nullptr, 0, 1);
        DeviceCallRecorder recorder;
        EXPECT_NE(bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr), 0);
        const std::vector<DeviceCall> expected = {Indexed(D3DPT_TRIANGLELIST, 0, 3, 3, 1)};
        EXPECT_EQ(Draws(recorder), expected);
    });
}

// Stage 1 while an object fades: what the draw saw and what is left afterwards, read with the
// device's getters. Before the draw stage 1 holds add / select-argument-2, so that a state the
// draw leaves alone shows.
struct FadeStageCase {
    const char* name;
    float fade;
    int stage1Alpha;
    DWORD colourDuring, alphaDuring, colourAfter, alphaAfter;
};
void PrintTo(const FadeStageCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeMeshFadeStage : public ::testing::TestWithParam<FadeStageCase> {
protected:
    void TearDown() override { bdSetObjectFade(1.0f); }
};

TEST_P(NodeMeshFadeStage, StageOnePassesTheColourThroughWhileTheObjectFades)
{
    const FadeStageCase& c = GetParam();
    OnDevice([&](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        IDirect3DDevice9* device = bdDevice();
        ASSERT_NE(device, nullptr);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        ActorDrawSwitches sw = bActorDrawSwitches();
        sw.stage1Alpha = c.stage1Alpha;
        bSetActorDrawSwitches(&sw);
        bdSetObjectFade(c.fade);
        PartFixture p;
        p.Build(false, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}}, vb, ib);
        ActorFixture a(nullptr, 0, 1);
        std::vector<std::array<DWORD, 5>> seen;  // colour op, colour arg 1, alpha op, alpha args
        DeviceCallRecorder recorder;
        recorder.onDraw = [&](IDirect3DDevice9* d) {
            std::array<DWORD, 5> v{};
            d->GetTextureStageState(1, D3DTSS_COLOROP, &v[0]);
            d->GetTextureStageState(1, D3DTSS_COLORARG1, &v[1]);
            d->GetTextureStageState(1, D3DTSS_ALPHAOP, &v[2]);
            d->GetTextureStageState(1, D3DTSS_ALPHAARG1, &v[3]);
            d->GetTextureStageState(1, D3DTSS_ALPHAARG2, &v[4]);
            seen.push_back(v);
        };
        EXPECT_NE(bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0][0], c.colourDuring);
        EXPECT_EQ(seen[0][2], c.alphaDuring);
        if (c.colourDuring == D3DTOP_SELECTARG1) {
            EXPECT_EQ(seen[0][1], DWORD(D3DTA_CURRENT));
        }
        if (c.alphaDuring == D3DTOP_MODULATE) {
            EXPECT_EQ(seen[0][3], DWORD(D3DTA_CURRENT));
            EXPECT_EQ(seen[0][4], DWORD(D3DTA_TFACTOR));
        }
        DWORD colour = 0, alpha = 0;
        device->GetTextureStageState(1, D3DTSS_COLOROP, &colour);
        device->GetTextureStageState(1, D3DTSS_ALPHAOP, &alpha);
        EXPECT_EQ(colour, c.colourAfter);
        EXPECT_EQ(alpha, c.alphaAfter);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeMeshFadeStage,
    ::testing::Values(FadeStageCase{"NotFading", 1.0f, 1, D3DTOP_ADD, D3DTOP_SELECTARG2, D3DTOP_ADD, D3DTOP_SELECTARG2},
                      FadeStageCase{"FadingColourOnly", 0.5f, 0, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_DISABLE,
                                    D3DTOP_SELECTARG2},
                      FadeStageCase{"FadingWithTheAlphaSwitch", 0.5f, 1, D3DTOP_SELECTARG1, D3DTOP_MODULATE,
                                    D3DTOP_DISABLE, D3DTOP_DISABLE}),
    test_support::CaseNameFrom(&FadeStageCase::name));

// Indexed draws by primitive kind.
struct KindCase {
    const char* name;
    int kind;
    int format;
    uint32_t start;
    uint32_t count;
    int deviceType;     // 0: nothing drawn
    uint32_t primitives;
};
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class IndexedByKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(IndexedByKind, DrawsTheKindsPrimitivesWithTheRealVertexCount)
{
    const KindCase c = GetParam();
    OnDevice([&](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        bdSetVertexBuffer(vb);
        bdSetIndexBuffer(ib);
        DeviceCallRecorder recorder;
        EXPECT_EQ(bDrawIndexedByKind(c.kind, c.start, c.count, c.format, kVertices), c.deviceType != 0 ? 1 : 0);
        std::vector<DeviceCall> expected;
        if (c.deviceType != 0)
            expected.push_back(Indexed(c.deviceType, 0, kVertices, c.start, c.primitives));
        EXPECT_EQ(Draws(recorder), expected);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexedByKind,
    ::testing::Values(KindCase{"triangles_300_indices", 3, 0, 0, 300, D3DPT_TRIANGLELIST, 100},
                      KindCase{"triangles_from_start_12", 3, 44, 12, 30, D3DPT_TRIANGLELIST, 10},
                      KindCase{"points", 0, 1, 0, 7, D3DPT_POINTLIST, 7},
                      KindCase{"lines", 1, 3, 0, 10, D3DPT_LINELIST, 5},
                      KindCase{"line_strip", 2, 5, 0, 10, D3DPT_LINESTRIP, 9},
                      KindCase{"strip", 4, 7, 0, 10, D3DPT_TRIANGLESTRIP, 8},
                      KindCase{"fan", 5, 9, 0, 10, D3DPT_TRIANGLEFAN, 8},
                      KindCase{"kind_7_strip", 7, 51, 0, 6, D3DPT_TRIANGLESTRIP, 4},
                      KindCase{"kind_8_strip", 8, 33, 0, 6, D3DPT_TRIANGLESTRIP, 4},
                      KindCase{"format_2_refused", 3, 2, 0, 300, 0, 0},
                      KindCase{"format_10_refused", 3, 10, 0, 300, 0, 0},
                      KindCase{"kind_6_never", 6, 0, 0, 300, 0, 0},
                      KindCase{"kind_9_unknown", 9, 0, 0, 300, 0, 0},
                      KindCase{"two_indices_no_triangle", 3, 0, 0, 2, 0, 0}),
    test_support::CaseNameFrom(&KindCase::name));

TEST(IndexedChecked, ARangePastTheIndexBufferDrawsNothing)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        bdSetVertexBuffer(vb);
        bdSetIndexBuffer(ib);
        ASSERT_EQ(ib->count, kIndices);
        DeviceCallRecorder recorder;
        EXPECT_EQ(bDrawIndexedChecked(3, ib, 90, 30, vb), 0);
        EXPECT_EQ(bDrawIndexedChecked(3, ib, 0xFFFFFFF0u, 30, vb), 0) << "no wrap past the top";
        EXPECT_TRUE(Draws(recorder).empty());
        EXPECT_EQ(bDrawIndexedChecked(3, ib, 70, 30, vb), 1);
        const std::vector<DeviceCall> expected = {Indexed(D3DPT_TRIANGLELIST, 0, kVertices, 70, 10)};
        EXPECT_EQ(Draws(recorder), expected);
    });
}

// Shader kinds by vertex format, with and without the alternative lighting.
TEST(ActorDrawTables, ShaderKindsByVertexFormat)
{
    struct Row {
        int format;
        int plain;
        int lit;
    };
    const Row rows[] = {{0, 0, 23}, {44, 0, 23}, {10, 12, 25}, {11, 13, 25}, {12, 14, 25}, {1, 11, 25}, {127, 11, 25}};
    for (const Row& r : rows) {
        EXPECT_EQ(bActorShaderKind(r.format, 0), r.plain) << r.format;
        EXPECT_EQ(bActorShaderKind(r.format, 1), r.lit) << r.format;
    }
}

TEST(ActorDrawTables, NodeMeshShaderKindsByDrawKind)
{
    struct Row {
        int drawKind;
        uint32_t dataFlags;
        int plain;
        int lit;
    };
    const Row rows[] = {{3, 0, 2, 24}, {3, 0x4000, 36, 37}, {5, 0, 3, 23}, {7, 0, 4, 23}, {0, 0, 0, 23}, {9, 0x4000, 0, 23}};
    for (const Row& r : rows) {
        EXPECT_EQ(bNodeMeshShaderKind(r.drawKind, r.dataFlags, 0), r.plain) << r.drawKind;
        EXPECT_EQ(bNodeMeshShaderKind(r.drawKind, r.dataFlags, 1), r.lit) << r.drawKind;
    }
}

TEST(ActorDrawTables, TheSeventeenLayerRecords)
{
    for (int word = 0; word < kActorDrawLayers; ++word) {
        const bool both = word == 1 || word == 6 || word == 7 || word == 9 || word == 12 || word == 13;
        const ActorDrawLayer& r = bActorDrawLayer(word);
        EXPECT_EQ(r.stage0, both || word == 2 ? 1u : 0u) << word;
        EXPECT_EQ(r.stage1, both ? 1u : 0u) << word;
        EXPECT_EQ(r.skipMarked, word == 4 ? 1u : 0u) << word;
    }
    EXPECT_EQ(bActorDrawLayer(17).stage0, 0u) << "past the table: no layer";
    EXPECT_EQ(bActorDrawLayer(-1).stage0, 0u);
}

struct LoopCase {
    const char* name;
    uint32_t partFlags;
    int stage0, stage1, force0, force1, addressingOverride;
    int index;
};
void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeBatchLoops : public ::testing::TestWithParam<LoopCase> {
protected:
    void SetUp() override { saved = bSetActorDrawSwitches(nullptr); }
    void TearDown() override { bSetActorDrawSwitches(&saved); }
    ActorDrawSwitches saved{};
};

TEST_P(NodeBatchLoops, TheLoopIndexIsTwiceTheStagesPlusTheAddressing)
{
    const LoopCase& c = GetParam();
    ActorDrawSwitches sw = bActorDrawSwitches();
    sw.stage0 = c.stage0;
    sw.stage1 = c.stage1;
    sw.forceStage0 = c.force0;
    sw.forceStage1 = c.force1;
    sw.addressingOverride = c.addressingOverride;
    bSetActorDrawSwitches(&sw);
    ActorMeshPart part{};
    part.flags = c.partFlags;
    EXPECT_EQ(bNodeBatchLoopIndex(&part), c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeBatchLoops,
    ::testing::Values(LoopCase{"no_textures_flag", 0x4, 1, 1, 1, 1, 0, 0},
                      LoopCase{"no_textures_but_addressed", 0x5, 1, 1, 0, 0, 0, 1},
                      LoopCase{"both_stages", 0x0, 1, 1, 0, 0, 0, 4},
                      LoopCase{"both_stages_addressed", 0x1, 1, 1, 0, 0, 0, 5},
                      LoopCase{"addressing_overridden", 0x1, 1, 1, 0, 0, 1, 4},
                      LoopCase{"single_texture_mesh", 0x2, 1, 1, 0, 0, 0, 2},
                      LoopCase{"single_texture_mesh_forced", 0x2, 1, 1, 0, 1, 0, 4},
                      LoopCase{"stage0_switched_off", 0x0, 0, 1, 0, 0, 0, 2},
                      LoopCase{"stage0_forced", 0x3, 0, 0, 1, 0, 0, 3},
                      LoopCase{"all_off", 0x0, 0, 0, 0, 0, 0, 0}),
    test_support::CaseNameFrom(&LoopCase::name));

// Whether a vertex-constant upload carried the palette entries `bones` one after another.
bool UploadedEntries(const std::vector<std::vector<float>>& uploads, const float* palette,
                     const std::vector<int>& bones)
{
    std::vector<float> wanted;
    for (int b : bones)
        wanted.insert(wanted.end(), palette + b * 12, palette + b * 12 + 12);
    for (const std::vector<float>& u : uploads)
        if (u.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), u.begin()))
            return true;
    return false;
}

TEST(ActorMeshDraw, EachBatchUploadsItsBonesUnlessTheDataUploadsThemOnce)
{
    OnDevice([](bdVertexBuffer*, bdIndexBuffer* ib) {
        // Format 9 draws with the one-bone skinned pair, whose vertex shader takes a palette.
        bdVertexBuffer* skinned = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &skinned, kVertices, 9, 0, nullptr, 0, 0), 1);
        float palette[4 * 12];
        for (int i = 0; i < 4 * 12; ++i)
            palette[i] = float(1000 * (i / 12) + i % 12 + 1);
        // Indices 0-2 and 6-8: apart, so each batch is a draw of its own.
        PartFixture p;
        p.Build(true, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}, {D3DPT_TRIANGLELIST, 0, 0, 3, 6, 1}}}, skinned, ib);
        uint8_t* first = p.bytes.data();
        uint8_t* second = p.bytes.data() + kSkinBatchSize;
        first[4] = 2;  // bones 2 and 0
        first[8] = 2;
        first[9] = 0;
        second[4] = 1;  // bone 3
        second[8] = 3;
        for (uint32_t dataFlags : {0u, kDrawDataBonesOnce}) {
            SCOPED_TRACE(dataFlags);
            ActorFixture a(&p.part, dataFlags, 2);
            a.actor.palette = palette;
            std::vector<std::vector<float>> uploads;
            DeviceCallRecorder recorder;
            recorder.onConstants = [&](bool vertex, uint32_t, const float* data, uint32_t count) {
                if (vertex)
                    uploads.emplace_back(data, data + size_t(count) * 4);
            };
            bDrawActorSkinnedMesh(&a.actor, nullptr);
            EXPECT_EQ(Draws(recorder).size(), 2u);
            const bool each = dataFlags == 0;
            EXPECT_EQ(UploadedEntries(uploads, palette, {2, 0}), each);
            EXPECT_EQ(UploadedEntries(uploads, palette, {3}), each);
        }
        bdSetVertexBuffer(nullptr);
        bkReleaseResource(&skinned->header);
    });
}

// How many vertex-constant uploads began with the palette entries `bones` one after another.
int CountUploads(const std::vector<std::vector<float>>& uploads, const float* palette, const std::vector<int>& bones)
{
    std::vector<float> wanted;
    for (int b : bones)
        wanted.insert(wanted.end(), palette + b * 12, palette + b * 12 + 12);
    int n = 0;
    for (const std::vector<float>& u : uploads)
        n += u.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), u.begin()) ? 1 : 0;
    return n;
}

TEST(ActorMeshDraw, ABatchNamingTheBonesOfThePreviousOneFindsThemOnTheDevice)
{
    OnDevice([](bdVertexBuffer*, bdIndexBuffer* ib) {
        bdVertexBuffer* skinned = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &skinned, kVertices, 9, 0, nullptr, 0, 0), 1);
        float palette[4 * 12];
        for (int i = 0; i < 4 * 12; ++i)
            palette[i] = float(1000 * (i / 12) + i % 12 + 1);
        // Bones (2, 0), (2, 0) again, (3), then (2, 0) once more: the second batch finds its
        // bones on the device (and joins the first one's draw), the fourth does not (the third
        // replaced them).
        PartFixture p;
        p.Build(true,
                {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1},
                  {D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1},
                  {D3DPT_TRIANGLELIST, 0, 0, 3, 6, 1},
                  {D3DPT_TRIANGLELIST, 0, 0, 3, 9, 1}}},
                skinned, ib);
        const std::vector<std::vector<int>> bones = {{2, 0}, {2, 0}, {3}, {2, 0}};
        for (size_t b = 0; b < bones.size(); ++b) {
            uint8_t* batch = p.bytes.data() + b * kSkinBatchSize;
            batch[4] = uint8_t(bones[b].size());
            for (size_t k = 0; k < bones[b].size(); ++k)
                batch[8 + k] = uint8_t(bones[b][k]);
        }
        ActorFixture a(&p.part, 0, 2);
        a.actor.palette = palette;
        std::vector<std::vector<float>> uploads;
        DeviceCallRecorder recorder;
        recorder.onConstants = [&](bool vertex, uint32_t, const float* data, uint32_t count) {
            if (vertex)
                uploads.emplace_back(data, data + size_t(count) * 4);
        };
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        EXPECT_EQ(Draws(recorder).size(), 3u);
        EXPECT_EQ(CountUploads(uploads, palette, {2, 0}), 2);
        EXPECT_EQ(CountUploads(uploads, palette, {3}), 1);
        // The next draw of the actor (its pose moved on) sends its bones again.
        uploads.clear();
        for (int i = 0; i < 4 * 12; ++i)
            palette[i] += 0.5f;
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        EXPECT_EQ(Draws(recorder).size(), 6u);
        EXPECT_EQ(CountUploads(uploads, palette, {2, 0}), 2);
        EXPECT_EQ(CountUploads(uploads, palette, {3}), 1);
        bdSetVertexBuffer(nullptr);
        bkReleaseResource(&skinned->header);
    });
}

// Consecutive batches of one group join into one indexed draw when nothing is set between
// them (same bones on the device, same stage-0 addressing) and their indices follow on in a
// list type; the joined draw names the same index range and primitives, its vertex range
// spans both batches'.
struct JoinCase {
    const char* name;
    std::vector<BatchNumbers> batches;
    std::vector<std::vector<int>> bones;  // per batch
    int addressingOverride;
    std::vector<DeviceCall> draws;
    int uploads;  // palette uploads
};

void PrintTo(const JoinCase& c, std::ostream* out)
{
    *out << c.name;
}

class BatchJoins : public ::testing::TestWithParam<JoinCase> {};

TEST_P(BatchJoins, FollowingBatchesNeedingNothingBetweenThemDrawAsOne)
{
    const JoinCase& c = GetParam();
    OnDevice([&](bdVertexBuffer*, bdIndexBuffer* ib) {
        bdVertexBuffer* skinned = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &skinned, kVertices, 9, 0, nullptr, 0, 0), 1);
        float palette[4 * 12];
        for (int i = 0; i < 4 * 12; ++i)
            palette[i] = float(1000 * (i / 12) + i % 12 + 1);
        PartFixture p;
        p.Build(true, {c.batches}, skinned, ib);
        for (size_t b = 0; b < c.bones.size(); ++b) {
            uint8_t* batch = p.bytes.data() + b * kSkinBatchSize;
            batch[4] = uint8_t(c.bones[b].size());
            for (size_t k = 0; k < c.bones[b].size(); ++k)
                batch[8 + k] = uint8_t(c.bones[b][k]);
        }
        ActorDrawSwitches sw = bActorDrawSwitches();
        sw.addressingOverride = c.addressingOverride;
        bSetActorDrawSwitches(&sw);
        ActorFixture a(&p.part, 0, 2);
        a.actor.palette = palette;
        int uploads = 0;
        DeviceCallRecorder recorder;
        // A palette upload starts with a bone's entry (each value the palette holds is its own).
        recorder.onConstants = [&](bool vertex, uint32_t, const float* data, uint32_t count) {
            for (int bone = 0; vertex && count >= 3 && bone < 4; ++bone)
                uploads += std::equal(data, data + 12, palette + bone * 12) ? 1 : 0;
        };
        bDrawActorSkinnedMesh(&a.actor, nullptr);
        EXPECT_EQ(Draws(recorder), c.draws);
        EXPECT_EQ(uploads, c.uploads);
        bdSetVertexBuffer(nullptr);
        bkReleaseResource(&skinned->header);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Groups, BatchJoins,
    ::testing::Values(
        // Indices 0-8 then 9-14, vertices 0-9 and 4-15: one draw of indices 0-14 over vertices 0-15.
        JoinCase{"ListsSharingBones",
                 {{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0, 4, 12, 9, 2}},
                 {{2, 0}, {2, 0}},
                 0,
                 {Indexed(D3DPT_TRIANGLELIST, 0, 16, 0, 5)},
                 1},
        // The second batch's vertices 2-4 lie below the first's 8-11: the range widens down.
        JoinCase{"ALowerSecondVertexRange",
                 {{D3DPT_TRIANGLELIST, 0, 8, 4, 0, 1}, {D3DPT_TRIANGLELIST, 0, 2, 3, 3, 1}},
                 {{1}, {1}},
                 0,
                 {Indexed(D3DPT_TRIANGLELIST, 2, 10, 0, 2)},
                 1},
        JoinCase{"LineLists",
                 {{D3DPT_LINELIST, 0, 0, 4, 0, 2}, {D3DPT_LINELIST, 0, 0, 4, 4, 3}},
                 {{3}, {3}},
                 0,
                 {Indexed(D3DPT_LINELIST, 0, 4, 0, 5)},
                 1},
        JoinCase{"OtherBones",
                 {{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0, 4, 12, 9, 2}},
                 {{2, 0}, {3}},
                 0,
                 {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 4, 12, 9, 2)},
                 2},
        JoinCase{"OtherAddressing",
                 {{D3DPT_TRIANGLELIST, 0x1, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x2, 4, 12, 9, 2}},
                 {{2, 0}, {2, 0}},
                 0,
                 {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 4, 12, 9, 2)},
                 1},
        JoinCase{"OtherAddressingLeftToItsOwner",
                 {{D3DPT_TRIANGLELIST, 0x1, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x2, 4, 12, 9, 2}},
                 {{2, 0}, {2, 0}},
                 1,
                 {Indexed(D3DPT_TRIANGLELIST, 0, 16, 0, 5)},
                 1},
        JoinCase{"AGapInTheIndices",
                 {{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0, 4, 12, 12, 2}},
                 {{2, 0}, {2, 0}},
                 0,
                 {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 4, 12, 12, 2)},
                 1},
        // Strips share indices between primitives: never joined.
        JoinCase{"Strips",
                 {{D3DPT_TRIANGLESTRIP, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLESTRIP, 0, 0, 10, 5, 3}},
                 {{2, 0}, {2, 0}},
                 0,
                 {Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 5, 3)},
                 1},
        JoinCase{"AListAfterAStrip",
                 {{D3DPT_TRIANGLESTRIP, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0, 0, 10, 9, 1}},
                 {{2, 0}, {2, 0}},
                 0,
                 {Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 0, 10, 9, 1)},
                 1},
        // Two join, the third names other bones, the fourth returns to the first bones.
        JoinCase{"TwoJoinThenTheBonesChangeTwice",
                 {{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1},
                  {D3DPT_TRIANGLELIST, 0, 3, 3, 3, 1},
                  {D3DPT_TRIANGLELIST, 0, 6, 3, 6, 1},
                  {D3DPT_TRIANGLELIST, 0, 9, 3, 9, 1}},
                 {{2, 0}, {2, 0}, {3}, {2, 0}},
                 0,
                 {Indexed(D3DPT_TRIANGLELIST, 0, 6, 0, 2), Indexed(D3DPT_TRIANGLELIST, 6, 3, 6, 1),
                  Indexed(D3DPT_TRIANGLELIST, 9, 3, 9, 1)},
                 3}),
    test_support::CaseNameFrom(&JoinCase::name));

// Format-0 vertices: position, normal, colour, texture coordinates (36 bytes).
struct PlainVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PlainVertex) == 36);

// The pixels of a frame in which an actor draws two overlapping triangles in pixel space, red
// then green, as the two batches of one group flagged `flags`.
test_support::BackBufferPixels TwoTriangleFrame(bdIndexBuffer* ib, bdVertexBuffer* vb, uint8_t secondFlags,
                                                size_t* draws)
{
    PartFixture p;
    p.textures[0] = bdGetWhiteTexture();
    p.textures[1] = bdGetWhiteTexture();
    p.Build(true, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}, {D3DPT_TRIANGLELIST, secondFlags, 3, 3, 3, 1}}}, vb, ib);
    ActorFixture a(&p.part, kDrawDataBonesOnce, 2);
    bdClear(0, 0, 0, 255, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bdSetRenderMode(kRenderModePixel, 1);
    DeviceCallRecorder recorder;
    bDrawActorSkinnedMesh(&a.actor, nullptr);
    *draws = Draws(recorder).size();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

using TwoTriangleFrameFn = test_support::BackBufferPixels (*)(bdIndexBuffer*, bdVertexBuffer*, uint8_t, size_t*);

// A red and a green triangle drawn as two batches: with the same addressing they join into one
// draw, with another addressing for the second (on a white texture, so no pixel changes by it)
// they stay two; the pixels are the same either way.
void ExpectJoinedBatchesDrawTheSamePixels(TwoTriangleFrameFn frame)
{
    OnDevice([frame](bdVertexBuffer*, bdIndexBuffer* ib) {
        constexpr uint32_t kRed = 0xFFFF0000u;
        constexpr uint32_t kGreen = 0xFF00FF00u;
        const PlainVertex vertices[6] = {
            {4, 4, 0.5f, 0, 0, 1, kRed, 0, 0},    {40, 4, 0.5f, 0, 0, 1, kRed, 1, 0},
            {4, 40, 0.5f, 0, 0, 1, kRed, 0, 1},   {20, 8, 0.5f, 0, 0, 1, kGreen, 0, 0},
            {60, 8, 0.5f, 0, 0, 1, kGreen, 1, 0}, {20, 44, 0.5f, 0, 0, 1, kGreen, 0, 1}};
        const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
        bdVertexBuffer* vb = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &vb, 6, 0, 0, nullptr, 0, 0), 1);
        bdFillVertexBuffer(vb, vertices, sizeof vertices);
        bdFillIndexBuffer(ib, indices, sizeof indices);
        size_t joinedDraws = 0;
        size_t apartDraws = 0;
        const test_support::BackBufferPixels joined = frame(ib, vb, 0, &joinedDraws);
        const test_support::BackBufferPixels apart = frame(ib, vb, 0x3, &apartDraws);
        EXPECT_EQ(joinedDraws, 1u);
        EXPECT_EQ(apartDraws, 2u);
        ASSERT_EQ(joined.pixels.size(), apart.pixels.size());
        EXPECT_TRUE(test_support::PixelNear(joined.At(6, 6), kRed)) << "only the first triangle";
        EXPECT_TRUE(test_support::PixelNear(joined.At(55, 10), kGreen)) << "only the second triangle";
        EXPECT_TRUE(test_support::PixelNear(joined.At(62, 46), 0xFF000000u)) << "neither";
        size_t differing = 0;
        for (size_t i = 0; i < joined.pixels.size(); ++i)
            differing += (joined.pixels[i] & 0xFFFFFFu) != (apart.pixels[i] & 0xFFFFFFu) ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        bdSetVertexBuffer(nullptr);
        bkReleaseResource(&vb->header);
    });
}

TEST(ActorMeshDraw, JoinedBatchesLeaveTheSamePixelsAsBatchesDrawnApart)
{
    ExpectJoinedBatchesDrawTheSamePixels(TwoTriangleFrame);
}

// The join itself, without a device: ranges offered in order, each joining the pending draw
// when it may, and the draws that come out.
struct RangeJoinCase {
    const char* name;
    std::vector<IndexedBatchRange> ranges;
    std::vector<IndexedBatchRange> draws;
};

void PrintTo(const RangeJoinCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<IndexedBatchRange>* g_rangeDraws = nullptr;

int RecordRange(int type, uint32_t lowest, uint32_t vertexCount, uint32_t start, uint32_t primitives)
{
    g_rangeDraws->push_back({type, lowest, vertexCount, start, primitives});
    return 1;
}

// A range's numbers in order, to compare and print.
std::array<uint32_t, 5> NumbersOf(const IndexedBatchRange& r)
{
    return {uint32_t(r.type), r.lowest, r.vertexCount, r.start, r.primitives};
}

std::vector<std::array<uint32_t, 5>> NumbersOf(const std::vector<IndexedBatchRange>& ranges)
{
    std::vector<std::array<uint32_t, 5>> out;
    for (const IndexedBatchRange& r : ranges)
        out.push_back(NumbersOf(r));
    return out;
}

class RangeJoins : public ::testing::TestWithParam<RangeJoinCase> {};

TEST_P(RangeJoins, RangesThatFollowOnInAListTypeDrawAsOne)
{
    const RangeJoinCase& c = GetParam();
    std::vector<IndexedBatchRange> draws;
    g_rangeDraws = &draws;
    JoinedIndexedDraw pending;
    EXPECT_EQ(pending.Flush(RecordRange), 0) << "nothing pending";
    for (const IndexedBatchRange& r : c.ranges) {
        if (pending.Joins(r)) {
            pending.Join(r);
        } else {
            pending.Flush(RecordRange);
            pending.Begin(r);
        }
    }
    EXPECT_EQ(pending.Flush(RecordRange), c.ranges.empty() ? 0 : 1);
    EXPECT_EQ(pending.Flush(RecordRange), 0) << "a flush empties it";
    g_rangeDraws = nullptr;
    EXPECT_EQ(NumbersOf(draws), NumbersOf(c.draws));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeJoins,
    ::testing::Values(
        RangeJoinCase{"Nothing", {}, {}},
        // Points take one index each, lines two, triangles three.
        RangeJoinCase{"PointLists",
                      {{D3DPT_POINTLIST, 0, 5, 0, 5}, {D3DPT_POINTLIST, 5, 5, 5, 5}},
                      {{D3DPT_POINTLIST, 0, 10, 0, 10}}},
        RangeJoinCase{"LineListsOneIndexShort",
                      {{D3DPT_LINELIST, 0, 4, 0, 2}, {D3DPT_LINELIST, 0, 4, 3, 1}},
                      {{D3DPT_LINELIST, 0, 4, 0, 2}, {D3DPT_LINELIST, 0, 4, 3, 1}}},
        RangeJoinCase{"ThreeTriangleListsWithVerticesApart",
                      {{D3DPT_TRIANGLELIST, 10, 3, 0, 1}, {D3DPT_TRIANGLELIST, 0, 3, 3, 1},
                       {D3DPT_TRIANGLELIST, 20, 5, 6, 2}},
                      {{D3DPT_TRIANGLELIST, 0, 25, 0, 4}}},
        RangeJoinCase{"AnotherListType",
                      {{D3DPT_TRIANGLELIST, 0, 3, 0, 1}, {D3DPT_LINELIST, 0, 3, 3, 1}},
                      {{D3DPT_TRIANGLELIST, 0, 3, 0, 1}, {D3DPT_LINELIST, 0, 3, 3, 1}}},
        RangeJoinCase{"Fans",
                      {{D3DPT_TRIANGLEFAN, 0, 4, 0, 2}, {D3DPT_TRIANGLEFAN, 0, 4, 4, 2}},
                      {{D3DPT_TRIANGLEFAN, 0, 4, 0, 2}, {D3DPT_TRIANGLEFAN, 0, 4, 4, 2}}},
        RangeJoinCase{"IndicesGoingBack",
                      {{D3DPT_TRIANGLELIST, 0, 3, 3, 1}, {D3DPT_TRIANGLELIST, 0, 3, 0, 1}},
                      {{D3DPT_TRIANGLELIST, 0, 3, 3, 1}, {D3DPT_TRIANGLELIST, 0, 3, 0, 1}}},
        // 0xFFFF primitives is the most one draw takes; one more starts another.
        RangeJoinCase{"PrimitivesUpTo0xFFFF",
                      {{D3DPT_POINTLIST, 0, 1, 0, 0xFFFE}, {D3DPT_POINTLIST, 0, 1, 0xFFFE, 1},
                       {D3DPT_POINTLIST, 0, 1, 0xFFFF, 1}},
                      {{D3DPT_POINTLIST, 0, 1, 0, 0xFFFF}, {D3DPT_POINTLIST, 0, 1, 0xFFFF, 1}}},
        // Vertices 0..0xFFFE span 0xFFFF: joined; reaching 0xFFFF spans 0x10000: apart.
        RangeJoinCase{"VerticesUpTo0xFFFF",
                      {{D3DPT_TRIANGLELIST, 0, 3, 0, 1}, {D3DPT_TRIANGLELIST, 0xFFFC, 3, 3, 1},
                       {D3DPT_TRIANGLELIST, 0xFFFD, 3, 6, 1}},
                      {{D3DPT_TRIANGLELIST, 0, 0xFFFF, 0, 2}, {D3DPT_TRIANGLELIST, 0xFFFD, 3, 6, 1}}}),
    test_support::CaseNameFrom(&RangeJoinCase::name));

// Rigid batches of node meshes join as the skinned ones do, under the loop's own rules: the
// plain loop sets nothing between batches or groups; the textured loops bind each group's
// textures, and the addressed ones set a batch's addressing unless its group keeps it.
struct NodeJoinCase {
    const char* name;
    uint32_t partFlags;
    uint8_t groupFlags;
    std::vector<std::vector<BatchNumbers>> groups;  // all in the first set
    std::vector<DeviceCall> draws;
};

void PrintTo(const NodeJoinCase& c, std::ostream* out)
{
    *out << c.name;
}

class NodeBatchJoins : public ::testing::TestWithParam<NodeJoinCase> {};

TEST_P(NodeBatchJoins, FollowingBatchesNeedingNothingBetweenThemDrawAsOne)
{
    const NodeJoinCase& c = GetParam();
    OnDevice([&](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.textures[0] = bdGetWhiteTexture();
        p.textures[1] = bdGetWhiteTexture();
        p.Build(false, c.groups, vb, ib);
        p.part.setCounts[0] = uint32_t(c.groups.size());
        p.part.setCounts[1] = 0;
        p.part.setCounts[2] = 0;
        p.part.flags = c.partFlags;
        for (ActorMeshGroup& g : p.groups)
            g.flags = c.groupFlags;
        ActorFixture a(nullptr, 0, 1);
        DeviceCallRecorder recorder;
        EXPECT_NE(bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr), 0);
        EXPECT_EQ(Draws(recorder), c.draws);
    });
}

constexpr uint32_t kPlainLoop = kMeshPartNoTextures;
constexpr uint32_t kTexturedLoop = 0;
constexpr uint32_t kAddressedLoop = kMeshPartBatchAddressing;

INSTANTIATE_TEST_SUITE_P(
    NodeGroups, NodeBatchJoins,
    ::testing::Values(
        // Indices 0-8, 9-14, 15-17; vertices 0-9, 4-15, 20-22: one draw over vertices 0-22.
        NodeJoinCase{"PlainThreeBatches",
                     kPlainLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0, 4, 12, 9, 2},
                       {D3DPT_TRIANGLELIST, 0, 20, 3, 15, 1}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 23, 0, 6)}},
        NodeJoinCase{"PlainAcrossGroups",
                     kPlainLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}}, {{D3DPT_TRIANGLELIST, 0, 4, 12, 9, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 16, 0, 5)}},
        NodeJoinCase{"PlainGapInTheIndices",
                     kPlainLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0, 4, 12, 12, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 4, 12, 12, 2)}},
        NodeJoinCase{"PlainStrips",
                     kPlainLoop,
                     0,
                     {{{D3DPT_TRIANGLESTRIP, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLESTRIP, 0, 0, 10, 5, 3}}},
                     {Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 5, 3)}},
        // Unaddressed, the batches' own addressing flags are not looked at.
        NodeJoinCase{"TexturedOneGroup",
                     kTexturedLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0x1, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x2, 4, 12, 9, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 16, 0, 5)}},
        NodeJoinCase{"TexturedSplitByTheNextGroupsTextures",
                     kTexturedLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0, 0, 10, 0, 3}}, {{D3DPT_TRIANGLELIST, 0, 4, 12, 9, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 4, 12, 9, 2)}},
        NodeJoinCase{"AddressedTheSame",
                     kAddressedLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0x1, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x1, 4, 12, 9, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 16, 0, 5)}},
        NodeJoinCase{"SplitByAddressing",
                     kAddressedLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0x1, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x2, 4, 12, 9, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLELIST, 4, 12, 9, 2)}},
        NodeJoinCase{"AddressingKeptByTheGroup",
                     kAddressedLoop,
                     kGroupKeepsAddressing,
                     {{{D3DPT_TRIANGLELIST, 0x1, 0, 10, 0, 3}, {D3DPT_TRIANGLELIST, 0x2, 4, 12, 9, 2}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 16, 0, 5)}},
        // 0x1, 0x1 join; 0x2 splits; 0x2 after it joins that one.
        NodeJoinCase{"AddressingChangesOnce",
                     kAddressedLoop,
                     0,
                     {{{D3DPT_TRIANGLELIST, 0x1, 0, 3, 0, 1}, {D3DPT_TRIANGLELIST, 0x1, 3, 3, 3, 1},
                       {D3DPT_TRIANGLELIST, 0x2, 6, 3, 6, 1}, {D3DPT_TRIANGLELIST, 0x2, 9, 3, 9, 1}}},
                     {Indexed(D3DPT_TRIANGLELIST, 0, 6, 0, 2), Indexed(D3DPT_TRIANGLELIST, 6, 6, 6, 2)}},
        NodeJoinCase{"TexturedStrips",
                     kTexturedLoop,
                     0,
                     {{{D3DPT_TRIANGLESTRIP, 0, 0, 10, 0, 3}, {D3DPT_TRIANGLESTRIP, 0, 0, 10, 5, 3}}},
                     {Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 0, 3), Indexed(D3DPT_TRIANGLESTRIP, 0, 10, 5, 3)}}),
    test_support::CaseNameFrom(&NodeJoinCase::name));

// The stage-0 addressing each draw of a node mesh drew under, read from the device.
TEST(NodeMeshDraw, EachJoinedDrawDrawsUnderItsBatchesAddressing)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        PartFixture p;
        p.textures[0] = bdGetWhiteTexture();
        p.textures[1] = bdGetWhiteTexture();
        // Flags 0x1 (wrap u: clamp v), 0x1, 0x2 (wrap v: clamp u), 0x0 (clamp both).
        p.Build(false,
                {{{D3DPT_TRIANGLELIST, 0x1, 0, 3, 0, 1},
                  {D3DPT_TRIANGLELIST, 0x1, 3, 3, 3, 1},
                  {D3DPT_TRIANGLELIST, 0x2, 6, 3, 6, 1},
                  {D3DPT_TRIANGLELIST, 0x0, 9, 3, 9, 1}}},
                vb, ib);
        p.part.flags = kMeshPartBatchAddressing;
        ActorFixture a(nullptr, 0, 1);
        std::vector<std::pair<DWORD, DWORD>> seen;
        DeviceCallRecorder recorder;
        recorder.onDraw = [&](IDirect3DDevice9* device) {
            DWORD u = 0;
            DWORD v = 0;
            device->GetSamplerState(0, D3DSAMP_ADDRESSU, &u);
            device->GetSamplerState(0, D3DSAMP_ADDRESSV, &v);
            seen.emplace_back(u, v);
        };
        EXPECT_NE(bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr), 0);
        const std::vector<std::pair<DWORD, DWORD>> expected = {{D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
                                                               {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
                                                               {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP}};
        EXPECT_EQ(seen, expected);
    });
}

// The pixels of a frame in which a node mesh draws two overlapping triangles in pixel space,
// red then green, as two batches of one group, the second flagged `secondFlags`.
test_support::BackBufferPixels TwoTriangleNodeFrame(bdIndexBuffer* ib, bdVertexBuffer* vb, uint8_t secondFlags,
                                                    size_t* draws)
{
    PartFixture p;
    p.textures[0] = bdGetWhiteTexture();
    p.textures[1] = bdGetWhiteTexture();
    p.Build(false, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}, {D3DPT_TRIANGLELIST, secondFlags, 3, 3, 3, 1}}}, vb, ib);
    p.part.flags = kMeshPartBatchAddressing;
    ActorFixture a(nullptr, 0, 1);
    bdClear(0, 0, 0, 255, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bdSetRenderMode(kRenderModePixel, 1);
    DeviceCallRecorder recorder;
    bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr);
    *draws = Draws(recorder).size();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

TEST(NodeMeshDraw, JoinedBatchesLeaveTheSamePixelsAsBatchesDrawnApart)
{
    ExpectJoinedBatchesDrawTheSamePixels(TwoTriangleNodeFrame);
}

// Materials without shaders: their pass begins and ends are counted through the material's
// own callbacks.
struct MaterialLog {
    static MaterialLog* current;
    std::vector<std::pair<bdMaterial*, int>> passes;
    std::vector<bdMaterial*> ends;
};
MaterialLog* MaterialLog::current = nullptr;

int CountPass(bdMaterial* material, int pass, void*, uintptr_t)
{
    MaterialLog::current->passes.emplace_back(material, pass);
    return 1;
}
int CountEnd(bdMaterial* material, int, void*, uintptr_t)
{
    MaterialLog::current->ends.push_back(material);
    return 1;
}

bdMaterial* PassMaterial(test_support::DisplayPackages& packages, const char* name, int passes)
{
    test_support::StoredMaterial stored;
    stored.techniques.resize(1);
    stored.techniques[0].passes.resize(size_t(passes));
    test_support::PackageWriter writer;
    writer.Add(name, "MTRL", test_support::WriteMaterialRecord(stored).bytes);
    if (packages.Load(writer.Build(), std::string(name) + ".pc") == nullptr)
        return nullptr;
    auto* m = reinterpret_cast<bdMaterial*>(bkFindResource(test_support::PackedNameHash(name), kResourceMTRL, 0));
    if (m != nullptr) {
        m->passCallback = CountPass;
        m->endCallback = CountEnd;
    }
    return m;
}

TEST(ActorMaterialDraw, ASinglePassMaterialSharedByConsecutiveGroupsIsBegunOnce)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        test_support::DisplayPackages& packages = *g_packages;
        MaterialLog log;
        MaterialLog::current = &log;
        bdMaterial* single = PassMaterial(packages, "single pass", 1);
        bdMaterial* twice = PassMaterial(packages, "two passes", 2);
        ASSERT_NE(single, nullptr);
        ASSERT_NE(twice, nullptr);
        // Four opaque groups: single, single, two passes, single.
        PartFixture p;
        p.Build(true,
                {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}},
                 {{D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1}},
                 {{D3DPT_TRIANGLELIST, 0, 0, 3, 6, 1}},
                 {{D3DPT_TRIANGLELIST, 0, 0, 3, 9, 1}}},
                vb, ib);
        p.part.setCounts[0] = 4;
        p.part.setCounts[1] = 0;
        p.part.setCounts[2] = 0;
        bdMaterial* order[4] = {single, single, twice, single};
        for (int g = 0; g < 4; ++g) {
            p.groups[size_t(g)].material = order[g];
            p.groups[size_t(g)].textureCount = 0;
            p.groups[size_t(g)].textures = nullptr;
        }
        ActorFixture a(&p.part, kDrawDataBonesOnce | kDrawDataByMaterial, 1, 1);
        DeviceCallRecorder recorder;
        ASSERT_EQ(bDrawActorSkinnedMesh(&a.actor, nullptr), 1);
        const std::vector<std::pair<bdMaterial*, int>> expectedPasses = {{single, 0}, {twice, 0}, {twice, 1}, {single, 0}};
        EXPECT_EQ(log.passes, expectedPasses);
        const std::vector<bdMaterial*> expectedEnds = {single, twice, single};
        EXPECT_EQ(log.ends, expectedEnds);
        // Each group's batch once per pass of its material.
        const std::vector<DeviceCall> expected = {
            Indexed(D3DPT_TRIANGLELIST, 0, 3, 0, 1), Indexed(D3DPT_TRIANGLELIST, 0, 3, 3, 1),
            Indexed(D3DPT_TRIANGLELIST, 0, 3, 6, 1), Indexed(D3DPT_TRIANGLELIST, 0, 3, 6, 1),
            Indexed(D3DPT_TRIANGLELIST, 0, 3, 9, 1)};
        EXPECT_EQ(Draws(recorder), expected);
        MaterialLog::current = nullptr;
    });
}

TEST(ActorMaterialDraw, TheLayeredDrawRunsEachGroupOncePerPassOfTheSetsAsked)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        test_support::DisplayPackages& packages = *g_packages;
        MaterialLog log;
        MaterialLog::current = &log;
        bdMaterial* twice = PassMaterial(packages, "layered two passes", 2);
        bdMaterial* once = PassMaterial(packages, "layered one pass", 1);
        ASSERT_NE(twice, nullptr);
        ASSERT_NE(once, nullptr);
        // Opaque: two passes; second: one pass; blended: one pass.
        PartFixture p;
        p.Build(true, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}, {{D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1}}, {{D3DPT_TRIANGLELIST, 0, 0, 3, 6, 1}}},
                vb, ib);
        p.groups[0].material = twice;
        p.groups[1].material = once;
        p.groups[2].material = once;
        ActorFixture a(&p.part, kDrawDataBonesOnce | kDrawDataByMaterial, 1);
        DeviceCallRecorder recorder;
        ActorDrawRequest all = kDefaultDrawRequest;
        ASSERT_EQ(bDrawActorLayered(&a.actor, &all), 1);
        const std::vector<DeviceCall> expected = {
            Indexed(D3DPT_TRIANGLELIST, 0, 3, 0, 1), Indexed(D3DPT_TRIANGLELIST, 0, 3, 0, 1),
            Indexed(D3DPT_TRIANGLELIST, 0, 3, 3, 1), Indexed(D3DPT_TRIANGLELIST, 0, 3, 6, 1)};
        EXPECT_EQ(Draws(recorder), expected);
        EXPECT_TRUE(log.passes.empty()) << "the caller begins the material; the layered draw only draws";
        EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 1);
        EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1);

        ActorDrawRequest blendedOnly = kDefaultDrawRequest;
        blendedOnly.groupMask = kGroupAlpha;
        recorder.Clear();
        bDrawActorLayered(&a.actor, &blendedOnly);
        EXPECT_EQ(Draws(recorder), std::vector<DeviceCall>{Indexed(D3DPT_TRIANGLELIST, 0, 3, 6, 1)});

        // Without the material flag the layered draw is the ordinary one: by layer words.
        a.data.flags &= ~kDrawDataByMaterial;
        a.actor.drawMethods[1] = 2;
        recorder.Clear();
        bDrawActorLayered(&a.actor, nullptr);
        EXPECT_EQ(Draws(recorder).size(), 6u) << "three sets, two layers";
        MaterialLog::current = nullptr;
    });
}

// A group's first texture with a blend mode: the device's blend pair at each draw, read with the
// device's getters. State 5 starts at mode 4 (one, zero), so that a mode left alone shows.
struct TextureBlendCase {
    const char* name;
    int mode;
    DWORD source, destination;  // what the textured draws see
};
void PrintTo(const TextureBlendCase& c, std::ostream* os)
{
    *os << c.name;
}

const TextureBlendCase kBlendCases[] = {
    {"NoneLeavesTheStateAlone", kTextureBlendNone, D3DBLEND_ONE, D3DBLEND_ZERO},
    {"AlphaOver", 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {"AlphaAdded", 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {"Added", 7, D3DBLEND_ONE, D3DBLEND_ONE},
};

constexpr int kPresetBlendMode = 4;

using BlendPair = std::pair<DWORD, DWORD>;

// A texture of the test's own with the case's mode; released with the scope.
struct BlendTexture {
    bdTexture* texture = bdCreateTexture(nullptr, 4, 4, 1, 1, kTextureCreateClear, kTexFormatA8R8G8B8, nullptr);
    explicit BlendTexture(int mode) { bdSetTextureBlendMode(texture, mode); }
    ~BlendTexture()
    {
        bdSetTexture(0, nullptr);
        bdSetTexture(1, nullptr);
        if (texture != nullptr) {
            texture->header.useCount = 1;
            bkReleaseResource(&texture->header);
        }
    }
    BlendTexture(const BlendTexture&) = delete;
    BlendTexture& operator=(const BlendTexture&) = delete;
};

void RecordBlendPairs(DeviceCallRecorder& recorder, std::vector<BlendPair>& seen)
{
    recorder.onDraw = [&seen](IDirect3DDevice9* d) {
        DWORD source = 0, destination = 0;
        d->GetRenderState(D3DRS_SRCBLEND, &source);
        d->GetRenderState(D3DRS_DESTBLEND, &destination);
        seen.emplace_back(source, destination);
    };
}

class TextureBlendModes : public ::testing::TestWithParam<TextureBlendCase> {};

TEST_P(TextureBlendModes, TheActorsGroupsSetTheirFirstTexturesModeInEverySet)
{
    const TextureBlendCase& c = GetParam();
    OnDevice([&](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        BlendTexture t(c.mode);
        ASSERT_NE(t.texture, nullptr);
        PartFixture p;
        p.textures[0] = t.texture;
        p.textures[1] = bdGetWhiteTexture();
        p.Build(true, kThreeSets, vb, ib);
        ActorFixture a(&p.part, kDrawDataBonesOnce, 1);
        bdSetRenderState(kRsBlendMode, kPresetBlendMode, 0);
        DeviceCallRecorder recorder;
        std::vector<BlendPair> seen;
        RecordBlendPairs(recorder, seen);
        ASSERT_EQ(bDrawActorSkinnedMesh(&a.actor, nullptr), 1);
        ASSERT_EQ(seen.size(), 4u) << "the four batches of the three sets";
        for (size_t d = 0; d < seen.size(); ++d)
            EXPECT_EQ(seen[d], BlendPair(c.source, c.destination)) << "draw " << d;
    });
}

TEST_P(TextureBlendModes, TheNodeMeshLoopsSetTheModeInTheBlendedSetOnly)
{
    const TextureBlendCase& c = GetParam();
    OnDevice([&](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        BlendTexture t(c.mode);
        ASSERT_NE(t.texture, nullptr);
        // One batch a set, each set's group textured with the mode's texture.
        PartFixture p;
        p.textures[0] = t.texture;
        p.Build(false,
                {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}},
                 {{D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1}},
                 {{D3DPT_TRIANGLELIST, 0, 0, 3, 6, 1}}},
                vb, ib);
        ActorFixture a(nullptr, 0, 1);
        for (int flags : {0, int(kMeshPartSingleTextures), int(kMeshPartBatchAddressing)}) {
            SCOPED_TRACE(flags);
            p.part.flags = uint32_t(flags);
            ASSERT_GE(bNodeBatchLoopIndex(&p.part), 2) << "a textured loop";
            bdSetRenderState(kRsBlendMode, kPresetBlendMode, 0);
            DeviceCallRecorder recorder;
            std::vector<BlendPair> seen;
            RecordBlendPairs(recorder, seen);
            EXPECT_NE(bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr), 0);
            const BlendPair preset(D3DBLEND_ONE, D3DBLEND_ZERO);
            const std::vector<BlendPair> expected = {preset, preset, BlendPair(c.source, c.destination)};
            EXPECT_EQ(seen, expected);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, TextureBlendModes, ::testing::ValuesIn(kBlendCases),
                         [](const ::testing::TestParamInfo<TextureBlendCase>& info) {
                             return std::string(info.param.name);
                         });

// The draw kind's pair does not displace the pair the node mesh holds as references: the draw
// reaches the device with the shaders of the mesh's shader kind.
TEST(NodeMeshDraw, DrawsWithTheShaderKindOfItsDrawKind)
{
    OnDevice([](bdVertexBuffer* vb, bdIndexBuffer* ib) {
        struct KindCase {
            uint8_t drawKind;
            int shaderKind;  // worked out by hand from the draw kind, lighting switch off
        };
        for (const KindCase k : {KindCase{3, 2}, KindCase{5, 3}, KindCase{7, 4}, KindCase{9, 0}}) {
            SCOPED_TRACE(int(k.drawKind));
            PartFixture p;
            p.Build(false, {{{D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}}}, vb, ib);
            p.part.drawKind = k.drawKind;
            ActorFixture a(nullptr, 0, 1);
            DeviceCallRecorder recorder;
            std::vector<IDirect3DVertexShader9*> seen;
            recorder.onDraw = [&seen](IDirect3DDevice9* d) {
                IDirect3DVertexShader9* shader = nullptr;
                d->GetVertexShader(&shader);
                seen.push_back(shader);
                if (shader != nullptr)
                    shader->Release();
            };
            EXPECT_NE(bDrawNodeMesh(&p.part, &a.actor, nullptr, nullptr), 0);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], bdGetDeviceVertexShader(bdGetBuiltInVertexShader(k.shaderKind)));
            EXPECT_EQ(bdGetVertexShaderLockCount(), 0) << "the references are released";
        }
    });
}

} // namespace
