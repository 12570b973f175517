// Starts the message system with its logs in the folder given, prints a line, then faults
// inside the window shell's guard in the way the second argument names:
//   write    writes to address 0x10
//   read     reads from address 0x20
//   unknown  raises an exception code no name is known for
//   held     writes to address 0x10 while another thread holds the message lock and never
//            lets go (it stops inside the message hook)
// or, with
//   killed   runs one frame's platform update, prints a line after it, sets the named event
//            given as the third argument and waits to be killed.

#include "platform/app/exception_report.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/log/messages.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr uintptr_t kWriteAddress = 0x10;
constexpr uintptr_t kReadAddress = 0x20;
constexpr DWORD kUnknownCode = 0xE0001234;
constexpr DWORD kHolderStartMs = 30000;
constexpr int kUsageError = 2;
constexpr int kHolderFailed = 3;
constexpr int kNotKilled = 4;
enum Fault : uintptr_t { kFaultWrite, kFaultRead, kFaultUnknown, kFaultHeld };

HANDLE g_holding = nullptr;

// Called with the message lock held: tells the main thread, then stays.
void HoldTheLock(int, const char*)
{
    SetEvent(g_holding);
    Sleep(INFINITE);
}

DWORD WINAPI Holder(void*)
{
    bkMessage("printed by the holder\n");
    return 0;
}

void Faulting(uintptr_t fault)
{
    bkMessage("before the fault\n");
    if (fault == kFaultHeld) {
        g_holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bkSetMessageHook(HoldTheLock);
        HANDLE thread = CreateThread(nullptr, 0, Holder, nullptr, 0, nullptr);
        if (thread == nullptr || WaitForSingleObject(g_holding, kHolderStartMs) != WAIT_OBJECT_0)
            ExitProcess(kHolderFailed);
        fault = kFaultWrite;
    }
    // Held in volatile words so that the compiler cannot see the bad address.
    volatile uintptr_t writeAddress = kWriteAddress;
    volatile uintptr_t readAddress = kReadAddress;
    if (fault == kFaultWrite) {
        *reinterpret_cast<volatile int*>(writeAddress) = 1;
    } else if (fault == kFaultRead) {
        volatile int value = *reinterpret_cast<volatile int*>(readAddress);
        (void)value;
    } else {
        RaiseException(kUnknownCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
}

int WaitToBeKilled(const char* eventName)
{
    bkMessage("before the frame\n");
    bUpdateHAL(kUpdateWaiting);
    bkMessage("after the frame\n");
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (ready == nullptr)
        return kUsageError;
    SetEvent(ready);
    Sleep(INFINITE);
    return kNotKilled;
}

} // namespace

int main(int argc, char** argv)
{
    // No crash dialog and no debugger: the process just ends after the report.
    SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    if (argc < 3)
        return kUsageError;
    Fault fault = kFaultUnknown;
    if (std::strcmp(argv[2], "write") == 0)
        fault = kFaultWrite;
    else if (std::strcmp(argv[2], "read") == 0)
        fault = kFaultRead;
    else if (std::strcmp(argv[2], "held") == 0)
        fault = kFaultHeld;
    bkSetDebugLogPath(argv[1]);
    bkSetDebugServices(bInitDebugServices, bShutdownDebug);
    bkInitMessages();
    if (std::strcmp(argv[2], "killed") == 0)
        return argc < 4 ? kUsageError : WaitToBeKilled(argv[3]);
    bRunApplication(Faulting, fault);
    return 0;
}
