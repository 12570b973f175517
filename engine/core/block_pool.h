#pragma once
// Pools of equal-sized blocks that hand out the least recently used block. Feature actions
// keep their pre-made copies of a world node in one: each block holds a pointer to a copy, an
// allocation takes the oldest free block or, when none is free, recycles the oldest used one,
// and a pinned block is never recycled.

#include <cstdint>

class CQBlockPool {
public:
    virtual ~CQBlockPool() = default;
    virtual void Reset() {}
    // The block the next Allocate would hand out, without taking it; null when there is none.
    virtual void* Peek() = 0;
    virtual void* Allocate() = 0;
    // The least recently allocated block still in use; null when none is.
    virtual void* OldestUsed() = 0;
    virtual void ReleaseOldest() = 0;

    void* storage = nullptr;  // count × block size bytes
    int32_t blockSize = 0;
    int32_t count = 0;
    int32_t usedCount = 0;    // blocks in the used list, kept by the implementation
    int32_t ownsStorage = 0;  // 1 when the pool allocated the storage and frees it
};

// Four circular doubly linked lists of block indices; from a list's head the next links go
// from the newest block to the oldest, so a list's oldest block is its head's previous one.
// The links of a block are one packed word: bits 0-14 the previous block, bits 15-29 the next
// (both signed, -1 for none), bits 30-31 its list.
class CQRecyclingBlockPool : public CQBlockPool {
public:
    static constexpr int32_t kFree = 0;
    static constexpr int32_t kUsed = 1;
    static constexpr int32_t kPinnedUsed = 2;
    static constexpr int32_t kPinnedFree = 3;
    static constexpr int32_t kListCount = 4;
    static constexpr int32_t kNone = -1;
    // The largest index a 15-bit signed link holds is 16383.
    static constexpr int32_t kMaxBlocks = 16384;

    CQRecyclingBlockPool() = default;
    ~CQRecyclingBlockPool() override;
    CQRecyclingBlockPool(const CQRecyclingBlockPool&) = delete;
    CQRecyclingBlockPool& operator=(const CQRecyclingBlockPool&) = delete;

    // Takes `storage` (not owned) or allocates count × block size zero-filled bytes from the
    // default heap (owned), after freeing storage owned before; then Reset. 0 with a message,
    // the pool unchanged, for a count outside 1..kMaxBlocks or a block size below 1; 0 with
    // the pool empty when the storage cannot be allocated.
    int Init(int32_t newBlockSize, int32_t newCount, void* newStorage);
    // Every block free, in index order: block 0 the newest, the last block the oldest.
    void Reset() override;
    void* Peek() override;
    // The oldest free block, else the oldest used one (recycled), which becomes the newest
    // used block; null when every block is pinned.
    void* Allocate() override;
    void* OldestUsed() override;
    void ReleaseOldest() override;

    // The list's oldest block, or kNone when it is empty (or no list).
    int32_t Oldest(int32_t list) const;
    // Makes the block the newest of the list; nothing when it already is that list's head.
    // 0 with a message for a block or list outside the pool.
    int Move(int32_t list, int32_t index);
    // The oldest block of the partner list (list xor 1), its previous one when that block
    // lies at `avoid`; with fallBack, the same on the list itself when that gives none.
    int32_t Find(int32_t list, int fallBack, const void* avoid) const;
    // pin 1: free and used blocks become pinned free and pinned used; pin 0 undoes it.
    int Pin(int32_t index, int pin);
    // The block goes back to the free list.
    int Release(int32_t index);

    // The block's address, or null outside the pool.
    void* Address(int32_t index) const;
    // The block's list, previous and next block; kNone outside the pool.
    int32_t ListOf(int32_t index) const;
    int32_t Previous(int32_t index) const;
    int32_t Next(int32_t index) const;
    int32_t Head(int32_t list) const;
    int32_t ListCount(int32_t list) const;

private:
    bool Holds(int32_t index) const { return index >= 0 && index < count && links != nullptr; }
    void SetLinks(int32_t index, int32_t previous, int32_t next, int32_t list);
    void FreeLinks();
    void FreeStorage();

    uint32_t* links = nullptr;  // count words
    int32_t heads[kListCount] = {kNone, kNone, kNone, kNone};
    int32_t listCounts[kListCount] = {};
};
