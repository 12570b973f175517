#include "framework/base/alloc_table.h"

namespace {

constexpr uint32_t kFrameworkPolicyFlags = 3;
constexpr uint8_t kFrameworkPolicyTag = 1;

// Built on first use, so that no other global's initialisation order matters.
FrameworkAllocEntry* Table()
{
    struct Store {
        FrameworkAllocEntry entries[kFrameworkAllocSlots];
        Store()
        {
            for (FrameworkAllocEntry& entry : entries)
                entry = {nullptr, MemoryCategoryTable[kMemCategoryDefault]};
        }
    };
    static Store store;
    return store.entries;
}

} // namespace

const AllocParams kDefaultFrameworkPolicy = {nullptr, "Default Framework Policy", kFrameworkPolicyFlags,
                                             kFrameworkPolicyTag, kPlaceBySize, nullptr};

void InitFrameworkAllocTable(const AllocParams* params)
{
    const AllocParams* source = params ? params : &kDefaultFrameworkPolicy;
    FrameworkAllocEntry* table = Table();
    for (int32_t id = 0; id < kFrameworkAllocSlots; ++id) {
        table[id].source = source;
        table[id].params.heap = source->heap;
        table[id].params.category = source->category;
        table[id].params.flags = source->flags;
        table[id].params.tag = source->tag;
        table[id].params.mode = source->mode;
        table[id].params.pool = source->pool;
    }
}

const AllocParams* GetFrameworkAllocParams(int32_t id)
{
    return &Table()[id].params;
}

const AllocParams* GetFrameworkAllocSource(int32_t id)
{
    return Table()[id].source;
}

int32_t GetFrameworkAllocIndex(int32_t id)
{
    return id >= 0 && id < kFrameworkAllocSlots ? id : 0;
}

void GetClassFactoryAllocParams(const void*, const void*, const AllocParams* params, AllocParams* out)
{
    CopyAllocationDescriptor(out, params ? params : &MemoryCategoryTable[kMemCategoryClassFactory]);
}
