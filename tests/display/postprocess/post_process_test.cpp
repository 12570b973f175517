// Post-processing pipelines: the checks of the fix-up on damaged blocks, a second fix-up of
// the same block, the order in which loops run nodes, rings read across runs, the render
// states and texture stages after a run, a locked colour write, an empty pipeline, and two
// passes on the device read back from the back buffer; then the filter patterns against
// their formulas and the setters without a node.
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/postprocess/filter_constants.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_writer.h"
#include "support/message_capture.h"
#include "support/pipeline_writer.h"
#include "support/shader_calls.h"
#include "support/target_readback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::DisplayPackages;
using test_support::PipelineRecord;
using test_support::PutU32;
using test_support::RunWithDisplay;
using test_support::StoredPipeline;
using test_support::StoredPipeLoop;
using test_support::StoredPipeNode;
using test_support::StoredPipeTarget;

constexpr int kPostProcessSize = 64;
constexpr uint32_t kQuietNode = kPipeNodeNoInputs | kPipeNodeKeepTarget | kPipeNodeNoPass;

void OpenPostProcessDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kPostProcessSize, kPostProcessSize, 32, 24, kDisplayFlagWindowed), 1);
}

bdPostProcPipe* FixupPipe(Bytes& bytes)
{
    return reinterpret_cast<bdPostProcPipe*>(
        bdFixupPostProcPipeResource(nullptr, "", 0x40a, nullptr, bytes.data(), uint32_t(bytes.size())));
}

// Frees a pipeline made outside the registry when the scope ends.
struct PipeHolder {
    bdPostProcPipe* pipe;
    ~PipeHolder()
    {
        if (pipe != nullptr)
            bdReleasePostProcPipeResource(&pipe->header);
    }
};

StoredPipeline FourQuietNodes()
{
    StoredPipeline p;
    for (const char* name : {"A", "B", "C", "D"}) {
        StoredPipeNode n;
        n.flags = kQuietNode;
        n.name = name;
        p.nodes.push_back(n);
    }
    return p;
}

std::string g_order;
int RecordNode(bdPostProcessNode* node)
{
    g_order += node->name;
    return 1;
}
int RecordAndStopAtC(bdPostProcessNode* node)
{
    g_order += node->name;
    return std::strcmp(node->name, "C") == 0 ? 0 : 1;
}

// ---- Fix-up of damaged blocks -------------------------------------------------------------

struct BadBlockCase {
    const char* name;
    void (*damage)(const StoredPipeline& p, Bytes& bytes);
};
void PrintTo(const BadBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

StoredPipeline SoundPipeline()
{
    StoredPipeline p = FourQuietNodes();
    StoredPipeTarget ring;
    ring.ringLength = 2;
    p.targets.push_back(ring);
    p.targets.push_back(StoredPipeTarget{});
    p.nodes[1].inputs = {0, 1};
    p.nodes[1].output = 1;
    p.nodes[2].flags |= kPipeNodeActions;
    p.nodes[2].actions = Bytes(12, 0);
    p.loops.push_back(StoredPipeLoop{1, 2, 3});
    return p;
}

const BadBlockCase kBadBlocks[] = {
    {"BlockShorterThanItsHead", [](const StoredPipeline&, Bytes& b) { b.resize(100); }},
    {"RingOfFive", [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeTargetOffset(p, 0) + 16, 5); }},
    {"RingIndexPastItsLength",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeTargetOffset(p, 0) + 20, 2); }},
    {"NegativeRingLength",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeTargetOffset(p, 0) + 16, 0xFFFFFFFF); }},
    {"SeventeenInputs", [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeNodeOffset(p, 1) + 192, 17); }},
    {"InputCountBeyondTheReferences",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeNodeOffset(p, 1) + 192, 3); }},
    {"InputPointsIntoANode",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeNodeOffset(p, 1), test_support::PipeNodeOffset(p, 0)); }},
    {"OutputOutsideTheBlock",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeNodeOffset(p, 1) + 196, 0x7FFFFFF0); }},
    {"NodeLinkOutsideTheBlock",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeNodeOffset(p, 0) + 240, uint32_t(b.size()) - 8); }},
    {"NodeCountLargerThanTheList", [](const StoredPipeline&, Bytes& b) { PutU32(b, 492, 5); }},
    {"TargetCountLargerThanTheBlock", [](const StoredPipeline&, Bytes& b) { PutU32(b, 488, 100000); }},
    {"NegativeLoopCount", [](const StoredPipeline&, Bytes& b) { PutU32(b, 496, 0xFFFFFFFF); }},
    {"LoopEndsBeforeItBegins",
     [](const StoredPipeline& p, Bytes& b) {
         PutU32(b, test_support::PipeLoopOffset(p, 0) + 4, test_support::PipeNodeOffset(p, 3));
     }},
    {"LoopNodeNotInTheList",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeLoopOffset(p, 0) + 8, test_support::PipeTargetOffset(p, 0)); }},
    {"ActionDataOutsideTheBlock",
     [](const StoredPipeline& p, Bytes& b) { PutU32(b, test_support::PipeNodeOffset(p, 2) + 216, uint32_t(b.size()) + 4); }},
};

class PostProcessBadBlocks : public testing::TestWithParam<BadBlockCase> {};

TEST_P(PostProcessBadBlocks, AreRefusedWithAMessage)
{
    DisplayPackages registry;
    const StoredPipeline p = SoundPipeline();
    Bytes bytes = PipelineRecord(p);
    {
        PipeHolder sound{FixupPipe(bytes)};
        ASSERT_NE(sound.pipe, nullptr) << "the undamaged block is sound";
    }
    GetParam().damage(p, bytes);
    test_support::MessageCapture messages;
    EXPECT_EQ(FixupPipe(bytes), nullptr);
    EXPECT_TRUE(messages.Has("bdFixupPostProcPipeResource:"));
}

INSTANTIATE_TEST_SUITE_P(Blocks, PostProcessBadBlocks, testing::ValuesIn(kBadBlocks),
                         test_support::CaseNameFrom(&BadBlockCase::name));

TEST(PostProcessFixup, LeavesTheStoredBytesAsTheyAreSoASecondFixupGivesTheSamePipeline)
{
    DisplayPackages registry;
    StoredPipeline p = SoundPipeline();
    p.hdrFirst = 1.5f;
    p.flags = kPipeHdrFixed;
    Bytes bytes = PipelineRecord(p);
    const Bytes before = bytes;
    PipeHolder first{FixupPipe(bytes)};
    ASSERT_NE(first.pipe, nullptr);
    EXPECT_EQ(bytes, before);
    PipeHolder second{FixupPipe(bytes)};
    ASSERT_NE(second.pipe, nullptr);
    for (bdPostProcPipe* pipe : {first.pipe, second.pipe}) {
        EXPECT_EQ(pipe->nodeCount, 4);
        EXPECT_EQ(pipe->targetCount, 2);
        EXPECT_EQ(pipe->hdrParams[0], 1.5f);
        EXPECT_EQ(pipe->flags, kPipeHdrFixed);
        EXPECT_EQ(pipe->nodes[1].inputs[1], &pipe->targets[1]) << "references land in the pipeline's own records";
        EXPECT_EQ(pipe->nodes[1].beginsLoop, &pipe->loops[0]);
        EXPECT_EQ(pipe->nodes[2].endsLoop, &pipe->loops[0]);
        EXPECT_EQ(pipe->nodes[2].actionData, bytes.data() + test_support::PipeLoopOffset(p, 1));
        EXPECT_STREQ(pipe->nodes[3].name, "D");
    }
}

TEST(PostProcessFixup, TheResolveHookSeesEachActionNodeAndTheReleaseHookEachAgain)
{
    DisplayPackages registry;
    static int resolved = 0, released = 0;
    resolved = released = 0;
    bdPostProcessHook oldResolve = nullptr, oldRelease = nullptr, oldRun = nullptr;
    bdGetPostProcessCallbacks(&oldResolve, &oldRelease, &oldRun);
    bdSetPostProcessCallbacks([](bdPostProcPipe*, bdPostProcessNode* n) { resolved += n->actionDataSize == 12; return 1; },
                              [](bdPostProcPipe*, bdPostProcessNode*) { ++released; return 1; }, nullptr);
    StoredPipeline p = SoundPipeline();
    Bytes bytes = PipelineRecord(p);
    bdPostProcPipe* pipe = FixupPipe(bytes);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(bdReleasePostProcPipeResource(&pipe->header), 1);
    EXPECT_EQ(released, 1);
    bdSetPostProcessCallbacks(oldResolve, oldRelease, oldRun);
}

// ---- Runs on the device ---------------------------------------------------------------------

struct LoopOrderCase {
    const char* name;
    std::vector<StoredPipeLoop> loops;
    bool stopAtC;
    const char* expected;
};
void PrintTo(const LoopOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

const LoopOrderCase kLoopOrders[] = {
    {"NoLoops", {}, false, "ABCD"},
    {"ThreeTimesOverBAndC", {{1, 2, 3}}, false, "ABCBCBCD"},
    {"RepeatZeroSkipsBAndC", {{1, 2, 0}}, false, "AD"},
    {"OnceOverOneNode", {{3, 3, 1}}, false, "ABCD"},
    {"TwiceOverTheFirstNode", {{0, 0, 2}}, false, "AABCD"},
    {"TwoSkippedLoopsInARow", {{0, 0, 0}, {1, 2, 0}}, false, "D"},
    {"SkippedLoopAtTheEnd", {{2, 3, 0}}, false, "AB"},
    {"WholeListTwice", {{0, 3, 2}}, false, "ABCDABCD"},
    {"FunctionAnswering0EndsTheRun", {{1, 2, 3}}, true, "ABC"},
};

class PostProcessLoopOrder : public testing::TestWithParam<LoopOrderCase> {};

TEST_P(PostProcessLoopOrder, RunsTheNodesInThisOrderEveryRun)
{
    const LoopOrderCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages registry;
        StoredPipeline p = FourQuietNodes();
        p.loops = c.loops;
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        for (int i = 0; i < 4; ++i)
            holder.pipe->nodes[i].function = c.stopAtC ? RecordAndStopAtC : RecordNode;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            g_order.clear();
            bdRenderPostProcessPipeline(holder.pipe);
            EXPECT_EQ(g_order, c.expected);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Loops, PostProcessLoopOrder, testing::ValuesIn(kLoopOrders),
                         test_support::CaseNameFrom(&LoopOrderCase::name));

int g_colourWriteSeen = -1;
bdPostProcessNode* g_nodeSeen = nullptr;
int ChangeStates(bdPostProcessNode* node)
{
    g_colourWriteSeen = bdGetRenderState(kRsColourWrite);
    g_nodeSeen = bdGetPostProcessNodeBeingRun();
    EXPECT_EQ(g_nodeSeen, node);
    bdSetRenderState(kRsDepthWrite, 1, 0);
    bdSetRenderState(kRsCullMode, 2, 0);
    bdSetRenderState(kRsLighting, 1, 0);
    bdSetTexture(3, bdGetWhiteTexture());
    return 1;
}

TEST(PostProcessRun, PutsBackTheRenderStatesItSetUnbindsEveryStageAndLeavesAlphaTestAt7)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages registry;
        StoredPipeline p = FourQuietNodes();
        p.nodes.resize(1);
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        holder.pipe->nodes[0].function = ChangeStates;
        const int states[] = {kRsDepthWrite, kRsDepthCompare, kRsColourWrite, kRsAlphaBlend, kRsBlendMode, kRsCullMode,
                              kRsLighting};
        const int values[] = {1, 3, 0x3, 1, 2, 1, 1};
        for (size_t i = 0; i < 7; ++i)
            bdSetRenderState(states[i], values[i], 0);
        bdSetTexture(5, bdGetWhiteTexture());
        g_nodeSeen = nullptr;
        bdRenderPostProcessPipeline(holder.pipe);
        EXPECT_EQ(g_nodeSeen, &holder.pipe->nodes[0]);
        EXPECT_EQ(bdGetPostProcessNodeBeingRun(), nullptr);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(bdGetRenderState(states[i]), values[i]) << "state " << states[i];
        EXPECT_EQ(bdGetRenderState(kRsAlphaTest), 7);
        for (int stage = 0; stage < kTextureStages; ++stage)
            EXPECT_EQ(bdGetStageTexture(stage), nullptr) << "stage " << stage;
        bdCloseDisplay(0);
    });
}

TEST(PostProcessRun, HonoursALockedColourWriteAndLocksItAgainWithItsValue)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages registry;
        StoredPipeline p = FourQuietNodes();
        p.nodes.resize(1);
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        holder.pipe->nodes[0].function = ChangeStates;
        bdSetRenderState(kRsColourWrite, 0x5, 0);
        bdLockRenderState(kRsColourWrite);
        g_colourWriteSeen = -1;
        bdRenderPostProcessPipeline(holder.pipe);
        EXPECT_EQ(g_colourWriteSeen, 1) << "the passes write every channel";
        EXPECT_NE(bdIsRenderStateLocked(kRsColourWrite), 0);
        EXPECT_EQ(bdGetRenderState(kRsColourWrite), 0x5);
        bdUnlockRenderState(kRsColourWrite);
        bdCloseDisplay(0);
    });
}

TEST(PostProcessRun, AnEmptyPipelineChangesNothingAndAdvancesNoRing)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages registry;
        StoredPipeline p;
        StoredPipeTarget ring;
        ring.ringLength = 3;
        ring.ringIndex = 1;
        p.targets.push_back(ring);
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        bdSetRenderState(kRsAlphaTest, 3, 0);
        bdSetTexture(2, bdGetWhiteTexture());
        bdRenderPostProcessPipeline(holder.pipe);
        EXPECT_EQ(holder.pipe->targets[0].ringIndex, 1);
        EXPECT_EQ(bdGetRenderState(kRsAlphaTest), 3);
        EXPECT_EQ(bdGetStageTexture(2), bdGetWhiteTexture());
        bdSetTexture(2, nullptr);
        bdCloseDisplay(0);
    });
}

bdRenderTarget* LoadTarget(DisplayPackages& packages, const std::string& name, uint8_t red, uint8_t green)
{
    test_support::StoredRenderTarget stored;
    stored.width = kPostProcessSize;
    stored.height = kPostProcessSize;
    stored.clear[0] = red;
    stored.clear[1] = green;
    test_support::PackageWriter writer;
    writer.Add(name, "RNDT", test_support::RenderTargetRecord(stored));
    if (packages.Load(writer.Build(), name + ".pc") == nullptr)
        return nullptr;
    return reinterpret_cast<bdRenderTarget*>(bkFindResource(test_support::PackedNameHash(name), kResourceRNDT, 0));
}

bdTexture* g_boundSeen = nullptr;
bdRenderTarget* g_targetSeen = nullptr;
int SeeBinding(bdPostProcessNode*)
{
    g_boundSeen = bdGetStageTexture(0);
    g_targetSeen = bdGetCurrentRenderTarget();
    return 1;
}

TEST(PostProcessRun, ARingOfTwoReadWithOffset1GivesTheImageOfThePreviousRun)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages packages;
        bdRenderTarget* a = LoadTarget(packages, "ring a", 0, 0);
        bdRenderTarget* b = LoadTarget(packages, "ring b", 0, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        StoredPipeline p;
        StoredPipeTarget ring;
        ring.ringLength = 2;
        ring.ringHashes = {test_support::PackedNameHash("ring a"), test_support::PackedNameHash("ring b"), 0, 0};
        p.targets.push_back(ring);
        StoredPipeNode node;
        node.inputs = {0};
        node.inputWords = {1};
        node.output = 0;
        node.flags = kPipeNodeNoPass;
        node.name = "N";
        p.nodes.push_back(node);
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        EXPECT_NE(holder.pipe->targets[0].flags & kPipeTargetNamedRing, 0u);
        holder.pipe->nodes[0].function = SeeBinding;
        bdRenderTarget* written[3] = {};
        bdTexture* read[3] = {};
        for (int run = 0; run < 3; ++run) {
            bdRenderPostProcessPipeline(holder.pipe);
            written[run] = g_targetSeen;
            read[run] = g_boundSeen;
        }
        EXPECT_EQ(written[0], a);
        EXPECT_EQ(written[1], b);
        EXPECT_EQ(written[2], a);
        EXPECT_EQ(read[1], a->textures[0]) << "the second run reads what the first wrote";
        EXPECT_EQ(read[2], b->textures[0]);
        EXPECT_EQ(holder.pipe->targets[0].ringIndex, 1);
        holder.pipe = (bdReleasePostProcPipeResource(&holder.pipe->header), nullptr);
        bdCloseDisplay(0);
    });
}

TEST(PostProcessRun, AnEmptyRingSlotEndsTheRunBeforeTheNodeRuns)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages registry;
        StoredPipeline p = FourQuietNodes();
        StoredPipeTarget ring;
        ring.ringLength = 2;
        p.targets.push_back(ring);
        p.nodes[1].inputs = {0};
        p.nodes[1].flags = kPipeNodeKeepTarget | kPipeNodeNoPass;
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        for (int i = 0; i < 4; ++i)
            holder.pipe->nodes[i].function = RecordNode;
        g_order.clear();
        bdRenderPostProcessPipeline(holder.pipe);
        EXPECT_EQ(g_order, "A");
        EXPECT_EQ(holder.pipe->targets[0].ringIndex, 1) << "the clean-up still advances the rings";
        bdCloseDisplay(0);
    });
}

TEST(PostProcessRun, TwoPassesThroughATargetReachTheBackBuffer)
{
    struct Case {
        const char* what;
        uint8_t r, g, b;
        uint32_t expected;
    };
    const Case cases[] = {
        {"red", 127, 0, 0, 0xFFFF0000},
        {"green", 0, 127, 0, 0xFF00FF00},
    };
    RunWithDisplay([&](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages packages;
        bdRenderTarget* middle = LoadTarget(packages, "middle", 0, 0);
        ASSERT_NE(middle, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            StoredPipeline p;
            StoredPipeTarget image;
            image.ringLength = 1;
            image.ringHashes = {test_support::PackedNameHash("middle"), 0, 0, 0};
            StoredPipeTarget screen;
            screen.flags = kPipeTargetBackBuffer;
            screen.ringLength = 1;
            p.targets = {image, screen};
            StoredPipeNode fill;
            fill.output = 0;
            fill.flags = kPipeNodeNoInputs;
            fill.colour = {c.r, c.g, c.b, 127};
            StoredPipeNode copy;
            copy.inputs = {0};
            copy.output = 1;
            copy.colour = {127, 127, 127, 127};
            p.nodes = {fill, copy};
            Bytes bytes = PipelineRecord(p);
            PipeHolder holder{FixupPipe(bytes)};
            ASSERT_NE(holder.pipe, nullptr);
            ASSERT_EQ(bdSetPostProcessPipeline(holder.pipe, 1, 0), 1);
            EXPECT_EQ(bdGetCurrentRenderTarget(), middle) << "the scene draws into the first target";
            ASSERT_EQ(bdBeginFrame(), 1);
            bdClear(0, 0, 255, 127, 1.0f, 0, kBindClearColour | kBindClearDepth);
            bdRunPostProcessPipeline(nullptr);
            const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
            bdEndFrame();
            ASSERT_EQ(pixels.width, kPostProcessSize);
            for (int at : {1, kPostProcessSize / 2, kPostProcessSize - 2})
                EXPECT_TRUE(test_support::PixelNear(pixels.At(at, at), c.expected)) << at;
            bdSetPostProcessPipeline(nullptr, 0, 0);
            EXPECT_EQ(bdGetCurrentRenderTarget(), bdGetBackBufferTarget());
        }
        bdCloseDisplay(0);
    });
}

// ---- Filter patterns and setters --------------------------------------------------------------

double Gauss(double x, double y, double rho)
{
    return std::exp(-(x * x + y * y) / (2 * rho * rho)) / std::sqrt(2 * 3.14159265358979 * rho * rho);
}

TEST(PostProcessFilters, TheGaussPatternHas13EntriesInColumnOrderWithUnnormalisedWeights)
{
    const float w = 320, h = 200;
    float offsets[kFilterPatternVectors][4] = {}, weights[kFilterPatternVectors][4] = {};
    bdBuildGauss5x5Pattern(w, h, offsets, weights);
    // The diamond |x| + |y| <= 2, x outer, y inner.
    const int expected[kGaussEntries][2] = {{-2, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -2}, {0, -1}, {0, 0},
                                            {0, 1},  {0, 2},   {1, -1}, {1, 0},  {1, 1},  {2, 0}};
    for (int i = 0; i < kGaussEntries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(offsets[i][0], expected[i][0] / w);
        EXPECT_FLOAT_EQ(offsets[i][1], expected[i][1] / h);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(weights[i][k], Gauss(expected[i][0], expected[i][1], 1.0), 1e-6);
    }
    EXPECT_NEAR(weights[6][0], 0.3989423, 1e-6) << "the centre weight is 1 / sqrt(2 pi)";
    EXPECT_EQ(offsets[13][0], 0.0f);
}

TEST(PostProcessFilters, TheBloomPatternMirrorsEntries1To7IntoEntries8To14)
{
    struct Case {
        float angle, tu, tv;
    };
    const float w = 256, h = 128;
    for (const Case& c : {Case{0.0f, 1.0f / w, 0.0f}, Case{1.5707963705062866f, 0.0f, 1.0f / h}}) {
        SCOPED_TRACE(c.angle);
        float offsets[kFilterPatternVectors][4] = {}, weights[kFilterPatternVectors][4] = {};
        bdBuildBloomPattern(c.angle, 3.0f, 2.0f, w, h, offsets, weights);
        EXPECT_NEAR(weights[0][0], 2 * Gauss(0, 0, 3), 1e-6);
        EXPECT_EQ(weights[0][3], 1.0f);
        for (int i = 1; i <= 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(offsets[i][0], i * c.tu, 1e-6);
            EXPECT_NEAR(offsets[i][1], i * c.tv, 1e-6);
            EXPECT_NEAR(weights[i][1], 2 * Gauss(i, 0, 3), 1e-6);
            EXPECT_EQ(weights[i][3], 1.0f);
            EXPECT_EQ(weights[i + 7][0], weights[i][0]);
            EXPECT_EQ(offsets[i + 7][0], -offsets[i][0]);
            EXPECT_EQ(offsets[i + 7][1], -offsets[i][1]);
        }
        EXPECT_EQ(weights[15][0], 0.0f) << "entry 15 carries nothing";
    }
}

TEST(PostProcessFilters, AdaptationRateAndDepthTermsFollowTheirFormulas)
{
    EXPECT_NEAR(bdAdaptationRate(1000.0f / 30.0f), 0.02, 1e-5);
    EXPECT_NEAR(bdAdaptationRate(1000.0f / 60.0f), 1 - std::sqrt(0.98), 1e-5);
    EXPECT_EQ(bdAdaptationRate(0.0f), 0.0f);
    float zNum = 0, zDen = 0;
    bdFilterDepthTerms(10.0f, 10000.0f, &zNum, &zDen);
    EXPECT_NEAR(zNum, -100000.0 / 9990.0, 1e-4);
    EXPECT_NEAR(zDen, 10000.0 / 9990.0, 1e-6);
}

TEST(PostProcessFilters, TheSamplePatternsStepByTexelsAroundTheCentre)
{
    const float w = 64, h = 32;
    float offsets[kFilterPatternVectors][4] = {};
    bdBuildDownsample4x4Pattern(w, h, offsets);
    EXPECT_FLOAT_EQ(offsets[0][0], -1.5f / w);
    EXPECT_FLOAT_EQ(offsets[0][1], -1.5f / h);
    EXPECT_FLOAT_EQ(offsets[1][0], -0.5f / w) << "columns run inside rows";
    EXPECT_FLOAT_EQ(offsets[4][1], -0.5f / h);
    EXPECT_FLOAT_EQ(offsets[15][0], 1.5f / w);
    float nine[9][4] = {};
    bdBuildLuminanceInitialPattern(w, h, nine);
    EXPECT_FLOAT_EQ(nine[1][0], -1.0f / w) << "x is the outer index here";
    EXPECT_FLOAT_EQ(nine[1][1], 0.0f);
    EXPECT_FLOAT_EQ(nine[3][0], 0.0f);
    EXPECT_FLOAT_EQ(nine[3][1], -1.0f / h);
}

TEST(PostProcessFilters, EverySetterWithoutANodeOrMaterialDoesNothingAndAnswers1)
{
    int (*const setters[])(bdPostProcessNode*) = {
        bdSetHdrFogConstants, bdSetHdrDownsample4x4Constants, bdSetHdrSampleLuminanceInitialConstants,
        bdSetHdrSampleLuminanceFinalConstants, bdSetHdrAdaptLuminanceConstants, bdSetHdrBrightPassFilterConstants,
        bdSetHdrGauss5x5Constants, bdSetHdrBloomHorizontalConstants, bdSetHdrBloomVerticalConstants,
        bdSetHdrResultConstants, bdSetDOFDownSampleConstants, bdSetDOFBlurConstants, bdSetDOFResultConstants,
        bdSetSSAOPreCalcConstants, bdSetSSAOConstants, bdSetSSAOSoftenConstants, bdSetSSAOCombineConstants};
    bdResetSSAOSettings();
    bdPostProcessNode bare{};
    for (auto* setter : setters) {
        EXPECT_EQ(setter(nullptr), 1);
        EXPECT_EQ(setter(&bare), 1);
    }
    EXPECT_EQ(bdGetSSAOSettings()->combineAngle, 0.0f) << "no filter ran, so nothing spun";
}

} // namespace

namespace {

using test_support::StoredMaterial;
using test_support::StoredMaterialPass;

test_support::StoredShaderRecord FilterPixelShader(const char* name,
                                                   const std::vector<bdConstantDescriptor>& constants,
                                                   size_t registers, const char* text)
{
    test_support::StoredShaderRecord r;
    r.name = name;
    r.descriptors = constants;
    r.registers.assign(registers, {0, 0, 0, 0});
    r.bytecode = test_support::AssembleShader(text);
    return r;
}

constexpr char kConstantColourShader[] = "ps_2_0\nmov oC0, c0\n";

// A material whose pass declares the named constants at their registers, each register
// filled with a sentinel so a write shows.
bdMaterial* FilterMaterial(DisplayPackages& packages, const char* shaderName,
                           const std::vector<std::pair<const char*, uint16_t>>& constants, uint16_t registers,
                           const char* shaderText = kConstantColourShader)
{
    std::vector<bdConstantDescriptor> descriptors;
    StoredMaterialPass pass;
    pass.pixelShader = test_support::PackedNameHash(shaderName);
    for (size_t i = 0; i < constants.size(); ++i) {
        const uint16_t first = constants[i].second;
        const uint16_t end = i + 1 < constants.size() ? constants[i + 1].second : registers;
        descriptors.push_back(test_support::StoredDescriptor(constants[i].first, kConstFloat, first, uint16_t(end - first),
                                                             1, kConstantPixelStage));
        pass.pixelConstants.push_back({HashName(constants[i].first), first});
    }
    pass.pixelValues.assign(registers, {-7, -7, -7, -7});
    test_support::PackageWriter shaders;
    shaders.Add(shaderName, "PSHR", test_support::WriteShaderRecord(FilterPixelShader(shaderName, descriptors, registers, shaderText)).bytes);
    if (packages.Load(shaders.Build(), std::string(shaderName) + ".pc") == nullptr)
        return nullptr;
    StoredMaterial stored;
    stored.techniques.resize(1);
    stored.techniques[0].passes = {pass};
    const std::string materialName = std::string(shaderName) + " material";
    test_support::PackageWriter writer;
    writer.Add(materialName, "MTRL", test_support::WriteMaterialRecord(stored).bytes);
    if (packages.Load(writer.Build(), materialName + ".pc") == nullptr)
        return nullptr;
    return reinterpret_cast<bdMaterial*>(bkFindResource(test_support::PackedNameHash(materialName), kResourceMTRL, 0));
}

std::vector<float> ConstantOf(bdMaterial* m, const char* name, int registers)
{
    std::vector<float> out(size_t(registers) * 4, 0.0f);
    const bdMaterialConstant* c = bdFindMaterialPixelConstant(m, 0, 0, HashName(name));
    if (c == nullptr)
        return {};
    bdGetMaterialConstant(m, 0, c, out.data());
    return out;
}

TEST(PostProcessFilterConstants, GaussAndBrightPassWriteTheConstantsTheMaterialDeclares)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages packages;
        bdRenderTarget* measured = LoadTarget(packages, "measured", 0, 0);
        ASSERT_NE(measured, nullptr);
        bdMaterial* gauss = FilterMaterial(packages, "gauss filter", {{"cSampleOffsets", 0}, {"cSampleWeights", 16}}, 32);
        bdMaterial* bright = FilterMaterial(packages, "bright filter", {{"cHdrLevel", 0}, {"cHdrParamA", 1}}, 2);
        ASSERT_NE(gauss, nullptr);
        ASSERT_NE(bright, nullptr);
        bdPostProcessTarget input{};
        input.ringLength = 1;
        input.ring[0] = measured;
        bdPostProcPipe pipe{};
        pipe.hdrParams[0] = 0.75f;
        pipe.hdrParams[1] = 3.0f;
        bdPostProcessNode node{};
        node.inputs[0] = &input;
        node.inputCount = 1;
        node.pipeline = &pipe;

        node.material = gauss;
        EXPECT_EQ(bdSetHdrGauss5x5Constants(&node), 1);
        const std::vector<float> offsets = ConstantOf(gauss, "cSampleOffsets", 16);
        const std::vector<float> weights = ConstantOf(gauss, "cSampleWeights", 16);
        ASSERT_EQ(offsets.size(), 64u);
        ASSERT_EQ(weights.size(), 64u);
        EXPECT_FLOAT_EQ(offsets[0], -2.0f / kPostProcessSize) << "first entry (-2 / W, 0)";
        EXPECT_FLOAT_EQ(offsets[1], 0.0f);
        EXPECT_FLOAT_EQ(offsets[6 * 4], 0.0f) << "the seventh entry is the centre";
        EXPECT_NEAR(weights[6 * 4 + 3], Gauss(0, 0, 1), 1e-6);
        EXPECT_NEAR(weights[12 * 4], Gauss(2, 0, 1), 1e-6);

        node.material = bright;
        EXPECT_EQ(bdSetHdrBrightPassFilterConstants(&node), 1);
        EXPECT_FLOAT_EQ(ConstantOf(bright, "cHdrLevel", 1)[0], 0.18f);
        EXPECT_FLOAT_EQ(ConstantOf(bright, "cHdrParamA", 1)[0], 0.75f);
        EXPECT_TRUE(ConstantOf(bright, "cHdrParamB", 1).empty()) << "an undeclared constant stays absent";
        bdCloseDisplay(0);
    });
}

// ---- Shader nodes on the device ----------------------------------------------------------------

// One minus the input's colour, alpha kept at 1.
constexpr char kInvertShader[] =
    "ps_2_0\ndef c0, 1, 1, 1, 1\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nsub r0, c0, r0\nmov r0.w, c0.w\n"
    "mov oC0, r0\n";
// The mean of the texel and its left and right neighbours (one texel is 1/64 of the target).
constexpr char kBlurShader[] =
    "ps_2_0\ndef c0, 0.015625, 0, 0, 0\ndef c1, 0.33333334, 0.33333334, 0.33333334, 0\ndef c2, 0, 0, 0, 1\n"
    "dcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nadd r1.xy, t0, c0\ntexld r1, r1, s0\nsub r2.xy, t0, c0\n"
    "texld r2, r2, s0\nadd r0, r0, r1\nadd r0, r0, r2\nmul r0, r0, c1\nadd r0, r0, c2\nmov oC0, r0\n";

// The scene's left half black and right half white; the first node inverts it into a target of
// its own, the second blurs that across into the back buffer: white on the left, black on the
// right, and at the edge the means of three texels.
TEST(PostProcessRun, AnInversionThenABlurOfShaderNodesReachTheBackBuffer)
{
    RunWithDisplay([](HWND) {
        OpenPostProcessDisplay();
        DisplayPackages packages;
        bdRenderTarget* scene = LoadTarget(packages, "scene", 0, 0);
        bdRenderTarget* inverted = LoadTarget(packages, "inverted", 0, 0);
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(inverted, nullptr);
        ASSERT_NE(FilterMaterial(packages, "invert", {}, 1, kInvertShader), nullptr);
        ASSERT_NE(FilterMaterial(packages, "blur", {}, 1, kBlurShader), nullptr);

        StoredPipeline p;
        StoredPipeTarget sceneTarget;
        sceneTarget.ringLength = 1;
        sceneTarget.ringHashes = {test_support::PackedNameHash("scene"), 0, 0, 0};
        StoredPipeTarget invertedTarget;
        invertedTarget.ringLength = 1;
        invertedTarget.ringHashes = {test_support::PackedNameHash("inverted"), 0, 0, 0};
        StoredPipeTarget screen;
        screen.flags = kPipeTargetBackBuffer;
        screen.ringLength = 1;
        p.targets = {sceneTarget, invertedTarget, screen};
        StoredPipeNode invert;
        invert.name = "invert";
        invert.inputs = {0};
        invert.output = 1;
        invert.materialHash = test_support::PackedNameHash("invert material");
        invert.colour = {127, 127, 127, 127};
        StoredPipeNode blur = invert;
        blur.name = "blur";
        blur.inputs = {1};
        blur.output = 2;
        blur.materialHash = test_support::PackedNameHash("blur material");
        p.nodes = {invert, blur};
        Bytes bytes = PipelineRecord(p);
        PipeHolder holder{FixupPipe(bytes)};
        ASSERT_NE(holder.pipe, nullptr);
        ASSERT_NE(holder.pipe->nodes[0].material, nullptr);
        ASSERT_NE(holder.pipe->nodes[1].material, nullptr);

        ASSERT_EQ(bdSetPostProcessPipeline(holder.pipe, 1, 0), 1);
        ASSERT_EQ(bdGetCurrentRenderTarget(), scene);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdSetViewport(0, 0, kPostProcessSize, kPostProcessSize);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        bdSetViewport(kPostProcessSize / 2, 0, kPostProcessSize / 2, kPostProcessSize);
        bdClear(255, 255, 255, 127, 1.0f, 0, kClearColour);  // device bytes
        bdSetViewport(0, 0, kPostProcessSize, kPostProcessSize);
        bdRunPostProcessPipeline(nullptr);
        const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
        bdEndFrame();
        bdSetPostProcessPipeline(nullptr, 0, 0);

        const std::vector<uint32_t> middle = test_support::ReadRenderTarget(inverted);
        ASSERT_EQ(middle.size(), size_t(kPostProcessSize * kPostProcessSize));
        EXPECT_TRUE(test_support::PixelNear(middle[10 * kPostProcessSize + 4], 0xFFFFFFFF))
            << "black inverted to white";
        EXPECT_TRUE(test_support::PixelNear(middle[10 * kPostProcessSize + kPostProcessSize - 4], 0xFF000000))
            << "white inverted to black";

        ASSERT_EQ(pixels.width, kPostProcessSize);
        // Column 31 is the mean of two white texels and a black one, column 32 of one white and
        // two black. The outer columns reach round the edge of the image: left out.
        const uint32_t twoThirds = 0xFF000000 | 0x010101u * 170;
        const uint32_t oneThird = 0xFF000000 | 0x010101u * 85;
        for (int y : {2, kPostProcessSize / 2, kPostProcessSize - 3}) {
            for (int x = 1; x < kPostProcessSize - 1; ++x) {
                const uint32_t expected = x < kPostProcessSize / 2 - 1 ? 0xFFFFFFFF
                                          : x == kPostProcessSize / 2 - 1 ? twoThirds
                                          : x == kPostProcessSize / 2     ? oneThird
                                                               : 0xFF000000;
                EXPECT_TRUE(test_support::PixelNear(pixels.At(x, y), expected)) << x << ", " << y;
            }
        }
        bdCloseDisplay(0);
    });
}

} // namespace
