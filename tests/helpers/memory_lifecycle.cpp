// Runs one start-up/shutdown scenario of the memory system in a process of its own, so that
// shutting the memory system down never pulls memory from under a test framework. The exit
// code is 0 when the scenario behaved, otherwise the number of the failed check.

#include "platform/kernel/memory/memory.h"
#include "platform/kernel/base/system_services.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kHeapSize = 4 << 20;
constexpr uint64_t kMaxHeapTarget = 64ull << 20;

// A global whose storage is filled while the memory system runs and freed by its
// exit-time destructor, long after the memory system has shut down.
std::vector<int> g_exitTimeValues;

int LateFrees()
{
    std::string* before = new std::string(100, 'b');  // the C runtime: no heap yet
    if (bkInitMemory(nullptr, kHeapSize, 0) == 0)
        return 1;
    int* during = new int[64];
    if (bkFindBlockHeap(during, nullptr) != bkGetMainHeap())
        return 2;
    g_exitTimeValues.assign(1000, 7);
    if (bkFindBlockHeap(g_exitTimeValues.data(), nullptr) != bkGetMainHeap())
        return 4;
    delete before;
    bkShutdownMemory();
    delete[] during;  // its heap's memory is gone: must be dropped untouched
    std::unique_ptr<std::string> after(new std::string(200, 'a'));
    if (bkFindBlockHeap(after.get(), nullptr) != nullptr)
        return 3;
    return 0;
}

int Restart()
{
    for (int round = 0; round < 3; ++round) {
        if (bkInitMemory(nullptr, kHeapSize, 0) == 0)
            return 10 + round;
        const uint32_t hash = bkCreateHeap("second", nullptr, 1 << 20, kAllocLock, 0, 0);
        if (hash == 0)
            return 20 + round;
        std::vector<int> values(5000, round);
        if (bkFindBlockHeap(values.data(), nullptr) != bkGetMainHeap())
            return 30 + round;
        bkShutdownMemory();
        if (bkFindHeap(hash) != nullptr || bkGetMainHeap() != nullptr)
            return 40 + round;
    }
    return 0;
}

int MaximumHeap()
{
    bkSetInitParams(nullptr, 0, kInitUseMaximumHeap);
    uint64_t total = 0;
    const uint64_t available = bGetMemoryStatus(&total);
    // More memory must stay free than there is: start-up fails.
    if (bkInitMemory(nullptr, kHeapSize, total + available + 1) != 0)
        return 1;
    if (available <= kMaxHeapTarget)
        return 0;
    if (bkInitMemory(nullptr, kHeapSize, available - kMaxHeapTarget) == 0)
        return 2;
    // Available memory moves a little between the two queries.
    const uint64_t size = bkGetMainHeap()->size;
    if (size > 2 * kMaxHeapTarget || size < kMaxHeapTarget / 2)
        return 3;
    bkShutdownMemory();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "late-frees")
        return LateFrees();
    if (scenario == "restart")
        return Restart();
    if (scenario == "maximum-heap")
        return MaximumHeap();
    return 99;
}
