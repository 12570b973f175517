// A render world seen from outside the process: the render world's front end writes a world
// whose header's rendering options switch the deferred pipeline on, with a room, a camera and
// render props whose models, materials and shaders come from the sector's package, and the
// framework's worlds, into a folder; a copy of the game opens it as a CQMode_RenderWorld by the
// "worldclass" setting, loads it whole (header options, rooms, cameras and props with their
// render information), runs it and unloads it when the window closes.

#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/render_picture_world.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using test_support::ChildProcess;
using test_support::kGameCopyProgram;
using test_support::OwnInstanceMutex;

constexpr unsigned kRenderRoadStartMs = 30000;
constexpr unsigned kRenderRoadToolMs = 30000;

TEST(RenderWorldRoad, TheFrontEndsWorldOpensAsARenderWorldLoadsWholeRunsAndUnloads)
{
    test_support::TempFolder temp;
    const std::string folder = temp.File("world");
    const test_support::ProcessResult tool =
        test_support::RunProgram("render-world-writer.exe", "\"" + folder + "\"", kRenderRoadToolMs);
    ASSERT_TRUE(tool.started && tool.finished && tool.exitCode == 0);

    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralRenderRoad");
    ChildProcess game;
    const std::string world = test_support::DefaultRenderPictureScene().world;
    ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " addsearchpath=" + folder +
                                                 " frameworkworldpath=" + folder + " world=" + world +
                                                 " worldclass=CQMode_RenderWorld fullscreen=0 xres=320 yres=240"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kRenderRoadStartMs));
    ASSERT_NE(window, nullptr);
    const std::string logFile = logs.File("debugLog.txt");
    const std::string running = "world \"picture\" running";
    const bool ran = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find(running) != std::string::npos; },
        std::chrono::milliseconds(kRenderRoadStartMs));
    EXPECT_TRUE(ran) << test_support::ReadFileBytes(logFile);
    EXPECT_FALSE(game.Wait(500)) << "it runs until the window closes";

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kRenderRoadStartMs));
    EXPECT_EQ(game.ExitCode(), 0u);
    const std::string log = test_support::ReadFileBytes(logFile);
    const size_t unloaded = log.find("world \"picture\" unloaded");
    EXPECT_NE(unloaded, std::string::npos) << log;
    EXPECT_LT(log.find(running), unloaded) << log;
    // Read whole: no stop, no missing package, no refused part of the pipeline or its props.
    for (const char* refused : {"stopped loading", "not opened", "CQMode_RenderWorld::BuildPipeline",
                                "RenderPropBase::BuildDrawLists", "does not assemble"})
        EXPECT_EQ(log.find(refused), std::string::npos) << refused << "\n" << log;
}

} // namespace
