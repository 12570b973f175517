// Post-processing filter features: every class is found in the engine's action table under
// the hash of its name; faProcessHDR writes the current pipeline's HDR values unless the
// pipeline fixes them and runs it, and changes nothing without a pipeline; a filter run by a
// node of a running pipeline reaches that node, and outside a pipeline does nothing.
#include "display/postprocess/pipeline.h"
#include "engine/animation/package_user_data.h"
#include "engine/features/postprocess/postprocess_features.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/display_packages.h"
#include "support/pipeline_writer.h"

#include "../engine_feature_fixture.h"
#include "../feature_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::PipelineRecord;
using test_support::StoredPipeline;
using test_support::StoredPipeNode;

const char* const kFilterNames[] = {
    "faPostProcessingFilterDOFDownSample", "faPostProcessingFilterDOFBlur",
    "faPostProcessingFilterDOFResult", "faPostProcessingFilterHdrFog",
    "faPostProcessingFilterHdrDownsample4x4", "faPostProcessingFilterHdrSampleLuminanceInitial",
    "faPostProcessingFilterHdrSampleLuminanceFinal", "faPostProcessingFilterHdrAdaptLuminance",
    "faPostProcessingFilterHdrBrightPassFilter", "faPostProcessingFilterHdrGauss5x5",
    "faPostProcessingFilterHdrBloomRTHorizontal", "faPostProcessingFilterHdrBloomRTVertical",
    "faPostProcessingFilterHdrResult", "faPostProcessingFilterSSAOPreCalc",
    "faPostProcessingFilterSSAO", "faPostProcessingFilterSSAOSoften",
    "faPostProcessingFilterSSAOCombine", "faPostProcessingFilterZvRenderDownsample",
    "faPostProcessingFilterZvRenderBloomRescaleLuminance", "faPostProcessingFilterZvRenderBloomBlurHorizontal",
    "faPostProcessingFilterZvRenderBloomBlurVertical", "faPostProcessingFilterZvRenderBloomResult",
};

// A functions-only pipeline of one code node: runs without a device.
struct OneNodePipeline {
    test_support::DisplayPackages registry;
    Bytes bytes;
    bdPostProcPipe* pipe = nullptr;
    explicit OneNodePipeline(uint32_t flags)
    {
        StoredPipeline p;
        p.flags = kPipeFunctionsOnly | flags;
        p.hdrFirst = 0.25f;
        p.hdrSecond = 0.5f;
        StoredPipeNode n;
        n.name = "N";
        p.nodes.push_back(n);
        bytes = PipelineRecord(p);
        pipe = reinterpret_cast<bdPostProcPipe*>(
            bdFixupPostProcPipeResource(nullptr, "", 0x40b, nullptr, bytes.data(), uint32_t(bytes.size())));
    }
    ~OneNodePipeline()
    {
        bdSetPostProcessPipeline(nullptr, 0, 0);
        if (pipe != nullptr)
            bdReleasePostProcPipeResource(&pipe->header);
    }
};

int g_runs = 0;
int CountRun(bdPostProcessNode*)
{
    ++g_runs;
    return 1;
}

TEST(PostProcessFeatures, EveryFilterIsFoundUnderItsNameAndMakesABlockWithoutParameters)
{
    for (const char* name : kFilterNames) {
        SCOPED_TRACE(name);
        std::unique_ptr<CQFunctionActionParms> block = feature_test::BlockFromEngineRecord(name, false);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(feature_test::ParameterTypes(block.get()).empty());
    }
    std::unique_ptr<CQFunctionActionParms> hdr = feature_test::BlockFromEngineRecord("faProcessHDR", false);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(feature_test::ParameterTypes(hdr.get()).size(), 2u);
}

struct ProcessHdrCase {
    const char* what;
    uint32_t pipelineFlags;
    float expectFirst, expectSecond;
};

TEST(PostProcessFeatures, ProcessHdrWritesTheValuesUnlessThePipelineFixesThemAndRunsIt)
{
    const ProcessHdrCase cases[] = {
        {"free values", 0, 0.9f, 2.0f},
        {"fixed values", kPipeHdrFixed, 0.25f, 0.5f},
    };
    for (const ProcessHdrCase& c : cases) {
        SCOPED_TRACE(c.what);
        OneNodePipeline pipeline(c.pipelineFlags);
        ASSERT_NE(pipeline.pipe, nullptr);
        pipeline.pipe->nodes[0].function = CountRun;
        ASSERT_EQ(bdSetPostProcessPipeline(pipeline.pipe, 1, 0), 1);
        const FeatureTableEntry* record = feature_test::EngineAction(kProcessHDRHash);
        ASSERT_NE(record, nullptr);
        std::unique_ptr<faProcessHDR> action(feature_test::MakeEngineFeature<faProcessHDR>(record));
        g_runs = 0;
        EXPECT_EQ(record->execute(action.get()), 1);
        EXPECT_EQ(g_runs, 1);
        EXPECT_EQ(pipeline.pipe->hdrParams[0], c.expectFirst);
        EXPECT_EQ(pipeline.pipe->hdrParams[1], c.expectSecond);
    }
}

TEST(PostProcessFeatures, ProcessHdrWithoutAPipelineRunsNothing)
{
    OneNodePipeline pipeline(0);
    ASSERT_NE(pipeline.pipe, nullptr);
    pipeline.pipe->nodes[0].function = CountRun;
    bdSetPostProcessPipeline(nullptr, 0, 0);
    const FeatureTableEntry* record = feature_test::EngineAction(kProcessHDRHash);
    ASSERT_NE(record, nullptr);
    std::unique_ptr<faProcessHDR> action(feature_test::MakeEngineFeature<faProcessHDR>(record));
    g_runs = 0;
    EXPECT_EQ(record->execute(action.get()), 0);
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(pipeline.pipe->hdrParams[0], 0.25f);
}

TEST(PostProcessFeatures, FiltersOutsideAPipelineNodeDoNothingAndAnswerTheSettersOne)
{
    for (const char* name : kFilterNames) {
        SCOPED_TRACE(name);
        const FeatureTableEntry* record = feature_test::EngineAction(HashName(name));
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->execute, nullptr);
        std::unique_ptr<CQFunctionActionParms> block(record->create(nullptr));
        const bool empty = std::string(name).find("ZvRender") != std::string::npos;
        EXPECT_EQ(record->execute(block.get()), empty ? 0 : 1);
    }
}

} // namespace

namespace {

// The package's steps installed as the display's action-node hooks for one test.
struct StepHooks {
    bdPostProcessHook resolve = nullptr, release = nullptr, run = nullptr;
    StepHooks()
    {
        bdGetPostProcessCallbacks(&resolve, &release, &run);
        InstallPostProcessStepHooks();
    }
    ~StepHooks() { bdSetPostProcessCallbacks(resolve, release, run); }
};

TEST(PostProcessSteps, AnActionNodesStoredListIsBuiltAtFixupRunEachRunAndDestroyedWithThePipeline)
{
    feature_test::ScopedTestFeatures features;
    StepHooks hooks;
    test_support::DesignerDataWriter data(false);
    data.Int(0);
    feature_test::StoredEntry a;
    a.tag = 51;
    feature_test::StoredEntry b;
    b.tag = 52;
    feature_test::WriteEntry(data, a);
    feature_test::WriteEntry(data, b);
    const std::string text = "1 2 2 " + data.Text();
    StoredPipeline p;
    p.flags = kPipeFunctionsOnly;
    StoredPipeNode n;
    n.name = "steps";
    n.flags = kPipeNodeActions;
    n.actions.assign(text.begin(), text.end());
    p.nodes.push_back(n);
    test_support::DisplayPackages registry;
    Bytes bytes = PipelineRecord(p);
    auto* pipe = reinterpret_cast<bdPostProcPipe*>(
        bdFixupPostProcPipeResource(nullptr, "", 0x40c, nullptr, bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(pipe, nullptr);
    EXPECT_NE(pipe->nodes[0].actions, nullptr);
    EXPECT_EQ(pipe->nodes[0].actionCount, 2u);
    bdRunPostProcessPipeline(pipe);
    bdRunPostProcessPipeline(pipe);
    EXPECT_EQ(feature_test::TheLog().calls, (std::vector<std::string>{"fire 51", "fire 52", "fire 51", "fire 52"}));
    EXPECT_EQ(bdReleasePostProcPipeResource(&pipe->header), 1);
    EXPECT_EQ(feature_test::TheLog().live, 0);
}

} // namespace
