#include "display/device/display_memory.h"

namespace {

constexpr int kMemCategoryShader = 21;

} // namespace

AllocParams bdDefaultAllocParams()
{
    return AllocParams{nullptr, bkGetHeapCategory(nullptr), kAllocLock, kAllocTagCategory, kPlaceBySize, nullptr};
}

AllocParams bdShaderAllocParams(const char* category)
{
    AllocParams params = MemoryCategoryTable[kMemCategoryShader];
    params.category = category;
    return params;
}
