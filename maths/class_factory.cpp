#include "maths/class_factory.h"

#include "maths/fixed_array.h"
#include "maths/sort_search.h"
#include "platform/kernel/messages.h"

namespace {

struct RefCountedTable {
    CQFixedArray<ClassFactoryEntry, kRefCountedTypeCapacity> entries;
    bool sorted = false;
};

RefCountedTable& Table()
{
    static RefCountedTable table;
    return table;
}

ClassFactoryEntry* FindEntry(uint32_t classHash)
{
    RefCountedTable& table = Table();
    if (!table.sorted) {
        for (ClassFactoryEntry& entry : table.entries) {
            if (entry.nameHash == classHash)
                return &entry;
        }
        return nullptr;
    }
    uint32_t low = 0;
    uint32_t high = table.entries.count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        uint32_t hash = table.entries.items[mid].nameHash;
        if (hash == classHash)
            return &table.entries.items[mid];
        if (hash < classHash)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

} // namespace

int RegisterRefCountedType(const ClassFactoryEntry& entry)
{
    RefCountedTable& table = Table();
    if (ClassFactoryEntry* existing = FindEntry(entry.nameHash)) {
        *existing = entry;
        return 1;
    }
    if (table.entries.count == kRefCountedTypeCapacity) {
        bkMessage("RegisterRefCountedType: table is full, %s not registered\n", entry.name ? entry.name : "?");
        return 0;
    }
    table.entries.PushBack(entry);
    table.sorted = false;
    return 1;
}

void SortRefCountedTypes()
{
    RefCountedTable& table = Table();
    QuickSortByKey(table.entries.begin(), table.entries.end(),
                   [](const ClassFactoryEntry& a, const ClassFactoryEntry& b) { return a.nameHash < b.nameHash; });
    table.sorted = true;
}

void ResetRefCountedTypes()
{
    Table().entries.count = 0;
    Table().sorted = false;
}

const ClassFactoryEntry* FindRefCountedType(uint32_t classHash)
{
    return FindEntry(classHash);
}

void GetFactoryEntryFlags(const ClassFactoryEntry* entry, uint32_t* flagsOut)
{
    if (flagsOut)
        *flagsOut = entry ? entry->flags : 0;
}

void* CreateRefCountedObject(uint32_t classHash, const char* label, int line, uint32_t* flagsOut,
                             const AllocParams* params)
{
    const ClassFactoryEntry* entry = FindRefCountedType(classHash);
    GetFactoryEntryFlags(entry, flagsOut);
    if (!entry || !entry->create)
        return nullptr;
    return entry->create(label, line, params, entry);
}
