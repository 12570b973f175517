#include "engine/resources/package_loader.h"

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(KernelPackageLoaderPort, SlotMemoryComesFromTheGroupsHeapAndItsFreeSizeShrinks)
{
    test_support::ScopedHeap heap(1 << 20);
    PackageLoaderPort port;
    const uint64_t before = port.HeapFreeSize(heap.get());
    EXPECT_GT(before, 0u);
    void* slot = port.AllocSlotMemory(heap.get(), 4096);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(bkFindBlockHeap(slot, nullptr), heap.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
    EXPECT_LE(port.HeapFreeSize(heap.get()), before - 4096);
    port.FreeSlotMemory(slot);
    EXPECT_EQ(port.HeapFreeSize(heap.get()), before);
}

TEST(KernelPackageLoaderPort, SlotMemoryThatDoesNotFitIsRefused)
{
    test_support::ScopedHeap heap(1 << 20);
    PackageLoaderPort port;
    test_support::AllocatorMessageCapture quiet;
    EXPECT_EQ(port.AllocSlotMemory(heap.get(), 2 << 20), nullptr);
    EXPECT_EQ(port.AllocSlotMemory(heap.get(), 0), nullptr);
}

} // namespace
