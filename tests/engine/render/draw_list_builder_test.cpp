// Draw lists built from mesh records on the device's built-in shaders and package materials:
// the level's materials listed once each in binding order, the caster option without stage
// slot 2 on a batch of its own, the plain lists sharing the cached batch until the last goes;
// a list recorded into a context with its owner's matrix command and no frame records.

#include "render_fixture.h"

#include "display/resources/texture.h"
#include "engine/render/draw_list_builder.h"
#include "engine/render/mesh_batch.h"
#include "material_fixture.h"
#include "support/mesh_record_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace material_fixture;
using test_support::MeshRecordBuilder;
using test_support::MeshRecordGroup;
using test_support::MeshRecordPart;

class DrawListBuilding : public render_test::RenderFixture {};

TEST_F(DrawListBuilding, ListsTheLevelsMaterialsOnceAndLeavesSlotTwoOutOfTheCasterList)
{
    WithShaders([&](const Shaders& s) {
        PassShape plainPass{s.plainVertex, s.repeatPixel, 0};
        PassShape otherPass{s.plainVertex, s.pixel, 0};
        MaterialFixture plain(Techniques{{plainPass}});
        MaterialFixture other(Techniques{{otherPass}});
        MeshRecordBuilder b;
        MeshRecordGroup g;
        g.streams = {{4, 0}, {4, 0}, {4, 0}, {4, 0}};
        // The plain material binds twice (slots 0 and 2), the other once (slot 1).
        g.parts = {MeshRecordPart{0, 0, 1, &plain.material, {}}, MeshRecordPart{1, 1, 1, &other.material, {}},
                   MeshRecordPart{2, 2, 1, &plain.material, {}}};
        bdMesh* mesh = b.EntryMesh({{g}}, kMeshResourceMaterialShaders);

        DrawList* colour = BuildDrawList(mesh, 0, kDrawListBuildPlain, nullptr);
        DrawList* prePass = BuildDrawList(mesh, 0, kDrawListBuildPlain, nullptr);
        DrawList* caster = BuildDrawList(mesh, 0, kDrawListBuildNoSlotTwo, nullptr);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(prePass, nullptr);
        ASSERT_NE(caster, nullptr);
        EXPECT_EQ(BuildDrawList(mesh, 1, kDrawListBuildPlain, nullptr), nullptr) << "no level 1";
        ASSERT_EQ(colour->materials.count, 2u);
        EXPECT_EQ(colour->materials.materials[0], &plain.material);
        EXPECT_EQ(colour->materials.materials[1], &other.material);
        ASSERT_EQ(colour->set.partCount, 1u);
        EXPECT_EQ(colour->set.kind, 0);
        EXPECT_EQ(colour->set.parts[0].passMask, 0x7);
        EXPECT_EQ(caster->set.parts[0].passMask, 0x3) << "no slot 2";
        EXPECT_EQ(colour->batch, prePass->batch);
        EXPECT_EQ(colour->batch, GetCachedMeshBatch(mesh, 0));
        EXPECT_NE(caster->batch, colour->batch);
        EXPECT_EQ(MeshBatch::References(colour->batch), 2u);

        // Recorded with the owner's matrix command: one group a slot run, nothing in the frame.
        RenderCommandWriter writer;
        writer.AppendObjectMatrix(nullptr, nullptr);
        ASSERT_NE(writer.Allocate(), nullptr);
        RenderCommand* matrix = writer.AppendObjectMatrix(nullptr, nullptr);
        Begin(8192, 1024);
        RenderContext& ctx = Context();
        ctx.SetSortMode(false, false, true, false);
        const uint8_t* frame = ctx.frameCursor;
        ctx.AddMaterialItems(&colour->set, matrix, 42, 300);
        const MeshPart& part = colour->set.parts[0];
        EXPECT_EQ(ctx.groupCount, part.entryCounts[0] + part.entryCounts[1] + part.entryCounts[2]);
        EXPECT_EQ(ctx.frameCursor, frame);
        for (uint32_t i = 0; i < ctx.groupCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Group(i).alternative[0], matrix);
            EXPECT_EQ(Group(i).key, (300u | 1u) | 42u << 24);
        }
        // A context that takes only slot 0 records slot 0's runs.
        Begin(8192, 1024);
        ctx.passMask = 0x1;
        ctx.AddMaterialItems(&colour->set, matrix, 0, 0);
        EXPECT_EQ(ctx.groupCount, part.entryCounts[0]);
        ctx.passMask = kContextDefaultPassMask;
        bkFree(writer.data, 0);

        ReleaseDrawList(caster);
        ReleaseDrawList(prePass);
        EXPECT_EQ(MeshBatch::References(colour->batch), 1u);
        ReleaseDrawList(colour);
        EXPECT_EQ(GetCachedMeshBatch(mesh, 0), nullptr) << "the last list let the batch go";
    });
}

} // namespace
