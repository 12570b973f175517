#include "platform/kernel/memory/paged_pool.h"

#include "platform/kernel/log/messages.h"

namespace {

NamedPool* gFirstPool = nullptr;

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
    : table_(ops, entriesPerPage, params)
{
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
    return table_.CountUsed();
}

uint32_t bkPagedPoolBase::CountPages() const
{
    return table_.CountPagesWithStorage();
}

void bkPagedPoolBase::SetEmptyPageMode(int mode)
{
    // Any other mode keeps empty pages.
    if (!table_.SetEmptyPageMode(mode))
        table_.SetEmptyPageMode(0);
}

void bkPagedPoolBase::SetFlags(uint8_t bits, int on)
{
    table_.SetFlags(bits, on);
}

void bkPagedPoolBase::SetParams(const AllocParams* params)
{
    bkScopedLock guard(&lock_);
    table_.SetParams(params);
}

int bkPagedPoolBase::SetEntriesPerPage(uint16_t count)
{
    if (CountPages() != 0)
        return 0;
    table_.entriesPerPage = count;
    return 1;
}

int bkPagedPoolBase::ReservePages(uint16_t count, int allocate)
{
    return table_.Reserve(count, allocate);
}

uint16_t bkPagedPoolBase::GrowPageTable(uint16_t count)
{
    return table_.Grow(count);
}

int bkPagedPoolBase::Free(int32_t number, int32_t slot)
{
    bkScopedLock guard(&lock_);
    if (number < 0 || number >= table_.count || slot < 0 || slot >= table_.entriesPerPage) {
        bkMessage("bkPagedPool::Free: no entry at page %d slot %d\n", int(number), int(slot));
        return 0;
    }
    if (!table_.IsSlotUsed(uint16_t(number), uint16_t(slot))) {
        bkMessage("bkPagedPool::Free: page %d slot %d is not in use\n", int(number), int(slot));
        return 0;
    }
    table_.FreeSlot(uint16_t(number), uint16_t(slot));
    return 1;
}

int bkPagedPoolBase::FreeAddress(const void* address)
{
    bkScopedLock guard(&lock_);
    uint16_t page = 0;
    uint16_t slot = 0;
    const int found = table_.FindAddress(address, &page, &slot);
    if (found < 0)
        bkMessage("bkPagedPool::FreeByPointer: %p is not an entry in use\n", address);
    if (found <= 0)
        return 0;
    table_.FreeSlot(page, slot);
    return 1;
}

void bkPagedPoolBase::Destroy(int destroyEntries)
{
    table_.Destroy(destroyEntries);
}
