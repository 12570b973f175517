#include "engine/resources/package_loader.h"

#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

// An address above 4 GB shows which part of the payload carries the package.
TEST(LoadEventPayload, BytesKeepTheLowWordsAndTheWideWordCarriesTheWholeAddress)
{
    const uintptr_t address = uintptr_t(0x0000123456789ABCull);
    const LoadEvent event{kLoadBadData, 0x11223344u, reinterpret_cast<Package*>(address), 0x55667788u};
    const EventPayload payload = PayloadFromLoadEvent(event);
    const uint8_t expected[kEventDataSize] = {0x03, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
                                              0xBC, 0x9A, 0x78, 0x56, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(std::memcmp(payload.bytes, expected, sizeof expected), 0);
    EXPECT_EQ(payload.wide[kLoadEventWideKey], 0x11223344u);
    EXPECT_EQ(payload.wide[kLoadEventWidePackage], address);

    const LoadEvent back = LoadEventFromPayload(payload);
    EXPECT_EQ(back.code, kLoadBadData);
    EXPECT_EQ(back.fileKey, 0x11223344u);
    EXPECT_EQ(back.package, event.package) << "read from the wide word, never from the cut bytes";
    EXPECT_EQ(back.spare, 0x55667788u);
}

} // namespace
