#include "platform/kernel/files/shared_copies.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/files/decompression.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr uint16_t kKindMask = 0xF;
constexpr uint16_t kSubKindShift = 4;
constexpr uint16_t kRemovedKind = 8;  // in the low 4 bits: the item is to be removed

struct SharedCopyItem {
    void* data;
    uint32_t key;
    uint16_t useCount;
    uint16_t variant;
};

struct SharedCopyTable {
    SharedCopyItem* items;
    uint32_t capacity;
    uint32_t count;
    uint32_t sorted;  // items [0, sorted) are in key order
    bool hasRemoved;
};

SharedCopyTable g_table;

uint16_t Variant(uint32_t kind, uint32_t subKind)
{
    return uint16_t((kind & kKindMask) | (subKind & kKindMask) << kSubKindShift);
}

void MergeAppended()
{
    if (g_table.sorted == g_table.count)
        return;
    auto byKey = [](const SharedCopyItem& a, const SharedCopyItem& b) { return a.key < b.key; };
    std::stable_sort(g_table.items + g_table.sorted, g_table.items + g_table.count, byKey);
    std::inplace_merge(g_table.items, g_table.items + g_table.sorted, g_table.items + g_table.count, byKey);
    g_table.sorted = g_table.count;
}

void CompactRemoved()
{
    if (!g_table.hasRemoved)
        return;
    uint32_t kept = 0;
    uint32_t keptSorted = 0;
    for (uint32_t i = 0; i < g_table.count; ++i) {
        if ((g_table.items[i].variant & kKindMask) == kRemovedKind)
            continue;
        if (i < g_table.sorted)
            ++keptSorted;
        g_table.items[kept++] = g_table.items[i];
    }
    g_table.count = kept;
    g_table.sorted = keptSorted;
    g_table.hasRemoved = false;
}

SharedCopyItem* Find(uint32_t key, uint16_t variant)
{
    MergeAppended();
    SharedCopyItem* end = g_table.items + g_table.count;
    SharedCopyItem* at = std::lower_bound(g_table.items, end, key,
                                          [](const SharedCopyItem& item, uint32_t k) { return item.key < k; });
    for (; at != end && at->key == key; ++at) {
        if (at->variant == variant)
            return at;
    }
    return nullptr;
}

} // namespace

bkLock* bkGetSharedCopyLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

int bkAddSharedCopy(uint32_t key, uint32_t kind, uint32_t subKind, void* data)
{
    bkScopedLock guard(bkGetSharedCopyLock());
    CompactRemoved();
    if (g_table.count >= g_table.capacity) {
        bkMessage("bkAddSharedCopy: table full (%u items)\n", g_table.capacity);
        return 0;
    }
    g_table.items[g_table.count++] = SharedCopyItem{data, key, 1, Variant(kind, subKind)};
    return 1;
}

void* bkAcquireSharedCopy(uint32_t key, uint32_t kind, uint32_t subKind)
{
    bkScopedLock guard(bkGetSharedCopyLock());
    SharedCopyItem* item = Find(key, Variant(kind, subKind));
    if (item == nullptr || item->useCount == UINT16_MAX)
        return nullptr;
    ++item->useCount;
    return item->data;
}

int bkReleaseSharedCopy(uint32_t key, uint32_t kind, uint32_t subKind, void** data)
{
    if (data != nullptr)
        *data = nullptr;
    bkScopedLock guard(bkGetSharedCopyLock());
    SharedCopyItem* item = Find(key, Variant(kind, subKind));
    if (item == nullptr)
        return 0;
    if (item->useCount > 0)
        --item->useCount;
    if (item->useCount != 0)
        return 0;
    if (data != nullptr)
        *data = item->data;
    item->variant = uint16_t((item->variant & ~kKindMask) | kRemovedKind);
    g_table.hasRemoved = true;
    return 1;
}

int bkConfigureSharedCopies(uint32_t windowSize, uint32_t capacity, uint32_t alignment)
{
    bkShutdownSharedCopies();
    {
        bkScopedLock guard(bkGetSharedCopyLock());
        if (capacity != 0) {
            g_table.items = static_cast<SharedCopyItem*>(bkAlloc(sizeof(SharedCopyItem) * capacity,
                                                                 &MemoryCategoryTable[kMemCategoryPackageHeader],
                                                                 kAllocKindRaw, 0, nullptr, 0));
            if (g_table.items == nullptr) {
                bkMessage("bkConfigureSharedCopies: no memory for %u items\n", capacity);
                return 0;
            }
            std::memset(static_cast<void*>(g_table.items), 0, sizeof(SharedCopyItem) * capacity);
            g_table.capacity = capacity;
        }
    }
    return bkCreateDefaultWindow(windowSize, alignment);
}

void bkShutdownSharedCopies()
{
    {
        bkScopedLock guard(bkGetSharedCopyLock());
        bkFree(g_table.items, 1);
        g_table = SharedCopyTable{};
    }
    bkDestroyDefaultWindow();
}
