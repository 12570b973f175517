#include "platform/kernel/memory/heap_pool.h"

#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using test_support::ScopedHeap;

constexpr uint32_t kPoolHeapBytes = 1 << 20;
constexpr uint32_t kPools = 8;

// What a present does for the kernel: one delayed-release step, then the frame is counted.
void EndFrame()
{
    bkFlushDelayedFrees(0);
    bkAdvanceFrameCounter();
}

class HeapPools : public ::testing::Test {
protected:
    HeapPools() : heap_(kPoolHeapBytes, true, kPools)
    {
        bkFlushDelayedFrees(1);
    }

    void* Alloc(uint32_t size, uint32_t flags = kAllocLock, uint32_t alignment = 16)
    {
        const AllocParams params{heap_.get(), "Tests", flags, kAllocTagDefault, kPlaceBySize, nullptr};
        return bkAlloc(size, &params, kAllocKindRaw, alignment, __FILE__, __LINE__);
    }
    static bool InPool(const HeapPool* pool, const void* block)
    {
        const auto* b = static_cast<const uint8_t*>(block);
        return b >= pool->start && b < pool->limit;
    }

    ScopedHeap heap_;
};

TEST_F(HeapPools, BumpsUntilTheNextBlockWouldReachTheLimitThenFallsBackAndCountsTheMiss)
{
    HeapPool* pool = bkCreatePool(1024, nullptr, heap_.get());
    ASSERT_NE(pool, nullptr);
    bkSelectPool(pool);
    // Where each block must land: past its owner word, aligned, ending before the limit.
    std::vector<uintptr_t> expected;
    uintptr_t top = reinterpret_cast<uintptr_t>(pool->start);
    for (;;) {
        const uintptr_t at = (top + kPoolBlockHeaderSize + 15) & ~uintptr_t(15);
        if (at + 100 >= reinterpret_cast<uintptr_t>(pool->limit))
            break;
        expected.push_back(at);
        top = at + 100;
    }
    ASSERT_GT(expected.size(), 1u);
    for (uintptr_t at : expected)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Alloc(100)), at);
    EXPECT_EQ(bkGetPoolLiveCount(pool), expected.size());
    void* spill = Alloc(100);
    EXPECT_FALSE(InPool(pool, spill));
    int isPool = 0;
    EXPECT_EQ(bkFindBlockHeap(spill, &isPool), heap_.get());
    EXPECT_EQ(isPool, 0);
    EXPECT_EQ(pool->missed, 100 + kPoolBlockHeaderSize);
    bkFree(spill, 1);
}

TEST_F(HeapPools, FreeingEveryBlockEmptiesThePoolSoAddressesRepeat)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    std::vector<void*> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(Alloc(64));
    for (void* block : first) {
        int isPool = 0;
        EXPECT_EQ(bkFindBlockHeap(block, &isPool), heap_.get());
        EXPECT_EQ(isPool, 1);
        bkFree(block, 1);
    }
    EXPECT_EQ(pool->top, pool->start);
    for (void* block : first)
        EXPECT_EQ(Alloc(64), block);
}

TEST_F(HeapPools, NoPoolFlagBypassesTheCurrentPool)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    void* block = Alloc(64, kAllocLock | kAllocNoPool);
    EXPECT_FALSE(InPool(pool, block));
    bkFree(block, 1);
}

TEST_F(HeapPools, SelectingASecondPoolClosesTheFirstAndShrinkGivesBackTheTail)
{
    HeapPool* first = bkCreatePool(4096, nullptr, heap_.get());
    HeapPool* second = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(first);
    void* block = Alloc(100);
    bkSelectPool(second);
    EXPECT_EQ(heap_->currentPool, second);
    bkSelectPool(first);
    EXPECT_EQ(heap_->currentPool, first);
    const uint32_t unused = uint32_t(first->limit - first->top);
    EXPECT_EQ(bkClosePool(first, 1), unused);
    EXPECT_EQ(heap_->currentPool, nullptr);
    EXPECT_EQ(first->limit, first->top);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    bkFree(block, 1);
}

TEST_F(HeapPools, OtherThreadsOfALockedHeapGetHeapBlocks)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    void* mine = Alloc(64);
    void* theirs = nullptr;
    std::thread other([&] { theirs = Alloc(64); });
    other.join();
    EXPECT_TRUE(InPool(pool, mine));
    EXPECT_FALSE(InPool(pool, theirs));
    bkFree(theirs, 1);
    bkFree(mine, 1);
}

TEST_F(HeapPools, DelayedBlockKeepsThePoolFromEmptyingForThreeFrames)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    void* delayed = Alloc(64, kAllocLock | kAllocDelayed);
    ASSERT_TRUE(InPool(pool, delayed));
    bkFree(delayed, 1);
    EXPECT_EQ(bkGetPoolLiveCount(pool), 1u);  // queued, still live
    const uint32_t stamp = bkGetFrameCounter();
    EXPECT_EQ(pool->stamp, stamp);
    EndFrame();
    EndFrame();
    EXPECT_EQ(bkGetPoolLiveCount(pool), 0u);
    EXPECT_NE(pool->top, pool->start);  // the stamp is too recent to reuse the memory
    void* next = Alloc(64);
    EXPECT_GT(static_cast<uint8_t*>(next), static_cast<uint8_t*>(delayed));
    EndFrame();
    bkFree(next, 1);
    EXPECT_EQ(pool->top, pool->start);
}

TEST_F(HeapPools, DestroyRightAfterADelayedReleaseWaitsForTheQueue)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    void* delayed = Alloc(64, kAllocLock | kAllocDelayed);
    bkFree(delayed, 1);
    const uint32_t blocks = heap_->blocksUsed;
    bkDestroyPool(pool);
    EXPECT_NE(pool->start, nullptr);
    EXPECT_EQ(heap_->blocksUsed, blocks);
    bkFlushDelayedFrees(1);
    EXPECT_EQ(pool->start, nullptr);
    EXPECT_EQ(heap_->blocksUsed, blocks - 1);
    EXPECT_EQ(bkGetPoolCount(heap_.get()), 0u);
}

TEST_F(HeapPools, APoolCreatedInTheFirstFramesStartsEmpty)
{
    bkResetFrameCounter();
    HeapPool* pool = bkCreatePool(1024, nullptr, heap_.get());
    EXPECT_EQ(pool->top, pool->start);
    bkSelectPool(pool);
    void* block = Alloc(64);
    EXPECT_TRUE(InPool(pool, block));
    bkFree(block, 1);
    EXPECT_EQ(pool->top, pool->start);
}

TEST_F(HeapPools, PoolsAreFoundByAddressAndCreationFailsCleanly)
{
    std::vector<HeapPool*> pools;
    for (uint32_t i = 0; i < kPools; ++i)
        pools.push_back(bkCreatePool(256, nullptr, heap_.get()));
    EXPECT_EQ(bkGetPoolCount(heap_.get()), kPools);
    test_support::AllocatorMessageCapture messages;
    EXPECT_EQ(bkCreatePool(256, nullptr, heap_.get()), nullptr);
    EXPECT_EQ(bkCreatePool(0, nullptr, heap_.get()), nullptr);
    EXPECT_TRUE(messages.Contains("bkCreatePool: "));
    for (HeapPool* pool : pools) {
        EXPECT_EQ(bkFindPoolOfBlock(heap_.get(), pool->start + 8), pool);
        EXPECT_EQ(bkFindPoolOfBlock(heap_.get(), pool->limit - 1), pool);
    }
    EXPECT_EQ(bkFindPoolOfBlock(heap_.get(), heap_->base + heap_->size - 1), nullptr);
    bkDestroyPool(pools[3]);
    EXPECT_EQ(bkGetPoolCount(heap_.get()), kPools - 1);
    EXPECT_EQ(bkFindPoolOfBlock(heap_.get(), pools[3]->start), nullptr);
}

TEST_F(HeapPools, DoubleFreeOfAPoolBlockIsCaught)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    void* keep = Alloc(64);
    void* block = Alloc(64);
    bkFree(block, 1);
    test_support::AllocatorMessageCapture messages;
    bkFree(block, 1);
    EXPECT_TRUE(messages.Contains("already freed"));
    EXPECT_EQ(bkGetPoolLiveCount(pool), 1u);
    bkFree(keep, 1);
}

TEST_F(HeapPools, ResizingTheMostRecentBlockGrowsInPlace)
{
    HeapPool* pool = bkCreatePool(4096, nullptr, heap_.get());
    bkSelectPool(pool);
    const AllocParams params{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    void* older = Alloc(64);
    void* last = Alloc(64);
    EXPECT_EQ(bkRealloc(last, 200, &params, 0, __FILE__, __LINE__), last);
    static_cast<uint8_t*>(older)[0] = 0x77;
    void* moved = bkRealloc(older, 200, &params, 0, __FILE__, __LINE__);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, older);
    EXPECT_EQ(static_cast<uint8_t*>(moved)[0], 0x77);
    bkFree(moved, 1);
    bkFree(last, 1);
}

} // namespace
