#include "engine/core/camera_context.h"

#include "engine/core/frame_loop.h"
#include "maths/scalar.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::MessageCapture;
using test_support::RecordingEngineServices;

// Counts the calls a context makes on it.
class CountingCamera : public CQCamera {
public:
    explicit CountingCamera(uint32_t flags = kCameraPlainFlags, int* live = nullptr) : CQCamera("Counting", flags), live_(live)
    {
        if (live_ != nullptr)
            ++*live_;
    }
    ~CountingCamera() override
    {
        if (live_ != nullptr)
            --*live_;
    }
    void Input(float) override { ++inputs; }
    void Update(float step) override
    {
        ++updates;
        CQCamera::Update(step);
    }
    int inputs = 0;
    int updates = 0;

private:
    int* live_;
};

struct CameraContextTest : testing::Test {
    void SetUp() override
    {
        savedStep = timedelta;
        timedelta = 0.1f;
        savedSeed = bkRandomSeed;
    }
    void TearDown() override
    {
        timedelta = savedStep;
        bkRandomSeed = savedSeed;
        g_currentCamera = nullptr;
    }
    float savedStep = 0.0f;
    uint32_t savedSeed = 0;
    RecordingEngineServices services;
};

TEST_F(CameraContextTest, SettingTheCurrentCameraAgainDoesNothing)
{
    CQCameraContext context;
    CountingCamera camera;
    context.AddCamera(&camera);
    context.SetCamera(&camera, 0, 0.0f);
    EXPECT_EQ(camera.ActiveCount(), 1);
    context.SetCamera(&camera, kBlendLinear, 2.0f);
    EXPECT_EQ(camera.ActiveCount(), 1);
    EXPECT_EQ(camera.blendKind, 0);
    context.RemoveCamera(&camera);
    EXPECT_EQ(context.CurrentCamera(), nullptr);
    EXPECT_EQ(camera.ActiveCount(), 0);
    EXPECT_EQ(camera.RefCount(), 1);
}

TEST_F(CameraContextTest, AtOnceSwitchCopiesThePreviousViewAndStartsNoBlend)
{
    CQCameraContext context;
    CQCamera first, second;
    first.OwnTransform().SetPosition({7.0f, 8.0f, 9.0f, 1.0f});
    first.SetFieldOfView(45.0f, 0.0f, kBlendAtOnce, 1.0f);
    context.AddCamera(&first);
    context.AddCamera(&second);
    context.SetCamera(&first, 0, 0.0f);
    context.SetCamera(&second, kBlendAtOnce, 3.0f);
    EXPECT_EQ(second.blendKind, 0);
    EXPECT_EQ(second.BlendSource(), nullptr);
    EXPECT_FLOAT_EQ(second.OwnTransform().position.x, 7.0f);
    EXPECT_FLOAT_EQ(second.targetFov[0], 45.0f);
    EXPECT_EQ(first.ActiveCount(), 0);
    context.ReleaseCameras();
}

TEST_F(CameraContextTest, NoCurrentCameraLeavesTheGlobalCameraAlone)
{
    CQCameraContext context;
    CQCamera camera;
    context.AddCamera(&camera);
    context.SetCamera(&camera, 0, 0.0f);
    context.Apply();
    EXPECT_EQ(g_currentCamera, &camera);
    context.SetCamera(nullptr, 0, 0.0f);
    services.calls.clear();
    context.Apply();
    EXPECT_EQ(g_currentCamera, &camera);
    EXPECT_TRUE(services.calls.empty());
    context.ReleaseCameras();
}

TEST_F(CameraContextTest, ACameraWithoutTheFieldOfViewFlagResetsTheDisplaysFieldOfView)
{
    CQCameraContext context;
    CQCamera camera("CQCamera", kCameraSetsClip);
    context.AddCamera(&camera);
    context.SetCamera(&camera, 0, 0.0f);
    EXPECT_EQ(services.CountCalls("SetFieldOfView(1.22173,0.00000)"), 1);
    context.ReleaseCameras();
}

TEST_F(CameraContextTest, InputAndUpdateReachOnlyTheCamerasThatAskForThem)
{
    CQCameraContext context;
    CountingCamera every(kCameraEveryFrame);
    CountingCamera whenCurrent(kCameraWhenCurrent);
    CountingCamera never(kCameraSetsFieldOfView);
    context.AddCamera(&every);
    context.AddCamera(&whenCurrent);
    context.AddCamera(&never);
    context.InputCameras(1.0f);
    context.Update(1.0f);
    EXPECT_EQ(every.inputs, 1);
    EXPECT_EQ(every.updates, 1);
    EXPECT_EQ(whenCurrent.inputs, 0);
    EXPECT_EQ(whenCurrent.updates, 0);
    context.SetCamera(&whenCurrent, 0, 0.0f);
    context.InputCameras(1.0f);
    context.Update(1.0f);
    EXPECT_EQ(whenCurrent.inputs, 1);
    EXPECT_EQ(whenCurrent.updates, 1);
    EXPECT_EQ(never.inputs + never.updates, 0);
    context.ReleaseCameras();
}

TEST_F(CameraContextTest, SineShakeMovesTheViewpointAndDecaysAway)
{
    CQCameraContext context;
    CQCamera camera;
    context.AddCamera(&camera);
    context.SetCamera(&camera, 0, 0.0f);
    context.Shake(-2.0f, 0.4f, kShakeSineX, 1.25f);
    EXPECT_FLOAT_EQ(context.shakeAmplitude, 2.0f);
    context.Update(1.0f);
    // t = 0.1, amplitude 2 - 5 * 0.1 = 1.5, offset = sin(0.1 * 1.25 * 2 pi) * 1.5.
    const float expected = float(std::sin(0.1 * 1.25 * 6.283185307) * 1.5);
    EXPECT_NEAR(context.shakeOffset.x, expected, 1e-5f);
    Vector3 position;
    camera.GetPosition(&position);
    EXPECT_NEAR(position.x, expected, 1e-5f) << "the view was out of date, so it is computed with the shake";
    for (int i = 0; i < 4; ++i)
        context.Update(1.0f);
    EXPECT_EQ(context.shakeKind, kShakeNone);
    EXPECT_FLOAT_EQ(context.shakeAmplitude, 0.0f);
    context.ReleaseCameras();
}

TEST_F(CameraContextTest, ShakeWithoutDurationNeverDecays)
{
    CQCameraContext context;
    context.Shake(1.0f, 0.0f, kShakeSineY, 1.0f);
    for (int i = 0; i < 50; ++i)
        context.Update(1.0f);
    EXPECT_EQ(context.shakeKind, kShakeSineY);
    EXPECT_FLOAT_EQ(context.shakeAmplitude, 1.0f);
}

TEST_F(CameraContextTest, RandomShakeDrawsTwoValuesFromTheSharedGenerator)
{
    CQCameraContext context;
    context.Shake(2.0f, 0.0f, kShakeRandom, 1.0f);
    bkRandomSeed = 1;
    // Reference generator: seed * 214013 + 2531011, bits 16-30, scaled to -1..1.
    uint32_t seed = 1;
    float r[2];
    for (float& value : r) {
        seed = seed * 214013u + 2531011u;
        value = float(double((seed >> 16) & 0x7fff) * 32769.0 / 536870912.0 - 1.0);
    }
    context.Update(1.0f);
    EXPECT_NEAR(context.shakeOffset.x, r[0] * 2.0f, 1e-5f);
    EXPECT_NEAR(context.shakeOffset.y, r[1] * 2.0f, 1e-5f);
    EXPECT_EQ(bkRandomSeed, seed);
}

TEST_F(CameraContextTest, ACameraOutlivingItsContextNoLongerPointsAtIt)
{
    int live = 0;
    auto* camera = new CountingCamera(kCameraPlainFlags, &live);
    {
        CQCameraContext context;
        context.AddCamera(camera);
        context.SetCamera(camera, 0, 0.0f);
    }  // the creator's reference keeps the camera alive
    EXPECT_EQ(live, 1);
    EXPECT_EQ(camera->Context(), nullptr);
    EXPECT_EQ(camera->RefCount(), 1) << "the context's reference went exactly once";
    Vector3 position;
    camera->GetPosition(&position);  // must not reach the dead context
    camera->Release();
    EXPECT_EQ(live, 0);
}

TEST_F(CameraContextTest, ReleasingCamerasTwiceReleasesEachOnce)
{
    CQCameraContext context;
    CQCamera camera;
    context.AddCamera(&camera);
    EXPECT_EQ(camera.RefCount(), 2);
    context.ReleaseCameras();
    context.ReleaseCameras();
    EXPECT_EQ(camera.RefCount(), 1) << "only the context's own reference went";
    EXPECT_EQ(context.CameraCount(), 0);
}

TEST_F(CameraContextTest, MissingCamerasAreRefusedWithAMessage)
{
    MessageCapture messages;
    CQCameraContext context, other;
    CQCamera inOther, current;
    other.AddCamera(&inOther);
    context.AddCamera(&current);
    context.SetCamera(&current, 0, 0.0f);
    EXPECT_EQ(context.RemoveCamera(&inOther), 0);
    EXPECT_EQ(context.RemoveCamera(nullptr), 0);
    context.SetCamera(&inOther, kBlendLinear, 1.0f);
    EXPECT_EQ(context.CurrentCamera(), &current);
    EXPECT_EQ(context.AddCamera(&inOther), 0);
    EXPECT_EQ(inOther.Context(), &other);
    EXPECT_TRUE(messages.Has("CQCameraContext::RemoveCamera:"));
    EXPECT_TRUE(messages.Has("CQCameraContext::SetCamera:"));
    EXPECT_TRUE(messages.Has("CQCameraContext::AddCamera:"));
    context.ReleaseCameras();
    other.ReleaseCameras();
}

TEST_F(CameraContextTest, DestroyingTheCurrentCameraLeavesNoCurrentCamera)
{
    CQCameraContext context;
    auto* camera = new CQCamera();
    context.AddCamera(camera);
    context.SetCamera(camera, 0, 0.0f);
    context.Apply();
    camera->Release();  // the list still holds it
    context.RemoveCamera(camera);
    EXPECT_EQ(context.CurrentCamera(), nullptr);
    EXPECT_EQ(g_currentCamera, nullptr);
}

} // namespace
