#pragma once
// The small paged pool: the paged object pool with single-byte page and slot numbers, so that
// an entry is named by two bytes. At most 255 pages of at most 255 entries; the number 255
// means "none" for both. Pages get their storage when first used (or at once when reserved
// with preallocation) and give it back as the delete mode says; the page table doubles as it
// grows (1, 2, 4 ... 128, then 255 pages).
//
// The entry kind is a traits type, as for bkPagedPool:
//   using Entry = ...;                              what allocation hands out
//   static constexpr size_t kEntrySize;             stride of the storage; 0 when entries
//                                                   are not addressed one by one
//   static void* MakeBlock(uint8_t n, const AllocParams&);    null on failure
//   static void FreeBlock(void* block);
//   static Entry* Construct(void* block, uint8_t slot, args...);
//   static void Destroy(void* block, uint8_t slot);

#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/paged_pool.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

constexpr uint8_t kSmallPoolNone = 0xFF;
constexpr uint8_t kSmallPoolMaxPages = 255;
constexpr uint8_t kSmallPoolMaxEntries = 255;

// Delete modes of SetDeleteMode.
constexpr int kSmallPoolKeepEmptyPages = 0;
constexpr int kSmallPoolDeleteEmptyPages = 1;
constexpr int kSmallPoolKeepLowestEmptyPage = 2;

static_assert(bkPageTable<uint8_t>::kNone == kSmallPoolNone && kSmallPoolMaxPages == kSmallPoolNone);

// Page record (`firstFree` is the page's lowest free slot, `entries` its storage).
using bkSmallPoolPage = bkPageRecord<uint8_t>;
static_assert(sizeof(bkSmallPoolPage) == 3 * sizeof(void*) && offsetof(bkSmallPoolPage, bitmap) == sizeof(void*) &&
              offsetof(bkSmallPoolPage, entries) == 2 * sizeof(void*));

using bkSmallPoolEntryOps = bkPageEntryOps<uint8_t>;

// Walks the slots of a pool: start with both numbers at kSmallPoolNone.
struct bkSmallPoolIterator {
    uint8_t page = kSmallPoolNone;
    uint8_t slot = kSmallPoolNone;
    int usedOnly = 1;
};

class bkSmallPagedPoolBase : public NamedPool {
public:
    ~bkSmallPagedPoolBase() override;

    uint32_t CountUsed() const override;
    uint8_t CountPagesWithStorage() const;

    // 0 keeps empty pages, 1 frees a page's storage as soon as it empties, 2 keeps the
    // lowest-numbered empty page and frees the others; other values change nothing.
    void SetDeleteMode(int mode);
    // Sets or clears kPoolFixed / kPoolClosed.
    void SetFlags(uint8_t bits, int on);
    // Refused (0, with a message) while a page has storage or for a count outside 1 to 255.
    int SetEntriesPerPage(int count);
    void SetAllocParams(const AllocParams* params);

    // Grows the page table to `count` pages when it has fewer and, with `preallocate`, gives
    // the first min(pages, count) pages their storage. 0 at the first failure.
    int ReservePages(uint8_t count, int preallocate);

    // Frees the entry of a slot; 0 (with a message) when the slot is not in use.
    int FreeAt(uint8_t page, uint8_t slot);
    // 1 when the page exists, has storage and the slot is in use.
    bool IsSlotUsed(uint8_t page, uint8_t slot) const;
    // 1 with the iterator on the next slot (the next used slot when it asks for used only);
    // 0 at the end, with the iterator back at the start.
    int Next(bkSmallPoolIterator* it) const;

    // Frees every page's storage (running the entry destructor on used slots when asked) and
    // the page table.
    void Destroy(int runDestructors);

    uint8_t Flags() const { return table_.flags; }
    uint8_t EntriesPerPage() const { return table_.entriesPerPage; }
    uint8_t PageCount() const { return table_.count; }
    uint8_t FirstFreePage() const { return table_.firstFreePage; }
    uint8_t HighestPageWithStorage() const { return table_.lastUsedPage; }
    uint8_t CachedEmptyPage() const { return table_.sparePage; }
    const AllocParams& Params() const { return table_.params; }
    // Null for a page outside the table.
    const bkSmallPoolPage* Page(uint8_t page) const { return table_.PageAt(page); }
    // The page's storage, or null.
    void* PageStorage(uint8_t page) const { return table_.EntriesAt(page); }

protected:
    bkSmallPagedPoolBase(const bkSmallPoolEntryOps& ops, uint8_t entriesPerPage, const AllocParams* params);

    // Finds a page and slot for a new entry and returns the page's storage; 0 on failure.
    int BeginAlloc(uint8_t* page, uint8_t* slot, void** storage) { return table_.BeginAlloc(page, slot, storage); }
    // Marks the slot used once its entry is constructed.
    void FinishAlloc(uint8_t page, uint8_t slot) { table_.FinishAlloc(page, slot); }
    // Finds and frees the entry at `address`: 1 when a page holds it and it was in use.
    int FreeAddress(const void* address);

private:
    bkPageTable<uint8_t> table_;
};

template <typename Traits>
class bkSmallPagedPool : public bkSmallPagedPoolBase {
public:
    using Entry = typename Traits::Entry;

    // Params null: the memory manager's default parameters.
    explicit bkSmallPagedPool(uint8_t entriesPerPage, const AllocParams* params = nullptr, uint8_t initialPages = 0,
                              int preallocate = 0)
        : bkSmallPagedPoolBase(kOps, entriesPerPage, params)
    {
        if (initialPages != 0)
            ReservePages(initialPages, preallocate);
    }

    ~bkSmallPagedPool() override { Destroy(1); }

    // Constructs an entry with `args`. Page and slot (either may be null) are kSmallPoolNone
    // and the entry null unless it succeeds.
    template <typename... Args>
    int Alloc(Entry** entry, uint8_t* page, uint8_t* slot, Args&&... args)
    {
        if (entry)
            *entry = nullptr;
        if (page)
            *page = kSmallPoolNone;
        if (slot)
            *slot = kSmallPoolNone;
        uint8_t p = 0;
        uint8_t s = 0;
        void* storage = nullptr;
        if (!BeginAlloc(&p, &s, &storage))
            return 0;
        Entry* made = Traits::Construct(storage, s, std::forward<Args>(args)...);
        FinishAlloc(p, s);
        if (entry)
            *entry = made;
        if (slot)
            *slot = s;
        if (page)
            *page = p;
        return 1;
    }

    // 1 for null or a freed entry; 0 when no page holds the pointer or its slot is not in use.
    int Free(const void* entry)
    {
        if (!entry)
            return 1;
        return FreeAddress(entry);
    }

private:
    static void DestroyEntry(void* block, uint8_t slot) { Traits::Destroy(block, slot); }
    static constexpr bkSmallPoolEntryOps kOps = {&Traits::MakeBlock, &Traits::FreeBlock, &DestroyEntry,
                                                 Traits::kEntrySize};
};

// Entries that are objects of type T, constructed in place and destroyed when freed.
template <typename T>
struct bkSmallPoolObjects {
    using Entry = T;
    static constexpr size_t kEntrySize = sizeof(T);
    static constexpr uint32_t kMinimumAlignment = 4;

    static void* MakeBlock(uint8_t count, const AllocParams& params)
    {
        return bkAlloc(size_t(count) * sizeof(T), &params, kAllocKindRaw,
                       uint32_t(alignof(T) < kMinimumAlignment ? kMinimumAlignment : alignof(T)), nullptr, 0);
    }
    static void FreeBlock(void* block) { bkFree(block, 1); }
    template <typename... Args>
    static T* Construct(void* block, uint8_t slot, Args&&... args)
    {
        return ::new (static_cast<unsigned char*>(block) + size_t(slot) * sizeof(T)) T(std::forward<Args>(args)...);
    }
    static void Destroy(void* block, uint8_t slot)
    {
        std::launder(reinterpret_cast<T*>(static_cast<unsigned char*>(block) + size_t(slot) * sizeof(T)))->~T();
    }
};
