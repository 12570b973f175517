#include "display/device/frame.h"

#include "display/debug/console.h"
#include "display/debug/frame_graphs.h"
#include "display/device/device_internal.h"
#include "display/device/device_seam.h"
#include "display/device/display.h"
#include "display/device/gpu_timers.h"
#include "display/device/statistics.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "platform/app/display_flags.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/delayed_free.h"

#include <windows.h>

namespace {

constexpr int kChannelFull = 127;
constexpr int kByteFull = 255;
constexpr int kPauseScanCode = 0x57;  // F11 in the DirectInput keyboard state
constexpr UINT kSuspendMessage = WM_APP + 2;
constexpr int kVertexShaderStages = 4;
constexpr int kPixelShaderStages = 16;
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr int kRefreshRate = 60;

// Percentages of the screen anchors.
constexpr int kAnchorSmall = 2;
constexpr int kAnchorFixedSize = 14;
constexpr int kAnchorFixedWidth = 400;
constexpr int kAnchorFixedHeight = 240;

struct QuadVertex {
    float x, y, z, rhw;
    DWORD colour;
};

// Engine colour-write bit of each clear channel, red first.
constexpr int kChannelWriteBits[4] = {kColourWriteRed, kColourWriteGreen, kColourWriteBlue, kColourWriteAlpha};

// The states the partial clear pushes, in push order: no 2D object transform, no depth
// write, depth always, no blending, the channel mask (filled in), no alpha test, and no
// culling (a mirrored view would otherwise cull the quad and leave the target uncleared).
bdRenderStateListEntry g_clearStates[] = {{kRs2DObjectTransform, 0, 0}, {kRsDepthWrite, 0, 0},
                                          {kRsDepthCompare, kCompareAlways, 0}, {kRsAlphaBlend, 0, 0},
                                          {kRsColourWrite, 0, 0},          {kRsAlphaTest, kCompareAlways, 0},
                                          {kRsCullMode, 0, 0}};
constexpr int kClearStateCount = int(sizeof g_clearStates / sizeof g_clearStates[0]);
constexpr int kClearColourWriteEntry = 4;

int AlphaByte(int alpha)
{
    if (alpha < 0)
        return 0;
    return alpha < kChannelFull ? alpha * 2 : kByteFull;
}

// Drops depth and stencil that the current target cannot hold.
uint32_t TargetChecked(uint32_t flags)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.currentTarget != nullptr) {
        if (d.currentTarget->depth == nullptr || d.currentTarget->depth->surface == nullptr)
            flags &= ~(kClearDepth | kClearStencil);
        else if (d.currentTarget->depth->stencilBits == 0)
            flags &= ~kClearStencil;
    } else if (d.stencilBits == 0) {
        flags &= ~kClearStencil;
    }
    return flags;
}

DWORD DeviceClearFlags(uint32_t flags)
{
    DWORD clear = 0;
    if ((flags & kClearColour) == kClearColour)
        clear |= D3DCLEAR_TARGET;
    if ((flags & kClearDepth) != 0)
        clear |= D3DCLEAR_ZBUFFER;
    if ((flags & kClearStencil) != 0)
        clear |= D3DCLEAR_STENCIL;
    return clear;
}

void ClearChannelsByQuad(int red, int green, int blue, int alpha, uint32_t flags)
{
    bdDisplayRecord& d = bdDisplay();
    IDirect3DDevice9* device = d.device;
    int mask = 0;
    for (int channel = 0; channel < 4; ++channel) {
        if ((flags & (1u << channel)) != 0)
            mask |= kChannelWriteBits[channel];
    }
    const int width = d.currentTarget != nullptr ? d.currentTarget->width : d.width;
    const int height = d.currentTarget != nullptr ? d.currentTarget->height : d.height;
    auto index = [](int value) { return value < 0 ? 0 : value > kByteFull ? kByteFull : value; };
    const DWORD colour = d.redTable[index(red) / 2] | d.greenTable[index(green) / 2] | d.blueTable[index(blue) / 2] |
                         d.alphaTable[index(alpha)];
    // Pixel centres sit half a pixel in: the quad covers every pixel of the target once.
    const float left = -0.5f;
    const float top = -0.5f;
    const float right = float(width) - 0.5f;
    const float bottom = float(height) - 0.5f;
    const QuadVertex quad[4] = {{left, top, 0.0f, 1.0f, colour},
                                {right, top, 0.0f, 1.0f, colour},
                                {left, bottom, 0.0f, 1.0f, colour},
                                {right, bottom, 0.0f, 1.0f, colour}};

    g_clearStates[kClearColourWriteEntry].value = mask;
    bdPushRenderStateListStrict(g_clearStates, kClearStateCount);
    device->SetTexture(0, nullptr);
    // The quad's colour comes from its vertices alone, whatever stage 0 was set to.
    DWORD colourOp = 0, colourArg = 0, alphaOp = 0, alphaArg = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
    device->GetTextureStageState(0, D3DTSS_COLORARG1, &colourArg);
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
    device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &alphaArg);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The quad leaves the device without shaders or declaration: the next draw sets them again.
    bdForgetDeviceShaders();
    bdForgetVertexDeclaration();
    device->SetFVF(kQuadFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    device->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, colourArg);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg);
    bdPopRenderStateList(g_clearStates, kClearStateCount);
}

void PresentAndCheckDevice(int red, int green, int blue, int alpha, uint32_t flags)
{
    bdDisplayRecord& d = bdDisplay();
    if (bGetQuitFlag() != 0)
        return;
    HWND window = bGetApplicationWindow();
    const bool windowed = (d.flags & kDisplayFlagWindowed) != 0;
    if (windowed && bGetRunningFlag() != 0 && biKeyboardScanDown(kPauseScanCode) != 0)
        PostMessageA(window, kSuspendMessage, 0, 0);
    // The frame's own target comes back whole: its depth buffer, no further surfaces, and a
    // multisampled target left behind resolved.
    if (d.currentTarget != d.defaultTarget && d.defaultTarget != nullptr &&
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0) == 0) {
        d.device->SetRenderTarget(0, d.defaultTarget->surface);
        d.currentTarget = d.defaultTarget;
    }
    bdUpdateVideoLayer();

    const bdDeviceSeam& seam = bdGetDeviceSeam();
    int rect[4] = {0, 0, 0, 0};
    bdGetPresentRect(rect);
    const RECT destination{rect[0], rect[1], rect[2], rect[3]};
    seam.present(d.device, nullptr, windowed && destination.right >= 1 ? &destination : nullptr);
    bdCollectGpuTimers();

    const HRESULT level = seam.testCooperativeLevel(d.device);
    if (level == D3DERR_DEVICELOST || level == D3DERR_DEVICENOTRESET || d.suspended != 0) {
        if (bdRecoverLostDevice(level) == 0)
            return;
    }
    const int clearFlags = bdGetRenderState(kRsClearAfterPresent);
    if (clearFlags != 0 && (flags & kPresentSkipClear) == 0)
        bdClear(red, green, blue, alpha, 1.0f, 0, uint32_t(clearFlags));
}

} // namespace

int bdBeginScene()
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return 0;
    if (device->BeginScene() != D3D_OK) {
        bkMessage("bdBeginScene: BeginScene() FAILED: %s\n", bdErrorText(bdGetDeviceSeam().testCooperativeLevel(device)));
        return 0;
    }
    return 1;
}

void bdEndScene()
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    if (device->EndScene() != D3D_OK)
        bkMessage("bdEndScene: EndScene() FAILED\n");
}

int bdBeginFrame()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr || bdBeginScene() == 0)
        return 0;
    d.inScene = 1;
    bdRunFrameStartClears();
    return 1;
}

void bdEndFrame()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return;
    bdUpdateConsoleWindow();
    bdUpdateFrameGraphs();
    bdEndScene();
    d.inScene = 0;
}

int bdInScene()
{
    return bdDisplay().inScene;
}

void bdClear(int red, int green, int blue, int alpha, float depth, int stencil, uint32_t flags)
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr || d.suspended != 0)
        return;
    const int alphaByte = AlphaByte(alpha);
    if ((flags & kClearColour) == kClearColour) {
        const uint32_t checked = TargetChecked(flags);
        const D3DCOLOR colour = D3DCOLOR((uint32_t(alphaByte) & 0xFF) << 24 | (uint32_t(red) & 0xFF) << 16 |
                                         (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF));
        d.device->Clear(0, nullptr, DeviceClearFlags(checked), colour, depth, DWORD(stencil));
        return;
    }
    if ((flags & kClearColour) != 0)
        ClearChannelsByQuad(red, green, blue, alpha, flags);
    const uint32_t rest = TargetChecked(flags & (kClearDepth | kClearStencil));
    if (rest != 0)
        d.device->Clear(0, nullptr, DeviceClearFlags(rest), 0, depth, DWORD(stencil));
}

namespace {
bdPresentHook g_presentHook = nullptr;
} // namespace

bdPresentHook bdSetPresentHook(bdPresentHook hook)
{
    const bdPresentHook previous = g_presentHook;
    g_presentHook = hook;
    return previous;
}

int bdPresentFrame(int red, int green, int blue, int alpha, uint32_t flags)
{
    const uint64_t start = bGetTicks();
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return 0;
    if (g_presentHook != nullptr)
        g_presentHook();
    bdGpuFrameTimerEnd();
    if ((flags & kPresentModuleCallbacks) != 0) {
        bkCallModules(kModuleMaskAll, kModuleSlotBeforePresent);
        bkUpdate(kModuleMaskAll);
    }
    PresentAndCheckDevice(red, green, blue, alpha, flags);
    bdFlipGpuTimers();
    const uint64_t now = bGetTicks();
    d.presentMs = bkTicksToMs(bTickDelta(start, now));
    d.frameTicks = d.lastPresentTicks != 0 ? bTickDelta(d.lastPresentTicks, now) : 0;
    d.lastPresentTicks = now;
    bdEndFrameStatistics();
    bdStartFrameStatistics(d.frameTicks);
    if ((flags & kPresentModuleCallbacks) != 0)
        bkCallModules(kModuleMaskAll, kModuleSlotAfterPresent);
    if ((flags & kPresentSkipDelayedFrees) == 0)
        bkFlushDelayedFrees(0);
    bkAdvanceFrameCounter();
    bdGpuFrameTimerBegin();
    return 1;
}

void bdUnbindAll()
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    for (int stage = 0; stage < kPixelShaderStages; ++stage)
        device->SetTexture(DWORD(stage), nullptr);
    for (int stage = 0; stage < kVertexShaderStages; ++stage)
        device->SetTexture(DWORD(D3DVERTEXTEXTURESAMPLER0 + stage), nullptr);
    device->SetIndices(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    bdForgetDeviceShaders();
    // The stages and streams are empty now: the next bind of anything reaches the device.
    bdForgetCurrentBuffers();
    bdResetTextureStageBindings();
}

void bdGetScreenAnchor(int kind, int* x, int* y, int* width, int* height)
{
    const bdDisplayRecord& d = bdDisplay();
    float w = float(d.width);
    float h = float(d.height);
    float rx = 0.0f, ry = 0.0f, rw = 0.0f, rh = 0.0f;
    if (kind == kAnchorSmall) {
        rx = w * 0.03125f - w / 2.0f;
        ry = h / 2.0f - h * 0.083333336f;
        rw = w * 0.0703125f;
        rh = h * 0.14583333f;
    } else {
        float p = 100.0f;
        if (kind == 4 || kind == 8 || kind == 9 || kind == 15) {
            p = 85.0f;
        } else if (kind == 5 || kind == 11) {
            p = 90.0f;
        } else if (kind == kAnchorFixedSize) {
            p = 90.0f;
            w = float(kAnchorFixedWidth);
            h = float(kAnchorFixedHeight);
        }
        rx = w * (100.0f - p) / 2.0f * 0.01f - w / 2.0f;
        ry = h / 2.0f - h * (100.0f - p) / 2.0f * 0.01f;
        rw = w * p * 0.01f;
        rh = h * p * 0.01f;
    }
    if (x != nullptr)
        *x = int(rx);
    if (y != nullptr)
        *y = int(ry);
    if (width != nullptr)
        *width = int(rw);
    if (height != nullptr)
        *height = int(rh);
}

int bdGetRefreshRate()
{
    return kRefreshRate;
}

uint64_t bdGetLastPresentTicks()
{
    return bdDisplay().lastPresentTicks;
}

uint64_t bdGetFrameTicks()
{
    return bdDisplay().frameTicks;
}

float bdGetPresentTime()
{
    return bdDisplay().presentMs;
}
