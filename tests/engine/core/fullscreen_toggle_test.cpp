#include "engine/core/fullscreen_toggle.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/class_registry.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

namespace {

using test_support::MessageCapture;
using test_support::RecordingEngineServices;

struct FullScreenToggleTest : testing::Test {
    void SetUp() override
    {
        app.width = 640;
        app.height = 480;
        g_application = &app;
        services.displayFlags = 0x100;  // full screen
        toggle.OnPush(0);
        ASSERT_NE(toggle.FullscreenChannel(), nullptr);
        ASSERT_NE(toggle.QuitChannel(), nullptr);
    }
    void TearDown() override
    {
        toggle.OnPopped(0);
        g_application = nullptr;
        bSetQuitFlag(0);
    }
    void Press(InputChannel* channel)
    {
        channel->value = kInputFullScale;
        toggle.Input(nullptr);
        channel->value = 0;
    }
    CQApplication app;
    RecordingEngineServices services;
    CQMode_FullScreenToggle toggle;
};

TEST_F(FullScreenToggleTest, ConstructionMakesAPersistentInputOnlyModeThatIsNeverPaused)
{
    EXPECT_NE(toggle.modeFlags & kModeFlagPersistent, 0u);
    EXPECT_EQ(toggle.callbackKinds, kModeKindBit(kModeCallbackInput));
    EXPECT_EQ(toggle.callbackModes[kModeCallbackInput], kCallbackBelowExclusive);
    EXPECT_EQ(toggle.pauseGroups, 0u);
    EXPECT_EQ(toggle.FullscreenChannel()->bindingCount, 2);
}

TEST_F(FullScreenToggleTest, PressingTwiceReturnsToTheStartingKind)
{
    Press(toggle.FullscreenChannel());
    Press(toggle.FullscreenChannel());
    EXPECT_EQ(services.CountCalls("CloseDisplay"), 2);
    EXPECT_EQ(services.CountCalls("OpenDisplay(640,480,0,0,0x120)"), 1);
    EXPECT_EQ(services.CountCalls("OpenDisplay(640,480,0,0,0x100)"), 1);
    EXPECT_EQ(services.displayFlags, 0x100u);
    EXPECT_EQ(app.quit, 0);
}

TEST_F(FullScreenToggleTest, AFailedSwitchFallsBackWithAWarningAndAFailedFallBackQuits)
{
    MessageCapture messages;
    services.openDisplayResults = {0, 1};
    Press(toggle.FullscreenChannel());
    EXPECT_TRUE(messages.Has("CQMode_FullScreenToggle::Input: switching to WINDOWED mode failed"));
    EXPECT_EQ(services.displayFlags, 0x100u);
    EXPECT_EQ(app.quit, 0);

    services.openDisplayResults = {0, 0};
    Press(toggle.FullscreenChannel());
    EXPECT_TRUE(messages.Has(
        "CQMode_FullScreenToggle::Input() *** FATAL ERROR : Could not return to pre-toggle display mode ***"));
    EXPECT_EQ(app.quit, 1);
}

TEST_F(FullScreenToggleTest, QuitInputEndsTheGameOnlyWithEscapeToQuit)
{
    Press(toggle.QuitChannel());
    EXPECT_EQ(app.quit, 0);
    app.escapeToQuit = 1;
    Press(toggle.QuitChannel());
    EXPECT_EQ(app.quit, 1);
}

TEST_F(FullScreenToggleTest, APlatformQuitRequestSetsTheQuitFlagAndNothingElse)
{
    bSetQuitFlag(1);
    toggle.FullscreenChannel()->value = kInputFullScale;
    toggle.Input(nullptr);
    EXPECT_EQ(app.quit, 1);
    EXPECT_EQ(services.CountCalls("CloseDisplay"), 0);
}

TEST(FullScreenToggleRegistration, TheModeFactoryMakesItWithItsClassRecord)
{
    AllocModeFactoryTable(2);
    CQMode_FullScreenToggle::RegisterClass();
    auto* mode = static_cast<CQMode*>(
        CreateModeByHash(HashName("CQMode_FullScreenToggle"), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(mode, nullptr);
    EXPECT_STREQ(mode->Name(), "CQMode_FullScreenToggle");
    ASSERT_NE(mode->ClassRecord(), nullptr);
    EXPECT_EQ(mode->ClassRecord()->instanceSize, sizeof(CQMode_FullScreenToggle));
    EXPECT_EQ(mode->Release(), 0);
    FreeModeFactoryTable();
}

} // namespace
