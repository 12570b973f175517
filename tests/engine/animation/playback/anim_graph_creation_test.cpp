// Run-time graphs created from definitions of our writer's payloads with the placed test
// types: where nodes, links and extras are built, the order of the callbacks, references
// between instances, the connect pass, and updates that allocate nothing.

#include "engine/animation/playback/anim_graph_creation.h"

#include "anim_graph_test_graphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace anim_graph_test;
using namespace test_support;

class AnimGraphCreation : public PlacedGraphFixture {
protected:
    void TearDown() override
    {
        DestroyRuntimeGraph(graph_, &definition_, this);
        graph_ = nullptr;
        workspace_.reset();
        definition_.Release();
        PlacedGraphFixture::TearDown();
    }

    // Builds the definition and a graph (connected unless asked not to).
    void Create(const AnimGraphDataWriter& graph, const AnimGraphDataWriter& layerA = PlacedLayerA(),
                bool connect = true)
    {
        bkResource* resource = AddGraph(graph, layerA);
        ASSERT_EQ(definition_.Build(resource, data_->get(), "TopLevel", 1, 0, &params_), 1);
        workspace_ = std::make_unique<TestWorkspace>(params_, kBones);
        ASSERT_TRUE(workspace_->Ok());
        graph_ = CreateRuntimeGraph(this, &definition_, actor_.get(), workspace_->Lists(), &params_);
        ASSERT_NE(graph_, nullptr);
        if (connect)
            ConnectGraph(this, graph_, &definition_);
    }
    AnimGraphLayerInstance* Layer(uint32_t i) const { return graph_->layerInstances[i]; }
    DesignerGraphNode* Node(uint32_t layer, uint32_t i) const { return Layer(layer)->nodes[i]; }
    static DesignerGraphNode* Target(DesignerGraphNode* node, int32_t slot)
    {
        return DesignerNodeOf(ChildLinkAt(node, slot)->child);
    }

    AnimGraphDefinition definition_;
    std::unique_ptr<TestWorkspace> workspace_;
    AnimGraphRuntime* graph_ = nullptr;
};

// {node id, type whose callback ran}, in call order, of one call kind.
std::vector<std::pair<uint32_t, int32_t>> Calls(const PlacedTrace& trace, PlacedCall call)
{
    std::vector<std::pair<uint32_t, int32_t>> calls;
    for (const PlacedTraceEntry& e : trace.Of(call))
        calls.emplace_back(e.nodeId, e.type);
    return calls;
}

TEST_F(AnimGraphCreation, CallbacksRunBaseTypeFirstAlsoForTypesWithoutTheirOwn)
{
    PlacedTrace trace;
    Create(PlacedGraph());
    // Node order within each instance; the Reference type has no base. Derived (0x201) runs
    // its base's callback first; Bare (0x203, 0x302) and Anim (0x205) run only their base's.
    const std::vector<std::pair<uint32_t, int32_t>> perNode = {
        {0x201, kPlacedBase}, {0x201, kPlacedDerived}, {0x202, kPlacedBase},      {0x203, kPlacedBase},
        {0x204, kPlacedReference}, {0x205, kPlacedBase}, {0x301, kPlacedBase}, {0x302, kPlacedBase}};
    EXPECT_EQ(Calls(trace, PlacedCall::Begin), perNode);
    EXPECT_EQ(Calls(trace, PlacedCall::ConnectNode), perNode);
    EXPECT_EQ(Calls(trace, PlacedCall::ConnectNodeData), perNode);
    // Per child slot with designer data, the same chains: top's three slots, right's (Bare: its
    // base's callbacks only) and broot's; the Reference's slot has no child entry.
    const std::vector<std::pair<uint32_t, int32_t>> perSlot = {
        {0x201, kPlacedBase}, {0x201, kPlacedDerived}, {0x201, kPlacedBase}, {0x201, kPlacedDerived},
        {0x201, kPlacedBase}, {0x201, kPlacedDerived}, {0x203, kPlacedBase}, {0x301, kPlacedBase}};
    EXPECT_EQ(Calls(trace, PlacedCall::ConnectChild), perSlot);
    EXPECT_EQ(Calls(trace, PlacedCall::ConnectChildState), perSlot);

    trace.Clear();
    DestroyRuntimeGraph(graph_, &definition_, this);
    graph_ = nullptr;
    EXPECT_EQ(Calls(trace, PlacedCall::End), perNode);
}

TEST_F(AnimGraphCreation, NodesLinksAndExtrasLieAtTheLayoutOffsetsOfOneBlock)
{
    Create(PlacedGraph());
    const AnimGraphLayerDefinition* layer = definition_.LayerOfInstance(0);
    AnimGraphLayerInstance* instance = Layer(0);
    ASSERT_NE(instance->nodeBlock, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(instance->nodeBlock) % layer->layout.maxAlignment, 0u);
    const std::vector<std::string> names = {"entry", "top", "left", "right", "ref", "deep"};
    for (uint32_t j = 1; j < names.size(); ++j) {
        SCOPED_TRACE(names[j]);
        DesignerGraphNode* node = Node(0, j);
        ASSERT_NE(node, nullptr);
        const AnimGraphNodePlacement& place = layer->layout.placements[j];
        uint8_t* block = instance->nodeBlock;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(node), block + place.objectOffset);
        EXPECT_EQ(node->nodeData, block + place.dataOffset);
        EXPECT_EQ(node->nodeId, 0x200u + j);
        EXPECT_EQ(node->instanceKey, kKeyA);
        EXPECT_STREQ(node->name, names[j].c_str());
        EXPECT_EQ(node->nodeEntry, &layer->nodeEntries[j]);
        EXPECT_EQ(node->TypeIndex(), layer->nodeEntries[j].typeIndex);
        const DesignerNodeType* type = GetDesignerNodeType(node->TypeIndex());
        EXPECT_EQ(node->count, layer->nodeEntries[j].childCount);
        if (node->count == 0)
            continue;
        EXPECT_EQ(node->childLinks, block + place.childLinkOffset);
        for (int32_t k = 0; k < node->count; ++k) {
            auto* extra = static_cast<DesignerInputRecord*>(ChildLinkAt(node, k)->extra);
            uint8_t* at = block + place.childExtraOffset + size_t(type->childExtraStride) * size_t(k);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(extra), at) << "slot " << k;
            EXPECT_EQ(extra->childState, type->childStateSize != 0 ? at + type->childStateOffset : nullptr);
        }
    }
    EXPECT_EQ(Node(0, 0), nullptr) << "a node of no registered type has no object";
    EXPECT_EQ(Node(0, 6), nullptr);
    EXPECT_EQ(instance->root, Node(0, 1)) << "the root is the first node's first child";
    EXPECT_EQ(graph_->firstLayer, instance);
    EXPECT_EQ(graph_->top, Node(0, 1));
}

TEST_F(AnimGraphCreation, BeginCallbacksFindEveryNodeBuiltAndLinked)
{
    PlacedTrace trace;
    Create(PlacedGraph());
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::Begin)) {
        SCOPED_TRACE(e.nodeId);
        const int32_t expected = e.nodeId == kTopId ? 3 : (e.nodeId == 0x203 || e.nodeId == kRefId || e.nodeId == 0x301) ? 1 : 0;
        EXPECT_EQ(e.links, expected);
        EXPECT_STREQ(DesignerDataName(e.designerData),
                     Node(e.nodeId >= 0x300 ? 1 : 0, e.nodeId & 0xf)->name);
    }
    // Links to the nodes of the layer; an unregistered child is passed through to its child.
    DesignerGraphNode* top = Node(0, 1);
    EXPECT_EQ(Target(top, 0), Node(0, 2));
    EXPECT_EQ(Target(top, 1), Node(0, 3));
    EXPECT_EQ(Target(Node(0, 3), 0), Node(0, 5));
    EXPECT_EQ(Target(Node(1, 1), 0), Node(1, 2));
}

struct ReferenceCase {
    const char* name;
    int32_t capacity;
    bool linked;
};
void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimGraphReferences : public AnimGraphCreation, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(AnimGraphReferences, AReferenceLeadsToTheJoinedInstancesRootOnlyForAGroupOfOne)
{
    Create(PlacedGraph(GetParam().capacity));
    DesignerGraphNode* ref = Node(0, 4);
    ASSERT_EQ(graph_->groupNodes.Count(), 1u);
    EXPECT_EQ(graph_->groupNodes[0], ref);
    EXPECT_EQ(ref->groupRecord, &definition_.groupLists[0]);
    DesignerGraphNode* expected = GetParam().linked ? Layer(1)->root : nullptr;
    EXPECT_EQ(static_cast<DesignerReferenceData*>(ref->nodeData)->root, expected);
    ASSERT_EQ(ref->count, 1);
    EXPECT_EQ(Target(ref, 0), expected);
    if (GetParam().linked) {
        EXPECT_EQ(expected, Node(1, 1));
        EXPECT_EQ(Target(Node(0, 1), 2), ref) << "the parent links the Reference node itself";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimGraphReferences,
                         ::testing::Values(ReferenceCase{"groupOfOne", 1, true}, ReferenceCase{"groupOfTwo", 2, false}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

TEST_F(AnimGraphCreation, AReferenceSlotHasNoTargetUntilReferencesAreResolved)
{
    Create(PlacedGraph(1), PlacedLayerA(), false);
    const AnimGraphLayerDefinition* layer = definition_.LayerOfInstance(0);
    AnimGraphLayerInstance* alone = CreateLayerInstance(this, graph_, layer, 7, nullptr, actor_.get(), &params_);
    ASSERT_NE(alone, nullptr);
    DesignerGraphNode* ref = alone->nodes[4];
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->count, 1);
    EXPECT_EQ(ChildLinkAt(ref, 0)->child, nullptr);
    EXPECT_NE(ChildLinkAt(ref, 0)->extra, nullptr);
    DestroyLayerInstance(graph_, alone, layer, this);
}

TEST_F(AnimGraphCreation, TwoEntriesOfOneLayerGetTwoBlocksAndAnEntryWithoutALayerNone)
{
    AnimGraphDataWriter graph;
    graph.ResourceId(kPlacedGraph).Layer(kPlacedLayerA).Layer(kPlacedLayerLost);
    graph.Instance(1, kPlacedLayerA, 11).Instance(2, kPlacedLayerA, 22).Instance(3, kPlacedLayerLost, 33);
    Create(graph);
    ASSERT_EQ(graph_->layerInstances.Count(), 3u);
    AnimGraphLayerInstance* first = Layer(0);
    AnimGraphLayerInstance* second = Layer(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Layer(2), nullptr);
    EXPECT_NE(first->nodeBlock, second->nodeBlock);
    EXPECT_EQ(first->definition, second->definition);
    EXPECT_NE(first->root, second->root);
    EXPECT_EQ(first->root->instanceKey, 11u);
    EXPECT_EQ(second->root->instanceKey, 22u);
    // Each instance's links stay inside its own block.
    EXPECT_EQ(Target(second->root, 0), second->nodes[2]);
}

TEST_F(AnimGraphCreation, ALayerInstanceTakesOneBlockBesideItsNodeArrayAndItself)
{
    Create(PlacedGraph());
    const uint32_t before = LiveBlocks();
    const AnimGraphLayerDefinition* layer = definition_.LayerOfInstance(0);
    AnimGraphLayerInstance* extra = CreateLayerInstance(this, graph_, layer, 9, nullptr, actor_.get(), &params_);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(LiveBlocks(), before + 3);
    DestroyLayerInstance(graph_, extra, layer, this);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(AnimGraphCreation, ALayerOfOnlyUnregisteredNodesGetsItsBlockButNoObjectsAndNoRoot)
{
    AnimGraphDataWriter strange;
    strange.ResourceId(kPlacedLayerA);
    strange.Node(GraphNodeDesc{0x400, kPlacedUnknownHash, "a", true, {1}, {}});
    strange.Node(GraphNodeDesc{0x401, 0x9A5E00FE, "b", true, {}, {}});
    PlacedTrace trace;
    Create(PlacedGraph(), strange);
    AnimGraphLayerInstance* instance = Layer(0);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance->nodeBlock, nullptr);
    ASSERT_EQ(instance->nodes.Count(), 2u);
    EXPECT_EQ(instance->nodes[0], nullptr);
    EXPECT_EQ(instance->nodes[1], nullptr);
    EXPECT_EQ(instance->root, nullptr);
    EXPECT_EQ(graph_->top, nullptr);
    EXPECT_EQ(graph_->groupNodes[0], nullptr) << "the group's node is not among the objects";
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::Begin))
        EXPECT_GE(e.nodeId, 0x300u) << "only layer B's nodes are begun";
}

TEST_F(AnimGraphCreation, ALayerTooLargeForItsOffsetsGetsNoInstance)
{
    Create(PlacedGraph());
    AnimGraphLayerDefinition* layer = definition_.LayerOfInstance(0);
    const uint32_t before = LiveBlocks();
    layer->oversized = 1;
    EXPECT_EQ(CreateLayerInstance(this, graph_, layer, 5, nullptr, actor_.get(), &params_), nullptr);
    EXPECT_EQ(LiveBlocks(), before);
    AnimGraphRuntime* second = CreateRuntimeGraph(this, &definition_, actor_.get(), workspace_->Lists(), &params_);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->layerInstances[0], nullptr);
    EXPECT_EQ(second->top, nullptr);
    EXPECT_NE(second->layerInstances[1], nullptr);
    layer->oversized = 0;
    DestroyRuntimeGraph(second, &definition_, this);
}

TEST_F(AnimGraphCreation, TheConnectPassSkipsChildSlotsWithoutDesignerData)
{
    PlacedTrace trace;
    Create(PlacedGraph(), PlacedLayerA({true, false, true}));
    std::vector<std::pair<uint32_t, int32_t>> slots;
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::ConnectChild))
        if (e.type != kPlacedBase)
            slots.emplace_back(e.nodeId, e.slot);
    // Derived's own part of the chain: slot 1 has no blob; the Reference slot has no entry.
    EXPECT_EQ(slots, (std::vector<std::pair<uint32_t, int32_t>>{{kTopId, 0}, {kTopId, 2}}));
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::ConnectChild)) {
        DesignerGraphNode* node = e.nodeId >= 0x300 ? Node(1, e.nodeId & 0xf) : Node(0, e.nodeId & 0xf);
        EXPECT_EQ(e.extraArgument, ChildLinkAt(node, e.slot));
    }
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::ConnectChildState)) {
        DesignerGraphNode* node = e.nodeId >= 0x300 ? Node(1, e.nodeId & 0xf) : Node(0, e.nodeId & 0xf);
        EXPECT_EQ(e.extraArgument, static_cast<DesignerInputRecord*>(ChildLinkAt(node, e.slot)->extra)->childState);
    }
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::ConnectNodeData)) {
        EXPECT_EQ(e.zero, 0);
        DesignerGraphNode* node = e.nodeId >= 0x300 ? Node(1, e.nodeId & 0xf) : Node(0, e.nodeId & 0xf);
        EXPECT_EQ(e.extraArgument, node->nodeData);
    }
}

TEST_F(AnimGraphCreation, FlaggedRecordsReplaceANodesDesignerDataInTheConnectPass)
{
    AnimGraphDataWriter graph = PlacedGraph();
    GraphFlaggedDesc flagged;
    flagged.instanceKey = kKeyA;
    flagged.nodeId = kTopId;
    flagged.typeHash = kPlacedDerivedHash;
    flagged.name = "topOverride";
    flagged.values = {{kPlacedBaseHash, "leftOverride"}};
    graph.Flagged(flagged);
    PlacedTrace trace;
    Create(graph);
    ASSERT_NE(definition_.flaggedTables, nullptr);
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::ConnectNode)) {
        const std::string expected = e.nodeId == kTopId ? "topOverride" : Node(e.nodeId >= 0x300 ? 1 : 0, e.nodeId & 0xf)->name;
        EXPECT_EQ(DesignerDataName(e.designerData), expected) << std::hex << e.nodeId;
    }
    std::vector<std::string> children;
    for (const PlacedTraceEntry& e : trace.Of(PlacedCall::ConnectChild))
        if (e.nodeId == kTopId && e.type == kPlacedDerived)
            children.push_back(DesignerDataName(e.designerData));
    EXPECT_EQ(children, (std::vector<std::string>{"leftOverride", "right", "ref"}));
}

TEST_F(AnimGraphCreation, SeveralOverrideEntriesGatherTheAnimNodesOfOverriddenInstances)
{
    for (int overrides : {1, 2}) {
        SCOPED_TRACE(overrides);
        AnimGraphDataWriter graph = PlacedGraph();
        for (int i = 0; i < overrides; ++i)
            graph.Override(kPlacedLayerA);
        Create(graph);
        AnimGraphLayerInstance* a = Layer(0);
        ASSERT_EQ(definition_.data.overrides.count, overrides);
        ASSERT_NE(definition_.OverrideOfInstance(0), nullptr);
        ASSERT_NE(definition_.OverrideOfInstance(0)->entries, nullptr);
        EXPECT_EQ(definition_.OverrideOfInstance(0)->entries->Count(), uint32_t(overrides));
        if (overrides == 1) {
            EXPECT_EQ(a->animNodes.Count(), 0u);
        } else {
            ASSERT_EQ(a->animNodes.Count(), 1u);
            EXPECT_EQ(a->animNodes[0], Node(0, 5));
        }
        EXPECT_EQ(Layer(1)->animNodes.Count(), 0u) << "layer B has no override entry";
        DestroyRuntimeGraph(graph_, &definition_, this);
        graph_ = nullptr;
        definition_.Release();
        resources_.reset();  // before the next set, which keeps the resource port it finds
        resources_ = std::make_unique<AnimGraphResourceSet>();
    }
}

TEST_F(AnimGraphCreation, UpdatesAfterCreationAllocateNothingAndTickTheWholeGraph)
{
    Create(PlacedGraph());
    PlaybackContext* context = graph_->context;
    StartDesignerNode(context, graph_->top);
    ASSERT_NE(graph_->top->playbackNode, nullptr);
    graph_->Update(actor_.get(), 0, 0.0f);
    const uint32_t before = LiveBlocks();
    for (int i = 0; i < 4; ++i)
        graph_->Update(actor_.get(), 0, 1.0f);
    EXPECT_EQ(LiveBlocks(), before);
    // Every node reachable from the top (through the Reference into layer B) was ticked.
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t j = 0; j < Layer(l)->nodes.Count(); ++j) {
            if (auto* node = dynamic_cast<PlacedTestNode*>(Node(l, j))) {
                EXPECT_EQ(node->State()->ticks, 5) << node->name;
            }
        }
    }
    StopDesignerNode(context, graph_->top);
}

TEST_F(AnimGraphCreation, DestroyingTheGraphGivesBackEveryBlock)
{
    const uint32_t empty = LiveBlocks();
    Create(PlacedGraph());
    const uint32_t built = LiveBlocks();
    DestroyRuntimeGraph(graph_, &definition_, this);
    graph_ = nullptr;
    workspace_.reset();
    definition_.Release();
    EXPECT_GT(built, empty);
    EXPECT_EQ(LiveBlocks(), empty);
}

TEST_F(AnimGraphCreation, TheWorkspacesGraphListFindsTheGraphOfADefinition)
{
    Create(PlacedGraph());
    PlaybackFilterRing list{};
    EXPECT_EQ(FindRuntimeOfDefinition(&list, &definition_), nullptr) << "a list never set up holds nothing";
    list.next = &list;
    list.prev = &list;
    EXPECT_EQ(FindRuntimeOfDefinition(&list, &definition_), nullptr);
    AnimGraphDefinition other;
    AnimGraphRuntime stranger;
    stranger.definition = &other;
    stranger.LinkInto(&list);
    graph_->LinkInto(&list);
    EXPECT_EQ(FindRuntimeOfDefinition(&list, &definition_), graph_);
    EXPECT_EQ(FindRuntimeOfDefinition(&list, &other), &stranger);
    graph_->Unlink();
    EXPECT_EQ(FindRuntimeOfDefinition(&list, &definition_), nullptr);
    stranger.Unlink();
}

TEST(DesignerPlaybackEntries, TheCurrentEntrysFirstWordOrNoneWithoutACurrentEntry)
{
    alignas(16) uint8_t a[16] = {};
    alignas(16) uint8_t b[16] = {};
    // Entries of two pointers each: {playback node, other}.
    CQPlaybackGraphNode* entries[4] = {reinterpret_cast<CQPlaybackGraphNode*>(a), nullptr,
                                       reinterpret_cast<CQPlaybackGraphNode*>(b), nullptr};
    EXPECT_EQ(CurrentPlaybackNode(DesignerPlaybackEntries{entries, 2, 1}), reinterpret_cast<CQPlaybackGraphNode*>(b));
    EXPECT_EQ(CurrentPlaybackNode(DesignerPlaybackEntries{entries, 2, 0}), reinterpret_cast<CQPlaybackGraphNode*>(a));
    EXPECT_EQ(CurrentPlaybackNode(DesignerPlaybackEntries{entries, 2, -1}), nullptr);
    EXPECT_EQ(CurrentPlaybackNode(DesignerPlaybackEntries{nullptr, 2, 0}), nullptr);
}

struct AnswerCase {
    const char* name;
    int32_t state;
    bool ownNode;
    int answer;
    int32_t stateAfter;
};
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerTransitionCases : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTransitionCases, OnlyAWaitingRecordOfTheNodesOwnPlaybackNodeIsAnswered)
{
    const AnswerCase& c = GetParam();
    TestDesignerNode node(1);
    alignas(16) uint8_t own[16] = {};
    alignas(16) uint8_t other[16] = {};
    node.playbackNode = reinterpret_cast<CQPlaybackGraphNode*>(own);
    DesignerTransitionRecord record{{7, 8}, c.state, 9, nullptr, 0};
    TransitionRequest request{};
    request.node = reinterpret_cast<CQPlaybackGraphNode*>(c.ownNode ? own : other);
    request.name = "exit";
    request.nameHash = 0xE417;
    EXPECT_EQ(AnswerTransition(&node, &record, &request), c.answer);
    EXPECT_EQ(record.State(), c.stateAfter);
    EXPECT_EQ(record.resultName, c.answer != 0 ? "exit" : nullptr);
    EXPECT_EQ(record.resultHash, c.answer != 0 ? 0xE417u : 0u);
    EXPECT_EQ(record.word, 9u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerTransitionCases,
                         ::testing::Values(AnswerCase{"waiting", kTransitionWaiting, true, 1, kTransitionAnswered},
                                           AnswerCase{"alreadyAnswered", kTransitionAnswered, true, 0, kTransitionAnswered},
                                           AnswerCase{"notWaiting", 0, true, 0, 0},
                                           AnswerCase{"anotherNodesRequest", kTransitionWaiting, false, 0,
                                                      kTransitionWaiting}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

} // namespace
