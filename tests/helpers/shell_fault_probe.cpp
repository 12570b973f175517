// Runs a main function that faults inside the real window shell. The exception reporter
// writes the exception code to the file named by the first argument; the exception then
// goes on to the system, which ends the process with that code.

#include "platform/app/message_box.h"
#include "platform/app/window_shell.h"

#include <windows.h>

#include <cstdio>

namespace {

const char* g_reportPath = nullptr;

void Report(void* pointers)
{
    const auto* exception = static_cast<EXCEPTION_POINTERS*>(pointers);
    if (FILE* file = std::fopen(g_reportPath, "w")) {
        std::fprintf(file, "%08lx", exception->ExceptionRecord->ExceptionCode);
        std::fclose(file);
    }
}

void Fault(uintptr_t)
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    g_reportPath = argv[1];
    bSetMessageBoxHook([](const char*, const char*) {});
    bSetExceptionReporter(Report);
    bRunApplication(Fault, 0);
    return 0;
}
