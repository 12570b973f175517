#pragma once
// Runs the project's own programs as separate processes from a test.

#include <string>

namespace test_support {

class TempFolder;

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

// A program started by a test and left running; it is killed when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& program, const std::string& arguments);
    // The same, started in `folder`: the child takes it as the root of its relative names.
    bool Start(const std::string& program, const std::string& arguments, const std::string& folder);
    // Waits at most timeoutMs for the process to end; false when it is still running.
    bool Wait(unsigned timeoutMs);
    unsigned ExitCode() const;
    unsigned Id() const { return id_; }
    // A top-level window of this process with the given class, waiting at most timeoutMs
    // for it to appear (and to be visible when asked); null when none appears.
    void* FindWindowOfClass(const std::string& className, bool visible, unsigned timeoutMs) const;

private:
    void* process_ = nullptr;
    unsigned id_ = 0;
};

// The game's arguments that put its debug log in `folder`: copies that tests start never share
// the program folder's log, and a failed check can show what the copy said.
std::string LogArguments(const TempFolder& folder);
// The debug log a copy wrote to `folder`, headed for a failure message ("" stays readable).
std::string LogOf(const TempFolder& folder);

// A name no other test process uses, for named kernel objects shared through the wineserver.
std::string UniqueName(const std::string& stem);

} // namespace test_support
