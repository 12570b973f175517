#pragma once
// Helpers for tests of the memory system: the memory system opened once per test process,
// and a capture of the kernel messages printed meanwhile.

#include "platform/kernel/memory/memory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Size of the "default" heap the tests run with.
constexpr uint64_t kTestDefaultHeapSize = 64ull << 20;

// Starts the memory system on first use; it stays open until the process ends, so that the
// test framework's own blocks never outlive their heap.
void EnsureMemorySystem();

// Creates a heap with a name no other heap of this process uses; closes it when destroyed.
class ScopedHeap {
public:
    ScopedHeap(uint64_t size, bool withLock = true, uint32_t pools = 0);
    ~ScopedHeap();
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;
    bkHeap* get() const { return heap_; }
    bkHeap* operator->() const { return heap_; }

private:
    bkHeap* heap_ = nullptr;
};

// Blocks in use in the heap that the package code's memory categories serve in tests. On
// first use the memory system is started and those categories are given a heap of their own
// for the rest of the process: it has no thread caches, so its count is exact whichever
// thread allocates or frees. Delayed releases are run before counting.
uint32_t PackageLiveBlocks();
// Gives the package categories their counted heap now, before the first count, so that
// blocks a fixture makes first are counted when they are replaced.
void UsePackageTestHeap();

// A small heap with no room left for any request, so that allocations reach their real
// failure path. Params() names it; a RedirectDefaultHeap makes it the calling thread's
// default heap, for code that allocates through the categories.
class FullHeap {
public:
    FullHeap();
    ~FullHeap();
    FullHeap(const FullHeap&) = delete;
    FullHeap& operator=(const FullHeap&) = delete;
    bkHeap* get() const { return heap_.get(); }
    AllocParams Params() const;

private:
    ScopedHeap heap_;
    std::vector<void*> filler_;
};

// Makes a heap the calling thread's default heap while it lives. Keep its scope to the call
// under test: the test framework's own objects come from the default heap too.
class RedirectDefaultHeap {
public:
    explicit RedirectDefaultHeap(bkHeap* heap) { bkSetDefaultHeap(heap); }
    ~RedirectDefaultHeap() { bkSetDefaultHeap(nullptr); }
    RedirectDefaultHeap(const RedirectDefaultHeap&) = delete;
    RedirectDefaultHeap& operator=(const RedirectDefaultHeap&) = delete;
};

// Collects every kernel message printed while it lives, like MessageCapture, but into a fixed
// buffer, so messages printed from inside the allocator never allocate.
class AllocatorMessageCapture {
public:
    AllocatorMessageCapture();
    ~AllocatorMessageCapture();
    AllocatorMessageCapture(const AllocatorMessageCapture&) = delete;
    AllocatorMessageCapture& operator=(const AllocatorMessageCapture&) = delete;
    std::string Text() const;
    bool Contains(const char* fragment) const;
    void Clear();
};

} // namespace test_support
