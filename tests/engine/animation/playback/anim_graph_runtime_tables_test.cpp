// The run-time graph's own tables over a definition built from our writer's payloads: the
// layer instance and group node arrays, group members, the child link table, the workspace
// graph list, name bindings and node look-ups. Layer instances are made here by hand, their
// nodes placed in a block of the test's heap the way the graph's creation places them.

#include "engine/animation/playback/anim_graph_runtime.h"

#include "platform/kernel/base/byte_order.h"
#include "support/designer_test_nodes.h"

#include "anim_graph_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

using namespace anim_graph_test;
using test_support::AnimGraphDataWriter;
using test_support::TestDesignerNode;

constexpr uint32_t kTablesGraph = 0x6B000001;
constexpr uint32_t kTablesLayerX = 0x6B0000A1;

// Instances 1 and 2 of X (keys 100, 200) and 3 of a layer never loaded (key 300); group
// {7, instance 2, capacity 2} referenced by instances 1 and 3, group {8, instance 1, capacity 1}
// referenced by instance 2.
AnimGraphDataWriter Graph()
{
    AnimGraphDataWriter writer;
    writer.ResourceId(kTablesGraph).Layer(kTablesLayerX).Layer(0x6B0000FF);
    writer.Instance(1, kTablesLayerX, 100).Instance(2, kTablesLayerX, 200).Instance(3, 0x6B0000FF, 300);
    writer.Group(7, 2, 2).Group(8, 1, 1);
    writer.Reference(1, 7, 2).Reference(3, 7, 2).Reference(2, 8, 1);
    return writer;
}

class AnimGraphRuntimeTables : public AnimGraphFixture {
protected:
    void SetUp() override
    {
        AnimGraphFixture::SetUp();
        resources_->Add(kTablesLayerX, MixLayer(kTablesLayerX).Bytes());
        bkResource* graph = resources_->Add(kTablesGraph, Graph().Bytes());
        ASSERT_EQ(definition_.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
        baseline_ = LiveBlocks();
    }
    void TearDown() override
    {
        for (auto& layer : layers_)
            layer.reset();
        definition_.Release();
        AnimGraphFixture::TearDown();
    }

    // A layer instance of instance-table entry e: a test node per node of registered type,
    // placed in one block, each with a state of two floats {id, key}.
    AnimGraphLayerInstance* MakeLayer(AnimGraphRuntime& graph, int32_t e)
    {
        const AnimGraphLayerDefinition* layer = definition_.LayerOfInstance(e);
        auto instance = std::make_unique<AnimGraphLayerInstance>();
        EXPECT_EQ(instance->Init(layer->nodeCount, &params_), 1);
        instance->definition = layer;
        instance->key = bkReadU32(definition_.data.instances.At(e), kGraphInstanceKey);
        const size_t stride = sizeof(TestDesignerNode) + 2 * sizeof(float);
        instance->nodeBlock = static_cast<uint8_t*>(bkAlloc(stride * size_t(layer->nodeCount), &params_,
                                                            kAllocKindRaw, alignof(TestDesignerNode), "test", 0));
        for (int32_t i = 0; i < layer->nodeCount; ++i) {
            if (layer->nodeEntries[uint32_t(i)].typeIndex < 0)
                continue;
            uint8_t* at = instance->nodeBlock + stride * size_t(i);
            auto* node = new (at) TestDesignerNode(i, layer->nodeEntries[uint32_t(i)].typeIndex);
            node->nodeId = bkReadU32(layer->nodeRecords[uint32_t(i)], kDesignerNodeId);
            node->instanceKey = instance->key;
            auto* state = reinterpret_cast<float*>(at + sizeof(TestDesignerNode));
            state[0] = float(node->nodeId);
            state[1] = float(instance->key);
            node->nodeData = state;
            instance->nodes[uint32_t(i)] = node;
        }
        graph.layerInstances[uint32_t(e)] = instance.get();
        layers_.push_back(std::move(instance));
        return layers_.back().get();
    }

    AnimGraphDefinition definition_;
    uint32_t baseline_ = 0;
    std::vector<std::unique_ptr<AnimGraphLayerInstance>> layers_;
};

TEST_F(AnimGraphRuntimeTables, InitSizesTheArraysFromTheGraphData)
{
    AnimGraphRuntime graph;
    ASSERT_EQ(graph.Init(&definition_.data, &definition_.tables, &definition_, &params_), 1);
    EXPECT_EQ(graph.graphData, &definition_.data);
    EXPECT_EQ(graph.definition, &definition_);
    ASSERT_EQ(graph.layerInstances.Count(), 3u);
    ASSERT_EQ(graph.groupNodes.Count(), 2u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(graph.layerInstances[i], nullptr);
    EXPECT_EQ(graph.graphLink.ring.next, &graph.graphLink.ring);
    graph.Release();
    EXPECT_EQ(LiveBlocks(), baseline_);
}

TEST_F(AnimGraphRuntimeTables, TheChildLinkTableIsZeroedTwoPointerLinks)
{
    AnimGraphRuntime graph;
    ASSERT_EQ(graph.CreateChildLinkTable(3, &params_), 1);
    ASSERT_NE(graph.childLinks, nullptr);
    EXPECT_EQ(graph.childLinks->count, 3);
    EXPECT_EQ(graph.childLinks->stride, AnimGraphChildLinkSize(kAnimGraphPointerWidth));
    EXPECT_EQ(graph.childLinks->unused, 0);
    ASSERT_NE(graph.childLinks->storage, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(graph.childLinks->storage[i].child, nullptr);
        EXPECT_EQ(graph.childLinks->storage[i].extra, nullptr);
    }
    // A second table replaces the first.
    ASSERT_EQ(graph.CreateChildLinkTable(0, &params_), 1);
    EXPECT_EQ(graph.childLinks->storage, nullptr);
    EXPECT_EQ(graph.childLinks->count, 0);
    graph.Release();
    EXPECT_EQ(graph.childLinks, nullptr);
    EXPECT_EQ(LiveBlocks(), baseline_);
}

TEST_F(AnimGraphRuntimeTables, GroupMembersAreTheLayerInstancesOfTheGroupListsMembers)
{
    AnimGraphRuntime graph;
    ASSERT_EQ(graph.Init(&definition_.data, &definition_.tables, &definition_, &params_), 1);
    AnimGraphLayerInstance* first = MakeLayer(graph, 0);
    AnimGraphLayerInstance* second = MakeLayer(graph, 1);
    TestDesignerNode groupNode(50);
    TestDesignerNode otherGroupNode(51);
    graph.groupNodes[0] = &groupNode;
    graph.groupNodes[1] = &otherGroupNode;
    graph.BuildGroupMembers(&params_);
    ASSERT_EQ(graph.groupMembers.Count(), 2u);
    EXPECT_EQ(graph.groupMembers[0].groupNode, &groupNode);
    EXPECT_EQ(groupNode.groupRecord, &definition_.groupLists[0]);
    EXPECT_EQ(groupNode.multi, 1);
    ASSERT_NE(graph.groupMembers[0].members, nullptr);
    // Group 7: instances 1 (entry 0) and 3 (entry 2, no layer, so no instance).
    ASSERT_EQ(graph.groupMembers[0].members->Count(), 2u);
    EXPECT_EQ((*graph.groupMembers[0].members)[0], first);
    EXPECT_EQ((*graph.groupMembers[0].members)[1], nullptr);
    ASSERT_EQ(graph.groupMembers[1].members->Count(), 1u);
    EXPECT_EQ((*graph.groupMembers[1].members)[0], second);
    graph.Release();
    for (auto& layer : layers_)
        layer.reset();
    EXPECT_EQ(LiveBlocks(), baseline_);
}

TEST_F(AnimGraphRuntimeTables, BoundNamesFindTheirNodesAndAnUnboundNameGivesNoParameter)
{
    AnimGraphRuntime graph;
    ASSERT_EQ(graph.Init(&definition_.data, &definition_.tables, &definition_, &params_), 1);
    AnimGraphLayerInstance* first = MakeLayer(graph, 0);
    AnimGraphLayerInstance* second = MakeLayer(graph, 1);
    const char* const names[] = {"run", "nothing", "mix", "mystery"};
    graph.BindNames(4, names, &params_);

    // Both layer instances have "run"; the later one binds last.
    const NameBindingEntry* run = graph.GetBoundEntry(0);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->value, 1);
    EXPECT_EQ(run->nameIndex, 4);
    EXPECT_EQ(graph.GetBoundLayer(0), second);
    EXPECT_EQ(graph.GetBoundNode(0), second->nodes[4]);
    const float* value = graph.GetParameter(0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value[0], float(0x104));
    EXPECT_EQ(value[1], 200.0f);

    struct Case {
        const char* name;
        int32_t index;
        bool node;
    };
    // "nothing" is in no layer; "mystery" is, but its class has no type and so no node object;
    // indices outside the table have no entry.
    const Case cases[] = {{"nothing", 1, false}, {"mix", 2, true}, {"mystery", 3, false}, {"below", -1, false},
                          {"beyond", 4, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(graph.GetBoundNode(c.index) != nullptr, c.node) << c.name;
        EXPECT_EQ(graph.GetParameter(c.index) != nullptr, c.node) << c.name;
    }
    EXPECT_EQ(graph.GetBoundEntry(-1), nullptr);
    EXPECT_EQ(graph.GetBoundEntry(4), nullptr);
    // An unbound entry's layer index -1 reads as the first layer.
    EXPECT_EQ(graph.GetBoundLayer(1), first);

    // Each layer instance marks its own bound nodes with their name index.
    for (AnimGraphLayerInstance* layer : {first, second}) {
        EXPECT_EQ(layer->nodes[4]->nameIndex, 0);
        EXPECT_EQ(layer->nodes[0]->nameIndex, 2);
        EXPECT_EQ(layer->nodes[1]->nameIndex, -1);
        EXPECT_EQ(layer->bindings.count, 4);
    }
    // Binding again forgets the earlier names.
    const char* const other[] = {"walk"};
    graph.BindNames(1, other, &params_);
    EXPECT_EQ(first->nodes[4]->nameIndex, -1);
    EXPECT_EQ(first->nodes[1]->nameIndex, 0);
    EXPECT_EQ(graph.GetBoundNode(0), second->nodes[1]);
    graph.Release();
    for (auto& layer : layers_)
        layer.reset();
    EXPECT_EQ(LiveBlocks(), baseline_);
}

TEST_F(AnimGraphRuntimeTables, NodesAreFoundByIdInTheLayerOfAKeyOrInLayerOrder)
{
    AnimGraphRuntime graph;
    ASSERT_EQ(graph.Init(&definition_.data, &definition_.tables, &definition_, &params_), 1);
    AnimGraphLayerInstance* first = MakeLayer(graph, 0);
    AnimGraphLayerInstance* second = MakeLayer(graph, 1);
    struct Case {
        const char* name;
        uint32_t id, key;
        AnimGraphLayerInstance* layer;
        int32_t index;
    };
    const Case cases[] = {{"keyOfTheSecond", 0x104, 200, second, 4},
                          {"withoutKeyTheFirst", 0x104, 0, first, 4},
                          {"unknownKey", 0x104, 999, nullptr, -1},
                          {"unknownId", 0x999, 0, nullptr, -1},
                          {"nodeWithoutObject", 0x102, 100, nullptr, -1}};
    for (const Case& c : cases) {
        AnimGraphNodeLocation at{};
        DesignerGraphNode* node = graph.FindNode(c.id, c.key, &at);
        EXPECT_EQ(at.layer, c.layer) << c.name;
        EXPECT_EQ(at.index, c.index) << c.name;
        EXPECT_EQ(node, c.layer != nullptr ? c.layer->nodes[uint32_t(c.index)] : nullptr) << c.name;
    }
    EXPECT_EQ(graph.FindLayerByKey(200), second);
    EXPECT_EQ(graph.FindLayerByKey(300), nullptr);
    EXPECT_EQ(graph.FindLayerByLayerId(kTablesLayerX), first);
    EXPECT_EQ(graph.FindLayerByLayerId(0x6B0000FF), nullptr);
    EXPECT_EQ(AnimGraphRuntime::FindLayerNodeById(first, 0x100), 0);
    EXPECT_EQ(AnimGraphRuntime::FindLayerNodeById(nullptr, 0x100), -1);
    graph.Release();
}

TEST_F(AnimGraphRuntimeTables, GraphsJoinAndLeaveTheirWorkspacesList)
{
    PlaybackFilterRing list{&list, &list};
    AnimGraphRuntime a;
    {
        AnimGraphRuntime b;
        a.LinkInto(&list);
        b.LinkInto(&list);
        EXPECT_EQ(AnimGraphRuntime::FromLink(list.next), &a);
        EXPECT_EQ(AnimGraphRuntime::FromLink(list.next->next), &b);
        EXPECT_EQ(list.next->next->next, &list);
        a.Unlink();
        EXPECT_EQ(AnimGraphRuntime::FromLink(list.next), &b);
        a.LinkInto(&list);
        // b leaves the list when it goes.
    }
    EXPECT_EQ(AnimGraphRuntime::FromLink(list.next), &a);
    EXPECT_EQ(list.next->next, &list);
    a.Release();
    EXPECT_EQ(list.next, &list);
    EXPECT_EQ(list.prev, &list);
}

} // namespace
