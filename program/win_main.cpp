// The process entry point of the shipped program.

#include "program/program.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunProgram(ProgramInstanceNames{nullptr, nullptr});
}
