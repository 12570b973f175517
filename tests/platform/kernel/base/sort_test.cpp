#include "platform/kernel/base/sort.h"

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

struct BufferDeleter {
    void operator()(SortBuffer* buffer) const { bkFree(buffer, 1); }
};
using BufferPtr = std::unique_ptr<SortBuffer, BufferDeleter>;

BufferPtr Filled(const std::vector<SortPair>& pairs, uint32_t flags = 0)
{
    BufferPtr buffer(bkCreateSortBuffer(uint32_t(pairs.size()), flags, nullptr));
    std::copy(pairs.begin(), pairs.end(), static_cast<SortPair*>(buffer->a));
    buffer->count = uint32_t(pairs.size());
    return buffer;
}

std::vector<SortPair> Result(const SortBuffer* buffer)
{
    const auto* a = static_cast<const SortPair*>(buffer->a);
    return std::vector<SortPair>(a, a + buffer->count);
}

// Float keys with repeats, each value numbering its record's first position.
std::vector<SortPair> RandomFloatPairs(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> key(-20, 20);
    std::vector<SortPair> pairs;
    for (size_t i = 0; i < count; ++i)
        pairs.push_back(bkMakePair(float(key(random)) * 0.5f, uint32_t(i)));
    return pairs;
}

std::vector<SortPair> StableByFloat(std::vector<SortPair> pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const SortPair& x, const SortPair& y) { return bkPairKey(x) < bkPairKey(y); });
    return pairs;
}

bool SameRecords(const std::vector<SortPair>& x, const std::vector<SortPair>& y)
{
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const SortPair& a, const SortPair& b) {
               return a.key == b.key && a.value == b.value;
           });
}

TEST(Sort, BufferArraysAreAlignedAndSized)
{
    for (uint32_t flags : {0u, kSortBufferSingle}) {
        BufferPtr buffer(bkCreateSortBuffer(100, flags, nullptr));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->a) % kSortBufferAlignment, 0u);
        EXPECT_EQ(buffer->capacity, 100u);
        EXPECT_EQ(buffer->count, 0u);
        if (flags == kSortBufferSingle)
            EXPECT_EQ(buffer->b, nullptr);
        else
            EXPECT_EQ(static_cast<uint8_t*>(buffer->b) - static_cast<uint8_t*>(buffer->a), 100 * 8);
    }
}

TEST(Sort, RadixSortsUnsignedKeysStably)
{
    const std::vector<SortPair> pairs = {{0xFFFFFFFF, 0}, {0, 1}, {0x80000000, 2}, {0, 3}, {0x100, 4}, {0xFF, 5}};
    BufferPtr buffer = Filled(pairs);
    bkRadixSort(buffer.get());
    const std::vector<SortPair> expected = {{0, 1}, {0, 3}, {0xFF, 5}, {0x100, 4}, {0x80000000, 2}, {0xFFFFFFFF, 0}};
    EXPECT_TRUE(SameRecords(Result(buffer.get()), expected));
}

TEST(Sort, RadixMatchesAStableReferenceOnRandomKeys)
{
    std::mt19937 random(7);
    std::vector<SortPair> pairs;
    for (uint32_t i = 0; i < 5000; ++i)
        pairs.push_back({uint32_t(random()) & 0xFF00FF0F, i});
    BufferPtr buffer = Filled(pairs);
    bkRadixSort(buffer.get());
    std::stable_sort(pairs.begin(), pairs.end(), [](const SortPair& x, const SortPair& y) { return x.key < y.key; });
    EXPECT_TRUE(SameRecords(Result(buffer.get()), pairs));
}

TEST(Sort, StableFloatSortsMatchTheReference)
{
    using SortFn = void (*)(SortBuffer*);
    const SortFn sorts[] = {bkMergeSortPairs, bkExchangeSortPairs};
    for (SortFn sort : sorts) {
        for (size_t count : {0u, 1u, 2u, 3u, 17u, 64u, 1000u}) {
            const std::vector<SortPair> pairs = RandomFloatPairs(count, unsigned(count));
            BufferPtr buffer = Filled(pairs);
            sort(buffer.get());
            EXPECT_TRUE(SameRecords(Result(buffer.get()), StableByFloat(pairs))) << count;
        }
    }
}

TEST(Sort, MergeSwapsArraysAfterAnOddNumberOfPasses)
{
    struct Case {
        size_t count;
        bool swapped;  // passes = ceil(log2(count))
    };
    const Case cases[] = {{1, false}, {2, true}, {4, false}, {5, true}, {8, true}, {9, false}};
    for (const Case& c : cases) {
        const std::vector<SortPair> pairs = RandomFloatPairs(c.count, 3);
        BufferPtr buffer = Filled(pairs);
        void* const a = buffer->a;
        bkMergeSortPairs(buffer.get());
        EXPECT_EQ(buffer->a != a, c.swapped) << c.count;
        EXPECT_TRUE(SameRecords(Result(buffer.get()), StableByFloat(pairs))) << c.count;
    }
}

TEST(Sort, QuickAndLibrarySortsOrderByFloatKey)
{
    for (size_t count : {2u, 3u, 50u, 2000u}) {
        std::vector<SortPair> pairs = RandomFloatPairs(count, 11);
        std::vector<SortPair> quick = pairs;
        bkSortPairs(quick.data(), quick.data() + quick.size() - 1, bkPairKey(quick[0]));
        BufferPtr buffer = Filled(pairs);
        bkLibrarySortPairs(buffer.get());
        const std::vector<SortPair> library = Result(buffer.get());
        std::vector<float> expected;
        for (const SortPair& pair : StableByFloat(pairs))
            expected.push_back(bkPairKey(pair));
        const std::vector<SortPair>* results[] = {&quick, &library};
        for (const std::vector<SortPair>* sorted : results) {
            std::vector<float> keys;
            for (const SortPair& pair : *sorted)
                keys.push_back(bkPairKey(pair));
            EXPECT_EQ(keys, expected) << count;
        }
    }
}

TEST(Sort, QuickSortHandlesLongSortedRuns)
{
    std::vector<SortPair> pairs;
    for (uint32_t i = 0; i < 200000; ++i)
        pairs.push_back(bkMakePair(float(i), i));
    bkSortPairs(pairs.data(), pairs.data() + pairs.size() - 1, bkPairKey(pairs[0]));
    for (uint32_t i = 0; i < pairs.size(); ++i)
        ASSERT_EQ(pairs[i].value, i);
}

TEST(Sort, PrioritisedMergeOrdersByPriorityThenKey)
{
    const std::vector<SortPrioritisedPair> pairs = {
        {2.0f, 1, {0, 0}}, {1.0f, 2, {1, 0}}, {1.0f, 1, {2, 0}}, {2.0f, 1, {3, 0}}, {0.5f, 0, {4, 0}}};
    std::unique_ptr<SortBuffer, BufferDeleter> buffer(bkCreatePrioritisedSortBuffer(5, 0, nullptr));
    std::copy(pairs.begin(), pairs.end(), static_cast<SortPrioritisedPair*>(buffer->a));
    buffer->count = 5;
    bkMergeSortPrioritisedPairs(buffer.get());
    const auto* sorted = static_cast<const SortPrioritisedPair*>(buffer->a);
    std::vector<uint32_t> order;
    for (int i = 0; i < 5; ++i)
        order.push_back(sorted[i].words[0]);
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 0, 3, 1}));
}

TEST(SortBuffer, OwnParametersAreUsedOnlyWithTheirFlagAndTheBlockIsAlignedTo128)
{
    test_support::ScopedHeap heap(1 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    struct Case {
        uint32_t flags;
        bool inGivenHeap;
    };
    for (const Case& c : {Case{kSortBufferOwnParams, true}, Case{0, false}}) {
        SortBuffer* buffer = bkCreateSortBuffer(10, c.flags, &params);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(bkFindBlockHeap(buffer, nullptr) == heap.get(), c.inGivenHeap) << c.flags;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 128, 0u);
        bkFree(buffer, 1);
    }
}

} // namespace
