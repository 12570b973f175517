#pragma once
// The memory manager: named heaps, memory categories and the allocation calls every part of
// the system uses. A heap is one fixed stretch of address space served by the heap back-end
// and optionally carved into bump-allocated pools; requests that no open heap serves go to
// the C runtime. The word in front of every block names its owner: 0 for a C-runtime block,
// the heap record for a heap block, the heap record with bit 0 set for a pool block.

#include "platform/kernel/base/lock.h"
#include "platform/kernel/memory/heap_backend.h"

#include <cstddef>
#include <cstdint>

struct HeapPool;

// Flags of AllocParams.
constexpr uint32_t kAllocLock = 0x1;          // take the heap's lock
constexpr uint32_t kAllocNoPool = 0x2;        // never from a pool
constexpr uint32_t kAllocDelayed = 0x4;       // released a frame later
constexpr uint32_t kAllocMainHeap = 0x8;      // no heap named: the main heap, not the default
constexpr uint32_t kAllocInternal = 0x10;     // the manager's own and bkNew's requests
constexpr uint32_t kAllocUnused20 = 0x20;
constexpr uint32_t kAllocSystemFirst = 0x40;  // the C runtime first, the heap only when it fails
constexpr uint32_t kAllocMark = 0x80;         // marks the block

// Placement modes.
constexpr int kPlaceBottomUp = 1;
constexpr int kPlaceTopDown = 2;
constexpr int kPlaceBySize = 3;

// Allocation kinds, kept in the block flags; the manager adds the delayed and mark bits.
constexpr uint32_t kAllocKindObject = 2;
constexpr uint32_t kAllocKindRaw = 4;
constexpr uint32_t kAllocKindDelayed = 0x10;
constexpr uint32_t kAllocKindMarked = kBlockMarked;

constexpr uint8_t kAllocTagDefault = 1;
constexpr uint8_t kAllocTagCategory = 0xFF;

// The parameters of one allocation.
struct AllocParams {
    bkHeap* heap;          // null: the current default heap
    const char* category;  // kept in the block header
    uint32_t flags;
    uint8_t tag;
    int mode;
    HeapPool* pool;        // tried before the heap
};
static_assert(sizeof(AllocParams) == 40);

void CopyAllocationDescriptor(AllocParams* dest, const AllocParams* src);

// The memory categories, one ready parameter record each, and the rows the code names (each
// named for its category's name in the table, memory_categories.cpp).
constexpr int kMemoryCategoryCount = 93;
extern AllocParams MemoryCategoryTable[kMemoryCategoryCount];
constexpr int kMemCategoryDefault = 1;
constexpr int kMemCategoryPackageData = 5;
constexpr int kMemCategoryPackageHeader = 8;
constexpr int kMemCategoryPackageFilenameTable = 9;
constexpr int kMemCategoryActorInstance = 11;
constexpr int kMemCategoryTexture = 12;
constexpr int kMemCategoryRenderTarget = 13;
constexpr int kMemCategoryRenderGeometry = 14;
constexpr int kMemCategoryMaterial = 16;
constexpr int kMemCategoryCollisionGeometry = 17;
constexpr int kMemCategoryShader = 21;
constexpr int kMemCategoryStringTable = 29;
constexpr int kMemCategoryEntityClass = 41;
constexpr int kMemCategoryScreenshot = 43;
constexpr int kMemCategoryDecompressionWindow = 44;
constexpr int kMemCategoryClassFactory = 46;
constexpr int kMemCategoryHeapPoolHeaders = 50;
constexpr int kMemCategorySimulation = 52;
constexpr int kMemCategoryCollision = 53;
constexpr int kMemCategoryTests = 62;
constexpr int kMemCategoryBackgroundLoader = 75;
constexpr int kMemCategoryWorldNode = 80;
constexpr int kMemCategoryBehaviour = 82;
constexpr int kMemCategoryActionList = 85;
constexpr int kMemCategoryResSystemResources = 87;
constexpr int kMemCategoryPackageResources = 91;

// Heap limits.
constexpr int kMaxHeaps = 20;
constexpr int kHeapNameSize = 32;           // 31 characters and the NUL
// A heap must be larger than one free block of the back-end.
constexpr uint32_t kHeapMinSize = kBlockSlackLimit;
constexpr int kHeapCategoryStackSize = 32;
constexpr uint32_t kMaxHeapPools = 256;
// Heaps keep 32-bit sizes and offsets; a heap that takes all available memory is capped here.
constexpr uint64_t kMaxHeapSize = 0xFFFF0000u;
// Larger requests are refused before any size arithmetic.
constexpr size_t kMaxAllocSize = 0xFFFF0000u;
// Alignments are powers of two up to this.
constexpr uint32_t kMaxAlignment = 0x10000;
constexpr uint32_t kDefaultAlignment = 16;
constexpr uint32_t kMinAlignment = 4;

// Flags of bkHeap.
constexpr uint32_t kHeapOpen = 0x1;
constexpr uint32_t kHeapHasLock = 0x2;
constexpr uint32_t kHeapPooling = 0x8;
constexpr uint32_t kHeapOwnsMemory = 0x20;
// Set at close: the heap's memory was released, and its range is remembered so that late
// frees into it are recognised and dropped.
constexpr uint32_t kHeapReleased = 0x40;
// Freed small blocks are parked in the back-end's recycle lists (the "default" heap's
// general traffic).
constexpr uint32_t kHeapRecycle = 0x80;

// Init flags of bkSetInitParams.
constexpr uint32_t kInitUseMaximumHeap = 0x4;
constexpr uint32_t kInitAlways = 0x10;

// The record starts on a cache line of its own with the fields every thread's cached
// allocations and frees read, so that the lists and counts the locked paths write (the area
// and the counts below) are on other lines and never take that line from the readers.
constexpr size_t kHeapRecordAlignment = 64;
struct alignas(kHeapRecordAlignment) bkHeap {
    bkLock* lock;
    const bkHeapBackEnd* backEnd;
    uint8_t* base;
    HeapPool* currentPool;
    uint32_t flags;
    uint32_t size;
    uint32_t nameHash;
    uint32_t threshold;
    // Changes whenever the heap's blocks are all forgotten (open, close), so that blocks
    // threads keep cached from before are dropped instead of reused.
    uint32_t cacheGeneration;
    alignas(kHeapRecordAlignment) bkHeapBackEndArea area;
    uint8_t* poolIndex;
    HeapPool* pools;
    uint32_t lastDelayedFrame;
    int32_t cachedPool;
    uint32_t poolCount;
    uint32_t poolCapacity;
    uint32_t freeBlocks;
    uint32_t bytesUsed;
    uint32_t blocksUsed;
    uint32_t leadingSlack;
    const char* categoryStack[kHeapCategoryStackSize];
    uint32_t categoryDepth;
    char name[kHeapNameSize];
};
static_assert(offsetof(bkHeap, cacheGeneration) < kHeapRecordAlignment, "the readers' fields share one line");

// The heap record's number in the heap table (0 to kMaxHeaps - 1).
int bkHeapIndex(const bkHeap* heap);

// Start-up and shutdown of the memory system.
int bkInitMemory(void* memory, uint64_t size, uint64_t reserve);
void bkShutdownMemory();
int bkSetInitParams(const void* projectSettings, uint32_t value, uint32_t initFlags);
uint32_t bkGetInitFlags();

// Heaps. bkCreateHeap returns the heap's name hash, or 0 on failure.
uint32_t bkCreateHeap(const char* name, void* memory, uint64_t size, uint32_t lockFlag, uint32_t poolCount,
                      uint64_t reserve);
bkHeap* bkFindHeap(uint32_t nameHash);
void bkOpenHeap(bkHeap* heap, uint32_t poolCount);
int bkCloseHeap(bkHeap* heap);
void bkResolveHeap(bkHeap** heap, uint32_t flags);

// The main heap ("default") and the current default heap. Redirecting the default heap
// applies to the calling thread only, so that other threads' allocations never land in a
// heap that is closed after the redirection ends; null ends it. Returns the previous one.
bkHeap* bkGetMainHeap();
bkHeap* bkGetDefaultHeap();
bkHeap* bkSetDefaultHeap(bkHeap* heap);

// Allocation. A failed allocation prints the caller's place.
void* bkAlloc(size_t size, const AllocParams* params, uint32_t kind, uint32_t alignment, const char* file, int line);
void bkFree(void* block, int lockFlag);
void bkFreeBlock(void* block);
void* bkRealloc(void* block, size_t size, const AllocParams* params, uint32_t alignment, const char* file, int line);
// What the global operator new does: the current default heap, kind "object".
void* bkNew(size_t size, const char* file, int line, uint8_t tag, uint32_t alignment, uint32_t flags);
inline void* PlacementNew(size_t, void* address)
{
    return address;
}

// C-runtime blocks, with the zero owner word and the C runtime's address in front.
void* bkSystemAlloc(size_t size, uint32_t alignment);
void bkSystemFree(void* block);

// Zero-size requests get one byte of a small static table each.
constexpr int kZeroSizeMarkers = 256;
void* bkAllocZeroSize();
void bkResetZeroSizeMarkers();
int bkCountZeroSizeMarkers();

// The heap the word in front of a block names (null for C-runtime and foreign blocks);
// `pool` is set when it is a pool block.
bkHeap* bkFindBlockHeap(const void* block, int* pool);

// Queries and settings; a null heap means the main heap.
constexpr uint32_t kFreeSizeWithPools = 0x1;
constexpr uint32_t kFreeSizeKeepLarger = 0x2;
constexpr uint32_t kFreeSizePoolRaisesLargest = 0x4;
constexpr uint32_t kFreeSizeNoLock = 0x8;
uint32_t bkGetHeapFreeSize(uint32_t* largest, bkHeap* heap, uint32_t alignment, uint32_t flags);
uint32_t bkSetHeapThreshold(uint32_t threshold, bkHeap* heap);
uint32_t bkGetHeapThreshold(bkHeap* heap);
// The usable size of a heap block; 0 for anything else (a caller's own buffer included).
uint32_t bkGetBlockSize(const void* block, int inUseFlag);
int bkPushHeapCategory(const char* name, bkHeap* heap);
int bkPopHeapCategory(bkHeap* heap);
const char* bkGetHeapCategory(bkHeap* heap);
// Bytes a heap uses for an allocation of `size` bytes, header and the largest slack included.
uint32_t bkGetAllocationFootprint(uint32_t size);

// Allocation hooks of the inflater: its two standard windows come from static buffers.
constexpr uint32_t kInflateStateBytes = 9520;
constexpr uint32_t kInflateWindowBytes = 32768;
void* bkInflateAlloc(void* opaque, unsigned items, unsigned size);
void bkInflateFree(void* opaque, void* block);

// Text of the failure line printed with the caller's place.
constexpr char kAllocationMadeHere[] = "%s(%d): Allocation made here\n";

// The global operator new with the caller's place, kept for the failure message.
void* operator new(size_t size, const char* file, int line);
void operator delete(void* block, const char* file, int line) noexcept;
