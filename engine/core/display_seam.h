#pragma once
// The display layer as the engine core reaches it: the window and the device, the frame's
// scene and its present, viewports, the camera's projection, render states and the few
// draws of the display contexts. Without an installed port the engine calls the display
// layer itself for the window, the device, the frame cycle, the view (viewports, camera,
// projections, render modes, object matrix), the shader time, render states, fog, clears,
// render targets and texture binds, the default-kind draw, the fixed-function stage states,
// the object opacity and the material instances.

#include <cstdint>

#include "maths/maths_types.h"

// Texture stage states and their values, as the device names them.
constexpr int kStageColourOp = 1;
constexpr int kStageColourArg1 = 2;
constexpr int kStageColourArg2 = 3;
constexpr int kStageAlphaOp = 4;
constexpr int kStageAlphaArg1 = 5;
constexpr int kStageTexCoordIndex = 11;
constexpr int kStageOpDisable = 1;
constexpr int kStageOpSelectArg1 = 2;
constexpr int kStageOpModulate2x = 5;
constexpr int kStageOpBlendDiffuseAlpha = 12;  // blend by the vertex colour's alpha
constexpr int kStageArgCurrent = 1;
constexpr int kStageArgTexture = 2;

// A vertex of the default kind: position and a packed 32-bit colour.
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
};

class DisplayPort {
public:
    virtual ~DisplayPort() = default;

    // The window: where it sits, the host windows it is tied to, its size and frame.
    virtual void SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale,
                                   int width, int height, int noBorder, int noResize, int allowLowSpec);
    // True when a parent window was given and is no longer a window.
    virtual bool ParentWindowLost() { return false; }

    // The device: 1 when it opened. Without a device the window shows at the shell's size.
    virtual int OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags);
    virtual void CloseDisplay();
    // Overwrites the values the display changed (a mode it could not give exactly).
    virtual void GetDisplayMode(int* width, int* height, int* bpp, int* depthBits);
    virtual void SetDisplayFlags(uint32_t flags);
    virtual uint32_t DisplayFlags();
    virtual int ScreenWidth();
    virtual int ScreenHeight();
    virtual void CreateGreyscaleShader(uint32_t /*flags*/) {}
    // Characters the print buffers hold from the next open on (0: no printing).
    virtual void SetFontBufferSize(int characters);

    // The frame: the scene around the modes' drawing, and the present with its timing.
    virtual void BeginDisplayFrame();
    virtual void EndDisplayFrame(uint32_t endSceneFlags);
    // rect4 may be null (no present rectangle).
    virtual void PresentFrame(const int32_t* rect4, int flags);
    // Tick count at the end of the last present, and how long that present took.
    virtual uint64_t LastPresentEndTicks();
    virtual float LastPresentMs();
    // The mode's time and the target rate, for the time-driven shader constants.
    virtual void SetTimeScale(float modeTime, float rate);

    // Viewports and render targets.
    virtual void ResetViewport();
    virtual void SetViewport(int x, int y, int width, int height);
    virtual void* CurrentRenderTarget();
    virtual void* BackBuffer();
    virtual void GetRenderTargetInfo(void* target, int* width, int* height);

    // The camera and its projection.
    virtual void RefreshCamera();
    // A camera matrix: rows 0-2 the rotation, row 3 the camera position.
    virtual void SetCameraMatrix(const float* matrix16);
    virtual void SetNearFarPlanes(float nearClip, float farClip);
    virtual void SetFieldOfView(float horizontalRadians, float verticalRadians);
    // The vertical field of view for a horizontal one at the display's aspect ratio.
    virtual float FieldOfViewFromAspect(float horizontalRadians);
    // The projection's off-axis shift (x, y).
    virtual void GetProjectionOffsets(float* offsets2);
    virtual void SetProjectionOffsets(float x, float y);
    virtual void BuildPerspective();
    // The depth offset of both projections.
    virtual float OrthoDepthValue();
    virtual int StoredRenderMode();
    // Near and far of the orthographic camera: stored, nothing rebuilt.
    virtual void SetOrthoNearFar(float nearClip, float farClip);
    // Builds the display's orthographic projection.
    virtual void BuildOrthoMatrix(float halfWidth, float halfHeight, float offsetX, float offsetY, float depth,
                                  float nearClip, float farClip);
    // Selects the projection for drawing (1 the 3D camera, 0 the 2D screen); with force set it
    // is applied again even when it is current.
    virtual void SetRenderMode(int mode, int force);

    // Render states and the contexts' draws.
    virtual void SetFogRange(float start, float end);
    virtual void SetFogColour(int r, int g, int b);
    virtual void SetRenderState(int state, int value);
    virtual void PushRenderState(int state, int value);
    virtual void PopRenderState(int state);
    virtual void Clear(int r, int g, int b, int a, float depth, int stencil, int mask);
    virtual void ResetObjectMatrix();
    // A display texture, or null for none.
    virtual void SetTexture(int stage, void* texture);
    // 7-bit channels to the display's 32-bit colour.
    virtual uint32_t PackColour(int r, int g, int b, int a);
    // Draws the vertices as one primitive of the display's primitive kind (4: triangle strip)
    // with the display's default vertex kind, its normal and texture coordinates zero.
    virtual void DrawPrimitiveDefault(int kind, const ScreenVertex* vertices, int count);

    // The draws of model instances.
    // The screen size of a length at a squared distance: the length times the horizontal
    // projection scale over the distance.
    virtual float ScaleByInverseSqrt(float length, float distanceSquared);
    virtual void SetObjectMatrix(const Matrix44& matrix);
    // A fixed-function stage state, straight to the device (the display keeps no cache of them).
    virtual void SetTextureStageState(int stage, int state, int value);
    // The object opacity of a fading draw: opacity, opacity times the global factor, and
    // whether the draw is translucent. The display's object fade and the model opacity its
    // shaders read both follow.
    virtual void SetObjectOpacity(float opacity, float scaled, int translucent);
    // The display's global fade factor.
    virtual float GlobalOpacityFactor();
    // The current render mode's projection and view-projection matrices.
    virtual void GetRenderModeMatrices(Matrix44* projection, Matrix44* viewProjection);
    // Per-object instances of materials; null when none can be made.
    virtual void* CreateMaterialInstanceList(void* const* materials, int count);
    virtual void DeleteMaterialInstanceList(void* list);
};

// The display in use: the installed port, else the engine's own fallback.
DisplayPort& GetDisplayPort();
// Installs a port (null restores the fallback); returns the previous one.
DisplayPort* SetDisplayPort(DisplayPort* port);
