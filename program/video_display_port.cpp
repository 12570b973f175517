#include "program/video_display_port.h"

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/draw/subtitles.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "media/video/video.h"
#include "media/video/video_display_port.h"
#include "platform/kernel/files/resource_registry.h"

#include <d3d9.h>

namespace {

// Video frames are drawn white at full intensity (127 is the display's 1.0).
constexpr int kFullIntensity = 127;
// The 2D draws sit at the front.
constexpr float kFrontZ = 1.0f;
constexpr float kClearDepth = 1.0f;
constexpr int kColourBits = 32;
constexpr int kNoDepthBits = 0;
constexpr int kOneSurface = 1;
constexpr int kOneLevel = 1;
constexpr int kOneFrame = 1;
constexpr float kUnzoomed = 1.0f;
constexpr float kCentred = 0.5f;
// Blend states a blocking play's frame starts from: the blend mode's first entry, blending
// on, and the alpha test's compare 5.
constexpr int kFrameBlendMode = 0;
constexpr int kFrameAlphaBlend = 1;
constexpr int kFrameAlphaTest = 5;
// The display binds textures to their stages itself after a video frame.
constexpr int kStageBindByDisplay = 1;
constexpr int kFilterLinear = 2;

static_assert(kVideoTextureCleared == kTextureCreateClear, "the video layer's cleared flag is the display's");

int TextureLimits(bdVideoTextureLimits* limits)
{
    *limits = bdVideoTextureLimits{};
    IDirect3DDevice9* device = bdDevice();
    D3DCAPS9 caps{};
    if (device == nullptr || device->GetDeviceCaps(&caps) != D3D_OK)
        return 0;
    limits->maxWidth = int(caps.MaxTextureWidth);
    limits->maxHeight = int(caps.MaxTextureHeight);
    limits->powerOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
    return 1;
}

bdTexture* CreateTexture(const char* name, int width, int height, uint32_t flags, const AllocParams* params)
{
    const uint32_t created = (flags & kVideoTextureCleared) != 0 ? kTextureCreateClear : 0;
    return bdCreateTextureResource(name, width, height, kOneLevel, kOneFrame, created, kTexFormatA8R8G8B8, params);
}

void ReleaseTexture(bdTexture* texture)
{
    bkReleaseResource(&texture->header);
}

void* LockTexture(bdTexture* texture, int* width, int* height, int* pitch)
{
    int format = 0;
    return bdLockTextureLevel(texture, 0, width, height, pitch, &format, 0);
}

void UnlockTexture(bdTexture* texture)
{
    bdUnlockTextureLevel(texture, 0, 1, 0);
}

bdRenderTarget* CreateTarget(int width, int height, const AllocParams* params)
{
    return bdCreateRenderTarget(width, height, kColourBits, kNoDepthBits, kTargetNoDepthOption, kOneSurface,
                                params);
}

void ReleaseTarget(bdRenderTarget* target)
{
    bdReleaseRenderTargetResource(&target->header);
}

void TargetSize(const bdRenderTarget* target, int* width, int* height)
{
    *width = target->width;
    *height = target->height;
}

bdTexture* TargetTexture(const bdRenderTarget* target)
{
    return target->textures[0];
}

void DrawIntoTarget(bdRenderTarget* target)
{
    bdSetRenderTarget(target, 0, 0, 0, kFullIntensity, kClearDepth, 0, kBindClearColour | kBindAgain);
}

void DrawIntoBackBuffer()
{
    bdSetRenderTarget(bdGetBackBufferTarget(), 0, 0, 0, kFullIntensity, kClearDepth, 0, kBindClearColour);
}

void RestoreTarget()
{
    bdSetRenderTarget(nullptr, 0, 0, 0, 0, kClearDepth, 0, 0);
}

int Present(int clearAlpha)
{
    return bdPresentFrame(0, 0, 0, clearAlpha, 0);
}

void SaveView(bdVideoViewState* state)
{
    bdGetViewport(&state->viewport[0], &state->viewport[1], &state->viewport[2], &state->viewport[3]);
    state->orientation = bdGetCameraOrientation();
    bdGetCameraPosition(&state->position);
}

void RestoreView(const bdVideoViewState* state)
{
    Matrix44 camera = state->orientation;
    camera.m[3][0] = state->position.x;
    camera.m[3][1] = state->position.y;
    camera.m[3][2] = state->position.z;
    bdSetCameraMatrix(camera);
    bdSetViewport(int(state->viewport[0]), int(state->viewport[1]), int(state->viewport[2]),
                  int(state->viewport[3]));
}

void BindTexture(bdTexture* texture)
{
    bdSetTexture(0, texture);
}

void DrawFullScreen(bdTexture* texture, float u, float v)
{
    bdDrawQuad2D(texture != nullptr ? texture : bdKeepStageTexture(), u, v, kFrontZ, kQuadZoomOne, kFullIntensity,
                 kFullIntensity, kFullIntensity, kFullIntensity, nullptr);
}

void DrawRect2D(float left, float bottom, float width, float height, float u, float v)
{
    float zoom = 1.0f, anchorX = kCentred, anchorY = kCentred;
    bdGetViewportZoom(&zoom, &anchorX, &anchorY);
    bdSetViewportZoom(kUnzoomed, kCentred, kCentred);
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    bdDrawTexturedRect(bdKeepStageTexture(), left, bottom, width, height, kFullIntensity, kFullIntensity,
                       kFullIntensity, kFullIntensity, u, v);
    bdPopRenderMode();
    bdSetViewportZoom(zoom, anchorX, anchorY);
}

void BeginOpaqueDraw()
{
    bdPushRenderState(kRsAlphaBlend, 0, 0);
    bdPushRenderState(kRsBlendMode, 0, 0);
    bdPushRenderState(kRsAlphaTest, 1, 0);
}

void EndOpaqueDraw()
{
    bdPopRenderState(kRsAlphaTest);
    bdPopRenderState(kRsBlendMode);
    bdPopRenderState(kRsAlphaBlend);
}

void ResetBlendStates()
{
    bdInvalidateRenderState(kRsBlendMode);
    bdInvalidateRenderState(kRsAlphaBlend);
    bdInvalidateRenderState(kRsAlphaTest);
    bdSetRenderState(kRsBlendMode, kFrameBlendMode, 0);
    bdSetRenderState(kRsAlphaBlend, kFrameAlphaBlend, 0);
    bdSetRenderState(kRsAlphaTest, kFrameAlphaTest, 0);
}

void ResetStageBinding()
{
    bdInvalidateRenderState(kRsStageBindMode);
    bdSetRenderState(kRsStageBindMode, kStageBindByDisplay, 0);
}

void FilterLinear(int stages, int* saved)
{
    for (int stage = 0; stage < stages; ++stage) {
        int extra = 0;
        saved[stage] = bdGetTextureStageState(stage, kSamplerFilter, &extra);
        bdSetTextureStageState(stage, kSamplerFilter, kFilterLinear, 0);
    }
}

void RestoreFilters(int stages, const int* saved)
{
    for (int stage = 0; stage < stages; ++stage)
        bdSetTextureStageState(stage, kSamplerFilter, saved[stage], 0);
}

void RunPostProcess()
{
    bdRunPostProcessPipeline(nullptr);
}

IDirect3D9* Direct3D()
{
    return bdDisplay().d3d;
}

void SetMode3D()
{
    bdSetRenderMode(kRenderMode3D, 0);
}

constexpr bdVideoDisplayPort kPort = {
    .textureLimits = TextureLimits,
    .createTexture = CreateTexture,
    .releaseTexture = ReleaseTexture,
    .lockTexture = LockTexture,
    .unlockTexture = UnlockTexture,
    .createTarget = CreateTarget,
    .releaseTarget = ReleaseTarget,
    .targetSize = TargetSize,
    .targetTexture = TargetTexture,
    .drawIntoTarget = DrawIntoTarget,
    .drawIntoBackBuffer = DrawIntoBackBuffer,
    .restoreTarget = RestoreTarget,
    .beginFrame = bdBeginFrame,
    .endFrame = bdEndFrame,
    .present = Present,
    .resetView = bdResetView,
    .refreshCamera = bdRefreshCamera,
    .saveView = SaveView,
    .restoreView = RestoreView,
    .halfPixelOffset = bdHalfPixelOffset,
    .bindTexture = BindTexture,
    .drawFullScreen = DrawFullScreen,
    .drawRect2D = DrawRect2D,
    .beginOpaqueDraw = BeginOpaqueDraw,
    .endOpaqueDraw = EndOpaqueDraw,
    .resetBlendStates = ResetBlendStates,
    .resetStageBinding = ResetStageBinding,
    .filterLinear = FilterLinear,
    .restoreFilters = RestoreFilters,
    .runPostProcess = RunPostProcess,
    .updateSubtitles = bdSubtitleUpdate,
    .drawSubtitles = bdSubtitleDraw,
    .resetSubtitles = bdSubtitleReset,
    .direct3D = Direct3D,
    .device = bdDevice,
    .displayFlags = bdGetDisplayFlagsWord,
    .setMode3D = SetMode3D,
};

} // namespace

const bdVideoDisplayPort* DisplayVideoPort()
{
    return &kPort;
}

bdTexture* FindVideoTexture(uint32_t nameHash)
{
    bdVideoInstance* video = bdVideoFind(reinterpret_cast<const void*>(uintptr_t(nameHash)));
    return video != nullptr ? bdVideoGetTexture(video) : nullptr;
}
