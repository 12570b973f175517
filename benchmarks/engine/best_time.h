#pragma once
// The measure the engine benchmarks share: the best of several rounds of a piece of work run a
// number of times over, as seconds per run. The best round is the one least disturbed by the
// rest of the machine.

#include <algorithm>
#include <chrono>

// Makes the compiler assume that any memory may have changed: work inlined into a timed loop then
// reads its data each run, as it would between other work, instead of once before the loop.
inline void ForgetMemory()
{
    asm volatile("" ::: "memory");
}

template <class Work>
double BestSecondsPerRun(int rounds, int runs, Work work)
{
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int run = 0; run < runs; ++run)
            work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best / runs;
}
