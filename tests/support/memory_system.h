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

// While it lives, the package code's memory categories are served by a heap of their own,
// which has no thread caches, so its count of blocks in use is exact whichever thread
// allocates or frees. Make it before the first block a fixture wants counted. Nested ones
// share the outermost's heap. When the outermost goes, the categories get their previous
// heaps back and the heap is closed; blocks still in it are reported as leaked (and keep it
// open, so that nothing is freed into a closed heap).
class PackageTestHeap {
public:
    PackageTestHeap();
    ~PackageTestHeap();
    PackageTestHeap(const PackageTestHeap&) = delete;
    PackageTestHeap& operator=(const PackageTestHeap&) = delete;
    // Blocks in use in the heap; delayed releases are run before counting.
    uint32_t LiveBlocks() const;
    // The heap itself, for its checker.
    bkHeap* Heap() const;
};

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
    // Messages (lines) that start with the prefix.
    int CountStartingWith(const std::string& prefix) const;
    void Clear();
};

} // namespace test_support
