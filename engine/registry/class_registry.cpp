#include "engine/registry/class_registry.h"

#include "engine/registry/class_factory.h"

#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdlib>
#include <cstring>

ClassFactoryTable g_behaviourFactories = {nullptr, 0, 0, 0};
ClassFactoryTable g_modeFactories = {nullptr, 0, 0, 0};
ClassFactoryTable g_refCountedFactories = {nullptr, 0, 0, 0};
ClassFactoryTable g_entityDataFactories = {nullptr, 0, 0, 0};
ClassFactoryTable g_sectorFactories = {nullptr, 0, 0, 0};
ClassFactoryTable g_designerNodeFactories = {nullptr, 0, 0, 0};

namespace {

void AllocTable(ClassFactoryTable& table, uint32_t capacity, const char* function)
{
    ClassFactoryEntry* records = nullptr;
    if (capacity != 0) {
        records = static_cast<ClassFactoryEntry*>(std::malloc(size_t(capacity) * sizeof(ClassFactoryEntry)));
        if (records == nullptr) {
            bkMessage("%s: no memory for %u records\n", function, capacity);
            return;
        }
    }
    // A table sized again keeps the classes it already holds (as many as fit).
    const int32_t kept = table.count < int32_t(capacity) ? table.count : int32_t(capacity);
    if (table.records != nullptr && kept > 0)
        std::memcpy(records, table.records, size_t(kept) * sizeof(ClassFactoryEntry));
    std::free(table.records);
    table.records = records;
    table.count = table.records != nullptr ? kept : 0;
    table.capacity = capacity;
    table.flags |= kClassTableUnsorted;
}

void FreeTable(ClassFactoryTable& table)
{
    std::free(table.records);
    table.records = nullptr;
    // A table allocated again starts empty rather than over stale records.
    table.count = 0;
    table.capacity = 0;
}

const ClassFactoryEntry* FindInTable(const ClassFactoryTable& table, uint32_t nameHash)
{
    if (table.records == nullptr)
        return nullptr;
    if (table.flags & kClassTableUnsorted)
        return FindClassFactoryEntryLinear(nameHash, table.records, table.count);
    return FindClassFactoryEntrySorted(nameHash, table.records, table.count);
}

void SortTable(ClassFactoryTable& table)
{
    if (table.records != nullptr && table.count > 1)
        std::qsort(table.records, size_t(table.count), sizeof(ClassFactoryEntry), CompareClassFactoryEntries);
    table.flags &= ~kClassTableUnsorted;
}

// Finds or appends the record of the name; null (with a message) when a new class finds no
// room. `added` tells the caller whether the record is new.
ClassFactoryEntry* RecordForName(ClassFactoryTable& table, const char* function, const char* className,
                                 uint32_t nameHash, bool& added)
{
    added = false;
    if (const ClassFactoryEntry* found = FindInTable(table, nameHash))
        return const_cast<ClassFactoryEntry*>(found);
    if (table.records == nullptr) {
        bkMessage("%s: the table is not allocated, \"%s\" is not registered\n", function, className);
        return nullptr;
    }
    if (uint32_t(table.count) >= table.capacity) {
        bkMessage("%s: the table is full (%u classes), \"%s\" is not registered\n", function, table.capacity,
                  className);
        return nullptr;
    }
    ClassFactoryEntry* record = &table.records[table.count++];
    std::memset(record, 0, sizeof(*record));
    record->nameHash = nameHash;
    record->className = className;
    table.flags |= kClassTableUnsorted;
    added = true;
    return record;
}

// Files the class under its name hash, or refreshes the record that already has it; the
// table's own kind of factories are set by `setFactories`.
template <typename SetFactories>
void RegisterType(ClassFactoryTable& table, const char* function, const char* className, uint32_t alignment,
                  int sortNow, uint32_t flag, uint32_t instanceSize, SetFactories setFactories)
{
    bool added = false;
    ClassFactoryEntry* record = RecordForName(table, function, className, HashName(className), added);
    if (record == nullptr)
        return;
    record->instanceSize = instanceSize;
    record->flag = flag;
    record->alignment = alignment;
    setFactories(*record);
    // A replaced record keeps its place: nothing moves and nothing is sorted.
    if (added && sortNow != 0)
        SortTable(table);
}

void* CreateFromTable(const ClassFactoryTable& table, uint32_t nameHash, void* contextA, void* contextB,
                      uint32_t* outFlag, const AllocParams* params)
{
    const ClassFactoryEntry* record = FindInTable(table, nameHash);
    GetFactoryEntryFlags(record, outFlag);
    if (record == nullptr || record->create == nullptr)
        return nullptr;
    return record->create(contextA, contextB, params, record);
}

} // namespace

void AllocBehaviourFactoryTable(uint32_t capacity) { AllocTable(g_behaviourFactories, capacity, "AllocBehaviourFactoryTable"); }
void AllocModeFactoryTable(uint32_t capacity) { AllocTable(g_modeFactories, capacity, "AllocModeFactoryTable"); }
void AllocRefCountedFactoryTable(uint32_t capacity) { AllocTable(g_refCountedFactories, capacity, "AllocRefCountedFactoryTable"); }
void AllocEntityDataFactoryTable(uint32_t capacity) { AllocTable(g_entityDataFactories, capacity, "AllocEntityDataFactoryTable"); }
void AllocSectorFactoryTable(uint32_t capacity) { AllocTable(g_sectorFactories, capacity, "AllocSectorFactoryTable"); }
void AllocDesignerNodeFactoryTable(uint32_t capacity) { AllocTable(g_designerNodeFactories, capacity, "AllocDesignerNodeFactoryTable"); }

void FreeBehaviourFactoryTable() { FreeTable(g_behaviourFactories); }
void FreeModeFactoryTable() { FreeTable(g_modeFactories); }
void FreeRefCountedFactoryTable() { FreeTable(g_refCountedFactories); }
void FreeEntityDataFactoryTable() { FreeTable(g_entityDataFactories); }
void FreeSectorFactoryTable() { FreeTable(g_sectorFactories); }
void FreeDesignerNodeFactoryTable() { FreeTable(g_designerNodeFactories); }

void RegisterBehaviourType(const char* className, uint32_t alignment, int sortNow, uint32_t flag,
                           uint32_t instanceSize, BehaviourCreateFn create, BehaviourConstructFn construct)
{
    RegisterType(g_behaviourFactories, "RegisterBehaviourType", className, alignment, sortNow, flag, instanceSize,
                 [&](ClassFactoryEntry& record) {
                     record.createBehaviour = create;
                     record.constructBehaviour = construct;
                 });
}

void RegisterModeType(const char* className, uint32_t alignment, int sortNow, uint32_t flag, uint32_t instanceSize,
                      ClassCreateFn create, ModeConstructFn construct)
{
    RegisterType(g_modeFactories, "RegisterModeType", className, alignment, sortNow, flag, instanceSize,
                 [&](ClassFactoryEntry& record) {
                     record.create = create;
                     record.constructMode = construct;
                 });
}

void RegisterRefCountedType(const char* className, uint32_t alignment, int sortNow, uint32_t flag,
                            uint32_t instanceSize, ClassCreateFn create, RefCountedConstructFn construct)
{
    RegisterType(g_refCountedFactories, "RegisterRefCountedType", className, alignment, sortNow, flag, instanceSize,
                 [&](ClassFactoryEntry& record) {
                     record.create = create;
                     record.construct = construct;
                 });
}

const ClassFactoryEntry* FindBehaviourType(uint32_t nameHash) { return FindInTable(g_behaviourFactories, nameHash); }
const ClassFactoryEntry* FindModeType(uint32_t nameHash) { return FindInTable(g_modeFactories, nameHash); }
const ClassFactoryEntry* FindRefCountedType(uint32_t nameHash) { return FindInTable(g_refCountedFactories, nameHash); }
const ClassFactoryEntry* FindEntityDataType(uint32_t nameHash) { return FindInTable(g_entityDataFactories, nameHash); }
const ClassFactoryEntry* FindSectorType(uint32_t nameHash) { return FindInTable(g_sectorFactories, nameHash); }

const ClassFactoryEntry* FindClassFactoryEntryLinear(uint32_t nameHash, const ClassFactoryEntry* records, int count)
{
    for (int i = 0; i < count; ++i) {
        if (records[i].nameHash == nameHash)
            return &records[i];
    }
    return nullptr;
}

const ClassFactoryEntry* FindClassFactoryEntrySorted(uint32_t nameHash, const ClassFactoryEntry* records, int count)
{
    return BinarySearchClassRecords(nameHash, records, count);
}

const ClassFactoryEntry* BinarySearchClassRecords(uint32_t nameHash, const ClassFactoryEntry* records, int count)
{
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int middle = (low + high) >> 1;
        const uint32_t hash = records[middle].nameHash;
        if (hash == nameHash)
            return &records[middle];
        if (hash >= nameHash)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

int CompareClassFactoryEntries(const void* a, const void* b)
{
    const uint32_t ha = static_cast<const ClassFactoryEntry*>(a)->nameHash;
    const uint32_t hb = static_cast<const ClassFactoryEntry*>(b)->nameHash;
    return ha < hb ? -1 : (ha > hb ? 1 : 0);
}

void SortRefCountedTypes()
{
    if (g_refCountedFactories.flags & kClassTableUnsorted)
        SortTable(g_refCountedFactories);
}

void* CreateRefCountedObject(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                             const AllocParams* params)
{
    return CreateFromTable(g_refCountedFactories, nameHash, contextA, contextB, outFlag, params);
}

void* CreateModeByHash(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                       const AllocParams* params)
{
    return CreateFromTable(g_modeFactories, nameHash, contextA, contextB, outFlag, params);
}

void* CreateEntityData(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                       const AllocParams* params)
{
    return CreateFromTable(g_entityDataFactories, nameHash, contextA, contextB, outFlag, params);
}

void* CreateSectorByHash(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                         const AllocParams* params)
{
    return CreateFromTable(g_sectorFactories, nameHash, contextA, contextB, outFlag, params);
}
