// The game as tests start it: the shipped program's composition, with the names of its two
// instance mutexes taken from the environment the test gives it.

#include "program/program.h"
#include "support/game_copy.h"

#include <windows.h>

#include <cstdlib>

namespace {

const char* Given(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunProgram(ProgramInstanceNames{Given(test_support::kEntryMutexVariable),
                                           Given(test_support::kPlatformMutexVariable)});
}
