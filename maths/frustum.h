#pragma once
// Culling with convex sets of planes. A plane is four floats (n.x, n.y, n.z, w); a point p is
// on its inner side when n.p - w >= 0. A Frustum is the six planes of a view volume plus the
// eye point; free plane sets are arrays of planes tested by count. Tests answer 0 outside and
// 1 not outside, or, in the classifying forms, 0 outside, 1 inside and 2 crossing.

#include "maths/box.h"
#include "maths/maths_types.h"

#include <cstdint>

class Transform;

// Camera flag bits the volume builders read.
constexpr uint32_t kCameraViewDirty = 0x20;
constexpr uint32_t kCameraOrthographic = 0x80;

// The camera fields the volume builders read; the engine's camera fills one.
struct FrustumCamera {
    Vector3 position;
    Quaternion rotation;
    float fieldOfViewDegrees;         // horizontal
    float verticalFieldOfViewRadians; // as the camera answers it (its own, or from the aspect)
    float orthographicWidth;
    float orthographicHeight;
    float nearDistance;
    float farDistance;
    uint32_t flags;
    // Brings position and rotation up to date and clears kCameraViewDirty; may be null.
    void (*computeView)(FrustumCamera* camera);
};

// The sines and cosines of half the display's horizontal and vertical fields of view, as the
// display keeps them.
struct DisplayHalfAngles {
    float sinHorizontal;
    float cosHorizontal;
    float sinVertical;
    float cosVertical;
};

// The camera's rotation, its view brought up to date first when marked out of date.
Quaternion CameraGetOrientation(FrustumCamera* camera);

// Planes 0-3 are the sides, 4 the far plane, 5 the near plane. Planes 0-3 and 5 pass through
// the eye when built from angles; sphere and triangle tests never use plane 5.
struct Frustum {
    Vector4 planes[6];
    Vector3 eye;

    // The view looks along +z before rotation.
    void SetFromHalfAngles(const Matrix44& rotation, const Vector3& eyePoint, float farDistance, float sinH,
                           float cosH, float sinV, float cosV);
    void SetFromDisplayFieldOfView(const Matrix44& rotation, const Vector3& eyePoint, float farDistance,
                                   const DisplayHalfAngles& display);
    // Null: a 90-degree view along +z from the origin, far 50000.
    void SetFromCamera(FrustumCamera* camera);
    // The view through a four-cornered portal; far 0 closes it with the portal's own plane.
    void SetFromPortalQuad(const Vector3& eyePoint, const Vector3& c0, const Vector3& c1, const Vector3& c2,
                           const Vector3& c3, float farDistance);
    // The camera's volume (with the display's angles) mirrored in the plane through
    // mirrorPoint with unit normal mirrorNormal. The eye record keeps the camera's position.
    void SetFromCameraReflected(FrustumCamera* camera, const Vector3& mirrorPoint, const Vector3& mirrorNormal,
                                const DisplayHalfAngles& display);

    // Six planes.
    int TestAABox(const Vector3& centre, const Vector3& halfExtents) const;
    int TestBox(const Vector3& centre, const Vector3& halfExtents) const;
    // axes: columns are the box's axes (the transposed rotation).
    int OverlapsOrientedBox(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes) const;
    int TestOrientedBox(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes) const;
    int OverlapsTransformedBounds(const AABox& box, const Transform& transform) const;
    // Five planes.
    int TestSphere(const Vector3& centre, float radius) const;
    int ClassifySphere(const Vector3& centre, float radius) const;
    // Outcode tests: conservative, a triangle outside the volume near a corner can pass.
    bool OverlapsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const;
    int TestTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const;
};

// Four planes.
int bPlaneSetTestSphere(const Vector3& centre, float radius, const Vector4* planes);
int bPlaneSetClassifySphere(const Vector3& centre, float radius, const Vector4* planes);
// n planes.
int bPlaneSetOverlapsSphereN(const Vector3& centre, float radius, const Vector4* planes, int n);
int bPlaneSetTestSphereN(const Vector3& centre, float radius, const Vector4* planes, int n);
int bPlaneSetOverlapsBoxN(const Vector3& centre, const Vector3& halfExtents, const Vector4* planes, int n);
int bPlaneSetTestBoxN(const Vector3& centre, const Vector3& halfExtents, const Vector4* planes, int n);
int bPlaneSetOverlapsOrientedBoxN(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes,
                                  const Vector4* planes, int n);
int bPlaneSetTestOrientedBoxN(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes,
                              const Vector4* planes, int n);

// Side planes through the eye and each edge of the polygon p0..pk-1 (k at least 1), plus,
// with close and k > 2, a closing plane: the polygon's own plane, or with orient a plane
// facing away from the eye that every point of the polygon lies on or inside.
void bPlaneSetFromPolygon(const Vector3& eye, const Vector3* points, int count, Vector4* out, int close, int orient);

// point mirrored in the plane through q with unit normal n (x, y, z written).
void bReflectPoint(Vector3* out, const Vector3& point, const Vector3& q, const Vector3& n);
