#include "engine/core/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

namespace {

using Pool = CQRecyclingBlockPool;
using test_support::EnsureMemorySystem;
using test_support::MessageCapture;
using test_support::RedirectDefaultHeap;
using test_support::ScopedHeap;

constexpr int32_t kBlockBytes = 8;
constexpr int32_t kNull = -1;  // an address answer of null
constexpr uint64_t kHeapBytes = 1u << 20;

enum class Op { Allocate, Peek, OldestUsed, ReleaseOldest, Pin, Unpin, Release, Move };

struct Step {
    Op op;
    int32_t index;     // the block of Pin, Unpin, Release and Move
    int32_t list;      // the target list of Move
    int32_t expected;  // the block an Allocate, Peek or OldestUsed answers; kNull for null
};

Step Allocate(int32_t expected)
{
    return {Op::Allocate, 0, 0, expected};
}
Step Peek(int32_t expected)
{
    return {Op::Peek, 0, 0, expected};
}
Step OldestUsed(int32_t expected)
{
    return {Op::OldestUsed, 0, 0, expected};
}
Step ReleaseOldest()
{
    return {Op::ReleaseOldest, 0, 0, 0};
}
Step Pin(int32_t index)
{
    return {Op::Pin, index, 0, 0};
}
Step Unpin(int32_t index)
{
    return {Op::Unpin, index, 0, 0};
}
Step Release(int32_t index)
{
    return {Op::Release, index, 0, 0};
}
Step Move(int32_t list, int32_t index)
{
    return {Op::Move, index, list, 0};
}

struct Sequence {
    const char* name;
    int32_t count;
    std::vector<Step> steps;
    int32_t used;  // blocks in the used list at the end
};

void PrintTo(const Sequence& sequence, std::ostream* os)
{
    *os << sequence.name << " (" << sequence.count << " blocks, " << sequence.steps.size() << " steps)";
}

// The block at the address, kNull for null; -2 for an address that is no block of the pool.
int32_t BlockAt(const Pool& pool, const void* address)
{
    if (address == nullptr)
        return kNull;
    for (int32_t i = 0; i < pool.count; ++i) {
        if (pool.Address(i) == address)
            return i;
    }
    return -2;
}

// The lists' counts agree with their links: each list walked from its head comes back to it,
// every block of it records the list, and the counts add up to the pool.
void ExpectListsSound(const Pool& pool)
{
    int32_t total = 0;
    for (int32_t list = 0; list < Pool::kListCount; ++list) {
        int32_t walked = 0;
        const int32_t head = pool.Head(list);
        for (int32_t at = head; at != Pool::kNone && walked <= pool.count;) {
            EXPECT_EQ(pool.ListOf(at), list) << "block " << at;
            EXPECT_EQ(pool.Previous(pool.Next(at)), at) << "block " << at;
            ++walked;
            at = pool.Next(at);
            if (at == head)
                break;
        }
        EXPECT_EQ(walked, pool.ListCount(list)) << "list " << list;
        total += walked;
    }
    EXPECT_EQ(total, pool.count);
    EXPECT_EQ(pool.usedCount, pool.ListCount(Pool::kUsed));
}

class BlockPoolSequenceTest : public ::testing::TestWithParam<Sequence> {
protected:
    void SetUp() override { EnsureMemorySystem(); }
};

TEST_P(BlockPoolSequenceTest, EachStepAnswersTheExpectedBlock)
{
    const Sequence& sequence = GetParam();
    Pool pool;
    ASSERT_EQ(pool.Init(kBlockBytes, sequence.count, nullptr), 1);
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i);
        switch (step.op) {
        case Op::Allocate:
            EXPECT_EQ(BlockAt(pool, pool.Allocate()), step.expected);
            break;
        case Op::Peek:
            EXPECT_EQ(BlockAt(pool, pool.Peek()), step.expected);
            break;
        case Op::OldestUsed:
            EXPECT_EQ(BlockAt(pool, pool.OldestUsed()), step.expected);
            break;
        case Op::ReleaseOldest:
            pool.ReleaseOldest();
            break;
        case Op::Pin:
            EXPECT_EQ(pool.Pin(step.index, 1), 1);
            break;
        case Op::Unpin:
            EXPECT_EQ(pool.Pin(step.index, 0), 1);
            break;
        case Op::Release:
            EXPECT_EQ(pool.Release(step.index), 1);
            break;
        case Op::Move:
            EXPECT_EQ(pool.Move(step.list, step.index), 1);
            break;
        }
        ExpectListsSound(pool);
    }
    EXPECT_EQ(pool.usedCount, sequence.used);
}

constexpr int32_t kFree = Pool::kFree;

INSTANTIATE_TEST_SUITE_P(
    Sequences, BlockPoolSequenceTest,
    ::testing::Values(
        // Reset leaves block 0 newest and block 2 oldest of the free list.
        Sequence{"FreshPoolHandsOutOldestFirstThenRecycles", 3,
                 {Allocate(2), Allocate(1), Allocate(0), Allocate(2), OldestUsed(1)}, 3},
        Sequence{"BlocksMovedBackComeOutInTheOrderMoved", 3,
                 {Allocate(2), Allocate(1), Allocate(0), Move(kFree, 0), Move(kFree, 1), Move(kFree, 2),
                  Allocate(0), Allocate(1), Allocate(2)},
                 3},
        Sequence{"PinnedOldestUsedIsSkipped", 3,
                 {Allocate(2), Allocate(1), Allocate(0), Pin(2), Allocate(1), Allocate(0), Allocate(1), OldestUsed(0)},
                 2},
        Sequence{"PinnedFreeBlockIsNeverHandedOut", 3,
                 {Pin(2), Allocate(1), Allocate(0), Allocate(1), Allocate(0)}, 2},
        Sequence{"UnpinnedBlockIsTheNewestUsed", 2,
                 {Allocate(1), Allocate(0), Pin(1), Allocate(0), Unpin(1), OldestUsed(0), Allocate(0), Allocate(1)},
                 2},
        Sequence{"EveryBlockPinnedHandsOutNothing", 2,
                 {Allocate(1), Pin(1), Pin(0), Peek(kNull), Allocate(kNull), OldestUsed(kNull), Unpin(0), Peek(0),
                  Allocate(0)},
                 1},
        Sequence{"PeekShowsTheNextBlockWithoutTakingIt", 2,
                 {Peek(1), Peek(1), Allocate(1), Peek(0), Allocate(0), Peek(1)}, 2},
        Sequence{"ReleaseOldestFreesTheLeastRecentlyAllocated", 3,
                 {Allocate(2), Allocate(1), ReleaseOldest(), OldestUsed(1), Allocate(0), Allocate(2), Allocate(1)},
                 3},
        Sequence{"ReleaseOldestWithNothingUsedChangesNothing", 2, {ReleaseOldest(), Allocate(1), Allocate(0)}, 2},
        Sequence{"ReleasedBlockIsTheNewestFree", 3,
                 {Allocate(2), Allocate(1), Release(2), Allocate(0), Allocate(2), OldestUsed(1)}, 3},
        Sequence{"SingleBlockIsRecycledInPlace", 1, {Allocate(0), Allocate(0), Release(0), Peek(0)}, 0}),
    test_support::CaseNameFrom(&Sequence::name));

class BlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureMemorySystem(); }
};

TEST_F(BlockPoolTest, ResetPutsEveryBlockIntoTheFreeListInIndexOrder)
{
    // The largest pool checks that index 16383 survives the 15-bit links.
    for (const int32_t count : {1, 3, Pool::kMaxBlocks}) {
        SCOPED_TRACE(count);
        Pool pool;
        ASSERT_EQ(pool.Init(kBlockBytes, count, nullptr), 1);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(pool.Previous(i), i == 0 ? count - 1 : i - 1) << i;
            ASSERT_EQ(pool.Next(i), i == count - 1 ? 0 : i + 1) << i;
            ASSERT_EQ(pool.ListOf(i), Pool::kFree) << i;
        }
        EXPECT_EQ(pool.Head(Pool::kFree), 0);
        for (const int32_t list : {Pool::kUsed, Pool::kPinnedUsed, Pool::kPinnedFree}) {
            EXPECT_EQ(pool.Head(list), Pool::kNone);
            EXPECT_EQ(pool.ListCount(list), 0);
        }
        EXPECT_EQ(pool.ListCount(Pool::kFree), count);
        EXPECT_EQ(pool.Oldest(Pool::kFree), count - 1);
        EXPECT_EQ(pool.usedCount, 0);
    }
}

TEST_F(BlockPoolTest, BlocksLieOneBlockSizeApartInZeroFilledStorage)
{
    Pool pool;
    ASSERT_EQ(pool.Init(24, 5, nullptr), 1);
    EXPECT_EQ(pool.ownsStorage, 1);
    const auto* base = static_cast<const uint8_t*>(pool.storage);
    for (int32_t i = 0; i < 5 * 24; ++i)
        ASSERT_EQ(base[i], 0) << "byte " << i;
    EXPECT_EQ(pool.Allocate(), base + 4 * 24);
    EXPECT_EQ(pool.Allocate(), base + 3 * 24);
    EXPECT_EQ(pool.Address(5), nullptr);
    EXPECT_EQ(pool.Address(-1), nullptr);
}

TEST_F(BlockPoolTest, StorageAndLinksAreTakenOnceAndGivenBack)
{
    ScopedHeap heap(kHeapBytes);
    const uint32_t before = heap->blocksUsed;
    uint32_t afterInit = 0, afterResets = 0, afterInitAgain = 0;
    int initialised = 0;
    {
        Pool pool;
        {
            // Counted outside: the test framework's own objects come from the default heap.
            RedirectDefaultHeap redirect(heap.get());
            initialised += pool.Init(kBlockBytes, 4, nullptr);
            afterInit = heap->blocksUsed;
            pool.Reset();
            pool.Reset();
            afterResets = heap->blocksUsed;
            initialised += pool.Init(kBlockBytes, 2, nullptr);
            afterInitAgain = heap->blocksUsed;
        }
    }
    EXPECT_EQ(initialised, 2);
    EXPECT_EQ(afterInit, before + 2);  // the storage and the links
    // A reset replaces the link array instead of leaking it.
    EXPECT_EQ(afterResets, before + 2);
    // Init again frees the owned storage before taking new.
    EXPECT_EQ(afterInitAgain, before + 2);
    EXPECT_EQ(heap->blocksUsed, before);
}

TEST_F(BlockPoolTest, GivenStorageIsUsedButNeverFreed)
{
    ScopedHeap heap(kHeapBytes);
    std::vector<uint8_t> storage(3 * kBlockBytes, 0xAB);
    const uint32_t before = heap->blocksUsed;
    uint32_t afterInit = 0;
    int initialised = 0;
    void* first = nullptr;
    int32_t owns = -1;
    {
        Pool pool;
        {
            RedirectDefaultHeap redirect(heap.get());
            initialised = pool.Init(kBlockBytes, 3, storage.data());
            afterInit = heap->blocksUsed;
        }
        owns = pool.ownsStorage;
        first = pool.Allocate();
    }
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(owns, 0);
    EXPECT_EQ(afterInit, before + 1);  // the links only
    EXPECT_EQ(first, storage.data() + 2 * kBlockBytes);
    // The caller's bytes are the caller's: not cleared, not freed.
    EXPECT_EQ(storage[0], 0xAB);
    EXPECT_EQ(heap->blocksUsed, before);
}

struct BadInit {
    const char* name;
    int32_t blockSize;
    int32_t count;
};

void PrintTo(const BadInit& bad, std::ostream* os)
{
    *os << bad.name << " (" << bad.count << " blocks of " << bad.blockSize << " bytes)";
}

class BlockPoolBadInitTest : public ::testing::TestWithParam<BadInit> {
protected:
    void SetUp() override { EnsureMemorySystem(); }
};

TEST_P(BlockPoolBadInitTest, IsRefusedAndLeavesThePoolAsItWas)
{
    const BadInit& bad = GetParam();
    Pool pool;
    ASSERT_EQ(pool.Init(kBlockBytes, 3, nullptr), 1);
    void* const first = pool.Allocate();
    MessageCapture messages;
    EXPECT_EQ(pool.Init(bad.blockSize, bad.count, nullptr), 0);
    EXPECT_TRUE(messages.Has("CQRecyclingBlockPool::Init:"));
    EXPECT_EQ(pool.count, 3);
    EXPECT_EQ(pool.blockSize, kBlockBytes);
    EXPECT_EQ(pool.OldestUsed(), first);
    EXPECT_EQ(pool.usedCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, BlockPoolBadInitTest,
                         ::testing::Values(BadInit{"OneBlockPastTheLinks", kBlockBytes, Pool::kMaxBlocks + 1},
                                           BadInit{"NoBlocks", kBlockBytes, 0},
                                           BadInit{"NegativeCount", kBlockBytes, -4},
                                           BadInit{"EmptyBlocks", 0, 3}),
                         test_support::CaseNameFrom(&BadInit::name));

TEST_F(BlockPoolTest, CallsWithBlocksOrListsOutsideThePoolAreRefused)
{
    Pool pool;
    ASSERT_EQ(pool.Init(kBlockBytes, 3, nullptr), 1);
    pool.Allocate();
    MessageCapture messages;
    EXPECT_EQ(pool.Move(Pool::kFree, 3), 0);
    EXPECT_EQ(pool.Move(Pool::kFree, -1), 0);
    EXPECT_EQ(pool.Move(Pool::kListCount, 0), 0);
    EXPECT_EQ(pool.Move(-1, 0), 0);
    EXPECT_EQ(pool.Release(7), 0);
    EXPECT_EQ(pool.Pin(3, 1), 0);
    EXPECT_EQ(pool.Pin(-2, 0), 0);
    EXPECT_EQ(messages.CountStartingWith("CQRecyclingBlockPool::Move:"), 5);
    EXPECT_EQ(messages.CountStartingWith("CQRecyclingBlockPool::Pin:"), 2);
    EXPECT_EQ(pool.Oldest(Pool::kListCount), Pool::kNone);
    EXPECT_EQ(pool.Find(-1, 1, nullptr), Pool::kNone);
    EXPECT_EQ(pool.ListCount(Pool::kFree), 2);
    EXPECT_EQ(pool.ListCount(Pool::kUsed), 1);
    ExpectListsSound(pool);
}

TEST_F(BlockPoolTest, MoveToTheListWhoseHeadTheBlockIsChangesNothing)
{
    Pool pool;
    ASSERT_EQ(pool.Init(kBlockBytes, 3, nullptr), 1);
    pool.Allocate();  // block 2 heads the used list
    pool.Pin(1, 1);   // block 1 heads the pinned free list
    struct Seen {
        int32_t previous[3], next[3], lists[3], heads[4], counts[4], used;
    };
    const auto look = [&pool] {
        Seen seen{};
        for (int32_t i = 0; i < 3; ++i) {
            seen.previous[i] = pool.Previous(i);
            seen.next[i] = pool.Next(i);
            seen.lists[i] = pool.ListOf(i);
        }
        for (int32_t list = 0; list < Pool::kListCount; ++list) {
            seen.heads[list] = pool.Head(list);
            seen.counts[list] = pool.ListCount(list);
        }
        seen.used = pool.usedCount;
        return seen;
    };
    const Seen before = look();
    EXPECT_EQ(pool.Move(Pool::kUsed, 2), 1);
    EXPECT_EQ(pool.Move(Pool::kPinnedFree, 1), 1);
    EXPECT_EQ(pool.Move(Pool::kFree, 0), 1);
    const Seen after = look();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(Seen)), 0);
}

TEST_F(BlockPoolTest, FindStepsPastTheAvoidedBlock)
{
    Pool pool;
    ASSERT_EQ(pool.Init(kBlockBytes, 3, nullptr), 1);
    pool.Allocate();  // 2 used; free, oldest first: 1, 0
    EXPECT_EQ(pool.Find(Pool::kUsed, 0, nullptr), 1);
    EXPECT_EQ(pool.Find(Pool::kUsed, 0, pool.Address(1)), 0);
    pool.Allocate();  // 1 used; free: 0 alone
    // The only free block is avoided: none, unless the used list may stand in.
    EXPECT_EQ(pool.Find(Pool::kUsed, 0, pool.Address(0)), Pool::kNone);
    EXPECT_EQ(pool.Find(Pool::kUsed, 1, pool.Address(0)), 2);
    // The partner of the free list is the used list.
    EXPECT_EQ(pool.Find(Pool::kFree, 0, nullptr), 2);
}

} // namespace
