#include "display/device/frame.h"

#include "display/device/device_internal.h"
#include "display/device/device_listeners.h"
#include "display/device/device_seam.h"
#include "display/device/gpu_timers.h"
#include "display/device/statistics.h"
#include "display/device/target_record.h"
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

bdPresentHook g_presentHook = nullptr;
bdChannelClearHook g_channelClear = nullptr;
bdClearAfterPresentSource g_clearAfterPresent = nullptr;

constexpr int kChannelFull = 127;
constexpr int kByteFull = 255;
constexpr int kPauseScanCode = 0x57;  // F11 in the DirectInput keyboard state
constexpr UINT kSuspendMessage = WM_APP + 2;
constexpr int kRefreshRate = 60;

// Percentages of the screen anchors.
constexpr int kAnchorSmall = 2;
constexpr int kAnchorFixedSize = 14;
constexpr int kAnchorFixedWidth = 400;
constexpr int kAnchorFixedHeight = 240;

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

void PresentAndCheckDevice(int red, int green, int blue, int alpha, uint32_t flags)
{
    bdDisplayRecord& d = bdDisplay();
    if (bGetQuitFlag() != 0)
        return;
    HWND window = bGetApplicationWindow();
    const bool windowed = (d.flags & kDisplayFlagWindowed) != 0;
    if (windowed && bGetRunningFlag() != 0 && biKeyboardScanDown(kPauseScanCode) != 0)
        PostMessageA(window, kSuspendMessage, 0, 0);
    bdCallDeviceListeners(kFramePresenting);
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
    const int clearFlags = g_clearAfterPresent != nullptr ? g_clearAfterPresent() : 0;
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
    bdCallDeviceListeners(kFrameBegun);
    return 1;
}

void bdEndFrame()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return;
    bdCallDeviceListeners(kFrameEnding);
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
    if ((flags & kClearColour) != 0 && g_channelClear != nullptr)
        g_channelClear(red, green, blue, alpha, flags);
    const uint32_t rest = TargetChecked(flags & (kClearDepth | kClearStencil));
    if (rest != 0)
        d.device->Clear(0, nullptr, DeviceClearFlags(rest), 0, depth, DWORD(stencil));
}

bdPresentHook bdSetPresentHook(bdPresentHook hook)
{
    const bdPresentHook previous = g_presentHook;
    g_presentHook = hook;
    return previous;
}

void bdSetChannelClearHook(bdChannelClearHook hook)
{
    g_channelClear = hook;
}

void bdSetClearAfterPresentSource(bdClearAfterPresentSource source)
{
    g_clearAfterPresent = source;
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
