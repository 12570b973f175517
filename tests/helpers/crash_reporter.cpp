// Starts the message system with its logs in the folder given, prints a line, then faults
// inside the window shell's guard in the way the second argument names:
//   write    writes to address 0x10
//   read     reads from address 0x20
//   unknown  raises an exception code no name is known for

#include "platform/app/exception_report.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/log/messages.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr uintptr_t kWriteAddress = 0x10;
constexpr uintptr_t kReadAddress = 0x20;
constexpr DWORD kUnknownCode = 0xE0001234;
constexpr int kUsageError = 2;
enum Fault : uintptr_t { kFaultWrite, kFaultRead, kFaultUnknown };

void Faulting(uintptr_t fault)
{
    bkMessage("before the fault\n");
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
    bkSetDebugLogPath(argv[1]);
    bkSetDebugServices(bInitDebugServices, bShutdownDebug);
    bkInitMessages();
    bRunApplication(Faulting, fault);
    return 0;
}
