#include "platform/kernel/memory/heap_backend.h"

#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/memory_copy.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr uint32_t kHeaderSize = kBlockHeaderSize;
// Size classes: class 0 up to kClassZeroLimit bytes, the last class above kLastClassFrom.
constexpr uint32_t kClassZeroLimit = 64;
constexpr uint32_t kClassZeroSpan = 32;
constexpr uint32_t kLastClassFrom = 0x200000;
constexpr uint32_t kLastClassBase = 0x100000;
constexpr int kClassShift = 6;
constexpr int kClassSpanShift = 5;
constexpr int kWalkStackDepth = 64;

// Tree links, kept in a free block's first data bytes.
struct FreeLinks {
    bkBlockHeader* parent;
    bkBlockHeader* smaller;
    bkBlockHeader* larger;
    bkBlockHeader* same;
};
static_assert(sizeof(FreeLinks) <= kBlockMinData, "links fit in the smallest block");

inline FreeLinks* Links(bkBlockHeader* block)
{
    return reinterpret_cast<FreeLinks*>(reinterpret_cast<uint8_t*>(block) + kHeaderSize);
}

inline uint8_t* Start(bkBlockHeader* block)
{
    return reinterpret_cast<uint8_t*>(block);
}

inline uint8_t* Data(bkBlockHeader* block)
{
    return Start(block) + kHeaderSize;
}

inline uint8_t* End(bkBlockHeader* block)
{
    return Start(block) + block->size;
}

inline bkBlockHeader* HeaderOf(void* block)
{
    return reinterpret_cast<bkBlockHeader*>(static_cast<uint8_t*>(block) - kHeaderSize);
}

inline bool IsFree(const bkBlockHeader* block)
{
    return !(block->flags & kBlockInUse);
}

inline uint8_t* AlignUp(uint8_t* p, uint32_t alignment)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~uintptr_t(alignment - 1));
}

inline uint8_t* AlignDown(uint8_t* p, uint32_t alignment)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(alignment - 1));
}

inline uint32_t RoundToGranule(uint32_t size)
{
    return (size + kBlockGranule - 1) & ~(kBlockGranule - 1);
}

// A new header in the heap's memory, not yet linked or filed.
bkBlockHeader* MakeBlock(bkHeap* heap, uint8_t* at, uint32_t size)
{
    auto* block = reinterpret_cast<bkBlockHeader*>(at);
    block->next = nullptr;
    block->prev = nullptr;
    block->offset = uint32_t(at - heap->base);
    block->size = size;
    block->slack = 0;
    block->flags = 0;
    block->tag = 0;
    block->pinned = 0;
    block->category = nullptr;
    block->heap = heap;
    return block;
}

// Puts `block` into the address list right after `after` (at the front when null).
void LinkAfter(bkHeap* heap, bkBlockHeader* after, bkBlockHeader* block)
{
    bkBlockHeader* next = after != nullptr ? after->next : heap->area.first;
    block->prev = after;
    block->next = next;
    if (after != nullptr)
        after->next = block;
    else
        heap->area.first = block;
    if (next != nullptr)
        next->prev = block;
    else
        heap->area.last = block;
}

void Unlink(bkHeap* heap, bkBlockHeader* block)
{
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        heap->area.first = block->next;
    if (block->next != nullptr)
        block->next->prev = block->prev;
    else
        heap->area.last = block->prev;
}

// A block in a thread cache is handed out without the heap's lock, and its slack set then,
// while a thread holding the lock may release or carve its upper neighbour and take the
// slack or add a gap to it. Only these single loads and stores touch a slack that way; any
// order of them leaves the block at least as large as the request it was handed out for.
// A pinned block's slack is never touched by a neighbour: a gap only grows its size, which
// the thread freeing the block without the lock reads whole (either value is a size it has).
inline uint16_t LoadSlack(const bkBlockHeader* block)
{
    return __atomic_load_n(&block->slack, __ATOMIC_RELAXED);
}

inline void StoreSlack(bkBlockHeader* block, uint16_t slack)
{
    __atomic_store_n(&block->slack, slack, __ATOMIC_RELAXED);
}

inline uint32_t LoadSize(const bkBlockHeader* block)
{
    return __atomic_load_n(&block->size, __ATOMIC_RELAXED);
}

// The slack a neighbour's release or carve may take back: none of a pinned block's.
inline uint16_t TakableSlack(const bkBlockHeader* block)
{
    return block != nullptr && block->pinned == 0 ? LoadSlack(block) : 0;
}

// A parked block's bytes are out of the heap's count in use until it is handed out again,
// so slack that moves into or out of it moves no count.
inline bool CountedInUse(const bkBlockHeader* block)
{
    return !(block->flags & kBlockParked);
}

// ---- Free-block trees ----

void File(bkHeap* heap, bkBlockHeader* block)
{
    FreeLinks* links = Links(block);
    links->smaller = nullptr;
    links->larger = nullptr;
    links->same = nullptr;
    links->parent = nullptr;
    bkBlockHeader*& root = heap->area.roots[bkHeapTreeIndex(block->size, heap->size)];
    ++heap->freeBlocks;
    if (root == nullptr) {
        root = block;
        return;
    }
    bkBlockHeader* node = root;
    for (;;) {
        FreeLinks* nodeLinks = Links(node);
        if (node->size == block->size) {
            // Same size: into the node's chain, right behind it.
            links->same = nodeLinks->same;
            if (links->same != nullptr)
                Links(links->same)->parent = block;
            nodeLinks->same = block;
            links->parent = node;
            return;
        }
        bkBlockHeader*& child = node->size < block->size ? nodeLinks->larger : nodeLinks->smaller;
        if (child == nullptr) {
            child = block;
            links->parent = node;
            return;
        }
        node = child;
    }
}

void Remove(bkHeap* heap, bkBlockHeader* block)
{
    FreeLinks* links = Links(block);
    bkBlockHeader* parent = links->parent;
    --heap->freeBlocks;
    if (parent != nullptr && Links(parent)->same == block) {
        Links(parent)->same = links->same;
        if (links->same != nullptr)
            Links(links->same)->parent = parent;
        return;
    }
    bkBlockHeader* replacement;
    if (links->same != nullptr) {
        replacement = links->same;
        FreeLinks* r = Links(replacement);
        r->smaller = links->smaller;
        r->larger = links->larger;
        if (r->smaller != nullptr)
            Links(r->smaller)->parent = replacement;
        if (r->larger != nullptr)
            Links(r->larger)->parent = replacement;
    } else if (links->smaller != nullptr && links->larger != nullptr) {
        // Every block of the larger subtree outgrows every block of the smaller one, so the
        // larger subtree hangs where the smaller subtree's largest path ends.
        replacement = links->smaller;
        bkBlockHeader* node = replacement;
        while (Links(node)->larger != nullptr)
            node = Links(node)->larger;
        Links(node)->larger = links->larger;
        Links(links->larger)->parent = node;
    } else {
        replacement = links->smaller != nullptr ? links->smaller : links->larger;
    }
    if (replacement != nullptr)
        Links(replacement)->parent = parent;
    if (parent == nullptr)
        heap->area.roots[bkHeapTreeIndex(block->size, heap->size)] = replacement;
    else if (Links(parent)->smaller == block)
        Links(parent)->smaller = replacement;
    else
        Links(parent)->larger = replacement;
}

// ---- Search ----

struct Search {
    bkHeap* heap;
    uint32_t size;       // data bytes
    uint32_t alignment;
    int mode;
    bkBlockHeader* first;
    bkBlockHeader* second;
    bool done;
};

inline bool Fits(const Search& s, bkBlockHeader* block, bool* exact)
{
    uint8_t* dataStart = AlignUp(Data(block), s.alignment);
    if (End(block) < dataStart + s.size)
        return false;
    *exact = End(block) == dataStart + s.size;
    return true;
}

// Keeps `block` when it is smaller than the choice so far.
inline void Keep(bkBlockHeader*& choice, bkBlockHeader* block)
{
    if (choice == nullptr || block->size < choice->size)
        choice = block;
}

void Consider(Search& s, bkBlockHeader* block)
{
    bool exact = false;
    if (!Fits(s, block, &exact))
        return;
    bkBlockHeader* boundary = s.heap->area.boundary;
    switch (s.mode) {
    case kPlaceBottomUp:
        if (block > boundary) {
            Keep(s.second, block);
        } else {
            Keep(s.first, block);
            s.done = exact && s.first == block;
        }
        break;
    case kPlaceTopDown:
        if (block >= boundary) {
            Keep(s.first, block);
            s.done = exact && s.first == block;
        } else {
            Keep(s.second, block);
        }
        break;
    case kPlaceLowestAddress:
        if (s.first == nullptr || block < s.first)
            s.first = block;
        break;
    case kPlaceHighestAddress:
        if (s.first == nullptr || block > s.first)
            s.first = block;
        break;
    case kPlaceFirstFit:
        s.first = block;
        s.done = true;
        break;
    default:
        Keep(s.first, block);
        s.done = exact && s.first == block;
        break;
    }
}

inline bool Exhaustive(const Search& s)
{
    return s.mode == kPlaceLowestAddress || s.mode == kPlaceHighestAddress;
}

// Depth first: a node and its same-size chain, then its smaller subtree (only when the
// node is larger than the request needs), then its larger subtree. Once a first choice
// exists, the walk only goes on down the current path.
void WalkTree(Search& s, bkBlockHeader* root)
{
    const uint32_t need = s.size + kHeaderSize;
    bkBlockHeader* stack[kWalkStackDepth];
    int depth = 0;
    bkBlockHeader* node = root;
    while (node != nullptr && !s.done) {
        Consider(s, node);
        if (node->size >= need) {
            for (bkBlockHeader* same = Links(node)->same; same != nullptr && !s.done; same = Links(same)->same) {
                Consider(s, same);
                // Equal sizes: only a block on the other side of the boundary could still
                // change the choice.
                if (s.first == same || (s.first != nullptr && s.first->size == same->size && !Exhaustive(s)))
                    break;
            }
        }
        if (s.done)
            break;
        bkBlockHeader* smaller = need < node->size ? Links(node)->smaller : nullptr;
        bkBlockHeader* larger = Links(node)->larger;
        if (s.first != nullptr && !Exhaustive(s)) {
            node = smaller != nullptr ? smaller : larger;
            continue;
        }
        if (smaller != nullptr) {
            if (larger != nullptr) {
                if (depth < kWalkStackDepth)
                    stack[depth++] = larger;
                else
                    WalkTree(s, larger);
            }
            node = smaller;
        } else if (larger != nullptr) {
            node = larger;
        } else if (depth > 0 && (s.first == nullptr || Exhaustive(s))) {
            node = stack[--depth];
        } else {
            node = nullptr;
        }
    }
}

bkBlockHeader* FindBlock(bkHeap* heap, uint32_t size, uint32_t alignment, int mode)
{
    Search s{heap, size, alignment, mode, nullptr, nullptr, false};
    for (int index = bkHeapTreeIndex(size + kHeaderSize, heap->size); index < kHeapTreeCount && !s.done; ++index) {
        if (bkBlockHeader* root = heap->area.roots[index]) {
            WalkTree(s, root);
            if (s.first != nullptr && !Exhaustive(s))
                break;
        }
    }
    return s.first != nullptr ? s.first : s.second;
}

// After the boundary block was allocated or grown: a free neighbour, else the nearest
// free block up the address list, else down it.
void ChooseBoundary(bkHeap* heap, bkBlockHeader* block)
{
    if (heap->freeBlocks == 0) {
        heap->area.boundary = block;
        return;
    }
    bkBlockHeader* prev = block->prev;
    bkBlockHeader* next = block->next;
    const bool prevFree = prev != nullptr && IsFree(prev);
    const bool nextFree = next != nullptr && IsFree(next);
    if (prevFree && nextFree) {
        heap->area.boundary = prev->size > next->size ? prev : next;
        return;
    }
    if (prevFree || nextFree) {
        heap->area.boundary = prevFree ? prev : next;
        return;
    }
    for (bkBlockHeader* up = next; up != nullptr; up = up->next) {
        if (IsFree(up)) {
            heap->area.boundary = up;
            return;
        }
    }
    for (bkBlockHeader* down = prev; down != nullptr; down = down->prev) {
        if (IsFree(down)) {
            heap->area.boundary = down;
            return;
        }
    }
    heap->area.boundary = block;
}

// Cuts `size` data bytes at `alignment` out of the free block `p`.
uint8_t* Carve(bkHeap* heap, bkBlockHeader* p, uint32_t size, uint32_t alignment, uint32_t kind,
               const AllocParams* params)
{
    Remove(heap, p);
    const bool wasBoundary = p == heap->area.boundary;
    const uint32_t whole = p->size;
    bkBlockHeader* prev = p->prev;
    bkBlockHeader* next = p->next;
    uint8_t* pStart = Start(p);
    uint8_t* pEnd = pStart + whole;
    bkBlockHeader* block;
    bkBlockHeader* front = nullptr;
    bkBlockHeader* back = nullptr;

    if (whole > size + kBlockSplitMargin || alignment > kBlockGranule) {
        const bool top = p > heap->area.boundary || (wasBoundary && size >= heap->threshold);
        uint8_t* data = top ? AlignDown(pEnd - size, alignment) : AlignUp(pStart + kHeaderSize, alignment);
        uint8_t* at = data - kHeaderSize;

        // The gap in front starts where the previous block's data ends: its slack comes back.
        uint8_t* gapStart = pStart;
        const uint32_t prevSlack = TakableSlack(prev);
        if (prevSlack != 0) {
            gapStart -= prevSlack;
            prev->size -= prevSlack;
            if (CountedInUse(prev))
                heap->bytesUsed -= prevSlack;
            StoreSlack(prev, 0);
        } else if (prev == nullptr && heap->leadingSlack != 0) {
            gapStart = heap->base;
            heap->bytesUsed -= heap->leadingSlack;
            heap->leadingSlack = 0;
        }
        Unlink(heap, p);
        const uint32_t gap = uint32_t(at - gapStart);
        bkBlockHeader* before = prev;
        if (gap > kBlockSlackLimit) {
            front = MakeBlock(heap, gapStart, gap);
            LinkAfter(heap, before, front);
            before = front;
        } else if (gap != 0) {
            if (prev != nullptr) {
                __atomic_store_n(&prev->size, prev->size + gap, __ATOMIC_RELAXED);
                if (prev->pinned == 0)
                    StoreSlack(prev, uint16_t(LoadSlack(prev) + gap));
                if (CountedInUse(prev))
                    heap->bytesUsed += gap;
            } else {
                heap->leadingSlack += gap;
                heap->bytesUsed += gap;
            }
        }
        block = MakeBlock(heap, at, size + kHeaderSize);
        LinkAfter(heap, before, block);
        const uint32_t rest = uint32_t(pEnd - (data + size));
        if (rest > kBlockSlackLimit) {
            back = MakeBlock(heap, data + size, rest);
            LinkAfter(heap, block, back);
        } else {
            block->size += rest;
            block->slack = uint16_t(rest);
        }
        (void)next;
    } else {
        block = p;
        block->slack = uint16_t(whole - size - kHeaderSize);
    }

    block->flags = uint8_t(kBlockInUse | (kind & kBlockKindBits));
    block->tag = params != nullptr ? params->tag : 0;
    block->category = params != nullptr ? params->category : nullptr;
    block->heap = heap;
    heap->bytesUsed += block->size;
    ++heap->blocksUsed;
    if (back != nullptr)
        File(heap, back);
    if (front != nullptr)
        File(heap, front);
    if (wasBoundary)
        ChooseBoundary(heap, block);
    return Data(block);
}

inline bool InsideHeap(const bkHeap* heap, const bkBlockHeader* block)
{
    const uint8_t* at = reinterpret_cast<const uint8_t*>(block);
    return at >= heap->base && at + kHeaderSize <= heap->base + heap->size && block->heap == heap &&
           block->offset == uint32_t(at - heap->base) && block->size >= kHeaderSize + kBlockMinData &&
           block->size <= uint32_t(heap->base + heap->size - at);
}

inline bool InUse(const bkBlockHeader* block)
{
    return (block->flags & (kBlockInUse | kBlockParked | kBlockThreadCached)) == kBlockInUse;
}

// Says what is wrong with a block that failed CheckBlock.
[[gnu::noinline, gnu::cold]] bool ReportBadBlock(const char* function, bkHeap* heap, void* data,
                                                 bkBlockHeader* block)
{
    if (!InsideHeap(heap, block))
        bkMessage("%s: %p is not a block of heap \"%s\"\n", function, data, heap->name);
    else
        bkMessage("%s: block %p of heap \"%s\" is not in use (freed twice?)\n", function, data, heap->name);
    return false;
}

// Cheap checks that `block` is a live block of `heap`.
inline bool CheckBlock(const char* function, bkHeap* heap, void* data, bkBlockHeader* block)
{
    if (InsideHeap(heap, block) && InUse(block)) [[likely]]
        return true;
    return ReportBadBlock(function, heap, data, block);
}

inline int RecycleIndex(uint32_t data)
{
    return int((data - kBlockMinData) / kBlockGranule);
}

// Blocks a recycle list holds at most: kRecycleDepth, or one for each kRecycleDepthSpan bytes
// of a larger heap, whose frames free more small blocks of a size at once.
inline uint32_t RecycleDepth(const bkHeap* heap)
{
    return std::max(kRecycleDepth, heap->size / kRecycleDepthSpan);
}

// Parks a freed small block; false when it does not qualify or its list is full.
bool Park(bkHeap* heap, bkBlockHeader* block)
{
    const uint32_t data = block->size - kHeaderSize;
    if (data > kRecycleMaxData)
        return false;
    const int index = RecycleIndex(data);
    if (heap->area.recycleCount[index] >= RecycleDepth(heap))
        return false;
    heap->bytesUsed -= block->size;
    --heap->blocksUsed;
    block->flags = kBlockInUse | kBlockParked;
    // The list is chosen by the whole block, slack included: the slack is the block's now, or
    // a freed neighbour would take it and leave the block smaller than its list promises.
    block->slack = 0;
    block->pinned = 0;
    Links(block)->same = heap->area.recycle[index];
    heap->area.recycle[index] = block;
    ++heap->area.recycleCount[index];
    return true;
}

// A parked block of `size` data bytes (or one granule more) at the alignment, or null.
bkBlockHeader* Unpark(bkHeap* heap, uint32_t size, uint32_t alignment)
{
    for (uint32_t data = size; data <= size + kBlockGranule && data <= kRecycleMaxData; data += kBlockGranule) {
        const int index = RecycleIndex(data);
        bkBlockHeader* block = heap->area.recycle[index];
        if (block == nullptr || (reinterpret_cast<uintptr_t>(Data(block)) & (alignment - 1)) != 0)
            continue;
        heap->area.recycle[index] = Links(block)->same;
        --heap->area.recycleCount[index];
        block->slack = uint16_t(data - size);
        return block;
    }
    return nullptr;
}

// ---- Operations ----

void Init(bkHeap* heap)
{
    bkMemClearAuto(&heap->area, sizeof heap->area);
    heap->freeBlocks = 0;
    bkBlockHeader* block = MakeBlock(heap, heap->base, heap->size);
    heap->area.first = block;
    heap->area.last = block;
    heap->area.boundary = block;
    File(heap, block);
}

uint32_t FreeSize(bkHeap* heap, uint32_t alignment, uint32_t* largest)
{
    const uint32_t used = heap->bytesUsed + kHeaderSize;
    const uint32_t free = heap->size > used ? heap->size - used : 0;
    if (largest == nullptr)
        return free;
    *largest = 0;
    for (int index = kHeapTreeCount - 1; index >= 0; --index) {
        bkBlockHeader* node = heap->area.roots[index];
        if (node == nullptr)
            continue;
        while (Links(node)->larger != nullptr)
            node = Links(node)->larger;
        uint8_t* dataStart = AlignUp(Data(node), std::max(alignment, kBlockGranule));
        *largest = End(node) > dataStart ? uint32_t(End(node) - dataStart) : 0;
        break;
    }
    return free;
}

void* Allocate(bkHeap* heap, uint32_t size, uint32_t, uint32_t alignment, int mode, uint32_t kind,
               const AllocParams* params)
{
    size = RoundToGranule(std::max(size, kBlockMinData));
    alignment = std::max(alignment, kBlockGranule);
    if (size > heap->size)
        return nullptr;
    if ((heap->flags & kHeapRecycle) && size <= kRecycleMaxData &&
        (mode == kPlaceBottomUp || mode == kPlaceTopDown)) {
        if (bkBlockHeader* block = Unpark(heap, size, alignment)) {
            block->flags = uint8_t(kBlockInUse | (kind & kBlockKindBits));
            block->tag = params != nullptr ? params->tag : 0;
            block->category = params != nullptr ? params->category : nullptr;
            heap->bytesUsed += block->size;
            ++heap->blocksUsed;
            return Data(block);
        }
    }
    bkBlockHeader* block = FindBlock(heap, size, alignment, mode);
    if (block == nullptr && (heap->flags & kHeapRecycle)) {
        bkFlushRecycleLists(heap);
        block = FindBlock(heap, size, alignment, mode);
    }
    if (block == nullptr)
        return nullptr;
    return Carve(heap, block, size, alignment, kind, params);
}

void Release(bkHeap* heap, bkBlockHeader* block);

void Free(void* data, bkHeap* heap)
{
    bkBlockHeader* block = HeaderOf(data);
    if (!CheckBlock("bkFree", heap, data, block))
        return;
    if (block->flags & kBlockDelayed) {
        block->flags = uint8_t((block->flags & ~kBlockDelayed) | kBlockDeferredOnce);
        if (bkDelayedFree(data, nullptr, 0, 1)) {
            heap->lastDelayedFrame = bkGetFrameCounter();
            return;
        }
    }
    if ((heap->flags & kHeapRecycle) && Park(heap, block))
        return;
    Release(heap, block);
}

// Returns a block in use to the trees, merging it with its free neighbours.
void Release(bkHeap* heap, bkBlockHeader* block)
{
    heap->bytesUsed -= block->size;
    --heap->blocksUsed;
    block->flags &= uint8_t(~kBlockInUse);
    block->slack = 0;
    block->pinned = 0;
    bool boundary = block == heap->area.boundary || block->size > heap->size / 2;

    bkBlockHeader* next = block->next;
    if (next != nullptr && IsFree(next)) {
        Remove(heap, next);
        boundary = boundary || next == heap->area.boundary;
        block->size += next->size;
        Unlink(heap, next);
    }
    bkBlockHeader* result = block;
    bkBlockHeader* prev = block->prev;
    if (prev != nullptr && IsFree(prev)) {
        Remove(heap, prev);
        boundary = boundary || prev == heap->area.boundary;
        prev->size += block->size;
        Unlink(heap, block);
        result = prev;
    } else if (const uint32_t prevSlack = TakableSlack(prev); prevSlack != 0) {
        // The previous block's slack joins this block.
        prev->size -= prevSlack;
        StoreSlack(prev, 0);
        if (CountedInUse(prev))
            heap->bytesUsed -= prevSlack;
        Unlink(heap, block);
        result = MakeBlock(heap, End(prev), prevSlack + block->size);
        LinkAfter(heap, prev, result);
    } else if (prev == nullptr && heap->leadingSlack != 0) {
        const uint32_t slack = heap->leadingSlack;
        heap->bytesUsed -= slack;
        heap->leadingSlack = 0;
        Unlink(heap, block);
        result = MakeBlock(heap, heap->base, slack + block->size);
        LinkAfter(heap, nullptr, result);
    }
    File(heap, result);
    if (boundary || !IsFree(heap->area.boundary))
        heap->area.boundary = result;
}

int FreeByCategory(const char* category, bkHeap* heap)
{
    int freed = 0;
    bkBlockHeader* block = heap->area.first;
    while (block != nullptr) {
        // The next block in use stays where it is whatever this free merges.
        bkBlockHeader* nextInUse = block->next;
        while (nextInUse != nullptr && IsFree(nextInUse))
            nextInUse = nextInUse->next;
        if (!IsFree(block) && !(block->flags & (kBlockParked | kBlockThreadCached)) && block->category != nullptr &&
            category != nullptr &&
            bkStrCmp(block->category, category, 0) == 0) {
            bkFree(Data(block), 1);
            ++freed;
        }
        block = nextInUse;
    }
    return freed;
}

void* Resize(void* data, uint32_t size, const AllocParams* params, uint32_t alignment, bkHeap* heap)
{
    bkBlockHeader* block = HeaderOf(data);
    if (!CheckBlock("bkRealloc", heap, data, block))
        return nullptr;
    const uint32_t requested = size;
    size = RoundToGranule(std::max(size, kBlockMinData));
    const uint32_t usable = block->size - block->slack - kHeaderSize;
    if (size == usable)
        return data;

    if (size > usable) {
        if (usable + block->slack >= size) {
            block->slack = uint16_t(block->slack - (size - usable));
            return data;
        }
        bkBlockHeader* next = block->next;
        if (next == nullptr || !IsFree(next) || usable + block->slack + next->size < size) {
            const AllocParams moved{heap, block->category,
                                    ((params != nullptr ? params->flags : 0) & ~kAllocLock) | kAllocInternal,
                                    block->tag, params != nullptr ? params->mode : kPlaceBySize, nullptr};
            const uint32_t kind = block->flags & (kBlockKindObject | kBlockKindRaw | kBlockDelayed | kBlockMarked);
            void* fresh = bkAlloc(requested, &moved, kind & ~kBlockDelayed, alignment, nullptr, 0);
            if (fresh == nullptr)
                return nullptr;
            CopyMemoryAligned(fresh, data, std::min(usable, requested));
            bkFree(data, 0);
            return fresh;
        }
        Remove(heap, next);
        block->size += next->size;
        heap->bytesUsed += next->size;
        Unlink(heap, next);
        if (next == heap->area.boundary)
            ChooseBoundary(heap, block);
    }

    uint32_t excess = block->size - kHeaderSize - size;
    if (excess == 0) {
        block->slack = 0;
        return data;
    }
    bool boundaryGone = false;
    bkBlockHeader* next = block->next;
    if (next != nullptr && IsFree(next)) {
        Remove(heap, next);
        boundaryGone = next == heap->area.boundary;
        block->size += next->size;
        heap->bytesUsed += next->size;
        excess += next->size;
        Unlink(heap, next);
    }
    if (excess <= kBlockSlackLimit) {
        block->slack = uint16_t(excess);
        if (boundaryGone)
            ChooseBoundary(heap, block);
        return data;
    }
    block->size -= excess;
    block->slack = 0;
    heap->bytesUsed -= excess;
    bkBlockHeader* rest = MakeBlock(heap, Data(block) + size, excess);
    LinkAfter(heap, block, rest);
    File(heap, rest);
    if (boundaryGone || !IsFree(heap->area.boundary))
        heap->area.boundary = rest;
    return data;
}

uint32_t UsableSize(void* data, int inUseFlag)
{
    int pool = 0;
    if (data == nullptr || bkFindBlockHeap(data, &pool) == nullptr || pool)
        return 0;
    bkBlockHeader* block = HeaderOf(data);
    if (inUseFlag && (IsFree(block) || (block->flags & (kBlockParked | kBlockThreadCached))))
        return 0;
    return block->size - block->slack - kHeaderSize;
}

void Mark(void* data)
{
    HeaderOf(data)->flags |= kBlockMarked;
}

void Unmark(void* data)
{
    HeaderOf(data)->flags &= uint8_t(~kBlockMarked);
}

constexpr bkHeapBackEnd kBackEnd = {Init, FreeSize, Allocate, Free, FreeByCategory, Resize, UsableSize, Mark, Unmark};

bool TreeHolds(bkHeap* heap, bkBlockHeader* wanted)
{
    bkBlockHeader* node = heap->area.roots[bkHeapTreeIndex(wanted->size, heap->size)];
    while (node != nullptr) {
        if (node->size == wanted->size) {
            for (bkBlockHeader* same = node; same != nullptr; same = Links(same)->same) {
                if (same == wanted)
                    return true;
            }
            return false;
        }
        node = node->size < wanted->size ? Links(node)->larger : Links(node)->smaller;
    }
    return false;
}

} // namespace

const bkHeapBackEnd* bkGetHeapBackEnd()
{
    return &kBackEnd;
}

int bkHeapTreeIndex(uint32_t size, uint32_t heapSize)
{
    int sizeClass;
    uint64_t e;
    uint64_t d;
    if (size <= kClassZeroLimit) {
        sizeClass = 0;
        e = 0;
        d = kClassZeroSpan;
    } else if (size > kLastClassFrom) {
        sizeClass = kHeapSizeClasses - 1;
        e = kLastClassBase;
        d = heapSize / 2;
    } else {
        sizeClass = (32 - __builtin_clz(size - 1)) - kClassShift;
        d = uint64_t(1) << (sizeClass + kClassSpanShift);
        e = d / 2;
    }
    const uint64_t m = (d + e) / 2;
    int sub;
    if (size < e + m)
        sub = 0;
    else if (size < e + d)
        sub = 1;
    else if (size < d + m)
        sub = 2;
    else
        sub = 3;
    return sizeClass * kHeapSubBuckets + sub;
}

void bkFlushRecycleLists(bkHeap* heap)
{
    for (int index = 0; index < kRecycleLists; ++index) {
        while (bkBlockHeader* block = heap->area.recycle[index]) {
            heap->area.recycle[index] = Links(block)->same;
            block->flags = kBlockInUse;
            block->slack = 0;
            // Counted as in use for a moment, so that releasing it keeps the counts right.
            heap->bytesUsed += block->size;
            ++heap->blocksUsed;
            Release(heap, block);
        }
        heap->area.recycleCount[index] = 0;
    }
}

int bkCheckHeap(bkHeap* heap)
{
    uint64_t total = heap->leadingSlack;
    uint32_t freeCount = 0;
    uint32_t usedBytes = heap->leadingSlack;
    uint32_t usedCount = 0;
    uint32_t parkedCount = 0;
    bool boundaryFound = false;
    uint8_t* expected = heap->base + heap->leadingSlack;
    bkBlockHeader* prev = nullptr;
    for (bkBlockHeader* block = heap->area.first; block != nullptr; block = block->next) {
        if (Start(block) != expected || block->prev != prev || block->heap != heap ||
            block->offset != uint32_t(Start(block) - heap->base)) {
            bkMessage("bkCheckHeap: block at offset %u breaks the address list\n", uint32_t(Start(block) - heap->base));
            return 0;
        }
        if (IsFree(block)) {
            ++freeCount;
            if (prev != nullptr && IsFree(prev)) {
                bkMessage("bkCheckHeap: free blocks touch at offset %u\n", block->offset);
                return 0;
            }
            if (!TreeHolds(heap, block)) {
                bkMessage("bkCheckHeap: free block at offset %u is not filed\n", block->offset);
                return 0;
            }
        } else if (block->flags & kBlockParked) {
            ++parkedCount;
        } else {
            ++usedCount;
            usedBytes += block->size;
        }
        boundaryFound = boundaryFound || block == heap->area.boundary;
        total += block->size;
        expected = End(block);
        prev = block;
    }
    uint32_t listed = 0;
    for (uint32_t count : heap->area.recycleCount)
        listed += count;
    if (prev != heap->area.last || total != heap->size || freeCount != heap->freeBlocks || listed != parkedCount ||
        usedCount != heap->blocksUsed || usedBytes != heap->bytesUsed || !boundaryFound) {
        bkMessage("bkCheckHeap: counts of heap \"%s\" are not current\n", heap->name);
        return 0;
    }
    return 1;
}

// ---- Thread caches ----

namespace {

struct alignas(kHeapRecordAlignment) ThreadCache {
    uint32_t generation;
    uint32_t depth;  // of the small lists
    bkHeap* heap;
    bkBlockHeader* lists[kThreadCacheClasses];
    uint32_t counts[kThreadCacheClasses];
};

// The class that serves `data` bytes (granules, at least kBlockMinData, at most
// kThreadCacheMaxData): the granule's own list up to kRecycleMaxData, then four classes to each
// doubling, of 5, 6, 7 and 8 quarters of its lower power of two.
inline int CeilClass(uint32_t data)
{
    if (data <= kRecycleMaxData)
        return RecycleIndex(data);
    const int e = 31 - __builtin_clz(data - 1);  // 2^e < data <= 2^(e+1)
    const uint32_t quarters = (data + (1u << (e - 2)) - 1) >> (e - 2);
    return kRecycleLists + (e - 8) * 4 + int(quarters - 5);
}

constexpr uint32_t ClassData(int index)
{
    if (index < kRecycleLists)
        return kBlockMinData + uint32_t(index) * kBlockGranule;
    const int k = index - kRecycleLists;
    return uint32_t(5 + k % 4) << (8 + k / 4 - 2);
}
static_assert(kRecycleMaxData == 256 && kThreadCacheMaxData == 8192, "four classes a doubling from 256 to 8192");

// The class a free block of `capacity` data bytes is listed in: the largest it holds; -1 when
// it is far larger than every class.
inline int FloorClass(uint32_t capacity)
{
    if (capacity > kThreadCacheMaxData)
        return capacity <= kThreadCacheMaxData + kBlockSplitMargin ? kThreadCacheClasses - 1 : -1;
    const int index = CeilClass(capacity);
    return ClassData(index) > capacity ? index - 1 : index;
}

// The depths of the large classes' lists, worked out once: a division on every free cost more
// than the rest of the free.
struct LargeListDepths {
    uint32_t depth[kThreadCacheClasses - kRecycleLists];
};
constexpr LargeListDepths MakeLargeListDepths()
{
    LargeListDepths table{};
    for (int index = kRecycleLists; index < kThreadCacheClasses; ++index)
        table.depth[index - kRecycleLists] =
            std::clamp<uint32_t>(kThreadCacheListBytes / ClassData(index), 4, kThreadCacheDepth);
    return table;
}
constexpr LargeListDepths kLargeListDepths = MakeLargeListDepths();

// Blocks a list holds at most, and moves to the heap at once when full.
inline uint32_t ListDepth(const ThreadCache* cache, int index)
{
    if (index < kRecycleLists)
        return cache->depth;
    return kLargeListDepths.depth[index - kRecycleLists];
}

// One cache per heap record, so a cache never changes heaps. The last one asked for is kept
// in front, with its heap and generation beside it, so that the common lookup (a thread mostly
// asks for one heap's) reads one line and no further.
struct alignas(kHeapRecordAlignment) ThreadCaches {
    ThreadCache* last;
    const bkHeap* lastHeap;
    uint32_t lastGeneration;
    ThreadCache* perHeap[kMaxHeaps];
};

std::atomic<uint32_t> g_cacheGeneration{0};
std::atomic<DWORD> g_cacheSlot{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> g_cacheExitSlot{FLS_OUT_OF_INDEXES};

inline bool CacheCurrent(const ThreadCache* cache)
{
    return (cache->heap->flags & kHeapOpen) && cache->generation == cache->heap->cacheGeneration;
}

// Blocks of a heap that forgot them are dropped, never touched.
void ForgetBlocks(ThreadCache* cache)
{
    bkMemClearAuto(cache->lists, sizeof cache->lists);
    bkMemClearAuto(cache->counts, sizeof cache->counts);
    cache->generation = cache->heap->cacheGeneration;
    cache->depth = bkThreadCacheDepth(cache->heap->size);
}

// Gives `count` blocks of one list (all when count is 0) back to the heap; the caller holds
// the heap's lock when it has one.
void ReturnList(ThreadCache* cache, int index, uint32_t count)
{
    bkHeap* heap = cache->heap;
    for (uint32_t moved = 0; cache->lists[index] != nullptr && (count == 0 || moved < count); ++moved) {
        bkBlockHeader* block = cache->lists[index];
        cache->lists[index] = block->cachedNext;
        --cache->counts[index];
        block->flags = kBlockInUse;
        block->category = nullptr;
        if (!Park(heap, block))
            Release(heap, block);
    }
}

// Files a block freed by this thread (its flags and slack already set) in its list; a full
// list first sends half its blocks back under the heap's lock.
[[gnu::noinline]] void SpillList(ThreadCache* cache, int index, uint32_t depth, bool locked)
{
    bkHeap* heap = cache->heap;
    bkScopedLock guard((!locked && (heap->flags & kHeapHasLock)) ? heap->lock : nullptr);
    ReturnList(cache, index, depth / 2);
}

inline void CacheBlock(ThreadCache* cache, int index, bkBlockHeader* block, bool locked)
{
    const uint32_t depth = ListDepth(cache, index);
    if (cache->counts[index] >= depth) [[unlikely]]
        SpillList(cache, index, depth, locked);
    block->cachedNext = cache->lists[index];
    cache->lists[index] = block;
    ++cache->counts[index];
}

void ReturnAll(ThreadCache* cache)
{
    if (!CacheCurrent(cache)) {
        ForgetBlocks(cache);
        return;
    }
    bkHeap* heap = cache->heap;
    bkScopedLock guard((heap->flags & kHeapHasLock) ? heap->lock : nullptr);
    for (int index = 0; index < kThreadCacheClasses; ++index)
        ReturnList(cache, index, 0);
}

using ShutdownInProgressFn = BOOLEAN(WINAPI*)();

// Looked up as the program starts, never from the exit callback below: that runs under the
// system's lock of fibre-local values, which a starting thread takes with the loader's lock
// held, so a lookup there (which takes the loader's lock) made a thread ending and a thread
// starting wait for each other for ever.
const ShutdownInProgressFn g_shutdownInProgress = reinterpret_cast<ShutdownInProgressFn>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));

// True once the process is ending: other threads may have been ended while they held a
// heap's lock, so the exiting thread must not wait for one.
bool ProcessIsEnding()
{
    return g_shutdownInProgress != nullptr && g_shutdownInProgress() != 0;
}

// Runs as the thread ends, under the system's lock of fibre-local values: it takes the heaps'
// locks and must take no lock of the system's (the loader's) meanwhile.
void WINAPI ThreadExit(void* value)
{
    auto* caches = static_cast<ThreadCaches*>(value);
    // The cached blocks go with the process's memory.
    if (caches == nullptr || ProcessIsEnding())
        return;
    for (ThreadCache* cache : caches->perHeap) {
        if (cache != nullptr) {
            ReturnAll(cache);
            bkSystemFree(cache);
        }
    }
    bkSystemFree(caches);
}

DWORD CacheSlot()
{
    DWORD slot = g_cacheSlot.load(std::memory_order_acquire);
    if (slot != TLS_OUT_OF_INDEXES)
        return slot;
    // First use in the process; a thread that loses the race gives its slots back.
    DWORD fresh = TlsAlloc();
    DWORD exitSlot = FlsAlloc(ThreadExit);
    DWORD expected = TLS_OUT_OF_INDEXES;
    if (g_cacheSlot.compare_exchange_strong(expected, fresh)) {
        g_cacheExitSlot.store(exitSlot);
        return fresh;
    }
    TlsFree(fresh);
    FlsFree(exitSlot);
    return expected;
}

// The thread's value of a slot: read from the thread's own block for the first slots, as
// TlsGetValue does, without the call (every cached request asks it). The gs segment is based
// at the thread's block, so the slot is one load.
constexpr DWORD kThreadBlockSlots = 64;
static_assert(offsetof(TEB, TlsSlots) == 0x1480, "the thread block's slots");
inline void* ThreadValue(DWORD slot)
{
    if (slot < kThreadBlockSlots) {
        void* value;
        asm("movq %%gs:0x1480(,%q1,8), %0" : "=r"(value) : "r"(uint64_t(slot)));
        return value;
    }
    return TlsGetValue(slot);
}

ThreadCache* CacheForSlow(bkHeap* heap, bool create, DWORD slot, ThreadCaches* caches);

// The calling thread's cache of the heap; made when `create` is set and there is none.
inline ThreadCache* CacheFor(bkHeap* heap, bool create)
{
    const DWORD slot = g_cacheSlot.load(std::memory_order_acquire);
    auto* caches = slot != TLS_OUT_OF_INDEXES ? static_cast<ThreadCaches*>(ThreadValue(slot)) : nullptr;
    if (caches != nullptr && caches->lastHeap == heap && caches->lastGeneration == heap->cacheGeneration)
        return caches->last;
    return CacheForSlow(heap, create, slot, caches);
}

ThreadCache* CacheForSlow(bkHeap* heap, bool create, DWORD slot, ThreadCaches* caches)
{
    if (slot == TLS_OUT_OF_INDEXES) {
        slot = CacheSlot();
        if (slot == TLS_OUT_OF_INDEXES)
            return nullptr;
        caches = static_cast<ThreadCaches*>(ThreadValue(slot));
    }
    if (caches == nullptr) {
        if (!create)
            return nullptr;
        // On lines of their own: another thread's records never share a line with these.
        caches = static_cast<ThreadCaches*>(bkSystemAlloc(sizeof(ThreadCaches), kHeapRecordAlignment));
        if (caches == nullptr)
            return nullptr;
        bkMemClearAuto(caches, sizeof *caches);
        TlsSetValue(slot, caches);
        const DWORD exitSlot = g_cacheExitSlot.load();
        if (exitSlot != FLS_OUT_OF_INDEXES)
            FlsSetValue(exitSlot, caches);
    }
    ThreadCache*& cache = caches->perHeap[bkHeapIndex(heap)];
    if (cache == nullptr) {
        if (!create)
            return nullptr;
        cache = static_cast<ThreadCache*>(bkSystemAlloc(sizeof(ThreadCache), kHeapRecordAlignment));
        if (cache == nullptr)
            return nullptr;
        cache->heap = heap;
        ForgetBlocks(cache);
    } else if (cache->generation != heap->cacheGeneration) {
        ForgetBlocks(cache);
    }
    caches->last = cache;
    caches->lastHeap = heap;
    caches->lastGeneration = cache->generation;
    return cache;
}

} // namespace

uint32_t bkNextCacheGeneration()
{
    return g_cacheGeneration.fetch_add(1) + 1;
}

uint32_t bkThreadCacheDepth(uint32_t heapSize)
{
    return std::clamp(heapSize / kThreadCacheDepthSpan, kThreadCacheDepth, kThreadCacheMaxDepth);
}

uint32_t bkThreadCacheClassSize(uint32_t size)
{
    const uint32_t data = RoundToGranule(std::max(size, kBlockMinData));
    return data <= kThreadCacheMaxData ? ClassData(CeilClass(data)) : 0;
}

void bkThreadCachePin(void* data, uint32_t size)
{
    bkBlockHeader* block = HeaderOf(data);
    size = RoundToGranule(std::max(size, kBlockMinData));
    const uint32_t capacity = block->size - kHeaderSize;
    block->pinned = 1;
    if (capacity >= size)
        StoreSlack(block, uint16_t(std::min<uint32_t>(capacity - size, UINT16_MAX)));
}

void* bkThreadCacheAlloc(bkHeap* heap, uint32_t size, uint32_t alignment, uint32_t kind, const AllocParams* params)
{
    size = RoundToGranule(std::max(size, kBlockMinData));
    if (size > kThreadCacheMaxData)
        return nullptr;
    ThreadCache* cache = CacheFor(heap, false);
    if (cache == nullptr)
        return nullptr;
    alignment = std::max(alignment, kBlockGranule);
    const int first = CeilClass(size);
    for (int index = first; index <= first + 1 && index < kThreadCacheClasses; ++index) {
        bkBlockHeader* block = cache->lists[index];
        if (block == nullptr || (reinterpret_cast<uintptr_t>(Data(block)) & (alignment - 1)) != 0)
            continue;
        cache->lists[index] = block->cachedNext;
        --cache->counts[index];
        // The whole block above the request is its slack; a gap a neighbour adds meanwhile
        // only makes the block larger.
        const uint32_t capacity = LoadSize(block) - kHeaderSize;
        StoreSlack(block, uint16_t(std::min<uint32_t>(capacity - size, UINT16_MAX)));
        block->flags = uint8_t(kBlockInUse | (kind & kBlockKindBits));
        block->tag = params != nullptr ? params->tag : 0;
        block->category = params != nullptr ? params->category : nullptr;
        return Data(block);
    }
    return nullptr;
}

void* bkThreadCacheRefill(bkHeap* heap, uint32_t size, uint32_t alignment, uint32_t kind, const AllocParams* params)
{
    const uint32_t data = RoundToGranule(std::max(size, kBlockMinData));
    if (data > kRecycleMaxData)
        return nullptr;
    const int index = RecycleIndex(data);
    if (heap->area.recycle[index] == nullptr)
        return nullptr;
    ThreadCache* cache = CacheFor(heap, true);
    if (cache == nullptr)
        return nullptr;
    for (uint32_t moved = 0; moved < cache->depth / 2 && cache->counts[index] < cache->depth; ++moved) {
        bkBlockHeader* block = heap->area.recycle[index];
        if (block == nullptr)
            break;
        heap->area.recycle[index] = Links(block)->same;
        --heap->area.recycleCount[index];
        // Cached blocks count as in use.
        heap->bytesUsed += block->size;
        ++heap->blocksUsed;
        block->flags = kBlockInUse | kBlockThreadCached;
        block->pinned = 1;
        block->cachedNext = cache->lists[index];
        cache->lists[index] = block;
        ++cache->counts[index];
    }
    return bkThreadCacheAlloc(heap, size, alignment, kind, params);
}

void* bkThreadCacheCarveRun(bkHeap* heap, uint32_t size, uint32_t alignment, int mode, uint32_t kind,
                            const AllocParams* params)
{
    const uint32_t data = bkThreadCacheClassSize(size);
    if (data == 0 || alignment > kDefaultAlignment)
        return nullptr;
    const int index = CeilClass(data);
    if (index + 1 >= kThreadCacheClasses)
        return nullptr;
    ThreadCache* cache = CacheFor(heap, true);
    if (cache == nullptr || cache->depth <= kThreadCacheDepth)
        return nullptr;
    // Every block of the run starts at the alignment, so each may serve any request of its class.
    alignment = std::max(alignment, kBlockGranule);
    const uint32_t stride = (data + kHeaderSize + alignment - 1) & ~(alignment - 1);
    // A block a step larger than its class (by the alignment, or the last by the run's slack)
    // is listed in the next class.
    const uint32_t depth = std::min(ListDepth(cache, index), ListDepth(cache, index + 1));
    const uint32_t held = cache->counts[index] + cache->counts[index + 1];
    const uint32_t room = depth > held ? depth - held : 0;
    const uint32_t count = std::min(kThreadCacheRunBytes / stride, room);
    if (count < 2)
        return nullptr;
    void* first = Allocate(heap, count * stride - kHeaderSize, 0, alignment, mode, kind, params);
    if (first == nullptr)
        return nullptr;
    // Cut into blocks in place: the bytes stay in use, the run's slack goes to its last block.
    bkBlockHeader* block = HeaderOf(first);
    uint32_t rest = block->size - stride;
    block->size = stride;
    bkBlockHeader* cut[kThreadCacheRunBytes / (kBlockMinData + kHeaderSize)];
    uint32_t made = 0;
    for (bkBlockHeader* prev = block; made + 1 < count; ++made) {
        bkBlockHeader* next = MakeBlock(heap, End(prev), made + 2 < count ? stride : rest);
        rest -= next->size;
        LinkAfter(heap, prev, next);
        next->flags = kBlockInUse | kBlockThreadCached;
        next->pinned = 1;
        cut[made] = next;
        prev = next;
    }
    heap->blocksUsed += made;
    // The lowest comes out of the list first.
    while (made > 0) {
        bkBlockHeader* next = cut[--made];
        const int list = FloorClass(next->size - kHeaderSize);
        next->cachedNext = cache->lists[list];
        cache->lists[list] = next;
        ++cache->counts[list];
    }
    bkThreadCachePin(first, size);
    return first;
}

namespace {

// Any block but a pinned one has its size and slack read and changed under the heap's lock:
// another thread releasing or carving the block's neighbour changes them there (it takes the
// slack or adds a gap to it), and a size read before such a change files the block in a list
// larger than itself.
[[gnu::noinline]] bool CacheUnpinnedBlock(bkHeap* heap, void* data, bkBlockHeader* block)
{
    bkScopedLock guard((heap->flags & kHeapHasLock) ? heap->lock : nullptr);
    if (!CheckBlock("bkFree", heap, data, block))
        return true;  // reported; nothing more to do
    // Blocks of delayed release and marked blocks take the heap's own path.
    if (block->flags & (kBlockDelayed | kBlockDeferredOnce | kBlockMarked))
        return false;
    const int index = FloorClass(block->size - kHeaderSize);
    if (index < 0)
        return false;
    ThreadCache* cache = CacheFor(heap, true);
    if (cache == nullptr)
        return false;
    // The list is chosen by the whole block, so the slack is the block's from here on, and the
    // block is pinned: a later release of the block's upper neighbour (the batch a full list
    // sends back among them) would otherwise take the slack and leave the block smaller than
    // its list.
    block->flags = kBlockInUse | kBlockThreadCached;
    block->slack = 0;
    block->pinned = 1;
    CacheBlock(cache, index, block, true);
    return true;
}

} // namespace

bool bkThreadCacheFree(bkHeap* heap, void* data)
{
    bkBlockHeader* block = HeaderOf(data);
    if (block->pinned == 0)
        return CacheUnpinnedBlock(heap, data, block);
    // A pinned block's slack is its own, and its size only grows under another thread: it is
    // read and cached without the heap's lock.
    if (!CheckBlock("bkFree", heap, data, block))
        return true;  // reported; nothing more to do
    if (block->flags & (kBlockDelayed | kBlockDeferredOnce | kBlockMarked))
        return false;
    const int index = FloorClass(LoadSize(block) - kHeaderSize);
    if (index < 0)
        return false;
    ThreadCache* cache = CacheFor(heap, true);
    if (cache == nullptr)
        return false;
    block->flags = kBlockInUse | kBlockThreadCached;
    StoreSlack(block, 0);
    CacheBlock(cache, index, block, false);
    return true;
}

void bkThreadCacheFlush(bkHeap* heap)
{
    if (heap == nullptr || g_cacheSlot.load(std::memory_order_acquire) == TLS_OUT_OF_INDEXES)
        return;
    if (ThreadCache* cache = CacheFor(heap, false))
        ReturnAll(cache);
}
