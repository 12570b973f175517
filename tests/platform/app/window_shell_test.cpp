#include "platform/app/window_settings.h"
#include "platform/app/message_box.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_window.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kRunningTitle[] = "Korvex HAL (Running)";
constexpr char kSuspendedTitle[] = "Korvex HAL (Suspended)";
constexpr char kHint[] = "(Hold \"Shift\" to resize to any aspect ratio)";

std::function<void(HWND)> g_body;
bool g_bodyRan = false;

void RunBody(uintptr_t userValue)
{
    EXPECT_EQ(userValue, 77u);
    g_bodyRan = true;
    g_body(bGetApplicationWindow());
}

// Runs `body` as the application's main function, inside the real shell.
void RunInShell(std::function<void(HWND)> body)
{
    g_body = std::move(body);
    g_bodyRan = false;
    bRunApplication(RunBody, 77);
    EXPECT_TRUE(g_bodyRan);
}

std::string TitleOf(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

SIZE ClientSize(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return SIZE{client.right - client.left, client.bottom - client.top};
}

void ResizeClientTo(HWND window, int width, int height)
{
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A host application's window that keeps every notification record it receives.
struct HostWindow {
    static std::vector<std::vector<uint8_t>> records;
    static std::vector<ULONG_PTR> tags;
    HWND window = nullptr;

    static LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* bytes = static_cast<const uint8_t*>(data->lpData);
            records.emplace_back(bytes, bytes + data->cbData);
            tags.push_back(data->dwData);
            return 1;
        }
        return DefWindowProcA(w, message, wParam, lParam);
    }

    HostWindow()
    {
        records.clear();
        tags.clear();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "WendralTestHost";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "WendralTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~HostWindow()
    {
        if (window != nullptr)
            DestroyWindow(window);
    }
};
std::vector<std::vector<uint8_t>> HostWindow::records;
std::vector<ULONG_PTR> HostWindow::tags;

// Every case starts from the shell's state at process start and leaves it so: the shell keeps
// its titles, resize counter and host windows for the life of the process, and destroying its
// window leaves a quit message in this thread's queue for the next pump to find.
class WindowShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        LeaveShellAsAtStart();
        previousHook_ = bSetMessageBoxHook([](const char* title, const char* text) {
            ADD_FAILURE() << "unexpected error box " << title << ": " << text;
        });
    }
    void TearDown() override
    {
        bSetMessageBoxHook(previousHook_);
        LeaveShellAsAtStart();
    }

private:
    static void LeaveShellAsAtStart()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        bResetWindowShell();
        bdResetWindowSettings();
        const HINSTANCE instance = GetModuleHandleA(nullptr);
        UnregisterClassA("ZendricApplication", instance);
        UnregisterClassA("WendralTestHost", instance);
    }

    MessageBoxHook previousHook_ = nullptr;
};

int32_t Field(const std::vector<uint8_t>& record, int offset)
{
    int32_t value = 0;
    std::memcpy(&value, record.data() + offset, 4);
    return value;
}

TEST_F(WindowShell, RunsMainOnceInsideItsWindow)
{
    HWND seen = nullptr;
    RunInShell([&](HWND window) {
        seen = window;
        ASSERT_NE(window, nullptr);
        char className[64] = {};
        GetClassNameA(window, className, sizeof className);
        EXPECT_STREQ(className, "ZendricApplication");
        EXPECT_EQ(TitleOf(window), kRunningTitle);
        EXPECT_EQ(bGetApplicationRunning(), 1);
        const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
        EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), WS_POPUP | WS_CAPTION | WS_THICKFRAME);
        EXPECT_FALSE(IsWindowVisible(window)) << "the display layer shows it later";
        EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&bWindowProc));
        EXPECT_EQ(bGetAutoQuitMessage(), RegisterWindowMessageA("zendricautoquitmsg"));
    });
    EXPECT_FALSE(IsWindow(seen)) << "the shell destroys the window after main returns";
    EXPECT_EQ(bGetApplicationRunning(), 0);
    EXPECT_EQ(bGetApplicationWindow(), nullptr);
}

TEST_F(WindowShell, WindowFrameFitsA640By480Client)
{
    RunInShell([](HWND window) {
        RECT expected{100, 100, 740, 580};
        AdjustWindowRect(&expected, WS_POPUP | WS_CAPTION, FALSE);
        RECT actual{};
        GetWindowRect(window, &actual);
        EXPECT_EQ(actual.right - actual.left, expected.right - expected.left);
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom - expected.top);
    });
}

TEST_F(WindowShell, ReregistersAClassThatAlreadyExists)
{
    WNDCLASSA stale{};
    stale.lpfnWndProc = DefWindowProcA;
    stale.hInstance = GetModuleHandleA(nullptr);
    stale.lpszClassName = "ZendricApplication";
    ASSERT_NE(RegisterClassA(&stale), 0);
    RunInShell([](HWND window) {
        EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&bWindowProc));
    });
}

TEST_F(WindowShell, CustomTitleSetBeforeTheWindowIsUsed)
{
    static const char title[] = "Arena Test";
    EXPECT_NE(bSetWindowTitle(title, 0), 0) << "non-zero without a window";
    EXPECT_EQ(bSetWindowTitle("ignored", 0), 0) << "a custom title is already set";
    RunInShell([](HWND window) {
        EXPECT_EQ(TitleOf(window), title);
        // Activation changes the running flag but never replaces a custom title.
        SendMessageA(window, WM_ACTIVATEAPP, 0, 0);
        EXPECT_EQ(bGetRunningFlag(), 0);
        EXPECT_EQ(TitleOf(window), title);
        static const char forced[] = "Forced";
        EXPECT_NE(bSetWindowTitle(forced, 1), 0);
        EXPECT_EQ(TitleOf(window), forced);
    });
}

TEST_F(WindowShell, AutoQuitMessageSetsQuitFlag)
{
    RunInShell([](HWND window) {
        EXPECT_EQ(bGetQuitFlag(), 0);
        SendMessageA(window, RegisterWindowMessageA("zendricautoquitmsg"), 0, 0);
        EXPECT_EQ(bGetQuitFlag(), 1);
        EXPECT_TRUE(IsWindow(window));
    });
}

TEST_F(WindowShell, CloseIsIgnoredWhileBlocked)
{
    RunInShell([](HWND window) {
        bSetCloseBlocked(1);
        EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
        bPumpMessages();
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(bGetQuitFlag(), 0);
    });
}

TEST_F(WindowShell, CloseQuitsAndEndsTheMessageLoop)
{
    RunInShell([](HWND window) {
        SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(bGetQuitFlag(), 1);
        EXPECT_FALSE(IsWindow(window));
        // WM_DESTROY posted the quit message: the pump takes it without dispatching.
        bSetQuitFlag(0);
        bPumpMessages();
        EXPECT_EQ(bGetQuitFlag(), 1);
    });
}

TEST_F(WindowShell, FocusAndActivationFlags)
{
    RunInShell([](HWND window) {
        SendMessageA(window, WM_SETFOCUS, 0, 0);
        EXPECT_EQ(bGetFocusFlag(), 1);
        SendMessageA(window, WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(bGetFocusFlag(), 0);

        SendMessageA(window, WM_ACTIVATEAPP, 0, 0);
        EXPECT_EQ(TitleOf(window), kSuspendedTitle);
        EXPECT_EQ(bGetRunningFlag(), 0);
        SendMessageA(window, WM_ACTIVATEAPP, 1, 0);
        EXPECT_EQ(TitleOf(window), kRunningTitle);
        EXPECT_EQ(bGetRunningFlag(), 1);
        SendMessageA(window, WM_ACTIVATEAPP, 2, 0);
        EXPECT_EQ(TitleOf(window), kSuspendedTitle) << "only 1 means activated";

        SendMessageA(window, WM_ACTIVATEAPP, 1, 0);
        SendMessageA(window, WM_APP + 2, 0, 0);
        EXPECT_EQ(TitleOf(window), kSuspendedTitle) << "the pause key suspends";
    });
}

TEST_F(WindowShell, ClickResumesOnlyWhenWindowed)
{
    RunInShell([](HWND window) {
        bShowSuspendedTitle();
        SendMessageA(window, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(bGetRunningFlag(), 0);
        bdSetDisplayFlags(kDisplayFlagWindowed);
        SendMessageA(window, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(bGetRunningFlag(), 1);
        EXPECT_EQ(TitleOf(window), kRunningTitle);
        bdSetDisplayFlags(0);
    });
}

TEST_F(WindowShell, ScreenSaverIsRefusedOnlyForExactCommand)
{
    RunInShell([](HWND window) {
        EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    });
}

TEST_F(WindowShell, LeftButtonHandsPointerToDebugDisplay)
{
    RunInShell([](HWND window) {
        int x = 0, y = 0, clicks = 0;
        bdDebugMenuGetPointer(&x, &y, &clicks);
        const int before = clicks;
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageA(window, WM_MOUSEMOVE, 0, 0);
        SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, 0);
        bdDebugMenuGetPointer(&x, &y, &clicks);
        EXPECT_EQ(clicks, before + 2) << "a move without the button is not a drag";
    });
}

TEST_F(WindowShell, ButtonUpLetsTheDebugDisplayGo)
{
    RunInShell([](HWND window) {
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        EXPECT_EQ(bdDebugMenuPointerHeld(), 1);
        SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, 0);
        EXPECT_EQ(bdDebugMenuPointerHeld(), 1) << "still dragging";
        SendMessageA(window, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(bdDebugMenuPointerHeld(), 0);
    });
}

TEST_F(WindowShell, ResizeSnapsToDisplayAspectAndShowsHint)
{
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        ResizeClientTo(window, 400, 100);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        const SIZE size = ClientSize(window);
        EXPECT_EQ(size.cx, 400);
        EXPECT_EQ(size.cy, 300) << "height = width x 600 / 800";
        EXPECT_EQ(TitleOf(window), std::string(kRunningTitle) + " : 400 x 300 " + kHint);
    });
}

TEST_F(WindowShell, HintShowsOnFirstFourResizesThenEveryFourth)
{
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        for (int count = 1; count <= 9; ++count) {
            const int width = 200 + 40 * count;
            ResizeClientTo(window, width, 50);
            SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
            const bool hint = count < 4 || count % 4 == 0;
            std::string expected = kRunningTitle;
            expected += " : " + std::to_string(width) + " x " + std::to_string(width * 600 / 800) + " ";
            expected += hint ? kHint : "";
            EXPECT_EQ(TitleOf(window), expected) << "resize " << count;
        }
        // The same size again does not count and shows no hint.
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        const int width = 200 + 40 * 9;
        EXPECT_EQ(TitleOf(window), std::string(kRunningTitle) + " : " + std::to_string(width) + " x " +
                                       std::to_string(width * 600 / 800) + " ");
    });
}

// The Shift key frees the aspect as a parent window does; the key itself is not pressed here,
// since key state is shared with every other test program running at the same time.
TEST_F(WindowShell, ParentWindowKeepsAnyAspectWithoutHint)
{
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        HostWindow parent;
        SetWindowPos(parent.window, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
        bdSetParentWindow(parent.window);
        ResizeClientTo(window, 500, 120);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        const SIZE size = ClientSize(window);
        EXPECT_EQ(size.cx, 500);
        EXPECT_EQ(size.cy, 120);
        EXPECT_EQ(TitleOf(window), std::string(kRunningTitle) + " : 500 x 120 ");
        SetParent(window, nullptr);
    });
}

TEST_F(WindowShell, NarrowClientBecomesMinimumSize)
{
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        // A captioned window cannot be made this narrow; a borderless one can.
        SetWindowLongPtrA(window, GWL_STYLE, WS_POPUP);
        ResizeClientTo(window, 30, 200);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        const SIZE size = ClientSize(window);
        EXPECT_EQ(size.cx, 64);
        EXPECT_EQ(size.cy, 48);
    });
}

TEST_F(WindowShell, RestoreTimerPutsFirstSavedTitleBack)
{
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        ResizeClientTo(window, 320, 10);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        ResizeClientTo(window, 360, 10);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        EXPECT_NE(TitleOf(window), kRunningTitle);
        SendMessageA(window, WM_TIMER, 5000, 0);
        EXPECT_EQ(TitleOf(window), kRunningTitle) << "the title from before the first resize";
    });
}

TEST_F(WindowShell, OverlongTitleIsCutNotOverflowed)
{
    static std::string longTitle(1000, 'T');
    bSetWindowTitle(longTitle.c_str(), 1);
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        ResizeClientTo(window, 400, 10);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        EXPECT_EQ(TitleOf(window), std::string(125, 'T') + " : 400 x 300 " + kHint)
            << "125 characters of the title are saved";
        SendMessageA(window, WM_TIMER, 5000, 0);
        EXPECT_EQ(TitleOf(window), std::string(125, 'T'));
    });
}

TEST_F(WindowShell, ParentFollowTickResizesToParent)
{
    RunInShell([](HWND window) {
        HostWindow parent;
        ASSERT_NE(parent.window, nullptr);
        bdSetParentWindow(parent.window);
        EXPECT_EQ(GetAncestor(window, GA_PARENT), parent.window);
        SetWindowPos(parent.window, nullptr, 0, 0, 333, 222, SWP_NOMOVE | SWP_NOZORDER);
        SendMessageA(window, WM_TIMER, kParentFollowTimerId, 0);
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.right - rect.left, 333);
        EXPECT_EQ(rect.bottom - rect.top, 222);
        SetParent(window, nullptr);
    });
}

TEST_F(WindowShell, HostReceivesNotificationRecords)
{
    bdSetWindowSettings(0, 0, 1.0f, 800, 600);
    RunInShell([](HWND window) {
        HostWindow host;
        RECT windowRects[3] = {};
        GetWindowRect(window, &windowRects[0]);
        bdSetNotifyWindow(host.window);
        ResizeClientTo(window, 400, 10);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
        GetWindowRect(window, &windowRects[1]);
        windowRects[2] = windowRects[1];
        SendMessageA(window, WM_APP, 0, 0);
        bPumpMessages();
        EXPECT_EQ(bGetQuitFlag(), 1) << "the host's quit request ends the message loop";

        ASSERT_EQ(HostWindow::records.size(), 3u);
        const int32_t states[3] = {kNotifyAttached, kNotifyMovedOrResized, kNotifyGameStopped};
        for (size_t i = 0; i < 3; ++i) {
            const RECT& windowRect = windowRects[i];
            const auto& record = HostWindow::records[i];
            ASSERT_EQ(record.size(), 44u);
            EXPECT_EQ(std::memcmp(record.data(), "ZEND", 4), 0);
            EXPECT_EQ(HostWindow::tags[i], ULONG_PTR('Z' | ('E' << 8) | ('N' << 16) | ('D' << 24)));
            EXPECT_EQ(uint32_t(Field(record, 4)), uint32_t(uintptr_t(window)));
            EXPECT_EQ(Field(record, 8), states[i]);
            EXPECT_EQ(Field(record, 12), windowRect.left);
            EXPECT_EQ(Field(record, 16), windowRect.top);
            EXPECT_EQ(Field(record, 20), windowRect.right);
            EXPECT_EQ(Field(record, 24), windowRect.bottom);
        }
        // The client rectangle is filled only for moves and resizes.
        EXPECT_EQ(Field(HostWindow::records[1], 36), 400);
        EXPECT_EQ(Field(HostWindow::records[1], 40), 300);
        for (int offset = 28; offset < 44; offset += 4) {
            EXPECT_EQ(Field(HostWindow::records[0], offset), 0);
            EXPECT_EQ(Field(HostWindow::records[2], offset), 0);
        }
    });
}

TEST_F(WindowShell, NotifyWithoutOrAfterHostIsHarmless)
{
    RunInShell([](HWND window) {
        EXPECT_EQ(bNotifyHostWindow(window, kNotifyPlatformStopped), 0) << "no notify window";
        HWND gone = nullptr;
        {
            HostWindow host;
            gone = host.window;
            bdSetNotifyWindow(gone);
        }
        ASSERT_FALSE(IsWindow(gone));
        EXPECT_EQ(bNotifyHostWindow(window, kNotifyPlatformStopped), 0);
        SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
    });
}

TEST_F(WindowShell, InputSeesTheShellsWindowOnlyWhileItRuns)
{
    RunInShell([](HWND window) {
        EXPECT_EQ(biGetWindow(), window);
        EXPECT_EQ(biWindowFocused(), bGetFocusFlag());
        bdSetWindowSettings(0, 0, 1.0f, 1024, 768);
        int width = 0;
        int height = 0;
        biGetDisplaySize(&width, &height);
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 768);
        bdSetWindowSettings(0, 0, 0.0f, 0, 0);
    });
    EXPECT_EQ(biGetWindow(), nullptr);
    EXPECT_EQ(biWindowFocused(), 0);
}

constexpr unsigned kProbeMs = 30000;

TEST(WindowShellGuard, ExceptionInMainIsReportedThenLeftToTheSystem)
{
    test_support::TempFolder folder;
    const std::string report = folder.File("report.txt");
    const test_support::ProcessResult result =
        test_support::RunProgram("shell_fault_probe.exe", "\"" + report + "\"", kProbeMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, unsigned(EXCEPTION_ACCESS_VIOLATION)) << "the guard does not handle it";
    EXPECT_EQ(test_support::ReadFileBytes(report), "c0000005");
}

} // namespace
