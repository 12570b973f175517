#include "platform/kernel/memory/scratch_array.h"

namespace {

void* g_scratchArray[kScratchArrayEntries];

} // namespace

void** bkGetScratchArray()
{
    return g_scratchArray;
}
