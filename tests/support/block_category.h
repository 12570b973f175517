#pragma once
// The memory category a heap block was allocated under, read from the header in front of it.

#include "platform/kernel/memory/heap_backend.h"

namespace test_support {

inline const char* CategoryOf(const void* block)
{
    return block != nullptr ? (static_cast<const bkBlockHeader*>(block) - 1)->category : nullptr;
}

} // namespace test_support
