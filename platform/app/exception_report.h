#pragma once
// The exception report: when an exception escapes the engine's main function, a text
// report (the exception, the faulting address, the call stack when symbols are available,
// the time, facts about the executable and the DirectX run-time versions) is appended line
// by line to the debug log file. The debug start-up that prepares it runs when the message
// system starts, and installs the report as the window shell's exception reporter.

#include <cstdint>

struct _EXCEPTION_POINTERS;

// Gathers the system facts, unmasks the float divide-by-zero exception, loads the symbol
// engine and installs the reporter.
void bInitDebugServices();
// Loads DbgHelp and readies the symbols; 0 when there will be no stack traces.
int bInitDebug();
void bShutdownDebug();

// Writes the report and returns 0, so the exception then goes on to the system.
long bWriteExceptionReport(_EXCEPTION_POINTERS* pointers);
// Appends the DirectX run-time information to the debug log file.
void bWriteDirectXInfo();

// The system's text for the calling thread's last error; returns the error code.
uint32_t bGetLastErrorText(char* buffer, int size);

// Facts gathered at debug start-up.
struct DebugSystemFacts {
    char computerName[16];
    char userName[257];
    int systemClass;  // 0 unknown or first consumer, 1 later consumer, 3 NT 5, 2 other NT
    uint32_t physicalMegabytes;
};
const DebugSystemFacts* bGetDebugSystemFacts();
