// Damaged graph data, case after case from fixed seeds: the graph payload or its layer's
// payload from our writer has words set to awkward values or its end cut off, and is copied
// so that it ends at a page that may not be touched. Each definition build then succeeds
// (and the definition, a run-time graph's tables and layer instances over it are used and
// released) or is refused with exactly one message; nothing reads past a payload and every
// block goes back.

#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/anim_graph_runtime.h"

#include "platform/kernel/base/byte_order.h"
#include "support/guard_page_bytes.h"
#include "support/message_capture.h"
#include "support/sim_data_writer.h"

#include "anim_graph_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace anim_graph_test;
using test_support::AnimGraphDataWriter;
using test_support::AnimGraphResourceSet;
using test_support::GuardPageBytes;
using test_support::MessageCapture;
using test_support::PutWord;

constexpr uint32_t kFuzzGraph = 0x6C000001;
constexpr uint32_t kFuzzLayerX = 0x6C0000A1;

AnimGraphDataWriter FuzzGraph()
{
    AnimGraphDataWriter writer;
    writer.ResourceId(kFuzzGraph).Layer(kFuzzLayerX).Layer(0x6C0000B2);
    writer.Instance(1, kFuzzLayerX, 100).Instance(2, kFuzzLayerX, 200).Instance(3, 0x6C0000B2, 300);
    writer.Group(7, 2, 2).Group(8, 1, 1);
    writer.Reference(1, 7, 2).Reference(3, 7, 2).Reference(2, 8, 1);
    writer.Override(kFuzzLayerX).Override(0x6C0000B2);
    test_support::GraphFlaggedDesc flagged;
    flagged.instanceKey = 200;
    flagged.nodeId = 0x100;
    flagged.typeHash = kBlendHash;
    flagged.name = "flagged";
    flagged.values = {{kLeafHash, "a"}, {kLeafHash, "b"}};
    writer.Flagged(flagged);
    return writer;
}

// The words a reader follows: the header, the graph data block, the records and tables.
std::vector<uint32_t> StructuralWords(const std::vector<uint8_t>& bytes, const AnimGraphDataWriter::Layout& layout)
{
    std::vector<uint32_t> words = {kAnimGraphResourceIdOffset, kAnimGraphNodeCountOffset, kAnimGraphNodesOffset,
                                   kAnimGraphDataOffset, kAnimGraphFlaggedListOffset, kAnimGraphOverrideBlockOffset};
    if (layout.graphData != 0)
        for (uint32_t at = 0; at < kGraphDataBytes; at += 4)
            words.push_back(layout.graphData + at);
    for (uint32_t at = layout.nodes; layout.nodes != 0 && at < layout.nodes + 5 * kDesignerNodeRecordBytes; at += 4)
        words.push_back(at);
    for (uint32_t table : {layout.overrideBlock, layout.flaggedList})
        if (table != 0) {
            words.push_back(table);
            words.push_back(table + 4);
        }
    if (layout.flaggedList != 0) {
        const uint32_t records = bkReadU32(bytes.data(), layout.flaggedList + 4);
        for (uint32_t at = 0; at < kFlaggedRecordBytes; at += 4)
            words.push_back(records + at);
    }
    for (uint32_t records : {layout.groups, layout.references})
        for (uint32_t at = 0; records != 0 && at < 12; at += 4)
            words.push_back(records + at);
    if (layout.instances != 0)
        words.push_back(layout.instances + kGraphInstanceLayerId);
    return words;
}

// One to four changes: a structural word or any word set to an awkward value, a blob's text
// byte changed (a class no type knows, a name cut short), or the end cut off.
void Damage(std::vector<uint8_t>& bytes, const AnimGraphDataWriter::Layout& layout, std::mt19937& random)
{
    const std::vector<uint32_t> structural = StructuralWords(bytes, layout);
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes && bytes.size() >= 4; ++c) {
        const uint32_t size = uint32_t(bytes.size());
        const uint32_t values[] = {0, 1, 2, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, size, size - 4, size + 4,
                                   uint32_t(random() % size), uint32_t(random())};
        const uint32_t value = values[random() % std::size(values)];
        switch (random() % 10) {
        case 0: case 1: case 2: case 3: case 4: {
            const uint32_t at = structural[random() % structural.size()];
            if (at + 4 <= size)
                PutWord(bytes, at, value);
            break;
        }
        case 5: case 6:
            PutWord(bytes, (uint32_t(random()) % (size / 4)) * 4, value);
            break;
        case 7: case 8:
            if (!layout.blobs.empty()) {
                const uint32_t blob = layout.blobs[random() % layout.blobs.size()];
                const uint32_t at = blob + 8 + uint32_t(random() % 12);
                if (at < size)
                    bytes[at] = uint8_t(random());
            }
            break;
        default:
            bytes.resize(random() % size);
            break;
        }
    }
}

// Uses a built definition the way the run-time graph does: tables, group members, child
// links, layer instances and name bindings; then releases them.
void Exercise(AnimGraphDefinition& definition, const AllocParams* params)
{
    for (uint32_t l = 0; l < definition.layers.Count(); ++l) {
        const AnimGraphLayerDefinition* layer = definition.layers[l];
        if (layer == nullptr)
            continue;
        for (uint32_t i = 0; i < layer->nodeEntries.Count(); ++i) {
            const AnimGraphNodeEntry& entry = layer->nodeEntries[i];
            // A class that is no registered type gets no type, no ordinals and no placement.
            if (entry.typeIndex < 0) {
                ASSERT_EQ(entry.ordinal, -1);
                ASSERT_EQ(layer->layout.placements[i].objectOffset, 0);
            } else {
                ASSERT_EQ(GetDesignerNodeType(entry.typeIndex)->nameHash, entry.typeHash);
            }
        }
        for (uint32_t k = 0; k < layer->childRecords.Count(); ++k)
            ASSERT_LT(layer->childRecords[k].childIndex, layer->nodeCount);
        ASSERT_GE(layer->rootIndex, -1);
        ASSERT_LT(layer->rootIndex, layer->nodeCount);
        if (layer->CanInstance()) {
            ASSERT_LE(layer->layout.nodeBlockBytes, kAnimGraphMaxNodeBlockBytes);
        }
    }
    definition.FindNodeByName("run");
    definition.AddGroupMember(1, 2, 7, 200);
    definition.RemoveGroupMember(1, 2, 7, 200);

    AnimGraphRuntime graph;
    ASSERT_EQ(graph.Init(&definition.data, &definition.tables, &definition, params), 1);
    ASSERT_EQ(graph.CreateChildLinkTable(definition.childTotal, params), 1);
    std::vector<AnimGraphLayerInstance> instances(graph.layerInstances.Count());
    for (uint32_t e = 0; e < graph.layerInstances.Count(); ++e) {
        const AnimGraphLayerDefinition* layer = definition.LayerOfInstance(int32_t(e));
        if (layer == nullptr || !layer->CanInstance())
            continue;
        ASSERT_EQ(instances[e].Init(layer->nodeCount, params), 1);
        instances[e].definition = layer;
        graph.layerInstances[e] = &instances[e];
    }
    graph.BuildGroupMembers(params);
    const char* const names[] = {"mix", "run", "nothing"};
    graph.BindNames(3, names, params);
    for (int32_t i = -1; i <= 3; ++i)
        ASSERT_EQ(graph.GetParameter(i), nullptr);  // no node objects were placed
    graph.FindNode(0x104, 100, nullptr);
    graph.Release();
}

class AnimGraphDataFuzz : public AnimGraphFixture {};

TEST_F(AnimGraphDataFuzz, DamagedGraphDataIsRefusedWithOneMessageOrBuildsAndReleasesEverything)
{
    resources_.reset();
    const AnimGraphDataWriter graphWriter = FuzzGraph();
    const std::vector<uint8_t> graphBase = graphWriter.Bytes();
    const AnimGraphDataWriter::Layout graphLayout = graphWriter.LastLayout();
    const AnimGraphDataWriter layerWriter = MixLayer(kFuzzLayerX);
    const std::vector<uint8_t> layerBase = layerWriter.Bytes();
    const AnimGraphDataWriter::Layout layerLayout = layerWriter.LastLayout();

    int built = 0;
    int refused = 0;
    for (uint32_t seed : {11u, 2026u, 90210u}) {
        std::mt19937 random(seed);
        for (int run = 0; run < 150; ++run) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(run));
            std::vector<uint8_t> graphBytes = graphBase;
            std::vector<uint8_t> layerBytes = layerBase;
            if (random() % 2 == 0)
                Damage(graphBytes, graphLayout, random);
            else
                Damage(layerBytes, layerLayout, random);
            GuardPageBytes graphGuarded(graphBytes);
            GuardPageBytes layerGuarded(layerBytes);
            ASSERT_TRUE(graphGuarded.data() != nullptr || graphBytes.empty());
            ASSERT_TRUE(layerGuarded.data() != nullptr || layerBytes.empty());

            AnimGraphResourceSet set;
            bkResource* graph = set.AddExternal(kFuzzGraph, graphGuarded.data(), graphGuarded.size());
            set.AddExternal(kFuzzLayerX, layerGuarded.data(), layerGuarded.size());
            const uint32_t before = LiveBlocks();
            MessageCapture messages;
            {
                AnimGraphDefinition definition;
                if (definition.Build(graph, nullptr, "TopLevel", 1, 1, &params_) != 0) {
                    ++built;
                    EXPECT_EQ(messages.CountStartingWith("AnimGraphDefinition::Build:"), 0);
                    Exercise(definition, &params_);
                    if (HasFatalFailure())
                        return;
                } else {
                    ++refused;
                    EXPECT_EQ(messages.Messages().size(), 1u);
                    EXPECT_EQ(messages.CountStartingWith("AnimGraphDefinition::Build:"), 1);
                }
            }
            EXPECT_EQ(LiveBlocks(), before);
        }
    }
    // The seeds give both outcomes.
    EXPECT_GT(built, 50);
    EXPECT_GT(refused, 50);
}

} // namespace
