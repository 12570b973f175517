// The splash screen's first update stage on Wine's Direct3D 9, read back: nothing while its
// image is not loaded, then the image tinted over the whole screen when stretched, and with bars
// at the sides when its aspect is kept (a square image on a 4:3 display).

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/image_resources.h"
#include "display/startup/resource_handlers.h"
#include "engine/overlays/splash_screen.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSplashWide = 128;
constexpr int kSplashHigh = 96;

test_support::BackBufferPixels DrawSplash(CQBehaviourSplashScreen* splash)
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    if (bdBeginFrame() != 1)
        return {};
    splash->DrawStage0(nullptr);
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

TEST(SplashOnDevice, DrawsItsLoadedImageTintedStretchedOrLetterboxed)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSplashWide, kSplashHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::BehaviourFixture fixture(8);
        test_support::TestWorld world("SplashScene");
        CQSector* sector = world.MakeSector("World", 7);
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeShown | kNodeEnabled, 1);
        auto* splash = new CQBehaviourSplashScreen(node);
        node->AddBehaviour(splash);
        splash->tint[1] = 0;  // magenta over a white image

        test_support::BackBufferPixels p = DrawSplash(splash);
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(p.At(kSplashWide / 2, kSplashHigh / 2) & 0xFFFFFF, 0x000000))
            << "not loaded: nothing";

        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        bdTexture* tile = test_support::MakeTexture2x2(white);
        ASSERT_NE(tile, nullptr);
        bdSplash image{};
        image.imageWidth = image.imageHeight = 2;
        image.tileWidth = image.tileHeight = 2;
        image.count = 1;
        image.textures[0] = tile;
        splash->splash.splash = &image;  // as the handle's fix-up leaves it once bound

        const struct {
            int mode;
            int x;
            uint32_t expected;
        } cases[] = {{kSplashStretched, kSplashWide / 2, 0xFF00FF}, {kSplashStretched, 4, 0xFF00FF},
                     // A square image on 128 x 96 keeps 96 x 96 in the middle: 16-pixel bars.
                     {kSplashLetterboxed, kSplashWide / 2, 0xFF00FF}, {kSplashLetterboxed, 4, 0x000000},
                     {kSplashLetterboxed, 20, 0xFF00FF}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " column " << c.x);
            splash->drawMode = c.mode;
            p = DrawSplash(splash);
            ASSERT_FALSE(p.pixels.empty());
            EXPECT_TRUE(test_support::PixelNear(p.At(c.x, kSplashHigh / 2) & 0xFFFFFF, c.expected))
                << std::hex << (p.At(c.x, kSplashHigh / 2) & 0xFFFFFF);
        }
        splash->splash.splash = nullptr;
        test_support::ReleaseTexture(tile);
        node->Release();
    });
}

} // namespace
