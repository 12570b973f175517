#pragma once
// Runs the project's own programs as separate processes from a test.

#include <string>

namespace test_support {

// Folder of the running test executable, where the game and helper programs are built.
std::string ProgramFolder();

struct ProcessResult {
    bool started = false;
    bool finished = false;  // false: killed after the time limit
    unsigned exitCode = 0;
};

// Starts `program` (a file in ProgramFolder()) with the given argument text and waits at
// most `timeoutMs`; a process still running then is killed.
ProcessResult RunProgram(const std::string& program, const std::string& arguments, unsigned timeoutMs);

// A name no other test process uses, for named kernel objects shared through the wineserver.
std::string UniqueName(const std::string& stem);

} // namespace test_support
