#pragma once
// How the video players reach the display. The display sits beside the media layer, not
// below it, so the players never call it: every texture, frame target, frame, view and 2D
// draw they need goes through this table of calls, which the composition root fills from
// the display and installs. Without one no player opens (each says so once in the log), and
// the layer's shutdown closes what still plays without presenting.
//
// Textures and frame targets stay opaque here: the players hand them back to the port and
// to their callers, and never look inside.

#include "maths/maths_types.h"

#include <cstdint>

struct AllocParams;
struct IDirect3D9;
struct IDirect3DDevice9;
struct bdRenderTarget;
struct bdSubtitlePlayer;
struct bdTexture;

// Frame textures are 32-bit, four bytes a texel in B, G, R, A order, with one level.
// Creation flag: the texels start cleared to zero.
constexpr uint32_t kVideoTextureCleared = 0x1;

// The largest texture the device takes, and whether its sides must be powers of two.
struct bdVideoTextureLimits {
    int maxWidth;
    int maxHeight;
    int powerOfTwo;
};

// The camera and viewport a player saves around drawing into its own frame target.
struct bdVideoViewState {
    float viewport[4];  // x, y, width, height
    Matrix44 orientation;
    Vector4 position;
};

struct bdVideoDisplayPort {
    // 1 with the device's limits; 0 while there is no device.
    int (*textureLimits)(bdVideoTextureLimits* limits);

    // Frame textures (see above); params null: the default allocation parameters.
    bdTexture* (*createTexture)(const char* name, int width, int height, uint32_t flags, const AllocParams* params);
    void (*releaseTexture)(bdTexture* texture);
    // The texels of the whole texture and its size and row bytes; null when it cannot lock.
    void* (*lockTexture)(bdTexture* texture, int* width, int* height, int* pitch);
    // Unlocks with the texels changed.
    void (*unlockTexture)(bdTexture* texture);

    // A 32-bit colour target without depth, with its texture.
    bdRenderTarget* (*createTarget)(int width, int height, const AllocParams* params);
    void (*releaseTarget)(bdRenderTarget* target);
    void (*targetSize)(const bdRenderTarget* target, int* width, int* height);
    bdTexture* (*targetTexture)(const bdRenderTarget* target);
    // Draws go into the target, cleared to opaque black (again, when it was bound this frame).
    void (*drawIntoTarget)(bdRenderTarget* target);
    // Draws go into the back buffer, cleared to opaque black.
    void (*drawIntoBackBuffer)();
    // Draws go back to the display's own target.
    void (*restoreTarget)();

    // 1 when the frame began (then endFrame closes it).
    int (*beginFrame)();
    void (*endFrame)();
    // Presents (advancing the video layer) and clears to black with the alpha: 0 when the
    // display cannot present any more.
    int (*present)(int clearAlpha);

    void (*resetView)();
    void (*refreshCamera)();
    void (*saveView)(bdVideoViewState* state);
    void (*restoreView)(const bdVideoViewState* state);

    // The half-pixel shift in 2D units while a frame target is current.
    void (*halfPixelOffset)(float* x, float* y);
    // The texture the next draw with a null texture uses.
    void (*bindTexture)(bdTexture* texture);
    // Stretches the texture (null: the bound one) over the whole target, white, with the
    // u and v of its bottom-right corner.
    void (*drawFullScreen)(bdTexture* texture, float u, float v);
    // Draws the bound texture over a rectangle of the 2D view (origin at the centre, y up,
    // unzoomed), texture coordinates 0..u and 0..v.
    void (*drawRect2D)(float left, float bottom, float width, float height, float u, float v);
    // Opaque draws: blending off, the alpha test on; end brings back what was before.
    void (*beginOpaqueDraw)();
    void (*endOpaqueDraw)();
    // The blend states a blocking play's frame starts from.
    void (*resetBlendStates)();
    // The stage binding the display expects after a video frame.
    void (*resetStageBinding)();
    // Linear filtering on the first `stages` texture stages; `saved` receives what they had
    // (one value a stage, the display's own), which restoreFilters puts back.
    void (*filterLinear)(int stages, int* saved);
    void (*restoreFilters)(int stages, const int* saved);
    // The display's post-process steps over the frame drawn so far.
    void (*runPostProcess)();

    void (*updateSubtitles)(bdSubtitlePlayer* subtitles, float elapsedMs);
    void (*drawSubtitles)(bdSubtitlePlayer* subtitles);
    void (*resetSubtitles)(bdSubtitlePlayer* subtitles);

    // For the stream play's library, which draws by itself: the Direct3D object and device,
    // the display's flags word, and the 3D mode it leaves the display in afterwards.
    IDirect3D9* (*direct3D)();
    IDirect3DDevice9* (*device)();
    uint32_t (*displayFlags)();
    void (*setMode3D)();
};

// Installs the port the players draw through; null removes it. Answers the previous one.
const bdVideoDisplayPort* bdVideoSetDisplayPort(const bdVideoDisplayPort* port);
// The installed port, or null.
const bdVideoDisplayPort* bdVideoGetDisplayPort();
// For a player's open: the installed port, or null after the message "<caller>: no display
// port, the video cannot be drawn", given once until a port is installed again.
const bdVideoDisplayPort* bdVideoDisplayPortFor(const char* caller);
