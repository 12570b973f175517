#pragma once
// The create and construct-in-place factories that registered classes share: the create
// factory allocates the record's instance size with its alignment and runs the constructor;
// construct-in-place runs it on storage the caller supplies.

#include "engine/registry/class_registry.h"

#include <cstddef>
#include <new>

// A block for a class instance, from the caller's parameters or, without them, the "Class
// Factory" category; null when there is no memory or the alignment cannot be given. Objects
// made in it are freed by `delete`.
void* ClassFactoryAlloc(uint32_t size, uint32_t alignment, const AllocParams* params);

template <class T>
void* CreateClassInstance(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* block = ClassFactoryAlloc(record->instanceSize, record->alignment, params);
    return block != nullptr ? new (block) T() : nullptr;
}

template <class T>
void* ConstructClassInstance(void* storage)
{
    return storage != nullptr ? new (storage) T() : nullptr;
}
