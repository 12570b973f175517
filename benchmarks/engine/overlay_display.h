#pragma once
// The display the overlay benchmarks draw on: a 1280 x 720 window with the display's resource
// handlers, and the animated-float pool the overlays' channels run in.

#include "display/device/display.h"
#include "engine/core/frame_loop.h"
#include "maths/animated_float.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <cstdio>

// Runs `work` (answering the program's status) with the frame step set; the pool is shut down
// after it. 1, and `work` not run, when the display does not open.
template <class Work>
int RunOnOverlayDisplay(const char* program, int poolSize, float frameStep, Work work)
{
    int status = 0;
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        if (bdOpenDisplay(1280, 720, 32, 24, kDisplayFlagWindowed) != 1) {
            std::printf("%s: the display did not open\n", program);
            status = 1;
            return;
        }
        InitAnimatedFloatPool(poolSize);
        timedelta = frameStep;
        status = work();
        ShutdownAnimatedFloatPool();
    });
    return status;
}
