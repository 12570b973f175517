#pragma once
// The class registry: six tables of class-factory records, one per family of classes, through
// which objects are created by the name hash of their class name alone.

#include <cstdint>

struct AllocParams;  // the memory manager's allocation parameters
struct ClassFactoryEntry;

// Mode, reference-counted, entity-data and sector classes.
using ClassCreateFn = void* (*)(void* contextA, void* contextB, const AllocParams* params,
                                const ClassFactoryEntry* record);
using BehaviourCreateFn = void* (*)(void* worldNode, const char* dataName, void* spare, const AllocParams* params,
                                    const ClassFactoryEntry* record);
// Construct into storage the caller supplies; null when the storage is null.
using RefCountedConstructFn = void* (*)(void* storage);
using BehaviourConstructFn = void* (*)(void* worldNode, void* storage);
using ModeConstructFn = void* (*)(void* storage, void* spare, const ClassFactoryEntry* record);

struct ClassFactoryEntry {
    uint32_t nameHash;
    uint32_t instanceSize;
    const char* className;  // the registrant's static text, not copied
    uint32_t flag;
    uint32_t alignment;
    union {
        ClassCreateFn create;
        BehaviourCreateFn createBehaviour;
    };
    union {
        RefCountedConstructFn construct;
        BehaviourConstructFn constructBehaviour;
        ModeConstructFn constructMode;
    };
};
static_assert(sizeof(ClassFactoryEntry) == 40);

// While this bit is clear the records are in ascending unsigned order of name hash.
constexpr uint32_t kClassTableUnsorted = 0x1;

struct ClassFactoryTable {
    ClassFactoryEntry* records;
    int32_t count;
    uint32_t capacity;
    uint32_t flags;
};

extern ClassFactoryTable g_behaviourFactories;
extern ClassFactoryTable g_modeFactories;
extern ClassFactoryTable g_refCountedFactories;
extern ClassFactoryTable g_entityDataFactories;
extern ClassFactoryTable g_sectorFactories;
extern ClassFactoryTable g_designerNodeFactories;

// Allocate room for n records and set the unsorted bit; records already registered are kept.
void AllocBehaviourFactoryTable(uint32_t capacity);
void AllocModeFactoryTable(uint32_t capacity);
void AllocRefCountedFactoryTable(uint32_t capacity);
void AllocEntityDataFactoryTable(uint32_t capacity);
void AllocSectorFactoryTable(uint32_t capacity);
void AllocDesignerNodeFactoryTable(uint32_t capacity);
// Free the records; the table then finds nothing until it is allocated again, empty.
void FreeBehaviourFactoryTable();
void FreeModeFactoryTable();
void FreeRefCountedFactoryTable();
void FreeEntityDataFactoryTable();
void FreeSectorFactoryTable();
void FreeDesignerNodeFactoryTable();

// Register a class, or replace the size, flag, alignment and factories of the record that
// already has its name hash (its place and name stay). A full or unallocated table refuses
// the new class with a message.
void RegisterBehaviourType(const char* className, uint32_t alignment, int sortNow, uint32_t flag,
                           uint32_t instanceSize, BehaviourCreateFn create, BehaviourConstructFn construct);
void RegisterModeType(const char* className, uint32_t alignment, int sortNow, uint32_t flag, uint32_t instanceSize,
                      ClassCreateFn create, ModeConstructFn construct);
void RegisterRefCountedType(const char* className, uint32_t alignment, int sortNow, uint32_t flag,
                            uint32_t instanceSize, ClassCreateFn create, RefCountedConstructFn construct);

const ClassFactoryEntry* FindBehaviourType(uint32_t nameHash);
const ClassFactoryEntry* FindModeType(uint32_t nameHash);
const ClassFactoryEntry* FindRefCountedType(uint32_t nameHash);
const ClassFactoryEntry* FindEntityDataType(uint32_t nameHash);
const ClassFactoryEntry* FindSectorType(uint32_t nameHash);

const ClassFactoryEntry* FindClassFactoryEntryLinear(uint32_t nameHash, const ClassFactoryEntry* records, int count);
const ClassFactoryEntry* FindClassFactoryEntrySorted(uint32_t nameHash, const ClassFactoryEntry* records, int count);
const ClassFactoryEntry* BinarySearchClassRecords(uint32_t nameHash, const ClassFactoryEntry* records, int count);
// -1, 0 or 1 by the records' name hashes compared as unsigned numbers (qsort order).
int CompareClassFactoryEntries(const void* a, const void* b);

// Sorts the reference-counted table when its unsorted bit is set.
void SortRefCountedTypes();

// Find the class, report its flag (0 when unknown) and call its create factory with
// (context A, context B, params, record); null for an unknown class.
void* CreateRefCountedObject(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                             const AllocParams* params);
void* CreateModeByHash(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                       const AllocParams* params);
void* CreateEntityData(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                       const AllocParams* params);
void* CreateSectorByHash(uint32_t nameHash, void* contextA, void* contextB, uint32_t* outFlag,
                         const AllocParams* params);
