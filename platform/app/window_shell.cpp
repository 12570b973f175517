#include "platform/app/window_shell.h"

#include "platform/app/window_settings.h"
#include "platform/app/command_line.h"
#include "platform/app/message_box.h"
#include "platform/input/input_window.h"
#include "platform/kernel/base/string_lib.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <windows.h>

namespace {

constexpr char kClassName[] = "ZendricApplication";
constexpr char kAutoQuitMessageName[] = "zendricautoquitmsg";
constexpr char kRunningTitle[] = "Korvex HAL (Running)";
constexpr char kSuspendedTitle[] = "Korvex HAL (Suspended)";
constexpr char kResizeHint[] = "(Hold \"Shift\" to resize to any aspect ratio)";
constexpr char kNotifyTag[4] = {'Z', 'E', 'N', 'D'};

constexpr RECT kInitialClient = {100, 100, 740, 580};
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_THICKFRAME;

constexpr UINT kTitleRestoreTimer = 5000;
constexpr UINT kTitleRestoreMs = 5000;
constexpr UINT kPauseKeyMessage = WM_APP + 2;
constexpr DWORD kCloseDelayMs = 1200;
constexpr int kDragStripHeight = 10;
constexpr int kMinClientWidth = 64;
constexpr int kMinClientHeight = 48;
constexpr int kSavedTitleSize = 128;
constexpr int kSavedTitleChars = 125;

struct ShellState {
    HWND window = nullptr;
    UINT autoQuitMessage = 0;
    std::atomic<int32_t> quit{0};
    std::atomic<int32_t> applicationRunning{0};
    const char* customTitle = nullptr;
    std::atomic<int32_t> focus{0};
    std::atomic<int32_t> closeBlocked{0};
    std::atomic<int32_t> running{1};
    RECT client{};
    RECT previousClient{};
    int resizeCount = 0;
    UINT_PTR titleTimer = 0;
    char savedTitle[kSavedTitleSize] = {};
    std::atomic<int32_t> exitCode{0};
    std::atomic<ExceptionReportFn> reporter{nullptr};
};

ShellState g_shell;

LONG WINAPI GuardFilter(EXCEPTION_POINTERS* pointers)
{
    if (ExceptionReportFn reporter = g_shell.reporter.load())
        reporter(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

void ShowError(const char* format, DWORD error)
{
    char text[100];
    bkSnprintf(text, sizeof text, format, unsigned(error));
    bShowErrorBox("Error", text);
}

void SetTitleText(HWND window, const char* text)
{
    if (window != nullptr)
        SetWindowTextA(window, text);
}

void OnExitSizeMove(HWND window)
{
    if (g_shell.savedTitle[0] == 0)
        GetWindowTextA(window, g_shell.savedTitle, kSavedTitleChars + 1);
    GetClientRect(window, &g_shell.client);

    const bool shiftHeld = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool freeAspect = shiftHeld || bdGetParentWindow() != nullptr;
    if (!freeAspect) {
        int displayWidth = 0;
        int displayHeight = 0;
        bdGetDisplayMode(&displayWidth, &displayHeight, nullptr, nullptr);
        const int width = g_shell.client.right - g_shell.client.left;
        // Without a display size there is no aspect to keep.
        if (displayWidth > 0) {
            bdResizeWindowClient(window, width, width * displayHeight / displayWidth);
            GetClientRect(window, &g_shell.client);
        }
    }
    if (g_shell.client.right - g_shell.client.left < kMinClientWidth) {
        bdResizeWindowClient(window, kMinClientWidth, kMinClientHeight);
        GetClientRect(window, &g_shell.client);
    }
    // The present stretches the back buffer over the new client area.
    bdSetPresentRect(g_shell.client.left, g_shell.client.top, g_shell.client.right, g_shell.client.bottom);

    bNotifyHostWindow(window, kNotifyMovedOrResized);

    if (g_shell.titleTimer != 0)
        KillTimer(window, g_shell.titleTimer);
    if (g_shell.savedTitle[0] != 0)
        SetWindowTextA(window, g_shell.savedTitle);
    g_shell.titleTimer = SetTimer(window, kTitleRestoreTimer, kTitleRestoreMs, nullptr);

    const char* suffix = "";
    if (!EqualRect(&g_shell.client, &g_shell.previousClient) && !freeAspect) {
        ++g_shell.resizeCount;
        if (g_shell.resizeCount < 4 || g_shell.resizeCount % 4 == 0)
            suffix = kResizeHint;
    }
    char title[256];
    bkSnprintf(title, sizeof title, "%s : %d x %d %s", g_shell.savedTitle,
               int(g_shell.client.right - g_shell.client.left),
               int(g_shell.client.bottom - g_shell.client.top), suffix);
    SetWindowTextA(window, title);
    GetClientRect(window, &g_shell.previousClient);
}

void OnParentFollowTick(HWND window)
{
    HWND parent = bdGetParentWindow();
    if (parent == nullptr)
        return;
    RECT parentRect{};
    GetWindowRect(parent, &parentRect);
    const int width = parentRect.right - parentRect.left;
    const int height = parentRect.bottom - parentRect.top;
    if (width == g_shell.client.right - g_shell.client.left &&
        height == g_shell.client.bottom - g_shell.client.top)
        return;
    g_shell.client = RECT{0, 0, width, height};
    bdSetPresentRect(0, 0, width, height);
    SetWindowPos(window, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_FRAMECHANGED |
                     SWP_NOOWNERZORDER);
}

void OnLeftButton(HWND window)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    // A shaped window has no caption: its top strip drags it instead.
    if (bdGetWindowRegion() != nullptr && cursor.y < kDragStripHeight)
        SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    bdDebugMenuSetScreenSize(cursor.x, cursor.y);
}

void PutLong(uint8_t* record, int offset, int32_t value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

void PutRect(uint8_t* record, int offset, const RECT& rect)
{
    PutLong(record, offset, rect.left);
    PutLong(record, offset + 4, rect.top);
    PutLong(record, offset + 8, rect.right);
    PutLong(record, offset + 12, rect.bottom);
}

} // namespace

LRESULT CALLBACK bWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_shell.autoQuitMessage && message != 0) {
        g_shell.quit = 1;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_SETFOCUS:
        g_shell.focus = 1;
        break;
    case WM_KILLFOCUS:
        g_shell.focus = 0;
        break;
    case WM_CLOSE: {
        if (g_shell.closeBlocked != 0)
            return 0;
        g_shell.quit = 1;
        const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        Sleep(kCloseDelayMs);
        return result;
    }
    case WM_ACTIVATEAPP:
        if (wParam == 1)
            bShowRunningTitle();
        else
            bShowSuspendedTitle();
        break;
    case kPauseKeyMessage:
        bShowSuspendedTitle();
        break;
    case WM_LBUTTONUP:
        bdDebugMenuReleasePointer();
        if ((bdGetDisplayFlags() & kDisplayFlagWindowed) != 0 && g_shell.running == 0)
            bShowRunningTitle();
        break;
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE)
            return 1;
        break;
    case WM_LBUTTONDOWN:
        OnLeftButton(window);
        break;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) != 0)
            OnLeftButton(window);
        break;
    case WM_EXITSIZEMOVE:
        OnExitSizeMove(window);
        break;
    case WM_TIMER:
        if (wParam == kParentFollowTimerId) {
            OnParentFollowTick(window);
        } else {
            if (g_shell.savedTitle[0] != 0)
                SetWindowTextA(window, g_shell.savedTitle);
            KillTimer(window, kTitleRestoreTimer);
            g_shell.titleTimer = 0;
        }
        break;
    case WM_APP:
        bNotifyHostWindow(window, kNotifyGameStopped);
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void bPumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            g_shell.quit = 1;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

namespace {

void ReadDisplaySize(int* width, int* height)
{
    bdGetDisplayMode(width, height, nullptr, nullptr);
}

// Input reads the window through this while the shell runs.
constexpr InputWindowSource kInputWindow = {bGetApplicationWindow, bGetFocusFlag, ReadDisplaySize};

} // namespace

void bRunApplication(ApplicationMain main, uintptr_t userValue)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = bWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "ApplicationIcon");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = kClassName;

    if (RegisterClassA(&windowClass) == 0) {
        DWORD error = GetLastError();
        bool registered = false;
        if (error == ERROR_CLASS_ALREADY_EXISTS) {
            UnregisterClassA(kClassName, instance);
            registered = RegisterClassA(&windowClass) != 0;
            if (!registered)
                error = GetLastError();
        }
        if (!registered) {
            ShowError("Could not register window class, error %x", error);
            return;
        }
    }

    g_shell.autoQuitMessage = RegisterWindowMessageA(kAutoQuitMessageName);

    RECT frame = kInitialClient;
    AdjustWindowRect(&frame, WS_POPUP | WS_CAPTION, FALSE);
    const char* title = g_shell.customTitle != nullptr ? g_shell.customTitle : kRunningTitle;
    int x = 0;
    int y = 0;
    bdGetWindowPosition(&x, &y);
    g_shell.window = CreateWindowExA(WS_EX_APPWINDOW, kClassName, title, kWindowStyle, x, y,
                                     frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                     nullptr, instance, nullptr);
    if (g_shell.window == nullptr) {
        ShowError("Could not create window, error %x", GetLastError());
        return;
    }

    bPumpMessages();
    g_shell.applicationRunning = 1;
    bSplitCommandLine();

    // The guard: an exception escaping the main function is reported, then left to the system.
    const InputWindowSource* previousInputWindow = biSetWindowSource(&kInputWindow);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(GuardFilter);
    main(userValue);
    SetUnhandledExceptionFilter(previous);
    biSetWindowSource(previousInputWindow);

    bFreeCommandLine();
    DestroyWindow(g_shell.window);
    g_shell.window = nullptr;
    g_shell.applicationRunning = 0;
}

int bSetWindowTitle(const char* title, int force)
{
    if (g_shell.customTitle != nullptr && force != 1)
        return 0;
    g_shell.customTitle = title;
    if (g_shell.window == nullptr)
        return 1;
    return SetWindowTextA(g_shell.window, title);
}

void bShowRunningTitle()
{
    if (g_shell.customTitle == nullptr)
        SetTitleText(g_shell.window, kRunningTitle);
    g_shell.running = 1;
}

void bShowSuspendedTitle()
{
    if (g_shell.customTitle == nullptr)
        SetTitleText(g_shell.window, kSuspendedTitle);
    g_shell.running = 0;
}

intptr_t bNotifyHostWindow(HWND window, int state)
{
    HWND notify = bdGetNotifyWindow();
    if (notify == nullptr)
        return 0;
    uint8_t record[kWindowNotifyRecordSize] = {};
    std::memcpy(record, kNotifyTag, sizeof kNotifyTag);
    // Window handles are 32-bit values on 64-bit Windows too, so the field keeps them whole.
    PutLong(record, 4, int32_t(uintptr_t(window)));
    PutLong(record, 8, state);
    if (state == kNotifyMovedOrResized && window != nullptr) {
        RECT client{};
        GetClientRect(window, &client);
        PutRect(record, 28, client);
    }
    RECT windowRect{};
    if (window != nullptr)
        GetWindowRect(window, &windowRect);
    PutRect(record, 12, windowRect);

    uint32_t tag = 0;
    std::memcpy(&tag, kNotifyTag, sizeof tag);
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = kWindowNotifyRecordSize;
    data.lpData = record;
    // A host that has gone away makes the send fail; the record lives until it returns.
    return SendMessageA(notify, WM_COPYDATA, WPARAM(window), LPARAM(&data));
}

HWND bGetApplicationWindow()
{
    return g_shell.window;
}

unsigned bGetAutoQuitMessage()
{
    return g_shell.autoQuitMessage;
}

int bGetQuitFlag()
{
    return g_shell.quit;
}

void bSetQuitFlag(int quit)
{
    g_shell.quit = quit;
}

int bGetApplicationRunning()
{
    return g_shell.applicationRunning;
}

int bGetFocusFlag()
{
    return g_shell.focus;
}

int bGetRunningFlag()
{
    return g_shell.running;
}

void bSetCloseBlocked(int blocked)
{
    g_shell.closeBlocked = blocked;
}

int bGetCloseBlocked()
{
    return g_shell.closeBlocked;
}

int bGetExitCode()
{
    return g_shell.exitCode;
}

void bSetExitCode(int code)
{
    g_shell.exitCode = code;
}

ExceptionReportFn bSetExceptionReporter(ExceptionReportFn reporter)
{
    return g_shell.reporter.exchange(reporter);
}

void bResetWindowShell()
{
    assert(g_shell.window == nullptr);
    // The exception reporter stays: it is installed once by whoever starts the shell.
    g_shell.autoQuitMessage = 0;
    g_shell.quit = 0;
    g_shell.applicationRunning = 0;
    g_shell.customTitle = nullptr;
    g_shell.focus = 0;
    g_shell.closeBlocked = 0;
    g_shell.running = 1;
    g_shell.client = RECT{};
    g_shell.previousClient = RECT{};
    g_shell.resizeCount = 0;
    g_shell.titleTimer = 0;
    g_shell.savedTitle[0] = 0;
    g_shell.exitCode = 0;
}
