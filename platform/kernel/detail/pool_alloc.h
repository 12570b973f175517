#pragma once
// Allocation for the paged pools, transforms and animated floats until the memory manager
// is in place: the parameter record and kinds its callers pass are taken and ignored, and
// blocks come from the C++ runtime at 16-byte alignment. Replacing this file with one that
// forwards to the memory manager is the whole of the switch-over.

#include <cstddef>
#include <cstdint>

namespace pool_memory {

// Stands in for the memory manager's allocation parameter record.
struct Params {
    const void* heap;      // null: the current default heap
    const char* category;  // memory category name
    uint32_t flags;
    uint8_t tag;
    uint8_t placement;
};

// Flag bit: the allocation must not be served by a heap pool.
constexpr uint32_t kFlagNoHeapPools = 0x2;

// Allocation kinds.
constexpr int kKindObject = 2;
constexpr int kKindRaw = 4;

// The "Default" memory category's parameters.
Params DefaultParams();

// A block of `size` bytes aligned to `alignment` (at most 16; 0 means 16), or null.
void* Allocate(size_t size, const Params& params, int kind, size_t alignment);
// Frees a block from Allocate; null is ignored.
void Free(void* block);

// Tests: after `allowed` more successful allocations, every further one fails until the
// limit is lifted with a negative count.
void SetAllocationLimit(int allowed);

} // namespace pool_memory
