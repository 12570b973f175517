// The memory manager beside two outside allocators, mimalloc and the C runtime heap, on the same
// workloads in one process, the three taking turns: the random walks of bench_memory_throughput
// (small and mixed sizes, on one thread and on four) and a game-like frame, in which 10,000
// short-lived small blocks come and go and 100 large blocks are replaced, each living for four
// frames. Prints per workload the minimum and median time of each, and ours set against each.
// Targets: ours at most 1.2 times mimalloc and below the C runtime heap on every workload.
// Built with -DWENDRAL_PEERS=ON (tools/bench-peers); run on demand:
//   tools/wine-run build/bin/bench_memory_peers.exe [rounds] [workload] [ours|mimalloc|runtime]
// A workload (1-5) and an allocator may be named, to run that alone (for a profile).

#include "platform/kernel/memory/memory.h"

#include <mimalloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kHeapBytes = 512ull << 20;
constexpr int kSlots = 1024;
constexpr int kOperations = 2000000;
constexpr int kThreads = 4;
constexpr uint32_t kSmallMax = 128;
constexpr uint32_t kMixedMax = 4096;
constexpr int kDefaultRounds = 7;
constexpr double kMimallocTarget = 1.2;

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
};

void* ManagerAlloc(size_t size)
{
    return bkAlloc(size, nullptr, kAllocKindRaw, 0, nullptr, 0);
}
void ManagerFree(void* block)
{
    bkFree(block, 1);
}
void* MimallocAlloc(size_t size)
{
    return mi_malloc(size);
}
void MimallocFree(void* block)
{
    mi_free(block);
}
void* RuntimeAlloc(size_t size)
{
    return malloc(size);
}
void RuntimeFree(void* block)
{
    free(block);
}

const Allocator kAllocators[] = {
    {"ours", ManagerAlloc, ManagerFree},
    {"mimalloc", MimallocAlloc, MimallocFree},
    {"runtime", RuntimeAlloc, RuntimeFree},
};
constexpr int kAllocatorCount = 3;

inline uint32_t Next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// The walk of bench_memory_throughput: each step frees a slot's block (if any) and allocates a
// new one, so the live set stays around kSlots blocks of the size mix. Answers false when an
// allocation failed.
bool Walk(const Allocator& allocator, uint32_t maxSize, int operations, uint32_t seed)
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
double WalkMs(const Allocator& allocator, uint32_t maxSize, int threads, bool* ok)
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
double FrameMs(const Allocator& allocator, bool* ok)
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    const int onlyWorkload = argc > 2 ? std::atoi(argv[2]) : 0;
    const char* onlyAllocator = argc > 3 ? argv[3] : nullptr;
    if (!bkInitMemory(nullptr, kHeapBytes, 0)) {
        fprintf(stderr, "bench_memory_peers: the memory system did not start\n");
        return 1;
    }
    struct Workload {
        const char* name;
        const char* unit;
        uint32_t maxSize;  // 0: the game-like frame
        int threads;
    };
    const Workload workloads[] = {
        {"small (8-136 B), 1 thread", "ms a walk", kSmallMax, 1},
        {"mixed (8-4104 B), 1 thread", "ms a walk", kMixedMax, 1},
        {"small (8-136 B), 4 threads", "ms a walk", kSmallMax, kThreads},
        {"mixed (8-4104 B), 4 threads", "ms a walk", kMixedMax, kThreads},
        {"game-like frame", "ms a frame", 0, 1},
    };
    printf("%d alternating rounds; walks of %d allocate-and-free pairs; frames of %d short-lived and %d large blocks\n",
           rounds, kOperations, kShortLived, kLongLived);
    if (onlyAllocator == nullptr)
        printf("%-28s %-10s %19s %19s %19s %9s %9s\n", "workload", "unit", "ours min/median", "mimalloc min/median",
               "runtime min/median", "/mimalloc", "/runtime");
    bool allOk = true;
    bool allMet = true;
    int number = 0;
    for (const Workload& w : workloads) {
        if (++number != onlyWorkload && onlyWorkload != 0)
            continue;
        if (onlyAllocator != nullptr) {
            for (const Allocator& a : kAllocators) {
                if (std::string(a.name) != onlyAllocator)
                    continue;
                std::vector<double> times;
                for (int round = 0; round < rounds; ++round) {
                    bool ok = true;
                    times.push_back(w.maxSize == 0 ? FrameMs(a, &ok) : WalkMs(a, w.maxSize, w.threads, &ok));
                    allOk = allOk && ok;
                }
                printf("%-28s %-10s %s: %.2f/%.2f (min/median)\n", w.name, w.unit, a.name,
                       *std::min_element(times.begin(), times.end()), Median(times));
            }
            continue;
        }
        std::vector<double> times[kAllocatorCount];
        // One untimed turn each, so the first use's page faults do not count.
        for (int round = -1; round < rounds; ++round) {
            for (int a = 0; a < kAllocatorCount; ++a) {
                bool ok = true;
                const double ms = w.maxSize == 0 ? FrameMs(kAllocators[a], &ok) : WalkMs(kAllocators[a], w.maxSize, w.threads, &ok);
                if (!ok) {
                    fprintf(stderr, "bench_memory_peers: %s failed an allocation in \"%s\"\n", kAllocators[a].name, w.name);
                    allOk = false;
                }
                if (round >= 0)
                    times[a].push_back(ms);
            }
        }
        double mins[kAllocatorCount];
        double medians[kAllocatorCount];
        for (int a = 0; a < kAllocatorCount; ++a) {
            mins[a] = *std::min_element(times[a].begin(), times[a].end());
            medians[a] = Median(times[a]);
        }
        const double toMimalloc = medians[0] / medians[1];
        const double toRuntime = medians[0] / medians[2];
        const bool met = toMimalloc <= kMimallocTarget && toRuntime < 1.0;
        allMet = allMet && met;
        printf("%-28s %-10s %9.2f/%-9.2f %9.2f/%-9.2f %9.2f/%-9.2f %9.2f %9.2f %s\n", w.name, w.unit, mins[0], medians[0],
               mins[1], medians[1], mins[2], medians[2], toMimalloc, toRuntime, met ? "met" : "missed");
    }
    if (onlyAllocator == nullptr)
        printf("ratios of the medians; targets: ours at most %.1f x mimalloc and below the C runtime: %s\n",
               kMimallocTarget, allMet ? "met on every workload" : "missed on some");
    bkShutdownMemory();
    return allOk ? 0 : 1;
}
