#pragma once
// Paged object pools: many objects of one kind kept in pages of a fixed number of entries.
// A page's entry block and used-entry bitmap are allocated when the page is first needed
// and may be given back when it empties; the table of page records grows by doubling. An
// entry is named by its page and slot numbers (16 bits each), which allocation returns
// separately.
//
// The entry kind is a traits type (see bkPoolObjects, bkPoolFixedEntries):
//   using Entry = ...;                              what allocation hands out
//   static constexpr size_t kEntrySize;             stride of the entry block; 0 when
//                                                   entries are not addressed one by one
//   static void* MakeBlock(uint16_t n, const AllocParams&);   null on failure
//   static void FreeBlock(void* block);
//   static Entry* Construct(void* block, uint16_t slot, args...);    null on failure
//   static void Destroy(void* block, uint16_t slot);

#include "platform/kernel/base/lock.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/page_table.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Every pool is linked into one global list while it exists. Pools are made and destroyed
// at start-up and shutdown, on one thread.
class NamedPool {
public:
    NamedPool();
    virtual ~NamedPool();
    NamedPool(const NamedPool&) = delete;
    NamedPool& operator=(const NamedPool&) = delete;

    virtual uint32_t CountUsed() const = 0;

    // Removes the pool from the global list (the destructor does it too).
    void Unlink();
    // Names are not kept.
    void SetName(const char*) {}

    static NamedPool* FirstPool();
    NamedPool* NextPool() const { return next_; }

private:
    NamedPool* next_ = nullptr;
    bool linked_ = false;
};

constexpr uint16_t kPoolNone = 0xFFFF;
constexpr uint32_t kPoolMaxPages = 65535;
static_assert(bkPageTable<uint16_t>::kNone == kPoolNone && kPoolMaxPages == kPoolNone);

// Page record.
using bkPoolPage = bkPageRecord<uint16_t>;
static_assert(sizeof(bkPoolPage) == 24 && offsetof(bkPoolPage, bitmap) == 8 &&
              offsetof(bkPoolPage, entries) == 16);

// The operations of one entry kind, as the untyped pool calls them.
using bkPoolEntryOps = bkPageEntryOps<uint16_t>;

// The page bookkeeping shared by every entry kind.
class bkPagedPoolBase : public NamedPool {
public:
    ~bkPagedPoolBase() override;

    uint32_t CountUsed() const override;
    uint32_t CountPages() const;

    // 0: keep empty pages; 1: release their contents; 2: keep one spare, release others.
    void SetEmptyPageMode(int mode);
    // Sets or clears kPoolFixed / kPoolClosed (or any flag bits).
    void SetFlags(uint8_t bits, int on);
    // Parameters of the page blocks made from now on (null: the "Default" category).
    void SetParams(const AllocParams* params);
    // Ignored (returns 0) while any page has contents.
    int SetEntriesPerPage(uint16_t count);

    // Grows the table to `count` pages when smaller and, with `allocate`, gives pages
    // 0..count-1 their contents. Returns 0 at the first failure.
    int ReservePages(uint16_t count, int allocate);
    // Adds `count` page records; returns the first new page, or kPoolNone.
    uint16_t GrowPageTable(uint16_t count);

    // Frees the entry at (page, slot). A page or slot out of range, or a slot not in use,
    // is reported and returns 0.
    int Free(int32_t page, int32_t slot);

    // Releases every page's contents (destroying the entries in use when asked) and the
    // page table.
    void Destroy(int destroyEntries);

    uint8_t Flags() const { return table_.flags; }
    uint16_t EntriesPerPage() const { return table_.entriesPerPage; }
    uint16_t PageCapacity() const { return table_.count; }
    uint16_t FirstFreePage() const { return table_.firstFreePage; }
    uint16_t LastUsedPage() const { return table_.lastUsedPage; }
    uint16_t SparePage() const { return table_.sparePage; }
    // Null for a page outside the table.
    const bkPoolPage* Page(uint16_t page) const { return table_.PageAt(page); }
    // The page's entry block, or null (handles of collision nodes travel with it).
    void* PageEntries(uint16_t page) const { return table_.EntriesAt(page); }

protected:
    bkPagedPoolBase(const bkPoolEntryOps& ops, uint16_t entriesPerPage, const AllocParams* params);

    // Under the lock: finds a page and slot for a new entry and returns the page's block.
    int BeginAlloc(uint16_t* page, uint16_t* slot, void** block) { return table_.BeginAlloc(page, slot, block); }
    // Under the lock: marks the slot used once its entry is constructed.
    void FinishAlloc(uint16_t page, uint16_t slot) { table_.FinishAlloc(page, slot); }
    // Finds and frees the entry holding `address`; 1 when found.
    int FreeAddress(const void* address);

    bkLock lock_;

private:
    bkPageTable<uint16_t> table_;
};

template <typename Traits>
class bkPagedPool : public bkPagedPoolBase {
public:
    using Entry = typename Traits::Entry;

    // Params null: the "Default" category. With initialPages above 0 the table is reserved
    // at once (and the pages given contents with `allocate`).
    explicit bkPagedPool(uint16_t entriesPerPage, const AllocParams* params = nullptr,
                         uint16_t initialPages = 0, int allocate = 0)
        : bkPagedPoolBase(kOps, entriesPerPage, params)
    {
        if (initialPages > 0)
            ReservePages(initialPages, allocate);
    }

    ~bkPagedPool() override { Destroy(1); }

    // Constructs an entry with `args`; page and slot (and the entry, when asked) are
    // written on success and are -1 (null) otherwise.
    template <typename... Args>
    int Alloc(int32_t* page, int32_t* slot, Entry** entry, Args&&... args)
    {
        *page = -1;
        *slot = -1;
        if (entry)
            *entry = nullptr;
        bkScopedLock guard(&lock_);
        uint16_t p = 0;
        uint16_t s = 0;
        void* block = nullptr;
        if (!BeginAlloc(&p, &s, &block))
            return 0;
        Entry* made = Traits::Construct(block, s, std::forward<Args>(args)...);
        if (!made)
            return 0;
        FinishAlloc(p, s);
        *page = p;
        *slot = s;
        if (entry)
            *entry = made;
        return 1;
    }

    // Frees the entry *pointer points at and nulls the pointer; 1 also for a null pointer,
    // 0 when no page holds the address.
    int FreeByPointer(Entry** pointer)
    {
        if (!*pointer)
            return 1;
        if (!FreeAddress(*pointer))
            return 0;
        *pointer = nullptr;
        return 1;
    }

private:
    static void DestroyEntry(void* block, uint16_t slot) { Traits::Destroy(block, slot); }
    static constexpr bkPoolEntryOps kOps = {&Traits::MakeBlock, &Traits::FreeBlock, &DestroyEntry,
                                            Traits::kEntrySize};
};

// Entries that are objects of type T, constructed in place with the allocation arguments
// and destroyed when freed.
template <typename T>
struct bkPoolObjects {
    using Entry = T;
    static constexpr size_t kEntrySize = sizeof(T);
    static constexpr size_t kMinimumAlignment = 4;

    static void* MakeBlock(uint16_t count, const AllocParams& params)
    {
        return bkAlloc(size_t(count) * sizeof(T), &params, kAllocKindRaw,
                       uint32_t(alignof(T) < kMinimumAlignment ? kMinimumAlignment : alignof(T)), nullptr, 0);
    }
    static void FreeBlock(void* block) { bkFree(block, 1); }
    template <typename... Args>
    static T* Construct(void* block, uint16_t slot, Args&&... args)
    {
        return ::new (static_cast<unsigned char*>(block) + size_t(slot) * sizeof(T)) T(std::forward<Args>(args)...);
    }
    static void Destroy(void* block, uint16_t slot)
    {
        std::launder(reinterpret_cast<T*>(static_cast<unsigned char*>(block) + size_t(slot) * sizeof(T)))->~T();
    }
};

// Raw entries of Size bytes (the pools of 32, 60 and 124-byte records): allocation hands
// out the storage as it is.
template <size_t Size>
struct bkPoolFixedEntries {
    using Entry = void;
    static constexpr size_t kEntrySize = Size;
    static constexpr uint32_t kAlignment = 4;

    static void* MakeBlock(uint16_t count, const AllocParams& params)
    {
        return bkAlloc(size_t(count) * Size, &params, kAllocKindRaw, kAlignment, nullptr, 0);
    }
    static void FreeBlock(void* block) { bkFree(block, 1); }
    static void* Construct(void* block, uint16_t slot) { return static_cast<unsigned char*>(block) + size_t(slot) * Size; }
    static void Destroy(void*, uint16_t) {}
};
