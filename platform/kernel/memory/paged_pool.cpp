#include "platform/kernel/memory/paged_pool.h"

#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

NamedPool* gFirstPool = nullptr;

constexpr unsigned kBitsPerByte = 8;
constexpr uint8_t kFullByte = 0xFF;

enum EmptyPageMode : int {
    kEmptyPagesKept = 0,
    kEmptyPagesReleased = 1,
    kEmptyPagesSpare = 2,
};

size_t BitmapBytes(uint16_t entries)
{
    return (size_t(entries) + kBitsPerByte - 1) / kBitsPerByte;
}

bool HasContents(const bkPoolPage& page)
{
    return page.entries != nullptr;
}

} // namespace

NamedPool::NamedPool()
{
    // Appended at the end, so the list keeps the order of construction.
    NamedPool** link = &gFirstPool;
    while (*link)
        link = &(*link)->next_;
    *link = this;
    linked_ = true;
}

NamedPool::~NamedPool()
{
    Unlink();
}

void NamedPool::Unlink()
{
    if (!linked_)
        return;
    for (NamedPool** link = &gFirstPool; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
    next_ = nullptr;
    linked_ = false;
}

NamedPool* NamedPool::FirstPool()
{
    return gFirstPool;
}

bkPagedPoolBase::bkPagedPoolBase(const bkPoolEntryOps& ops, uint16_t entriesPerPage, const AllocParams* params)
    : ops_(ops), params_(params ? *params : MemoryCategoryTable[kMemCategoryDefault]), entriesPerPage_(entriesPerPage)
{
    // Pool memory never comes from a heap pool: pages outlive any one world.
    params_.flags |= kAllocNoPool;
    lock_.Init(kLockSpinCount);
}

bkPagedPoolBase::~bkPagedPoolBase()
{
    // The typed pool has already destroyed its entries; this releases whatever is left.
    Destroy(0);
    lock_.Destroy();
}

uint32_t bkPagedPoolBase::CountUsed() const
{
    uint32_t used = 0;
    for (uint16_t i = 0; i < pageCapacity_; ++i)
        if (HasContents(pages_[i]))
            used += pages_[i].used;
    return used;
}

uint32_t bkPagedPoolBase::CountPages() const
{
    uint32_t count = 0;
    for (uint16_t i = 0; i < pageCapacity_; ++i)
        if (HasContents(pages_[i]))
            ++count;
    return count;
}

void bkPagedPoolBase::SetEmptyPageMode(int mode)
{
    flags_ &= uint8_t(~(kPoolReleaseEmptyPages | kPoolKeepSparePage));
    if (mode == kEmptyPagesReleased)
        flags_ |= kPoolReleaseEmptyPages;
    else if (mode == kEmptyPagesSpare)
        flags_ |= kPoolKeepSparePage;
}

void bkPagedPoolBase::SetFlags(uint8_t bits, int on)
{
    if (on)
        flags_ |= bits;
    else
        flags_ &= uint8_t(~bits);
}

int bkPagedPoolBase::SetEntriesPerPage(uint16_t count)
{
    if (CountPages() != 0)
        return 0;
    entriesPerPage_ = count;
    return 1;
}

int bkPagedPoolBase::ReservePages(uint16_t count, int allocate)
{
    if (count == 0)
        return 1;
    if (pageCapacity_ < count && GrowPageTable(uint16_t(count - pageCapacity_)) == kPoolNone)
        return 0;
    if (firstFreePage_ == kPoolNone)
        firstFreePage_ = 0;
    if (allocate) {
        const uint16_t last = pageCapacity_ < count ? pageCapacity_ : count;
        for (uint16_t i = 0; i < last; ++i)
            if (!HasContents(pages_[i]) && !MakeContents(&pages_[i]))
                return 0;
    }
    return 1;
}

uint16_t bkPagedPoolBase::GrowPageTable(uint16_t count)
{
    uint32_t capacity = uint32_t(pageCapacity_) + count;
    if (capacity > kPoolMaxPages)
        capacity = kPoolMaxPages;
    if (capacity <= pageCapacity_)
        return kPoolNone;
    auto* pages = static_cast<bkPoolPage*>(
        bkAlloc(capacity * sizeof(bkPoolPage), &params_, kAllocKindObject, 0, nullptr, 0));
    if (!pages)
        return kPoolNone;
    for (uint32_t i = 0; i < capacity; ++i)
        pages[i] = {0, kPoolNone, nullptr, nullptr};
    for (uint16_t i = 0; i < pageCapacity_; ++i)
        pages[i] = pages_[i];
    bkFree(pages_, 1);
    pages_ = pages;
    const uint16_t first = pageCapacity_;
    pageCapacity_ = uint16_t(capacity);
    return first;
}

int bkPagedPoolBase::FindFreePage(uint16_t* page)
{
    if (flags_ & kPoolClosed)
        return 0;
    if (firstFreePage_ != kPoolNone) {
        *page = firstFreePage_;
        return 1;
    }
    if (flags_ & kPoolFixed)
        return 0;
    const uint16_t grown = GrowPageTable(pageCapacity_ == 0 ? 1 : pageCapacity_);
    if (grown == kPoolNone)
        return 0;
    firstFreePage_ = grown;
    *page = grown;
    return 1;
}

int bkPagedPoolBase::MakeContents(bkPoolPage* page)
{
    if (entriesPerPage_ == 0) {
        bkMessage("bkPagedPool::Alloc: the pool has no entries per page\n");
        return 0;
    }
    const size_t bitmapBytes = BitmapBytes(entriesPerPage_);
    auto* bitmap = static_cast<uint8_t*>(bkAlloc(bitmapBytes, &params_, kAllocKindObject, 0, nullptr, 0));
    if (!bitmap)
        return 0;
    std::memset(bitmap, 0, bitmapBytes);
    void* entries = ops_.makeBlock(entriesPerPage_, params_);
    if (!entries) {
        bkFree(bitmap, 1);
        return 0;
    }
    page->bitmap = bitmap;
    page->entries = entries;
    page->used = 0;
    page->firstFree = 0;
    return 1;
}

void bkPagedPoolBase::FreeContents(bkPoolPage* page)
{
    if (page->entries)
        ops_.freeBlock(page->entries);
    bkFree(page->bitmap, 1);
    page->entries = nullptr;
    page->bitmap = nullptr;
    page->used = 0;
    page->firstFree = kPoolNone;
}

bool bkPagedPoolBase::SlotInUse(const bkPoolPage& page, uint16_t slot) const
{
    return (page.bitmap[slot / kBitsPerByte] >> (slot % kBitsPerByte)) & 1;
}

int bkPagedPoolBase::BeginAlloc(uint16_t* pageOut, uint16_t* slotOut, void** block)
{
    uint16_t number = 0;
    if (!FindFreePage(&number))
        return 0;
    if (number >= pageCapacity_)
        return 0;
    bkPoolPage& page = pages_[number];
    if (!HasContents(page)) {
        if (flags_ & kPoolFixed)
            return 0;
        if (!MakeContents(&page))
            return 0;
    }
    if (page.firstFree == kPoolNone)
        return 0;
    *pageOut = number;
    *slotOut = page.firstFree;
    *block = page.entries;
    return 1;
}

void bkPagedPoolBase::FinishAlloc(uint16_t number, uint16_t slot)
{
    bkPoolPage& page = pages_[number];
    page.bitmap[slot / kBitsPerByte] |= uint8_t(1u << (slot % kBitsPerByte));
    ++page.used;
    NextFreeSlot(&page, slot);
    AfterAlloc(number);
}

void bkPagedPoolBase::NextFreeSlot(bkPoolPage* page, uint16_t slot) const
{
    if (page->used >= entriesPerPage_) {
        page->firstFree = kPoolNone;
        return;
    }
    const uint32_t next = uint32_t(slot) + 1;
    if (next < entriesPerPage_ && !SlotInUse(*page, uint16_t(next))) {
        page->firstFree = uint16_t(next);
        return;
    }
    const size_t bytes = BitmapBytes(entriesPerPage_);
    for (size_t i = next / kBitsPerByte; i < bytes; ++i) {
        const uint8_t bits = page->bitmap[i];
        if (bits == kFullByte)
            continue;
        for (unsigned bit = 0; bit < kBitsPerByte; ++bit) {
            const size_t candidate = i * kBitsPerByte + bit;
            if (candidate >= entriesPerPage_)
                break;
            if (!((bits >> bit) & 1)) {
                page->firstFree = uint16_t(candidate);
                return;
            }
        }
    }
    page->firstFree = kPoolNone;
}

void bkPagedPoolBase::AfterAlloc(uint16_t number)
{
    if (number == firstFreePage_ && pages_[number].firstFree == kPoolNone) {
        firstFreePage_ = kPoolNone;
        for (uint32_t i = uint32_t(number) + 1; i < pageCapacity_; ++i) {
            if (!HasContents(pages_[i]) || pages_[i].firstFree != kPoolNone) {
                firstFreePage_ = uint16_t(i);
                break;
            }
        }
    }
    if (lastUsedPage_ == kPoolNone || lastUsedPage_ < number)
        lastUsedPage_ = number;
    if (sparePage_ == number)
        sparePage_ = kPoolNone;
}

void bkPagedPoolBase::FreeSlot(bkPoolPage* page, uint16_t slot)
{
    ops_.destroyEntry(page->entries, slot);
    page->bitmap[slot / kBitsPerByte] &= uint8_t(~(1u << (slot % kBitsPerByte)));
    --page->used;
    if (page->firstFree == kPoolNone || slot < page->firstFree)
        page->firstFree = slot;
}

void bkPagedPoolBase::AfterFree(uint16_t number)
{
    if (firstFreePage_ == kPoolNone || number < firstFreePage_)
        firstFreePage_ = number;
    bkPoolPage& page = pages_[number];
    if (HasContents(page) && page.used != 0)
        return;
    if (number == lastUsedPage_) {
        lastUsedPage_ = kPoolNone;
        for (int i = int(number) - 1; i >= 0; --i) {
            if (HasContents(pages_[i]) && pages_[i].used != 0) {
                lastUsedPage_ = uint16_t(i);
                break;
            }
        }
    }
    if (flags_ & kPoolReleaseEmptyPages) {
        FreeContents(&page);
    } else if (flags_ & kPoolKeepSparePage) {
        if (sparePage_ == kPoolNone) {
            sparePage_ = number;
        } else if (sparePage_ >= number) {
            if (sparePage_ != number)
                FreeContents(&pages_[sparePage_]);
            sparePage_ = number;
        } else {
            FreeContents(&page);
        }
    }
}

int bkPagedPoolBase::Free(int32_t number, int32_t slot)
{
    bkScopedLock guard(&lock_);
    if (number < 0 || number >= pageCapacity_ || slot < 0 || slot >= entriesPerPage_) {
        bkMessage("bkPagedPool::Free: no entry at page %d slot %d\n", int(number), int(slot));
        return 0;
    }
    bkPoolPage& page = pages_[number];
    if (!HasContents(page) || !SlotInUse(page, uint16_t(slot))) {
        bkMessage("bkPagedPool::Free: page %d slot %d is not in use\n", int(number), int(slot));
        return 0;
    }
    FreeSlot(&page, uint16_t(slot));
    AfterFree(uint16_t(number));
    return 1;
}

int bkPagedPoolBase::FreeAddress(const void* address)
{
    if (ops_.entrySize == 0)
        return 0;
    bkScopedLock guard(&lock_);
    if (lastUsedPage_ == kPoolNone)
        return 0;
    const auto* target = static_cast<const unsigned char*>(address);
    for (uint32_t i = 0; i <= lastUsedPage_; ++i) {
        bkPoolPage& page = pages_[i];
        if (!HasContents(page))
            continue;
        const auto* start = static_cast<const unsigned char*>(page.entries);
        const auto* end = start + size_t(entriesPerPage_) * ops_.entrySize;
        if (target < start || target >= end)
            continue;
        const size_t offset = size_t(target - start);
        const uint16_t slot = uint16_t(offset / ops_.entrySize);
        if (offset % ops_.entrySize != 0 || !SlotInUse(page, slot)) {
            bkMessage("bkPagedPool::FreeByPointer: %p is not an entry in use\n", address);
            return 0;
        }
        FreeSlot(&page, slot);
        AfterFree(uint16_t(i));
        return 1;
    }
    return 0;
}

void bkPagedPoolBase::Destroy(int destroyEntries)
{
    for (uint16_t i = 0; i < pageCapacity_; ++i) {
        bkPoolPage& page = pages_[i];
        if (!HasContents(page))
            continue;
        if (destroyEntries)
            for (uint16_t slot = 0; slot < entriesPerPage_; ++slot)
                if (SlotInUse(page, slot))
                    ops_.destroyEntry(page.entries, slot);
        FreeContents(&page);
    }
    bkFree(pages_, 1);
    pages_ = nullptr;
    pageCapacity_ = 0;
    firstFreePage_ = kPoolNone;
    lastUsedPage_ = kPoolNone;
    sparePage_ = kPoolNone;
}

const bkPoolPage* bkPagedPoolBase::Page(uint16_t number) const
{
    return number < pageCapacity_ ? &pages_[number] : nullptr;
}

void* bkPagedPoolBase::PageEntries(uint16_t number) const
{
    return number < pageCapacity_ ? pages_[number].entries : nullptr;
}
