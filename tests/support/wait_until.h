#pragma once
// Bounded waits for tests of threads: a condition polled until it holds or a time limit
// passes, so that a deadlock fails the test instead of hanging the run.

#include <chrono>
#include <functional>

namespace test_support {

constexpr std::chrono::milliseconds kWaitLimit{10000};

// True when `condition` held within `limit`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit);

// Runs `call` on a thread of its own and waits at most `limit` for it to return. A call
// that does not return in time fails the test and ends the process, since the stuck
// thread cannot be recovered.
void RunBounded(const std::function<void()>& call, std::chrono::milliseconds limit = kWaitLimit);

} // namespace test_support
