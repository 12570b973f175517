// The render prop's draw lists: built per part and pass when its model is bound (the caster
// list without stage slot 2 for shadow-map technique 0), merged parts with their bounds and
// draw ranges (disabled parts skipped), one matrix command per built part written once and
// updated in place, released when the model goes; drawn through plane sets, by part boxes
// or plainly into a recorded render context; the draw source following merged resources.

#include "engine/behaviours/render_prop.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/camera.h"
#include "engine/render/render_collection.h"
#include "engine/render/material_fixture.h"
#include "engine/render/mesh_batch.h"
#include "engine/render/render_command.h"
#include "engine/render/render_view.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/mesh_record_builder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::MeshRecordBuilder;
using test_support::MeshRecordGroup;
using test_support::MeshRecordPart;
using test_support::TestWorld;

// The six inward planes of the box [lo, hi].
std::array<Vector4, 6> PropDrawBoxPlanes(Vector3 lo, Vector3 hi)
{
    return {{{1.0f, 0.0f, 0.0f, lo.x},
             {-1.0f, 0.0f, 0.0f, -hi.x},
             {0.0f, 1.0f, 0.0f, lo.y},
             {0.0f, -1.0f, 0.0f, -hi.y},
             {0.0f, 0.0f, 1.0f, lo.z},
             {0.0f, 0.0f, -1.0f, -hi.z}}};
}

// The matrix a command places by: the command holds it transposed, as the player multiplies it
// with the transposed view-projection.
Matrix44 PropDrawCommandMatrix(const RenderCommand* command)
{
    Matrix44 held, placed;
    std::memcpy(&held, RecordBytes(command) + RecordU8(command, 2), sizeof held);
    bMatrixTranspose(&placed, held);
    return placed;
}

const DrawList* PropDrawListOf(const PropDrawListEntry& entry)
{
    return static_cast<const DrawList*>(entry.drawList);
}

class PropDrawScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        previousPort_ = SetRoomTreePort(&port_);
        room_ = new CQBehaviourRoom(nullptr);
        sector_->AddBehaviour(room_);
        node_ = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition({5, 0, 0, 1});
        node_->SetTransform(transform, 0);
        transform->Release(0);
        node_->Bounds() = NodeBounds{{-1, -1, -1, 1}, {1, 1, 1, 1}};
        // One group: a part in slot 0 and one in slot 2, one run each.
        MeshRecordGroup g;
        g.streams = {{4, 0, 2, 6}, {4, 0, 1, 3}};
        g.parts = {MeshRecordPart{0, 0, 1}, MeshRecordPart{2, 1, 1}};
        mesh_ = meshes_.EntryMesh({{g}}, 0, "crate");
        level_.passCount = 3;
        level_.passMeshes[0] = level_.passMeshes[1] = level_.passMeshes[2] = mesh_;
        level_.box = {{-1, -2, -3, 0}, {1, 2, 3, 0}};
        level_.fadeStart = 10.0f;
        level_.fadeEnd = 30.0f;
        single_.current = &level_;
        model_ = new CQActorInstance(0, "crate", 1, 0, 0);
        model_->flags |= kResBound;
        merged_ = new CQActorInstance(0, "crates", 1, 0, 0);
        merged_->flags |= kResBound;
        SetModelDrawSource(model_, &single_);
        view_ = std::make_unique<RenderView>();
        ASSERT_EQ(view_->SetContextCount(1, nullptr), 1);
        RenderContext& c = Context();
        c.requestedCapacity = 8192;
        c.requestedFrameSize = 4096;
        c.Reset();
        prop_ = new RenderProp(node_);
        prop_->model = model_;
    }
    void TearDown() override
    {
        // The test owns the models; the prop lets go of its link as it goes.
        prop_->model = nullptr;
        delete prop_;
        SetModelDrawSource(model_, nullptr);
        SetModelDrawSource(merged_, nullptr);
        model_->flags &= ~kResBound;
        merged_->flags &= ~kResBound;
        delete model_;
        delete merged_;
        view_.reset();
        node_->Release();
        sector_->RemoveBehaviourFromKindList(room_);
        delete room_;
        SetRoomTreePort(previousPort_);
    }
    // Batches are built with the display's built-in shaders: the body runs with the display
    // open, and the prop's lists go before it closes, however the body ends.
    void OnDisplay(const std::function<void()>& body)
    {
        material_fixture::WithShaders([&](const material_fixture::Shaders&) {
            struct ListsGo {
                RenderProp* prop;
                ~ListsGo()
                {
                    prop->DropModelLink();
                    prop->DestroyDrawLists();
                }
            } listsGo{prop_};
            body();
        });
    }
    RenderContext& Context() { return view_->contexts[0]; }
    const RenderGroupHeader& Group(uint32_t opened)
    {
        const RenderContext& c = Context();
        return reinterpret_cast<const RenderGroupHeader*>(c.buffer + c.capacity)[-1 - int(opened)];
    }
    // The matrix a recorded group draws with: the last of its alternative list.
    const RenderCommand* GroupMatrix(uint32_t opened) { return Group(opened).alternative[0]; }
    // Four merged parts of the one-box level, the second disabled, the fourth with a draw
    // range; each placed along x.
    void FileMergedParts()
    {
        ranged_ = level_;
        ranged_.fadeStart = 10.0f;
        ranged_.fadeEnd = 20.0f;
        plain_ = level_;
        plain_.fadeStart = 0.0f;
        for (int i = 0; i < 4; ++i) {
            parts_[i] = DrawListMergedPart{};
            parts_[i].lodSource = i == 3 ? &ranged_ : &plain_;
            parts_[i].position = {10.0f * float(i + 1), 0.0f, 0.0f, 1.0f};
        }
        parts_[1].enabled = false;
        // The third turns a quarter about z at twice the size.
        parts_[2].orientation = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
        parts_[2].scale = {2.0f, 2.0f, 2.0f, 0.0f};
        mergedSource_.current = &plain_;
        mergedSource_.parts = parts_;
        mergedSource_.partCount = 4;
        SetModelDrawSource(merged_, &mergedSource_);
    }
    uint32_t ItemsInTree() const
    {
        SpatialTreeNode* tree = room_->spatialTree;
        uint32_t n = tree->ItemCount();
        if (tree->lower != nullptr)
            n += tree->lower->ItemCount();
        if (tree->upper != nullptr)
            n += tree->upper->ItemCount();
        return n;
    }

    BehaviourFixture fixture_{16};
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    RoomSpatialTreePort port_;
    RoomTreePort* previousPort_ = nullptr;
    CQBehaviourRoom* room_ = nullptr;
    CQWorldNode* node_ = nullptr;
    MeshRecordBuilder meshes_;
    bdMesh* mesh_ = nullptr;
    DrawListLodSource level_;
    DrawListLodSource ranged_;
    DrawListLodSource plain_;
    ModelDrawSource single_;
    DrawListMergedPart parts_[4];
    ModelDrawSource mergedSource_;
    CQActorInstance* model_ = nullptr;
    CQActorInstance* merged_ = nullptr;
    std::unique_ptr<RenderView> view_;
    RenderProp* prop_ = nullptr;
};

TEST_F(PropDrawScene, ABoundModelBuildsEveryPassWithTheCasterListLeavingOutSlotTwo)
{
    OnDisplay([&] {
        prop_->RegisterModelLink();  // the model is bound: event 0 at once
        ASSERT_EQ(prop_->builtCount, 1);
        ASSERT_NE(prop_->partLists, nullptr);
        const PropPartDrawLists& part = prop_->partLists[0];
        for (int i = 0; i < kPropDrawLists; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(part.entries[i].drawList, nullptr);
            EXPECT_EQ(part.entries[i].matrixCommand, part.matrixCommand) << "one matrix command for the part";
            EXPECT_EQ(prop_->GetPartMaterials(i, 0), part.entries[i].materials);
            EXPECT_EQ(PropDrawListOf(part.entries[i])->set.kind, 0);
        }
        EXPECT_EQ(PropDrawListOf(part.entries[0])->set.parts[0].passMask, 0x5) << "slots 0 and 2";
        EXPECT_EQ(PropDrawListOf(part.entries[2])->set.parts[0].passMask, 0x1) << "the caster list has no slot 2";
        // The colour and pre-pass lists share the level's cached batch; the caster's is its own.
        EXPECT_EQ(PropDrawListOf(part.entries[0])->batch, PropDrawListOf(part.entries[1])->batch);
        EXPECT_NE(PropDrawListOf(part.entries[2])->batch, PropDrawListOf(part.entries[0])->batch);
        EXPECT_EQ(MeshBatch::References(GetCachedMeshBatch(mesh_, 0)), 2u);
        const MeshBatchGroup& runs = MeshBatch::Groups(PropDrawListOf(part.entries[0])->batch)[0];
        EXPECT_EQ(runs.runCounts[0], 1u);
        EXPECT_EQ(runs.runCounts[2], 1u);
        // The prop's item went into its room's tree with the level's fade range.
        ASSERT_NE(prop_->treeItem, nullptr);
        EXPECT_EQ(ItemsInTree(), 1u);
        EXPECT_FLOAT_EQ(prop_->treeItem->fade.inverseSpan, 0.05f);

        // Unbound: every list goes, the batch's last holder with it, and the item leaves the tree.
        RenderPropBase::OnModelLinkEvent(kResEventUnbinding, model_, nullptr, reinterpret_cast<uintptr_t>(prop_));
        EXPECT_EQ(prop_->builtCount, 0);
        EXPECT_EQ(prop_->partLists, nullptr);
        EXPECT_EQ(GetCachedMeshBatch(mesh_, 0), nullptr);
        EXPECT_EQ(prop_->treeItem, nullptr);
        EXPECT_EQ(ItemsInTree(), 0u);
        // Any other event changes nothing.
        RenderPropBase::OnModelLinkEvent(kResEventBindComplete, model_, nullptr, reinterpret_cast<uintptr_t>(prop_));
        EXPECT_EQ(prop_->builtCount, 0);

        // In a world with another technique the caster list keeps slot 2.
        prop_->shadowMapTechnique = 1;
        RenderPropBase::OnModelLinkEvent(kResEventBound, model_, nullptr, reinterpret_cast<uintptr_t>(prop_));
        ASSERT_EQ(prop_->builtCount, 1);
        EXPECT_EQ(PropDrawListOf(prop_->partLists[0].entries[2])->set.parts[0].passMask, 0x5);
        EXPECT_EQ(ItemsInTree(), 1u) << "bound twice: the old lists and item went first";
    });
}

TEST_F(PropDrawScene, TheMatrixCommandIsWrittenOnceAndFollowsTheNodeInPlace)
{
    OnDisplay([&] {
        prop_->RegisterModelLink();
        ASSERT_EQ(prop_->builtCount, 1);
        const RenderCommand* command = prop_->partLists[0].matrixCommand;
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(RecordOpcode(command), RenderCmd_ObjectMatrix);
        EXPECT_FLOAT_EQ(PropDrawCommandMatrix(command).m[3][0], 5.0f);
        node_->TransformField()->SetPosition({-20, 3, 0, 1});
        node_->TransformField()->SetScale(2, 2, 2);
        prop_->OnTransformChanged();
        EXPECT_EQ(prop_->partLists[0].matrixCommand, command) << "updated in place";
        EXPECT_FLOAT_EQ(PropDrawCommandMatrix(command).m[3][0], -20.0f);
        EXPECT_FLOAT_EQ(PropDrawCommandMatrix(command).m[3][1], 3.0f);
        EXPECT_FLOAT_EQ(PropDrawCommandMatrix(command).m[0][0], 2.0f) << "a single model takes the node's scale";
    });
}

TEST_F(PropDrawScene, MergedPartsSkipTheDisabledOneAndKeepBoundsAndRangesInBuildOrder)
{
    OnDisplay([&] {
        FileMergedParts();
        prop_->SetDrawSource(merged_);
        EXPECT_EQ(prop_->mergedSource, merged_);
        EXPECT_NE(prop_->propFlags & kPropDrawsMergedParts, 0u);
        EXPECT_EQ(prop_->linkedResource, merged_);
        ASSERT_EQ(prop_->builtCount, 3);
        EXPECT_EQ(prop_->partCount, 4);
        EXPECT_TRUE(parts_[0].built);
        EXPECT_FALSE(parts_[1].built);
        EXPECT_TRUE(parts_[2].built);
        EXPECT_TRUE(parts_[3].built);
        ASSERT_NE(prop_->partRanges, nullptr);
        EXPECT_EQ(prop_->partRanges[0].kind, kDepthRangeNone) << "fade start 0: never skipped";
        EXPECT_EQ(prop_->partRanges[1].kind, kDepthRangeNone);
        EXPECT_EQ(prop_->partRanges[2].kind, kDepthRangeProjectedSize) << "the fourth part is built third";
        EXPECT_FLOAT_EQ(prop_->partRanges[2].inverseSpan, 0.1f);
        // Built part 1 is the third part: at x 30 from the node at 5, its box (half 1, 2, 3) doubled
        // and turned a quarter about z: half extents 4, 2, 6.
        ASSERT_NE(prop_->partBounds, nullptr);
        const AABox& turned = prop_->partBounds[1];
        EXPECT_NEAR(turned.min.x, 31.0f, 1e-4);
        EXPECT_NEAR(turned.max.x, 39.0f, 1e-4);
        EXPECT_NEAR(turned.min.y, -2.0f, 1e-4);
        EXPECT_NEAR(turned.max.y, 2.0f, 1e-4);
        EXPECT_NEAR(turned.min.z, -6.0f, 1e-4);
        EXPECT_NEAR(turned.max.z, 6.0f, 1e-4);
        EXPECT_NEAR(PropDrawCommandMatrix(prop_->partLists[2].matrixCommand).m[3][0], 45.0f, 1e-4) << "40 along from 5";
        // The node turns a quarter about z: the first part (10 along) moves onto the y axis.
        node_->TransformField()->SetRotation({0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)});
        prop_->OnTransformChanged();
        const float centreY = (prop_->partBounds[0].min.y + prop_->partBounds[0].max.y) * 0.5f;
        EXPECT_NEAR(std::fabs(centreY), 10.0f, 1e-4);
        EXPECT_NEAR(prop_->partBounds[0].max.x - prop_->partBounds[0].min.x, 4.0f, 1e-4) << "its y extent now on x";

        // Back to the plain model: the merged lists go and the model's come.
        prop_->SetDrawSource(model_);
        EXPECT_EQ(prop_->mergedSource, nullptr);
        EXPECT_EQ(prop_->propFlags & kPropDrawsMergedParts, 0u);
        EXPECT_EQ(prop_->linkedResource, model_);
        EXPECT_EQ(prop_->builtCount, 1);
        EXPECT_EQ(prop_->partBounds, nullptr);
    });
}

TEST_F(PropDrawScene, PartsAreDrawnByTheirBoxesAndRangesWithTheirDepths)
{
    OnDisplay([&] {
        FileMergedParts();
        prop_->SetDrawSource(merged_);
        ASSERT_EQ(prop_->builtCount, 3);
        // The camera at the origin looks along +z; the parts lie along x at z 0, so their depth is 0;
        // lift them to z 50 by moving the node.
        node_->TransformField()->SetPosition({0, 0, 50, 1});
        prop_->OnTransformChanged();
        Context().SetSortMode(false, false, true, false);
        RenderDrawArguments arguments;
        arguments.cameraMatrix = &kMatrixIdentity;
        arguments.context = &Context();
        arguments.drawList = kDrawListColour;
        arguments.fade = 100;
        arguments.distance = 7;
        const uint8_t* frameBefore = Context().frameCursor;
        prop_->Draw(arguments);
        // Three built parts, each list two groups (slots 0 and 2); no camera: the ranged part's
        // size is 0 and it is drawn.
        ASSERT_EQ(Context().groupCount, 6u);
        EXPECT_EQ(Context().frameCursor, frameBefore) << "the prop's own matrix commands: no frame record";
        for (uint32_t g = 0; g < 6; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(Group(g).key & kKeyMask, 50u | 1u) << "the part's depth in front of the view (a new group's bit)";
            EXPECT_EQ(Group(g).key >> 24, 100u) << "the fade";
            EXPECT_EQ(GroupMatrix(g), prop_->partLists[g / 2].matrixCommand);
        }
        // A camera whose projection scale makes the ranged part (radius sqrt 14 at distance about
        // 70) far larger than its range end: it is skipped.
        CQCamera camera("CQCamera", kCameraPlainFlags);
        camera.projectionScale = 1000.0f;
        arguments.camera = &camera;
        Context().Reset();
        prop_->Draw(arguments);
        EXPECT_EQ(Context().groupCount, 4u);
        // The pre-pass list of each part.
        arguments.camera = nullptr;
        arguments.drawList = kDrawListPrePass;
        Context().Reset();
        prop_->Draw(arguments);
        EXPECT_EQ(Context().groupCount, 6u);
        // The pass's frustum leaves out the part at x 40 (the others lie within x 0 to 38).
        Frustum volume{};
        const auto sides = PropDrawBoxPlanes({0, -10, 0, 1}, {38, 10, 100, 1});
        for (int i = 0; i < 6; ++i)
            volume.planes[i] = sides[size_t(i)];
        arguments.passData = &volume;
        Context().Reset();
        prop_->Draw(arguments);
        EXPECT_EQ(Context().groupCount, 4u);
    });
}

TEST_F(PropDrawScene, APartPlacedByAPoseFollowsThePoseAtTheNextDrawWhileTheNodeStandsStill)
{
    OnDisplay([&] {
        FileMergedParts();
        // The first part hangs on a node pose of the model, stretched by the node's scale.
        Matrix44 pose = kMatrixIdentity;
        Vector3 scale = {1.0f, 1.0f, 1.0f, 0.0f};
        parts_[0].matrixSource = &pose;
        parts_[0].scaleSource = &scale;
        prop_->SetDrawSource(merged_);
        ASSERT_EQ(prop_->builtCount, 3);
        ASSERT_NE(prop_->partPoses, nullptr);
        const RenderCommand* command = prop_->partLists[0].matrixCommand;
        // Its own place (10 along x), then the pose, then the node at 5.
        EXPECT_NEAR(PropDrawCommandMatrix(command).m[3][0], 15.0f, 1e-5);
        RenderDrawArguments arguments;
        arguments.cameraMatrix = &kMatrixIdentity;
        arguments.context = &Context();
        EXPECT_FALSE(prop_->FollowPoses()) << "the pose it was placed by";

        // An animation moves the node 3 up and doubles it in y; the prop's node stays.
        pose.m[3][1] = 3.0f;
        scale.y = 2.0f;
        prop_->Draw(arguments);
        const Matrix44 moved = PropDrawCommandMatrix(command);
        EXPECT_NEAR(moved.m[3][0], 15.0f, 1e-5);
        EXPECT_NEAR(moved.m[3][1], 3.0f, 1e-5);
        EXPECT_NEAR(moved.m[1][1], 2.0f, 1e-5);
        // The part's box (half 1, 2, 3) follows: doubled in y about y 3.
        EXPECT_NEAR(prop_->partBounds[0].min.y, -1.0f, 1e-5);
        EXPECT_NEAR(prop_->partBounds[0].max.y, 7.0f, 1e-5);
        EXPECT_FALSE(prop_->FollowPoses()) << "placed by the new pose already";
        // Parts without a pose keep their places.
        EXPECT_NEAR(PropDrawCommandMatrix(prop_->partLists[2].matrixCommand).m[3][0], 45.0f, 1e-5);
        EXPECT_NEAR(PropDrawCommandMatrix(prop_->partLists[2].matrixCommand).m[3][1], 0.0f, 1e-5);
        // The scale alone changing is a change too.
        scale.y = 1.0f;
        EXPECT_TRUE(prop_->FollowPoses());
        EXPECT_NEAR(PropDrawCommandMatrix(command).m[1][1], 1.0f, 1e-5);
        prop_->DestroyDrawLists();
        EXPECT_EQ(prop_->partPoses, nullptr);
        parts_[0].matrixSource = nullptr;
        parts_[0].scaleSource = nullptr;
    });
}

TEST_F(PropDrawScene, PlaneSetsPickThePartsAndAFirstSetAloneDrawsThroughFrameMatrices)
{
    OnDisplay([&] {
        FileMergedParts();
        prop_->SetDrawSource(merged_);
        ASSERT_EQ(prop_->builtCount, 3);
        // Parts sit at x 15, 35 and 45 (the node at 5): the first set holds the first two.
        VisibilityPlaneSets pool(32);
        const auto closer = PropDrawBoxPlanes({0, -10, -10, 1}, {42, 10, 10, 1});
        const auto all = PropDrawBoxPlanes({-100, -100, -100, 1}, {100, 100, 100, 1});
        DrawPlaneSetOverride planes;
        planes.planes = &pool;
        planes.first = pool.AddBox(closer.data(), false, nullptr, 0.0f);
        RenderDrawArguments arguments;
        arguments.overrideRecord = &planes;
        arguments.cameraMatrix = &kMatrixIdentity;
        arguments.context = &Context();
        const uint8_t* frameBefore = Context().frameCursor;
        prop_->Draw(arguments);
        ASSERT_EQ(Context().groupCount, 4u) << "two parts of two groups";
        EXPECT_NE(Context().frameCursor, frameBefore) << "without a second set the mesh-part path makes its records";
        EXPECT_EQ(RecordOpcode(GroupMatrix(0)), RenderCmd_WorldViewProjection);

        planes.second = pool.AddBox(all.data(), false, nullptr, 0.0f);
        Context().Reset();
        frameBefore = Context().frameCursor;
        prop_->Draw(arguments);
        ASSERT_EQ(Context().groupCount, 4u);
        EXPECT_EQ(Context().frameCursor, frameBefore);
        EXPECT_EQ(GroupMatrix(0), prop_->partLists[0].matrixCommand);

        // A one-box prop tests its node's bounds and draws at the arguments' distance.
        prop_->SetDrawSource(model_);
        ASSERT_EQ(prop_->builtCount, 1);
        Context().SetSortMode(false, false, true, false);
        arguments.distance = 9;
        Context().Reset();
        prop_->Draw(arguments);
        ASSERT_EQ(Context().groupCount, 2u);
        EXPECT_EQ(Group(0).key & kKeyMask, 9u | 1u);
        node_->TransformField()->SetPosition({60, 0, 0, 1});
        prop_->OnTransformChanged();
        Context().Reset();
        const uint32_t written = Context().writePosition;
        prop_->Draw(arguments);
        EXPECT_EQ(Context().writePosition, written) << "outside the first set: no group recorded";
    });
}

TEST_F(PropDrawScene, WithoutMemoryNothingIsBuiltAndOneMessageSaysSo)
{
    OnDisplay([&] {
        test_support::FullHeap full;
        test_support::AllocatorMessageCapture capture;
        int built = -1;
        {
            test_support::RedirectDefaultHeap redirect(full.get());
            built = prop_->BuildDrawLists();
        }
        EXPECT_EQ(built, 0);
        EXPECT_EQ(prop_->partLists, nullptr);
        EXPECT_EQ(prop_->builtCount, 0);
        EXPECT_EQ(prop_->treeItem, nullptr);
        EXPECT_EQ(capture.CountStartingWith("RenderPropBase::BuildDrawLists: no room"), 1);
        // With memory again the next bind builds.
        EXPECT_EQ(prop_->BuildDrawLists(), 1);
        EXPECT_EQ(prop_->builtCount, 1);
    });
}

TEST_F(PropDrawScene, AVisibilityChangeMovesTheShownPropsItemOnly)
{
    OnDisplay([&] {
        prop_->RegisterModelLink();
        ASSERT_EQ(ItemsInTree(), 1u);
        SpatialTreeNode other(SpatialTreeFreeItem, kRenderRecordBuckets, nullptr);
        prop_->OnVisibilityChanged(&other);
        EXPECT_EQ(ItemsInTree(), 0u);
        EXPECT_EQ(other.ItemCount(), 1u);
        prop_->OnVisibilityChanged(nullptr);
        EXPECT_EQ(other.ItemCount(), 0u);
        EXPECT_EQ(prop_->treeItem, nullptr);
        node_->Flags() &= ~kNodeShown;
        prop_->OnVisibilityChanged(room_->spatialTree);
        EXPECT_EQ(ItemsInTree(), 0u) << "a hidden node's prop stays out";
    });
}

TEST_F(PropDrawScene, CopiesDrawFromTheSourcesModelAndKeepTheirInterfacesBound)
{
    OnDisplay([&] {
        FileMergedParts();
        NodeRenderItem* item = node_->GetOrCreateRenderInfo();
        ASSERT_NE(item, nullptr);
        prop_->model = merged_;
        prop_->BindDrawInterface();
        ASSERT_EQ(prop_->builtCount, 3);
        CQWorldNode* other = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* placed = new Transform(0);
        other->SetTransform(placed, 0);
        placed->Release(0);
        auto* target = new RenderProp(other);
        target->model = model_;  // its own model already: nothing is cloned
        prop_->nodeSettings = reinterpret_cast<CQEntityClass*>(uintptr_t(0x5000));

        prop_->CopyTo(target, sector_, other, nullptr);
        EXPECT_EQ(target->nodeSettings, prop_->nodeSettings);
        EXPECT_EQ(target->mergedSource, merged_) << "the source's model has merged parts";
        EXPECT_EQ(target->linkedResource, merged_);
        EXPECT_NE(target->propFlags & kPropDrawsMergedParts, 0u);
        EXPECT_EQ(target->builtCount, 3);
        EXPECT_EQ(item->GetExtraBlock(), static_cast<RenderDrawInterface*>(prop_)) << "bound again";

        // Settings from a prop of a plain model: the target's lists come from its own model.
        auto* plain = new RenderProp(other);
        plain->model = model_;
        target->CopySettings(plain);
        EXPECT_EQ(target->mergedSource, nullptr);
        EXPECT_EQ(target->linkedResource, model_);
        EXPECT_EQ(target->propFlags & kPropDrawsMergedParts, 0u);
        EXPECT_EQ(target->builtCount, 1);
        // The merged parts' description is shared: the source's parts still follow its node.
        node_->TransformField()->SetPosition({0, 7, 0, 1});
        prop_->OnTransformChanged();
        EXPECT_NEAR(prop_->partBounds[0].min.y, 5.0f, 1e-4) << "the first part's box (half 2 in y) about y 7";

        plain->model = nullptr;
        delete plain;
        target->model = nullptr;
        target->nodeSettings = nullptr;
        delete target;
        other->Release();
        prop_->nodeSettings = nullptr;
    });
}

TEST_F(PropDrawScene, StageMinusTwoDropsTheLinkAndWithItTheLists)
{
    OnDisplay([&] {
        NodeRenderItem* item = node_->GetOrCreateRenderInfo();
        ASSERT_NE(item, nullptr);
        prop_->BindDrawInterface();  // the interface, and the link on the bound model
        EXPECT_EQ(item->GetExtraBlock(), static_cast<RenderDrawInterface*>(prop_));
        EXPECT_EQ(prop_->linkedResource, model_);
        ASSERT_EQ(prop_->builtCount, 1);
        prop_->BindDrawInterface();
        EXPECT_EQ(prop_->builtCount, 1) << "a registered link is not registered again";
        ASSERT_NE(model_->callbacks, nullptr);
        EXPECT_EQ(model_->callbacks->next, nullptr);

        prop_->OnStageReset(kPropUnbindStage);
        EXPECT_EQ(prop_->linkedResource, nullptr);
        EXPECT_EQ(model_->callbacks, nullptr);
        EXPECT_EQ(prop_->builtCount, 0) << "the bound model's unbind event as the link went";
        EXPECT_EQ(prop_->treeItem, nullptr);
        EXPECT_EQ(item->GetExtraBlock(), nullptr);
    });
}

} // namespace
