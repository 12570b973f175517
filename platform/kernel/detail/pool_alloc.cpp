#include "platform/kernel/detail/pool_alloc.h"

#include <atomic>
#include <new>

namespace pool_memory {

namespace {

constexpr size_t kBlockAlignment = 16;
constexpr char kDefaultCategory[] = "Default";

std::atomic<int> gAllocationsAllowed{-1};

// Takes one allocation from the test limit; false when the limit is used up.
bool TakeAllowance()
{
    int allowed = gAllocationsAllowed.load();
    while (allowed >= 0) {
        if (allowed == 0)
            return false;
        if (gAllocationsAllowed.compare_exchange_weak(allowed, allowed - 1))
            return true;
    }
    return true;
}

} // namespace

Params DefaultParams()
{
    return {nullptr, kDefaultCategory, kFlagNoHeapPools, 0, 0};
}

void* Allocate(size_t size, const Params& /*params*/, int /*kind*/, size_t alignment)
{
    if (alignment > kBlockAlignment)
        return nullptr;
    if (!TakeAllowance())
        return nullptr;
    return ::operator new(size, std::align_val_t(kBlockAlignment), std::nothrow);
}

void Free(void* block)
{
    if (block)
        ::operator delete(block, std::align_val_t(kBlockAlignment));
}

void SetAllocationLimit(int allowed)
{
    gAllocationsAllowed.store(allowed < 0 ? -1 : allowed);
}

} // namespace pool_memory
