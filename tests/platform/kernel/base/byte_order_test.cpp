#include "platform/kernel/base/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Values written at offset 3 of a buffer of 0xEE bytes, and the bytes they must become.
struct WordCase {
    uint32_t value;
    std::array<uint8_t, 4> bytes;  // lowest byte first
};

constexpr WordCase kWordCases[] = {
    {0x00000000u, {0x00, 0x00, 0x00, 0x00}},
    {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
    {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
    {0x80000001u, {0x01, 0x00, 0x00, 0x80}},  // the top bit stays unsigned
};
constexpr size_t kAt = 3;
constexpr uint8_t kFill = 0xEE;

TEST(ByteOrder, WordsAreWrittenLowestByteFirstAndReadBack)
{
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.value);
        std::array<uint8_t, 10> buffer;
        buffer.fill(kFill);
        bkWriteU32(buffer.data(), kAt, c.value);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= kAt && i < kAt + 4;
            EXPECT_EQ(buffer[i], inside ? c.bytes[i - kAt] : kFill) << "byte " << i;
        }
        EXPECT_EQ(bkReadU32(buffer.data(), kAt), c.value);
    }
}

TEST(ByteOrder, HalfWordsAreWrittenLowestByteFirstAndReadBack)
{
    std::array<uint8_t, 6> buffer;
    buffer.fill(kFill);
    bkWriteU16(buffer.data(), kAt, 0xBEEF);
    EXPECT_EQ(buffer[kAt - 1], kFill);
    EXPECT_EQ(buffer[kAt], 0xEF);
    EXPECT_EQ(buffer[kAt + 1], 0xBE);
    EXPECT_EQ(buffer[kAt + 2], kFill);
    EXPECT_EQ(bkReadU16(buffer.data(), kAt), 0xBEEF);
    static_assert(bkReadU16(kWordCases[1].bytes.data(), 0) == 0x5678);
}

TEST(ByteOrder, SignedWordsReadTheTopBitAsTheSign)
{
    struct SignedCase {
        std::array<uint8_t, 4> bytes;
        int32_t value;
    };
    const SignedCase cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0x00, 0x00, 0x00, 0x80}, INT32_MIN},
        {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},
        {{0xFE, 0xFF, 0xFF, 0xFF}, -2},
        {{0x2A, 0x00, 0x00, 0x00}, 42},
    };
    for (const SignedCase& c : cases)
        EXPECT_EQ(bkReadS32(c.bytes.data(), 0), c.value) << c.value;
}

TEST(ByteOrder, ThreeByteValuesStopBeforeTheFourthByte)
{
    const std::array<uint8_t, 5> bytes = {0xEE, 0x56, 0x34, 0x12, 0xAB};
    EXPECT_EQ(bkReadU24(bytes.data(), 1), 0x123456u);
    EXPECT_EQ(bkReadU24(bytes.data(), 2), 0xAB1234u);
    static_assert(bkReadU24(kWordCases[3].bytes.data(), 0) == 0x000001u);
}

// Floats travel as their bit patterns: the bytes of IEEE singles worked out by hand.
TEST(ByteOrder, FloatsAreWrittenAsTheirBitPatternsAndReadBack)
{
    struct FloatCase {
        uint32_t bits;
        std::array<uint8_t, 4> bytes;  // lowest byte first
    };
    const FloatCase cases[] = {
        {0x3F800000u, {0x00, 0x00, 0x80, 0x3F}},  // 1.0
        {0xC0490FDBu, {0xDB, 0x0F, 0x49, 0xC0}},  // -3.1415927
        {0x80000000u, {0x00, 0x00, 0x00, 0x80}},  // -0.0
        {0x00000001u, {0x01, 0x00, 0x00, 0x00}},  // the smallest denormal
        {0x7FC12345u, {0x45, 0x23, 0xC1, 0x7F}},  // a NaN with a payload
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.bits);
        float value;
        std::memcpy(&value, &c.bits, sizeof value);
        std::array<uint8_t, 10> buffer;
        buffer.fill(kFill);
        bkWriteF32(buffer.data(), kAt, value);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= kAt && i < kAt + 4;
            EXPECT_EQ(buffer[i], inside ? c.bytes[i - kAt] : kFill) << "byte " << i;
        }
        const float back = bkReadF32(buffer.data(), kAt);
        uint32_t backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        EXPECT_EQ(backBits, c.bits);
    }
    static_assert(bkReadF32(std::array<uint8_t, 4>{0x00, 0x00, 0x20, 0x41}.data(), 0) == 10.0f);
}

} // namespace
