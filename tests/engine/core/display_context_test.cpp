#include "engine/core/display_context.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

namespace {

using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

struct DisplayContextTest : testing::Test {
    void SetUp() override
    {
        app.width = 800;
        app.height = 600;
        g_application = &app;
    }
    void TearDown() override { g_application = nullptr; }
    CQApplication app;
    RecordingEngineServices services;
};

TEST_F(DisplayContextTest, DerivedValuesAreValidFromConstruction)
{
    CQDisplayContext context;
    const int32_t clear[4] = {0, 0, 0, 127};
    const int32_t fog[3] = {127, 127, 127};
    const int32_t viewport[4] = {0, 0, 800, 600};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(context.clearColour[i], clear[i]);
        EXPECT_EQ(context.viewport[i], viewport[i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(context.fogColour[i], fog[i]);
    EXPECT_FLOAT_EQ(context.fogNear, 10.0f);
    EXPECT_FLOAT_EQ(context.fogFar, 10000.0f);
}

TEST_F(DisplayContextTest, SettersApplyAtOnceOrBlendOrDoNothing)
{
    CQDisplayContext context;
    context.SetClearColour(10, 20, 30, 40, kBlendNone, 5.0f);
    EXPECT_EQ(context.clearColour[0], 0);
    context.SetClearColour(10, 20, 30, 40, kBlendAtOnce, 5.0f);
    EXPECT_EQ(context.clearColour[2], 30) << "visible before any update";
    context.SetFogRange(5.0f, 50.0f, kBlendEaseOut, 0.0f);
    EXPECT_FLOAT_EQ(context.fogFar, 50.0f) << "a zero duration cannot start a blend";
    EXPECT_EQ(context.fogRange.kind, 0);

    context.SetFogColour(27, 127, 0, kBlendLinear, 10.0f);
    context.Update(5.0f);
    // Half way from 127 to 27, and from 127 to 0 (127 * 0.5 = 63.5, truncated).
    EXPECT_EQ(context.fogColour[0], 77);
    EXPECT_EQ(context.fogColour[1], 127);
    EXPECT_EQ(context.fogColour[2], 63);
    context.Update(5.0f);
    EXPECT_EQ(context.fogColour[2], 0);
    EXPECT_EQ(context.fogColourBlend.kind, 0);
}

TEST_F(DisplayContextTest, ANegativeViewportSizeFollowsTheDisplay)
{
    CQDisplayContext context;
    context.SetViewport(0, 0, -1, -1, kBlendAtOnce, 0.0f);
    app.width = 1024;
    app.height = 768;
    context.Update(1.0f);
    EXPECT_EQ(context.viewport[2], 1024);
    EXPECT_EQ(context.viewport[3], 768);
}

struct StereoCase {
    uint32_t layout;
    int fourWay;
    int eye;
    int row;
    int expected[4];
};

TEST_F(DisplayContextTest, StereoLayoutsDivideTheViewportPerEye)
{
    services.screenWidth = 1280;
    services.screenHeight = 720;
    services.outputStereo = 1;
    const StereoCase cases[] = {
        {kStereoLayoutSideBySide, 0, 0, 0, {0, 0, 640, 720}},
        {kStereoLayoutSideBySide, 0, 3, 0, {640, 0, 640, 720}},
        {kStereoLayoutTopBottom, 0, 3, 0, {0, 360, 1280, 360}},
        {kStereoLayoutQuarter, 0, 3, 1, {0, 0, 640, 360}},
        {0, 1, 3, 1, {640, 360, 640, 360}},
    };
    for (const StereoCase& c : cases) {
        CQDisplayContext context;
        context.flags = kDisplayContextViewport;
        context.SetViewport(0, 0, 1280, 720, kBlendAtOnce, 0.0f);
        services.outputLayout = c.layout;
        services.outputFourWay = c.fourWay;
        services.outputEye = c.eye;
        services.outputRow = c.row;
        services.calls.clear();
        context.Apply(1);
        const std::string expected = "SetViewport(" + std::to_string(c.expected[0]) + "," + std::to_string(c.expected[1]) +
                                     "," + std::to_string(c.expected[2]) + "," + std::to_string(c.expected[3]) + ")";
        ASSERT_FALSE(services.calls.empty());
        EXPECT_EQ(services.calls[0], expected) << "layout " << c.layout << " eye " << c.eye;
    }
}

TEST_F(DisplayContextTest, APostProcessTargetScalesTheViewport)
{
    int pipeline = 0, target = 0;
    services.postProcessPipeline = &pipeline;
    services.pipelineTarget = &target;
    services.currentRenderTarget = &target;
    services.renderTargetSize[0] = 320;
    services.renderTargetSize[1] = 240;
    CQDisplayContext context;
    context.flags = kDisplayContextViewport;
    context.SetViewport(64, 48, 640, 480, kBlendAtOnce, 0.0f);
    context.Apply(1);
    EXPECT_EQ(services.calls[0], "SetViewport(32,24,320,240)");
}

TEST_F(DisplayContextTest, SkippingTheClearStillSetsViewportAndFog)
{
    CQDisplayContext context;
    context.flags = kDisplayContextViewport | kDisplayContextFog | kDisplayContextClear | kDisplayContextClearDepth;
    context.Apply(1);
    const std::vector<std::string> expected = {"SetViewport(0,0,800,600)", "SetFogRange(10,10000)",
                                               "SetFogColour(127,127,127)", "SetRenderState(27,1)"};
    EXPECT_EQ(services.calls, expected);
    EXPECT_EQ(g_currentDisplayContext, &context);

    CQDisplayContext noFog;
    services.calls.clear();
    noFog.Apply(0);
    EXPECT_EQ(services.calls, std::vector<std::string>({"SetFogRange(1e+06,1.1e+06)", "SetRenderState(27,0)"}));
}

// A mode that renders with a given display context.
class RenderingMode : public CQMode {
public:
    explicit RenderingMode(CQDisplayContext* context) : CQMode("Rendering")
    {
        modeFlags &= ~kModeFlagOwnedByStack;
        callbackKinds = kModeKindBit(kModeCallbackRender);
        displayContext = context;
    }
    ~RenderingMode() override { displayContext = nullptr; }
    void Render() override {}
};

TEST_F(DisplayContextTest, OnlyContextsAfterTheFirstRenderingModeClearTheViewport)
{
    ScopedSettingsStore settings;
    CQModeStack stack;
    g_modeStack = &stack;
    CQDisplayContext first, later;
    RenderingMode mode(&first);
    stack.QueuePushMode(nullptr, &mode, kModePushAbove, 0);
    stack.ProcessActions();

    first.flags = later.flags = kDisplayContextClear | kDisplayContextClearDepth;
    later.SetClearColour(1, 2, 3, 127, kBlendAtOnce, 0.0f);
    first.Apply(0);
    EXPECT_EQ(services.CountCalls("Clear(0,0,0,0,1,0,16)"), 1);
    EXPECT_EQ(services.CountCalls("Clear"), 1) << "the first rendering mode's context clears no colour";
    later.Apply(0);
    EXPECT_EQ(services.CountCalls("Clear(1,2,3,127,0,0,15)"), 1);

    later.flags = kDisplayContextClear | kDisplayContextQuadClear;
    later.SetClearColour(10, 20, 30, 64, kBlendAtOnce, 0.0f);
    services.calls.clear();
    later.Apply(0);
    EXPECT_EQ(services.CountCalls("Clear"), 0);
    EXPECT_EQ(services.CountCalls("DrawPrimitiveDefault(4,4)"), 1);
    ASSERT_EQ(services.drawnVertices.size(), 4u);
    EXPECT_FLOAT_EQ(services.drawnVertices[0].x, -400.0f);
    EXPECT_FLOAT_EQ(services.drawnVertices[1].y, 300.0f);
    EXPECT_FLOAT_EQ(services.drawnVertices[3].x, 400.0f);
    const std::vector<std::string> pops = {services.calls[services.calls.size() - 3],
                                           services.calls[services.calls.size() - 2], services.calls.back()};
    EXPECT_EQ(pops, std::vector<std::string>({"PopRenderState(1)", "PopRenderState(5)", "PopRenderState(4)"}));

    stack.PopAll(1, 0);
    g_modeStack = nullptr;
}

} // namespace
