#include "engine/core/application.h"

#include "engine/core/boot_settings.h"
#include "engine/core/display_context.h"
#include "engine/core/frame_loop.h"
#include "engine/core/fullscreen_toggle.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/class_registry.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::RecordedEngineParts;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

// The frame loop's process-wide times, put back when a test's frames are done: later tests
// in the same process step their worlds with whatever step the last frame left.
struct SavedFrameTimes {
    SavedFrameTimes()
        : step(timedelta), measured(g_measuredFrameTime), stepSixtieths(g_frameStepSixtieths),
          measuredSixtieths(g_measuredFrameTimeSixtieths), elapsedSixtieths(g_elapsedTimeSixtieths),
          elapsed(g_elapsedGameTime), counter(g_frameCounter)
    {
    }
    ~SavedFrameTimes()
    {
        timedelta = step;
        g_measuredFrameTime = measured;
        g_frameStepSixtieths = stepSixtieths;
        g_measuredFrameTimeSixtieths = measuredSixtieths;
        g_elapsedTimeSixtieths = elapsedSixtieths;
        g_elapsedGameTime = elapsed;
        g_frameCounter = counter;
    }
    SavedFrameTimes(const SavedFrameTimes&) = delete;
    SavedFrameTimes& operator=(const SavedFrameTimes&) = delete;

    float step;
    float measured;
    float stepSixtieths;
    float measuredSixtieths;
    double elapsedSixtieths;
    double elapsed;
    uint32_t counter;
};

// An application core initialised from the given command-line arguments.
struct AppFixture {
    explicit AppFixture(std::vector<std::string> arguments) : settings(std::move(arguments))
    {
        g_application = &app;
        app.Init();
    }
    ~AppFixture() { g_application = nullptr; }
    SavedFrameTimes frameTimes;  // first made, last put back
    RecordingEngineServices services;
    ScopedSettingsStore settings;
    CQApplication app;
};

TEST(RateSteps, FollowTheTargetRate)
{
    struct Case {
        int fps;
        float steps[8];
    };
    const Case cases[] = {
        {60, {60, 30, 20, 15, 12, 10, 60.0f / 7, 7.5f}},
        {30, {30, 20, 15, 12, 10, 60.0f / 7, 7.5f, 60.0f / 9}},
        {25, {25, 20, 15, 12, 10, 60.0f / 7, 7.5f, 60.0f / 9}},
        {120, {120, 60, 30, 20, 15, 12, 10, 60.0f / 7}},
    };
    for (const Case& c : cases) {
        AppFixture f({"fps=" + std::to_string(c.fps)});
        ASSERT_EQ(f.app.rateStepCount, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(f.app.rateSteps[i], c.steps[i]) << c.fps << " step " << i;
    }
}

TEST(RateSteps, FpsBelowOneIsRefusedAndSixtyStands)
{
    for (const char* fps : {"fps=0", "f=-5", "fps=abc"}) {
        MessageCapture messages;
        AppFixture f({fps});
        EXPECT_TRUE(messages.Has("CQApplication::Init: fps")) << fps;
        EXPECT_FLOAT_EQ(f.app.rateSteps[0], 60.0f) << fps;
        EXPECT_FLOAT_EQ(f.app.rateSteps[7], 7.5f) << fps;
    }
}

// A floor on the rate beyond any sane one would make every step next to nothing and stop
// game time (and "timeout" with it): it is refused, as a bad "fps" is.
TEST(ApplicationInit, MinimumRateOutsideItsRangeIsRefusedAndTenStands)
{
    struct Case {
        const char* argument;
        float rate;
        bool refused;
    };
    const Case cases[] = {
        {"minfps=1e40", 10.0f, true}, {"minfps=inf", 10.0f, true},  {"m=nan", 10.0f, true},
        {"minfps=-1", 10.0f, true},   {"minfps=1001", 10.0f, true}, {"minfps=1000", 1000.0f, false},
        {"minfps=0", 0.0f, false},    {"m=15", 15.0f, false},
    };
    for (const Case& c : cases) {
        MessageCapture messages;
        AppFixture f({c.argument});
        EXPECT_FLOAT_EQ(f.app.minimumRate, c.rate) << c.argument;
        EXPECT_EQ(messages.Has("CQApplication::Init: minfps"), c.refused) << c.argument;
    }
    // With the refused floor the step follows the frame, and the timeout comes.
    AppFixture f({"minfps=1e40", "timeout=2"});
    for (int frame = 0; frame < 3; ++frame) {
        f.services.AdvanceMs(1000);
        f.app.BeginFrame();
    }
    EXPECT_NEAR(timedelta, 0.1f, 1e-6) << "one second's frame counts as 1/10 s";
    for (int frame = 0; frame < 20; ++frame) {
        f.services.AdvanceMs(1000);
        f.app.BeginFrame();
    }
    EXPECT_EQ(f.app.quit, 1);
}

TEST(ApplicationInit, DisplayFlagsFromTheirSettings)
{
    constexpr uint32_t kDefaults = 0x40 | kDisplayFlagFrameBufferAlpha;
    struct Case {
        std::vector<std::string> arguments;
        uint32_t flags;
        uint32_t secondFlags;
    };
    const Case cases[] = {
        {{}, kDefaults, 0},
        {{"fullscreen=0"}, kDefaults | kDisplayFlagWindowed, 0},
        {{"fullscreen"}, kDefaults | kDisplayFlagWindowed, 0},  // a bare key reads 0
        {{"df=0x20", "fs=2"}, kDisplayFlagFrameBufferAlpha, 0},  // "0x20" reads as 0
        {{"df=32", "fs=2"}, kDisplayFlagFrameBufferAlpha, 0},    // 2 clears windowed
        {{"fba=0", "ref=1", "pspclip=1", "rsss=1", "mcr=1"},
         0x40 | kDisplayFlagReferenceRaster | kDisplayFlagPspClipping | kDisplayFlagStencilShadowsSoft |
             kDisplayFlagMatchConsoleRes,
         0},
        {{"pcxbgs=1"}, kDefaults, kSecondDisplayFlagGreyscale},
    };
    for (const Case& c : cases) {
        AppFixture f(c.arguments);
        EXPECT_EQ(f.app.displayFlags, c.flags) << c.arguments.size();
        EXPECT_EQ(f.app.secondDisplayFlags, c.secondFlags);
    }
}

TEST(ApplicationInit, ReadsItsSettingsAndHandsThemOn)
{
    AppFixture f({"x=1280", "yres=720", "minfps=15", "timeout=9", "rbs=6"});
    EXPECT_EQ(f.app.width, 1280);
    EXPECT_EQ(f.app.height, 720);
    EXPECT_FLOAT_EQ(f.app.halfWidth, 640.0f);
    EXPECT_FLOAT_EQ(f.app.halfHeight, 360.0f);
    EXPECT_EQ(f.app.colourDepth, 32);
    EXPECT_EQ(f.app.depthBits, 24);
    EXPECT_FLOAT_EQ(f.app.minimumRate, 15.0f);
    EXPECT_EQ(f.app.timeout, 9);
    EXPECT_FLOAT_EQ(f.app.unitScale, 1.0f);
    EXPECT_EQ(f.app.currentFrameTicks, f.services.now);
    EXPECT_EQ(f.services.calls,
              (std::vector<std::string>{"SetFontBufferSize(4096)", "SetSoundRingBuffer(6,3)", "AllocVisibleLights(32)",
                                        "SetDisplayFlags(0x20000040)"}));
}

TEST(ApplicationInit, NoRenderingZeroesDeviceSettingsUnlessGiven)
{
    AppFixture f({"dispflags=128", "verts3d=5"});
    EXPECT_TRUE(f.app.NoRendering());
    EXPECT_EQ(BootSettingInt("verts2d"), 0) << "the table says 200";
    EXPECT_EQ(BootSettingInt("stereoscopySupport"), 0);
    EXPECT_EQ(BootSettingInt("verts3d"), 5) << "the command line wins";
}

TEST(ApplicationInit, LanguageFromSettingThenSystemThenProjectDefault)
{
    // The system's language is the machine's; the project's masks are built around it.
    const int system = bGetSystemLanguage();
    if (system < kLanguageFirst || system > kLanguageLast)
        GTEST_SKIP() << "this machine's language has no language id";
    const uint32_t systemBit = 1u << system;
    constexpr uint32_t kUkFrenchGerman = (1u << 1) | (1u << 2) | (1u << 3);
    struct Case {
        const char* setting;
        uint32_t mask;
        int expected;
    };
    const Case cases[] = {
        {"language=f", kUkFrenchGerman, 2},
        {"lang=D", kUkFrenchGerman, 3},                         // codes ignore case
        {"language=it", kUkFrenchGerman | systemBit, system},   // not supported: the system's
        {"language=zz", kUkFrenchGerman & ~systemBit, 23},      // system not supported either: the default
        {"language=", systemBit, system},
        {"w=x", 0, 23},
    };
    for (const Case& c : cases) {
        RecordingEngineServices services;
        services.languageMask = c.mask;
        services.defaultLanguage = 23;
        ScopedSettingsStore settings({c.setting});
        CQApplication app;
        app.Init();
        EXPECT_EQ(app.language, c.expected) << c.setting;
        EXPECT_EQ(bkGetLanguage(), c.expected) << c.setting;
        EXPECT_EQ(app.supportedLanguageMask, c.mask);
    }
}

TEST(ApplicationInitDisplay, OpensReadsTheModeBackAndQueuesTheToggle)
{
    AllocModeFactoryTable(4);
    CQMode_FullScreenToggle::RegisterClass();
    {
        AppFixture f({});
        CQModeStack stack;
        g_modeStack = &stack;
        f.services.calls.clear();
        f.services.displayMode[0] = 1280;
        f.services.displayMode[1] = 720;
        EXPECT_EQ(f.app.InitDisplay(), 1);
        EXPECT_EQ(f.services.calls,
                  (std::vector<std::string>{"OpenDisplay(1920,1080,32,24,0x20000040)", "CreateGreyscaleShader(0x0)",
                                            "GetDisplayMode"}));
        EXPECT_EQ(f.app.width, 1280);
        EXPECT_EQ(f.app.height, 720);
        EXPECT_EQ(stack.QueuedCount(), 1);
        EXPECT_NE(stack.FindMode("CQMode_FullScreenToggle", 1, 0), nullptr) << "the toggle's push is queued";
        g_modeStack = nullptr;
    }
    {
        MessageCapture messages;
        AppFixture f({});
        EXPECT_EQ(f.app.InitDisplay(), 1);
        EXPECT_TRUE(messages.Has("CQApplication::InitDisplay: no mode stack")) << "the toggle is made but let go";
    }
    FreeModeFactoryTable();
    {
        MessageCapture messages;
        AppFixture f({});
        CQModeStack stack;
        g_modeStack = &stack;
        EXPECT_EQ(f.app.InitDisplay(), 1);
        EXPECT_EQ(stack.QueuedCount(), 0);
        EXPECT_TRUE(messages.Has("CQApplication::InitDisplay: the full-screen toggle mode is not registered"));
        g_modeStack = nullptr;
    }
}

// A full screen the desktop cannot give is asked for again as a window; only a window refused
// too ends the start-up, and the debug log says which.
TEST(ApplicationInitDisplay, AFullScreenRefusedOpensAWindowAndOnlyAWindowRefusedFails)
{
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::vector<int> results;
        int expected;
        std::vector<std::string> opens;
        const char* logged;
        bool windowedAfter;
    };
    const Case cases[] = {
        {"full screen refused, window opens", {}, {0, 1}, 1,
         {"OpenDisplay(1920,1080,32,24,0x20000040)", "OpenDisplay(1920,1080,32,24,0x20000060)"},
         "CQApplication::InitDisplay: no full-screen display of 1920 x 1080; the game runs in a window", true},
        {"both refused", {}, {0, 0}, 0,
         {"OpenDisplay(1920,1080,32,24,0x20000040)", "OpenDisplay(1920,1080,32,24,0x20000060)"},
         "CQApplication::InitDisplay: the display did not open at 1920 x 1080, 32 bits, full screen or in a window", false},
        {"window refused", {"fullscreen=0"}, {0}, 0, {"OpenDisplay(1920,1080,32,24,0x20000060)"},
         "CQApplication::InitDisplay: the display did not open at 1920 x 1080, 32 bits, in a window", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        AppFixture f(c.settings);
        f.services.openDisplayResults = c.results;
        f.services.openDisplayResult = 0;
        f.services.calls.clear();
        EXPECT_EQ(f.app.InitDisplay(), c.expected);
        std::vector<std::string> opens;
        for (const std::string& call : f.services.calls) {
            if (call.rfind("OpenDisplay(", 0) == 0)
                opens.push_back(call);
        }
        EXPECT_EQ(opens, c.opens);
        EXPECT_TRUE(messages.Has(c.logged));
        EXPECT_EQ((f.app.displayFlags & kDisplayFlagWindowed) != 0, c.windowedAfter)
            << "the application knows it runs in a window";
    }
}

TEST(ApplicationInitDisplay, SkipsTheDisplayWithoutRendering)
{
    {
        AppFixture f({"df=128"});
        f.services.calls.clear();
        EXPECT_EQ(f.app.InitDisplay(), 1);
        EXPECT_TRUE(f.services.calls.empty());
        f.app.Shutdown();
        EXPECT_EQ(f.services.calls, (std::vector<std::string>{"FreeVisibleLights"}));
    }
}

TEST(ApplicationUpdate, RunsTheServicesInOrder)
{
    AppFixture f({"x=640", "y=480"});
    RecordedEngineParts parts(f.services);
    // The global display context blends its clear colour over 4 sixtieths; one frame step
    // of 1 moves it a quarter of the way.
    parts.displayContext->SetClearColour(100, 0, 0, 127, kBlendLinear, 4.0f);
    // 3 ms per clock read: every poll of the platform modules finds its 2 ms passed.
    f.services.ticksPerRead = 3 * RecordingEngineServices::kTicksPerMs;
    f.services.AdvanceMs(3);
    f.services.calls.clear();
    f.app.requestedChangedSetting = 3;
    f.app.Update();
    EXPECT_EQ(f.services.calls,
              (std::vector<std::string>{"ResetViewport", "Module(3)", "ModeUpdate", "SwapOutputEyes",
                                        "SetViewport(0,0,640,480)", "PackageHandlerUpdate", "Module(3)",
                                        "UpdateAudioStreams", "Module(3)", "UpdateVideo", "Module(3)", "UpdateSound",
                                        "UpdateAudioService(0)", "Module(3)"}));
    EXPECT_EQ(parts.displayContext->clearColour[0], 25) << "updated once with the frame step";
    EXPECT_EQ(f.app.inputState, nullptr);
    EXPECT_EQ(f.app.currentChangedSetting, 3u);
}

TEST(ApplicationUpdate, NoRenderingLeavesTheViewportAlone)
{
    AppFixture f({"df=128"});
    RecordedEngineParts parts(f.services);
    f.app.Update();
    EXPECT_EQ(f.services.CountCalls("ResetViewport"), 0);
    EXPECT_EQ(f.services.CountCalls("SetViewport"), 0);
    EXPECT_EQ(f.services.CountCalls("ModeUpdate"), 1);
}

TEST(ApplicationUpdate, AQuitOfTheWindowSetsTheQuitFlag)
{
    AppFixture f({"df=128"});
    bSetQuitFlag(1);
    f.app.Update();
    bSetQuitFlag(0);
    EXPECT_EQ(f.app.quit, 1);
}

TEST(ApplicationBeginFrame, TimeStepIsCappedByMinimumRate)
{
    struct Case {
        double frameMs;
        float timeStep;
        float measured;
    };
    const Case cases[] = {
        {1000.0 / 60, 1.0f / 60, 1.0f / 60},
        {40.0, 0.04f, 0.04f},
        {500.0, 0.1f, 0.5f},  // minfps 10
        {100.0, 0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        AppFixture f({});
        f.services.AdvanceMs(c.frameMs);
        f.app.BeginFrame();
        EXPECT_NEAR(timedelta, c.timeStep, 1e-6) << c.frameMs;
        EXPECT_NEAR(g_measuredFrameTime, c.measured, 1e-6) << c.frameMs;
        EXPECT_NEAR(g_frameStepSixtieths, c.timeStep * 60, 1e-4);
        EXPECT_NEAR(g_measuredFrameTimeSixtieths, c.measured * 60, 1e-4);
        EXPECT_NEAR(g_elapsedGameTime, c.timeStep, 1e-6);
        EXPECT_NEAR(g_elapsedTimeSixtieths, c.timeStep * 60, 1e-4);
        EXPECT_EQ(g_frameCounter, 1u);
        EXPECT_EQ(f.services.CountCalls("ResetVertexArrays"), 1);
    }
}

TEST(ApplicationBeginFrame, EmptyIntervalKeepsThePreviousTimes)
{
    AppFixture f({});
    f.services.AdvanceMs(40);
    f.app.BeginFrame();
    f.app.BeginFrame();
    EXPECT_NEAR(timedelta, 0.04f, 1e-6);
    EXPECT_NEAR(g_measuredFrameTime, 0.04f, 1e-6);
    EXPECT_NEAR(g_elapsedGameTime, 0.08, 1e-6) << "the kept step still counts";
    EXPECT_EQ(g_frameCounter, 2u);
}

TEST(ApplicationBeginFrame, TimeoutQuitsInTheFirstFrameBeyondIt)
{
    AppFixture f({"timeout=10", "minfps=1"});
    for (int frame = 1; frame <= 10; ++frame) {
        f.services.AdvanceMs(1000);
        f.app.BeginFrame();
        EXPECT_EQ(f.app.quit, 0) << frame;
    }
    f.services.AdvanceMs(1000);
    f.app.BeginFrame();
    EXPECT_EQ(f.app.quit, 1);
}

TEST(ApplicationBeginFrame, LostParentWindowQuitsWithAMessage)
{
    MessageCapture messages;
    AppFixture f({});
    f.services.parentLost = true;
    f.services.AdvanceMs(16);
    f.app.BeginFrame();
    EXPECT_EQ(f.app.quit, 1);
    EXPECT_TRUE(messages.Has("********* Parent window lost. Quiting Korvex ********"));
}

} // namespace
