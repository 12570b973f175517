#include "engine/core/debug_cameras.h"

#include "engine/core/frame_loop.h"
#include "platform/input/input_map.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

namespace {

using test_support::ScopedSettingsStore;

struct DebugCameraTest : testing::Test {
    void SetUp() override
    {
        saved = g_measuredFrameTimeSixtieths;
        g_measuredFrameTimeSixtieths = 1.0f;
    }
    void TearDown() override { g_measuredFrameTimeSixtieths = saved; }
    float saved = 0.0f;
    test_support::RecordingEngineServices services;
};

TEST_F(DebugCameraTest, BothCamerasBindTheNineChannelsAndStartSwitchedOff)
{
    ScopedSettingsStore settings;
    CQFlyAroundCamera free;
    CQPivotCamera pivot;
    for (CQController* controller : {&free.Controller(), &pivot.Controller()}) {
        ASSERT_EQ(controller->ChannelCount(), kDebugCamChannelCount);
        EXPECT_STREQ(controller->Channel(kDebugCamForwardBack)->name, "ForwardBack");
        EXPECT_EQ(controller->Active(), 0);
        EXPECT_NE(controller->Map()->flags & kInputMapDisabled, 0u);
    }
    EXPECT_EQ(free.cameraKind, kCameraKindFree);
    EXPECT_EQ(pivot.cameraKind, kCameraKindPivot);
    char name[CQCamera::kDisplayNameCapacity];
    free.GetDisplayName(name);
    EXPECT_STREQ(name, "Free Camera");
    pivot.GetDisplayName(name);
    EXPECT_STREQ(name, "Pivot Camera");
}

TEST_F(DebugCameraTest, ActivationSwitchesThePadMapOnAndOff)
{
    ScopedSettingsStore settings;
    CQFlyAroundCamera camera;
    camera.Activate(1);
    EXPECT_EQ(camera.Controller().Active(), 1);
    camera.Activate(0);
    camera.Deactivate();
    EXPECT_EQ(camera.Controller().Active(), 1) << "still active once";
    camera.Deactivate();
    EXPECT_EQ(camera.Controller().Active(), 0);
}

TEST_F(DebugCameraTest, FreeCameraPitchStopsShortOfStraightUp)
{
    ScopedSettingsStore settings;
    CQFlyAroundCamera camera;
    camera.Controller().Channel(kDebugCamRotateUpDown)->value = -kInputFullScale;
    for (int i = 0; i < 200; ++i)
        camera.Input(1.0f);
    // -1 sign, so a negative input raises the pitch: by 0.3 per frame at full scale.
    EXPECT_FLOAT_EQ(camera.pitch, CQFlyAroundCamera::kPitchLimit);
}

TEST_F(DebugCameraTest, FreeCameraMovesForwardAlongItsView)
{
    ScopedSettingsStore settings;
    CQFlyAroundCamera camera;
    camera.Controller().Channel(kDebugCamForwardBack)->value = 1000;
    camera.Input(1.0f);
    // m = 1 x 5/32760 x 5; forward is -z with no turn.
    const float expected = -1000.0f * (5.0f / 32760.0f) * 5.0f;
    EXPECT_NEAR(camera.OwnTransform().position.z, expected, 1e-5f);
    EXPECT_NEAR(camera.OwnTransform().position.x, 0.0f, 1e-6f);
}

TEST_F(DebugCameraTest, PivotDistanceStaysWithinItsLimits)
{
    ScopedSettingsStore settings;
    CQPivotCamera camera;
    camera.Controller().Channel(kDebugCamForwardBack)->value = kInputFullScale;
    camera.Controller().Channel(kDebugCamTurbo)->value = kInputFullScale;
    for (int i = 0; i < 3000; ++i)
        camera.Input(1.0f);
    EXPECT_FLOAT_EQ(camera.distance, 100000.0f);
    camera.Controller().Channel(kDebugCamForwardBack)->value = -kInputFullScale;
    for (int i = 0; i < 3000; ++i)
        camera.Input(1.0f);
    EXPECT_FLOAT_EQ(camera.distance, 1.0f);
}

TEST_F(DebugCameraTest, WithoutPcInputTheCamerasHaveNoChannelsAndReadNone)
{
    ScopedSettingsStore settings({"debugcampcinput=0"});
    CQFlyAroundCamera free;
    CQPivotCamera pivot;
    EXPECT_EQ(free.Controller().ChannelCount(), 0);
    free.Input(1.0f);
    pivot.Input(1.0f);
    EXPECT_FLOAT_EQ(free.OwnTransform().position.z, 0.0f);
    EXPECT_FLOAT_EQ(pivot.OwnTransform().position.z, 0.0f);
}

TEST_F(DebugCameraTest, ToggleInputStopsTheFreeCamera)
{
    ScopedSettingsStore settings;
    CQFlyAroundCamera camera;
    camera.Controller().Channel(kDebugCamToggleInput)->edgeCode = kEdgePress;
    camera.Controller().Channel(kDebugCamForwardBack)->value = 1000;
    camera.Input(1.0f);
    EXPECT_EQ(camera.inputOn, 0);
    EXPECT_FLOAT_EQ(camera.OwnTransform().position.z, 0.0f);
}

TEST_F(DebugCameraTest, CopiesKeepTheirClassAndSettings)
{
    ScopedSettingsStore settings({"debuginvertyaxis=1"});
    CQPivotCamera camera;
    EXPECT_EQ(camera.invertY, 1);
    camera.moveSpeed = 2.0f;
    CQCamera* copy = camera.CopyTo(nullptr);
    auto* pivot = dynamic_cast<CQPivotCamera*>(copy);
    ASSERT_NE(pivot, nullptr);
    EXPECT_FLOAT_EQ(pivot->moveSpeed, 2.0f);
    copy->Release();
}

} // namespace
