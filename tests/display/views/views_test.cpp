// Views: viewports cut to their target with the adjustment that keeps the whole view, zoom,
// the render modes and their stack, the left-handed perspective (depth 0 to 1) and the 2D
// projection, the camera, the object matrix and the projection queries. Expected values are
// typed from the formulas, for a 640 x 480 target; one case checks the real device.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>

namespace {

using test_support::Near4;
using test_support::NearMatrix;
using test_support::ReferenceProduct;
using test_support::ReferenceTransform;
using test_support::V;
using test_support::kHalfPi;

constexpr float kViewTolerance = 1e-5f;

Matrix44 Rows(std::initializer_list<float> values)
{
    Matrix44 m{};
    int i = 0;
    for (float v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

// A 640 x 480 target current on a 640 x 480 display, without a device: the view state is
// the display's alone. The display record's fields it changes are given back afterwards.
class Views : public ::testing::Test {
protected:
    void SetUp() override
    {
        bdDisplayRecord& d = bdDisplay();
        saved_ = {d.width, d.height, d.halfWidth, d.halfHeight, d.currentTarget};
        d.width = 640;
        d.height = 480;
        d.halfWidth = 320;
        d.halfHeight = 240;
        target_ = bdRenderTarget{};
        target_.width = 640;
        target_.height = 480;
        target_.colourBits = 32;
        target_.depthBits = 24;
        d.currentTarget = &target_;
        bdInitViewState();
        bdSetViewport(0, 0, 640, 480);
    }
    void TearDown() override
    {
        bdDisplayRecord& d = bdDisplay();
        d.width = saved_.width;
        d.height = saved_.height;
        d.halfWidth = saved_.halfWidth;
        d.halfHeight = saved_.halfHeight;
        d.currentTarget = saved_.target;
        bdInitViewState();
    }

    // Camera at the origin looking down +z, 90 degrees each way, near 10, far 110.
    static void SquareView()
    {
        bdResetView();
        bdSetNearFarPlanes(10.0f, 110.0f);
        ASSERT_EQ(bdSetFieldOfView(kHalfPi, kHalfPi), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        bdResetObjectMatrix();
    }

    struct Saved {
        uint16_t width, height, halfWidth, halfHeight;
        bdRenderTarget* target;
    } saved_{};
    bdRenderTarget target_{};
};

TEST_F(Views, PerspectiveIsLeftHandedWithDepthFromZeroAtNearToOneAtFar)
{
    SquareView();
    // q = far / (far - near) = 1.1; [3][2] = -near q = -11.
    EXPECT_TRUE(NearMatrix(bdGetPerspective(), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -11, 0}), kViewTolerance));
    const Vector4 nearPoint = ReferenceTransform(bdGetPerspective(), V(0, 0, 10, 1));
    const Vector4 farPoint = ReferenceTransform(bdGetPerspective(), V(0, 0, 110, 1));
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, kViewTolerance);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, kViewTolerance);
    EXPECT_NEAR(bdViewDepthToDeviceDepth(60.0f), (60.0f - 10.0f) * 110.0f / (60.0f * 100.0f), kViewTolerance);
    // +x is to the right, +y up, +z ahead.
    const Vector4 rightUp = ReferenceTransform(bdGetViewProjection(), V(5, 5, 10, 1));
    EXPECT_GT(rightUp.x / rightUp.w, 0.0f);
    EXPECT_GT(rightUp.y / rightUp.w, 0.0f);
}

TEST_F(Views, AHalfTurnFieldOfViewIsRefusedAndTheOldProjectionStays)
{
    SquareView();
    const Matrix44 before = bdGetPerspective();
    const uint32_t counter = bdGetTransformChangeCounter();
    EXPECT_EQ(bdSetFieldOfView(3.2f, 0.0f), 0);
    EXPECT_EQ(bdSetFieldOfView(1.0f, 3.1415927f), 0);
    EXPECT_TRUE(NearMatrix(bdGetPerspective(), before, 0.0f));
    EXPECT_EQ(bdGetTransformChangeCounter(), counter);
    float h = 0, v = 0;
    bdGetFieldOfView(&h, &v);
    EXPECT_EQ(h, kHalfPi);
}

// Fields of view set over and over (an overlay's own and the one it puts back, a third, a
// negative zero): each time the view's half-angle values are exactly those worked out from that
// field of view alone, whatever was set before it.
TEST_F(Views, EveryFieldOfViewSetGivesItsOwnHalfAngleValuesWhateverCameBefore)
{
    struct Fov {
        float h, v;
    };
    const Fov a{1.2217305f, 0.9162979f}, b{0.7853982f, 0.5890486f}, c{kHalfPi, kHalfPi}, z{-0.0f, 0.5f},
        plusZ{0.0f, 0.5f};
    const Fov sequence[] = {a, b, a, b, c, a, c, b, z, plusZ, z, a};
    bdSetNearFarPlanes(10.0f, 110.0f);
    for (size_t i = 0; i < sizeof sequence / sizeof sequence[0]; ++i) {
        SCOPED_TRACE(i);
        const Fov& f = sequence[i];
        ASSERT_EQ(bdSetFieldOfView(f.h, f.v), 1);
        const bdViewState& view = bdView();
        const float sinH = std::sin(f.h * 0.5f), cosH = std::cos(f.h * 0.5f);
        const float sinV = std::sin(f.v * 0.5f), cosV = std::cos(f.v * 0.5f);
        const float expected[8] = {sinH, cosH, sinH / cosH, cosH / sinH, sinV, cosV, sinV / cosV, cosV / sinV};
        const float held[8] = {view.sinH, view.cosH, view.tanH, view.scaleH,
                               view.sinV, view.cosV, view.tanV, view.scaleV};
        EXPECT_EQ(std::memcmp(expected, held, sizeof held), 0) << "bit for bit, the sign of zero too";
    }
}

TEST_F(Views, AVerticalFieldOfViewOfZeroFollowsTheAspectRatio)
{
    // 640 x 480: a 90 degree horizontal view is 2 atan(3/4) high.
    ASSERT_EQ(bdSetFieldOfView(kHalfPi, 0.0f), 1);
    float v = 0;
    bdGetFieldOfView(nullptr, &v);
    EXPECT_NEAR(v, 2.0f * std::atan(0.75f), kViewTolerance);
    EXPECT_NEAR(bdFieldOfViewFromAspect(kHalfPi, 200.0f, 100.0f), 2.0f * std::atan(0.5f), kViewTolerance);
}

struct ViewportCase {
    const char* name;
    int rect[4];
    float zoom;
    float anchor;
    int actual[4];
    // The adjustment's scale and translation (x, y).
    float scale[2];
    float shift[2];
};

void PrintTo(const ViewportCase& c, std::ostream* os)
{
    *os << c.name;
}

class Viewports : public Views, public ::testing::WithParamInterface<ViewportCase> {};

const ViewportCase kViewportCases[] = {
    // Scale 400/300; t = ((100 - 150) / 200, 0) = (-0.25, 0), times the scale: -1/3.
    {"CutOnTheLeftKeepsTheWholeView", {-100, 0, 400, 300}, 1.0f, 0.5f, {0, 0, 300, 300}, {4.0f / 3.0f, 1}, {-1.0f / 3.0f, 0}},
    {"WhollyRightBecomesOnePixelAtTheCorner", {700, 0, 100, 100}, 1.0f, 0.5f, {0, 0, 1, 1}, {1, 1}, {0, 0}},
    {"WhollyAboveBecomesOnePixelAtTheCorner", {0, -50, 100, 40}, 1.0f, 0.5f, {0, 0, 1, 1}, {1, 1}, {0, 0}},
    {"InsideIsSetAsAsked", {10, 20, 100, 50}, 1.0f, 0.5f, {10, 20, 100, 50}, {1, 1}, {0, 0}},
    // Zoom 2 about the centre: (-320, -240, 1280, 960), cut to the target; the centre half fills it.
    {"ZoomTwoAboutTheCentre", {0, 0, 640, 480}, 2.0f, 0.5f, {0, 0, 640, 480}, {2, 2}, {0, 0}},
    // Zoom 2 about the top-left corner: (0, 0, 1280, 960); t = ((640 - 320) / 640, -(480 - 240) / 480).
    {"ZoomTwoAboutTheCorner", {0, 0, 640, 480}, 2.0f, 0.0f, {0, 0, 640, 480}, {2, 2}, {1.0f, -1.0f}},
};

TEST_P(Viewports, AreCutToTheTargetWithAnAdjustmentThatKeepsTheView)
{
    const ViewportCase& c = GetParam();
    bdSetViewportZoom(c.zoom, c.anchor, c.anchor);
    bdSetViewport(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(target_.requestedViewport[i], c.rect[i]) << i;
        EXPECT_EQ(target_.actualViewport[i], c.actual[i]) << i;
    }
    Matrix44 expected = kMatrixIdentity;
    expected.m[0][0] = c.scale[0];
    expected.m[1][1] = c.scale[1];
    expected.m[3][0] = c.shift[0];
    expected.m[3][1] = c.shift[1];
    EXPECT_TRUE(NearMatrix(bdGetViewportAdjustment(), expected, kViewTolerance));
}

INSTANTIATE_TEST_SUITE_P(Rects, Viewports, ::testing::ValuesIn(kViewportCases),
                         test_support::CaseNameFrom(&ViewportCase::name));

TEST_F(Views, ACutViewportShowsItsVisiblePartWhereTheWholeViewWouldHavePutIt)
{
    bdSetViewport(-100, 0, 400, 300);
    const Matrix44& a = bdGetViewportAdjustment();
    // Requested clip x = 1 (pixel 300) is the cut viewport's right edge; requested -0.5 (pixel 0)
    // its left edge.
    EXPECT_NEAR(ReferenceTransform(a, V(1, 0, 0, 1)).x, 1.0f, kViewTolerance);
    EXPECT_NEAR(ReferenceTransform(a, V(-0.5f, 0, 0, 1)).x, -1.0f, kViewTolerance);
    // The perspective carries the adjustment.
    SquareView();
    bdSetViewport(-100, 0, 400, 300);
    EXPECT_NEAR(bdGetPerspective().m[0][0], 4.0f / 3.0f, kViewTolerance);
}

TEST_F(Views, ViewportsInsideTheCurrentOneAreClampedToItAndEmptyOnesChangeNothing)
{
    bdSetViewport(100, 100, 200, 100);
    EXPECT_EQ(bdSetViewportScaled(50, 150, 100, 100), 1);
    const int clamped[4] = {100, 150, 50, 50};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(target_.actualViewport[i], clamped[i]) << i;
    // Scale (200 / 50, 100 / 50); t = ((200 - 125) / 100, -(150 - 175) / 50) = (0.75, 0.5), times the scale.
    EXPECT_NEAR(bdGetViewportAdjustment().m[0][0], 4.0f, kViewTolerance);
    EXPECT_NEAR(bdGetViewportAdjustment().m[3][0], 3.0f, kViewTolerance);
    EXPECT_NEAR(bdGetViewportAdjustment().m[3][1], 1.0f, kViewTolerance);
    EXPECT_EQ(bdSetViewportScaled(400, 100, 10, 10), 0);
    EXPECT_EQ(target_.actualViewport[0], 100) << "an empty clamp changes nothing";
}

TEST_F(Views, TheSavedViewportComesBackAndZoomIsAtLeastOne)
{
    bdSetViewport(10, 20, 30, 40);
    bdSaveViewport();
    bdSetViewport(0, 0, 640, 480);
    bdRestoreViewport();
    EXPECT_EQ(target_.actualViewport[2], 30);
    bdSetViewportZoom(0.5f, 0.25f, 0.75f);
    float zoom = 0, x = 0, y = 0;
    bdGetViewportZoom(&zoom, &x, &y);
    EXPECT_EQ(zoom, 1.0f);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.75f);
}

TEST_F(Views, RenderModesChooseTheProjectionAndThePixelModeKeepsIt)
{
    SquareView();
    EXPECT_EQ(&bdGetCurrentProjection(), &bdGetPerspective());
    bdSetRenderMode(kRenderMode2D, 0);
    EXPECT_EQ(&bdGetCurrentProjection(), &bdGet2DProjection());
    // 2D coordinates are display pixels from the centre, y up.
    const Vector4 corner = ReferenceTransform(bdGetViewProjection(), V(320, 240, 0, 1));
    EXPECT_TRUE(Near4(corner, V(1, 1, 0, 1), kViewTolerance));
    const uint32_t counter = bdGetTransformChangeCounter();
    bdSetRenderMode(kRenderModePixel, 0);
    EXPECT_EQ(&bdGetCurrentProjection(), &bdGet2DProjection()) << "the pixel mode keeps the projection";
    EXPECT_GT(bdGetTransformChangeCounter(), counter);
    EXPECT_EQ(bdGetLastRenderMode(), kRenderMode2D);
    bdSetRenderMode(kRenderMode3D, 0);
    EXPECT_EQ(&bdGetCurrentProjection(), &bdGetPerspective());
    const uint32_t again = bdGetTransformChangeCounter();
    bdSetRenderMode(kRenderMode3D, 0);
    EXPECT_EQ(bdGetTransformChangeCounter(), again) << "the same mode without force changes nothing";
}

TEST_F(Views, APopWithoutAPushLeavesTheDepthAtMinusOneAndSetsNothing)
{
    bdSetRenderMode(kRenderMode3D, 1);
    bdPopRenderMode();
    EXPECT_EQ(bdGetRenderModeDepth(), -1);
    EXPECT_EQ(bdGetRenderMode(), kRenderMode3D);
    // The next push does not remember its mode, so the pop after it sets nothing.
    bdPushRenderMode(kRenderMode2D, 0);
    EXPECT_EQ(bdGetRenderModeDepth(), 0);
    EXPECT_EQ(bdGetRenderMode(), kRenderMode2D);
    bdPopRenderMode();
    EXPECT_EQ(bdGetRenderModeDepth(), -1);
    EXPECT_EQ(bdGetRenderMode(), kRenderMode2D);
}

TEST_F(Views, PushedModesComeBackInTurn)
{
    bdSetRenderMode(kRenderMode2D, 1);
    bdPushRenderMode(kRenderMode3D, 0);
    bdPushRenderMode(kRenderModePixel, 0);
    EXPECT_EQ(bdGetRenderModeDepth(), 2);
    bdPopRenderMode();
    EXPECT_EQ(bdGetRenderMode(), kRenderMode3D);
    bdPopRenderMode();
    EXPECT_EQ(bdGetRenderMode(), kRenderMode2D);
    EXPECT_EQ(bdGetRenderModeDepth(), 0);
}

TEST_F(Views, ResettingAnIdentityObjectMatrixAnswersZeroAndChangesNothing)
{
    Matrix44 m = Rows({1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 5, 6, 7, 9});
    bdSetObjectMatrix(m);
    EXPECT_TRUE(NearMatrix(bdGetObjectMatrix(), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}), 0.0f))
        << "the fourth column is forced to (0, 0, 0, 1)";
    const uint32_t counter = bdGetTransformChangeCounter();
    EXPECT_EQ(bdResetObjectMatrix(), counter + 1);
    EXPECT_EQ(bdResetObjectMatrix(), 0u);
    EXPECT_EQ(bdGetTransformChangeCounter(), counter + 1);
}

TEST_F(Views, ProjectedPointsAreMeasuredFromTheViewportCentreWithYUp)
{
    SquareView();
    // (10, 5, 20): clip (10, 5, 11, 20), so (0.5, 0.25, 0.55) and pixel (480, 180).
    // (4, 2, 0) has W = 0: carried through unprojected, W 1: (1280, -480, -11) in pixels.
    const Vector4 in[2] = {V(10, 5, 20, 123), V(4, 2, 0, 0)};
    Vector4 out[2];
    bdProjectPoints(out, in, 2);
    EXPECT_TRUE(Near4(out[0], V(160, 60, 0.55f, 0.05f), 1e-4f));
    EXPECT_TRUE(Near4(out[1], V(960, 720, -11, 1), 1e-3f));
}

TEST_F(Views, AScreenPointUnprojectsOntoTheNearPlaneAlongItsRay)
{
    SquareView();
    bdSetCameraPosition(0, 0, 0);
    Vector4 p;
    bdUnprojectScreenPoint(160, 60, &p);
    EXPECT_TRUE(Near4(p, V(5, 2.5f, 10, 1), 1e-3f));
    Vector4 w;
    bdScreenToWorld(160, 60, 10, &w, 1);
    EXPECT_TRUE(Near4(w, V(10, 5, 20, 1), 1e-3f)) << "kind 1 scales the ray by (depth + near) / near";
}

TEST_F(Views, BoxesAroundBehindAndAheadOfTheCamera)
{
    SquareView();
    EXPECT_EQ(bdBoxInFrustum(kMatrixIdentity, -5, 5, -5, 5, -50, 50), 2);
    EXPECT_EQ(bdBoxInFrustum(kMatrixIdentity, -1, 1, -1, 1, -20, -12), 0);
    EXPECT_EQ(bdBoxInFrustum(kMatrixIdentity, -1, 1, -1, 1, 50, 60), 1);
    EXPECT_EQ(bdBoxInFrustumMinMax(kMatrixIdentity, V(200, -1, 50), V(210, 1, 60)), 0) << "off to the right";
    // The box's own matrix moves it behind the camera.
    Matrix44 back = kMatrixIdentity;
    back.m[3][2] = -100;
    EXPECT_EQ(bdBoxInFrustum(back, -1, 1, -1, 1, 50, 60), 0);
}

TEST_F(Views, SpheresTouchingTheViewVolume)
{
    SquareView();
    EXPECT_EQ(bdSphereInFrustum(V(0, 0, 50, 1)), 1);
    EXPECT_EQ(bdSphereInFrustum(V(0, 0, -50, 1)), 0);
    EXPECT_EQ(bdSphereInFrustum(V(0, 0, 5, 6)), 1) << "reaches past the near plane";
    EXPECT_EQ(bdSphereInFrustum(V(80, 0, 50, 10)), 0) << "beyond the right plane x = z";
    EXPECT_EQ(bdSphereInFrustum(V(55, 0, 50, 10)), 1) << "straddles the right plane";
}

TEST_F(Views, TheCameraMatrixIsInvertedIntoTheView)
{
    SquareView();
    // A camera at (3, 4, -10), turned 90 degrees about Y: right (0, 0, -1), up y, forward x.
    const Matrix44 camera = Rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 4, -10, 1});
    bdSetCameraMatrix(camera);
    EXPECT_TRUE(NearMatrix(ReferenceProduct(camera, bdGetViewMatrix()), kMatrixIdentity, kViewTolerance));
    Vector4 position;
    bdGetCameraPosition(&position);
    EXPECT_TRUE(Near4(position, V(3, 4, -10, 1), 0.0f));
    // A point 20 ahead of the camera lands on its axis at depth 20.
    const Vector4 ahead = ReferenceTransform(bdGetViewMatrix(), V(23, 4, -10, 1));
    EXPECT_TRUE(Near4(ahead, V(0, 0, 20, 1), kViewTolerance));
    EXPECT_TRUE(NearMatrix(bdGetCameraOrientation(), camera, 0.0f, 3));
}

TEST_F(Views, RotatedViewsComposeTheNegatedAxisRotationsInTheirOrder)
{
    const float a = 0.3f, b = -0.7f, c = 1.1f;
    auto rx = [](float t) { return Rows({1, 0, 0, 0, 0, std::cos(t), std::sin(t), 0, 0, -std::sin(t), std::cos(t), 0, 0, 0, 0, 1}); };
    auto ry = [](float t) { return Rows({std::cos(t), 0, -std::sin(t), 0, 0, 1, 0, 0, std::sin(t), 0, std::cos(t), 0, 0, 0, 0, 1}); };
    auto rz = [](float t) { return Rows({std::cos(t), std::sin(t), 0, 0, -std::sin(t), std::cos(t), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); };
    const Matrix44 x = rx(-a), y = ry(-b), z = rz(-c);
    const Matrix44 expected[6] = {ReferenceProduct(ReferenceProduct(x, y), z), ReferenceProduct(ReferenceProduct(x, z), y),
                                  ReferenceProduct(ReferenceProduct(y, x), z), ReferenceProduct(ReferenceProduct(y, z), x),
                                  ReferenceProduct(ReferenceProduct(z, x), y), ReferenceProduct(ReferenceProduct(z, y), x)};
    for (int order = 0; order < 6; ++order) {
        bdRotateView(a, b, c, order);
        EXPECT_TRUE(NearMatrix(bdGetViewRotation(), expected[order], 1e-5f)) << "order " << order;
        Matrix44 transposed;
        bMatrixTranspose(&transposed, expected[order]);
        EXPECT_TRUE(NearMatrix(bdGetCameraOrientation(), transposed, 1e-5f)) << "order " << order;
    }
    const Matrix44 before = bdGetViewRotation();
    bdRotateView(1, 1, 1, 6);
    EXPECT_TRUE(NearMatrix(bdGetViewRotation(), before, 0.0f)) << "an unknown order changes nothing";
}

TEST_F(Views, LookingAtAPointPutsItStraightAhead)
{
    SquareView();
    bdLookAtAngles(V(10, 0, 0), V(0, 0, 0), 0.0f);
    EXPECT_TRUE(Near4(ReferenceTransform(bdGetViewMatrix(), V(0, 0, 0, 1)), V(0, 0, 10, 1), 1e-4f));
    bdLookAtAngles(V(0, 0, -10), V(0, 0, 0), 0.0f);
    EXPECT_TRUE(Near4(ReferenceTransform(bdGetViewMatrix(), V(0, 0, 0, 1)), V(0, 0, 10, 1), 1e-4f));
    bdLookAtAngles(V(0, 0, 0), V(3, 4, 0), 0.0f);
    EXPECT_TRUE(Near4(ReferenceTransform(bdGetViewMatrix(), V(3, 4, 0, 1)), V(0, 0, 5, 1), 1e-4f));
}

TEST_F(Views, RenderModeMatricesGoToTheSlotOfTheCurrentView)
{
    SquareView();
    Matrix44 slots[4] = {};
    slots[2] = kMatrixIdentity;
    slots[2].m[3][0] = 1.0f;  // a transposed world matrix: x + w
    bdSetRenderModeView(1);
    bdGetRenderModeMatrices(slots);
    // (world then view-projection) transposed.
    Matrix44 expected;
    Matrix44 world;
    bMatrixTranspose(&world, slots[2]);
    bMatrixTranspose(&expected, ReferenceProduct(world, bdGetViewProjection()));
    EXPECT_TRUE(NearMatrix(slots[1], expected, kViewTolerance));
    EXPECT_TRUE(NearMatrix(slots[0], Matrix44{}, 0.0f)) << "the other view's slot is untouched";
    bdSetRenderModeView(0);
}

TEST_F(Views, MagnifiedViewportsShowARectangleOverTheWholeTarget)
{
    // (160, 120, 320, 240): scale 2; left -320, top -240, right 960, bottom 720.
    int x = 160, y = 120, w = 320, h = 240;
    bdMagnifyViewport(&target_, &x, &y, &w, &h);
    EXPECT_EQ(x, -320);
    EXPECT_EQ(y, -240);
    EXPECT_EQ(w, 1281);
    EXPECT_EQ(h, 961);
    // The centre quarter of the display: target rectangle (120, 90) to (201, 151) at half size.
    bdRenderTarget half{};
    half.width = 320;
    half.height = 240;
    half.colourBits = 32;
    half.depthBits = 24;
    const float centre[2] = {0, 0};
    const float size[2] = {80, 60};
    bdFitRectResult fit{};
    EXPECT_EQ(bdFitRectToTarget(&half, centre, size, kFitKeepTarget, &fit), 1);
    EXPECT_EQ(fit.targetRect[0], 120);
    EXPECT_EQ(fit.targetRect[1], 90);
    EXPECT_EQ(fit.targetRect[2], 201);
    EXPECT_EQ(fit.targetRect[3], 151);
    EXPECT_EQ(fit.textureRect[2], 1.0f);
    const float away[2] = {1000, 0};
    EXPECT_EQ(bdFitRectToTarget(&half, away, size, kFitKeepTarget, &fit), 0);
}

TEST_F(Views, ScreenSizesFollowTheHorizontalProjectionScale)
{
    SquareView();
    // tan(45 degrees) = 1.
    EXPECT_NEAR(bdProjectedSize(2.0f, 10.0f), 0.2f, kViewTolerance);
    EXPECT_NEAR(bdScaleByInverseSqrt(2.0f, 100.0f), 0.2f, 1e-3f);
    float radius = -1;
    EXPECT_NEAR(bdSphereScreenRadius(V(0, 0, 20), 2.0f, &radius), 20.0f, kViewTolerance);
    EXPECT_NEAR(radius, 2.0f / 20.0f * 640.0f * 0.5f, 1e-3f);
    radius = -1;
    EXPECT_EQ(bdSphereScreenRadius(V(0, 0, 200), 2.0f, &radius), 0.0f);
    EXPECT_EQ(radius, -1.0f) << "beyond far: the output is untouched";
}

// What a caller of the view reads, matrices and values bit for bit.
struct ViewSeen {
    float viewport[4], centre[2], fov[2], nearFar[2], offset2D[2], zoom[3];
    Vector4 eye;
    Matrix44 matrices[11];
    int mode, modeDepth, objectIsIdentity;
    D3DVIEWPORT9 device;
};

ViewSeen SeeView()
{
    ViewSeen s{};
    bdGetViewport(&s.viewport[0], &s.viewport[1], &s.viewport[2], &s.viewport[3]);
    bdGetViewportCentre(&s.centre[0], &s.centre[1]);
    bdGetFieldOfView(&s.fov[0], &s.fov[1]);
    bdGetNearFarPlanes(&s.nearFar[0], &s.nearFar[1]);
    bdGet2DOffset(&s.offset2D[0], &s.offset2D[1]);
    bdGetViewportZoom(&s.zoom[0], &s.zoom[1], &s.zoom[2]);
    bdGetCameraPosition(&s.eye);
    const Matrix44* m[] = {&bdGetCameraOrientation(), &bdGetViewMatrix(),     &bdGetPerspective(),
                           &bdGet2DProjection(),      &bdGetViewProjection(), &bdGetObjectMatrix(),
                           &bdGetWorldViewProjection(), &bdGetObjectToPixel(), &bdGetScreenMatrix(),
                           &bdGetPixelToClip(),       &bdGetViewportAdjustment()};
    for (int i = 0; i < 11; ++i)
        s.matrices[i] = *m[i];
    s.mode = bdGetRenderMode();
    s.modeDepth = bdGetRenderModeDepth();
    s.objectIsIdentity = bdObjectMatrixIsIdentity();
    bdGetDevice()->GetViewport(&s.device);
    return s;
}

bool SameView(const ViewSeen& a, const ViewSeen& b)
{
    return std::memcmp(a.viewport, b.viewport, sizeof a.viewport) == 0 &&
           std::memcmp(a.centre, b.centre, sizeof a.centre) == 0 && std::memcmp(a.fov, b.fov, sizeof a.fov) == 0 &&
           std::memcmp(a.nearFar, b.nearFar, sizeof a.nearFar) == 0 &&
           std::memcmp(a.offset2D, b.offset2D, sizeof a.offset2D) == 0 &&
           std::memcmp(a.zoom, b.zoom, sizeof a.zoom) == 0 && std::memcmp(&a.eye, &b.eye, sizeof a.eye) == 0 &&
           std::memcmp(a.matrices, b.matrices, sizeof a.matrices) == 0 && a.mode == b.mode &&
           a.modeDepth == b.modeDepth && a.objectIsIdentity == b.objectIsIdentity && a.device.X == b.device.X &&
           a.device.Y == b.device.Y && a.device.Width == b.device.Width && a.device.Height == b.device.Height;
}

// A view drawn inside another (its own viewport, camera, lens, mode, object matrix and 2-D
// offset) and put back leaves every matrix and value exactly as it was, the device's viewport
// included, while the transform counter still moves on; a view pushed inside that one comes
// back in turn.
TEST(ViewsOnTheDevice, APushedViewComesBackExactlyAfterAnotherWasSetInsideIt)
{
    test_support::RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        bdSetViewport(-16, 8, 48, 100);
        bdSetFieldOfView(1.1f, 0.0f);
        bdSetNearFarPlanes(3.0f, 700.0f);
        bdSetCameraMatrix({{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {5, 6, -7, 1}}});
        bdSetRenderMode(kRenderMode3D, 1);
        const ViewSeen outer = SeeView();
        const uint32_t counter = bdGetTransformChangeCounter();
        ASSERT_EQ(bdPushView(), 1);
        bdSetViewport(10, 4, 20, 12);
        bdSetFieldOfView(0.5f, 0.4f);
        bdSetNearFarPlanes(1.0f, 50.0f);
        bdSetCameraMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -90, 1}}});
        bdSet2DOffset(0.25f, -0.5f, 1);
        bdSetObjectMatrix({{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}});
        bdPushRenderMode(kRenderMode2D, 1);
        const ViewSeen inner = SeeView();
        EXPECT_FALSE(SameView(inner, outer));
        ASSERT_EQ(bdPushView(), 1);
        EXPECT_EQ(bdGetSavedViewDepth(), 2);
        bdResetViewport();
        bdResetView();
        bdPopView();
        EXPECT_TRUE(SameView(SeeView(), inner)) << "the inner view comes back first";
        bdPopView();
        EXPECT_TRUE(SameView(SeeView(), outer));
        EXPECT_EQ(bdGetSavedViewDepth(), 0);
        EXPECT_GT(bdGetTransformChangeCounter(), counter + 1) << "the counter never goes back";
        bdPopView();
        EXPECT_TRUE(SameView(SeeView(), outer)) << "a pop without a push changes nothing";
    });
    bdInitViewState();
}

// Only so many views are saved: a push beyond them saves nothing and says so, and the ones saved
// still come back.
TEST(ViewsSaved, APushBeyondTheLastLevelSavesNothing)
{
    bdInitViewState();
    bdSetNearFarPlanes(5.0f, 500.0f);
    for (int i = 0; i < kSavedViewLevels; ++i)
        EXPECT_EQ(bdPushView(), 1) << i;
    bdSetNearFarPlanes(6.0f, 600.0f);
    EXPECT_EQ(bdPushView(), 0);
    EXPECT_EQ(bdGetSavedViewDepth(), kSavedViewLevels);
    for (int i = 0; i < kSavedViewLevels; ++i)
        bdPopView();
    float nearPlane = 0, farPlane = 0;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(nearPlane, 5.0f);
    EXPECT_EQ(farPlane, 500.0f);
    bdInitViewState();
    EXPECT_EQ(bdGetSavedViewDepth(), 0);
}

TEST(ViewsOnTheDevice, ACutViewportReachesTheDeviceAsItsVisiblePart)
{
    test_support::RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        D3DVIEWPORT9 viewport{};
        ASSERT_EQ(bdGetDevice()->GetViewport(&viewport), D3D_OK);
        EXPECT_EQ(viewport.Width, 64u) << "the open sets the whole back buffer";
        bdSetViewport(-16, 8, 48, 100);
        ASSERT_EQ(bdGetDevice()->GetViewport(&viewport), D3D_OK);
        EXPECT_EQ(viewport.X, 0u);
        EXPECT_EQ(viewport.Y, 8u);
        EXPECT_EQ(viewport.Width, 32u);
        EXPECT_EQ(viewport.Height, 40u);
        EXPECT_EQ(viewport.MaxZ, 1.0f);
        float nearPlane = 0, farPlane = 0;
        bdGetNearFarPlanes(&nearPlane, &farPlane);
        EXPECT_EQ(nearPlane, kOpenNear);
        EXPECT_EQ(farPlane, kStartFar);
    });
    bdInitViewState();
}

} // namespace
