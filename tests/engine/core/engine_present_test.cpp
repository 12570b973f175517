// The present the game runs at the end of every frame (the display port's fallback), seen
// through the kernel's heap pools: a pool stamped by a delayed release is reused once the
// stamp's frames have passed.

#include "engine/core/display_port.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/memory/memory.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kHeapBytes = 1 << 20;
constexpr uint32_t kPools = 2;
constexpr uint32_t kPoolBytes = 4096;
constexpr uint32_t kBlockBytes = 64;
// The flags the frame loop presents with.
constexpr int kFramePresentFlags = 1;

class EnginePresent : public ::testing::Test {
protected:
    EnginePresent() : heap_(kHeapBytes, true, kPools) { bkFlushDelayedFrees(1); }
    void SetUp() override { previous_ = SetDisplayPort(nullptr); }
    void TearDown() override
    {
        SetDisplayPort(previous_);
        bkFlushDelayedFrees(1);
    }

    void* Alloc(uint32_t flags)
    {
        const AllocParams params{heap_.get(), "Tests", flags, kAllocTagDefault, kPlaceBySize, nullptr};
        return bkAlloc(kBlockBytes, &params, kAllocKindRaw, 16, __FILE__, __LINE__);
    }

    test_support::ScopedHeap heap_;
    DisplayPort* previous_ = nullptr;
};

TEST_F(EnginePresent, AStampedPoolIsResetOnceItsFramesHavePassed)
{
    HeapPool* pool = bkCreatePool(kPoolBytes, nullptr, heap_.get());
    ASSERT_NE(pool, nullptr);
    bkSelectPool(pool);
    void* delayed = Alloc(kAllocLock | kAllocDelayed);
    ASSERT_NE(delayed, nullptr);
    bkFree(delayed, 1);  // queued, and the pool stamped with this frame
    ASSERT_TRUE(pool->stamped);

    DisplayPort& services = GetDisplayPort();
    for (uint32_t frame = 1; frame < kPoolDelayFrames; ++frame)
        services.PresentFrame(nullptr, kFramePresentFlags);
    EXPECT_EQ(bkGetPoolLiveCount(pool), 0u) << "the delayed release ran";
    void* early = Alloc(kAllocLock);
    bkFree(early, 1);
    EXPECT_NE(pool->top, pool->start) << "too recent a stamp: the memory is not reused yet";

    services.PresentFrame(nullptr, kFramePresentFlags);
    void* later = Alloc(kAllocLock);
    bkFree(later, 1);
    EXPECT_EQ(pool->top, pool->start) << "the stamp's frames have passed: the emptied pool starts over";
}

} // namespace
