#include "platform/kernel/memory/small_paged_pool.h"

#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr uint8_t kFullByte = 0xFF;

size_t BitmapBytes(uint8_t entries)
{
    return (size_t(entries) + kBitsPerByte - 1) / kBitsPerByte;
}

bool HasStorage(const bkSmallPoolPage& page)
{
    return page.bitmap != nullptr;
}

} // namespace

bkSmallPagedPoolBase::bkSmallPagedPoolBase(const bkSmallPoolEntryOps& ops, uint8_t entriesPerPage,
                                           const AllocParams* params)
    : ops_(ops), params_(params ? *params : MemoryCategoryTable[kMemCategoryDefault]), entriesPerPage_(entriesPerPage)
{
    // Pages outlive any one world: never from a heap pool.
    params_.flags |= kAllocNoPool;
}

bkSmallPagedPoolBase::~bkSmallPagedPoolBase()
{
    // The typed pool has run its destructors; this frees what is left.
    Destroy(0);
}

uint32_t bkSmallPagedPoolBase::CountUsed() const
{
    uint32_t used = 0;
    bkSmallPoolIterator it;
    while (Next(&it))
        ++used;
    return used;
}

uint8_t bkSmallPagedPoolBase::CountPagesWithStorage() const
{
    uint8_t count = 0;
    for (unsigned i = 0; i < pageCount_; ++i)
        if (HasStorage(pages_[i]))
            ++count;
    return count;
}

void bkSmallPagedPoolBase::SetDeleteMode(int mode)
{
    switch (mode) {
    case kSmallPoolKeepEmptyPages:
        flags_ &= uint8_t(~(kPoolReleaseEmptyPages | kPoolKeepSparePage));
        break;
    case kSmallPoolDeleteEmptyPages:
        flags_ = uint8_t((flags_ | kPoolReleaseEmptyPages) & ~kPoolKeepSparePage);
        break;
    case kSmallPoolKeepLowestEmptyPage:
        flags_ = uint8_t((flags_ | kPoolKeepSparePage) & ~kPoolReleaseEmptyPages);
        break;
    default:
        break;
    }
}

void bkSmallPagedPoolBase::SetFlags(uint8_t bits, int on)
{
    if (on)
        flags_ |= bits;
    else
        flags_ &= uint8_t(~bits);
}

int bkSmallPagedPoolBase::SetEntriesPerPage(int count)
{
    if (count < 1 || count > kSmallPoolMaxEntries) {
        bkMessage("bkSmallPagedPool::SetEntriesPerPage: %d entries per page is outside 1 to %d\n", count,
                  int(kSmallPoolMaxEntries));
        return 0;
    }
    if (CountPagesWithStorage() != 0) {
        bkMessage("bkSmallPagedPool::SetEntriesPerPage: pages are in use; the pool keeps %d\n", int(entriesPerPage_));
        return 0;
    }
    entriesPerPage_ = uint8_t(count);
    return 1;
}

void bkSmallPagedPoolBase::SetAllocParams(const AllocParams* params)
{
    params_ = params ? *params : MemoryCategoryTable[kMemCategoryDefault];
    params_.flags |= kAllocNoPool;
}

uint8_t bkSmallPagedPoolBase::GrowPageTable(uint8_t count)
{
    const unsigned grown = unsigned(pageCount_) + count;
    const uint8_t newCount = uint8_t(grown > kSmallPoolMaxPages ? kSmallPoolMaxPages : grown);
    if (newCount <= pageCount_)
        return kSmallPoolNone;
    auto* pages = static_cast<bkSmallPoolPage*>(
        bkAlloc(size_t(newCount) * sizeof(bkSmallPoolPage), &params_, kAllocKindObject, 0, nullptr, 0));
    if (!pages)
        return kSmallPoolNone;
    for (unsigned i = 0; i < newCount; ++i)
        pages[i] = {0, kSmallPoolNone, nullptr, nullptr};
    for (unsigned i = 0; i < pageCount_; ++i)
        pages[i] = pages_[i];
    bkFree(pages_, 1);
    pages_ = pages;
    const uint8_t first = pageCount_;
    pageCount_ = newCount;
    return first;
}

int bkSmallPagedPoolBase::ReservePages(uint8_t count, int preallocate)
{
    if (count == 0)
        return 1;
    if (pageCount_ < count && GrowPageTable(uint8_t(count - pageCount_)) == kSmallPoolNone)
        return 0;
    if (firstFreePage_ == kSmallPoolNone)
        firstFreePage_ = 0;
    if (preallocate) {
        const uint8_t last = pageCount_ < count ? pageCount_ : count;
        for (unsigned i = 0; i < last; ++i)
            if (!EnsurePageStorage(&pages_[i]))
                return 0;
    }
    return 1;
}

int bkSmallPagedPoolBase::EnsurePageStorage(bkSmallPoolPage* page)
{
    if (HasStorage(*page))
        return 1;
    if (entriesPerPage_ == 0)
        return 0;
    const size_t bytes = BitmapBytes(entriesPerPage_);
    auto* bitmap = static_cast<uint8_t*>(bkAlloc(bytes, &params_, kAllocKindObject, 0, nullptr, 0));
    if (!bitmap)
        return 0;
    std::memset(bitmap, 0, bytes);
    void* storage = ops_.makeBlock(entriesPerPage_, params_);
    if (!storage) {
        bkFree(bitmap, 1);
        return 0;
    }
    page->bitmap = bitmap;
    page->storage = storage;
    page->used = 0;
    page->lowestFree = 0;
    return 1;
}

void bkSmallPagedPoolBase::FreeStorage(bkSmallPoolPage* page)
{
    if (page->storage)
        ops_.freeBlock(page->storage);
    bkFree(page->bitmap, 1);
    page->storage = nullptr;
    page->bitmap = nullptr;
    page->used = 0;
    page->lowestFree = kSmallPoolNone;
}

bool bkSmallPagedPoolBase::SlotBit(const bkSmallPoolPage& page, uint8_t slot)
{
    return (page.bitmap[slot / kBitsPerByte] >> (slot % kBitsPerByte)) & 1;
}

int bkSmallPagedPoolBase::FindPage(uint8_t* page)
{
    if (flags_ & kPoolClosed)
        return 0;
    uint8_t number = firstFreePage_;
    if (number == kSmallPoolNone) {
        if (flags_ & kPoolFixed)
            return 0;
        // Doubles the table until it reaches the 255 pages one byte can number.
        const uint8_t growBy =
            pageCount_ == 0 ? 1 : uint8_t(pageCount_ < kSmallPoolMaxPages - pageCount_ ? pageCount_
                                                                                         : kSmallPoolMaxPages - pageCount_);
        if (growBy == 0)
            return 0;
        number = GrowPageTable(growBy);
        if (number == kSmallPoolNone)
            return 0;
        firstFreePage_ = number;
    }
    if (number >= pageCount_)
        return 0;
    if ((flags_ & kPoolFixed) && !HasStorage(pages_[number]))
        return 0;
    *page = number;
    return 1;
}

int bkSmallPagedPoolBase::BeginAlloc(uint8_t* pageOut, uint8_t* slotOut, void** storage)
{
    uint8_t number = 0;
    if (!FindPage(&number))
        return 0;
    bkSmallPoolPage& page = pages_[number];
    if (!EnsurePageStorage(&page))
        return 0;
    if (page.lowestFree == kSmallPoolNone || page.lowestFree >= entriesPerPage_)
        return 0;
    *pageOut = number;
    *slotOut = page.lowestFree;
    *storage = page.storage;
    return 1;
}

void bkSmallPagedPoolBase::NextLowestFree(bkSmallPoolPage* page, uint8_t slot) const
{
    if (page->used >= entriesPerPage_) {
        page->lowestFree = kSmallPoolNone;
        return;
    }
    const unsigned next = unsigned(slot) + 1;
    if (next < entriesPerPage_ && !SlotBit(*page, uint8_t(next))) {
        page->lowestFree = uint8_t(next);
        return;
    }
    // The bits past the last entry of the last byte are clear but name no slot.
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
                page->lowestFree = uint8_t(candidate);
                return;
            }
        }
    }
    page->lowestFree = kSmallPoolNone;
}

void bkSmallPagedPoolBase::FinishAlloc(uint8_t number, uint8_t slot)
{
    bkSmallPoolPage& page = pages_[number];
    page.bitmap[slot / kBitsPerByte] |= uint8_t(1u << (slot % kBitsPerByte));
    ++page.used;
    NextLowestFree(&page, slot);
    if (number == firstFreePage_ && page.lowestFree == kSmallPoolNone) {
        firstFreePage_ = kSmallPoolNone;
        for (unsigned i = unsigned(number) + 1; i < pageCount_; ++i) {
            if (!HasStorage(pages_[i]) || pages_[i].lowestFree != kSmallPoolNone) {
                firstFreePage_ = uint8_t(i);
                break;
            }
        }
    }
    if (highestPage_ == kSmallPoolNone || highestPage_ < number)
        highestPage_ = number;
    if (cachedEmptyPage_ == number)
        cachedEmptyPage_ = kSmallPoolNone;
}

void bkSmallPagedPoolBase::FreeSlot(uint8_t number, uint8_t slot)
{
    bkSmallPoolPage& page = pages_[number];
    ops_.destroyEntry(page.storage, slot);
    page.bitmap[slot / kBitsPerByte] &= uint8_t(~(1u << (slot % kBitsPerByte)));
    --page.used;
    if (page.lowestFree == kSmallPoolNone || slot < page.lowestFree)
        page.lowestFree = slot;

    if (firstFreePage_ == kSmallPoolNone || number < firstFreePage_)
        firstFreePage_ = number;
    if (page.used != 0)
        return;
    if (number == highestPage_) {
        highestPage_ = kSmallPoolNone;
        for (int i = int(number) - 1; i >= 0; --i) {
            if (HasStorage(pages_[i]) && pages_[i].used != 0) {
                highestPage_ = uint8_t(i);
                break;
            }
        }
    }
    if (flags_ & kPoolReleaseEmptyPages) {
        FreeStorage(&page);
    } else if (flags_ & kPoolKeepSparePage) {
        if (cachedEmptyPage_ == kSmallPoolNone) {
            cachedEmptyPage_ = number;
        } else if (cachedEmptyPage_ >= number) {
            if (cachedEmptyPage_ != number)
                FreeStorage(&pages_[cachedEmptyPage_]);
            cachedEmptyPage_ = number;
        } else {
            FreeStorage(&page);
        }
    }
}

int bkSmallPagedPoolBase::FreeAt(uint8_t number, uint8_t slot)
{
    if (!IsSlotUsed(number, slot)) {
        bkMessage("bkSmallPagedPool::FreeAt: page %d slot %d is not in use\n", int(number), int(slot));
        return 0;
    }
    FreeSlot(number, slot);
    return 1;
}

int bkSmallPagedPoolBase::FreeAddress(const void* address)
{
    if (ops_.entrySize == 0 || highestPage_ == kSmallPoolNone)
        return 0;
    const auto* target = static_cast<const unsigned char*>(address);
    for (unsigned i = 0; i <= highestPage_ && i < pageCount_; ++i) {
        const bkSmallPoolPage& page = pages_[i];
        if (!HasStorage(page))
            continue;
        const auto* start = static_cast<const unsigned char*>(page.storage);
        const auto* end = start + size_t(entriesPerPage_) * ops_.entrySize;
        if (target < start || target >= end)
            continue;
        const size_t offset = size_t(target - start);
        const uint8_t slot = uint8_t(offset / ops_.entrySize);
        // A pointer inside an entry, or to a free slot, is not an entry to free.
        if (offset % ops_.entrySize != 0 || !SlotBit(page, slot)) {
            bkMessage("bkSmallPagedPool::Free: %p is not an entry in use\n", address);
            return 0;
        }
        FreeSlot(uint8_t(i), slot);
        return 1;
    }
    return 0;
}

bool bkSmallPagedPoolBase::IsSlotUsed(uint8_t number, uint8_t slot) const
{
    if (number >= pageCount_ || slot >= entriesPerPage_)
        return false;
    const bkSmallPoolPage& page = pages_[number];
    return HasStorage(page) && SlotBit(page, slot);
}

int bkSmallPagedPoolBase::Next(bkSmallPoolIterator* it) const
{
    auto qualifies = [&](unsigned p) { return HasStorage(pages_[p]) && (!it->usedOnly || pages_[p].used != 0); };
    unsigned page = it->page;
    unsigned slot = it->slot;
    if (page == kSmallPoolNone) {
        page = 0;
        while (page < pageCount_ && !qualifies(page))
            ++page;
        if (page >= pageCount_)
            return 0;
        slot = kSmallPoolNone;
    }
    while (page < pageCount_) {
        for (unsigned s = slot == kSmallPoolNone ? 0 : slot + 1; s < entriesPerPage_; ++s) {
            if (!it->usedOnly || SlotBit(pages_[page], uint8_t(s))) {
                it->page = uint8_t(page);
                it->slot = uint8_t(s);
                return 1;
            }
        }
        ++page;
        while (page < pageCount_ && !qualifies(page))
            ++page;
        slot = kSmallPoolNone;
    }
    it->page = kSmallPoolNone;
    it->slot = kSmallPoolNone;
    return 0;
}

void bkSmallPagedPoolBase::Destroy(int runDestructors)
{
    for (unsigned i = 0; i < pageCount_; ++i) {
        bkSmallPoolPage& page = pages_[i];
        if (!HasStorage(page))
            continue;
        if (runDestructors)
            for (unsigned slot = 0; slot < entriesPerPage_; ++slot)
                if (SlotBit(page, uint8_t(slot)))
                    ops_.destroyEntry(page.storage, uint8_t(slot));
        FreeStorage(&page);
    }
    bkFree(pages_, 1);
    pages_ = nullptr;
    pageCount_ = 0;
    firstFreePage_ = kSmallPoolNone;
    highestPage_ = kSmallPoolNone;
    cachedEmptyPage_ = kSmallPoolNone;
}
