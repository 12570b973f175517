#include "engine/core/camera.h"

#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "maths/quaternion.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::RecordingEngineServices;

struct CameraTest : testing::Test {
    void SetUp() override { savedStep = timedelta; }
    void TearDown() override { timedelta = savedStep; }
    float savedStep = 0.0f;
    RecordingEngineServices services;
};

TEST_F(CameraTest, NewCameraHasTheDocumentedDefaults)
{
    CQCamera camera;
    EXPECT_EQ(camera.flags, kCameraPlainFlags | kCameraViewDirty);
    EXPECT_FLOAT_EQ(camera.targetFov[0], 70.0f);
    EXPECT_FLOAT_EQ(camera.fovBlendStart[0], 70.0f) << "blend start is defined from the start";
    EXPECT_FLOAT_EQ(camera.nearClip, 50.0f);
    EXPECT_FLOAT_EQ(camera.farClip, 50000.0f);
    EXPECT_EQ(camera.GetTransform(), &camera.OwnTransform());
    char name[CQCamera::kDisplayNameCapacity];
    camera.GetDisplayName(name);
    EXPECT_STREQ(name, "Default Camera");
}

TEST_F(CameraTest, FieldOfViewKindZeroChangesNothingAndNegativeVerticalComesFromTheAspect)
{
    CQCamera camera;
    camera.SetFieldOfView(30.0f, 20.0f, kBlendNone, 1.0f);
    EXPECT_FLOAT_EQ(camera.targetFov[0], 70.0f);
    EXPECT_EQ(camera.fovBlendKind, 0);

    camera.SetFieldOfView(60.0f, -1.0f, kBlendAtOnce, 1.0f);
    const double pi = 3.14159265358979;
    const double expected = 2.0 * std::atan(std::tan(30.0 * pi / 180.0) / (4.0 / 3.0)) * 180.0 / pi;
    EXPECT_NEAR(camera.targetFov[1], expected, 1e-3);
    EXPECT_FLOAT_EQ(camera.targetFov[0], 60.0f);
    EXPECT_FLOAT_EQ(camera.fovH, 60.0f) << "no camera blend runs, so the current value follows";
}

TEST_F(CameraTest, FieldOfViewBlendsRunOnlyWithTheFieldOfViewFlag)
{
    timedelta = 0.25f;
    CQCamera withFlag;
    withFlag.SetFieldOfView(90.0f, 0.0f, kBlendLinear, 1.0f);
    withFlag.Update(0.0f);
    EXPECT_FLOAT_EQ(withFlag.targetFov[0], 75.0f) << "a quarter of the way from 70 to 90";
    withFlag.Update(0.0f);
    withFlag.Update(0.0f);
    withFlag.Update(0.0f);
    EXPECT_FLOAT_EQ(withFlag.targetFov[0], 90.0f);
    EXPECT_EQ(withFlag.fovBlendKind, 0);

    CQCamera instant;
    instant.SetFieldOfView(40.0f, 0.0f, kBlendEaseIn, 0.0f);
    instant.Update(0.0f);
    EXPECT_FLOAT_EQ(instant.targetFov[0], 40.0f) << "a zero duration ends on the next update";

    CQCamera without("CQCamera", kCameraSetsClip);
    without.SetFieldOfView(90.0f, 0.0f, kBlendLinear, 1.0f);
    without.Update(0.0f);
    without.Update(0.0f);
    EXPECT_FLOAT_EQ(without.targetFov[0], 70.0f);
    EXPECT_EQ(without.fovBlendKind, kBlendLinear);
}

TEST_F(CameraTest, BlendFromAnotherCameraMixesPositionAndFieldOfViewByTheCurve)
{
    CQCamera source;
    source.OwnTransform().SetPosition({10.0f, 0.0f, 0.0f, 1.0f});
    source.SetFieldOfView(90.0f, 0.0f, kBlendAtOnce, 1.0f);
    CQCamera camera;
    camera.BeginBlendFrom(&source, kBlendLinear, 1.0f);
    EXPECT_EQ(source.RefCount(), 2) << "the blend holds its source";

    timedelta = 0.5f;
    camera.Update(0.0f);
    camera.ComputeView(nullptr);
    EXPECT_FLOAT_EQ(camera.position.x, 5.0f);
    EXPECT_FLOAT_EQ(camera.fovH, 80.0f);

    camera.Update(0.0f);  // elapsed 1.0: not yet past the duration
    EXPECT_EQ(camera.BlendSource(), &source);
    camera.Update(0.0f);
    EXPECT_EQ(camera.BlendSource(), nullptr);
    EXPECT_EQ(source.RefCount(), 1);
    camera.ComputeView(nullptr);
    EXPECT_FLOAT_EQ(camera.position.x, 0.0f);
}

TEST_F(CameraTest, ZeroDurationBlendWeighsOneAtOnceAndEndsOnTheNextUpdate)
{
    CQCamera source;
    source.OwnTransform().SetPosition({10.0f, 0.0f, 0.0f, 1.0f});
    CQCamera camera;
    camera.OwnTransform().SetPosition({2.0f, 0.0f, 0.0f, 1.0f});
    camera.BeginBlendFrom(&source, kBlendEaseOut, 0.0f);
    camera.ComputeView(nullptr);
    EXPECT_FLOAT_EQ(camera.position.x, 2.0f);
    timedelta = 0.01f;
    camera.Update(0.0f);
    EXPECT_EQ(camera.blendKind, 0);
    EXPECT_EQ(source.RefCount(), 1);
}

TEST_F(CameraTest, BuildMatricesHandsTheViewAndProjectionToTheDisplay)
{
    CQCamera camera;
    camera.OwnTransform().SetPosition({1.0f, 2.0f, 3.0f, 1.0f});
    camera.SetNearFar(5.0f, 500.0f);
    camera.BuildMatrices(nullptr);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(services.cameraMatrix[i], expected[i]) << i;
    const std::vector<std::string> calls = {"SetCameraMatrix", "SetNearFarPlanes(5,500)",
                                            "SetFieldOfView(1.22173,0.00000)", "RefreshCamera"};
    EXPECT_EQ(services.calls, calls);
}

TEST_F(CameraTest, StereoEyeOffsetsRebuildThePerspectiveOnlyWhenTheyChange)
{
    services.outputStereo = 1;
    services.hasEyeRecord = true;
    for (int i = 0; i < 16; ++i)
        services.eyeRecord[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    services.eyeRecord[12] = 0.5f;  // the eye sits half a unit to the side
    services.eyeRecord[16] = 0.1f;
    services.eyeRecord[17] = 0.0f;
    CQCamera camera("CQCamera", kCameraPlainFlags | kCameraStereo);
    camera.BuildMatrices(nullptr);
    EXPECT_FLOAT_EQ(services.cameraMatrix[12], 0.5f) << "the eye's offset is carried into the view";
    EXPECT_EQ(services.CountCalls("BuildPerspective"), 1);
    camera.BuildMatrices(nullptr);
    EXPECT_EQ(services.CountCalls("BuildPerspective"), 1);
}

TEST_F(CameraTest, OrthographicCameraBuildsTheOrthoProjection)
{
    services.orthoDepth = 2.0f;
    services.storedRenderMode = 3;
    CQCamera camera("CQCamera", kCameraPlainFlags | kCameraOrthographic);
    camera.SetFieldOfView(200.0f, 100.0f, kBlendAtOnce, 1.0f);
    camera.SetNearFar(1.0f, 10.0f);
    camera.BuildMatrices(nullptr);
    EXPECT_EQ(services.CountCalls("SetOrthoNearFar(1,10)"), 1);
    EXPECT_EQ(services.CountCalls("BuildOrthoMatrix(100,50,0,0,2,1,10)"), 1);
    EXPECT_EQ(services.CountCalls("SetRenderMode(3,1)"), 1);
    EXPECT_EQ(services.CountCalls("SetFieldOfView"), 0);
}

TEST_F(CameraTest, CopyToCarriesTheSettingsAndSharesAForeignTransform)
{
    CQCamera camera;
    camera.SetFieldOfView(50.0f, 30.0f, kBlendAtOnce, 1.0f);
    camera.SetFieldOfView(80.0f, 40.0f, kBlendLinear, 2.0f);
    camera.SetNearFar(3.0f, 300.0f);
    camera.OwnTransform().SetPosition({4.0f, 5.0f, 6.0f, 1.0f});
    CQCamera* copy = camera.CopyTo(nullptr);
    EXPECT_FLOAT_EQ(copy->fovBlendEnd[0], 80.0f);
    EXPECT_FLOAT_EQ(copy->fovBlendStart[0], 50.0f);
    EXPECT_EQ(copy->fovBlendKind, kBlendLinear);
    EXPECT_FLOAT_EQ(copy->nearClip, 3.0f);
    EXPECT_FLOAT_EQ(copy->OwnTransform().position.y, 5.0f);
    EXPECT_NE(copy->flags & kCameraViewDirty, 0u);

    Transform* shared = new Transform(0);
    camera.SetTransform(shared);
    CQCamera other;
    camera.CopyTo(&other);
    EXPECT_EQ(other.GetTransform(), shared);
    EXPECT_EQ(shared->ReferenceCount(), 3);
    copy->Release();
    camera.SetTransform(nullptr);
    other.SetTransform(nullptr);
    EXPECT_EQ(shared->Release(0), 0);
}

} // namespace
