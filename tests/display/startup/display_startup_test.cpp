// The display's start-up: every moment of the device has its listeners from the start-up to
// the shutdown, a start the video layer refuses leaves none behind, and the engine render
// states start and end zero-filled as the display record does.

#include "display/device/device_listeners.h"
#include "display/device/display.h"
#include "display/startup/display_startup.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

namespace {

using test_support::RunWithDisplay;

int ListenerCount(int moment)
{
    int count = -1;
    bdGetDeviceListeners(bdDeviceMoment(moment), &count);
    return count;
}

int RefusingVideoInit()
{
    return 0;
}

TEST(DisplayStartup, EveryMomentHasListenersFromTheStartUpToTheShutdown)
{
    RunWithDisplay([](HWND) {
        for (int moment = 0; moment < kDeviceMomentCount; ++moment)
            EXPECT_GT(ListenerCount(moment), 0) << "moment " << moment;
        bdShutdownDisplay();
        for (int moment = 0; moment < kDeviceMomentCount; ++moment)
            EXPECT_EQ(ListenerCount(moment), 0) << "moment " << moment;
    });
}

TEST(DisplayStartup, AStartTheVideoLayerRefusesLeavesNoListeners)
{
    const bdVideoLayer refusing = {RefusingVideoInit, nullptr, nullptr};
    bdSetVideoLayer(&refusing);
    EXPECT_EQ(bdInitDisplayDefaults(), 0);
    for (int moment = 0; moment < kDeviceMomentCount; ++moment)
        EXPECT_EQ(ListenerCount(moment), 0) << "moment " << moment;
    bdSetVideoLayer(nullptr);
}

TEST(DisplayStartup, TheEngineRenderStatesStartAndEndZeroFilled)
{
    RunWithDisplay([](HWND) {
        bdShutdownDisplay();
        bdSetRenderState(kRsBlendMode, 7, 2);
        bdLockRenderState(kRsFog);
        ASSERT_EQ(bdInitDisplayDefaults(), 1);
        int extra = -1;
        EXPECT_EQ(bdGetRenderState(kRsBlendMode, &extra), 0);
        EXPECT_EQ(extra, 0);
        EXPECT_EQ(bdIsRenderStateLocked(kRsFog), 0);
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 1) << "the new device's defaults";
        EXPECT_EQ(bdGetRenderState(kRsClearAfterPresent), 255);
        bdShutdownDisplay();
        EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 0);
        EXPECT_EQ(bdGetRenderState(kRsClearAfterPresent), 0);
    });
}

} // namespace
