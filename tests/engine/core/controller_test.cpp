#include "engine/core/controller.h"

#include "engine/core/mode.h"
#include "platform/input/input_map.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

namespace {

const ControllerChannelDesc kChannels[] = {
    {"StickX", "", 0, 0, 0, 0, 4},
    {"StickY", "", 0, 100, 0, 0, 4},
    {"Button", "", 0, 0, 250, 50, 4},
};
const ControllerBinding kBindings[] = {{0, 45, 0, 0}, {2, 13, 0, 0}, {-1, 0, 0, 0}};

struct ControllerTest : testing::Test {
    void SetUp() override { ASSERT_EQ(controller.Bind(0, 3, kChannels, kBindings), 1); }
    void Feed(int x, int y)
    {
        controller.Channel(0)->value = x;
        controller.Channel(1)->value = y;
        controller.Update();
    }
    CQController controller;
};

TEST_F(ControllerTest, BindMakesTheTablesChannelsWithTheirRangesAndRepeats)
{
    ASSERT_EQ(controller.ChannelCount(), 3);
    EXPECT_EQ(controller.Channel(0)->maximum, kInputFullScale) << "range 0 means full scale";
    EXPECT_EQ(controller.Channel(1)->maximum, 100);
    EXPECT_NE(controller.Channel(2)->flags & kChannelRepeat, 0u);
    EXPECT_EQ(controller.Channel(0)->bindingCount, 1);
    EXPECT_EQ(controller.Channel(3), nullptr);
}

TEST_F(ControllerTest, AStickWithAMissingChannelKeepsItsValues)
{
    controller.SetStick(0, 0, -1, 1.0f);
    Feed(kInputFullScale, 0);
    EXPECT_FLOAT_EQ(controller.Stick(0).magnitude, 0.0f);
    EXPECT_EQ(controller.Stick(0).pushed, 0);
}

TEST_F(ControllerTest, DeadZoneRescalesTheMagnitude)
{
    controller.SetStick(0, 0, 1, 1.0f);
    controller.SetDeadZone(0, 0.2f);
    Feed(0, 50);  // half of the y channel's range of 100
    EXPECT_NEAR(controller.Stick(0).magnitude, (0.5f - 0.2f) / 0.8f, 1e-4f);
    Feed(0, 10);  // below the dead zone
    EXPECT_FLOAT_EQ(controller.Stick(0).magnitude, 0.0f);
}

TEST_F(ControllerTest, PushedIsReportedOnceUntilTheStickReturns)
{
    controller.SetStick(0, 0, 1, 1.0f);
    Feed(kInputFullScale, 0);
    EXPECT_EQ(controller.Stick(0).pushed, 1);
    EXPECT_NEAR(controller.Stick(0).direction, 3.14159265f / 2.0f, 1e-4f) << "atan2 of x over y";
    Feed(kInputFullScale, 0);
    EXPECT_EQ(controller.Stick(0).pushed, 0);
    Feed(0, 0);
    Feed(kInputFullScale, 0);
    EXPECT_EQ(controller.Stick(0).pushed, 1);
}

TEST_F(ControllerTest, SmoothingWeighsTheNewSample)
{
    controller.SetStick(0, 0, 1, 0.5f);
    Feed(0, 100);
    EXPECT_NEAR(controller.Stick(0).magnitude, 0.5f, 1e-4f);
    Feed(0, 100);
    EXPECT_NEAR(controller.Stick(0).magnitude, 0.75f, 1e-4f);
}

TEST_F(ControllerTest, TheMapIsOnOnlyWhileActiveAndEnabled)
{
    InputMap* map = controller.Map();
    controller.SetActive(0);
    EXPECT_NE(map->flags & kInputMapDisabled, 0u);
    controller.Enable();
    EXPECT_NE(map->flags & kInputMapDisabled, 0u) << "still not active";
    controller.SetActive(1);
    EXPECT_EQ(map->flags & kInputMapDisabled, 0u);

    map->flags |= kInputMapDisabled;
    controller.SetActive(1);  // unchanged value: the map is left alone
    EXPECT_NE(map->flags & kInputMapDisabled, 0u);
}

TEST_F(ControllerTest, EnableResetsTheChannelsEvenWhenInactive)
{
    controller.SetActive(0);
    controller.Channel(2)->value = 5;
    controller.Enable();
    EXPECT_EQ(controller.Channel(2)->value, 0);
}

TEST_F(ControllerTest, ModesAddControllersDisabledUntilTheyRunInput)
{
    CQMode mode("Owner");
    ASSERT_EQ(mode.AddController(&controller), &controller);
    EXPECT_EQ(controller.RefCount(), 2) << "the mode holds a reference";
    EXPECT_EQ(controller.Enabled(), 0);
    EXPECT_EQ(controller.Mode(), &mode);
    mode.EnableControllers(kModeKindBit(kModeCallbackInput));
    EXPECT_EQ(controller.Enabled(), 1);
    controller.Detach();
    EXPECT_EQ(controller.Mode(), nullptr);
    EXPECT_EQ(mode.FirstController(), nullptr);
    EXPECT_EQ(controller.RefCount(), 1);
}

TEST_F(ControllerTest, CopyToRebuildsTheChannelsAndBindings)
{
    controller.SetStick(1, 0, 1, 0.25f);
    CQController* copy = controller.CopyTo(nullptr);
    ASSERT_EQ(copy->ChannelCount(), 3);
    EXPECT_STREQ(copy->Channel(1)->name, "StickY");
    EXPECT_EQ(copy->Channel(1)->maximum, 100);
    EXPECT_EQ(copy->Channel(0)->bindingCount, 1);
    EXPECT_EQ(copy->Channel(2)->repeatDelay, controller.Channel(2)->repeatDelay);
    EXPECT_FLOAT_EQ(copy->Stick(1).smoothing, 0.25f);
    copy->Release();
}

} // namespace
