// Viewports on the current render target: the zoom about an anchor, the cut of a viewport that
// sticks out of its target with the adjustment that keeps the picture of the whole viewport,
// viewports inside the current one, and the saved viewport.

#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/views/view_state.h"
#include "maths/matrix.h"

#include <algorithm>

namespace {

struct Rect {
    int x, y, width, height;
};

void TargetSize(int* width, int* height)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.currentTarget != nullptr) {
        *width = d.currentTarget->width;
        *height = d.currentTarget->height;
    } else {
        *width = d.width;
        *height = d.height;
    }
}

Rect Zoomed(const Rect& r, int targetWidth, int targetHeight)
{
    const bdViewState& v = bdView();
    if (v.zoom == 1.0f)
        return r;
    const float z = v.zoom;
    return {int(float(r.x) * z - v.anchorX * (z - 1.0f) * float(targetWidth)),
            int(float(r.y) * z - v.anchorY * (z - 1.0f) * float(targetHeight)), int(float(r.width) * z),
            int(float(r.height) * z)};
}

void SetDeviceViewport(const Rect& r)
{
    int32_t* kept = bdView().deviceViewport;
    kept[0] = r.x;
    kept[1] = r.y;
    kept[2] = r.width;
    kept[3] = r.height;
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    D3DVIEWPORT9 viewport{DWORD(r.x), DWORD(r.y), DWORD(r.width), DWORD(r.height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
}

void StoreActual(const Rect& r)
{
    bdRenderTarget* target = bdDisplay().currentTarget;
    if (target == nullptr)
        return;
    target->actualViewport[0] = r.x;
    target->actualViewport[1] = r.y;
    target->actualViewport[2] = r.width;
    target->actualViewport[3] = r.height;
}

// Origin, size and half size of the viewport set, with the ratios and aspect that follow.
void StoreViewport(const Rect& r)
{
    bdViewState& v = bdView();
    const bdDisplayRecord& d = bdDisplay();
    v.viewportX = float(r.x);
    v.viewportY = float(r.y);
    v.viewportWidth = float(r.width);
    v.viewportHeight = float(r.height);
    v.viewportHalfWidth = v.viewportWidth * 0.5f;
    v.viewportHalfHeight = v.viewportHeight * 0.5f;
    if (d.width != 0 && d.height != 0) {
        v.viewportToDisplayX = v.viewportWidth / float(d.width);
        v.viewportToDisplayY = v.viewportHeight / float(d.height);
        v.displayToViewportX = float(d.width) / v.viewportWidth;
        v.displayToViewportY = float(d.height) / v.viewportHeight;
    }
    bdSetAspectRatio(r.width, r.height);
}

void SetScreenMatrix(float halfWidth, float halfHeight, float centreX, float centreY)
{
    bdViewState& v = bdView();
    v.screenMatrix = kMatrixIdentity;
    v.screenMatrix.m[0][0] = halfWidth;
    v.screenMatrix.m[1][1] = -halfHeight;
    v.screenMatrix.m[3][0] = centreX;
    v.screenMatrix.m[3][1] = centreY;
    v.dirty |= kViewDirtyObjectToPixel;
}

// Scale s with translation t x s, as the adjustment is built.
void SetAdjustment(float scaleX, float scaleY, float shiftX, float shiftY)
{
    Matrix44& a = bdView().viewportAdjustment;
    a = kMatrixIdentity;
    a.m[0][0] = scaleX;
    a.m[1][1] = scaleY;
    a.m[3][0] = shiftX * scaleX;
    a.m[3][1] = shiftY * scaleY;
}

// What every viewport change redoes once the adjustment is known.
void Finish()
{
    bdRebuild2DProjection();
    bdBuildPerspective(0);
    bdRefreshCameraBeforeModeSet();
    bdSetRenderMode(bdView().renderMode, 1);
}

int SetInsideCurrent(const Rect& asked, bool zoom)
{
    bdViewState& v = bdView();
    int targetWidth = 0, targetHeight = 0;
    TargetSize(&targetWidth, &targetHeight);
    const Rect r = zoom ? Zoomed(asked, targetWidth, targetHeight) : asked;
    const float left = std::max(float(r.x), v.viewportX);
    const float top = std::max(float(r.y), v.viewportY);
    const float right = std::min(float(r.x + r.width), v.viewportX + v.viewportWidth);
    const float bottom = std::min(float(r.y + r.height), v.viewportY + v.viewportHeight);
    const Rect clamped{int(left), int(top), int(right) - int(left), int(bottom) - int(top)};
    if (clamped.width <= 0 || clamped.height <= 0)
        return 0;
    StoreActual(clamped);
    SetDeviceViewport(clamped);
    const float cx = float(clamped.x) + float(clamped.width) * 0.5f;
    const float cy = float(clamped.y) + float(clamped.height) * 0.5f;
    SetScreenMatrix(float(clamped.width) * 0.5f, float(clamped.height) * 0.5f, cx, cy);

    const float z = zoom ? v.zoom : 1.0f;
    const bool clampedDiffers = float(clamped.width) != v.viewportWidth || float(clamped.height) != v.viewportHeight;
    const bool zoomedDiffers = float(r.width) != v.viewportWidth || float(r.height) != v.viewportHeight;
    if (clampedDiffers) {
        SetAdjustment(v.viewportWidth * z / float(clamped.width), v.viewportHeight * z / float(clamped.height),
                      (v.viewportCentreX - cx) / (z * v.viewportHalfWidth),
                      -(v.viewportCentreY - cy) / (z * v.viewportHalfHeight));
    } else if (zoomedDiffers) {
        SetAdjustment(float(r.width) / v.viewportWidth, float(r.height) / v.viewportHeight,
                      (v.viewportCentreX - cx) / (float(r.width) * 0.5f),
                      -(v.viewportCentreY - cy) / (float(r.height) * 0.5f));
    } else {
        v.viewportAdjustment = kMatrixIdentity;
    }
    Finish();
    return 1;
}

// A viewport wholly inside its target: it becomes the current one, and the viewport set
// inside it (the whole of it) finishes the work.
void SetInsideTarget(const Rect& zoomed, const Rect& asked, bool zoom)
{
    bdViewState& v = bdView();
    StoreViewport(zoomed);
    v.viewportCentreX = v.viewportX + v.viewportHalfWidth;
    v.viewportCentreY = v.viewportY + v.viewportHalfHeight;
    SetScreenMatrix(v.viewportHalfWidth, v.viewportHalfHeight, v.viewportCentreX, v.viewportCentreY);
    bdRebuild2DBase();
    SetInsideCurrent(asked, zoom);
}

} // namespace

void bdSetViewport(int x, int y, int width, int height)
{
    bdViewState& v = bdView();
    bdRenderTarget* target = bdDisplay().currentTarget;
    int targetWidth = 0, targetHeight = 0;
    TargetSize(&targetWidth, &targetHeight);
    if (target != nullptr) {
        target->requestedViewport[0] = x;
        target->requestedViewport[1] = y;
        target->requestedViewport[2] = width;
        target->requestedViewport[3] = height;
    }
    const Rect asked{x, y, width, height};
    const Rect r = Zoomed(asked, targetWidth, targetHeight);

    if (r.x >= targetWidth || r.y >= targetHeight || r.x + r.width < 1 || r.y + r.height < 1) {
        // Nothing of it is on the target: a single pixel at the corner, unzoomed, so that the
        // viewport set inside it is that pixel and not empty.
        const Rect corner{0, 0, 1, 1};
        SetInsideTarget(corner, corner, false);
        return;
    }
    if (r.x >= 0 && r.y >= 0 && r.x + r.width <= targetWidth && r.y + r.height <= targetHeight) {
        SetInsideTarget(r, asked, true);
        return;
    }

    // Cut to the target; the adjustment maps the clip space of the whole viewport onto the
    // part that is set, so the picture is cut, not squeezed.
    const int left = std::max(r.x, 0);
    const int top = std::max(r.y, 0);
    const int right = std::min(r.x + r.width, targetWidth);
    const int bottom = std::min(r.y + r.height, targetHeight);
    const Rect cut{left, top, right - left, bottom - top};
    SetDeviceViewport(cut);
    StoreViewport(cut);
    v.viewportCentreX = float(r.x) + float(r.width) * 0.5f;
    v.viewportCentreY = float(r.y) + float(r.height) * 0.5f;
    SetScreenMatrix(v.viewportHalfWidth, v.viewportHalfHeight, v.viewportCentreX, v.viewportCentreY);
    StoreActual(cut);
    const float cutCentreX = float(cut.x) + float(cut.width) * 0.5f;
    const float cutCentreY = float(cut.y) + float(cut.height) * 0.5f;
    SetAdjustment(float(r.width) / float(cut.width), float(r.height) / float(cut.height),
                  (v.viewportCentreX - cutCentreX) / (float(r.width) * 0.5f),
                  -(v.viewportCentreY - cutCentreY) / (float(r.height) * 0.5f));
    Finish();
}

int bdSetViewportScaled(int x, int y, int width, int height)
{
    return SetInsideCurrent(Rect{x, y, width, height}, true);
}

void bdResetViewport()
{
    int width = 0, height = 0;
    TargetSize(&width, &height);
    bdSetViewport(0, 0, width, height);
}

void bdResetViewportToDisplay()
{
    const bdDisplayRecord& d = bdDisplay();
    bdSetViewport(0, 0, d.deviceWidth, d.deviceHeight);
}

void bdSaveViewport()
{
    bdViewState& v = bdView();
    v.savedX = v.viewportX;
    v.savedY = v.viewportY;
    v.savedWidth = v.viewportWidth;
    v.savedHeight = v.viewportHeight;
}

void bdRestoreViewport()
{
    const bdViewState& v = bdView();
    bdSetViewport(int(v.savedX), int(v.savedY), int(v.savedWidth), int(v.savedHeight));
}

void bdSetViewportZoom(float zoom, float anchorX, float anchorY)
{
    bdViewState& v = bdView();
    v.zoom = std::max(zoom, 1.0f);
    v.anchorX = anchorX;
    v.anchorY = anchorY;
}

void bdGetViewportZoom(float* zoom, float* anchorX, float* anchorY)
{
    const bdViewState& v = bdView();
    if (zoom != nullptr)
        *zoom = v.zoom;
    if (anchorX != nullptr)
        *anchorX = v.anchorX;
    if (anchorY != nullptr)
        *anchorY = v.anchorY;
}

void bdSetAspectRatio(int width, int height)
{
    bdViewState& v = bdView();
    v.aspectWidth = float(width);
    v.aspectHeight = float(height);
    if (height != 0)
        v.aspect = float(width) / float(height);
}

float bdGetAspectRatio()
{
    return bdView().aspect;
}

void bdGetAspectSize(int* width, int* height)
{
    *width = int(bdView().aspectWidth);
    *height = int(bdView().aspectHeight);
}

void bdGetViewport(float* x, float* y, float* width, float* height)
{
    const bdViewState& v = bdView();
    if (x != nullptr)
        *x = v.viewportX;
    if (y != nullptr)
        *y = v.viewportY;
    if (width != nullptr)
        *width = v.viewportWidth;
    if (height != nullptr)
        *height = v.viewportHeight;
}

void bdGetViewportCentre(float* x, float* y)
{
    const bdViewState& v = bdView();
    if (x != nullptr)
        *x = v.viewportCentreX;
    if (y != nullptr)
        *y = v.viewportCentreY;
}
