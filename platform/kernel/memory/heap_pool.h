#pragma once
// Heap pools: stretches of a heap filled by bumping a pointer. While a pool is its heap's
// current pool, allocations from that heap that allow pools are cut from its free end; a
// free only counts its live blocks down, and the pool empties at once when the count
// reaches 0 (not within a few frames of a delayed release from it).

#include <atomic>
#include <cstdint>

struct bkHeap;
struct AllocParams;

// Bits of HeapPool::flags.
constexpr uint32_t kPoolLiveMask = 0x1FFFFFFF;
constexpr uint32_t kPoolGivenMemory = 0x20000000;
constexpr uint32_t kPoolDestroyed = 0x80000000;

// Bits of the owner word in front of a pool block (heap records are 8-byte aligned).
constexpr uintptr_t kPoolBlockBit = 0x1;
constexpr uintptr_t kPoolBlockDelayed = 0x2;
constexpr uintptr_t kPoolBlockFreed = 0x4;
constexpr uintptr_t kPoolBlockBits = kPoolBlockBit | kPoolBlockDelayed | kPoolBlockFreed;
// The owner word in front of each pool block.
constexpr uint32_t kPoolBlockHeaderSize = sizeof(uintptr_t);
static_assert(kPoolBlockHeaderSize == 8);

// A pool is not emptied or released while a delayed release from it is this recent.
constexpr uint32_t kPoolDelayFrames = 3;

struct HeapPool {
    uint8_t* start;        // null: unused record
    uint8_t* top;          // the next block is cut from here
    uint8_t* mostRecent;   // null after a reset
    uint8_t* limit;
    std::atomic<uint32_t> flags;  // live count, given-memory and destroyed bits
    uint32_t missed;       // bytes of requests that did not fit since the last reset
    uint32_t stamp;        // frame of the last delayed release from the pool
    uint32_t ownerThread;
    bkHeap* heap;
    bool stamped;          // a delayed release was queued since creation
};
// The pool records follow the heap's pool index at the next boundary of this alignment.
static_assert(sizeof(HeapPool) == 64 && alignof(HeapPool) == 8);

int bkEnablePooling(int enable, bkHeap* heap);
HeapPool* bkCreatePool(uint32_t size, void* memory, bkHeap* heap);
void bkSelectPool(HeapPool* pool);
uint32_t bkClosePool(HeapPool* pool, int shrink);
void bkDestroyPool(HeapPool* pool);
int bkReleasePool(void* pool, uintptr_t unused);
void* bkPoolAlloc(HeapPool* pool, uint32_t size, uint32_t requested, const AllocParams* params, uint32_t kind,
                  uint32_t alignment, int delayed, const char* file, int line);
void* bkPoolBump(HeapPool* pool, uint32_t size, uint32_t alignment, int delayed);
int bkPoolFree(bkHeap* heap, void* block);
HeapPool* bkFindPoolOfBlock(bkHeap* heap, const void* address);
int bkPoolGrowLast(HeapPool* pool, void* block, uint32_t size);
void bkResetPool(HeapPool* pool);
uint32_t bkGetPoolCount(bkHeap* heap);
uint32_t bkGetPoolLiveCount(const HeapPool* pool);
