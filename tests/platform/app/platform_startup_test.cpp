// Platform start-up seen from outside (single instance, several instances side by side) and
// the platform's per-update work, home folder and module paths from inside.

#include "platform/app/platform_startup.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/system_services.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/game_copy.h"
#include "support/package_writer.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::ChildProcess;
using test_support::kGameCopyProgram;

constexpr unsigned kStartMs = 30000;
constexpr unsigned kStillRunningMs = 300;
constexpr unsigned kAlreadyRunningExitCode = 0xFFFFFFFFu;  // -1

// Both instance mutexes of the copies of the game get names of their own for one test: the
// entry point's and the platform's "<product> <subname>" one.
class OwnMutexNames {
public:
    OwnMutexNames() : startup_(test_support::UniqueName("WendralStartup"))
    {
        SetEnvironmentVariableA(test_support::kPlatformMutexVariable, startup_.c_str());
    }
    ~OwnMutexNames()
    {
        SetEnvironmentVariableA(test_support::kPlatformMutexVariable, nullptr);
        SetEnvironmentVariableA(test_support::kEntryMutexVariable, nullptr);
    }
    // Each copy passes the entry point's mutex; only the platform's is shared.
    void NextCopy()
    {
        SetEnvironmentVariableA(test_support::kEntryMutexVariable, test_support::UniqueName("WendralCopy").c_str());
    }

private:
    std::string startup_;
};

void CloseAndExpectCleanExit(ChildProcess& game, HWND window, const test_support::TempFolder& logs)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kStartMs));
    EXPECT_EQ(game.ExitCode(), 0u) << test_support::LogOf(logs);
}

// Several copies are allowed by default; "allowMultipleApps=0" asks for the platform's mutex.
constexpr char kSingleInstance[] = "allowMultipleApps=0";

TEST(PlatformStartup, SecondCopyExitsWithMinusOneWhileTheFirstRuns)
{
    OwnMutexNames names;
    names.NextCopy();
    test_support::TempFolder firstLogs, secondLogs;
    ChildProcess first;
    ASSERT_TRUE(first.Start(kGameCopyProgram, test_support::LogArguments(firstLogs) + " " + kSingleInstance));
    HWND window = static_cast<HWND>(first.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr) << test_support::LogOf(firstLogs);

    names.NextCopy();
    ChildProcess second;
    ASSERT_TRUE(second.Start(kGameCopyProgram, test_support::LogArguments(secondLogs) + " " + kSingleInstance));
    ASSERT_TRUE(second.Wait(kStartMs));
    EXPECT_EQ(second.ExitCode(), kAlreadyRunningExitCode) << test_support::LogOf(secondLogs);
    EXPECT_FALSE(first.Wait(kStillRunningMs)) << "the first copy keeps running\n" << test_support::LogOf(firstLogs);
    CloseAndExpectCleanExit(first, window, firstLogs);
}

TEST(PlatformStartup, WithMultipleAppsAllowedTwoCopiesRunSideBySide)
{
    OwnMutexNames names;
    ChildProcess copies[2];
    test_support::TempFolder logs[2];
    HWND windows[2] = {};
    for (int i = 0; i < 2; ++i) {
        names.NextCopy();
        ASSERT_TRUE(copies[i].Start(kGameCopyProgram, test_support::LogArguments(logs[i]) + " allowMultipleApps"));
        windows[i] = static_cast<HWND>(copies[i].FindWindowOfClass("ZendricApplication", true, kStartMs));
        ASSERT_NE(windows[i], nullptr) << "copy " << i << "\n" << test_support::LogOf(logs[i]);
    }
    EXPECT_FALSE(copies[0].Wait(kStillRunningMs)) << test_support::LogOf(logs[0]);
    EXPECT_FALSE(copies[1].Wait(kStillRunningMs)) << test_support::LogOf(logs[1]);
    for (int i = 0; i < 2; ++i)
        CloseAndExpectCleanExit(copies[i], windows[i], logs[i]);
}

TEST(PlatformStartup, HeapThatCannotBeHadEndsTheProcessWithExitCodeOne)
{
    OwnMutexNames names;
    names.NextCopy();
    // About 2 TB (the setting is in kilobytes): more than any heap may take.
    const test_support::ProcessResult result = test_support::RunProgram(kGameCopyProgram, "heapsize=2000000000", kStartMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1u);
}

TEST(PlatformStartup, GameLoadsABootPackageAndQuitsCleanlyOnClose)
{
    OwnMutexNames names;
    names.NextCopy();
    test_support::TempFolder folder;
    test_support::PackageWriter writer;
    writer.Add("notes", "USER", test_support::Bytes(64, 0x5a));
    ASSERT_TRUE(writer.Write(folder.File("boot.pc")));
    std::string searchPath = folder.Path();
    searchPath.pop_back();

    test_support::TempFolder logs;
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram,
                           test_support::LogArguments(logs) + " addsearchpath=" + searchPath + " package=boot"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr) << test_support::LogOf(logs);
    EXPECT_FALSE(game.Wait(kStillRunningMs)) << "it runs frames until asked to quit\n" << test_support::LogOf(logs);
    CloseAndExpectCleanExit(game, window, logs);
}

// Start-up with a recording table of the layers above the platform, in a process of its own
// (the probe starts the memory system, the kernel services and input, and stops them again).
struct LayerStartCase {
    const char* name;
    const char* table;  // the probe's table argument
    const char* calls;  // the table's calls, in order
    const char* log;    // the start-up's own messages
    unsigned exitCode;
};

void PrintTo(const LayerStartCase& c, std::ostream* out)
{
    *out << c.name;
}

const LayerStartCase kLayerStartCases[] = {
    {"EveryLayerStartsInOrderAndStopsInReverse", "all",
     "createCollisionPools(100,128,0,1) initDisplay initActors initSound running updateStreams updateSoundBanks "
     "setConsoleWindow(0) destroyCollisionPools shutdownSound shutdownActors shutdownDisplay",
     "", 0},
    {"DisplayThatFailsEndsTheStartWithNothingToStop", "display", "createCollisionPools(100,128,0,1) initDisplay", "",
     1},
    {"ActorsThatFailStopTheDisplay", "actors",
     "createCollisionPools(100,128,0,1) initDisplay initActors shutdownDisplay", "", 1},
    {"SoundThatFailsStopsTheActorsThenTheDisplay", "sound",
     "createCollisionPools(100,128,0,1) initDisplay initActors initSound shutdownActors shutdownDisplay", "", 1},
    {"LayersThatAreNotThereAreSkippedWithOneLineEach", "none", "running",
     "bInitHAL: collision node pools: not there, skipped\n"
     "bInitHAL: display layer: not there, skipped\n"
     "bInitHAL: actor library: not there, skipped\n"
     "bInitHAL: sound layer: not there, skipped\n",
     0},
};

class LayerStart : public testing::TestWithParam<LayerStartCase> {};

TEST_P(LayerStart, CallsTheTableInOrderAndEndsWithItsExitCode)
{
    const LayerStartCase& c = GetParam();
    test_support::TempFolder folder;
    const std::string record = folder.File("record.txt");
    const test_support::ProcessResult result =
        test_support::RunProgram("platform_start_probe.exe", "\"" + record + "\" " + c.table, kStartMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(test_support::ReadFileBytes(record), std::string(c.calls) + "\n" + c.log);
}

INSTANTIATE_TEST_SUITE_P(Platform, LayerStart, testing::ValuesIn(kLayerStartCases),
                         [](const testing::TestParamInfo<LayerStartCase>& info) { return info.param.name; });

std::vector<std::string> g_calls;

template <int Tag>
void Record(uintptr_t)
{
    g_calls.push_back(std::to_string(Tag));
}

struct PlatformUpdateTest : testing::Test {
    void SetUp() override { g_calls.clear(); }
    void TearDown() override { bkShutdownModules(); }
};

TEST_F(PlatformUpdateTest, UpdateCallsSlotTwoThenSlotThreeOfTheSelectedModules)
{
    // Tags: 20/30 the transport's slots 2/3, 21/31 the display's.
    const ModuleCallback transport[kModuleSlotCount] = {nullptr, nullptr, Record<20>, Record<30>};
    const ModuleCallback display[kModuleSlotCount] = {nullptr, nullptr, Record<21>, Record<31>};
    ASSERT_EQ(bkRegisterModule(kModuleKeyTransport, transport, 0), 1);
    ASSERT_EQ(bkRegisterModule(kModuleKeyDisplay, display, 0), 1);

    bkUpdate(kModuleKeyTransport);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"20", "30"}));

    g_calls.clear();
    bkUpdate(kModuleMaskAll);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"21", "20", "31", "30"}));
}

TEST_F(PlatformUpdateTest, PollRunsTheTransportOnceWithinItsInterval)
{
    const ModuleCallback transport[kModuleSlotCount] = {nullptr, nullptr, nullptr, Record<30>};
    ASSERT_EQ(bkRegisterModule(kModuleKeyTransport, transport, 0), 1);
    // Earlier polls of this process set the time measured from: a negative interval is
    // always due, so this one runs and starts the interval. (The very first poll of a
    // process runs whatever the interval; a fresh process checks that below.)
    bkPollModules(0.0f - 1.0f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"30"}));
    // An interval far longer than the test: neither call is due.
    constexpr float kLongIntervalMs = 1.0e9f;
    bkPollModules(kLongIntervalMs);
    bkPollModules(kLongIntervalMs);
    EXPECT_EQ(g_calls.size(), 1u);
    bkPollModules(0.0f - 1.0f);
    EXPECT_EQ(g_calls.size(), 2u) << "a negative interval is always due";
}

struct FreshProcessScenario {
    const char* name;
    const char* what;
};

void PrintTo(const FreshProcessScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class PlatformUpdateInFreshProcess : public ::testing::TestWithParam<FreshProcessScenario> {};

// The first poll and the first timed update of a process differ from later ones, so each
// runs in a helper process of its own; exit code 0 means every check held, otherwise it is
// the number of the failed check.
TEST_P(PlatformUpdateInFreshProcess, BehavesAsTheFirstOfItsKind)
{
    constexpr unsigned kProbeMs = 60000;
    const test_support::ProcessResult result =
        test_support::RunProgram("platform_update_probe.exe", GetParam().name, kProbeMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PlatformUpdateInFreshProcess,
    ::testing::Values(FreshProcessScenario{"first-poll", "the first poll runs before its interval has passed"},
                      FreshProcessScenario{"update-milliseconds",
                                           "milliseconds accumulate only on time flags, from the second update"}),
    test_support::CaseNameFrom(&FreshProcessScenario::name));

std::string ExecutableFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.rfind('\\'));
}

TEST(HomeFolder, ComesFromTheCurrentDirectoryOrTheExecutableAndEndsInABackslash)
{
    // Files named without a folder are written under the home folder: put it back after.
    const std::string previousHome = bGetHomeFolder();
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    std::string expectedCurrent = current;
    if (expectedCurrent.back() != '\\')
        expectedCurrent += '\\';

    bInitHomeFolder(0);
    EXPECT_EQ(std::string(bGetHomeFolder()), expectedCurrent);
    bInitHomeFolder(1);
    EXPECT_EQ(std::string(bGetHomeFolder()), ExecutableFolder() + "\\");

    std::string slashed = ExecutableFolder() + "\\platform_tests.exe";
    for (char& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    EXPECT_EQ(std::string(bGetExecutablePath()), slashed);
    bSetHomeFolder(previousHome.c_str());
}

TEST(HomeFolder, ModulePathIsCutAtTheLastBackslashAndAlwaysTerminated)
{
    char folder[MAX_PATH] = {};
    EXPECT_EQ(bGetModulePath(folder, MAX_PATH, 1), int(ExecutableFolder().size()));
    EXPECT_EQ(std::string(folder), ExecutableFolder());

    char small[5];
    memset(small, 'x', sizeof small);
    bGetModulePath(small, sizeof small, 0);
    EXPECT_EQ(small[sizeof small - 1], 0) << "a path longer than the buffer is still terminated";
}

} // namespace
