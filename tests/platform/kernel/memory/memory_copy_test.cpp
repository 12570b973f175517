#include "platform/kernel/memory/memory_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xEE;

TEST(MemoryCopy, ClearWritesExactlyTheBlock)
{
    struct Case {
        size_t offset;
        size_t count;
    };
    const Case cases[] = {{0, 0}, {1, 7}, {3, 8}, {1, 9}, {0, 64}, {5, 100}, {7, 3000}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.count + 32, kGuard);
        uint8_t* dest = buffer.data() + 8 + c.offset;
        EXPECT_EQ(bkMemClear(dest, c.count), dest);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = &buffer[i] >= dest && &buffer[i] < dest + c.count;
            ASSERT_EQ(buffer[i], inside ? 0 : kGuard) << c.offset << "+" << c.count << " at " << i;
        }
    }
}

TEST(MemoryCopy, ClearAutoClearsAroundTheSizeAndAlignmentLimits)
{
    alignas(128) static uint8_t buffer[kMemAutoLimit + 256];
    const size_t offsets[] = {0, 4, 128};
    const size_t counts[] = {kMemAutoLimit, kMemAutoLimit + 1, 5};
    for (size_t offset : offsets) {
        for (size_t count : counts) {
            memset(buffer, kGuard, sizeof buffer);
            bkMemClearAuto(buffer + offset, count);
            for (size_t i = 0; i < sizeof buffer; ++i) {
                const bool inside = i >= offset && i < offset + count;
                ASSERT_EQ(buffer[i], inside ? 0 : kGuard) << offset << "+" << count;
            }
        }
    }
}

// Every source and destination alignment and length up to 70, against memcpy.
TEST(MemoryCopy, CopyMatchesTheCRuntimeForEveryAlignment)
{
    uint8_t source[128];
    for (int i = 0; i < 128; ++i)
        source[i] = uint8_t(i * 13 + 1);
    for (size_t s = 0; s < 8; ++s) {
        for (size_t d = 0; d < 8; ++d) {
            for (size_t n = 0; n <= 70; ++n) {
                uint8_t actual[96];
                uint8_t expected[96];
                memset(actual, kGuard, sizeof actual);
                memset(expected, kGuard, sizeof expected);
                memcpy(expected + d, source + s, n);
                EXPECT_EQ(bkMemCopy(actual + d, source + s, n), actual + d);
                ASSERT_EQ(memcmp(actual, expected, sizeof actual), 0) << s << " " << d << " " << n;
            }
        }
    }
}

// Overlapping moves in both directions, against a copy through a temporary buffer.
TEST(MemoryCopy, MoveMatchesACopyThroughATemporary)
{
    const size_t lengths[] = {0, 1, 7, 15, 16, 31, 32, 33, 100, 257};
    for (size_t length : lengths) {
        for (int distance = -12; distance <= 12; ++distance) {
            for (size_t base = 16; base < 24; ++base) {
                uint8_t actual[320];
                for (int i = 0; i < 320; ++i)
                    actual[i] = uint8_t(i * 7 + 3);
                uint8_t expected[320];
                memcpy(expected, actual, sizeof actual);
                const size_t src = base;
                const size_t dst = size_t(int(base) + distance);
                std::vector<uint8_t> temporary(expected + src, expected + src + length);
                if (length != 0)
                    memcpy(expected + dst, temporary.data(), length);
                bkMemMove(actual + dst, actual + src, length);
                ASSERT_EQ(memcmp(actual, expected, sizeof actual), 0)
                    << "length " << length << " distance " << distance << " base " << base;
            }
        }
    }
}

TEST(MemoryCopy, CopyMemoryAlignedCopiesEveryCase)
{
    alignas(128) static uint8_t source[4096];
    alignas(128) static uint8_t dest[4096 + 128];
    for (size_t i = 0; i < sizeof source; ++i)
        source[i] = uint8_t(i);
    const struct {
        size_t destOffset;
        size_t sourceOffset;
        size_t count;
    } cases[] = {{4, 4, 100}, {0, 0, 100}, {4, 8, 100}, {4, 4, kMemAutoLimit + 1}};
    for (const auto& c : cases) {
        memset(dest, kGuard, sizeof dest);
        CopyMemoryAligned(dest + c.destOffset, source + c.sourceOffset, c.count);
        ASSERT_EQ(memcmp(dest + c.destOffset, source + c.sourceOffset, c.count), 0);
        EXPECT_EQ(dest[c.destOffset + c.count], kGuard);
    }
}

class SortedPointers : public ::testing::Test {
protected:
    void Fill(int count)
    {
        entries_.clear();
        for (int i = 0; i < count; ++i)
            entries_.push_back({&keys_[i * 2], uintptr_t(100 + i)});
        table_ = {uint16_t(count), nullptr, entries_.data()};
    }
    int keys_[64] = {};
    std::vector<SortedPointerEntry> entries_;
    SortedPointerTable table_{};
};

TEST_F(SortedPointers, FindsEachKeyAndNothingBetween)
{
    for (int count : {3, 20}) {
        Fill(count);
        for (int i = 0; i < count; ++i) {
            SortedPointerEntry* hit = bkFindSortedPointer(&table_, &keys_[i * 2]);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->value, uintptr_t(100 + i));
            EXPECT_EQ(bkFindSortedPointer(&table_, &keys_[i * 2 + 1]), nullptr);
        }
        table_.cached = nullptr;
        for (int i = count - 1; i >= 0; --i)
            EXPECT_EQ(bkFindSortedPointer(&table_, &keys_[i * 2])->value, uintptr_t(100 + i));
    }
}

TEST_F(SortedPointers, AscendingLookupsHitTheCachedEntry)
{
    Fill(20);
    bkFindSortedPointer(&table_, &keys_[10]);
    EXPECT_EQ(table_.cached, &entries_[5]);
    // The next key in order is the entry behind the cached one.
    EXPECT_EQ(bkFindSortedPointer(&table_, &keys_[12]), &entries_[6]);
    EXPECT_EQ(table_.cached, &entries_[6]);
}

TEST_F(SortedPointers, NullTableOrKeyAndEmptyTableFindNothing)
{
    Fill(0);
    EXPECT_EQ(bkFindSortedPointer(nullptr, &keys_[0]), nullptr);
    EXPECT_EQ(bkFindSortedPointer(&table_, nullptr), nullptr);
    EXPECT_EQ(bkFindSortedPointer(&table_, &keys_[0]), nullptr);
}

} // namespace
