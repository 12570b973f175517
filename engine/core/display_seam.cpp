#include "engine/core/display_seam.h"

#include "display/debug/debug_menu.h"
#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/object_fade.h"
#include "display/views/views.h"
#include "engine/core/port_slot.h"
#include "platform/app/window_settings.h"

#include <d3d9.h>

#include <cmath>
#include <vector>

namespace {

constinit SeamSlot<DisplayPort> g_port;

// Draws of the default kind are a few vertices (a full-screen quad); more go to the heap.
constexpr int kDefaultDrawOnStack = 16;

} // namespace

void DisplayPort::SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale,
                                    int width, int height, int noBorder, int noResize, int allowLowSpec)
{
    bdSetParentWindow(reinterpret_cast<HWND__*>(parentWindow));
    bdSetNotifyWindow(reinterpret_cast<HWND__*>(notifyWindow));
    bdSetWindowSettings(x, y, scale, width, height);
    bdSetWindowFrame(noBorder, noResize);
    bdSetAllowLowSpec(uintptr_t(allowLowSpec));
}

int DisplayPort::OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags)
{
    return bdOpenDisplay(uint16_t(width), uint16_t(height), uint8_t(bpp), uint8_t(depthBits), flags);
}

void DisplayPort::CloseDisplay()
{
    bdCloseDisplay(1);
}

void DisplayPort::GetDisplayMode(int* width, int* height, int* bpp, int* depthBits)
{
    bdGetDisplayMode(width, height, bpp, depthBits);
}

void DisplayPort::SetDisplayFlags(uint32_t flags)
{
    bdSetDisplayFlags(flags);
}

uint32_t DisplayPort::DisplayFlags()
{
    return bdGetDisplayFlagsWord();
}

void DisplayPort::SetFontBufferSize(int characters)
{
    bdSetFontBufferSize(characters);
}

int DisplayPort::ScreenWidth()
{
    int width = 0;
    bdGetDisplayMode(&width, nullptr, nullptr, nullptr);
    return width;
}

int DisplayPort::ScreenHeight()
{
    int height = 0;
    bdGetDisplayMode(nullptr, &height, nullptr, nullptr);
    return height;
}

void DisplayPort::BeginDisplayFrame()
{
    bdBeginFrame();
}

void DisplayPort::EndDisplayFrame(uint32_t)
{
    // The debug menu draws over everything else of the frame.
    bdDebugMenuDraw();
    bdEndFrame();
}

void DisplayPort::PresentFrame(const int32_t*, int flags)
{
    // The frame is cleared to black after the present (as the clear-after-present state asks).
    bdPresentFrame(0, 0, 0, 0, uint32_t(flags));
}

uint64_t DisplayPort::LastPresentEndTicks()
{
    return bdGetLastPresentTicks();
}

float DisplayPort::LastPresentMs()
{
    return bdGetPresentTime();
}

void DisplayPort::SetFogRange(float start, float end)
{
    bdSetFogRange(start, end);
}

void DisplayPort::SetFogColour(int r, int g, int b)
{
    bdSetFogColour(r, g, b);
}

void DisplayPort::SetRenderState(int state, int value)
{
    bdSetRenderState(state, value, 0);
}

void DisplayPort::PushRenderState(int state, int value)
{
    bdPushRenderState(state, value, 0);
}

void DisplayPort::PopRenderState(int state)
{
    bdPopRenderState(state);
}

void DisplayPort::Clear(int r, int g, int b, int a, float depth, int stencil, int mask)
{
    bdClear(r, g, b, a, depth, stencil, uint32_t(mask));
}

void DisplayPort::GetRenderTargetInfo(void* target, int* width, int* height)
{
    if (bdGetDevice() == nullptr) {
        *width = ScreenWidth();
        *height = ScreenHeight();
        return;
    }
    bdGetRenderTargetInfo(static_cast<const bdRenderTarget*>(target), width, height, nullptr, nullptr, nullptr,
                          nullptr);
}

void* DisplayPort::CurrentRenderTarget()
{
    return bdGetCurrentRenderTarget();
}

void* DisplayPort::BackBuffer()
{
    return bdGetBackBufferTarget();
}

void DisplayPort::SetTexture(int stage, void* texture)
{
    bdSetTexture(stage, static_cast<bdTexture*>(texture));
}

void DisplayPort::SetTimeScale(float modeTime, float rate)
{
    bdSetTimeScale(modeTime, rate);
}

void DisplayPort::ResetViewport()
{
    bdResetViewport();
}

void DisplayPort::SetViewport(int x, int y, int width, int height)
{
    bdSetViewport(x, y, width, height);
}

void DisplayPort::RefreshCamera()
{
    bdRefreshCamera();
}

void DisplayPort::SetCameraMatrix(const float* matrix16)
{
    Matrix44 camera;
    for (int i = 0; i < 16; ++i)
        camera.m[i / 4][i % 4] = matrix16[i];
    bdSetCameraMatrix(camera);
}

void DisplayPort::SetNearFarPlanes(float nearClip, float farClip)
{
    bdSetNearFarPlanes(nearClip, farClip);
}

void DisplayPort::SetFieldOfView(float horizontalRadians, float verticalRadians)
{
    bdSetFieldOfView(horizontalRadians, verticalRadians);
}

float DisplayPort::FieldOfViewFromAspect(float horizontalRadians)
{
    return bdFieldOfViewFromAspect(horizontalRadians, 0.0f, 0.0f);
}

void DisplayPort::GetProjectionOffsets(float* offsets2)
{
    bdGetProjectionShift(&offsets2[0], &offsets2[1]);
}

void DisplayPort::SetProjectionOffsets(float x, float y)
{
    bdSetProjectionShift(x, y);
}

void DisplayPort::BuildPerspective()
{
    bdBuildPerspective(1);
}

float DisplayPort::OrthoDepthValue()
{
    return bdGetProjectionOffset();
}

int DisplayPort::StoredRenderMode()
{
    return bdGetRenderMode();
}

void DisplayPort::SetOrthoNearFar(float nearClip, float farClip)
{
    bdStoreNearFarPlanes(nearClip, farClip);
}

void DisplayPort::BuildOrthoMatrix(float halfWidth, float halfHeight, float offsetX, float offsetY, float depth,
                                   float nearClip, float farClip)
{
    bdSetOrthoProjection(halfWidth, halfHeight, offsetX, offsetY, depth, nearClip, farClip);
}

void DisplayPort::SetRenderMode(int mode, int force)
{
    bdSetRenderMode(mode, force);
}

void DisplayPort::ResetObjectMatrix()
{
    bdResetObjectMatrix();
}

void DisplayPort::SetObjectMatrix(const Matrix44& matrix)
{
    bdSetObjectMatrix(matrix);
}

float DisplayPort::ScaleByInverseSqrt(float length, float distanceSquared)
{
    // At no distance the length is taken one unit away.
    return bdScaleByInverseSqrt(length, distanceSquared > 0.0f ? distanceSquared : 1.0f);
}

void DisplayPort::GetRenderModeMatrices(Matrix44* projection, Matrix44* viewProjection)
{
    *projection = bdGetCurrentProjection();
    *viewProjection = bdGetViewProjection();
}

uint32_t DisplayPort::PackColour(int r, int g, int b, int a)
{
    // The display's own rule, so a colour packed here matches the device's colour tables.
    return bdPackColour7(r, g, b, a);
}

void DisplayPort::DrawPrimitiveDefault(int kind, const ScreenVertex* vertices, int count)
{
    if (vertices == nullptr || count <= 0)
        return;
    bdQuadVertex onStack[kDefaultDrawOnStack];
    std::vector<bdQuadVertex> onHeap;
    bdQuadVertex* out = onStack;
    if (count > kDefaultDrawOnStack) {
        onHeap.resize(size_t(count));
        out = onHeap.data();
    }
    for (int i = 0; i < count; ++i)
        out[i] = bdQuadVertex{vertices[i].x, vertices[i].y, vertices[i].z, 0.0f, 0.0f, 0.0f, vertices[i].colour, 0.0f, 0.0f};
    bdDrawPrimitiveDefault(kind, out, count);
}

void DisplayPort::SetTextureStageState(int stage, int state, int value)
{
    if (IDirect3DDevice9* device = bdDevice())
        device->SetTextureStageState(DWORD(stage), D3DTEXTURESTAGESTATETYPE(state), DWORD(value));
}

void DisplayPort::SetObjectOpacity(float opacity, float scaled, int translucent)
{
    // The scaled value and the flag follow from the opacity and the display's own factor.
    (void)scaled;
    (void)translucent;
    bdSetObjectFade(opacity);
    bdSetModelOpacity(bdGetObjectFadeState().factor, opacity);
}

float DisplayPort::GlobalOpacityFactor()
{
    return bdGetObjectFadeState().factor;
}

void* DisplayPort::CreateMaterialInstanceList(void* const* materials, int count)
{
    if (materials == nullptr || count <= 0)
        return nullptr;
    return bdCreateMaterialInstanceList(reinterpret_cast<bdMaterial* const*>(materials), count, nullptr);
}

void DisplayPort::DeleteMaterialInstanceList(void* list)
{
    if (list != nullptr)
        bdDeleteMaterialInstanceList(static_cast<bdMaterialInstanceList*>(list));
}

DisplayPort& GetDisplayPort()
{
    return g_port.Get();
}

DisplayPort* SetDisplayPort(DisplayPort* port)
{
    return g_port.Set(port);
}
