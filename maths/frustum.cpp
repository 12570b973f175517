#include "maths/frustum.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/segment.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace {

enum PlaneResult : int {
    kOutside = 0,
    kInside = 1,
    kCrossing = 2,
};

constexpr int kGroupSize = 4;
constexpr int kFrustumPlanes = 6;
constexpr int kFarPlane = 4;
constexpr int kNearPlane = 5;
constexpr int kTestedPlanes = 5;  // sphere and triangle tests leave out the near plane
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kLargestFloat = 3.4028235e38f;

// The volume without a camera: 90 degrees along +z, far 50000.
constexpr float kDefaultSlope = 0.707f;
constexpr float kDefaultFar = 50000.0f;

float BoxRadius(const Vector3& n, const Vector3& e)
{
    return std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
}

float OrientedBoxRadius(const Vector4& plane, const Vector3& e, const Matrix44& axes)
{
    Vector3 local;
    bMatrixRotateVector(&local, axes, plane);
    return BoxRadius(local, e);
}

Vector4 Plane(const Vector3& n, float w)
{
    return {n.x, n.y, n.z, w};
}

// Two-way rule for one plane: outside when d < -r.
bool Outside(float d, float r)
{
    return d < -r;
}

// Three-way rule for one plane, folded into the running result; false when outside.
bool Classify(float d, float r, int* result)
{
    if (d < r) {
        if (d < -r)
            return false;
        *result = kCrossing;
    }
    return true;
}

template <typename Radius>
int OverlapsN(const Vector3& centre, const Vector4* planes, int n, Radius radius)
{
    for (int i = 0; i < n; ++i)
        if (Outside(bPlaneDistance(planes[i], centre), radius(planes[i])))
            return kOutside;
    return kInside;
}

template <typename Radius>
int ClassifyN(const Vector3& centre, const Vector4* planes, int n, Radius radius)
{
    int result = kInside;
    for (int i = 0; i < n; ++i)
        if (!Classify(bPlaneDistance(planes[i], centre), radius(planes[i]), &result))
            return kOutside;
    return result;
}

// Bit i set when p is behind plane i (n.p < w), planes 0-4.
unsigned Outcode(const Vector4* planes, const Vector3& p)
{
    unsigned code = 0;
    for (int i = 0; i < kTestedPlanes; ++i)
        if (bVector3Dot(planes[i], p) < planes[i].w)
            code |= 1u << i;
    return code;
}

// The five normals of a volume built from half angles, in the camera's own axes.
void HalfAngleNormals(Vector3 normals[kTestedPlanes], float sinH, float cosH, float sinV, float cosV)
{
    normals[0] = {cosH, 0.0f, sinH, 0.0f};
    normals[1] = {-cosH, 0.0f, sinH, 0.0f};
    normals[2] = {0.0f, -cosV, sinV, 0.0f};
    normals[3] = {0.0f, cosV, sinV, 0.0f};
    normals[4] = {0.0f, 0.0f, -1.0f, 0.0f};
}

// Planes 0-3 through the eye, the far plane `far` beyond it and the near plane through it.
void SetPlanesThrough(Frustum* f, const Vector3 normals[kTestedPlanes], const Vector3& eye, float farDistance)
{
    for (int i = 0; i < kFarPlane; ++i)
        f->planes[i] = Plane(normals[i], bVector3Dot(normals[i], eye));
    const Vector3& farNormal = normals[kFarPlane];
    f->planes[kFarPlane] = Plane(farNormal, bVector3Dot(farNormal, eye) - farDistance);
    const Vector3 nearNormal = bVectorNegated(farNormal, 0.0f);
    f->planes[kNearPlane] = Plane(nearNormal, bVector3Dot(nearNormal, eye));
}

void RefreshView(FrustumCamera* camera)
{
    if ((camera->flags & kCameraViewDirty) && camera->computeView)
        camera->computeView(camera);
}

} // namespace

Quaternion CameraGetOrientation(FrustumCamera* camera)
{
    RefreshView(camera);
    return camera->rotation;
}

// --- Builders ------------------------------------------------------------------------------

void Frustum::SetFromHalfAngles(const Matrix44& rotation, const Vector3& eyePoint, float farDistance, float sinH,
                                float cosH, float sinV, float cosV)
{
    Vector3 normals[kTestedPlanes];
    HalfAngleNormals(normals, sinH, cosH, sinV, cosV);
    for (Vector3& n : normals)
        bMatrixRotateVectorInPlace(rotation, &n);
    eye = eyePoint;
    SetPlanesThrough(this, normals, eyePoint, farDistance);
}

void Frustum::SetFromDisplayFieldOfView(const Matrix44& rotation, const Vector3& eyePoint, float farDistance,
                                        const DisplayHalfAngles& display)
{
    SetFromHalfAngles(rotation, eyePoint, farDistance, display.sinHorizontal, display.cosHorizontal,
                      display.sinVertical, display.cosVertical);
}

void Frustum::SetFromCamera(FrustumCamera* camera)
{
    if (!camera) {
        planes[0] = {kDefaultSlope, 0.0f, kDefaultSlope, 0.0f};
        planes[1] = {-kDefaultSlope, 0.0f, kDefaultSlope, 0.0f};
        planes[2] = {0.0f, -kDefaultSlope, kDefaultSlope, 0.0f};
        planes[3] = {0.0f, kDefaultSlope, kDefaultSlope, 0.0f};
        planes[4] = {0.0f, 0.0f, -1.0f, -kDefaultFar};
        planes[5] = {0.0f, 0.0f, 1.0f, 0.0f};
        eye = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    RefreshView(camera);
    Matrix44 r;
    bQuatToMatrix(&r, CameraGetOrientation(camera));
    const Vector3& p = camera->position;
    if (camera->flags & kCameraOrthographic) {
        const Vector3 r0 = {r.m[0][0], r.m[0][1], r.m[0][2], 0.0f};
        const Vector3 r1 = {r.m[1][0], r.m[1][1], r.m[1][2], 0.0f};
        const Vector3 r2 = {r.m[2][0], r.m[2][1], r.m[2][2], 0.0f};
        const float halfWidth = camera->orthographicWidth * 0.5f;
        const float halfHeight = camera->orthographicHeight * 0.5f;
        planes[0] = Plane(r0, bVector3Dot(r0, p) - halfWidth);
        planes[1] = Plane(bVectorNegated(r0, 0.0f), -bVector3Dot(r0, p) - halfWidth);
        planes[2] = Plane(bVectorNegated(r1, 0.0f), -bVector3Dot(r1, p) - halfHeight);
        planes[3] = Plane(r1, bVector3Dot(r1, p) - halfHeight);
        planes[4] = Plane(bVectorNegated(r2, 0.0f), -bVector3Dot(r2, p) - camera->farDistance);
        planes[5] = Plane(r2, bVector3Dot(r2, p) + camera->nearDistance);
        return;
    }
    const float h = camera->fieldOfViewDegrees * kDegreesToRadians * 0.5f;
    const float v = camera->verticalFieldOfViewRadians * 0.5f;
    SetFromHalfAngles(r, p, camera->farDistance, std::sin(h), std::cos(h), std::sin(v), std::cos(v));
}

void Frustum::SetFromPortalQuad(const Vector3& eyePoint, const Vector3& c0, const Vector3& c1, const Vector3& c2,
                                const Vector3& c3, float farDistance)
{
    bPlaneFromPoints(&planes[0], eyePoint, c1, c0);
    bPlaneFromPoints(&planes[2], eyePoint, c2, c1);
    bPlaneFromPoints(&planes[1], eyePoint, c3, c2);
    bPlaneFromPoints(&planes[3], eyePoint, c0, c3);
    eye = eyePoint;
    if (farDistance == 0.0f) {
        bPlaneFromPoints(&planes[kNearPlane], c2, c1, c0);
        planes[kFarPlane] = planes[kNearPlane];
        return;
    }
    const Vector3 towardEye = {eyePoint.x - (c0.x + c2.x) * 0.5f, eyePoint.y - (c0.y + c2.y) * 0.5f,
                               eyePoint.z - (c0.z + c2.z) * 0.5f, 0.0f};
    Vector3 n;
    bVectorNormalise(&n, towardEye);
    planes[kFarPlane] = Plane(n, bVector3Dot(n, eyePoint) - farDistance);
    planes[kNearPlane] = Plane(bVectorNegated(n, 0.0f), -bVector3Dot(n, eyePoint));
}

void Frustum::SetFromCameraReflected(FrustumCamera* camera, const Vector3& mirrorPoint, const Vector3& mirrorNormal,
                                     const DisplayHalfAngles& display)
{
    RefreshView(camera);
    Matrix44 r;
    bQuatToMatrix(&r, CameraGetOrientation(camera));
    Vector3 normals[kTestedPlanes];
    HalfAngleNormals(normals, display.sinHorizontal, display.cosHorizontal, display.sinVertical,
                     display.cosVertical);
    eye = camera->position;
    Vector3 mirroredEye = camera->position;
    bReflectPoint(&mirroredEye, camera->position, mirrorPoint, mirrorNormal);
    for (Vector3& n : normals) {
        bMatrixRotateVectorInPlace(r, &n);
        bVectorReflect(&n, n, mirrorNormal);
    }
    SetPlanesThrough(this, normals, mirroredEye, camera->farDistance);
}

// --- Tests against a frustum ---------------------------------------------------------------

int Frustum::TestAABox(const Vector3& centre, const Vector3& halfExtents) const
{
    return bPlaneSetOverlapsBoxN(centre, halfExtents, planes, kFrustumPlanes);
}

int Frustum::TestBox(const Vector3& centre, const Vector3& halfExtents) const
{
    return bPlaneSetTestBoxN(centre, halfExtents, planes, kFrustumPlanes);
}

int Frustum::OverlapsOrientedBox(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes) const
{
    return bPlaneSetOverlapsOrientedBoxN(centre, halfExtents, axes, planes, kFrustumPlanes);
}

int Frustum::TestOrientedBox(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes) const
{
    return bPlaneSetTestOrientedBoxN(centre, halfExtents, axes, planes, kFrustumPlanes);
}

int Frustum::OverlapsTransformedBounds(const AABox& box, const Transform& transform) const
{
    Matrix44 m;
    transform.GetMatrix(&m);
    Matrix44 axes;
    bQuatToMatrixTransposed(&axes, transform.rotation);
    Vector3 half = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z, 0.0f};
    bVectorHalve(&half);
    Vector3 centre = {box.min.x + half.x, box.min.y + half.y, box.min.z + half.z, 1.0f};
    bmTransformPoint4(m, &centre);
    half.x *= transform.scale.x;
    half.y *= transform.scale.y;
    half.z *= transform.scale.z;
    return OverlapsOrientedBox(centre, half, axes);
}

int Frustum::TestSphere(const Vector3& centre, float radius) const
{
    if (!bPlaneSetTestSphere(centre, radius, planes))
        return kOutside;
    return Outside(bPlaneDistance(planes[kFarPlane], centre), radius) ? kOutside : kInside;
}

int Frustum::ClassifySphere(const Vector3& centre, float radius) const
{
    int result = bPlaneSetClassifySphere(centre, radius, planes);
    if (result == kOutside)
        return kOutside;
    return Classify(bPlaneDistance(planes[kFarPlane], centre), radius, &result) ? result : kOutside;
}

bool Frustum::OverlapsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const
{
    return (Outcode(planes, a) & Outcode(planes, b) & Outcode(planes, c)) == 0;
}

int Frustum::TestTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const
{
    const unsigned ca = Outcode(planes, a);
    const unsigned cb = Outcode(planes, b);
    const unsigned cc = Outcode(planes, c);
    if (ca & cb & cc)
        return kOutside;
    return (ca | cb | cc) ? kCrossing : kInside;
}

// --- Free plane sets -----------------------------------------------------------------------

int bPlaneSetTestSphere(const Vector3& centre, float radius, const Vector4* planes)
{
    return OverlapsN(centre, planes, kGroupSize, [radius](const Vector4&) { return radius; });
}

int bPlaneSetClassifySphere(const Vector3& centre, float radius, const Vector4* planes)
{
    return ClassifyN(centre, planes, kGroupSize, [radius](const Vector4&) { return radius; });
}

int bPlaneSetOverlapsSphereN(const Vector3& centre, float radius, const Vector4* planes, int n)
{
    const int grouped = n - n % kGroupSize;
    for (int i = 0; i < grouped; i += kGroupSize)
        if (!bPlaneSetTestSphere(centre, radius, planes + i))
            return kOutside;
    return OverlapsN(centre, planes + grouped, n - grouped, [radius](const Vector4&) { return radius; });
}

int bPlaneSetTestSphereN(const Vector3& centre, float radius, const Vector4* planes, int n)
{
    const int grouped = n - n % kGroupSize;
    int result = kInside;
    for (int i = 0; i < grouped; i += kGroupSize) {
        const int group = bPlaneSetClassifySphere(centre, radius, planes + i);
        if (group == kOutside)
            return kOutside;
        if (group == kCrossing)
            result = kCrossing;
    }
    const int rest = ClassifyN(centre, planes + grouped, n - grouped, [radius](const Vector4&) { return radius; });
    if (rest == kOutside)
        return kOutside;
    return rest == kCrossing ? kCrossing : result;
}

int bPlaneSetOverlapsBoxN(const Vector3& centre, const Vector3& halfExtents, const Vector4* planes, int n)
{
    return OverlapsN(centre, planes, n, [&halfExtents](const Vector4& p) { return BoxRadius(p, halfExtents); });
}

int bPlaneSetTestBoxN(const Vector3& centre, const Vector3& halfExtents, const Vector4* planes, int n)
{
    return ClassifyN(centre, planes, n, [&halfExtents](const Vector4& p) { return BoxRadius(p, halfExtents); });
}

int bPlaneSetOverlapsOrientedBoxN(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes,
                                  const Vector4* planes, int n)
{
    return OverlapsN(centre, planes, n,
                     [&](const Vector4& p) { return OrientedBoxRadius(p, halfExtents, axes); });
}

int bPlaneSetTestOrientedBoxN(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes,
                              const Vector4* planes, int n)
{
    return ClassifyN(centre, planes, n, [&](const Vector4& p) { return OrientedBoxRadius(p, halfExtents, axes); });
}

void bPlaneSetFromPolygon(const Vector3& eye, const Vector3* points, int count, Vector4* out, int close, int orient)
{
    if (count < 1) {
        bkMessage("bPlaneSetFromPolygon: a polygon of %d points has no edges\n", count);
        return;
    }
    for (int i = 0; i + 1 < count; ++i)
        bPlaneFromPoints(&out[i], eye, points[i + 1], points[i]);
    bPlaneFromPoints(&out[count - 1], eye, points[0], points[count - 1]);
    if (!close || count <= 2)
        return;
    Vector4 own;
    bPlaneFromPoints(&own, points[2], points[1], points[0]);
    if (!orient) {
        out[count] = own;
        return;
    }
    int nearest = 0;
    float nearestDistance = kLargestFloat;
    for (int i = 0; i < count; ++i) {
        const Vector3 d = {points[i].x - eye.x, points[i].y - eye.y, points[i].z - eye.z, 0.0f};
        const float distance = bVector3Dot(d, d);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = i;
        }
    }
    Vector3 n;
    bVectorNormalise(&n, {points[nearest].x - eye.x, points[nearest].y - eye.y, points[nearest].z - eye.z, 0.0f});
    if (bVector3Dot(n, own) < 0.0f)
        n = bVectorNegated(n, 0.0f);
    float lowest = kLargestFloat;
    for (int i = 0; i < count; ++i) {
        const float d = bVector3Dot(n, points[i]);
        if (d < lowest)
            lowest = d;
    }
    out[count] = Plane(n, lowest);
}

void bReflectPoint(Vector3* out, const Vector3& point, const Vector3& q, const Vector3& n)
{
    const Vector3 offset = {point.x - q.x, point.y - q.y, point.z - q.z, 0.0f};
    const float k = -2.0f * bVector3Dot(n, offset);
    out->x = point.x + k * n.x;
    out->y = point.y + k * n.y;
    out->z = point.z + k * n.z;
}
