// The framework's boot seen from outside the process: the game copy started with the
// framework's worlds written by our framework world writer (the setting "frameworkworldpath"
// names their folder) boots through the game's start-up, builds the framework's stack under
// the BootLoad mode, changes straight to the game when the front end is skipped (whose level,
// once it runs, starts the game), and ends cleanly when its window is closed.

#include "support/game_framework_worlds.h"
#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

using test_support::ChildProcess;
using test_support::OwnInstanceMutex;
using test_support::kGameCopyProgram;

constexpr unsigned kFrameworkBootStartMs = 30000;

struct BootRun {
    std::string log;
    bool reached = false;
    bool exited = false;
    unsigned long exitCode = 1;
};

// Runs the game copy with the framework worlds until `line` is in its log, then closes its
// window and waits for it to end.
BootRun RunUntilLogged(const std::string& extraArguments, const std::string& line)
{
    test_support::TempFolder folder;
    const std::string packs = folder.File("framework");
    std::filesystem::create_directories(packs);
    EXPECT_TRUE(test_support::WriteFrameworkWorldPackages(test_support::GameFrameworkWorlds(), packs, true));
    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralFrameworkBoot");
    ChildProcess game;
    BootRun run;
    if (!game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " frameworkworldpath=" + packs +
                                          " onlinepath=" + packs +
                                          " fullscreen=0 xres=320 yres=200 " + extraArguments)) {
        ADD_FAILURE() << "the game copy did not start";
        return run;
    }
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kFrameworkBootStartMs));
    const std::string logFile = logs.File("debugLog.txt");
    run.reached = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find(line) != std::string::npos; },
        std::chrono::milliseconds(kFrameworkBootStartMs));
    if (window != nullptr)
        PostMessageA(window, WM_CLOSE, 0, 0);
    run.exited = game.Wait(kFrameworkBootStartMs);
    run.exitCode = run.exited ? game.ExitCode() : 1;
    run.log = test_support::ReadFileBytes(logFile);
    return run;
}

TEST(FrameworkBoot, BuildsTheStackUnderTheBootScreensAndEndsCleanlyOnClose)
{
    const BootRun run = RunUntilLogged("", "BootSystem::Update: mode stack FrontEnd, BootLoad, Transition, Menu, Global");
    EXPECT_TRUE(run.reached) << run.log;
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_EQ(run.log.find("stopped loading"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ModeChangeSystem::Update: change"), std::string::npos) << "no change without a request";
    // The game's start-up registered its features, modes and classes whole.
    EXPECT_EQ(run.log.find("could not be registered"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("RegisterGameFeatureTables:"), std::string::npos) << run.log;
}

TEST(FrameworkBoot, SkippedFrontEndChangesToTheGameAndBootLoadStays)
{
    const BootRun run =
        RunUntilLogged("SkipFrontEnd", "ModeChangeSystem::Update: mode stack BootLoad, Game, GameLevel, Transition, Menu, Global");
    EXPECT_TRUE(run.reached) << run.log;
    const size_t built = run.log.find("BootSystem::Update: mode stack BootLoad, Transition, Menu, Global");
    const size_t changed = run.log.find("ModeChangeSystem::Update: change 2 finished");
    EXPECT_NE(built, std::string::npos) << run.log;
    EXPECT_NE(changed, std::string::npos) << run.log;
    EXPECT_LT(built, changed) << run.log;
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
}

// The game's GameLevel mode is the game manager: once its level runs it starts the game, once.
TEST(FrameworkBoot, SkippedFrontEndStartsTheGameOnceItsLevelRuns)
{
    const std::string started = "GameStartWatch::Update: the game starts with ";
    const BootRun run = RunUntilLogged("SkipFrontEnd", started);
    EXPECT_TRUE(run.reached) << run.log;
    const size_t first = run.log.find(started);
    ASSERT_NE(first, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(started, first + 1), std::string::npos) << "one start a level";
    EXPECT_LT(run.log.find("ModeChangeSystem::Update: change 2 finished"), first) << run.log;
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
}

} // namespace
