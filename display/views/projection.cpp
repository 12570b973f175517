// The view state's start values, the field of view, the perspective and orthographic
// projections, the render modes with their stack, and the lazily rebuilt products.

#include "display/device/display_record.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "maths/matrix.h"

#include <cmath>
#include <cstring>

namespace {

bdViewState g_view;

constexpr float kStartAspectWidth = 4.0f;
constexpr float kStartAspectHeight = 3.0f;
constexpr float kStartAnchor = 0.5f;
constexpr uint32_t kProjectionDirty = kViewDirtyWorldViewProjection | kViewDirtyObjectToPixel |
                                      kViewDirtyModeViewProjection;

// The half-angle values of one field of view.
struct FieldOfViewTrig {
    bool filled;
    float fovH, fovV;
    float sinH, cosH, tanH, scaleH;
    float sinV, cosV, tanV, scaleV;
};

// The last two fields of view set: a view drawn inside another (an overlay with its own camera)
// sets its own and puts the other back every frame, and the sines need not be taken again.
FieldOfViewTrig g_fovMemo[2] = {};
int g_fovMemoNext = 0;

// Compared bit for bit: -0 gives other sines than +0.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const FieldOfViewTrig& FieldOfViewValues(float horizontal, float vertical)
{
    for (const FieldOfViewTrig& entry : g_fovMemo)
        if (entry.filled && SameBits(entry.fovH, horizontal) && SameBits(entry.fovV, vertical))
            return entry;
    FieldOfViewTrig& t = g_fovMemo[g_fovMemoNext];
    g_fovMemoNext ^= 1;
    t.filled = true;
    t.fovH = horizontal;
    t.fovV = vertical;
    t.sinH = std::sin(horizontal * 0.5f);
    t.cosH = std::cos(horizontal * 0.5f);
    t.tanH = t.sinH / t.cosH;
    t.scaleH = t.cosH / t.sinH;
    t.sinV = std::sin(vertical * 0.5f);
    t.cosV = std::cos(vertical * 0.5f);
    t.tanV = t.sinV / t.cosV;
    t.scaleV = t.cosV / t.sinV;
    return t;
}

void StoreFieldOfView(float horizontal, float vertical)
{
    bdViewState& v = g_view;
    const FieldOfViewTrig& t = FieldOfViewValues(horizontal, vertical);
    v.fovH = horizontal;
    v.fovV = vertical;
    v.sinH = t.sinH;
    v.cosH = t.cosH;
    v.tanH = t.tanH;
    v.scaleH = t.scaleH;
    v.sinV = t.sinV;
    v.cosV = t.cosV;
    v.tanV = t.tanV;
    v.scaleV = t.scaleV;
}

void RebuildPixelToClip()
{
    bdViewState& v = g_view;
    v.pixelToClip = kMatrixIdentity;
    v.pixelToClip.m[0][0] = 1.0f / v.viewportHalfWidth;
    v.pixelToClip.m[1][1] = -1.0f / v.viewportHalfHeight;
    v.pixelToClip.m[3][0] = -v.viewportCentreX / v.viewportHalfWidth;
    v.pixelToClip.m[3][1] = v.viewportCentreY / v.viewportHalfHeight;
}

// The view is set up at load time too, so that nothing divides by a zero field of view or
// viewport before the display starts.
const bool g_viewStarted = (bdInitViewState(), true);

} // namespace

bdViewState& bdView()
{
    return g_view;
}

void bdThen(Matrix44* out, const Matrix44& first, const Matrix44& second)
{
    bMatrixMultiply(out, second, first);
}

void bdInitViewState()
{
    bdViewState& v = g_view;
    std::memset(&v, 0, sizeof v);
    (void)g_viewStarted;
    bdClearSavedViews();
    v.currentProjection = &v.perspective;
    v.dirty = kAllViewProductsDirty;
    v.objectMatrix = kMatrixIdentity;
    v.objectIsIdentity = 1;
    v.cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    v.viewRotation = kMatrixIdentity;
    v.cameraOrientation = kMatrixIdentity;
    v.viewMatrix = kMatrixIdentity;
    v.viewportAdjustment = kMatrixIdentity;
    v.screenMatrix = kMatrixIdentity;
    v.viewportWidth = v.viewportHeight = 1.0f;
    v.viewportHalfWidth = v.viewportHalfHeight = 1.0f;
    v.zoom = 1.0f;
    v.anchorX = v.anchorY = kStartAnchor;
    v.aspectWidth = kStartAspectWidth;
    v.aspectHeight = kStartAspectHeight;
    v.aspect = kStartAspectWidth / kStartAspectHeight;
    v.nearPlane = kStartNear;
    v.farPlane = kStartFar;
    StoreFieldOfView(kStartFieldOfViewH, kStartFieldOfViewV);
    bdRebuild2DBase();
    bdRebuild2DProjection();
    bdBuildPerspective(0);
    bdRebuildViewProjection();
}

int bdSetFieldOfView(float horizontal, float vertical)
{
    if (horizontal >= kFieldOfViewLimit || vertical >= kFieldOfViewLimit)
        return 0;
    if (vertical == 0.0f)
        vertical = bdFieldOfViewFromAspect(horizontal, 0.0f, 0.0f);
    StoreFieldOfView(horizontal, vertical);
    bdBuildPerspective(0);
    bdSetRenderMode(g_view.renderMode, 1);
    return 1;
}

void bdGetFieldOfView(float* horizontal, float* vertical)
{
    if (horizontal != nullptr)
        *horizontal = g_view.fovH;
    if (vertical != nullptr)
        *vertical = g_view.fovV;
}

float bdFieldOfViewFromAspect(float horizontal, float width, float height)
{
    const float t = std::tan(horizontal * 0.5f);
    if (width == 0.0f)
        return 2.0f * std::atan(t / g_view.aspect);
    return 2.0f * std::atan(t * height / width);
}

void bdSetNearFarPlanes(float nearPlane, float farPlane)
{
    g_view.nearPlane = nearPlane;
    g_view.farPlane = farPlane;
    bdBuildPerspective(0);
    bdSetRenderMode(g_view.renderMode, 1);
}

void bdGetNearFarPlanes(float* nearPlane, float* farPlane)
{
    if (nearPlane != nullptr)
        *nearPlane = g_view.nearPlane;
    if (farPlane != nullptr)
        *farPlane = g_view.farPlane;
}

void bdStoreNearFarPlanes(float nearPlane, float farPlane)
{
    g_view.nearPlane = nearPlane;
    g_view.farPlane = farPlane;
}

void bdSetProjectionOffset(float depthOffset)
{
    bdViewState& v = g_view;
    if (depthOffset == v.depthOffset)
        return;
    const float change = depthOffset - v.depthOffset;
    v.perspective.m[3][2] += change;
    v.projection2D.m[3][2] += change;
    v.depthOffset = depthOffset;
    bdSetRenderMode(v.renderMode, 1);
}

float bdGetProjectionOffset()
{
    return g_view.depthOffset;
}

void bdSetProjectionShift(float x, float y)
{
    g_view.shiftX = x;
    g_view.shiftY = y;
}

void bdGetProjectionShift(float* x, float* y)
{
    if (x != nullptr)
        *x = g_view.shiftX;
    if (y != nullptr)
        *y = g_view.shiftY;
}

void bdSet2DOffset(float x, float y, int rebuild)
{
    g_view.offset2DX = x;
    g_view.offset2DY = y;
    if (rebuild != 0) {
        bdRebuild2DBase();
        bdRebuild2DProjection();
    }
}

void bdGet2DOffset(float* x, float* y)
{
    *x = g_view.offset2DX;
    *y = g_view.offset2DY;
}

void bdBuildPerspective(int full)
{
    bdViewState& v = g_view;
    const float q = v.farPlane / (v.farPlane - v.nearPlane);
    Matrix44 p{};
    p.m[0][0] = 1.0f / v.tanH;
    p.m[1][1] = 1.0f / v.tanV;
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -v.nearPlane * q + v.depthOffset;
    bdThen(&v.perspective, p, v.viewportAdjustment);
    v.perspective.m[2][0] += v.shiftX;
    v.perspective.m[2][1] += v.shiftY;
    RebuildPixelToClip();
    if (full != 0) {
        v.dirty |= kProjectionDirty;
        bdRebuildViewProjection();
    }
}

void bdBuildOrthoMatrix(Matrix44* out, float scaleX, float scaleY, float, float offsetX, float offsetY,
                        float depthTranslation, float depthStart, float depthEnd)
{
    *out = kMatrixIdentity;
    out->m[0][0] = 1.0f / scaleX;
    out->m[1][1] = 1.0f / scaleY;
    out->m[2][2] = 1.0f / (depthEnd - depthStart);
    out->m[3][0] = offsetX;
    out->m[3][1] = offsetY;
    out->m[3][2] = depthTranslation;
}

void bdSetOrthoProjection(float scaleX, float scaleY, float offsetX, float offsetY, float depthTranslation,
                          float depthStart, float depthEnd)
{
    bdBuildOrthoMatrix(&g_view.base2D, scaleX, scaleY, 0.0f, offsetX, offsetY, depthTranslation, depthStart,
                       depthEnd);
    bdRebuild2DProjection();
}

void bdRebuild2DBase()
{
    const bdDisplayRecord& d = bdDisplay();
    // Before a device exists the display has no size; a unit scale keeps the matrix finite.
    const float halfWidth = d.halfWidth != 0 ? float(d.halfWidth) : 1.0f;
    const float halfHeight = d.halfHeight != 0 ? float(d.halfHeight) : 1.0f;
    bdBuildOrthoMatrix(&g_view.base2D, halfWidth, halfHeight, 0.0f, g_view.offset2DX, g_view.offset2DY,
                       g_view.depthOffset, 0.0f, 1.0f);
}

void bdRebuild2DProjection()
{
    bdThen(&g_view.projection2D, g_view.base2D, g_view.viewportAdjustment);
}

void bdRebuildViewProjection()
{
    bdViewState& v = g_view;
    if (v.renderMode == kRenderMode3D)
        bdThen(&v.viewProjection, v.viewMatrix, *v.currentProjection);
    else
        v.viewProjection = *v.currentProjection;
    bMatrixTranspose(&v.viewProjectionTranspose, v.viewProjection);
    ++v.changeCounter;
}

void bdViewChanged()
{
    bdViewState& v = g_view;
    v.dirty = kAllViewProductsDirty;
    if (v.renderMode == kRenderMode3D)
        bdRebuildViewProjection();
}

void bdSetRenderMode(int mode, int force)
{
    bdViewState& v = g_view;
    // Only the 2D, 3D and pixel modes have projections.
    if (mode < kRenderMode2D || mode > kRenderModePixel)
        return;
    if (mode == v.renderMode && force == 0)
        return;
    if (mode == kRenderModePixel || (v.renderMode == kRenderModePixel && mode == v.lastMode && force == 0)) {
        v.renderMode = mode;
        ++v.changeCounter;
    } else {
        v.renderMode = mode;
        v.lastMode = mode;
        v.currentProjection = mode == kRenderMode3D ? &v.perspective : &v.projection2D;
    }
    v.dirty |= kProjectionDirty;
    bdRebuildViewProjection();
}

void bdPushRenderMode(int mode, int force)
{
    bdViewState& v = g_view;
    if (v.modeDepth >= 0 && v.modeDepth < kRenderModeStackLevels)
        v.modeStack[v.modeDepth] = v.renderMode;
    ++v.modeDepth;
    bdSetRenderMode(mode, force);
}

void bdPopRenderMode()
{
    bdViewState& v = g_view;
    --v.modeDepth;
    if (v.modeDepth >= 0 && v.modeDepth < kRenderModeStackLevels)
        bdSetRenderMode(v.modeStack[v.modeDepth], 0);
}

int bdGetRenderMode()
{
    return g_view.renderMode;
}

int bdGetLastRenderMode()
{
    return g_view.lastMode;
}

int bdGetRenderModeDepth()
{
    return g_view.modeDepth;
}

void bdSetRenderModeView(int index)
{
    g_view.modeMatrixSlot = index != 0 ? 1 : 0;
}

void bdGetRenderModeMatrices(Matrix44* matrices)
{
    bdViewState& v = g_view;
    Matrix44& out = matrices[v.modeMatrixSlot];
    switch (v.renderMode) {
    case kRenderMode3D: {
        // (world x view-projection) transposed = view-projection transposed x world transposed.
        Matrix44 product;
        bMatrixMultiply(&product, matrices[2], v.viewProjectionTranspose);
        out = product;
        break;
    }
    case kRenderModePixel:
        bMatrixTranspose(&out, v.pixelToClip);
        break;
    default:
        if (bdGetRenderState(kRs2DObjectTransform) != 0) {
            Matrix44 product;
            bdThen(&product, matrices[3], *v.currentProjection);
            bMatrixTranspose(&out, product);
        } else {
            bMatrixTranspose(&out, *v.currentProjection);
        }
        break;
    }
}

float bdViewDepthToDeviceDepth(float z)
{
    const bdViewState& v = g_view;
    if (z == 0.0f)
        return 0.0f;
    return (z - v.nearPlane) * v.farPlane / (z * (v.farPlane - v.nearPlane));
}

const Matrix44& bdGetViewMatrix()
{
    return g_view.viewMatrix;
}

const Matrix44& bdGetPerspective()
{
    return g_view.perspective;
}

const Matrix44& bdGet2DProjection()
{
    return g_view.projection2D;
}

const Matrix44& bdGetCurrentProjection()
{
    return *g_view.currentProjection;
}

const Matrix44& bdGetViewProjection()
{
    return g_view.viewProjection;
}

const Matrix44& bdGetModeViewProjection()
{
    bdViewState& v = g_view;
    if ((v.dirty & kViewDirtyModeViewProjection) != 0) {
        bdThen(&v.modeViewProjection, v.viewMatrix, *v.currentProjection);
        v.dirty &= ~kViewDirtyModeViewProjection;
    }
    return v.modeViewProjection;
}

const Matrix44& bdGetObjectView()
{
    bdViewState& v = g_view;
    if ((v.dirty & kViewDirtyObjectView) != 0) {
        if (v.objectIsIdentity != 0)
            v.objectView = v.viewMatrix;
        else
            bMatrixMultiplyAffine(&v.objectView, v.viewMatrix, v.objectMatrix);
        v.dirty &= ~kViewDirtyObjectView;
    }
    return v.objectView;
}

const Matrix44& bdGetWorldViewProjection()
{
    bdViewState& v = g_view;
    if ((v.dirty & kViewDirtyWorldViewProjection) != 0) {
        const Matrix44& modeViewProjection = bdGetModeViewProjection();
        if (v.objectIsIdentity != 0)
            v.worldViewProjection = modeViewProjection;
        else
            bdThen(&v.worldViewProjection, v.objectMatrix, modeViewProjection);
        v.dirty &= ~kViewDirtyWorldViewProjection;
    }
    return v.worldViewProjection;
}

const Matrix44& bdGetObjectToPixel()
{
    bdViewState& v = g_view;
    if ((v.dirty & kViewDirtyObjectToPixel) != 0) {
        bdThen(&v.objectToPixel, bdGetWorldViewProjection(), v.screenMatrix);
        v.dirty &= ~kViewDirtyObjectToPixel;
    }
    return v.objectToPixel;
}

const Matrix44& bdGetScreenMatrix()
{
    return g_view.screenMatrix;
}

const Matrix44& bdGetPixelToClip()
{
    return g_view.pixelToClip;
}

const Matrix44& bdGetViewportAdjustment()
{
    return g_view.viewportAdjustment;
}
