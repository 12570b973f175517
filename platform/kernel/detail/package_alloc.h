#pragma once
// Allocation for the package code until the memory manager serves it: every block names
// its category so that the swap to the heaps is one file. Blocks carry their size and
// alignment in front of them; the live count lets tests see that nothing leaks.

#include <cstddef>
#include <cstdint>

struct AllocParams;

namespace package_detail {

// Memory categories the package code allocates under.
constexpr const char* kCategoryPackageData = "Package Data";
constexpr const char* kCategoryPackageHeader = "Package Header";
constexpr const char* kCategoryFilenameTable = "Package Filename Table";
constexpr const char* kCategoryPackageResources = "Package Resources";
constexpr const char* kCategoryDecompressionWindow = "Decompression Window";
constexpr const char* kCategoryStringTable = "String Table";

// Alignment used when a caller passes 0.
constexpr size_t kDefaultAlignment = 16;

// Null (and no message) when the size is 0 or memory is short; the caller reports.
// `alignment` must be a power of two; 0 means the default. The block is not cleared.
void* Alloc(size_t size, size_t alignment, const char* category);
void* AllocZeroed(size_t size, size_t alignment, const char* category);
// As Alloc; the caller's parameters (heap, category, flags) are honoured once the memory
// manager serves these blocks. `delayedFree` asks for release after the frame in flight.
void* AllocWith(const AllocParams* params, size_t size, size_t alignment, const char* category,
                bool delayedFree);
void Free(void* block);
// Usable size of a block from Alloc, 0 for null.
size_t UsableSize(const void* block);
// Blocks from Alloc not yet freed, and whether a block came from here.
int64_t LiveBlocks();
bool OwnsBlock(const void* block);

// zlib's allocation hooks.
void* InflateAlloc(void* opaque, unsigned items, unsigned size);
void InflateFree(void* opaque, void* block);

} // namespace package_detail
