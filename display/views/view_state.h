#pragma once
// The view state record shared by the view files: one per process, on the main thread.
// Not for use outside display/views/.

#include "display/views/views.h"

// Every lazy product out of date.
constexpr uint32_t kAllViewProductsDirty =
    kViewDirtyObjectView | kViewDirtyWorldViewProjection | kViewDirtyObjectToPixel | kViewDirtyModeViewProjection;

struct bdViewState {
    Matrix44 objectMatrix;
    int32_t objectIsIdentity;
    uint32_t changeCounter;

    Vector4 cameraPosition;
    Matrix44 viewRotation;       // world to view
    Matrix44 cameraOrientation;  // view to world: rows right, up, forward
    Matrix44 viewMatrix;

    Matrix44 perspective;
    Matrix44 base2D;
    Matrix44 viewportAdjustment;
    Matrix44 projection2D;
    const Matrix44* currentProjection;
    Matrix44 viewProjection;
    Matrix44 viewProjectionTranspose;
    Matrix44 modeViewProjection;
    Matrix44 objectView;
    Matrix44 worldViewProjection;
    Matrix44 screenMatrix;
    Matrix44 objectToPixel;
    Matrix44 pixelToClip;
    uint32_t dirty;

    float fovH, fovV;
    float sinH, cosH, tanH, scaleH;
    float sinV, cosV, tanV, scaleV;
    float nearPlane, farPlane;
    float depthOffset;
    float shiftX, shiftY;
    float offset2DX, offset2DY;

    // The viewport actually set; its centre is that of the viewport asked for.
    float viewportX, viewportY, viewportWidth, viewportHeight;
    float viewportHalfWidth, viewportHalfHeight;
    float viewportCentreX, viewportCentreY;
    float viewportToDisplayX, viewportToDisplayY;
    float displayToViewportX, displayToViewportY;
    float aspectWidth, aspectHeight, aspect;
    float savedX, savedY, savedWidth, savedHeight;
    float zoom, anchorX, anchorY;
    // The viewport last given to the device, as set.
    int32_t deviceViewport[4];

    int32_t renderMode;
    int32_t lastMode;
    int32_t modeStack[kRenderModeStackLevels];
    int32_t modeDepth;
    int32_t modeMatrixSlot;
    bdCameraDriver cameraDriver;
};

bdViewState& bdView();

// Shared steps of the view files.
void bdRebuild2DProjection();
void bdRebuild2DBase();
void bdRebuildViewProjection();
// The camera or the view changed: every product is out of date.
void bdViewChanged();
// bdRefreshCamera for a caller that sets the render mode straight after, which builds the
// view-projection: the products are marked out of date, the view-projection is not built twice.
void bdRefreshCameraBeforeModeSet();
// Forgets the saved views (display start-up).
void bdClearSavedViews();
// A then B for row vectors.
void bdThen(Matrix44* out, const Matrix44& first, const Matrix44& second);
