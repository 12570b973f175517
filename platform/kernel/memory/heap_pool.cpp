#include "platform/kernel/memory/heap_pool.h"

#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/memory_copy.h"
#include "platform/kernel/log/messages.h"

#include <windows.h>

#include <cstring>

namespace {

// Pool memory is cut at this alignment; the owner word in front of each block is a word.
constexpr uint32_t kPoolMemoryAlignment = sizeof(uintptr_t);
// Closing an empty pool keeps this much of its memory.
constexpr uint32_t kPoolEmptyKeep = 4;

inline uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

inline uintptr_t ReadOwnerWord(const void* block)
{
    uintptr_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(block) - sizeof word, sizeof word);
    return word;
}

inline void WriteOwnerWord(void* block, uintptr_t word)
{
    std::memcpy(static_cast<uint8_t*>(block) - sizeof word, &word, sizeof word);
}

inline bool IsDestroyed(const HeapPool* pool)
{
    return (pool->flags.load(std::memory_order_relaxed) & kPoolDestroyed) != 0;
}

// True while a delayed release from the pool is too recent for its memory to be reused.
inline bool RecentlyStamped(const HeapPool* pool)
{
    return pool->stamped && bkGetFrameCounter() - pool->stamp < kPoolDelayFrames;
}

bkLock* HeapLock(bkHeap* heap)
{
    return (heap->flags & kHeapHasLock) ? heap->lock : nullptr;
}

void InsertPoolIndex(bkHeap* heap, uint8_t number)
{
    const uint8_t* start = heap->pools[number].start;
    uint32_t at = 0;
    while (at < heap->poolCount && heap->pools[heap->poolIndex[at]].start <= start)
        ++at;
    std::memmove(heap->poolIndex + at + 1, heap->poolIndex + at, heap->poolCount - at);
    heap->poolIndex[at] = number;
    ++heap->poolCount;
}

void RemovePoolIndex(bkHeap* heap, uint8_t number)
{
    for (uint32_t at = 0; at < heap->poolCount; ++at) {
        if (heap->poolIndex[at] == number) {
            std::memmove(heap->poolIndex + at, heap->poolIndex + at + 1, heap->poolCount - at - 1);
            --heap->poolCount;
            return;
        }
    }
}

} // namespace

int bkEnablePooling(int enable, bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    if (heap == nullptr)
        return 0;
    if (enable) {
        heap->flags |= kHeapPooling;
        return 1;
    }
    if (!(heap->flags & kHeapPooling))
        return 0;
    heap->flags &= ~kHeapPooling;
    return 1;
}

HeapPool* bkCreatePool(uint32_t size, void* memory, bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    if (size == 0 || heap == nullptr) {
        bkMessage("bkCreatePool: a pool needs a size and a heap\n");
        return nullptr;
    }
    if (!(heap->flags & kHeapPooling) || heap->pools == nullptr) {
        bkMessage("bkCreatePool: pooling is off in heap \"%s\"\n", heap->name);
        return nullptr;
    }
    bkScopedLock guard(HeapLock(heap));
    HeapPool* pool = nullptr;
    for (uint32_t i = 0; i < heap->poolCapacity; ++i) {
        if (heap->pools[i].start == nullptr) {
            pool = &heap->pools[i];
            break;
        }
    }
    if (pool == nullptr) {
        bkMessage("bkCreatePool: all %u pools of heap \"%s\" are in use\n", heap->poolCapacity, heap->name);
        return nullptr;
    }
    uint32_t flags = 0;
    if (memory != nullptr) {
        flags = kPoolGivenMemory;
    } else {
        const AllocParams params{heap, nullptr, kAllocLock | kAllocNoPool, kAllocTagDefault, kPlaceBySize, nullptr};
        memory = bkAlloc(size, &params, kAllocKindRaw, kPoolMemoryAlignment, nullptr, 0);
        if (memory == nullptr)
            return nullptr;
    }
    pool->start = static_cast<uint8_t*>(memory);
    pool->limit = pool->start + size;
    pool->top = pool->start;
    pool->mostRecent = nullptr;
    pool->flags.store(flags);
    pool->missed = 0;
    pool->stamp = 0;
    pool->stamped = false;
    pool->ownerThread = 0;
    pool->heap = heap;
    InsertPoolIndex(heap, uint8_t(pool - heap->pools));
    return pool;
}

void bkSelectPool(HeapPool* pool)
{
    if (pool == nullptr || IsDestroyed(pool))
        return;
    bkHeap* heap = pool->heap;
    if (heap->currentPool == pool)
        return;
    if (heap->currentPool != nullptr)
        bkClosePool(heap->currentPool, 0);
    bkScopedLock guard(HeapLock(heap));
    pool->ownerThread = GetCurrentThreadId();
    heap->currentPool = pool;
}

uint32_t bkClosePool(HeapPool* pool, int shrink)
{
    if (pool == nullptr || IsDestroyed(pool))
        return 0;
    bkHeap* heap = pool->heap;
    uint32_t unused = 0;
    const uint32_t flags = pool->flags.load();
    if (shrink && !(flags & kPoolGivenMemory) && pool->top < pool->limit) {
        unused = uint32_t(pool->limit - pool->top);
        const AllocParams params{nullptr, nullptr, kAllocLock | kAllocInternal, kAllocTagDefault, kPlaceBySize,
                                 nullptr};
        if ((flags & kPoolLiveMask) != 0) {
            // Shrinking a heap block never moves it.
            bkRealloc(pool->start, size_t(pool->top - pool->start), &params, 0, nullptr, 0);
            pool->limit = pool->top;
        } else if (pool->limit - pool->start > kPoolEmptyKeep) {
            bkRealloc(pool->start, kPoolEmptyKeep, &params, 0, nullptr, 0);
            pool->limit = pool->start + kPoolEmptyKeep;
        }
    }
    bkScopedLock guard(HeapLock(heap));
    if (heap->currentPool == pool)
        heap->currentPool = nullptr;
    return shrink ? unused : 0;
}

void bkDestroyPool(HeapPool* pool)
{
    if (pool == nullptr || IsDestroyed(pool))
        return;
    if (pool->heap->currentPool == pool)
        bkClosePool(pool, 1);
    pool->flags.fetch_or(kPoolDestroyed);
    if (RecentlyStamped(pool))
        bkDelayedFree(pool, bkReleasePool, 0, 0);
    else
        bkReleasePool(pool, 0);
}

int bkReleasePool(void* record, uintptr_t)
{
    auto* pool = static_cast<HeapPool*>(record);
    bkHeap* heap = pool->heap;
    bkScopedLock guard(HeapLock(heap));
    const uint8_t number = uint8_t(pool - heap->pools);
    RemovePoolIndex(heap, number);
    if (heap->cachedPool == number)
        heap->cachedPool = -1;
    if (!(pool->flags.load() & kPoolGivenMemory))
        bkFree(pool->start, 1);
    pool->start = nullptr;
    pool->top = nullptr;
    pool->limit = nullptr;
    pool->mostRecent = nullptr;
    return 0;
}

void* bkPoolAlloc(HeapPool* pool, uint32_t size, uint32_t, const AllocParams*, uint32_t, uint32_t alignment,
                  int delayed, const char*, int)
{
    // On a shared heap only the thread that selected the pool fills it.
    if ((pool->heap->flags & kHeapHasLock) && pool->ownerThread != GetCurrentThreadId())
        return nullptr;
    return bkPoolBump(pool, size, alignment, delayed);
}

void* bkPoolBump(HeapPool* pool, uint32_t size, uint32_t alignment, int delayed)
{
    if (pool->start == nullptr || IsDestroyed(pool))
        return nullptr;
    const uintptr_t at = (Addr(pool->top) + kPoolBlockHeaderSize + alignment - 1) & ~uintptr_t(alignment - 1);
    if (at < Addr(pool->start) || at + size >= Addr(pool->limit)) {
        pool->missed += size + kPoolBlockHeaderSize;
        return nullptr;
    }
    auto* block = reinterpret_cast<uint8_t*>(at);
    WriteOwnerWord(block, Addr(pool->heap) | kPoolBlockBit | (delayed ? kPoolBlockDelayed : 0));
    pool->top = block + size;
    pool->mostRecent = block;
    pool->flags.fetch_add(1);
    return block;
}

int bkPoolFree(bkHeap* heap, void* block)
{
    HeapPool* pool = bkFindPoolOfBlock(heap, block);
    if (pool == nullptr)
        return 0;
    heap->cachedPool = int32_t(pool - heap->pools);
    const uintptr_t word = ReadOwnerWord(block);
    if (word & kPoolBlockFreed) {
        bkMessage("bkFree: pool block %p of heap \"%s\" was already freed\n", block, heap->name);
        return 1;
    }
    if (word & kPoolBlockDelayed) {
        WriteOwnerWord(block, word & ~kPoolBlockDelayed);
        if (bkDelayedFree(block, nullptr, 0, 1)) {
            const uint32_t frame = bkGetFrameCounter();
            heap->lastDelayedFrame = frame;
            pool->stamp = frame;
            pool->stamped = true;
            return 1;
        }
    }
    if ((pool->flags.load() & kPoolLiveMask) == 0) {
        bkMessage("bkFree: pool of block %p has no live blocks\n", block);
        return 1;
    }
    WriteOwnerWord(block, (word & ~kPoolBlockDelayed) | kPoolBlockFreed);
    if (((pool->flags.fetch_sub(1) - 1) & kPoolLiveMask) == 0)
        bkResetPool(pool);
    return 1;
}

HeapPool* bkFindPoolOfBlock(bkHeap* heap, const void* address)
{
    if (heap == nullptr || heap->poolCount == 0)
        return nullptr;
    const auto* a = static_cast<const uint8_t*>(address);
    if (heap->cachedPool >= 0) {
        HeapPool* cached = &heap->pools[heap->cachedPool];
        if (cached->start != nullptr && a >= cached->start && a < cached->limit)
            return cached;
    }
    // The last pool that starts at or below the address.
    uint32_t low = 0;
    uint32_t high = heap->poolCount;
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (heap->pools[heap->poolIndex[middle]].start <= a)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return nullptr;
    HeapPool* pool = &heap->pools[heap->poolIndex[low - 1]];
    if (a >= pool->limit)
        return nullptr;
    heap->cachedPool = heap->poolIndex[low - 1];
    return pool;
}

int bkPoolGrowLast(HeapPool* pool, void* block, uint32_t size)
{
    auto* b = static_cast<uint8_t*>(block);
    if (pool == nullptr || IsDestroyed(pool) || b <= pool->start || b >= pool->limit || b != pool->mostRecent ||
        uint32_t(pool->limit - b) < size)
        return 0;
    pool->top = b + size;
    return 1;
}

void bkResetPool(HeapPool* pool)
{
    if (RecentlyStamped(pool))
        return;
    pool->top = pool->start;
    pool->mostRecent = nullptr;
    pool->flags.fetch_and(~kPoolLiveMask);
    pool->missed = 0;
}

uint32_t bkGetPoolCount(bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    return heap != nullptr ? heap->poolCount : 0;
}

uint32_t bkGetPoolLiveCount(const HeapPool* pool)
{
    return pool->flags.load() & kPoolLiveMask;
}
