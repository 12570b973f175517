#pragma once
// Graphs of placed test nodes for the creation and recording tests: payloads from our graph
// writer, a definition built from them, and workspaces whose contexts the graphs play in.

#include "engine/animation/actor.h"
#include "engine/animation/playback/anim_graph_creation.h"
#include "engine/animation/playback/playback_memory.h"
#include "support/actor_ptr.h"
#include "support/placed_designer_types.h"

#include "../actor_fixture.h"
#include "anim_graph_fixture.h"

#include <memory>

namespace anim_graph_test {

constexpr uint32_t kPlacedGraph = 0x7C000001;
constexpr uint32_t kPlacedLayerA = 0x7C0000A1;
constexpr uint32_t kPlacedLayerB = 0x7C0000B1;
constexpr uint32_t kPlacedLayerLost = 0x7C0000FF;  // never loaded
constexpr uint32_t kKeyA = 100;
constexpr uint32_t kKeyB = 200;

// Layer A, nodes by index (ids 0x200 + index). The first node's first child is the root.
//   0 "entry" a class no table registers, children {1}
//   1 "top"   Derived, children {2, 3, 4}
//   2 "left"  Base
//   3 "right" Bare, children {5}
//   4 "ref"   Reference (no child entries: one empty slot)
//   5 "deep"  Anim
//   6 "ghost" no registered class, children {2}
constexpr uint32_t kTopId = 0x201;
constexpr uint32_t kRefId = 0x204;
inline test_support::AnimGraphDataWriter PlacedLayerA(std::vector<bool> topChildBlobs = {true, true, true})
{
    using namespace test_support;
    AnimGraphDataWriter writer;
    writer.ResourceId(kPlacedLayerA);
    writer.Node(GraphNodeDesc{0x200, kPlacedUnknownHash, "entry", true, {1}, {}});
    writer.Node(GraphNodeDesc{kTopId, kPlacedDerivedHash, "top", true, {2, 3, 4}, topChildBlobs});
    writer.Node(GraphNodeDesc{0x202, kPlacedBaseHash, "left", true, {}, {}});
    writer.Node(GraphNodeDesc{0x203, kPlacedBareHash, "right", true, {5}, {true}});
    writer.Node(GraphNodeDesc{kRefId, kDesignerGraphNodeReferenceHash, "ref", true, {}, {}});
    writer.Node(GraphNodeDesc{0x205, kDesignerGraphNodeAnimHash, "deep", true, {}, {}});
    writer.Node(GraphNodeDesc{0x206, kPlacedUnknownHash, "ghost", true, {2}, {}});
    return writer;
}

// Layer B (ids 0x300 + index): 0 "bentry" unregistered, children {1}; 1 "broot" Base,
// children {2}; 2 "bleaf" Bare.
inline test_support::AnimGraphDataWriter PlacedLayerB()
{
    using namespace test_support;
    AnimGraphDataWriter writer;
    writer.ResourceId(kPlacedLayerB);
    writer.Node(GraphNodeDesc{0x300, kPlacedUnknownHash, "bentry", true, {1}, {}});
    writer.Node(GraphNodeDesc{0x301, kPlacedBaseHash, "broot", true, {2}, {true}});
    writer.Node(GraphNodeDesc{0x302, kPlacedBareHash, "bleaf", true, {}, {}});
    return writer;
}

// Instance 1 of A (key 100), instance 2 of B (key 200); the "ref" node of instance 1 is the
// group node of a group of the given capacity, which instance 2 joins.
inline test_support::AnimGraphDataWriter PlacedGraph(int32_t groupCapacity = 1)
{
    test_support::AnimGraphDataWriter writer;
    writer.ResourceId(kPlacedGraph).Layer(kPlacedLayerA).Layer(kPlacedLayerB);
    writer.Instance(1, kPlacedLayerA, kKeyA).Instance(2, kPlacedLayerB, kKeyB);
    writer.Group(kRefId, 1, groupCapacity).Reference(2, kRefId, 1);
    return writer;
}

// A workspace as an instance makes it: its context initialised for the actor's nodes.
class TestWorkspace {
public:
    TestWorkspace(const AllocParams& params, int32_t bones) : workspace_(params)
    {
        config_ = AnimGraphPlaybackConfig();
        config_.snapshotSlots = 0;
        PlaybackContext* context = workspace_.CreateContext(&params);
        ok_ = context != nullptr && context->Init(&config_, bones, 0, nullptr, nullptr, &params) == 1;
        workspace_.Init();
    }
    ~TestWorkspace() { workspace_.ReleaseContext(); }
    TestWorkspace(const TestWorkspace&) = delete;
    TestWorkspace& operator=(const TestWorkspace&) = delete;

    bool Ok() const { return ok_; }
    PlaybackWorkspace& Get() { return workspace_; }
    AnimGraphWorkspaceLists Lists() { return WorkspaceListsOf(&workspace_); }

private:
    PlaybackContextConfig config_{};
    PlaybackWorkspace workspace_;
    bool ok_ = false;
};

// The fixture of graphs of placed nodes: the type table, our payloads, an actor of two bones.
class PlacedGraphFixture : public AnimGraphFixture {
protected:
    static constexpr int32_t kBones = 2;

    void SetUp() override
    {
        AnimGraphFixture::SetUp();
        placed_ = std::make_unique<test_support::ScopedPlacedTypes>();
        data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(kBones, 0));
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
    }
    void TearDown() override
    {
        actor_.reset();
        data_.reset();
        placed_.reset();
        AnimGraphFixture::TearDown();
    }

    // Registers the two layers and the graph; 0 when the definition is refused.
    bkResource* AddGraph(const test_support::AnimGraphDataWriter& graph,
                         const test_support::AnimGraphDataWriter& layerA = PlacedLayerA())
    {
        resources_->Add(kPlacedLayerA, layerA.Bytes());
        resources_->Add(kPlacedLayerB, PlacedLayerB().Bytes());
        return resources_->Add(kPlacedGraph, graph.Bytes());
    }

    std::unique_ptr<test_support::ScopedPlacedTypes> placed_;
    std::unique_ptr<animation_test::FixedActorData> data_;
    test_support::ActorPtr actor_;
};

} // namespace anim_graph_test
