#include "maths/array.h"

#include "platform/kernel/memory/memory.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_support::ScopedHeap;

// An element with a live flag that relocation must clear in the source and destruction in
// its own slot; the log shows what the container did to each slot.
struct Tracked {
    static std::vector<const Tracked*> destroyed;
    uint8_t live = 1;
    int value = 0;
    Tracked() = default;
    explicit Tracked(int v) : value(v) {}
    Tracked(const Tracked& other) : live(other.live), value(other.value) {}
    bool operator==(const Tracked& other) const { return value == other.value; }
};
std::vector<const Tracked*> Tracked::destroyed;

} // namespace

template <>
struct CQArrayElementTraits<Tracked> {
    static void Relocate(Tracked* dest, Tracked* src)
    {
        new (dest) Tracked(*src);
        src->live = 0;
    }
    static void Destroy(Tracked* element)
    {
        element->live = 0;
        Tracked::destroyed.push_back(element);
    }
};

namespace {

class Arrays : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        Tracked::destroyed.clear();
    }
    template <typename Array>
    static std::vector<int> Values(const Array& array)
    {
        std::vector<int> values;
        for (uint32_t i = 0; i < array.Count(); ++i)
            values.push_back(int(array[i]));
        return values;
    }
};

TEST_F(Arrays, AppendsGrowByHalfFromOne)
{
    CQArray<int> array;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 100; ++i) {
        array.PushBack(i);
        if (capacities.empty() || capacities.back() != array.Capacity())
            capacities.push_back(array.Capacity());
    }
    std::vector<uint32_t> expected;
    for (uint32_t c = 1; c < 100 * 2 && expected.size() < capacities.size(); c = c + (c + 1) / 2)
        expected.push_back(c);
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ((std::vector<uint32_t>(capacities.begin(), capacities.begin() + 11)),
              (std::vector<uint32_t>{1, 2, 3, 5, 8, 12, 18, 27, 41, 62, 93}));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(array[uint32_t(i)], i);
}

TEST_F(Arrays, StorageComesFromTheArraysOwnHeapAtItsAlignment)
{
    ScopedHeap heap(1 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    CQArray<int> array(params);
    array.Reserve(10);
    EXPECT_EQ(bkFindBlockHeap(array.Begin(), nullptr), heap.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Begin()) % kDefaultAlignment, 0u);
    EXPECT_EQ(heap->blocksUsed, 1u);
    PointerArray pointers(params);
    pointers.PushBack(nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers.Begin()) % alignof(void*), 0u);
    CQArray<int, ArrayAllocDefaultHeap> plain;
    plain.PushBack(1);
    EXPECT_EQ(bkFindBlockHeap(plain.Begin(), nullptr), bkGetDefaultHeap());
}

TEST_F(Arrays, ReserveBelowTheCountKeepsTheFirstElementsAndDestroysTheRest)
{
    CQArray<Tracked> array;
    for (int i = 0; i < 5; ++i)
        array.PushBack(Tracked(i));
    Tracked::destroyed.clear();
    array.Reserve(3);
    EXPECT_EQ(array.Count(), 3u);
    EXPECT_EQ(array.Capacity(), 3u);
    EXPECT_EQ(Tracked::destroyed.size(), 2u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(array[i].value, int(i));
        EXPECT_EQ(array[i].live, 1);
    }
    array.Reserve(0);
    EXPECT_EQ(array.Begin(), nullptr);
    EXPECT_EQ(array.End(), nullptr);
    EXPECT_EQ(array.Capacity(), 0u);
    array.Reserve(0);
    EXPECT_EQ(array.Capacity(), 0u);
}

TEST_F(Arrays, GrowOnlyEverEnlarges)
{
    CQArray<int> array;
    array.Grow(0);
    EXPECT_EQ(array.Begin(), nullptr);
    array.Grow(8);
    int* storage = array.Begin();
    array.Grow(4);
    array.Grow(8);
    EXPECT_EQ(array.Begin(), storage);
    EXPECT_EQ(array.Capacity(), 8u);
}

TEST_F(Arrays, EraseRangeKeepsOrderAndReturnsThePosition)
{
    CQArray<int> array;
    for (int v : {10, 20, 30})
        array.PushBack(v);
    int* position = array.EraseRange(array.End() - 1, array.End() - 1);
    EXPECT_EQ(position, array.End());
    EXPECT_EQ(Values(array), (std::vector<int>{10, 20}));
    array.PushBack(30);
    EXPECT_EQ(array.EraseRange(array.Begin(), array.Begin()), array.Begin());
    EXPECT_EQ(Values(array), (std::vector<int>{20, 30}));
}

TEST_F(Arrays, EraseRangeUnorderedFillsTheGapFromTheBack)
{
    struct Case {
        std::vector<int> start;
        uint32_t first;
        uint32_t last;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{'A', 'B', 'C', 'D', 'E'}, 1, 1, {'A', 'E', 'C', 'D'}},
        {{'A', 'B', 'C', 'D', 'E', 'F'}, 0, 3, {'F', 'E'}},
        {{'A', 'B', 'C'}, 2, 2, {'A', 'B'}},
    };
    for (const Case& c : cases) {
        CQArray<int> array;
        for (int v : c.start)
            array.PushBack(v);
        array.EraseRangeUnordered(array.Begin() + c.first, array.Begin() + c.last);
        EXPECT_EQ(Values(array), c.expected);
    }
}

TEST_F(Arrays, RemoveValueTakesAReferenceToItsOwnElement)
{
    CQArray<int> array;
    for (int v : {5, 5, 7, 5})
        array.PushBack(v);
    array.RemoveValue(array[0]);
    EXPECT_EQ(Values(array), std::vector<int>{7});
}

TEST_F(Arrays, RelocationClearsTheSourceFlagAndDestructionTheSlot)
{
    CQArray<Tracked> array;
    array.PushBack(Tracked(1));
    Tracked* old = array.Begin();
    array.PushBack(Tracked(2));  // grows: element 1 relocates
    EXPECT_NE(array.Begin(), old);
    EXPECT_EQ(array[0].live, 1);
    Tracked* first = array.Begin();
    array.Clear();
    EXPECT_EQ(first->live, 0);
    EXPECT_EQ(first[1].live, 0);
    EXPECT_EQ(Tracked::destroyed.size(), 2u);
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Capacity(), 2u);
}

TEST_F(Arrays, PushBackOfItsOwnElementWhenFullCopiesItBeforeGrowing)
{
    struct Triple {
        uint32_t a, b, c;
    };
    CQArray<Triple> array;
    array.PushBack(Triple{1, 2, 3});
    array.PushBack(Triple{4, 5, 6});
    ASSERT_EQ(array.Count(), array.Capacity());
    const Triple* before = array.Begin();
    array.PushBack(array[0]);
    EXPECT_NE(array.Begin(), before);  // the storage did move
    ASSERT_EQ(array.Count(), 3u);
    EXPECT_EQ(array[2].a, 1u);
    EXPECT_EQ(array[2].b, 2u);
    EXPECT_EQ(array[2].c, 3u);
}

TEST_F(Arrays, AFailedAllocationChangesNothing)
{
    ScopedHeap heap(16 << 10);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    CQArray<int> array(params);
    for (int i = 0; i < 8; ++i)
        array.PushBack(i);
    int* storage = array.Begin();
    const uint32_t capacity = array.Capacity();
    test_support::AllocatorMessageCapture messages;
    array.Reserve(100000);
    EXPECT_TRUE(messages.Contains("Allocation made here"));
    EXPECT_EQ(array.Begin(), storage);
    EXPECT_EQ(array.Capacity(), capacity);
    // Fill the rest of the heap so that growth on append fails too.
    std::vector<void*> filler;
    for (uint32_t size : {4096u, 256u, 1u}) {
        while (void* block = bkAlloc(size, &params, kAllocKindRaw, 0, nullptr, 0))
            filler.push_back(block);
    }
    while (array.Count() < array.Capacity())
        array.PushBack(0);
    const uint32_t count = array.Count();
    array.PushBack(99);
    EXPECT_EQ(array.Count(), count);
    EXPECT_EQ(array.Capacity(), capacity);
    EXPECT_EQ(array[0], 0);
    array.Resize(count + 10, nullptr);
    EXPECT_EQ(array.Count(), count);
    for (void* block : filler)
        bkFree(block, 1);
}

TEST_F(Arrays, ByteCountsBeyondThirtyTwoBitsAreRefusedNotWrapped)
{
    struct Big {
        uint8_t bytes[1024];
    };
    CQArray<Big> array;
    test_support::AllocatorMessageCapture messages;
    // 2^22 elements of 1 KiB is 4 GiB: in 32 bits it would wrap to 0.
    array.Reserve(1u << 22);
    EXPECT_EQ(array.Capacity(), 0u);
    EXPECT_EQ(array.Begin(), nullptr);
    EXPECT_TRUE(messages.Contains("bkAlloc:"));
}

TEST_F(Arrays, CopyTakesTheSourceCapacity)
{
    CQArray<int> source;
    source.Reserve(8);
    for (int v : {1, 2, 3})
        source.PushBack(v);
    CQArray<int> copy(source);
    EXPECT_EQ(copy.Capacity(), 8u);
    EXPECT_EQ(Values(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(copy.Begin(), source.Begin());
    CQArray<int> empty;
    CQArray<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Begin(), nullptr);
    EXPECT_EQ(emptyCopy.Capacity(), 0u);
}

TEST_F(Arrays, ResizeAppendsCopiesOrErasesTheTail)
{
    CQArray<int> array;
    const int seven = 7;
    array.Resize(4, &seven);
    EXPECT_EQ(Values(array), (std::vector<int>{7, 7, 7, 7}));
    array.Resize(2, nullptr);
    EXPECT_EQ(Values(array), (std::vector<int>{7, 7}));
    array.PopBack();
    EXPECT_EQ(array.Count(), 1u);
}

TEST_F(Arrays, SizedArrayHoldsExactlyItsCount)
{
    CQSizedArray<Tracked> sized;
    sized.Resize(3, nullptr);
    EXPECT_EQ(sized.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(sized[i].live, 1);
    const Tracked fill(9);
    sized.Resize(5, &fill);
    EXPECT_EQ(sized[4].value, 9);
    EXPECT_EQ(sized[0].value, 0);
    Tracked::destroyed.clear();
    sized.Resize(0, nullptr);
    EXPECT_EQ(sized.Data(), nullptr);
    EXPECT_EQ(Tracked::destroyed.size(), 5u);
}

TEST_F(Arrays, NextCapacityNeverWrapsThirtyTwoBits)
{
    CQArray<uint8_t> array;
    EXPECT_EQ(array.NextCapacity(0), 1u);
    EXPECT_EQ(array.NextCapacity(40), 40u);
}

} // namespace
