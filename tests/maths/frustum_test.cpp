#include "maths/frustum.h"

#include "maths/transform.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::Identity;
using test_support::Near4;
using test_support::V;
using test_support::kHalfSqrt2;

constexpr float kFrustumTolerance = 1e-5f;

// Columns are the box's axes, turned an eighth of a turn about z.
Matrix44 AxesTurnedAboutZ45()
{
    return {{{kHalfSqrt2, -kHalfSqrt2, 0, 0}, {kHalfSqrt2, kHalfSqrt2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

FrustumCamera Camera()
{
    FrustumCamera camera = {};
    camera.position = V(0, 0, 0, 1);
    camera.rotation = {0, 0, 0, 1};
    camera.fieldOfViewDegrees = 90.0f;
    camera.verticalFieldOfViewRadians = 1.5707964f;
    camera.nearDistance = 1.0f;
    camera.farDistance = 100.0f;
    return camera;
}

TEST(Frustum, WithoutACameraTheVolumeLooksAlongZToFiftyThousand)
{
    Frustum f;
    f.SetFromCamera(nullptr);
    EXPECT_EQ(f.TestSphere(V(0, 0, 100), 1.0f), 1);
    EXPECT_EQ(f.TestSphere(V(0, 0, -10), 1.0f), 0) << "behind the side planes";
    EXPECT_EQ(f.TestSphere(V(0, 0, 60000), 1.0f), 0) << "beyond the far plane";
    EXPECT_EQ(f.ClassifySphere(V(0, 0, 100), 1.0f), 1);
    EXPECT_EQ(f.ClassifySphere(V(0, 0, 50000), 1.0f), 2);
    EXPECT_TRUE(Near4(f.eye, V(0, 0, 0, 1), 0.0f));
    EXPECT_TRUE(Near4(f.planes[4], V(0, 0, -1, -50000), 0.0f));
}

TEST(PlaneSet, BoundaryDistancesFollowTheInsideAndCrossingRules)
{
    // One plane facing +x through the origin, repeated so the four-plane forms see it too.
    const Vector4 planes[4] = {V(1, 0, 0, 0), V(1, 0, 0, 0), V(1, 0, 0, 0), V(1, 0, 0, 0)};
    const Vector3 half = V(2, 5, 5);  // projects to 2 on the plane's normal
    const struct {
        float x;
        int overlaps, classifies;
    } cases[] = {
        {2.0f, 1, 1},      // d = r: inside
        {1.9f, 1, 2},      // reaches behind
        {-2.0f, 1, 2},     // d = -r: crossing, not outside
        {-2.001f, 0, 0},   // beyond -r: outside
    };
    for (const auto& c : cases) {
        const Vector3 centre = V(c.x, 0, 0);
        EXPECT_EQ(bPlaneSetTestSphere(centre, 2.0f, planes), c.overlaps) << c.x;
        EXPECT_EQ(bPlaneSetClassifySphere(centre, 2.0f, planes), c.classifies) << c.x;
        EXPECT_EQ(bPlaneSetOverlapsSphereN(centre, 2.0f, planes, 3), c.overlaps) << c.x;
        EXPECT_EQ(bPlaneSetTestSphereN(centre, 2.0f, planes, 4), c.classifies) << c.x;
        EXPECT_EQ(bPlaneSetOverlapsBoxN(centre, half, planes, 1), c.overlaps) << c.x;
        EXPECT_EQ(bPlaneSetTestBoxN(centre, half, planes, 1), c.classifies) << c.x;
        EXPECT_EQ(bPlaneSetOverlapsOrientedBoxN(centre, half, Identity(), planes, 1), c.overlaps) << c.x;
        EXPECT_EQ(bPlaneSetTestOrientedBoxN(centre, half, Identity(), planes, 1), c.classifies) << c.x;
    }
}

TEST(PlaneSet, OrientedBoxProjectsItsTurnedAxes)
{
    const Vector4 plane = V(1, 0, 0, 0);
    const Vector3 half = V(1, 1, 1);
    const Vector3 centre = V(-1.2f, 0, 0);
    EXPECT_EQ(bPlaneSetTestBoxN(centre, half, &plane, 1), 0);
    // Turned 45 degrees about z the box reaches sqrt(2) along x.
    EXPECT_EQ(bPlaneSetTestOrientedBoxN(centre, half, AxesTurnedAboutZ45(), &plane, 1), 2);
    EXPECT_EQ(bPlaneSetOverlapsOrientedBoxN(V(-1.5f, 0, 0), half, AxesTurnedAboutZ45(), &plane, 1), 0);
}

TEST(PlaneSet, LongSetsAreTestedInGroupsAndThenOneByOne)
{
    // Six planes of a unit cube around the origin, facing in.
    const Vector4 cube[6] = {V(1, 0, 0, -1), V(-1, 0, 0, -1), V(0, 1, 0, -1),
                             V(0, -1, 0, -1), V(0, 0, 1, -1), V(0, 0, -1, -1)};
    EXPECT_EQ(bPlaneSetTestSphereN(V(0, 0, 0), 0.5f, cube, 6), 1);
    EXPECT_EQ(bPlaneSetTestSphereN(V(0, 0, -0.8f), 0.5f, cube, 6), 2) << "crossing plane 5 only";
    EXPECT_EQ(bPlaneSetTestSphereN(V(0, 0, -2), 0.5f, cube, 6), 0) << "outside plane 5 only";
    EXPECT_EQ(bPlaneSetOverlapsSphereN(V(0, 0, -2), 0.5f, cube, 6), 0);
    EXPECT_EQ(bPlaneSetTestSphereN(V(0.8f, 0, 0), 0.5f, cube, 6), 2) << "crossing in the first group";
    EXPECT_EQ(bPlaneSetTestSphereN(V(0, 0, -2), 0.5f, cube, 3), 1) << "three planes leave out plane 5";
}

TEST(Frustum, ZeroExtentBoxIsThePointTest)
{
    Frustum f;
    f.SetFromCamera(nullptr);
    const Vector3 none = V(0, 0, 0);
    EXPECT_EQ(f.TestAABox(V(0, 0, 10), none), 1);
    EXPECT_EQ(f.TestBox(V(0, 0, 10), none), 1);
    EXPECT_EQ(f.TestAABox(V(0, 0, 0), none), 1) << "d = 0 on every plane through the eye";
    EXPECT_EQ(f.TestBox(V(0, 0, -0.001f), none), 0);
    EXPECT_EQ(f.TestAABox(V(0, 0, -0.001f), none), 0);
}

TEST(Frustum, HalfAnglePlanesPassThroughTheEye)
{
    Frustum f;
    const float s = std::sin(0.5f);
    const float c = std::cos(0.5f);
    const Vector3 eye = V(1, 2, 3, 1);
    f.SetFromHalfAngles(Identity(), eye, 100.0f, s, c, 0.6f, 0.8f);
    EXPECT_TRUE(Near4(f.planes[0], V(c, 0, s, c * 1 + s * 3), kFrustumTolerance));
    EXPECT_TRUE(Near4(f.planes[1], V(-c, 0, s, -c * 1 + s * 3), kFrustumTolerance));
    EXPECT_TRUE(Near4(f.planes[2], V(0, -0.8f, 0.6f, -1.6f + 1.8f), kFrustumTolerance));
    EXPECT_TRUE(Near4(f.planes[3], V(0, 0.8f, 0.6f, 1.6f + 1.8f), kFrustumTolerance));
    EXPECT_TRUE(Near4(f.planes[4], V(0, 0, -1, -3 - 100), kFrustumTolerance));
    EXPECT_TRUE(Near4(f.planes[5], V(0, 0, 1, 3), kFrustumTolerance));
    EXPECT_TRUE(Near4(f.eye, eye, 0.0f));

    Frustum d;
    d.SetFromDisplayFieldOfView(Identity(), eye, 100.0f, {s, c, 0.6f, 0.8f});
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(Near4(d.planes[i], f.planes[i], 0.0f));
}

int gComputeViewCalls = 0;
void ComputeView(FrustumCamera* camera)
{
    ++gComputeViewCalls;
    // A quarter turn about Y: with the quaternion convention the view turns from +z to -x.
    camera->rotation = {0, kHalfSqrt2, 0, kHalfSqrt2};
    camera->flags &= ~kCameraViewDirty;
}

TEST(Frustum, PerspectiveCameraBringsItsViewUpToDateFirst)
{
    FrustumCamera camera = Camera();
    camera.flags = kCameraViewDirty;
    camera.computeView = ComputeView;
    gComputeViewCalls = 0;
    Frustum f;
    f.SetFromCamera(&camera);
    EXPECT_EQ(gComputeViewCalls, 1);
    EXPECT_EQ(camera.flags & kCameraViewDirty, 0u);
    const Quaternion q = CameraGetOrientation(&camera);
    EXPECT_EQ(gComputeViewCalls, 1);
    EXPECT_TRUE(test_support::NearQuat(q, {0, kHalfSqrt2, 0, kHalfSqrt2}, 0.0f));
    const Vector3 ahead = V(-50, 0, 0, 1);
    EXPECT_EQ(f.TestSphere(ahead, 1.0f), 1);
    EXPECT_EQ(f.TestSphere(V(-ahead.x, -ahead.y, -ahead.z, 1), 1.0f), 0);
    EXPECT_EQ(f.TestSphere(V(ahead.x * 3, ahead.y * 3, ahead.z * 3, 1), 1.0f), 0) << "beyond far 100";
}

TEST(Frustum, OrthographicVolumeIsABoxAndTrianglesIgnoreItsNearPlane)
{
    FrustumCamera camera = Camera();
    camera.flags = kCameraOrthographic;
    camera.orthographicWidth = 10.0f;
    camera.orthographicHeight = 6.0f;
    Frustum f;
    f.SetFromCamera(&camera);
    const Vector3 none = V(0, 0, 0);
    EXPECT_EQ(f.TestAABox(V(4, 2, 50), none), 1);
    EXPECT_EQ(f.TestAABox(V(6, 0, 50), none), 0);
    EXPECT_EQ(f.TestAABox(V(0, 4, 50), none), 0);
    EXPECT_EQ(f.TestAABox(V(0, 0, 101), none), 0);
    EXPECT_EQ(f.TestAABox(V(0, 0, 0.5f), none), 0) << "in front of the near distance";

    // Wholly behind the near plane but inside the sides and the far plane.
    EXPECT_TRUE(f.OverlapsTriangle(V(-1, 0, 0.2f), V(1, 0, 0.2f), V(0, 1, 0.5f)));
    EXPECT_EQ(f.TestTriangle(V(-1, 0, 0.2f), V(1, 0, 0.2f), V(0, 1, 0.5f)), 1);
}

TEST(Frustum, TriangleOutcodesAreConservativeAtCorners)
{
    Frustum f;
    f.SetFromCamera(nullptr);
    EXPECT_EQ(f.TestTriangle(V(0, 0, 10), V(1, 0, 10), V(0, 1, 10)), 1);
    EXPECT_EQ(f.TestTriangle(V(0, 0, 10), V(100, 0, 10), V(0, 1, 10)), 2);
    EXPECT_EQ(f.TestTriangle(V(0, 0, -10), V(1, 0, -10), V(0, 1, -10)), 0);
    EXPECT_FALSE(f.OverlapsTriangle(V(0, 0, -10), V(1, 0, -10), V(0, 1, -10)));
    // Outside past the corner where planes 0 and 3 meet, but no one plane has all three
    // points behind it.
    EXPECT_EQ(f.TestTriangle(V(-30, 0, 10), V(-30, 40, 10), V(0, 40, 10)), 2);
}

TEST(Frustum, PortalQuadWithoutFarIsClosedByThePortalPlane)
{
    const Vector3 eye = V(0, 0, 0, 1);
    // A square portal 10 units ahead, its corners in the order that makes the sides face in.
    const Vector3 c0 = V(-1, -1, 10), c1 = V(-1, 1, 10), c2 = V(1, 1, 10), c3 = V(1, -1, 10);
    Frustum f;
    f.SetFromPortalQuad(eye, c0, c1, c2, c3, 0.0f);
    EXPECT_TRUE(Near4(f.planes[4], f.planes[5], 0.0f));

    Frustum far;
    far.SetFromPortalQuad(eye, c0, c1, c2, c3, 50.0f);
    const Vector3 none = V(0, 0, 0);
    EXPECT_EQ(far.TestAABox(V(0, 0, 20), none), 1);
    EXPECT_EQ(far.TestAABox(V(0, 0, 60), none), 0);
    EXPECT_EQ(far.TestAABox(V(0, 0, -1), none), 0);
    EXPECT_EQ(far.TestAABox(V(3, 0, 20), none), 0) << "outside the portal's side";
    EXPECT_TRUE(Near4(far.planes[5], V(0, 0, 1, 0), kFrustumTolerance));
}

TEST(Frustum, ReflectedVolumeHoldsTheMirrorImagesOfWhatTheCameraSees)
{
    FrustumCamera camera = Camera();
    camera.position = V(0, 0, -5, 1);
    const DisplayHalfAngles display = {kHalfSqrt2, kHalfSqrt2, 0.6f, 0.8f};
    const Vector3 mirrorPoint = V(0, 0, 0, 1);
    const Vector3 mirrorNormal = V(0, 0.6f, -0.8f);
    Frustum seen;
    seen.SetFromDisplayFieldOfView(Identity(), camera.position, camera.farDistance, display);
    Frustum mirrored;
    mirrored.SetFromCameraReflected(&camera, mirrorPoint, mirrorNormal, display);
    EXPECT_TRUE(Near4(mirrored.eye, camera.position, 0.0f));

    const Vector3 probes[] = {V(0, 0, 10), V(2, 1, 20), V(8, 0, 5), V(0, 0, -20), V(0, 0, 200)};
    for (const Vector3& p : probes) {
        Vector3 image = p;
        bReflectPoint(&image, p, mirrorPoint, mirrorNormal);
        EXPECT_EQ(mirrored.TestSphere(image, 0.01f), seen.TestSphere(p, 0.01f))
            << p.x << "," << p.y << "," << p.z;
    }
    Vector3 image;
    bReflectPoint(&image, V(0, 3, 4), mirrorPoint, mirrorNormal);
    // n.(p - q) = 1.8 - 3.2 = -1.4: p + 2.8 n.
    EXPECT_TRUE(test_support::Near3(image, V(0, 4.68f, 1.76f), kFrustumTolerance));
}

TEST(Frustum, TransformedBoundsAreTestedAsAnOrientedBox)
{
    Frustum f;
    f.SetFromCamera(nullptr);
    const AABox box = {V(-1, -1, -1), V(1, 1, 1)};
    Transform t(0);
    t.SetPosition(V(0, 0, 100));
    EXPECT_EQ(f.OverlapsTransformedBounds(box, t), 1);
    t.SetPosition(V(0, 0, -100));
    EXPECT_EQ(f.OverlapsTransformedBounds(box, t), 0);
    // Scaled up, the box reaches back over the eye.
    t.SetPosition(V(0, 0, -3));
    EXPECT_EQ(f.OverlapsTransformedBounds(box, t), 0);
    t.SetScale(5, 5, 5);
    EXPECT_EQ(f.OverlapsTransformedBounds(box, t), 1);
}

TEST(PlaneSetFromPolygon, WritesOneSidePerEdgeAndAClosingPlaneWhenAsked)
{
    const Vector3 eye = V(0, 0, 0, 1);
    // Wound so that the side planes face in (the same order as a portal's corners).
    const Vector3 triangle[3] = {V(0, 1, 10), V(1, -1, 10), V(-1, -1, 10)};
    const Vector4 sentinel = V(9, 9, 9, 9);
    Vector4 out[5] = {sentinel, sentinel, sentinel, sentinel, sentinel};
    bPlaneSetFromPolygon(eye, triangle, 3, out, 1, 0);
    EXPECT_FALSE(Near4(out[3], sentinel, 0.0f));
    EXPECT_TRUE(Near4(out[4], sentinel, 0.0f));
    // Every side plane keeps the polygon's centre inside.
    const Vector3 centre = V(0, -1.0f / 3.0f, 10);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(out[i].x * centre.x + out[i].y * centre.y + out[i].z * centre.z - out[i].w, 0.0f) << i;

    Vector4 two[3] = {sentinel, sentinel, sentinel};
    bPlaneSetFromPolygon(eye, triangle, 2, two, 1, 1);
    EXPECT_TRUE(Near4(two[2], sentinel, 0.0f)) << "two points get no closing plane";

    test_support::MessageCapture capture;
    bPlaneSetFromPolygon(eye, triangle, 0, two, 1, 1);
    EXPECT_EQ(capture.CountStartingWith("bPlaneSetFromPolygon:"), 1);
}

TEST(PlaneSetFromPolygon, OrientedClosingPlaneFacesAwayAndHoldsEveryPoint)
{
    const Vector3 eye = V(0, 0, 0, 1);
    // A tilted quad wound as a portal; the nearest corner is (0, 0, 5).
    const Vector3 quad[4] = {V(0, 2, 6), V(2, 2, 7), V(2, 0, 6), V(0, 0, 5)};
    Vector4 out[5];
    bPlaneSetFromPolygon(eye, quad, 4, out, 1, 1);
    EXPECT_TRUE(Near4(V(out[4].x, out[4].y, out[4].z, 0), V(0, 0, 1, 0), kFrustumTolerance))
        << "normal from the eye toward the nearest point";
    EXPECT_NEAR(out[4].w, 5.0f, kFrustumTolerance) << "the smallest n.p over the points";
    for (const Vector3& p : quad)
        EXPECT_GE(out[4].x * p.x + out[4].y * p.y + out[4].z * p.z - out[4].w, 0.0f);
}

} // namespace
