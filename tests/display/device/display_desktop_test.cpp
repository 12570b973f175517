// The display's open on the desktop: the game window comes to the foreground, shown.

#include "display/device/display.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(DisplayOnTheDesktop, TheOpenBringsTheGameWindowToTheForeground)
{
    test_support::RunWithDisplay([](HWND window) {
        EXPECT_FALSE(IsWindowVisible(window)) << "the shell leaves its window hidden";
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kDisplayFlagWindowed), 1);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetForegroundWindow(), window);
    });
}

} // namespace
