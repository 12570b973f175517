// The camera (position, view rotation and orientation, the view matrix) and the object matrix.

#include "display/views/view_state.h"
#include "maths/euler.h"
#include "maths/matrix.h"

#include <cmath>

namespace {

constexpr uint32_t kObjectDirty = kViewDirtyObjectView | kViewDirtyWorldViewProjection | kViewDirtyObjectToPixel;

using EulerBuilder = void (*)(Matrix44*, float, float, float);
constexpr EulerBuilder kEulerBuilders[] = {bMatrixFromEulerXYZ,    bMatrixFromEulerXZY,    bMatrixRotationEuler,
                                           bMatrixFromEulerYZX,    bMatrixFromEulerAngles, bMatrixFromEulerZYX};
constexpr int kEulerOrders = int(sizeof kEulerBuilders / sizeof kEulerBuilders[0]);

} // namespace

void bdSetCameraPosition(float x, float y, float z)
{
    bdView().cameraPosition = {x, y, z, 1.0f};
    bdRebuildCameraMatrix();
}

void bdGetCameraPosition(Vector4* out)
{
    *out = bdView().cameraPosition;
}

void bdSetViewRotation(const Matrix44& rotation)
{
    bdViewState& v = bdView();
    v.viewRotation = rotation;
    bMatrixTranspose(&v.cameraOrientation, rotation);
    bdRebuildCameraMatrix();
}

void bdSetCameraOrientation(const Matrix44& orientation)
{
    bdViewState& v = bdView();
    v.cameraOrientation = orientation;
    bMatrixTranspose(&v.viewRotation, orientation);
    bdRebuildCameraMatrix();
}

const Matrix44& bdGetCameraOrientation()
{
    return bdView().cameraOrientation;
}

const Matrix44& bdGetViewRotation()
{
    return bdView().viewRotation;
}

void bdSetCameraMatrix(const Matrix44& camera)
{
    bdViewState& v = bdView();
    bMatrixInverseAffineUnchecked(&v.viewMatrix, camera);
    v.cameraPosition = {camera.m[3][0], camera.m[3][1], camera.m[3][2], camera.m[3][3]};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            v.viewRotation.m[row][column] = v.viewMatrix.m[row][column];
            v.cameraOrientation.m[row][column] = camera.m[row][column];
        }
    }
    bdViewChanged();
}

void bdRotateView(float a, float b, float c, int order)
{
    if (order < 0 || order >= kEulerOrders)
        return;
    bdViewState& v = bdView();
    kEulerBuilders[order](&v.viewRotation, -a, -b, -c);
    bMatrixTranspose(&v.cameraOrientation, v.viewRotation);
    bdRebuildCameraMatrix();
}

void bdLookAtAngles(const Vector3& from, const Vector3& to, float roll)
{
    const float dx = from.x - to.x;
    const float dy = from.y - to.y;
    const float dz = from.z - to.z;
    float yaw;
    if (dx == 0.0f)
        yaw = dz >= 0.0f ? kHalfPi : -kHalfPi;
    else
        yaw = std::atan2(dz, dx);
    const float h = std::sqrt(dx * dx + dz * dz);
    float pitch;
    if (h == 0.0f)
        pitch = dy >= 0.0f ? kHalfPi : -kHalfPi;
    else
        pitch = std::atan(dy / h);
    bdView().cameraPosition = {from.x, from.y, from.z, 1.0f};
    bdRotateView(pitch, -(yaw + kHalfPi), roll, kEulerYXZ);
    bdRebuildCameraMatrix();
}

void bdResetView()
{
    bdViewState& v = bdView();
    v.viewRotation = kMatrixIdentity;
    v.cameraOrientation = kMatrixIdentity;
    v.cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    bdRebuildCameraMatrix();
}

namespace {

void BuildViewMatrix()
{
    bdViewState& v = bdView();
    const Matrix44& r = v.viewRotation;
    const Vector4& p = v.cameraPosition;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            v.viewMatrix.m[row][column] = r.m[row][column];
    }
    for (int column = 0; column < 3; ++column)
        v.viewMatrix.m[3][column] = -(p.x * r.m[0][column] + p.y * r.m[1][column] + p.z * r.m[2][column]);
    v.viewMatrix.m[3][3] = 1.0f;
}

} // namespace

void bdRebuildCameraMatrix()
{
    BuildViewMatrix();
    bdViewChanged();
}

void bdSetCameraDriver(bdCameraDriver driver)
{
    bdView().cameraDriver = driver;
}

void bdRefreshCamera()
{
    if (bdCameraDriver driver = bdView().cameraDriver)
        driver();
    bdRebuildCameraMatrix();
}

void bdRefreshCameraBeforeModeSet()
{
    if (bdCameraDriver driver = bdView().cameraDriver)
        driver();
    BuildViewMatrix();
    bdView().dirty = kAllViewProductsDirty;
}

void bdSetObjectMatrix(const Matrix44& matrix)
{
    bdViewState& v = bdView();
    v.objectMatrix = matrix;
    for (int row = 0; row < 3; ++row)
        v.objectMatrix.m[row][3] = 0.0f;
    v.objectMatrix.m[3][3] = 1.0f;
    v.objectIsIdentity = 0;
    v.dirty |= kObjectDirty;
    ++v.changeCounter;
}

uint32_t bdResetObjectMatrix()
{
    bdViewState& v = bdView();
    if (v.objectIsIdentity != 0)
        return 0;
    v.objectMatrix = kMatrixIdentity;
    v.objectIsIdentity = 1;
    v.dirty |= kObjectDirty;
    return ++v.changeCounter;
}

int bdObjectMatrixIsIdentity()
{
    return bdView().objectIsIdentity;
}

const Matrix44& bdGetObjectMatrix()
{
    return bdView().objectMatrix;
}

uint32_t bdGetTransformChangeCounter()
{
    return bdView().changeCounter;
}
