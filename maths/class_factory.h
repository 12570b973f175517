#pragma once
// Creation of reference-counted objects by the name hash of their class, so that a class
// registered later under the same name (a framework or game override) replaces the engine's.
//
// The table of reference-counted classes held here is the least the creation needs: one
// record per name hash (registering again replaces), searched linearly until sorted and by
// binary search afterwards. The class registry takes it over.

#include "maths/detail/container_alloc.h"

#include <cstdint>

struct ClassFactoryEntry;

// (source label, line, allocation parameters or null, the record itself) -> object or null.
using ClassCreateFunction = void* (*)(const char* label, int line, const AllocParams* params,
                                      const ClassFactoryEntry* entry);
// Constructs into storage the caller supplies.
using ClassConstructFunction = void* (*)(void* storage, const ClassFactoryEntry* entry);

struct ClassFactoryEntry {
    uint32_t nameHash;
    uint32_t instanceSize;
    const char* name;
    uint32_t flags;
    uint32_t alignment;
    ClassCreateFunction create;
    ClassConstructFunction construct;
};

// Room of the stand-in table of reference-counted classes.
constexpr uint32_t kRefCountedTypeCapacity = 256;

// Adds or replaces the record of its name hash; 0 when the table is full.
int RegisterRefCountedType(const ClassFactoryEntry& entry);
// Orders the table by name hash; lookups use binary search from then on.
void SortRefCountedTypes();
// Empties the table (start-up and tests).
void ResetRefCountedTypes();
// The record registered under the hash, or null.
const ClassFactoryEntry* FindRefCountedType(uint32_t classHash);

// Stores the record's flags word (0 for no record) through flagsOut when it is not null.
void GetFactoryEntryFlags(const ClassFactoryEntry* entry, uint32_t* flagsOut);

// The new object of the class registered under the hash, or null (unknown class, failed
// allocation). The flags are reported whether or not an object is made.
void* CreateRefCountedObject(uint32_t classHash, const char* label, int line, uint32_t* flagsOut,
                             const AllocParams* params);
