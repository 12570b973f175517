#pragma once
// A fixture base that checks the default heap once the derived fixture and everything it held
// are gone (a base's destructor runs after the members of the class built on it). A write past
// a block or into a freed one then fails the test that made it, instead of a later test's
// allocation landing on the damaged block.

#include "platform/kernel/base/lock.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"

#include <gtest/gtest.h>

namespace test_support {

class HeapCheckedTest : public testing::Test {
protected:
    ~HeapCheckedTest() override
    {
        bkHeap* heap = bkGetDefaultHeap();
        if (heap == nullptr || (heap->flags & kHeapOpen) == 0)
            return;
        // Other threads of the process may allocate meanwhile.
        bkScopedLock guard;
        if (heap->flags & kHeapHasLock)
            guard.Acquire(heap->lock);
        EXPECT_EQ(bkCheckHeap(heap), 1) << "the default heap is damaged after the test";
    }
};

} // namespace test_support
