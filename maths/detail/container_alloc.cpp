#include "maths/detail/container_alloc.h"

#include <new>

namespace containers_detail {

namespace {

constexpr uint8_t kCategoryTag = 0xFF;
constexpr uint32_t kPlacementBySize = 3;

const AllocParams kDefaultCategory = {nullptr, "Default", 0, kCategoryTag, kPlacementBySize, nullptr};
const AllocParams kClassFactoryCategory = {nullptr, "Class Factory", 0, kCategoryTag, kPlacementBySize, nullptr};

int gFailuresPending = 0;

// Every block remembers its alignment so that Free can hand it back the same way.
struct BlockHeader {
    size_t alignment;
};

} // namespace

const AllocParams& CategoryParams(int category)
{
    return category == kCategoryClassFactory ? kClassFactoryCategory : kDefaultCategory;
}

void* Allocate(size_t bytes, const AllocParams*, uint8_t, uint32_t alignment, const char*, int)
{
    if (gFailuresPending > 0) {
        --gFailuresPending;
        return nullptr;
    }
    size_t align = alignment == 0 ? kDefaultAlignment : alignment;
    if (align < alignof(BlockHeader))
        align = alignof(BlockHeader);
    // The header sits in its own aligned slot in front of the block.
    size_t lead = align >= sizeof(BlockHeader) ? align : sizeof(BlockHeader);
    void* raw = ::operator new(lead + bytes, std::align_val_t(align), std::nothrow);
    if (!raw)
        return nullptr;
    auto* block = static_cast<unsigned char*>(raw) + lead;
    reinterpret_cast<BlockHeader*>(block - sizeof(BlockHeader))->alignment = align;
    return block;
}

void Free(void* block)
{
    if (!block)
        return;
    auto* bytes = static_cast<unsigned char*>(block);
    size_t align = reinterpret_cast<BlockHeader*>(bytes - sizeof(BlockHeader))->alignment;
    size_t lead = align >= sizeof(BlockHeader) ? align : sizeof(BlockHeader);
    ::operator delete(bytes - lead, std::align_val_t(align));
}

void FailNextAllocations(int count)
{
    gFailuresPending = count;
}

} // namespace containers_detail
