// The engine's own render back end, in use until the back end installs its port: nothing
// is recorded and no display output exists; asking for one is answered once.

#include "engine/core/render_hooks.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(FallbackRenderBackEnd, HasNoOutputAndSaysSoOnce)
{
    RenderPort render;
    test_support::MessageCapture messages;
    render.InitDisplayOutput();
    render.InitDisplayOutput();
    EXPECT_EQ(messages.CountStartingWith("InitDisplayOutput: no render back end"), 1);
    EXPECT_EQ(render.OutputActive(), 0);
    EXPECT_EQ(render.OutputEyeRecord(), nullptr);
    EXPECT_EQ(render.CurrentPostProcessPipeline(), nullptr);
}

} // namespace
