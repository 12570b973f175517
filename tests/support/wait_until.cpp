#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <thread>

namespace test_support {

namespace {
constexpr DWORD kPollMs = 1;
constexpr UINT kStuckExitCode = 3;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        Sleep(kPollMs);
    }
    return true;
}

void RunBounded(const std::function<void()>& call, std::chrono::milliseconds limit)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread runner([&] {
        call();
        SetEvent(done);
    });
    if (WaitForSingleObject(done, DWORD(limit.count())) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "call did not return within " << limit.count() << " ms";
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), kStuckExitCode);
    }
    runner.join();
    CloseHandle(done);
}

} // namespace test_support
