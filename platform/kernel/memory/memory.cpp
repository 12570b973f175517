#include "platform/kernel/memory/memory.h"

#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/memory/memory_copy.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/system_services.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kDefaultHeapName[] = "default";
constexpr char kExtendedHeapName[] = "Extended";
constexpr char kDefaultCategory[] = "Default";
constexpr char kUnknownFile[] = "Unknown";
constexpr uint32_t kSizeRounding = 4;
// A C-runtime block keeps two words in front: the C runtime's address, then the zero owner.
constexpr size_t kSystemBlockFront = 2 * sizeof(uintptr_t);
static_assert(kSystemBlockFront == 16);

// The heap records and their locks live in static storage: exit-time destructors may free
// blocks after the memory system has shut down, and must still find the records.
bkHeap g_heaps[kMaxHeaps];
bkLock g_heapLocks[kMaxHeaps];
// Records in use so far (open or released); lookups by address look no further.
std::atomic<int> g_heapHighWater{0};

std::atomic<bkHeap*> g_mainHeap{nullptr};
std::atomic<bkHeap*> g_defaultHeap{nullptr};
thread_local bkHeap* t_defaultHeap = nullptr;
// Threads whose default heap is redirected; while none is, the thread-local is not read.
std::atomic<int> g_redirectedThreads{0};

bool g_memoryOpen = false;
uint32_t g_initFlags = kInitAlways;
const void* g_projectSettings = nullptr;
uint32_t g_initValue = 0;

std::atomic<uint8_t> g_zeroMarkers[kZeroSizeMarkers];
std::atomic<int> g_zeroMarkerCount{0};
static_assert(sizeof(std::atomic<uint8_t>) == 1, "one byte per zero-size marker");

alignas(16) unsigned char g_inflateState[kInflateStateBytes];
alignas(16) unsigned char g_inflateWindow[kInflateWindowBytes];
std::atomic<bool> g_inflateStateOut{false};
std::atomic<bool> g_inflateWindowOut{false};

inline uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

inline uintptr_t ReadOwnerWord(const void* block)
{
    uintptr_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(block) - sizeof word, sizeof word);
    return word;
}

inline bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The heap record an owner word names, or null when it names none.
bkHeap* HeapRecordAt(uintptr_t word)
{
    const uintptr_t first = Addr(&g_heaps[0]);
    if (word < first || word >= Addr(&g_heaps[kMaxHeaps]))
        return nullptr;
    if ((word - first) % sizeof(bkHeap) != 0)
        return nullptr;
    return reinterpret_cast<bkHeap*>(word);
}

inline bool IsZeroSizeMarker(const void* block)
{
    return Addr(block) >= Addr(&g_zeroMarkers[0]) && Addr(block) < Addr(&g_zeroMarkers[kZeroSizeMarkers]);
}

enum class Origin { Marker, System, Heap, Pool, Released, Foreign };

struct BlockOrigin {
    Origin origin;
    bkHeap* heap;
};

// Who owns a block. A block inside the range of a heap whose memory was released is
// recognised without touching that memory.
bool InsideOpenHeap(const void* block)
{
    const int used = g_heapHighWater.load(std::memory_order_acquire);
    const uintptr_t a = Addr(block);
    for (int i = 0; i < used; ++i) {
        const bkHeap& heap = g_heaps[i];
        if (heap.base != nullptr && (heap.flags & kHeapOpen) != 0 && a >= Addr(heap.base) &&
            a < Addr(heap.base) + heap.size)
            return true;
    }
    return false;
}

// Most blocks are the main heap's: that heap is the first record, so a block inside its range
// lies in no other open heap, and an owner word naming it settles the question. Null when the
// block is not known so to be the main heap's.
inline bkHeap* MainHeapOf(const void* block)
{
    bkHeap* main = g_mainHeap.load(std::memory_order_relaxed);
    if (main != &g_heaps[0])
        return nullptr;
    const uintptr_t a = Addr(block);
    if (a >= Addr(main->base) && a < Addr(main->base) + main->size && (main->flags & kHeapOpen) &&
        ReadOwnerWord(block) == Addr(main))
        return main;
    return nullptr;
}

[[gnu::noinline]] BlockOrigin Classify(const void* block)
{
    if (bkHeap* main = MainHeapOf(block))
        return {Origin::Heap, main};
    if (IsZeroSizeMarker(block))
        return {Origin::Marker, nullptr};
    bkHeap* inRange = nullptr;
    bkHeap* released = nullptr;
    const int used = g_heapHighWater.load(std::memory_order_acquire);
    const uintptr_t a = Addr(block);
    for (int i = 0; i < used; ++i) {
        bkHeap& heap = g_heaps[i];
        if (heap.base == nullptr || a < Addr(heap.base) || a >= Addr(heap.base) + heap.size)
            continue;
        if (heap.flags & kHeapOpen) {
            inRange = &heap;
            break;
        }
        released = &heap;
    }
    if (inRange == nullptr && released != nullptr)
        return {Origin::Released, released};
    const uintptr_t word = ReadOwnerWord(block);
    if (word == 0)
        return {inRange != nullptr ? Origin::Foreign : Origin::System, nullptr};
    bkHeap* owner = HeapRecordAt(word & ~kPoolBlockBits);
    if (owner == nullptr)
        return {Origin::Foreign, nullptr};
    if (!(owner->flags & kHeapOpen))
        return {Origin::Released, owner};
    if (word & kPoolBlockBit)
        return {Origin::Pool, owner};
    if (owner != inRange || (word & kPoolBlockBits) != 0)
        return {Origin::Foreign, nullptr};
    return {Origin::Heap, owner};
}

void PrintMadeHere(const char* file, int line)
{
    bkMessage(kAllocationMadeHere, file != nullptr ? file : kUnknownFile, line);
}

// Checks size and alignment of a request; prints and answers false for bad ones.
bool CheckRequest(const char* function, size_t size, uint32_t alignment, const char* file, int line)
{
    if (size > kMaxAllocSize) {
        bkMessage("%s: %llu bytes is more than any heap holds\n", function, (unsigned long long)size);
        PrintMadeHere(file, line);
        return false;
    }
    if (alignment != 0 && (!IsPowerOfTwo(alignment) || alignment > kMaxAlignment)) {
        bkMessage("%s: alignment %u is not a power of two up to %u\n", function, alignment, kMaxAlignment);
        PrintMadeHere(file, line);
        return false;
    }
    return true;
}

inline uint32_t EffectiveAlignment(uint32_t alignment)
{
    if (alignment == 0)
        return kDefaultAlignment;
    return std::max(alignment, kMinAlignment);
}

// Tries a pool under its heap's lock when the request asks for locking.
void* TryPool(HeapPool* pool, uint32_t rounded, size_t size, const AllocParams* params, uint32_t kind,
              uint32_t alignment, const char* file, int line)
{
    bkScopedLock guard;
    if ((params->flags & kAllocLock) && (pool->heap->flags & kHeapHasLock))
        guard.Acquire(pool->heap->lock);
    return bkPoolAlloc(pool, rounded, uint32_t(size), params, kind, alignment, (params->flags & kAllocDelayed) != 0,
                       file, line);
}

// A C-runtime block resized by the C runtime's allocator, keeping its alignment.
void* ResizeSystemBlock(void* block, size_t size, uint32_t alignment)
{
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - kSystemBlockFront, sizeof raw);
    const size_t oldUsable = _msize(raw) - (Addr(block) - Addr(raw));
    void* fresh = bkSystemAlloc(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    std::memcpy(fresh, block, std::min(oldUsable, size));
    bkSystemFree(block);
    return fresh;
}

inline void FreeHeapBlock(bkHeap* heap, void* block, int lockFlag)
{
    if ((heap->flags & kHeapRecycle) && bkThreadCacheFree(heap, block))
        return;
    bkScopedLock guard;
    if (lockFlag && (heap->flags & kHeapHasLock))
        guard.Acquire(heap->lock);
    heap->backEnd->free(block, heap);
}

} // namespace

void CopyAllocationDescriptor(AllocParams* dest, const AllocParams* src)
{
    dest->heap = src->heap;
    dest->category = src->category;
    dest->flags = src->flags;
    dest->tag = src->tag;
    dest->mode = src->mode;
    dest->pool = src->pool;
}

int bkSetInitParams(const void* projectSettings, uint32_t value, uint32_t initFlags)
{
    g_projectSettings = projectSettings;
    g_initValue = value;
    g_initFlags = initFlags | kInitAlways;
    return 1;
}

uint32_t bkGetInitFlags()
{
    return g_initFlags;
}

int bkHeapIndex(const bkHeap* heap)
{
    return int(heap - g_heaps);
}

bkHeap* bkGetMainHeap()
{
    return g_mainHeap.load(std::memory_order_acquire);
}

bkHeap* bkGetDefaultHeap()
{
    if (g_redirectedThreads.load(std::memory_order_relaxed) != 0 && t_defaultHeap != nullptr)
        return t_defaultHeap;
    return g_defaultHeap.load(std::memory_order_acquire);
}

bkHeap* bkSetDefaultHeap(bkHeap* heap)
{
    bkHeap* previous = bkGetDefaultHeap();
    if (heap != nullptr && t_defaultHeap == nullptr)
        g_redirectedThreads.fetch_add(1);
    else if (heap == nullptr && t_defaultHeap != nullptr)
        g_redirectedThreads.fetch_sub(1);
    t_defaultHeap = heap;
    return previous;
}

namespace {

// Inline for the allocation's fast path.
inline bkHeap* ResolvedHeap(bkHeap* heap, uint32_t flags)
{
    if (heap != nullptr)
        return heap;
    bkHeap* main = bkGetMainHeap();
    return ((flags & kAllocMainHeap) && main != nullptr) ? main : bkGetDefaultHeap();
}

} // namespace

void bkResolveHeap(bkHeap** heap, uint32_t flags)
{
    *heap = ResolvedHeap(*heap, flags);
}

// ---- Start-up and heaps ----

int bkInitMemory(void* memory, uint64_t size, uint64_t reserve)
{
    if (g_memoryOpen) {
        bkMessage("bkInitMemory: the memory system is already started\n");
        return 0;
    }
    bkResetZeroSizeMarkers();
    bkLock* memoryLock = bkGetMemoryLock();
    if (!(memoryLock->state & kLockCreated))
        memoryLock->Init(kLockSpinCount);
    for (bkLock& lock : g_heapLocks)
        lock.state |= kLockConstructed;

    const uint32_t hash = bkCreateHeap(kDefaultHeapName, memory, size, kAllocLock, kMaxHeapPools, reserve);
    if (hash == 0) {
        bkMessage("bkInitMemory: the \"%s\" heap could not be created\n", kDefaultHeapName);
        return 0;
    }
    bkHeap* heap = bkFindHeap(hash);
    heap->flags |= kHeapRecycle;
    g_mainHeap.store(heap, std::memory_order_release);
    g_defaultHeap.store(heap, std::memory_order_release);
    bkInitDelayedFree();
    g_memoryOpen = true;
    return 1;
}

void bkShutdownMemory()
{
    if (!g_memoryOpen)
        return;
    bkShutdownDelayedFree();
    for (;;) {
        bkHeap* smallest = nullptr;
        for (bkHeap& heap : g_heaps) {
            if ((heap.flags & kHeapOpen) && (smallest == nullptr || heap.size < smallest->size))
                smallest = &heap;
        }
        if (smallest == nullptr)
            break;
        bkCloseHeap(smallest);
    }
    g_memoryOpen = false;
    g_mainHeap.store(nullptr, std::memory_order_release);
    g_defaultHeap.store(nullptr, std::memory_order_release);
    bkSetDefaultHeap(nullptr);
    bkGetMemoryLock()->Destroy();
}

uint32_t bkCreateHeap(const char* name, void* memory, uint64_t size, uint32_t lockFlag, uint32_t poolCount,
                      uint64_t reserve)
{
    if (name == nullptr || name[0] == 0) {
        bkMessage("bkCreateHeap: a heap needs a name\n");
        return 0;
    }
    if (strnlen(name, kHeapNameSize) >= size_t(kHeapNameSize)) {
        bkMessage("bkCreateHeap: heap name \"%.*s...\" is longer than %d characters\n", kHeapNameSize - 1, name,
                  kHeapNameSize - 1);
        return 0;
    }
    const uint32_t hash = HashName(name);
    if (hash == 0) {
        bkMessage("bkCreateHeap: heap name \"%s\" hashes to 0\n", name);
        return 0;
    }
    bkLock* memoryLock = bkGetMemoryLock();
    if (!(memoryLock->state & kLockCreated)) {
        bkMessage("bkCreateHeap: the memory system is not started\n");
        return 0;
    }

    bkHeap* heap = nullptr;
    {
        bkScopedLock guard(memoryLock);
        for (bkHeap& other : g_heaps) {
            if ((other.flags & kHeapOpen) && other.nameHash == hash) {
                bkMessage("bkCreateHeap: a heap named \"%s\" already exists\n", name);
                return 0;
            }
        }
        int index = -1;
        for (int i = 0; i < kMaxHeaps; ++i) {
            if (!(g_heaps[i].flags & kHeapOpen)) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            bkMessage("bkCreateHeap: all %d heaps are in use\n", kMaxHeaps);
            return 0;
        }
        if ((hash == HashName(kDefaultHeapName) && (g_initFlags & kInitUseMaximumHeap)) ||
            hash == HashName(kExtendedHeapName)) {
            const uint64_t available = bGetMemoryStatus(nullptr);
            if (available == 0 || available < reserve) {
                bkMessage("bkCreateHeap: %llu bytes available, %llu must stay free\n", (unsigned long long)available,
                          (unsigned long long)reserve);
                return 0;
            }
            size = std::min<uint64_t>(available - reserve, kMaxHeapSize);
        }
        if (size > kMaxHeapSize) {
            bkMessage("bkCreateHeap: %llu bytes is more than a heap holds\n", (unsigned long long)size);
            return 0;
        }
        size &= ~uint64_t(kBlockGranule - 1);
        if (size <= kHeapMinSize) {
            bkMessage("bkCreateHeap: %llu bytes is too small for heap \"%s\"\n", (unsigned long long)size, name);
            return 0;
        }
        const bool reserved = memory == nullptr;
        if (reserved) {
            memory = bVirtualAlloc(size_t(size), nullptr);
            if (memory == nullptr) {
                bkMessage("bkCreateHeap: %llu bytes of memory could not be reserved for heap \"%s\"\n",
                          (unsigned long long)size, name);
                return 0;
            }
        } else if (Addr(memory) % kBlockGranule != 0) {
            bkMessage("bkCreateHeap: memory for heap \"%s\" is not %u-byte aligned\n", name, kBlockGranule);
            return 0;
        }

        // Released ranges that this memory reuses hold live blocks again.
        for (bkHeap& other : g_heaps) {
            if ((other.flags & kHeapReleased) && other.base < static_cast<uint8_t*>(memory) + size &&
                static_cast<uint8_t*>(memory) < other.base + other.size) {
                other.base = nullptr;
                other.size = 0;
            }
        }
        heap = &g_heaps[index];
        bkMemClearAuto(heap, sizeof *heap);
        bkStrCopyN(heap->name, name, kHeapNameSize);
        heap->nameHash = hash;
        heap->base = static_cast<uint8_t*>(memory);
        heap->size = uint32_t(size);
        heap->lock = &g_heapLocks[index];
        heap->flags = kHeapOpen | (reserved ? kHeapOwnsMemory : 0);
        if (lockFlag & kAllocLock) {
            heap->lock->Init(kLockSpinCount);
            heap->flags |= kHeapHasLock;
        }
        if (g_heapHighWater.load() < index + 1)
            g_heapHighWater.store(index + 1, std::memory_order_release);
    }
    bkOpenHeap(heap, poolCount);
    return hash;
}

bkHeap* bkFindHeap(uint32_t nameHash)
{
    if (nameHash == 0)
        return nullptr;
    bkLock* memoryLock = bkGetMemoryLock();
    if (!(memoryLock->state & kLockCreated))
        return nullptr;
    bkScopedLock guard(memoryLock);
    for (bkHeap& heap : g_heaps) {
        if ((heap.flags & kHeapOpen) && heap.nameHash == nameHash)
            return &heap;
    }
    return nullptr;
}

void bkOpenHeap(bkHeap* heap, uint32_t poolCount)
{
    if (heap == nullptr || !(heap->flags & kHeapOpen))
        return;
    if (heap->poolIndex != nullptr) {
        bkFree(heap->poolIndex, 1);
        heap->poolIndex = nullptr;
        heap->pools = nullptr;
        heap->poolCapacity = 0;
    }
    bkScopedLock guard;
    if (heap->flags & kHeapHasLock)
        guard.Acquire(heap->lock);

    // Every block of the heap is forgotten, the ones threads keep cached among them.
    heap->cacheGeneration = bkNextCacheGeneration();
    heap->backEnd = bkGetHeapBackEnd();
    heap->freeBlocks = 0;
    heap->backEnd->init(heap);
    heap->leadingSlack = 0;
    heap->lastDelayedFrame = 0;
    heap->bytesUsed = 0;
    heap->blocksUsed = 0;
    heap->threshold = 0;
    heap->categoryDepth = 0;
    heap->categoryStack[0] = kDefaultCategory;
    heap->currentPool = nullptr;
    heap->poolCount = 0;
    heap->cachedPool = -1;

    if (poolCount == 0)
        return;
    const uint32_t count = std::min(poolCount, kMaxHeapPools);
    heap->flags |= kHeapPooling;
    AllocParams params;
    CopyAllocationDescriptor(&params, &MemoryCategoryTable[kMemCategoryHeapPoolHeaders]);
    if (params.heap == nullptr)
        params.heap = heap;
    if (params.heap == heap)
        params.flags &= ~kAllocLock;  // this heap's lock is already held
    // The index bytes come first; the records follow at their own alignment.
    const size_t recordsAt = (count + alignof(HeapPool) - 1) & ~(alignof(HeapPool) - 1);
    uint8_t* block = static_cast<uint8_t*>(
        bkAlloc(recordsAt + count * sizeof(HeapPool), &params, kAllocKindRaw, alignof(HeapPool), nullptr, 0));
    if (block == nullptr)
        return;
    heap->poolIndex = block;
    heap->pools = reinterpret_cast<HeapPool*>(block + recordsAt);
    heap->poolCapacity = count;
    for (uint32_t i = 0; i < count; ++i) {
        HeapPool* pool = new (&heap->pools[i]) HeapPool{};
        pool->start = nullptr;
    }
}

int bkCloseHeap(bkHeap* heap)
{
    if (heap == nullptr || !(heap->flags & kHeapOpen))
        return 0;
    bkDropDelayedFreesIn(heap->base, heap->size);
    if (heap->poolIndex != nullptr)
        bkFree(heap->poolIndex, 1);
    heap->poolIndex = nullptr;
    heap->pools = nullptr;
    heap->poolCapacity = 0;
    heap->poolCount = 0;
    heap->currentPool = nullptr;
    heap->cacheGeneration = bkNextCacheGeneration();
    const bool owned = (heap->flags & kHeapOwnsMemory) != 0;
    if (owned)
        bVirtualFree(heap->base);
    if (heap->flags & kHeapHasLock)
        heap->lock->Destroy();
    // Released memory keeps its range recorded: blocks freed into it later are dropped
    // without being looked at. Memory the caller gave stays readable and is the caller's.
    heap->flags = kHeapReleased;
    if (!owned) {
        heap->base = nullptr;
        heap->size = 0;
    }
    heap->nameHash = 0;
    // Allocations that named this heap through the default fall back to the main heap.
    bkHeap* expected = heap;
    g_mainHeap.compare_exchange_strong(expected, nullptr);
    expected = heap;
    g_defaultHeap.compare_exchange_strong(expected, g_mainHeap.load());
    if (t_defaultHeap == heap)
        bkSetDefaultHeap(nullptr);
    return 0;
}

// ---- Allocation ----

void* bkAllocZeroSize()
{
    if (g_zeroMarkerCount.load(std::memory_order_relaxed) >= kZeroSizeMarkers)
        return nullptr;
    for (std::atomic<uint8_t>& marker : g_zeroMarkers) {
        uint8_t expected = 0;
        if (marker.load(std::memory_order_relaxed) == 0 && marker.compare_exchange_strong(expected, 1)) {
            g_zeroMarkerCount.fetch_add(1);
            return &marker;
        }
    }
    return nullptr;
}

void bkResetZeroSizeMarkers()
{
    for (std::atomic<uint8_t>& marker : g_zeroMarkers)
        marker.store(0);
    g_zeroMarkerCount.store(0);
}

int bkCountZeroSizeMarkers()
{
    return g_zeroMarkerCount.load();
}

void* bkSystemAlloc(size_t size, uint32_t alignment)
{
    const size_t align = std::max<size_t>(alignment, sizeof(uintptr_t));
    if (size > SIZE_MAX - align - kSystemBlockFront)
        return nullptr;
    void* raw = malloc(size + align + kSystemBlockFront);
    if (raw == nullptr)
        return nullptr;
    const uintptr_t block = (Addr(raw) + kSystemBlockFront + align - 1) & ~uintptr_t(align - 1);
    const uintptr_t zero = 0;
    std::memcpy(reinterpret_cast<void*>(block - sizeof(uintptr_t)), &zero, sizeof zero);
    std::memcpy(reinterpret_cast<void*>(block - kSystemBlockFront), &raw, sizeof raw);
    return reinterpret_cast<void*>(block);
}

void bkSystemFree(void* block)
{
    if (block == nullptr)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - kSystemBlockFront, sizeof raw);
    free(raw);
}

bkHeap* bkFindBlockHeap(const void* block, int* pool)
{
    if (block == nullptr)
        return nullptr;
    const uintptr_t word = ReadOwnerWord(block);
    if (word == 0)
        return nullptr;
    if (word & kPoolBlockBit) {
        if (pool != nullptr)
            *pool = 1;
        return HeapRecordAt(word & ~kPoolBlockBits);
    }
    return HeapRecordAt(word);
}

void* bkAlloc(size_t size, const AllocParams* params, uint32_t kind, uint32_t alignment, const char* file, int line)
{
    // The common small request first: straight to the thread's cache when nothing else
    // (a pool, delayed release, marking, the C runtime) has a say in it.
    constexpr uint32_t kUncachedFlags = kAllocDelayed | kAllocMark | kAllocSystemFirst;
    if (size - 1 < kThreadCacheMaxData && alignment <= kDefaultAlignment && (alignment & (alignment - 1)) == 0) {
        const AllocParams* p = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
        if (!(p->flags & kUncachedFlags) && p->mode <= kPlaceBySize &&
            (p->pool == nullptr || (p->flags & kAllocNoPool))) {
            bkHeap* heap = ResolvedHeap(p->heap, p->flags);
            if (heap != nullptr && (heap->flags & (kHeapOpen | kHeapRecycle)) == (kHeapOpen | kHeapRecycle) &&
                (heap->currentPool == nullptr || (p->flags & kAllocNoPool))) {
                const uint32_t rounded = uint32_t((size + kSizeRounding - 1) & ~size_t(kSizeRounding - 1));
                if (void* block = bkThreadCacheAlloc(heap, rounded, EffectiveAlignment(alignment), kind, p))
                    return block;
            }
        }
    }
    if (size == 0) {
        if (void* marker = bkAllocZeroSize())
            return marker;
    }
    if (!CheckRequest("bkAlloc", size, alignment, file, line))
        return nullptr;
    const uint32_t rounded = uint32_t((size + kSizeRounding - 1) & ~size_t(kSizeRounding - 1));
    if (params == nullptr)
        params = &MemoryCategoryTable[kMemCategoryDefault];
    alignment = EffectiveAlignment(alignment);
    bool poolsAllowed = !(params->flags & kAllocNoPool);

    if (params->pool != nullptr && poolsAllowed) {
        if (void* block = TryPool(params->pool, rounded, size, params, kind, alignment, file, line))
            return block;
    }

    bkHeap* heap = params->heap;
    bkResolveHeap(&heap, params->flags);
    const bool open = heap != nullptr && (heap->flags & kHeapOpen);
    if (!open || (params->flags & kAllocSystemFirst)) {
        if (void* block = bkSystemAlloc(rounded, alignment))
            return block;
        if (!open) {
            bkMessage("bkAlloc: the C runtime has no block of %u bytes\n", rounded);
            PrintMadeHere(file, line);
            return nullptr;
        }
        poolsAllowed = false;
    }

    int mode = params->mode;
    if (mode == kPlaceBySize)
        mode = rounded >= heap->threshold ? kPlaceTopDown : kPlaceBottomUp;

    // Small requests that no pool takes refill the thread's cache from the heap below.
    const bool cacheable = (heap->flags & kHeapRecycle) && rounded <= kThreadCacheMaxData && mode <= kPlaceTopDown &&
                           !(params->flags & kUncachedFlags) && (heap->currentPool == nullptr || !poolsAllowed);

    bkScopedLock guard;
    if ((params->flags & kAllocLock) && (heap->flags & kHeapHasLock))
        guard.Acquire(heap->lock);

    if (HeapPool* pool = heap->currentPool; pool != nullptr && params->pool == nullptr && poolsAllowed) {
        if (void* block = bkPoolAlloc(pool, rounded, uint32_t(size), params, kind, alignment,
                                      (params->flags & kAllocDelayed) != 0, file, line))
            return block;
    }
    if (cacheable) {
        if (void* block = bkThreadCacheRefill(heap, rounded, alignment, kind, params))
            return block;
        if (void* block = bkThreadCacheCarveRun(heap, rounded, alignment, mode, kind, params))
            return block;
    }
    if (params->flags & kAllocDelayed)
        kind |= kAllocKindDelayed;
    if (params->flags & kAllocMark)
        kind |= kAllocKindMarked;
    // A cacheable block takes its whole class, so that once freed it serves any request of
    // the class from the cache; it keeps the bytes above the request as slack.
    const uint32_t carved = cacheable ? std::max(rounded, bkThreadCacheClassSize(rounded)) : rounded;
    void* block = heap->backEnd->allocate(heap, carved, uint32_t(size), alignment, mode, kind, params);
    if (block == nullptr && (heap->flags & kHeapRecycle)) {
        // This thread's cached blocks may be what the heap is missing.
        bkThreadCacheFlush(heap);
        block = heap->backEnd->allocate(heap, carved, uint32_t(size), alignment, mode, kind, params);
        if (block == nullptr && carved != rounded)
            block = heap->backEnd->allocate(heap, rounded, uint32_t(size), alignment, mode, kind, params);
    }
    if (block != nullptr && cacheable)
        bkThreadCachePin(block, rounded);
    if (block == nullptr) {
        bkMessage("bkAlloc: no room for %u bytes in heap \"%s\"\n", rounded, heap->name);
        PrintMadeHere(file, line);
    }
    return block;
}

void bkFree(void* block, int lockFlag)
{
    if (block == nullptr)
        return;
    if (bkHeap* main = MainHeapOf(block)) [[likely]] {
        FreeHeapBlock(main, block, lockFlag);
        return;
    }
    const BlockOrigin owner = Classify(block);
    switch (owner.origin) {
    case Origin::Marker: {
        auto* marker = static_cast<std::atomic<uint8_t>*>(block);
        if (marker->exchange(0) != 0)
            g_zeroMarkerCount.fetch_sub(1);
        return;
    }
    case Origin::System:
        bkSystemFree(block);
        return;
    case Origin::Released:
        // Its heap and all its blocks were released at once; nothing is left to free.
        return;
    case Origin::Foreign:
        bkMessage("bkFree: %p is not a block of the memory system\n", block);
        return;
    case Origin::Pool: {
        bkScopedLock guard;
        if (lockFlag && (owner.heap->flags & kHeapHasLock))
            guard.Acquire(owner.heap->lock);
        if (!bkPoolFree(owner.heap, block))
            bkMessage("bkFree: pool block %p lies in no pool of heap \"%s\"\n", block, owner.heap->name);
        return;
    }
    case Origin::Heap:
        FreeHeapBlock(owner.heap, block, lockFlag);
        return;
    }
}

void bkFreeBlock(void* block)
{
    bkFree(block, 1);
}

void* bkRealloc(void* block, size_t size, const AllocParams* params, uint32_t alignment, const char* file, int line)
{
    if (params == nullptr)
        params = &MemoryCategoryTable[kMemCategoryDefault];
    if (block == nullptr)
        return bkAlloc(size, params, kAllocKindRaw, alignment, file, line);
    if (size == 0) {
        bkFree(block, 1);
        return bkAlloc(0, params, kAllocKindRaw, alignment, file, line);
    }
    if (!CheckRequest("bkRealloc", size, alignment, file, line))
        return nullptr;
    const BlockOrigin owner = Classify(block);
    switch (owner.origin) {
    case Origin::Marker: {
        void* fresh = bkAlloc(size, params, kAllocKindRaw, alignment, file, line);
        if (fresh != nullptr)
            bkFree(block, 1);
        return fresh;
    }
    case Origin::System:
        return ResizeSystemBlock(block, size, EffectiveAlignment(alignment));
    case Origin::Released:
    case Origin::Foreign:
        bkMessage("bkRealloc: %p is not a live block of the memory system\n", block);
        PrintMadeHere(file, line);
        return nullptr;
    case Origin::Pool: {
        const uint32_t rounded = uint32_t((size + kSizeRounding - 1) & ~size_t(kSizeRounding - 1));
        bkScopedLock guard;
        if ((params->flags & kAllocLock) && (owner.heap->flags & kHeapHasLock))
            guard.Acquire(owner.heap->lock);
        HeapPool* pool = bkFindPoolOfBlock(owner.heap, block);
        if (pool == nullptr) {
            bkMessage("bkRealloc: pool block %p lies in no pool of heap \"%s\"\n", block, owner.heap->name);
            return nullptr;
        }
        if (bkPoolGrowLast(pool, block, rounded))
            return block;
        // A pool block does not record its size: copy what the new size asks for, up to the
        // pool's end.
        AllocParams moved;
        CopyAllocationDescriptor(&moved, params);
        if (moved.heap == nullptr)
            moved.heap = owner.heap;
        void* fresh = bkAlloc(size, &moved, kAllocKindRaw, alignment, file, line);
        if (fresh == nullptr)
            return nullptr;
        CopyMemoryAligned(fresh, block, std::min<size_t>(size, size_t(pool->limit - static_cast<uint8_t*>(block))));
        bkFree(block, 0);
        return fresh;
    }
    case Origin::Heap: {
        const uint32_t rounded = uint32_t((size + kSizeRounding - 1) & ~size_t(kSizeRounding - 1));
        bkScopedLock guard;
        if ((params->flags & kAllocLock) && (owner.heap->flags & kHeapHasLock))
            guard.Acquire(owner.heap->lock);
        return owner.heap->backEnd->resize(block, rounded, params, EffectiveAlignment(alignment), owner.heap);
    }
    }
    return nullptr;
}

void* bkNew(size_t size, const char* file, int line, uint8_t tag, uint32_t alignment, uint32_t flags)
{
    const AllocParams params{nullptr, bkGetHeapCategory(nullptr), flags | kAllocInternal, tag, kPlaceBySize, nullptr};
    return bkAlloc(size, &params, kAllocKindObject, alignment, file, line);
}

// ---- Queries and settings ----

uint32_t bkGetHeapFreeSize(uint32_t* largest, bkHeap* heap, uint32_t alignment, uint32_t flags)
{
    alignment = EffectiveAlignment(alignment);
    bkResolveHeap(&heap, kAllocMainHeap);
    if (heap == nullptr || !(heap->flags & kHeapOpen))
        return 0;
    bkScopedLock guard;
    if (!(flags & kFreeSizeNoLock) && (heap->flags & kHeapHasLock))
        guard.Acquire(heap->lock);
    uint32_t blockLargest = 0;
    uint32_t free = heap->backEnd->freeSize(heap, alignment, largest != nullptr ? &blockLargest : nullptr);
    if (largest != nullptr)
        *largest = (flags & kFreeSizeKeepLarger) ? std::max(*largest, blockLargest) : blockLargest;
    if ((flags & kFreeSizeWithPools) && heap->pools != nullptr) {
        for (uint32_t i = 0; i < heap->poolCount; ++i) {
            const HeapPool& pool = heap->pools[heap->poolIndex[i]];
            if (pool.start == nullptr)
                continue;
            const uint8_t* from = bkGetPoolLiveCount(&pool) == 0 ? pool.start : pool.top;
            const uint32_t unused = uint32_t(pool.limit - from);
            free += unused;
            if ((flags & kFreeSizePoolRaisesLargest) && largest != nullptr && unused > *largest)
                *largest = unused;
        }
    }
    return free;
}

uint32_t bkSetHeapThreshold(uint32_t threshold, bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    if (heap == nullptr)
        return 0;
    heap->threshold = threshold;
    return threshold;
}

uint32_t bkGetHeapThreshold(bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    return heap != nullptr ? heap->threshold : 0;
}

uint32_t bkGetBlockSize(const void* block, int inUseFlag)
{
    // A caller's own buffer outside every heap has no size here; the word in front of it may
    // not even be readable (a buffer at the start of its pages).
    if (block == nullptr || !InsideOpenHeap(block))
        return 0;
    const BlockOrigin owner = Classify(block);
    if (owner.origin != Origin::Heap)
        return 0;
    return owner.heap->backEnd->usableSize(const_cast<void*>(block), inUseFlag);
}

int bkPushHeapCategory(const char* name, bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    if (heap == nullptr || heap->categoryDepth >= uint32_t(kHeapCategoryStackSize - 1))
        return 0;
    heap->categoryStack[++heap->categoryDepth] = name;
    return 1;
}

int bkPopHeapCategory(bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    if (heap == nullptr || heap->categoryDepth == 0)
        return 0;
    --heap->categoryDepth;
    return 1;
}

const char* bkGetHeapCategory(bkHeap* heap)
{
    bkResolveHeap(&heap, kAllocMainHeap);
    if (heap == nullptr)
        return nullptr;
    return heap->categoryStack[heap->categoryDepth];
}

uint32_t bkGetAllocationFootprint(uint32_t size)
{
    uint32_t data = (size + kSizeRounding - 1) & ~(kSizeRounding - 1);
    data = std::max(data, kBlockMinData);
    data = (data + kBlockGranule - 1) & ~(kBlockGranule - 1);
    return data + kBlockSplitMargin;
}

// ---- Inflater hooks ----

void* bkInflateAlloc(void*, unsigned items, unsigned size)
{
    const uint64_t bytes = uint64_t(items) * size;
    bool expected = false;
    if (bytes == kInflateStateBytes && g_inflateStateOut.compare_exchange_strong(expected, true))
        return g_inflateState;
    expected = false;
    if (bytes == kInflateWindowBytes && g_inflateWindowOut.compare_exchange_strong(expected, true))
        return g_inflateWindow;
    if (bytes > kMaxAllocSize) {
        bkMessage("bkInflateAlloc: %u items of %u bytes is more than any heap holds\n", items, size);
        return nullptr;
    }
    return bkAlloc(size_t(bytes), &MemoryCategoryTable[kMemCategoryDecompressionWindow], kAllocKindRaw, 0, nullptr, 0);
}

void bkInflateFree(void*, void* block)
{
    if (block == g_inflateState)
        g_inflateStateOut.store(false);
    else if (block == g_inflateWindow)
        g_inflateWindowOut.store(false);
    else
        bkFree(block, 1);
}
