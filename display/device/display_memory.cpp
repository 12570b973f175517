#include "display/device/display_memory.h"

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
