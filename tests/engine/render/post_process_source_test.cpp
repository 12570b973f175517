// A post-processing pipeline's run-time record turned into the pass chain's description, off the
// device: the nodes in the order one run visits them (loops unrolled, a loop of 0 repeats
// stepped over, a walk that asks for too many cut short), inputs as the pipeline's run binds
// them (depth by the input word or the selector, a ring slot's other surfaces, none where no
// texture is), and a drawing node's action list handed to its pass.

#include "display/device/target_record.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "engine/render/post_process_source.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Materials are only compared: any distinct addresses stand for them.
bdMaterial* SourceMaterial(uintptr_t n)
{
    return reinterpret_cast<bdMaterial*>(0x1000 * n);
}

// A pipeline of `count` drawing nodes, node i with material i + 1, drawing into target 0.
struct SourcePipeline {
    std::vector<bdPostProcessTarget> targets;
    std::vector<bdPostProcessNode> nodes;
    std::vector<bdPostProcessLoop> loops;
    bdPostProcPipe pipe{};
    bdRenderTarget scene{};

    SourcePipeline(int count, int loopCount) : targets(1), nodes(size_t(count)), loops(size_t(loopCount))
    {
        targets[0].target = &scene;
        for (int i = 0; i < count; ++i) {
            nodes[size_t(i)] = bdPostProcessNode{};
            nodes[size_t(i)].material = SourceMaterial(uintptr_t(i + 1));
            nodes[size_t(i)].output = &targets[0];
        }
        pipe.targets = targets.data();
        pipe.targetCount = 1;
        pipe.nodes = nodes.data();
        pipe.nodeCount = count;
        pipe.loops = loops.data();
        pipe.loopCount = loopCount;
    }
    void Loop(int index, int32_t first, int32_t last, int32_t repeat)
    {
        loops[size_t(index)] = bdPostProcessLoop{first, last, repeat, 0};
        nodes[size_t(first)].beginsLoop = &loops[size_t(index)];
        nodes[size_t(last)].endsLoop = &loops[size_t(index)];
    }
};

// The materials of the description's ring, in order from its first node.
std::vector<uintptr_t> RingMaterials(const PostProcessSourceRecords* records)
{
    std::vector<uintptr_t> out;
    const PostProcessSource* source = PostProcessSourceOf(records);
    if (source == nullptr)
        return out;
    const PostProcessDescriptionNode* node = source->first;
    for (uint32_t i = 0; i < PostProcessSourceNodeCount(records); ++i, node = node->next)
        out.push_back(reinterpret_cast<uintptr_t>(node->material) / 0x1000);
    EXPECT_EQ(node, source->first) << "a closed ring";
    return out;
}

struct SourceOrderCase {
    const char* name;
    int nodes;
    // Up to two loops: first node, last node, repeat (a repeat of -1: no loop).
    int32_t loops[2][3];
    std::vector<uintptr_t> order;
};

class PostProcessSourceOrder : public ::testing::TestWithParam<SourceOrderCase> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_P(PostProcessSourceOrder, NodesComeInTheOrderOneRunVisitsThem)
{
    const SourceOrderCase& c = GetParam();
    int loopCount = 0;
    for (const auto& l : c.loops)
        loopCount += l[2] >= 0 ? 1 : 0;
    SourcePipeline p(c.nodes, loopCount);
    for (int i = 0; i < loopCount; ++i)
        p.Loop(i, c.loops[i][0], c.loops[i][1], c.loops[i][2]);
    PostProcessSourceRecords* records = BuildPostProcessSource(&p.pipe);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(RingMaterials(records), c.order);
    FreePostProcessSource(records);
    for (const bdPostProcessLoop& l : p.loops)
        EXPECT_EQ(l.remaining, 0) << "the pipeline's own loop counts stay as they were";
}

INSTANTIATE_TEST_SUITE_P(
    Loops, PostProcessSourceOrder,
    ::testing::Values(
        SourceOrderCase{"NoLoop", 3, {{0, 0, -1}, {0, 0, -1}}, {1, 2, 3}},
        SourceOrderCase{"MiddleTwoThreeTimes", 4, {{1, 2, 3}, {0, 0, -1}}, {1, 2, 3, 2, 3, 2, 3, 4}},
        SourceOrderCase{"OneNodeTwice", 2, {{0, 0, 2}, {0, 0, -1}}, {1, 1, 2}},
        SourceOrderCase{"ZeroRepeatsSteppedOver", 4, {{1, 2, 0}, {0, 0, -1}}, {1, 4}},
        SourceOrderCase{"OneRepeatOnce", 3, {{0, 1, 1}, {0, 0, -1}}, {1, 2, 3}},
        SourceOrderCase{"TwoLoopsOneAfterTheOther", 4, {{0, 1, 2}, {2, 3, 2}}, {1, 2, 1, 2, 3, 4, 3, 4}},
        SourceOrderCase{"ZeroThenAnother", 4, {{0, 1, 0}, {2, 3, 2}}, {3, 4, 3, 4}}),
    [](const ::testing::TestParamInfo<SourceOrderCase>& info) { return std::string(info.param.name); });

class PostProcessSourceRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_F(PostProcessSourceRecordsTest, ALoopAskingForTooManyPassesIsCutShortWithOneMessage)
{
    SourcePipeline p(2, 1);
    p.Loop(0, 0, 0, 100000);
    test_support::MessageCapture messages;
    PostProcessSourceRecords* records = BuildPostProcessSource(&p.pipe);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(PostProcessSourceNodeCount(records), kPostProcessSourceMaxNodes);
    EXPECT_EQ(messages.CountStartingWith("BuildPostProcessSource: the pipeline's loops visit more than"), 1);
    FreePostProcessSource(records);
}

TEST_F(PostProcessSourceRecordsTest, InputsAreWhatThePipelinesRunBindsAndDrawingNodesKeepTheirActions)
{
    bdTexture colour1{}, depthTexture{}, own{};
    bdDepthBuffer depth{};
    depth.texture = &depthTexture;
    bdRenderTarget slots[2]{};
    slots[1].textures[1] = &colour1;
    slots[1].depth = &depth;
    bdRenderTarget fixedTarget{};
    fixedTarget.depth = &depth;
    SourcePipeline p(2, 0);
    p.targets.resize(4);
    // Target 1: a ring of two whose current slot is 0; target 2 a fixed render target; target 3
    // a fixed texture.
    p.targets[1].flags = kPipeTargetDynamic;
    p.targets[1].ringLength = 2;
    p.targets[1].ringIndex = 0;
    p.targets[1].ring[0] = &slots[0];
    p.targets[1].ring[1] = &slots[1];
    p.targets[2].target = &fixedTarget;
    p.targets[3].texture = &own;
    p.pipe.targets = p.targets.data();
    p.pipe.targetCount = 4;
    for (bdPostProcessNode& n : p.nodes)
        n.output = &p.targets[0];
    bdPostProcessNode& n = p.nodes[1];
    struct InputCase {
        int target;
        uint32_t word;
        uint32_t selector;
    };
    const InputCase inputs[] = {
        {1, 0, 0},                      // the current slot, its first surface: the target itself
        {1, 1, 1},                      // one slot on, its second surface
        {1, 1, kTargetTextureDepth},    // one slot on, its depth by the selector
        {1, 1 | kPipeInputDepth, 0},    // the same by the input word
        {1, 1, 0x80},                   // a surface past the target's: none
        {1, 0, 1},                      // the current slot has no second surface: none
        {2, kPipeInputDepth, 0},        // a fixed target's depth
        {2, 0, 1},                      // a fixed target binds its first surface whatever the selector
        {3, kPipeInputDepth, 0},        // a fixed texture is bound as it is
    };
    n.inputCount = int32_t(std::size(inputs));
    for (size_t i = 0; i < std::size(inputs); ++i) {
        n.inputs[i] = &p.targets[size_t(inputs[i].target)];
        n.inputWords[i] = inputs[i].word;
        n.selectors[i] = inputs[i].selector;
    }
    n.flags = kPipeNodeActions;
    auto* list = reinterpret_cast<void*>(uintptr_t(0xABC0));
    n.actions = list;
    // A third node: actions but nothing drawn; a fourth: code of its own.
    p.nodes.resize(4);
    p.nodes[2] = bdPostProcessNode{};
    p.nodes[2].flags = kPipeNodeActions;
    p.nodes[2].actions = list;
    p.nodes[3] = bdPostProcessNode{};
    p.nodes[3].function = [](bdPostProcessNode*) { return 1; };
    p.pipe.nodes = p.nodes.data();
    p.pipe.nodeCount = 4;

    test_support::MessageCapture messages;
    PostProcessSourceRecords* records = BuildPostProcessSource(&p.pipe);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(PostProcessSourceNodeCount(records), 2u) << "only the drawing nodes";
    EXPECT_EQ(messages.CountStartingWith("BuildPostProcessSource: 2 nodes run code or actions"), 1);
    const PostProcessDescriptionNode& first = *PostProcessSourceOf(records)->first;
    EXPECT_EQ(first.dataFlags, 0u);
    EXPECT_EQ(first.actions, nullptr);
    const PostProcessDescriptionNode& d = *first.next;
    EXPECT_EQ(d.dataFlags, kPostNodeHasActions);
    EXPECT_EQ(static_cast<void*>(d.actions), list);
    ASSERT_EQ(d.inputCount, uint32_t(std::size(inputs)));
    const auto ownTextureOf = [](const PostProcessInput& in) {
        return in.flags == kPostInputOwnTexture ? in.texture : nullptr;
    };
    EXPECT_EQ(d.inputs[0].flags, kPostInputTarget);
    EXPECT_EQ(d.inputs[0].targets[0], &slots[0]);
    EXPECT_EQ(ownTextureOf(d.inputs[1]), &colour1);
    EXPECT_EQ(ownTextureOf(d.inputs[2]), &depthTexture);
    EXPECT_EQ(ownTextureOf(d.inputs[3]), &depthTexture);
    EXPECT_EQ(d.inputs[4].flags, kPostInputNone);
    EXPECT_EQ(d.inputs[5].flags, kPostInputNone);
    EXPECT_EQ(ownTextureOf(d.inputs[6]), &depthTexture);
    EXPECT_EQ(d.inputs[7].flags, kPostInputTarget);
    EXPECT_EQ(d.inputs[7].targets[0], &fixedTarget);
    EXPECT_EQ(ownTextureOf(d.inputs[8]), &own);
    for (uint32_t i = 0; i < d.inputCount; ++i)
        EXPECT_EQ(d.selectors[i] & kPostSelectorLinked, 0) << "no pipeline selector names a linked target: " << i;
    FreePostProcessSource(records);
}

} // namespace
