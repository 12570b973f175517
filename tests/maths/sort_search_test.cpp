#include "maths/sort_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Keyed {
    int32_t key;
    int tag;  // original position, to see stability
};

auto KeyOfKeyed = [](const Keyed& k) { return k.key; };

std::vector<int> Tags(const std::vector<Keyed>& v)
{
    std::vector<int> tags;
    for (const Keyed& k : v)
        tags.push_back(k.tag);
    return tags;
}

TEST(BubbleSortDescending, EqualKeysKeepTheirOrder)
{
    std::vector<Keyed> v = {{5, 0}, {7, 1}, {5, 2}};
    BubbleSortDescending(v.data(), v.data() + v.size(), KeyOfKeyed);
    EXPECT_EQ(Tags(v), (std::vector<int>{1, 0, 2}));
}

TEST(BubbleSortDescending, EmptyAndSingleRangesAreUntouched)
{
    Keyed one{3, 9};
    int keyReads = 0;
    auto counting = [&](const Keyed& k) {
        ++keyReads;
        return k.key;
    };
    BubbleSortDescending(&one, &one, counting);
    BubbleSortDescending(&one, &one + 1, counting);
    EXPECT_EQ(keyReads, 0);
    EXPECT_EQ(one.tag, 9);
}

TEST(BubbleSortDescending, SignedKeysPutNegativesLast)
{
    std::vector<Keyed> v = {{-1, 0}, {2, 1}, {0, 2}, {-5, 3}, {2, 4}};
    BubbleSortDescending(v.data(), v.data() + v.size(), KeyOfKeyed);
    EXPECT_EQ(Tags(v), (std::vector<int>{1, 4, 2, 0, 3}));
}

template <class T, class Before>
void ExpectOrderedBy(const std::vector<T>& v, Before before)
{
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_FALSE(before(v[i], v[i - 1])) << "position " << i;
}

TEST(QuickSortByKey, SmallCasesAscendingAndDescending)
{
    auto ascending = [](uint32_t a, uint32_t b) { return a < b; };
    auto descending = [](uint32_t a, uint32_t b) { return a > b; };
    struct Case {
        std::vector<uint32_t> start;
        bool descend;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {{2, 1}, false, {1, 2}},
        {{3, 1, 2}, false, {1, 2, 3}},
        {{1, 3, 2}, true, {3, 2, 1}},
        {{}, false, {}},
        {{4}, false, {4}},
        {{0xFFFFFFFFu, 0, 0x80000000u}, false, {0, 0x80000000u, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> v = c.start;
        if (c.descend)
            QuickSortByKey(v.data(), v.data() + v.size(), descending);
        else
            QuickSortByKey(v.data(), v.data() + v.size(), ascending);
        EXPECT_EQ(v, c.expected);
    }
}

TEST(QuickSortByKey, ByteKeysCompareUnsigned)
{
    struct ByteRecord {
        uint8_t key;
        uint32_t a, b;
    };
    std::vector<ByteRecord> v = {{200, 1, 0}, {100, 2, 0}, {7, 3, 0}};
    QuickSortByKey(v.data(), v.data() + v.size(), [](const ByteRecord& x, const ByteRecord& y) { return x.key < y.key; });
    EXPECT_EQ(v[0].key, 7);
    EXPECT_EQ(v[1].key, 100);
    EXPECT_EQ(v[2].key, 200);
}

TEST(QuickSortByKey, PseudoRandomRangesEndOrderedWithSameElements)
{
    uint32_t state = 12345;
    auto before = [](uint32_t a, uint32_t b) { return a < b; };
    for (int n = 0; n < 40; ++n) {
        std::vector<uint32_t> v;
        for (int i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            v.push_back(state >> 28);  // few distinct keys: many duplicates
        }
        std::vector<uint32_t> histogram(16, 0);
        for (uint32_t x : v)
            ++histogram[x];
        QuickSortByKey(v.data(), v.data() + v.size(), before);
        ExpectOrderedBy(v, before);
        for (uint32_t x : v)
            --histogram[x];
        EXPECT_EQ(histogram, std::vector<uint32_t>(16, 0));
    }
}

TEST(MedianOfThreePivot, PicksByTheStatedRule)
{
    auto before = [](int a, int b) { return a < b; };
    struct Case {
        std::vector<int> v;
        int expectedIndex;
    };
    // F < M and L < F: first. L < M and F < L: last. Otherwise the middle.
    const Case cases[] = {
        {{2, 3, 1}, 0},
        {{1, 3, 2}, 2},
        {{1, 2, 3}, 1},
        {{3, 2, 1}, 1},
        {{5, 5, 5}, 1},
        {{2, 9, 9, 9, 1}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> v = c.v;
        int* pivot = MedianOfThreePivot(v.data(), v.data() + v.size(), before);
        EXPECT_EQ(pivot - v.data(), c.expectedIndex);
    }
}

TEST(PartitionByPivot, PivotEndsBetweenSmallerAndOthers)
{
    std::vector<int> v = {5, 1, 8, 3, 9, 2};
    auto before = [](int a, int b) { return a < b; };
    int* place = PartitionByPivot(v.data(), v.data() + v.size(), v.data(), before);
    EXPECT_EQ(*place, 5);
    EXPECT_EQ(place - v.data(), 3);  // 1, 3 and 2 are smaller than 5
    for (int* p = v.data(); p < place; ++p)
        EXPECT_LT(*p, 5);
    for (int* p = place + 1; p < v.data() + v.size(); ++p)
        EXPECT_GE(*p, 5);
}

struct HandlerEntry {
    const void* typeId;
    void (*callback)();
    int context;
};
void CallbackA() {}
void CallbackB() {}

TEST(FindHandlerEntry, ReturnsFirstMatchOrLast)
{
    int typeX = 0, typeY = 0;
    HandlerEntry entries[] = {{&typeX, CallbackA, 1}, {&typeY, CallbackA, 2}, {&typeY, CallbackA, 3}, {&typeY, CallbackB, 4}};
    HandlerEntry* last = entries + 4;
    EXPECT_EQ(FindHandlerEntry(entries, last, static_cast<const void*>(&typeY), CallbackA), entries + 1);
    EXPECT_EQ(FindHandlerEntry(entries, last, static_cast<const void*>(&typeX), CallbackB), last);
    EXPECT_EQ(FindHandlerEntry(entries, entries, static_cast<const void*>(&typeX), CallbackA), entries);
}

struct FakeDispatcher {};
struct ListenerEntry {
    FakeDispatcher* dispatcher;
    uint32_t value;
};

TEST(FindListenerEntry, ReturnsFirstMatchOrLast)
{
    FakeDispatcher a, b, c;
    ListenerEntry entries[] = {{&a, 0}, {&b, 1}, {&b, 2}};
    EXPECT_EQ(FindListenerEntry(entries, entries + 3, &b), entries + 1);
    EXPECT_EQ(FindListenerEntry(entries, entries + 3, &c), entries + 3);
    EXPECT_EQ(FindListenerEntry(entries, entries, &a), entries);
}

struct FakeUser {
    uint32_t userType;
};

TEST(ValidOrNull, OnlyLocalUsersPass)
{
    FakeUser local{kUserTypeLocal};
    FakeUser online{kUserTypeOnline};
    EXPECT_EQ(ValidOrNull(&local), &local);
    EXPECT_EQ(ValidOrNull(&online), nullptr);
    EXPECT_EQ(ValidOrNull(static_cast<FakeUser*>(nullptr)), nullptr);
}

} // namespace
