// The listener: a view matrix given, or the camera followed; the 3D listener's parameters as
// Wine's listener reads them back after the update.

#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "support/sound_device_proxy.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

using test_support::ExtensionLibrary;
using test_support::SoundDeviceProxy;
using test_support::SoundProxySettings;
using test_support::SoundSession;

namespace {

// A camera at (3, 4, 5) turned a quarter about y: its axes x -> (0, 0, -1), y -> y,
// z -> (1, 0, 0). The view is the inverse: the transposed rotation, and the position moved
// by it and negated.
constexpr Matrix44 kView = {{{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {5.0f, -4.0f, -3.0f, 1.0f}}};

struct CameraScope {
    explicit CameraScope(bsCameraSource source) : previous(bsSetCameraSource(source)) {}
    ~CameraScope()
    {
        bsSetCameraSource(previous);
        bsResetListener();
    }
    bsCameraSource previous;
};

void TestCamera(Matrix44* view, Matrix44* orientation, Vector3* position)
{
    *view = kView;
    *orientation = kView;
    orientation->m[3][0] = orientation->m[3][1] = orientation->m[3][2] = 0.0f;
    *position = Vector3{3.0f, 4.0f, 5.0f, 1.0f};
}

} // namespace

TEST(SoundListener, ViewMatrixPlacesTheListenerAtItsInverseTranslation)
{
    CameraScope camera(nullptr);
    bsSetListener(&kView);
    EXPECT_EQ(bsListenerFollowsCamera(), 0);
    const Vector3& position = bsGetListenerPosition();
    EXPECT_NEAR(position.x, 3.0f, 1e-5f);
    EXPECT_NEAR(position.y, 4.0f, 1e-5f);
    EXPECT_NEAR(position.z, 5.0f, 1e-5f);
    const Matrix44& orientation = bsGetListenerOrientation();
    EXPECT_EQ(orientation.m[2][0], -1.0f);
    EXPECT_EQ(orientation.m[3][0], 0.0f);
    EXPECT_EQ(orientation.m[3][1], 0.0f);
    EXPECT_EQ(orientation.m[3][2], 0.0f);
    EXPECT_EQ(orientation.m[3][3], 1.0f);
    EXPECT_EQ(bsGetListenerViewMatrix().m[3][0], 5.0f);
}

TEST(SoundListener, NullFollowsTheCameraAgain)
{
    CameraScope camera(TestCamera);
    const Matrix44 other = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-7, 0, 0, 1}}};
    bsSetListener(&other);
    bsFollowCamera();
    EXPECT_EQ(bsGetListenerPosition().x, 7.0f);
    bsSetListener(nullptr);
    EXPECT_EQ(bsListenerFollowsCamera(), 1);
    bsFollowCamera();
    EXPECT_EQ(bsGetListenerPosition().x, 3.0f);
    EXPECT_EQ(bsGetListenerPosition().z, 5.0f);
    Matrix44 view = {};
    bsGetCameraView(&view);
    EXPECT_EQ(view.m[3][0], 5.0f);
}

TEST(SoundListener, UpdateCommitsPositionAndMirroredAxesToTheDeviceListener)
{
    CameraScope camera(nullptr);
    SoundProxySettings settings;
    settings.library = ExtensionLibrary::Answers;
    SoundDeviceProxy proxy(settings);
    SoundSession session(test_support::kExtensionSoundInitFlags);
    IDirectSound3DListener* listener = bsGetListener3D();
    ASSERT_NE(listener, nullptr);
    bsSetListener(&kView);
    bsUpdateListener();

    DS3DLISTENER read = {};
    read.dwSize = sizeof read;
    ASSERT_EQ(listener->GetAllParameters(&read), DS_OK);
    EXPECT_NEAR(read.vPosition.x, 3.0f, 1e-5f);
    EXPECT_NEAR(read.vPosition.y, 4.0f, 1e-5f);
    EXPECT_NEAR(read.vPosition.z, 5.0f, 1e-5f);
    // Front is the orientation's z row (-1, 0, 0), top its y row; x is mirrored.
    EXPECT_EQ(read.vOrientFront.x, 1.0f);
    EXPECT_EQ(read.vOrientFront.y, 0.0f);
    EXPECT_EQ(read.vOrientFront.z, 0.0f);
    EXPECT_EQ(read.vOrientTop.x, 0.0f);
    EXPECT_EQ(read.vOrientTop.y, 1.0f);
    EXPECT_EQ(read.vOrientTop.z, 0.0f);
    EXPECT_EQ(read.vVelocity.x, 0.0f);
    EXPECT_EQ(read.flDistanceFactor, 1.0f);
    EXPECT_EQ(read.flRolloffFactor, 1.0f);
    EXPECT_EQ(read.flDopplerFactor, 1.0f);
}
