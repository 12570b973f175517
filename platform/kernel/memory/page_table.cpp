#include "platform/kernel/memory/page_table.h"

#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr uint8_t kFullByte = 0xFF;

size_t BitmapBytes(unsigned entries)
{
    return (size_t(entries) + kBitsPerByte - 1) / kBitsPerByte;
}

template <typename Page>
bool HasStorage(const Page& page)
{
    return page.bitmap != nullptr;
}

} // namespace

template <typename Index>
bkPageTable<Index>::bkPageTable(const Ops& entryOps, Index entries, const AllocParams* allocParams)
    : ops(entryOps), entriesPerPage(entries)
{
    SetParams(allocParams);
}

template <typename Index>
void bkPageTable<Index>::SetParams(const AllocParams* allocParams)
{
    params = allocParams ? *allocParams : MemoryCategoryTable[kMemCategoryDefault];
    // Pages outlive any one world: never from a heap pool.
    params.flags |= kAllocNoPool;
}

template <typename Index>
void bkPageTable<Index>::SetFlags(uint8_t bits, int on)
{
    if (on)
        flags |= bits;
    else
        flags &= uint8_t(~bits);
}

template <typename Index>
bool bkPageTable<Index>::SetEmptyPageMode(int mode)
{
    uint8_t bit = 0;
    switch (mode) {
    case 0:
        break;
    case 1:
        bit = kPoolReleaseEmptyPages;
        break;
    case 2:
        bit = kPoolKeepSparePage;
        break;
    default:
        return false;
    }
    flags = uint8_t((flags & ~(kPoolReleaseEmptyPages | kPoolKeepSparePage)) | bit);
    return true;
}

template <typename Index>
uint32_t bkPageTable<Index>::CountUsed() const
{
    uint32_t used = 0;
    for (unsigned i = 0; i < count; ++i)
        if (HasStorage(pages[i]))
            used += pages[i].used;
    return used;
}

template <typename Index>
uint32_t bkPageTable<Index>::CountPagesWithStorage() const
{
    uint32_t withStorage = 0;
    for (unsigned i = 0; i < count; ++i)
        if (HasStorage(pages[i]))
            ++withStorage;
    return withStorage;
}

template <typename Index>
Index bkPageTable<Index>::Grow(Index added)
{
    unsigned newCount = unsigned(count) + added;
    if (newCount > kNone)
        newCount = kNone;
    if (newCount <= count)
        return kNone;
    auto* grown = static_cast<Page*>(bkAlloc(newCount * sizeof(Page), &params, kAllocKindObject, 0, nullptr, 0));
    if (!grown)
        return kNone;
    for (unsigned i = 0; i < newCount; ++i)
        grown[i] = {0, kNone, nullptr, nullptr};
    for (unsigned i = 0; i < count; ++i)
        grown[i] = pages[i];
    bkFree(pages, 1);
    pages = grown;
    const Index first = count;
    count = Index(newCount);
    return first;
}

template <typename Index>
int bkPageTable<Index>::Reserve(Index wanted, int allocate)
{
    if (wanted == 0)
        return 1;
    if (count < wanted && Grow(Index(wanted - count)) == kNone)
        return 0;
    if (firstFreePage == kNone)
        firstFreePage = 0;
    if (allocate) {
        const unsigned last = count < wanted ? count : wanted;
        for (unsigned i = 0; i < last; ++i)
            if (!HasStorage(pages[i]) && !MakeStorage(&pages[i]))
                return 0;
    }
    return 1;
}

template <typename Index>
int bkPageTable<Index>::MakeStorage(Page* page)
{
    if (entriesPerPage == 0) {
        bkMessage("paged pool: the pool has no entries per page\n");
        return 0;
    }
    const size_t bytes = BitmapBytes(entriesPerPage);
    auto* bitmap = static_cast<uint8_t*>(bkAlloc(bytes, &params, kAllocKindObject, 0, nullptr, 0));
    if (!bitmap)
        return 0;
    std::memset(bitmap, 0, bytes);
    void* entries = ops.makeBlock(entriesPerPage, params);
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

template <typename Index>
void bkPageTable<Index>::FreeStorage(Page* page)
{
    if (page->entries)
        ops.freeBlock(page->entries);
    bkFree(page->bitmap, 1);
    page->entries = nullptr;
    page->bitmap = nullptr;
    page->used = 0;
    page->firstFree = kNone;
}

template <typename Index>
bool bkPageTable<Index>::SlotBit(const Page& page, Index slot)
{
    return (page.bitmap[slot / kBitsPerByte] >> (slot % kBitsPerByte)) & 1;
}

template <typename Index>
int bkPageTable<Index>::BeginAlloc(Index* pageOut, Index* slotOut, void** block)
{
    if (flags & kPoolClosed)
        return 0;
    Index number = firstFreePage;
    if (number == kNone) {
        if (flags & kPoolFixed)
            return 0;
        // Doubles the table, up to the most pages the index can number.
        number = Grow(count == 0 ? Index(1) : count);
        if (number == kNone)
            return 0;
        firstFreePage = number;
    }
    if (number >= count)
        return 0;
    Page& page = pages[number];
    if (!HasStorage(page)) {
        if (flags & kPoolFixed)
            return 0;
        if (!MakeStorage(&page))
            return 0;
    }
    if (page.firstFree == kNone || page.firstFree >= entriesPerPage)
        return 0;
    *pageOut = number;
    *slotOut = page.firstFree;
    *block = page.entries;
    return 1;
}

template <typename Index>
void bkPageTable<Index>::NextFreeSlot(Page* page, Index slot) const
{
    if (page->used >= entriesPerPage) {
        page->firstFree = kNone;
        return;
    }
    const unsigned next = unsigned(slot) + 1;
    if (next < entriesPerPage && !SlotBit(*page, Index(next))) {
        page->firstFree = Index(next);
        return;
    }
    // The bits past the last entry of the last byte are clear but name no slot.
    const size_t bytes = BitmapBytes(entriesPerPage);
    for (size_t i = next / kBitsPerByte; i < bytes; ++i) {
        const uint8_t bits = page->bitmap[i];
        if (bits == kFullByte)
            continue;
        for (unsigned bit = 0; bit < kBitsPerByte; ++bit) {
            const size_t candidate = i * kBitsPerByte + bit;
            if (candidate >= entriesPerPage)
                break;
            if (!((bits >> bit) & 1)) {
                page->firstFree = Index(candidate);
                return;
            }
        }
    }
    page->firstFree = kNone;
}

template <typename Index>
void bkPageTable<Index>::FinishAlloc(Index number, Index slot)
{
    Page& page = pages[number];
    page.bitmap[slot / kBitsPerByte] |= uint8_t(1u << (slot % kBitsPerByte));
    ++page.used;
    NextFreeSlot(&page, slot);
    if (number == firstFreePage && page.firstFree == kNone) {
        firstFreePage = kNone;
        for (unsigned i = unsigned(number) + 1; i < count; ++i) {
            if (!HasStorage(pages[i]) || pages[i].firstFree != kNone) {
                firstFreePage = Index(i);
                break;
            }
        }
    }
    if (lastUsedPage == kNone || lastUsedPage < number)
        lastUsedPage = number;
    if (sparePage == number)
        sparePage = kNone;
}

template <typename Index>
void bkPageTable<Index>::FreeSlot(Index number, Index slot)
{
    Page& page = pages[number];
    ops.destroyEntry(page.entries, slot);
    page.bitmap[slot / kBitsPerByte] &= uint8_t(~(1u << (slot % kBitsPerByte)));
    --page.used;
    if (page.firstFree == kNone || slot < page.firstFree)
        page.firstFree = slot;

    if (firstFreePage == kNone || number < firstFreePage)
        firstFreePage = number;
    if (page.used != 0)
        return;
    if (number == lastUsedPage) {
        lastUsedPage = kNone;
        for (int i = int(number) - 1; i >= 0; --i) {
            if (HasStorage(pages[i]) && pages[i].used != 0) {
                lastUsedPage = Index(i);
                break;
            }
        }
    }
    if (flags & kPoolReleaseEmptyPages) {
        FreeStorage(&page);
    } else if (flags & kPoolKeepSparePage) {
        if (sparePage == kNone) {
            sparePage = number;
        } else if (sparePage >= number) {
            if (sparePage != number)
                FreeStorage(&pages[sparePage]);
            sparePage = number;
        } else {
            FreeStorage(&page);
        }
    }
}

template <typename Index>
bool bkPageTable<Index>::IsSlotUsed(Index number, Index slot) const
{
    if (number >= count || slot >= entriesPerPage)
        return false;
    const Page& page = pages[number];
    return HasStorage(page) && SlotBit(page, slot);
}

template <typename Index>
int bkPageTable<Index>::FindAddress(const void* address, Index* pageOut, Index* slotOut) const
{
    if (ops.entrySize == 0 || lastUsedPage == kNone)
        return 0;
    const auto* target = static_cast<const unsigned char*>(address);
    for (unsigned i = 0; i <= lastUsedPage && i < count; ++i) {
        const Page& page = pages[i];
        if (!HasStorage(page))
            continue;
        const auto* start = static_cast<const unsigned char*>(page.entries);
        const auto* end = start + size_t(entriesPerPage) * ops.entrySize;
        if (target < start || target >= end)
            continue;
        const size_t offset = size_t(target - start);
        const Index slot = Index(offset / ops.entrySize);
        // A pointer inside an entry, or to a free slot, is not an entry to free.
        if (offset % ops.entrySize != 0 || !SlotBit(page, slot))
            return -1;
        *pageOut = Index(i);
        *slotOut = slot;
        return 1;
    }
    return 0;
}

template <typename Index>
void bkPageTable<Index>::Destroy(int destroyEntries)
{
    for (unsigned i = 0; i < count; ++i) {
        Page& page = pages[i];
        if (!HasStorage(page))
            continue;
        if (destroyEntries)
            for (unsigned slot = 0; slot < entriesPerPage; ++slot)
                if (SlotBit(page, Index(slot)))
                    ops.destroyEntry(page.entries, Index(slot));
        FreeStorage(&page);
    }
    bkFree(pages, 1);
    pages = nullptr;
    count = 0;
    firstFreePage = kNone;
    lastUsedPage = kNone;
    sparePage = kNone;
}

template class bkPageTable<uint8_t>;
template class bkPageTable<uint16_t>;
