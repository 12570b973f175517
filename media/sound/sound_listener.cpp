#include "media/sound/sound_listener.h"

#include "maths/matrix.h"
#include "media/sound/sound_device.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

namespace {

constexpr Matrix44 kIdentity = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kListenerRolloff = 1.0f;
constexpr float kListenerDoppler = 1.0f;

struct ListenerState {
    bool followsCamera;
    Matrix44 view;
    Matrix44 orientation;
    Vector3 position;
};

ListenerState g_listener = {true, kIdentity, kIdentity, kOrigin};
bsCameraSource g_camera = nullptr;

// The orientation's image of a point (row-vector convention), x mirrored for DirectSound's
// left-handed axes.
D3DVECTOR ListenerAxis(const Matrix44& orientation, float y, float z)
{
    Vector4 axis = {};
    bMatrixTransformVector4Full(&axis, orientation, Vector4{0.0f, y, z, 1.0f});
    return D3DVECTOR{-axis.x, axis.y, axis.z};
}

} // namespace

bsCameraSource bsSetCameraSource(bsCameraSource source)
{
    const bsCameraSource previous = g_camera;
    g_camera = source;
    return previous;
}

void bsGetCameraView(Matrix44* view)
{
    if (g_camera == nullptr) {
        *view = kIdentity;
        return;
    }
    Matrix44 orientation;
    Vector3 position;
    g_camera(view, &orientation, &position);
}

void bsSetListener(const Matrix44* view)
{
    if (view == nullptr) {
        g_listener.followsCamera = true;
        return;
    }
    g_listener.followsCamera = false;
    g_listener.view = *view;
    g_listener.orientation = *view;
    Matrix44 inverse = kIdentity;
    bMatrixInverseAffineUnchecked(&inverse, *view);
    g_listener.position = Vector3{inverse.m[3][0], inverse.m[3][1], inverse.m[3][2], inverse.m[3][3]};
    g_listener.orientation.m[3][0] = 0.0f;
    g_listener.orientation.m[3][1] = 0.0f;
    g_listener.orientation.m[3][2] = 0.0f;
    g_listener.orientation.m[3][3] = 1.0f;
}

int bsListenerFollowsCamera()
{
    return g_listener.followsCamera ? 1 : 0;
}

const Matrix44& bsGetListenerViewMatrix()
{
    return g_listener.view;
}

const Matrix44& bsGetListenerOrientation()
{
    return g_listener.orientation;
}

const Vector3& bsGetListenerPosition()
{
    return g_listener.position;
}

void bsResetListener()
{
    g_listener = {true, kIdentity, kIdentity, kOrigin};
}

void bsFollowCamera()
{
    if (!g_listener.followsCamera)
        return;
    if (g_camera == nullptr) {
        g_listener.view = kIdentity;
        g_listener.orientation = kIdentity;
        g_listener.position = kOrigin;
        return;
    }
    g_camera(&g_listener.view, &g_listener.orientation, &g_listener.position);
}

void bsUpdateListener()
{
    IDirectSound3DListener* listener = bsGetListener3D();
    if (bsGetGate() == 0 || listener == nullptr)
        return;
    DS3DLISTENER parameters = {};
    parameters.dwSize = sizeof parameters;
    parameters.vPosition = D3DVECTOR{g_listener.position.x, g_listener.position.y, g_listener.position.z};
    parameters.vVelocity = D3DVECTOR{0.0f, 0.0f, 0.0f};
    parameters.vOrientFront = ListenerAxis(g_listener.orientation, 0.0f, 1.0f);
    parameters.vOrientTop = ListenerAxis(g_listener.orientation, 1.0f, 0.0f);
    parameters.flDistanceFactor = bsGetListenerDistanceFactor();
    parameters.flRolloffFactor = kListenerRolloff;
    parameters.flDopplerFactor = kListenerDoppler;
    listener->SetAllParameters(&parameters, DS3D_DEFERRED);
    listener->CommitDeferredSettings();
}
