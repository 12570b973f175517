#include "media/video/video.h"

#include <gtest/gtest.h>

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/tasks/threads.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/loader_session.h"
#include "support/temp_folder.h"
#include "support/theora_session.h"
#include "support/video_container_writer.h"
#include "support/video_writer.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::RunWithDisplay;

int CollectEvents(int event, int, void*, uintptr_t user)
{
    reinterpret_cast<std::vector<int>*>(user)->push_back(event);
    return 1;
}

int Count(const std::vector<int>& events, int event)
{
    return int(std::count(events.begin(), events.end(), event));
}

// Steps the instances as the presents would, leaving the background loader time to read.
bool UpdateUntil(const std::function<bool()>& done, int steps = 40000)
{
    for (int i = 0; i < steps; ++i) {
        if (done())
            return true;
        bdVideoUpdate();
        bSleep(1);
    }
    return done();
}

struct CloseVideosOnExit {
    CloseVideosOnExit() = default;
    ~CloseVideosOnExit() { bdVideoCloseAll(); }
    CloseVideosOnExit(const CloseVideosOnExit&) = delete;
    CloseVideosOnExit& operator=(const CloseVideosOnExit&) = delete;
};

// Each channel within the tolerance (the codec's error on a flat picture).
::testing::AssertionResult ColourNear(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// A looping video is opened again at each end while the budget of 50 opens lasts: the opens
// that succeed bring it down to 49 .. 1, then the next end tells the callback (event 9) and
// frees the slot.
TEST(VideoLayerTheora, ALoopingVideoReopensUntilItsBudgetIsSpent)
{
    test_support::TempFolder folder;
    test_support::VideoRecipe recipe;
    recipe.frames = 2;
    recipe.width = 32;
    recipe.height = 32;
    const std::string path = folder.File("loop.ogv");
    std::string error;
    ASSERT_TRUE(test_support::WriteOgvFile(path, recipe, &error)) << error;
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kDisplayFlagWindowed), 1);
        // The files arrive through the background loader, whose threads live in the session's
        // thread registry.
        test_support::LoaderSession loader;
        ASSERT_TRUE(loader.Started());
        const int texturesAtStart = test_support::TheoraTextureCount();
        test_support::ScriptedSound sound;
        sound.autoPlay = true;
        std::vector<int> events;
        // Whatever still plays is closed before the sound, the loader and the events go.
        CloseVideosOnExit closer;
        bdVideoInstance* instance = bdVideoOpen(nullptr, path.c_str(), kVideoFlagLoop, CollectEvents,
                                                reinterpret_cast<uintptr_t>(&events), 255, 0, 0, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->reopenBudget, kVideoReopenBudget - 1);
        ASSERT_TRUE(UpdateUntil([] { return bdVideoCountActive() == 0; })) << "the loop never ended";
        EXPECT_EQ(Count(events, kVideoEventBeforeOpen), kVideoReopenBudget - 1);
        EXPECT_EQ(Count(events, kVideoEventHeaders), kVideoReopenBudget - 1) << "49 opens played";
        EXPECT_EQ(Count(events, kVideoEventReopenSpent), 1);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), kVideoEventReopenSpent);
        EXPECT_EQ(instance->state, kVideoStateFree);
        EXPECT_EQ(test_support::TheoraTextureCount(), texturesAtStart) << "each play's textures went with it";
    });
}

// The picture of a flat red video (Y' 81, Cb 90, Cr 240: R = (298 × 65 + 409 × 112 + 128) >> 8
// clamps to 255, G = (298 × 65 + 100 × 38 − 208 × 112 + 128) >> 8 = 0, B below 0 clamps to 0)
// reaches the instance's texture once frames were decoded; pause holds the frame count and
// close takes the textures away.
TEST(VideoLayerTheora, TheTextureShowsTheDecodedPictureAndPauseHoldsIt)
{
    constexpr uint32_t kRed = 0xFFFF0000u;
    test_support::TempFolder folder;
    test_support::VideoRecipe recipe;
    recipe.frames = 30;
    recipe.pattern = test_support::VideoPattern::Solid;
    const std::string path = folder.File("red.ogv");
    std::string error;
    ASSERT_TRUE(test_support::WriteOgvFile(path, recipe, &error)) << error;
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kDisplayFlagWindowed), 1);
        // The files arrive through the background loader, whose threads live in the session's
        // thread registry.
        test_support::LoaderSession loader;
        ASSERT_TRUE(loader.Started());
        const int texturesAtStart = test_support::TheoraTextureCount();
        test_support::ScriptedSound sound;
        sound.autoPlay = true;
        std::vector<int> events;
        // Whatever still plays is closed before the sound, the loader and the events go.
        CloseVideosOnExit closer;
        bdVideoInstance* instance = bdVideoOpen(nullptr, path.c_str(), 0, CollectEvents,
                                                reinterpret_cast<uintptr_t>(&events), 255, 0, 0, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(bdVideoGetTexture(instance), nullptr) << "no picture before the first frame";
        ASSERT_TRUE(UpdateUntil([&] { return bdVideoGetTexture(instance) != nullptr; }));
        // The texture handed out was filled by the update before the last: a few frames on,
        // both of the player's textures hold a picture.
        ASSERT_TRUE(UpdateUntil([&] { return instance->frameCount >= 4; }));
        EXPECT_EQ(bdVideoIsPlaying(instance), 1);
        int width = 0;
        int height = 0;
        const std::vector<uint32_t> pixels = test_support::ReadTexture(bdVideoGetTexture(instance), &width, &height);
        ASSERT_GE(width, int(recipe.width));
        ASSERT_GE(height, int(recipe.height));
        for (int y : {0, int(recipe.height) / 2, int(recipe.height) - 1}) {
            for (int x : {0, int(recipe.width) / 2, int(recipe.width) - 1})
                EXPECT_TRUE(ColourNear(pixels[size_t(y) * size_t(width) + size_t(x)], kRed, 10)) << x << ", " << y;
        }

        ASSERT_EQ(bdVideoPause(instance, 1), 1);
        EXPECT_EQ(instance->state, kVideoStatePaused);
        const int32_t frames = instance->frameCount;
        for (int i = 0; i < 20; ++i)
            bdVideoUpdate();
        EXPECT_EQ(instance->frameCount, frames) << "a paused video does not advance";
        ASSERT_EQ(bdVideoPause(instance, 0), 1);
        EXPECT_EQ(instance->state, kVideoStatePlaying);

        ASSERT_EQ(bdVideoClose(instance), 1);
        EXPECT_EQ(events.back(), kVideoEventClosing);
        EXPECT_EQ(bdVideoGetTexture(instance), nullptr);
        EXPECT_EQ(bdVideoCountActive(), 0);
        EXPECT_EQ(test_support::TheoraTextureCount(), texturesAtStart);
    });
}

// A video of our own container named ".bik" plays through the Bink player: the layer hands
// out the frame target's texture only once more than three frames were shown, and its close
// tells the callback before the player goes.
TEST(VideoLayerBink, TheTextureIsTheFrameTargetsAfterThreeFramesAndCloseTellsTheCallback)
{
    test_support::TempFolder folder;
    test_support::ContainerVideo video;
    video.frames = 8;
    video.rateNumerator = 500;  // paced quickly: the update waits for each frame's time
    const std::string path = folder.File("clip.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, video));
    RunWithDisplay([&](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(128, 128, 32, 24, kDisplayFlagWindowed), 1);
        std::vector<int> events;
        CloseVideosOnExit closer;
        bdVideoInstance* instance = bdVideoOpen(nullptr, path.c_str(), kVideoFlagBinkNoSound, CollectEvents,
                                                reinterpret_cast<uintptr_t>(&events), 255, 0, 0, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->playerKind, kVideoPlayerBink);
        EXPECT_EQ(bdVideoIsPlaying(instance), 1);
        EXPECT_EQ(bdVideoGetTexture(instance), nullptr) << "no frame yet";
        for (int update = 1; update <= 5; ++update) {
            bdVideoUpdate();
            ASSERT_EQ(instance->state, kVideoStatePlaying) << "update " << update;
            ASSERT_NE(instance->binkTarget, nullptr);
            bdTexture* expected = instance->frameCount > 3 ? instance->binkTarget->textures[0] : nullptr;
            EXPECT_EQ(bdVideoGetTexture(instance), expected) << "update " << update;
        }
        EXPECT_GT(instance->frameCount, 3);
        ASSERT_EQ(bdVideoClose(instance), 1);
        EXPECT_EQ(events, (std::vector<int>{kVideoEventClosing}));
        EXPECT_EQ(bdVideoGetTexture(instance), nullptr);
        EXPECT_EQ(bdVideoCountActive(), 0);
    });
}

} // namespace
