// Allocation and free throughput of the memory manager against the C runtime's malloc and
// free, for small and mixed sizes, on one thread and on several. Run on demand:
//   tools/wine-run build/bin/bench_memory_throughput.exe

#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kHeapBytes = 512ull << 20;
constexpr int kSlots = 1024;
constexpr int kOperations = 2000000;
constexpr int kThreads = 4;
constexpr uint32_t kSmallMax = 128;
constexpr uint32_t kMixedMax = 4096;
constexpr int kRuns = 5;

struct Allocator {
    const char* name;
    void* (*alloc)(size_t);
    void (*free)(void*);
};

void* ManagerAlloc(size_t size)
{
    return bkAlloc(size, nullptr, kAllocKindRaw, 0, nullptr, 0);
}
void ManagerFree(void* block)
{
    bkFree(block, 1);
}
void* RuntimeAlloc(size_t size)
{
    return malloc(size);
}
void RuntimeFree(void* block)
{
    free(block);
}

// A fixed random walk: each step frees a slot's block (if any) and allocates a new one, so
// the live set stays around kSlots blocks of the size mix.
void Work(const Allocator& allocator, uint32_t maxSize, int operations, uint32_t seed)
{
    std::vector<void*> slots(kSlots, nullptr);
    uint32_t state = seed;
    for (int i = 0; i < operations; ++i) {
        state = state * 1664525u + 1013904223u;
        const int slot = int((state >> 8) % kSlots);
        if (slots[slot] != nullptr)
            allocator.free(slots[slot]);
        const uint32_t size = 8 + (state >> 16) % maxSize;
        slots[slot] = allocator.alloc(size);
        static_cast<volatile char*>(slots[slot])[0] = char(i);
    }
    for (void* block : slots) {
        if (block != nullptr)
            allocator.free(block);
    }
}

double Measure(const Allocator& allocator, uint32_t maxSize, int threads)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(Work, std::cref(allocator), maxSize, kOperations / threads, uint32_t(t + 1));
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kOperations / seconds;  // allocate-and-free pairs per second
}

} // namespace

int main()
{
    if (!bkInitMemory(nullptr, kHeapBytes, 0)) {
        fprintf(stderr, "bench: the memory system did not start\n");
        return 1;
    }
    const Allocator manager{"memory manager", ManagerAlloc, ManagerFree};
    const Allocator runtime{"C runtime", RuntimeAlloc, RuntimeFree};
    struct Case {
        const char* name;
        uint32_t maxSize;
        int threads;
    };
    const Case cases[] = {
        {"small (8-136 B), 1 thread", kSmallMax, 1},
        {"mixed (8-4104 B), 1 thread", kMixedMax, 1},
        {"small (8-136 B), 4 threads", kSmallMax, kThreads},
        {"mixed (8-4104 B), 4 threads", kMixedMax, kThreads},
    };
    printf("%-30s %16s %16s %8s\n", "case", "manager ops/s", "runtime ops/s", "ratio");
    for (const Case& c : cases) {
        // Warm both allocators once so page faults of first use do not count, then keep the
        // best of several alternating runs of each: the machine's noise only ever slows a run.
        Measure(manager, c.maxSize, c.threads);
        Measure(runtime, c.maxSize, c.threads);
        double ours = 0;
        double theirs = 0;
        for (int run = 0; run < kRuns; ++run) {
            ours = std::max(ours, Measure(manager, c.maxSize, c.threads));
            theirs = std::max(theirs, Measure(runtime, c.maxSize, c.threads));
        }
        printf("%-30s %16.0f %16.0f %8.2f\n", c.name, ours, theirs, ours / theirs);
    }
    bkShutdownMemory();
    return 0;
}
