#include "maths/range_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RangeSearch, FindValueReturnsFirstMatchOrLast)
{
    uint32_t values[] = {4, 7, 7, 9};
    EXPECT_EQ(FindValue(values, values + 4, uint32_t(7)), values + 1);
    EXPECT_EQ(FindValue(values, values + 4, uint32_t(5)), values + 4);
    EXPECT_EQ(FindValue(values, values, uint32_t(4)), values);
}

TEST(RangeSearch, FindByKeyOnRecordsAndObjectPointers)
{
    struct Record {
        uint32_t key, a, b;
    };
    Record records[] = {{3, 0, 0}, {5, 1, 0}, {5, 2, 0}};
    auto key = [](const Record& r) { return r.key; };
    EXPECT_EQ(FindByKey(records, records + 3, 5u, key), records + 1);
    EXPECT_EQ(FindByKey(records, records + 3, 6u, key), records + 3);

    struct Object {
        uint32_t first;
        uint32_t second;
    };
    Object x{10, 20}, y{20, 10};
    Object* pointers[] = {&x, &y};
    EXPECT_EQ(FindByKey(pointers, pointers + 2, 20u, FirstWordOf{}), pointers + 1);
    EXPECT_EQ(FindByKey(pointers, pointers + 2, 30u, FirstWordOf{}), pointers + 2);
}

TEST(RangeSearch, FindFixedArrayUsesEquals)
{
    CQFixedArray<uint32_t, 1> arrays[3];
    arrays[0].PushBack(1);
    arrays[1].items[0] = 2;  // count 0: equal to any empty array
    arrays[2].PushBack(2);
    CQFixedArray<uint32_t, 1> two;
    two.PushBack(2);
    EXPECT_EQ(FindFixedArray(arrays, arrays + 3, two), arrays + 2);
    CQFixedArray<uint32_t, 1> empty;
    EXPECT_EQ(FindFixedArray(arrays, arrays + 3, empty), arrays + 1);
}

TEST(RangeSearch, FindIfForwardAndBackward)
{
    int values[] = {1, 4, 6, 3};
    auto even = [](int v) { return v % 2 == 0; };
    EXPECT_EQ(FindIf(values, values + 4, even), values + 1);
    EXPECT_EQ(FindIfBackward(values + 3, values, even), values + 2);
    // The stop element itself is never tested.
    auto never = [](int) { return false; };
    EXPECT_EQ(FindIfBackward(values + 3, values, never), values);
    auto isOne = [](int v) { return v == 1; };
    EXPECT_EQ(FindIfBackward(values + 3, values, isOne), values);
}

TEST(RangeSearch, FindIfBackwardWithStartAtStopCallsNothing)
{
    int values[] = {1, 2};
    int calls = 0;
    auto counting = [&](int) {
        ++calls;
        return true;
    };
    EXPECT_EQ(FindIfBackward(values + 1, values + 1, counting), values + 1);
    EXPECT_EQ(calls, 0);
}

struct Collector {
    std::vector<int> seen;
    void Take(int* value, int offset) { seen.push_back(*value + offset); }
};

TEST(RangeSearch, ForEachAndCallMethodForEachVisitInOrder)
{
    int a = 1, b = 2, c = 3;
    int* pointers[] = {&a, &b, &c};
    std::vector<int> seen;
    ForEach(pointers, pointers + 3, [&](int* p) { seen.push_back(*p); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    Collector collector;
    CallMethodForEach<&Collector::Take>(pointers, pointers + 3, &collector, 100);
    EXPECT_EQ(collector.seen, (std::vector<int>{101, 102, 103}));
}

} // namespace
