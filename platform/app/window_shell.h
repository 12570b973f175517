#pragma once
// The window shell: the one application window, its message pump, and the process-wide
// window facts that the engine, the display layer and the loader read.

#include <cstdint>

struct HWND__;

using ApplicationMain = void (*)(uintptr_t userValue);

// States of the host notification record.
constexpr int kNotifyMovedOrResized = 0;
constexpr int kNotifyAttached = 1;
constexpr int kNotifyPlatformStopped = 2;
constexpr int kNotifyGameStopped = 3;

// Timer the display layer starts on the window when it reparents it.
constexpr unsigned kParentFollowTimerId = 1000;

// Size of the record a host window receives, tagged "ZEND".
constexpr int kWindowNotifyRecordSize = 44;

// Registers the window class, creates the window, pumps pending messages, splits the
// command line and runs `main` once under the exception guard; destroys the window after.
void bRunApplication(ApplicationMain main, uintptr_t userValue);

// Dispatches every pending message; WM_QUIT sets the platform quit flag instead.
void bPumpMessages();

// The window procedure of the application window.
intptr_t __stdcall bWindowProc(HWND__* window, unsigned message, uintptr_t wParam, intptr_t lParam);

// Keeps the pointer (the text is not copied). Applies when no custom title is set yet or
// `force` is 1; returns SetWindowText's result (non-zero without a window), else 0.
int bSetWindowTitle(const char* title, int force);
void bShowRunningTitle();
void bShowSuspendedTitle();

// Sends the 44-byte "ZEND" record for `window` and `state` to the notify window; returns
// the send's result, or 0 when no notify window is set.
intptr_t bNotifyHostWindow(HWND__* window, int state);

HWND__* bGetApplicationWindow();
unsigned bGetAutoQuitMessage();
int bGetQuitFlag();
void bSetQuitFlag(int quit);
int bGetApplicationRunning();
int bGetFocusFlag();
int bGetRunningFlag();
void bSetCloseBlocked(int blocked);
int bGetCloseBlocked();

// The process exit code WinMain returns: 0, -1 (already running) or 1 (start-up failed).
int bGetExitCode();
void bSetExitCode(int code);

// Called with the exception pointers when an exception escapes the application's main
// function; the exception then goes on to the system.
using ExceptionReportFn = void (*)(void* exceptionPointers);
ExceptionReportFn bSetExceptionReporter(ExceptionReportFn reporter);

// Puts the shell's process-wide state (flags, titles, resize counter, exit code) back as it
// was when the process started, for a process that runs the shell more than once. Only
// while no application window exists; an installed exception reporter stays.
void bResetWindowShell();
