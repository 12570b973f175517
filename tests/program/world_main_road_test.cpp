// The main road seen from outside the process: a world written by our world writer and packed
// by our package writer (both run as the command-line tools they ship as), found on a search
// path, opened by the "world" start-up setting, loaded to its running state, run (its first
// sector in the active-sector set, so its per-frame passes run in the game) and drawn, and
// unloaded when the window is closed.

#include "support/game_framework_worlds.h"
#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using test_support::ChildProcess;
using test_support::OwnInstanceMutex;
using test_support::kGameCopyProgram;

constexpr unsigned kWorldRoadStartMs = 30000;
constexpr unsigned kToolMs = 30000;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool RunTool(const std::string& tool, const std::string& arguments)
{
    const test_support::ProcessResult result = test_support::RunProgram(tool, arguments, kToolMs);
    return result.started && result.finished && result.exitCode == 0;
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

TEST(WorldMainRoad, AWorldFromOurToolsLoadsRunsAndUnloadsWhenTheWindowCloses)
{
    test_support::TempFolder folder;
    namespace fs = std::filesystem;
    const std::string source = folder.File("source");
    const std::string packs = folder.File("packs");
    fs::create_directories(source + "\\harbour");
    fs::create_directories(source + "\\refs");
    fs::create_directories(packs);
    WriteText(folder.File("harbour.txt"),
              "# a quay with a crane and its hook, and a dock\n"
              "world\n"
              "sector World\n"
              "active\n"
              "node - dummy Quay 0 0 0\n"
              "node - marker Crane 10 0 -4\n"
              "node Crane dummy Hook 0 6 0\n"
              "sector Dock\n"
              "node - dummy Bollard\n");
    // The world asks for "<name>.zvtm" in the package "<name>_zvtm" and for its reference
    // package "<name>_refm".
    ASSERT_TRUE(RunTool("world-writer.exe",
                        "-b " + Quoted(source + "\\harbour\\harbour.zvtm.strd") + " " + Quoted(folder.File("harbour.txt"))));
    WriteText(source + "\\refs\\notes.user", std::string(64, 'Z'));
    ASSERT_TRUE(RunTool("package-writer.exe", Quoted(packs + "\\harbour_zvtm.pc") + " " + Quoted(source + "\\harbour")));
    ASSERT_TRUE(RunTool("package-writer.exe", Quoted(packs + "\\harbour_refm.pc") + " " + Quoted(source + "\\refs")));

    // The framework boots beside the world from its own worlds.
    const std::string framework = folder.File("framework");
    fs::create_directories(framework);
    ASSERT_TRUE(test_support::WriteFrameworkWorldPackages(test_support::GameFrameworkWorlds(), framework, true));

    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralWorld");
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " addsearchpath=" + packs +
                                                 " frameworkworldpath=" + framework + " onlinepath=" + framework +
                                                 " world=Harbour fullscreen=0 xres=320 yres=200"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kWorldRoadStartMs));
    ASSERT_NE(window, nullptr);
    const std::string logFile = logs.File("debugLog.txt");
    const bool running = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find("world \"harbour\" running") != std::string::npos; },
        std::chrono::milliseconds(kWorldRoadStartMs));
    EXPECT_TRUE(running) << test_support::ReadFileBytes(logFile);
    EXPECT_FALSE(game.Wait(500)) << "it runs and draws the world until the window closes";

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kWorldRoadStartMs));
    EXPECT_EQ(game.ExitCode(), 0u);
    const std::string log = test_support::ReadFileBytes(logFile);
    const size_t ran = log.find("world \"harbour\" running");
    const size_t unloaded = log.find("world \"harbour\" unloaded");
    EXPECT_NE(ran, std::string::npos) << log;
    EXPECT_NE(unloaded, std::string::npos) << log;
    EXPECT_LT(ran, unloaded) << log;
    EXPECT_EQ(log.find("stopped loading"), std::string::npos) << log;
    EXPECT_EQ(log.find("not opened"), std::string::npos) << log;
}

} // namespace
