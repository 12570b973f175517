// The boot seen from outside the process, with its screens: the game copy started on the
// framework's worlds from our framework world writer, whose BootLoad world plays an ident video
// (a Theora video from our video writer, in the "videos" folder the program runs in), a still
// ident, a static screen and the warnings screen, and then asks its quick transition to cover
// the screen, under which BootLoad leaves and the front end is revealed.

#include "framework/transitions/transition_kinds.h"
#include "support/boot_screen_worlds.h"
#include "support/framework_worlds.h"
#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/game_framework_worlds.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/transition_worlds.h"
#include "support/video_writer.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using test_support::ChildProcess;
using test_support::OwnInstanceMutex;
using test_support::kGameCopyProgram;

constexpr unsigned kBootScreensStartMs = 60000;
// The boot's transition kind in the BootLoad world's settings.
constexpr int32_t kBootTransitionKind = 3;
constexpr char kScreensPlayed[] = "BootSystem::Update: mode stack FrontEnd, BootLoad, Transition, Menu, Global";

// The child takes the folder it is started in as the root of relative names.
class StartedIn {
public:
    explicit StartedIn(const std::string& folder)
    {
        char previous[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, previous);
        previous_ = previous;
        SetCurrentDirectoryA(folder.c_str());
    }
    ~StartedIn() { SetCurrentDirectoryA(previous_.c_str()); }
    StartedIn(const StartedIn&) = delete;
    StartedIn& operator=(const StartedIn&) = delete;

private:
    std::string previous_;
};

std::vector<test_support::FrameworkWorldRecord> BootWorlds()
{
    std::vector<test_support::FrameworkWorldRecord> worlds = test_support::GameFrameworkWorlds();
    // The texture overlays of the ident video and the warnings load with the engine's own
    // overlay classes; the program has no overlay-set class yet, so no fade.
    worlds[0] = test_support::BootLoadWorldWithScreens(false, true);
    test_support::TransitionData quick;
    quick.type = kBootTransitionKind;
    quick.minimumDisplayTime = 0.0f;
    test_support::FrameworkNodeRecord node = test_support::TransitionNode("Quick", quick);
    node.data.className = "Framework_Transition_Quick";
    node.className = korvex::framework::transition::CTransition_Quick::kClassName;
    for (test_support::FrameworkWorldRecord& world : worlds)
        if (world.name == "w_Transition")
            world = test_support::TransitionWorldWith({node});
    return worlds;
}

TEST(BootScreens, TheGameBootsThroughTheIdentVideoAndTheWarningsAndAQuickTransitionIntoTheFrontEnd)
{
    test_support::TempFolder folder;
    const std::string packs = folder.File("framework");
    std::filesystem::create_directories(packs);
    std::filesystem::create_directories(folder.File("videos"));
    ASSERT_TRUE(test_support::WriteFrameworkWorldPackages(BootWorlds(), packs, true));
    test_support::VideoRecipe video;
    video.frames = 15;  // half a second
    std::string error;
    ASSERT_TRUE(test_support::WriteOgvFile(folder.File("videos\\") + test_support::kBootVideoFile, video, &error))
        << error;

    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralBootScreens");
    ChildProcess game;
    {
        StartedIn started(folder.Path());
        ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) +
                                                     " frameworkworldpath=" + packs + " onlinepath=" + packs +
                                                     " fullscreen=0 xres=320 yres=200"));
    }
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kBootScreensStartMs));
    const std::string logFile = logs.File("debugLog.txt");
    // Every screen has played once the boot reports the stack it asks the transition over. The
    // line may reach the file only as the program ends, so the run is judged by the whole log.
    test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find(kScreensPlayed) != std::string::npos; },
        std::chrono::milliseconds(kBootScreensStartMs));
    if (window != nullptr)
        PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kBootScreensStartMs));
    const std::string log = test_support::ReadFileBytes(logFile);
    EXPECT_NE(log.find(kScreensPlayed), std::string::npos) << log;
    EXPECT_EQ(game.ExitCode(), 0u) << log;
    // The video opened and the quick transition was there to answer the boot's request.
    EXPECT_EQ(log.find("did not open"), std::string::npos) << log;
    EXPECT_EQ(log.find("no transition of kind"), std::string::npos) << log;
    EXPECT_EQ(log.find("stopped loading"), std::string::npos) << log;
    // The quick transition covered the screen, so BootLoad left and the front end is revealed.
    EXPECT_NE(log.find("BootLoad leaves the stack"), std::string::npos) << log;
}

} // namespace
