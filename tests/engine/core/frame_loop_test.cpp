#include "engine/core/frame_loop.h"

#include "engine/core/application.h"
#include "engine/core/blend_curves.h"
#include "engine/core/display_context.h"
#include "engine/core/interface_variables.h"
#include "engine/core/mode.h"
#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using test_support::RecordedEngineParts;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

constexpr uint64_t kTicksPerMs = RecordingEngineServices::kTicksPerMs;

struct FrameLoop : testing::Test {
    void Start(std::vector<std::string> arguments)
    {
        settings = std::make_unique<ScopedSettingsStore>(std::move(arguments));
        g_application = &app;
        app.Init();
        services.calls.clear();
        services.ticksPerRead = 1;  // 1 us per clock read, so a spin moves on
    }
    void TearDown() override { g_application = nullptr; }
    // Milliseconds from the end of the last present to now.
    double SincePresentMs() const { return double(services.now - services.presentEnd) / double(kTicksPerMs); }

    RecordingEngineServices services;
    std::unique_ptr<ScopedSettingsStore> settings;
    CQApplication app;
};

TEST_F(FrameLoop, PacingSnapsTheMeasuredRateDownToAStep)
{
    Start({});
    struct Case {
        double measuredRate;
        double targetRate;  // 0: not waited for
    };
    const Case cases[] = {
        {45.0, 30.0}, {25.0, 20.0}, {59.9, 30.0}, {14.0, 12.0}, {12.5, 12.0}, {7.6, 7.5}, {60.0, 0.0}, {200.0, 0.0},
    };
    for (const Case& c : cases) {
        services.calls.clear();
        const uint64_t t0 = services.now;
        services.presentEnd = t0 - uint64_t(double(kTicksPerMs) * 1000.0 / c.measuredRate);
        services.presentMs = 0.0f;
        EnginePaceFrame(t0);
        if (c.targetRate == 0.0) {
            EXPECT_TRUE(services.calls.empty()) << c.measuredRate;
            continue;
        }
        const double frameMs = 1000.0 / c.targetRate;
        EXPECT_GE(SincePresentMs(), frameMs) << c.measuredRate;
        EXPECT_LT(SincePresentMs(), frameMs + 0.1) << c.measuredRate;
    }
}

TEST_F(FrameLoop, WaitSleepsThenYieldsThenSpins)
{
    Start({});
    services.presentEnd = services.now;
    services.presentMs = 0.0f;
    EngineWaitFrame(0.0f, 30.0f);
    // 33.33 ms: 1 ms sleeps while more than 2 ms remain, yields while more than 0.5 ms.
    EXPECT_EQ(services.CountCalls("Sleep(1)"), 32);
    const int yields = services.CountCalls("Sleep(0)");
    EXPECT_GE(yields, 15);
    EXPECT_LE(yields, 17);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(services.calls[size_t(i)], "Sleep(1)");
    EXPECT_GE(SincePresentMs(), 1000.0 / 30);
    EXPECT_LT(SincePresentMs(), 1000.0 / 30 + 0.05);
}

TEST_F(FrameLoop, PresentTimeIsTakenOffTheBudget)
{
    Start({});
    services.presentEnd = services.now;
    services.presentMs = 20.0f;
    EngineWaitFrame(0.0f, 30.0f);
    EXPECT_GE(SincePresentMs(), 1000.0 / 30 - 20);
    EXPECT_LT(SincePresentMs(), 1000.0 / 30 - 20 + 0.05);

    services.calls.clear();
    services.presentEnd = services.now;
    services.presentMs = 50.0f;  // the present alone took longer than the frame
    EngineWaitFrame(0.0f, 30.0f);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(FrameLoop, TargetOf59WaitsAndOf60DoesNot)
{
    Start({});
    services.presentEnd = services.now;
    EngineWaitFrame(0.0f, 60.0f);
    EXPECT_TRUE(services.calls.empty());
    EXPECT_LT(SincePresentMs(), 0.01);
    EngineWaitFrame(0.0f, 59.0f);
    EXPECT_GE(SincePresentMs(), 1000.0 / 59);
}

TEST_F(FrameLoop, FramePresentsBetweenUnlockAndLockThenBeginsTheNext)
{
    Start({"x=640", "y=480"});
    RecordedEngineParts parts(services);
    services.presentEnd = services.now;
    parts.modeWorkTicks = 5 * kTicksPerMs;  // a fast frame: pacing waits to 60
    EngineFrame(nullptr);
    std::vector<std::string> order;
    for (const std::string& call : services.calls) {
        if (call.rfind("Sleep", 0) != 0 && call.rfind("Module", 0) != 0)
            order.push_back(call);
    }
    // Without a mode that clears, the global display context gives the present rectangle.
    EXPECT_EQ(order, (std::vector<std::string>{"ResetViewport", "ModeUpdate", "SwapOutputEyes",
                                               "SetViewport(0,0,640,480)", "PackageHandlerUpdate",
                                               "UpdateAudioStreams", "UpdateVideo", "UpdateSound",
                                               "UpdateAudioService(0)", "UnlockRecordingBuffers",
                                               "PresentFrame(0,0,640,480,1)", "LockRecordingBuffers",
                                               "ResetVertexArrays"}));
    EXPECT_EQ(g_frameCounter, 1u);
}

TEST_F(FrameLoop, PresentRectangleIsTheFirstClearingRenderModesViewport)
{
    Start({"x=640", "y=480"});
    RecordedEngineParts parts(services);
    CQDisplayContext own;
    own.flags = kDisplayContextClear;
    own.SetViewport(10, 20, 300, 200, kBlendAtOnce, 0.0f);
    parts.mode->SetDisplayContext(&own);
    parts.mode->SetCallbackMask(kModeKindBit(kModeCallbackRender), kModeKindBit(kModeCallbackRender));
    services.presentEnd = services.now;
    // The mode counts as rendering from the ordering at the end of the mode stack's update.
    EngineFrame(nullptr);
    EXPECT_EQ(services.CountCalls("PresentFrame(10,20,300,200,1)"), 1);

    own.flags = 0;  // a context that does not clear leaves it to the global one
    services.calls.clear();
    EngineFrame(nullptr);
    EXPECT_EQ(services.CountCalls("PresentFrame(0,0,640,480,1)"), 1);
    parts.mode->SetDisplayContext(nullptr);
}

TEST_F(FrameLoop, PaceWaitTicksRecordTheWait)
{
    Start({"fps=30"});
    RecordedEngineParts parts(services);
    services.presentEnd = services.now;
    parts.modeWorkTicks = 10 * kTicksPerMs;
    EngineFrame(nullptr);
    // 10 ms of work, then a wait to 1/30 s after the last present.
    const double waitedMs = double(app.paceWaitTicks) / double(kTicksPerMs);
    EXPECT_GE(waitedMs, 1000.0 / 30 - 10 - 0.1);
    EXPECT_LT(waitedMs, 1000.0 / 30 - 10 + 0.1);
    EXPECT_GT(services.CountCalls("Sleep(1)"), 0);
}

TEST_F(FrameLoop, NoRenderingSkipsPresentAndPacingButStillSteps)
{
    Start({"dispflags=128"});
    RecordedEngineParts parts(services);
    g_interfaceVariables = nullptr;
    CQInterfaceVariables variables;
    ASSERT_EQ(variables.Register("timedelta", &timedelta, 0.0f, FLT_MAX, 1.0f, 1), 1);
    parts.modeWorkTicks = 25 * kTicksPerMs;
    services.ticksPerRead = 0;
    EngineFrame(nullptr);
    EXPECT_EQ(services.CountCalls("PresentFrame"), 0);
    EXPECT_EQ(services.CountCalls("LockRecordingBuffers"), 0);
    EXPECT_EQ(services.CountCalls("UnlockRecordingBuffers"), 0);
    EXPECT_EQ(services.CountCalls("Sleep"), 0);
    EXPECT_EQ(services.CountCalls("ModeUpdate"), 1);
    EXPECT_EQ(g_frameCounter, 1u);

    InterfaceVariable entry{};
    entry.nameHash = HashName("timedelta");
    ASSERT_EQ(variables.Lookup(&entry), 1);
    EXPECT_FLOAT_EQ(*static_cast<float*>(entry.value), 1.0f / 40) << "25 ms of work";
}

TEST_F(FrameLoop, FrameWithoutAnApplicationCoreDoesNothing)
{
    g_application = nullptr;
    test_support::MessageCapture messages;
    EngineFrame(nullptr);
    EXPECT_TRUE(services.calls.empty());
    EXPECT_TRUE(messages.Has("EngineFrame:"));
}

} // namespace
