// The shipped program on the packages the build writes from content/: the game copy started in
// its own folder without a world folder (the default "packages" there, where the content build
// puts them) boots through the built boot world, which holds no boot screens, and builds the
// framework's stack with the built Global, Menu, Transition and FrontEnd worlds, every record
// of each world holding its own class, and the PC online mode's menu world; it ends cleanly
// when its window is closed. Started
// straight into a game, it runs the built common game world.

#include "game/startup/game_hooks.h"
#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <chrono>
#include <string>

namespace {

using test_support::ChildProcess;
using test_support::OwnInstanceMutex;
using test_support::kGameCopyProgram;

constexpr unsigned kContentBootWaitMs = 30000;

struct ContentBootRun {
    std::string log;
    bool reached = false;
    bool exited = false;
    unsigned long exitCode = 1;
};

// Runs the game copy on the built packages until `line` is in its log, then closes its window
// and waits for it to end.
ContentBootRun RunBuiltContentUntil(const std::string& extraArguments, const std::string& line)
{
    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralContentBoot");
    ChildProcess game;
    ContentBootRun run;
    if (!game.Start(kGameCopyProgram,
                    test_support::LogArguments(logs) + " fullscreen=0 xres=320 yres=200 " + extraArguments,
                    test_support::ProgramFolder())) {
        ADD_FAILURE() << "the game copy did not start";
        return run;
    }
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kContentBootWaitMs));
    const std::string logFile = logs.File("debugLog.txt");
    run.reached = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find(line) != std::string::npos; },
        std::chrono::milliseconds(kContentBootWaitMs));
    if (window != nullptr)
        PostMessageA(window, WM_CLOSE, 0, 0);
    run.exited = game.Wait(kContentBootWaitMs);
    run.exitCode = run.exited ? game.ExitCode() : 1;
    run.log = test_support::ReadFileBytes(logFile);
    return run;
}

// The line the world mode logs once a world has loaded whole and runs.
std::string RunningLine(const std::string& world)
{
    std::string lower = world;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "CQMode_World: world \"" + lower + "\" running";
}

TEST(DefaultContentBoot, BuiltWorldsBootWithoutScreensIntoTheFrontEndAndEndCleanly)
{
    const std::string frontEnd = RunningLine(kFrontendPackage);
    const ContentBootRun run = RunBuiltContentUntil("", frontEnd);
    EXPECT_TRUE(run.reached) << run.log;
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_EQ(run.log.find("stopped loading"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("could not be opened"), std::string::npos) << run.log;
    // Every world's records keep their own classes, though all reference packages stay loaded.
    EXPECT_EQ(run.log.find("which cannot hold"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ReadNodes"), std::string::npos) << "every node of every world was made\n" << run.log;
    // Every world of the stack came from the built packages, the front end's last; the boot
    // world has no boot screen to play, so the stack is built at once and BootLoad leaves it.
    const size_t stack = run.log.find("BootSystem::Update: mode stack FrontEnd, BootLoad, Transition, Menu, Global");
    ASSERT_NE(stack, std::string::npos) << run.log;
    for (const std::string world : {"w_BootLoad", "w_Global", kMenuPackage})
        EXPECT_LT(run.log.find(RunningLine(world)), stack) << world << "\n" << run.log;
    const size_t left = run.log.find("BootSystem: the screen is covered; BootLoad leaves the stack");
    EXPECT_LT(stack, left) << run.log;
    EXPECT_NE(run.log.find(RunningLine("w_Transition")), std::string::npos) << run.log;
    EXPECT_LT(left, run.log.find(frontEnd)) << run.log;
    EXPECT_EQ(run.log.find("boot state node"), std::string::npos) << "the boot world holds no boot states";
    // The session record reached the PC online mode, whose menu world loads whole from the built
    // packages; without a directory the game says once that it plays offline.
    EXPECT_NE(run.log.find(RunningLine("w_Online")), std::string::npos) << run.log;
    const std::string offline = "the game plays offline";
    const size_t first = run.log.find(offline);
    EXPECT_TRUE(first == std::string::npos || run.log.find(offline, first + 1) == std::string::npos) << run.log;
}

// Straight into a game: the Game mode's world is the built common game world, whose game
// targets, HUDs and sound managers load whole with the mode's settings.
TEST(DefaultContentBoot, SkippedFrontEndRunsTheBuiltGameWorldInTheGameMode)
{
    const std::string game = RunningLine(kGamePackage);
    const ContentBootRun run = RunBuiltContentUntil("SkipFrontEnd", game);
    EXPECT_TRUE(run.reached) << run.log;
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    const size_t stack = run.log.find("ModeChangeSystem::Update: mode stack BootLoad, Game, GameLevel, Transition, Menu, Global");
    EXPECT_NE(stack, std::string::npos) << run.log;
    // No level is named here, so the GameLevel mode's default world is missing; the game's own
    // world loads whole all the same.
    EXPECT_EQ(run.log.find("world \"w_gamecommonwendral\" stopped loading"), std::string::npos) << run.log;
    EXPECT_LT(stack, run.log.find(game)) << run.log;
}

} // namespace
