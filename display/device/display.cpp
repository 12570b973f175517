#include "display/device/display.h"

#include "display/device/device_internal.h"
#include "display/device/device_listeners.h"
#include "display/device/device_seam.h"
#include "display/device/queries.h"
#include "display/device/statistics.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/tasks/threads.h"

#include <dxerr9.h>
#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

constexpr UINT kDirect3DSdkVersion = 32;
constexpr uint16_t kKeepCurrentSize = 0xFFFF;
constexpr int kColourStep = 8;
constexpr int kLowestPairedBits = 16;
constexpr char kResumeEvent[] = "_Resume";

// The vsync thread: a tick every 16 ms; the stop polls every 50 ms and gives up after two
// seconds, so a callback that never returns cannot hold the close for ever.
constexpr char kVSyncThreadName[] = "VSyncThread";
constexpr uint32_t kVSyncTickMs = 16;
constexpr uint32_t kVSyncStopPollMs = 50;
constexpr int kVSyncStopPolls = 40;
constexpr uint32_t kVSyncStackSize = 0x4000;

bdDisplayRecord g_display;
bdVideoLayer g_video = {};
bool g_started = false;

struct VSyncControl {
    std::atomic<int32_t> stopRequest{0};
    std::atomic<int32_t> running{0};
    std::atomic<uint32_t> ticks{0};
    std::atomic<bdVSyncCallback> callback{nullptr};
    std::atomic<uintptr_t> userValue{0};
    std::atomic<int32_t> inCallback{0};
    ThreadRecord* thread = nullptr;
};
VSyncControl g_vsync;

// The running flag is set by the start, before the thread exists, so that a stop right
// after the start still waits for the thread to leave.
int VSyncBody(ThreadContext*, uintptr_t)
{
    while (g_vsync.stopRequest.load() == 0) {
        bSleep(kVSyncTickMs);
        ++g_vsync.ticks;
        if (bdVSyncCallback callback = g_vsync.callback.load()) {
            g_vsync.inCallback = 1;
            callback(g_vsync.userValue.load());
            g_vsync.inCallback = 0;
        }
    }
    g_vsync.running = 0;
    return kThreadEnd;
}

bool Windowed(uint32_t flags)
{
    return (flags & kDisplayFlagWindowed) != 0;
}

// The next rung of the creation fall-backs; false when the attempt has failed for good.
bool FallBack()
{
    bdDisplayRecord& d = g_display;
    const bool keepBits = (d.flags & kDisplayFlagKeepBits) != 0;
    if (!Windowed(d.flags) && !keepBits) {
        if (d.colourBits > d.depthBits) {
            d.colourBits = uint8_t(d.colourBits - kColourStep);
            return true;
        }
        if (d.depthBits > d.colourBits) {
            d.depthBits = uint8_t(d.depthBits - kColourStep);
            return true;
        }
        if (d.colourBits > kLowestPairedBits) {
            d.colourBits = uint8_t(d.colourBits - kColourStep);
            d.depthBits = uint8_t(d.depthBits - kColourStep);
            return true;
        }
    } else if (Windowed(d.flags) && !keepBits && d.depthBits != d.colourBits) {
        d.depthBits = d.colourBits;
        return true;
    }
    if ((d.flags & kDisplayFlagNoModeSearch) == 0 && bdFindFullScreenMode() != 0)
        return true;
    if ((d.flags & kDisplayFlagReferenceRaster) == 0) {
        d.flags |= kDisplayFlagReferenceRaster;
        d.referenceFallback = 1;
        return true;
    }
    d.adapterRemembered = 0;
    return false;
}

void ParentWindowSize(uint16_t* width, uint16_t* height)
{
    RECT rect{};
    GetWindowRect(bdGetParentWindow(), &rect);
    *width = uint16_t(rect.right - rect.left);
    *height = uint16_t(rect.bottom - rect.top);
}

// The display's mode and flags as the window shell reads them.
void PublishMode()
{
    const bdDisplayRecord& d = g_display;
    bdSetDisplayMode(d.width, d.height, d.colourBits, d.depthBits);
    bdSetDisplayFlags(d.flags);
}

int OpenDisplayDevice(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits, uint32_t flags)
{
    bdDisplayRecord& d = g_display;
    if (width == kKeepCurrentSize)
        width = d.width;
    if (height == kKeepCurrentSize)
        height = d.height;
    if (bdGetParentWindow() != nullptr) {
        ParentWindowSize(&width, &height);
        flags |= kDisplayFlagWindowed | kDisplayFlagNoModeSearch;
    }
    d.referenceFallback = 0;
    d.d3d = bdGetDeviceSeam().create(kDirect3DSdkVersion);
    if (d.d3d == nullptr)
        return 0;

    const int attempts = d.adapterRemembered != 0 ? 2 : 1;
    bool created = false;
    for (int attempt = 0; attempt < attempts && !created; ++attempt) {
        d.width = width;
        d.height = height;
        d.colourBits = colourBits;
        d.depthBits = depthBits;
        d.flags = flags & ~kDisplayFlagOpen;
        for (;;) {
            // A failed attempt leaves the depth bits of the format it chose; the rungs lower
            // from what the attempt was asked, or a windowed desktop of 32 bits without a
            // 32-bit depth format would go from 32 to 16 and back for ever.
            const uint8_t askedDepth = d.depthBits;
            if (bdCreateDevice() != 0) {
                created = true;
                break;
            }
            d.depthBits = askedDepth;
            if (!FallBack())
                break;
        }
    }
    if (!created) {
        HRESULT result = D3D_OK;
        const char* reason = bdLastCreateRefusal(&result);
        bkMessage("bdOpenDisplay: no display device of %u x %u, %u bits, %s: %s%s%s\n", unsigned(width),
                  unsigned(height), unsigned(colourBits), Windowed(flags) ? "in a window" : "full screen", reason,
                  result != D3D_OK ? " " : "", result != D3D_OK ? bdErrorText(result) : "");
        d.d3d->Release();
        d.d3d = nullptr;
        d.flags &= ~kDisplayFlagOpen;
        return 0;
    }
    bdCallDeviceListeners(kDisplayOpening);
    bdStartVSyncThread();
    HWND window = bGetApplicationWindow();
    SetForegroundWindow(window);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    // The zero-divide exception stays masked: the system's renderer runs in this process and
    // may divide by zero on purpose.
    PublishMode();
    return 1;
}

} // namespace

bdDisplayRecord& bdDisplay()
{
    return g_display;
}

void bdSetProjectorState(void* texture, const void* lightRecord, const float* matrix)
{
    g_display.projectorTexture = texture;
    g_display.projectorLight = lightRecord;
    if (matrix == nullptr)
        return;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            g_display.projector[row * 4 + column] = matrix[row * 4 + column];
            g_display.projectorTranspose[column * 4 + row] = matrix[row * 4 + column];
        }
    }
}

void bdClearProjector()
{
    g_display.projectorTexture = nullptr;
    g_display.projectorLight = nullptr;
}

IDirect3DDevice9* bdDevice()
{
    return g_display.device;
}

const char* bdErrorText(HRESULT result)
{
    return DXGetErrorString9A(result);
}

void bdSetVideoLayer(const bdVideoLayer* layer)
{
    g_video = layer != nullptr ? *layer : bdVideoLayer{};
}

void bdUpdateVideoLayer()
{
    if (g_video.update != nullptr)
        g_video.update();
}

int bdStartDisplay()
{
    std::memset(&g_display, 0, sizeof g_display);
    bkResetFrameCounter();
    bdResetStatistics();
    if (g_video.init != nullptr && g_video.init() == 0)
        return 0;
    bdCallDeviceListeners(kDisplayStarted);
    bkRegisterEvent(kResumeEvent);
    g_display.startTicks = bGetTicks();
    g_display.lastPresentTicks = g_display.startTicks;
    g_started = true;
    return 1;
}

int bdStopDisplay()
{
    if (!g_started)
        return 0;
    // A display still open at shutdown would keep its device and window region.
    if ((g_display.flags & kDisplayFlagOpen) != 0)
        bdCloseDisplay(1);
    if (g_video.shutdown != nullptr)
        g_video.shutdown();
    bdDeleteQuery(nullptr);
    bdCallDeviceListeners(kDisplayShuttingDown);
    bkDeleteEvent(kResumeEvent);
    g_started = false;
    return 1;
}

int bdOpenDisplay(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits, uint32_t flags)
{
    if ((g_display.flags & kDisplayFlagOpen) != 0)
        return 0;
    if (OpenDisplayDevice(width, height, colourBits, depthBits, flags) == 0)
        return 0;
    bdCallDeviceListeners(kDisplayOpened);
    return 1;
}

void bdCloseDisplay(int)
{
    bdDisplayRecord& d = g_display;
    if ((d.flags & kDisplayFlagOpen) == 0) {
        bkMessage("bdCloseDisplay: Display is not open\n");
        return;
    }
    bdCallDeviceListeners(kDisplayClosing);
    if (d.device != nullptr)
        bdReleaseDevice();
    if (d.d3d != nullptr) {
        d.d3d->Release();
        d.d3d = nullptr;
    }
    d.flags &= ~kDisplayFlagOpen;
    bdSetDisplayFlags(d.flags);
}

int bdIsDisplayOpen()
{
    return (g_display.flags & kDisplayFlagOpen) != 0 ? 1 : 0;
}

uint32_t bdGetDisplayFlagsWord()
{
    return g_display.flags;
}

int bdGetStencilBits()
{
    return int(g_display.stencilBits);
}

void bdSetAllowLowSpec(uintptr_t value)
{
    g_display.allowLowSpec = value;
}

uintptr_t bdGetAllowLowSpec()
{
    return g_display.allowLowSpec;
}

IDirect3DDevice9* bdGetDevice()
{
    return g_display.device;
}

IDirect3DSurface9* bdGetBackBufferSurface()
{
    return g_display.device != nullptr ? g_display.backBufferSurface : nullptr;
}

void bdStartVSyncThread()
{
    if (g_vsync.thread != nullptr)
        return;
    g_vsync.stopRequest = 0;
    g_vsync.running = 1;
    g_vsync.thread = bkCreateThread(VSyncBody, 0, THREAD_PRIORITY_NORMAL, kVSyncStackSize, kVSyncThreadName,
                                    HashName("Default"), kThreadCreateStoppable, kThreadAffinityAny, nullptr);
    if (g_vsync.thread == nullptr) {
        g_vsync.running = 0;
        bkMessage("bdStartVSyncThread: the thread did not start\n");
    }
}

void bdStopVSyncThread()
{
    if (g_vsync.thread == nullptr)
        return;
    g_vsync.stopRequest = 1;
    for (int poll = 0; g_vsync.running.load() != 0; ++poll) {
        if (poll == kVSyncStopPolls) {
            bkMessage("bdStopVSyncThread: the thread has not stopped after %u ms\n",
                      unsigned(kVSyncStopPolls * kVSyncStopPollMs));
            break;
        }
        bSleep(kVSyncStopPollMs);
    }
    g_vsync.thread = nullptr;
}

void bdSetVSyncCallback(bdVSyncCallback callback, uintptr_t userValue)
{
    g_vsync.userValue = userValue;
    g_vsync.callback = callback;
}

uint32_t bdGetVSyncTicks()
{
    return g_vsync.ticks.load();
}

int bdVSyncThreadRunning()
{
    return g_vsync.running.load();
}
