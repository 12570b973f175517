// Mesh batches over Wine's built-in shaders and materials loaded from our packages: the block's
// regions sized exactly (the first command follows the last pointer), runs split where a
// stream entry's texture addressing changes, the built-in pair by vertex kind and builder
// flags, the material path's slot items and one-record calls with their references, skinned
// draws carried from the last vertex source, the per-level cache, rows of part meshes, groups
// past 255 refused, and the command set of a render prop.

#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "engine/render/mesh_batch.h"
#include "engine/render/mesh_group.h"
#include "material_fixture.h"
#include "support/memory_system.h"
#include "support/mesh_record_builder.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace material_fixture;
using test_support::MeshRecordGroup;
using test_support::MeshRecordPart;
using test_support::MeshRecordBuilder;
using test_support::MeshRecordStream;
namespace ML = MeshBatchLayout;

constexpr uint8_t kWrapBoth = kStreamEntryWrapU | kStreamEntryWrapV;
constexpr uint32_t kIndices = 6;  // each stream entry's

test_support::StoredMaterialSlot CallerSlot(uint8_t stage)
{
    test_support::StoredMaterialSlot slot;
    slot.stage = stage;
    slot.flags = kSlotCallerTexture;
    slot.filter = 5;
    return slot;
}

struct FakeBatchTextures {
    bdTexture records[2] = {};
    bdTexture* t[2];
    FakeBatchTextures()
    {
        for (int i = 0; i < 2; ++i) {
            records[i].current = reinterpret_cast<IDirect3DBaseTexture9*>(0x6100 + 0x100 * i);
            t[i] = &records[i];
        }
    }
};

uint32_t Key(const RenderCommand* record)
{
    return uint32_t(reinterpret_cast<uintptr_t>(record) >> 3) & 0xFFFFFFu;
}

uint32_t StartIndex(const RenderCommand* draw)
{
    return RecordOpcode(draw) == RenderCmd_DrawIndexed ? RecordU32(draw, 8)
                                                       : RecordU32(draw, RecordLayout::SkinnedStart(P));
}

MeshBatchRun* RunsAfterGroups(RenderCommand* batch)
{
    return reinterpret_cast<MeshBatchRun*>(reinterpret_cast<uint8_t*>(MeshBatch::Groups(batch)) +
                                           MeshBatch::TotalGroups(batch) * ML::GroupSize(P));
}

TEST(MeshBatchOnDevice, BuiltInBatchIsSizedExactlyAndSplitsWhereAddressingChanges)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders&) {
        ASSERT_NE(bdGetBuiltInVertexShader(0), nullptr);
        MeshRecordBuilder b;
        FakeBatchTextures tex;
        MeshRecordGroup g;
        g.vertexKind = 0;
        g.streams = {{4, kWrapBoth}, {4, kWrapBoth}, {4, 0}, {4, 0}};
        g.parts = {MeshRecordPart{0, 0, 3, nullptr, {tex.t[0]}}, MeshRecordPart{0, 3, 1, nullptr, {tex.t[0]}}};
        bdMesh* mesh = b.EntryMesh({{g}}, 0);
        RenderCommand* batch = GetMeshBatch(mesh, nullptr, 0, 0, nullptr);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(RecordOpcode(batch), RenderCmd_MeshBatch);
        EXPECT_EQ(MeshBatch::TotalGroups(batch), 1u);
        EXPECT_EQ(MeshBatch::GroupsPerPart(batch), 1u);
        EXPECT_EQ(RecordU8(batch, 3), 0u);
        EXPECT_EQ(MeshBatch::References(batch), 1u);
        EXPECT_EQ(MeshBatch::Mesh(batch), mesh);
        EXPECT_EQ(mesh->batchCache[0], batch);
        MeshBatchGroup* group = MeshBatch::Groups(batch);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(group), RecordBytes(batch) + ML::HeaderSize(P));
        EXPECT_EQ(group->slotMask, 1u);
        ASSERT_EQ(group->runCounts[0], 2u) << "the clamped entry after two draws opens a second run";
        EXPECT_EQ(group->runCounts[1], 0u);
        EXPECT_EQ(group->runs[1], nullptr);
        MeshBatchRun* runs = group->runs[0];
        EXPECT_EQ(runs, RunsAfterGroups(batch));
        RenderCommand** pointers = runs[0].items;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(pointers), reinterpret_cast<uint8_t*>(runs) + 2 * ML::RunSize(P));
        // Each run: shaders, streams, texture states and two draws: ten pointers, then the commands.
        for (int r = 0; r < 2; ++r) {
            SCOPED_TRACE("run " + std::to_string(r));
            EXPECT_EQ(runs[r].items, pointers + 5 * r);
            EXPECT_EQ(runs[r].counts[0], 0u);
            EXPECT_EQ(runs[r].counts[1], 3u);
            EXPECT_EQ(runs[r].counts[2], 1u);
            EXPECT_EQ(runs[r].counts[3], 2u);
            EXPECT_EQ(runs[r].key, Key(runs[r].items[2]));
            EXPECT_EQ(RecordOpcode(runs[r].items[2]), RenderCmd_TextureStates);
        }
        RenderCommand* shaders = runs[0].items[0];
        EXPECT_EQ(reinterpret_cast<RenderCommand**>(shaders), pointers + 10) << "the commands follow the last pointer";
        ASSERT_EQ(RecordOpcode(shaders), RenderCmd_SetShaders);
        EXPECT_EQ(RecordPtr<bdShader>(shaders, RecordLayout::ShadersVertex(P)), bdGetBuiltInVertexShader(0));
        EXPECT_EQ(RecordPtr<bdShader>(shaders, RecordLayout::ShadersPixel(P)), bdGetBuiltInPixelShader(0));
        RenderCommand* streams = runs[0].items[1];
        ASSERT_EQ(RecordOpcode(streams), RenderCmd_SetStreamsAndIndices);
        EXPECT_EQ(RecordPtr<void>(streams, RecordLayout::StreamsBuffer(P, 0)), b.VertexBuffer());
        EXPECT_EQ(RecordPtr<void>(streams, RecordLayout::StreamsFormat(P)), b.Format());
        EXPECT_EQ(RecordPtr<void>(streams, RecordLayout::StreamsIndices(P, 1)), b.IndexBuffer());
        EXPECT_EQ(runs[1].items[0], shaders);
        EXPECT_EQ(runs[1].items[1], streams);
        EXPECT_NE(runs[1].items[2], runs[0].items[2]);
        // Draws in index order: each entry's indices follow the entries before it.
        const RenderCommand* draws[4] = {runs[0].items[3], runs[0].items[4], runs[1].items[3], runs[1].items[4]};
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(RecordOpcode(draws[i]), RenderCmd_DrawIndexed);
            EXPECT_EQ(StartIndex(draws[i]), i * kIndices);
        }
        ReleaseMeshBatch(batch);
        EXPECT_EQ(mesh->batchCache[0], nullptr);
    });
}

TEST(MeshBatchOnDevice, BuiltInPairFollowsVertexKindResourceAndBuilderFlags)
{
    test_support::EnsureMemorySystem();
    struct Case {
        const char* name;
        int8_t vertexKind;
        uint32_t resourceFlags;
        uint8_t flags;
        int kind;        // -1: no batch
        uint32_t stages; // textures bound by the first texture states
        uint8_t slotMask;
        uint32_t groupFlags = 0;
        int textures = 2;  // the parts' own
    };
    const Case cases[] = {
        {"kind 9", 9, 0, 0, 11, 1, 5},
        {"kind 9 alternate", 9, 0, kMeshGroupAlternate, 25, 1, 5},
        {"kind 9 alternate without slot 2", 9, 0, kMeshGroupAlternate | kMeshGroupNoSlot2, 11, 1, 1},
        {"kind 3 with 0x4000", 3, kMeshResourceAlternateKinds, 0, 36, 2, 5},
        {"kind 3 with 0x4000 alternate", 3, kMeshResourceAlternateKinds, kMeshGroupAlternate, 37, 2, 5},
        {"kind 20", 20, 0, 0, 2, 2, 5},
        {"kind 44 alternate", 44, 0, kMeshGroupAlternate, 23, 1, 5},
        {"kind 12 without textures", 12, 0, 0, 14, 0, 5, kMeshGroupNoTextures},
        // The stage without a texture of its own is bound too, to white.
        {"kind 7 with one texture for two stages", 7, 0, 0, 4, 2, 5, 0, 1},
        {"kind 43", 43, 0, 0, -1, 0, 0},
        {"kind 50", 50, 0, 0, -1, 0, 0},
    };
    WithShaders([&](const Shaders&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            MeshRecordBuilder b;
            FakeBatchTextures tex;
            MeshRecordGroup g;
            g.vertexKind = c.vertexKind;
            g.flags = c.groupFlags;
            g.streams = {{4, 0}, {4, 0}};
            const std::vector<bdTexture*> own(tex.t, tex.t + c.textures);
            g.parts = {MeshRecordPart{0, 0, 1, nullptr, own}, MeshRecordPart{2, 1, 1, nullptr, own}};
            bdMesh* mesh = b.EntryMesh({{g}}, c.resourceFlags);
            RenderCommand* batch = GetMeshBatch(mesh, nullptr, 0, c.flags, nullptr);
            if (c.kind < 0) {
                EXPECT_EQ(batch, nullptr);
                continue;
            }
            ASSERT_NE(bdGetBuiltInVertexShader(c.kind), nullptr);
            ASSERT_NE(batch, nullptr);
            MeshBatchGroup* group = MeshBatch::Groups(batch);
            EXPECT_EQ(group->slotMask, c.slotMask);
            const MeshBatchRun& run = group->runs[0][0];
            EXPECT_EQ(RecordPtr<bdShader>(run.items[0], RecordLayout::ShadersVertex(P)),
                      bdGetBuiltInVertexShader(c.kind));
            EXPECT_EQ(RecordPtr<bdShader>(run.items[0], RecordLayout::ShadersPixel(P)), bdGetBuiltInPixelShader(c.kind));
            if (c.stages == 0) {
                EXPECT_EQ(run.counts[1], 2u) << "shaders and streams only";
            } else {
                ASSERT_EQ(run.counts[1], 3u);
                EXPECT_EQ(TextureStatesView(run.items[2]).t, c.stages);
            }
            ReleaseMeshBatch(batch);
        }
    });
}

TEST(MeshBatchOnDevice, MaterialPathHoldsOneReferencePerMaterialRecord)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders& s) {
        FakeBatchTextures tex;
        PassShape plainPass{s.plainVertex, s.repeatPixel, 0};
        PassShape texturedPass{s.plainVertex, s.repeatPixel, 0};
        texturedPass.slots = {CallerSlot(0)};
        MaterialFixture plain(Techniques{{plainPass}});
        MaterialFixture textured(Techniques{{texturedPass}});
        const bdMeshVertexSource bones{2, 0, reinterpret_cast<const uint8_t*>("\x03\x07")};
        for (bool entryMesh : {true, false}) {
            SCOPED_TRACE(entryMesh ? "entry mesh" : "part mesh");
            MeshRecordBuilder b;
            MeshRecordGroup g;
            g.streams = {{4, 0, 2, kIndices, &bones}, {4, 0}, {4, 0}, {4, 0}, {4, 0}};
            // Slot 2's part has no material: nothing would set its state, so it draws nothing.
            g.parts = {MeshRecordPart{0, 0, 2, &plain.material, {}},
                       MeshRecordPart{0, 2, 2, &textured.material, {tex.t[0]}},
                       MeshRecordPart{1, 4, 1, &plain.material, {}}, MeshRecordPart{2, 4, 1, nullptr, {}}};
            bdMesh* mesh = entryMesh ? b.EntryMesh({{g}}, kMeshResourceMaterialShaders)
                                     : b.PartMesh({{{g}}}, kMeshResourceMaterialShaders);
            RenderCommand* batch = GetMeshBatch(mesh, nullptr, 0, 0, nullptr);
            ASSERT_NE(batch, nullptr);
            auto* plainCompiled = static_cast<RenderCommand*>(plain.material.compiled);
            auto* texturedCompiled = static_cast<RenderCommand*>(textured.material.compiled);
            ASSERT_NE(plainCompiled, nullptr);
            ASSERT_NE(texturedCompiled, nullptr);
            EXPECT_EQ(CompiledMaterial::References(plainCompiled), 2u) << "one call in slot 0, one in slot 1";
            EXPECT_EQ(CompiledMaterial::References(texturedCompiled), 1u);
            MeshBatchGroup* group = MeshBatch::Groups(batch);
            EXPECT_EQ(group->slotMask, 3u);
            ASSERT_EQ(group->runCounts[0], 2u);
            ASSERT_EQ(group->runCounts[1], 1u);
            const MeshBatchRun* slot0 = group->runs[0];
            const MeshBatchRun& slot1 = group->runs[1][0];
            // The plain material gives no slot item: its one-record call is stored as the
            // compiled material itself, which keys the run.
            EXPECT_EQ(RecordOpcode(slot0[0].items[0]), RenderCmd_SetStreamsAndIndices);
            EXPECT_EQ(slot0[0].items[1], plainCompiled);
            EXPECT_EQ(slot0[0].key, Key(plainCompiled));
            EXPECT_EQ(slot1.items[1], plainCompiled);
            const RenderCommand* item = slot0[1].items[1];
            EXPECT_EQ(GetCommandClass(item), RenderClass_State);
            EXPECT_NE(RecordOpcode(item), RenderCmd_CompiledMaterial);
            EXPECT_EQ(RecordPtr<RenderCommand>(item, RecordLayout::SlotMaterial(P)), texturedCompiled);
            EXPECT_EQ(slot0[1].key, Key(item));
            // Skinned draws from the first entry's bones on, in entry meshes only; slot 1's loop
            // starts without a source.
            const uint8_t carried = entryMesh ? RenderCmd_DrawSkinned : RenderCmd_DrawIndexed;
            const RenderCommand* draws[4] = {slot0[0].items[2], slot0[0].items[3], slot0[1].items[2],
                                             slot0[1].items[3]};
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(RecordOpcode(draws[i]), carried) << "draw " << i;
                EXPECT_EQ(StartIndex(draws[i]), i * kIndices);
            }
            EXPECT_EQ(RecordOpcode(slot1.items[2]), RenderCmd_DrawIndexed);
            EXPECT_EQ(StartIndex(slot1.items[2]), 4 * kIndices);
            ReleaseMeshBatch(batch);
            EXPECT_EQ(plain.material.compiled, nullptr) << "every reference given back";
            EXPECT_EQ(textured.material.compiled, nullptr);
        }
    });
}

TEST(MeshBatchOnDevice, EachLevelIsCachedAndReleasedInItsOwnSlot)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders&) {
        MeshRecordBuilder b;
        MeshRecordGroup g;
        g.streams = {{4, 0}};
        g.parts = {MeshRecordPart{0, 0, 1}};
        bdMesh* mesh = b.EntryMesh({{g}, {g}}, 0);
        EXPECT_EQ(GetMeshBatch(mesh, nullptr, 2, 0, nullptr), nullptr) << "level 2 of two";
        EXPECT_EQ(GetMeshBatch(nullptr, nullptr, 0, 0, nullptr), nullptr);
        RenderCommand* first = GetMeshBatch(mesh, nullptr, 1, 0, nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(GetMeshBatch(mesh, nullptr, 1, 0, nullptr), first);
        EXPECT_EQ(MeshBatch::References(first), 2u);
        RenderCommand* zero = GetMeshBatch(mesh, nullptr, 0, 0, nullptr);
        ASSERT_NE(zero, nullptr);
        EXPECT_NE(zero, first);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 0), zero);
        ReleaseMeshBatch(first);
        EXPECT_EQ(MeshBatch::References(first), 1u);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 1), first);
        ReleaseMeshBatch(first);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 1), nullptr);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 0), zero) << "only the released batch's slot is cleared";
        RenderCommand* again = GetMeshBatch(mesh, nullptr, 1, 0, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(MeshBatch::References(again), 1u) << "built anew";
        ReleaseMeshBatch(again);
        // The header counts holders in 16 bits: a holder past that is refused, never wrapped to 0.
        PutU16(zero, 6, 0xFFFF);
        {
            test_support::MessageCapture messages;
            EXPECT_EQ(GetMeshBatch(mesh, nullptr, 0, 0, nullptr), nullptr);
            EXPECT_EQ(messages.CountStartingWith("GetMeshBatch: mesh:"), 1);
        }
        EXPECT_EQ(MeshBatch::References(zero), 0xFFFFu);
        PutU16(zero, 6, 1);
        ReleaseMeshBatch(zero);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 0), nullptr);
    });
}

TEST(MeshBatchOnDevice, AFailedAllocationGivesBackWhatMeasuringTook)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders& s) {
        PassShape plainPass{s.plainVertex, s.repeatPixel, 0};
        MaterialFixture plain(Techniques{{plainPass}});
        // Compiled beforehand, so that only the batch's own block needs the full heap.
        RenderCommand* compiled = AcquireCompiledMaterial(&plain.material, nullptr, nullptr);
        ASSERT_NE(compiled, nullptr);
        MeshRecordBuilder b;
        MeshRecordGroup g;
        g.streams = {{4, 0}, {4, 0}};
        g.parts = {MeshRecordPart{0, 0, 1, &plain.material, {}}, MeshRecordPart{1, 1, 1, &plain.material, {}}};
        test_support::FullHeap full;
        const AllocParams params = full.Params();
        for (uint32_t flags : {0u, kMeshResourceMaterialShaders}) {
            SCOPED_TRACE(flags != 0 ? "material path" : "built-in path");
            bdMesh* mesh = b.EntryMesh({{g}}, flags);
            test_support::MessageCapture messages;
            EXPECT_EQ(GetMeshBatch(mesh, nullptr, 0, 0, &params), nullptr);
            EXPECT_EQ(messages.CountStartingWith("AllocateMeshBatch:"), 1);
            EXPECT_EQ(GetCachedMeshBatch(mesh, 0), nullptr);
            EXPECT_EQ(CompiledMaterial::References(compiled), 1u) << "both calls' references given back";
        }
        ReleaseCompiledMaterial(compiled);
        EXPECT_EQ(plain.material.compiled, nullptr);
    });
}

TEST(MeshBatchOnDevice, PartMeshesLayRowsOfTheGroupsWithCommands)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders&) {
        MeshRecordBuilder b;
        MeshRecordGroup good;
        good.streams = {{4, 0}};
        good.parts = {MeshRecordPart{0, 0, 1}};
        MeshRecordGroup noIndices = good;
        noIndices.indexBuffer = false;
        MeshRecordGroup noDevice = good;
        noDevice.deviceBuffer = false;
        MeshRecordGroup noFormat = good;
        noFormat.format = false;
        MeshRecordGroup noDraw = good;
        noDraw.streams = {{0, 0}, {4, 0, 0, 6}, {4, 0, 2, 0}, {7, 0}};  // bad type, no primitives, no indices
        noDraw.parts = {MeshRecordPart{0, 0, 4}};
        // Part 0: two groups with commands; part 1 one (its first has no index buffer) and one
        // level only, which serves level 1 too.
        bdMesh* mesh = b.PartMesh({{{good, good}, {good, good}}, {{noIndices, good}}}, 0);
        for (uint32_t lod : {0u, 1u}) {
            SCOPED_TRACE("level " + std::to_string(lod));
            RenderCommand* batch = GetMeshBatch(mesh, nullptr, lod, 0, nullptr);
            ASSERT_NE(batch, nullptr);
            EXPECT_EQ(MeshBatch::GroupsPerPart(batch), 2u);
            EXPECT_EQ(MeshBatch::TotalGroups(batch), 4u);
            const MeshBatchGroup* groups = MeshBatch::Groups(batch);
            EXPECT_EQ(groups[0].slotMask, 1u);
            EXPECT_EQ(groups[1].slotMask, 1u);
            EXPECT_EQ(groups[2].slotMask, 1u) << "part 1's group with commands opens its row";
            EXPECT_EQ(groups[3].slotMask, 0u) << "the row is padded";
            EXPECT_EQ(groups[3].runs[0], nullptr);
            // Four runs in a row after the groups.
            EXPECT_EQ(groups[0].runs[0], RunsAfterGroups(batch));
            EXPECT_EQ(groups[2].runs[0], RunsAfterGroups(batch) + 2);
            ReleaseMeshBatch(batch);
        }
        // A part naming entries past the group's table draws those inside it only.
        MeshRecordGroup past = good;
        past.streams = {{4, 0, 1, 3}, {4, 0, 2, 6}, {4, 0, 3, 9}};
        past.parts = {MeshRecordPart{0, 1, 40}};
        bdMesh* pastMesh = b.EntryMesh({{past}}, 0);
        RenderCommand* pastBatch = GetMeshBatch(pastMesh, nullptr, 0, 0, nullptr);
        ASSERT_NE(pastBatch, nullptr);
        const MeshBatchRun& pastRun = MeshBatch::Groups(pastBatch)->runs[0][0];
        ASSERT_EQ(pastRun.counts[3], 2u);
        EXPECT_EQ(RecordU32(pastRun.items[pastRun.counts[1]], 8), 3u) << "entry 1's indices follow entry 0's";
        EXPECT_EQ(RecordU32(pastRun.items[pastRun.counts[1] + 1], 8), 9u);
        ReleaseMeshBatch(pastBatch);
        // 52 parts of five groups: 260 groups do not fit the header's byte.
        {
            std::vector<std::vector<test_support::MeshRecordLevel>> many(52, {{good, good, good, good, good}});
            bdMesh* manyMesh = b.PartMesh(many, 0, "many parts");
            test_support::MessageCapture messages;
            EXPECT_EQ(GetMeshBatch(manyMesh, nullptr, 0, 0, nullptr), nullptr);
            EXPECT_EQ(messages.CountStartingWith("BuildPartMeshBatch: many parts:"), 1);
            many.resize(51);  // 255 groups fit
            bdMesh* fits = b.PartMesh(many, 0);
            RenderCommand* fitsBatch = GetMeshBatch(fits, nullptr, 0, 0, nullptr);
            ASSERT_NE(fitsBatch, nullptr);
            EXPECT_EQ(MeshBatch::TotalGroups(fitsBatch), 255u);
            ReleaseMeshBatch(fitsBatch);
        }
        for (const MeshRecordGroup* bad : {&noIndices, &noDevice, &noFormat, &noDraw}) {
            bdMesh* none = b.PartMesh({{{*bad}}}, 0);
            EXPECT_EQ(GetMeshBatch(none, nullptr, 0, 0, nullptr), nullptr);
            bdMesh* entry = b.EntryMesh({{*bad}}, 0);
            EXPECT_EQ(GetMeshBatch(entry, nullptr, 0, 0, nullptr), nullptr);
        }
    });
}

TEST(MeshBatchOnDevice, GroupsPastTwoHundredAndFiftyFiveFailTheBatch)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders& s) {
        PassShape plainPass{s.plainVertex, s.repeatPixel, 0};
        MaterialFixture plain(Techniques{{plainPass}});
        struct Case {
            const char* name;
            bool material;
            uint16_t draws;
            bool built;
        };
        // Material path: streams + call + draws pointers; built-in: shaders + streams + one
        // texture state (its stage without a texture shows white) + draws.
        const Case cases[] = {{"material, 253 draws: 255 pointers", true, 253, true},
                              {"material, 254 draws: 256 pointers", true, 254, false},
                              {"built-in, 252 draws", false, 252, true},
                              {"built-in, 253 draws: 256 pointers", false, 253, false},
                              {"built-in, 300 draws", false, 300, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            MeshRecordBuilder b;
            MeshRecordGroup g;
            g.streams.assign(c.draws, MeshRecordStream{4, 0});
            g.parts = {MeshRecordPart{0, 0, c.draws, c.material ? &plain.material : nullptr, {}}};
            bdMesh* mesh = b.EntryMesh({{g}}, c.material ? kMeshResourceMaterialShaders : 0, "big mesh");
            test_support::MessageCapture messages;
            RenderCommand* batch = GetMeshBatch(mesh, nullptr, 0, 0, nullptr);
            EXPECT_EQ(batch != nullptr, c.built);
            if (c.built) {
                EXPECT_EQ(messages.Messages().size(), 0u);
                const MeshBatchRun& run = MeshBatch::Groups(batch)->runs[0][0];
                EXPECT_EQ(run.counts[3], c.draws);
                ReleaseMeshBatch(batch);
            } else {
                EXPECT_EQ(messages.CountStartingWith("BuildEntryMeshGroup: big mesh:"), 1);
                EXPECT_EQ(messages.Messages().size(), 1u);
            }
            EXPECT_EQ(plain.material.compiled, nullptr) << "the measuring run's reference given back";
        }
    });
}

TEST(MeshBatchOnDevice, CommandSetHoldsTheBatchAndThePassTableUntilReleased)
{
    test_support::EnsureMemorySystem();
    WithShaders([&](const Shaders& s) {
        FakeBatchTextures tex;
        PassShape plainPass{s.plainVertex, s.repeatPixel, 0};
        PassShape objectPass{s.vertex, s.pixel, 0};
        MaterialFixture plain(Techniques{{plainPass}});
        MaterialFixture object(Techniques{{objectPass}});
        MeshRecordBuilder b;
        MeshRecordGroup g;
        g.streams = {{4, 0}, {4, 0}};
        g.parts = {MeshRecordPart{0, 0, 1, &plain.material, {}}, MeshRecordPart{0, 1, 1, &object.material, {}}};
        bdMesh* mesh = b.EntryMesh({{g}}, kMeshResourceMaterialShaders);
        MeshCommandSet set{};
        EXPECT_EQ(MeshCommandSet::Build(&set, nullptr, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(set.batch, nullptr);
        EXPECT_EQ(set.block, nullptr);
        ASSERT_EQ(MeshCommandSet::Build(&set, mesh, 0, nullptr, 0, nullptr), 1);
        ASSERT_NE(set.batch, nullptr);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 0), set.batch);
        ASSERT_NE(set.passTable, nullptr);
        EXPECT_EQ(RecordOpcode(set.passTable), RenderCmd_SetPassTable);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(set.passTable), set.block);
        // A draw item for the material with object constants only: the plain one has no overrides.
        ASSERT_EQ(PassTable::PairCount(set.passTable), 1u);
        EXPECT_EQ(PassTable::PairMaterial(set.passTable, 0), object.material.compiled);
        auto* objectCompiled = static_cast<RenderCommand*>(object.material.compiled);
        EXPECT_EQ(CompiledMaterial::References(objectCompiled), 2u) << "the batch's record and the draw item";
        // Rebuilding releases first: the counts stay.
        ASSERT_EQ(MeshCommandSet::Build(&set, mesh, 0, nullptr, 0, nullptr), 1);
        EXPECT_EQ(MeshBatch::References(set.batch), 1u);
        EXPECT_EQ(CompiledMaterial::References(static_cast<RenderCommand*>(object.material.compiled)), 2u);
        MeshCommandSet::Release(&set);
        EXPECT_EQ(set.batch, nullptr);
        EXPECT_EQ(set.unused, 0u);
        EXPECT_EQ(set.passTable, nullptr);
        EXPECT_EQ(set.block, nullptr);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 0), nullptr);
        EXPECT_EQ(plain.material.compiled, nullptr);
        EXPECT_EQ(object.material.compiled, nullptr);
        MeshCommandSet::Reset(&set);  // nothing held: nothing happens
        EXPECT_EQ(set.batch, nullptr);
    });
}

} // namespace
