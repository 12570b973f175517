#include "maths/fixed_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Words5 = CQFixedArray<uint32_t, 5>;

Words5 MakeWords(std::initializer_list<uint32_t> values)
{
    Words5 a;
    for (uint32_t v : values)
        a.PushBack(v);
    return a;
}

std::vector<uint32_t> Contents(const Words5& a)
{
    return std::vector<uint32_t>(a.begin(), a.end());
}

// A record that owns a live flag: relocation clears the source's, destruction its own.
struct FlaggedRecord {
    uint32_t id;
    uint32_t key;
    uint8_t live;

    void RelocateFrom(FlaggedRecord& source)
    {
        *this = source;
        source.live = 0;
    }
    void Destroy() { live = 0; }
};

TEST(FixedArray, PushBackOnFullArrayDropsTheValue)
{
    Words5 a = MakeWords({1, 2, 3, 4, 5});
    a.PushBack(6);
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(Contents(a), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(FixedArray, EraseRangeKeepsOrderAndReturnsFirstSlot)
{
    struct Case {
        std::initializer_list<uint32_t> start;
        uint32_t first, last;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 1, 2, {1, 4, 5}},
        {{1, 2, 3}, 0, 0, {2, 3}},
        {{1, 2, 3}, 2, 2, {1, 2}},
        // A range longer than the count removes at most what there is.
        {{1, 2, 3}, 0, 4, {}},
        // ...and never the elements in front of it.
        {{1, 2, 3, 4}, 2, 4, {1, 2}},
    };
    for (const Case& c : cases) {
        Words5 a = MakeWords(c.start);
        uint32_t* result = a.EraseRange(a.items + c.first, a.items + c.last);
        EXPECT_EQ(result, a.items + c.first);
        EXPECT_EQ(Contents(a), c.expected) << "erase " << c.first << ".." << c.last;
    }
}

TEST(FixedArray, RemoveValueRemovesEveryMatchEvenWhenPassedAnElement)
{
    Words5 a = MakeWords({3, 3, 4});
    a.RemoveValue(3);
    EXPECT_EQ(Contents(a), (std::vector<uint32_t>{4}));

    Words5 b = MakeWords({7, 1, 7, 7, 2});
    b.RemoveValue(b.items[0]);
    EXPECT_EQ(Contents(b), (std::vector<uint32_t>{1, 2}));
}

TEST(FixedArray, EqualsComparesOnlyUsedItems)
{
    CQFixedArray<uint32_t, 1> empty1, empty2;
    empty2.items[0] = 99;
    EXPECT_TRUE((CQFixedArray<uint32_t, 1>::Equals(empty1, empty2)));

    CQFixedArray<uint32_t, 1> seven, eight;
    seven.PushBack(7);
    eight.PushBack(8);
    EXPECT_FALSE((CQFixedArray<uint32_t, 1>::Equals(seven, eight)));
    EXPECT_FALSE((CQFixedArray<uint32_t, 1>::Equals(seven, empty1)));
    EXPECT_TRUE((CQFixedArray<uint32_t, 1>::Equals(seven, seven)));
}

TEST(FixedArray, AssignCopiesAndSelfAssignKeepsContents)
{
    Words5 source = MakeWords({9, 8, 7});
    Words5 copy = MakeWords({1});
    copy.Assign(source);
    EXPECT_EQ(Contents(copy), (std::vector<uint32_t>{9, 8, 7}));
    copy.Assign(copy);
    EXPECT_EQ(Contents(copy), (std::vector<uint32_t>{9, 8, 7}));
}

TEST(FixedArray, OwningRecordsClearLiveFlagsWhereDestroyedOrRelocatedFrom)
{
    CQFixedArray<FlaggedRecord, 10> a;
    for (uint32_t i = 0; i < 4; ++i)
        a.PushBack(FlaggedRecord{i, 10 * i, 1});
    a.EraseRange(a.items + 1, a.items + 1);
    ASSERT_EQ(a.count, 3u);
    EXPECT_EQ(a.items[0].id, 0u);
    EXPECT_EQ(a.items[1].id, 2u);
    EXPECT_EQ(a.items[2].id, 3u);
    EXPECT_EQ(a.items[2].live, 1);
    // Slot 3 was relocated from and is now beyond the count.
    EXPECT_EQ(a.items[3].live, 0);

    a.Clear();
    EXPECT_EQ(a.count, 0u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(a.items[i].live, 0) << i;
}

} // namespace
