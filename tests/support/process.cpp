#include "support/process.h"

#include "support/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

ProcessResult RunProgram(const std::string& program, const std::string& arguments, unsigned timeoutMs)
{
    ProcessResult result;
    ChildProcess child;
    result.started = child.Start(program, arguments);
    if (result.started && child.Wait(timeoutMs)) {
        result.finished = true;
        result.exitCode = child.ExitCode();
    }
    return result;
}

std::string LogArguments(const TempFolder& folder)
{
    return "dOut=1 dLog=1 debuglogpath=" + folder.Path();
}

std::string LogOf(const TempFolder& folder)
{
    return "the copy's debug log:\n" + ReadFileBytes(folder.File("debugLog.txt"));
}

std::string UniqueName(const std::string& stem)
{
    static std::atomic<unsigned> counter{0};
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

} // namespace test_support

namespace test_support {

namespace {

std::string CommandLineFor(const std::string& path, const std::string& arguments)
{
    std::string commandLine = "\"" + path + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    return commandLine;
}

struct WindowSearch {
    DWORD processId;
    const char* className;
    bool visible;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId)
        return TRUE;
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != search->className || (search->visible && !IsWindowVisible(window)))
        return TRUE;
    search->found = window;
    return FALSE;
}


// This process's environment without the shard a test runner gave it: a child that runs a
// test program runs the cases its command line names, not the parent's share of them, and
// leaves alone the file that tells whether the parent reached its normal end and the report
// of the parent's run.
std::vector<char> EnvironmentWithoutShard()
{
    static const char* const kShardVariables[] = {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=",
                                                  "GTEST_SHARD_STATUS_FILE=", "TEST_PREMATURE_EXIT_FILE=",
                                                  "GTEST_OUTPUT="};
    std::vector<char> block;
    char* strings = GetEnvironmentStringsA();
    if (strings == nullptr)
        return block;
    for (const char* entry = strings; *entry != 0; entry += std::strlen(entry) + 1) {
        bool shard = false;
        for (const char* prefix : kShardVariables)
            shard = shard || _strnicmp(entry, prefix, std::strlen(prefix)) == 0;
        if (!shard)
            block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
    }
    FreeEnvironmentStringsA(strings);
    block.push_back(0);
    if (block.size() == 1)
        block.push_back(0);
    return block;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (process_ == nullptr)
        return;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 0xDEAD);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

bool ChildProcess::Start(const std::string& program, const std::string& arguments)
{
    return Start(program, arguments, std::string());
}

bool ChildProcess::Start(const std::string& program, const std::string& arguments, const std::string& folder)
{
    const std::string path = ProgramFolder() + "\\" + program;
    std::string commandLine = CommandLineFor(path, arguments);
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::vector<char> environment = EnvironmentWithoutShard();
    if (!CreateProcessA(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0,
                        environment.empty() ? nullptr : environment.data(), folder.empty() ? nullptr : folder.c_str(),
                        &startup, &info)) {
        // Said where the test's own check cannot: which program, and the system's reason.
        std::fprintf(stderr, "ChildProcess::Start: %s did not start (error %lu)\n", path.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    return true;
}

bool ChildProcess::Wait(unsigned timeoutMs)
{
    return process_ != nullptr && WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

unsigned ChildProcess::ExitCode() const
{
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

void* ChildProcess::FindWindowOfClass(const std::string& className, bool visible, unsigned timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        WindowSearch search{id_, className.c_str(), visible, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        if (GetTickCount64() >= deadline || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
            return nullptr;
        Sleep(20);
    }
}




} // namespace test_support
