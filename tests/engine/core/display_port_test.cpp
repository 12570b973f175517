// The engine's own display, in use until the display layer installs its port: a present
// that runs the frame's platform work and holds the frame period, and the default answers
// of the projection and colour calls.

#include "engine/core/display_port.h"

#include "display/present.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/engine_services.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using test_support::RecordingEngineServices;

std::vector<uintptr_t> g_released;

int Record(void*, uintptr_t user)
{
    g_released.push_back(user);
    return 0;
}

struct FallbackDisplay : testing::Test {
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        bkFlushDelayedFrees(1);
        g_released.clear();
    }
    RecordingEngineServices clock;  // the kernel's clock and modules, seen from the test
    DisplayPort display;            // the fallback itself, not the recorder installed as the port
};

TEST_F(FallbackDisplay, PresentReleasesDelayedFreesCountsTheFrameAndServicesTheModules)
{
    int token = 0;
    ASSERT_EQ(bkDelayedFree(&token, Record, 7, 0), 1);
    const uint32_t frame = bkGetFrameCounter();
    display.PresentFrame(nullptr, 1);
    EXPECT_EQ(bkGetFrameCounter(), frame + 1);
    EXPECT_TRUE(g_released.empty()) << "a block queued during the frame outlives its present";
    EXPECT_EQ(clock.CountCalls("Module(3)"), 1);
    clock.AdvanceMs(20);
    display.PresentFrame(nullptr, 1);
    EXPECT_EQ(bkGetFrameCounter(), frame + 2);
    EXPECT_EQ(g_released, std::vector<uintptr_t>{7});
}

TEST_F(FallbackDisplay, PresentsHoldTheFramePeriodOf16Ms)
{
    display.PresentFrame(nullptr, 1);
    EXPECT_EQ(clock.CountCalls("Sleep"), 0) << "the first present has nothing to wait for";
    EXPECT_EQ(display.LastPresentEndTicks(), clock.now);

    clock.AdvanceMs(6);
    display.PresentFrame(nullptr, 1);
    EXPECT_EQ(clock.calls.back(), "Sleep(10)");
    EXPECT_EQ(display.LastPresentEndTicks(), clock.now);

    clock.calls.clear();
    clock.AdvanceMs(17);
    display.PresentFrame(nullptr, 1);
    EXPECT_EQ(clock.CountCalls("Sleep"), 0) << "a slow frame is not held";
    EXPECT_FLOAT_EQ(display.LastPresentMs(), 0.0f);
}

TEST(FallbackDisplayAnswers, ColoursProjectionAndTargetsWithoutADevice)
{
    DisplayPort display;
    // 7-bit channels widen to bytes: 127 to 255, 64 to 129, 0 stays 0; alpha is highest.
    EXPECT_EQ(display.PackColour(127, 64, 0, 127), 0xFFFF8100u);
    // A 90 degree horizontal field at 4:3 is 2 atan(3/4) vertically.
    const float halfPi = float(std::numbers::pi / 2);
    EXPECT_NEAR(display.FieldOfViewFromAspect(halfPi), 2.0 * std::atan(0.75), 1e-6);
    float offsets[2] = {5.0f, 5.0f};
    display.GetProjectionOffsets(offsets);
    EXPECT_EQ(offsets[0], 0.0f);
    EXPECT_EQ(offsets[1], 0.0f);
    int width = -1, height = -1;
    display.GetRenderTargetInfo(nullptr, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

} // namespace
