#include "platform/kernel/memory/small_paged_pool.h"

#include "platform/kernel/log/messages.h"

bkSmallPagedPoolBase::bkSmallPagedPoolBase(const bkSmallPoolEntryOps& ops, uint8_t entriesPerPage,
                                           const AllocParams* params)
    : table_(ops, entriesPerPage, params)
{
}

bkSmallPagedPoolBase::~bkSmallPagedPoolBase()
{
    // The typed pool has run its destructors; this frees what is left.
    Destroy(0);
}

uint32_t bkSmallPagedPoolBase::CountUsed() const
{
    return table_.CountUsed();
}

uint8_t bkSmallPagedPoolBase::CountPagesWithStorage() const
{
    return uint8_t(table_.CountPagesWithStorage());
}

void bkSmallPagedPoolBase::SetDeleteMode(int mode)
{
    // Any other mode changes nothing.
    table_.SetEmptyPageMode(mode);
}

void bkSmallPagedPoolBase::SetFlags(uint8_t bits, int on)
{
    table_.SetFlags(bits, on);
}

int bkSmallPagedPoolBase::SetEntriesPerPage(int count)
{
    if (count < 1 || count > kSmallPoolMaxEntries) {
        bkMessage("bkSmallPagedPool::SetEntriesPerPage: %d entries per page is outside 1 to %d\n", count,
                  int(kSmallPoolMaxEntries));
        return 0;
    }
    if (CountPagesWithStorage() != 0) {
        bkMessage("bkSmallPagedPool::SetEntriesPerPage: pages are in use; the pool keeps %d\n",
                  int(table_.entriesPerPage));
        return 0;
    }
    table_.entriesPerPage = uint8_t(count);
    return 1;
}

void bkSmallPagedPoolBase::SetAllocParams(const AllocParams* params)
{
    table_.SetParams(params);
}

int bkSmallPagedPoolBase::ReservePages(uint8_t count, int preallocate)
{
    return table_.Reserve(count, preallocate);
}

int bkSmallPagedPoolBase::FreeAt(uint8_t number, uint8_t slot)
{
    if (!IsSlotUsed(number, slot)) {
        bkMessage("bkSmallPagedPool::FreeAt: page %d slot %d is not in use\n", int(number), int(slot));
        return 0;
    }
    table_.FreeSlot(number, slot);
    return 1;
}

int bkSmallPagedPoolBase::FreeAddress(const void* address)
{
    uint8_t page = 0;
    uint8_t slot = 0;
    const int found = table_.FindAddress(address, &page, &slot);
    if (found < 0)
        bkMessage("bkSmallPagedPool::Free: %p is not an entry in use\n", address);
    if (found <= 0)
        return 0;
    table_.FreeSlot(page, slot);
    return 1;
}

bool bkSmallPagedPoolBase::IsSlotUsed(uint8_t number, uint8_t slot) const
{
    return table_.IsSlotUsed(number, slot);
}

int bkSmallPagedPoolBase::Next(bkSmallPoolIterator* it) const
{
    const unsigned pageCount = table_.count;
    const unsigned entries = table_.entriesPerPage;
    auto qualifies = [&](unsigned p) {
        return table_.pages[p].bitmap != nullptr && (!it->usedOnly || table_.pages[p].used != 0);
    };
    unsigned page = it->page;
    unsigned slot = it->slot;
    if (page == kSmallPoolNone) {
        page = 0;
        while (page < pageCount && !qualifies(page))
            ++page;
        if (page >= pageCount)
            return 0;
        slot = kSmallPoolNone;
    }
    while (page < pageCount) {
        for (unsigned s = slot == kSmallPoolNone ? 0 : slot + 1; s < entries; ++s) {
            if (!it->usedOnly || table_.IsSlotUsed(uint8_t(page), uint8_t(s))) {
                it->page = uint8_t(page);
                it->slot = uint8_t(s);
                return 1;
            }
        }
        ++page;
        while (page < pageCount && !qualifies(page))
            ++page;
        slot = kSmallPoolNone;
    }
    it->page = kSmallPoolNone;
    it->slot = kSmallPoolNone;
    return 0;
}

void bkSmallPagedPoolBase::Destroy(int runDestructors)
{
    table_.Destroy(runDestructors);
}
