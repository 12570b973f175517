#include "display/present.h"

#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/delayed_free.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uintptr_t> g_released;

int Record(void*, uintptr_t user)
{
    g_released.push_back(user);
    return 0;
}

class Present : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        bkFlushDelayedFrees(1);
        g_released.clear();
    }
    void TearDown() override { bkFlushDelayedFrees(1); }
    // Any address the queue will not free itself (the callback answers 0).
    void* Token() { return &token_; }
    int token_ = 0;
};

TEST_F(Present, EveryPresentCountsOneFrameWhateverItsFlags)
{
    const uint32_t before = bkGetFrameCounter();
    bdPresentFrame(0);
    EXPECT_EQ(bkGetFrameCounter(), before + 1);
    bdPresentFrame(kPresentSkipDelayedFrees);
    EXPECT_EQ(bkGetFrameCounter(), before + 2);
}

TEST_F(Present, AnEntryQueuedDuringAFrameIsReleasedAtTheNextPresent)
{
    ASSERT_EQ(bkDelayedFree(Token(), Record, 7, 0), 1);
    bdPresentFrame(0);
    EXPECT_TRUE(g_released.empty());
    bdPresentFrame(0);
    EXPECT_EQ(g_released, std::vector<uintptr_t>{7});
}

TEST_F(Present, SkippingTheDelayedStepOnPresentKeepsEntries)
{
    bkDelayedFree(Token(), Record, 1, 0);
    bdPresentFrame(kPresentSkipDelayedFrees);
    bdPresentFrame(kPresentSkipDelayedFrees);
    EXPECT_TRUE(g_released.empty());
    bkFlushDelayedFrees(1);
    EXPECT_EQ(g_released.size(), 1u);
}

} // namespace
