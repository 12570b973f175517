#include "engine/core/display_port.h"

#include "display/present.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/tasks/threads.h"

#include <cmath>

namespace {

DisplayPort g_fallback;
DisplayPort* g_port = &g_fallback;

// The period of a present without a device (a 60 Hz vertical blank).
constexpr float kFallbackFrameMs = 16.0f;

// The window shell's client size, kept until a display opens a device.
constexpr int kShellClientWidth = 640;
constexpr int kShellClientHeight = 480;

// Without a display the aspect ratio is the classic 4:3.
constexpr float kFallbackAspect = 4.0f / 3.0f;

} // namespace

void DisplayPort::SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale,
                                    int width, int height, int, int, int)
{
    bdSetParentWindow(reinterpret_cast<HWND__*>(parentWindow));
    bdSetNotifyWindow(reinterpret_cast<HWND__*>(notifyWindow));
    bdSetWindowSettings(x, y, scale, width, height);
}

int DisplayPort::OpenDisplay(int, int, int, int, uint32_t)
{
    bdResizeWindowClient(bGetApplicationWindow(), kShellClientWidth, kShellClientHeight);
    return 1;
}

void DisplayPort::PresentFrame(const int32_t*, int flags)
{
    bdPresentFrame(uint32_t(flags));
    bkUpdate(kModuleMaskAll);
    // Without a device nothing waits for the vertical blank: hold the frame to its period so
    // that the loop does not spin.
    const uint64_t now = bGetTicks();
    const float elapsedMs = bkTicksToMs(bTickDelta(presentEnd_, now));
    if (presentEnd_ != 0 && elapsedMs < kFallbackFrameMs)
        bSleep(uint32_t(kFallbackFrameMs - elapsedMs));
    presentEnd_ = bGetTicks();
}

void DisplayPort::GetRenderTargetInfo(void*, int* width, int* height)
{
    *width = ScreenWidth();
    *height = ScreenHeight();
}

float DisplayPort::FieldOfViewFromAspect(float horizontalRadians)
{
    return 2.0f * std::atan(std::tan(horizontalRadians * 0.5f) / kFallbackAspect);
}

void DisplayPort::GetProjectionOffsets(float* offsets2)
{
    offsets2[0] = offsets2[1] = 0.0f;
}

float DisplayPort::ScaleByInverseSqrt(float length, float distanceSquared)
{
    // Without a device the projection scale is 1: a length one unit away covers the screen.
    return distanceSquared > 0.0f ? length / std::sqrt(distanceSquared) : length;
}

void DisplayPort::GetRenderModeMatrices(Matrix44* projection, Matrix44* viewProjection)
{
    *projection = Matrix44{};
    *viewProjection = Matrix44{};
}

uint32_t DisplayPort::PackColour(int r, int g, int b, int a)
{
    // 7-bit channels to bytes, alpha highest.
    auto byte = [](int c) { return uint32_t(c * 2 + (c >> 6)) & 0xFFu; };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

DisplayPort& GetDisplayPort()
{
    return *g_port;
}

DisplayPort* SetDisplayPort(DisplayPort* port)
{
    DisplayPort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
