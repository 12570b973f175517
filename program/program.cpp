#include "program/program.h"

#include "engine/core/engine_main.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"

#include <windows.h>

namespace {

constexpr char kInstanceMutexName[] = "KorvexAppInstanceMutex";

// The display, the actor library, the sound layer and the collision code are not built yet:
// platform start-up finds none of them there and goes on without them.
constexpr PlatformSubsystems kSubsystems = {};

} // namespace

void WireProgram()
{
    bSetPlatformSubsystems(&kSubsystems);
}

int RunProgram(const ProgramInstanceNames& names)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, names.entryMutex != nullptr ? names.entryMutex : kInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return bGetExitCode();
    }
    if (mutex != nullptr)
        CloseHandle(mutex);
    WireProgram();
    bSetStartupMutexName(names.platformMutex);
    bRunApplication(EngineMain, 0);
    return bGetExitCode();
}
