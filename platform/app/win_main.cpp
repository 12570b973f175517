// The process entry point: one copy at a time, then the window shell runs the engine.

#include "engine/core/engine_main.h"
#include "platform/app/window_shell.h"

#include <windows.h>

#include <cstdlib>

namespace {
constexpr char kInstanceMutexName[] = "KorvexAppInstanceMutex";
// Tests that run several copies at once on one machine give each its own mutex name.
constexpr char kInstanceMutexVariable[] = "WENDRAL_INSTANCE_MUTEX";
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* name = std::getenv(kInstanceMutexVariable);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name != nullptr && name[0] != 0 ? name : kInstanceMutexName);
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
