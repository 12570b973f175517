#include "platform/app/window_settings.h"

#include "platform/app/window_shell.h"

#include <windows.h>

namespace {

constexpr UINT kParentFollowPeriodMs = 1000;
// Scales outside (0.1, 10] are taken for a mistake and shown at 1.
constexpr float kMinScale = 0.1f;
constexpr float kMaxScale = 10.0f;

struct WindowSettings {
    int x = 0;
    int y = 0;
    float scale = 0.0f;
    int width = 0;
    int height = 0;
    int colourBits = 0;
    int depthBits = 0;
    int noBorder = 0;
    int noResize = 0;
    int presentRect[4] = {0, 0, 0, 0};
    uint32_t flags = 0;
    HWND parent = nullptr;
    HWND notify = nullptr;
    HRGN region = nullptr;
    float parentAspect = 0.0f;
    int pointerX = 0;
    int pointerY = 0;
    int pointerClicks = 0;
    int pointerHeld = 0;
};

WindowSettings g_settings;

} // namespace

void bdSetWindowSettings(int x, int y, float scale, int width, int height)
{
    g_settings.x = x;
    g_settings.y = y;
    g_settings.scale = (scale > kMinScale && scale <= kMaxScale) ? scale : 1.0f;
    g_settings.width = width;
    g_settings.height = height;
}

float bdGetWindowScale()
{
    return g_settings.scale > 0.0f ? g_settings.scale : 1.0f;
}

void bdSetWindowFrame(int noBorder, int noResize)
{
    g_settings.noBorder = noBorder;
    g_settings.noResize = noResize;
}

void bdGetWindowFrame(int* noBorder, int* noResize)
{
    if (noBorder != nullptr)
        *noBorder = g_settings.noBorder;
    if (noResize != nullptr)
        *noResize = g_settings.noResize;
}

void bdSetDisplayMode(int width, int height, int colourBits, int depthBits)
{
    g_settings.width = width;
    g_settings.height = height;
    g_settings.colourBits = colourBits;
    g_settings.depthBits = depthBits;
}

void bdGetDisplayMode(int* width, int* height, int* colourBits, int* depthBits)
{
    if (width != nullptr)
        *width = g_settings.width;
    if (height != nullptr)
        *height = g_settings.height;
    if (colourBits != nullptr)
        *colourBits = g_settings.colourBits;
    if (depthBits != nullptr)
        *depthBits = g_settings.depthBits;
}

void bdSetPresentRect(int left, int top, int right, int bottom)
{
    g_settings.presentRect[0] = left;
    g_settings.presentRect[1] = top;
    g_settings.presentRect[2] = right;
    g_settings.presentRect[3] = bottom;
}

void bdGetPresentRect(int rect[4])
{
    for (int i = 0; i < 4; ++i)
        rect[i] = g_settings.presentRect[i];
}

void bdSetDisplayFlags(uint32_t flags)
{
    g_settings.flags = flags;
}

uint32_t bdGetDisplayFlags()
{
    return g_settings.flags;
}

void bdGetWindowPosition(int* x, int* y)
{
    *x = g_settings.x;
    *y = g_settings.y;
}

void bdSetParentWindow(HWND parent)
{
    if (parent == nullptr)
        return;
    g_settings.parent = parent;
    HWND window = bGetApplicationWindow();
    if (window == nullptr)
        return;
    SetParent(window, parent);
    RECT client{};
    GetClientRect(parent, &client);
    g_settings.parentAspect = client.bottom > 0 ? float(client.right) / float(client.bottom) : 0.0f;
    SetTimer(window, kParentFollowTimerId, kParentFollowPeriodMs, nullptr);
}

HWND bdGetParentWindow()
{
    return g_settings.parent;
}

void bdSetNotifyWindow(HWND window)
{
    g_settings.notify = window;
    bNotifyHostWindow(bGetApplicationWindow(), kNotifyAttached);
}

HWND bdGetNotifyWindow()
{
    return g_settings.notify;
}

void bdSetWindowRegion(HRGN region)
{
    g_settings.region = region;
}

HRGN bdGetWindowRegion()
{
    return g_settings.region;
}

void bdResizeWindowClient(HWND window, int width, int height)
{
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

void bdDebugMenuSetScreenSize(int x, int y)
{
    g_settings.pointerX = x;
    g_settings.pointerY = y;
    ++g_settings.pointerClicks;
    g_settings.pointerHeld = 1;
}

void bdDebugMenuReleasePointer()
{
    g_settings.pointerHeld = 0;
}

int bdDebugMenuPointerHeld()
{
    return g_settings.pointerHeld;
}

void bdDebugMenuGetPointer(int* x, int* y, int* clicks)
{
    *x = g_settings.pointerX;
    *y = g_settings.pointerY;
    *clicks = g_settings.pointerClicks;
}

void bdResetWindowSettings()
{
    g_settings = WindowSettings{};
}
