// Anim graph tables and definitions from payloads of our writer: the index tables resolved
// against loaded layer resources, the compiled layers (types, ordinals, child records), the
// memory layout at both pointer widths, the totals, group lists, name lookups and the
// refusal of payloads whose offsets or counts leave the payload.

#include "engine/animation/playback/anim_graph_definition.h"

#include "engine/animation/actor_data.h"
#include "platform/kernel/base/byte_order.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/sim_data_writer.h"

#include "anim_graph_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace anim_graph_test;
using test_support::AnimGraphDataWriter;
using test_support::MessageCapture;
using test_support::PutWord;

constexpr uint32_t kGraph = 0x6A000001;
constexpr uint32_t kLayerX = 0x6A0000A1;
constexpr uint32_t kLayerY = 0x6A0000B2;  // never loaded

// ---- LayoutRun ------------------------------------------------------------------------------

struct RunCase {
    const char* name;
    int32_t cursor, count, size, stride, alignment;
    LayoutRun expected;
};
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayoutRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(LayoutRuns, PlaceGivesEndAlignedSpanBytesPaddingAndSlack)
{
    const RunCase& c = GetParam();
    const LayoutRun run = LayoutRun::Place(c.cursor, c.count, c.size, c.stride, c.alignment);
    EXPECT_EQ(run.end, c.expected.end);
    EXPECT_EQ(run.aligned, c.expected.aligned);
    EXPECT_EQ(run.span, c.expected.span);
    EXPECT_EQ(run.bytes, c.expected.bytes);
    EXPECT_EQ(run.padding, c.expected.padding);
    EXPECT_EQ(run.paddingAndSlack, c.expected.paddingAndSlack);
}

// Spans by hand: size + stride x (count - 1); slack = span - size x count.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutRuns,
    ::testing::Values(
        // 20 + 24 x 2 = 68 from 8; slack 68 - 60 = 8 on top of 4 bytes of padding.
        RunCase{"threeStridedStatesFromFour", 4, 3, 20, 24, 8, {76, 8, 68, 72, 4, 12}},
        RunCase{"alignment16AfterA12ByteObject", 12, 1, 8, 8, 16, {24, 16, 8, 12, 4, 4}},
        RunCase{"noElementsLeaveTheCursor", 36, 0, 20, 24, 8, {36, -1, 0, 0, 0, 0}},
        RunCase{"negativeCountIsNone", 36, -2, 20, 24, 8, {36, -1, 0, 0, 0, 0}},
        RunCase{"alignedCursorHasNoPadding", 16, 2, 8, 8, 8, {32, 16, 16, 16, 0, 0}},
        RunCase{"childLinksOfWidth4", 52, 2, 8, 8, 4, {68, 52, 16, 16, 0, 0}},
        RunCase{"childLinksOfWidth8", 52, 2, 16, 16, 8, {88, 56, 32, 36, 4, 4}}),
    test_support::CaseNameFrom(&RunCase::name));

TEST(AnimGraphChildLinks, AreTwoPointersWide)
{
    EXPECT_EQ(AnimGraphChildLinkSize(4), 8);
    EXPECT_EQ(AnimGraphChildLinkSize(8), 16);
    EXPECT_EQ(AnimGraphChildLinkSize(kAnimGraphPointerWidth), int32_t(sizeof(DesignerChildLink)));
}

// ---- Compiling a layer -----------------------------------------------------------------------

class AnimGraphLayerCompile : public AnimGraphFixture {
protected:
    AnimGraphLayerData LoadMix()
    {
        resources_->Add(kLayerX, MixLayer(kLayerX).Bytes());
        AnimGraphLayerData data{};
        EXPECT_EQ(ReadAnimGraphLayerData(bkFindResource(kLayerX, kResourceANMG, 0), &data), nullptr);
        return data;
    }
};

TEST_F(AnimGraphLayerCompile, NodesGetTypesOrdinalsAndChildRecords)
{
    AnimGraphLayerDefinition layer;
    ActorData actor{};
    actor.nodeCount = 7;
    layer.Compile(LoadMix(), &actor, 0, &params_);
    ASSERT_EQ(layer.compiled, 1);
    EXPECT_EQ(layer.nodeCount, 5);
    EXPECT_EQ(layer.actorNodeCount, 7);
    // The first record's first child entry names "mystery" itself: the root looks through nothing.
    EXPECT_EQ(layer.rootIndex, 2);
    const std::vector<std::string> names = {"mix", "walk", "mystery", "ref", "run"};
    for (uint32_t i = 0; i < names.size(); ++i)
        EXPECT_STREQ(layer.nodeNames[i], names[i].c_str()) << i;

    struct Entry {
        int32_t type;
        uint32_t hash;
        int32_t ordinal, firstChild, children;
    };
    const Entry entries[] = {{kBlend, kBlendHash, 0, 0, 2},
                             {kLeaf, kLeafHash, 0, 0, 0},
                             {-1, kMysteryHash, -1, -1, 1},
                             {kReference, kDesignerGraphNodeReferenceHash, 0, 0, 1},
                             {kLeaf, kLeafHash, 1, 0, 0}};
    ASSERT_EQ(layer.nodeEntries.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const AnimGraphNodeEntry& e = layer.nodeEntries[i];
        EXPECT_EQ(e.typeIndex, entries[i].type) << i;
        EXPECT_EQ(e.typeHash, entries[i].hash) << i;
        EXPECT_EQ(e.ordinal, entries[i].ordinal) << i;
        EXPECT_EQ(e.firstChildOrdinal, entries[i].firstChild) << i;
        EXPECT_EQ(e.childCount, entries[i].children) << i;
    }
    // {parent type, parent, child, slot}: mix's slot 0 passes through "mystery" to "walk"; the
    // Reference's slot is empty.
    const AnimGraphChildRecord children[] = {{kBlend, 0, 1, 0}, {kBlend, 0, 4, 1}, {-1, 2, 1, 0}, {kReference, 3, -1, 0}};
    EXPECT_EQ(layer.childTotal, 4);
    ASSERT_EQ(layer.childRecords.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(layer.childRecords[i].parentType, children[i].parentType) << i;
        EXPECT_EQ(layer.childRecords[i].parentIndex, children[i].parentIndex) << i;
        EXPECT_EQ(layer.childRecords[i].childIndex, children[i].childIndex) << i;
        EXPECT_EQ(layer.childRecords[i].slot, children[i].slot) << i;
    }
    const int32_t nodesOfType[] = {1, 2, 1, 0};
    const int32_t childrenOfType[] = {2, 0, 1, 0};
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(layer.nodesOfType[t], nodesOfType[t]) << t;
        EXPECT_EQ(layer.childrenOfType[t], childrenOfType[t]) << t;
    }
    EXPECT_EQ(layer.FindNodeById(0x104), 4);
    EXPECT_EQ(layer.FindNodeById(0x999), -1);
}

TEST_F(AnimGraphLayerCompile, AFirstNodeWithoutChildrenGivesNoRootAndUnparsedDataGivesNoTypes)
{
    AnimGraphDataWriter writer;
    writer.ResourceId(kLayerX);
    test_support::GraphNodeDesc single;
    single.id = 1;
    single.typeHash = kLeafHash;
    single.name = "alone";
    writer.Node(single);
    resources_->Add(kLayerX, writer.Bytes(), false);
    AnimGraphLayerData data{};
    ASSERT_EQ(ReadAnimGraphLayerData(bkFindResource(kLayerX, kResourceANMG, 0), &data), nullptr);
    AnimGraphLayerDefinition layer;
    layer.Compile(data, nullptr, 1, &params_);
    EXPECT_EQ(layer.rootIndex, -1);
    ASSERT_EQ(layer.nodeEntries.Count(), 1u);
    // The blob was never parsed: no designer data, no class, no type, no name, no placement.
    EXPECT_EQ(layer.nodeEntries[0].typeIndex, -1);
    EXPECT_EQ(layer.nodeEntries[0].typeHash, 0u);
    EXPECT_EQ(layer.nodeNames[0], nullptr);
    EXPECT_EQ(layer.layout.placements[0].objectOffset, 0);
    EXPECT_EQ(layer.layout.nodeBlockBytes, 0);
}

// Offsets by hand (see the fixture's types). Width 4: links of 8 at 4; width 8: links of 16 at 8.
struct PlacementCase {
    const char* name;
    int32_t width;
    AnimGraphNodePlacement placements[5];
    int32_t blockBytes, padding, paddingAndSlack;
};
void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimGraphLayerLayout : public AnimGraphLayerCompile, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(AnimGraphLayerLayout, NodesArePlacedInNodeOrderAtTheirAlignments)
{
    const PlacementCase& c = GetParam();
    AnimGraphLayerDefinition layer;
    layer.Compile(LoadMix(), nullptr, 0, &params_, c.width);
    EXPECT_FALSE(layer.oversized);
    EXPECT_EQ(layer.layout.maxAlignment, 16);
    ASSERT_EQ(layer.layout.placements.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const AnimGraphNodePlacement& p = layer.layout.placements[i];
        EXPECT_EQ(p.objectOffset, c.placements[i].objectOffset) << i;
        EXPECT_EQ(p.dataOffset, c.placements[i].dataOffset) << i;
        EXPECT_EQ(p.childLinkOffset, c.placements[i].childLinkOffset) << i;
        EXPECT_EQ(p.childExtraOffset, c.placements[i].childExtraOffset) << i;
    }
    EXPECT_EQ(layer.layout.nodeBlockBytes, c.blockBytes);
    EXPECT_EQ(layer.layout.placementTotal, c.blockBytes);
    EXPECT_EQ(layer.layout.paddingTotal, c.padding);
    EXPECT_EQ(layer.layout.paddingAndSlackTotal, c.paddingAndSlack);
    // Without the recording flag there are no state runs.
    EXPECT_EQ(layer.layout.nodeStateOffsets.Count(), 0u);
    EXPECT_EQ(layer.layout.stateRunTotal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, AnimGraphLayerLayout,
    ::testing::Values(
        // mix: object 0-40, state 40-52, links 52-68, extras 68-112 (20 + 24, slack 4);
        // walk 112/136-156; ref 156/172/176/184-196; run 196, state aligned from 220 to 224.
        PlacementCase{"width4", 4, {{0, 40, 52, 68}, {112, 136, 0, 0}, {0, 0, 0, 0}, {156, 172, 176, 184}, {196, 224, 0, 0}},
                      244, 4, 8},
        // Links of 16 at 8: mix's links move to 56 (4 of padding) and end at 88, extras 88-132;
        // walk 132, state 156 -> 160; ref 180/196/200/216-228; run 228, state 252 -> 256 - 276.
        PlacementCase{"width8", 8, {{0, 40, 56, 88}, {132, 160, 0, 0}, {0, 0, 0, 0}, {180, 196, 200, 216}, {228, 256, 0, 0}},
                      276, 12, 16}),
    test_support::CaseNameFrom(&PlacementCase::name));

TEST_F(AnimGraphLayerCompile, StateRunsComeOnlyWithTheRecordingFlag)
{
    AnimGraphLayerDefinition layer;
    layer.Compile(LoadMix(), nullptr, 1, &params_, 4);
    // Node states: Blend 0-12; two Leaf states of 20 at a stride of 24 aligned 8 from 12: 16-60;
    // Reference 60-64; Unused has no nodes. Child states: Blend 2 x 8 at 64-80; Reference 80-84.
    const int32_t nodeOffsets[] = {0, 16, 60, -1};
    const int32_t childOffsets[] = {64, -1, 80, -1};
    ASSERT_EQ(layer.layout.nodeStateOffsets.Count(), 4u);
    ASSERT_EQ(layer.layout.childStateOffsets.Count(), 4u);
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(layer.layout.nodeStateOffsets[t], nodeOffsets[t]) << t;
        EXPECT_EQ(layer.layout.childStateOffsets[t], childOffsets[t]) << t;
    }
    EXPECT_EQ(layer.layout.nodeStateTotal, 12 + 48 + 4);
    EXPECT_EQ(layer.layout.childStateTotal, 16 + 4);
    EXPECT_EQ(layer.layout.stateRunTotal, 84);
    // The placements do not depend on the flag.
    EXPECT_EQ(layer.layout.nodeBlockBytes, 244);
}

TEST_F(AnimGraphLayerCompile, AStrideBelowTheSizeMeansPackedElements)
{
    // The Leaf type with its strides left 0: its two states are packed at 20 bytes instead of
    // overlapping.
    DesignerNodeType types[kGraphTypeCount];
    for (int32_t t = 0; t < kGraphTypeCount; ++t)
        types[t] = GraphTypes()[t];
    types[kLeaf].stateStride = 0;
    types[kLeaf].objectStride = 0;
    const DesignerNodeTypeTable previous = SetDesignerNodeTypeTable({types, kGraphTypeCount});
    AnimGraphLayerDefinition layer;
    layer.Compile(LoadMix(), nullptr, 1, &params_, 4);
    SetDesignerNodeTypeTable(previous);
    // Blend 0-12; Leaf 2 x 20 aligned 8 from 12: 16-56; Reference 56-60.
    ASSERT_EQ(layer.layout.nodeStateOffsets.Count(), 4u);
    EXPECT_EQ(layer.layout.nodeStateOffsets[1], 16);
    EXPECT_EQ(layer.layout.nodeStateOffsets[2], 56);
    EXPECT_EQ(layer.layout.nodeStateTotal, 12 + 44 + 4);
    // Single elements do not depend on the stride: the placements are the width-4 ones.
    EXPECT_EQ(layer.layout.nodeBlockBytes, 244);
}

TEST_F(AnimGraphLayerCompile, ALayerWhoseBlockWouldPass16BitOffsetsGetsNoInstance)
{
    // 1700 Leaf nodes of 24 + 20 (+ 4 of padding each other node) pass 65535 bytes.
    AnimGraphDataWriter writer;
    writer.ResourceId(kLayerX);
    for (int i = 0; i < 1700; ++i) {
        test_support::GraphNodeDesc leaf;
        leaf.id = uint32_t(i);
        leaf.typeHash = kLeafHash;
        leaf.name = "leaf";
        writer.Node(leaf);
    }
    resources_->Add(kLayerX, writer.Bytes());
    AnimGraphLayerData data{};
    ASSERT_EQ(ReadAnimGraphLayerData(bkFindResource(kLayerX, kResourceANMG, 0), &data), nullptr);
    MessageCapture messages;
    AnimGraphLayerDefinition layer;
    layer.Compile(data, nullptr, 0, &params_);
    EXPECT_EQ(layer.compiled, 1);
    EXPECT_EQ(layer.oversized, 1);
    EXPECT_FALSE(layer.CanInstance());
    EXPECT_EQ(messages.CountStartingWith("AnimGraphLayerDefinition::Compile:"), 1);
    for (uint32_t i = 0; i < layer.layout.placements.Count(); ++i)
        ASSERT_EQ(layer.layout.placements[i].objectOffset, 0) << i;
}

// ---- Whole definitions ----------------------------------------------------------------------

// Graph: layers X (loaded) and Y (not); instances 1 and 2 of X (keys 100, 200) and 3 of Y
// (key 300); group {7, instance 2, capacity 2} and group {8, instance 9 (none), capacity 1};
// references: 1 -> {7, 2}, 3 -> {7, 2}, 2 -> {7, 2} (beyond the capacity), 1 -> {8, 9},
// 4 (no such instance) -> {5, 5} (no such group).
AnimGraphDataWriter MainGraph()
{
    AnimGraphDataWriter writer;
    writer.ResourceId(kGraph);
    writer.Layer(kLayerX).Layer(kLayerY);
    writer.Instance(1, kLayerX, 100).Instance(2, kLayerX, 200).Instance(3, kLayerY, 300);
    writer.Group(7, 2, 2).Group(8, 9, 1);
    writer.Reference(1, 7, 2).Reference(3, 7, 2).Reference(2, 7, 2).Reference(1, 8, 9).Reference(4, 5, 5);
    return writer;
}

class AnimGraphDefinitionBuild : public AnimGraphFixture {
protected:
    bkResource* AddMain(const AnimGraphDataWriter& graph)
    {
        resources_->Add(kLayerX, MixLayer(kLayerX).Bytes());
        return resources_->Add(kGraph, graph.Bytes());
    }
};

TEST_F(AnimGraphDefinitionBuild, TablesMapInstancesToLayersAndGroupsAndReferencesToInstances)
{
    bkResource* graph = AddMain(MainGraph());
    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
    EXPECT_STREQ(definition.name, "TopLevel");
    const AnimGraphNodeTables& t = definition.tables;
    ASSERT_EQ(t.layers.Count(), 2u);
    EXPECT_NE(t.layers[0].data.resource, nullptr);
    EXPECT_EQ(t.layers[0].instanceCount, 2);  // two instances of one layer
    EXPECT_EQ(t.layers[1].data.resource, nullptr);
    EXPECT_EQ(t.layers[1].instanceCount, 0);
    const AnimGraphTableEntry instances[] = {{0, 0}, {0, 0}, {-1, 0}};
    const AnimGraphTableEntry groups[] = {{1, 200}, {-1, -1}};  // second word: the instance's key
    const AnimGraphTableEntry references[] = {{0, 0}, {0, 2}, {0, 1}, {1, 0}, {-1, -1}};
    ASSERT_EQ(t.instances.Count(), 3u);
    ASSERT_EQ(t.groups.Count(), 2u);
    ASSERT_EQ(t.references.Count(), 5u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(t.instances[i].first == instances[i].first && t.instances[i].second == instances[i].second) << i;
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(t.groups[i].first == groups[i].first && t.groups[i].second == groups[i].second) << i;
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(t.references[i].first == references[i].first && t.references[i].second == references[i].second)
            << i;
    EXPECT_EQ(FindInstanceByKey(&definition.data, 200), 1);
    EXPECT_EQ(FindInstanceByKey(&definition.data, 999), -1);
    EXPECT_EQ(FindEntryByKey(t.groups, -1), 1);
    EXPECT_EQ(FindNodeForKeys(&definition.data, definition.layers, t, 0x104, 200), 4);
    EXPECT_EQ(FindNodeForKeys(&definition.data, definition.layers, t, 0x104, 300), -1);  // layer not loaded
    EXPECT_EQ(FindNodeForKeys(&definition.data, definition.layers, t, 0x104, 999), -1);
}

TEST_F(AnimGraphDefinitionBuild, TotalsCountEachInstanceOfALayer)
{
    bkResource* graph = AddMain(MainGraph());
    ActorData actor{};
    actor.nodeCount = 9;
    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, &actor, "TopLevel", 1, 1, &params_), 1);
    const AnimGraphLayerDefinition* layer = definition.LayerOfInstance(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(definition.LayerOfInstance(1), layer);
    EXPECT_EQ(definition.LayerOfInstance(2), nullptr);
    EXPECT_EQ(definition.FindLayerIndex(kLayerX), 0);
    EXPECT_EQ(definition.FindLayer(kLayerY), nullptr);
    EXPECT_EQ(definition.nodeCount, 10);
    EXPECT_EQ(definition.childTotal, 8);
    EXPECT_EQ(definition.actorNodeCount, 9);
    EXPECT_EQ(definition.layout.nodeBlockBytes, 2 * layer->layout.nodeBlockBytes);
    EXPECT_EQ(definition.layout.paddingTotal, 2 * layer->layout.paddingTotal);
    const int32_t nodesOfType[] = {2, 4, 2, 0};
    const int32_t childrenOfType[] = {4, 0, 2, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(definition.nodesOfType[i], nodesOfType[i]) << i;
        EXPECT_EQ(definition.childrenOfType[i], childrenOfType[i]) << i;
    }
    // The recording flag gave the layer its state runs.
    EXPECT_EQ(layer->layout.nodeStateOffsets.Count(), 4u);
}

TEST_F(AnimGraphDefinitionBuild, GroupListsHoldOneMemberPerReferenceUpToTheirCapacity)
{
    bkResource* graph = AddMain(MainGraph());
    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
    ASSERT_EQ(definition.groupLists.Count(), 2u);
    const AnimGraphGroupList& first = definition.groupLists[0];
    ASSERT_EQ(first.members.Count(), 2u);
    ASSERT_EQ(first.filled, 2);
    // {instance key, instance entry, layer resource id, layer index}
    EXPECT_EQ(first.members[0].instanceKey, 100u);
    EXPECT_EQ(first.members[0].instanceEntry, 0);
    EXPECT_EQ(first.members[0].layerResourceId, kLayerX);
    EXPECT_EQ(first.members[0].layerIndex, 0);
    EXPECT_EQ(first.members[1].instanceKey, 300u);
    EXPECT_EQ(first.members[1].instanceEntry, 2);
    EXPECT_EQ(first.members[1].layerResourceId, 0u);
    EXPECT_EQ(first.members[1].layerIndex, -1);
    EXPECT_EQ(first.FindMemberByLayerId(kLayerX), 0);
    EXPECT_EQ(first.FindMemberByInstanceKey(300), 1);
    EXPECT_EQ(first.FindMemberByInstanceKey(200), -1);  // its reference came beyond the capacity
    const AnimGraphGroupList& second = definition.groupLists[1];
    ASSERT_EQ(second.filled, 1);
    EXPECT_EQ(second.members[0].instanceKey, 100u);

    // Pairs attach to the group of {first word, instance key}.
    EXPECT_EQ(definition.AddGroupMember(5, 6, 7, 200), 0);
    EXPECT_EQ(definition.AddGroupMember(5, 7, 7, 200), 0);
    EXPECT_EQ(definition.AddGroupMember(5, 6, 7, 100), -1);
    EXPECT_EQ(definition.AddGroupMember(5, 6, 8, 0xFFFFFFFFu), -1);  // a group without an instance
    ASSERT_NE(first.FindPair(5, 6), nullptr);
    EXPECT_EQ(definition.RemoveGroupMember(5, 6, 7, 200), 0);
    EXPECT_EQ(first.FindPair(5, 6), nullptr);
    ASSERT_NE(first.FindPair(5, 7), nullptr);
    EXPECT_EQ(first.pairs.Count(), 1u);
}

TEST_F(AnimGraphDefinitionBuild, AGroupClaimingAHugeCapacityIsSizedByItsReferences)
{
    AnimGraphDataWriter writer;
    writer.Layer(kLayerX).Instance(1, kLayerX, 100).Group(7, 1, 0x7FFFFFFF).Reference(1, 7, 1);
    bkResource* graph = AddMain(writer);
    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
    ASSERT_EQ(definition.groupLists.Count(), 1u);
    EXPECT_EQ(definition.groupLists[0].members.Count(), 1u);
    EXPECT_EQ(definition.groupLists[0].filled, 1);
}

TEST_F(AnimGraphDefinitionBuild, FindNodeByNameAnswersTheFirstInstanceWhoseLayerHasIt)
{
    // A second layer Z, loaded but used by no instance, has a node "only-in-z".
    AnimGraphDataWriter writer = MainGraph();
    constexpr uint32_t kLayerZ = 0x6A0000C3;
    writer.Layer(kLayerZ);
    AnimGraphDataWriter z;
    z.ResourceId(kLayerZ);
    test_support::GraphNodeDesc onlyZ;
    onlyZ.id = 77;
    onlyZ.typeHash = kLeafHash;
    onlyZ.name = "only-in-z";
    z.Node(onlyZ);
    resources_->Add(kLayerZ, z.Bytes());
    bkResource* graph = AddMain(writer);
    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
    struct Case {
        const char* name;
        uint32_t id, key;
    };
    const Case cases[] = {{"run", 0x104, 100}, {"mix", 0x100, 100}, {"Run", 0, 0}, {"absent", 0, 0}, {"only-in-z", 0, 0}};
    for (const Case& c : cases) {
        const AnimGraphNodeKey found = definition.FindNodeByName(c.name);
        EXPECT_EQ(found.nodeId, c.id) << c.name;
        EXPECT_EQ(found.instanceKey, c.key) << c.name;
    }
}

TEST_F(AnimGraphDefinitionBuild, OverrideTablesListTheEntriesOfEachInstancesLayerInBlockOrder)
{
    AnimGraphDataWriter writer = MainGraph();
    writer.Override(kLayerX).Override(kLayerY).Override(kLayerX);
    bkResource* graph = AddMain(writer);
    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
    EXPECT_EQ(definition.tables.instances[0].second, 2);
    EXPECT_EQ(definition.tables.instances[2].second, 0);  // no layer: no count
    ASSERT_NE(definition.overrideTables, nullptr);
    const AnimGraphOverrideRecord* first = definition.OverrideOfInstance(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->entries, nullptr);
    ASSERT_EQ(first->entries->Count(), 2u);
    const uint8_t* payload = resources_->Payload(graph);
    const uint32_t entries = bkReadU32(payload, bkReadU32(payload, kAnimGraphOverrideBlockOffset) + 4);
    EXPECT_EQ((*first->entries)[0], payload + entries);
    EXPECT_EQ((*first->entries)[1], payload + entries + 2 * kOverrideEntryBytes);
    EXPECT_EQ(first->second->Count(), 0u);
    EXPECT_EQ(definition.OverrideOfInstance(2)->entries, nullptr);
}

TEST_F(AnimGraphDefinitionBuild, FlaggedRecordsReplaceNodeDataOnlyWithTheTableFlag)
{
    AnimGraphDataWriter writer = MainGraph();
    test_support::GraphFlaggedDesc flagged;
    flagged.instanceKey = 200;
    flagged.nodeId = 0x100;  // "mix", two child slots
    flagged.typeHash = kBlendHash;
    flagged.name = "mix-override";
    // Three values for two slots: the third has no slot and is not written.
    flagged.values = {{kLeafHash, "slot0"}, {kLeafHash, "slot1"}, {kLeafHash, "slot2"}};
    writer.Flagged(flagged);
    test_support::GraphFlaggedDesc missing;
    missing.instanceKey = 300;  // its layer is not loaded
    missing.nodeId = 0x100;
    missing.name = "lost";
    writer.Flagged(missing);
    bkResource* graph = AddMain(writer);

    AnimGraphDefinition without;
    ASSERT_EQ(without.Build(graph, nullptr, "TopLevel", 0, 0, &params_), 1);
    EXPECT_EQ(without.flaggedTables, nullptr);

    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 0, &params_), 1);
    const CQArray<AnimGraphFlaggedNode>* second = definition.FlaggedOfInstance(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Count(), 5u);
    EXPECT_STREQ(DesignerDataName((*second)[0].record), "mix-override");
    ASSERT_NE((*second)[0].children, nullptr);
    ASSERT_EQ((*second)[0].children->Count(), 2u);
    EXPECT_STREQ(DesignerDataName((*(*second)[0].children)[0]), "slot0");
    EXPECT_STREQ(DesignerDataName((*(*second)[0].children)[1]), "slot1");
    EXPECT_EQ((*second)[1].record, nullptr);
    EXPECT_EQ((*second)[1].children, nullptr);  // a leaf has no child slots
    // The first instance of the same layer is untouched; the third has no layer.
    EXPECT_EQ((*definition.FlaggedOfInstance(0))[0].record, nullptr);
    EXPECT_EQ(definition.FlaggedOfInstance(2), nullptr);
}

TEST_F(AnimGraphDefinitionBuild, ReleaseAndDestructionFreeEveryBlock)
{
    AnimGraphDataWriter writer = MainGraph();
    writer.Override(kLayerX);
    test_support::GraphFlaggedDesc flagged;
    flagged.instanceKey = 100;
    flagged.nodeId = 0x100;
    flagged.values = {{kLeafHash, "a"}};
    writer.Flagged(flagged);
    bkResource* graph = AddMain(writer);
    const uint32_t before = LiveBlocks();
    {
        AnimGraphDefinition definition;
        ASSERT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 1, &params_), 1);
        EXPECT_GT(LiveBlocks(), before);
        definition.Release();
        EXPECT_EQ(LiveBlocks(), before);
        EXPECT_EQ(definition.resource, nullptr);
        ASSERT_EQ(definition.Build(graph, nullptr, "again", 1, 1, &params_), 1);
        // Building again releases the previous build first.
        ASSERT_EQ(definition.Build(graph, nullptr, "again", 1, 1, &params_), 1);
    }
    EXPECT_EQ(LiveBlocks(), before);
}

// ---- Refused payloads -------------------------------------------------------------------------

// A damage applied to the written graph (or layer) payload; each must be refused with one
// message naming the build.
struct RefusalCase {
    const char* name;
    bool inLayer;
    void (*damage)(std::vector<uint8_t>& bytes, const AnimGraphDataWriter::Layout& layout);
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimGraphRefusal : public AnimGraphFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AnimGraphRefusal, ABadPayloadGivesNoDefinitionAndOneMessage)
{
    const RefusalCase& c = GetParam();
    AnimGraphDataWriter graphWriter = MainGraph();
    graphWriter.Override(kLayerX);
    test_support::GraphFlaggedDesc flagged;
    flagged.instanceKey = 100;
    flagged.nodeId = 0x100;
    flagged.values = {{kLeafHash, "a"}};
    graphWriter.Flagged(flagged);
    std::vector<uint8_t> graphBytes = graphWriter.Bytes();
    const AnimGraphDataWriter::Layout graphLayout = graphWriter.LastLayout();
    AnimGraphDataWriter layerWriter = MixLayer(kLayerX);
    std::vector<uint8_t> layerBytes = layerWriter.Bytes();
    const AnimGraphDataWriter::Layout layerLayout = layerWriter.LastLayout();
    if (c.inLayer)
        c.damage(layerBytes, layerLayout);
    else
        c.damage(graphBytes, graphLayout);
    resources_->Add(kLayerX, layerBytes);
    bkResource* graph = resources_->Add(kGraph, graphBytes);

    const uint32_t before = LiveBlocks();
    MessageCapture messages;
    AnimGraphDefinition definition;
    EXPECT_EQ(definition.Build(graph, nullptr, "TopLevel", 1, 1, &params_), 0);
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.CountStartingWith("AnimGraphDefinition::Build:"), 1);
    EXPECT_EQ(definition.resource, nullptr);
    EXPECT_EQ(definition.layers.Count(), 0u);
    EXPECT_EQ(LiveBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimGraphRefusal,
    ::testing::Values(
        RefusalCase{"graphDataPastTheEnd", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout&) {
                        PutWord(b, kAnimGraphDataOffset, uint32_t(b.size()) - 8);
                    }},
        RefusalCase{"noGraphData", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout&) { PutWord(b, kAnimGraphDataOffset, 0); }},
        RefusalCase{"shorterThanTheHeader", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout&) { b.resize(kAnimGraphHeaderBytes - 4); }},
        RefusalCase{"negativeLayerCount", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.graphData + kGraphDataLayerCount, 0xFFFFFFFFu);
                    }},
        RefusalCase{"instancesRunPastTheEnd", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.graphData + kGraphDataInstanceCount, uint32_t(b.size() / kGraphInstanceRecordBytes));
                    }},
        RefusalCase{"referencesWithoutRecords", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.graphData + kGraphDataReferences, 0);
                    }},
        RefusalCase{"groupOffsetWraps", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.graphData + kGraphDataGroups, 0xFFFFFFF0u);
                    }},
        RefusalCase{"overrideCountTooLarge", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.overrideBlock, 0x10000000u);
                    }},
        RefusalCase{"overrideBlockPastTheEnd", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout&) {
                        PutWord(b, kAnimGraphOverrideBlockOffset, uint32_t(b.size()) - 4);
                    }},
        RefusalCase{"flaggedValuesPastTheEnd", false,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        const uint32_t records = bkReadU32(b.data(), l.flaggedList + 4);
                        PutWord(b, records + kFlaggedValueCount, 0x40000000u);
                    }},
        RefusalCase{"layerNodesPastTheEnd", true,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout&) {
                        PutWord(b, kAnimGraphNodeCountOffset, 0x01000000u);
                    }},
        RefusalCase{"layerChildEntriesPastTheEnd", true,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.nodes + kDesignerNodeChildCount, 0x7FFFFFFFu);
                    }},
        RefusalCase{"layerNegativeChildCount", true,
                    [](std::vector<uint8_t>& b, const AnimGraphDataWriter::Layout& l) {
                        PutWord(b, l.nodes + kDesignerNodeChildCount, 0xFFFFFFFEu);
                    }}),
    test_support::CaseNameFrom(&RefusalCase::name));

TEST_F(AnimGraphDefinitionBuild, AResourceWithoutAPayloadIsRefused)
{
    MessageCapture messages;
    AnimGraphDefinition definition;
    EXPECT_EQ(definition.Build(nullptr, nullptr, "TopLevel", 1, 0, &params_), 0);
    EXPECT_EQ(messages.CountStartingWith("AnimGraphDefinition::Build:"), 1);
}

// ---- Keyed tables -------------------------------------------------------------------------------

TEST(AnimGraphKeyedTables, TheArrayIsSearchedBeforeTheOverflowList)
{
    int a = 0, b = 0, c = 0;
    AnimGraphKeyedEntry overflowTail{9, &c, nullptr};
    AnimGraphKeyedEntry overflowHead{5, &b, &overflowTail};
    AnimGraphKeyedTable table;
    table.entries.PushBack(AnimGraphKeyedEntry{5, &a, nullptr});
    table.overflow = &overflowHead;
    EXPECT_EQ(FindTableByKey(table, 5)->value, &a);
    EXPECT_EQ(FindTableByKey(table, 9)->value, &c);
    EXPECT_EQ(FindTableByKey(table, 4), nullptr);
}

} // namespace
