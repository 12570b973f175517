// Engine start-up, the frame loop and shutdown with the recording services: the order of
// the calls, what a failing step leaves behind, the boot content, and one package loaded by
// the real background loader from a file made by the package writer. The kernel services
// the engine's objects need stand in for the platform layer, which cannot start inside a
// test program.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../core/engine_kernel.h"
#include "../resources/resource_fixture.h"
#include "display/device/display.h"
#include "display/resources/buffers.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/app_globals.h"
#include "engine/core/application.h"
#include "engine/core/boot_settings.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/debug_cameras.h"
#include "engine/core/display_context.h"
#include "engine/core/frame_loop.h"
#include "engine/core/fullscreen_toggle.h"
#include "engine/core/interface_variables.h"
#include "engine/core/lighting_context.h"
#include "engine/core/mode_stack.h"
#include "engine/core/quad_index_buffer.h"
#include "engine/core/settings.h"
#include "engine/core/world_hooks.h"
#include "engine/registry/class_registry.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/startup/engine_main.h"
#include "platform/app/command_line.h"
#include "platform/app/display_flags.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/task_pool.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

using test_support::RecordingEngineServices;

// The recording services with the kernel services the engine's objects need, started in
// the platform layer's place and stopped once the engine has shut down.
class EngineTestServices : public RecordingEngineServices {
public:
    bool startLoader = false;

    // Called as each frame begins the next, once per frame.
    std::function<void(int frame)> onFrame;
    int frames = 0;
    void ResetVertexArrays() override
    {
        RecordingEngineServices::ResetVertexArrays();
        ++frames;
        if (onFrame)
            onFrame(frames);
    }
    void StartKernel()
    {
        engine_tests::StartTestKernel(startLoader);
        started_ = true;
    }
    void StopKernel()
    {
        if (!started_)
            return;
        started_ = false;
        engine_tests::StopTestKernel();
    }

private:
    bool started_ = false;
};

// The heap and category of a block, and the blocks of that category in use in that heap
// (not those kept in a thread cache or a recycle list).
struct BlockPlace {
    bkHeap* heap;
    const char* category;
};

BlockPlace PlaceOf(const void* data)
{
    const auto* header = reinterpret_cast<const bkBlockHeader*>(static_cast<const uint8_t*>(data) - kBlockHeaderSize);
    return {header->heap, header->category};
}

int BlocksIn(const BlockPlace& place)
{
    bkFlushDelayedFrees(1);
    bkScopedLock guard((place.heap->flags & kHeapHasLock) ? place.heap->lock : nullptr);
    int count = 0;
    for (const bkBlockHeader* block = place.heap->area.first; block != nullptr; block = block->next) {
        if ((block->flags & kBlockInUse) != 0 && (block->flags & (kBlockThreadCached | kBlockParked)) == 0 &&
            block->category == place.category)
            ++count;
    }
    return count;
}

// The name of a recorded call, without its arguments.
std::string NameOf(const std::string& call)
{
    return call.substr(0, call.find('('));
}

class EngineMainTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
    void TearDown() override
    {
        if (globals_ != nullptr || g_application != nullptr)
            EngineShutdown(&globals_);
        services_.StopKernel();
        bFreeCommandLine();
    }

    // Start-up with the test's kernel in the platform layer's place.
    int Start(const std::string& arguments)
    {
        bSplitCommandLineText(("wendral.exe " + arguments).c_str());
        EngineStartupBeforePlatform();
        services_.StartKernel();
        return EngineStartupOnPlatform(&globals_);
    }
    void Stop()
    {
        mark_ = services_.calls.size();
        EngineShutdown(&globals_);
    }
    // Names of the recorded calls from `from` on that are among `names` (by name, or by the
    // whole call), in order.
    std::vector<std::string> Calls(const std::vector<std::string>& names, size_t from = 0) const
    {
        std::vector<std::string> seen;
        for (size_t i = from; i < services_.calls.size(); ++i) {
            const std::string& call = services_.calls[i];
            const std::string name = NameOf(call);
            if (std::find(names.begin(), names.end(), name) != names.end())
                seen.push_back(name);
            else if (std::find(names.begin(), names.end(), call) != names.end())
                seen.push_back(call);
        }
        return seen;
    }
    std::vector<std::string> ShutdownCalls(const std::vector<std::string>& names) const { return Calls(names, mark_); }
    // The first recorded call of this name, with its arguments.
    std::string Find(const std::string& name) const
    {
        for (const std::string& call : services_.calls) {
            if (NameOf(call) == name)
                return call;
        }
        return "";
    }

    EngineTestServices services_;
    CQAppGlobals* globals_ = nullptr;
    size_t mark_ = 0;
};

// The platform layer starts between ConfigureAudio and StartAudioService.
const std::vector<std::string> kStartupSteps = {
    "GameProjectSettings", "ConfigureAudio",      "StartAudioService",    "GamePreInit",
    "CreateMediaManagers", "CreateFeatureRegistries", "RegisterEngineFeatureTables", "GameRegisterClasses",
    "InitMediaManagers",   "SetWindowSettings",   "OpenDisplay",          "InitVertexArrays",
    "SetNearFarPlanes",    "SetGlobalCulling",    "GameInit"};

// "Module(6)": the platform modules hear that shutdown begins. The platform layer stops last.
const std::vector<std::string> kShutdownSteps = {
    "CloseAllVideos",      "GamePreShutdown", "GameShutdown",       "Module(6)", "StopAudioService",
    "DeleteFeatureRegistries", "CloseDisplay", "DeleteMediaManagers"};

TEST_F(EngineMainTest, StartupRunsItsStepsInOrderAndShutdownStopsThemInOrder)
{
    ASSERT_EQ(Start(""), 1);
    EXPECT_EQ(Calls(kStartupSteps), kStartupSteps);
    // Defaults: position 0,0, scale 1, 1920 x 1080, 200 and 10000 vertices, 500 quads, clip
    // planes 20 and 50000.
    EXPECT_EQ(Find("SetWindowSettings"), "SetWindowSettings(0,0,0,0,1,1920,1080,0,0,0)");
    EXPECT_EQ(Find("InitVertexArrays"), "InitVertexArrays(200,10000)");
    ASSERT_NE(g_application->QuadIndices(), nullptr);
    EXPECT_EQ(g_application->QuadIndices()->QuadCount(), 500);
    EXPECT_EQ(g_application->QuadIndices()->IndexCount(), 6 * 500);
    EXPECT_EQ(g_application->QuadIndices()->Buffer(), nullptr) << "the recorded display has no device";
    EXPECT_EQ(Find("SetNearFarPlanes"), "SetNearFarPlanes(20,50000)");
    EXPECT_EQ(services_.CountCalls("InitDisplayOutput"), 0) << "stereoscopy is off by default";

    ASSERT_NE(globals_, nullptr);
    EXPECT_NE(g_settings, nullptr);
    EXPECT_NE(g_application, nullptr);
    EXPECT_NE(g_resourceManager, nullptr);
    EXPECT_NE(g_globalDisplayContext, nullptr);
    EXPECT_NE(g_interfaceVariables, nullptr);
    EXPECT_NE(g_packageHandler, nullptr);
    ASSERT_NE(g_modeStack, nullptr);
    EXPECT_EQ(g_modeStack->globals, globals_);
    EXPECT_EQ(bkIsTaskPoolOpen(0), 1);

    Stop();
    EXPECT_EQ(ShutdownCalls(kShutdownSteps), kShutdownSteps);
    EXPECT_EQ(services_.CountCalls("Module(6)"), 1);
    EXPECT_EQ(globals_, nullptr);
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(g_resourceManager, nullptr);
    EXPECT_EQ(g_modeStack, nullptr);
    EXPECT_EQ(g_globalDisplayContext, nullptr);
    EXPECT_EQ(g_interfaceVariables, nullptr);
    EXPECT_EQ(g_packageHandler, nullptr);
}

// The platform layer refuses to start inside a test program, whose memory system already
// runs, as it refuses a second copy of the game: nothing of the engine is made and nothing
// is stopped.
TEST_F(EngineMainTest, WhenThePlatformDoesNotStartNothingIsMadeAndNothingStops)
{
    const uint32_t startupFlags = bkGetStartupFlags();
    const uint32_t initFlags = bkGetInitFlags();
    const int exitCode = bGetExitCode();
    test_support::MessageCapture messages;
    bSplitCommandLineText("wendral.exe");
    EXPECT_EQ(EngineStartup(&globals_), 0);
    // The refused start leaves the platform's flags and exit code behind.
    bkSetStartupFlags(startupFlags);
    bkSetInitParams(nullptr, 0, initFlags);
    bSetExitCode(exitCode);
    EXPECT_TRUE(messages.Has("bkInitMemory:"));
    EXPECT_EQ(Calls(kStartupSteps), (std::vector<std::string>{"GameProjectSettings", "ConfigureAudio"}));
    EXPECT_EQ(globals_, nullptr);
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(g_settings, nullptr);
    Stop();
    EXPECT_EQ(ShutdownCalls(kShutdownSteps), std::vector<std::string>{});
    EXPECT_EQ(bHALRunning(), 0);
}

struct CoreClass {
    const char* name;
    bool mode;
    uint32_t alignment;
    size_t size;  // the factories allocate the registered size, so it must be the 64-bit object's
};

TEST_F(EngineMainTest, StartupRegistersTheCoreClassesInTheirTables)
{
    test_support::MessageCapture messages;
    ASSERT_EQ(Start(""), 1);
    // Rooms and portals are behaviours: their table exists only once the world system is set up.
    for (const char* behaviour : {"CQBehaviourRoom", "CQBehaviourPortal"})
        EXPECT_NE(FindBehaviourType(HashName(behaviour)), nullptr) << behaviour;
    EXPECT_FALSE(messages.Has("the table is not allocated"));
    const CoreClass classes[] = {
        {"CQMode_FullScreenToggle", true, 4, sizeof(CQMode_FullScreenToggle)},
        {"CQCamera", false, 4, sizeof(CQCamera)},
        {"CQFlyAroundCamera", false, 4, sizeof(CQFlyAroundCamera)},
        {"CQPivotCamera", false, 4, sizeof(CQPivotCamera)},
        {"CQController", false, 4, sizeof(CQController)},
        {"CQDisplayContext", false, 4, sizeof(CQDisplayContext)},
        {"CQCameraContext", false, 4, sizeof(CQCameraContext)},
        {"CQLightingContext", false, 4, sizeof(CQLightingContext)},
        {"CQPackageHandler", false, 8, sizeof(CQPackageHandler)},
    };
    for (const CoreClass& c : classes) {
        const uint32_t hash = HashName(c.name);
        const ClassFactoryEntry* entry = c.mode ? FindModeType(hash) : FindRefCountedType(hash);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_GE(entry->alignment, c.alignment) << c.name;
        EXPECT_EQ(entry->instanceSize, c.size) << c.name;
        EXPECT_EQ(entry->flag, 0u) << c.name;
    }
    // The package handler the engine runs on was made through its registered class.
    EXPECT_NE(g_packageHandler, nullptr);
}

struct FailureCase {
    const char* what;
    std::function<void(RecordingEngineServices&)> arrange;
    bool globals;       // the application globals exist when start-up returns
    bool application;   // the application core exists
    std::vector<std::string> shutdown;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << "start-up fails at " << c.what;
}

class EngineStartupFailureTest : public EngineMainTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineStartupFailureTest, StopsAtTheFailedStepAndShutdownSkipsWhatNeverStarted)
{
    const FailureCase& c = GetParam();
    c.arrange(services_);
    EXPECT_EQ(Start(""), 0);
    EXPECT_EQ(globals_ != nullptr, c.globals);
    EXPECT_EQ(g_application != nullptr, c.application);
    Stop();
    EXPECT_EQ(ShutdownCalls(kShutdownSteps), c.shutdown);
    EXPECT_EQ(globals_, nullptr);
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(g_modeStack, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, EngineStartupFailureTest,
    ::testing::Values(
        FailureCase{"audio_service",
                    [](RecordingEngineServices& s) { s.audioServiceResult = 0; },
                    true,
                    false,
                    {"GamePreShutdown", "GameShutdown", "Module(6)"}},
        FailureCase{"media_managers",
                    [](RecordingEngineServices& s) { s.mediaManagersResult = 0; },
                    true,
                    false,
                    {"GamePreShutdown", "GameShutdown", "Module(6)", "StopAudioService"}},
        FailureCase{"display",
                    [](RecordingEngineServices& s) { s.openDisplayResult = 0; },
                    true,
                    true,
                    {"CloseAllVideos", "GamePreShutdown", "GameShutdown", "Module(6)", "StopAudioService",
                     "DeleteFeatureRegistries", "CloseDisplay", "DeleteMediaManagers"}}),
    test_support::CaseNameFrom(&FailureCase::what));

TEST_F(EngineMainTest, WithoutRenderingNoDeviceBuffersOrClipPlanesAreSetUp)
{
    ASSERT_EQ(Start("dispflags=128"), 1);
    EXPECT_EQ(services_.CountCalls("OpenDisplay"), 0);
    EXPECT_EQ(services_.CountCalls("InitVertexArrays"), 0);
    EXPECT_EQ(g_application->QuadIndices(), nullptr);
    EXPECT_EQ(services_.CountCalls("SetNearFarPlanes"), 0);
    EXPECT_EQ(services_.CountCalls("InitDisplayOutput"), 0);
}

// With a device open, start-up makes the quad index buffer on it from "noofQuadIndices",
// and shutdown gives its memory back.
TEST_F(EngineMainTest, OnADeviceStartupMakesTheQuadIndexBufferAndShutdownGivesItBack)
{
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        // A first start and stop tells where buffer records live; what is made once, on a
        // first use, is not counted.
        ASSERT_EQ(Start("nqi=300"), 1);
        ASSERT_NE(g_application->QuadIndices(), nullptr);
        ASSERT_NE(g_application->QuadIndices()->Buffer(), nullptr) << "made on the device";
        const BlockPlace place = PlaceOf(g_application->QuadIndices()->Buffer());
        Stop();
        services_.StopKernel();
        bFreeCommandLine();
        const int before = BlocksIn(place);

        ASSERT_EQ(Start("nqi=300"), 1);
        bdIndexBuffer* buffer = g_application->QuadIndices()->Buffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->count, 300u * 6u);
        const auto* indices = static_cast<const uint16_t*>(bdIndexBufferLock(buffer, kBufferLockReadOnly));
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(indices[6 * 299 + 5], 4 * 299 + 3) << "the last quad's last index";
        bdIndexBufferUnlock(buffer);
        EXPECT_GT(BlocksIn(place), before);
        Stop();
        EXPECT_EQ(g_application, nullptr);
        services_.StopKernel();
        EXPECT_EQ(BlocksIn(place), before) << "the buffer's blocks are given back";
        bdCloseDisplay(1);
    });
}

TEST_F(EngineMainTest, TheScreenSpaceFadeSettingsReachTheModelInstances)
{
    const ModelFadeSettings saved = g_modelFade;
    ASSERT_EQ(Start("ssagc=5 ssairs=100 ssaors=400"), 1);
    EXPECT_EQ(Find("SetGlobalCulling"), "SetGlobalCulling(5,100,400)");
    EXPECT_EQ(g_modelFade.globalCullSize, 5.0f);
    EXPECT_EQ(g_modelFade.nearFade, 100.0f);
    EXPECT_EQ(g_modelFade.farFade, 400.0f);
    EXPECT_FLOAT_EQ(g_modelFade.fadeFactor, 1.0f / (100.0f - 400.0f));
    Stop();
    g_modelFade = saved;
}

TEST_F(EngineMainTest, StereoscopySupportStartsTheDisplayOutput)
{
    ASSERT_EQ(Start("stereoscopySupport=1"), 1);
    EXPECT_EQ(Calls({"InitVertexArrays", "InitDisplayOutput", "SetNearFarPlanes"}),
              (std::vector<std::string>{"InitVertexArrays", "InitDisplayOutput", "SetNearFarPlanes"}));
}

struct ScaleCase {
    const char* given;
    const char* expected;
};

void PrintTo(const ScaleCase& c, std::ostream* out)
{
    *out << "dispscale=" << c.given << " gives " << c.expected;
}

class DisplayScaleTest : public EngineMainTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DisplayScaleTest, OutOfRangeScaleBecomesOne)
{
    ASSERT_EQ(Start(std::string("dispscale=") + GetParam().given), 1);
    EXPECT_EQ(Find("SetWindowSettings"),
              std::string("SetWindowSettings(0,0,0,0,") + GetParam().expected + ",1920,1080,0,0,0)");
}

INSTANTIATE_TEST_SUITE_P(Engine, DisplayScaleTest,
                         ::testing::Values(ScaleCase{"0.05", "1"}, ScaleCase{"20", "1"}, ScaleCase{"0.1", "0.1"},
                                           ScaleCase{"10", "10"}, ScaleCase{"2.5", "2.5"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                             return test_support::CaseName(std::string(info.param.given) + "_gives_" +
                                                           info.param.expected);
                         });

struct WorldCase {
    const char* what;
    const char* arguments;
    std::vector<std::string> worlds;
};

void PrintTo(const WorldCase& c, std::ostream* out)
{
    *out << '"' << c.arguments << '"';
}

class BootWorldTest : public EngineMainTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(BootWorldTest, WorldValuesBecomeWorldModes)
{
    ASSERT_EQ(Start(GetParam().arguments), 1);
    std::vector<std::string> worlds;
    for (const std::string& call : services_.calls) {
        if (NameOf(call) == "FindOrCreateWorld")
            worlds.push_back(call);
    }
    EXPECT_EQ(worlds, GetParam().worlds);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BootWorldTest,
    ::testing::Values(
        WorldCase{"folder_and_plain", "world=/levels/arena world=plain",
                  {"FindOrCreateWorld(arena,levels,1)", "FindOrCreateWorld(plain,-,1)"}},
        WorldCase{"backslashes_and_nested", "world=\\a\\b\\c", {"FindOrCreateWorld(c,a\\b,1)"}},
        // Empty and lone-backslash values are skipped; with nothing taken the getter is read
        // once, here finding nothing either.
        WorldCase{"skipped", "world= world=\\", {}},
        WorldCase{"short_key", "w=solo", {"FindOrCreateWorld(solo,-,2)"}}),
    test_support::CaseNameFrom(&WorldCase::what));

TEST_F(EngineMainTest, WithoutAWorldSystemTheBootWorldsAndWorldClassAreEachReportedOnce)
{
    struct ScopedWorldPort {
        explicit ScopedWorldPort(WorldPort* port) : previous(SetWorldPort(port)) {}
        ~ScopedWorldPort() { SetWorldPort(previous); }
        WorldPort* previous;
    };
    WorldPort unbuilt;  // the engine's own fallback, fresh
    ScopedWorldPort installed(&unbuilt);
    test_support::MessageCapture messages;
    ASSERT_EQ(Start("worldclass=CQMode_Arena world=/levels/arena world=plain"), 1);
    EXPECT_EQ(messages.CountStartingWith("FindOrCreateWorld: no world system; world \"arena\" not loaded"), 1);
    EXPECT_EQ(messages.CountStartingWith("FindOrCreateWorld:"), 1);
    EXPECT_EQ(messages.CountStartingWith("SetWorldClassName: no world system; world class \"CQMode_Arena\""), 1);
}

TEST_F(EngineMainTest, PackageValuesAreRequestedAtTheHighestPriority)
{
    ASSERT_EQ(Start("package=alpha package=beta package=gamma"), 1);
    for (const char* name : {"alpha", "beta", "gamma"}) {
        PackageRecord* record = g_packageHandler->FindOrCreatePackage(name, 0);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->priority, kBootPackagePriority) << name;
    }
    EXPECT_EQ(g_packageHandler->FindOrCreatePackage("delta", 0), nullptr);
}

TEST_F(EngineMainTest, OnlyTheFirst32SearchPathsAreAddedAndShutdownForgetsThem)
{
    std::string arguments;
    for (int i = 0; i < 33; ++i)
        arguments += " addsearchpath=d" + std::to_string(i);
    bkClearSearchPaths();
    test_support::MessageCapture messages;
    ASSERT_EQ(Start(arguments), 1);
    EXPECT_EQ(bkSearchPathCount(), 32);
    EXPECT_TRUE(messages.Has("AddSearchPaths:"));
    Stop();
    EXPECT_EQ(bkSearchPathCount(), 0) << "the paths lived in the settings store";
}

TEST_F(EngineMainTest, FpsOfZeroIsRefusedAndSixtyUsed)
{
    test_support::MessageCapture messages;
    ASSERT_EQ(Start("fps=0"), 1);
    EXPECT_EQ(g_application->rateSteps[0], 60.0f);
    EXPECT_TRUE(messages.Has("CQApplication::Init:"));
}

TEST_F(EngineMainTest, UnknownKeysAreKeptInTheStoreAndDoNotStopStartup)
{
    ASSERT_EQ(Start("nosuchsetting=5 barekey"), 1);
    ASSERT_NE(g_settings, nullptr);
    EXPECT_STREQ(g_settings->Get("nosuchsetting"), "5");
    EXPECT_STREQ(g_settings->Get("barekey"), "");
}

struct HostileSizeCase {
    BootSizeLimit limit;
};

void PrintTo(const HostileSizeCase& c, std::ostream* out)
{
    *out << c.limit.key << " (" << c.limit.minimum << " to " << c.limit.maximum << ")";
}

std::vector<HostileSizeCase> AllSizeSettings()
{
    int count = 0;
    const BootSizeLimit* limits = BootSizeLimits(&count);
    std::vector<HostileSizeCase> cases;
    for (int i = 0; i < count; ++i)
        cases.push_back({limits[i]});
    return cases;
}

class HostileSizeTest : public EngineMainTest, public ::testing::WithParamInterface<HostileSizeCase> {};

// Huge, negative and non-numeric values of every size setting refuse start-up with a
// message naming the setting, given by its long key or its short key, and never throw.
TEST_P(HostileSizeTest, RefusesStartupWithAMessage)
{
    const BootSetting* record = FindBootSetting(GetParam().limit.key);
    ASSERT_NE(record, nullptr);
    // Beyond every range, below every range, not a number, and a bare key (an empty value).
    const char* values[] = {"=4294967296", "=99999999999999999999", "=-1", "=abc", ""};
    std::vector<std::string> arguments;
    for (const char* value : values)
        arguments.push_back(std::string(record->longKey) + value);
    arguments.push_back(std::string(record->shortKey) + "=-5");
    for (const std::string& argument : arguments) {
        SCOPED_TRACE(argument);
        test_support::MessageCapture messages;
        EXPECT_EQ(Start(argument), 0);
        EXPECT_EQ(messages.CountStartingWith(std::string("CheckBootSize: ") + GetParam().limit.key + "="), 1);
        EXPECT_TRUE(messages.Has("EngineStartup:"));
        EngineShutdown(&globals_);
        services_.StopKernel();
        bFreeCommandLine();
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, HostileSizeTest, ::testing::ValuesIn(AllSizeSettings()),
                         [](const ::testing::TestParamInfo<HostileSizeCase>& info) {
                             return test_support::CaseName(info.param.limit.key);
                         });

TEST_F(EngineMainTest, TimeDeltaIsAnInterfaceVariableWhileTheEngineRuns)
{
    ASSERT_EQ(Start(""), 1);
    InterfaceVariable entry{};
    entry.nameHash = HashName("timedelta");
    ASSERT_EQ(g_interfaceVariables->Lookup(&entry), 1);
    EXPECT_EQ(entry.value, &timedelta);
    EXPECT_EQ(entry.mark, 1u);
}

TEST_F(EngineMainTest, RunStopsOnceTheQuitFlagIsSetAndNoQuitIsPending)
{
    ASSERT_EQ(Start("dispflags=128"), 1);
    g_application->pendingQuit = 1;
    // Quit is asked in frame 3; the pending quit ends in frame 5.
    services_.onFrame = [](int frame) {
        if (frame == 3)
            g_application->quit = 1;
        if (frame == 5)
            g_application->pendingQuit = 0;
    };
    test_support::RunBounded([&] { EngineRun(globals_); });
    EXPECT_EQ(services_.frames, 5);

    services_.frames = 0;
    EngineRun(globals_);
    EXPECT_EQ(services_.frames, 0) << "a set quit flag with nothing pending runs no frame";
}

// A package holding the string table "strings" in the current language.
bool WriteMenuPackage(const std::string& path)
{
    test_support::PackageWriter writer;
    const std::string record = std::string("strings_") + bkGetLanguageCode(bkGetLanguage());
    writer.Add(record, "STAB", resource_tests::BuildStringTable({{7, u"Hello", "greeting"}}));
    return writer.Write(path);
}

TEST_F(EngineMainTest, BootPackageLoadsThroughTheLoaderAndItsStringTableBindsUntilUnloaded)
{
    services_.startLoader = true;
    test_support::MessageCapture messages;
    test_support::TempFolder folder;
    bkSetLanguage(services_.defaultLanguage);
    ASSERT_TRUE(WriteMenuPackage(folder.File("menu.pc")));
    std::string searchPath = folder.Path();
    searchPath.pop_back();
    ASSERT_EQ(Start("dispflags=128 addsearchpath=" + searchPath + " package=menu"), 1);

    PackageRecord* record = g_packageHandler->FindOrCreatePackage("menu", 0);
    ASSERT_NE(record, nullptr);
    auto* table = new StringTableResource(0, HashName("strings"));
    ASSERT_EQ(CQResource::Register(table, int32_t(record->id), 0, 1, 0, 0), table);
    EXPECT_FALSE(table->IsBound());

    EXPECT_TRUE(test_support::WaitUntil([&] {
        EngineFrame(globals_);
        return table->IsBound();
    })) << "the package never bound the handle: state " << record->state << " flags " << record->flags << "\n"
        << ::testing::PrintToString(messages.Messages());
    EXPECT_EQ(std::u16string(table->FindString(7, 0)), u"Hello");

    ASSERT_NE(g_packageHandler->RequestPackage("menu", 0, nullptr, 0, 0, nullptr), nullptr);
    EXPECT_TRUE(test_support::WaitUntil([&] {
        EngineFrame(globals_);
        return !table->IsBound();
    })) << "dropping the request left the handle bound";
    EXPECT_EQ(record->state, kPackageIdle);
    table->Release();
}

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
