// A render world seen from outside the process: the render world's front end writes a world
// whose header's rendering options switch the deferred pipeline on, with a room, a camera and
// render props whose models, materials and shaders come from the sector's package, and the
// framework's worlds, into a folder; a copy of the game opens it as a CQMode_RenderWorld by the
// "worldclass" setting, loads it whole (header options, rooms, cameras and props with their
// render information), runs it and unloads it when the window closes. While it runs, the
// window's pixels are read back from the screen: the clear colour where no prop is, each box at
// its material's colour (under a white ambient), the near box in front of the far one.

#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/render_picture_world.h"
#include "support/screen_pixels.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/window_screenshot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using test_support::ChildProcess;
using test_support::kGameCopyProgram;
using test_support::OwnInstanceMutex;
using test_support::ScreenPixelsOf;

constexpr unsigned kRenderRoadStartMs = 30000;
constexpr unsigned kRenderRoadToolMs = 30000;
constexpr int kRenderRoadWidth = 320;
constexpr int kRenderRoadHeight = 240;

uint32_t RoadColour(const std::array<uint8_t, 3>& c)
{
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

// Where a point lands on a window of the given size for the scene's camera (at its eye, looking
// along +z, upright): the camera's designer data holds the horizontal field of view, the
// vertical one follows from the window's aspect.
std::array<int, 2> RoadPixelOf(const test_support::RenderPictureScene& scene, const std::array<float, 3>& point,
                               int width, int height)
{
    const float dz = point[2] - scene.eye[2];
    const float tanHalf = std::tan(scene.fieldOfView * 0.5f);
    const float aspect = float(width) / float(height);
    const float x = (point[0] - scene.eye[0]) / dz / tanHalf;
    const float y = (point[1] - scene.eye[1]) / dz / tanHalf * aspect;
    return {int((x + 1.0f) * 0.5f * float(width)), int((1.0f - y) * 0.5f * float(height))};
}

// The middle of a box's face towards the camera.
std::array<float, 3> FrontMiddle(const test_support::RenderPictureBox& box)
{
    return {(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f, box.min[2]};
}

TEST(RenderWorldRoad, TheFrontEndsWorldOpensAsARenderWorldLoadsWholeRunsAndUnloads)
{
    test_support::TempFolder temp;
    const std::string folder = temp.File("world");
    const test_support::ProcessResult tool =
        test_support::RunProgram("render-world-writer.exe", "\"" + folder + "\" 255 255 255", kRenderRoadToolMs);
    ASSERT_TRUE(tool.started && tool.finished && tool.exitCode == 0);

    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralRenderRoad");
    ChildProcess game;
    test_support::RenderPictureScene scene = test_support::DefaultRenderPictureScene();
    scene.ambientColour = {0xFF, 0xFF, 0xFF};
    const std::string world = scene.world;
    const std::string size = " xres=" + std::to_string(kRenderRoadWidth) + " yres=" + std::to_string(kRenderRoadHeight);
    ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " addsearchpath=" + folder +
                                                 " frameworkworldpath=" + folder + " onlinepath=" + folder +
                                                 " world=" + world +
                                                 " worldclass=CQMode_RenderWorld fullscreen=0" + size));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kRenderRoadStartMs));
    ASSERT_NE(window, nullptr);
    const std::string logFile = logs.File("debugLog.txt");
    const std::string running = "world \"picture\" running";
    const bool ran = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find(running) != std::string::npos; },
        std::chrono::milliseconds(kRenderRoadStartMs));
    EXPECT_TRUE(ran) << test_support::ReadFileBytes(logFile);
    EXPECT_FALSE(game.Wait(500)) << "it runs until the window closes";

    // What the window shows, read once the first frame has cleared it: the top corners see
    // nothing but the clear colour; the near box covers the far one where they overlap, and
    // the far box shows to its right above the near box's top.
    const test_support::RenderPictureBox& nearBox = scene.boxes[1];
    const test_support::RenderPictureBox& farBox = scene.boxes[2];
    ASSERT_EQ(nearBox.name, "NearBox");
    ASSERT_EQ(farBox.name, "FarBox");
    struct RoadSample {
        const char* what;
        std::array<float, 2> corner;  // a fraction of the window, when no point is given
        const test_support::RenderPictureBox* box;
        std::array<float, 3> point;
        uint32_t expected;
    };
    const uint32_t clear = RoadColour(scene.clearColour);
    const std::array<float, 3> farShows = {farBox.max[0] - 0.5f, farBox.max[1] - 0.5f, farBox.min[2]};
    const std::vector<RoadSample> samples = {
        {"top left corner", {0.02f, 0.02f}, nullptr, {}, clear},
        {"top right corner", {0.98f, 0.02f}, nullptr, {}, clear},
        {"near box's middle", {}, &nearBox, FrontMiddle(nearBox), RoadColour(nearBox.colour)},
        {"far box beside the near one", {}, &farBox, farShows, RoadColour(farBox.colour)},
    };
    int width = 0;
    int height = 0;
    std::vector<uint32_t> seen(samples.size(), 0);
    auto matches = [&] {
        const test_support::ScreenShot shot = test_support::TakeWindowShot(window);
        if (shot.Empty())
            return false;
        width = shot.width;
        height = shot.height;
        bool all = true;
        for (size_t i = 0; i < samples.size(); ++i) {
            const RoadSample& s = samples[i];
            const std::array<int, 2> at =
                s.box == nullptr ? std::array<int, 2>{int(s.corner[0] * float(width)), int(s.corner[1] * float(height))}
                                 : RoadPixelOf(scene, s.point, width, height);
            if (at[0] < 0 || at[1] < 0 || at[0] >= width || at[1] >= height)
                return false;
            seen[i] = shot.At(at[0], at[1]);
            all = all && test_support::ColourNear(seen[i], s.expected, 3);
        }
        return all;
    };
    const bool shown = test_support::WaitUntil(matches, std::chrono::milliseconds(kRenderRoadStartMs));
    EXPECT_EQ(width, kRenderRoadWidth);
    EXPECT_EQ(height, kRenderRoadHeight);
    EXPECT_TRUE(shown);
    for (size_t i = 0; !shown && i < samples.size(); ++i)
        if (!test_support::ColourNear(seen[i], samples[i].expected, 3))
            ADD_FAILURE() << samples[i].what << ": seen 0x" << std::hex << seen[i] << ", expected 0x"
                          << samples[i].expected;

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
