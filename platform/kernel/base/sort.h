#pragma once
// Sorts of small fixed records (key/value pairs and prioritised pairs) and the sort buffer
// that holds a record array with its twin for the sorts that copy between two arrays.

#include <cstdint>

struct AllocParams;

struct SortPair {
    uint32_t key;  // unsigned for the radix sort, a float's bits for the others
    uint32_t value;
};

struct SortPrioritisedPair {
    float key;
    int32_t priority;
    uint32_t words[2];
};
// The sorts step through the arrays by these record sizes.
static_assert(sizeof(SortPair) == 8 && sizeof(SortPrioritisedPair) == 16);

// Sort buffer flags.
constexpr uint32_t kSortBufferSingle = 0x1;
constexpr uint32_t kSortBufferOwnParams = 0x2;
constexpr int kSortBufferAlignment = 128;

struct SortBuffer {
    void* a;  // the sorted result is always here
    void* b;  // null for a single buffer
    uint32_t capacity;
    uint32_t count;
    uint32_t flags;
};
static_assert(sizeof(SortBuffer) == 32);

// One block (freed with free()): the header, then the 128-byte aligned arrays.
SortBuffer* bkCreateSortBuffer(uint32_t capacity, uint32_t flags, const AllocParams* params);
SortBuffer* bkCreatePrioritisedSortBuffer(uint32_t capacity, uint32_t flags, const AllocParams* params);

// Unsigned key ascending, stable; needs array B.
void bkRadixSort(SortBuffer* buffer);
// Float key ascending, in place, not stable; first and last are inclusive.
void bkSortPairs(SortPair* first, SortPair* last, float pivot);
// Float key ascending, stable, in place; for short or nearly sorted arrays.
void bkExchangeSortPairs(SortBuffer* buffer);
// Float key ascending, stable; needs array B; swaps A and B when the result ends in B.
void bkMergeSortPairs(SortBuffer* buffer);
// Priority ascending, then float key ascending, stable; needs array B.
void bkMergeSortPrioritisedPairs(SortBuffer* buffer);
// Float key ascending through the C runtime's qsort.
void bkLibrarySortPairs(SortBuffer* buffer);

float bkPairKey(const SortPair& pair);
SortPair bkMakePair(float key, uint32_t value);
