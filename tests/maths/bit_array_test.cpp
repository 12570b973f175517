#include "maths/bit_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<int32_t> Visit(const CQBitArray& bits, bool clear)
{
    CQBitIterator it;
    it.Init(&bits);
    std::vector<int32_t> positions;
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t p = it.Next(clear);
        positions.push_back(p);
        if (p < 0)
            break;
    }
    return positions;
}

void SetBit(CQBitArray& bits, uint32_t i)
{
    bits.words[i / 32] |= 1u << (i % 32);
}

TEST(BitArray, InitRoundsCapacityAndClearsStorage)
{
    uint32_t storage[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    CQBitArray bits;
    bits.storage = storage;
    bits.Init(40);
    EXPECT_EQ(bits.capacity, 64u);
    EXPECT_EQ(bits.count, 40u);
    EXPECT_EQ(bits.words, storage);
    EXPECT_EQ(storage[0], 0u);
    EXPECT_EQ(storage[1], 0u);

    storage[0] = 5;
    bits.Init(0);
    EXPECT_EQ(bits.count, 40u);
    EXPECT_EQ(storage[0], 5u);
}

TEST(BitArray, InitWithoutStorageStaysEmpty)
{
    CQBitArray bits;
    bits.Init(40);
    EXPECT_EQ(bits.capacity, 0u);
    EXPECT_EQ(bits.count, 0u);
    EXPECT_EQ(Visit(bits, false), (std::vector<int32_t>{-1}));
}

TEST(BitArray, MaskTailClearsBitsBeyondCount)
{
    uint32_t storage[2];
    CQBitArray bits;
    bits.storage = storage;
    bits.Init(40);
    storage[0] = storage[1] = 0xFFFFFFFFu;
    bits.MaskTail();
    EXPECT_EQ(storage[0], 0xFFFFFFFFu);
    EXPECT_EQ(storage[1], 0xFFu);
}

TEST(BitIterator, ShortArrayVisitsSetAndClearBitsBelowCount)
{
    uint32_t storage[1];
    CQBitArray bits;
    bits.storage = storage;
    bits.Init(5);
    SetBit(bits, 1);
    SetBit(bits, 4);
    EXPECT_EQ(Visit(bits, false), (std::vector<int32_t>{1, 4, -1}));
    EXPECT_EQ(Visit(bits, true), (std::vector<int32_t>{0, 2, 3, -1}));
}

TEST(BitIterator, BitThirtyOneIsReturnedAndNextWordFollows)
{
    uint32_t storage[2];
    CQBitArray bits;
    bits.storage = storage;
    bits.Init(64);
    SetBit(bits, 31);
    SetBit(bits, 32);
    SetBit(bits, 63);
    EXPECT_EQ(Visit(bits, false), (std::vector<int32_t>{31, 32, 63, -1}));
}

TEST(BitIterator, WalksEveryWordAndStopsAtCount)
{
    struct Case {
        uint32_t count;
        std::vector<uint32_t> set;
    };
    const Case cases[] = {
        {32, {0, 17}},
        {64, {5, 40}},
        {40, {3, 33, 39}},
        {96, {0, 95}},
        {70, {}},
    };
    for (const Case& c : cases) {
        uint32_t storage[3] = {};
        CQBitArray bits;
        bits.storage = storage;
        bits.Init(c.count);
        for (uint32_t i : c.set)
            SetBit(bits, i);
        // Bits beyond count that the owner left set are never reported.
        if (c.count % 32)
            bits.words[c.count / 32] |= 0xFFFFFFFFu << (c.count % 32);

        std::vector<int32_t> expectedSet, expectedClear;
        for (uint32_t i = 0; i < c.count; ++i) {
            bool isSet = (bits.words[i / 32] >> (i % 32)) & 1u;
            (isSet ? expectedSet : expectedClear).push_back(int32_t(i));
        }
        expectedSet.push_back(-1);
        expectedClear.push_back(-1);
        EXPECT_EQ(Visit(bits, false), expectedSet) << "count " << c.count;
        EXPECT_EQ(Visit(bits, true), expectedClear) << "count " << c.count;
    }
}

} // namespace
