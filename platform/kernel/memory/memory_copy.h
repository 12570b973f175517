#pragma once
// The platform's own byte clear and copy, the rule that picks them or the C runtime's, and
// the lookup in tables of pointer pairs sorted by address.

#include <cstddef>
#include <cstdint>

// Small blocks that are not 128-byte aligned go to our routines; everything else to the
// C runtime's, which is faster on large or cache-line aligned blocks.
constexpr size_t kMemAutoLimit = 3072;
constexpr uintptr_t kMemAutoAlignment = 128;

void* bkMemClear(void* dest, size_t count);
// bkMemClear for up to kMemAutoLimit bytes at an address that is not a multiple of
// kMemAutoAlignment, memset otherwise.
void* bkMemClearAuto(void* dest, size_t count);
// Non-overlapping blocks.
void* bkMemCopy(void* dest, const void* src, size_t count);
// Blocks may overlap; the result is that of copying through a temporary.
void* bkMemMove(void* dest, const void* src, size_t count);
// bkMemCopy for up to kMemAutoLimit bytes when both addresses share the same non-zero
// offset modulo kMemAutoAlignment, the C runtime's copy otherwise.
void* CopyMemoryAligned(void* dest, const void* src, size_t count);

// One entry of a sorted pointer table: a key address and the value it maps to.
struct SortedPointerEntry {
    const void* key;
    uintptr_t value;
};
static_assert(sizeof(SortedPointerEntry) == 16);

// Entries are sorted by key address, ascending. `cached` is the last hit, or null.
struct SortedPointerTable {
    uint16_t count;
    SortedPointerEntry* cached;
    SortedPointerEntry* entries;
};

// The entry whose key is `key`, or null (also for a null table or key). A hit becomes the
// table's cached entry, so walking keys in ascending order costs one or two comparisons.
SortedPointerEntry* bkFindSortedPointer(SortedPointerTable* table, const void* key);
