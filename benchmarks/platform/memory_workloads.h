#pragma once
// The allocator table the memory benchmarks share: the same workloads run through each allocator
// of a list, the allocators taking turns in one process, with the memory manager first and every
// other one set against it. The workloads are random walks (small and mixed sizes, on one thread
// and on four), in which each step frees a slot's block and allocates a new one, and a game-like
// frame, in which 10,000 short-lived small blocks come and go and 100 large blocks are replaced,
// each living for four frames. bench_memory_throughput sets the manager against the C runtime
// heap; bench_memory_peers adds an outside allocator.
// Arguments of both: [rounds] [workload 1-5] [allocator], to run one workload or one allocator
// alone (for a profile).

#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace memory_workloads {

constexpr uint64_t kHeapBytes = 512ull << 20;
constexpr int kSlots = 1024;
constexpr int kOperations = 2000000;
constexpr int kThreads = 4;
constexpr uint32_t kSmallMax = 128;
constexpr uint32_t kMixedMax = 4096;
constexpr int kDefaultRounds = 7;

// The game-like frame.
constexpr int kFrames = 60;
constexpr int kShortLived = 10000;
constexpr int kLongLived = 100;
constexpr int kLongLifeFrames = 4;
constexpr uint32_t kShortMin = 16;
constexpr uint32_t kShortSpan = 240;
constexpr uint32_t kLongMin = 16 << 10;
constexpr uint32_t kLongSpan = 112 << 10;

struct Allocator {
    const char* name;
    void* (*alloc)(size_t);
    void (*free)(void*);
    // The target for ours / this allocator's median: at most `limit`, or below it when
    // `strict`; a limit of 0 sets none.
    double limit;
    bool strict;
};

inline void* ManagerAlloc(size_t size)
{
    return bkAlloc(size, nullptr, kAllocKindRaw, 0, nullptr, 0);
}
inline void ManagerFree(void* block)
{
    bkFree(block, 1);
}
inline void* RuntimeAlloc(size_t size)
{
    return malloc(size);
}
inline void RuntimeFree(void* block)
{
    free(block);
}

constexpr Allocator kManager{"ours", ManagerAlloc, ManagerFree, 0.0, false};
// Ours must be ahead of the C runtime heap.
constexpr Allocator kRuntime{"runtime", RuntimeAlloc, RuntimeFree, 1.0, true};

inline uint32_t Next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// Answers false when an allocation failed.
inline bool Walk(const Allocator& allocator, uint32_t maxSize, int operations, uint32_t seed)
{
    std::vector<void*> slots(kSlots, nullptr);
    uint32_t state = seed;
    bool ok = true;
    for (int i = 0; i < operations; ++i) {
        Next(state);
        const int slot = int((state >> 8) % kSlots);
        if (slots[slot] != nullptr)
            allocator.free(slots[slot]);
        const uint32_t size = 8 + (state >> 16) % maxSize;
        slots[slot] = allocator.alloc(size);
        if (slots[slot] == nullptr) {
            ok = false;
            continue;
        }
        static_cast<volatile char*>(slots[slot])[0] = char(i);
    }
    for (void* block : slots) {
        if (block != nullptr)
            allocator.free(block);
    }
    return ok;
}

// Milliseconds for the whole walk, spread over `threads` threads.
inline double WalkMs(const Allocator& allocator, uint32_t maxSize, int threads, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    std::vector<char> results(size_t(threads), 1);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { results[size_t(t)] = Walk(allocator, maxSize, kOperations / threads, uint32_t(t + 1)); });
    for (std::thread& worker : workers)
        worker.join();
    for (char r : results)
        *ok = *ok && r != 0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds a frame over kFrames frames. The short-lived blocks are freed at the frame's end
// in the order they came, a third of them early (mid-frame, as scratch space is); the large
// ones live for kLongLifeFrames frames.
inline double FrameMs(const Allocator& allocator, bool* ok)
{
    std::vector<void*> shortLived(kShortLived, nullptr);
    std::vector<void*> longLived(size_t(kLongLived * kLongLifeFrames), nullptr);
    uint32_t state = 12345;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kShortLived; ++i) {
            void* block = allocator.alloc(kShortMin + (Next(state) >> 16) % kShortSpan);
            if (block == nullptr) {
                *ok = false;
                continue;
            }
            static_cast<volatile char*>(block)[0] = char(i);
            if (i % 3 == 2) {
                allocator.free(block);
                block = nullptr;
            }
            shortLived[size_t(i)] = block;
        }
        const size_t ring = size_t(frame % kLongLifeFrames) * kLongLived;
        for (int i = 0; i < kLongLived; ++i) {
            void*& slot = longLived[ring + size_t(i)];
            if (slot != nullptr)
                allocator.free(slot);
            slot = allocator.alloc(kLongMin + (Next(state) >> 12) % kLongSpan);
            if (slot == nullptr)
                *ok = false;
            else
                static_cast<volatile char*>(slot)[0] = char(i);
        }
        for (void*& block : shortLived) {
            if (block != nullptr)
                allocator.free(block);
            block = nullptr;
        }
    }
    for (void* block : longLived) {
        if (block != nullptr)
            allocator.free(block);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Workload {
    const char* name;
    const char* unit;
    uint32_t maxSize;  // 0: the game-like frame
    int threads;
};

constexpr Workload kWorkloads[] = {
    {"small (8-136 B), 1 thread", "ms a walk", kSmallMax, 1},
    {"mixed (8-4104 B), 1 thread", "ms a walk", kMixedMax, 1},
    {"small (8-136 B), 4 threads", "ms a walk", kSmallMax, kThreads},
    {"mixed (8-4104 B), 4 threads", "ms a walk", kMixedMax, kThreads},
    {"game-like frame", "ms a frame", 0, 1},
};

inline double RunMs(const Workload& w, const Allocator& a, bool* ok)
{
    return w.maxSize == 0 ? FrameMs(a, ok) : WalkMs(a, w.maxSize, w.threads, ok);
}

// Runs the table for the command line's arguments, `allocators[0]` being ours; answers the
// program's exit code (1 when the memory system did not start or an allocation failed).
inline int RunAllocatorTable(const char* program, const std::vector<Allocator>& allocators, int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    const int onlyWorkload = argc > 2 ? std::atoi(argv[2]) : 0;
    const char* onlyAllocator = argc > 3 ? argv[3] : nullptr;
    if (!bkInitMemory(nullptr, kHeapBytes, 0)) {
        fprintf(stderr, "%s: the memory system did not start\n", program);
        return 1;
    }
    const size_t count = allocators.size();
    printf("%d alternating rounds; walks of %d allocate-and-free pairs; frames of %d short-lived and %d large blocks\n",
           rounds, kOperations, kShortLived, kLongLived);
    if (onlyAllocator == nullptr) {
        printf("%-28s %-10s", "workload", "unit");
        for (const Allocator& a : allocators)
            printf(" %19s", (std::string(a.name) + " min/median").c_str());
        for (size_t a = 1; a < count; ++a)
            printf(" %10s", (std::string("/") + allocators[a].name).c_str());
        printf("\n");
    }
    bool allOk = true;
    bool allMet = true;
    int number = 0;
    for (const Workload& w : kWorkloads) {
        if (++number != onlyWorkload && onlyWorkload != 0)
            continue;
        if (onlyAllocator != nullptr) {
            for (const Allocator& a : allocators) {
                if (std::string(a.name) != onlyAllocator)
                    continue;
                std::vector<double> times;
                for (int round = 0; round < rounds; ++round) {
                    bool ok = true;
                    times.push_back(RunMs(w, a, &ok));
                    allOk = allOk && ok;
                }
                printf("%-28s %-10s %s: %.2f/%.2f (min/median)\n", w.name, w.unit, a.name,
                       *std::min_element(times.begin(), times.end()), Median(times));
            }
            continue;
        }
        std::vector<std::vector<double>> times(count);
        // One untimed turn each, so the first use's page faults do not count.
        for (int round = -1; round < rounds; ++round) {
            for (size_t a = 0; a < count; ++a) {
                bool ok = true;
                const double ms = RunMs(w, allocators[a], &ok);
                if (!ok) {
                    fprintf(stderr, "%s: %s failed an allocation in \"%s\"\n", program, allocators[a].name, w.name);
                    allOk = false;
                }
                if (round >= 0)
                    times[a].push_back(ms);
            }
        }
        std::vector<double> medians(count);
        printf("%-28s %-10s", w.name, w.unit);
        for (size_t a = 0; a < count; ++a) {
            medians[a] = Median(times[a]);
            printf(" %9.2f/%-9.2f", *std::min_element(times[a].begin(), times[a].end()), medians[a]);
        }
        bool met = true;
        for (size_t a = 1; a < count; ++a) {
            const double ratio = medians[0] / medians[a];
            printf(" %10.2f", ratio);
            const double limit = allocators[a].limit;
            if (limit > 0)
                met = met && (allocators[a].strict ? ratio < limit : ratio <= limit);
        }
        allMet = allMet && met;
        printf(" %s\n", met ? "met" : "missed");
    }
    if (onlyAllocator == nullptr) {
        printf("ratios of the medians; targets: ours");
        const char* separator = " ";
        for (size_t a = 1; a < count; ++a) {
            if (allocators[a].limit > 0) {
                printf("%s%s %.1f x %s", separator, allocators[a].strict ? "below" : "at most", allocators[a].limit,
                       allocators[a].name);
                separator = " and ";
            }
        }
        printf(": %s\n", allMet ? "met on every workload" : "missed on some");
    }
    bkShutdownMemory();
    return allOk ? 0 : 1;
}

} // namespace memory_workloads
