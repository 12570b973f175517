#pragma once
// The one current view of the display: the viewport on the current render target, the camera
// and its view matrix, the perspective and 2D projections, the object matrix and the render
// mode that chooses the projection. Products of them (object-view, world-view-projection,
// object-to-pixel) are rebuilt lazily on first use after a change. Matrices apply to row
// vectors; view space looks down +z; projections are left-handed with depth 0 to 1.
// Screen coordinates of the queries are measured from the viewport centre, y upwards.

#include "maths/maths_types.h"

#include <cstdint>

struct bdRenderTarget;

// Render modes.
constexpr int kRenderMode2D = 0;
constexpr int kRenderMode3D = 1;
constexpr int kRenderModePixel = 2;
constexpr int kRenderModeStackLevels = 15;

// Dirty bits of the lazy products.
constexpr uint32_t kViewDirtyObjectView = 0x1;
constexpr uint32_t kViewDirtyWorldViewProjection = 0x2;
constexpr uint32_t kViewDirtyObjectToPixel = 0x4;
constexpr uint32_t kViewDirtyModeViewProjection = 0x8;

// Start values of the view (display start-up) and of an opened display.
constexpr float kStartFieldOfViewH = 1.2217305f;
constexpr float kStartFieldOfViewV = 0.9162979f;
constexpr float kStartNear = 40.0f;
constexpr float kOpenNear = 10.0f;
constexpr float kStartFar = 10000.0f;
// Angles of a half turn or more cannot be projected.
constexpr float kFieldOfViewLimit = 3.1415927f;

// Flags of bdFitRectToTarget.
constexpr uint32_t kFitKeepTarget = 0x1;
constexpr uint32_t kFitExpand = 0x2;
constexpr uint32_t kFitExpandExact = 0x4;

// What bdFitRectToTarget reports.
struct bdFitRectResult {
    int32_t targetRect[4];    // left, top, right, bottom in target pixels
    int32_t viewport[4];      // x, y, width, height
    float displayRect[4];     // x from the display centre, y of the lower edge (y up), width, height
    float halfSize[2];
    int32_t expanded;
    float textureRect[4];     // u0, v0, u1, v1 (v from the top)
    float textureRectCopy[4];
};

// Resets the view to its start values (display start-up).
void bdInitViewState();

// Viewports.
void bdSetViewport(int x, int y, int width, int height);
// 0 when the rectangle clamped to the current viewport is empty; nothing changes then.
int bdSetViewportScaled(int x, int y, int width, int height);
void bdResetViewport();
void bdResetViewportToDisplay();
void bdSaveViewport();
void bdRestoreViewport();
void bdSetViewportZoom(float zoom, float anchorX, float anchorY);
void bdGetViewportZoom(float* zoom, float* anchorX, float* anchorY);
void bdSetAspectRatio(int width, int height);
float bdGetAspectRatio();
// The width and height last given to bdSetAspectRatio.
void bdGetAspectSize(int* width, int* height);
// The viewport actually set: origin and size in pixels of the current target.
void bdGetViewport(float* x, float* y, float* width, float* height);
// The centre of the viewport as requested (it stays when the viewport is cut to its target).
void bdGetViewportCentre(float* x, float* y);

// The whole view saved and put back, for a caller that draws a view of its own inside the
// current one and must leave everything as it found it: the viewport (on the device and its
// target too), the camera, the projections and their products, the object matrix and the
// render modes. Putting it back builds nothing; the transform change counter still grows, so
// that what was sent for the inner view is sent again.
constexpr int kSavedViewLevels = 4;
// 0 when kSavedViewLevels views are saved already: nothing is saved then.
int bdPushView();
// Puts back the view of the last bdPushView still saved; nothing without one.
void bdPopView();
int bdGetSavedViewDepth();

// Projections and render modes.
// 0 when either angle is at least half a turn; nothing changes then. Vertical 0: derived
// from the horizontal angle and the aspect ratio.
int bdSetFieldOfView(float horizontal, float vertical);
void bdGetFieldOfView(float* horizontal, float* vertical);
// The vertical angle for a horizontal one at width x height (width 0: the aspect ratio).
float bdFieldOfViewFromAspect(float horizontal, float width, float height);
void bdSetNearFarPlanes(float nearPlane, float farPlane);
void bdGetNearFarPlanes(float* nearPlane, float* farPlane);
// Near and far as the orthographic camera sets them: stored, nothing rebuilt.
void bdStoreNearFarPlanes(float nearPlane, float farPlane);
void bdSetProjectionOffset(float depthOffset);
float bdGetProjectionOffset();
// The off-axis shift added to the perspective ([2][0] and [2][1]); the camera writes it and
// rebuilds the perspective.
void bdSetProjectionShift(float x, float y);
void bdGetProjectionShift(float* x, float* y);
void bdSet2DOffset(float x, float y, int rebuild);
void bdGet2DOffset(float* x, float* y);
void bdBuildPerspective(int full);
void bdBuildOrthoMatrix(Matrix44* out, float scaleX, float scaleY, float unused, float offsetX, float offsetY,
                        float depthTranslation, float depthStart, float depthEnd);
// The camera's orthographic projection: becomes the 2D base projection, and the 2D
// projection follows.
void bdSetOrthoProjection(float scaleX, float scaleY, float offsetX, float offsetY, float depthTranslation,
                          float depthStart, float depthEnd);
void bdSetRenderMode(int mode, int force);
void bdPushRenderMode(int mode, int force);
void bdPopRenderMode();
int bdGetRenderMode();
int bdGetLastRenderMode();
int bdGetRenderModeDepth();
// Writes the transposed clip matrix of the current mode into matrices[view index]; slot 2
// holds the caller's world matrix transposed, slot 3 its 2D object matrix.
void bdGetRenderModeMatrices(Matrix44* matrices);
// The slot bdGetRenderModeMatrices writes (0 or 1), set by the world's rendering.
void bdSetRenderModeView(int index);
float bdViewDepthToDeviceDepth(float z);

// Camera and object.
void bdSetCameraPosition(float x, float y, float z);
void bdGetCameraPosition(Vector4* out);
void bdSetViewRotation(const Matrix44& rotation);
void bdSetCameraOrientation(const Matrix44& orientation);
const Matrix44& bdGetCameraOrientation();
const Matrix44& bdGetViewRotation();
// Rows 0-2 the orientation, row 3 the position (with its w).
void bdSetCameraMatrix(const Matrix44& camera);
// Order 0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, 5 ZYX (first listed applied first).
void bdRotateView(float a, float b, float c, int order);
void bdLookAtAngles(const Vector3& from, const Vector3& to, float roll);
void bdResetView();
void bdRebuildCameraMatrix();
void bdRefreshCamera();
// What drives the camera before each refresh (the bound camera of the actor library), when
// installed.
using bdCameraDriver = void (*)();
void bdSetCameraDriver(bdCameraDriver driver);
void bdSetObjectMatrix(const Matrix44& matrix);
// 0 when the object matrix is the identity already; else the new change counter.
uint32_t bdResetObjectMatrix();
int bdObjectMatrixIsIdentity();
const Matrix44& bdGetObjectMatrix();
// Grows whenever the object matrix, the render mode or the view-projection changes.
uint32_t bdGetTransformChangeCounter();

// The matrices, products rebuilt first when out of date.
const Matrix44& bdGetViewMatrix();
const Matrix44& bdGetPerspective();
const Matrix44& bdGet2DProjection();
const Matrix44& bdGetCurrentProjection();
const Matrix44& bdGetViewProjection();
const Matrix44& bdGetModeViewProjection();
const Matrix44& bdGetObjectView();
const Matrix44& bdGetWorldViewProjection();
const Matrix44& bdGetObjectToPixel();
const Matrix44& bdGetScreenMatrix();
const Matrix44& bdGetPixelToClip();
const Matrix44& bdGetViewportAdjustment();

// Queries.
int bdSphereInFrustum(const Vector4& sphere);
// 0 outside, 1 inside, 2 partly inside.
int bdBoxInFrustum(const Matrix44& matrix, float x0, float x1, float y0, float y1, float z0, float z1);
int bdBoxInFrustumMinMax(const Matrix44& matrix, const Vector3& minimum, const Vector3& maximum);
void bdProjectPoints(Vector4* out, const Vector4* in, int count);
void bdTransformPoints(Vector4* out, const Vector4* in, int count);
void bdUnprojectScreenPoint(float x, float y, Vector4* out);
// Kind 1: along the ray scaled from the near plane; 2: at that distance along the ray;
// other kinds: the near-plane point moved by depth along the view direction.
void bdScreenToWorld(float x, float y, float depth, Vector4* out, int kind);
float bdProjectedSize(float length, float distance);
float bdScaleByInverseSqrt(float length, float distanceSquared);
// The view depth of the centre, 0 (output untouched) when it is not between near and far.
float bdSphereScreenRadius(const Vector3& centre, float radius, float* out);
float bdProjectedExtents(const Vector3& centre, float sizeX, float sizeY, float* outX, float* outY);
void bdMagnifyViewport(const bdRenderTarget* target, int* x, int* y, int* width, int* height);
// 0 when the rectangle lies outside the target.
int bdFitRectToTarget(bdRenderTarget* target, const float centre[2], const float halfSize[2], uint32_t flags,
                      bdFitRectResult* out);
void bdScaleTransform(Matrix44* out, const Vector3& translation, const Vector3& scale);
