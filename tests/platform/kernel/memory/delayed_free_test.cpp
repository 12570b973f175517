#include "platform/kernel/memory/delayed_free.h"

#include "platform/kernel/memory/memory.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uintptr_t> g_released;

int Record(void*, uintptr_t user)
{
    g_released.push_back(user);
    return 0;
}

class DelayedRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        bkFlushDelayedFrees(1);
        g_released.clear();
    }
    // Any address the queue will not free itself (the callback answers 0).
    void* Token() { return &token_; }
    int token_ = 0;
};

TEST_F(DelayedRelease, AnEntryQueuedDuringAFrameIsReleasedAtTheNextPresent)
{
    ASSERT_EQ(bkDelayedFree(Token(), Record, 7, 0), 1);
    bkFlushDelayedFrees(0);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(bkCountDelayedFrees(), 1u);
    bkFlushDelayedFrees(0);
    EXPECT_EQ(g_released, std::vector<uintptr_t>{7});
    EXPECT_EQ(bkCountDelayedFrees(), 0u);
}

TEST_F(DelayedRelease, ADelayedCategoryBlockStaysReadableUntilReleased)
{
    const AllocParams& texture = MemoryCategoryTable[kMemCategoryTexture];
    ASSERT_TRUE(texture.flags & kAllocDelayed);
    bkHeap* heap = bkGetMainHeap();
    const uint32_t before = heap->blocksUsed;
    auto* block = static_cast<uint8_t*>(bkAlloc(256, &texture, kAllocKindRaw, 0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    memset(block, 0xAB, 256);
    bkFree(block, 1);
    EXPECT_EQ(heap->blocksUsed, before + 1);
    EXPECT_EQ(block[255], 0xAB);
    bkFlushDelayedFrees(0);
    EXPECT_EQ(heap->blocksUsed, before + 1);
    EXPECT_EQ(block[0], 0xAB);
    bkFlushDelayedFrees(0);
    EXPECT_EQ(heap->blocksUsed, before);
}

TEST_F(DelayedRelease, SixtyFourEntriesSpanTwoBatchesReleasedInOneStep)
{
    for (uintptr_t i = 0; i <= kDelayedBatchEntries; ++i)
        ASSERT_EQ(bkDelayedFree(Token(), Record, i, 0), 1);
    EXPECT_EQ(bkCountDelayedFrees(), uint32_t(kDelayedBatchEntries + 1));
    bkFlushDelayedFrees(0);
    EXPECT_TRUE(g_released.empty());
    bkFlushDelayedFrees(0);
    ASSERT_EQ(g_released.size(), size_t(kDelayedBatchEntries + 1));
    for (uintptr_t i = 0; i <= kDelayedBatchEntries; ++i)
        EXPECT_EQ(g_released[i], i);
}

TEST_F(DelayedRelease, AStepWithNothingPendingAllocatesNothing)
{
    bkHeap* heap = bkGetMainHeap();
    const uint32_t blocks = heap->blocksUsed;
    const uint32_t bytes = heap->bytesUsed;
    bkFlushDelayedFrees(0);
    EXPECT_EQ(heap->blocksUsed, blocks);
    EXPECT_EQ(heap->bytesUsed, bytes);
}

TEST_F(DelayedRelease, FlushAllEmptiesBothSetsWhateverTheirSlots)
{
    bkDelayedFree(Token(), Record, 1, 0);
    bkFlushDelayedFrees(0);
    bkDelayedFree(Token(), Record, 2, 1);
    bkFlushDelayedFrees(1);
    EXPECT_EQ(bkCountDelayedFrees(), 0u);
    EXPECT_EQ(g_released.size(), 2u);
}

TEST_F(DelayedRelease, BlocksQueuedFromAClosedHeapSpareTheHeapThatReusesItsMemory)
{
    alignas(16) static uint8_t memory[64 << 10];
    auto open = [](const char* name) {
        return bkFindHeap(bkCreateHeap(name, memory, sizeof memory, kAllocLock, 0, 0));
    };
    bkHeap* closing = open("queued then closed");
    ASSERT_NE(closing, nullptr);
    const AllocParams delayed{closing, "Tests", kAllocLock | kAllocDelayed, kAllocTagDefault, kPlaceBySize, nullptr};
    void* queued = bkAlloc(64, &delayed, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(queued, nullptr);
    bkFree(queued, 1);
    ASSERT_EQ(bkCountDelayedFrees(), 1u);
    bkCloseHeap(closing);

    bkHeap* reusing = open("reuses the memory");
    ASSERT_NE(reusing, nullptr);
    const AllocParams plain{reusing, "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    void* live = bkAlloc(64, &plain, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_EQ(live, queued) << "the new heap hands out the same place first";
    bkFlushDelayedFrees(1);
    EXPECT_EQ(reusing->blocksUsed, 1u) << "the live block was freed by the old heap's entry";
    EXPECT_EQ(bkGetBlockSize(live, 1), 64u);
    EXPECT_EQ(bkCheckHeap(reusing), 1);
    bkFree(live, 1);
    bkCloseHeap(reusing);
}

TEST_F(DelayedRelease, ANullBlockIsNotQueued)
{
    EXPECT_EQ(bkDelayedFree(nullptr, Record, 1, 0), 0);
    EXPECT_EQ(bkCountDelayedFrees(), 0u);
}

TEST_F(DelayedRelease, ACallbackAnsweringZeroKeepsTheQueueFromFreeing)
{
    // Were the queue to free this address it would print a foreign-block message.
    test_support::AllocatorMessageCapture messages;
    bkDelayedFree(Token(), Record, 3, 0);
    bkFlushDelayedFrees(1);
    EXPECT_EQ(g_released.size(), 1u);
    EXPECT_EQ(messages.Text(), "");
}

} // namespace
