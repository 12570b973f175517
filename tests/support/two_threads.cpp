#include "support/two_threads.h"

#include "platform/kernel/tasks/threads.h"

#include "support/wait_until.h"

#include <atomic>

namespace test_support {

namespace {

struct Runner {
    const std::function<bool()>* round;
    int rounds;
    std::atomic<bool>* go;
    int mismatches = 0;
    std::atomic<bool> done{false};
};

void RunRounds(Runner* run)
{
    while (!run->go->load())
        bYield();
    for (int i = 0; i < run->rounds; ++i) {
        if (!(*run->round)())
            ++run->mismatches;
    }
}

int SecondThread(ThreadContext*, uintptr_t user)
{
    auto* run = reinterpret_cast<Runner*>(user);
    RunRounds(run);
    run->done = true;
    return kThreadEnd;
}

} // namespace

TwoThreadRun RunOnTwoThreads(const std::function<bool()>& round, int rounds, const char* threadName)
{
    TwoThreadRun result;
    const bool startedHere = bkGetThreadCapacity() == 0;
    if (bkInitThreads() != 1)
        return result;
    std::atomic<bool> go{false};
    Runner second{&round, rounds, &go};
    Runner main{&round, rounds, &go};
    const uintptr_t user = reinterpret_cast<uintptr_t>(&second);
    result.started =
        bkCreateThread(SecondThread, user, 0, 0, threadName, 0, 0, kThreadAffinityAny, nullptr) != nullptr;
    go = true;
    RunRounds(&main);
    result.mainMismatches = main.mismatches;
    if (result.started) {
        result.finished = WaitUntil([&] { return second.done && bkCountThreads(SecondThread, &user) == 0; });
        result.secondMismatches = second.mismatches;
    }
    if (startedHere && (result.finished || !result.started))
        bkShutdownThreads();
    return result;
}

} // namespace test_support
