#pragma once
// The heap back-end: places blocks inside a heap's single stretch of memory. Free blocks are
// filed in binary trees by size class; blocks are split and merged in place, placed
// bottom-up or top-down around a large free block (the boundary), and aligned per request.
// The memory manager calls it, under the heap's lock when the request asks for one.

#include <cstddef>
#include <cstdint>

struct bkHeap;
struct AllocParams;

// Size classes of the free-block trees, each split into four sub-buckets.
constexpr int kHeapSizeClasses = 17;
constexpr int kHeapSubBuckets = 4;
constexpr int kHeapTreeCount = kHeapSizeClasses * kHeapSubBuckets;

// Every block, free or in use, starts with this header; the blocks tile the heap. The owning
// heap is the last field, so it is the word right in front of the data of every heap block.
struct bkBlockHeader {
    bkBlockHeader* next;  // higher address, null for the last
    bkBlockHeader* prev;  // null for the first
    uint32_t offset;      // from the heap's base
    uint32_t size;        // header and slack included
    uint16_t slack;       // unused bytes at the end that belong to the block
    uint8_t flags;
    uint8_t tag;
    uint32_t pinned;      // not 0: a neighbour never moves this block's slack (thread-cache blocks)
    union {
        const char* category;
        // While the block waits in a thread's cache: the next block of its list, kept in the
        // header so that a free touches no line of the block's data.
        bkBlockHeader* cachedNext;
    };
    bkHeap* heap;
};

// Block flags.
constexpr uint8_t kBlockInUse = 0x01;
constexpr uint8_t kBlockKindObject = 0x02;
constexpr uint8_t kBlockKindRaw = 0x04;
// Parked in a recycle list: free for the heap's counts, but not merged or filed.
constexpr uint8_t kBlockParked = 0x08;
constexpr uint8_t kBlockDelayed = 0x10;
constexpr uint8_t kBlockDeferredOnce = 0x40;
constexpr uint8_t kBlockMarked = 0x80;
// The allocation-kind bits copied from the kind argument into the flags.
constexpr uint8_t kBlockKindBits = kBlockKindObject | kBlockKindRaw | kBlockDelayed | kBlockDeferredOnce | kBlockMarked;

constexpr uint32_t kBlockHeaderSize = sizeof(bkBlockHeader);
// A free block keeps its tree links in its first data bytes, so no block has fewer.
constexpr uint32_t kBlockMinData = 4 * sizeof(void*);
// Blocks start and end on this granule, so every header is naturally aligned.
constexpr uint32_t kBlockGranule = alignof(bkBlockHeader);
// The smallest free block; a remainder of this size or less is kept as slack.
constexpr uint32_t kBlockSlackLimit = kBlockHeaderSize + kBlockMinData;
// A chosen block is split only when it exceeds the request by a header plus a free block.
constexpr uint32_t kBlockSplitMargin = kBlockHeaderSize + kBlockSlackLimit;

static_assert(kBlockHeaderSize % kBlockGranule == 0, "block data stays aligned");
static_assert(kBlockHeaderSize == 48 && kBlockGranule == 8);
static_assert(offsetof(bkBlockHeader, prev) == 8 && offsetof(bkBlockHeader, offset) == 16 &&
              offsetof(bkBlockHeader, size) == 20 && offsetof(bkBlockHeader, slack) == 24 &&
              offsetof(bkBlockHeader, flags) == 26 && offsetof(bkBlockHeader, tag) == 27 &&
              offsetof(bkBlockHeader, category) == 32);
static_assert(offsetof(bkBlockHeader, heap) + sizeof(bkHeap*) == kBlockHeaderSize,
              "the heap is the word in front of the data");
static_assert(kBlockMinData == 32 && kBlockSlackLimit == 80 && kBlockSplitMargin == 128);

// Recycle lists: on heaps that enable them, freed small blocks are parked by data size and
// handed out again without a search; they join the trees when a search finds nothing.
constexpr uint32_t kRecycleMaxData = 256;
constexpr int kRecycleLists = int((kRecycleMaxData - kBlockMinData) / kBlockGranule) + 1;
constexpr uint32_t kRecycleDepth = 256;
// A heap larger than kRecycleDepth of these keeps one block a list for each.
constexpr uint32_t kRecycleDepthSpan = 64 << 10;

// The back-end's private part of the heap record.
struct bkHeapBackEndArea {
    bkBlockHeader* first;
    bkBlockHeader* last;
    bkBlockHeader* boundary;
    bkBlockHeader* roots[kHeapTreeCount];
    bkBlockHeader* recycle[kRecycleLists];
    uint32_t recycleCount[kRecycleLists];
};

// The back-end's table of operations, in slot order.
struct bkHeapBackEnd {
    void (*init)(bkHeap* heap);
    uint32_t (*freeSize)(bkHeap* heap, uint32_t alignment, uint32_t* largest);
    void* (*allocate)(bkHeap* heap, uint32_t size, uint32_t requested, uint32_t alignment, int mode, uint32_t kind,
                      const AllocParams* params);
    void (*free)(void* block, bkHeap* heap);
    int (*freeByCategory)(const char* category, bkHeap* heap);
    void* (*resize)(void* block, uint32_t size, const AllocParams* params, uint32_t alignment, bkHeap* heap);
    uint32_t (*usableSize)(void* block, int inUseFlag);
    void (*mark)(void* block);
    void (*unmark)(void* block);
};

// The back-end every heap uses.
const bkHeapBackEnd* bkGetHeapBackEnd();

// Placement modes beyond the manager's 1 (bottom-up), 2 (top-down) and 3 (by size).
constexpr int kPlaceLowestAddress = 4;
constexpr int kPlaceHighestAddress = 5;
constexpr int kPlaceFirstFit = 6;

// The size class (0-16) and sub-bucket (0-3) of a free block of `size` bytes in a heap of
// `heapSize` bytes, as one tree index.
int bkHeapTreeIndex(uint32_t size, uint32_t heapSize);

// Moves every parked block into the trees, merging it with its free neighbours.
void bkFlushRecycleLists(bkHeap* heap);

// Per-thread caches in front of a recycling heap: a thread keeps freed blocks of up to
// kThreadCacheMaxData bytes per heap in lists by size class and reuses them without taking the
// heap's lock: up to kThreadCacheDepth blocks a list (more in front of a large heap), fewer for
// large classes. The classes are
// the granules up to kRecycleMaxData, then four to each doubling. Cached blocks count as in
// use until they go back to the heap (on overflow, at thread exit and when an allocation of
// the thread fails). The blocks the caches hand out are pinned (bkBlockHeader::pinned): no
// neighbour takes their slack, so that the thread that frees one may read its size and cache
// it without the heap's lock.
constexpr uint32_t kThreadCacheMaxData = 8192;
constexpr int kThreadCacheClasses = kRecycleLists + 20;
constexpr uint32_t kThreadCacheDepth = 32;
// Blocks moved between a thread's cache and its heap in one locked pass (for the small lists):
// half their depth.
constexpr uint32_t kThreadCacheBatch = kThreadCacheDepth / 2;
// A heap larger than kThreadCacheDepth of these gives its threads deeper small lists, one block
// for each, up to kThreadCacheMaxDepth: a frame that frees many blocks of a class keeps them in
// its thread for the next, instead of sending most back under the heap's lock.
constexpr uint32_t kThreadCacheDepthSpan = 1 << 20;
constexpr uint32_t kThreadCacheMaxDepth = 512;
// The depth of the small lists of a thread's cache in front of a heap of `heapSize` bytes.
uint32_t bkThreadCacheDepth(uint32_t heapSize);
// The bytes a list of a large class holds at most.
constexpr uint32_t kThreadCacheListBytes = 64 << 10;
constexpr uint8_t kBlockThreadCached = 0x20;
// The data size of the class that serves requests of `size` bytes (0 above the largest class).
uint32_t bkThreadCacheClassSize(uint32_t size);
// With the heap's lock held: pins a block the heap handed out for a cacheable request of `size`
// bytes (it took the class size), and gives it the slack above `size`.
void bkThreadCachePin(void* data, uint32_t size);
// A cached block of `size` data bytes at the alignment, or null.
void* bkThreadCacheAlloc(bkHeap* heap, uint32_t size, uint32_t alignment, uint32_t kind, const AllocParams* params);
// With the heap's lock held: moves a batch of parked blocks of that size into the calling
// thread's cache and hands out one of them, or null when none is parked.
void* bkThreadCacheRefill(bkHeap* heap, uint32_t size, uint32_t alignment, uint32_t kind, const AllocParams* params);
// With the heap's lock held, for a thread whose small lists are deeper than kThreadCacheDepth:
// carves a run of blocks of the request's class side by side (up to kThreadCacheRunBytes, as
// many as the list has room for), hands out the first and caches the rest, so that a thread's
// blocks share no cache line with another thread's and the lock is taken once a run. Null when
// the request does not qualify or the heap has no room for a run.
constexpr uint32_t kThreadCacheRunBytes = 16 << 10;
void* bkThreadCacheCarveRun(bkHeap* heap, uint32_t size, uint32_t alignment, int mode, uint32_t kind,
                            const AllocParams* params);
// True when the block was kept by the calling thread's cache.
bool bkThreadCacheFree(bkHeap* heap, void* block);
// Gives the calling thread's cached blocks of the heap back to it (takes the heap's lock).
void bkThreadCacheFlush(bkHeap* heap);
// A fresh cache generation for a heap whose blocks are all forgotten.
uint32_t bkNextCacheGeneration();

// Walks the heap's blocks and checks that they tile it, that no two free blocks touch, that
// every free block is filed once and that the counts are current. Returns 1 when sound.
int bkCheckHeap(bkHeap* heap);
