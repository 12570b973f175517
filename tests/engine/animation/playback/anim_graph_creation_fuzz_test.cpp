// Damaged payloads, case after case from fixed seeds, through everything a run-time graph does
// with them: the graph or layer payload of our writer has words set to awkward values, blob
// text changed or its end cut off, and is copied to end at a page that may not be touched.
// A definition that builds (with recording) is turned into a live graph and a replay graph of
// placed nodes, connected, started, recorded and replayed for a few updates and destroyed;
// nothing reads past a payload, nothing crashes and every block goes back.

#include "engine/animation/playback/anim_graph_creation.h"
#include "engine/animation/playback/anim_graph_recording.h"

#include "support/guard_page_bytes.h"
#include "support/message_capture.h"
#include "support/sim_data_writer.h"

#include "anim_graph_test_graphs.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace anim_graph_test;
using namespace test_support;

// One to three changes: a word of the header, the graph data, the records or the node table
// set to an awkward value, a byte of a blob's text changed, or the end cut off.
void DamagePlacedPayload(std::vector<uint8_t>& bytes, const AnimGraphDataWriter::Layout& layout, std::mt19937& random)
{
    const int changes = 1 + int(random() % 3);
    for (int c = 0; c < changes && bytes.size() >= 8; ++c) {
        const uint32_t size = uint32_t(bytes.size());
        const uint32_t values[] = {0, 1, 2, 3, 0xFFFFFFFFu, 0x7FFFFFFFu, size, size - 4, uint32_t(random() % size)};
        const uint32_t value = values[random() % std::size(values)];
        std::vector<uint32_t> words = {kAnimGraphNodeCountOffset, kAnimGraphNodesOffset, kAnimGraphDataOffset,
                                       kAnimGraphOverrideBlockOffset};
        for (uint32_t start : {layout.graphData, layout.nodes, layout.layers, layout.instances, layout.groups,
                               layout.references})
            for (uint32_t at = start; start != 0 && at < start + 48; at += 4)
                words.push_back(at);
        switch (random() % 8) {
        case 0: case 1: case 2: case 3: {
            const uint32_t at = words[random() % words.size()];
            if (at + 4 <= size)
                PutWord(bytes, at, value);
            break;
        }
        case 4:
            PutWord(bytes, (uint32_t(random()) % (size / 4)) * 4, value);
            break;
        case 5: case 6:
            if (!layout.blobs.empty()) {
                const uint32_t at = layout.blobs[random() % layout.blobs.size()] + 8 + uint32_t(random() % 10);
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

// Whether a node reaches itself through child links: the placed test nodes hang each child's
// playback node under its parent's, which a cycle would close into a loop. Which graphs are
// acyclic is the node classes' business, not the run-time graph's.
bool ReachesItself(DesignerGraphNode* node, std::set<DesignerGraphNode*>& path, std::set<DesignerGraphNode*>& done)
{
    if (path.count(node) != 0)
        return true;
    if (done.count(node) != 0)
        return false;
    path.insert(node);
    for (int32_t k = 0; k < node->count; ++k)
        if (DesignerGraphNode* child = node->ChildAt(k))
            if (ReachesItself(child, path, done))
                return true;
    path.erase(node);
    done.insert(node);
    return false;
}

bool HasCycle(AnimGraphRuntime* graph)
{
    std::set<DesignerGraphNode*> path;
    std::set<DesignerGraphNode*> done;
    for (uint32_t i = 0; i < graph->layerInstances.Count(); ++i)
        for (uint32_t j = 0; graph->layerInstances[i] != nullptr && j < graph->layerInstances[i]->nodes.Count(); ++j)
            if (DesignerGraphNode* node = graph->layerInstances[i]->nodes[j])
                if (ReachesItself(node, path, done))
                    return true;
    return false;
}

class AnimGraphCreationFuzz : public PlacedGraphFixture {};

TEST_F(AnimGraphCreationFuzz, DamagedPayloadsAreRefusedOrCreatedPlayedRecordedAndReleasedWithoutALeak)
{
    resources_.reset();
    const AnimGraphDataWriter graphWriter = PlacedGraph();
    const std::vector<uint8_t> graphBase = graphWriter.Bytes();
    const AnimGraphDataWriter::Layout graphLayout = graphWriter.LastLayout();
    const AnimGraphDataWriter layerWriter = PlacedLayerA();
    const std::vector<uint8_t> layerBase = layerWriter.Bytes();
    const AnimGraphDataWriter::Layout layerLayout = layerWriter.LastLayout();
    const std::vector<uint8_t> layerB = PlacedLayerB().Bytes();

    int played = 0;
    int updated = 0;
    int refused = 0;
    for (uint32_t seed : {7u, 4242u}) {
        std::mt19937 random(seed);
        for (int run = 0; run < 100; ++run) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(run));
            std::vector<uint8_t> graphBytes = graphBase;
            std::vector<uint8_t> layerBytes = layerBase;
            if (random() % 2 == 0)
                DamagePlacedPayload(graphBytes, graphLayout, random);
            else
                DamagePlacedPayload(layerBytes, layerLayout, random);
            GuardPageBytes graphGuarded(graphBytes);
            GuardPageBytes layerGuarded(layerBytes);
            AnimGraphResourceSet set;
            bkResource* resource = set.AddExternal(kPlacedGraph, graphGuarded.data(), graphGuarded.size());
            set.AddExternal(kPlacedLayerA, layerGuarded.data(), layerGuarded.size());
            set.Add(kPlacedLayerB, layerB);
            const uint32_t before = LiveBlocks();
            MessageCapture messages;
            {
                AnimGraphDefinition definition;
                if (definition.Build(resource, data_->get(), "TopLevel", 1, 1, &params_) == 0) {
                    ++refused;
                    EXPECT_EQ(messages.Messages().size(), 1u);
                } else {
                    ++played;
                    AnimGraphRecorder recorder(params_);
                    recorder.BuildStateCaptures(definition);
                    TestWorkspace liveSpace(params_, kBones);
                    TestWorkspace replaySpace(params_, kBones);
                    AnimGraphRuntime* live =
                        CreateRuntimeGraph(this, &definition, actor_.get(), liveSpace.Lists(), &params_);
                    AnimGraphRuntime* replay =
                        CreateRuntimeGraph(this, &definition, actor_.get(), replaySpace.Lists(), &params_);
                    ASSERT_NE(live, nullptr);
                    ASSERT_NE(replay, nullptr);
                    ConnectGraph(this, live, &definition);
                    ConnectGraph(this, replay, &definition);
                    const bool play = live->top != nullptr && !HasCycle(live);
                    if (play) {
                        ++updated;
                        StartDesignerNode(live->context, live->top);
                        StartDesignerNode(replay->context, replay->top);
                    }
                    for (int f = 0; f < 3; ++f) {
                        recorder.RecordFrame(live, 1.0f);
                        if (play)
                            live->Update(actor_.get(), 0, 1.0f);
                    }
                    recorder.BeginReplay();
                    for (int f = 0; f < 4; ++f)
                        recorder.ReplayFrames(play ? replay : nullptr, actor_.get(), nullptr);
                    if (play) {
                        StopDesignerNode(live->context, live->top);
                        StopDesignerNode(replay->context, replay->top);
                    }
                    DestroyRuntimeGraph(live, &definition, this);
                    DestroyRuntimeGraph(replay, &definition, this);
                    recorder.ReleaseStateCaptures();
                }
            }
            EXPECT_EQ(LiveBlocks(), before);
        }
    }
    EXPECT_GT(played, 20);
    EXPECT_GT(updated, 10) << "damaged graphs that still have a top are played";
    EXPECT_GT(refused, 20);
}

} // namespace
