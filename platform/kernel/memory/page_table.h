#pragma once
// The page bookkeeping both paged pools are built on: page records with a used-slot bitmap
// and the lowest free slot, the first page with a free slot, the highest page in use, the
// kept empty page, a table that doubles as it grows, page storage made and freed through the
// entry kind's operations, and the pool flag bits. Index is the width of page and slot
// numbers (16 bits for bkPagedPool, 8 for bkSmallPagedPool); its all-ones value means "none"
// and is also the most pages a table can hold.

#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

// Pool flag bits.
constexpr uint8_t kPoolReleaseEmptyPages = 0x1;  // release the storage of a page that empties
constexpr uint8_t kPoolKeepSparePage = 0x2;      // keep the lowest empty page, release the others
constexpr uint8_t kPoolFixed = 0x4;              // no growth; pages must already have storage
constexpr uint8_t kPoolClosed = 0x8;             // no allocation at all

// Page record. A page has storage while its bitmap is set; both come and go together.
template <typename Index>
struct bkPageRecord {
    Index used;
    Index firstFree;  // lowest free slot; none when full or without storage
    uint8_t* bitmap;  // bit s of byte s / 8 set while slot s is in use; null without storage
    void* entries;    // the page's entry block; null without storage
};

// The operations of one entry kind, as the untyped table calls them.
template <typename Index>
struct bkPageEntryOps {
    void* (*makeBlock)(Index count, const AllocParams& params);
    void (*freeBlock)(void* block);
    void (*destroyEntry)(void* block, Index slot);
    size_t entrySize;
};

template <typename Index>
class bkPageTable {
public:
    using Page = bkPageRecord<Index>;
    using Ops = bkPageEntryOps<Index>;
    static constexpr Index kNone = Index(~Index(0));

    // Params null: the "Default" category.
    bkPageTable(const Ops& ops, Index entriesPerPage, const AllocParams* params);
    ~bkPageTable() { Destroy(0); }
    bkPageTable(const bkPageTable&) = delete;
    bkPageTable& operator=(const bkPageTable&) = delete;

    void SetParams(const AllocParams* params);
    void SetFlags(uint8_t bits, int on);
    // 0 keeps empty pages, 1 releases their storage, 2 keeps the lowest empty page; false
    // (and no change) for any other mode.
    bool SetEmptyPageMode(int mode);

    uint32_t CountUsed() const;
    uint32_t CountPagesWithStorage() const;

    // Adds `count` page records, up to the most the index can number; the first new page, or
    // none.
    Index Grow(Index count);
    // Grows the table to `count` pages when smaller and, with `allocate`, gives the first
    // min(pages, count) pages their storage. 0 at the first failure.
    int Reserve(Index count, int allocate);

    // Finds a page and slot for a new entry (growing the table by doubling when every page
    // is full) and returns the page's entry block; 0 when the pool cannot give one.
    int BeginAlloc(Index* page, Index* slot, void** block);
    // Marks the slot used once its entry is constructed.
    void FinishAlloc(Index page, Index slot);
    // Destroys the entry of a slot in use and frees the slot, releasing or keeping the page
    // when it empties as the flags say.
    void FreeSlot(Index page, Index slot);
    // The page exists, has storage and the slot is in use.
    bool IsSlotUsed(Index page, Index slot) const;
    // Where an address lies: 1 with page and slot for an entry in use, -1 inside a page but
    // not at an entry in use, 0 outside every page (and always when entries have no size).
    int FindAddress(const void* address, Index* page, Index* slot) const;

    // Releases every page's storage (destroying the entries in use when asked) and the table.
    void Destroy(int destroyEntries);

    const Page* PageAt(Index page) const { return page < count ? &pages[page] : nullptr; }
    void* EntriesAt(Index page) const { return page < count ? pages[page].entries : nullptr; }

    Ops ops;
    AllocParams params;
    uint8_t flags = 0;
    Index sparePage = kNone;
    Index entriesPerPage;
    Index firstFreePage = kNone;
    Index lastUsedPage = kNone;
    Index count = 0;
    Page* pages = nullptr;

private:
    int MakeStorage(Page* page);
    void FreeStorage(Page* page);
    void NextFreeSlot(Page* page, Index slot) const;
    static bool SlotBit(const Page& page, Index slot);
};

extern template class bkPageTable<uint8_t>;
extern template class bkPageTable<uint16_t>;
