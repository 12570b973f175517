// The render meshes of loaded models on Wine's Direct3D 9: actor data written by our writers and
// fixed up into device buffers becomes a mesh record of part meshes (a stream entry a batch in
// index order, gaps kept, one part a batch group in the stage slot of its set, the group's
// material and textures bound), described for all three passes with the model's box, shared
// and counted, compiled into draw lists, and freed with its last user.

#include "display/device/display.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/node_mesh_draw.h"
#include "engine/render/mesh_record.h"
#include "engine/render/model_render_meshes.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/rigid_model_scope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace test_support;

void OnModelDevice(const std::function<void()>& body)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        body();
    });
}

MeshBatchDesc TriangleBatch(uint8_t type, uint16_t primitives, uint32_t start, uint8_t flags = 0)
{
    MeshBatchDesc batch;
    batch.type = type;
    batch.vertexCount = 8;
    batch.primitiveCount = primitives;
    batch.start = start;
    batch.flags = flags;
    return batch;
}

// Level 0: an opaque group of two list batches with six unused indices between them and a
// blended group of one strip; level 1: the plain box.
ActorMeshDesc TwoLevelMesh()
{
    MeshPartDesc first = BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFF00FF00);
    MeshGroupDesc opaque = first.groups[0];
    opaque.batches = {TriangleBatch(4, 2, 0, 0x1), TriangleBatch(4, 1, 12)};
    MeshGroupDesc blended = first.groups[0];
    blended.batches = {TriangleBatch(5, 3, 15, 0x3)};
    first.groups = {opaque, blended};
    first.setCounts = {1, 0, 1};
    NodeMeshDesc mesh;
    mesh.node = 0;
    mesh.levelCount = 2;
    mesh.partsPerLevel = 1;
    mesh.parts = {first, BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFF0000FF)};
    ActorMeshDesc meshes;
    meshes.meshes = {mesh};
    return meshes;
}

struct ExpectedStream {
    uint8_t type;
    uint8_t flags;
    uint16_t primitives;
    uint32_t indices;
};

TEST(ModelRenderMeshes, RigidPartsBecomePartMeshesWithStreamsInIndexOrderAndPartsBySet)
{
    OnModelDevice([] {
        RigidModelScope model(SingleMeshActor({-1, 2, -3, 4, -5, 6}), TwoLevelMesh());
        ASSERT_NE(model.data(), nullptr);
        const uint32_t liveBefore = LiveModelDrawSources();
        ModelDrawSource* source = AcquireModelDrawSource(model.Instance());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(FindModelDrawSource(model.Instance()), source);
        EXPECT_EQ(source->partCount, 0u) << "a single model";
        const DrawListLodSource* level = source->current;
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->passCount, 3u);
        bdMesh* mesh = level->passMeshes[0];
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(level->passMeshes[1], mesh);
        EXPECT_EQ(level->passMeshes[2], mesh);
        EXPECT_EQ(level->box.min.x, -1.0f);
        EXPECT_EQ(level->box.max.x, 2.0f);
        EXPECT_EQ(level->box.min.y, -3.0f);
        EXPECT_EQ(level->box.max.y, 4.0f);
        EXPECT_EQ(level->box.min.z, -5.0f);
        EXPECT_EQ(level->box.max.z, 6.0f);

        EXPECT_EQ(mesh->flags & kMeshEntryPerLod, 0u);
        EXPECT_EQ(mesh->lodCount, 2u);
        ASSERT_EQ(mesh->partCount, 1u);
        const bdMeshPartLods& lods = mesh->parts[0];
        ASSERT_EQ(lods.lodCount, 2u);
        const ActorNodeMesh* stored = model.data()->nodes[0].mesh;
        ASSERT_NE(stored, nullptr);
        const ActorMeshPart* part = bGetMeshLodPart(stored, 0, 0);
        ASSERT_EQ(lods.entries[0].groupCount, 1u);
        const bdMeshGroup& group = lods.entries[0].groups[0];
        EXPECT_EQ(group.vertexBuffer, part->vertexBuffer);
        EXPECT_EQ(group.indexBuffer, part->indexBuffer);
        EXPECT_EQ(group.vertexKind, 0);
        // 2 triangles from index 0, six indices left out, 1 triangle from 12, a strip of 3 from 15.
        const ExpectedStream streams[] = {{4, 0x1, 2, 6}, {4, 0, 0, 6}, {4, 0, 1, 3}, {5, 0x3, 3, 5}};
        ASSERT_EQ(group.streamEntryCount, 4u);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("stream entry " + std::to_string(i));
            EXPECT_EQ(group.streamEntries[i].batchType, streams[i].type);
            EXPECT_EQ(group.streamEntries[i].flags, streams[i].flags);
            EXPECT_EQ(group.streamEntries[i].primitiveCount, streams[i].primitives);
            EXPECT_EQ(group.streamEntries[i].indexCount, streams[i].indices);
        }
        // The opaque group in slot 0 over its three entries, the blended one in slot 2.
        EXPECT_EQ(group.partCounts[0], 1u);
        EXPECT_EQ(group.partCounts[1], 0u);
        EXPECT_EQ(group.partCounts[2], 1u);
        EXPECT_EQ(group.parts[0].firstStreamEntry, 0u);
        EXPECT_EQ(group.parts[0].streamEntryCount, 3u);
        EXPECT_EQ(group.parts[1].firstStreamEntry, 3u);
        EXPECT_EQ(group.parts[1].streamEntryCount, 1u);
        for (int g = 0; g < 2; ++g) {
            EXPECT_EQ(group.parts[g].binding.material, part->groups[g].material);
            EXPECT_EQ(group.parts[g].binding.textureCount, part->groups[g].textureCount);
            EXPECT_EQ(group.parts[g].binding.textures, part->groups[g].textures);
        }
        const bdMeshGroup& second = lods.entries[1].groups[0];
        EXPECT_EQ(second.vertexBuffer, bGetMeshLodPart(stored, 0, 1)->vertexBuffer);
        ASSERT_EQ(second.streamEntryCount, 1u);
        EXPECT_EQ(second.streamEntries[0].indexCount, 72u);

        // The record compiles: each level is a list of the one group with the white texture.
        for (uint32_t lod = 0; lod < 2; ++lod) {
            SCOPED_TRACE("level " + std::to_string(lod));
            DrawList* list = BuildDrawList(mesh, lod, kDrawListBuildPlain, nullptr);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->set.kind, 0u);
            EXPECT_EQ(list->set.partCount, 1u);
            ReleaseDrawList(list);
        }

        // Shared and counted: the second user gets the same description.
        EXPECT_EQ(AcquireModelDrawSource(model.Instance()), source);
        EXPECT_EQ(LiveModelDrawSources(), liveBefore + 1);
        ReleaseModelDrawSource(source);
        EXPECT_EQ(FindModelDrawSource(model.Instance()), source) << "one user is left";
        ReleaseModelDrawSource(source);
        EXPECT_EQ(FindModelDrawSource(model.Instance()), nullptr);
        EXPECT_EQ(LiveModelDrawSources(), liveBefore);
    });
}

TEST(ModelRenderMeshes, BatchesThatCannotBePlacedInIndexOrderAreLeftOutWithOneMessage)
{
    OnModelDevice([] {
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        MeshPartDesc part = BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF);
        MeshBatchDesc empty = TriangleBatch(4, 2, 30);
        empty.vertexCount = 0;
        // From 0, then one that starts inside the first, one that draws nothing, an unknown
        // type, and one that follows on.
        part.groups[0].batches = {TriangleBatch(4, 4, 0), TriangleBatch(4, 1, 6), empty, TriangleBatch(9, 1, 12),
                                  TriangleBatch(4, 1, 12)};
        mesh.parts = {part};
        meshes.meshes = {mesh};
        RigidModelScope model(SingleMeshActor({0, 1, 0, 1, 0, 1}), meshes);
        ASSERT_NE(model.data(), nullptr);
        MessageCapture messages;
        ModelDrawSource* source = AcquireModelDrawSource(model.Instance());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.CountStartingWith("AcquireModelDrawSource:"), 1);
        const bdMeshGroup& group = source->current->passMeshes[0]->parts[0].entries[0].groups[0];
        ASSERT_EQ(group.streamEntryCount, 2u);
        EXPECT_EQ(group.streamEntries[0].indexCount, 12u);
        EXPECT_EQ(group.streamEntries[1].primitiveCount, 1u);
        EXPECT_EQ(group.parts[0].streamEntryCount, 2u);
        ReleaseModelDrawSource(source);
    });
}

TEST(ModelRenderMeshes, ModelsWithNothingRigidToDrawHaveNoDescription)
{
    OnModelDevice([] {
        const uint32_t liveBefore = LiveModelDrawSources();
        // Skinned parts only, and no actor to pose them.
        ActorMeshDesc skinned;
        skinned.skinParts = {BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF)};
        skinned.skinParts[0].groups[0].batches[0].bones = {0};
        RigidModelScope skin(SingleMeshActor({0, 1, 0, 1, 0, 1}), skinned);
        ASSERT_NE(skin.data(), nullptr);
        EXPECT_EQ(AcquireModelDrawSource(skin.Instance()), nullptr);

        // Rigid, but every batch draws nothing.
        ActorMeshDesc idle;
        NodeMeshDesc mesh;
        mesh.parts = {BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF)};
        mesh.parts[0].groups[0].batches[0].vertexCount = 0;
        idle.meshes = {mesh};
        RigidModelScope none(SingleMeshActor({0, 1, 0, 1, 0, 1}), idle);
        ASSERT_NE(none.data(), nullptr);
        EXPECT_EQ(AcquireModelDrawSource(none.Instance()), nullptr);

        // A good model that is not bound.
        ActorMeshDesc box;
        NodeMeshDesc boxMesh;
        boxMesh.parts = {BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF)};
        box.meshes = {boxMesh};
        RigidModelScope unbound(SingleMeshActor({0, 1, 0, 1, 0, 1}), box);
        ASSERT_NE(unbound.Instance(), nullptr);
        unbound.Instance()->flags &= ~kResBound;
        EXPECT_EQ(AcquireModelDrawSource(unbound.Instance()), nullptr);
        EXPECT_EQ(LiveModelDrawSources(), liveBefore);
    });
}

// Two models' scopes that end in the order they began leave the mesh step as they found it:
// the actor data fixed up after them is not handed to the mesh step.
TEST(ModelRenderMeshes, ScopesEndingInAnyOrderPutTheMeshStepBack)
{
    OnModelDevice([] {
        const ActorMeshServices before = bGetActorMeshServices();
        ActorMeshDesc box;
        NodeMeshDesc boxMesh;
        boxMesh.parts = {BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF)};
        box.meshes = {boxMesh};
        for (bool firstEndsFirst : {true, false}) {
            auto first = std::make_unique<RigidModelScope>(SingleMeshActor({0, 1, 0, 1, 0, 1}), box);
            auto second = std::make_unique<RigidModelScope>(SingleMeshActor({0, 1, 0, 1, 0, 1}), box);
            ASSERT_NE(first->data(), nullptr);
            ASSERT_NE(second->data(), nullptr);
            EXPECT_EQ(bGetActorMeshServices().fixupMesh, bFixupMesh);
            if (firstEndsFirst)
                first.reset();
            second.reset();
            first.reset();
            const ActorMeshServices after = bGetActorMeshServices();
            EXPECT_EQ(after.fixupMesh, before.fixupMesh) << firstEndsFirst;
            EXPECT_EQ(after.releaseMesh, before.releaseMesh) << firstEndsFirst;
            EXPECT_EQ(after.fixupSoftSkin, before.fixupSoftSkin) << firstEndsFirst;
            EXPECT_EQ(after.fixupUserProperties, before.fixupUserProperties) << firstEndsFirst;
        }
    });
}

// With an actor that has a bone palette, the soft skin is one part more: an entry mesh whose
// level's group has a stream entry a skinned batch naming its bones (gaps kept as entries that
// draw nothing), drawn for all three passes with the model's box and the actor's palette.
TEST(ModelRenderMeshes, ASoftSkinIsAnEntryMeshPartDrawnWithTheActorsPalette)
{
    OnModelDevice([] {
        ActorDataDesc actor = SingleMeshActor({-1, 2, -3, 4, -5, 6});
        actor.nodes[0].kind = 3;
        actor.paletteCount = 2;
        actor.nodes.resize(2);
        actor.nodes[1].name = "bone";
        actor.nodes[1].kind = 1;
        actor.nodes[1].parent = 0;
        actor.nodes[1].paletteIndex = 1;
        MeshPartDesc skin = BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF);
        MeshBatchDesc first = TriangleBatch(4, 2, 0);
        first.bones = {1};
        MeshBatchDesc second = TriangleBatch(4, 1, 12, 0x8);  // consecutive bones from 0
        second.bones = {0, 1};
        skin.groups[0].batches = {first, second};
        ActorMeshDesc meshes;
        meshes.skinParts = {skin};
        RigidModelScope model(actor, meshes);
        ASSERT_NE(model.data(), nullptr);
        ASSERT_NE(model.data()->softSkin, nullptr);
        CQActorInstance* instance = model.Instance();
        ASSERT_NE(instance, nullptr);
        instance->actor = GetActorLibrary().CreateActor(model.data(), 0, 0, 0, "soft skin");
        ASSERT_NE(instance->actor, nullptr);
        const auto* posed = reinterpret_cast<const Actor*>(instance->actor);
        ASSERT_NE(posed->palette, nullptr);

        ModelDrawSource* source = AcquireModelDrawSource(instance);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->partCount, 1u) << "no mesh node: the skin is the one part";
        const DrawListMergedPart& part = source->parts[0];
        EXPECT_EQ(part.palette, posed->palette);
        EXPECT_EQ(part.matrixSource, nullptr);
        ASSERT_NE(part.lodSource, nullptr);
        EXPECT_EQ(part.lodSource->passCount, 3);
        EXPECT_EQ(part.lodSource->box.min.x, -1.0f);
        EXPECT_EQ(part.lodSource->box.max.z, 6.0f);
        const bdMesh* mesh = part.lodSource->passMeshes[0];
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(part.lodSource->passMeshes[2], mesh);
        EXPECT_NE(mesh->flags & kMeshEntryPerLod, 0u);
        ASSERT_EQ(mesh->lodCount, 1u);
        ASSERT_EQ(mesh->entries[0].groupCount, 1u);
        const bdMeshGroup& group = mesh->entries[0].groups[0];
        ASSERT_EQ(group.streamEntryCount, 3u);
        const bdMeshStreamEntry* e = group.streamEntries;
        ASSERT_NE(e[0].source, nullptr);
        EXPECT_EQ(e[0].source->boneCount, 1u);
        EXPECT_EQ(e[0].source->consecutive, 0u);
        EXPECT_EQ(e[0].source->bones[0], 1u) << "the batch's own bone list";
        EXPECT_EQ(e[0].indexCount, 6u);
        EXPECT_EQ(e[1].source, nullptr) << "the six unused indices draw nothing";
        EXPECT_EQ(e[1].primitiveCount, 0u);
        EXPECT_EQ(e[1].indexCount, 6u);
        ASSERT_NE(e[2].source, nullptr);
        EXPECT_EQ(e[2].source->boneCount, 2u);
        EXPECT_EQ(e[2].source->consecutive, 1u);
        EXPECT_EQ(e[2].primitiveCount, 1u);
        EXPECT_EQ(group.parts[0].streamEntryCount, 3u);
        ReleaseModelDrawSource(source);
        EXPECT_EQ(FindModelDrawSource(instance), nullptr);
    });
}

// A model instance that stands for placed parts is described by them: a part for each record
// (its own last), placed by the record's position, orientation and scale, the records of one
// model sharing one level boxed by that model's bounds.
TEST(ModelRenderMeshes, AnInstancesPlacedPartsAreItsPartsEachWhereItsRecordPutsIt)
{
    OnModelDevice([] {
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.parts = {BoxMeshPart({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF)};
        meshes.meshes = {mesh};
        RigidModelScope model(SingleMeshActor({0, 1, 0, 2, 0, 3}), meshes);
        ASSERT_NE(model.data(), nullptr);
        CQActorInstance* instance = model.Instance();
        ASSERT_NE(instance, nullptr);
        ActorPart* records = instance->AllocateParts(2);
        ASSERT_NE(records, nullptr);
        ASSERT_EQ(instance->partCount, 3u) << "two placed records and the instance's own";
        records[0].mesh = model.data();
        records[0].meshHash = model.data()->nameHash;
        records[0].position = {3.0f, 0.0f, 0.0f, 1.0f};
        records[1].mesh = model.data();
        records[1].meshHash = model.data()->nameHash;
        records[1].position = {0.0f, -2.0f, 1.0f, 1.0f};
        records[1].orientation = {0.0f, 0.0f, 1.0f, 0.0f};
        records[1].scale = {2.0f, 2.0f, 2.0f, 1.0f};

        ModelDrawSource* source = AcquireModelDrawSource(instance);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->partCount, 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const DrawListMergedPart& part = source->parts[i];
            EXPECT_EQ(part.matrixSource, nullptr);
            EXPECT_EQ(part.palette, nullptr);
            EXPECT_EQ(part.lodSource, source->parts[0].lodSource) << "one model, one level";
        }
        ASSERT_NE(source->parts[0].lodSource, nullptr);
        EXPECT_EQ(source->parts[0].lodSource->box.max.y, 2.0f) << "the model's bounds";
        EXPECT_EQ(source->parts[0].position.x, 3.0f);
        EXPECT_EQ(source->parts[1].position.y, -2.0f);
        EXPECT_EQ(source->parts[1].position.z, 1.0f);
        EXPECT_EQ(source->parts[1].orientation.z, 1.0f);
        EXPECT_EQ(source->parts[1].scale.x, 2.0f);
        EXPECT_EQ(source->parts[2].position.x, 0.0f) << "the instance's own record, at its place";
        EXPECT_EQ(source->parts[2].scale.y, 1.0f);
        ReleaseModelDrawSource(source);
    });
}

// The run of indices for a batch, checked against the drawing's own count of the primitives
// that many indices make (kind = device type - 1).
TEST(ModelRenderMeshes, IndexRunsHoldExactlyTheBatchesPrimitives)
{
    for (uint8_t type = 1; type <= 6; ++type) {
        for (uint32_t primitives : {1u, 2u, 7u, 1000u}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(primitives) + " primitives");
            const uint32_t indices = IndicesForPrimitives(type, primitives);
            EXPECT_EQ(bPrimitivesForKind(type - 1, indices), primitives);
            EXPECT_LT(bPrimitivesForKind(type - 1, indices - 1), primitives) << "no index to spare";
        }
        EXPECT_EQ(IndicesForPrimitives(type, 0), 0u);
    }
    EXPECT_EQ(IndicesForPrimitives(0, 3), 0u);
    EXPECT_EQ(IndicesForPrimitives(7, 3), 0u);
}

} // namespace
