#include "engine/resources/res_warehouse.h"

#include <cstring>
#include <new>

#include "engine/core/settings.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr int kPageLimit = 0xffff;
constexpr uint16_t kNoSlot = 0xffff;
constexpr int kDefaultEntriesPerPage = 128;
constexpr int kDefaultPages = 100;

ResWarehouse* g_warehouse = nullptr;
int g_warehouseUsers = 0;

// A zeroed block for the resources pool: category "ResSystem Resources", never from a heap pool.
void* AllocZeroed(size_t bytes)
{
    AllocParams params;
    CopyAllocationDescriptor(&params, &MemoryCategoryTable[kMemCategoryResSystemResources]);
    params.flags |= kAllocNoPool;
    void* block = bkAlloc(bytes, &params, kAllocKindRaw, 0, nullptr, 0);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return block;
}

} // namespace

int WarehousePool::GrowPages(int count)
{
    if (count <= 0 || pageCount + count > kPageLimit)
        return 0;
    auto* grown = static_cast<WarehousePoolPage*>(AllocZeroed(sizeof(WarehousePoolPage) * size_t(pageCount + count)));
    if (grown == nullptr)
        return 0;
    for (int i = 0; i < pageCount; ++i)
        grown[i] = pages[i];
    for (int i = pageCount; i < pageCount + count; ++i)
        grown[i].firstFree = kNoSlot;
    bkFree(pages, 1);
    pages = grown;
    pageCount = uint16_t(pageCount + count);
    return 1;
}

int WarehousePool::MakeContents(int page)
{
    WarehousePoolPage& record = pages[page];
    if (record.entries != nullptr)
        return 1;
    record.bitmap = static_cast<uint8_t*>(AllocZeroed((entriesPerPage + 7) / 8));
    if (record.bitmap == nullptr)
        return 0;
    record.entries = static_cast<ResWarehouseEntry*>(AllocZeroed(sizeof(ResWarehouseEntry) * entriesPerPage));
    if (record.entries == nullptr) {
        bkFree(record.bitmap, 1);
        record.bitmap = nullptr;
        return 0;
    }
    record.used = 0;
    record.firstFree = 0;
    return 1;
}

int WarehousePool::CountPagesWithContents() const
{
    int count = 0;
    for (int i = 0; i < pageCount; ++i)
        count += pages[i].entries != nullptr ? 1 : 0;
    return count;
}

int WarehousePool::CountUsed() const
{
    int count = 0;
    for (int i = 0; i < pageCount; ++i)
        count += pages[i].used;
    return count;
}

ResWarehouseEntry* WarehousePool::Alloc(uint16_t* page, uint16_t* slot)
{
    for (int p = 0;; ++p) {
        if (p == pageCount && GrowPages(pageCount == 0 ? 1 : pageCount) == 0)
            return nullptr;
        WarehousePoolPage& record = pages[p];
        if (record.entries != nullptr && record.used == entriesPerPage)
            continue;
        if (MakeContents(p) == 0)
            return nullptr;
        for (int s = record.firstFree; s < entriesPerPage; ++s) {
            if ((record.bitmap[s / 8] & (1u << (s % 8))) != 0)
                continue;
            record.bitmap[s / 8] = uint8_t(record.bitmap[s / 8] | (1u << (s % 8)));
            ++record.used;
            record.firstFree = uint16_t(s + 1);
            *page = uint16_t(p);
            *slot = uint16_t(s);
            record.entries[s] = ResWarehouseEntry{};
            return &record.entries[s];
        }
    }
}

void WarehousePool::Free(uint16_t page, uint16_t slot)
{
    if (page >= pageCount || pages[page].entries == nullptr || slot >= entriesPerPage)
        return;
    WarehousePoolPage& record = pages[page];
    record.bitmap[slot / 8] = uint8_t(record.bitmap[slot / 8] & ~(1u << (slot % 8)));
    --record.used;
    if (slot < record.firstFree)
        record.firstFree = slot;
}

ResWarehouseEntry* WarehousePool::At(uint32_t handle)
{
    const uint32_t page = handle & 0xffff;
    const uint32_t slot = handle >> 16;
    if (page >= pageCount || pages[page].entries == nullptr || slot >= entriesPerPage)
        return nullptr;
    if ((pages[page].bitmap[slot / 8] & (1u << (slot % 8))) == 0)
        return nullptr;
    return &pages[page].entries[slot];
}

void WarehousePool::Destroy()
{
    for (int i = 0; i < pageCount; ++i) {
        bkFree(pages[i].bitmap, 1);
        bkFree(pages[i].entries, 1);
    }
    bkFree(pages, 1);
    pages = nullptr;
    pageCount = 0;
}

ResWarehouse::ResWarehouse()
{
    lock_.Init(kLockSpinCount);
    const int perPage = GetSettingInt("resourceResourcesNumEntriesPerPage", "resourceResourcesNumEntries",
                                      kDefaultEntriesPerPage);
    if (perPage > 0 && perPage <= kPageLimit && perPage != resources_.entriesPerPage)
        resources_.entriesPerPage = uint16_t(perPage);
    resources_.GrowPages(GetSettingInt("resourceResourcesNumPages", "resourceResourcesNumPages", kDefaultPages));
    const int prealloc = GetSettingInt("resourceResourcesPreallocPageContents", "resourceResourcesPreallocPages", 0);
    if (prealloc > resources_.pageCount)
        resources_.GrowPages(prealloc - resources_.pageCount);
    for (int i = 0; i < prealloc && i < resources_.pageCount; ++i)
        resources_.MakeContents(i);
}

ResWarehouse::~ResWarehouse()
{
    Purge(1);
    resources_.Destroy();
    lock_.Destroy();
}

ResWarehouseEntry*& ResWarehouse::RootOf(uint32_t hash)
{
    return roots_[(hash >> kWarehouseIndexShift) * 2 + ((hash >> kWarehouseIndexBit) & 1)];
}

void ResWarehouse::Insert(ResWarehouseEntry* entry)
{
    entry->lower = entry->higherOrEqual = entry->parent = nullptr;
    ResWarehouseEntry*& root = RootOf(entry->nameHash);
    if (root == nullptr) {
        root = entry;
        return;
    }
    for (ResWarehouseEntry* at = root;;) {
        if (at->nameHash == entry->nameHash) {
            entry->higherOrEqual = at->higherOrEqual;
            if (entry->higherOrEqual != nullptr)
                entry->higherOrEqual->parent = entry;
            at->higherOrEqual = entry;
            entry->parent = at;
            return;
        }
        ResWarehouseEntry*& next = at->nameHash < entry->nameHash ? at->higherOrEqual : at->lower;
        if (next == nullptr) {
            next = entry;
            entry->parent = at;
            return;
        }
        at = next;
    }
}

void ResWarehouse::Remove(ResWarehouseEntry* entry)
{
    ResWarehouseEntry*& root = RootOf(entry->nameHash);
    ResWarehouseEntry* replacement = entry->higherOrEqual != nullptr ? entry->higherOrEqual : entry->lower;
    ResWarehouseEntry* reinsert = entry->higherOrEqual != nullptr ? entry->lower : nullptr;
    if (entry->parent == nullptr)
        root = replacement;
    else if (entry->parent->lower == entry)
        entry->parent->lower = replacement;
    else
        entry->parent->higherOrEqual = replacement;
    if (replacement != nullptr)
        replacement->parent = entry->parent;
    if (reinsert != nullptr) {
        // The lower subtree goes back in from the root, whole.
        ResWarehouseEntry* at = root;
        for (;;) {
            ResWarehouseEntry*& next = at->nameHash < reinsert->nameHash ? at->higherOrEqual : at->lower;
            if (next == nullptr) {
                next = reinsert;
                reinsert->parent = at;
                break;
            }
            at = next;
        }
    }
    entry->parent = entry->lower = entry->higherOrEqual = nullptr;
}

uint32_t ResWarehouse::CreateEntry(uint32_t nameHash, void* data, uint8_t kind, uint8_t keep, ResWarehouseOwner* owner)
{
    bkScopedLock guard(&lock_);
    uint16_t page = 0;
    uint16_t slot = 0;
    ResWarehouseEntry* entry = resources_.Alloc(&page, &slot);
    if (entry == nullptr)
        return kWarehouseNoHandle;
    entry->nameHash = nameHash;
    entry->data = data;
    entry->kind = kind;
    entry->keep = keep;
    entry->useCount = 1;
    entry->page = page;
    entry->slot = slot;
    entry->owner = owner;
    Insert(entry);
    return uint32_t(page) | uint32_t(slot) << 16;
}

ResWarehouseEntry* ResWarehouse::Find(uint32_t nameHash)
{
    bkScopedLock guard(&lock_);
    for (ResWarehouseEntry* at = RootOf(nameHash); at != nullptr;) {
        if (at->nameHash == nameHash)
            return at;
        at = at->nameHash < nameHash ? at->higherOrEqual : at->lower;
    }
    return nullptr;
}

void ResWarehouse::AddUse(uint32_t handle)
{
    if (handle == kWarehouseNoHandle)
        return;
    bkScopedLock guard(&lock_);
    if (ResWarehouseEntry* entry = resources_.At(handle))
        ++entry->useCount;
}

void ResWarehouse::ReleaseUse(uint32_t* handle)
{
    if (handle == nullptr || *handle == kWarehouseNoHandle)
        return;
    {
        bkScopedLock guard(&lock_);
        ResWarehouseEntry* entry = resources_.At(*handle);
        if (entry != nullptr && entry->useCount > 0 && --entry->useCount == 0) {
            ++keptCount_;
            if (entry->keep == 0)
                FreeEntry(entry);
        }
    }
    *handle = kWarehouseNoHandle;
}

void ResWarehouse::FreeEntry(ResWarehouseEntry* entry)
{
    if (entry->kind == kWarehouseBlock)
        ::operator delete(entry->data);
    else if (entry->kind == kWarehouseOwned && entry->owner != nullptr)
        entry->owner->ReleaseData(entry, entry->data);
    Remove(entry);
    resources_.Free(entry->page, entry->slot);
    if (keptCount_ > 0)
        --keptCount_;
}

void ResWarehouse::Purge(int all)
{
    bkScopedLock guard(&lock_);
    for (int p = 0; p < resources_.pageCount && keptCount_ > 0; ++p) {
        WarehousePoolPage& page = resources_.pages[p];
        if (page.entries == nullptr)
            continue;
        for (int s = 0; s < resources_.entriesPerPage && keptCount_ > 0; ++s) {
            if ((page.bitmap[s / 8] & (1u << (s % 8))) == 0)
                continue;
            ResWarehouseEntry* entry = &page.entries[s];
            if (entry->useCount == 0 && (all != 0 || entry->keep != 0))
                FreeEntry(entry);
        }
    }
}

ResWarehouse* AcquireResWarehouse()
{
    if (g_warehouseUsers++ == 0)
        g_warehouse = new ResWarehouse();
    return g_warehouse;
}

void ReleaseResWarehouse()
{
    if (g_warehouseUsers == 0)
        return;
    if (--g_warehouseUsers == 0) {
        delete g_warehouse;
        g_warehouse = nullptr;
    }
}

ResWarehouse* GetResWarehouse()
{
    return g_warehouse;
}
