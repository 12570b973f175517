#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Bit-by-bit reference of the CRC, independent of the table the code uses.
uint32_t ReferenceCrc(const char* text, size_t length, uint32_t reg, bool fold)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (fold && c >= 'A' && c <= 'Z')
            c = uint8_t(c + 32);
        reg ^= uint32_t(c) << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    }
    return reg;
}

TEST(NameHash, CheckValues)
{
    EXPECT_EQ(HashNameExact("123456789"), 0x89A1897Fu);
    EXPECT_EQ(HashName("abc"), 0x2C17398Cu);
    EXPECT_EQ(HashName("ABC"), 0x2C17398Cu);
    EXPECT_EQ(HashNameExact("ABC"), 0xAF8229AAu);
    EXPECT_EQ(HashName("default"), 0xF19E22DCu);
}

TEST(NameHash, EmptyTextOrZeroLimitReturnsRunningValue)
{
    EXPECT_EQ(HashName(""), 0u);
    EXPECT_EQ(HashName("", 0x1234u), 0x1234u);
    EXPECT_EQ(HashName("abc", 0xDEADBEEFu, 0), 0xDEADBEEFu);
    EXPECT_EQ(HashNameExact("abc", 7u, 0), 7u);
}

TEST(NameHash, FoldsOnlyAsciiCapitals)
{
    EXPECT_EQ(HashName("Default"), HashName("default"));
    const char upper[] = {char(0xC4), 0};
    const char lower[] = {char(0xE4), 0};
    EXPECT_NE(HashName(upper), HashName(lower));
    EXPECT_EQ(HashName(upper), ReferenceCrc(upper, 1, 0, false));
    EXPECT_EQ(HashName("[\\]@"), HashNameExact("[\\]@"));
}

TEST(NameHash, RunningValueChainsPieces)
{
    EXPECT_EQ(HashName("b", HashName("a")), HashName("ab"));
    EXPECT_EQ(HashName("Texture.dds", HashName("Models/")), HashName("models/texture.dds"));
}

TEST(NameHash, LimitStopsEarlyAndNulStopsBeforeLimit)
{
    EXPECT_EQ(HashName("abcdef", 0, 3), HashName("abc"));
    EXPECT_EQ(HashName("abc", 0, 100), HashName("abc"));
    EXPECT_EQ(HashNameExact("Hello World", 0, 5), ReferenceCrc("Hello", 5, 0, false));
}

TEST(NameHash, MatchesBitwiseReferenceOverAllBytes)
{
    char text[256];
    for (int i = 0; i < 255; ++i)
        text[i] = char(i + 1);
    text[255] = 0;
    EXPECT_EQ(HashNameExact(text), ReferenceCrc(text, 255, 0, false));
    EXPECT_EQ(HashName(text), ReferenceCrc(text, 255, 0, true));
    EXPECT_EQ(bkCrc32(text, 255, 0x55u), ReferenceCrc(text, 255, 0x55u, false));
}

TEST(NameHash, PathSeparatorsHashAlike)
{
    EXPECT_EQ(HashPath("Dir/File.txt", '/', '\\'), HashPath("dir\\file.txt", '/', '\\'));
    EXPECT_EQ(HashPath("dir/file.txt", '/', '\\'), HashName("dir\\file.txt"));
    // The limit leaves the extension out.
    const char* path = "Dir/File.txt";
    const size_t stem = size_t(std::strrchr(path, '.') - path);
    EXPECT_EQ(HashPath(path, '/', '\\', 0, stem), HashName("dir\\file"));
}

TEST(NameHash, CrcCoversExactLengthIncludingNul)
{
    const char bytes[] = {'A', 0, 'b'};
    EXPECT_EQ(bkCrc32(bytes, 3), ReferenceCrc(bytes, 3, 0, false));
    EXPECT_NE(bkCrc32(bytes, 3), HashNameExact(bytes));
    EXPECT_EQ(bkCrc32(bytes, 0, 42u), 42u);
}

} // namespace
