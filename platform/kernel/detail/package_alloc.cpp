#include "platform/kernel/detail/package_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace package_detail {
namespace {

constexpr uint32_t kBlockMagic = 0x4b4c4250; // marks a live block of ours, cleared when freed

// Sits immediately in front of the data.
struct BlockPrefix {
    void* raw;
    size_t size;
    uint32_t magic;
    uint32_t reserved;
};

std::atomic<int64_t> g_liveBlocks{0};
// Blocks handed out, so that a caller's foreign buffer is never read in front of its start.
std::mutex g_blocksLock;
std::unordered_set<const void*>& LiveSet()
{
    // Never destroyed: its buckets may come from a heap that is gone by the time exit-time
    // destructors run.
    static auto* blocks = new std::unordered_set<const void*>();
    return *blocks;
}

BlockPrefix* PrefixOf(const void* block)
{
    return reinterpret_cast<BlockPrefix*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(block)) - sizeof(BlockPrefix));
}

} // namespace

void* Alloc(size_t size, size_t alignment, const char* category)
{
    (void)category;
    if (size == 0)
        return nullptr;
    if (alignment < kDefaultAlignment)
        alignment = kDefaultAlignment;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    const size_t overhead = sizeof(BlockPrefix) + alignment;
    if (size > SIZE_MAX - overhead)
        return nullptr;
    void* raw = std::malloc(size + overhead);
    if (raw == nullptr)
        return nullptr;
    uintptr_t data = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockPrefix);
    data = (data + alignment - 1) & ~(uintptr_t(alignment) - 1);
    BlockPrefix* prefix = PrefixOf(reinterpret_cast<void*>(data));
    prefix->raw = raw;
    prefix->size = size;
    prefix->magic = kBlockMagic;
    prefix->reserved = 0;
    {
        std::lock_guard<std::mutex> guard(g_blocksLock);
        LiveSet().insert(reinterpret_cast<void*>(data));
    }
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(data);
}

void* AllocZeroed(size_t size, size_t alignment, const char* category)
{
    void* block = Alloc(size, alignment, category);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void* AllocWith(const AllocParams* params, size_t size, size_t alignment, const char* category,
                bool delayedFree)
{
    (void)params;
    (void)delayedFree;
    return Alloc(size, alignment, category);
}

void Free(void* block)
{
    if (block == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(g_blocksLock);
        LiveSet().erase(block);
    }
    BlockPrefix* prefix = PrefixOf(block);
    prefix->magic = 0;
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(prefix->raw);
}

size_t UsableSize(const void* block)
{
    return OwnsBlock(block) ? PrefixOf(block)->size : 0;
}

int64_t LiveBlocks()
{
    return g_liveBlocks.load(std::memory_order_relaxed);
}

bool OwnsBlock(const void* block)
{
    if (block == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(g_blocksLock);
    return LiveSet().count(block) != 0;
}

void* InflateAlloc(void* opaque, unsigned items, unsigned size)
{
    (void)opaque;
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes == 0 || bytes > SIZE_MAX)
        return nullptr;
    return Alloc(size_t(bytes), 0, kCategoryDecompressionWindow);
}

void InflateFree(void* opaque, void* block)
{
    (void)opaque;
    Free(block);
}

} // namespace package_detail
