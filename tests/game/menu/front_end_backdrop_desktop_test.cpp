#include "support/game_road.h"
#include "support/window_screenshot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

TEST(FrontEndBackdrop, TmpShot)
{
    test_support::GameRoad road;
    ASSERT_TRUE(road.Start());
    Sleep(4000);
    test_support::WriteShotBmp(road.Shot(), "Z:\\tmp\\wtc_title.bmp");
    FILE* f = fopen("Z:\\tmp\\wtc_title.log", "wb");
    std::string log = road.Log();
    fwrite(log.data(), 1, log.size(), f);
    fclose(f);
}

} // namespace
