#include "platform/kernel/base/byte_order.h"

#include <gtest/gtest.h>

#include <array>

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

} // namespace
