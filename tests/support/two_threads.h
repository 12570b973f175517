#pragma once
// Runs one round of questions on this thread and on a second kernel thread at the same time,
// for tests that shared code gives every thread the answers it gives one.

#include <functional>

namespace test_support {

struct TwoThreadRun {
    bool started = false;   // the second thread could be made
    bool finished = false;  // and ended within the wait limit
    int mainMismatches = 0;
    int secondMismatches = 0;
};

// Calls `round` `rounds` times on each of the two threads, both starting together; a round
// answers whether its answers were the expected ones, and must keep its own state in locals.
// Starts the kernel's threads when they are not running and stops them again afterwards.
TwoThreadRun RunOnTwoThreads(const std::function<bool()>& round, int rounds, const char* threadName);

} // namespace test_support
