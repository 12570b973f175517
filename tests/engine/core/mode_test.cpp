#include "engine/core/mode.h"

#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/display_context.h"
#include "engine/core/frame_loop.h"
#include "engine/core/lighting_context.h"
#include "engine/registry/class_registry.h"
#include "engine/resources/package_handler.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

namespace {

using test_support::RecordingEngineServices;

struct ModeTest : testing::Test {
    void SetUp() override
    {
        // From an empty table: a table sized again keeps what earlier tests registered, and one
        // test asks that no sound context class is there.
        FreeRefCountedFactoryTable();
        AllocRefCountedFactoryTable(8);
        CQCameraContext::RegisterClass();
        CQDisplayContext::RegisterClass();
        CQLightingContext::RegisterClass();
        CQController::RegisterClass();
        CQCamera::RegisterClass();
        savedStep = timedelta;
        savedSixtieths = g_frameStepSixtieths;
    }
    void TearDown() override
    {
        FreeRefCountedFactoryTable();
        timedelta = savedStep;
        g_frameStepSixtieths = savedSixtieths;
        g_appliedLightingContext = nullptr;
        g_currentCamera = nullptr;
    }
    float savedStep = 0.0f;
    float savedSixtieths = 0.0f;
    RecordingEngineServices services;
};

TEST_F(ModeTest, ANewModeWantsNoCallbacksAndHasTheDefaultPriorities)
{
    CQMode mode("Plain");
    EXPECT_EQ(mode.callbackKinds, 0u);
    EXPECT_EQ(mode.modeFlags, kModeFlagOwnedByStack);
    EXPECT_EQ(mode.pauseGroups, kModeDefaultPauseGroups);
    const int8_t expected[] = {-60, -20, 20, 60, 100};
    for (int k = 0; k < kModeCallbackKindCount; ++k)
        EXPECT_EQ(mode.priorities[k], expected[k]);
    EXPECT_EQ(mode.RefCount(), 1);
}

TEST_F(ModeTest, ContextsAndControllersAreMadeByClassName)
{
    CQMode mode("Owner");
    mode.SetCameraContext(mode.CreateCameraContext());
    mode.SetDisplayContext(mode.CreateDisplayContext());
    mode.SetLightingContext(mode.CreateLightingContext());
    ASSERT_NE(mode.cameraContext, nullptr);
    ASSERT_NE(mode.displayContext, nullptr);
    ASSERT_NE(mode.lightingContext, nullptr);
    EXPECT_EQ(mode.CreateSoundContext(), nullptr) << "no sound context class is registered";
    CQController* controller = mode.AddController(nullptr);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->Mode(), &mode);
    EXPECT_EQ(controller->RefCount(), 1) << "the mode's own reference";
}

TEST_F(ModeTest, UpdateAdvancesModeTimeAndTheContexts)
{
    CQMode mode("Owner");
    mode.SetLightingContext(mode.CreateLightingContext());
    mode.lightingContext->SetAmbient(0.0f, 0.0f, 0.0f, kBlendLinear, 4.0f);
    timedelta = 0.5f;
    g_frameStepSixtieths = 2.0f;
    mode.Update();
    EXPECT_FLOAT_EQ(mode.modeTime, 0.5f);
    EXPECT_FLOAT_EQ(mode.modeTimeSixtieths, 2.0f);
    EXPECT_FLOAT_EQ(mode.lightingContext->ambient[0], 50.0f) << "half way through its blend";
    mode.Render();
    EXPECT_EQ(g_appliedLightingContext, mode.lightingContext);
}

TEST_F(ModeTest, APostProcessTakingModeClearsThePipelineWhilePrimary)
{
    int pipeline = 0;
    services.postProcessPipeline = &pipeline;
    CQMode mode("Taker");
    mode.modeFlags |= kModeFlagTakesPostProcess;
    mode.OnBecomePrimary(kModeKindBit(kModeCallbackRender));
    EXPECT_EQ(services.postProcessPipeline, nullptr);
    mode.OnLosePrimary(kModeKindBit(kModeCallbackRender));
    EXPECT_EQ(services.postProcessPipeline, &pipeline);
}

TEST_F(ModeTest, DestroyingAModeWithNothingOnlyDropsItsPackageRequests)
{
    CQPackageHandler handler;
    SetPackageHandler(&handler);
    auto* mode = new CQMode("Empty");
    EXPECT_EQ(mode->Release(), 0);
    EXPECT_NE(handler.handlerFlags & CQPackageHandler::kHandlerListsMoved, 0u) << "the handler let its requests go";
    EXPECT_TRUE(services.calls.empty());
    SetPackageHandler(nullptr);

    mode = new CQMode("Empty");
    EXPECT_EQ(mode->Release(), 0) << "without a package handler there is nothing to drop";
}

TEST_F(ModeTest, PoppedModeLetsGoOfItsCameras)
{
    CQMode mode("Owner");
    mode.SetCameraContext(mode.CreateCameraContext());
    auto* camera = new CQCamera();
    mode.cameraContext->AddCamera(camera);
    camera->Release();
    camera->AddRef();  // held by the test as well
    mode.OnPopped(0);
    EXPECT_EQ(mode.cameraContext->CameraCount(), 0);
    EXPECT_EQ(camera->Context(), nullptr);
    EXPECT_EQ(camera->Release(), 0);
}

} // namespace
