// The process entry point: one copy at a time, then the window shell runs the engine.

#include "engine/core/engine_main.h"
#include "platform/app/window_shell.h"

#include <windows.h>

namespace {
constexpr char kInstanceMutexName[] = "KorvexAppInstanceMutex";
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return bGetExitCode();
    }
    if (mutex != nullptr)
        CloseHandle(mutex);
    bRunApplication(EngineMain, 0);
    return bGetExitCode();
}
