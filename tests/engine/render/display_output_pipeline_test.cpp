// The program's render port answers the engine's pipeline calls from the display's
// post-processing pipelines: the current one, switching it, and the target it renders into.
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "engine/render/display_output_port.h"
#include "support/display_packages.h"
#include "support/pipeline_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayOutputPipeline, ThePortSwitchesTheDisplaysPipelineAndAnswersItsMainTarget)
{
    test_support::DisplayPackages registry;
    test_support::StoredPipeline p;
    test_support::StoredPipeTarget ring;
    ring.ringLength = 2;
    ring.ringIndex = 1;
    p.targets.push_back(ring);
    test_support::StoredPipeNode node;
    node.name = "N";
    p.nodes.push_back(node);
    test_support::Bytes bytes = test_support::PipelineRecord(p);
    auto* pipe = reinterpret_cast<bdPostProcPipe*>(
        bdFixupPostProcPipeResource(nullptr, "", 0x40d, nullptr, bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(pipe, nullptr);
    bdRenderTarget first{};
    bdRenderTarget second{};
    pipe->targets[0].ring[0] = &first;
    pipe->targets[0].ring[1] = &second;

    DisplayOutputPort port;
    EXPECT_EQ(port.CurrentPostProcessPipeline(), nullptr);
    port.SetPostProcessPipeline(pipe);
    EXPECT_EQ(port.CurrentPostProcessPipeline(), pipe);
    EXPECT_EQ(bdGetPostProcessPipeline(), pipe);
    EXPECT_EQ(port.PostProcessPipelineTarget(nullptr), &second) << "the current slot of the first target";
    EXPECT_EQ(port.PostProcessPipelineTarget(pipe), &second);
    port.SetPostProcessPipeline(nullptr);
    EXPECT_EQ(port.CurrentPostProcessPipeline(), nullptr);
    EXPECT_EQ(bdCurrentPostProcessMainTarget(), nullptr);
    pipe->targets[0].ring[0] = pipe->targets[0].ring[1] = nullptr;
    bdReleasePostProcPipeResource(&pipe->header);
}

} // namespace
