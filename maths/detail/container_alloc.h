#pragma once
// The containers' one door to the memory manager: allocation parameters, the two ready
// category records they name, and raw block allocation. Until the containers sit on the
// heaps, blocks come from the C++ runtime with the requested alignment and the parameters
// are carried but not interpreted; only this header and its source change when they do.

#include <cstddef>
#include <cstdint>

struct bkHeap;
struct HeapPool;

// Where an allocation goes: heap (null: the current default heap), category name, flags,
// tag byte, placement mode and pool.
struct AllocParams {
    bkHeap* heap;
    const char* category;
    uint32_t flags;
    uint8_t tag;
    uint32_t mode;
    HeapPool* pool;
};

namespace containers_detail {

// Numbers of the memory categories the containers name.
constexpr int kCategoryDefault = 1;
constexpr int kCategoryClassFactory = 46;

// Allocation kinds recorded with a block.
constexpr uint8_t kAllocKindObject = 2;
constexpr uint8_t kAllocKindRaw = 4;

// Alignment used when a caller passes 0.
constexpr uint32_t kDefaultAlignment = 16;

// The ready record of a memory category (only the categories above are known here).
const AllocParams& CategoryParams(int category);

// A block of `bytes` at `alignment` (16 when 0), or null.
void* Allocate(size_t bytes, const AllocParams* params, uint8_t kind, uint32_t alignment,
               const char* file, int line);
// Releases a block from Allocate; null is ignored.
void Free(void* block);

// Tests make the next `count` allocations fail to reach the containers' failure paths.
void FailNextAllocations(int count);

} // namespace containers_detail
